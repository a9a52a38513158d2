// The word and block moves of a module's eight cells, one way per target:
// ARM multiple loads and stores, SSE2 16-byte moves, or words written out
// for the compiler. The scaling cycle compares and copies whole modules
// through these; everything else of the cycle is portable.
#ifndef LINEAR_SCALING_MODULE_BLOCKS_H
#define LINEAR_SCALING_MODULE_BLOCKS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "exchange/channels.h"
#include "exchange/image.h"

namespace linear {

// A module's eight cells as words, in image order (aligned for block moves).
struct alignas(16) cell_block {
    uint32_t words[channels_per_module];
};

constexpr int module_cells_bytes = channels_per_module * cell_size;
static_assert(sizeof(cell_block) == module_cells_bytes);

// What a module's cells were and what they were scaled to, one after the
// other (the ARM comparison walks both with one pointer).
struct module_memory {
    cell_block raw;
    cell_block out;
};
static_assert(offsetof(module_memory, out) == sizeof(cell_block));

// Cells as words: the image is aligned, and so is every cell (a module's
// first cell at 12 + 32 m for slots, 112 + 36 s for satellites). Word by word,
// which compilers turn into multiple loads and stores where a block copy
// would become a library call on ARM before v6.
inline uint32_t load_word(const unsigned char *cells, int i) {
    uint32_t word;
    std::memcpy(&word, static_cast<const unsigned char *>(__builtin_assume_aligned(cells, cell_size)) + i * cell_size,
                sizeof word);
    return word;
}

inline void store_word(unsigned char *cells, int i, uint32_t word) {
    std::memcpy(static_cast<unsigned char *>(__builtin_assume_aligned(cells, cell_size)) + i * cell_size, &word,
                sizeof word);
}

#if defined(__SSE2__)
// Two 16-byte moves a block.
inline void load_block(cell_block &block, const unsigned char *cells) {
    const __m128i *from = reinterpret_cast<const __m128i *>(cells);
    __m128i *to = reinterpret_cast<__m128i *>(block.words);
    _mm_storeu_si128(to, _mm_loadu_si128(from));
    _mm_storeu_si128(to + 1, _mm_loadu_si128(from + 1));
}

inline void store_block(unsigned char *cells, const cell_block &block) {
    const __m128i *from = reinterpret_cast<const __m128i *>(block.words);
    __m128i *to = reinterpret_cast<__m128i *>(cells);
    _mm_storeu_si128(to, _mm_loadu_si128(from));
    _mm_storeu_si128(to + 1, _mm_loadu_si128(from + 1));
}
#else
// Written out: a loop would be recognised as a block copy again.
static_assert(channels_per_module == 8);

inline void load_block(cell_block &block, const unsigned char *cells) {
    uint32_t *w = block.words;
    w[0] = load_word(cells, 0), w[1] = load_word(cells, 1), w[2] = load_word(cells, 2), w[3] = load_word(cells, 3);
    w[4] = load_word(cells, 4), w[5] = load_word(cells, 5), w[6] = load_word(cells, 6), w[7] = load_word(cells, 7);
}

inline void store_block(unsigned char *cells, const cell_block &block) {
    const uint32_t *w = block.words;
    store_word(cells, 0, w[0]), store_word(cells, 1, w[1]), store_word(cells, 2, w[2]), store_word(cells, 3, w[3]);
    store_word(cells, 4, w[4]), store_word(cells, 5, w[5]), store_word(cells, 6, w[6]), store_word(cells, 7, w[7]);
}
#endif

// When the module's cells equal memory.raw, stores memory.out over them and
// says so. On ARM with multiple loads and stores: the raw image unchanged,
// the comparison of every module is most of the cycle's own work, and this
// takes 17 instructions and a branch out where compiled word compares take
// about 50. Marked volatile although an asm goto is so already: GCC 12
// removes one whose outputs nothing reads.
#if defined(__arm__) && !defined(__thumb__)
[[gnu::always_inline]] inline bool reuse_unchanged(unsigned char *cells, const module_memory &memory) {
    unsigned char *c = cells;
    const cell_block *p = &memory.raw;  // then out
    asm volatile goto(
        "ldmia %[c]!, {r0-r3}\n\t"
        "ldmia %[p]!, {r4-r7}\n\t"
        "cmp r0, r4\n\tcmpeq r1, r5\n\tcmpeq r2, r6\n\tcmpeq r3, r7\n\t"
        "bne %l[changed]\n\t"
        "ldmia %[c], {r0-r3}\n\t"
        "ldmia %[p]!, {r4-r7}\n\t"
        "cmp r0, r4\n\tcmpeq r1, r5\n\tcmpeq r2, r6\n\tcmpeq r3, r7\n\t"
        "bne %l[changed]\n\t"
        "ldmia %[p], {r0-r7}\n\t"
        "sub %[c], %[c], #16\n\t"
        "stmia %[c], {r0-r7}"
        : [c] "+r"(c), [p] "+r"(p)
        :
        : "r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "cc", "memory"
        : changed);
    return true;
changed:
    return false;
}
#elif defined(__SSE2__)
// Two 16-byte compares and one test.
[[gnu::always_inline]] inline bool reuse_unchanged(unsigned char *cells, const module_memory &memory) {
    const __m128i *now = reinterpret_cast<const __m128i *>(cells);
    const __m128i *last = reinterpret_cast<const __m128i *>(memory.raw.words);
    const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(now), _mm_load_si128(last)),
                                       _mm_cmpeq_epi8(_mm_loadu_si128(now + 1), _mm_load_si128(last + 1)));
    if (_mm_movemask_epi8(same) != 0xFFFF) return false;
    store_block(cells, memory.out);
    return true;
}
#else
// Compared four words at a time, so that the first difference ends the test
// early and each half needs few registers.
inline bool same_block(const unsigned char *cells, const cell_block &last) {
    constexpr int half = channels_per_module / 2;
    for (int h = 0; h < channels_per_module; h += half) {
        if (load_word(cells, h) != last.words[h] || load_word(cells, h + 1) != last.words[h + 1] ||
            load_word(cells, h + 2) != last.words[h + 2] || load_word(cells, h + 3) != last.words[h + 3])
            return false;
    }
    return true;
}

[[gnu::always_inline]] inline bool reuse_unchanged(unsigned char *cells, const module_memory &memory) {
    if (!same_block(cells, memory.raw)) return false;
    store_block(cells, memory.out);
    return true;
}
#endif

}  // namespace linear

#endif
