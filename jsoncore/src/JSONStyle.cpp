/*
 * Maps indent choices to stored names and indent strings, and guesses the style of an existing
 * text from its line starts. indentFromRaw looks names up through rawValue, so the two directions
 * cannot disagree. detect looks at leading whitespace within a size limit and does not check that
 * the text is valid JSON.
 */
#include <jsoncore/JSONStyle.h>

namespace jsoncore {

std::string_view JSONStyle::rawValue(Indent indent)
{
    switch (indent) {
    case Indent::twoSpaces:
        return "twoSpaces";
    case Indent::fourSpaces:
        return "fourSpaces";
    case Indent::tab:
        return "tab";
    }
    return {};
}

std::optional<JSONStyle::Indent> JSONStyle::indentFromRaw(std::string_view raw)
{
    for (Indent indent : allIndents)
        if (rawValue(indent) == raw)
            return indent;
    return std::nullopt;
}

std::string_view JSONStyle::indentUnit() const
{
    if (!pretty_)
        return {};
    switch (indent_) {
    case Indent::twoSpaces:
        return "  ";
    case Indent::fourSpaces:
        return "    ";
    case Indent::tab:
        return "\t";
    }
    return {};
}

JSONStyle JSONStyle::detect(std::string_view text)
{
    text = text.substr(0, std::min(text.size(), detectLimit));
    // The first line is never examined: it holds the opening bracket, however indented.
    std::size_t i = text.find('\n');
    bool unindentedLine = false;
    // The increment steps past the line feed found before. A text without one leaves i at npos,
    // skips the loop and counts as compact.
    while (i != std::string_view::npos && ++i < text.size()) {
        int tabs = 0, spaces = 0;
        for (; i < text.size(); ++i) {
            char c = text[i];
            if (c == ' ')
                ++spaces;
            else if (c == '\t')
                ++tabs;
            else if (c != '\r')
                break;
        }
        if (i == text.size())
            break;
        if (text[i] == '\n') {
            // A blank line tells nothing; this is the line feed ending it.
            continue;
        }
        if (tabs > 0)
            return pretty(Indent::tab, false);
        // Widths other than 4 fall back to two spaces: a first indented line of 3 or 8 gives
        // twoSpaces.
        if (spaces > 0)
            return pretty(spaces == 4 ? Indent::fourSpaces : Indent::twoSpaces, false);
        unindentedLine = true;
        i = text.find('\n', i);
    }
    return unindentedLine ? pretty(Indent::twoSpaces, false) : compact();
}

} // namespace jsoncore
