// SI item text, the line-oriented nesting of the logger's register table and
// data dictionary, read into a tree that keeps each item's line. The
// gateway's zone reader and the plant's dictionary reader share it.
#ifndef SI_ITEMS_H
#define SI_ITEMS_H

#include <memory>
#include <string>
#include <vector>

namespace gateway {

struct si_item {
    std::string name;
    std::string type;
    std::string value;       // without its single quotes
    bool has_value = false;
    int line = 0;
    std::vector<std::unique_ptr<si_item>> children;

    // The first child of that name, or nullptr.
    const si_item *member(const char *child_name) const;
};

// Reads the whole text under root (whose own name, type and line stay
// empty). False with "line N: reason" when the text is not item text:
// a tag without name and type, an unquoted value, a leaf not closed on its
// line's tag, a closing tag without an open list, a list never closed, or
// lists nested deeper than max_depth (the bound keeps the tree's walks and
// its release within a small stack).
bool read_si_items(const std::string &text, int max_depth, si_item *root, std::string *error);

}  // namespace gateway

#endif
