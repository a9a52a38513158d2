// Working exchange image and its cell codecs. The segments are only ever
// copied whole, under the exchange lock; cells are decoded and encoded only
// in the process's private copy.
#include "exchange_image.h"

#include <cstring>

#include "byte_functions.h"
#include "shared_memory.h"

unsigned char data_array[module_size];

float read_float_cell(const unsigned char *cell) {
    return bytes_to_float(cell[2], cell[3], cell[0], cell[1]);
}

void write_float_cell(unsigned char *cell, float value) {
    unsigned char float_bytes[4];
    float_to_bytes(float_bytes, value);
    cell[0] = float_bytes[1];
    cell[1] = float_bytes[0];
    cell[2] = float_bytes[3];
    cell[3] = float_bytes[2];
}

int read_int_cell(const unsigned char *cell) { return bytes_to_signed_integer(cell[0], cell[1]); }

void write_int_cell(unsigned char *cell, int value) {
    cell[0] = signed_integer_to_byte_h(value);
    cell[1] = signed_integer_to_byte_l(value);
}

void memory_refreshT() {
    memory_lock();
    std::memcpy(data_array, Tshm, module_size);
    memory_release();
}

void update_shared_memory() {
    memory_lock();
    std::memcpy(shm, data_array, module_size);
    memory_release();
}

void memory_refresh() {
    memory_lock();
    std::memcpy(data_array, shm, module_size);
    memory_release();
}
