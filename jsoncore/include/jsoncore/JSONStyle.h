// JSONStyle: how a tree is written: pretty (indentation, optional key sorting) or compact.
//
//   JSONStyle::pretty(JSONStyle::Indent::fourSpaces, true)
//   JSONStyle::compact()
//   JSONStyle::detect(text)   // the layout an existing text already has
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string_view>

namespace jsoncore {

class JSONStyle
{
public:
    // Order is the order of allIndents; the raw value (the stored preference) is the name.
    enum class Indent { twoSpaces, fourSpaces, tab };
    static constexpr std::array<Indent, 3> allIndents {
        Indent::twoSpaces, Indent::fourSpaces, Indent::tab};
    static std::string_view rawValue(Indent indent);
    static std::optional<Indent> indentFromRaw(std::string_view raw);

    // The default: pretty, two spaces, keys unsorted.
    constexpr JSONStyle() = default;
    static constexpr JSONStyle pretty(Indent indent, bool sortKeys)
    {
        return JSONStyle(true, indent, sortKeys);
    }
    static constexpr JSONStyle compact() { return JSONStyle(false, Indent::twoSpaces, false); }

    constexpr bool isPretty() const { return pretty_; }
    constexpr bool isCompact() const { return !pretty_; }
    // Meaningful for pretty styles only.
    constexpr Indent indent() const { return indent_; }
    constexpr bool sortKeys() const { return sortKeys_; }
    // The bytes of one indentation level; empty for compact.
    std::string_view indentUnit() const;

    friend constexpr bool operator==(const JSONStyle &a, const JSONStyle &b)
    {
        if (a.pretty_ != b.pretty_)
            return false;
        return !a.pretty_ || (a.indent_ == b.indent_ && a.sortKeys_ == b.sortKeys_);
    }

    // Guesses the style of a text from the leading whitespace of its lines after the first,
    // reading at most the first detectLimit bytes. Never sorts keys.
    static JSONStyle detect(std::string_view text);
    static constexpr std::size_t detectLimit = 65'536;

private:
    constexpr JSONStyle(bool pretty, Indent indent, bool sortKeys)
        : pretty_(pretty), indent_(indent), sortKeys_(sortKeys)
    { }

    bool pretty_ = true;
    Indent indent_ = Indent::twoSpaces;
    bool sortKeys_ = false;
};

} // namespace jsoncore

template<>
struct std::hash<jsoncore::JSONStyle>
{
    std::size_t operator()(const jsoncore::JSONStyle &s) const noexcept
    {
        if (s.isCompact())
            return 0;
        return 1 + static_cast<std::size_t>(s.indent()) * 2 + (s.sortKeys() ? 1 : 0);
    }
};
