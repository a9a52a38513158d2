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
    const std::optional<std::string> text = read_file_start(labels_path, labels_read_limit);
    if (!text) return std::nullopt;
    // Built in place: the value is 39 KiB, and returned whole, not copied.
    std::optional<channel_labels> labels(std::in_place);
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
    // A last line without LF ends at end of file; the label is already
    // terminated, every byte after pos being still zero.
    return labels;
}

}  // namespace linear
