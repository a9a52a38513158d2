// Working exchange image and its whole-image copies. The segments are only
// ever copied whole, under the exchange lock; cells are decoded and encoded
// (exchange_image.h) only in the process's private copy.
#include "exchange_image.h"

#include <cstring>

#include "shared_memory.h"

unsigned char data_array[module_size];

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
