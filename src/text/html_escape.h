// Text from the logger's files put into a page as text: the HTML
// metacharacters replaced by entities, so that it can never add markup.
#ifndef LINEAR_TEXT_HTML_ESCAPE_H
#define LINEAR_TEXT_HTML_ESCAPE_H

#include <cstddef>

namespace linear {

// The longest replacement ("&quot;") is six characters: the escaped text of
// length characters takes at most html_escaped_size(length) bytes with its
// terminator.
constexpr std::size_t html_escape_growth = 6;
constexpr std::size_t html_escaped_size(std::size_t length) { return length * html_escape_growth + 1; }

// Copies text (at most length characters, ending earlier at a NUL) into out,
// which holds html_escaped_size(length) bytes, with the HTML metacharacters
// replaced by entities and character references kept; returns out. A
// reference ("&deg;", "&#176;", "&#xB0;") names one character, so passed
// unchanged it can add no markup either, and integrators write units so.
const char *html_escaped(const char *text, std::size_t length, char *out);

}  // namespace linear

#endif
