// Process-wide tables of the channel map (zero at start, float flag 1) and
// the conditions that the commands evaluate on them.
#include "device_tables.h"

unsigned char buffer[slot_settings_size];
int sample_delay;
unsigned char modules_slaves[module_count];
unsigned char channels_sl_operating_mode[module_count][channels_per_module];
int channels_sl_offset[module_count][channels_per_module];

unsigned char channels_label[module_count][channels_per_module][label_size];

char sat_buffer[sat_table_size];
unsigned char sat_id[sat_count];
unsigned char sat_number_of_samples[sat_count];
unsigned char sat_type[sat_count];
unsigned char sat_priority[sat_count];
unsigned char sat_fw_version[sat_count];
unsigned char sat_float_array[sat_count];
int sat_ch_mode[sat_count][channels_per_module];
int sat_ch_offsets_mode1[sat_count][channels_per_module];
int sat_ch_offsets_mode2[sat_count][channels_per_module];
int sat_ch_offsets_mode3[sat_count][channels_per_module];
int sat_cal_ref_mode1[sat_count][channels_per_module];
int sat_cal_ref_mode2[sat_count][channels_per_module];
int sat_cal_ref_mode3[sat_count][channels_per_module];
int sat_cal_val_mode1[sat_count][channels_per_module];
int sat_cal_val_mode2[sat_count][channels_per_module];
int sat_cal_val_mode3[sat_count][channels_per_module];

// Matches what is_float_enabled returns when the flag file cannot be opened.
short float_enabled = 1;

bool slot_present(int m) { return modules_slaves[m] != 0; }

// Ignores whether the slot is present; the register export also tests slot_present, so a mode set
// for an absent slot exports nothing.
bool slot_channel_in_use(int m, int n) { return channels_sl_operating_mode[m][n] != 0; }

// A non-zero id is not enough: RELE_N and NOTYPE_N give false.
bool analog_sat_present(int s) {
    return sat_id[s] != 0 && (sat_type[s] == AI_N || sat_type[s] == PT100_N);
}

bool sat_channel_enabled(int s, int n) { return sat_ch_mode[s][n] != 0; }

// Only 1 counts here, whereas export_format takes any non-zero float_enabled as float.
bool sat_in_float_form(int s) { return sat_float_array[s] == 1; }
