/*
 * Converts between byte offsets and grid cells along one line of UTF-8 text. A query first ties
 * the cache to its line, then lets a standing assumption answer if it can, and otherwise brings
 * the stale checkpoints it needs up to date and scans on from the nearest exact one. The scan
 * feeds the snapshot's chunks to a scanner that adds up code point widths, and lays new
 * checkpoints as it passes. Counts based on an assumption are kept out of the checkpoints, so an
 * estimate can be dropped or replaced without spoiling exact ones. The widest-line search uses the
 * same scanner but keeps no state between calls.
 */
#include "text/store/LineCells.h"

#include "text/store/ByteWords.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string_view>

namespace corvid {

namespace {

// Serves both as a stop cell that is not reached and as "no event ahead" in scan().
constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
using bytewords::hasByte;
using bytewords::highBits;
using bytewords::load;

std::size_t cellsOfAboveAscii(char32_t c)
{
    if (c < 0xa0)
        return 1; // C1 controls, drawn as a symbol
    // Zero width is decided before East Asian width because some code points have both: U+3099, a
    // combining kana mark, is Wide but must add nothing to its base.
    const auto category = u_charType(static_cast<UChar32>(c));
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK
        || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
        return 0;
    const auto width = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
    if (width == U_EA_WIDE || width == U_EA_FULLWIDTH
        || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION))
        return 2;
    return 1;
}

// The cells of the basic plane looked up once: ICU's property lookups cost more than the scan.
std::size_t cellsOfWide(char32_t c)
{
    // Built on the first call; initialization of a function's static is thread-safe, so a worker
    // and a view may both get here first. Widths are 0 to 2, so a byte each is enough.
    static const std::array<std::uint8_t, 0x10000> plane = [] {
        std::array<std::uint8_t, 0x10000> table {};
        for (char32_t u = 0; u < 0x10000; ++u)
            table[u] = static_cast<std::uint8_t>(u < 0x80 ? 1 : cellsOfAboveAscii(u));
        return table;
    }();
    return c < 0x10000 ? plane[c] : cellsOfAboveAscii(c);
}

std::size_t tabStop(std::size_t cells, const CellRules &rules)
{
    // A tabCells of 0 is taken as 1, which keeps the modulo defined. The result is 1 to tab, never
    // 0: with tabs of 4, a tab at cell 6 takes 2 and one at cell 8 takes 4.
    const std::size_t tab = std::max<std::size_t>(rules.tabCells, 1);
    return tab - cells % tab;
}

// Decodes the code point at p (valid or not: an invalid sequence is one byte, one cell).
std::size_t decodedCells(const unsigned char *p, std::size_t length, std::size_t &bytes)
{
    std::size_t i = 0;
    UChar32 c;
    // U8_NEXT reads its first byte without looking at the length, so callers must pass at least
    // one byte. It sets c negative for an ill-formed sequence.
    U8_NEXT(p, i, length, c);
    bytes = i;
    return c < 0 ? 1 : cellsOfWide(static_cast<char32_t>(c));
}

// Counts cells over a run of bytes fed chunk by chunk, holding a code point split between two
// chunks until its last byte arrives.
class CellScanner
{
public:
    CellScanner(const CellRules &rules, std::size_t cells) : rules_(rules), cells_(cells) { }

    std::size_t cells() const { return cells_; }
    void restart() { cells_ = 0; }
    // Non-zero while the bytes consumed end inside a code point whose width is not yet in cells();
    // offset and cells do not match then, and no checkpoint may be laid.
    std::size_t carried() const { return carry_; }

    // Advances over [p, end), stopping before a code point whose cell span holds `stopCell`.
    // Returns the bytes used; `stopped` tells a stop before a code point.
    std::size_t run(
        const unsigned char *p, const unsigned char *end, std::size_t stopCell, bool &stopped)
    {
        const unsigned char *const begin = p;
        stopped = false;
        pending_ = 0;
        // Finish the code point left over from the previous chunk before reading anything else. It
        // may take several calls if chunks are very short.
        if (carry_ != 0) {
            while (carry_ < need_ && carry_ < sizeof bytes_ && p < end)
                bytes_[carry_++] = *p++;
            if (carry_ < need_)
                return static_cast<std::size_t>(p - begin);
            std::size_t used;
            const std::size_t w = decodedCells(bytes_, need_, used);
            // A code point of no width never causes a stop, so combining marks stay with the base
            // before them: with stopCell 5, the scan passes five letters and an accent after the
            // fifth, and stops at the next letter.
            if (w != 0 && cells_ + w > stopCell) {
                // Stopped before it: its bytes are handed back.
                stopped = true;
                const std::size_t taken = static_cast<std::size_t>(p - begin);
                // The caller's position already includes the bytes from earlier chunks. If two
                // bytes of a three-byte code point came before and one was taken here, pending_ is
                // 2 and the caller steps back 2 to reach its lead byte.
                pending_ = need_ - taken; // bytes of it before this chunk
                carry_ = 0;
                return 0;
            }
            cells_ += w;
            carry_ = 0;
        }
        while (p < end) {
            // Eight plain ASCII bytes are eight cells, so the word can be added whole if all eight
            // fit before stopCell. A tab or a byte above ASCII leaves the loop; the code below
            // handles one code point, then this is tried again.
            while (end - p >= 8 && cells_ + 8 <= stopCell) {
                const std::uint64_t word = load(p);
                if ((word & highBits) != 0 || hasByte(word, '\t'))
                    break;
                p += 8;
                cells_ += 8;
            }
            if (p == end)
                break;
            const unsigned char b = *p;
            if (b < 0x80) {
                const std::size_t w = b == '\t' ? tabStop(cells_, rules_) : 1;
                // With tabs of 4, a tab at cell 6 covers cells 6 and 7: stopCell 7 stops before
                // it, stopCell 8 lets it through.
                if (cells_ + w > stopCell) {
                    stopped = true;
                    break;
                }
                cells_ += w;
                ++p;
                continue;
            }
            // The lead byte alone gives the length, 1 to 4; a byte that cannot lead a sequence
            // gives 1 and so is never held back as split.
            const std::size_t length = 1 + static_cast<std::size_t>(U8_COUNT_TRAIL_BYTES(b));
            if (static_cast<std::size_t>(end - p) < length) {
                // Split between chunks: keep its first bytes for the next.
                need_ = length;
                while (p < end && carry_ < sizeof bytes_)
                    bytes_[carry_++] = *p++;
                break;
            }
            std::size_t used;
            const std::size_t w = decodedCells(p, static_cast<std::size_t>(end - p), used);
            if (w != 0 && cells_ + w > stopCell) {
                stopped = true;
                break;
            }
            cells_ += w;
            p += used;
        }
        // Bytes put aside in bytes_ count as used here, although their cells are added only by a
        // later call.
        return static_cast<std::size_t>(p - begin);
    }

    // Bytes of a split code point that came before the chunk where the scan stopped before it.
    std::size_t pending() const { return pending_; }

private:
    // Held by reference, so the rules must outlive the scanner.
    const CellRules &rules_;
    std::size_t cells_;
    unsigned char bytes_[4] = {};
    std::size_t carry_ = 0;
    // Full length of the carried code point; meaningful only while carry_ is not 0.
    std::size_t need_ = 0;
    std::size_t pending_ = 0;
};

} // namespace

std::size_t cellsOf(char32_t codePoint, std::size_t column, const CellRules &rules)
{
    // The tab must be caught here, as the width table has no column to work from and gives every
    // ASCII code point 1.
    if (codePoint == U'\t')
        return tabStop(column, rules);
    return codePoint < 0x80 ? 1 : cellsOfWide(codePoint);
}

std::size_t longestLineCells(const TextSnapshot &text, std::stop_token stop, const CellRules &rules)
{
    constexpr std::size_t slice = 1 << 20; // bytes between looks at `stop`
    std::size_t longest = 0;
    CellScanner scanner(rules, 0);
    for (std::string_view chunk : text.chunks(0, text.size())) {
        const auto *p = reinterpret_cast<const unsigned char *>(chunk.data());
        const auto *const end = p + chunk.size();
        while (p < end) {
            if (stop.stop_requested())
                return std::max(longest, scanner.cells());
            // A chunk may be far longer than a slice, so it is cut up to keep the wait after a
            // stop request short. A code point cut by the slice's end is carried by the scanner
            // into the next one.
            const auto *const sliceEnd = p + std::min<std::size_t>(slice, end - p);
            while (p < sliceEnd) {
                const auto *lineFeed = static_cast<const unsigned char *>(
                    std::memchr(p, '\n', static_cast<std::size_t>(sliceEnd - p)));
                const auto *const stretchEnd = lineFeed ? lineFeed : sliceEnd;
                bool stopped;
                // With no stop cell the scanner uses the whole stretch, so its return value is not
                // needed. The line feed itself is left out of the count.
                scanner.run(p, stretchEnd, none, stopped);
                p = stretchEnd;
                if (lineFeed) {
                    longest = std::max(longest, scanner.cells());
                    scanner.restart();
                    ++p;
                }
            }
        }
    }
    // The last line has no line feed to record it, so it is compared here.
    return std::max(longest, scanner.cells());
}

void LineCells::clear()
{
    marks_.clear();
    assumed_.reset();
}

std::size_t LineCells::scan(const TextSnapshot &text, std::size_t from, std::size_t &cells,
    std::size_t to, std::size_t stopCell, bool lay)
{
    to = std::min(to, text.size());
    // Nothing to scan: `cells` stays as the caller set it, which is right for `from`.
    if (to <= from)
        return from;
    // A mark every `spacing` bytes, laid before the next one when the gap is longer (a paste, a
    // long run of typing), while the marks passed are exact.
    std::size_t next = marks_.after(from, marks_.size());
    std::size_t lastMark = from;
    // The next offset where the scan must pause: an existing mark to pass, or the place where a
    // new one is due. From 0 with a mark at 3000, it pauses at 3000 and then at 7096. Without
    // laying there is no pause, and chunks are scanned whole.
    const auto nextEvent = [&] {
        if (!lay)
            return none;
        const std::size_t at = lastMark + spacing;
        return next < marks_.size() ? std::min(at, marks_.offset(next)) : at;
    };
    std::size_t event = nextEvent();
    CellScanner scanner(rules_, cells);
    std::size_t pos = from;
    for (std::string_view chunk : text.chunks(from, to - from)) {
        const auto *p = reinterpret_cast<const unsigned char *>(chunk.data());
        const auto *const end = p + chunk.size();
        while (p < end) {
            const auto *limit = event <= pos || event == none
                ? end
                : p + std::min<std::size_t>(end - p, event - pos);
            while (limit < end && (*limit & 0xC0) == 0x80)
                ++limit; // marks go at code point boundaries
            bool stopped;
            const std::size_t used = scanner.run(p, limit, stopCell, stopped);
            if (stopped) {
                cells = scanner.cells();
                // pending() is 0 unless the stop fell on a code point begun in an earlier chunk.
                return pos + used - scanner.pending();
            }
            p += used;
            pos += used;
            // Either the position is inside a split code point, or the chunk ended before the
            // event.
            if (scanner.carried() != 0 || pos < event)
                continue;
            while (next < marks_.size() && marks_.offset(next) <= pos) {
                // Passing a mark: laying goes on after it only if it is exact.
                lay = lay && next < marks_.checked();
                lastMark = marks_.offset(next++);
            }
            // The pause may have been only for an existing mark, so the distance is tested again;
            // a mark just passed has reset lastMark, so none is laid twice at one offset.
            if (lay && pos >= lastMark + spacing) {
                marks_.place(next++, {pos, scanner.cells()});
                lastMark = pos;
            }
            event = nextEvent();
        }
    }
    cells = scanner.cells();
    return pos;
}

// Recounts from the exact mark before `index`, or the line's start, to the mark at `index`, which
// must be the first stale one.
void LineCells::check(const TextSnapshot &text, std::size_t index)
{
    const std::size_t from = index == 0 ? marks_.lineStart() : marks_.offset(index - 1);
    std::size_t cells = index == 0 ? 0 : marks_.cells(index - 1);
    // Laying is off so that no mark is inserted and `index` keeps its meaning.
    scan(text, from, cells, marks_.offset(index), none, false);
    const std::size_t delta = cells - marks_.cells(index);
    const auto tab = static_cast<std::ptrdiff_t>(std::max<std::size_t>(rules_.tabCells, 1));
    // A tab after the edit absorbs part of an uneven change, so later marks cannot be moved by one
    // amount. With tabs of 4, four letters inserted give 4 and the marks move; one letter gives 1
    // and they go. The test is signed because a negative delta has wrapped, and its unsigned
    // remainder would be wrong for tabs of 3.
    if (static_cast<std::ptrdiff_t>(delta) % tab != 0) {
        marks_.truncate(index);
        return;
    }
    // The edit moved every cell after it by the same count, tab stops included; later edits'
    // runs are checked against that too when their turn comes.
    marks_.shiftCells(index, delta);
    marks_.checkedRun();
}

std::ptrdiff_t LineCells::checkedUpTo(const TextSnapshot &text, std::size_t offset)
{
    // Each check() either makes a run exact or drops everything from the mark on, so the loop
    // ends.
    while (marks_.checked() < marks_.size() && marks_.offset(marks_.checked()) <= offset)
        check(text, marks_.checked());
    return marks_.lastChecked(offset);
}

void LineCells::useLine(std::size_t lineStart)
{
    // Must come before marks_.use(), which overwrites the line start compared here.
    if (!marks_.known() || marks_.lineStart() != lineStart)
        assumed_.reset();
    marks_.use(lineStart);
}

std::size_t LineCells::cellsBefore(
    const TextSnapshot &text, std::size_t lineStart, std::size_t offset)
{
    useLine(lineStart);
    if (offset <= lineStart)
        return 0;
    if (const auto cells = assumedCells(text, offset))
        return *cells;
    const std::ptrdiff_t at = checkedUpTo(text, offset);
    const Checkpoint from = at < 0 ? Checkpoint {lineStart, 0} : checkpoint(std::size_t(at));
    std::size_t cells = from.cells;
    // Only `cells` matters here, and the marks laid on the way shorten later queries.
    scan(text, from.offset, cells, offset, none, true);
    return cells;
}

std::size_t LineCells::offsetAtCell(const TextSnapshot &text, std::size_t lineStart,
    std::size_t lineEnd, std::size_t cell, std::size_t *cellStart)
{
    useLine(lineStart);
    if (const auto at = assumedOffset(text, lineEnd, cell, cellStart))
        return *at;
    // Cells grow along the line: the stale marks that may come before `cell` are checked.
    while (marks_.checked() < marks_.size() && marks_.offset(marks_.checked()) <= lineEnd
        && (marks_.checked() == 0 || marks_.cells(marks_.checked() - 1) <= cell))
        check(text, marks_.checked());
    // The last exact mark with at most `cell` cells before it.
    std::size_t low = 0;
    std::size_t high = marks_.checked();
    // Cells never decrease from one exact mark to the next, so a binary search works; among marks
    // with equal cells it finds the last.
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (marks_.cells(middle) <= cell)
            low = middle + 1;
        else
            high = middle;
    }
    Checkpoint from {lineStart, 0};
    // A mark past lineEnd is passed over: scan() would return its offset unchanged, outside the
    // line.
    if (low > 0 && marks_.offset(low - 1) <= lineEnd)
        from = checkpoint(low - 1);
    std::size_t cells = from.cells;
    // For "a", tab, "b" with tabs of 4 and cell 2, the scan passes "a", finds that the tab would
    // reach 4, and returns the tab's offset with `cells` 1. Past the end it returns lineEnd with
    // the cells of the whole line.
    const std::size_t at = scan(text, from.offset, cells, lineEnd, cell, true);
    if (cellStart)
        *cellStart = cells;
    return at;
}

LineCells::Checkpoint LineCells::checkpoint(std::size_t index) const
{
    // Read through the accessors, as marks after the latest edit are stored without their pending
    // shift.
    return {marks_.offset(index), marks_.cells(index)};
}

LineCells::Checkpoint LineCells::checkpointBefore(std::size_t lineStart, std::size_t offset) const
{
    if (!marks_.known() || lineStart != marks_.lineStart())
        return {lineStart, 0};
    // Stale marks are ignored rather than checked, which keeps this const and free of scanning.
    const std::ptrdiff_t at = marks_.lastChecked(offset);
    return at < 0 ? Checkpoint {lineStart, 0} : checkpoint(std::size_t(at));
}

std::size_t LineCells::scanBefore(std::size_t lineStart, std::size_t offset) const
{
    if (assumed_ && marks_.lineStart() == lineStart && offset >= assumed_->offset)
        return offset - assumed_->offset;
    const Checkpoint from = checkpointBefore(lineStart, offset);
    return offset > from.offset ? offset - from.offset : 0;
}

void LineCells::assume(
    std::size_t lineStart, std::size_t offset, std::size_t cells, std::size_t reach)
{
    useLine(lineStart);
    // Kept at or after lineStart so that distances back to the line's start cannot wrap.
    assumed_ = Checkpoint {std::max(offset, lineStart), cells};
    reach_ = reach;
}

std::optional<std::size_t> LineCells::assumedCells(const TextSnapshot &text, std::size_t offset)
{
    if (!assumed_)
        return std::nullopt;
    const Checkpoint assumed = *assumed_;
    if (offset >= assumed.offset) {
        std::size_t cells = assumed.cells;
        // Counts from an estimate must not become marks, so laying is off.
        scan(text, assumed.offset, cells, offset, none, false);
        return cells;
    }
    // Close enough to an exact mark: returning nothing makes cellsBefore() count exactly.
    if (offset - checkpointBefore(marks_.lineStart(), offset).offset <= reach_)
        return std::nullopt;
    const std::size_t before = assumed.offset - offset;
    // Assumed 1000000 cells at byte 1000000, byte 900000 gets 900000. The result stops at 0 where
    // the bytes between outnumber the assumed cells.
    return assumed.cells > before ? assumed.cells - before : 0;
}

std::optional<std::size_t> LineCells::assumedOffset(
    const TextSnapshot &text, std::size_t lineEnd, std::size_t cell, std::size_t *cellStart)
{
    if (!assumed_ || assumed_->offset > lineEnd)
        return std::nullopt;
    const Checkpoint assumed = *assumed_;
    const std::size_t lineStart = marks_.lineStart();
    if (cell >= assumed.cells) {
        std::size_t cells = assumed.cells;
        const std::size_t at = scan(text, assumed.offset, cells, lineEnd, cell, false);
        if (cellStart)
            *cellStart = cells;
        return at;
    }
    // Before the assumed place, a byte a cell, where counting exactly would reach too far.
    const std::size_t back = std::min(assumed.cells - cell, assumed.offset - lineStart);
    std::size_t at = assumed.offset - back;
    // Within reach of an exact mark the caller's own search takes over.
    if (at - checkpointBefore(lineStart, at).offset <= reach_)
        return std::nullopt;
    // A byte-a-cell step can land inside a code point; back up to its lead byte, so that the
    // result is a boundary.
    while (at > lineStart && (text.byteAt(at) & 0xC0) == 0x80)
        --at;
    if (cellStart) {
        const std::size_t before = assumed.offset - at;
        *cellStart = assumed.cells > before ? assumed.cells - before : 0;
    }
    return at;
}

LineCells LineCells::counted(
    const TextSnapshot &text, std::size_t lineStart, std::size_t offset) const
{
    LineCells exact = *this;
    // With the assumption left in place, cellsBefore() could answer from it and lay no marks, and
    // the marks are what this call is for.
    exact.assumed_.reset();
    exact.cellsBefore(text, lineStart, offset);
    return exact;
}

std::ptrdiff_t LineCells::adopt(const TextSnapshot &text, LineCells exact)
{
    // Saved first, as the assignment below replaces the whole object.
    const std::optional<Checkpoint> assumed = assumed_;
    exact.assumed_.reset();
    *this = std::move(exact);
    if (!assumed)
        return 0;
    const std::size_t cells = cellsBefore(text, marks_.lineStart(), assumed->offset);
    // Negative when the estimate was too high: 5000 assumed and 4800 counted give -200.
    return static_cast<std::ptrdiff_t>(cells) - static_cast<std::ptrdiff_t>(assumed->cells);
}

void LineCells::edited(std::size_t offset, std::size_t removed, std::size_t inserted)
{
    // Runs first because an edit before the line's start makes it forget the line, which known()
    // then reports. Otherwise an assumed place at 1000 moves to 1020 when 10 bytes at 200 become
    // 30, and to 990 when 20 bytes from 990 are replaced; its cells stay as assumed.
    marks_.edited(offset, removed, inserted);
    if (!marks_.known()) {
        assumed_.reset();
    } else if (assumed_ && offset < assumed_->offset) {
        // Still an estimate: the place keeps to its bytes, or the edit's start within them.
        assumed_->offset
            = offset + removed <= assumed_->offset ? assumed_->offset - removed + inserted : offset;
    }
}

} // namespace corvid
