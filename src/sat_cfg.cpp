// PLACEHOLDER: not built yet; replaced by the real unit.
#include "sat_cfg.h"
char array_labels[8][sat_label_size];
char array_details[17][text_field_size];
char array_modes[8][text_field_size];
char array_offset[3][16][text_field_size];
char array_cal[3][16][text_field_size];
char array_cal_ref[6][text_field_size];
char array_rotomedia[4][text_field_size];
char array_fune[8][text_field_size];
int read_sat_conf_file_label(int, unsigned char, char[8][sat_label_size]) { return SAT_CFG_FILE; }
