// TextLocation: a request to move the text editor's caret. Two requests for the same place
// differ by their id, so the view acts on each exactly once.
#pragma once

#include <QUuid>

namespace corvid {

struct TextLocation
{
    qint64 line = 1; // 1-based
    qint64 column = 1; // 1-based, in user-perceived characters
    QUuid id = QUuid::createUuid();

    friend bool operator==(const TextLocation &, const TextLocation &) = default;
};

} // namespace corvid
