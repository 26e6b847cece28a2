// TextEdit: one replacement in a text, with both its texts, so that it carries its inverse: the
// removed bytes are put back where the inserted ones stood.
//
//   const TextEdit typed = store.replace(caret, 0, "x");
//   store.apply(typed.inverse()); // undo
//   store.apply(typed);           // redo
#pragma once

#include <cstddef>
#include <string>

namespace corvid {

struct TextEdit
{
    std::size_t offset = 0;
    std::string removed;
    std::string inserted;

    TextEdit inverse() const { return {offset, inserted, removed}; }

    friend bool operator==(const TextEdit &, const TextEdit &) = default;
};

} // namespace corvid
