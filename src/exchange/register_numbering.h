// How the logger's register map numbers the exchange image: the two
// numberings a zone of the register table names by its Format, the
// registers a value takes (its RegUsed), the byte each register stands for,
// and the SVidx text by which a data-dictionary entry names its register.
// The export writes these, the Modbus gateway serves by them, and the
// plant's generator reads them back.
#ifndef LINEAR_EXCHANGE_REGISTER_NUMBERING_H
#define LINEAR_EXCHANGE_REGISTER_NUMBERING_H

#include "exchange/image.h"

namespace linear {

struct register_numbering {
    const char *format_name;  // the zone item's Format
    int register_bytes;       // bytes of the image per register
    int registers_per_value;  // the zone item's RegUsed: registers of one channel's value
};

// 'REAL': one register per 16-bit word, a float in the two words of its
// cell (low-order word first). 'INT': one register per cell, the signed
// 16-bit value in the cell's first two bytes.
inline constexpr register_numbering word_registers{"REAL", 2, cell_size / 2};
inline constexpr register_numbering cell_registers{"INT", cell_size, 1};

// Registers count from 1 at byte 0 of the image; a register's value is the
// 16 bits at its offset, high byte first.
constexpr int register_offset(const register_numbering &f, int reg) { return (reg - 1) * f.register_bytes; }
// The first register of the cell at offset (a multiple of cell_size).
constexpr int register_of_cell(const register_numbering &f, int offset) {
    return offset / cell_size * f.registers_per_value + 1;
}
// The registers the image holds.
constexpr int register_count(const register_numbering &f) { return image_size / f.register_bytes; }

// The logger reads a zone with one request of at most this many registers.
constexpr int max_zone_registers = 125;

// A data-dictionary entry's SVidx is this prefix and the register number.
inline constexpr char svidx_prefix[] = "0.0.0.";

}  // namespace linear

#endif
