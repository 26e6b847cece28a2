// ColumnCounter: the column (see LineColumn) of a position on a line, counted from checkpoints it
// lays along the line as it counts, so that on a line of megabytes a caret move counts only from
// the nearest checkpoint before the caret, and no stretch of the line is counted twice.
//
// The text is read through a callback, one stretch at a time, and a call may stop after a budget
// of units, keeping what it counted: the caller calls again (on a later event-loop pass) and the
// count goes on. Checkpoints sit on cluster boundaries, and whether a position is one depends only
// on the text before it and the character at it, so an edit drops the checkpoints at or after its
// position and keeps the others as they are.
//
//   ColumnCounter counter;
//   std::optional<qint64> column = counter.column(lineStart, caret, read, budget);
//   counter.textEdited(position);   // before the next call
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace corvid {

class ColumnCounter
{
public:
    // The text's units [from, to), a stretch of one line (block separators inside a line, lone
    // CRs, read as one unit each, for instance U+2029).
    using Reader = std::function<QString(qint64 from, qint64 to)>;

    // Units between checkpoints: a caret move on a line counts at most this many, once the
    // stretch before it has been counted.
    static constexpr qint64 stride = 1 << 14;

    // The 1-based column of `position` on the line that starts at `lineStart`: one more than the
    // clusters in [lineStart, position), a partial one at the end counted whole, as a parse
    // error's column is. Nullopt when reaching it would read more than `budget` units: the
    // checkpoints laid so far stay, and the next call goes on from them.
    std::optional<qint64> column(qint64 lineStart, qint64 position, const Reader &read,
        qint64 budget = std::numeric_limits<qint64>::max());

    // A change of the text at `position`: checkpoints at or after it go.
    void textEdited(qint64 position);
    // Forgets everything (a new text).
    void clear();

    qsizetype checkpointCount() const { return qsizetype(checkpoints_.size()); }

private:
    struct Checkpoint
    {
        qint64 position;
        qint64 clusters; // from the line's start to position
    };

    qint64 lineStart_ = -1;
    std::vector<Checkpoint> checkpoints_; // increasing positions, all after lineStart_
};

} // namespace corvid
