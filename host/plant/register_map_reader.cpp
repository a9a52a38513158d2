// The register table is read by the gateway's own zone reader, so that the
// collector is configured from exactly the map the gateway serves. The data
// dictionary names the values: every list "DD" (at any depth) is one source,
// its list "IDs" holds one list "ID" per value, whose Mapping/DataID/SVidx
// is the export's SVidx prefix and the register number.
#include "register_map_reader.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "exchange/register_numbering.h"
#include "files/read.h"
#include "register_zones.h"
#include "si_items.h"

namespace plant {
namespace {

using gateway::read_si_items;
using gateway::si_item;

// A map's file through the plug-in's file layer: a regular file, never
// blocking, no larger than the gateway reads a register table.
bool read_text(const std::string &path, std::string *text, std::string *error) {
    // Cleared first, so that a nonzero errno after a refusal comes from this read. If it is still
    // 0, the message ends at "cannot be read", with no stale system reason added.
    errno = 0;
    std::optional<std::string> read = linear::read_whole_file(path.c_str(), gateway::max_table_size);
    if (!read) {
        *error = path + ": cannot be read" + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
        return false;
    }
    *text = std::move(*read);
    return true;
}

std::string at(const std::string &path, int line) { return path + ", line " + std::to_string(line) + ": "; }

// Five digits at most keep atoi within an int (99999 at the largest). Signs and blanks are refused
// as non-digits, leading zeros are accepted ("00012" gives 12), and 0 is refused because registers
// count from 1. There is no upper bound here: a number beyond the table fails later, in zone_of.
bool decimal_register(const std::string &text, int *out) {
    if (text.empty() || text.size() > 5) return false;
    for (char ch : text)
        if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
    *out = std::atoi(text.c_str());
    return *out >= 1;
}

// The zone holding register r, or nullptr.
const gateway::zone *zone_of(const std::vector<gateway::zone> &zones, int r) {
    // Both bounds belong to the zone. The result points into the vector, so it holds only while
    // the vector is unchanged.
    for (const gateway::zone &z : zones)
        if (r >= z.first && r <= z.last) return &z;
    return nullptr;
}

// Walks the parsed dictionary depth first and appends one exported_value per accepted ID, in file
// order. The first error ends the whole walk, and values appended before it stay in the vector.
class dictionary_reader {
public:
    dictionary_reader(const std::string &path, const std::vector<gateway::zone> &zones,
                      std::vector<exported_value> *values)
        : path_(path), zones_(zones), values_(values) {}

    bool sources(const si_item &parent, std::string *error) {
        for (const auto &c : parent.children) {
            if (c->name == "DD" && c->type == "list") {
                // A DD list is handed over whole and not searched for further DD lists inside it.
                // Other items, even one named DD of another type, are descended into.
                if (!source(*c, error)) return false;
            } else if (!sources(*c, error)) {
                return false;
            }
        }
        return true;
    }

private:
    // References, not copies: the path and the zones must outlive the reader.
    const std::string &path_;
    const std::vector<gateway::zone> &zones_;
    std::vector<exported_value> *values_;
    // Shared by all sources of the walk, so a register named in two different DD lists is refused
    // too.
    std::map<int, int> named_;  // register -> line of the entry naming it

    bool fail(int line, const std::string &why, std::string *error) {
        *error = at(path_, line) + why;
        return false;
    }

    bool source(const si_item &dd, std::string *error) {
        if (!dd.has_value || dd.value.empty()) return fail(dd.line, "the list DD carries no source name", error);
        const si_item *ids = dd.member("IDs");
        // A missing IDs list is an error, but one without ID entries passes and adds no value.
        if (ids == nullptr) return fail(dd.line, "DD '" + dd.value + "' has no list IDs", error);
        for (const auto &id : ids->children) {
            if (id->name != "ID") continue;
            if (!entry(dd.value, *id, error)) return false;
        }
        return true;
    }

    bool entry(const std::string &source, const si_item &id, std::string *error) {
        // The label must be present but may be empty, unlike the source name.
        if (!id.has_value) return fail(id.line, "an ID of DD '" + source + "' carries no label", error);
        // Each missing level passes nullptr on, so the single test of svidx below covers the whole
        // path.
        const si_item *mapping = id.member("Mapping");
        const si_item *data_id = mapping ? mapping->member("DataID") : nullptr;
        const si_item *svidx = data_id ? data_id->member("SVidx") : nullptr;
        const std::string what = "ID '" + id.value + "': ";
        if (svidx == nullptr || !svidx->has_value) return fail(id.line, what + "no Mapping/DataID/SVidx value", error);
        const std::string prefix = linear::svidx_prefix;
        int reg = 0;
        // The prefix is compared first: a value shorter than it differs, and substr is then not
        // reached with a position past the end, which would throw.
        if (svidx->value.compare(0, prefix.size(), prefix) != 0 ||
            !decimal_register(svidx->value.substr(prefix.size()), &reg))
            return fail(svidx->line, what + "SVidx '" + svidx->value + "' is not " + prefix + " and a register number",
                        error);
        const gateway::zone *z = zone_of(zones_, reg);
        if (z == nullptr)
            return fail(svidx->line, what + "register " + std::to_string(reg) + " lies in no zone of the register table",
                        error);
        exported_value v;
        v.source = source;
        v.label = id.value;
        v.reg = reg;
        v.line = id.line;
        if (z->format == gateway::zone_format::word) {
            // A float is the two 16-bit words of one 4-byte cell: its first
            // register stands for the cell's first byte.
            const linear::register_numbering &words = gateway::numbering(z->format);
            v.format = value_format::float_low_word_first;
            // With 4-byte cells, byte offsets 0 and 4 begin a value, while 2 is the second half of
            // a cell.
            if (linear::register_offset(words, reg) % linear::cell_size != 0)
                return fail(svidx->line, what + "register " + std::to_string(reg) + " of a " + words.format_name +
                                             " zone is the second word of a cell, not a value's first", error);
            // For a float at register 101 this is 102. It may lie in another zone, provided that
            // zone has the same format.
            const int second_word = reg + words.registers_per_value - 1;
            const gateway::zone *second = zone_of(zones_, second_word);
            if (second == nullptr || second->format != z->format)
                return fail(svidx->line, what + "register " + std::to_string(second_word) +
                                             ", the float's second word, lies in no " + words.format_name + " zone",
                            error);
        } else {
            v.format = value_format::int16;
        }
        // Recording a float's first register is enough: an entry naming its second word has
        // already been refused by the cell test above.
        const auto seen = named_.find(reg);
        if (seen != named_.end())
            return fail(svidx->line, what + "register " + std::to_string(reg) + " is already named at line " +
                                         std::to_string(seen->second), error);
        named_[reg] = id.line;
        values_->push_back(v);
        return true;
    }
};

}  // namespace

bool read_register_map(const std::string &table_path, const std::string &dictionary_path,
                       std::vector<exported_value> *values, std::string *error) {
    // Emptied before anything can fail, so a caller never sees values from an earlier call.
    values->clear();
    std::string text;
    if (!read_text(table_path, &text, error)) return false;
    std::vector<gateway::zone> zones;
    std::string why;
    if (!gateway::read_zones(text, &zones, &why)) {
        *error = table_path + ", " + why;
        return false;
    }
    if (zones.empty()) {
        *error = table_path + ": no zone item";
        return false;
    }
    // Built for its verdict alone: zones that the gateway's map refuses are refused here, and the
    // map itself is then dropped.
    gateway::register_map served;
    if (!served.build(zones, &why)) {
        *error = table_path + ", " + why;
        return false;
    }
    if (!read_text(dictionary_path, &text, error)) return false;
    si_item root;
    if (!read_si_items(text, gateway::max_nesting, &root, &why)) {
        *error = dictionary_path + ", " + why;
        return false;
    }
    // The table is read before the dictionary because entries are checked against its zones. The
    // temporary reader refers to dictionary_path and zones, which both outlive this call.
    return dictionary_reader(dictionary_path, zones, values).sources(root, error);
}

}  // namespace plant
