// Float flag file (/home/qor/float_enabled): any bytes. The flag is the
// number atoi reads from the first 9 characters, and the short that holds it
// keeps its low 16 bits.
#include <cstdlib>
#include <cstring>

#include "files/paths.h"
#include "fuzz_support.h"
#include "logger_files/float_flag.h"

using namespace linear;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_init_sandbox();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_write_file(float_flag_path, data, size);
    const std::optional<float_flag> read = read_float_flag();
    FUZZ_CHECK(read.has_value());
    const int flag = read->number;

    char text[10] = {};
    std::memcpy(text, data, size < 9 ? size : 9);
    const int expected = std::atoi(text);
    FUZZ_CHECK(flag == expected);
    FUZZ_CHECK(flag > -1000000000 && flag < 1000000000);
    return 0;
}
