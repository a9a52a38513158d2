// board-probe: what the board's boot and its runner need to know of the
// exchange memory without changing it. Prints one line:
//   "missing"            no server segment (no scaling loop has started)
//   "zero"               the server segment exists but holds only zeros
//   "published HEX"      a published image, with a checksum of its bytes
// and exits 0 only for a published image. The server segment is never
// created here, and the image is read under the exchange lock.
#include "logger_exchange.h"

#include <cstdint>
#include <cstdio>

#include "exchange/memory.h"

int main()
{
    if (!fixture::segment_exists(linear::server_segment_key) || !fixture::open_server_side()) {
        std::puts("missing");
        return 2;
    }
    unsigned char image[fixture::image_size];
    if (!fixture::read_server_image(image, 2000)) {
        std::puts("locked");
        return 3;
    }
    uint32_t sum = 2166136261u;
    bool any = false;
    for (unsigned char b : image) {
        any = any || b != 0;
        sum = (sum ^ b) * 16777619u;
    }
    if (!any) {
        std::puts("zero");
        return 1;
    }
    std::printf("published %08x\n", static_cast<unsigned>(sum));
    return 0;
}
