// The module kinds and the channel map built from them: which modules are
// present, which channels are in use and exported, in which form, where
// their cells lie, how each page names them, and the scaling loop's own rule
// for slots.
#include "logger_files/channel_map.h"

#include <gtest/gtest.h>


namespace {

using namespace linear;

// Slot A present with channels 1 and 8 in use (mode 7 counts), slot B
// absent with its channels in use, slot C present with none in use; SAT 1
// analog in float form, SAT 2 PT100 in integer form (format byte 2), SAT 3
// marked empty by identifier 255, SAT 4 a relay board, SAT 5 never set.
struct logger {
    slot_settings slots;
    sat_table sats;
    logger() {
        slots.modules_slaves[0] = 1;
        slots.channels_sl_operating_mode[0][0] = 7;
        slots.channels_sl_operating_mode[0][7] = 1;
        for (int n = 0; n < channels_per_module; ++n) slots.channels_sl_operating_mode[1][n] = 2;
        slots.modules_slaves[2] = 9;
        const unsigned char ids[] = {1, 2, 255, 4};
        const unsigned char types[] = {AI_N, PT100_N, NOTYPE_N, RELE_N};
        const unsigned char forms[] = {1, 2, 1, 1};
        for (int s = 0; s < 4; ++s) {
            sats.sat_id[s] = ids[s];
            sats.sat_type[s] = types[s];
            sats.sat_float_array[s] = forms[s];
            for (int n = 0; n < channels_per_module; ++n) sats.sat_ch_mode[s][n] = n == 2 ? 0 : 1;
        }
    }
};

TEST(ChannelMap, DecidesEachCommandsRuleFromTheSlotsSatellitesAndFloatFlag) {
    const logger l;
    const channel_map map(l.slots, l.sats, float_flag{0});
    const struct {
        const char *what;
        int m, n;
        bool present, in_use, float_form, exported, scaled;
    } cases[] = {
        {"slot A, mode 7", 0, 0, true, true, false, true, true},
        {"slot A, unused", 0, 1, true, false, false, false, false},
        {"slot A, mode 1", 0, 7, true, true, false, true, true},
        {"absent slot B in use: scaled only", 1, 3, false, true, false, false, true},
        {"slot C, unused", 2, 0, true, false, false, false, false},
        {"SAT 1 enabled", module_of_sat(0), 0, true, true, true, false, true},
        {"SAT 1 disabled", module_of_sat(0), 2, true, false, true, false, false},
        {"SAT 2 integer form", module_of_sat(1), 5, true, true, false, false, true},
        {"SAT 3 identifier 255", module_of_sat(2), 0, false, true, true, false, false},
        {"SAT 4 relay", module_of_sat(3), 0, false, true, true, false, false},
        {"SAT 5 never set", module_of_sat(4), 0, false, false, false, false, false},
    };
    for (const auto &c : cases) {
        const int k = channel_index(c.m, c.n);
        EXPECT_EQ(map.present(c.m), c.present) << c.what;
        EXPECT_EQ(map.in_use(k), c.in_use) << c.what;
        EXPECT_EQ(map.float_form(c.m), c.float_form) << c.what;
        EXPECT_EQ(map.exported(c.m, c.n), c.exported) << c.what;
        EXPECT_EQ(map.scaled_when_enabled(k), c.scaled) << c.what;
    }
    EXPECT_TRUE(map.module_exported(0));
    EXPECT_FALSE(map.module_exported(1)) << "absent";
    EXPECT_FALSE(map.module_exported(2)) << "nothing in use";
    EXPECT_FALSE(map.module_exported(module_of_sat(0))) << "satellites are never exported";
}

TEST(ChannelMap, SlotFormFollowsTheFloatFlagAndNoTableMeansNoSatellite) {
    const logger l;
    // 65536: its low 16 bits are 0, the integer form.
    EXPECT_FALSE(channel_map(l.slots, l.sats, float_flag{65536}).float_form(0));
    EXPECT_TRUE(channel_map(l.slots, l.sats, float_flag{}).float_form(2));
    const channel_map slots_only(l.slots, float_flag{});
    for (int s = 0; s < sat_count; ++s) EXPECT_FALSE(slots_only.present(module_of_sat(s))) << s;
    EXPECT_TRUE(slots_only.exported(0, 7));
}

// Every kind carries what the commands that handle it need: the pages'
// names for a shown kind, the dictionary's for an exported one, channels
// that fit its family's cells, and a satellite type that finds the row again
// and has a word by which the host's tools name it.
TEST(ModuleKinds, EachKindHasWhatItsCommandsNeed) {
    for (const module_kind &k : module_kinds) {
        const module_family &f = *k.family;
        EXPECT_GE(k.channels, 1) << k.what;
        EXPECT_LE(k.channels, f.cells.capacity()) << k.what << ": more channels than its cells";
        EXPECT_LE(k.channels, channels_per_module) << k.what << ": more channels than its settings";
        if (k.shown) {
            EXPECT_NE(f.prefix[form_naming], nullptr) << k.what << ": shown on the form without a name";
            EXPECT_NE(f.prefix[viewer_naming], nullptr) << k.what << ": shown in the viewer without a name";
        }
        if (k.exported) {
            EXPECT_NE(f.prefix[dictionary_naming], nullptr) << k.what << ": exported without a block name";
            EXPECT_TRUE(k.shown) << k.what << ": exported but never present";
        }
        if (k.scaled && !k.scaled_when_absent) {
            EXPECT_TRUE(k.shown) << k.what << ": scaled only while present, never present";
        }
        if (&f == &sat_family && &k != &empty_sat_kind) {
            EXPECT_NE(k.sat_type, NOTYPE_N) << k.what;
            EXPECT_EQ(&sat_kind_of_type(k.sat_type), &k) << k.what << ": its type finds another row";
        }
        if (&f == &sat_family) {
            EXPECT_TRUE(k.type_words != nullptr && k.type_words[0] != '\0') << k.what << ": no word for its type";
        }
    }
    EXPECT_EQ(&sat_kind_of_type(NOTYPE_N), &empty_sat_kind);
    EXPECT_EQ(&sat_kind_of_type(7), &empty_sat_kind) << "an unknown type is an empty position";
}

TEST(ChannelMap, NamesEachModuleAsEachPageSpellsIt) {
    const struct {
        int m;
        module_naming page;
        const char *name;
    } cases[] = {
        {0, form_naming, "SLOT A"},          {1, viewer_naming, "Slot B"},
        {2, dictionary_naming, "SLOT_C"},    {module_of_sat(0), form_naming, "SAT 1"},
        {module_of_sat(9), viewer_naming, "SAT 10"}, {module_of_sat(15), form_naming, "SAT 16"},
        {module_of_sat(0), dictionary_naming, nullptr},
    };
    for (const auto &c : cases) {
        const char *name = channel_map::name(c.m, c.page);
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr) << c.m;
        } else {
            EXPECT_STREQ(name, c.name) << c.m;
        }
    }
}

// The map's cells are the image's: slot channels one after the other from
// byte 12, each satellite's eight after its status cell.
TEST(ChannelMap, CellsLieWhereTheImagePutsThem) {
    EXPECT_EQ(channel_map::cell(0, 0), 12);
    EXPECT_EQ(channel_map::cell(1, 0), 44);
    EXPECT_EQ(channel_map::cell(2, 7), 104);
    EXPECT_TRUE(channel_map::has_status(module_of_sat(0)));
    EXPECT_FALSE(channel_map::has_status(0));
    EXPECT_EQ(channel_map::status_cell(module_of_sat(0)), 108);
    EXPECT_EQ(channel_map::cell(module_of_sat(0), 0), 112);
    EXPECT_EQ(channel_map::status_cell(module_of_sat(15)), 648);
    EXPECT_EQ(channel_map::cell(module_of_sat(15), 7), 680);
}

}  // namespace
