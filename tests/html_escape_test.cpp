// The escaping of text read from the logger's files, where the viewer's
// black-box tests cannot reach: the length bound of a text that has no
// terminator within it, and the room the worst case takes. (What each
// character becomes is checked through the viewer's page.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/html_escape.h"

namespace {

using linear::html_escaped;
using linear::html_escaped_size;

// The escaped text of the first length characters of text, written into a
// buffer of exactly html_escaped_size(length) bytes framed by guard bytes.
std::string escaped(const std::string &text, std::size_t length) {
    std::vector<char> buffer(html_escaped_size(length) + 2, '#');
    const char *out = html_escaped(text.data(), length, buffer.data() + 1);
    EXPECT_EQ(buffer.front(), '#');
    EXPECT_EQ(buffer.back(), '#');
    return out;
}

TEST(HtmlEscape, TextEndsAtItsLengthOrItsTerminatorAndFitsItsRoom) {
    struct escape_case {
        std::string text;
        std::size_t length;
        std::string want;
    };
    const std::vector<escape_case> cases = {
        {"abc", 2, "ab"},                                      // no terminator within the length
        {std::string("a\0b", 3), 3, "a"},                      // the terminator ends it earlier
        {"&deg;C", 5, "&deg;"},                                // a reference that ends at the bound
        {"&deg;C", 4, "&amp;deg"},                             // its ";" beyond the bound: no reference
        {"&#60;", 4, "&amp;#60"},
        {"\"\"\"\"", 4, "&quot;&quot;&quot;&quot;"},           // the longest replacement fills the room
        {"", 0, ""},
    };
    for (const escape_case &c : cases) EXPECT_EQ(escaped(c.text, c.length), c.want) << c.text << " / " << c.length;
}

}  // namespace
