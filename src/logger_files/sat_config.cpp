// Reader of a satellite's configuration file. The text is read whole into
// memory first and libconfig parses it from there: a read error is then an
// unreadable file like any other (libconfig's scanner ends the process on
// one), and the cap bounds the parsing time.
#include "logger_files/sat_config.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>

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
bool has_include_directive(const char *text, std::size_t size) {
    constexpr char directive[] = "@include";
    constexpr std::size_t directive_length = sizeof directive - 1;
    const char *const end = text + size;
    // Only an '@' can start one: memchr finds each far faster than a look at
    // every character, and a line's blanks are looked back over from there.
    for (const char *at = text; (at = static_cast<const char *>(std::memchr(at, '@', end - at))) != nullptr; ++at) {
        const char *line = at;
        while (line != text && (line[-1] == ' ' || line[-1] == '\t')) --line;
        if ((line == text || line[-1] == '\n') && static_cast<std::size_t>(end - at) >= directive_length &&
            std::memcmp(at, directive, directive_length) == 0)
            return true;
    }
    return false;
}

// Parses the size bytes of text, in a buffer one byte longer. The string
// road is the cheaper one (the scanner takes a buffer of the text's size,
// where a stream costs it 16 KiB each time), but config_read_string stops at
// the first NUL byte: a text that holds one is parsed as a stream of all its
// bytes instead, so that libconfig judges the same bytes it would read from
// the file.
bool parse_text(config_t *cfg, char *text, std::size_t size) {
    text[size] = '\0';
    if (std::memchr(text, '\0', size) == nullptr) return config_read_string(cfg, text) == CONFIG_TRUE;
    FILE *stream = fmemopen(text, size, "r");
    if (!stream) return false;
    const bool parsed = config_read(cfg, stream) == CONFIG_TRUE;
    std::fclose(stream);
    return parsed;
}

}  // namespace

bool append_sat_config_name(const char *index_text, const char *type_text, char (&name)[sat_config_name_size]) {
    const char *const pieces[] = {sat_cfg_prefix, index_text ? index_text : "", "_", type_text ? type_text : "", ".cfg"};
    std::size_t length[std::size(pieces)];
    std::size_t used = strnlen(name, sat_config_name_size);
    std::size_t whole = used;
    for (std::size_t i = 0; i < std::size(pieces); ++i) whole += length[i] = std::strlen(pieces[i]);
    if (whole >= static_cast<std::size_t>(sat_config_name_size)) return false;
    for (std::size_t i = 0; i < std::size(pieces); ++i) {
        std::memcpy(name + used, pieces[i], length[i]);
        used += length[i];
    }
    name[used] = '\0';
    return true;
}

bool load_sat_config(config_t *cfg, const char *name) {
    char text[sat_config_cap + 1];
    const std::optional<std::size_t> size = read_whole_file(name, text, sat_config_cap);
    return size && !has_include_directive(text, *size) && parse_text(cfg, text, *size);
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

bool read_sat_labels(int sat_index, unsigned char sat_type, sat_labels &labels) {
    char index_text[16];
    char type_text[8];
    *std::to_chars(index_text, index_text + sizeof index_text - 1, sat_index).ptr = '\0';
    *std::to_chars(type_text, type_text + sizeof type_text - 1, static_cast<unsigned>(sat_type)).ptr = '\0';
    char name[sat_config_name_size] = {};
    if (!append_sat_config_name(index_text, type_text, name)) return false;

    config_t cfg;
    config_init(&cfg);
    bool read = false;
    if (load_sat_config(&cfg, name)) {
        if (const config_setting_t *setting = config_setting_get_member(config_root_setting(&cfg), "LABELS")) {
            copy_sat_labels(setting, labels);
            read = true;
        }
    }
    config_destroy(&cfg);
    return read;
}

std::optional<sat_labels> read_sat_labels(int sat_index, unsigned char sat_type) {
    sat_labels labels{};
    if (!read_sat_labels(sat_index, sat_type, labels)) return std::nullopt;
    return labels;
}

}  // namespace linear
