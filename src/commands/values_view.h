// What the values viewer (-v) shows, apart from how it prints: for each
// present module, in module order, its heading (its name as the viewer
// spells it), its status value when its family has a status cell, and one
// row per channel of its kind, each with its number, its label and its
// value in the module's form, or "Disabled" where the kind says so.
// show_values hands these to a page, which prints them its way (the HTML
// table of values_viewer.cpp). The page's calls are inlined, and a page
// reads a value's cell only as it prints it, so that the model costs the
// viewer little.
//
// A page provides:
//   heading(label_text name, bool labels_unreadable)
//   status(shown_value)
//   row(int number, label_text label, shown_value)
#ifndef LINEAR_COMMANDS_VALUES_VIEW_H
#define LINEAR_COMMANDS_VALUES_VIEW_H

#include <cstddef>

#include "exchange/image.h"
#include "logger_files/channel_map.h"
#include "logger_files/labels.h"
#include "logger_files/sat_config.h"

namespace linear {

// A label as read: at most capacity bytes, terminated or not (a module's
// name: exactly capacity bytes).
struct label_text {
    const char *text;
    std::size_t capacity;
};

// A value as shown: the cell in the module's form, or "Disabled". The page
// reads the cell when it prints it.
enum class value_form { float_value, int_value, disabled };
struct shown_value {
    value_form form;
    const unsigned char *cell;  // nullptr when disabled

    float real() const { return read_float_cell(cell); }
    int integer() const { return read_int_cell(cell); }
};

inline shown_value cell_value(const unsigned char *cell, bool float_form) {
    return shown_value{float_form ? value_form::float_value : value_form::int_value, cell};
}

// The rows of module m, each label from label_of(n).
template <class Page, class Labels>
[[gnu::always_inline]] inline void show_rows(const exchange_image &image, const channel_map &map, int m,
                                             const module_kind &kind, bool float_form, Labels label_of, Page &page) {
    const int channels = kind.channels;
    if (kind.lists_unused_values) {
        for (int n = 0; n < channels; ++n)
            page.row(n + 1, label_of(n), cell_value(image.bytes + channel_map::cell(m, n), float_form));
        return;
    }
    // One call a row, so that the page's row is compiled once here.
    for (int n = 0; n < channels; ++n)
        page.row(n + 1, label_of(n),
                 map.in_use(m, n) ? cell_value(image.bytes + channel_map::cell(m, n), float_form)
                                  : shown_value{value_form::disabled, nullptr});
}

// The present modules of family F, in order. The family is a constant, so
// that each family's loop is compiled for its own label source.
template <const module_family &F, class Page>
void show_family(const exchange_image &image, const channel_map &map, const channel_labels &labels,
                 sat_labels &last_read, Page &page) {
    for (int m = F.first_module; m < F.first_module + F.positions; ++m) {
        if (!map.present(m)) continue;
        const module_kind &kind = map.kind(m);
        bool unreadable = false;
        if (F.labels_from_sat_config) unreadable = !read_sat_labels(position_in_family(m), kind.sat_type, last_read);
        page.heading(label_text{channel_map::name(m, viewer_naming),
                                static_cast<std::size_t>(channel_map::name_length(m, viewer_naming))},
                     unreadable);
        const bool float_form = map.float_form(m);
        if (F.cells.status_cells != 0) {
            page.status(cell_value(image.bytes + F.cells.status(m - F.first_module), float_form));
        }
        if (F.labels_from_sat_config)
            show_rows(image, map, m, kind, float_form,
                      [&](int n) { return label_text{last_read[n].data(), sat_label_size}; }, page);
        else
            show_rows(image, map, m, kind, float_form, [&](int n) { return label_text{labels.of(m, n), label_size}; },
                      page);
    }
}

// Hands page every module the map presents, from one image. Slot labels
// come from labels; a satellite's from its own configuration file, and one
// whose file cannot be read is listed all the same, under the labels of the
// last one read (so they live across the modules; the heading says so).
template <class Page>
void show_values(const exchange_image &image, const channel_map &map, const channel_labels &labels, Page &page) {
    static_assert(slot_family.first_module + slot_family.positions == sat_family.first_module &&
                      sat_family.first_module + sat_family.positions == module_count,
                  "the families, one after the other, are every module in order");
    sat_labels last_read{};
    show_family<slot_family>(image, map, labels, last_read, page);
    show_family<sat_family>(image, map, labels, last_read, page);
}

}  // namespace linear

#endif
