/*
 * Turns trees, edits, rows and errors into readable text for failure messages, and gives tests
 * ways to build, walk and compare trees. GoogleTest finds the PrintTo overloads by argument type,
 * so they stay in the namespace of the types they print. Keys, scalars and serialized trees pass
 * through printable on their way into a message, and describeRow supplies the row text for the row
 * printer, describeRows and firstRowDifference. parseOK and nodeAt record a non-fatal failure and
 * still return a usable value, so the calling test runs on. The tree walks keep their own stack
 * and do not recurse, so a very deep tree cannot exhaust the thread's stack.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>
#include <vector>

namespace jsoncore {

void PrintTo(const JSONParseError &error, std::ostream *os)
{
    *os << "{\"" << error.message << "\", offset " << error.offset << ", line " << error.line
        << ", column " << error.column << "}";
}

void PrintTo(const JSONStyle &style, std::ostream *os)
{
    if (style.isCompact()) {
        *os << "compact";
        return;
    }
    *os << "pretty(" << JSONStyle::rawValue(style.indent())
        << (style.sortKeys() ? ", sorted)" : ", unsorted)");
}

void PrintTo(const JSONTree &tree, std::ostream *os)
{
    constexpr std::size_t shown = 200;
    // The whole tree is serialized before the cut, and the size shown is the full one, because
    // text is reassigned only after the right-hand side is built. The cut counts bytes and may
    // split a multi-byte character, which printable tolerates because it works byte by byte.
    std::string text = JSONSerializer::serialize(tree, std::nullopt, JSONStyle::compact());
    if (text.size() > shown)
        text = text.substr(0, shown) + "… (" + std::to_string(text.size()) + " bytes)";
    *os << test::printable(text);
}

void PrintTo(NodeID id, std::ostream *os)
{
    *os << "NodeID{" << id.raw << "}";
}

void PrintTo(NodeKind kind, std::ostream *os)
{
    *os << displayName(kind);
}

void PrintTo(const TreeEdit &edit, std::ostream *os)
{
    switch (edit.type()) {
    case TreeEdit::Case::setKey:
        *os << "setKey(" << edit.node().raw << ", \"" << test::printable(edit.key()) << "\")";
        return;
    // The scalar is cut to 60 bytes before escaping, so up to 240 characters can appear, at four
    // for each escaped byte.
    case TreeEdit::Case::setValue:
        *os << "setValue(" << edit.node().raw << ", " << displayName(edit.kind()) << ", \""
            << test::printable(edit.scalar().substr(0, 60)) << "\")";
        return;
    case TreeEdit::Case::insert:
        *os << "insert(" << edit.node().raw << ", parent " << edit.parent().raw << ", at "
            << edit.at() << ")";
        return;
    case TreeEdit::Case::remove:
        *os << "remove(" << edit.node().raw << ")";
        return;
    }
}

void PrintTo(const TreeChange &change, std::ostream *os)
{
    *os << "{";
    // Each edit ends with "; ", so removing node 5 without a focus prints {remove(5); focus none},
    // and no edits at all print {focus none}.
    for (const TreeEdit &edit : change.edits) {
        PrintTo(edit, os);
        *os << "; ";
    }
    *os << "focus ";
    if (change.focus)
        *os << change.focus->raw;
    else
        *os << "none";
    *os << "}";
}

void PrintTo(const TreeRow::Label &label, std::ostream *os)
{
    switch (label.type()) {
    case TreeRow::Label::Case::key:
        *os << ".key";
        return;
    case TreeRow::Label::Case::index:
        *os << "[" << label.index() << "]";
        return;
    case TreeRow::Label::Case::root:
        *os << "$";
        return;
    }
}

// No tree is at hand here, so describeRow gets null: a key label prints as .key and the preview as
// "?".
void PrintTo(const TreeRow &row, std::ostream *os)
{
    *os << "row of node " << row.id.raw << ": " << test::describeRow(row, nullptr);
}

void PrintTo(const OutlineChange &change, std::ostream *os)
{
    *os << "{first " << change.first << ", removed " << change.removed << ", inserted "
        << change.inserted << ", changed " << change.changedFirst << "+" << change.changedCount
        << (change.everything ? ", everything}" : "}");
}

} // namespace jsoncore

namespace jsoncore::test {

JSONTree parseOK(std::string_view text)
{
    auto result = JSONParser::parse(text);
    if (!result) {
        ADD_FAILURE() << "parse of " << printable(text.substr(0, 200))
                      << " failed: " << ::testing::PrintToString(result.error());
        // ASSERT macros cannot be used in a function that returns a value, hence ADD_FAILURE and a
        // stand-alone null tree for the caller to go on with.
        return JSONTree(NodeKind::null, "");
    }
    // *result is an lvalue, so without the move the return would ask for a copy of the tree.
    return std::move(*result);
}

std::string compact(const JSONTree &tree)
{
    return JSONSerializer::serialize(tree, std::nullopt, JSONStyle::compact());
}

std::string pretty(const JSONTree &tree, JSONStyle::Indent indent, bool sortKeys)
{
    return JSONSerializer::serialize(tree, std::nullopt, JSONStyle::pretty(indent, sortKeys));
}

std::string printable(std::string_view bytes)
{
    std::string out;
    // The loop variable is unsigned because a negative char would fail the range test correctly
    // but print as \xFFFFFFC3 instead of \xC3.
    for (unsigned char c : bytes) {
        // A backslash is escaped too, as \x5C, so a \x in the output always comes from an escaped
        // byte and never from the text itself.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        }
    }
    return out;
}

std::string repeat(std::string_view piece, std::size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

bool hugeTestsWanted()
{
    const char *wanted = std::getenv("CORVID_HUGE_TESTS");
    // Only the exact value 1 counts; an unset variable gives null, which must be tested before the
    // string_view is built.
    return wanted && std::string_view(wanted) == "1";
}

NodeID nodeAt(const JSONTree &tree, std::span<const std::size_t> positions)
{
    NodeID id = tree.root();
    for (std::size_t position : positions) {
        auto children = tree.children(id);
        // On a position out of range the walk stops and returns the last node it reached, which is
        // still a node of the tree.
        if (position >= children.size()) {
            ADD_FAILURE() << "node " << id.raw << " has no child " << position;
            return id;
        }
        id = children[position];
    }
    return id;
}

std::vector<NodeID> childList(const JSONTree &tree, NodeID id)
{
    auto span = tree.children(id);
    return {span.begin(), span.end()};
}

std::vector<NodeID> liveNodes(const JSONTree &tree)
{
    std::vector<NodeID> out;
    std::vector<NodeID> stack {tree.root()};
    while (!stack.empty()) {
        NodeID id = stack.back();
        stack.pop_back();
        out.push_back(id);
        auto children = tree.children(id);
        // Children are pushed last to first so that the first is popped next. With children a and
        // b under the root, and c under a, the order is root, a, c, b.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.push_back(*it);
    }
    return out;
}

std::string describeRow(const TreeRow &row, const JSONTree *tree)
{
    std::ostringstream out;
    out << row.depth << " ";
    if (tree && row.label.type() == TreeRow::Label::Case::key)
        out << "." << printable(TreeOutline::key(row, *tree));
    else
        PrintTo(row.label, &out);
    out << " " << displayName(row.kind) << " \""
        << (tree ? printable(TreeOutline::preview(row, *tree)) : std::string("?")) << "\" "
        << row.childCount;
    if (row.isExpanded)
        out << " +";
    if (row.isDuplicateKey)
        out << " !";
    return out.str();
}

std::string describeRows(const TreeOutline &outline, const JSONTree &tree)
{
    std::string out;
    for (const TreeRow &row : outline.rows())
        out += describeRow(row, &tree) + "\n";
    return out;
}

std::string firstRowDifference(
    const std::vector<TreeRow> &got, const std::vector<TreeRow> &want, const JSONTree &tree)
{
    // Rows are compared over the shared length first; a difference in length is reported only when
    // all of those match.
    const std::size_t common = std::min(got.size(), want.size());
    for (std::size_t i = 0; i < common; ++i) {
        const TreeRow &g = got[i];
        const TreeRow &w = want[i];
        const std::string gotValue = TreeOutline::preview(g, tree);
        const std::string wantValue = TreeOutline::preview(w, tree);
        if (g == w && gotValue == wantValue)
            continue;
        std::ostringstream out;
        out << "row " << i << " differs in";
        if (g.id != w.id)
            out << " id (" << g.id.raw << " vs " << w.id.raw << ")";
        if (g.depth != w.depth)
            out << " depth";
        if (!(g.label == w.label))
            out << " label";
        if (g.kind != w.kind)
            out << " kind";
        if (gotValue != wantValue)
            out << " value";
        if (g.childCount != w.childCount)
            out << " childCount";
        if (g.isExpanded != w.isExpanded)
            out << " isExpanded";
        if (g.isDuplicateKey != w.isDuplicateKey)
            out << " isDuplicateKey";
        out << ":\n  got  node " << g.id.raw << ": " << describeRow(g, &tree) << "\n  want node "
            << w.id.raw << ": " << describeRow(w, &tree);
        return out.str();
    }
    if (got.size() != want.size()) {
        std::ostringstream out;
        out << got.size() << " rows, want " << want.size() << "; first extra: ";
        // The sizes differ here, so index common exists in the longer list. With 3 rows got and 5
        // wanted, it is want[3].
        const TreeRow &extra = got.size() > want.size() ? got[common] : want[common];
        out << (got.size() > want.size() ? "got node " : "want node ") << extra.id.raw << ": "
            << describeRow(extra, &tree);
        return out.str();
    }
    return {};
}

// Order does not matter for a count, so children are pushed as they come. A node listed under two
// parents is counted twice.
std::int64_t countReachable(const JSONTree &tree)
{
    std::int64_t count = 0;
    std::vector<NodeID> stack {tree.root()};
    while (!stack.empty()) {
        NodeID id = stack.back();
        stack.pop_back();
        ++count;
        for (NodeID child : tree.children(id))
            stack.push_back(child);
    }
    return count;
}

namespace {

// Lives in runWithSmallStack's frame and is shared with the thread, so it must outlive the join.
struct ThreadBody
{
    const std::function<void()> *body;
    std::exception_ptr failure;
};

void *runBody(void *argument)
{
    auto *state = static_cast<ThreadBody *>(argument);
    try {
        (*state->body)();
    } catch (...) {
        // An exception leaving a thread's start function would terminate the process, so it is
        // stored for the waiting thread to rethrow.
        state->failure = std::current_exception();
    }
    return nullptr;
}

} // namespace

void runWithSmallStack(const std::function<void()> &body, std::size_t stackBytes)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    // A size the system rejects, such as one below its minimum, fails here and the body never
    // runs.
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stackBytes), 0);
    ThreadBody state {&body, nullptr};
    pthread_t thread;
    int created = pthread_create(&thread, &attributes, runBody, &state);
    // A created thread no longer needs the attributes; destroying them before the assertion covers
    // a failed creation as well.
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(created, 0) << std::strerror(created);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    // Read only after the join, when the thread can no longer be writing to it.
    if (state.failure)
        std::rethrow_exception(state.failure);
}

} // namespace jsoncore::test
