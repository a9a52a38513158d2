// Reader of the register table's zone items and the register map built from
// them. The table is SI item text (si_items.h), read whole, so whatever the
// logger writes around the zones, and other plug-ins' zones, are read the
// same way.
#include "register_zones.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "files/read.h"
#include "si_items.h"

namespace gateway {
namespace {

// At least one digit must follow the prefix and nothing else may: "Zone1" and "Zone12" pass,
// "Zone" and "Zone1a" do not.
bool is_zone_name(const std::string &name) {
    if (name.size() <= 4 || name.compare(0, 4, "Zone") != 0) return false;
    for (size_t i = 4; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// The limit of nine digits keeps the largest value at 999999999, which fits a 32-bit int, so atoi
// cannot overflow. Signs and blanks are refused, leading zeros are accepted ("007" gives 7), and
// *out is left alone on failure.
bool decimal(const std::string &text, int *out) {
    if (text.empty() || text.size() > 9) return false;
    for (char ch : text)
        if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
    *out = std::atoi(text.c_str());
    return true;
}

constexpr zone_format zone_formats[] = {zone_format::word, zone_format::cell};

// Fills *out only after every check has passed, so a refused zone leaves it unchanged and *error
// says why.
bool read_zone(const si_item &z, zone *out, std::string *error) {
    const std::string where = "line " + std::to_string(z.line) + ": " + z.name + ": ";
    const char *names[] = {"Range_IDMin", "Range_IDMax", "Format", "RegUsed"};
    const si_item *m[4];
    for (int i = 0; i < 4; ++i) {
        // member() returns the first child of that name, so a repeated one is ignored. The
        // pointers stay owned by the item tree.
        m[i] = z.member(names[i]);
        if (m[i] == nullptr || !m[i]->has_value) {
            *error = where + "no " + names[i] + " value";
            return false;
        }
    }
    int first, last, reg_used;
    if (!decimal(m[0]->value, &first) || !decimal(m[1]->value, &last) || !decimal(m[3]->value, &reg_used)) {
        *error = where + "Range_IDMin, Range_IDMax and RegUsed must be decimal numbers";
        return false;
    }
    // The loop variable must stay a reference: form keeps its address after the loop, which is
    // valid because it is an element of zone_formats and not a copy.
    const zone_format *form = nullptr;
    for (const zone_format &candidate : zone_formats)
        if (m[2]->value == numbering(candidate).format_name) form = &candidate;
    if (form == nullptr) {
        *error = where + "Format '" + m[2]->value + "' is neither '" + numbering(zone_format::word).format_name +
                 "' nor '" + numbering(zone_format::cell).format_name + "'";
        return false;
    }
    const linear::register_numbering &f = numbering(*form);
    if (reg_used != f.registers_per_value) {
        *error = where + "RegUsed '" + m[3]->value + "' does not match Format '" + f.format_name + "' (" +
                 std::to_string(f.registers_per_value) + ")";
        return false;
    }
    // register_map::build indexes its array with these bounds and does not check them again, so
    // both ends must be proved in range here.
    if (first < 1 || last < first || last > register_count(*form)) {
        *error = where + "registers " + m[0]->value + " to " + m[1]->value + " are not a range within 1 to " +
                 std::to_string(register_count(*form)) + " of the image in format " + f.format_name;
        return false;
    }
    out->first = first;
    out->last = last;
    out->format = *form;
    out->line = z.line;
    return true;
}

// Walks the tree depth first and appends zones in file order. A matched zone is not searched for
// further zones inside it. The recursion goes no deeper than the nesting limit read_si_items
// enforced.
bool collect(const si_item &parent, std::vector<zone> *zones, std::string *error) {
    for (const auto &c : parent.children) {
        if (c->type == "list" && is_zone_name(c->name)) {
            zone z;
            if (!read_zone(*c, &z, error)) return false;
            zones->push_back(z);
        } else if (!collect(*c, zones, error)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool read_table_file(const char *path, std::string *text, std::string *error) {
    linear::read_result<std::string> read = linear::read_whole_file(path, max_table_size);
    if (read) {
        *text = std::move(*read);
        return true;
    }
    // The reason is that of the file the layer opened: no second look at a
    // path that may name another file by now.
    const std::string name(path);
    switch (read.failure) {
        case linear::read_failure::not_regular:
            *error = name + " is not a regular file";
            break;
        case linear::read_failure::too_large:
            *error = name + " is larger than " + std::to_string(max_table_size) + " bytes";
            break;
        case linear::read_failure::none:
        case linear::read_failure::cannot_open:
        // An error number of 0 has no system text to add, so the message then ends at the file
        // name.
        case linear::read_failure::read_error:
            *error = "cannot read " + name + (read.error != 0 ? std::string(": ") + std::strerror(read.error) : "");
            break;
    }
    return false;
}

bool read_zones(const std::string &text, std::vector<zone> *zones, std::string *error) {
    si_item root;
    if (!read_si_items(text, max_nesting, &root, error)) return false;
    // Cleared only once the text has parsed: a syntax error leaves the caller's zones as they
    // were, while a refused zone leaves those collected before it.
    zones->clear();
    return collect(root, zones, error);
}

bool register_map::build(const std::vector<zone> &zones, std::string *error) {
    // Starting afresh lets the same map be built again. After a failure it holds the zones entered
    // up to the conflict, so its contents should not be used.
    for (auto &s : served_) s = none;
    highest_ = 0;
    for (const zone &z : zones) {
        const unsigned char form = z.format == zone_format::word ? word : cell;
        for (int r = z.first; r <= z.last; ++r) {
            // Zones of one format may overlap: word zones 1 to 10 and 5 to 20 serve 1 to 20. A
            // cell zone 8 to 12 added to them fails at register 8.
            if (served_[r] != none && served_[r] != form) {
                *error = "line " + std::to_string(z.line) + ": register " + std::to_string(r) +
                         " lies in zones of both formats";
                return false;
            }
            served_[r] = form;
        }
        if (z.last > highest_) highest_ = z.last;
    }
    return true;
}

bool register_map::covers(int first, int count) const {
    // With highest_ at 20, first 19 and count 2 end at 20 and go on to the loop, while count 3
    // ends at 21 and is refused. The loop then finds gaps between zones.
    if (first < 1 || count < 1 || first + count - 1 > highest_) return false;
    for (int r = first; r < first + count; ++r)
        if (served_[r] == none) return false;
    return true;
}

uint16_t register_map::value(const unsigned char *image, int reg) const {
    // A register in no zone would be taken as a cell here, hence the need to call covers() first.
    const int at = register_offset(served_[reg] == word ? zone_format::word : zone_format::cell, reg);
    // Bytes 0x12 and 0x34 give 0x1234.
    return static_cast<uint16_t>(image[at] << 8 | image[at + 1]);
}

}  // namespace gateway
