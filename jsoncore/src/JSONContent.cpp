#include "Unicode.h"

#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONParser.h>
#include <jsoncore/JSONSerializer.h>
#include <jsoncore/ParallelPieces.h>
#include <jsoncore/TextPlace.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <system_error>
#include <thread>

namespace jsoncore {

namespace {

// Where a text stops being UTF-8 (npos when it is), a large one checked in pieces at once. Each
// cut is moved past the continuation bytes it falls among, so no character of a valid text is
// cut, and up to the first fault each piece is read as the whole is: the first piece with a
// fault holds the whole's first (a run of more than three continuation bytes is invalid either
// way, at the same byte).
std::size_t firstInvalidUTF8InPieces(std::string_view text)
{
    constexpr std::size_t pieceBytes = std::size_t(8) << 20;
    constexpr unsigned maximumPieces = 8;
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    const auto pieces = static_cast<unsigned>(
        std::min<std::size_t>({maximumPieces, cores, text.size() / pieceBytes + 1}));
    std::array<std::size_t, maximumPieces + 1> cut {};
    for (unsigned i = 1; i < pieces; ++i) {
        std::size_t at = text.size() / pieces * i;
        for (int k = 0;
             k < 3 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
             ++k)
            ++at;
        cut[i] = at;
    }
    cut[pieces] = text.size();
    std::array<std::size_t, maximumPieces> invalid {};
    runPieces<maximumPieces>(pieces, [&](unsigned i) {
        invalid[i] = detail::firstInvalidUTF8(text.substr(cut[i], cut[i + 1] - cut[i]));
    });
    for (unsigned i = 0; i < pieces; ++i)
        if (invalid[i] != std::string_view::npos)
            return cut[i] + invalid[i];
    return std::string_view::npos;
}

} // namespace

JSONContent::JSONContent() : tree_(JSONTree(NodeKind::object, "")) { }

JSONContent::JSONContent(std::string text)
    // The tree points into the very text the content keeps: no second copy of the strings.
    : JSONContent(std::make_shared<const std::string>(std::move(text)))
{ }

// The pointer must not be null. style_ is detected through text_, so the class must declare text_
// first: members initialize in declaration order.
JSONContent::JSONContent(std::shared_ptr<const std::string> text)
    : text_(std::move(text)), style_(JSONStyle::detect(*text_))
{
    auto parsed = JSONParser::parse(text_);
    if (parsed)
        tree_ = std::move(*parsed);
    else
        parseError_ = std::move(parsed.error());
}

std::expected<JSONContent, JSONParseError> JSONContent::fromData(std::string bytes, Parsing parsing)
{
    constexpr std::size_t valid = std::string_view::npos;
    auto notUTF8 = [](std::string_view text, std::size_t offset) {
        return std::unexpected(
            JSONParseError::at(text, static_cast<std::int64_t>(offset), messages::notUTF8));
    };
    if (parsing == Parsing::later) {
        if (const std::size_t invalid = firstInvalidUTF8InPieces(bytes); invalid != valid)
            return notUTF8(bytes, invalid);
        JSONContent content;
        content.setText(std::make_shared<const std::string>(std::move(bytes)));
        content.style_ = JSONStyle::detect(*content.text_);
        return content;
    }
    // A large file is checked on a second thread while this one parses it: the parse of bytes
    // that turn out not to be UTF-8 is dropped, so the outcome is that of checking first, and
    // opening costs about the parse alone.
    constexpr std::size_t checkAlongsideFrom = 8 * 1024 * 1024;
    if (bytes.size() < checkAlongsideFrom) {
        if (const std::size_t invalid = detail::firstInvalidUTF8(bytes); invalid != valid)
            return notUTF8(bytes, invalid);
        return JSONContent(std::move(bytes));
    }
    auto text = std::make_shared<const std::string>(std::move(bytes));
    std::size_t invalid = valid;
    std::optional<JSONContent> content;
    {
        std::jthread check;
        try {
            check = std::jthread([&invalid, &text] { invalid = detail::firstInvalidUTF8(*text); });
        } catch (const std::system_error &) {
            // No thread to be had: checked here once the parse is done.
        }
        content = JSONContent(text);
        if (!check.joinable())
            invalid = detail::firstInvalidUTF8(*text);
    }
    if (invalid != valid)
        return notUTF8(*text, invalid);
    return std::move(*content);
}

std::optional<std::string_view> JSONContent::text() const
{
    if (!text_)
        return std::nullopt;
    return std::string_view(*text_);
}

std::expected<JSONContent, JSONParseError> JSONContent::parsed() const
{
    return parsed(std::stop_token());
}

std::expected<JSONContent, JSONParseError> JSONContent::parsed(
    std::stop_token stop, WorkProgress *parsing) const
{
    if (tree_ || !text_)
        return *this;
    auto tree = JSONParser::parse(text_, std::move(stop), parsing);
    if (!tree)
        return std::unexpected(std::move(tree.error()));
    JSONContent result = *this;
    result.tree_ = std::move(*tree);
    result.parseError_.reset();
    return result;
}

JSONContent JSONContent::asText() const
{
    return *asText(std::stop_token());
}

std::expected<JSONContent, JSONParseError> JSONContent::asText(
    std::stop_token stop, WorkProgress *writing) const
{
    if (text_ || !tree_)
        return *this;
    auto text = JSONSerializer::serialize(*tree_, std::nullopt, style_, std::move(stop), writing);
    if (!text)
        return std::unexpected(JSONParseError::cancelled());
    JSONContent result = *this;
    result.text_ = std::make_shared<const std::string>(std::move(*text));
    return result;
}

std::expected<std::pair<JSONContent, NodeID>, JSONParseError> JSONContent::parsedAt(
    std::size_t offset, std::stop_token stop, WorkProgress *parsing) const
{
    auto result = parsed(std::move(stop), parsing);
    if (!result)
        return std::unexpected(std::move(result.error()));
    const JSONTree &tree = *result->tree_;
    if (!result->text_)
        return std::pair {std::move(*result), tree.root()};
    // Found from the texts the tree points into, in microseconds; else by a walk over the text.
    const std::string_view text = *result->text_;
    auto path = TextPlace::pathAt(text, tree, offset);
    if (!path)
        path = TextPlace::pathAt(text, offset);
    const NodeID node = TextPlace::nodeAt(tree, *path);
    return std::pair {std::move(*result), node};
}

std::pair<JSONContent, std::optional<std::size_t>> JSONContent::asTextAt(NodeID node) const
{
    return *asTextAt(node, std::stop_token());
}

std::expected<std::pair<JSONContent, std::optional<std::size_t>>, JSONParseError>
JSONContent::asTextAt(NodeID node, std::stop_token stop, WorkProgress *writing) const
{
    auto plain =
        [&]() -> std::expected<std::pair<JSONContent, std::optional<std::size_t>>, JSONParseError> {
        auto text = asText(stop, writing);
        if (!text)
            return std::unexpected(std::move(text.error()));
        return std::pair {std::move(*text), std::optional<std::size_t>()};
    };
    if (!tree_ || node.raw <= 0 || node.raw >= tree_->slotCount())
        return plain();
    const TextPlace::Path path = TextPlace::pathOf(*tree_, node);
    if (path.empty() && node != tree_->root())
        return plain(); // not linked
    if (text_)
        return std::pair {*this, TextPlace::offsetOf(*text_, *tree_, node)};
    auto written = JSONSerializer::serialize(*tree_, std::nullopt, style_, node, stop, writing);
    if (!written)
        return std::unexpected(JSONParseError::cancelled());
    JSONContent result = *this;
    result.text_ = std::make_shared<const std::string>(std::move(written->text));
    return std::pair {std::move(result), written->offset};
}

std::expected<JSONContent, JSONParseError> JSONContent::reformatted(JSONStyle style) const
{
    return reformatted(style, std::stop_token());
}

std::expected<JSONContent, JSONParseError> JSONContent::reformatted(
    JSONStyle style, std::stop_token stop, WorkProgress *parsing, WorkProgress *writing) const
{
    auto result = parsed(stop, parsing);
    if (!result)
        return result;
    if (result->tree_) {
        auto text = JSONSerializer::serialize(*result->tree_, std::nullopt, style, stop, writing);
        if (!text)
            return std::unexpected(JSONParseError::cancelled());
        result->text_ = std::make_shared<const std::string>(std::move(*text));
        result->style_ = style;
    }
    return result;
}

void JSONContent::setText(std::string text)
{
    setText(std::make_shared<const std::string>(std::move(text)));
}

void JSONContent::setText(std::shared_ptr<const std::string> text)
{
    text_ = text ? std::move(text) : std::make_shared<const std::string>();
    tree_.reset();
    parseError_.reset();
}

void JSONContent::restoreText(std::shared_ptr<const std::string> text)
{
    if (tree_ && text)
        text_ = std::move(text);
}

JSONTree &JSONContent::treeForEditing()
{
    assert(tree_);
    return *tree_;
}

std::string JSONContent::data() const
{
    // Held text goes out byte for byte, even if it does not parse.
    if (text_)
        return *text_;
    if (tree_)
        return JSONSerializer::serialize(*tree_, std::nullopt, style_);
    return {};
}

std::expected<std::string, JSONParseError> JSONContent::data(JSONStyle style) const
{
    if (tree_)
        return JSONSerializer::serialize(*tree_, std::nullopt, style);
    if (!text_)
        return std::string();
    auto tree = JSONParser::parse(text_);
    if (!tree)
        return std::unexpected(std::move(tree.error()));
    return JSONSerializer::serialize(*tree, std::nullopt, style);
}

} // namespace jsoncore
