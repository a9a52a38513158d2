#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exchange_image.h"
#include "settings_store.h"

namespace {

constexpr long tmpfs_magic = 0x01021994;

bool is_tmpfs(const char *dir) {
    struct statfs st;
    return statfs(dir, &st) == 0 && st.f_type == tmpfs_magic;
}

}  // namespace

void fuzz_init_sandbox() {
    if (!is_tmpfs("/home/qor") || !is_tmpfs("/var/www")) {
        std::fprintf(stderr,
                     "fuzz: /home/qor and /var/www are not private tmpfs mounts; "
                     "run the target inside the sandbox (BUILD/sandbox BUILD/fuzz/NAME ...)\n");
        std::exit(2);
    }
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0) fuzz_fail("cannot silence standard output");
    close(null_fd);
}

void fuzz_write_file(const char *path, const uint8_t *data, size_t size) {
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) fuzz_fail("cannot create the input file");
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) fuzz_fail("cannot write the input file");
        done += static_cast<size_t>(n);
    }
    close(fd);
}

void fuzz_remove_file(const char *path) { unlink(path); }

void reset_process_tables() {
    std::memset(buffer, 0, sizeof buffer);
    sample_delay = 0;
    std::memset(modules_slaves, 0, sizeof modules_slaves);
    std::memset(channels_sl_operating_mode, 0, sizeof channels_sl_operating_mode);
    std::memset(channels_sl_offset, 0, sizeof channels_sl_offset);
    std::memset(channels_label, 0, sizeof channels_label);
    std::memset(sat_buffer, 0, sizeof sat_buffer);
    std::memset(sat_id, 0, sizeof sat_id);
    std::memset(sat_number_of_samples, 0, sizeof sat_number_of_samples);
    std::memset(sat_type, 0, sizeof sat_type);
    std::memset(sat_priority, 0, sizeof sat_priority);
    std::memset(sat_fw_version, 0, sizeof sat_fw_version);
    std::memset(sat_float_array, 0, sizeof sat_float_array);
    std::memset(sat_ch_mode, 0, sizeof sat_ch_mode);
    std::memset(sat_ch_offsets_mode1, 0, sizeof sat_ch_offsets_mode1);
    std::memset(sat_ch_offsets_mode2, 0, sizeof sat_ch_offsets_mode2);
    std::memset(sat_ch_offsets_mode3, 0, sizeof sat_ch_offsets_mode3);
    std::memset(sat_cal_ref_mode1, 0, sizeof sat_cal_ref_mode1);
    std::memset(sat_cal_ref_mode2, 0, sizeof sat_cal_ref_mode2);
    std::memset(sat_cal_ref_mode3, 0, sizeof sat_cal_ref_mode3);
    std::memset(sat_cal_val_mode1, 0, sizeof sat_cal_val_mode1);
    std::memset(sat_cal_val_mode2, 0, sizeof sat_cal_val_mode2);
    std::memset(sat_cal_val_mode3, 0, sizeof sat_cal_val_mode3);
    float_enabled = 1;

    std::memset(in_min, 0, sizeof in_min);
    std::memset(in_max, 0, sizeof in_max);
    std::memset(out_min, 0, sizeof out_min);
    std::memset(out_max, 0, sizeof out_max);
    std::memset(ch_en, 0, sizeof ch_en);
    std::memset(data_array, 0, sizeof data_array);
}

void fuzz_fail(const char *what) {
    std::fprintf(stderr, "fuzz: property violated: %s\n", what);
    std::abort();
}
