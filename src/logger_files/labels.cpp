#include "logger_files/labels.h"

#include <string>

#include "files/paths.h"
#include "files/read.h"

namespace linear {
namespace {

constexpr int label_chars = label_size - 1;
constexpr std::size_t labels_read_limit = 256 * 1024;

}  // namespace

std::optional<channel_labels> read_labels() {
    // One object for every return, so that the 39 KiB value is built in
    // place and never copied; made with its value from the start, because
    // an empty std::optional is made by zeroing the whole of it.
    std::optional<channel_labels> labels(std::in_place);
    const std::optional<std::string> text = read_file_start(labels_path, labels_read_limit);
    if (!text) {
        labels.reset();
        return labels;
    }
    int channel = 0;
    int pos = 0;
    for (const char c : *text) {
        if (channel == channel_count) break;
        if (c == '\r') continue;
        char *label = labels->channels_label[channel];
        if (c == '\n') {
            label[pos] = '\0';
            ++channel;
            pos = 0;
        } else if (pos < label_chars) {
            label[pos++] = c;
        }
    }
    // A last line without LF ends at end of file.
    if (channel < channel_count) labels->channels_label[channel][pos] = '\0';
    return labels;
}

}  // namespace linear
