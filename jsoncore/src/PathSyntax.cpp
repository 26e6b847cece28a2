/*
 * Writes the way to a node as text in one of several path notations, and finds the node such text
 * names. Writing takes the steps from the root and prints them, except where the tree prints the
 * path itself. Reading has two stages: a reader turns the text into steps without looking at the
 * tree, then walk() follows them from the root and decides what exists. Text that does not read
 * and a path that leads nowhere both give an empty optional. When the caller names no notation,
 * the first character picks it.
 */
#include "PathSteps.h"

#include <jsoncore/PathSyntax.h>

#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace jsoncore {

namespace {

using detail::PathStep;

// MARK: writing

bool isASCIILetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Takes any char, also the negative ones that bytes from 0x80 up can be, which std::isdigit must
// not be given.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// [A-Za-z_] then [A-Za-z0-9_]; JavaScript also takes $.
bool isASCIIIdentifier(std::string_view key, bool dollar)
{
    // What may start a name may also stand later in it, so the loop below only has to allow digits
    // as well.
    const auto start = [&](char c) { return isASCIILetter(c) || c == '_' || (dollar && c == '$'); };
    if (key.empty() || !start(key.front()))
        return false;
    for (char c : key)
        if (!start(c) && !isDigit(c))
            return false;
    return true;
}

// jq 1.6 refuses its keywords after a dot; brackets work in every version.
bool isJqKeyword(std::string_view key)
{
    static constexpr std::string_view keywords[]
        = {"__loc__", "and", "as", "break", "catch", "def", "elif", "else", "end", "foreach", "if",
            "import", "include", "label", "or", "reduce", "then", "try"};
    for (std::string_view keyword : keywords)
        if (key == keyword)
            return true;
    return false;
}

// A double-quoted JSON string literal, which jq and JavaScript both read. JavaScript sources
// older than 2019 end a line at U+2028 and U+2029, so for it those are escaped too.
void appendQuoted(std::string &out, std::string_view key, bool escapeLineSeparators)
{
    out += '"';
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (escapeLineSeparators && key.substr(i).starts_with("\xe2\x80\xa8")) {
            out += "\\u2028";
            // The escape stands for three bytes: two are skipped here, the third by the loop's own
            // increment.
            i += 2;
        } else if (escapeLineSeparators && key.substr(i).starts_with("\xe2\x80\xa9")) {
            out += "\\u2029";
            i += 2;
        } else if (!detail::appendControlEscape(out, c)) {
            // Bytes from 0x80 up land here one at a time, so UTF-8 text passes through unchanged.
            out += c;
        }
    }
    out += '"';
}

// The root is the empty text, and the keys "a/b" and "" give "/a~1b/". Position 3 and the key "3"
// look the same here, so readPointer leaves that choice to walk().
std::string pointerOf(const std::vector<PathStep> &steps)
{
    std::string out;
    for (const PathStep &step : steps) {
        out += '/';
        if (step.isIndex) {
            out += std::to_string(step.index);
            continue;
        }
        for (char c : step.key) {
            // The tilde needs an escape of its own because it begins the escapes: the key "~1" is
            // written "~01" and cannot be mistaken for "/".
            if (c == '~')
                out += "~0";
            else if (c == '/')
                out += "~1";
            else
                out += c;
        }
    }
    return out;
}

// Position 0 and then the key "a" build "[0].a" in the loop, and the last line puts the identity
// in front: ".[0].a".
std::string jqOf(const std::vector<PathStep> &steps)
{
    std::string out;
    for (const PathStep &step : steps) {
        if (step.isIndex) {
            out += '[' + std::to_string(step.index) + ']';
        } else if (isASCIIIdentifier(step.key, false) && !isJqKeyword(step.key)) {
            out += '.';
            out += step.key;
        } else {
            out += '[';
            appendQuoted(out, step.key, false);
            out += ']';
        }
    }
    // The identity comes first unless a dot already does: ".", ".a", .[0], .["a b"].
    return out.starts_with('.') ? out : '.' + out;
}

// The root is the bare variable data. No keyword test is needed, as JavaScript takes reserved
// words after a dot: data.class.
std::string javaScriptOf(const std::vector<PathStep> &steps)
{
    std::string out = "data";
    for (const PathStep &step : steps) {
        if (step.isIndex) {
            out += '[' + std::to_string(step.index) + ']';
        } else if (isASCIIIdentifier(step.key, true)) {
            out += '.';
            out += step.key;
        } else {
            out += '[';
            appendQuoted(out, step.key, true);
            out += ']';
        }
    }
    return out;
}

// MARK: reading

// A step as read: a name, an index (negative counts from the end) or a pointer's token, which
// is either, as the parent decides.
struct ReadStep
{
    // A token keeps its text because only walk() can tell whether the pointer "/0" means an
    // array's first element or an object's key "0".
    enum class Kind { name, index, token };
    // readBracket relies on this default: for a quoted name it fills in the text and nothing else.
    Kind kind = Kind::name;
    std::string text;
    std::int64_t index = 0;

    static ReadStep name(std::string text) { return {Kind::name, std::move(text), 0}; }
    static ReadStep at(std::int64_t index) { return {Kind::index, {}, index}; }
};

using Steps = std::vector<ReadStep>;

// Decides the characters of a dot name, the quotes and escapes of a string, and whether an index
// may be negative.
enum class Dialect { jsonPath, jq, javaScript };

// A code point below 0x110000 that is no surrogate, which every caller checks.
void appendUTF8(std::string &out, std::uint32_t c)
{
    // Room for the longest form of one code point. The macro checks neither the room nor the
    // value.
    char encoded[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(encoded, length, UChar32(c));
    out.append(encoded, std::size_t(length));
}

// Hex digits in either case; empty text or any other character gives nothing. Callers limit the
// length: beyond eight digits the shift would push the first ones out of the 32 bits.
std::optional<std::uint32_t> hexValue(std::string_view digits)
{
    std::uint32_t value = 0;
    if (digits.empty())
        return std::nullopt;
    for (char c : digits) {
        value <<= 4;
        if (isDigit(c))
            value |= std::uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            value |= std::uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value |= std::uint32_t(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return value;
}

// A cursor over text it only views, so the text must outlive it. The take calls move only when
// they match, but index() and quoted() can fail partway, so a caller gives up the whole path then
// and does not try another reading.
class Reader
{
public:
    explicit Reader(std::string_view text) : text_(text) { }

    // Each advance is checked against the size first, so at_ cannot pass the end and equality is
    // enough.
    bool atEnd() const { return at_ == text_.size(); }
    // The '\0' given at the end equals no quote, digit or bracket, so callers can test a peeked
    // character without asking atEnd() first.
    char peek() const { return atEnd() ? '\0' : text_[at_]; }
    bool take(char c)
    {
        if (atEnd() || text_[at_] != c)
            return false;
        ++at_;
        return true;
    }
    bool take(std::string_view word)
    {
        if (!text_.substr(at_).starts_with(word))
            return false;
        at_ += word.size();
        return true;
    }
    void skipBlanks()
    {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++at_;
    }

    // A dot name: JSONPath's and JavaScript's allow non-ASCII (and JavaScript and our current
    // form $); jq's is ASCII only.
    std::optional<std::string> dotName(Dialect dialect)
    {
        const auto part = [&](char c, bool first) {
            if (isASCIILetter(c) || c == '_')
                return true;
            if (isDigit(c))
                return !first;
            if (dialect == Dialect::jq)
                return false;
            return c == '$' || static_cast<unsigned char>(c) >= 0x80;
        };
        const std::size_t start = at_;
        while (!atEnd() && part(peek(), at_ == start))
            ++at_;
        // An empty name is refused here, which is what turns down "$." and "$.[0]".
        if (at_ == start)
            return std::nullopt;
        return std::string(text_.substr(start, at_ - start));
    }

    // Decimal, no leading zeros; a minus sign where the dialect counts from the end.
    std::optional<std::int64_t> index(bool negative)
    {
        const std::size_t start = at_;
        take('-');
        if (at_ > start && !negative)
            return std::nullopt;
        const std::size_t digits = at_;
        while (!atEnd() && isDigit(peek()))
            ++at_;
        // "0", never "-0" or "01".
        if (at_ == digits || (text_[digits] == '0' && (at_ - digits > 1 || digits > start)))
            return std::nullopt;
        std::int64_t value = 0;
        // The range begins at the sign, so "-2" gives -2. A number too large for 64 bits is an
        // error and refuses the path.
        const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + at_, value);
        if (error != std::errc() || end != text_.data() + at_)
            return std::nullopt;
        return value;
    }

    // A string literal in quote, at its opening quote.
    std::optional<std::string> quoted(Dialect dialect)
    {
        const char quote = peek();
        if (quote != '"' && !(quote == '\'' && dialect != Dialect::jq))
            return std::nullopt;
        ++at_;
        std::string out;
        while (!atEnd()) {
            const char c = text_[at_++];
            // The closing quote is consumed as well. The other kind of quote is plain text inside
            // the string.
            if (c == quote)
                return out;
            if (c != '\\') {
                // JavaScript ends a line there, the others take controls as they are.
                if (dialect == Dialect::javaScript && (c == '\n' || c == '\r'))
                    return std::nullopt;
                out += c;
                continue;
            }
            if (!escape(out, dialect))
                return std::nullopt;
        }
        // The text ran out before the closing quote.
        return std::nullopt;
    }

private:
    // After a backslash.
    bool escape(std::string &out, Dialect dialect)
    {
        if (atEnd())
            return false;
        const char c = text_[at_++];
        switch (c) {
        case '"':
        case '\\':
        case '/':
            out += c;
            return true;
        case '\'':
            if (dialect == Dialect::jq)
                return false;
            out += c;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            return unicodeEscape(out, dialect);
        default:
            break;
        }
        // JSONPath and jq have no further escapes, so an unknown one refuses the path instead of
        // naming some other key.
        if (dialect != Dialect::javaScript)
            return false;
        // JavaScript's own: \v, \0 (not before a digit), \xHH, line continuations; any other
        // character but a digit stands for itself.
        switch (c) {
        case 'v':
            out += '\v';
            return true;
        case '0':
            if (isDigit(peek()))
                return false;
            out += '\0';
            return true;
        case 'x': {
            // The two digits name a code point, not a byte: \xe9 is U+00E9 and is stored as the
            // bytes C3 A9.
            const auto value
                = at_ + 2 <= text_.size() ? hexValue(text_.substr(at_, 2)) : std::nullopt;
            if (!value)
                return false;
            at_ += 2;
            appendUTF8(out, *value);
            return true;
        }
        // An escaped line end adds nothing to the string, and \r\n counts as one line end.
        case '\r':
            take('\n');
            return true;
        case '\n':
            return true;
        default:
            break;
        }
        // U+2028 and U+2029 are line ends too. Their first byte is already taken, so the other two
        // are matched here; if they do not follow, take() has not moved.
        if (c == '\xE2' && (take("\x80\xA8") || take("\x80\xA9")))
            return true;
        if (isDigit(c))
            return false;
        // For a character outside ASCII this is only its first byte; quoted() then copies the
        // others as plain text.
        out += c;
        return true;
    }

    // After \u: four digits, a surrogate pair as two escapes, or JavaScript's \u{…}.
    bool unicodeEscape(std::string &out, Dialect dialect)
    {
        if (dialect == Dialect::javaScript && take('{')) {
            // Up to eight characters before the brace, as many hex digits as hexValue can hold.
            // Empty braces fail in hexValue.
            const std::size_t close = text_.find('}', at_);
            if (close == std::string_view::npos || close - at_ > 8)
                return false;
            const auto value = hexValue(text_.substr(at_, close - at_));
            // appendUTF8 checks nothing, so surrogates and values past the end of Unicode have to
            // stop here.
            if (!value || *value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF))
                return false;
            at_ = close + 1;
            appendUTF8(out, *value);
            return true;
        }
        // Moves past the four digits only when all of them are good.
        const auto unit = [&]() -> std::optional<std::uint32_t> {
            if (at_ + 4 > text_.size())
                return std::nullopt;
            const auto value = hexValue(text_.substr(at_, 4));
            if (value)
                at_ += 4;
            return value;
        };
        const auto high = unit();
        if (!high || (*high >= 0xDC00 && *high <= 0xDFFF))
            return false;
        if (*high < 0xD800 || *high > 0xDBFF) {
            appendUTF8(out, *high);
            return true;
        }
        // No key holds a lone surrogate, so one names nothing.
        if (!take("\\u"))
            return false;
        const auto low = unit();
        if (!low || *low < 0xDC00 || *low > 0xDFFF)
            return false;
        appendUTF8(out, 0x10000 + ((*high - 0xD800) << 10) + (*low - 0xDC00));
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// After "[": a quoted name or an index, then "]".
bool readBracket(Reader &reader, Dialect dialect, Steps &steps)
{
    // Blanks are allowed inside the brackets only: "$[ 0 ]" reads, "$ [0]" does not.
    reader.skipBlanks();
    ReadStep step;
    if (reader.peek() == '"' || reader.peek() == '\'') {
        auto name = reader.quoted(dialect);
        if (!name)
            return false;
        step.text = std::move(*name);
    } else {
        // $[-1] means the last element, while data[-1] is refused, as JavaScript does not count
        // from the end.
        auto index = reader.index(dialect != Dialect::javaScript);
        if (!index)
            return false;
        step = ReadStep::at(*index);
    }
    reader.skipBlanks();
    if (!reader.take(']'))
        return false;
    steps.push_back(std::move(step));
    return true;
}

// The root's name, then .name, [name] or [index]: JSONPath's singular paths after $ (which
// our current form is one of) and JavaScript's after data.
std::optional<Steps> readDotted(std::string_view text, std::string_view root, Dialect dialect)
{
    Reader reader(text);
    // This takes only a prefix: "database" gets past it and fails in the loop, where neither a dot
    // nor a bracket follows.
    if (!reader.take(root))
        return std::nullopt;
    Steps steps;
    while (!reader.atEnd()) {
        if (reader.take('.')) {
            auto name = reader.dotName(dialect);
            if (!name)
                return std::nullopt;
            steps.push_back(ReadStep::name(std::move(*name)));
        } else if (!reader.take('[') || !readBracket(reader, dialect, steps)) {
            return std::nullopt;
        }
    }
    return steps;
}

std::optional<Steps> readJq(std::string_view text)
{
    Reader reader(text);
    // The leading dot also serves the first name: "." alone is the root, and ".a" is one step.
    if (!reader.take('.'))
        return std::nullopt;
    Steps steps;
    // After the identity: .name, ."name", [..] or .[..]; later steps the same.
    bool dotted = true;
    while (!reader.atEnd()) {
        // Only a later step takes a dot here. In "..a" the second dot is left in place and then
        // fails as a name.
        if (!dotted && reader.take('.'))
            dotted = true;
        if (reader.take('[')) {
            if (!readBracket(reader, Dialect::jq, steps))
                return std::nullopt;
        } else if (!dotted) {
            // Something follows the last step without a dot or a bracket, as in .a"b".
            return std::nullopt;
        } else if (reader.peek() == '"') {
            auto name = reader.quoted(Dialect::jq);
            if (!name)
                return std::nullopt;
            steps.push_back(ReadStep::name(std::move(*name)));
        } else {
            auto name = reader.dotName(Dialect::jq);
            // A trailing dot, as in ".a.", arrives here with nothing left to read and is refused.
            if (!name)
                return std::nullopt;
            steps.push_back(ReadStep::name(std::move(*name)));
        }
        dotted = false;
    }
    return steps;
}

// %XX decoded; a stray % makes no fragment.
std::optional<std::string> percentDecoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the percent sign: in "%41" i is 0 and 2 < 3 holds, while "%4"
        // fails.
        const auto value = i + 2 < text.size() ? hexValue(text.substr(i + 1, 2)) : std::nullopt;
        if (!value)
            return std::nullopt;
        // This is a byte, not a code point, so %C3%A9 puts the two bytes of one character back
        // together.
        out += char(*value);
        i += 2;
    }
    return out;
}

// Reads a JSON Pointer, plain or as a URI fragment after "#". Empty text and "#" alone give no
// steps and so mean the root, while "/" is one step with an empty key.
std::optional<Steps> readPointer(std::string_view text)
{
    std::string decoded;
    if (text.starts_with('#')) {
        auto fragment = percentDecoded(text.substr(1));
        if (!fragment)
            return std::nullopt;
        decoded = std::move(*fragment);
        // The view now looks into decoded, which lives until the function returns; the steps hold
        // copies of their text.
        text = decoded;
    }
    Steps steps;
    if (text.empty())
        return steps;
    if (!text.starts_with('/'))
        return std::nullopt;
    std::size_t at = 1;
    while (true) {
        // After a last slash nothing is left, find() gives npos and the token is empty: "/a/"
        // reads as "a" and "".
        const std::size_t end = std::min(text.find('/', at), text.size());
        ReadStep step {ReadStep::Kind::token, {}, 0};
        for (std::size_t i = at; i < end; ++i) {
            if (text[i] != '~') {
                step.text += text[i];
            } else if (i + 1 < end && (text[i + 1] == '0' || text[i + 1] == '1')) {
                // A single pass keeps the escapes apart: "~01" gives "~" and then a plain "1", not
                // "/".
                step.text += text[++i] == '0' ? '~' : '/';
            } else {
                return std::nullopt;
            }
        }
        steps.push_back(std::move(step));
        if (end == text.size())
            return steps;
        at = end + 1;
    }
}

// An array position written as a pointer token: 0 or digits without a leading zero.
std::optional<std::int64_t> tokenIndex(std::string_view token)
{
    // "01" is no position, but it still works as an object's key, since walk() asks this function
    // only for arrays.
    if (token.empty() || (token.front() == '0' && token.size() > 1))
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    // from_chars stops at the first character it cannot use, so "12a" is caught by comparing the
    // end.
    if (error != std::errc() || end != token.data() + token.size() || value < 0)
        return std::nullopt;
    return value;
}

// Gives up at the first step that does not fit. The node's kind decides how a step is read: the
// pointer "/0" enters an array or finds an object's member "0", while $["0"] never enters an
// array.
std::optional<NodeID> walk(const JSONTree &tree, const Steps &steps)
{
    NodeID node = tree.root();
    for (const ReadStep &step : steps) {
        const auto kids = tree.children(node);
        const NodeKind kind = tree.kind(node);
        if (kind == NodeKind::array && step.kind != ReadStep::Kind::name) {
            std::optional<std::int64_t> index = step.kind == ReadStep::Kind::index
                ? std::optional(step.index)
                : tokenIndex(step.text);
            if (!index)
                return std::nullopt;
            const auto count = std::int64_t(kids.size());
            // With 3 elements -1 becomes 2, and -4 becomes -1, which the range test below refuses.
            if (*index < 0)
                *index += count;
            if (*index < 0 || *index >= count)
                return std::nullopt;
            node = kids[std::size_t(*index)];
        } else if (kind == NodeKind::object && step.kind != ReadStep::Kind::index) {
            // Equal keys share one path: the first member answers for them all.
            const NodeID *found = nullptr;
            for (const NodeID &child : kids) {
                if (tree.key(child) == step.text) {
                    found = &child;
                    break;
                }
            }
            if (!found)
                return std::nullopt;
            node = *found;
        } else {
            // A value that holds no others, a name asked of an array, or an index asked of an
            // object.
            return std::nullopt;
        }
    }
    return node;
}

std::optional<Steps> read(std::string_view text, PathSyntax syntax)
{
    switch (syntax) {
    case PathSyntax::current:
    case PathSyntax::jsonPath:
        return readDotted(text, "$", Dialect::jsonPath);
    case PathSyntax::jsonPointer:
        return readPointer(text);
    case PathSyntax::jq:
        return readJq(text);
    case PathSyntax::javaScript:
        return readDotted(text, "data", Dialect::javaScript);
    }
    return std::nullopt;
}

// Looks at the first character alone. Whatever begins otherwise counts as JavaScript, whose reader
// then asks for "data".
PathSyntax announcedSyntax(std::string_view text)
{
    if (text.starts_with('$'))
        return PathSyntax::jsonPath;
    if (text.empty() || text.starts_with('/') || text.starts_with('#'))
        return PathSyntax::jsonPointer;
    if (text.starts_with('.'))
        return PathSyntax::jq;
    return PathSyntax::javaScript;
}

} // namespace

// pathSteps gives no steps for the root and for an unlinked node, so the three writers here show
// both as the bare root: "", "." or "data".
std::string formatPath(const JSONTree &tree, NodeID id, PathSyntax syntax)
{
    switch (syntax) {
    case PathSyntax::current:
        return tree.path(id);
    case PathSyntax::jsonPath:
        return tree.normalizedPath(id);
    case PathSyntax::jsonPointer:
        return pointerOf(detail::pathSteps(tree, id));
    case PathSyntax::jq:
        return jqOf(detail::pathSteps(tree, id));
    case PathSyntax::javaScript:
        return javaScriptOf(detail::pathSteps(tree, id));
    }
    return {};
}

std::optional<NodeID> findPath(const JSONTree &tree, std::string_view path, PathSyntax syntax)
{
    const auto steps = read(path, syntax);
    return steps ? walk(tree, *steps) : std::nullopt;
}

std::optional<NodeID> findPath(const JSONTree &tree, std::string_view path)
{
    // The text is tried as it stands first, because blanks can belong to a key: "/a " finds the
    // member "a " if there is one, and only otherwise falls back to "a".
    if (auto node = findPath(tree, path, announcedSyntax(path)))
        return node;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::string_view trimmed = path;
    while (!trimmed.empty() && blank(trimmed.front()))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && blank(trimmed.back()))
        trimmed.remove_suffix(1);
    // With nothing trimmed a second try would end the same way. Blank text is refused because,
    // trimmed to nothing, it would read as the pointer to the root.
    if (trimmed.size() == path.size() || trimmed.empty())
        return std::nullopt;
    return findPath(tree, trimmed, announcedSyntax(trimmed));
}

} // namespace jsoncore
