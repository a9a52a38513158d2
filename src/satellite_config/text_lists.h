// Text fields and the '?'-separated lists that carry them: the form in which
// the logger's web page hands one satellite's data to the generator and the
// updaters. A text field is a 4-byte, NUL-terminated field holding a decimal
// number of at most 3 characters; a 16-bit value travels as two fields, the
// low byte first and the high byte second.
#ifndef LINEAR_SATELLITE_CONFIG_TEXT_LISTS_H
#define LINEAR_SATELLITE_CONFIG_TEXT_LISTS_H

#include <array>
#include <cstddef>

#include "logger_files/sat_config.h"

namespace linear {

constexpr int text_field_size = 4;
using text_field = std::array<char, text_field_size>;
template <std::size_t N>
using text_fields = std::array<text_field, N>;

constexpr int cal_mode_count = 3;     // modes 1..3 carry offsets and calibration
constexpr int words_per_mode = 16;    // two fields (low, high) per channel

// The lists, each described by its field count and width; the names in
// brackets are the logger's working tables of the same shape.
// Detail fields [array_details]: 0-2 firmware version, 3-5 hardware version,
// 6 and 7 serial number high and low byte, 8 satellite type, 9 CICLE_NUM,
// 10 PR6, 11 FILTER_FREQ, 12-16 unused.
using sat_details = text_fields<17>;
// Channel modes [array_modes]: field n = mode of channel n + 1.
using sat_modes = text_fields<8>;
// Offsets [array_offset] and calibration values [array_cal] of modes 1 to 3:
// mode k's 16 fields start at field 16 (k - 1); fields 2n and 2n + 1 of a
// mode are channel n + 1's low and high byte.
using sat_mode_words = text_fields<cal_mode_count * words_per_mode>;
// Calibration references [array_cal_ref]: one 16-bit value per mode.
using sat_cal_refs = text_fields<2 * cal_mode_count>;
// ROTOMEDIA [array_rotomedia] (two values) and FUNE [array_fune] (four
// values): names of two calibration sets of the logger.
using sat_rotomedia = text_fields<4>;
using sat_fune = text_fields<8>;
// Labels [array_labels]: sat_labels, eight fields of 39 characters.

// Field i of mode k (0..2) in an offset or calibration list.
inline const text_field &mode_word(const sat_mode_words &list, int k, int i) { return list[words_per_mode * k + i]; }

// Splits line_argument into count fields of width bytes each (fields laid
// out one after another from first): field i takes the characters after the
// i-th '?' up to the next one or the end of the text, cut to width - 1, and
// is terminated. Fields the list does not reach stay empty; characters past
// the last field are ignored. A null line is an empty one.
void split_list(const char *line_argument, char *first, std::size_t count, std::size_t width);

// The one parser of every list: decode_list<sat_details>(text) gives the
// detail fields, decode_list<sat_labels>(text) the labels, and so on.
template <class List>
List decode_list(const char *line_argument) {
    List list{};
    static_assert(sizeof list == list.size() * sizeof list[0], "fields lie one after another");
    split_list(line_argument, list[0].data(), list.size(), list[0].size());
    return list;
}

// atoi of a text field read by its first 3 characters, terminated or not.
int field_value(const text_field &field);
// Its low 8 bits: the byte a field carries into a binary file.
unsigned char field_byte(const text_field &field);
// Prints a number into a field; a longer text keeps its first 3 characters.
void print_field(text_field &field, int value);
// atoi of a whole text, saturated at the int limits; a null text reads as 0.
int text_to_int(const char *text);

}  // namespace linear

#endif
