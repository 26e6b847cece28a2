// Helpers shared by the jsoncore tests: parsing that must succeed, the common output styles,
// readable traces for byte strings, and a runner for code that must not recurse.
#pragma once

#include <jsoncore/JSONParseError.h>
#include <jsoncore/JSONParser.h>
#include <jsoncore/JSONSerializer.h>
#include <jsoncore/JSONStyle.h>
#include <jsoncore/JSONTree.h>
#include <jsoncore/OutlineChange.h>
#include <jsoncore/TreeEdit.h>
#include <jsoncore/TreeOutline.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jsoncore {

// Failure messages show the fields, not raw bytes. A tree is shown as compact JSON, cut short so
// that a failing million-level test does not flood the log.
void PrintTo(const JSONParseError &error, std::ostream *os);
void PrintTo(const JSONStyle &style, std::ostream *os);
void PrintTo(const JSONTree &tree, std::ostream *os);
void PrintTo(NodeID id, std::ostream *os);
void PrintTo(NodeKind kind, std::ostream *os);
void PrintTo(const TreeEdit &edit, std::ostream *os);
void PrintTo(const TreeChange &change, std::ostream *os);
void PrintTo(const TreeRow::Label &label, std::ostream *os);
void PrintTo(const TreeRow &row, std::ostream *os);
void PrintTo(const OutlineChange &change, std::ostream *os);

} // namespace jsoncore

namespace jsoncore::test {

// The parse of a text that must be valid; records a test failure (with the error) otherwise and
// returns the tree `null`.
JSONTree parseOK(std::string_view text);

std::string compact(const JSONTree &tree);
std::string pretty(const JSONTree &tree, JSONStyle::Indent indent = JSONStyle::Indent::twoSpaces,
    bool sortKeys = false);

// `bytes` with every byte outside printable ASCII written as \xNN, for SCOPED_TRACE.
std::string printable(std::string_view bytes);

std::string repeat(std::string_view piece, std::size_t times);

// Whether CORVID_HUGE_TESTS=1 asks for the tests at real multi-GiB sizes, which take minutes and
// several GB of memory; otherwise such a test skips itself.
bool hugeTestsWanted();

// The node reached from the root by taking these child positions in turn ({} is the root).
NodeID nodeAt(const JSONTree &tree, std::span<const std::size_t> positions);
inline NodeID nodeAt(const JSONTree &tree, std::initializer_list<std::size_t> positions)
{
    return nodeAt(tree, std::span(positions.begin(), positions.size()));
}

std::vector<NodeID> childList(const JSONTree &tree, NodeID id);

// Every live node, root first, in pre-order.
std::vector<NodeID> liveNodes(const JSONTree &tree);

// One line per row: depth, label, kind, preview (texts read from the tree; "?" without one),
// child count, then "+" when expanded and "!"
// when marked as a duplicate key; e.g. `1 .a Número "1" 0`.
std::string describeRow(const TreeRow &row, const JSONTree *tree);
std::string describeRows(const TreeOutline &outline, const JSONTree &tree);

// Empty when the row lists are equal, else where and how they first differ, field by field.
std::string firstRowDifference(
    const std::vector<TreeRow> &got, const std::vector<TreeRow> &want, const JSONTree &tree);

// Live nodes counted by an independent walk from the root, to check nodeCount() against.
std::int64_t countReachable(const JSONTree &tree);

// Runs `body` on a fresh thread whose stack is only `stackBytes` and waits for it. Code that
// recurses once per nesting level overflows such a stack and crashes the test binary, instead
// of passing quietly on the main thread's 8 MiB.
inline constexpr std::size_t smallStack = 256 * 1024;
void runWithSmallStack(const std::function<void()> &body, std::size_t stackBytes = smallStack);

} // namespace jsoncore::test
