// JSONContent: what a document holds: its text, the tree parsed from it, or both, the parse
// error of a text that did not parse, and the style in which the tree is written.
//
// A text that is present is authoritative and saved byte for byte; the tree is written out only
// when there is no text, which is the case once the tree has been edited.
//
//   auto content = JSONContent::fromData(fileBytes);      // error only if not UTF-8
//   content->editTree([&](JSONTree &t) { ...; return true; });   // drops the stale text
//   std::string bytes = content->data();
//
// A value: copies share the text and the tree's table until one of them is modified.
#pragma once

#include <jsoncore/JSONParseError.h>
#include <jsoncore/JSONStyle.h>
#include <jsoncore/JSONTree.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

namespace jsoncore {

struct WorkProgress;

class JSONContent
{
public:
    // A new document: no text, the tree {}, the default style.
    JSONContent();
    // Never fails: a syntax error is kept in parseError() with the text.
    explicit JSONContent(std::string text);
    // Whether fromData parses the text at once, or leaves the tree to parsed(): text mode shows a
    // text before any tree of it exists, and its validation parses it on a worker meanwhile.
    enum class Parsing { now, later };
    // File bytes: strict UTF-8 or the error notUTF8 at the first byte of the first ill-formed
    // sequence, with its line and column as a parse error has them. A leading byte order mark
    // stays in the text. Parsed later, the content holds the text alone, as a text
    // committed from typing does: no tree, no parse error, the style detected from the text.
    static std::expected<JSONContent, JSONParseError> fromData(
        std::string bytes, Parsing parsing = Parsing::now);

    std::optional<std::string_view> text() const;
    // The text itself, for a caller that wants to keep or write it without a copy.
    std::shared_ptr<const std::string> sharedText() const { return text_; }
    const std::optional<JSONTree> &tree() const { return tree_; }
    const std::optional<JSONParseError> &parseError() const { return parseError_; }
    JSONStyle style() const { return style_; }

    // With a tree: parses a text that has none yet; raises its parse error.
    std::expected<JSONContent, JSONParseError> parsed() const;
    // With a text: writes the tree in the content's style when there is none yet.
    JSONContent asText() const;
    // The same two carrying a place across (see TextPlace). parsedAt(): parsed(), and the
    // innermost node whose text holds `offset`: found from the new tree's own texts, else by a
    // walk over the text up to the offset.
    // asTextAt(): asText(), and where `node`'s text begins in that text (its key's quote for a
    // member), as the serializer writes it, or found in a text already there from the tree's
    // own texts; none for a node that is not in the tree, or when those texts do not tell.
    std::expected<std::pair<JSONContent, NodeID>, JSONParseError> parsedAt(
        std::size_t offset, std::stop_token stop = {}, WorkProgress *parsing = nullptr) const;
    std::pair<JSONContent, std::optional<std::size_t>> asTextAt(NodeID node) const;
    // asTextAt() stopped by `stop` with JSONParseError::cancelled(), reporting to `writing`.
    std::expected<std::pair<JSONContent, std::optional<std::size_t>>, JSONParseError> asTextAt(
        NodeID node, std::stop_token stop, WorkProgress *writing = nullptr) const;
    // As parsed(), then the text becomes the tree written in `style`, which becomes the style.
    std::expected<JSONContent, JSONParseError> reformatted(JSONStyle style) const;
    // The same three, stopped by `stop` with JSONParseError::cancelled(). A parse reports the
    // bytes parsed to `parsing`, a writing the values written to `writing`.
    std::expected<JSONContent, JSONParseError> parsed(
        std::stop_token stop, WorkProgress *parsing = nullptr) const;
    std::expected<JSONContent, JSONParseError> asText(
        std::stop_token stop, WorkProgress *writing = nullptr) const;
    std::expected<JSONContent, JSONParseError> reformatted(JSONStyle style, std::stop_token stop,
        WorkProgress *parsing = nullptr, WorkProgress *writing = nullptr) const;

    // The same content written in another style from now on (an export's snapshot).
    JSONContent withStyle(JSONStyle style) const
    {
        JSONContent copy = *this;
        copy.style_ = style;
        return copy;
    }

    // Typed text committed: drops the tree and the parse error, keeps the style. The shared
    // form keeps that very string, as a text read elsewhere is taken without a copy.
    void setText(std::string text);
    void setText(std::shared_ptr<const std::string> text);
    // Gives back the text a tree edit dropped, once the edits are undone and the tree is that
    // text's again (the caller vouches for it): the tree, its parse error and the style stay, and
    // the text is authoritative again. Nothing without a tree.
    void restoreText(std::shared_ptr<const std::string> text);
    // Applies `mutation(JSONTree &) -> bool` to the tree in place; when it reports a change the
    // now stale text is dropped. The tree must be present.
    template<class Mutation>
    bool editTree(Mutation &&mutation)
    {
        bool changed = std::forward<Mutation>(mutation)(treeForEditing());
        if (changed)
            text_.reset();
        return changed;
    }

    // The bytes to save: the text exactly, else the tree in the content's style, else nothing.
    std::string data() const;
    // The tree written anew in `style` (for export); parses a text first, raising its error.
    std::expected<std::string, JSONParseError> data(JSONStyle style) const;

private:
    explicit JSONContent(std::shared_ptr<const std::string> text);
    JSONTree &treeForEditing();

    std::shared_ptr<const std::string> text_;
    std::optional<JSONTree> tree_;
    std::optional<JSONParseError> parseError_;
    JSONStyle style_;
};

} // namespace jsoncore
