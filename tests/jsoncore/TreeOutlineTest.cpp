/*
 * Checks the rows an outline lists for a JSON tree: which nodes have a row, how their text is
 * shortened, which equal keys are marked, and what is reported after a change. A test parses a
 * document, rebuilds an outline from it and compares the rows with a written listing. Edits go to
 * the tree first, which hands back their inverse; the outline is then updated with both lists, and
 * last the focus is revealed. The tree is passed to the outline on each call, so the two must be
 * changed in step, which the comparison with a fresh rebuild confirms.
 */
#include <jsoncore/JSONTree.h>
#include <jsoncore/OutlineChange.h>
#include <jsoncore/TreeOutline.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "OutlineChangeCheck.h"
#include "TestSupport.h"

namespace jsoncore {
namespace {

using fuzzcheck::freshOutline;
using test::describeRows;
using test::firstRowDifference;
using test::nodeAt;
using test::parseOK;
using test::printable;
using test::repeat;
using Edits = std::vector<TreeEdit>;

// An id that stands for no node: refreshing it rebuilds the whole outline, and rowIndex() finds no
// row for it.
constexpr NodeID sentinel {0};

// The outline must list exactly what a rebuild with the same expanded set lists.
void expectExact(const TreeOutline &outline, const JSONTree &tree)
{
    // The outline under test goes in as well as the tree, because the expanded set has to come
    // from it. Without that set a rebuild would open the root alone and differ from any outline
    // with more open.
    const TreeOutline fresh = freshOutline(outline, tree);
    // An empty string means that the two lists agree. The full listing is added to the failure,
    // since the first difference alone seldom tells how the rows came to be wrong.
    const std::string difference = firstRowDifference(outline.rows(), fresh.rows(), tree);
    EXPECT_TRUE(difference.empty()) << difference << "\nrows:\n" << describeRows(outline, tree);
}

// Applies the edits and updates the outline with them and their inverse, as the tree editor
// does; the update's report.
OutlineChange updateFor(TreeOutline &outline, JSONTree &tree, Edits edits)
{
    // The tree must change before the outline is updated, because update() reads the new state
    // from it. The edits are taken by value, so the inverse can be appended without touching the
    // caller's change.
    const Edits inverse = tree.apply(edits);
    edits.insert(edits.end(), inverse.begin(), inverse.end());
    return outline.update(edits, tree);
}

// For the changeFor... calls, which return no value when they refuse. Unlike applyChange() it
// ignores the focus, so the report returned is that of update() alone and not mixed with what a
// reveal would open.
OutlineChange updateFor(
    TreeOutline &outline, JSONTree &tree, const std::optional<TreeChange> &change)
{
    if (!change) {
        // ADD_FAILURE() records the failure but does not leave the function, and the ASSERT macros
        // need a void function. The empty report lets the calling test run on to its own checks.
        ADD_FAILURE() << "refused";
        return {};
    }
    return updateFor(outline, tree, change->edits);
}

// Applies a change as the tree editor does: the edits, then update() with the edits followed by
// their inverse, then reveal() of the focus.
void applyChange(TreeOutline &outline, JSONTree &tree, const std::optional<TreeChange> &change)
{
    // Stops this helper only; the calling test goes on and compares an outline to which nothing
    // was applied.
    ASSERT_TRUE(change);
    updateFor(outline, tree, change->edits);
    // The focus may be a node that the edits have just added, so it can be revealed only once the
    // outline knows of them. A change without a focus opens nothing.
    if (change->focus)
        outline.reveal(*change->focus, tree);
}

// One character for each row, '!' for a marked duplicate and '-' for the others. Starting at 1
// skips the root, which has no key, so with only the root open the string has one character per
// member: {"a":1,"b":2,"a":3} gives "!-!".
std::string marks(const TreeOutline &outline, std::size_t from = 1)
{
    std::string out;
    for (std::size_t i = from; i < outline.rows().size(); ++i)
        out += outline.rows()[i].isDuplicateKey ? '!' : '-';
    return out;
}

// ---- listing -----------------------------------------------------------------------------------

TEST(TreeOutlineTest, ScalarRootIsOneRow)
{
    const JSONTree tree = parseOK("5");
    TreeOutline outline;
    // Before the first rebuild there is no row, not even one for a root, and nothing counts as
    // expanded.
    EXPECT_TRUE(outline.rows().empty());
    EXPECT_TRUE(outline.expanded().empty());
    outline.rebuild(tree);
    // A line of the listing holds the depth, the label, the kind, the preview in quotes and the
    // number of children. A '+' follows for an open container and a '!' for a duplicate key. The
    // label is $ for the root, .key for a member and [i] for an array element.
    EXPECT_EQ(describeRows(outline, tree), "0 $ Número \"5\" 0\n");
    ASSERT_EQ(outline.rows().size(), 1u);
    EXPECT_EQ(outline.rows()[0].id, tree.root());
    EXPECT_EQ(outline.rows()[0].label, TreeRow::Label::root());
    EXPECT_TRUE(outline.expanded().contains(tree.root())) << "rebuild adds the root, any kind";
}

// The containers inside the root keep their own row with its child count, but their children get
// none until they are opened.
TEST(TreeOutlineTest, RebuildOpensOnlyTheRoot)
{
    const JSONTree tree = parseOK(R"({"a":1,"b":[true,null],"c":{"d":"x"},"e":"s","f":false})");
    TreeOutline outline;
    outline.rebuild(tree);
    EXPECT_EQ(describeRows(outline, tree),
        "0 $ Objeto \"\" 5 +\n"
        "1 .a Número \"1\" 0\n"
        "1 .b Arreglo \"\" 2\n"
        "1 .c Objeto \"\" 1\n"
        "1 .e Texto \"s\" 0\n"
        "1 .f Booleano \"false\" 0\n");
    // b and c are containers and still absent from the set, which is why their lines above end
    // without a '+'.
    EXPECT_EQ(outline.expanded(), (std::unordered_set<NodeID> {tree.root()}));
    EXPECT_EQ(outline.rows()[2].label, TreeRow::Label::key());
    EXPECT_EQ(TreeOutline::key(outline.rows()[2], tree), "b");
    // nodeAt() takes a path of child positions from the root, so {1} is the second member. Its row
    // is number 2 because the root takes row 0 and "a" row 1.
    EXPECT_EQ(outline.rows()[2].id, nodeAt(tree, {1}));
}

// Open containers are listed depth first: a node, then the whole of its subtree, then its next
// sibling. Empty containers can be open too, as the '+' after a count of 0 shows.
TEST(TreeOutlineTest, FullyExpandedListing)
{
    const JSONTree tree = parseOK(R"([{"k":[null,{}]},[],"s",{"":[[1]]}])");
    TreeOutline outline;
    outline.rebuild(tree);
    // The first flag opens or closes the node, the second extends that to the containers below it.
    outline.setExpanded(tree.root(), true, true, tree);
    EXPECT_EQ(describeRows(outline, tree),
        "0 $ Arreglo \"\" 4 +\n"
        "1 [0] Objeto \"\" 1 +\n"
        "2 .k Arreglo \"\" 2 +\n"
        "3 [0] Nulo \"null\" 0\n"
        "3 [1] Objeto \"\" 0 +\n"
        "1 [1] Arreglo \"\" 0 +\n"
        "1 [2] Texto \"s\" 0\n"
        "1 [3] Objeto \"\" 1 +\n"
        "2 . Arreglo \"\" 1 +\n"
        "3 [0] Arreglo \"\" 1 +\n"
        "4 [0] Número \"1\" 0\n");
    // An empty key is still a key: the row's label says so, and it must not be taken for the root
    // or for an array element because its text is empty.
    EXPECT_EQ(outline.rows()[8].label, TreeRow::Label::key());
    EXPECT_EQ(TreeOutline::key(outline.rows()[8], tree), "");
}

// Sizes at which work done for hidden children, or a narrow index type, would show.
TEST(TreeOutlineTest, LargeContainers)
{
    // 99,999 times "0," and a last "0" make 100,000 elements.
    const std::string elements = "[" + repeat("0,", 99'999) + "0]";
    const JSONTree nested = parseOK(R"({"a":)" + elements + "}");
    TreeOutline outline;
    outline.rebuild(nested);
    EXPECT_EQ(describeRows(outline, nested), "0 $ Objeto \"\" 1 +\n1 .a Arreglo \"\" 100000\n")
        << "a collapsed container is one row";

    const JSONTree root = parseOK(elements);
    // The outline is used again for a second tree; rebuild() replaces the rows of the first. The
    // array is now the root and therefore open, so the 100,000 elements and the root itself give
    // 100,001 rows.
    outline.rebuild(root);
    ASSERT_EQ(outline.rows().size(), 100'001u);
    EXPECT_EQ(outline.rows().back().label, TreeRow::Label::index(99'999));
    EXPECT_EQ(outline.rows().back().depth, 1);
    // Closing the root removes the rows below it but not its own, so the outline of a tree never
    // becomes empty this way.
    outline.setExpanded(root.root(), false, false, root);
    EXPECT_EQ(outline.rows().size(), 1u);
}

// ---- previews ----------------------------------------------------------------------------------

TEST(TreeOutlineTest, Previews)
{
    // 199 characters of one byte each. Whatever is appended starts as character 200, the last one
    // that is kept, so a cluster placed there must come through whole.
    const std::string a199 = repeat("a", 199);
    // Two regional indicators of four bytes each, shown as one character. A cut between them would
    // leave half a flag.
    const std::string flag = "\U0001F1EA\U0001F1F8";
    // A leading consonant, a vowel and a trailing consonant: three code points and nine bytes that
    // form one syllable.
    const std::string jamo = "\u1100\u1161\u11A8";
    // Three emoji held together by two zero-width joiners: five code points and 18 bytes, but one
    // character to the reader.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    struct Row
    {
        NodeKind kind;
        std::string scalar;
        std::string preview;
        const char *reason;
    };
    // The rule these rows pin down has two units. A text of at most 200 bytes is shown whole. A
    // longer one is cut after 200 grapheme clusters and gets an ellipsis, even if nothing was cut
    // off: 66 "€" and "abc" are 3 * 66 + 3 = 201 bytes but 69 characters, so all of them are shown
    // and the ellipsis still follows. Scalars other than strings go through the same rule, and
    // containers have no preview.
    const Row rows[] = {
        {NodeKind::string, "", "", "empty"},
        {NodeKind::string, "short", "short", "short"},
        {NodeKind::string, repeat("a", 200), repeat("a", 200), "exactly 200 bytes: whole"},
        {NodeKind::string, repeat("a", 201), repeat("a", 200) + "…", "201 bytes: cut to 200"},
        {NodeKind::string, repeat("€", 150), repeat("€", 150) + "…",
            "450 bytes but 150 characters: whole, then the ellipsis"},
        {NodeKind::string, repeat("€", 66) + "ab", repeat("€", 66) + "ab",
            "200 bytes of mixed widths: whole"},
        {NodeKind::string, repeat("€", 66) + "abc", repeat("€", 66) + "abc…",
            "201 bytes, 69 characters"},
        {NodeKind::string, a199 + "é", a199 + "é…", "201 bytes, 200 characters"},
        {NodeKind::string, a199 + "éb", a199 + "é…", "201 characters"},
        {NodeKind::string, a199 + "e\u0301b", a199 + "e\u0301…",
            "a combining mark stays with its letter"},
        {NodeKind::string, repeat("e\u0301", 201), repeat("e\u0301", 200) + "…",
            "clusters are counted, not code points"},
        {NodeKind::string, "a" + repeat("\u0301", 300), "a" + repeat("\u0301", 300) + "…",
            "one cluster of 601 bytes"},
        {NodeKind::string, a199 + "\U0001F44D\U0001F3FD" + "x", a199 + "\U0001F44D\U0001F3FD…",
            "an emoji with a skin tone is one cluster"},
        {NodeKind::string, a199 + family + "x", a199 + family + "…",
            "a ZWJ sequence is one cluster"},
        {NodeKind::string, repeat(flag, 201), repeat(flag, 200) + "…",
            "flags are pairs of regional indicators"},
        {NodeKind::string, a199 + "\r\n" + "b", a199 + "\r\n…", "CR LF is one cluster"},
        {NodeKind::string, repeat(jamo, 100), repeat(jamo, 100) + "…",
            "Hangul syllables from jamo"},
        {NodeKind::string, repeat("a\n", 150), repeat("a\n", 100) + "…",
            "line breaks are characters"},
        {NodeKind::number, "1" + repeat("0", 249), "1" + repeat("0", 199) + "…", "a long number"},
        {NodeKind::number, "-0.50E+3", "-0.50E+3", "a number as written"},
        {NodeKind::bool_, "true", "true", "bool"},
        {NodeKind::null, "", "null", "null"},
        {NodeKind::object, "", "", "object"},
        {NodeKind::array, "", "", "array"},
    };
    // The expected texts above are written for a limit of 200. If the limit changes, the build
    // stops here instead of many rows failing.
    static_assert(TreeOutline::previewLimit == 200);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reason);
        // As the root and as a member, both kinds of row.
        const JSONTree root(row.kind, row.scalar);
        TreeOutline outline;
        outline.rebuild(root);
        // A container built this way has no children, so each kind in the table gives a single
        // row.
        ASSERT_EQ(outline.rows().size(), 1u);
        EXPECT_EQ(printable(TreeOutline::preview(outline.rows()[0], root)), printable(row.preview));

        JSONTree tree(NodeKind::object, "");
        // append() only creates the node in the tree; attach() gives it its parent and position.
        // Building the nodes directly also spares the table from JSON escapes, which its line
        // breaks would need in a parsed document.
        tree.attach(tree.append(row.kind, "k", row.scalar), tree.root(), 0);
        outline.rebuild(tree);
        ASSERT_EQ(outline.rows().size(), 2u);
        EXPECT_EQ(printable(TreeOutline::preview(outline.rows()[1], tree)), printable(row.preview));
    }
}

// ---- duplicate keys ----------------------------------------------------------------------------

TEST(TreeOutlineTest, DuplicateKeyMarks)
{
    struct Row
    {
        std::string_view document;
        // One character per member in document order, as marks() returns them for an outline with
        // only the root open.
        std::string_view marks;
        const char *reason;
    };
    // Keys are equal if they are canonically equivalent, that is, if their NFC forms match. U+00E9
    // and "e" with U+0301 are the same key, as are two marks typed in either order when one sits
    // above the letter and one below. The ligature U+FB01 is equal to "fi" only under
    // compatibility normalization, so that pair stays unmarked. Case and spaces are compared as
    // they are.
    const Row rows[] = {
        {R"({"a":1,"b":2,"a":3})", "!-!", "both a are marked, b is not"},
        {R"({"k":1,"k":2,"k":3})", "!!!", "three times"},
        {R"({"x":1,"y":2,"x":3,"y":4,"z":5})", "!!!!-", "two pairs"},
        {"[1,1,1]", "---", "array elements never"},
        {"{\"\u00e9\":1,\"e\u0301\":2}", "!!", "NFC-equal keys"},
        {"{\"\u00c5\":1,\"\u212b\":2,\"A\u030a\":3}", "!!!", "three spellings of Å"},
        {"{\"q\u0307\u0323\":1,\"q\u0323\u0307\":2}", "!!", "combining marks in either order"},
        {"{\"\ufb01\":1,\"fi\":2}", "--", "compatibility forms differ"},
        {R"({"a":1,"A":2})", "--", "case counts"},
        {R"({"a ":1,"a":2})", "--", "a trailing space counts"},
        {R"({"a":1})", "-", "a single member"},
        {R"({"":1,"":2})", "!!", "empty keys"},
        {R"({"a":1,"b":2})", "--", "no duplicates"},
        // Objects with more members than a pairwise comparison would suit.
        {"{\"\u00e9\":0,\"b\":0,\"c\":0,\"d\":0,\"e\":0,\"f\":0,\"g\":0,\"h\":0,\"i\":0,"
         "\"e\u0301\":0}",
            "!--------!", "NFC-equal keys among ten members"},
        {"{\"\u212b\":0,\"b\":0,\"c\":0,\"d\":0,\"e\":0,\"f\":0,\"g\":0,\"h\":0,\"i\":0,\"\u00c5\":"
         "0,\"A\u030a\":0}",
            "!--------!!", "three spellings among eleven members"},
        {R"({"a":0,"b":0,"c":0,"d":0,"e":0,"f":0,"g":0,"h":0,"i":0,"j":0,"a":0,"j":0})",
            "!--------!!!", "ASCII pairs among twelve members"},
        {"{\"\u00e9\":0,\"\u00e8\":0,\"\u00ea\":0,\"\u00eb\":0,\"e\":0,\"E\":0,\"\u00c9\":0,"
         "\"\ufb01\":0,\"fi\":0,\"e\u0300\":0}",
            "-!-------!", "other accents differ; è twice"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + printable(row.document));
        const JSONTree tree = parseOK(row.document);
        TreeOutline outline;
        outline.rebuild(tree);
        // Each member of a group of equal keys is marked, the first included, so a reader sees all
        // the places involved and not only the later ones.
        EXPECT_EQ(marks(outline), row.marks);
    }
}

// Keys are compared within one object. Here "k" is the key of a member, of that member's only
// child and of two members elsewhere; only the last two share a parent, and only they are marked.
TEST(TreeOutlineTest, DuplicateMarksAreAmongSiblingsOnly)
{
    JSONTree tree = parseOK(R"({"k":{"k":1},"j":[{"k":1,"k":2}]})");
    // Stray equal keys on array elements are never shown or marked.
    const NodeID list = nodeAt(tree, {1});
    // The outline does not exist yet, so the tree can be edited directly and the inverse dropped.
    // This gives the first element of the array the key "x"; the next line adds a second element
    // with the same key.
    tree.apply(Edits {TreeEdit::setKey(nodeAt(tree, {1, 0}), "x")});
    tree.attach(tree.append(NodeKind::null, "x", ""), list, 1);
    TreeOutline outline;
    outline.rebuild(tree);
    outline.setExpanded(tree.root(), true, true, tree);
    EXPECT_EQ(describeRows(outline, tree),
        "0 $ Objeto \"\" 2 +\n"
        "1 .k Objeto \"\" 1 +\n"
        "2 .k Número \"1\" 0\n"
        "1 .j Arreglo \"\" 2 +\n"
        "2 [0] Objeto \"\" 2 +\n"
        "3 .k Número \"1\" 0 !\n"
        "3 .k Número \"2\" 0 !\n"
        "2 [1] Nulo \"null\" 0\n");
}

// A member re-listed alone (its value changed, or it was opened) keeps its mark.
TEST(TreeOutlineTest, DuplicateMarkOfARowRefreshedAlone)
{
    JSONTree tree = parseOK(R"({"a":{"x":1},"a":2,"b":3})");
    TreeOutline outline;
    outline.rebuild(tree);
    // Opens the first "a" only. Its child x now has a row between the two marked members, so the
    // marks read "!-!-" for a, x, a and b.
    outline.setExpanded(nodeAt(tree, {0}), true, false, tree);
    EXPECT_EQ(marks(outline), "!-!-");
    // Changes the type of the second "a". Its row has to be made anew, and the mark depends on the
    // siblings' keys, which the changed node alone does not tell.
    applyChange(outline, tree, tree.changeForType(nodeAt(tree, {1}), NodeKind::string));
    EXPECT_EQ(marks(outline), "!-!-");
    // Edits x inside the first "a". The empty second part of the change is the focus, so
    // applyChange() reveals nothing and the rows come from update() alone.
    applyChange(outline, tree,
        TreeChange {{TreeEdit::setValue(nodeAt(tree, {0, 0}), NodeKind::number, "5")}, {}});
    EXPECT_EQ(marks(outline), "!-!-");
    expectExact(outline, tree);
}

// Renames: the marks follow, whether the parent must be re-listed or only the member's row.
TEST(TreeOutlineTest, RenamesUpdateDuplicateMarks)
{
    // A document, the member to rename, its new key and the marks of all members afterwards.
    struct Row
    {
        std::string_view document;
        // The position in the root object. The member's row is one further down, since the root
        // takes row 0.
        std::size_t member;
        std::string_view key;
        std::string_view marks;
        const char *reason;
    };
    // A rename can affect members that were not edited. Taking one "a" away from a pair clears the
    // mark of the other; taking one away from three leaves a pair, as in "!--!" for the keys a, x,
    // y, a. Renaming a to b beside another a and a b swaps which members are marked.
    const Row rows[] = {
        {R"({"a":1,"b":2,"a":3})", 2, "c", "---", "the other a is alone now"},
        {R"({"a":1,"b":2,"a":3})", 0, "c", "---", "the first of the pair"},
        {R"({"a":1,"a":2,"b":3})", 2, "d", "!!-", "a rename that changes no other mark"},
        {R"({"a":1,"a":2,"b":3})", 2, "a", "!!!", "a third a"},
        {R"({"a":1,"b":2})", 1, "a", "!!", "a new pair"},
        {R"({"a":1,"a":2,"b":3})", 0, "b", "!-!", "one pair for another"},
        {R"({"a":1,"x":2,"a":3,"a":4})", 2, "y", "!--!", "three become two"},
        {"{\"\u00e9\":1,\"x\":2}", 1, "e\u0301", "!!", "an NFC-equal key makes a pair"},
        {"{\"\u00e9\":1,\"e\u0301\":2}", 1, "\u00e9", "!!", "a canonically equal rename"},
        {R"({"a":1,"a":2})", 1, "a", "!!", "a rename to the same key"},
        {R"({"a":1,"b":2})", 1, "b", "--", "a rename to the same key, no pair"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.reason) + ": " + printable(row.document) + ", member "
            + std::to_string(row.member) + " to " + printable(row.key));
        JSONTree tree = parseOK(row.document);
        TreeOutline outline;
        outline.rebuild(tree);
        // The id is looked up once and stays valid through the rename, which changes the key of
        // the node and not the node.
        const NodeID n = nodeAt(tree, {row.member});
        applyChange(outline, tree, TreeChange {{TreeEdit::setKey(n, std::string(row.key))}, {}});
        EXPECT_EQ(marks(outline), row.marks);
        EXPECT_EQ(outline.rows()[row.member + 1].label, TreeRow::Label::key());
        // The key is shown as it was typed, byte for byte. Normalization serves the comparison
        // only, so a rename from "e" with a combining accent to U+00E9 must appear even though the
        // two count as equal.
        EXPECT_EQ(TreeOutline::key(outline.rows()[row.member + 1], tree), row.key);
        expectExact(outline, tree);
    }
}

// A rename that changes no other member's mark re-lists its own row only; one that does
// re-lists the parent. A change the outline was not told about shows which rows were re-listed.
TEST(TreeOutlineTest, RenameRelistsTheParentOnlyWhenMarksChange)
{
    // "d" leaves both marks alone, while "a" makes a pair with the first member and so changes a
    // row that was not renamed.
    for (std::string_view key : {"d", "a"}) {
        SCOPED_TRACE(key);
        JSONTree tree = parseOK(R"({"a":1,"b":2})");
        TreeOutline outline;
        outline.rebuild(tree);
        // A row keeps its kind, not its value: a kind the outline was not told of shows.
        tree.apply(Edits {TreeEdit::setValue(nodeAt(tree, {0}), NodeKind::string, "9")});
        // Only the rename of the second member reaches the outline. The first member became a
        // string in the tree just before, unannounced.
        applyChange(outline, tree,
            TreeChange {{TreeEdit::setKey(nodeAt(tree, {1}), std::string(key))}, {}});
        // Row 1 is the first member. After "d" it still has the old kind, so it was left alone;
        // after "a" it has the new one, so the parent was listed again. The outline is stale on
        // purpose in the first case, hence no comparison with a rebuild.
        EXPECT_EQ(outline.rows()[1].kind, key == "d" ? NodeKind::number : NodeKind::string);
        EXPECT_EQ(marks(outline), key == "d" ? "--" : "!!");
    }
}

// ---- expanding and collapsing ------------------------------------------------------------------

TEST(TreeOutlineTest, CollapseKeepsOpenDescendants)
{
    // Closing a node without the recursive flag takes only that node out of the expanded set. The
    // containers below it lose their rows but stay in the set, and that brings them back open
    // later.
    const JSONTree tree = parseOK(R"({"a":{"b":{"c":1}},"d":[1]})");
    const NodeID a = nodeAt(tree, {0});
    const NodeID b = nodeAt(tree, {0, 0});
    TreeOutline outline;
    outline.rebuild(tree);
    outline.setExpanded(a, true, false, tree);
    outline.setExpanded(b, true, false, tree);
    const std::string open = describeRows(outline, tree);
    EXPECT_EQ(open,
        "0 $ Objeto \"\" 2 +\n"
        "1 .a Objeto \"\" 1 +\n"
        "2 .b Objeto \"\" 1 +\n"
        "3 .c Número \"1\" 0\n"
        "1 .d Arreglo \"\" 1\n");

    // Two rows go, b and c. The line for a keeps its child count and loses only its '+'.
    outline.setExpanded(a, false, false, tree);
    EXPECT_EQ(describeRows(outline, tree),
        "0 $ Objeto \"\" 2 +\n"
        "1 .a Objeto \"\" 1\n"
        "1 .d Arreglo \"\" 1\n");
    EXPECT_TRUE(outline.expanded().contains(b)) << "collapsing does not forget descendants";
    outline.setExpanded(a, true, false, tree);
    EXPECT_EQ(describeRows(outline, tree), open) << "re-opened as it was";
}

// The recursive flag works on the expanded set for the whole subtree, whether or not the nodes in
// it have rows at the time.
TEST(TreeOutlineTest, RecursiveExpandAndCollapse)
{
    const JSONTree tree = parseOK(R"({"a":{"b":[{"c":[]},"s"]},"d":"s","e":{"f":{}}})");
    const NodeID a = nodeAt(tree, {0});
    TreeOutline outline;
    outline.rebuild(tree);
    outline.setExpanded(a, true, true, tree);
    EXPECT_EQ(describeRows(outline, tree),
        "0 $ Objeto \"\" 3 +\n"
        "1 .a Objeto \"\" 1 +\n"
        "2 .b Arreglo \"\" 2 +\n"
        "3 [0] Objeto \"\" 1 +\n"
        "4 .c Arreglo \"\" 0 +\n"
        "3 [1] Texto \"s\" 0\n"
        "1 .d Texto \"s\" 0\n"
        "1 .e Objeto \"\" 1\n")
        << "only the subtree of a";
    // The set has the root, a, b, the object in b and the empty array c. The two strings in the
    // document are left out, and e stays closed because it lies outside the subtree of a.
    EXPECT_EQ(outline.expanded(),
        (std::unordered_set<NodeID> {tree.root(), a, nodeAt(tree, {0, 0}), nodeAt(tree, {0, 0, 0}),
            nodeAt(tree, {0, 0, 0, 0})}))
        << "containers only";

    // Recursive collapse forgets the whole subtree, so a plain expand shows it closed.
    outline.setExpanded(a, false, true, tree);
    // Compare with a plain close, after which b would still be in the set and would show open
    // again with a.
    EXPECT_EQ(outline.expanded(), (std::unordered_set<NodeID> {tree.root()}));
    outline.setExpanded(a, true, false, tree);
    EXPECT_EQ(describeRows(outline, tree),
        "0 $ Objeto \"\" 3 +\n"
        "1 .a Objeto \"\" 1 +\n"
        "2 .b Arreglo \"\" 2\n"
        "1 .d Texto \"s\" 0\n"
        "1 .e Objeto \"\" 1\n");

    // Recursive expand reaches containers under collapsed ones.
    outline.setExpanded(tree.root(), false, false, tree);
    // The root is closed at this point, so none of its descendants has a row. All five containers
    // below it must be opened nevertheless, which gives nine rows: $, a, b, [0], c, [1], d, e and
    // f.
    outline.setExpanded(tree.root(), true, true, tree);
    EXPECT_EQ(outline.rows().size(), 9u);
    expectExact(outline, tree);
}

// Asking for something that cannot be shown is allowed: on a scalar it does nothing, and on a
// hidden container it takes effect later.
TEST(TreeOutlineTest, SetExpandedOnScalarsAndHiddenNodes)
{
    const JSONTree tree = parseOK(R"({"s":"text","n":1,"o":{"p":{"q":2}}})");
    TreeOutline outline;
    outline.rebuild(tree);
    // A copy to compare with; later calls on the outline leave it as it is.
    const TreeOutline before = outline;
    for (bool recursive : {false, true}) {
        outline.setExpanded(nodeAt(tree, {0}), true, recursive, tree);
        outline.setExpanded(nodeAt(tree, {1}), true, recursive, tree);
        EXPECT_TRUE(outline == before) << "a scalar is never expanded";
    }

    // A container without a row is remembered and shows open once revealed.
    const NodeID p = nodeAt(tree, {2, 0});
    // p lies inside o, which is closed. The rows therefore stay the same, and the request is seen
    // in the expanded set only.
    outline.setExpanded(p, true, false, tree);
    EXPECT_EQ(outline.rows(), before.rows());
    EXPECT_TRUE(outline.expanded().contains(p));
    // Opening o alone also lists q, the child of p, because p was already in the set.
    outline.setExpanded(nodeAt(tree, {2}), true, false, tree);
    EXPECT_EQ(describeRows(outline, tree),
        "0 $ Objeto \"\" 3 +\n"
        "1 .s Texto \"text\" 0\n"
        "1 .n Número \"1\" 0\n"
        "1 .o Objeto \"\" 1 +\n"
        "2 .p Objeto \"\" 1 +\n"
        "3 .q Número \"2\" 0\n");

    const TreeOutline open = outline;
    outline.setExpanded(nodeAt(tree, {2}), true, false, tree);
    EXPECT_TRUE(outline == open) << "expanding an open container changes nothing";

    // The root is the one scalar that rebuild() puts in the expanded set. Closing it, even
    // recursively, must leave its single row in place.
    const JSONTree scalar = parseOK("true");
    TreeOutline single;
    single.rebuild(scalar);
    single.setExpanded(scalar.root(), false, true, scalar);
    EXPECT_EQ(describeRows(single, scalar), "0 $ Booleano \"true\" 0\n");
}

// ---- refresh and reveal ------------------------------------------------------------------------

TEST(TreeOutlineTest, Refresh)
{
    JSONTree tree = parseOK(R"({"a":[1,[2]],"b":{"c":3},"d":4})");
    const NodeID a = nodeAt(tree, {0});
    const NodeID c = nodeAt(tree, {1, 0});
    TreeOutline outline;
    outline.rebuild(tree);
    outline.setExpanded(tree.root(), true, true, tree);
    // Closes b again, so that its child c exists in the tree but has no row.
    outline.setExpanded(nodeAt(tree, {1}), false, false, tree);
    const TreeOutline before = outline;

    // Changes the outline is not told about show only where it refreshes.
    tree.apply(Edits {TreeEdit::setValue(c, NodeKind::string, "hidden")});
    // c has no row to renew, and its parent, although visible, is not listed in its stead.
    outline.refresh(c, tree);
    EXPECT_TRUE(outline == before) << "a node without a row: nothing";

    // Two edits the outline does not hear of, one inside a and one on d, which comes after it.
    // Refreshing a must pick up the first only.
    tree.apply(Edits {TreeEdit::setValue(nodeAt(tree, {0, 1, 0}), NodeKind::bool_, "true"),
        TreeEdit::setValue(nodeAt(tree, {2}), NodeKind::null, "")});
    outline.refresh(a, tree);
    // A row keeps its kind and reads its text from the tree: "d" still says Número.
    EXPECT_EQ(describeRows(outline, tree),
        "0 $ Objeto \"\" 3 +\n"
        "1 .a Arreglo \"\" 2 +\n"
        "2 [0] Número \"1\" 0\n"
        "2 [1] Arreglo \"\" 1 +\n"
        "3 [0] Booleano \"true\" 0\n"
        "1 .b Objeto \"\" 1\n"
        "1 .d Número \"null\" 0\n")
        << "the node and its rows below, nothing after them";

    ASSERT_TRUE(tree.detach(a));
    // The node is no longer part of the tree, so refreshing it means removing its row and the
    // three below it. The root still says 3 children with two members listed.
    outline.refresh(a, tree);
    EXPECT_EQ(describeRows(outline, tree),
        "0 $ Objeto \"\" 3 +\n"
        "1 .b Objeto \"\" 1\n"
        "1 .d Número \"null\" 0\n")
        << "a detached node loses its rows; the root's row is not re-listed";

    // Now the root's count drops to 2 and d gets its new kind, the two things that the refreshes
    // of a had left alone.
    outline.refresh(sentinel, tree);
    EXPECT_EQ(describeRows(outline, tree),
        "0 $ Objeto \"\" 2 +\n"
        "1 .b Objeto \"\" 1\n"
        "1 .d Nulo \"null\" 0\n")
        << "the sentinel rebuilds everything";
}

// Revealing opens the ancestors of a node, never the node itself, and must work from whatever mix
// of open and closed ancestors it finds.
TEST(TreeOutlineTest, Reveal)
{
    const JSONTree tree = parseOK(R"({"a":{"b":{"c":[1]}},"z":[{"y":0}]})");
    const NodeID c = nodeAt(tree, {0, 0, 0});
    const NodeID one = nodeAt(tree, {0, 0, 0, 0});
    TreeOutline outline;
    outline.rebuild(tree);
    const TreeOutline fresh = outline;
    // With nothing to open, neither the rows nor the expanded set may change; the next call checks
    // the same for a member of the open root.
    outline.reveal(tree.root(), tree);
    EXPECT_TRUE(outline == fresh) << "the root has no ancestor to open";
    outline.reveal(nodeAt(tree, {1}), tree);
    EXPECT_TRUE(outline == fresh) << "ancestors already open";

    outline.reveal(c, tree);
    EXPECT_EQ(describeRows(outline, tree),
        "0 $ Objeto \"\" 2 +\n"
        "1 .a Objeto \"\" 1 +\n"
        "2 .b Objeto \"\" 1 +\n"
        "3 .c Arreglo \"\" 1\n"
        "1 .z Arreglo \"\" 1\n")
        << "the node itself stays closed";
    EXPECT_FALSE(outline.expanded().contains(c));
    outline.reveal(one, tree);
    // The rows are $, a, b, c and then the element, so its index is 4. Revealing it has also
    // opened c, its parent.
    EXPECT_EQ(outline.rowIndex(one), 4u);
    expectExact(outline, tree);

    // Open parents below a closed ancestor: the walk goes on to the root.
    outline.setExpanded(nodeAt(tree, {0}), false, false, tree);
    ASSERT_EQ(outline.rowIndex(one), std::nullopt);
    // b and c stayed in the expanded set when a was closed, so the direct parent of the element is
    // already open. A walk that stopped at the first open ancestor would never reach a, and the
    // element would stay hidden.
    outline.reveal(one, tree);
    EXPECT_EQ(outline.rowIndex(one), 4u);
    expectExact(outline, tree);

    // With the root closed too, revealing opens it: a full rebuild.
    outline.setExpanded(tree.root(), false, false, tree);
    // a has no row while the root is closed, so this changes the expanded set only. It makes sure
    // that a is shown closed when the root opens again.
    outline.setExpanded(nodeAt(tree, {0}), false, false, tree);
    ASSERT_EQ(outline.rows().size(), 1u);
    // Opens the root, z and the object in z. a is not on the path to y and stays closed.
    outline.reveal(nodeAt(tree, {1, 0, 0}), tree);
    EXPECT_EQ(describeRows(outline, tree),
        "0 $ Objeto \"\" 2 +\n"
        "1 .a Objeto \"\" 1\n"
        "1 .z Arreglo \"\" 1 +\n"
        "2 [0] Objeto \"\" 1 +\n"
        "3 .y Número \"0\" 0\n");
    expectExact(outline, tree);
}

// ---- update after edits ------------------------------------------------------------------------

TEST(TreeOutlineTest, UpdateAfterOperations)
{
    JSONTree tree = parseOK(R"({"list":[1,2,3],"obj":{"k":[true]},"closed":{"x":1},"s":"v"})");
    const NodeID list = nodeAt(tree, {0});
    const NodeID obj = nodeAt(tree, {1});
    const NodeID closed = nodeAt(tree, {2});
    TreeOutline outline;
    outline.rebuild(tree);
    // Opens list itself, whose elements are scalars. obj is opened with its array k, and the
    // member named closed stays as its name says.
    outline.setExpanded(list, true, false, tree);
    outline.setExpanded(obj, true, true, tree);

    // A change to make and the complete listing expected after it.
    struct Step
    {
        const char *name;
        // A function and not a ready change, because the paths and the change must be worked out
        // on the tree as the earlier steps left it.
        std::function<std::optional<TreeChange>()> change;
        std::string rows;
    };
    // The steps build on each other and cannot be reordered: the rows expected for one are the
    // starting point of the next.
    const Step steps[] = {
        {"delete the first element",
            [&] {
                // The list [1,2,3] becomes [2,3]. The remaining rows must also be renumbered, from
                // [1] and [2] to [0] and [1].
                return tree.changeForDelete(nodeAt(tree, {0, 0}));
            },
            "0 $ Objeto \"\" 4 +\n"
            "1 .list Arreglo \"\" 2 +\n"
            "2 [0] Número \"2\" 0\n"
            "2 [1] Número \"3\" 0\n"
            "1 .obj Objeto \"\" 1 +\n"
            "2 .k Arreglo \"\" 1 +\n"
            "3 [0] Booleano \"true\" 0\n"
            "1 .closed Objeto \"\" 1\n"
            "1 .s Texto \"v\" 0\n"},
        {"move the last element up",
            [&] {
                // A negative distance moves towards the front: [2,3] becomes [3,2], and the labels
                // stay with the positions, not with the values.
                return tree.changeForMove(nodeAt(tree, {0, 1}), -1);
            },
            "0 $ Objeto \"\" 4 +\n"
            "1 .list Arreglo \"\" 2 +\n"
            "2 [0] Número \"3\" 0\n"
            "2 [1] Número \"2\" 0\n"
            "1 .obj Objeto \"\" 1 +\n"
            "2 .k Arreglo \"\" 1 +\n"
            "3 [0] Booleano \"true\" 0\n"
            "1 .closed Objeto \"\" 1\n"
            "1 .s Texto \"v\" 0\n"},
        {"insert into a closed object", [&] { return tree.changeForInsert(closed, true); },
            "0 $ Objeto \"\" 4 +\n"
            "1 .list Arreglo \"\" 2 +\n"
            "2 [0] Número \"3\" 0\n"
            "2 [1] Número \"2\" 0\n"
            "1 .obj Objeto \"\" 1 +\n"
            "2 .k Arreglo \"\" 1 +\n"
            "3 [0] Booleano \"true\" 0\n"
            "1 .closed Objeto \"\" 2 +\n"
            "2 .x Número \"1\" 0\n"
            "2 .clave Texto \"\" 0\n"
            "1 .s Texto \"v\" 0\n"},
        {"duplicate an open container",
            [&] {
                // The copy is a new container with ids of its own, which are not in the expanded
                // set. It is therefore listed closed while the original stays open.
                return tree.changeForDuplicate(nodeAt(tree, {1, 0}));
            },
            "0 $ Objeto \"\" 4 +\n"
            "1 .list Arreglo \"\" 2 +\n"
            "2 [0] Número \"3\" 0\n"
            "2 [1] Número \"2\" 0\n"
            "1 .obj Objeto \"\" 2 +\n"
            "2 .k Arreglo \"\" 1 +\n"
            "3 [0] Booleano \"true\" 0\n"
            "2 .k copia Arreglo \"\" 1\n"
            "1 .closed Objeto \"\" 2 +\n"
            "2 .x Número \"1\" 0\n"
            "2 .clave Texto \"\" 0\n"
            "1 .s Texto \"v\" 0\n"},
        {"retype an open container", [&] { return tree.changeForType(obj, NodeKind::string); },
            "0 $ Objeto \"\" 4 +\n"
            "1 .list Arreglo \"\" 2 +\n"
            "2 [0] Número \"3\" 0\n"
            "2 [1] Número \"2\" 0\n"
            "1 .obj Texto \"\" 0\n"
            "1 .closed Objeto \"\" 2 +\n"
            "2 .x Número \"1\" 0\n"
            "2 .clave Texto \"\" 0\n"
            "1 .s Texto \"v\" 0\n"},
        {"paste a long string next to the last member",
            [&] {
                // The string is 300 bytes long, so its preview is 200 characters and an ellipsis,
                // which the listing writes as its three UTF-8 bytes. With false the new member
                // goes after the given node, as its sibling.
                return tree.changeForPaste(
                    parseOK("\"" + repeat("z", 300) + "\""), nodeAt(tree, {3}), false);
            },
            "0 $ Objeto \"\" 5 +\n"
            "1 .list Arreglo \"\" 2 +\n"
            "2 [0] Número \"3\" 0\n"
            "2 [1] Número \"2\" 0\n"
            "1 .obj Texto \"\" 0\n"
            "1 .closed Objeto \"\" 2 +\n"
            "2 .x Número \"1\" 0\n"
            "2 .clave Texto \"\" 0\n"
            "1 .s Texto \"v\" 0\n"
            "1 .pegado Texto \""
                + repeat("z", 200) + "\\xE2\\x80\\xA6\" 0\n"},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // The reveal in here is what opens the closed object in the insertion step: the focus is
        // the new member, which would otherwise have no row.
        applyChange(outline, tree, step.change());
        EXPECT_EQ(describeRows(outline, tree), step.rows);
        // Compared after each step, so that a row gone wrong is reported where it happens and not
        // several steps later.
        expectExact(outline, tree);
    }
    // obj became a string, yet its old id stays in the expanded set. An undo that puts the old
    // node back then finds it open.
    EXPECT_TRUE(outline.expanded().contains(obj)) << "the replaced node's id is not pruned";
}

// The steps are written out instead of calling applyChange(), because the inverse edits are needed
// a second time, for the undo.
TEST(TreeOutlineTest, UpdateAfterUndoOfARootKindChange)
{
    JSONTree tree = parseOK(R"({"a":[1],"b":{"c":2}})");
    TreeOutline outline;
    outline.rebuild(tree);
    outline.setExpanded(tree.root(), true, true, tree);
    // The rows as they were with everything open; the undo has to lead back to them.
    const TreeOutline open = outline;

    auto change = tree.changeForType(tree.root(), NodeKind::array);
    ASSERT_TRUE(change);
    // What apply() returns is the undo, and applying that in turn returns the redo.
    const Edits inverse = tree.apply(change->edits);
    Edits both = change->edits;
    both.insert(both.end(), inverse.begin(), inverse.end());
    outline.update(both, tree);
    outline.reveal(*change->focus, tree);
    EXPECT_EQ(describeRows(outline, tree), "0 $ Arreglo \"\" 0 +\n") << "a new root, opened";
    expectExact(outline, tree);

    // For the undo the roles are exchanged: the former inverse is now the edits, and what it
    // returns is their inverse. update() gets them in that order again, the applied edits first.
    const Edits redo = tree.apply(inverse);
    both = inverse;
    both.insert(both.end(), redo.begin(), redo.end());
    outline.update(both, tree);
    // a and b come back open without a call to open them, since their ids were never taken out of
    // the expanded set.
    EXPECT_EQ(outline.rows(), open.rows()) << "undo shows the old root as it was, still open";
}

// ---- rowIndex ----------------------------------------------------------------------------------

// The index must agree with a search from the front, also after changes that shift rows.
TEST(TreeOutlineTest, RowIndexAgreesWithASearch)
{
    JSONTree tree = parseOK(R"({"a":[1,2,{"b":3}],"c":{"d":[4,5]},"e":6})");
    TreeOutline outline;
    outline.rebuild(tree);
    outline.setExpanded(tree.root(), true, true, tree);
    // Captures by reference, so each call sees the tree and the rows as they are at that moment.
    auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        // Goes through the raw ids from 0 to a few past the table. That covers the sentinel, nodes
        // that are hidden or no longer in the tree, and ids that belong to no node.
        for (std::int32_t raw = 0; raw < tree.slotCount() + 3; ++raw) {
            // Stays empty if no row has the id; rowIndex() must then also return nothing, not the
            // row that the node had earlier.
            std::optional<std::size_t> search;
            for (std::size_t i = 0; i < outline.rows().size(); ++i)
                if (outline.rows()[i].id.raw == raw) {
                    search = i;
                    break;
                }
            EXPECT_EQ(outline.rowIndex(NodeID {raw}), search) << "node " << raw;
        }
    };
    check("rebuilt");
    EXPECT_EQ(outline.rowIndex(sentinel), std::nullopt);
    EXPECT_EQ(outline.rowIndex(NodeID {1'000'000}), std::nullopt) << "an id past the table";

    applyChange(outline, tree, tree.changeForInsert(nodeAt(tree, {0}), true));
    check("rows shifted down by an insertion near the top");
    applyChange(outline, tree, tree.changeForDelete(nodeAt(tree, {0, 0})));
    check("rows shifted up by a deletion");
    // The elements of a lose their rows while their nodes stay in the tree, so their lookups must
    // turn from an index to nothing.
    outline.setExpanded(nodeAt(tree, {0}), false, false, tree);
    check("collapsed");
    // Moves the third member two places towards the front, which shifts all the rows that were
    // above it.
    applyChange(outline, tree, tree.changeForMove(nodeAt(tree, {2}), -2));
    check("moved to the front");
    applyChange(outline, tree, tree.changeForType(tree.root(), NodeKind::array));
    check("a new root");

    // Rows removed by the refresh of a detached node move the later ones up.
    JSONTree other = parseOK(R"([[1,2],[3],4])");
    TreeOutline rows;
    rows.rebuild(other);
    rows.setExpanded(other.root(), true, true, other);
    // Asks for each row once, so that anything the outline remembers from a lookup is in place
    // before the rows move and would be out of date if it were kept.
    for (const TreeRow &row : rows.rows())
        EXPECT_TRUE(rows.rowIndex(row.id)) << "looked up once before the rows move";
    const NodeID first = nodeAt(other, {0});
    ASSERT_TRUE(other.detach(first));
    rows.refresh(first, other);
    // Of the seven rows, three go: the first array and its two elements. The four that are left
    // are the root, the second array, its element and the last number.
    ASSERT_EQ(rows.rows().size(), 4u);
    for (std::size_t i = 0; i < rows.rows().size(); ++i)
        EXPECT_EQ(rows.rowIndex(rows.rows()[i].id), i) << "row " << i;

    // Rows of nodes far apart in the table, with nothing indexed between them; then every
    // node's row, across the whole table.
    const JSONTree wide = parseOK(R"({"a":[)" + repeat("0,", 19'999) + R"(0],"b":1})");
    // Only the root is open, so the 20,000 elements of a have no rows and the outline has three:
    // $, a and b.
    TreeOutline far;
    far.rebuild(wide);
    ASSERT_EQ(far.rows().size(), 3u);
    for (std::size_t i = 0; i < far.rows().size(); ++i)
        EXPECT_EQ(far.rowIndex(far.rows()[i].id), i) << "row " << i;
    // These nodes exist but are hidden. Looking them up must find nothing, although nodes with
    // rows have been looked up before.
    for (const std::int32_t raw : {3, 4'095, 4'096, 10'000, 19'999})
        EXPECT_EQ(far.rowIndex(NodeID {raw}), std::nullopt) << "node " << raw << " has no row";
    far.setExpanded(wide.root(), true, true, wide);
    // The root, a, its 20,000 elements and b: 1 + 1 + 20,000 + 1.
    ASSERT_EQ(far.rows().size(), 20'003u);
    for (std::size_t i = 0; i < far.rows().size(); ++i)
        ASSERT_EQ(far.rowIndex(far.rows()[i].id), i) << "row " << i;
}

// ---- the changes reported -------------------------------------------------------------------

TEST(TreeOutlineTest, ChangesReportExactlyTheRowsTheyTouch)
{
    // One call on an outline and the exact report it must return.
    struct Case
    {
        const char *name;
        const char *json;
        bool expandAll; // else the root alone is open
        // Gets the outline and the tree as arguments because each case builds its own pair.
        std::function<OutlineChange(TreeOutline &, JSONTree &)> change;
        // The report has two parts. At row first, removed old rows give way to inserted new ones;
        // then the changedCount rows from changedFirst, counted in the new list, have to be drawn
        // again. Fields left out are zero or false.
        OutlineChange expected;
    };
    using C = OutlineChange;
    // The lambdas below read this without capturing it, which the language allows because it is a
    // constant with a constant initializer.
    const NodeKind number = NodeKind::number;
    // The changed range is a single run, so it also takes in untouched rows that lie between
    // changed ones. When the third member of a, b, c is renamed to a, rows 1 and 3 get marks, and
    // the range is rows 1 to 3 although b in row 2 stays the same.
    const Case cases[] = {
        {"a value edit is one changed row", "[0,1,2,3]", false,
            [](TreeOutline &o, JSONTree &t) {
                return updateFor(o, t, Edits {TreeEdit::setValue(nodeAt(t, {2}), number, "20")});
            },
            C {.changedFirst = 3, .changedCount = 1}},
        {"an unchanged value reports nothing", "[0,1]", false,
            [](TreeOutline &o, JSONTree &t) {
                // The edit is applied, but the value it sets is the one already there, so there is
                // nothing to draw again.
                return updateFor(o, t, Edits {TreeEdit::setValue(nodeAt(t, {1}), number, "1")});
            },
            C {}},
        {"a rename keeping the marks is its row", R"({"a":1,"b":2,"c":3})", false,
            [](TreeOutline &o, JSONTree &t) {
                return updateFor(o, t, Edits {TreeEdit::setKey(nodeAt(t, {1}), "x")});
            },
            C {.changedFirst = 2, .changedCount = 1}},
        {"a rename that marks a duplicate changes the marked rows", R"({"a":1,"b":2,"c":3})", false,
            [](TreeOutline &o, JSONTree &t) {
                return updateFor(o, t, Edits {TreeEdit::setKey(nodeAt(t, {2}), "a")});
            },
            C {.changedFirst = 1, .changedCount = 3}},
        {"a rename that clears the marks", R"({"a":1,"b":2,"a":3,"d":4})", false,
            [](TreeOutline &o, JSONTree &t) {
                return updateFor(o, t, Edits {TreeEdit::setKey(nodeAt(t, {2}), "c")});
            },
            C {.changedFirst = 1, .changedCount = 3}},
        {"an insertion shifts the later indexes", "[0,1,2,3]", false,
            [](TreeOutline &o, JSONTree &t) {
                return updateFor(o, t, t.changeForInsert(nodeAt(t, {1}), false));
            },
            // The root's count, the new row 3, the shifted rows 4 and 5.
            C {.first = 3, .inserted = 1, .changedFirst = 0, .changedCount = 6}},
        {"a removal shifts the later indexes back", "[0,1,2,3]", false,
            [](TreeOutline &o, JSONTree &t) {
                // The second element is row 2. Of the four rows left, the root's count changes and
                // the last two get new indexes, so the range runs from row 0 to row 3.
                return updateFor(o, t, t.changeForDelete(nodeAt(t, {1})));
            },
            C {.first = 2, .removed = 1, .changedFirst = 0, .changedCount = 4}},
        {"removing the last member shifts nothing", R"({"a":[1],"b":2})", true,
            [](TreeOutline &o, JSONTree &t) {
                // No row follows the removed one, so no label shifts and only the root's count is
                // left to report.
                return updateFor(o, t, t.changeForDelete(nodeAt(t, {1})));
            },
            C {.first = 3, .removed = 1, .changedFirst = 0, .changedCount = 1}},
        {"a move re-lists the two rows", "[0,1,2]", false,
            [](TreeOutline &o, JSONTree &t) {
                // Both rows are replaced as a block. The number of children is the same as before,
                // so the root's row is not part of the report.
                return updateFor(o, t, t.changeForMove(nodeAt(t, {0}), 1));
            },
            C {.first = 1, .removed = 2, .inserted = 2}},
        {"edits in two places merge into their hull", R"({"a":[1],"b":[2],"c":3})", true,
            [](TreeOutline &o, JSONTree &t) {
                // The node has to exist in the tree before an edit can name it; append() creates
                // it without placing it anywhere.
                const NodeID added = t.append(number, "", "9");
                // Before the edits, rows 3 and 4 are b and its element; afterwards they are the
                // new element and b. Hence two rows out and two in at row 3, and a changed range
                // from a in row 1 to b in row 4.
                return updateFor(o, t,
                    Edits {TreeEdit::insert(added, nodeAt(t, {0}), 1),
                        TreeEdit::remove(nodeAt(t, {1, 0}))});
            },
            // Rows: $ a 1 b 2 c; the new row 3 and the removed row 5 (old 4), with a's and b's
            // counts.
            C {.first = 3, .removed = 2, .inserted = 2, .changedFirst = 1, .changedCount = 4}},
        {"expanding lists the children", R"({"a":{"x":1,"y":2},"b":3})", false,
            [](TreeOutline &o, JSONTree &t) {
                // x and y come in at row 2. The row of a is a changed one, because it now shows as
                // open.
                return o.setExpanded(nodeAt(t, {0}), true, false, t);
            },
            C {.first = 2, .inserted = 2, .changedFirst = 1, .changedCount = 1}},
        {"collapsing recursively removes every row below", R"({"a":{"x":[1,2]},"b":3})", true,
            [](TreeOutline &o, JSONTree &t) {
                // x and its two elements are the three rows that go, while the row of a stays and
                // shows as closed.
                return o.setExpanded(nodeAt(t, {0}), false, true, t);
            },
            C {.first = 2, .removed = 3, .changedFirst = 1, .changedCount = 1}},
        {"expanding recursively from the root", R"({"a":{"x":[1,2]},"b":3})", false,
            [](TreeOutline &o, JSONTree &t) { return o.setExpanded(t.root(), true, true, t); },
            C {.first = 2, .inserted = 3, .changedFirst = 1, .changedCount = 1}},
        {"collapsing the root keeps its row", "[1,2]", false,
            [](TreeOutline &o, JSONTree &t) { return o.setExpanded(t.root(), false, false, t); },
            C {.first = 1, .removed = 2, .changedFirst = 0, .changedCount = 1}},
        {"expanding a scalar reports nothing", "[1,2]", false,
            [](TreeOutline &o, JSONTree &t) {
                return o.setExpanded(nodeAt(t, {0}), true, true, t);
            },
            C {}},
        {"revealing a deep node opens its ancestors", R"({"a":{"b":{"c":[true]}},"d":0})", false,
            [](TreeOutline &o, JSONTree &t) {
                // The three new rows are b, c and the element. Only a is reported as changed,
                // since b and c had no rows before and arrive already open.
                return o.reveal(nodeAt(t, {0, 0, 0, 0}), t);
            },
            C {.first = 2, .inserted = 3, .changedFirst = 1, .changedCount = 1}},
        {"revealing a listed node reports nothing", R"({"a":{"b":1}})", true,
            [](TreeOutline &o, JSONTree &t) {
                return o.reveal(nodeAt(t, {0, 0}), t);
            },
            C {}},
        {"a new root replaces everything", "[1,2]", false,
            [](TreeOutline &o, JSONTree &t) {
                // The old root and its two elements make way for one new row. A report of
                // everything gives the row counts but no position and no changed range.
                return updateFor(o, t, t.changeForType(t.root(), NodeKind::object));
            },
            C {.removed = 3, .inserted = 1, .everything = true}},
        {"a rebuild replaces everything", R"({"a":[1]})", true,
            [](TreeOutline &o, JSONTree &t) { return o.rebuild(t); },
            C {.removed = 3, .inserted = 3, .everything = true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JSONTree tree = parseOK(c.json);
        TreeOutline outline;
        outline.rebuild(tree);
        if (c.expandAll)
            outline.setExpanded(tree.root(), true, true, tree);

        // Taken before the change. The rows read their text from the tree, so the old text could
        // not be recovered afterwards.
        const std::vector<fuzzcheck::ShownRow> before = fuzzcheck::shownRows(outline, tree);
        const OutlineChange change = c.change(outline, tree);
        // Asks whether the report accounts for every difference between the old and the new rows.
        // The comparison with the expected report after it also pins down how wide the report is.
        EXPECT_EQ(fuzzcheck::outlineChangeMismatch(before, outline, tree, change), "")
            << "before:\n"
            << describeRows(outline, tree);
        EXPECT_EQ(change, c.expected);
        expectExact(outline, tree);
    }

    // A refresh of a detached node removes its rows (its old parent's count is left to the
    // update of the edits that detached it).
    JSONTree tree = parseOK("[[1,2],3]");
    TreeOutline outline;
    outline.rebuild(tree);
    outline.setExpanded(tree.root(), true, true, tree);
    const std::vector<fuzzcheck::ShownRow> before = fuzzcheck::shownRows(outline, tree);
    const NodeID first = nodeAt(tree, {0});
    ASSERT_TRUE(tree.detach(first));
    const OutlineChange change = outline.refresh(first, tree);
    EXPECT_EQ(fuzzcheck::outlineChangeMismatch(before, outline, tree, change), "");
    // No row is reported as changed, because the refresh leaves both the root's count and the
    // index of the later row as they were.
    EXPECT_EQ(change, (OutlineChange {.first = 1, .removed = 3}));
}

// The checker itself: each wrong report of a small change is caught.
TEST(TreeOutlineTest, ChangeCheckerFindsWrongReports)
{
    // Deleting the second of four elements takes the outline from five rows to four. The right
    // report is one row removed at 2 and rows 0 to 3 changed.
    JSONTree tree = parseOK("[0,1,2,3]");
    TreeOutline outline;
    outline.rebuild(tree);
    const std::vector<fuzzcheck::ShownRow> before = fuzzcheck::shownRows(outline, tree);
    const OutlineChange right = updateFor(outline, tree, tree.changeForDelete(nodeAt(tree, {1})));
    // The right report must be accepted first; with a checker that rejects everything, the checks
    // below would pass and prove nothing.
    ASSERT_EQ(fuzzcheck::outlineChangeMismatch(before, outline, tree, right), "");
    struct Row
    {
        OutlineChange change;
        const char *reason;
    };
    // Each report departs from the right one in a way that would leave a view wrong. Removing two
    // rows, for instance, would leave 5 - 2 = 3 where the outline has 4.
    const Row rows[] = {
        {{.first = 2, .removed = 1}, "the shifted indexes and the count are not marked"},
        {{.first = 2, .removed = 1, .changedFirst = 2, .changedCount = 2},
            "the count is not marked"},
        {{.first = 1, .removed = 1, .changedFirst = 0, .changedCount = 4}, "the wrong row removed"},
        {{.first = 2, .removed = 2, .changedFirst = 0, .changedCount = 4},
            "the counts do not add up"},
        {{.removed = 4, .inserted = 3, .changedFirst = 1, .everything = true},
            "\"everything\" with a position"},
        {{.changedFirst = 0, .changedCount = 4}, "no block for a removal"},
    };
    for (const Row &row : rows)
        EXPECT_NE(fuzzcheck::outlineChangeMismatch(before, outline, tree, row.change), "")
            << row.reason;

    // A row holds no text: a renamed key or a new value is seen through the rows as shown
    // before, and a report that leaves it out of the changed range is caught.
    struct Edit
    {
        const char *json;
        std::size_t member;
        // True to rename the member, false to give it a new value of the kind it already has.
        bool key;
        const char *text;
        const char *reason;
    };
    const Edit edits[] = {
        {R"({"a":1,"b":2})", 1, true, "c", "a renamed key"},
        {R"({"a":1,"b":2})", 1, false, "3", "a new number"},
        {R"(["x","y"])", 0, false, "z", "a new string of the same kind"},
    };
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.reason);
        JSONTree edited = parseOK(edit.json);
        TreeOutline rowsOf;
        rowsOf.rebuild(edited);
        const std::vector<fuzzcheck::ShownRow> shownBefore = fuzzcheck::shownRows(rowsOf, edited);
        const NodeID n = nodeAt(edited, {edit.member});
        // The node's own kind is passed on, so that the text is all that changes and the row
        // itself gives no hint of the edit.
        const OutlineChange reported = updateFor(rowsOf, edited,
            Edits {edit.key ? TreeEdit::setKey(n, edit.text)
                            : TreeEdit::setValue(n, edited.kind(n), edit.text)});
        const std::size_t at = *rowsOf.rowIndex(n);
        // One row changed and none moved: neither the edited keys nor the new values affect a
        // mark, a count or an index.
        EXPECT_EQ(reported, (OutlineChange {.changedFirst = at, .changedCount = 1}));
        EXPECT_EQ(fuzzcheck::outlineChangeMismatch(shownBefore, rowsOf, edited, reported), "");
        // The empty report claims that nothing changed. The checker can refute that only by
        // comparing the text shown before with the text shown now.
        EXPECT_NE(fuzzcheck::outlineChangeMismatch(shownBefore, rowsOf, edited, {}), "");
    }
}

} // namespace
} // namespace jsoncore
