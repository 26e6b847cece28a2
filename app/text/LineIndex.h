#pragma once

#include <QStringView>
#include <QtGlobal>

#include <span>
#include <vector>

namespace corvid {

// Where the lines of a UTF-16 text start, numbered by line feeds (U+000A) only: a line starts at
// 0 and after every line feed. CR, U+2028 and U+2029 end no line here, and a CR LF pair ends one
// line (through its LF). Offsets are UTF-16 code units of the text the index is fed; the gutter
// feeds it QTextDocument positions, whose every block separator is one unit.
//
// Kept up to date from each edit in time proportional to the inserted text plus the lines after
// the edit (their starts shift), never by rescanning the whole text.
class LineIndex
{
public:
    // The empty text: one line, starting at 0.
    LineIndex() = default;

    // A full scan, for the first load or a resynchronisation.
    static LineIndex fromText(QStringView text);

    // The edit that replaced `removed` units at `position` by `inserted`. The removed text is not
    // needed: every line start inside it, (position, position + removed], goes. Requires
    // 0 <= position and position + removed <= length().
    void replace(qint64 position, qint64 removed, QStringView inserted);

    // The same edit, for a caller that knows where the inserted text's line feeds are:
    // `lineFeeds` are their offsets in the text after the edit, increasing, each in
    // [position, position + added).
    void replace(qint64 position, qint64 removed, qint64 added, std::span<const qint64> lineFeeds);

    // The same edit described as a text storage reports it: the text after the edit, the edited
    // range [start, start + length) in that text, and the change in length.
    void update(QStringView textAfter, qint64 start, qint64 length, qint64 changeInLength);

    // Strictly increasing, begins with 0; its size is the number of lines.
    const std::vector<qint64> &lineStarts() const { return starts_; }
    qint64 lineCount() const { return qint64(starts_.size()); }
    // Length of the indexed text, in units.
    qint64 length() const { return length_; }

    // 1-based line holding `offset`: the number of line starts <= offset. The offset just after a
    // line feed is on the next line; offsets past the end are on the last line.
    qint64 lineOf(qint64 offset) const;

    friend bool operator==(const LineIndex &, const LineIndex &) = default;

private:
    std::vector<qint64> starts_ {0};
    qint64 length_ = 0;
};

} // namespace corvid
