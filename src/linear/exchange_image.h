// The 2000-byte exchange image: its layout, the two cell encodings, and the
// whole-image copies between the process's working copy and the segments.
#ifndef LINEAR_EXCHANGE_IMAGE_H
#define LINEAR_EXCHANGE_IMAGE_H

#include "device_tables.h"

constexpr int module_size = 2000;
constexpr int cell_size = 4;
constexpr int slot_cells_offset = 12;
constexpr int sat_blocks_offset = slot_cells_offset + slot_channel_count * cell_size;  // 108
constexpr int sat_block_size = cell_size + channels_per_module * cell_size;             // 36
constexpr int sat_blocks_end = sat_blocks_offset + sat_count * sat_block_size;          // 684

extern unsigned char data_array[module_size];

// Byte offsets of cells in the image.
constexpr int slot_cell_offset(int channel_index) { return slot_cells_offset + cell_size * channel_index; }
constexpr int sat_status_offset(int s) { return sat_blocks_offset + sat_block_size * s; }
constexpr int sat_cell_offset(int s, int n) { return sat_status_offset(s) + cell_size + cell_size * n; }

// Float cell: low-order 16-bit word first, each word high byte first.
float read_float_cell(const unsigned char *cell);
void write_float_cell(unsigned char *cell, float value);
// Integer cell: signed 16-bit, high byte first, in bytes 0-1; bytes 2-3 untouched.
int read_int_cell(const unsigned char *cell);
void write_int_cell(unsigned char *cell, int value);

// Whole-image copies under the exchange lock.
void memory_refreshT();      // T segment -> data_array
void update_shared_memory(); // data_array -> server segment
void memory_refresh();       // server segment -> data_array

#endif
