// Page text that depends on nothing read at run time (the page script, the
// configuration page's Save handler), built once by the compiler into a
// constant that the command writes as it is. A builder is a type whose call
// operator writes the text into any sink:
//   struct greeting {
//       template <class S> constexpr void operator()(S &s) const {
//           put_text(s, "ch");
//           for (int k = 0; k < 3; ++k) put_numbered(s, " %d", k);
//       }
//   };
//   fixed_text<greeting>::text.data   // "ch 0 1 2", fixed_text<greeting>::length 8
#ifndef LINEAR_TEXT_FIXED_TEXT_H
#define LINEAR_TEXT_FIXED_TEXT_H

#include <cstddef>

namespace linear {

// Sinks: one counts the characters, the other stores them.
struct text_length {
    std::size_t n = 0;
    constexpr void put_char(char) { ++n; }
};

template <std::size_t N>
struct text_array {
    char data[N] = {};
    std::size_t n = 0;
    constexpr void put_char(char c) { data[n++] = c; }
};

template <class S>
constexpr void put_text(S &s, const char *text) {
    for (; *text != '\0'; ++text) s.put_char(*text);
}

template <class S>
constexpr void put_decimal(S &s, int value) {
    char digits[11] = {};
    int n = 0;
    unsigned magnitude = value < 0 ? 0u - unsigned(value) : unsigned(value);
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) s.put_char('-');
    while (n > 0) s.put_char(digits[--n]);
}

// The template with every "%d" replaced by number, as printf would print
// it with number for each of them.
template <class S>
constexpr void put_numbered(S &s, const char *text, int number) {
    while (*text != '\0') {
        if (text[0] == '%' && text[1] == 'd') {
            put_decimal(s, number);
            text += 2;
        } else {
            s.put_char(*text++);
        }
    }
}

template <class Builder>
struct fixed_text {
    static constexpr std::size_t measure() {
        text_length s;
        Builder{}(s);
        return s.n;
    }
    static constexpr std::size_t length = measure();
    static constexpr text_array<length> build() {
        text_array<length> s;
        Builder{}(s);
        return s;
    }
    static constexpr text_array<length> text = build();
};

}  // namespace linear

#endif
