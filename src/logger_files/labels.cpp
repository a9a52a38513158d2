#include "logger_files/labels.h"

#include <cstring>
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
    const char *p = text->data();
    const char *const end = p + text->size();
    int used = 1;
    for (int channel = 0; channel < channel_count && p != end; ++channel) {
        const char *line_end = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (line_end == nullptr) line_end = end;  // a last line without LF ends at end of file
        labels->start[channel] = static_cast<std::uint16_t>(used);
        int length = 0;
        for (; p != line_end; ++p) {
            if (*p == '\r' || length == label_chars) continue;
            labels->text[used++] = *p;
            ++length;
        }
        labels->text[used++] = '\0';
        if (p != end) ++p;  // past the LF
    }
    return labels;
}

}  // namespace linear
