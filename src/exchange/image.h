// The 2000-byte exchange image: where each channel's cell lies and the two
// cell encodings. Images are only ever copied whole between the segments and
// a process's own copy (exchange/memory.h); cells are decoded and encoded
// only in that copy.
#ifndef LINEAR_EXCHANGE_IMAGE_H
#define LINEAR_EXCHANGE_IMAGE_H

#include <cstdint>
#include <cstring>

#include "exchange/byte_functions.h"
#include "exchange/channels.h"

namespace linear {

constexpr int image_size = 2000;  // bytes of one image
constexpr int cell_size = 4;
constexpr int slot_cells_offset = 12;
constexpr int sat_blocks_offset = slot_cells_offset + slot_channel_count * cell_size;  // 108
constexpr int sat_block_size = cell_size + channels_per_module * cell_size;             // 36: status, 8 cells
constexpr int sat_blocks_end = sat_blocks_offset + sat_count * sat_block_size;          // 684
static_assert(sat_blocks_end <= image_size, "every cell lies in the image");

// A process's own copy of the image. Aligned so that its cells can be read
// and written as whole words (and a module's eight cells as one block).
struct exchange_image {
    alignas(8) unsigned char bytes[image_size];
};

// Where one family of modules keeps its cells: module i of the family has
// its block at first_block + block_size * i, holding first its status cells
// (0 or 1), then one cell per channel. The image's two families are the
// base unit's slots (consecutive cells, no status) and the satellite
// positions (a status cell, then eight cells); which module belongs to
// which, and how many of its cells it uses, is the module kinds' business
// (logger_files/module_kinds.h).
struct cell_layout {
    int first_block;
    int block_size;
    int status_cells;

    constexpr int block(int i) const { return first_block + block_size * i; }
    // The status cell of module i (a layout with status cells only).
    constexpr int status(int i) const { return block(i); }
    constexpr int cell(int i, int n) const { return block(i) + cell_size * (status_cells + n); }
    // Channel cells a block holds.
    constexpr int capacity() const { return block_size / cell_size - status_cells; }
};

constexpr cell_layout slot_cells{slot_cells_offset, channels_per_module * cell_size, 0};
constexpr cell_layout sat_blocks{sat_blocks_offset, sat_block_size, 1};
static_assert(slot_cells.block(slot_count) == sat_blocks_offset, "the satellite blocks follow the slot cells");

// The cell codecs run for every scaled channel of every 2 ms cycle, so they
// are defined here, where every caller can inline them. Each gives the bytes
// of the byte helpers' definitions (exchange/byte_functions.h) in a form that
// compilers reduce to a load or store and a few byte swaps;
// tests/exchange_image_test.cpp compares them with the helpers.

#ifndef __BYTE_ORDER__
#error "the cell codecs need the compiler's __BYTE_ORDER__"
#endif

// The cell's four bytes as one 32-bit word, byte 0 most significant, and back.
inline uint32_t load_cell_word(const unsigned char *cell) {
    uint32_t word;
    std::memcpy(&word, cell, sizeof word);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap32(word);
#endif
    return word;
}

inline void store_cell_word(unsigned char *cell, uint32_t word) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap32(word);
#endif
    std::memcpy(cell, &word, sizeof word);
}

// The two 16-bit words of a float's bit pattern exchanged: the cell word of
// a float cell from the bit pattern, and the bit pattern from the cell word.
constexpr uint32_t swap_words(uint32_t bits) { return bits << 16 | bits >> 16; }

// A float cell's four bytes loaded as one native word give the float's bit
// pattern through this exchange, and the pattern gives the word back through
// it again. Little-endian: the two bytes of each 16-bit word exchanged, with
// one mask three instructions on ARM before v6 (no byte-reversal
// instruction); big-endian: the two words exchanged.
constexpr uint32_t float_bits_of_cell_word(uint32_t word) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return ((word >> 8) & 0x00FF00FFu) | ((word & 0x00FF00FFu) << 8);
#else
    return swap_words(word);
#endif
}

// A float cell's bit pattern, and back.
inline uint32_t read_float_cell_bits(const unsigned char *cell) {
#if defined(__arm__)
    uint32_t word;
    std::memcpy(&word, cell, sizeof word);
    return float_bits_of_cell_word(word);
#else
    return swap_words(load_cell_word(cell));  // a byte reversal and a rotation
#endif
}

inline void write_float_cell_bits(unsigned char *cell, uint32_t bits) {
#if defined(__arm__)
    const uint32_t word = float_bits_of_cell_word(bits);
    std::memcpy(cell, &word, sizeof word);
#else
    store_cell_word(cell, swap_words(bits));
#endif
}

// Float cell: low-order 16-bit word first, each word high byte first.
inline float read_float_cell(const unsigned char *cell) {
    const uint32_t bits = read_float_cell_bits(cell);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void write_float_cell(unsigned char *cell, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    write_float_cell_bits(cell, bits);
}

// Integer cell: signed 16-bit, high byte first, in bytes 0-1; bytes 2-3 untouched.
inline int read_int_cell(const unsigned char *cell) {
    const unsigned pattern = unsigned{cell[0]} << 8 | cell[1];
    // Two's complement reading of the 16 bits (modulo conversion).
    return static_cast<int16_t>(static_cast<uint16_t>(pattern));
}

// Bytes 0-1 of an integer cell from bits 15-0 of pattern, high byte first.
inline void write_int_cell_bits(unsigned char *cell, unsigned pattern) {
    cell[0] = static_cast<unsigned char>(pattern >> 8);
    cell[1] = static_cast<unsigned char>(pattern);
}

// From -65536 to 65535 both byte helpers give bits 15-0 of the two's
// complement; below, the high byte deliberately follows the helper's rule.
constexpr int int_cell_bits_min = -65536;
constexpr int int_cell_bits_max = 65535;

inline void write_int_cell(unsigned char *cell, int value) {
    if (value >= int_cell_bits_min && value <= int_cell_bits_max) {
        write_int_cell_bits(cell, static_cast<unsigned>(value));
    } else {
        cell[0] = signed_integer_to_byte_h(value);
        cell[1] = signed_integer_to_byte_l(value);
    }
}

}  // namespace linear

#endif
