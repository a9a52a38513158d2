// board-unaligned: one word load from an address that is not a multiple of
// four, the fault the board's alignment check must be able to see. On the
// ARM926 the load traps to the kernel, which reports it with this
// program's name (the board sets the kernel to fix up and report). Prints
// the loaded word, so the load is not optimised away.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    alignas(4) static unsigned char bytes[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
    // The offset comes from outside, so the compiler cannot know the
    // address is misaligned and emits a plain word load.
    const std::size_t offset = argc > 1 ? std::strtoul(argv[1], nullptr, 10) % 4 : 1;
    const volatile std::uint32_t* word = reinterpret_cast<const volatile std::uint32_t*>(bytes + offset);
    std::printf("%08x\n", static_cast<unsigned>(*word));
    return 0;
}
