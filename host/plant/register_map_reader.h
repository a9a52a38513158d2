// A logger's exported register map as a reader sees it: the zones of its
// register table and the entries of its data dictionary, each entry checked
// against the zones.
#ifndef PLANT_REGISTER_MAP_READER_H
#define PLANT_REGISTER_MAP_READER_H

#include <string>
#include <vector>

namespace plant {

// How a value is read: a float in two registers, the low-order word first
// ('REAL' zones), or one register holding a signed 16-bit value ('INT').
enum class value_format { float_low_word_first, int16 };

struct exported_value {
    std::string source;  // the data-dictionary block's value, e.g. SLOT_A
    std::string label;   // the ID entry's value
    int reg = 0;         // register number, counted from 1
    value_format format = value_format::float_low_word_first;
    int line = 0;        // line of the ID entry in the dictionary
};

// Reads the register table and the data dictionary at the given paths.
// False with "PATH, line N: reason" (or "PATH: reason") when a file cannot
// be read, is not item text, holds a zone the logger could not serve, or
// has an entry whose register is malformed, lies outside every zone,
// straddles two cells or is named twice.
bool read_register_map(const std::string &table_path, const std::string &dictionary_path,
                       std::vector<exported_value> *values, std::string *error);

}  // namespace plant

#endif
