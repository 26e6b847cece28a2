// LineCheckpoints: the checkpoints a line's scanner left along one line, in order, and what an
// edit does to them. Shared by LineCells and LineColouring, which differ in what a checkpoint
// holds (a `Mark` with at least `offset` and `stale`).
//
// Checkpoints before an edit stay exact; those inside the replaced bytes go; those after it are
// shifted and stale (numbered by the edit) until the scanner passes them again and checks them.
// Stale numbers never decrease along the line, so the exact ones are a prefix, [0, checked),
// and a run with one number is the checkpoints one edit left behind.
//
//   LineCheckpoints<Mark> marks;
//   marks.use(lineStart);                              // another line: starts over
//   const std::ptrdiff_t at = marks.lastChecked(offset); // -1: from the line's start
//   marks.edited(offset, removed, inserted, [&](Mark &mark) { /* its own positions */ });
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvid {

template<class Mark>
class LineCheckpoints
{
public:
    std::vector<Mark> marks; // after the line's start, in order
    std::size_t checked = 0; // marks[0, checked) are exact

    std::size_t lineStart() const { return lineStart_; }
    bool known() const { return known_; }

    // Keeps the checkpoints if they are of the line at `lineStart`, else starts over.
    void use(std::size_t lineStart)
    {
        if (known_ && lineStart == lineStart_)
            return;
        clear();
        lineStart_ = lineStart;
        known_ = true;
    }

    void clear()
    {
        known_ = false;
        marks.clear();
        checked = 0;
    }

    // The last exact checkpoint at or before `offset`, -1 for none.
    std::ptrdiff_t lastChecked(std::size_t offset) const
    {
        const auto end = marks.begin() + static_cast<std::ptrdiff_t>(checked);
        const auto after = std::upper_bound(marks.begin(), end, offset,
            [](std::size_t at, const Mark &mark) { return at < mark.offset; });
        return (after - marks.begin()) - 1;
    }

    // At `offset`, `removed` bytes became `inserted`: `moved(mark)` shifts what else a mark
    // after the edit holds. Returns the index of the first checkpoint after the edit.
    template<class Moved>
    std::size_t edited(std::size_t offset, std::size_t removed, std::size_t inserted, Moved moved)
    {
        if (!known_)
            return 0;
        if (offset < lineStart_) {
            clear();
            return 0;
        }
        const auto first = std::upper_bound(marks.begin(), marks.end(), offset,
            [](std::size_t at, const Mark &mark) { return at < mark.offset; });
        const auto kept = std::lower_bound(first, marks.end(), offset + removed,
            [](const Mark &mark, std::size_t at) { return mark.offset < at; });
        const auto index = static_cast<std::size_t>(first - marks.begin());
        marks.erase(first, kept);
        ++edits_;
        for (std::size_t i = index; i < marks.size(); ++i) {
            marks[i].offset = marks[i].offset - removed + inserted;
            marks[i].stale = edits_;
            moved(marks[i]);
        }
        checked = std::min(checked, index);
        return index;
    }

    // The stale run starting at `index` is exact again.
    void checkedRun(std::size_t index)
    {
        const std::uint32_t stale = marks[index].stale;
        std::size_t i = index;
        for (; i < marks.size() && marks[i].stale == stale; ++i)
            marks[i].stale = 0;
        checked = std::max(checked, i);
    }

private:
    std::size_t lineStart_ = 0;
    bool known_ = false;
    std::uint32_t edits_ = 0;
};

} // namespace corvid
