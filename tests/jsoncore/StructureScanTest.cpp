// The pre-scan's counts against the parse itself, with every tricky byte moved across the
// 64-byte block boundary by leading whitespace.
#include "StructureScan.h"

#include "TreeStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "TestSupport.h"

namespace jsoncore {
namespace {

// With the processor's widest loop, or with the SSE2 one every x86-64 processor has.
detail::StructureScan scanOf(std::string_view text, bool baseline = false)
{
    detail::StructureScan scan;
    const char *end = text.data() + text.size();
    const char *rest
        = baseline ? scan.baselineBlocks(text.data(), end) : scan.blocks(text.data(), end);
    scan.finish(rest, end);
    return scan;
}

std::int64_t members(const JSONTree &tree)
{
    std::int64_t count = 0;
    for (NodeID id : test::liveNodes(tree))
        count += tree.isInObject(id) ? 1 : 0;
    return count;
}

// Escapes, quotes and brackets where a block or piece boundary can split them.
const std::vector<std::string> &trickyRows()
{
    static const std::vector<std::string> rows = {
        R"([1,[],{},[[]],{"a":{}},"x"])",
        R"({"q\"uote":"a,b:[c{","b\\":[1,2],"c\\\"d":"\\\\","e":"\\\\\""})",
        R"(["\\\\\\\\\\\"],[", ",:{}[]", "\u005c\"", true, false, null])",
        R"({"":"","":[{"":[]}],"x":-1.5e+3})",
        "[\"" + std::string(70, 'x') + "\\\\\",[\"" + std::string(63, '\\') + "\\\"]]",
    };
    return rows;
}

TEST(StructureScanTest, CountsMatchTheParseAtEveryBlockOffset)
{
    for (const std::string &row : trickyRows()) {
        for (std::size_t pad = 0; pad < 130; ++pad) {
            const std::string text = std::string(pad, ' ') + row;
            SCOPED_TRACE(::testing::Message() << row << " after " << pad << " spaces");
            const JSONTree tree = test::parseOK(text);
            for (bool baseline : {false, true}) {
                const detail::StructureScan scan = scanOf(text, baseline);
                EXPECT_EQ(scan.values(), static_cast<std::uint64_t>(tree.nodeCount())) << baseline;
                EXPECT_EQ(scan.colons, static_cast<std::uint64_t>(members(tree))) << baseline;
            }
        }
    }
}

// A text cut in two or three pieces, each scanned without knowing how the text before it
// ends, counts what one scan of the whole counts, whatever the cuts.
TEST(StructureScanTest, PiecesCountWhatTheWholeCounts)
{
    for (const std::string &row : trickyRows()) {
        const std::string text = std::string(70, ' ') + row + std::string(70, ' ') + row;
        const char *begin = text.data();
        const char *end = begin + text.size();
        const detail::StructureScan whole = scanOf(text);
        const auto scanPiece = [](const char *p, const char *pieceEnd) {
            detail::StructureScan::Piece piece;
            piece.finish(piece.blocks(p, pieceEnd), pieceEnd);
            return piece;
        };
        for (std::size_t cut = 1; cut < text.size(); ++cut) {
            SCOPED_TRACE(::testing::Message() << row << " cut at " << cut);
            const char *first = detail::StructureScan::pieceStart(begin + cut, end);
            const char *second = detail::StructureScan::pieceStart(
                std::max(first, begin + (cut + text.size()) / 2), end);
            detail::StructureScan pieced;
            pieced.add(scanPiece(begin, first));
            pieced.add(scanPiece(first, second));
            pieced.add(scanPiece(second, end));
            EXPECT_EQ(pieced.values(), whole.values());
            EXPECT_EQ(pieced.colons, whole.colons);
            EXPECT_EQ(pieced.emptyPairs, whole.emptyPairs);
        }
    }
}

// A text large enough for the parser to count in pieces on several threads: its tables are
// reserved as from one scan of the whole, exactly.
TEST(StructureScanTest, LargeTextCountedInPiecesReservesExactly)
{
    std::string text = "[";
    while (text.size() < (std::size_t {34} << 20)) {
        for (const std::string &row : trickyRows())
            text += row + ",\n";
    }
    text += "0]";
    const JSONTree tree = test::parseOK(text);
    const detail::TreeStorage &st = detail::TreeAccess::storage(tree);
    EXPECT_EQ(st.nodes.capacity(), st.nodes.size());
    EXPECT_EQ(st.nodes.size(), static_cast<std::size_t>(tree.nodeCount()) + 1);
    // Empty keys take no entry of `keys`; the count reserves one for every member.
    EXPECT_EQ(st.keys.capacity(), scanOf(text).colons + 1);
}

// Whitespace inside an empty container hides the pair: one value too many is reserved, never
// one too few.
TEST(StructureScanTest, EmptyContainerWithWhitespaceOverCountsByOne)
{
    const struct
    {
        std::string_view text;
        std::uint64_t values;
    } rows[] = {
        {"[]", 1},
        {"[ ]", 2},
        {"{\n}", 2},
        {"[[ ],[]]", 4},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(scanOf(row.text).values(), row.values);
    }
}

} // namespace
} // namespace jsoncore
