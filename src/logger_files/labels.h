// The logger's channel labels file /home/qor/labels.lbl: one line per
// channel index, its text the channel's label.
#ifndef LINEAR_LOGGER_FILES_LABELS_H
#define LINEAR_LOGGER_FILES_LABELS_H

#include <cstdint>
#include <optional>

#include "exchange/channels.h"

namespace linear {

constexpr int label_size = 256;  // 255 characters and the terminator

// The labels one after the other, each with its terminator, so that only
// as much memory is touched as the labels take (a table of 152 labels of
// 256 bytes each is ten pages, however short they are). Every label starts
// empty, which is also what a missing file means.
struct channel_labels {
    static constexpr int text_size = 1 + channel_count * label_size;  // text[0]: the empty label

    std::uint16_t start[channel_count] = {};  // where each channel's label starts in text
    char text[text_size];

    channel_labels() { text[0] = '\0'; }

    static_assert(text_size - 1 <= UINT16_MAX, "a label's start must fit its field");

    const char *of_index(int channel) const { return text + start[channel]; }
    const char *of(int m, int n) const { return of_index(channel_index(m, n)); }
};

// Line i labels channel index i. CR is dropped wherever it stands; a line
// longer than a label keeps its first 255 characters; lines after the
// 152nd have no channel. Only the file's first 256 KiB are read, which hold
// 152 full lines many times over. Nothing when the file cannot be opened.
std::optional<channel_labels> read_labels();

}  // namespace linear

#endif
