/*
 * Checks the value semantics of JSONStyle: its default, equality, hashing, indent texts and the
 * raw strings that stand for indents. The tests on equality and hashing share one helper that
 * builds the full set of distinct styles, and both expect seven of them, so adding an indent
 * changes those counts.
 */
#include <jsoncore/JSONStyle.h>

#include <gtest/gtest.h>

#include <unordered_set>
#include <vector>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using Indent = JSONStyle::Indent;

std::vector<JSONStyle> everyStyle()
{
    // One compact style plus three indents times two sort settings gives 1 + 3 * 2 = 7.
    std::vector<JSONStyle> styles {JSONStyle::compact()};
    for (Indent indent : JSONStyle::allIndents)
        for (bool sortKeys : {false, true})
            styles.push_back(JSONStyle::pretty(indent, sortKeys));
    return styles;
}

TEST(StyleTest, DefaultIsPrettyTwoSpacesUnsorted)
{
    const JSONStyle style;
    EXPECT_TRUE(style.isPretty());
    EXPECT_EQ(style, JSONStyle::pretty(Indent::twoSpaces, false));
    EXPECT_FALSE(style.sortKeys());
}

TEST(StyleTest, EqualityIsByCaseAndValues)
{
    const auto styles = everyStyle();
    ASSERT_EQ(styles.size(), 7u);
    for (std::size_t i = 0; i < styles.size(); ++i)
        for (std::size_t j = 0; j < styles.size(); ++j) {
            SCOPED_TRACE(
                ::testing::PrintToString(styles[i]) + " vs " + ::testing::PrintToString(styles[j]));
            // The pairs include i == j and both orders of each pair, so this also covers
            // reflexivity and symmetry, and two entries that wrongly compare equal would show up
            // here.
            EXPECT_EQ(styles[i] == styles[j], i == j);
            EXPECT_EQ(styles[i] != styles[j], i != j);
        }
    EXPECT_EQ(JSONStyle::compact(), JSONStyle::compact());
}

TEST(StyleTest, HashAgreesWithEquality)
{
    std::unordered_set<JSONStyle> set;
    // The second round inserts equal values built anew. The set stays at 7 only if equal styles
    // also hash alike; otherwise a repeat could land in another bucket and be kept.
    for (int round = 0; round < 2; ++round)
        for (JSONStyle style : everyStyle())
            set.insert(style);
    EXPECT_EQ(set.size(), 7u);
    std::hash<JSONStyle> hash;
    EXPECT_EQ(hash(JSONStyle()), hash(JSONStyle::pretty(Indent::twoSpaces, false)));
    EXPECT_EQ(hash(JSONStyle::compact()), hash(JSONStyle::compact()));
}

TEST(StyleTest, CompactNeverSortsAndHasNoIndentUnit)
{
    const JSONStyle style = JSONStyle::compact();
    EXPECT_TRUE(style.isCompact());
    EXPECT_FALSE(style.isPretty());
    EXPECT_FALSE(style.sortKeys());
    EXPECT_EQ(style.indentUnit(), "");
}

TEST(StyleTest, IndentUnits)
{
    EXPECT_EQ(JSONStyle::pretty(Indent::twoSpaces, false).indentUnit(), "  ");
    EXPECT_EQ(JSONStyle::pretty(Indent::fourSpaces, true).indentUnit(), "    ");
    EXPECT_EQ(JSONStyle::pretty(Indent::tab, false).indentUnit(), "\t");
}

TEST(StyleTest, IndentRawValues)
{
    // The raw values are the stored preference: they must never change.
    const std::pair<Indent, std::string_view> rows[] = {
        {Indent::twoSpaces, "twoSpaces"},
        {Indent::fourSpaces, "fourSpaces"},
        {Indent::tab, "tab"},
    };
    ASSERT_EQ(JSONStyle::allIndents.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(JSONStyle::allIndents[i], rows[i].first) << "order of the list of all cases";
        EXPECT_EQ(JSONStyle::rawValue(rows[i].first), rows[i].second);
        EXPECT_EQ(JSONStyle::indentFromRaw(rows[i].second), rows[i].first);
    }
    // Near misses in case, spacing and length: the lookup has to match the whole string exactly.
    for (std::string_view raw : {"", "TwoSpaces", "twospaces", "tab ", " tab", "two", "2"}) {
        SCOPED_TRACE(test::printable(raw));
        EXPECT_EQ(JSONStyle::indentFromRaw(raw), std::nullopt);
    }
    using namespace std::string_view_literals;
    // The sv suffix keeps all four bytes. As a plain C string the text would end at the NUL and
    // read as the valid "tab".
    EXPECT_EQ(JSONStyle::indentFromRaw("tab\0"sv), std::nullopt) << "embedded NUL";
}

} // namespace
} // namespace jsoncore
