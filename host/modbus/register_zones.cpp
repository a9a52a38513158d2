// Reader of the register table's zone items and the register map built from
// them. The table is SI item text: nested items whose opening tag is
// <SI name = "N" type = "T">, optionally followed by a value in single
// quotes, closed by </SI>, or self-closing <SI name = "N" type = "T"/>.
// The reader follows the nesting by the tags, not by the indentation
// (which mixes blanks and tabs), so whatever the logger writes around the
// zones, and other plug-ins' zones, are read the same way.
#include "register_zones.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "files/read.h"

namespace gateway {
namespace {

struct item {
    std::string name;
    std::string type;
    std::string value;
    bool has_value = false;
    int line = 0;
    std::vector<std::unique_ptr<item>> children;
};

class scanner {
public:
    explicit scanner(const std::string &text) : t_(text) {}

    bool parse(item *root, std::string *error) {
        std::vector<item *> open{root};
        for (;;) {
            skip_blanks();
            if (at_end()) break;
            if (take("</SI>")) {
                if (open.size() == 1) return fail("a closing </SI> without an open item", error);
                open.pop_back();
                continue;
            }
            auto it = std::make_unique<item>();
            it->line = line_;
            bool self_closing = false;
            if (!opening_tag(it.get(), &self_closing, error)) return false;
            item *raw = it.get();
            open.back()->children.push_back(std::move(it));
            if (self_closing) continue;
            // A value runs from the quote after the tag to the next tag.
            if (peek() == '\'') {
                const size_t start = pos_;
                while (!at_end() && peek() != '<') advance();
                size_t end = pos_;
                while (end > start && std::isspace(static_cast<unsigned char>(t_[end - 1]))) --end;
                if (end - start < 2 || t_[end - 1] != '\'')
                    return fail("the value of \"" + raw->name + "\" does not end with a quote", error);
                raw->value = t_.substr(start + 1, end - start - 2);
                raw->has_value = true;
            }
            if (raw->type == "list") {
                // The depth bound keeps the walk over the items and their
                // release within a small stack.
                if (open.size() > static_cast<size_t>(max_nesting))
                    return fail("lists nested deeper than " + std::to_string(max_nesting), error);
                open.push_back(raw);
            } else {
                skip_blanks();
                if (!take("</SI>")) return fail("\"" + raw->name + "\" is not closed by </SI>", error);
            }
        }
        if (open.size() > 1) {
            line_ = open.back()->line;
            return fail("the list \"" + open.back()->name + "\" is never closed", error);
        }
        return true;
    }

private:
    const std::string &t_;
    size_t pos_ = 0;
    int line_ = 1;

    bool at_end() const { return pos_ >= t_.size(); }
    char peek() const { return at_end() ? '\0' : t_[pos_]; }
    void advance() {
        if (t_[pos_] == '\n') ++line_;
        ++pos_;
    }
    void skip_blanks() {
        while (!at_end() && std::isspace(static_cast<unsigned char>(peek()))) advance();
    }
    bool take(const char *word) {
        size_t n = 0;
        while (word[n] != '\0') {
            if (pos_ + n >= t_.size() || t_[pos_ + n] != word[n]) return false;
            ++n;
        }
        for (size_t i = 0; i < n; ++i) advance();
        return true;
    }
    bool fail(const std::string &why, std::string *error) const {
        *error = "line " + std::to_string(line_) + ": " + why;
        return false;
    }
    // name = "text", blanks allowed around the equals sign.
    bool attribute(const char *name, std::string *out) {
        skip_blanks();
        if (!take(name)) return false;
        skip_blanks();
        if (!take("=")) return false;
        skip_blanks();
        if (!take("\"")) return false;
        const size_t start = pos_;
        while (!at_end() && peek() != '"' && peek() != '\n') advance();
        if (peek() != '"') return false;
        *out = t_.substr(start, pos_ - start);
        advance();
        return true;
    }
    bool opening_tag(item *it, bool *self_closing, std::string *error) {
        if (!take("<SI") || !std::isspace(static_cast<unsigned char>(peek())))
            return fail("expected an item <SI name = \"...\" type = \"...\">", error);
        if (!attribute("name", &it->name) || !attribute("type", &it->type))
            return fail("an item tag needs name = \"...\" and then type = \"...\"", error);
        skip_blanks();
        if (take("/>")) {
            *self_closing = true;
        } else if (!take(">")) {
            return fail("the tag of \"" + it->name + "\" is not ended by > or />", error);
        }
        return true;
    }
};

bool is_zone_name(const std::string &name) {
    if (name.size() <= 4 || name.compare(0, 4, "Zone") != 0) return false;
    for (size_t i = 4; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

const item *member(const item &parent, const char *name) {
    for (const auto &c : parent.children)
        if (c->name == name) return c.get();
    return nullptr;
}

bool decimal(const std::string &text, int *out) {
    if (text.empty() || text.size() > 9) return false;
    for (char ch : text)
        if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
    *out = std::atoi(text.c_str());
    return true;
}

// The Format and RegUsed values that the plug-in's export writes for its two
// formats, restated here: the export keeps them inside whole item lines.
struct format_name {
    const char *format;
    int reg_used;
    zone_format form;
};
constexpr format_name format_names[] = {
    {"REAL", 2, zone_format::word},
    {"INT", 1, zone_format::cell},
};

bool read_zone(const item &z, zone *out, std::string *error) {
    const std::string where = "line " + std::to_string(z.line) + ": " + z.name + ": ";
    const char *names[] = {"Range_IDMin", "Range_IDMax", "Format", "RegUsed"};
    const item *m[4];
    for (int i = 0; i < 4; ++i) {
        m[i] = member(z, names[i]);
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
    const format_name *f = nullptr;
    for (const auto &candidate : format_names)
        if (m[2]->value == candidate.format) f = &candidate;
    if (f == nullptr) {
        *error = where + "Format '" + m[2]->value + "' is neither 'REAL' nor 'INT'";
        return false;
    }
    if (reg_used != f->reg_used) {
        *error = where + "RegUsed '" + m[3]->value + "' does not match Format '" + f->format + "' (" +
                 std::to_string(f->reg_used) + ")";
        return false;
    }
    if (first < 1 || last < first || last > register_count(f->form)) {
        *error = where + "registers " + m[0]->value + " to " + m[1]->value + " are not a range within 1 to " +
                 std::to_string(register_count(f->form)) + " of the image in format " + f->format;
        return false;
    }
    out->first = first;
    out->last = last;
    out->format = f->form;
    out->line = z.line;
    return true;
}

bool collect(const item &parent, std::vector<zone> *zones, std::string *error) {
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
    const std::string name(path);
    struct stat st;
    if (stat(path, &st) != 0) {
        *error = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = name + " is not a regular file";
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > max_table_size) {
        *error = name + " is larger than " + std::to_string(max_table_size) + " bytes";
        return false;
    }
    // The file layer checks again what it opened: the file may have been
    // replaced since.
    errno = 0;
    std::optional<std::string> read = linear::read_whole_file(path, max_table_size);
    if (!read) {
        *error = "cannot read " + name + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
        return false;
    }
    *text = std::move(*read);
    return true;
}

int register_count(zone_format f) { return f == zone_format::word ? image_words : image_cells; }

int register_offset(zone_format f, int reg) {
    return (reg - 1) * (f == zone_format::word ? 2 : cell_size);
}

bool read_zones(const std::string &text, std::vector<zone> *zones, std::string *error) {
    item root;
    scanner s(text);
    if (!s.parse(&root, error)) return false;
    zones->clear();
    return collect(root, zones, error);
}

bool register_map::build(const std::vector<zone> &zones, std::string *error) {
    for (auto &s : served_) s = none;
    highest_ = 0;
    for (const zone &z : zones) {
        const unsigned char form = z.format == zone_format::word ? word : cell;
        for (int r = z.first; r <= z.last; ++r) {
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
    if (first < 1 || count < 1 || first + count - 1 > highest_) return false;
    for (int r = first; r < first + count; ++r)
        if (served_[r] == none) return false;
    return true;
}

uint16_t register_map::value(const unsigned char *image, int reg) const {
    const int at = register_offset(served_[reg] == word ? zone_format::word : zone_format::cell, reg);
    return static_cast<uint16_t>(image[at] << 8 | image[at + 1]);
}

}  // namespace gateway
