// Register table text (/var/www/registertable.sic) as the Modbus gateway
// reads it: any bytes. A text read whole gives zones inside the image; a map
// built from them covers exactly their registers, and every covered
// register's value lies inside the image.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "register_zones.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<gateway::zone> zones;
    std::string error;
    if (!gateway::read_zones(text, &zones, &error)) {
        FUZZ_CHECK(error.compare(0, 5, "line ") == 0);
        return 0;
    }
    for (const gateway::zone &z : zones) FUZZ_CHECK(z.first >= 1 && z.first <= z.last && z.last <= gateway::register_count(z.format));
    gateway::register_map map;
    if (!map.build(zones, &error)) return 0;
    static unsigned char image[linear::image_size];
    for (const gateway::zone &z : zones) {
        FUZZ_CHECK(map.covers(z.first, z.last - z.first + 1));
        for (int r = z.first; r <= z.last; ++r) (void)map.value(image, r);
    }
    FUZZ_CHECK(!map.covers(map.highest() + 1, 1));
    return 0;
}
