/*
 * Builds the module names at compile time, one table per page, and module_name_on hands out
 * pointers into it that stay valid for the whole run.
 */
#include "logger_files/module_kinds.h"

namespace linear {
namespace {

// The family's prefix and position i's letter or number, built by the
// compiler: the pages copy a constant.
constexpr module_name name_at(const module_family &f, module_naming page, int i) {
    // Zeroed text supplies the terminator, which no line below writes.
    module_name name{};
    int at = 0;
    for (const char *p = f.prefix[page]; *p != '\0'; ++p) name.text[at++] = *p;
    if (f.lettered) {
        name.text[at++] = static_cast<char>('A' + i);
    } else {
        // Position 15 becomes 16, written '1' then '6'; position 8 becomes 9, with no leading
        // zero.
        const int number = i + 1;
        if (number >= 10) name.text[at++] = static_cast<char>('0' + number / 10);
        name.text[at++] = static_cast<char>('0' + number % 10);
    }
    name.length = at;
    return name;
}

struct module_names {
    module_name of[naming_count][module_count];
};

constexpr module_names all_names() {
    module_names names{};
    for (int page = 0; page < naming_count; ++page)
        for (int m = 0; m < module_count; ++m) {
            const module_family &f = family_of(m);
            if (f.prefix[page] != nullptr)
                names.of[page][m] = name_at(f, static_cast<module_naming>(page), position_in_family(m));
        }
    return names;
}

constexpr module_names names = all_names();
// name_at can form at most two digits, or one letter up to Z.
static_assert(sat_count < 100 && slot_count <= 26, "every position has a name that fits");

}  // namespace

const module_name *module_name_on(int m, module_naming page) {
    // Without this test an unnamed module would yield its empty, zero-length entry instead of
    // nullptr.
    return family_of(m).prefix[page] != nullptr ? &names.of[page][m] : nullptr;
}

}  // namespace linear
