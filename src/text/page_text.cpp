#include "text/page_text.h"

#include <cstdio>

#include "files/write.h"

namespace linear {

bool text_out::flush() {
    if (fd_ < 0) return ok_;
    std::fflush(stdout);
    if (at_ != begin_ && !write_all(fd_, begin_, length())) ok_ = false;
    // Emptied even after a failed write, so appending can go on; the unsent bytes are lost.
    at_ = begin_;
    return ok_;
}

char *text_out::room(std::size_t n) {
    if (std::size_t(end_ - at_) >= n) return at_;
    if (fd_ >= 0) {
        flush();
        if (std::size_t(end_ - at_) >= n) return at_;
    }
    ok_ = false;
    end_ = at_;  // nothing more goes into an untied item that overflowed
    return nullptr;
}

void text_out::put_long(const char *text, std::size_t n) {
    if (fd_ < 0) {
        ok_ = false;
        end_ = at_;
        return;
    }
    // What does not fit goes out after the buffer's content, without a copy.
    flush();
    // Text too long for the space left may still fit the emptied buffer, which saves a write.
    if (n <= std::size_t(end_ - at_)) {
        std::memcpy(at_, text, n);
        at_ += n;
    } else if (!write_all(fd_, text, n)) {
        ok_ = false;
    }
}

void text_out::put_numbered(const page_template &t, int value) {
    char digits[int_text_max];
    // Converted once, since every field repeats the same digits.
    const std::size_t n = std::size_t(write_int(digits, value) - digits);
    for (int i = 0; i < t.fields; ++i) {
        put(t.text + t.piece_start[i], t.piece_length[i]);
        put(digits, n);
    }
    put(t.text + t.piece_start[t.fields], t.piece_length[t.fields]);
}

namespace detail {

void fill_fields(text_out &out, const page_template &t, const field_value *values) {
    for (int i = 0; i < t.fields; ++i) {
        out.put(t.text + t.piece_start[i], t.piece_length[i]);
        switch (t.kind[i]) {
        case field_kind::int_decimal: out.put_int(values[i].number); break;
        case field_kind::text: out.put(values[i].text); break;
        case field_kind::fixed_3: out.put_fixed(values[i].real, fixed_3_decimals); break;
        case field_kind::fixed_6: out.put_fixed(values[i].real, fixed_6_decimals); break;
        }
    }
    out.put(t.text + t.piece_start[t.fields], t.piece_length[t.fields]);
}

}  // namespace detail

}  // namespace linear
