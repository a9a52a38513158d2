// Readers of the two small text files that complete the channel map: the
// channel labels (one line per channel index) and the float flag (in which
// form slot channel values travel through the exchange memory).
#include <cstdio>
#include <cstdlib>

#include "device_tables.h"
#include "paths.h"

namespace {

constexpr int label_chars = label_size - 1;  // 255 characters and the terminator
constexpr int float_flag_chars = 9;          // a 9-digit number always fits an int

}  // namespace

// Fills channels_label from /home/qor/labels.lbl, line i into channel index
// i. CR is dropped wherever it stands. A line longer than a label field
// keeps its first 255 characters; lines after the 152nd have no channel and
// are not read. 1 when the file could be opened, 0 otherwise.
int read_labels() {
    FILE *f = std::fopen(labels_path, "r");
    if (!f) return 0;
    int channel = 0;
    int pos = 0;
    int c;
    while (channel < cfg_data_size && (c = std::fgetc(f)) != EOF) {
        unsigned char *label = channels_label[channel / channels_per_module][channel % channels_per_module];
        if (c == '\r') continue;
        if (c == '\n') {
            label[pos] = '\0';
            ++channel;
            pos = 0;
        } else if (pos < label_chars) {
            label[pos++] = static_cast<unsigned char>(c);
        }
    }
    // A last line without LF ends at end of file.
    if (channel < cfg_data_size && pos > 0)
        channels_label[channel / channels_per_module][channel % channels_per_module][pos] = '\0';
    std::fclose(f);
    return 1;
}

// The number in /home/qor/float_enabled as atoi reads it, taken from the
// file's first 9 characters (later ones are not read), or 1 when the file
// cannot be opened. Stored into the short float_enabled, which keeps its low
// 16 bits (65536 gives 0, the integer form).
int is_float_enabled() {
    FILE *f = std::fopen(float_flag_path, "r");
    if (!f) return 1;
    char text[float_flag_chars + 1] = {};
    const size_t got = std::fread(text, 1, float_flag_chars, f);
    text[got] = '\0';
    std::fclose(f);
    return std::atoi(text);
}
