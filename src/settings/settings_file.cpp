#include "settings/settings_file.h"

#include <string>

#include "exchange/byte_functions.h"
#include "files/paths.h"
#include "files/read.h"
#include "files/replace.h"

namespace linear {
namespace {

float float_at(const unsigned char *b) { return bytes_to_float(b[0], b[1], b[2], b[3]); }

float legacy_at(const unsigned char *b) { return static_cast<float>(bytes_to_signed_integer(b[0], b[1])); }

// One form's layout: channels records of four fields (In Min, In Max, Out
// Min, Out Max), then one enable byte per channel.
struct file_form {
    int channels;
    int field_size;
    int enables_at;
    // Gets no length, so it must read exactly field_size bytes.
    float (*field_at)(const unsigned char *);
};

constexpr file_form current_form{channel_count, float_field_size, enable_flags_offset, float_at};
constexpr file_form legacy_form{legacy_channels, legacy_field_size, legacy_enable_offset, legacy_at};

void decode(const unsigned char *image, const file_form &form, linear_settings &s) {
    for (int k = 0; k < form.channels; ++k) {
        const unsigned char *r = image + k * range_field_count * form.field_size;
        s.in_min[k] = form.field_at(r + in_min_field * form.field_size);
        s.in_max[k] = form.field_at(r + in_max_field * form.field_size);
        s.out_min[k] = form.field_at(r + out_min_field * form.field_size);
        s.out_max[k] = form.field_at(r + out_max_field * form.field_size);
        s.ch_en[k] = image[form.enables_at + k];
    }
}

// Most significant byte first.
void put_float(unsigned char *at, float value) {
    unsigned char b[float_field_size];
    float_to_bytes(b, value);
    at[0] = b[3];
    at[1] = b[2];
    at[2] = b[1];
    at[3] = b[0];
}

}  // namespace

std::optional<linear_settings> read_settings_file(bool recognise_legacy) {
    const std::optional<std::string> text = read_file_start(settings_file_path, settings_file_size);
    if (!text) return std::nullopt;
    // The zeroes matter: copy stops at the end of a short text, and decode still reads the whole
    // form.
    settings_image image{};
    text->copy(reinterpret_cast<char *>(image.bytes), settings_file_size);
    linear_settings s;
    // 144 bytes select the legacy form, 145 the current one.
    const bool legacy = recognise_legacy && text->size() <= static_cast<std::size_t>(legacy_size);
    decode(image.bytes, legacy ? legacy_form : current_form, s);
    return s;
}

settings_image encode_settings(const linear_settings &s) {
    // Zeroed first, so that bytes a later form adds and nothing below writes
    // are saved as zeros rather than as whatever the stack held.
    settings_image image{};
    for (int k = 0; k < channel_count; ++k) {
        put_float(image.bytes + settings_field_offset(k, in_min_field), s.in_min[k]);
        put_float(image.bytes + settings_field_offset(k, in_max_field), s.in_max[k]);
        put_float(image.bytes + settings_field_offset(k, out_min_field), s.out_min[k]);
        put_float(image.bytes + settings_field_offset(k, out_max_field), s.out_max[k]);
        image.bytes[enable_flag_offset(k)] = static_cast<unsigned char>(s.ch_en[k] & 0xFF);
    }
    return image;
}

bool prepare_settings_file(replacement_set &files, const linear_settings &settings) {
    const settings_image image = encode_settings(settings);
    // A save keeps the mode the file has, as a rewrite in place would.
    return files.prepare(settings_file_path, image.bytes, sizeof image.bytes, existing_file_mode);
}

}  // namespace linear
