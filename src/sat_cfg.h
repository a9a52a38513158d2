// Satellite configuration module: the per-satellite libconfig files under
// /home/qor/sat/, the updaters of the satellite table and of the fune and
// rotomedia file, and the '?'-separated argument parsers that feed them.
// Some identifiers are Italian words of the logger's vocabulary and keep
// their names (genera = generate, nomefile = file name).
#ifndef SAT_CFG_H
#define SAT_CFG_H

constexpr int text_field_size = 4;  // a decimal number of at most 3 characters
constexpr int sat_label_size = 40;  // 39 characters and the terminator
constexpr int sat_cfg_name_size = 30;  // every file name is composed into this many characters
constexpr int sat_descr_size = 256;    // out buffers of read_sat_config_file's descriptions

// Working tables of one satellite's configuration, as text fields.
extern char array_labels[8][sat_label_size];
extern char array_details[17][text_field_size];
extern char array_modes[8][text_field_size];
extern char array_offset[3][16][text_field_size];
extern char array_cal[3][16][text_field_size];
extern char array_cal_ref[6][text_field_size];
extern char array_rotomedia[4][text_field_size];
extern char array_fune[8][text_field_size];

// Results of the updaters and file functions.
constexpr int SAT_CFG_OK = 0;
constexpr int SAT_CFG_FILE = -1;       // cannot be opened / read / parsed (or, for the
                                       // configuration files, written)
constexpr int SAT_CFG_MISSING = -2;    // setting missing or file too short; nothing written
constexpr int SAT_CFG_NOT_WRITABLE = -3;  // satellite table / fune file cannot be rewritten
// The satellite index addresses no record (the three table updaters: outside
// 0..15), or the file name composed from the index and type texts does not
// fit sat_cfg_name_size (every function that composes one). Nothing is read
// or written.
constexpr int SAT_CFG_BAD_INDEX = -4;

// Text fields are read by their first 3 characters and labels by their
// first 39, terminated or not; whatever does not fit a field is cut.
// Rewritten files go through a temporary beside them ("<name>.new") and a
// rename, so a failed write leaves the earlier file whole.

// Appends /home/qor/sat/sat_<s_id>_<sat_type>.cfg to dest_string, a buffer of
// sat_cfg_name_size characters; SAT_CFG_BAD_INDEX (dest unchanged) when the
// whole name does not fit.
int genera_cfg_nomefile(const char *s_id, const char *sat_type, char *dest_string);
int read_sat_conf_file_label(int id, unsigned char sat_type, char array_labels[8][sat_label_size]);
int genera_sat_config_file(const char *s_id, const char *s_short_descr, const char *s_descr,
                           char array_details[17][text_field_size],
                           char array_offset[3][16][text_field_size],
                           char array_cal[3][16][text_field_size],
                           char array_cal_ref[6][text_field_size],
                           char array_rotomedia[4][text_field_size],
                           char array_fune[8][text_field_size],
                           char array_labels[8][sat_label_size]);
int update_sat_config_file(const char *s_id, const char *s_sat_type, const char *s_short_descr,
                           const char *s_descr, char array_labels[8][sat_label_size]);
// s_short_descr and s_descr hold sat_descr_size characters; a longer
// description is cut. A missing or non-string LABELS element reads as empty.
int read_sat_config_file(const char *s_id, unsigned char sat_type, char *s_short_descr,
                         char *s_descr, char array_details[17][text_field_size],
                         char array_labels[8][sat_label_size]);

// Satellite table and fune/rotomedia file updaters.
int update_file_sat_qor(const char *id_sat, const char *sat_type,
                        char buff_offset[3][16][text_field_size],
                        char buff_cal[3][16][text_field_size],
                        char buff_cal_ref[6][text_field_size],
                        char mode[8][text_field_size]);
int update_mode_file_sat_qor(const char *id_sat, char mode[8][text_field_size]);
int update_file_sat_f_r(const char *id_sat, char array_fune[8][text_field_size],
                        char array_rotomedia[4][text_field_size]);

// Argument-list parsers: fields separated by '?', appended to the fields
// (which start empty). Excess characters of a field are dropped; a short
// list leaves the remaining fields as they were. Each returns 0.
int decode_details(const char *line_argument, char array_details[17][text_field_size]);
int decode_offset(const char *line_argument, char array_offset[3][16][text_field_size]);
int decode_cal(const char *line_argument, char array_cal[3][16][text_field_size]);
int decode_cal_ref(const char *line_argument, char array_cal_ref[6][text_field_size]);
int decode_rotomedia(const char *line_argument, char array_rotomedia[4][text_field_size]);
int decode_fune(const char *line_argument, char array_fune[8][text_field_size]);
int decode_modes(const char *line_argument, char array_modes[8][text_field_size]);
int decode_labels(const char *line_argument, char array_labels[8][sat_label_size]);

#endif
