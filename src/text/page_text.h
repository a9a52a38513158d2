// Page text without printf: a fixed output buffer that goes to a file
// descriptor in large writes (or stays in memory for a file item), and the
// pages' templates, split at compile time into their literal pieces and the
// fields between them, filled with the number writers of float_text.h.
//
// A template keeps the page's text whole, printf conversions included, as
// the logger's web interface expects it; split_template reads the
// conversions once, at compile time, and fill checks that every field gets a
// value of its kind:
//   constexpr char row_text[] = "<td>%d</td><td>%.3f</td>";
//   constexpr page_template row = split_template(row_text);
//   fill<row>(out, 7, 1.5f);                      // <td>7</td><td>1.500</td>
#ifndef LINEAR_TEXT_PAGE_TEXT_H
#define LINEAR_TEXT_PAGE_TEXT_H

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "text/float_text.h"

namespace linear {

struct page_template;

// Text gathered in a caller's buffer. One tied to a file descriptor writes
// its content there whenever the buffer is full and at flush; an untied one
// (fd -1) holds one item and turns failed for good when the item does not fit.
// A number is only written where its longest text fits: a tied buffer holds
// at least fixed_text_max bytes.
class text_out {
public:
    text_out(char *buffer, std::size_t size, int fd = -1) : begin_(buffer), end_(buffer + size), at_(buffer), fd_(fd) {}
    text_out(const text_out &) = delete;
    text_out &operator=(const text_out &) = delete;

    void put(const char *text, std::size_t n) {
        if (std::size_t(end_ - at_) < n) {
            put_long(text, n);
            return;
        }
        // A call of the C library's copy costs more than a few digits.
        if (n <= short_text) {
            for (std::size_t i = 0; i < n; ++i) at_[i] = text[i];
        } else {
            std::memcpy(at_, text, n);
        }
        at_ += n;
    }
    void put(const char *text) { put(text, std::strlen(text)); }
    // The decimal text of value in every field of t, a template of %d
    // fields only, as printf prints it with value for each of them.
    void put_numbered(const page_template &t, int value);
    void put_int(int value) {
        if (char *p = room(int_text_max)) at_ = write_int(p, value);
    }
    void put_fixed(float value, int decimals) {
        if (char *p = room(fixed_text_max)) at_ = write_fixed(p, value, decimals);
    }

    // Writes what the buffer holds to the descriptor (stdio's standard output
    // first, so that text printed through it keeps its place). False once
    // any write has failed or, untied, anything was dropped.
    bool flush();

    bool ok() const { return ok_; }
    const char *data() const { return begin_; }
    std::size_t length() const { return std::size_t(at_ - begin_); }

private:
    static constexpr std::size_t short_text = 8;
    char *room(std::size_t n);
    void put_long(const char *text, std::size_t n);

    char *begin_;
    char *end_;
    char *at_;
    int fd_;
    bool ok_ = true;
};

// The pages' output buffer. 16 KiB: the configuration page (some 170 KB)
// then takes about ten writes, and a larger buffer would cost more resident
// memory than the writes it saves (every page of it is touched).
constexpr std::size_t page_buffer_size = 16 * 1024;

// The conversions the pages' templates use.
enum class field_kind : unsigned char {
    int_decimal,  // %d, an int
    text,         // %s, a NUL-terminated text
    fixed_3,      // %.3f, a float printed as the double it converts to
    fixed_6,      // %f, likewise with six decimals
};
constexpr int fixed_3_decimals = 3;
constexpr int fixed_6_decimals = 6;
// The decimals a field of kind prints a float with; -1 for the other kinds.
constexpr int fixed_decimals(field_kind kind) {
    switch (kind) {
    case field_kind::fixed_3: return fixed_3_decimals;
    case field_kind::fixed_6: return fixed_6_decimals;
    case field_kind::int_decimal:
    case field_kind::text: return -1;
    }
    return -1;
}

constexpr int template_fields_max = 12;

// A template's literal pieces: piece i stands before field i, the last one
// after the last field.
struct page_template {
    const char *text;
    int fields;
    unsigned short piece_start[template_fields_max + 1];
    unsigned short piece_length[template_fields_max + 1];
    field_kind kind[template_fields_max];
};

namespace detail {
// Reached only for a template split_template cannot read; being no
// constexpr function, it stops the compilation where the template is split.
void unreadable_template();

constexpr bool starts_with(const char *text, const char *prefix) {
    for (; *prefix != '\0'; ++text, ++prefix)
        if (*text != *prefix) return false;
    return true;
}
}  // namespace detail

template <std::size_t N>
constexpr page_template split_template(const char (&text)[N]) {
    struct conversion {
        const char *spelling;
        std::size_t length;
        field_kind kind;
    };
    constexpr conversion conversions[] = {
        {"%d", 2, field_kind::int_decimal},
        {"%s", 2, field_kind::text},
        {"%.3f", 4, field_kind::fixed_3},
        {"%f", 2, field_kind::fixed_6},
    };
    page_template t{text, 0, {}, {}, {}};
    std::size_t piece = 0;
    std::size_t i = 0;
    while (i < N - 1) {
        if (text[i] != '%') {
            ++i;
            continue;
        }
        bool known = false;
        for (const conversion &c : conversions) {
            if (!detail::starts_with(text + i, c.spelling)) continue;
            if (t.fields == template_fields_max) detail::unreadable_template();
            t.piece_start[t.fields] = static_cast<unsigned short>(piece);
            t.piece_length[t.fields] = static_cast<unsigned short>(i - piece);
            t.kind[t.fields] = c.kind;
            ++t.fields;
            i += c.length;
            piece = i;
            known = true;
            break;
        }
        if (!known) detail::unreadable_template();
    }
    t.piece_start[t.fields] = static_cast<unsigned short>(piece);
    t.piece_length[t.fields] = static_cast<unsigned short>(N - 1 - piece);
    return t;
}

namespace detail {
// One field's value; fill has checked it against the field's kind.
union field_value {
    int number;
    float real;
    const char *text;
};

inline field_value field_of(int number) {
    field_value v;
    v.number = number;
    return v;
}
inline field_value field_of(float real) {
    field_value v;
    v.real = real;
    return v;
}
inline field_value field_of(const char *text) {
    field_value v;
    v.text = text;
    return v;
}

template <class V>
constexpr bool fits(field_kind kind) {
    switch (kind) {
    case field_kind::int_decimal: return std::is_same_v<V, int>;
    case field_kind::text: return std::is_same_v<V, const char *> || std::is_same_v<V, char *>;
    case field_kind::fixed_3:
    case field_kind::fixed_6: return std::is_same_v<V, float>;
    }
    return false;
}

constexpr bool all_decimal(const page_template &t) {
    for (int i = 0; i < t.fields; ++i)
        if (t.kind[i] != field_kind::int_decimal) return false;
    return true;
}

template <const page_template &T, class... V, std::size_t... I>
constexpr bool fields_fit(std::index_sequence<I...>) {
    return (fits<V>(T.kind[I]) && ...);
}

// The pieces and fields of t in order: one loop for every template, so
// that each fill costs a call, not a copy of the loop.
void fill_fields(text_out &out, const page_template &t, const field_value *values);
}  // namespace detail

// Appends template T with its fields filled from values, in order; every
// value must be of its field's kind (%d an int, %s a text, %f and %.3f a
// float).
template <const page_template &T, class... V>
void fill(text_out &out, V... values) {
    static_assert(sizeof...(V) == std::size_t(T.fields), "one value for every field of the template");
    static_assert(detail::fields_fit<T, V...>(std::index_sequence_for<V...>{}),
                  "a value that does not fit its field: %d takes an int, %s a text, %f a float");
    if constexpr (sizeof...(V) == 0) {
        out.put(T.text, T.piece_length[0]);
    } else {
        const detail::field_value v[] = {detail::field_of(values)...};
        detail::fill_fields(out, T, v);
    }
}

// Appends template T, whose fields are all %d, with number in each of them.
template <const page_template &T>
void fill_numbered(text_out &out, int number) {
    static_assert(detail::all_decimal(T), "fill_numbered fills %d fields only");
    out.put_numbered(T, number);
}

}  // namespace linear

#endif
