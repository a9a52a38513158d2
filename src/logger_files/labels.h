// The logger's channel labels file /home/qor/labels.lbl: one line per
// channel index, its text the channel's label.
#ifndef LINEAR_LOGGER_FILES_LABELS_H
#define LINEAR_LOGGER_FILES_LABELS_H

#include <optional>

#include "exchange/channels.h"

namespace linear {

constexpr int label_size = 256;  // 255 characters and the terminator

// Every label starts empty, which is also what a missing file means. A
// label is its text up to the terminator; what follows is never read, so
// an empty label is one terminator, not 256 zeros (39 KiB for the whole).
struct channel_labels {
    char channels_label[channel_count][label_size];

    channel_labels() {
        for (char *label : channels_label) label[0] = '\0';
    }

    const char *of(int m, int n) const { return channels_label[channel_index(m, n)]; }
};

// Line i labels channel index i. CR is dropped wherever it stands; a line
// longer than a label keeps its first 255 characters; lines after the
// 152nd have no channel. Only the file's first 256 KiB are read, which hold
// 152 full lines many times over. Nothing when the file cannot be opened.
std::optional<channel_labels> read_labels();

}  // namespace linear

#endif
