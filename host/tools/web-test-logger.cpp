// web-test-logger: writes the logger configuration that the browser tests of
// the web interface run against (the plug-in's own settings file is written
// by each test). Two slots and two analog satellites, plus one module of
// each kind that the pages must not show:
//
//   slot A  present, channels 1-4 in mode 2 (editable), 5-8 in mode 0 (read-only)
//   slot B  absent (its channels in mode 1 all the same: hidden fields)
//   slot C  present, every channel in mode 1
//   SAT 1   analog (AI), float cells, channel 8 in mode 0
//   SAT 2   relay board: never shown
//   SAT 3   PT100, integer cells
//
// Slot cells travel as floats (float flag 1). Labels: "A1".."C8" for the
// slot channels, "Flow 1".. for SAT 1 and "Temp 1".. for SAT 3.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "logger_fixture.h"
#include "logger_files/sat_table.h"

namespace {

using linear::AI_N;
using linear::PT100_N;
using linear::RELE_N;

std::vector<std::string> numbered(const std::string &stem) {
    std::vector<std::string> v;
    for (int n = 1; n <= 8; ++n) v.push_back(stem + std::to_string(n));
    return v;
}

}  // namespace

int main() {
    try {
        fixture::slot_settings slots;
        slots.slot(0).slot(2);
        for (int n = 0; n < 8; ++n) slots.mode[0][n] = n < 4 ? 2 : 0;
        slots.all_modes(1, 1).all_modes(2, 1);
        fixture::write_slot_settings(slots);

        fixture::sat_table sats;
        sats.sat(0, AI_N, true).sat(1, RELE_N, false).sat(2, PT100_N, false);
        sats.rec[0].mode[7] = 0;
        fixture::write_sat_table(sats);

        std::vector<std::string> labels;
        for (const char *slot : {"A", "B", "C"})
            for (const auto &l : numbered(slot)) labels.push_back(l);
        fixture::write_labels(labels);
        fixture::write_float_flag("1\n");
        fixture::write_sat_cfg_labels(0, AI_N, numbered("Flow "));
        fixture::write_sat_cfg_labels(2, PT100_N, numbered("Temp "));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "web-test-logger: %s\n", e.what());
        return 1;
    }
    return 0;
}
