// File bytes: opening accepts exactly the well-formed UTF-8 inputs and saves them back byte for
// byte; every conversion agrees with the parser and serializer run directly; copies of a content
// stay independent when one of them is edited.

#include "ReferenceJSON.h"

#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONParser.h>
#include <jsoncore/JSONSerializer.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "TreeCheck.h"

using jsoncore::JSONContent;
using jsoncore::JSONParseError;
using jsoncore::JSONParser;
using jsoncore::JSONSerializer;
using jsoncore::JSONStyle;
using jsoncore::JSONTree;

namespace {

using Indent = JSONStyle::Indent;
using fuzzcheck::describe;

// checkConversions() writes every parsed input in each of these layouts, whatever layout the input
// itself has.
constexpr std::array styles {
    JSONStyle::compact(),
    JSONStyle::pretty(Indent::twoSpaces, false),
    JSONStyle::pretty(Indent::fourSpaces, true),
    JSONStyle::pretty(Indent::tab, false),
};

// Goes straight to the serializer with no start node, so the result is the whole document. It is
// the yardstick for what a content writes from its tree.
std::string write(const JSONTree &tree, JSONStyle style)
{
    return JSONSerializer::serialize(tree, std::nullopt, style);
}

// Both accessors must hold a text, and the same one. Presence is tested before each dereference,
// so a content whose text was dropped gives false.
bool hasText(const JSONContent &content, std::string_view text)
{
    return content.text() && *content.text() == text && content.sharedText()
        && *content.sharedText() == text;
}

// What a content built from `text` must hold, whichever way it was built.
void checkLoaded(const JSONContent &content, std::string_view text)
{
    FUZZ_CHECK(hasText(content, text), "the text is not the input");
    FUZZ_CHECK(content.data() == text, "data() is not the input");
    // Two separate comparisons: the first ties the content to detect(), the second ties that
    // answer to the independent reference, so a mistake inside detect() itself still shows.
    FUZZ_CHECK(content.style() == JSONStyle::detect(text), "the style is not the detected one");
    FUZZ_CHECK(content.style() == fuzzref::detectStyle(text),
        "detect disagrees with the reference layout rules");

    // A fresh parse, apart from the one the content made. The content must hold a tree or an
    // error, not both and not neither: [1] gives a tree and no error, [1 an error and no tree.
    auto parse = JSONParser::parse(text);
    FUZZ_CHECK(content.tree().has_value() == parse.has_value(), "tree presence != parse success");
    FUZZ_CHECK(content.parseError().has_value() == !parse.has_value(),
        "parse error presence != parse failure");
    if (parse)
        FUZZ_CHECK(*content.tree() == *parse, "the tree is not the parsed one");
    else
        FUZZ_CHECK(*content.parseError() == parse.error(),
            describe(*content.parseError()) + " kept, the parser gives " + describe(parse.error()));
}

// Expects a content that has passed checkLoaded(): a missing parse error is taken to mean that a
// tree is present, and the tree is then dereferenced without another test.
void checkConversions(const JSONContent &content, std::string_view text)
{
    // A text that is present must be returned as it stands, not written anew from the tree, or the
    // spacing of the input would be lost.
    JSONContent asText = content.asText();
    FUZZ_CHECK(hasText(asText, text), "asText() replaced a present text");
    FUZZ_CHECK(asText.style() == content.style(), "asText() changed the style");
    FUZZ_CHECK(
        asText.tree().has_value() == content.tree().has_value(), "asText() changed the tree");

    auto parsed = content.parsed();
    if (content.parseError()) {
        FUZZ_CHECK(!parsed.has_value(), "parsed() succeeded on a text that does not parse");
        FUZZ_CHECK(
            parsed.error() == *content.parseError(), "parsed() raised " + describe(parsed.error()));
    } else {
        FUZZ_CHECK(parsed.has_value(), "parsed() failed: " + describe(parsed.error()));
        FUZZ_CHECK(hasText(*parsed, text), "parsed() changed the text");
        FUZZ_CHECK(*parsed->tree() == *content.tree(), "parsed() changed the tree");
        FUZZ_CHECK(!parsed->parseError().has_value(), "parsed() left a parse error");
        FUZZ_CHECK(parsed->style() == content.style(), "parsed() changed the style");
    }

    for (JSONStyle style : styles) {
        auto reformatted = content.reformatted(style);
        auto exported = content.data(style);
        if (content.parseError()) {
            // Without a tree there is nothing to serialize, so both calls must hand back the error
            // the content already keeps, for each style alike.
            FUZZ_CHECK(!reformatted && reformatted.error() == *content.parseError(),
                "reformatted() on a text that does not parse");
            FUZZ_CHECK(!exported && exported.error() == *content.parseError(),
                "data(style) on a text that does not parse");
            continue;
        }
        const std::string expected = write(*content.tree(), style);
        FUZZ_CHECK(
            reformatted.has_value(), "reformatted() failed: " + describe(reformatted.error()));
        FUZZ_CHECK(hasText(*reformatted, expected), "reformatted() text is not the serialization");
        FUZZ_CHECK(reformatted->data() == expected, "reformatted() data is not the serialization");
        // The requested style has to be kept as given. Detecting it again from the output would
        // not do, since a document such as 42 shows no indentation.
        FUZZ_CHECK(reformatted->style() == style, "reformatted() did not adopt the style");
        FUZZ_CHECK(*reformatted->tree() == *content.tree(), "reformatted() changed the tree");
        FUZZ_CHECK(!reformatted->parseError().has_value(), "reformatted() left a parse error");
        FUZZ_CHECK(
            exported.has_value() && *exported == expected, "data(style) is not the serialization");
    }
    // Runs after all the conversions, so a change made by any one of them is caught here.
    FUZZ_CHECK(content.data() == text, "a conversion changed its receiver");
}

// Edits go to one copy only; the stale text goes exactly when the edit reports a change.
void checkEdits(const JSONContent &content, std::string_view text)
{
    JSONContent unchanged = content;
    // The callback's result says whether the tree changed; false must leave the text in place.
    FUZZ_CHECK(!unchanged.editTree([](JSONTree &) { return false; }), "editTree() lost the result");
    FUZZ_CHECK(hasText(unchanged, text), "an edit reporting no change dropped the text");

    JSONContent edited = content;
    bool detached = false;
    // Detaches the root's last child. A scalar root or an empty container has none, so detached
    // stays false, yet the callback still returns true: the text must go because a change was
    // reported, even if the tree is the same.
    FUZZ_CHECK(edited.editTree([&](JSONTree &tree) {
        auto children = tree.children(tree.root());
        if (!children.empty())
            detached = tree.detach(children.back()).has_value();
        return true;
    }),
        "editTree() lost the result");
    FUZZ_CHECK(!edited.text().has_value() && !edited.sharedText(), "an edit kept the stale text");
    FUZZ_CHECK(edited.tree().has_value(), "an edit lost the tree");
    FUZZ_CHECK(edited.style() == content.style(), "an edit changed the style");
    // With the text gone, data() and asText() can only come from the tree, written in the style
    // kept from before the edit.
    const std::string written = write(*edited.tree(), edited.style());
    FUZZ_CHECK(edited.data() == written, "data() after an edit is not the tree in its style");
    FUZZ_CHECK(hasText(edited.asText(), written), "asText() after an edit");
    FUZZ_CHECK(hasText(content, text), "an edit of a copy changed the original's text");
    // Only a real detach makes the trees differ. In [1,[2,3]] it takes the inner array and its two
    // numbers, so the count must fall from 5 to 2.
    if (detached) {
        FUZZ_CHECK(!(*edited.tree() == *content.tree()), "an edit of a copy reached the original");
        FUZZ_CHECK(
            edited.tree()->nodeCount() < content.tree()->nodeCount(), "an edit of a copy: counts");
    }
    // Parses the input again instead of comparing with a copy taken earlier, because a copy that
    // shared storage with the content would change along with it and hide the fault.
    auto original = JSONParser::parse(text);
    FUZZ_CHECK(original && *content.tree() == *original, "an edit of a copy changed the original");
}

// The cut is made by bytes and may split a character: "é" in quotes is 4 bytes, and its half is
// the quote and the first byte of é. An input of one byte or none gives an empty text, which must
// still count as present.
void checkSetText(const JSONContent &content, std::string_view text)
{
    // Another text from the same bytes: the first half.
    const std::string typed(text.substr(0, text.size() / 2));
    JSONContent changed = content;
    changed.setText(typed);
    FUZZ_CHECK(hasText(changed, typed), "setText() did not take the text");
    // Unlike a newly built content, one given a text by setText() holds neither tree nor error;
    // the verdict comes only from parsed() below.
    FUZZ_CHECK(!changed.tree() && !changed.parseError(), "setText() kept a tree or an error");
    FUZZ_CHECK(changed.style() == content.style(), "setText() changed the style");
    FUZZ_CHECK(changed.data() == typed, "data() after setText()");
    FUZZ_CHECK(hasText(content, text), "setText() on a copy changed the original");

    auto parse = JSONParser::parse(typed);
    auto parsed = changed.parsed();
    FUZZ_CHECK(parsed.has_value() == parse.has_value(), "parsed() after setText()");
    if (parse) {
        FUZZ_CHECK(
            *parsed->tree() == *parse && hasText(*parsed, typed), "parsed() after setText()");
    } else {
        FUZZ_CHECK(parsed.error() == parse.error(),
            "parsed() after setText() raised " + describe(parsed.error()) + ", the parser gives "
                + describe(parse.error()));
    }
}

} // namespace

// The libFuzzer entry point, run once per input. Refused bytes end after the error and the text
// constructor are checked; accepted bytes go through every check, except that edits need a tree.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // The length is passed explicitly, so NUL bytes stay in the input.
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    auto opened = JSONContent::fromData(bytes);
    const bool utf8 = fuzzref::isStrictUTF8(bytes);
    if (!opened) {
        FUZZ_CHECK(!utf8, "refused well-formed UTF-8 with " + describe(opened.error()));
        // At the first bad byte, located as the parser locates its errors; the bytes before it
        // are UTF-8, so the reference column is defined.
        const auto offset = static_cast<std::int64_t>(fuzzref::strictUTF8Prefix(bytes));
        const JSONParseError notUTF8 {std::string(jsoncore::messages::notUTF8), offset,
            fuzzref::lineAt(bytes, offset), fuzzref::columnAt(bytes, offset).value_or(-1)};
        // Compares the whole error: message, offset, line and column.
        FUZZ_CHECK(opened.error() == notUTF8, "refused with " + describe(opened.error()));
        // The text constructor takes whatever it is given.
        JSONContent typed(bytes);
        checkLoaded(typed, bytes);
        return 0;
    }
    // Together with the check in the refusal branch, this makes acceptance and well-formedness the
    // same thing in both directions.
    FUZZ_CHECK(utf8, "opened bytes that are not well-formed UTF-8");
    checkLoaded(*opened, bytes);
    checkConversions(*opened, bytes);
    JSONContent typed(bytes);
    checkLoaded(typed, bytes);
    if (opened->tree())
        checkEdits(*opened, bytes);
    // Needs no tree, so it also runs on texts that do not parse.
    checkSetText(*opened, bytes);
    return 0;
}
