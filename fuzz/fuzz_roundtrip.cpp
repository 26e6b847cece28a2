// Inputs that parse: every style writes the bytes the reference writer gives, writes the same
// bytes twice, and reads back to the same tree; a subtree is written from level 0; a copied tree
// is independent of its source.

#include "ReferenceJSON.h"

#include <jsoncore/JSONParser.h>
#include <jsoncore/JSONSerializer.h>
#include <jsoncore/JSONStyle.h>
#include <jsoncore/JSONTree.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "FuzzCheck.h"

using jsoncore::JSONParser;
using jsoncore::JSONSerializer;
using jsoncore::JSONStyle;
using jsoncore::JSONTree;
using jsoncore::NodeID;

namespace {

using Indent = JSONStyle::Indent;

// Compact appears once because JSONStyle equality ignores indent and key sorting when pretty is
// off; the pretty styles cover each of the three indents with and without sorting.
constexpr std::array styles {
    JSONStyle::compact(),
    JSONStyle::pretty(Indent::twoSpaces, false),
    JSONStyle::pretty(Indent::fourSpaces, false),
    JSONStyle::pretty(Indent::tab, false),
    JSONStyle::pretty(Indent::twoSpaces, true),
    JSONStyle::pretty(Indent::fourSpaces, true),
    JSONStyle::pretty(Indent::tab, true),
};

// Labels failure messages. Compact returns first, since its stored indent is only a placeholder
// and would otherwise be reported as twoSpaces.
std::string name(JSONStyle style)
{
    if (style.isCompact())
        return "compact";
    std::string indent = style.indent() == Indent::twoSpaces ? "twoSpaces"
        : style.indent() == Indent::fourSpaces               ? "fourSpaces"
                                                             : "tab";
    return "pretty " + indent + (style.sortKeys() ? " sorted" : "");
}

// Leaving out root writes the entire document. The style comes before the root here, the reverse
// of serialize().
std::string write(const JSONTree &tree, JSONStyle style, std::optional<NodeID> root = {})
{
    return JSONSerializer::serialize(tree, root, style);
}

std::string show(std::string_view bytes)
{
    return "\"" + fuzzref::escaped(bytes) + "\"";
}

// Key order is defined on Unicode text; keys that are not UTF-8 have no reference order.
bool keysAreText(const std::vector<fuzzref::Node> &nodes)
{
    // The list covers the whole document, so one such key at any depth rules out the sorted
    // comparison everywhere.
    return std::all_of(nodes.begin(), nodes.end(),
        [](const fuzzref::Node &node) { return fuzzref::isStrictUTF8(node.key); });
}

// compact is the caller's compact output of the same tree, the baseline for the reparse. sortable
// is the result of keysAreText() for nodes.
void checkStyle(const JSONTree &tree, const std::vector<fuzzref::Node> &nodes, JSONStyle style,
    const std::string &compact, bool sortable)
{
    const std::string label = name(style);
    const std::string out = write(tree, style);
    FUZZ_CHECK(write(tree, style) == out, label + ": serializing twice differs");
    FUZZ_CHECK(JSONSerializer::string(tree, std::nullopt, style) == out,
        label + ": string() differs from serialize()");
    // Only the comparison with the reference is skipped for a sorted style without a reference
    // order; the reparse and detection checks below still run on that output.
    if (!style.sortKeys() || sortable) {
        const std::string expected = fuzzref::write(nodes, 0, style);
        FUZZ_CHECK(
            out == expected, label + ": wrote " + show(out) + ", expected " + show(expected));
    }

    auto again = JSONParser::parse(out);
    FUZZ_CHECK(again.has_value(),
        label + " output does not parse: \"" + again.error().message + "\" at offset "
            + std::to_string(again.error().offset) + " of " + show(out));
    FUZZ_CHECK(again->nodeCount() == tree.nodeCount(), label + ": the reparse counts differently");
    // This holds for sorted styles too: sorting keys that are already sorted must leave them in
    // place.
    FUZZ_CHECK(write(*again, style) == out, label + ": the reparse writes other bytes");
    // Sorting can move members: {"b":1,"a":2} reads back as {"a":2,"b":1}, whose compact bytes
    // differ from the source's. The compact comparison is stricter than ==, which accepts
    // canonically equivalent texts with different bytes.
    if (!style.sortKeys()) {
        FUZZ_CHECK(*again == tree, label + ": the reparse is another tree");
        FUZZ_CHECK(write(*again, JSONStyle::compact()) == compact,
            label + ": compact of the reparse is " + show(write(*again, JSONStyle::compact())));
    }

    // The second line of a pretty non-empty container carries one indentation unit.
    const auto root = tree.root();
    // An empty container or a scalar has no indented line to measure, so compact is the expected
    // guess even for pretty output.
    const bool indented = style.isPretty() && !tree.children(root).empty();
    // Sorting is false here even for sorted output, because detect() never reports it and equality
    // of pretty styles compares it.
    const JSONStyle detected
        = indented ? JSONStyle::pretty(style.indent(), false) : JSONStyle::compact();
    FUZZ_CHECK(JSONStyle::detect(out) == detected,
        label + ": detected as " + name(JSONStyle::detect(out)));
}

// A few subtrees spread over the document, each written as a document of its own.
void checkSubtrees(const JSONTree &tree, const std::vector<fuzzref::Node> &nodes, bool sortable)
{
    const auto count = static_cast<std::int32_t>(nodes.size());
    const std::int32_t picks = std::min<std::int32_t>(count, 8);
    for (std::int32_t i = 0; i < picks; ++i) {
        // Spreads the picks evenly: 20 nodes give indexes 0, 2, 5, 7, 10, 12, 15, 17, and up to 8
        // nodes are all visited. The product is taken in 64 bits because i * count can exceed 32
        // bits in a huge document.
        const std::int32_t index
            = static_cast<std::int32_t>(static_cast<std::int64_t>(i) * count / picks);
        const NodeID id {index + 1}; // ids follow document order after the sentinel
        // sortable doubles as the sortKeys argument, so keys are sorted only when the reference
        // has an order for them.
        for (JSONStyle style : {JSONStyle::compact(), JSONStyle::pretty(Indent::tab, sortable)}) {
            const std::string out = write(tree, style, id);
            const std::string expected = fuzzref::write(nodes, index, style);
            FUZZ_CHECK(out == expected,
                name(style) + " of node " + std::to_string(id.raw) + ": wrote " + show(out)
                    + ", expected " + show(expected));
        }
    }
}

// Unlinking in a copy leaves the source alone, and linking back restores it exactly.
void checkCopyOnWrite(const JSONTree &tree, const std::string &compact, std::size_t seed)
{
    const NodeID root = tree.root();
    const auto children = tree.children(root);
    if (children.empty())
        return;
    // The seed is the input length, so a failing input picks the same child again: [1,2,3] has 7
    // bytes and 3 children, and 7 % 3 selects position 1.
    const auto position = static_cast<std::int64_t>(seed % children.size());
    const NodeID child = children[static_cast<std::size_t>(position)];
    // Measured before unlinking: nodeCount must drop by this amount and attach() must return it.
    const std::int64_t size = tree.subtreeSize(child);

    // The table is shared until detach() modifies the copy, so the same ids address the same nodes
    // in both trees.
    JSONTree copy = tree;
    auto where = copy.detach(child);
    FUZZ_CHECK(where && where->first == root && where->second == position,
        "detach did not report (root, " + std::to_string(position) + ")");
    FUZZ_CHECK(copy.nodeCount() == tree.nodeCount() - size, "detach miscounts");
    FUZZ_CHECK(!copy.parent(child).has_value(), "a detached node keeps its parent");
    FUZZ_CHECK(!copy.detach(child).has_value(), "detaching twice reports a position");
    // The source is compared while the copy still lacks the child; after attach() a change leaking
    // through the shared table could go unnoticed.
    FUZZ_CHECK(write(tree, JSONStyle::compact()) == compact, "detach in a copy changed the source");
    FUZZ_CHECK(tree.children(root).size() == children.size(), "the source lost a child");
    FUZZ_CHECK(copy.children(root).size() == children.size() - 1, "the copy kept the child");
    // The call inside this check relinks the node, and the three checks after it depend on that.
    FUZZ_CHECK(copy.attach(child, where->first, where->second) == size, "attach miscounts");
    FUZZ_CHECK(copy == tree, "detach then attach is another tree");
    FUZZ_CHECK(copy.nodeCount() == tree.nodeCount(), "detach then attach changed nodeCount");
    FUZZ_CHECK(
        write(copy, JSONStyle::compact()) == compact, "detach then attach writes other bytes");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    auto parsed = JSONParser::parse(input);
    if (!parsed)
        return 0;
    auto reference = fuzzref::parse(input);
    FUZZ_CHECK(std::holds_alternative<std::vector<fuzzref::Node>>(reference),
        "the reference refuses an input the parser accepts");
    // A reference into the variant, so reference has to outlive the checks that use nodes.
    const auto &nodes = std::get<std::vector<fuzzref::Node>>(reference);
    const JSONTree &tree = *parsed;
    const bool sortable = keysAreText(nodes);

    const std::string compact = write(tree, JSONStyle::compact());
    for (JSONStyle style : styles)
        checkStyle(tree, nodes, style, compact, sortable);
    checkSubtrees(tree, nodes, sortable);
    checkCopyOnWrite(tree, compact, size);
    return 0;
}
