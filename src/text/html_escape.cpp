#include "text/html_escape.h"

namespace linear {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex_digit(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ascii_alnum(char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of the character reference at text[0] ('&'): "&" letters and
// digits ";", "&#" digits ";" or "&#x" hex digits ";", within the first
// length characters; 0 when there is none (a reference without its ";"
// among them).
std::size_t reference_length(const char *text, std::size_t length) {
    std::size_t i = 1;
    bool (*is_part)(char) = is_ascii_alnum;
    if (i < length && text[i] == '#') {
        ++i;
        is_part = is_ascii_digit;
        if (i < length && (text[i] == 'x' || text[i] == 'X')) {
            ++i;
            is_part = is_ascii_hex_digit;
        }
    }
    const std::size_t first = i;
    while (i < length && is_part(text[i])) ++i;
    if (i == first || i == length || text[i] != ';') return 0;
    return i + 1;
}

}  // namespace

const char *html_escaped(const char *text, std::size_t length_max, char *out) {
    std::size_t length = 0;
    while (length < length_max && text[length] != '\0') ++length;
    std::size_t o = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char *entity = nullptr;
        switch (text[i]) {
        case '&':
            if (const std::size_t n = reference_length(text + i, length - i)) {
                for (const std::size_t end = i + n; i < end; ++i) out[o++] = text[i];
                --i;
                continue;
            }
            entity = "&amp;";
            break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        case '\'': entity = "&#39;"; break;
        default: out[o++] = text[i]; continue;
        }
        while (*entity != '\0') out[o++] = *entity++;
    }
    out[o] = '\0';
    return out;
}

}  // namespace linear
