/*
 * Turns the flag file's opening characters into a number with atoi; text that does not start with
 * one gives 0, the integer form.
 */
#include "logger_files/float_flag.h"

#include <cstdlib>
#include <string>

#include "files/paths.h"
#include "files/read.h"

namespace linear {
namespace {

constexpr std::size_t float_flag_chars = 9;

}  // namespace

std::optional<float_flag> read_float_flag() {
    const std::optional<std::string> text = read_file_start(float_flag_path, float_flag_chars);
    if (!text) return std::nullopt;
    return float_flag{std::atoi(text->c_str())};
}

}  // namespace linear
