// What the values viewer (-v) shows, apart from how it prints: for each
// present module, in module order, its heading, its status value when its
// family has a status cell, and one row per channel of its kind, each with
// its label and its value in the module's form, or "Disabled" where the
// kind says so. show_values hands these to a page, which prints them its
// way (the HTML table of values_viewer.cpp); the page's calls are inlined,
// so the model costs the viewer nothing.
#ifndef LINEAR_COMMANDS_VALUES_VIEW_H
#define LINEAR_COMMANDS_VALUES_VIEW_H

#include <cstddef>

#include "exchange/image.h"
#include "logger_files/channel_map.h"
#include "logger_files/labels.h"
#include "logger_files/sat_config.h"

namespace linear {

struct values_heading {
    const char *name;        // the module's name as the viewer spells it
    bool labels_unreadable;  // its labels could not be read: its rows carry those of the last module read
};

enum class value_shown { float_value, int_value, disabled };

// A value in the module's form: real for floats, integer for integers.
struct shown_value {
    value_shown shown;
    float real;
    int integer;
};

struct values_row {
    int number;                  // the channel's number, from 1
    const char *label;           // as read: at most label_capacity bytes, terminated or not
    std::size_t label_capacity;
    shown_value value;
};

// The cell at cell in the module's form.
inline shown_value cell_value(const unsigned char *cell, bool float_form) {
    shown_value v{value_shown::int_value, 0.0f, 0};
    if (float_form) {
        v.shown = value_shown::float_value;
        v.real = read_float_cell(cell);
    } else {
        v.integer = read_int_cell(cell);
    }
    return v;
}

// The rows of module m, each label from label_of(n).
template <class Page, class Labels>
[[gnu::always_inline]] inline void show_rows(const exchange_image &image, const channel_map &map, int m,
                                             const module_kind &kind, bool float_form, std::size_t label_capacity,
                                             Labels label_of, Page &page) {
    for (int n = 0; n < kind.channels; ++n) {
        values_row row;
        row.number = n + 1;
        row.label = label_of(n);
        row.label_capacity = label_capacity;
        if (kind.lists_unused_values || map.in_use(m, n))
            row.value = cell_value(image.bytes + channel_map::cell(m, n), float_form);
        else
            row.value = shown_value{value_shown::disabled, 0.0f, 0};
        page.row(row);
    }
}

// Calls page.heading(values_heading), page.status(shown_value) and
// page.row(values_row) for every module the map presents, from one image.
// Slot labels come from labels; a satellite's from its own configuration
// file, and one whose file cannot be read is listed all the same, under the
// labels of the last one read (so they live across the modules).
template <class Page>
void show_values(const exchange_image &image, const channel_map &map, const channel_labels &labels, Page &page) {
    sat_labels last_read{};
    for (int m = 0; m < module_count; ++m) {
        if (!map.present(m)) continue;
        const module_kind &kind = map.kind(m);
        const bool own_labels = kind.family->labels_from_sat_config;
        bool unreadable = false;
        if (own_labels) {
            if (const auto read = read_sat_labels(position_in_family(m), kind.sat_type))
                last_read = *read;
            else
                unreadable = true;
        }
        page.heading(values_heading{channel_map::name(m, viewer_naming), unreadable});
        const bool float_form = map.float_form(m);
        if (channel_map::has_status(m)) page.status(cell_value(image.bytes + channel_map::status_cell(m), float_form));
        if (own_labels)
            show_rows(image, map, m, kind, float_form, sat_label_size, [&](int n) { return last_read[n].data(); }, page);
        else
            show_rows(image, map, m, kind, float_form, label_size, [&](int n) { return labels.of(m, n); }, page);
    }
}

}  // namespace linear

#endif
