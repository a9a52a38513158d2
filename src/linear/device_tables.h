// The 152-channel map: 3 base-unit slots and 16 satellites of 8 channels
// each, the process-wide tables that describe them, their readers, and the
// conditions the commands test on them.
#ifndef LINEAR_DEVICE_TABLES_H
#define LINEAR_DEVICE_TABLES_H

constexpr int channels_per_module = 8;
constexpr int slot_count = 3;
constexpr int sat_count = 16;
constexpr int module_count = slot_count + sat_count;           // 19
constexpr int cfg_data_size = module_count * channels_per_module;  // 152
constexpr int slot_channel_count = slot_count * channels_per_module;  // 24
constexpr int label_size = 256;

// Satellite types.
constexpr unsigned char NOTYPE_N = 0;
constexpr unsigned char AI_N = 1;
constexpr unsigned char PT100_N = 2;
constexpr unsigned char RELE_N = 3;

// Slot settings file (/home/qor/5306.qor).
constexpr int slot_settings_size = 221;
extern unsigned char buffer[slot_settings_size];
extern int sample_delay;
extern unsigned char modules_slaves[module_count];
extern unsigned char channels_sl_operating_mode[module_count][channels_per_module];
extern int channels_sl_offset[module_count][channels_per_module];

// Channel labels file (/home/qor/labels.lbl).
extern unsigned char channels_label[module_count][channels_per_module][label_size];

// Satellite table file (/home/qor/sat.qor): 16 records of 161 bytes.
constexpr int sat_record_size = 161;
constexpr int sat_table_size = sat_count * sat_record_size;  // 2576
extern char sat_buffer[sat_table_size];
extern unsigned char sat_id[sat_count];
extern unsigned char sat_number_of_samples[sat_count];
extern unsigned char sat_type[sat_count];
extern unsigned char sat_priority[sat_count];
extern unsigned char sat_fw_version[sat_count];
extern unsigned char sat_float_array[sat_count];
extern int sat_ch_mode[sat_count][channels_per_module];
extern int sat_ch_offsets_mode1[sat_count][channels_per_module];
extern int sat_ch_offsets_mode2[sat_count][channels_per_module];
extern int sat_ch_offsets_mode3[sat_count][channels_per_module];
extern int sat_cal_ref_mode1[sat_count][channels_per_module];
extern int sat_cal_ref_mode2[sat_count][channels_per_module];
extern int sat_cal_ref_mode3[sat_count][channels_per_module];
extern int sat_cal_val_mode1[sat_count][channels_per_module];
extern int sat_cal_val_mode2[sat_count][channels_per_module];
extern int sat_cal_val_mode3[sat_count][channels_per_module];

// Float flag (/home/qor/float_enabled): non-zero = slot cells are floats.
extern short float_enabled;

// Readers: 1 on success, 0 when the file cannot be used (tables untouched).
int read_settings();
int read_sat_qor();
int read_labels();
// The number in the float flag file, or 1 when it cannot be opened.
int is_float_enabled();

// Conditions the commands test (m: module 0..2, s: satellite 0..15, n: 0..7).
bool slot_present(int m);
bool slot_channel_in_use(int m, int n);
bool analog_sat_present(int s);
bool sat_channel_enabled(int s, int n);
bool sat_in_float_form(int s);

#endif
