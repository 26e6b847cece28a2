// The pre-scan's counts against the parse itself, with every tricky byte moved across the
// 64-byte block boundary by leading whitespace.
#include "StructureScan.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

TEST(StructureScanTest, CountsMatchTheParseAtEveryBlockOffset)
{
    const std::string rows[] = {
        R"([1,[],{},[[]],{"a":{}},"x"])",
        R"({"q\"uote":"a,b:[c{","b\\":[1,2],"c\\\"d":"\\\\","e":"\\\\\""})",
        R"(["\\\\\\\\\\\"],[", ",:{}[]", "\u005c\"", true, false, null])",
        R"({"":"","":[{"":[]}],"x":-1.5e+3})",
        "[\"" + std::string(70, 'x') + "\\\\\",[\"" + std::string(63, '\\') + "\\\"]]",
    };
    for (const std::string &row : rows) {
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
