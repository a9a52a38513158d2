// The page text writers: a template filled through text_out gives what
// printf gives for the same template and values; a tied buffer delivers
// everything in order whatever its size; an untied one reports an item that
// does not fit; a compile-time text equals the text printed at run time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "text/fixed_text.h"
#include "text/page_text.h"
#include "test_support.h"

namespace {

using linear::fill;
using linear::page_template;
using linear::split_template;
using linear::text_out;

// The same array serves as the printf format in the tests, so the template and its reference
// cannot drift apart.
constexpr char row_text[] = "<tr><td>Ch%d</td><td id=\"v_%d\" value=\"%.3f\">%s</td><td>%f</td></tr>";
constexpr page_template row = split_template(row_text);
constexpr char bare_text[] = "no field at all";
constexpr page_template bare = split_template(bare_text);
// The fields touch each other and both ends, so the literal pieces around them are all empty.
constexpr char edges_text[] = "%d%s%.3f";
constexpr page_template edges = split_template(edges_text);

static_assert(row.fields == 5);
static_assert(bare.fields == 0);
// Three fields have four pieces around them, so index 3 is the text after the last field.
static_assert(edges.fields == 3 && edges.piece_length[0] == 0 && edges.piece_length[3] == 0);

// The buffer is not tied to a descriptor, so it must hold the whole row; 1e38 alone takes 43
// characters with three decimals.
std::string filled_row(int a, int b, float c, const char *d, float e) {
    char buffer[512];
    text_out out(buffer, sizeof buffer);
    fill<row>(out, a, b, c, d, e);
    EXPECT_TRUE(out.ok());
    return std::string(out.data(), out.length());
}

TEST(PageText, FilledTemplateIsWhatPrintfPrints) {
    struct values {
        int a, b;
        float c;
        const char *d;
        float e;
    };
    // Covers both int limits, a 39-digit float, negative zero, infinity, NaN and values near a
    // rounding half. The smallest int is written as a subtraction because 2147483648 does not fit
    // an int.
    const values cases[] = {
        {1, 0, 0.0f, "", 0.0f},
        {8, 151, -1.5f, "Pressure &amp; flow", 58.125004f},
        {-2147483647 - 1, 2147483647, 1e38f, "x", -0.0f},
        {0, -1, std::numeric_limits<float>::infinity(), "label", std::nanf("")},
        {42, 7, 0.0005f, "tie", 0.0000005f},
    };
    for (const values &v : cases)
        EXPECT_EQ(filled_row(v.a, v.b, v.c, v.d, v.e), fmt(row_text, v.a, v.b, double(v.c), v.d, double(v.e)));
    char buffer[128];
    text_out out(buffer, sizeof buffer);
    fill<bare>(out);
    // A second fill continues where the first ended, so both texts stand in the buffer without a
    // gap.
    fill<edges>(out, -5, "|", 2.25f);
    EXPECT_EQ(std::string(out.data(), out.length()), "no field at all-5|2.250");
}

// Reads everything a tied text_out wrote into a pipe.
std::string drain(int fd) {
    std::string got;
    char chunk[4096];
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0) got.append(chunk, std::size_t(n));
    return got;
}

constexpr char numbered_text[] = ", get_value('in_min_%d'), get_value('in_max_%d')";
constexpr page_template numbered = split_template(numbered_text);

TEST(PageText, NumberedTemplateRepeatsTheNumberInEveryField) {
    char buffer[256];
    text_out out(buffer, sizeof buffer);
    std::string want;
    // The five items take 5 * 44 characters of fixed text and 36 of digits and signs, exactly the
    // 256 bytes of the buffer. Another number needs a larger one.
    for (int k : {0, 7, 151, -12, 2147483647}) {
        linear::fill_numbered<numbered>(out, k);
        want += fmt(numbered_text, k, k);
    }
    EXPECT_EQ(std::string(out.data(), out.length()), want);
}

TEST(PageText, TiedBufferDeliversEverythingInOrder) {
    // Buffer sizes below, at and above the pieces' lengths: the number
    // writers' reservations and the pieces longer than the buffer both cut in.
    for (std::size_t size : {std::size_t(64), std::size_t(100), std::size_t(4096)}) {
        int p[2];
        // Nothing reads until all is written, so the roughly 16 KB per round must fit the pipe's
        // own capacity, or the writer blocks.
        ASSERT_EQ(pipe(p), 0);
        std::string want;
        {
            // Declared before out, so the storage outlives the writer that uses it.
            std::vector<char> buffer(size);
            text_out out(buffer.data(), size, p[1]);
            // Longer than the buffers of 64 and 100 bytes, but not the one of 4096.
            const std::string long_piece(300, 'L');
            for (int i = 0; i < 40; ++i) {
                fill<row>(out, i, -i, float(i) / 3, "label", float(i) * 1e6f);
                want += fmt(row_text, i, -i, double(float(i) / 3), "label", double(float(i) * 1e6f));
                out.put(long_piece.c_str());
                want += long_piece;
            }
            EXPECT_TRUE(out.flush());
        }
        close(p[1]);
        EXPECT_EQ(drain(p[0]), want) << "buffer of " << size << " bytes";
        close(p[0]);
    }
}

TEST(PageText, FailedWriteIsReported) {
    // This Linux device opens normally and fails each write with "no space left". The short text
    // fits the buffer, so the error has to show by the flush.
    const int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    char buffer[64];
    text_out out(buffer, sizeof buffer, fd);
    out.put("to a full device");
    EXPECT_FALSE(out.flush());
    close(fd);
}

TEST(PageText, UntiedItemThatDoesNotFitFails) {
    char buffer[24];
    text_out fits(buffer, sizeof buffer);
    fits.put("0123456789");
    fits.put_int(12345);
    EXPECT_TRUE(fits.ok());
    EXPECT_EQ(std::string(fits.data(), fits.length()), "012345678912345");

    text_out text_too_long(buffer, sizeof buffer);
    // These are 25 characters for 24 bytes. The length of 0 shows that nothing of the text was
    // kept, and that the later "x" was refused although it would fit.
    text_too_long.put("0123456789ABCDEFGHIJKLMNO");
    text_too_long.put("x");
    EXPECT_FALSE(text_too_long.ok());
    EXPECT_EQ(text_too_long.length(), 0u);

    // A number needs room for its longest text, not just for its own.
    text_out number_too_long(buffer, sizeof buffer);
    number_too_long.put("0123456789");
    // "1.000000" would fit the 14 bytes left, but the longest float with six decimals takes 47: a
    // sign, 39 digits, the point and 6 decimals.
    number_too_long.put_fixed(1.0f, 6);
    number_too_long.put("x");
    EXPECT_FALSE(number_too_long.ok());
    EXPECT_EQ(std::string(number_too_long.data(), number_too_long.length()), "0123456789");
}

// The sink type is a template parameter and the call is constexpr, so fixed_text can run this
// writer during compilation.
struct numbered_list {
    template <class S>
    constexpr void operator()(S &s) const {
        linear::put_text(s, "<list>");
        // Runs through -3, 4, 11 up to 193, which covers a sign and one to three digits. The loop
        // in the test below must use the same bounds and step.
        for (int k = -3; k < 200; k += 7) linear::put_numbered(s, ", v_%d(%d)", k);
        linear::put_text(s, "</list>\r\n");
    }
};

TEST(PageText, CompileTimeTextIsThePrintedText) {
    std::string want = "<list>";
    for (int k = -3; k < 200; k += 7) want += fmt(", v_%d(%d)", k, k);
    want += "</list>\r\n";
    using list = linear::fixed_text<numbered_list>;
    // Built from the stored length rather than up to a terminator, so a wrong length fails the
    // comparison as well.
    EXPECT_EQ(std::string(list::text.data, list::length), want);
}

}  // namespace
