// Reader of SI item text. Items are <SI name = "N" type = "T"> with an
// optional value in single quotes, closed by </SI>, or self-closing
// <SI name = "N" type = "T"/>. The nesting is followed by the tags, not by
// the indentation, which mixes blanks and tabs.
#include "si_items.h"

#include <cctype>

namespace gateway {

const si_item *si_item::member(const char *child_name) const {
    for (const auto &c : children)
        if (c->name == child_name) return c.get();
    return nullptr;
}

namespace {

class scanner {
public:
    scanner(const std::string &text, int max_depth) : t_(text), max_depth_(max_depth) {}

    bool parse(si_item *root, std::string *error) {
        std::vector<si_item *> open{root};
        for (;;) {
            skip_blanks();
            if (at_end()) break;
            if (take("</SI>")) {
                if (open.size() == 1) return fail("a closing </SI> without an open list", error);
                open.pop_back();
                continue;
            }
            auto it = std::make_unique<si_item>();
            it->line = line_;
            bool self_closing = false;
            if (!opening_tag(it.get(), &self_closing, error)) return false;
            si_item *raw = it.get();
            open.back()->children.push_back(std::move(it));
            if (self_closing) continue;
            if (peek() == '\'') {
                size_t close = 0;
                if (!value_end(&close))
                    return fail("the value of \"" + raw->name + "\" does not end with a quote on its line", error);
                raw->value = t_.substr(pos_ + 1, close - pos_ - 1);
                raw->has_value = true;
                while (pos_ <= close) advance();
            }
            if (raw->type == "list") {
                if (open.size() > static_cast<size_t>(max_depth_))
                    return fail("lists nested deeper than " + std::to_string(max_depth_), error);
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
    const int max_depth_;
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
        for (; word[n] != '\0'; ++n)
            if (pos_ + n >= t_.size() || t_[pos_ + n] != word[n]) return false;
        for (size_t i = 0; i < n; ++i) advance();
        return true;
    }
    bool fail(const std::string &why, std::string *error) const {
        *error = "line " + std::to_string(line_) + ": " + why;
        return false;
    }
    // The closing quote of a value that starts at pos_: the first quote after
    // it that ends the line or is followed by a tag, so that a value may hold
    // quotes and '<' of its own (labels are written unescaped).
    bool value_end(size_t *close) const {
        size_t eol = t_.find('\n', pos_);
        if (eol == std::string::npos) eol = t_.size();
        for (size_t q = t_.find('\'', pos_ + 1); q < eol; q = t_.find('\'', q + 1)) {
            size_t after = q + 1;
            while (after < eol && (t_[after] == ' ' || t_[after] == '\t' || t_[after] == '\r')) ++after;
            if (after == eol || t_.compare(after, 4, "<SI ") == 0 || t_.compare(after, 4, "<SI\t") == 0 ||
                t_.compare(after, 5, "</SI>") == 0) {
                *close = q;
                return true;
            }
        }
        return false;
    }
    // name = "text", blanks allowed around the equals sign, on one line.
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
    bool opening_tag(si_item *it, bool *self_closing, std::string *error) {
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

}  // namespace

bool read_si_items(const std::string &text, int max_depth, si_item *root, std::string *error) {
    return scanner(text, max_depth).parse(root, error);
}

}  // namespace gateway
