// TextLocation: a request to move the text editor's caret, to a line and column or to a byte
// offset in the UTF-8 text (a place a mode switch carried over). Two requests for the same place
// differ by their id, so the view acts on each exactly once.
#pragma once

#include <QUuid>

#include <cstddef>
#include <optional>

namespace corvid {

struct TextLocation
{
    qint64 line = 1; // 1-based
    qint64 column = 1; // 1-based, in user-perceived characters
    QUuid id = QUuid::createUuid();
    // When present, the place instead of line and column.
    std::optional<std::size_t> offset {};

    friend bool operator==(const TextLocation &, const TextLocation &) = default;
};

} // namespace corvid
