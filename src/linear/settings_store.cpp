// The plug-in's settings file and its five tables. The file has two forms,
// told apart only by how many bytes it holds: the current one (152 channels
// of big-endian floats, 2584 bytes) and the legacy one (16 channels of
// big-endian 16-bit integers, 144 bytes), which only the configuration page
// still recognises.
#include "settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "byte_functions.h"
#include "paths.h"

float in_min[cfg_data_size];
float in_max[cfg_data_size];
float out_min[cfg_data_size];
float out_max[cfg_data_size];
int ch_en[cfg_data_size];

namespace {

constexpr int float_field_size = 4;
constexpr int channel_record_size = 4 * float_field_size;  // current form: 16 bytes per channel
constexpr int legacy_field_size = 2;
constexpr int legacy_record_size = 4 * legacy_field_size;  // legacy form: 8 bytes per channel
constexpr int legacy_enable_offset = legacy_channels * legacy_record_size;  // 128
static_assert(enable_flags_offset == cfg_data_size * channel_record_size, "current form layout");
static_assert(sizebf == enable_flags_offset + cfg_data_size, "current form size");
static_assert(legacy_size == legacy_enable_offset + legacy_channels, "legacy form size");

// The file image: read into, decoded from, encoded into. Bytes a short file
// does not supply stay zero, so those channels read as 0.0 and disabled.
unsigned char image[sizebf];

// Folder of the settings file with the temporary file's name pattern; the
// temporary lives beside the file so that the final rename stays within one
// file system and is atomic.
constexpr char temp_suffix[] = ".XXXXXX";
char temp_path[sizeof settings_file_path + sizeof temp_suffix - 1];

void clear_tables() {
    for (int k = 0; k < cfg_data_size; ++k) {
        in_min[k] = 0.0f;
        in_max[k] = 0.0f;
        out_min[k] = 0.0f;
        out_max[k] = 0.0f;
        ch_en[k] = 0;
    }
}

float float_at(int offset) {
    return bytes_to_float(image[offset], image[offset + 1], image[offset + 2], image[offset + 3]);
}

float legacy_at(int offset) {
    return static_cast<float>(bytes_to_signed_integer(image[offset], image[offset + 1]));
}

void decode_current() {
    for (int k = 0; k < cfg_data_size; ++k) {
        const int at = k * channel_record_size;
        in_min[k] = float_at(at);
        in_max[k] = float_at(at + float_field_size);
        out_min[k] = float_at(at + 2 * float_field_size);
        out_max[k] = float_at(at + 3 * float_field_size);
    }
    for (int k = 0; k < cfg_data_size; ++k) ch_en[k] = image[enable_flags_offset + k];
}

// Channels 16 to 151 keep what the tables hold.
void decode_legacy() {
    for (int k = 0; k < legacy_channels; ++k) {
        const int at = k * legacy_record_size;
        in_min[k] = legacy_at(at);
        in_max[k] = legacy_at(at + legacy_field_size);
        out_min[k] = legacy_at(at + 2 * legacy_field_size);
        out_max[k] = legacy_at(at + 3 * legacy_field_size);
    }
    for (int k = 0; k < legacy_channels; ++k) ch_en[k] = image[legacy_enable_offset + k];
}

void put_float(int offset, float value) {
    unsigned char b[float_field_size];
    float_to_bytes(b, value);
    image[offset] = b[3];
    image[offset + 1] = b[2];
    image[offset + 2] = b[1];
    image[offset + 3] = b[0];
}

void encode_current() {
    for (int k = 0; k < cfg_data_size; ++k) {
        const int at = k * channel_record_size;
        put_float(at, in_min[k]);
        put_float(at + float_field_size, in_max[k]);
        put_float(at + 2 * float_field_size, out_min[k]);
        put_float(at + 3 * float_field_size, out_max[k]);
    }
    for (int k = 0; k < cfg_data_size; ++k)
        image[enable_flags_offset + k] = static_cast<unsigned char>(ch_en[k] & 0xFF);
}

// The mode a plain fopen("wb") would have given a new file.
mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Makes the folder entry of the renamed file durable: the save page asks the
// user to reboot right away.
void sync_folder() {
    char folder[sizeof settings_file_path];
    std::memcpy(folder, settings_file_path, sizeof folder);
    char *slash = std::strrchr(folder, '/');
    if (slash == nullptr) return;
    *slash = '\0';
    const int fd = open(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

bool read_linear_cfg(bool recognise_legacy) {
    FILE *f = std::fopen(settings_file_path, "rb");
    if (f == nullptr) {
        clear_tables();
        return false;
    }
    std::memset(image, 0, sizeof image);
    int count = 0;
    int c;
    while (count < sizebf && (c = std::fgetc(f)) != EOF) image[count++] = static_cast<unsigned char>(c);
    std::fclose(f);
    if (count > legacy_size || !recognise_legacy)
        decode_current();
    else
        decode_legacy();
    return true;
}

bool write_linear_cfg() {
    encode_current();
    std::memcpy(temp_path, settings_file_path, sizeof settings_file_path - 1);
    std::memcpy(temp_path + sizeof settings_file_path - 1, temp_suffix, sizeof temp_suffix);
    const int fd = mkstemp(temp_path);
    if (fd < 0) return false;
    FILE *f = fdopen(fd, "wb");
    if (f == nullptr) {
        close(fd);
        unlink(temp_path);
        return false;
    }
    bool ok = fchmod(fd, new_file_mode()) == 0;
    ok = ok && std::fwrite(image, 1, sizeof image, f) == sizeof image;
    ok = ok && std::fflush(f) == 0;
    ok = ok && fsync(fd) == 0;
    ok = (std::fclose(f) == 0) && ok;
    ok = ok && std::rename(temp_path, settings_file_path) == 0;
    if (!ok) {
        unlink(temp_path);
        return false;
    }
    sync_folder();
    return true;
}
