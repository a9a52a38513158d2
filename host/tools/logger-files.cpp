// logger-files: writes the logger's configuration files (slot settings,
// satellite table, channel labels, float flag, satellite label files) and
// the plug-in's settings file from a short readable description, for the
// tests and the demo. Every statement is checked before anything is
// written, so a bad description leaves the files as they were.
//
// It is also where scripts and browser tests get the save's values and the
// settings file's layout (--save-values, --layout), so that they restate
// no number of the format, and the logger's fixed paths, IPC keys and the
// files its first boot writes (--logger), so that they restate none of those;
// and the web host's list of the plug-in's commands (--commands) and the
// paths it uses (--web-host).
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "commands/boot_files.h"
#include "commands/command_table.h"
#include "exchange/channels.h"
#include "exchange/memory.h"
#include "files/paths.h"
#include "logger_fixture.h"
#include "logger_files/module_kinds.h"
#include "logger_files/sat_table.h"
#include "settings/save_arguments.h"
#include "settings/settings_file.h"

namespace {

using namespace linear;

// The help text as usage() prints it, except that the mark "SAT_TYPE_WORDS|" stands where the
// words of the satellite types go. The ranges and forms told here are written out by hand:
// statement() has its own checks and its own `form` texts for error messages, so a changed range
// or a new word has to be entered in all of these places.
const char usage_text[] =
    "usage: logger-files [-f FILE | STATEMENT]...\n"
    "       logger-files --save-values [-f FILE | STATEMENT]...\n"
    "       logger-files --layout json|shell\n"
    "       logger-files --logger json|shell\n"
    "       logger-files --commands json\n"
    "       logger-files --web-host json\n"
    "       logger-files --help\n"
    "\n"
    "Writes the logger's configuration files from a short description. Each\n"
    "argument is one statement; -f FILE reads one statement per line from FILE\n"
    "(\"-\" for standard input), where an unquoted word starting with '#' begins\n"
    "a comment, and blank lines are skipped. Words are separated by spaces;\n"
    "\"double quotes\" hold a word with spaces (\\\" and \\\\ inside). All\n"
    "statements are checked first: when one is bad, nothing is written and the\n"
    "exit status is 2. Only the files that the statements concern are written,\n"
    "at the logger's fixed paths, so run it inside the sandbox (or on a logger):\n"
    "  /home/qor/5306.qor         delay, slot, slot-offset\n"
    "  /home/qor/sat.qor          sat, sat-offset, sat-cal\n"
    "  /home/qor/labels.lbl       label, labels\n"
    "  /home/qor/float_enabled    float-flag\n"
    "  /home/qor/sat/sat_S_T.cfg  sat-labels\n"
    "  /var/www/plug-in/cfg/linear.cfg  settings\n"
    "\n"
    "Statements (CH is a channel: its index 0..151, or A1..C8 for a slot channel,\n"
    "or S1.1..S16.8 for channel 1..8 of SAT 1..16):\n"
    "  delay N                              sampling delay, 0..65535\n"
    "  slot A|B|C present|absent|N [modes M1 .. M8]\n"
    "                                       board present byte (present = 1), and\n"
    "                                       the operating modes (0..255) of its channels\n"
    "  slot-offset A|B|C MODE CHANNEL VALUE offset of channel 1..8 in mode 1..4\n"
    "  sat N [type SAT_TYPE_WORDS|T] [float|int|format V] [modes M1 .. M8]\n"
    "        [id V] [samples V] [priority V] [fw V]\n"
    "                                       SAT N (1..16); \"type\" configures it as\n"
    "                                       the logger does (identifier N, every\n"
    "                                       channel in mode 1) before the other words\n"
    "                                       apply; \"id 255\" marks the position empty\n"
    "  sat-offset N MODE CHANNEL VALUE      offset of channel 1..8 in mode 1..3\n"
    "  sat-cal N MODE CHANNEL REF VALUE     calibration entry of channel 1..8, mode 1..3\n"
    "  float-flag TEXT                      the float flag file holds TEXT and a line end\n"
    "  label CH TEXT...                     label of a channel (words joined by one space)\n"
    "  labels FILE                          the labels file becomes a copy of FILE\n"
    "  sat-labels N [type T] LABEL...       up to 8 labels of SAT N in its configuration\n"
    "                                       file; the type is the one given to \"sat N\"\n"
    "                                       before, or T\n"
    "  settings CH INMIN INMAX OUTMIN OUTMAX [on|off|E]\n"
    "                                       one channel of the plug-in's settings file:\n"
    "                                       the ranges (floats, nan and inf allowed) and\n"
    "                                       the enable byte (on = 1, the default; off = 0)\n"
    "\n"
    "--save-values writes no file: it prints the values of linear.cgi -s, one a\n"
    "line, in the order the configuration page posts them, for the settings the\n"
    "statements describe (each range as %.9g prints it, each enable flag in\n"
    "decimal; a channel no statement names posts \"0\" everywhere).\n"
    "--layout prints the layout of those values and of the settings file: as one\n"
    "JSON object, or as NAME=VALUE lines for a shell's eval.\n"
    "--logger prints, in the same two forms, the logger's fixed paths, its IPC\n"
    "keys, its folders with their mode and owner, and the plug-in selection and\n"
    "boot script that a save leaves and a first boot writes (texts quoted for a\n"
    "POSIX shell; modes in octal digits, as chmod takes them and stat -c %a\n"
    "prints them).\n"
    "--commands json prints the plug-in's commands, one JSON object a line in a\n"
    "list: the letter, a name, what it is, whether the web pages run it and\n"
    "whether values follow it; the web host's host/www/lib/page-commands.json.\n"
    "--web-host json prints the facts of --logger that the web host uses (the\n"
    "plug-ins' folder, the plug-in, the boot script), one a line in a JSON object;\n"
    "the web host's host/www/lib/logger-paths.json.\n"
    "\n"
    "Example:\n"
    "  logger-files 'slot A present modes 1 1 1 1 0 0 0 0' 'sat 1 type ai float' \\\n"
    "               'float-flag 1' 'label A1 Pressure' 'settings A1 4 20 0 100 on'\n";

// A bad statement: the message says which and why.
struct bad_statement : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Words of a statement; in a description file an unquoted word that starts
// with '#' begins a comment that runs to the end of the line.
std::vector<std::string> split_words(const std::string &line, bool comments) {
    // The first character of a word decides whether it is quoted or bare. A quote further on is an
    // ordinary character, so A"b c" gives the two words A"b and c". A closing quote ends its word
    // even when no space follows.
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        // Tested after the blanks are skipped, so spaces at the end of a line add no empty word,
        // and '#' counts only where a word would begin: `label A1 a#b # note` keeps a#b and drops
        // the note.
        if (i >= line.size() || (comments && line[i] == '#')) break;
        std::string w;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // A backslash inside quotes gives the next character as it is, so \" does not
                // close the word. A backslash that ends the line has nothing to take; it is kept,
                // and the word is then refused as unterminated.
                if (c == '\\' && i < line.size()) c = line[i++];
                w += c;
            }
            if (!closed) throw bad_statement("unterminated quoted word");
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') w += line[i++];
        }
        // An empty pair of quotes is a word too, which lets a statement give an empty text without
        // changing its count of words.
        words.push_back(w);
    }
    return words;
}

// Reads the whole word as a decimal number within lo and hi, both included; "010" is ten. Callers
// cast the result to a byte or a short, and those casts lose nothing because the range given here
// fits the type.
long number(const std::string &word, long lo, long hi, const char *what) {
    // strtol sets errno on overflow but does not clear it, so an earlier ERANGE would make a good
    // number look bad.
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    // The empty word needs its own test: strtol then leaves `end` at the terminating zero, which
    // otherwise looks like a number read to its end. "12x" stops at the x and is refused.
    if (word.empty() || *end != '\0' || errno == ERANGE || v < lo || v > hi)
        throw bad_statement(std::string(what) + " must be a whole number from " + std::to_string(lo) + " to " +
                            std::to_string(hi) + ", not '" + word + "'");
    return v;
}

// The same whole-word rule for the ranges of a settings statement. strtof itself accepts nan and
// inf, which the help allows, so they need no case here.
float real(const std::string &word, const char *what) {
    char *end = nullptr;
    const float v = std::strtof(word.c_str(), &end);
    if (word.empty() || *end != '\0') throw bad_statement(std::string(what) + " must be a number, not '" + word + "'");
    return v;
}

// Gives the slot's index from 0, which callers multiply by channels_per_module to reach its first
// channel.
int slot_letter(const std::string &word) {
    if (word == "A" || word == "a") return 0;
    if (word == "B" || word == "b") return 1;
    if (word == "C" || word == "c") return 2;
    throw bad_statement("a slot is A, B or C, not '" + word + "'");
}

// A channel: index, A1..C8 or S<sat>.<channel>.
int channel_ref(const std::string &word) {
    // Slot channels come first: A1 is 0, B3 is 1 * 8 + 2 = 10, C8 is 23. A word such as A9 does
    // not match and ends in the last line, where number() refuses it as a channel index.
    if (word.size() == 2 && std::string("ABCabc").find(word[0]) != std::string::npos && word[1] >= '1' &&
        word[1] <= '8')
        return slot_letter(word.substr(0, 1)) * channels_per_module + (word[1] - '1');
    if (word.size() > 1 && (word[0] == 'S' || word[0] == 's')) {
        const size_t dot = word.find('.');
        if (dot == std::string::npos) throw bad_statement("a satellite channel is S<1..16>.<1..8>, not '" + word + "'");
        // The text between the S and the dot; in "S.3" it is empty, which number() refuses.
        const long s = number(word.substr(1, dot - 1), 1, sat_count, "the satellite number");
        const long n = number(word.substr(dot + 1), 1, channels_per_module, "the channel number");
        // Satellites follow the slots, and both numbers count from 1: with three slots, S2.3 is (3
        // + 2 - 1) * 8 + 3 - 1 = 34 and S16.8 is 151, the last channel.
        return static_cast<int>((slot_count + s - 1) * channels_per_module + n - 1);
    }
    return static_cast<int>(number(word, 0, channel_count - 1, "a channel index"));
}

// The words of the satellite types and their types, from the module kinds,
// in their order.
struct sat_type_name {
    std::string word;
    unsigned char type;
};
std::vector<sat_type_name> sat_type_names() {
    std::vector<sat_type_name> names;
    for (const module_kind &k : module_kinds) {
        // A kind without words must be skipped, since a string stream cannot be made from a null
        // pointer. Its type can still be given as a number, see sat_type_word().
        if (k.type_words == nullptr) continue;
        std::istringstream words(k.type_words);
        // A kind whose words are "x|y" gives two entries with the same type, so either word
        // selects it.
        for (std::string word; std::getline(words, word, '|');) names.push_back({word, k.sat_type});
    }
    return names;
}

// The words joined, `between` each two.
std::string sat_type_words(const char *between) {
    std::string words;
    for (const sat_type_name &n : sat_type_names()) words += (words.empty() ? "" : between) + n.word;
    return words;
}

unsigned char sat_type_word(const std::string &word) {
    for (const sat_type_name &n : sat_type_names())
        if (n.word == word) return n.type;
    // No word matched, so a number from 0 to 255 is taken as the type byte itself. The list of
    // words goes into the error message; the temporary string behind c_str() lives until number()
    // has returned or thrown.
    return static_cast<unsigned char>(
        number(word, 0, 255, ("a satellite type (" + sat_type_words(", ") + " or a byte)").c_str()));
}

// The help, with the satellite types' words in it.
std::string usage() {
    std::string text = usage_text;
    const std::string mark = "SAT_TYPE_WORDS|";
    // The mark must stay in the help text, because replace() throws std::out_of_range when find()
    // finds nothing. The mark includes its '|', which is put back after the words so that the T
    // for a plain number still follows as one more choice.
    text.replace(text.find(mark), mark.size(), sat_type_words("|") + "|");
    return text;
}

// Everything the description says, collected before any file is written.
struct description {
    // These three start as their default constructors leave them, and each statement changes just
    // its own part. When a statement fails halfway, what it has already changed here does no harm:
    // main() returns without using the description.
    fixture::slot_settings slots;
    fixture::sat_table sats;
    fixture::linear_settings settings;
    std::vector<std::string> labels;
    std::string labels_copy;  // the whole labels file, from "labels FILE"
    // Flags instead of a look at the contents, since a copied labels file may be empty and still
    // has to be written. statement() lets at most one of the two become true.
    bool labels_from_file = false, labels_by_line = false;
    std::string float_flag;
    struct sat_labels {
        // `s` counts from 0, while the statement counts satellites from 1.
        int s, type;
        std::vector<std::string> labels;
    };
    // A list, not one entry per satellite: the same SAT may be named again, for instance with
    // another type, and write_all() takes the entries in the order given.
    std::vector<sat_labels> sat_label_files;
    // Each flag stands for one file. write_all() leaves a file alone while its flag is false, so a
    // description about slots does not reset the satellite table to defaults.
    bool has_slots = false, has_sats = false, has_float_flag = false, has_settings = false;
};

// Counts include the keyword in w[0]. Callers use this before they index w, so that w[1] and the
// words after it exist.
void need(const std::vector<std::string> &w, size_t at_least, const char *form) {
    if (w.size() < at_least) throw bad_statement(std::string("expected: ") + form);
}

// `count` is the number of words the form has, keyword included, which makes w[count] the first
// one too many.
void no_more(const std::vector<std::string> &w, size_t count, const char *form) {
    if (w.size() > count) throw bad_statement("unexpected '" + w[count] + "'; expected: " + form);
}

// On entry `i` stands on the word "modes", on return on the last of the eight values, so that the
// ++i of a caller's loop moves to the next word. With "modes" at index 3 the values are w[4] to
// w[11], and the test asks for more than 3 + 8 = 11 words.
void read_modes(const std::vector<std::string> &w, size_t &i, unsigned char (&modes)[channels_per_module]) {
    if (i + channels_per_module >= w.size())
        throw bad_statement("'modes' takes 8 values, one per channel");
    for (int n = 0; n < channels_per_module; ++n)
        modes[n] = static_cast<unsigned char>(number(w[++i], 0, 255, "a mode"));
}

void slot_statement(description &d, const std::vector<std::string> &w) {
    const char *form = "slot A|B|C present|absent|N [modes M1 .. M8]";
    need(w, 3, form);
    const int m = slot_letter(w[1]);
    unsigned char present;
    if (w[2] == "present") present = 1;
    else if (w[2] == "absent") present = 0;
    else present = static_cast<unsigned char>(number(w[2], 0, 255, "the present byte"));
    d.slots.slot(m, present);
    size_t i = 3;
    if (i < w.size()) {
        if (w[i] != "modes") throw bad_statement("unexpected '" + w[i] + "'; expected: " + form);
        read_modes(w, i, d.slots.mode[m]);
        // read_modes() left `i` on the last mode, so i + 1 words are used up: 12 for a full slot
        // statement.
        no_more(w, i + 1, form);
    }
    d.has_slots = true;
}

void sat_statement(description &d, const std::vector<std::string> &w) {
    const char *form = "sat N [type T] [float|int|format V] [modes M1 .. M8] [id V] [samples V] [priority V] [fw V]";
    need(w, 2, form);
    const int s = static_cast<int>(number(w[1], 1, sat_count, "the satellite number")) - 1;
    // Works on a copy of what earlier statements gave this satellite; a second `sat N` without
    // "type" therefore adds to the first instead of starting over.
    fixture::sat_record r = d.sats.rec[s];
    // "type" first, since it configures the record as the logger does.
    for (size_t i = 2; i < w.size(); ++i)
        if (w[i] == "type") {
            if (i + 1 >= w.size()) throw bad_statement("'type' needs a value");
            // The record is replaced whole by one from a fresh table; only whether the values are
            // floats is carried over. Offsets and calibration entries given earlier for this
            // satellite are lost with the old record, so sat-offset and sat-cal belong after the
            // `sat N type ...` statement.
            fixture::sat_table t;
            t.sat(s, sat_type_word(w[i + 1]), r.float_form == 1);
            r = t.rec[s];
        }
    for (size_t i = 2; i < w.size(); ++i) {
        const std::string &k = w[i];
        // Takes the word after the keyword and moves `i` onto it, so the loop goes on behind the
        // value. `k` still refers to the keyword's own element of w, which is why the message
        // names the keyword and not the value.
        auto value = [&](const char *what) {
            if (i + 1 >= w.size()) throw bad_statement("'" + k + "' needs a value");
            return static_cast<unsigned char>(number(w[++i], 0, 255, what));
        };
        // The type was applied in the first pass; its value is skipped here, or it would be
        // refused as an unexpected word.
        if (k == "type") ++i;
        else if (k == "float") r.float_form = 1;
        else if (k == "int") r.float_form = 0;
        else if (k == "format") r.float_form = value("the value-format byte");
        else if (k == "modes") read_modes(w, i, r.mode);
        else if (k == "id") r.id = value("the identifier");
        else if (k == "samples") r.samples = value("the number of samples");
        else if (k == "priority") r.priority = value("the priority");
        else if (k == "fw") r.fw = value("the firmware version");
        else throw bad_statement("unexpected '" + k + "'; expected: " + form);
    }
    // Stored once all words are accepted, since until here only the copy was changed.
    d.sats.rec[s] = r;
    d.has_sats = true;
}

// Gives an empty text when `from` is past the last word, so `label A1` alone sets an empty label.
// Several spaces between unquoted words become one; quotes keep them.
std::string joined(const std::vector<std::string> &w, size_t from) {
    std::string text;
    for (size_t i = from; i < w.size(); ++i) text += (i > from ? " " : "") + w[i];
    return text;
}

// split_words() does not part words at '\n', and a quoted word may hold '\r', so a statement given
// as an argument can carry a line end this far.
bool has_line_end(const std::string &text) { return text.find_first_of("\r\n") != std::string::npos; }

// Binary, so that the copy keeps every byte. It runs while statements are still being checked: an
// unreadable file stops the program before anything is written.
std::string read_whole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw bad_statement("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Adds one statement to the description. A blank line or one with just a comment arrives here as
// no words and is accepted. Statements apply in order, so a later value for the same field
// replaces the earlier one.
void statement(description &d, const std::vector<std::string> &w) {
    if (w.empty()) return;
    const std::string &k = w[0];
    if (k == "delay") {
        need(w, 2, "delay N");
        no_more(w, 2, "delay N");
        d.slots.delay = static_cast<unsigned short>(number(w[1], 0, 65535, "the delay"));
        d.has_slots = true;
    } else if (k == "slot") {
        slot_statement(d, w);
    } else if (k == "slot-offset") {
        const char *form = "slot-offset A|B|C MODE CHANNEL VALUE";
        need(w, 5, form);
        no_more(w, 5, form);
        const int m = slot_letter(w[1]);
        const long mode = number(w[2], 1, 4, "the mode");
        const long n = number(w[3], 1, channels_per_module, "the channel");
        // One row for each mode, with the channels of all slots side by side: slot B, mode 2,
        // channel 3 is offset[1][8 + 3 - 1], that is offset[1][10].
        d.slots.offset[mode - 1][m * channels_per_module + n - 1] =
            static_cast<short>(number(w[4], -32768, 32767, "the offset"));
        d.has_slots = true;
    } else if (k == "sat") {
        sat_statement(d, w);
    } else if (k == "sat-offset" || k == "sat-cal") {
        const bool cal = k == "sat-cal";
        const char *form = cal ? "sat-cal N MODE CHANNEL REF VALUE" : "sat-offset N MODE CHANNEL VALUE";
        // The keyword is counted, and sat-cal has one word more because an entry is a pair: the
        // reference and the value that belongs to it.
        const size_t count = cal ? 6 : 5;
        need(w, count, form);
        no_more(w, count, form);
        // A reference into the table, so the entry is set in place. The brackets need the index
        // from 0, hence the - 1 after the range check has refused satellite 0.
        fixture::sat_record &r = d.sats.rec[number(w[1], 1, sat_count, "the satellite number") - 1];
        const long mode = number(w[2], 1, 3, "the mode") - 1;
        const long n = number(w[3], 1, channels_per_module, "the channel") - 1;
        if (cal) {
            r.cal_ref[mode][n] = static_cast<short>(number(w[4], -32768, 32767, "the reference"));
            r.cal_val[mode][n] = static_cast<short>(number(w[5], -32768, 32767, "the value"));
        } else {
            r.offset[mode][n] = static_cast<short>(number(w[4], -32768, 32767, "the offset"));
        }
        d.has_sats = true;
    } else if (k == "float-flag") {
        need(w, 2, "float-flag TEXT");
        d.float_flag = joined(w, 1);
        if (has_line_end(d.float_flag)) throw bad_statement("the float flag text holds a line end");
        d.has_float_flag = true;
    } else if (k == "label") {
        need(w, 2, "label CH TEXT...");
        const int ch = channel_ref(w[1]);
        const std::string text = joined(w, 2);
        if (has_line_end(text)) throw bad_statement("a label holds no line end");
        if (d.labels_from_file) throw bad_statement("'label' and 'labels FILE' do not mix");
        // Grows to the highest channel named and does not shrink: a first label for channel 10
        // gives 11 entries, the ten before it empty.
        if (d.labels.size() <= static_cast<size_t>(ch)) d.labels.resize(ch + 1);
        d.labels[ch] = text;
        d.labels_by_line = true;
    } else if (k == "labels") {
        need(w, 2, "labels FILE");
        no_more(w, 2, "labels FILE");
        // The same test stands in `label` for the other flag, so the two are refused together in
        // either order. A second `labels FILE` is allowed and replaces the first copy.
        if (d.labels_by_line) throw bad_statement("'label' and 'labels FILE' do not mix");
        d.labels_copy = read_whole(w[1]);
        d.labels_from_file = true;
    } else if (k == "sat-labels") {
        need(w, 2, "sat-labels N [type T] LABEL...");
        const int s = static_cast<int>(number(w[1], 1, sat_count, "the satellite number")) - 1;
        size_t i = 2;
        // The type as it is at this point of the description; a `sat N type ...` that comes later
        // does not change the entry made here.
        int type = d.sats.rec[s].type;
        if (i < w.size() && w[i] == "type") {
            if (i + 1 >= w.size()) throw bad_statement("'type' needs a value");
            // A type given here takes the place of the satellite's own, and no `sat N` statement
            // is then needed. It goes into this entry alone; the satellite table keeps its type.
            type = sat_type_word(w[i + 1]);
            i += 2;
        } else if (!d.has_sats || d.sats.rec[s].id == 0) {
            // An identifier of 0 is taken to mean that no statement has configured this satellite
            // yet. The flag alone would not tell, since a statement about another satellite sets
            // it as well.
            throw bad_statement("sat-labels " + w[1] + ": say 'sat " + w[1] + " type ...' first, or give 'type T'");
        }
        // `i` is past "type T" when it was given, so everything left is a label. None at all is
        // accepted, and fewer than eight are passed on as they are.
        std::vector<std::string> labels(w.begin() + static_cast<long>(i), w.end());
        if (labels.size() > static_cast<size_t>(channels_per_module))
            throw bad_statement("a satellite has 8 labels, not " + std::to_string(labels.size()));
        d.sat_label_files.push_back({s, type, labels});
    } else if (k == "settings") {
        const char *form = "settings CH INMIN INMAX OUTMIN OUTMAX [on|off|E]";
        need(w, 6, form);
        no_more(w, 7, form);
        const int ch = channel_ref(w[1]);
        // The enable byte may be left out, which is why the form is accepted with six or seven
        // words: `settings A1 4 20 0 100` enables the channel.
        int enable = 1;
        if (w.size() == 7) {
            if (w[6] == "on") enable = 1;
            else if (w[6] == "off") enable = 0;
            else enable = static_cast<int>(number(w[6], 0, 255, "the enable byte"));
        }
        d.settings.channel(ch, real(w[2], "In Min"), real(w[3], "In Max"), real(w[4], "Out Min"),
                           real(w[5], "Out Max"), enable);
        d.has_settings = true;
    } else {
        throw bad_statement("unknown statement '" + k + "' (see --help)");
    }
}

// Runs after every statement has been accepted. An exception from one write ends the function,
// with the files before it in this order already written and those after it untouched.
void write_all(const description &d) {
    if (d.has_slots) fixture::write_slot_settings(d.slots);
    if (d.has_sats) fixture::write_sat_table(d.sats);
    if (d.labels_from_file) fixture::write_file(labels_path, d.labels_copy);
    if (d.labels_by_line) fixture::write_labels(d.labels);
    // The line end is added here, so the text itself must hold none; statement() has checked that.
    if (d.has_float_flag) fixture::write_float_flag(d.float_flag + "\n");
    if (d.has_settings) fixture::write_settings(d.settings);
    for (const auto &f : d.sat_label_files) fixture::write_sat_cfg_labels(f.s, f.type, f.labels);
}


// The layout as (name, value) pairs, in one order for both forms.
struct layout_entry {
    // Printed without quoting as a shell variable and as a JSON key, so it has to be a plain
    // identifier. Scripts use these names, and renaming one breaks them.
    const char *name;
    int value;
};
constexpr layout_entry layout[] = {
    {"channel_count", channel_count},
    {"range_field_count", range_field_count},
    {"range_value_count", range_value_count},
    {"save_value_count", save_value_count},
    {"float_field_size", float_field_size},
    {"settings_record_size", settings_record_size},
    {"enable_flags_offset", enable_flags_offset},
    {"settings_file_size", settings_file_size},
    {"legacy_channels", legacy_channels},
    {"legacy_field_size", legacy_field_size},
    {"legacy_record_size", legacy_record_size},
    {"legacy_enable_offset", legacy_enable_offset},
    {"legacy_size", legacy_size},
};

int print_layout(const std::string &form) {
    if (form == "shell") {
        for (const layout_entry &e : layout) std::printf("%s=%d\n", e.name, e.value);
        return 0;
    }
    if (form == "json") {
        // The separator opens the object before the first entry and becomes a comma after it,
        // which leaves no comma at the end for a JSON reader to refuse.
        const char *sep = "{";
        for (const layout_entry &e : layout) {
            std::printf("%s\"%s\": %d", sep, e.name, e.value);
            sep = ", ";
        }
        std::printf("}\n");
        return 0;
    }
    std::fprintf(stderr, "logger-files: --layout takes json or shell (see --help)\n");
    return 2;
}

// The logger's fixed paths, as the plug-in and the stand-ins use them.
struct logger_path {
    // Also the name in the output of --logger, and for some entries the one by which
    // print_web_host() looks the path up.
    const char *name;
    const char *path;
};
constexpr logger_path logger_paths[] = {
    {"plugin_executable_path", plugin_executable_path},
    {"settings_file_path", settings_file_path},
    {"ai_plugin_path", ai_plugin_path},
    {"ai_plugin_script_path", ai_plugin_script_path},
    {"slot_settings_path", slot_settings_path},
    {"sat_table_path", sat_table_path},
    {"sat_f_r_path", sat_f_r_path},
    {"labels_path", labels_path},
    {"float_flag_path", float_flag_path},
    {"sat_cfg_prefix", sat_cfg_prefix},
    {"register_table_path", register_table_path},
    {"dictionary_path", dictionary_path},
    {"generating_info_path", generating_info_path},
};

// The logger's folders: every folder that holds one of its fixed paths, and
// each folder above it up to the two trees the logger owns (/var/www and
// /home/qor, two levels deep), parents before their children. All are
// root's and 0755, as the logger's installation leaves them.
constexpr int logger_tree_depth = 2;
// Printed through octal(), so scripts get the text 755 and not the decimal number 493.
constexpr mode_t logger_folder_mode = 0755;
constexpr const char logger_owner[] = "0:0";

std::vector<std::string> logger_folders() {
    // A set, because many paths share folders and each folder is to be listed once.
    std::set<std::string> folders;
    for (const logger_path &p : logger_paths) {
        std::string folder = p.path;
        for (;;) {
            // Cuts the last part off, then stops when fewer than two slashes are left.
            // /var/www/plug-in/cfg/linear.cfg gives /var/www/plug-in/cfg, /var/www/plug-in and
            // /var/www; the next cut leaves /var, with one slash, which is not listed.
            folder.erase(folder.rfind('/'));
            if (std::count(folder.begin(), folder.end(), '/') < logger_tree_depth) break;
            folders.insert(folder);
        }
    }
    return {folders.begin(), folders.end()};  // sorted: a parent before its children
}

// A value for a POSIX shell: in single quotes, each quote as '\''.
std::string shell_quoted(const std::string &text) {
    std::string q = "'";
    // Within single quotes a shell takes everything literally except the quote itself, so a quote
    // closes the text, adds an escaped one and opens it again: it's becomes 'it'\''s'. Line ends
    // need no escape and survive an eval.
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string json_quoted(const std::string &text) {
    std::string q = "\"";
    // Unsigned, so that bytes from 0x80 up do not turn negative and pass for control characters
    // below 0x20; they go out unchanged, which keeps UTF-8 text whole.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            q += '\\';
            q += static_cast<char>(c);
        } else if (c == '\n') {
            q += "\\n";
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            q += escaped;
        } else {
            q += static_cast<char>(c);
        }
    }
    return q + "\"";
}

std::string octal(mode_t mode) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%o", static_cast<unsigned>(mode));
    return digits;
}

// The logger's facts as (name, value, whether the value is a number), in
// one order for every form.
using logger_fact = std::pair<std::string, std::pair<std::string, bool>>;
std::vector<logger_fact> logger_facts() {
    // print_logger() prints these in this order and print_web_host() picks from them, so a fact is
    // entered here once for every form.
    std::vector<logger_fact> facts;
    for (const logger_path &p : logger_paths) facts.push_back({p.name, {p.path, false}});
    facts.push_back({"plugin_root_path", {plugin_root_path, false}});
    // IPC keys are marked as numbers and printed in decimal without quotes. The modes further down
    // are marked as text although they look like numbers: JSON has no octal, and 755 would be read
    // as seven hundred fifty-five.
    facts.push_back({"t_segment_key", {std::to_string(t_segment_key), true}});
    facts.push_back({"server_segment_key", {std::to_string(server_segment_key), true}});
    facts.push_back({"exchange_lock_key", {std::to_string(exchange_lock_key), true}});
    facts.push_back({"second_semaphore_key", {std::to_string(second_semaphore_key), true}});
    facts.push_back({"logger_folder_mode", {octal(logger_folder_mode), false}});
    facts.push_back({"logger_owner", {logger_owner, false}});
    facts.push_back({"plugin_selection_text", {plugin_selection_text, false}});
    facts.push_back({"boot_script_text", {boot_script_text, false}});
    facts.push_back({"boot_script_mode", {octal(boot_script_mode), false}});
    return facts;
}

int print_logger(const std::string &form) {
    if (form != "shell" && form != "json") {
        std::fprintf(stderr, "logger-files: --logger takes json or shell (see --help)\n");
        return 2;
    }
    const std::vector<logger_fact> facts = logger_facts();
    const std::vector<std::string> folders = logger_folders();
    if (form == "shell") {
        for (const auto &f : facts)
            std::printf("%s=%s\n", f.first.c_str(),
                        f.second.second ? f.second.first.c_str() : shell_quoted(f.second.first).c_str());
        std::string list;
        // The shell form has no list, so the folders share one variable with spaces between them.
        // A script splits it at the spaces, which holds as long as no folder name contains one.
        for (const std::string &folder : folders) list += (list.empty() ? "" : " ") + folder;
        std::printf("logger_folders=%s\n", shell_quoted(list).c_str());
        return 0;
    }
    std::string out = "{";
    // Each fact may end in a comma because the list of folders always follows as the last member.
    for (const auto &f : facts)
        out += json_quoted(f.first) + ": " + (f.second.second ? f.second.first : json_quoted(f.second.first)) + ", ";
    out += "\"logger_folders\": [";
    for (size_t i = 0; i < folders.size(); ++i) out += (i ? ", " : "") + json_quoted(folders[i]);
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

// The facts of --logger that the web host uses, by their names there: the
// folder inside which it runs plug-ins, the plug-in whose pages it shows and
// the boot script its reboot runs. Only these, so that the copy kept in the
// web host's folder changes only when one of them does.
constexpr const char *web_host_fact_names[] = {"plugin_root_path", "plugin_executable_path", "ai_plugin_script_path"};

int print_web_host(const std::string &form) {
    if (form != "json") {
        std::fprintf(stderr, "logger-files: --web-host takes json (see --help)\n");
        return 2;
    }
    // Taken from the full list and not from the constants, so that a name and its value here agree
    // with what --logger prints.
    const std::vector<logger_fact> facts = logger_facts();
    std::string out = "{";
    const char *sep = "\n  ";
    for (const char *name : web_host_fact_names) {
        const auto fact =
            std::find_if(facts.begin(), facts.end(), [&](const logger_fact &f) { return f.first == name; });
        // A name in web_host_fact_names that logger_facts() no longer has ends with status 1.
        // Nothing has been printed by then, since the text is put out as a whole at the end.
        if (fact == facts.end()) {
            std::fprintf(stderr, "logger-files: --logger has no fact %s\n", name);
            return 1;
        }
        // Every value is quoted here, whatever its number mark says; that suits the present three,
        // which are paths.
        out += sep + json_quoted(name) + ": " + json_quoted(fact->second.first);
        sep = ",\n  ";
    }
    out += "\n}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

// The plug-in's commands for the web host, which lets through only those
// that the pages run.
int print_commands(const std::string &form) {
    if (form != "json") {
        std::fprintf(stderr, "logger-files: --commands takes json (see --help)\n");
        return 2;
    }
    // One object a line, so that a comparison of two copies of the list shows which command
    // changed.
    std::string out = "[\n";
    const char *sep = "";
    for (const plugin_command &c : plugin_commands) {
        out += sep;
        out += "{\"letter\": " + json_quoted(std::string(1, c.letter)) + ", \"name\": " + json_quoted(c.name) +
               ", \"what\": " + json_quoted(c.what) + ", \"run_by_pages\": " + (c.run_by_pages ? "true" : "false") +
               ", \"takes_values\": " + (c.takes_values ? "true" : "false") + "}";
        sep = ",\n";
    }
    out += "\n]\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    description d;
    std::string where;
    int first = 1;
    bool save_values = false;
    // A missing form, or words after it, become the empty form, which the print functions refuse
    // with their own message and status 2. These options count only as the first argument; further
    // on they are read as statements and refused as unknown.
    if (argc > 1 && std::string(argv[1]) == "--layout") return print_layout(argc == 3 ? argv[2] : "");
    if (argc > 1 && std::string(argv[1]) == "--logger") return print_logger(argc == 3 ? argv[2] : "");
    if (argc > 1 && std::string(argv[1]) == "--commands") return print_commands(argc == 3 ? argv[2] : "");
    if (argc > 1 && std::string(argv[1]) == "--web-host") return print_web_host(argc == 3 ? argv[2] : "");
    if (argc > 1 && std::string(argv[1]) == "--save-values") {
        save_values = true;
        // The statements start one argument later; they are read and checked just as without the
        // option.
        first = 2;
    }
    try {
        if (argc <= first) throw bad_statement("no statements (see --help)");
        // Arguments and files are taken in the order given and fill one description, so -f may be
        // repeated and mixed with statements, and an argument after a file can override what the
        // file said.
        for (int a = first; a < argc; ++a) {
            const std::string arg = argv[a];
            // Recognised at any place in the list, but after the statements before it have been
            // checked: a bad one there ends with status 2 instead. Nothing is written on this way
            // out.
            if (arg == "--help" || arg == "-h") {
                std::fputs(usage().c_str(), stdout);
                return 0;
            }
            if (arg == "-f") {
                if (a + 1 >= argc) {
                    where = "-f";
                    throw bad_statement("-f needs a file name");
                }
                const std::string path = argv[++a];
                std::ifstream file;
                if (path != "-") {
                    file.open(path);
                    if (!file) {
                        where = path;
                        throw bad_statement("cannot read the description file");
                    }
                }
                // For "-" the file stream stays unopened and the reference is bound to standard
                // input, so the loop below serves both.
                std::istream &in = path == "-" ? std::cin : file;
                int line_number = 0;
                for (std::string line; std::getline(in, line);) {
                    ++line_number;
                    where = path + ":" + std::to_string(line_number);
                    // The place is noted before the statement is read, so that the catch below can
                    // name the file and line of whatever throws, a bad quote included.
                    statement(d, split_words(line, true));
                }
            } else {
                where = "argument " + std::to_string(a);
                // No comments in an argument: the shell has already delimited it, and a label may
                // well begin with '#'.
                statement(d, split_words(arg, false));
            }
        }
    } catch (const bad_statement &e) {
        std::fprintf(stderr, "logger-files: %s: %s\n", where.c_str(), e.what());
        return 2;
    }
    if (save_values) {
        // Only the settings part is printed. Statements about other files have been checked like
        // the rest but have no effect here, and the return keeps write_all() from running.
        for (const std::string &v : d.settings.values().v) std::printf("%s\n", v.c_str());
        return 0;
    }
    try {
        write_all(d);
    } catch (const std::exception &e) {
        // Status 1 tells a failure while writing from a bad description, which ends with 2 before
        // any file is touched.
        std::fprintf(stderr, "logger-files: %s\n", e.what());
        return 1;
    }
    return 0;
}
