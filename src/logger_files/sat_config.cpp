// Reader of a satellite's configuration file. The text is read whole into
// memory first and libconfig parses it from there: a read error is then an
// unreadable file like any other (libconfig's scanner ends the process on
// one), and the cap bounds the parsing time.
#include "logger_files/sat_config.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "files/read.h"
#include "files/paths.h"

namespace linear {

namespace {

// libconfig follows an "@include" directive at the start of a line and reads
// the path it names; its scanner ends the whole process when that path cannot
// be read (a folder, for one), and a pipe or a terminal would block it. The
// logger writes every satellite file whole and never with a directive, so a
// file that holds one is not a valid satellite configuration file: outside
// content must not choose what else is read.
bool has_include_directive(const std::string &text) {
    constexpr char directive[] = "@include";
    constexpr int directive_length = sizeof directive - 1;
    int matched = 0;  // characters of the directive matched after a line's blanks; -1: not a directive
    for (const char c : text) {
        if (c == '\n') {
            matched = 0;
        } else if (matched == 0 && (c == ' ' || c == '\t')) {
            // blanks before the directive
        } else if (matched >= 0 && c == directive[matched]) {
            if (++matched == directive_length) return true;
        } else {
            matched = -1;
        }
    }
    return false;
}

// config_read_string stops at the first NUL byte. A text that holds one is
// parsed as a stream of all its bytes instead, so that libconfig judges the
// same bytes it would read from the file.
bool parse_text(config_t *cfg, const std::string &text) {
    if (text.find('\0') == std::string::npos) return config_read_string(cfg, text.c_str()) == CONFIG_TRUE;
    FILE *stream = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    if (!stream) return false;
    const bool parsed = config_read(cfg, stream) == CONFIG_TRUE;
    std::fclose(stream);
    return parsed;
}

}  // namespace

bool append_sat_config_name(const char *index_text, const char *type_text, char (&name)[sat_config_name_size]) {
    const std::size_t used = strnlen(name, sat_config_name_size);
    char whole[sat_config_name_size];
    const int n = std::snprintf(whole, sizeof whole, "%s%s_%s.cfg", sat_cfg_prefix, index_text ? index_text : "",
                                type_text ? type_text : "");
    if (n < 0 || used + static_cast<std::size_t>(n) >= static_cast<std::size_t>(sat_config_name_size)) return false;
    std::memcpy(name + used, whole, static_cast<std::size_t>(n) + 1);
    return true;
}

bool load_sat_config(config_t *cfg, const char *name) {
    const std::optional<std::string> text = read_whole_file(name, sat_config_cap);
    return text && !has_include_directive(*text) && parse_text(cfg, *text);
}

void copy_sat_labels(const config_setting_t *labels_setting, sat_labels &labels) {
    for (int n = 0; n < sat_label_count; ++n) {
        const char *text = config_setting_get_string_elem(labels_setting, n);
        if (!text) text = "";
        const std::size_t length = strnlen(text, sat_label_size - 1);
        std::memcpy(labels[n].data(), text, length);
        labels[n][length] = '\0';
    }
}

std::optional<sat_labels> read_sat_labels(int sat_index, unsigned char sat_type) {
    char index_text[16];
    char type_text[8];
    std::snprintf(index_text, sizeof index_text, "%d", sat_index);
    std::snprintf(type_text, sizeof type_text, "%u", static_cast<unsigned>(sat_type));
    char name[sat_config_name_size] = {};
    if (!append_sat_config_name(index_text, type_text, name)) return std::nullopt;

    config_t cfg;
    config_init(&cfg);
    std::optional<sat_labels> labels;
    if (load_sat_config(&cfg, name)) {
        if (const config_setting_t *setting = config_setting_get_member(config_root_setting(&cfg), "LABELS")) {
            labels.emplace();
            copy_sat_labels(setting, *labels);
        }
    }
    config_destroy(&cfg);
    return labels;
}

}  // namespace linear
