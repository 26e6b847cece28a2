/*
 * Checks the states of a JSON document held as text, tree or both, together with its parse error
 * and its style. Setting the text drops the tree and the error; an edit that changes the tree
 * drops the text; parsed(), asText() and reformatted() return new contents that have both, or hand
 * back the parse error. Saving with data() prefers a present text and writes the tree only when
 * there is none, whereas data(style) writes from the tree. The helpers build contents in the
 * edited states and unpack results, so that a failed conversion shows up as a test failure with
 * its error.
 */
#include <jsoncore/JSONContent.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace jsoncore {
namespace {

using test::compact;
using test::parseOK;
using Indent = JSONStyle::Indent;

// The second argument is whether keys are sorted in the written text; false keeps the order of the
// tree.
const JSONStyle twoSpaces = JSONStyle::pretty(Indent::twoSpaces, false);
const JSONStyle fourSpaces = JSONStyle::pretty(Indent::fourSpaces, false);

// A tree edit as the editing layer makes one: a member "b": true appended to the root object.
bool addMember(JSONTree &tree)
{
    // The number of children is the position after the last one: for {"a":1} the new member goes
    // in at 1.
    tree.attach(tree.append(NodeKind::bool_, "b", "true"), tree.root(),
        static_cast<std::int64_t>(tree.children(tree.root()).size()));
    // True tells editTree that the tree changed, which makes it drop the text.
    return true;
}

// Starts from new content, so the style is the default one, two spaces, and not one detected in
// the given text. Nothing is parsed, so the text may be invalid.
JSONContent textEdited(std::string text)
{
    JSONContent content;
    content.setText(std::move(text));
    return content;
}

// The constructor parses the text and detects its style; the edit then drops the text and keeps
// that style. The text must be a valid object, since addMember needs a root to append to.
JSONContent treeEdited(std::string text)
{
    JSONContent content(std::move(text));
    content.editTree(addMember);
    return content;
}

// ADD_FAILURE records the failure without leaving the function, so new content is returned to let
// the caller carry on. Reading the value of a failed result would be undefined.
JSONContent unwrap(std::expected<JSONContent, JSONParseError> result)
{
    if (!result) {
        ADD_FAILURE() << "failed with " << ::testing::PrintToString(result.error());
        return JSONContent();
    }
    return std::move(*result);
}

// The bytes of an export, or a marker that cannot equal any expected JSON text.
std::string bytes(const std::expected<std::string, JSONParseError> &result)
{
    if (!result)
        return "<error " + ::testing::PrintToString(result.error()) + ">";
    return *result;
}

// Success becomes nullopt, which compares unequal to an expected error; calling error() on a
// result that holds a value would be undefined.
std::optional<JSONParseError> errorOf(const std::expected<JSONContent, JSONParseError> &result)
{
    if (result)
        return std::nullopt;
    return result.error();
}

// ---- The states --------------------------------------------------------------------------------

TEST(ContentTest, EveryStateHoldsWhatItShould)
{
    // The three flags say which parts must be present. The content is made by a function so that
    // it is built inside the loop, under the trace that names its state.
    struct Row
    {
        const char *state;
        std::function<JSONContent()> make;
        bool text;
        bool tree;
        bool error;
    };
    // "[1," shows the difference between the ways in: loaded at once it would have an error, but
    // parsed later or typed it has neither tree nor error until parsed() is called.
    const Row rows[] = {
        {"new", [] { return JSONContent(); }, false, true, false},
        {"loaded, valid", [] { return JSONContent(R"({"a":1})"); }, true, true, false},
        {"loaded, invalid", [] { return JSONContent(R"({"a":)"); }, true, false, true},
        {"loaded from bytes", [] { return *JSONContent::fromData("[1]"); }, true, true, false},
        {"loaded, parsed later",
            [] { return *JSONContent::fromData("[1,", JSONContent::Parsing::later); }, true, false,
            false},
        {"text edited", [] { return textEdited("[1]"); }, true, false, false},
        {"text edited, invalid", [] { return textEdited("[1,"); }, true, false, false},
        {"tree edited", [] { return treeEdited(R"({"a":1})"); }, false, true, false},
        {"parsed()", [] { return unwrap(textEdited("[1]").parsed()); }, true, true, false},
        {"asText()", [] { return treeEdited("{}").asText(); }, true, true, false},
        {"reformatted()", [] { return unwrap(textEdited("[1]").reformatted(twoSpaces)); }, true,
            true, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.state);
        const JSONContent content = row.make();
        EXPECT_EQ(content.text().has_value(), row.text);
        EXPECT_EQ(content.tree().has_value(), row.tree);
        EXPECT_EQ(content.parseError().has_value(), row.error);
    }
}

TEST(ContentTest, ParsedLaterKeepsTheBytesAndTheStyleAndStillRefusesWhatIsNotUTF8)
{
    // A byte order mark, CR LF line ends and a four-space indent: details that a rewrite of the
    // tree would lose or that the style has to be detected from.
    const std::string bytes = "\xEF\xBB\xBF{\r\n    \"a\": [1, 2]\r\n}";
    auto content = JSONContent::fromData(bytes, JSONContent::Parsing::later);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->data(), bytes);
    EXPECT_EQ(content->style(), JSONContent::fromData(bytes)->style());
    const auto parsed = content->parsed();
    ASSERT_TRUE(parsed);
    // The object, the array and its two numbers make four; a key is not a node of its own.
    EXPECT_EQ(parsed->tree()->nodeCount(), 4);

    // The encoding is checked even when the parse is put off, and gives the same error as an
    // immediate load.
    const auto refused = JSONContent::fromData("[\"\xFF\"]", JSONContent::Parsing::later);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), JSONContent::fromData("[\"\xFF\"]").error());
}

TEST(ContentTest, NewContent)
{
    const JSONContent content;
    EXPECT_EQ(content.text(), std::nullopt);
    ASSERT_TRUE(content.tree());
    // New content is an empty object, not an absent tree, so it can be edited and saved straight
    // away.
    EXPECT_TRUE(*content.tree() == JSONTree(NodeKind::object, ""));
    EXPECT_EQ(content.tree()->nodeCount(), 1);
    EXPECT_EQ(content.style(), JSONStyle());
    EXPECT_EQ(content.data(), "{}\n") << "the default style is pretty";
    // Pretty output ends with a line feed and compact output does not, hence "{}\n" above and "{}"
    // here.
    EXPECT_EQ(bytes(content.data(JSONStyle::compact())), "{}");
    EXPECT_EQ(content.asText().text(), "{}\n");
}

TEST(ContentTest, LoadedValidTextKeepsTextTreeAndDetectedStyle)
{
    const std::string text = "{\n    \"a\": [1, 2.50]\n}\n";
    const JSONContent content(text);
    EXPECT_EQ(content.text(), text);
    ASSERT_TRUE(content.tree());
    EXPECT_TRUE(*content.tree() == parseOK(text));
    EXPECT_EQ(content.parseError(), std::nullopt);
    EXPECT_EQ(content.style(), fourSpaces);
    EXPECT_EQ(content.data(), text) << "a present text is saved byte for byte";
}

TEST(ContentTest, LoadedInvalidTextKeepsTextAndError)
{
    const std::string text = "{\n    \"a\": }";
    const JSONContent content(text);
    EXPECT_EQ(content.text(), text);
    EXPECT_EQ(content.tree(), std::nullopt);
    EXPECT_EQ(content.parseError(), (JSONParseError {"Valor inesperado", 11, 2, 10}));
    EXPECT_EQ(content.style(), fourSpaces) << "detected whatever the validity";
    EXPECT_EQ(content.data(), text) << "an invalid text is saved as it stands";
}

TEST(ContentTest, EmptyFile)
{
    auto content = JSONContent::fromData("");
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text(), "");
    // An empty text is detected as compact, unlike new content, whose default style is pretty. It
    // opens with a parse error instead of being refused.
    EXPECT_EQ(content->style(), JSONStyle::compact());
    EXPECT_EQ(content->tree(), std::nullopt);
    EXPECT_EQ(content->parseError(), (JSONParseError {"Se esperaba un valor", 0, 1, 1}));
    EXPECT_EQ(content->data(), "");
}

TEST(ContentTest, UnchangedFileIsWrittenBackByteForByte)
{
    // A final line feed, mixed blanks with CR LF, a tab indent with a non-ASCII letter, and a text
    // that does not parse.
    for (std::string bytes : {std::string("{\"a\":1}\n"), std::string(" [1,\r\n 2 ]\t"),
             std::string("{\n\t\"x\": \"caf\u00e9\"\n}"), std::string("[1,")}) {
        SCOPED_TRACE(test::printable(bytes));
        auto content = JSONContent::fromData(bytes);
        ASSERT_TRUE(content);
        EXPECT_EQ(content->text(), bytes);
        EXPECT_EQ(content->data(), bytes);
    }
    // Compact output has no final line feed, so the one in this file survives because the text is
    // kept, not because the style restores it.
    EXPECT_EQ(JSONContent::fromData("{\"a\":1}\n")->style(), JSONStyle::compact());
}

TEST(ContentTest, ByteOrderMarkStaysUntilTheTreeIsEdited)
{
    const std::string bytes = "\xEF\xBB\xBF{\n  \"a\": 1\n}\n";
    auto content = JSONContent::fromData(bytes);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->text(), bytes) << "kept as U+FEFF in the text";
    ASSERT_TRUE(content->tree());
    EXPECT_TRUE(*content->tree() == parseOK(R"({"a":1})"));
    EXPECT_EQ(content->style(), twoSpaces);
    EXPECT_EQ(content->data(), bytes);

    // The edit drops the text and the mark with it; the two-space style detected on loading
    // decides how the tree is written.
    EXPECT_TRUE(content->editTree(addMember));
    EXPECT_EQ(content->data(), "{\n  \"a\": 1,\n  \"b\": true\n}\n") << "written anew, no mark";
}

TEST(ContentTest, RestoredTextIsWrittenAgainAfterTheEditIsUndone)
{
    const std::string bytes = "\xEF\xBB\xBF{\r\n  \"a\": 1\r\n}\r\n";
    auto content = JSONContent::fromData(bytes);
    ASSERT_TRUE(content);
    // Taken before the edit, because the edit drops the text from the content.
    const auto saved = content->sharedText();
    EXPECT_TRUE(content->editTree([&](JSONTree &tree) {
        addMember(tree);
        return true;
    }));
    content->editTree([&](JSONTree &tree) {
        // addMember appends at the end, so the last child is the member to remove.
        const NodeID added = tree.children(tree.root()).back();
        tree.apply(std::vector {TreeEdit::remove(added)});
        return true;
    });
    // Undoing the edit in the tree does not bring the text back; restoreText has to be called with
    // the saved one. Here that happens once the tree again equals what the text says, since the
    // call keeps the tree as it is.
    ASSERT_EQ(content->text(), std::nullopt);
    content->restoreText(saved);
    EXPECT_EQ(content->data(), bytes) << "the very bytes, mark and CR LF included";
    ASSERT_TRUE(content->tree()) << "the tree stays";
    EXPECT_TRUE(*content->tree() == parseOK(R"({"a":1})"));
    EXPECT_EQ(content->style(), twoSpaces);

    JSONContent typed;
    typed.setText("[1]");
    // The typed text has no tree, so the call leaves it alone and what was typed is not
    // overwritten.
    typed.restoreText(saved);
    EXPECT_EQ(typed.text(), "[1]") << "nothing without a tree";
}

// ---- Conversions -------------------------------------------------------------------------------

TEST(ContentTest, SetTextDropsTreeAndErrorKeepsStyle)
{
    // The four-space indent differs from the default style, so the check below can tell a kept
    // style from a reset one.
    JSONContent valid("{\n    \"a\": 1\n}");
    valid.setText("[1,2]");
    EXPECT_EQ(valid.text(), "[1,2]");
    EXPECT_EQ(valid.tree(), std::nullopt);
    EXPECT_EQ(valid.parseError(), std::nullopt);
    EXPECT_EQ(valid.style(), fourSpaces) << "the style stays that of the opened text";
    EXPECT_EQ(valid.data(), "[1,2]");

    JSONContent invalid("[1,");
    ASSERT_TRUE(invalid.parseError());
    invalid.setText("{oops");
    EXPECT_EQ(invalid.parseError(), std::nullopt) << "typed text is not parsed here";
    EXPECT_EQ(invalid.data(), "{oops") << "written unchanged, valid or not";
}

TEST(ContentTest, EditTreeDropsTheTextOnlyWhenSomethingChanged)
{
    JSONContent content(R"({"a":1})");
    // The value returned by the edit is its report of a change and becomes the result of editTree.
    // False keeps the text, and with it the original formatting.
    EXPECT_FALSE(content.editTree([](JSONTree &) { return false; }));
    EXPECT_EQ(content.text(), R"({"a":1})");

    EXPECT_TRUE(content.editTree(addMember));
    EXPECT_EQ(content.text(), std::nullopt);
    ASSERT_TRUE(content.tree());
    EXPECT_EQ(compact(*content.tree()), R"({"a":1,"b":true})");
    EXPECT_EQ(content.style(), JSONStyle::compact());
    EXPECT_EQ(content.data(), R"({"a":1,"b":true})") << "written in the detected style";
}

TEST(ContentTest, ParsedParsesATextThatHasNoTree)
{
    const JSONContent edited = textEdited(" [1, {\"k\": null}] ");
    auto result = edited.parsed();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text(), " [1, {\"k\": null}] ");
    ASSERT_TRUE(result->tree());
    EXPECT_TRUE(*result->tree() == parseOK(R"([1,{"k":null}])"));
    EXPECT_EQ(result->parseError(), std::nullopt);
    // Parsing does not detect a style: the typed text is on one line, yet the default pretty style
    // stays.
    EXPECT_EQ(result->style(), JSONStyle());
    EXPECT_EQ(edited.tree(), std::nullopt) << "the receiver is unchanged";
}

TEST(ContentTest, ParsedRaisesTheParseErrorUnchanged)
{
    auto fromTyped = textEdited("[1,\n  x]").parsed();
    ASSERT_FALSE(fromTyped);
    EXPECT_EQ(fromTyped.error(), (JSONParseError {"Valor inesperado", 6, 2, 3}));

    const JSONContent loadedInvalid("{\"a\" 1}");
    auto fromLoaded = loadedInvalid.parsed();
    ASSERT_FALSE(fromLoaded);
    EXPECT_EQ(fromLoaded.error(), *loadedInvalid.parseError());
}

TEST(ContentTest, ParsedLeavesContentWithATreeAsItIs)
{
    // The first and third contents have no text, and parsed() must not write one: comparing the
    // optionals checks that absence too.
    for (const JSONContent &content :
        {JSONContent(), JSONContent("[1]"), treeEdited(R"({"a":1})")}) {
        auto result = content.parsed();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->text(), content.text());
        ASSERT_TRUE(result->tree());
        EXPECT_TRUE(*result->tree() == *content.tree());
        EXPECT_EQ(result->style(), content.style());
    }
}

TEST(ContentTest, AsTextWritesTheTreeInTheContentsStyle)
{
    const JSONContent edited = treeEdited("{\n\t\"a\": [1]\n}");
    const JSONContent result = edited.asText();
    // The array was on one line in the source; only the indent unit is kept from it, so the pretty
    // form spreads it over three lines and adds a final line feed.
    EXPECT_EQ(result.text(), "{\n\t\"a\": [\n\t\t1\n\t],\n\t\"b\": true\n}\n");
    ASSERT_TRUE(result.tree());
    EXPECT_TRUE(*result.tree() == *edited.tree());
    EXPECT_EQ(result.style(), JSONStyle::pretty(Indent::tab, false));
    EXPECT_EQ(edited.text(), std::nullopt) << "the receiver is unchanged";
}

TEST(ContentTest, AsTextNeverRegeneratesAPresentText)
{
    const JSONContent content = textEdited(R"({"a":1})");
    // The style and the text disagree on purpose: a rewrite in this style would spread the object
    // over several lines.
    ASSERT_EQ(content.style(), twoSpaces);
    EXPECT_EQ(content.asText().text(), R"({"a":1})") << "compact text, pretty style";
    const JSONContent invalid("[1,");
    EXPECT_EQ(invalid.asText().text(), "[1,");
    EXPECT_EQ(invalid.asText().parseError(), invalid.parseError());
}

TEST(ContentTest, ReformattedToCompact)
{
    const JSONContent content("{\n  \"a\": [\n    1,\n    2\n  ]\n}\n");
    auto result = content.reformatted(JSONStyle::compact());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text(), R"({"a":[1,2]})");
    EXPECT_EQ(result->style(), JSONStyle::compact());
    EXPECT_EQ(result->parseError(), std::nullopt);
    ASSERT_TRUE(result->tree());
    EXPECT_TRUE(*result->tree() == *content.tree());
    EXPECT_EQ(content.style(), twoSpaces) << "the receiver is unchanged";

    // A copy, because the result is reached through an expected that the checks above still use.
    JSONContent reformatted = *result;
    reformatted.editTree(addMember);
    EXPECT_EQ(reformatted.data(), R"({"a":[1,2],"b":true})") << "later edits keep the new style";
}

TEST(ContentTest, ReformattedSortedParsesTypedTextFirst)
{
    auto result = textEdited(R"({"b":1,"a":{"d":2,"c":3}})")
                      .reformatted(JSONStyle::pretty(Indent::fourSpaces, true));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text(),
        "{\n    \"a\": {\n        \"c\": 3,\n        \"d\": 2\n    },\n    \"b\": 1\n}\n");
    EXPECT_EQ(result->style(), JSONStyle::pretty(Indent::fourSpaces, true));
    ASSERT_TRUE(result->tree());
    // The tree keeps b before a, so a later compact write without sorting gives the original order
    // back.
    EXPECT_EQ(compact(*result->tree()), R"({"b":1,"a":{"d":2,"c":3}})")
        << "sorting happens only in the text";
}

TEST(ContentTest, ReformattedRaisesTheParseError)
{
    // The parser stops at the 2, byte 3, where a comma or a bracket should be.
    EXPECT_EQ(errorOf(JSONContent("[1 2]").reformatted(JSONStyle::compact())),
        (JSONParseError {"Se esperaba ',' o ']'", 3, 1, 4}));
    // The text ends where a key should start, so the offset is 1, one past the last byte.
    EXPECT_EQ(errorOf(textEdited("{").reformatted(twoSpaces)),
        (JSONParseError {"Se esperaba una clave entre comillas", 1, 1, 2}));
}

TEST(ContentTest, ReformattedNewContent)
{
    // There is no text to parse here; the result is written from the empty object that new content
    // holds.
    EXPECT_EQ(unwrap(JSONContent().reformatted(JSONStyle::compact())).text(), "{}");
    EXPECT_EQ(unwrap(JSONContent().reformatted(twoSpaces)).text(), "{}\n");
}

TEST(ContentTest, DataInAStyleAlwaysWritesTheTreeAnew)
{
    // The odd spacing tells the two forms of data() apart: with a style it disappears, without one
    // it is returned as loaded.
    const JSONContent loaded(R"({ "a" : [ 1 ] })");
    EXPECT_EQ(bytes(loaded.data(JSONStyle::compact())), R"({"a":[1]})");
    EXPECT_EQ(bytes(loaded.data(twoSpaces)), "{\n  \"a\": [\n    1\n  ]\n}\n");
    EXPECT_EQ(loaded.text(), R"({ "a" : [ 1 ] })") << "export changes nothing";
    EXPECT_EQ(loaded.data(), R"({ "a" : [ 1 ] })");

    EXPECT_EQ(bytes(textEdited(R"({"b":0,"a":1})").data(JSONStyle::pretty(Indent::tab, true))),
        "{\n\t\"a\": 1,\n\t\"b\": 0\n}\n")
        << "typed text is parsed first";
    EXPECT_EQ(bytes(treeEdited("{}").data(JSONStyle::compact())), R"({"b":true})");
}

TEST(ContentTest, DataInAStyleRaisesTheParseError)
{
    auto loaded = JSONContent("[1,]").data(JSONStyle::compact());
    ASSERT_FALSE(loaded);
    // After the comma a closing bracket is an unexpected value at byte 3.
    EXPECT_EQ(loaded.error(), (JSONParseError {"Valor inesperado", 3, 1, 4}));
    auto typed = textEdited("\"abc").data(twoSpaces);
    ASSERT_FALSE(typed);
    // An unclosed string is reported at its opening quote, byte 0, not at the end of the text
    // where the parser ran out.
    EXPECT_EQ(typed.error(), (JSONParseError {"Texto sin cerrar", 0, 1, 1}));
}

// ---- Value semantics ---------------------------------------------------------------------------

TEST(ContentTest, CopiesAreIndependent)
{
    const JSONContent original(R"({"a":1})");
    JSONContent copy = original;
    // The edit must drop the text of the copy alone, so both the text and the tree of the original
    // are compared afterwards.
    copy.editTree(addMember);
    EXPECT_EQ(original.text(), R"({"a":1})");
    EXPECT_EQ(compact(*original.tree()), R"({"a":1})");
    EXPECT_EQ(compact(*copy.tree()), R"({"a":1,"b":true})");

    JSONContent other = original;
    other.setText("[]");
    EXPECT_EQ(original.text(), R"({"a":1})");
    EXPECT_TRUE(original.tree());
}

TEST(ContentTest, SharedTextIsTheText)
{
    const JSONContent content("[1, 2]");
    ASSERT_TRUE(content.sharedText());
    EXPECT_EQ(*content.sharedText(), "[1, 2]");
    // Without a text the pointer is null, so a caller has to check it before reading through it.
    EXPECT_EQ(treeEdited("{}").sharedText(), nullptr);
}

} // namespace
} // namespace jsoncore
