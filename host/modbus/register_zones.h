// The zones of the logger's register table (/var/www/registertable.sic) and
// the register map they give over the published exchange image: which
// registers may be read, and which bytes of the image each one carries.
#ifndef REGISTER_ZONES_H
#define REGISTER_ZONES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/register_numbering.h"

namespace gateway {

// How a zone numbers the image: one register per 16-bit word ('REAL', two
// registers per float) or one register per 4-byte cell ('INT', the signed
// 16-bit value in the cell's first two bytes).
enum class zone_format { word, cell };

// The plug-in's numbering of each format.
constexpr const linear::register_numbering &numbering(zone_format f) {
    return f == zone_format::word ? linear::word_registers : linear::cell_registers;
}

struct zone {
    int first = 0;  // Range_IDMin
    int last = 0;   // Range_IDMax, included
    zone_format format = zone_format::word;
    int line = 0;   // line of the zone item in the file
};

// Registers per format: the image's 16-bit words, or its cells.
constexpr int register_count(zone_format f) { return linear::register_count(numbering(f)); }
// Byte offset in the image of the register's value (high byte first).
constexpr int register_offset(zone_format f, int reg) { return linear::register_offset(numbering(f), reg); }

// The largest register table read: far beyond any the logger writes (a few
// hundred lines), small enough to hold in memory.
constexpr std::size_t max_table_size = std::size_t{16} << 20;
// Lists nested deeper than this are refused: the logger's tables nest three.
constexpr int max_nesting = 32;

// The text of the register table at path: a regular file of at most
// max_table_size bytes, read without blocking. False with a reason naming
// the file.
bool read_table_file(const char *path, std::string *text, std::string *error);

// Reads every zone item of a register table text: any list item named
// "Zone" and a number, at any depth up to max_nesting, whatever encloses it.
// Each must hold Range_IDMin, Range_IDMax, Format and a matching RegUsed,
// and lie inside the image. False with a reason naming the line when the
// text is not well-formed item text, nests too deep, or a zone item is not
// one the gateway can serve.
bool read_zones(const std::string &text, std::vector<zone> *zones, std::string *error);

// Registers 1 to register_count(word) and the format each one is served in.
class register_map {
public:
    // False with a reason when zones of both formats claim one register.
    bool build(const std::vector<zone> &zones, std::string *error);
    // True when every register from first to first + count - 1 is in a zone.
    bool covers(int first, int count) const;
    // The register's value in the image (the register must be covered).
    uint16_t value(const unsigned char *image, int reg) const;
    // The highest register of any zone.
    int highest() const { return highest_; }

private:
    enum : unsigned char { none, word, cell };
    unsigned char served_[1 + register_count(zone_format::word)] = {};  // by register number; [0] unused
    int highest_ = 0;
};

}  // namespace gateway

#endif
