// LineCheckpoints: the checkpoints a scanner left along one line, in order, and what edits do
// to them. Shared by LineCells and LineColouring, whose `Mark` holds at least `offset` (and
// `cells` for LineCells) besides what its scanner needs to resume there.
//
// Checkpoints before an edit stay exact; those inside the replaced bytes go; those after it are
// shifted and stale until a scan passes them again. The exact ones are a prefix,
// [0, checked()); the stale ones come in runs, each starting after an edit, so that checking the
// first checkpoint of a run (the scanner's state there is the same again, shifted) vouches for
// the whole run: every edit that touched it lies before that first checkpoint. The checkpoints
// after the latest edit (the tail) are shifted lazily: another edit at the same place, as typing
// makes, is O(1); an edit elsewhere applies the shift first, O(checkpoints after the edit).
//
//   LineCheckpoints<Mark> marks;
//   marks.use(lineStart);                           // another line: starts over
//   const std::ptrdiff_t at = marks.lastChecked(x); // -1: from the line's start
//   const std::size_t where = marks.offset(at);     // never marks.at(at).offset
//   marks.edited(offset, removed, inserted);
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace corvid {

template<class Mark>
class LineCheckpoints
{
public:
    std::size_t lineStart() const { return lineStart_; }
    bool known() const { return known_; }
    std::size_t size() const { return marks_.size(); }
    // Checkpoints [0, checked()) are exact.
    std::size_t checked() const { return runs_.empty() ? marks_.size() : runs_.front(); }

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
        marks_.clear();
        runs_.clear();
        tail_ = none;
        shift_ = 0;
        cellShift_ = 0;
    }

    // What a checkpoint holds beyond its place (its stored offset and cells are not its own).
    Mark &at(std::size_t i) { return marks_[i]; }
    const Mark &at(std::size_t i) const { return marks_[i]; }
    std::size_t offset(std::size_t i) const { return marks_[i].offset + (i >= tail_ ? shift_ : 0); }
    std::size_t cells(std::size_t i) const
    {
        return marks_[i].cells + (i >= tail_ ? cellShift_ : 0);
    }

    // Puts an exact checkpoint at index `index`, at `mark.offset` with `mark.cells` as they are
    // now; all before it must be exact. In the middle, as where typing or a paste made a long
    // stretch without any, it costs O(checkpoints after it).
    void place(std::size_t index, Mark mark)
    {
        if (tail_ != none && index > tail_) {
            mark.offset -= shift_;
            if constexpr (requires { mark.cells; })
                mark.cells -= cellShift_;
        } else if (tail_ != none) {
            ++tail_;
        }
        for (std::size_t &run : runs_)
            run += run >= index ? 1 : 0;
        marks_.insert(marks_.begin() + static_cast<std::ptrdiff_t>(index), mark);
    }

    // The first stale checkpoint is exact again, and with it the rest of its run.
    void checkedRun() { runs_.erase(runs_.begin()); }
    // The first stale checkpoint is exact again (it was rewritten), the rest of its run not.
    void checkedOne()
    {
        const std::size_t next = runs_.front() + 1;
        if (next == marks_.size() || (runs_.size() > 1 && runs_[1] == next))
            runs_.erase(runs_.begin());
        else
            runs_.front() = next;
    }

    // The cells from checkpoint `index` on are off by `delta` (a multiple of a tab stop).
    void shiftCells(std::size_t index, std::size_t delta)
    {
        if (index == tail_) {
            cellShift_ += delta;
            return;
        }
        for (std::size_t i = index; i < marks_.size(); ++i)
            marks_[i].cells += delta;
    }

    // Drops the checkpoints from `index` on.
    void truncate(std::size_t index)
    {
        marks_.resize(std::min(index, marks_.size()));
        std::erase_if(runs_, [&](std::size_t run) { return run >= marks_.size(); });
    }

    // The first checkpoint among [0, end) whose offset is past `offset`.
    std::size_t after(std::size_t offset, std::size_t end) const
    {
        std::size_t low = 0;
        while (low < end) {
            const std::size_t middle = low + (end - low) / 2;
            if (this->offset(middle) <= offset)
                low = middle + 1;
            else
                end = middle;
        }
        return low;
    }

    // The last exact checkpoint at or before `offset`, -1 for none.
    std::ptrdiff_t lastChecked(std::size_t offset) const
    {
        return static_cast<std::ptrdiff_t>(after(offset, checked())) - 1;
    }

    // At `offset`, `removed` bytes became `inserted`. Returns the index of the first
    // checkpoint after the edit.
    std::size_t edited(std::size_t offset, std::size_t removed, std::size_t inserted)
    {
        if (!known_)
            return 0;
        if (offset < lineStart_) {
            clear();
            return 0;
        }
        const std::size_t first = after(offset, marks_.size());
        std::size_t kept = first;
        while (kept < marks_.size() && this->offset(kept) < offset + removed)
            ++kept;
        if (first != tail_ || kept != first) {
            settle();
            marks_.erase(marks_.begin() + static_cast<std::ptrdiff_t>(first),
                marks_.begin() + static_cast<std::ptrdiff_t>(kept));
            const std::size_t gone = kept - first;
            for (std::size_t &run : runs_)
                run = run >= kept ? run - gone : std::min(run, first);
            runs_.erase(std::unique(runs_.begin(), runs_.end()), runs_.end());
            std::erase_if(runs_, [&](std::size_t run) { return run >= marks_.size(); });
            tail_ = first;
        }
        shift_ += inserted - removed; // modulo 2^64, as offsets subtract it back
        // A new run starts after the edit, splitting the one it falls in.
        if (first < marks_.size()) {
            const auto at = std::lower_bound(runs_.begin(), runs_.end(), first);
            if (at == runs_.end() || *at != first)
                runs_.insert(at, first);
        }
        return first;
    }

private:
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

    // Applies the tail's shift to its checkpoints.
    void settle()
    {
        for (std::size_t i = tail_; i < marks_.size(); ++i) {
            marks_[i].offset += shift_;
            if constexpr (requires { marks_[i].cells; })
                marks_[i].cells += cellShift_;
        }
        tail_ = none;
        shift_ = 0;
        cellShift_ = 0;
    }

    std::vector<Mark> marks_; // after the line's start, in order
    std::vector<std::size_t> runs_; // where the runs of stale checkpoints start, in order
    std::size_t lineStart_ = 0;
    bool known_ = false;
    std::size_t tail_ = none; // the checkpoints from here on are shifted by shift_, cellShift_
    std::size_t shift_ = 0;
    std::size_t cellShift_ = 0;
};

} // namespace corvid
