// The gateway's reader of the register table: the zones the export writes,
// found whatever the logger and other plug-ins write around them; texts it
// must refuse; and the register map over the image.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands/register_export.h"
#include "register_zones.h"

namespace {

using gateway::zone;
using linear::float_format;
using linear::integer_format;
using linear::image_size;
using gateway::zone_format;

// The export's own zone items for a list of active slot channels.
std::string exported_zones(const std::vector<int> &active_channels, int format) {
    bool active[linear::slot_channel_count] = {};
    for (int n : active_channels) active[n] = true;
    // Scratch files live under the sandbox's private /var/www.
    const char *path = "/var/www/exported-zones.sic";
    std::remove(path);
    int last_zone = 0;
    {
        linear::append_file f(path);
        EXPECT_TRUE(linear::write_zones(f, linear::register_formats[format], active,
                                        linear::slot_channel_count, &last_zone));
        EXPECT_TRUE(f.close());
    }
    std::string s;
    FILE *in = std::fopen(path, "rb");
    for (int ch; in && (ch = std::fgetc(in)) != EOF;) s += static_cast<char>(ch);
    if (in) std::fclose(in);
    std::remove(path);
    return s;
}

// A zone item as another plug-in might write it (members in another order,
// tabs, an extra member).
std::string other_zone(const std::string &name, const std::string &first, const std::string &last,
                       const std::string &format, const std::string &reg_used) {
    return "\t<SI name = \"" + name + "\" type = \"list\">\n"
           "\t\t<SI name = \"Format\" type = \"string\">'" + format + "'</SI>\n"
           "\t\t<SI name = \"RegUsed\" type = \"int\">'" + reg_used + "'</SI>\n"
           "\t\t<SI name = \"Range_IDMax\" type = \"int\">'" + last + "'</SI>\n"
           "\t\t<SI name = \"Range_IDMin\" type = \"int\">'" + first + "'</SI>\n"
           "\t\t<SI name = \"Comment\" type = \"string\"/>\n"
           "\t</SI>\n";
}

// The logger's enclosing items, with a note item of its own before the zones.
std::string table(const std::string &zones) {
    return "<SI name = \"RegisterTable\" type = \"list\">'logger'<SI name = \"Description\" type = \"string\"/>\n"
           "   <SI name = \"Version\" type = \"int\">'3'</SI>\n"
           "   <SI name = \"Zones\" type = \"list\">\n" +
           zones +
           "   </SI>\n"
           "</SI>\n";
}

// text inside depth lists, one opening tag a line.
std::string nested(int depth, const std::string &text) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<SI name = \"Level\" type = \"list\">\n";
    s += text;
    for (int i = 0; i < depth; ++i) s += "</SI>\n";
    return s;
}

struct range {
    int first, last;
    zone_format format;
};

std::vector<range> ranges_of(const std::string &text) {
    std::vector<zone> zones;
    std::string error;
    EXPECT_TRUE(gateway::read_zones(text, &zones, &error)) << error;
    std::vector<range> r;
    for (const zone &z : zones) r.push_back({z.first, z.last, z.format});
    return r;
}

void expect_ranges(const std::vector<range> &got, const std::vector<range> &want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].first, want[i].first) << "zone " << i;
        EXPECT_EQ(got[i].last, want[i].last) << "zone " << i;
        EXPECT_EQ(got[i].format, want[i].format) << "zone " << i;
    }
}

// Slot A channels 1-4 and all of slot C: two zones in either format.
const std::vector<int> a1_to_a4_and_c{0, 1, 2, 3, 16, 17, 18, 19, 20, 21, 22, 23};

TEST(RegisterZones, ReadsTheExportInsideTheLoggersItemsAndBesideOtherPlugins) {
    const zone_format W = zone_format::word, C = zone_format::cell;
    expect_ranges(ranges_of(table(exported_zones(a1_to_a4_and_c, float_format))), {{1, 14, W}, {39, 54, W}});
    expect_ranges(ranges_of(table(exported_zones(a1_to_a4_and_c, integer_format))), {{1, 7, C}, {20, 27, C}});
    // Another plug-in's zones around the export (its own Zone0 too), a
    // second export of the same map appended, all in one file.
    const std::string text = table(other_zone("Zone0", "300", "310", "INT", "1") +
                                   exported_zones(a1_to_a4_and_c, float_format) +
                                   exported_zones(a1_to_a4_and_c, float_format) +
                                   other_zone("Zone1", "901", "1000", "REAL", "2"));
    expect_ranges(ranges_of(text),
                  {{300, 310, C}, {1, 14, W}, {39, 54, W}, {1, 14, W}, {39, 54, W}, {901, 1000, W}});
    // Items named like zones but not lists, and lists named otherwise, are
    // not zones.
    // A zone as deep as lists may nest: itself the 32nd.
    expect_ranges(ranges_of(nested(31, other_zone("Zone0", "1", "2", "REAL", "2"))), {{1, 2, W}});
    expect_ranges(ranges_of(table("      <SI name = \"Zone7\" type = \"int\">'4'</SI>\n"
                                  "      <SI name = \"Zones\" type = \"list\">\n      </SI>\n" +
                                  other_zone("ZoneX", "1", "2", "REAL", "2"))),
                  {});
}

TEST(RegisterZones, RefusesWhatItCannotServeNamingTheLine) {
    struct refusal {
        const char *what;
        std::string text;
        const char *reason;
    };
    const std::string zone_head = "<SI name = \"Zone3\" type = \"list\">\n";
    const refusal cases[] = {
        {"missing member", zone_head + "<SI name = \"Range_IDMin\" type = \"int\">'1'</SI>\n"
                                       "<SI name = \"Format\" type = \"string\">'REAL'</SI>\n"
                                       "<SI name = \"RegUsed\" type = \"int\">'2'</SI>\n</SI>\n",
         "line 1: Zone3: no Range_IDMax value"},
        {"unknown format", table(other_zone("Zone0", "1", "2", "BOOL", "1")), "line 4: Zone0: Format 'BOOL' is neither"},
        {"RegUsed of the other format", table(other_zone("Zone0", "1", "2", "REAL", "1")),
         "RegUsed '1' does not match Format 'REAL' (2)"},
        {"words past the image", table(other_zone("Zone0", "995", "1001", "REAL", "2")),
         "registers 995 to 1001 are not a range within 1 to 1000"},
        {"cells past the image", table(other_zone("Zone0", "1", "501", "INT", "1")), "within 1 to 500"},
        {"register 0", table(other_zone("Zone0", "0", "4", "INT", "1")), "registers 0 to 4"},
        {"reversed range", table(other_zone("Zone0", "9", "8", "INT", "1")), "registers 9 to 8"},
        {"negative number", table(other_zone("Zone0", "-1", "8", "INT", "1")), "must be decimal numbers"},
        {"list never closed", "<SI name = \"A\" type = \"list\">\n\n<SI name = \"B\" type = \"list\">\n</SI>\n",
         "line 1: the list \"A\" is never closed"},
        {"closing without item", "<SI name = \"A\" type = \"int\">'1'</SI>\n</SI>\n", "line 2: a closing </SI>"},
        {"leaf not closed", "<SI name = \"A\" type = \"int\">'1'\n<SI name = \"B\" type = \"int\">'1'</SI>\n",
         "line 2: \"A\" is not closed by </SI>"},
        {"value without its quote", "<SI name = \"A\" type = \"int\">'1</SI>\n", "does not end with a quote"},
        {"attributes swapped", "<SI type = \"int\" name = \"A\">'1'</SI>\n", "line 1: an item tag needs name"},
        {"plain text", "<SI name = \"A\" type = \"list\">\nhello\n</SI>\n", "line 2: expected an item"},
        {"a zone one list too deep", nested(32, other_zone("Zone0", "1", "2", "REAL", "2")),
         "line 33: lists nested deeper than 32"},
        {"300,000 nested lists", nested(300000, ""), "line 33: lists nested deeper than 32"},
    };
    for (const refusal &c : cases) {
        std::vector<zone> zones;
        std::string error;
        EXPECT_FALSE(gateway::read_zones(c.text, &zones, &error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

TEST(RegisterMap, ServesEachRegisterInItsZonesFormat) {
    std::vector<zone> zones;
    std::string error;
    ASSERT_TRUE(gateway::read_zones(table(exported_zones(a1_to_a4_and_c, float_format) +
                                          other_zone("Zone0", "15", "16", "REAL", "2") +
                                          other_zone("Zone0", "300", "300", "INT", "1")),
                                    &zones, &error));
    gateway::register_map map;
    ASSERT_TRUE(map.build(zones, &error)) << error;
    EXPECT_EQ(map.highest(), 300);
    struct span {
        int first, count;
        bool covered;
    };
    // 1-14 and 15-16 touch: one read may span both zones; 17-38 is a gap.
    const span spans[] = {{1, 14, true}, {1, 16, true}, {1, 17, false}, {16, 1, true}, {17, 1, false},
                          {38, 1, false}, {38, 2, false}, {39, 16, true}, {54, 1, true}, {54, 2, false},
                          {300, 1, true}, {299, 2, false}, {301, 1, false}, {0, 1, false}, {65535, 1, false}};
    for (const span &s : spans)
        EXPECT_EQ(map.covers(s.first, s.count), s.covered) << s.first << " + " << s.count;

    unsigned char image[image_size];
    for (int i = 0; i < image_size; ++i) image[i] = static_cast<unsigned char>(i * 7 + 3);
    // Word register r: bytes 2(r-1), 2(r-1)+1; cell register r: the first
    // two bytes of cell r, 4(r-1).
    EXPECT_EQ(map.value(image, 7), (image[12] << 8) | image[13]);
    EXPECT_EQ(map.value(image, 8), (image[14] << 8) | image[15]);
    EXPECT_EQ(map.value(image, 54), (image[106] << 8) | image[107]);
    EXPECT_EQ(map.value(image, 300), (image[1196] << 8) | image[1197]);

    // One register claimed in both formats: which bytes it carries is not
    // known, so the map is refused.
    zones.push_back({10, 12, zone_format::cell, 99});
    EXPECT_FALSE(map.build(zones, &error));
    EXPECT_EQ(error, "line 99: register 10 lies in zones of both formats");
}

}  // namespace
