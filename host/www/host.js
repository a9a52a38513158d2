// Browser-side functions of the logger's web pages. The plug-ins' printed
// pages call them by name: check_float, get_value, is_checked, set_text and
// reboot. jQuery ($.post) is loaded before this file.

// A number as the save command reads it completely: optional sign, digits
// with an optional decimal point (".5" and "5." included) and an optional
// exponent. Blanks around it are allowed, since the command skips leading
// blanks and stops at trailing ones; nothing else is (no hex, no empty text,
// no thousands separators).
var HOST_NUMBER = /^[ \t]*[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?[ \t]*$/;
// The infinities and NaNs as the save command also reads them, and as the
// configuration page prints a stored one ("inf", "-inf", "nan", "-nan").
var HOST_NON_FINITE = /^[ \t]*[+-]?(?:inf(?:inity)?|nan)[ \t]*$/i;

// True when the text is a number the save command stores as a finite
// single-precision value (1e39 would become an infinity).
function host_is_number(text) {
    return HOST_NUMBER.test(text) && isFinite(Math.fround(Number(text.trim())));
}

// True for a field the user cannot change: the hidden fields of a module that
// is not shown and the read-only rows of channels that are off.
function host_is_fixed(field) {
    return field.type === 'hidden' || field.readOnly || field.disabled;
}

// True when the field with this id holds an acceptable number. What the user
// types must be a finite number. A field the user cannot change only carries
// the stored value back to the save command, which must be able to read it,
// infinities and NaNs included: refusing those would refuse every save, with
// nothing the user could mend. A refused field is marked and focused and the
// reason shown in id_load, because the Save button otherwise does nothing
// visible.
function check_float(id) {
    var field = document.getElementById(id);
    var text = field === null ? '' : String(field.value);
    var ok = field !== null && (host_is_number(text) ||
        (host_is_fixed(field) && (HOST_NUMBER.test(text) || HOST_NON_FINITE.test(text))));
    if (field !== null) {
        field.classList.toggle('host_invalid', !ok);
    }
    if (!ok) {
        if (field !== null) {
            field.focus();
        }
        set_text('id_load', '<center><br><span class="standard_red">Not a number in field ' +
            id + '.</span></center>');
    }
    return ok;
}

// The text of the field with this id ("" when there is none).
function get_value(id) {
    var field = document.getElementById(id);
    return field === null ? '' : String(field.value);
}

// 1 for a ticked checkbox, 0 otherwise: an unticked box, a hidden enable
// field of a module that is not shown, or a missing element.
function is_checked(id) {
    var field = document.getElementById(id);
    return field !== null && field.type === 'checkbox' && field.checked ? 1 : 0;
}

// Puts a plug-in's answer into the element: the answers are HTML fragments
// with buttons, so they are inserted as markup.
function set_text(id, text) {
    var element = document.getElementById(id);
    if (element !== null) {
        element.innerHTML = text;
    }
}

// Reboots the device; here, the host restarts the scaling loop from the boot
// script and shows what it did in id_load.
function reboot() {
    set_text('id_load', '<center><br><b>Restarting...</b></center>');
    $.post('reboot.php', {}, function (data) { set_text('id_load', data); })
        .fail(function () { set_text('id_load', '<center><br><b>Restart failed.</b></center>'); });
}

// A command the host refused or could not run is answered with a 4xx or 5xx
// status and a plain-text reason. The plug-ins' scripts post with a success
// function only, so the reason is shown in id_load here, as text.
$(document).ajaxError(function (event, xhr, settings) {
    if (settings.url !== 'command-to-plugin.php') {
        return;
    }
    set_text('id_load', '<center><br><span class="standard_red"></span></center>');
    var line = document.querySelector('#id_load .standard_red');
    if (line !== null) {
        line.textContent = 'The command failed (' + xhr.status + '): ' +
            (xhr.responseText || xhr.statusText || 'no answer');
    }
});
