// LineCells: horizontal positions along one line, in cells of the view's monospaced grid.
//
// A code point takes 0, 1 or 2 cells (cellsOf); a tab runs to the next multiple of tabCells.
// Counting cells to a place far along a long line is a scan, so LineCells lays checkpoints
// (offset and cells) every `spacing` bytes as far as it has been asked, and later queries scan
// from the nearest one: at most `spacing` bytes once the checkpoints before them exist. The first
// query at the end of a 100 MB line is one pass, ASCII runs counted eight bytes at a time.
//
// Offsets are byte offsets of the snapshot at code point boundaries; a line is
// [lineStart, lineEnd) as TextSnapshot::lineStart/lineEnd give it, so the CR of a CR LF is
// content (one cell, the view draws a symbol). One LineCells caches one line: asked about
// another lineStart it starts over. After an edit within the line call edited() (for an edit
// that adds or removes a line feed, clear()): checkpoints before the edit stay, those after it
// are shifted, and checked lazily by the next query that passes them.
//
//   LineCells cells;
//   const std::size_t start = text.lineStart(line);
//   const std::size_t x = cells.cellsBefore(text, start, caret);
//   const std::size_t hit = cells.offsetAtCell(text, start, text.lineEnd(line), column);
//   const LineCells::Checkpoint from = cells.checkpointBefore(start, firstVisibleOffset);
//
// A place far along a line can be shown before its cells are counted: assume() takes the cells
// there to be an estimate, queries near it count from it, and a worker counts the line exactly
// (counted()) for adopt(), which says by how many cells the estimate was off.
//
//   const LineCells::Checkpoint known = cells.checkpointBefore(start, far);
//   cells.assume(start, far, known.cells + (far - known.offset), 1 << 20); // a byte a cell
//   worker: LineCells exact = copy.counted(text, start, far);
//   const std::ptrdiff_t off = cells.adopt(text, std::move(exact)); // scroll by it
#pragma once

#include "text/store/LineCheckpoints.h"
#include "text/store/TextSnapshot.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

namespace corvid {

// How many cells a code point takes where the view draws it.
struct CellRules
{
    std::size_t tabCells = 4;
};

// Cells of one code point at cell position `column` (for tabs): a tab runs to the next multiple
// of tabCells; combining marks (Mn, Me), ZWJ/ZWNJ, variation selectors and the other
// default-ignorables take 0; East Asian Wide or Fullwidth, and emoji presentation, take 2; C0
// controls other than tab, DEL and C1 controls (drawn as a visible symbol) take 1, as does
// everything else.
std::size_t cellsOf(char32_t codePoint, std::size_t column, const CellRules &rules = {});

// The most cells of any line of `text` (for the horizontal scroll bar's range): one pass over
// the whole text, for a worker. When `stop` is requested it returns what it has found so far.
std::size_t longestLineCells(
    const TextSnapshot &text, std::stop_token stop, const CellRules &rules = {});

class LineCells
{
public:
    static constexpr std::size_t spacing = 4096;

    LineCells() = default;
    explicit LineCells(const CellRules &rules) : rules_(rules) { }

    // Cells in [lineStart, offset).
    std::size_t cellsBefore(const TextSnapshot &text, std::size_t lineStart, std::size_t offset);
    // The code point boundary in [lineStart, lineEnd] whose cell span holds `cell` (its start),
    // or lineEnd past the end; `cellStart` (if non-null) gets the cells before that boundary.
    std::size_t offsetAtCell(const TextSnapshot &text, std::size_t lineStart, std::size_t lineEnd,
        std::size_t cell, std::size_t *cellStart = nullptr);

    // The nearest known checkpoint at or before `offset` (or lineStart): where a view may start
    // laying out a stretch, with its cells. Never scans.
    struct Checkpoint
    {
        std::size_t offset = 0;
        std::size_t cells = 0;
    };
    Checkpoint checkpointBefore(std::size_t lineStart, std::size_t offset) const;

    // The bytes a query at `offset` would scan, from checkpointBefore or the assumed place.
    std::size_t scanBefore(std::size_t lineStart, std::size_t offset) const;

    // Until adopt(), the cells before `offset` (a code point boundary of the line at
    // `lineStart`) are taken to be `cells`; queries at or after it count from there, and those
    // before it whose scan would pass `reach` bytes take each byte before it as one cell.
    void assume(std::size_t lineStart, std::size_t offset, std::size_t cells, std::size_t reach);
    std::optional<Checkpoint> assumed() const { return assumed_; }
    // Queries count exactly again (a view showing a place it counted exactly).
    void dropAssumption() { assumed_.reset(); }
    // A copy without the assumption that has counted the line up to `offset`: for a worker.
    LineCells counted(const TextSnapshot &text, std::size_t lineStart, std::size_t offset) const;
    // Takes `exact` (counted() of the same text and line) and drops the assumption. Returns the
    // exact cells at the assumed place less the assumed ones (0 without an assumption).
    std::ptrdiff_t adopt(const TextSnapshot &text, LineCells exact);

    // The line was edited: at `offset`, `removed` bytes were replaced by `inserted` bytes, all
    // within the line. Checkpoints before the edit stay; those after it are shifted, and the
    // next query that needs them checks the cells at the first: a change by a multiple of
    // tabCells moves them all, any other drops them. Another edit where the last one was (typing)
    // is O(1); one elsewhere O(checkpoints after it).
    void edited(std::size_t offset, std::size_t removed, std::size_t inserted);
    void clear();

private:
    struct Mark
    {
        std::size_t offset = 0;
        std::size_t cells = 0;
    };

    // Starts over, the assumption too, for another line.
    void useLine(std::size_t lineStart);
    // The last checked mark at or before `offset` (checking stale ones on the way), -1 for none.
    std::ptrdiff_t checkedUpTo(const TextSnapshot &text, std::size_t offset);
    void check(const TextSnapshot &text, std::size_t index);
    Checkpoint checkpoint(std::size_t index) const;
    // Scans from (from, cells) towards `to`, laying marks on the way if `lay`; stops before the
    // code point whose cells would pass `stopCell`. Returns the offset reached, updates `cells`.
    std::size_t scan(const TextSnapshot &text, std::size_t from, std::size_t &cells, std::size_t to,
        std::size_t stopCell, bool lay);

    // A query answered from the assumption, if it is one.
    std::optional<std::size_t> assumedCells(const TextSnapshot &text, std::size_t offset);
    std::optional<std::size_t> assumedOffset(
        const TextSnapshot &text, std::size_t lineEnd, std::size_t cell, std::size_t *cellStart);

    CellRules rules_;
    LineCheckpoints<Mark> marks_;
    std::optional<Checkpoint> assumed_;
    std::size_t reach_ = 0;
};

} // namespace corvid
