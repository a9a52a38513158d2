// The save command's argument list: the input after its first byte is split
// at NUL bytes into arguments after "linear.cgi -s". The first byte's low
// two bits give the list's length relative to the save's layout, so that
// full lists, those just short of full and those beyond it stay reached
// whatever the number of values a save takes: 0 the values as given, 1 the
// values repeated or cut to a full list, 2 the same one value short, 3 a full
// list and the values once more after it. A full list stores atof and atoi
// of every value; a short one changes no file.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "fuzz_support.h"
#include "files/paths.h"
#include "settings/save_arguments.h"
#include "settings/settings_file.h"
#include "float_bits.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_init_sandbox();
    return 0;
}

namespace {

using namespace linear;

constexpr size_t value_count = save_value_count;
constexpr char own_name[] = "linear.cgi\n";
constexpr char old_script[] = "old script\n";

std::string read_all(const char *path) {
    std::string s;
    FILE *f = std::fopen(path, "rb");
    if (!f) return "<missing>";
    int c;
    while ((c = std::fgetc(f)) != EOF) s += static_cast<char>(c);
    std::fclose(f);
    return s;
}

unsigned be32(const std::string &file, int at) {
    const unsigned char *b = reinterpret_cast<const unsigned char *>(file.data()) + at;
    return (unsigned(b[0]) << 24) | (unsigned(b[1]) << 16) | (unsigned(b[2]) << 8) | b[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> values;
    std::string current;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == '\0') {
            values.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (size > 1) values.push_back(current);
    const int length_mode = size > 0 ? data[0] & 3 : 0;
    if (length_mode != 0 && !values.empty()) {
        const std::vector<std::string> given = values;
        values.clear();
        for (size_t i = 0; i < value_count; ++i) values.push_back(given[i % given.size()]);
        if (length_mode == 2) values.pop_back();
        if (length_mode == 3) values.insert(values.end(), given.begin(), given.end());
    }

    std::vector<char *> argv{const_cast<char *>("linear.cgi"), const_cast<char *>("-s")};
    for (auto &v : values) argv.push_back(&v[0]);
    argv.push_back(nullptr);

    // The active plug-in is already this one, so nothing is ever stopped.
    fuzz_remove_file(settings_file_path);
    fuzz_write_file(ai_plugin_path, reinterpret_cast<const uint8_t *>(own_name), sizeof own_name - 1);
    fuzz_write_file(ai_plugin_script_path, reinterpret_cast<const uint8_t *>(old_script), sizeof old_script - 1);
    FUZZ_CHECK(run_save_command(static_cast<int>(argv.size()) - 1, argv.data()) == 0);

    const std::string file = read_all(settings_file_path);
    if (values.size() < value_count) {
        FUZZ_CHECK(file == "<missing>");
        FUZZ_CHECK(read_all(ai_plugin_script_path) == old_script);
        return 0;
    }
    FUZZ_CHECK(file.size() == static_cast<size_t>(settings_file_size));
    for (int k = 0; k < channel_count; ++k) {
        for (int f = 0; f < range_field_count; ++f) {
            const float want = static_cast<float>(std::atof(values[range_value_index(k, f)].c_str()));
            FUZZ_CHECK(be32(file, settings_field_offset(k, f)) == bits_of(want));
        }
        const int enable = std::atoi(values[enable_value_index(k)].c_str());
        FUZZ_CHECK(static_cast<unsigned char>(file[enable_flag_offset(k)]) == (enable & 0xFF));
    }
    FUZZ_CHECK(read_all(ai_plugin_path) == own_name);
    FUZZ_CHECK(read_all(ai_plugin_script_path) == "#!/bin/bash\n/var/www/plug-in/ai/linear.cgi -r &\n");
    return 0;
}
