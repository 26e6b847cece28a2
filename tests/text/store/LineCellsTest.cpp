/*
 * Compares the cell counts that `LineCells` gives for a line with a slow recount of the same
 * bytes. `referenceCells` decodes the line from its start and asks `cellsOf` about each code
 * point, so the other counts rest on the table test of that function. `expectMatches` asks in both
 * directions, offset to cell and cell to offset, and checks the checkpoints too. Store and counter
 * are not linked: after a store change, `edited` gets the same place and byte counts before the
 * next query. Offsets passed to the counter start at the text, indexes into the reference at the
 * line.
 */
#include "text/store/LineCells.h"

#include "text/store/TextStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <stop_token>
#include <string>
#include <vector>

using corvid::CellRules;
using corvid::LineCells;
using corvid::TextSnapshot;
using corvid::TextStore;

namespace {

TEST(CellsOf, Table)
{
    struct Case
    {
        char32_t codePoint;
        // Cells already used on the line before the code point. They decide a tab's width: at
        // column 6 it takes 2 and ends on the stop at 8, while at column 4 it already stands on a
        // stop and takes a full 4.
        std::size_t column;
        std::size_t cells;
    };
    const Case cases[] = {
        {U'a', 0, 1},
        {U' ', 7, 1},
        {U'\t', 0, 4},
        {U'\t', 1, 3},
        {U'\t', 3, 1},
        {U'\t', 4, 4},
        {U'\t', 6, 2},
        {U'\u00E9', 0, 1}, // é precomposed
        {U'\u0301', 1, 0}, // the combining acute of e + U+0301
        {U'\u20DD', 1, 0}, // enclosing circle
        {U'\u200D', 0, 0}, // ZWJ
        {U'\u200C', 0, 0}, // ZWNJ
        {U'\uFE0F', 0, 0}, // variation selector
        {U'\u4E2D', 0, 2}, // CJK
        {U'\uFF21', 0, 2}, // fullwidth A
        {U'\U0001F600', 0, 2}, // emoji
        {U'\u2764', 0, 1}, // a pictograph drawn as text unless a selector asks
        {U'\0', 0, 1},
        {U'\x1B', 0, 1},
        {U'\x7F', 0, 1},
        {U'\u0085', 0, 1},
        {U'\u2028', 0, 1},
        {U'\r', 0, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(corvid::cellsOf(c.codePoint, c.column), c.cells)
            << "U+" << std::hex << std::uint32_t(c.codePoint) << " at " << std::dec << c.column;
    EXPECT_EQ(corvid::cellsOf(U'\t', 5, CellRules {8}), 3u);
}

// Cells before every byte of `line`, straight from the rules: -1 inside a code point.
std::vector<std::ptrdiff_t> referenceCells(const std::string &line, const CellRules &rules = {})
{
    std::vector<std::ptrdiff_t> before(line.size() + 1, -1);
    std::size_t cells = 0;
    std::size_t i = 0;
    while (i < line.size()) {
        before[i] = std::ptrdiff_t(cells);
        const auto b = static_cast<unsigned char>(line[i]);
        // The lead byte alone gives the length, so the line has to be valid UTF-8 made of whole
        // code points, as the fragments below are.
        const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // The mask keeps only the payload bits of the lead byte. For E4 B8 AD the length is 3 and
        // the mask 0x0F, which leaves 4; the two rounds of the loop then give 0x138 and 0x4E2D.
        char32_t c = length == 1 ? b : b & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length; ++k)
            c = (c << 6) | (static_cast<unsigned char>(line[i + k]) & 0x3F);
        // The running total is also the column, so the width of a tab depends on everything before
        // it on the line.
        cells += corvid::cellsOf(c, cells, rules);
        i += length;
    }
    before[line.size()] = std::ptrdiff_t(cells);
    return before;
}

// No fragment holds a line feed, so a line built from them stays one line. Each is made of whole
// code points, so every join between two is a boundary.
const char *const fragments[] = {"a", "bc", "\t", " ", "\u00E9", "e\u0301", "\u4E2D\u6587",
    "\U0001F600", "\u2764\uFE0F", "\r", "\x01", "\u200D", "\"k\": 1, ", "0123456789"};

// Gives at least `bytes` bytes and at most 62 more: the last addition is not trimmed, because a
// cut could fall inside a code point.
std::string randomLine(std::mt19937_64 &random, std::size_t bytes)
{
    std::string line;
    while (line.size() < bytes) {
        const char *fragment = fragments[random() % std::size(fragments)];
        // Long ASCII stretches too, for the eight-byte steps.
        line += random() % 8 == 0 ? std::string(random() % 64, 'x') : std::string(fragment);
    }
    return line;
}

// The text cut into pieces at `cuts` (any byte, inside code points too), as chunks give them.
TextSnapshot cutAt(const std::string &text, std::vector<std::size_t> cuts)
{
    // This store is gone on return, so the snapshot handed back has only its pieces to hold the
    // text.
    TextStore store(std::make_shared<const std::string>(text));
    corvid::PieceRoot root = store.current().root();
    // Last cut first, because `root` keeps the left part, where the smaller offsets still mean the
    // same bytes. With "abcdef" cut at 2 and 4, the split at 4 moves "ef" to `joined`, the one at
    // 2 puts "cd" before it, and "ab" remains for the final join. A repeated cut falls at the end
    // of what is left and adds no text.
    std::sort(cuts.rbegin(), cuts.rend());
    corvid::PieceRoot joined;
    for (std::size_t cut : cuts) {
        auto [left, right] = corvid::pieces::split(root, cut);
        joined = corvid::pieces::join(right, joined);
        root = left;
    }
    return TextSnapshot(corvid::pieces::join(root, joined));
}

struct Line
{
    std::string text;
    std::size_t start;
    std::size_t end;
};

// Every boundary of the line against the reference, in an order that lays checkpoints out of
// turn: far first, then back, then random.
void expectMatches(LineCells &cells, const TextSnapshot &text, std::size_t start, std::size_t end,
    std::mt19937_64 &random, int queries)
{
    const std::string line = text.text(start, end - start);
    const auto before = referenceCells(line);
    const std::size_t total = std::size_t(before.back());
    for (int q = 0; q < queries; ++q) {
        std::size_t at = q == 0 ? line.size() : random() % (line.size() + 1);
        // Entry 0 is never negative, so stepping back stops at the start of a code point at the
        // latest there.
        while (before[at] < 0)
            --at;
        // A failed ASSERT leaves this helper only; the test that called it goes on with its next
        // step.
        ASSERT_EQ(cells.cellsBefore(text, start, start + at), std::size_t(before[at]))
            << "at " << at << " of " << line.size();
        const LineCells::Checkpoint mark = cells.checkpointBefore(start, start + at);
        ASSERT_LE(mark.offset, start + at);
        ASSERT_GE(mark.offset, start);
        // This also shows that the checkpoint stands on a boundary: inside a code point the
        // reference holds -1, which no real count equals.
        ASSERT_EQ(std::ptrdiff_t(mark.cells), before[mark.offset - start]);

        // Runs up to two past the total. From the total onwards the answer has to be the end of
        // the line.
        const std::size_t cell = random() % (total + 3);
        std::size_t expected = line.size();
        for (std::size_t i = 0; i < line.size(); ++i)
            if (before[i] >= 0 && std::size_t(before[i]) <= cell) {
                std::size_t next = i + 1;
                while (before[next] < 0)
                    ++next;
                if (std::size_t(before[next]) > cell) {
                    expected = i;
                    break;
                }
            }
        // Receives the first cell of the character found. That is less than `cell` when a later
        // cell of a tab or wide character was asked for, and the whole width when the cell lies
        // past the end.
        std::size_t cellStart = 0;
        ASSERT_EQ(cells.offsetAtCell(text, start, end, cell, &cellStart), start + expected)
            << "cell " << cell;
        ASSERT_EQ(cellStart, std::size_t(before[expected]));
    }
}

TEST(LineCells, MatchesTheRulesAcrossCheckpointsAndSplitCodePoints)
{
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        std::mt19937_64 random(seed);
        const std::string line = randomLine(random, 3 * LineCells::spacing + random() % 5000);
        // The line under test starts at byte 2, so an offset counted from the line instead of from
        // the text would show up.
        const std::string text = "{\n" + line + "\r\n}";
        std::vector<std::size_t> cuts;
        for (int i = 0; i < 400; ++i)
            cuts.push_back(1 + random() % (text.size() - 1));
        const TextSnapshot snapshot = cutAt(text, cuts);
        ASSERT_EQ(snapshot.text(), text);
        SCOPED_TRACE(seed);
        LineCells cells;
        expectMatches(cells, snapshot, snapshot.lineStart(1), snapshot.lineEnd(1), random, 60);
    }
}

TEST(LineCells, EditsKeepTheSameAnswersAsAFreshCount)
{
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        std::mt19937_64 random(seed);
        TextStore store(std::make_shared<const std::string>(
            "[\n" + randomLine(random, 4 * LineCells::spacing) + "\n]"));
        LineCells cells;
        for (int step = 0; step < 120; ++step) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step);
            {
                const TextSnapshot &text = store.current();
                expectMatches(cells, text, text.lineStart(1), text.lineEnd(1), random, 3);
            }
            // A few edits before the next query: typing runs, deletions (some across
            // checkpoints), pastes, at code point boundaries of the line.
            for (std::uint64_t edits = 1 + random() % 3; edits > 0; --edits) {
                // Bounds and reference are read again for each edit, since the edit before it may
                // have moved them.
                const TextSnapshot &text = store.current();
                const std::size_t start = text.lineStart(1);
                const std::size_t end = text.lineEnd(1);
                const auto before = referenceCells(text.text(start, end - start));
                const auto boundary = [&](std::size_t at) {
                    while (before[at] < 0)
                        --at;
                    return start + at;
                };
                std::size_t at = boundary(random() % (end - start + 1));
                if (random() % 3 == 0) {
                    for (std::uint64_t typed = random() % 6; typed > 0; --typed) {
                        const std::string key = fragments[random() % std::size(fragments)];
                        store.insert(at, key);
                        // The store changes first, then the counter is told the place, the bytes
                        // removed and the bytes added. Without this call it would answer from
                        // counts of the old bytes.
                        cells.edited(at, 0, key.size());
                        at += key.size();
                    }
                    continue;
                }
                const std::size_t reach = random() % 4 == 0 ? 9000 : 40;
                // `at` is a boundary itself, so stepping back cannot pass it and `upTo - at` does
                // not wrap below zero.
                const std::size_t upTo
                    = boundary(std::min(end - start, at - start + random() % reach));
                const std::size_t removed = random() % 3 == 0 ? upTo - at : 0;
                // Only a real removal can come with an empty insertion, which makes a plain
                // deletion. When nothing is removed, something is inserted, so each replacement
                // here has an effect to report.
                const std::string inserted = random() % 4 == 0 ? randomLine(random, 5000)
                    : removed > 0 && random() % 2
                    ? std::string()
                    : std::string(fragments[random() % std::size(fragments)]);
                store.replace(at, removed, inserted);
                cells.edited(at, removed, inserted.size());
            }
        }
        const TextSnapshot &text = store.current();
        // The edits of the last step have not been queried yet. A counter with no past gives the
        // value that the edited one has to reach.
        LineCells fresh;
        const std::size_t start = text.lineStart(1);
        const std::size_t end = text.lineEnd(1);
        EXPECT_EQ(cells.cellsBefore(text, start, end), fresh.cellsBefore(text, start, end));
    }
}

TEST(LineCells, AnotherLineStartsOver)
{
    TextStore store(std::make_shared<const std::string>("\t\tab\n\u4E2D\tc"));
    const TextSnapshot &text = store.current();
    LineCells cells;
    EXPECT_EQ(cells.cellsBefore(text, 0, 4), 10u);
    // The wide character fills cells 0 and 1 and the tab goes from column 2 to 4, so c starts at
    // cell 4. Nothing is reset between the two lines: the new start offset is the only sign of the
    // change.
    EXPECT_EQ(cells.cellsBefore(text, 5, 9), 4u);
    EXPECT_EQ(cells.offsetAtCell(text, 5, 10, 3), 8u); // inside the tab after the wide one
    EXPECT_EQ(cells.offsetAtCell(text, 5, 10, 1), 5u); // the right half of the wide one
    std::size_t end = 0;
    EXPECT_EQ(cells.offsetAtCell(text, 5, 10, 99, &end), 10u);
    EXPECT_EQ(end, 5u);
}

TEST(LineCells, ALineOfMegabytes)
{
    std::mt19937_64 random(3);
    TextStore store(std::make_shared<const std::string>(randomLine(random, 3 << 20)));
    LineCells cells;
    // Recounts the whole text on each call, because it is edited between calls. The text has no
    // line feed, so it is a single line starting at 0.
    const auto check = [&](std::size_t offset) {
        const TextSnapshot &text = store.current();
        const auto before = referenceCells(text.text());
        while (before[offset] < 0)
            --offset;
        EXPECT_EQ(cells.cellsBefore(text, 0, offset), std::size_t(before[offset])) << offset;
        const std::size_t cell = std::size_t(before[offset]);
        EXPECT_LE(cells.offsetAtCell(text, 0, text.size(), cell), offset);
    };
    const std::size_t size = store.current().size();
    check(size);
    check(size / 2);
    // The first query laid checkpoints all along, so a later one scans one interval at most.
    EXPECT_GE(cells.checkpointBefore(0, size / 2).offset + LineCells::spacing + 3, size / 2);
    // A wide character near the start moves everything after by a tab stop's worth or not.
    const auto boundary = [&](std::size_t at) {
        // UTF-8 continuation bytes have 10 as their top bits. Testing single bytes avoids a full
        // recount just to place an edit.
        while ((store.current().byteAt(at) & 0xC0) == 0x80)
            --at;
        return at;
    };
    const std::size_t near = boundary(10);
    // `near` stays a boundary, as whole code points go in there each time. The first text adds
    // four cells, one whole tab stop. The single cell of x may be absorbed by the next tab, which
    // takes 3 at column 1 but 2 at column 2, or may push a tab from column 3 to 4, where it grows
    // from 1 cell to 4.
    for (const char *typed : {"\u4E2D\u6587", "\t", "x"}) {
        store.insert(near, typed);
        cells.edited(near, 0, std::string_view(typed).size());
        check(size / 2);
        check(store.current().size());
    }
    // A paste makes a long stretch without checkpoints: the next query through it lays them.
    const std::string pasted = randomLine(random, 100000);
    const std::size_t middle = boundary(size / 2);
    store.insert(middle, pasted);
    cells.edited(middle, 0, pasted.size());
    check(middle + pasted.size());
    const std::size_t inside = middle + pasted.size() / 2;
    EXPECT_GE(cells.checkpointBefore(0, inside).offset + LineCells::spacing + 3, inside);
}

// A far place shown on an estimate: queries from it count from the estimate, those near the
// line's start stay exact, edits keep the assumed place on its bytes, and the worker's count,
// adopted, says by how much the estimate was off and makes every answer exact again.
TEST(LineCells, AnAssumedPlaceThenTheExactCount)
{
    struct Case
    {
        const char *name;
        bool ascii;
    };
    for (const Case c : {Case {"ASCII", true}, Case {"tabs, wide and combining", false}}) {
        SCOPED_TRACE(c.name);
        std::mt19937_64 random(7);
        std::string line = randomLine(random, 200000);
        // One byte is swapped for one byte, so the length stays and every byte takes one cell. The
        // estimate below is then exact until the text is edited.
        if (c.ascii)
            for (char &b : line)
                b = static_cast<unsigned char>(b) >= 0x80 || b == '\t' ? 'a' : b;
        TextStore store(std::make_shared<const std::string>(line));
        const std::size_t reach = 1000;
        const auto before = referenceCells(line);
        std::size_t far = 150000;
        while (before[far] < 0)
            --far;
        const std::size_t estimate = far; // a byte a cell from the start
        LineCells cells;
        // With nothing counted yet, the distance to scan is the whole way from the line's start.
        // Once a place is assumed, a query ten bytes after it has only those ten to read.
        EXPECT_EQ(cells.scanBefore(0, far), far);
        cells.assume(0, far, estimate, reach);
        EXPECT_EQ(cells.scanBefore(0, far + 10), 10u);
        const TextSnapshot &text = store.current();
        // The expected answer from `far` onwards: the estimate plus the cells really lying between
        // the two places, so any error in the estimate carries over unchanged.
        const auto relative
            = [&](std::size_t at) { return estimate + std::size_t(before[at] - before[far]); };
        for (std::size_t at = far; at < far + 300; ++at) {
            if (before[at] < 0)
                continue;
            ASSERT_EQ(cells.cellsBefore(text, 0, at), relative(at)) << at;
            std::size_t next = at + 1;
            while (before[next] < 0)
                ++next;
            if (before[next] == before[at])
                continue; // no cell of its own: the cell is the next character's
            std::size_t cellStart = 0;
            ASSERT_EQ(cells.offsetAtCell(text, 0, text.size(), relative(at), &cellStart), at);
            ASSERT_EQ(cellStart, relative(at));
        }
        EXPECT_EQ(cells.cellsBefore(text, 0, 500), std::size_t(before[500 - (before[500] < 0)]))
            << "near the start, exact";
        EXPECT_EQ(cells.cellsBefore(text, 0, far - 40000), estimate - 40000) << "a byte a cell";

        // A typed wide character before the place: the place keeps to its bytes.
        std::size_t typed = 10;
        while (before[typed] < 0)
            --typed;
        store.insert(typed, "\u4E2D");
        cells.edited(typed, 0, 3);
        far += 3;
        ASSERT_EQ(cells.assumed()->offset, far);
        const TextSnapshot &edited = store.current();
        // The exact count is a separate object, and `cells` stays on its estimate until `adopt`
        // takes the count over.
        const LineCells exact = cells.counted(edited, 0, far);
        EXPECT_FALSE(exact.assumed());
        const auto now = referenceCells(edited.text());
        // The error is the true count minus the estimate. In the ASCII case the place is now at
        // byte 150003 with 150002 cells before it, against an estimate of 150000, so the error is
        // 2.
        const std::ptrdiff_t error = cells.adopt(edited, exact);
        EXPECT_EQ(error, now[far] - std::ptrdiff_t(estimate));
        EXPECT_FALSE(cells.assumed());
        // The last two places lie beyond `far`, where the exact count ended, so these queries have
        // to continue from it.
        for (const std::size_t at : {std::size_t(0), far - 40000, far, far + 250, edited.size()}) {
            std::size_t b = at;
            while (now[b] < 0)
                --b;
            EXPECT_EQ(cells.cellsBefore(edited, 0, b), std::size_t(now[b])) << b;
        }
        EXPECT_LE(cells.scanBefore(0, far), LineCells::spacing + 8);
    }
}

TEST(LongestLineCells, CountsEveryLineAndStopsWhenAsked)
{
    const std::string text = "ab\n\t\u4E2D\r\n" + std::string(9000, 'x') + "\n\U0001F600";
    TextStore store(std::make_shared<const std::string>(text));
    EXPECT_EQ(corvid::longestLineCells(store.current(), {}), 9000u);
    EXPECT_EQ(corvid::longestLineCells(TextStore().current(), {}), 0u);
    std::stop_source stop;
    stop.request_stop();
    // The stop comes before the call, so how much gets counted is left open; a partial result just
    // may not exceed the true width.
    EXPECT_LE(corvid::longestLineCells(store.current(), stop.get_token()), 9000u);
}

} // namespace
