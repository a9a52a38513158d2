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
#ifndef LINEAR_PAGE_TEXT_H
#define LINEAR_PAGE_TEXT_H

#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "commands/float_text.h"

namespace linear {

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
        std::memcpy(at_, text, n);
        at_ += n;
    }
    void put(const char *text) { put(text, std::strlen(text)); }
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

// Writes all n bytes to fd, through interruptions and short writes.
bool write_all(int fd, const char *text, std::size_t n);

// The conversions the pages' templates use.
enum class field_kind : unsigned char {
    int_decimal,  // %d, an int
    text,         // %s, a NUL-terminated text
    fixed_3,      // %.3f, a float printed as the double it converts to
    fixed_6,      // %f, likewise with six decimals
};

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
template <field_kind K, class V>
void put_field(text_out &out, V value) {
    if constexpr (K == field_kind::int_decimal) {
        static_assert(std::is_same_v<V, int>, "a %d field takes an int");
        out.put_int(value);
    } else if constexpr (K == field_kind::text) {
        static_assert(std::is_same_v<V, const char *> || std::is_same_v<V, char *>, "a %s field takes a text");
        out.put(value);
    } else {
        static_assert(std::is_same_v<V, float>, "a %f field takes a float");
        out.put_fixed(value, K == field_kind::fixed_3 ? 3 : 6);
    }
}

template <const page_template &T, std::size_t... I, class... V>
void fill_fields(text_out &out, std::index_sequence<I...>, V... values) {
    ((out.put(T.text + T.piece_start[I], T.piece_length[I]), put_field<T.kind[I]>(out, values)), ...);
    out.put(T.text + T.piece_start[T.fields], T.piece_length[T.fields]);
}
}  // namespace detail

// Appends template T with its fields filled from values, in order.
template <const page_template &T, class... V>
void fill(text_out &out, V... values) {
    static_assert(sizeof...(V) == std::size_t(T.fields), "one value for every field of the template");
    detail::fill_fields<T>(out, std::index_sequence_for<V...>{}, values...);
}

}  // namespace linear

#endif
