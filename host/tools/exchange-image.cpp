// exchange-image: whole images in and out of the exchange memory, each copy
// under the exchange lock, so that what a scaling loop publishes can be
// compared byte for byte between two builds of the plug-in.
//
//   exchange-image odd
//       writes into the T segment (created with the semaphores when missing,
//       as the acquisition does) an image whose channel cells hold awkward
//       bit patterns: NaNs of both signs and other payloads, infinities,
//       zeros of both signs, subnormals, the largest finite values, integers
//       at the ends of 16 bits, each in either word order, so that float and
//       integer cells both meet them; every other byte from a fixed
//       pseudo-random sequence, the first four "ODD!"
//   exchange-image published
//       waits until the published image carries the first 12 bytes of the T
//       image (which the loop passes through unscaled: the loop has then
//       published a cycle of the present T image) and writes it on standard
//       output; gives up with status 1 after 10 s
//
// Exit status 2 on a usage error, 1 when the memory cannot be used.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "logger_exchange.h"

namespace {

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: exchange-image odd | published\n");
    std::exit(2);
}

// Patterns of 32 bits that the scaling's exact and fast ways treat apart.
constexpr uint32_t odd_patterns[] = {
    0x7FC00000, 0xFFC00000, 0x7FA00001, 0x7F800000, 0xFF800000, 0x00000000, 0x80000000, 0x00000001,
    0x806CE3EE, 0x00800000, 0x807FFFFF, 0x7F7FFFFF, 0xFF7FFFFF, 0x4B800000, 0x4CBEBC20, 0x41800000,
    0x41A00000, 0x40800000, 0xC0200000, 0x3DCCCCCD, 0x3F800000, 0x7FFF0000, 0x80010000, 0xFFFF0000,
    0x80000001, 0x00010000,
};
constexpr int pattern_count = sizeof odd_patterns / sizeof odd_patterns[0];

void put_pattern(unsigned char *cell, uint32_t bits, bool high_byte_first) {
    for (int b = 0; b < 4; ++b) {
        const int shift = high_byte_first ? 24 - 8 * b : 8 * b;
        cell[b] = static_cast<unsigned char>(bits >> shift);
    }
}

void odd_image(unsigned char *image) {
    uint32_t state = 18;
    for (int i = 0; i < fixture::image_size; ++i) {
        state = state * 1103515245u + 12345u;
        image[i] = static_cast<unsigned char>(state >> 16);
    }
    std::memcpy(image, "ODD!", 4);
    for (int channel = 0; channel < fixture::image_channels; ++channel) {
        // Each pass over the patterns takes the other byte order.
        put_pattern(image + fixture::channel_cell(channel), odd_patterns[channel % pattern_count],
                    (channel / pattern_count) % 2 == 0);
    }
}

int publish_wait() {
    unsigned char t[fixture::image_size];
    unsigned char published[fixture::image_size];
    fixture::read_t_image(t);
    bool attached = false;
    for (int waited_ms = 0; waited_ms < 10000; ++waited_ms) {
        if (attached || (attached = fixture::open_server_side())) {
            fixture::read_server_image(published);
            if (std::memcmp(published, t, fixture::image_slot_cells) == 0) {
                return std::fwrite(published, 1, sizeof published, stdout) == sizeof published &&
                               std::fflush(stdout) == 0
                           ? 0
                           : 1;
            }
        }
        usleep(1000);
    }
    std::fprintf(stderr, "exchange-image: no published image of the present T image\n");
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) usage();
    const std::string what = argv[1];
    if (what != "odd" && what != "published") usage();
    if (!fixture::open_logger_side()) {
        std::fprintf(stderr, "exchange-image: cannot open the exchange memory\n");
        return 1;
    }
    if (what == "published") return publish_wait();
    unsigned char image[fixture::image_size];
    odd_image(image);
    fixture::write_t_image(image);
    return 0;
}
