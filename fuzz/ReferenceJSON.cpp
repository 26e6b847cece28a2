// Longer than our other files on purpose: the whole second reading (grammar, writer, style
// detection) stays in one place, so that it shares nothing with the library it checks.
#include "ReferenceJSON.h"

#include <jsoncore/JSONParseError.h>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <utility>

namespace fuzzref {

namespace {

using jsoncore::NodeKind;
namespace messages = jsoncore::messages;

// JSON allows just these four bytes between tokens. std::isspace would also take vertical tab and
// form feed, and it depends on the locale.
bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Takes either letter case. The -1 is how readHex4() learns of a bad digit, so it must be tested
// before the result goes into unsigned arithmetic.
int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendUTF8(std::string &out, std::uint32_t cp)
{
    // ICU's encoder, not the library's: a surrogate is written as its three bytes, as JSON's
    // escapes allow.
    char bytes[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, cp);
    out.append(bytes, static_cast<std::size_t>(length));
}

// Thrown by Reader::refuse() and caught in parse(), so the reading functions return plain values
// and need no error path of their own.
struct Refusal
{
    Error error;
};

// A reader for one text. Nodes land in one flat list in reading order and refer to each other by
// index, so a parent stands before its children: [1,{"a":2}] gives 0 the array, 1 the number 1, 2
// the object, 3 the number 2 with key a. Open containers sit on an explicit stack, so deep nesting
// does not use up the call stack.
class Reader
{
public:
    explicit Reader(std::string_view input) : in_(input) { }

    std::vector<Node> run()
    {
        // A byte order mark is skipped only at the very start. Error offsets still count its three
        // bytes, because pos_ moves on instead of in_ being cut.
        if (in_.size() >= 3 && in_.substr(0, 3) == "\xEF\xBB\xBF")
            pos_ = 3;
        std::vector<std::int32_t> open; // containers not yet closed
        std::int32_t parent = -1;
        std::string key;
        // Each pass reads one value. Then it either steps into a container that has content, or
        // closes every container that ends here and goes on behind the next comma.
        for (;;) {
            skipSpace();
            // The exchange leaves key empty again, so the elements of an array read next do not
            // inherit the key of the member that holds the array.
            std::int32_t node = readValue(std::exchange(key, {}), parent);
            NodeKind kind = nodes_[node].kind;
            if (jsoncore::isContainer(kind)) {
                skipSpace();
                // The end of the input counts as "not closed at once". A lone [ is therefore
                // refused for its missing value and a lone { for its missing key, while [1 is
                // refused below as an unclosed array.
                if (atEnd() || byte() != closer(kind)) {
                    open.push_back(node);
                    parent = node;
                    if (kind == NodeKind::object)
                        key = readKey();
                    continue;
                }
                // An empty container is complete here and goes on like a scalar that has just been
                // read.
                ++pos_;
            }
            // A value has just ended. In [[1]] both brackets are taken in this one loop, which
            // leaves open empty and another false, so the document is done.
            bool another = false;
            while (!open.empty() && !another) {
                std::int32_t top = open.back();
                bool isObject = nodes_[top].kind == NodeKind::object;
                skipSpace();
                if (atEnd())
                    refuse(isObject ? messages::unclosedObject : messages::unclosedArray, size());
                if (byte() == ',') {
                    ++pos_;
                    // The parent may still be a deeper container that has closed since: in [[1],2]
                    // it must go back from node 1 to node 0 before the 2 is read.
                    parent = top;
                    if (isObject) {
                        skipSpace();
                        key = readKey();
                    }
                    // The comma is already consumed, so something must follow it: [1,] is refused
                    // in readValue() at the ], and {"a":1,} in readKey() at the }.
                    another = true;
                } else if (byte() == closer(nodes_[top].kind)) {
                    ++pos_;
                    open.pop_back();
                } else {
                    refuse(isObject ? messages::expectedCommaOrBrace
                                    : messages::expectedCommaOrBracket,
                        pos());
                }
            }
            if (another)
                continue;
            skipSpace();
            if (!atEnd())
                refuse(messages::trailingContent, pos());
            // Hands the list over, so run() works once per Reader.
            return std::move(nodes_);
        }
    }

private:
    // noreturn lets callers such as readValue() end in a refusal without returning a value.
    [[noreturn]] static void refuse(std::string_view message, std::int64_t offset)
    {
        throw Refusal {{message, offset}};
    }

    static char closer(NodeKind kind) { return kind == NodeKind::object ? '}' : ']'; }
    bool atEnd() const { return pos_ >= in_.size(); }
    unsigned char byte() const { return static_cast<unsigned char>(in_[pos_]); }
    std::int64_t pos() const { return static_cast<std::int64_t>(pos_); }
    std::int64_t size() const { return static_cast<std::int64_t>(in_.size()); }
    void skipSpace()
    {
        while (!atEnd() && isSpace(byte()))
            ++pos_;
    }

    // The new index is the list's size before the push. Nodes are named by index because push_back
    // may move the whole list, which would leave references dangling. The root has parent -1 and
    // is entered in no children list.
    std::int32_t add(NodeKind kind, std::string key, std::string scalar, std::int32_t parent)
    {
        auto id = static_cast<std::int32_t>(nodes_.size());
        nodes_.push_back({kind, std::move(key), std::move(scalar), parent, {}});
        if (parent >= 0)
            nodes_[parent].children.push_back(id);
        return id;
    }

    // Expects space to be skipped already. A scalar is read whole, but of a container only the
    // opening bracket is consumed; run() reads what is inside.
    std::int32_t readValue(std::string key, std::int32_t parent)
    {
        if (atEnd())
            refuse(messages::expectedValue, size());
        unsigned char c = byte();
        if (c == '"')
            return add(NodeKind::string, std::move(key), readString(), parent);
        if (c == '{' || c == '[') {
            ++pos_;
            return add(c == '{' ? NodeKind::object : NodeKind::array, std::move(key), {}, parent);
        }
        if (c == 't' || c == 'f' || c == 'n') {
            std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
            // substr() stops at the end of the input, so a cut-off "tr" just compares unequal. In
            // "truex" the word matches and the x is refused by run() afterwards.
            if (in_.substr(pos_, word.size()) != word)
                refuse(messages::unexpectedValue, pos());
            pos_ += word.size();
            // A null keeps an empty scalar; its kind alone tells write() what to put out.
            if (c == 'n')
                return add(NodeKind::null, std::move(key), {}, parent);
            return add(NodeKind::bool_, std::move(key), std::string(word), parent);
        }
        if (c == '-' || isDigit(c))
            return add(NodeKind::number, std::move(key), readNumber(), parent);
        refuse(messages::unexpectedValue, pos());
    }

    // Leaves the position right behind the colon. Space before the value is left to the next pass
    // of run().
    std::string readKey()
    {
        if (atEnd() || byte() != '"')
            refuse(messages::expectedKey, pos());
        std::string key = readString();
        skipSpace();
        if (atEnd() || byte() != ':')
            refuse(messages::expectedColon, pos());
        ++pos_;
        return key;
    }

    // Checks the JSON grammar but keeps the spelling, so 1.0 and 1e0 stay different texts.
    // Whichever part is wrong, the offset reported is where the number starts.
    std::string readNumber()
    {
        std::size_t start = pos_;
        std::size_t i = pos_;
        auto digitAt = [&](std::size_t at) {
            return at < in_.size() && isDigit(static_cast<unsigned char>(in_[at]));
        };
        auto invalid = [&] { refuse(messages::invalidNumber, static_cast<std::int64_t>(start)); };
        if (in_[i] == '-')
            ++i;
        // Also covers a lone minus at the end of the input, so in_[i] below is within bounds.
        if (!digitAt(i))
            invalid();
        // A leading zero ends the integer part. In [01] the number is 0, and the 1 is then refused
        // by run() as neither comma nor bracket.
        if (in_[i] == '0') {
            ++i;
        } else {
            while (digitAt(i))
                ++i;
        }
        if (i < in_.size() && in_[i] == '.') {
            ++i;
            if (!digitAt(i))
                invalid();
            while (digitAt(i))
                ++i;
        }
        if (i < in_.size() && (in_[i] == 'e' || in_[i] == 'E')) {
            ++i;
            if (i < in_.size() && (in_[i] == '+' || in_[i] == '-'))
                ++i;
            if (!digitAt(i))
                invalid();
            while (digitAt(i))
                ++i;
        }
        pos_ = i;
        return std::string(in_.substr(start, i - start));
    }

    // Four hex digits starting at `at`, which follows a "\u".
    std::uint32_t readHex4(std::size_t at)
    {
        // Both callers have seen the two bytes before at, so at is at most the size and the
        // subtraction cannot wrap.
        if (in_.size() - at < 4)
            refuse(messages::incompleteUnicodeEscape, static_cast<std::int64_t>(at));
        std::uint32_t value = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            int digit = hexValue(static_cast<unsigned char>(in_[i]));
            if (digit < 0)
                refuse(messages::invalidHexDigit, static_cast<std::int64_t>(i));
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        return value;
    }

    // Starts on the opening quote and moves pos_ only once the closing one is found. Bytes from
    // 0x20 up are copied unexamined, so the result need not be UTF-8; nfc() and columnAt() deal
    // with that later.
    std::string readString()
    {
        const auto quote = pos();
        std::string out;
        std::size_t i = pos_ + 1;
        for (;;) {
            if (i >= in_.size())
                refuse(messages::unclosedString, quote);
            auto c = static_cast<unsigned char>(in_[i]);
            if (c == '"') {
                pos_ = i + 1;
                return out;
            }
            if (c < 0x20)
                refuse(messages::controlCharacter, static_cast<std::int64_t>(i));
            if (c != '\\') {
                out += static_cast<char>(c);
                ++i;
                continue;
            }
            if (i + 1 >= in_.size())
                refuse(messages::unclosedString, quote);
            // The surrogate checks below report the start of the escape, although i has already
            // moved past it by then.
            const std::size_t backslash = i;
            switch (in_[i + 1]) {
            case '"':
            case '\\':
            case '/':
                out += in_[i + 1];
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::uint32_t cp = readHex4(backslash + 2);
                // readHex4() has made sure that six bytes are there, so i is at most the size and
                // the substr() below cannot throw.
                i = backslash + 6;
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    refuse(messages::unpairedSurrogate, static_cast<std::int64_t>(backslash));
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (in_.substr(i, 2) != "\\u")
                        refuse(messages::unpairedSurrogate, static_cast<std::int64_t>(backslash));
                    std::uint32_t low = readHex4(i + 2);
                    if (low < 0xDC00 || low > 0xDFFF)
                        refuse(messages::invalidSurrogate, static_cast<std::int64_t>(backslash));
                    cp = 0x10000 + (cp - 0xD800) * 0x400 + (low - 0xDC00);
                    i += 6;
                }
                appendUTF8(out, cp);
                // Skips the i += 2 below, which is for two-byte escapes; i has already advanced by
                // six or twelve.
                continue;
            }
            default:
                refuse(messages::invalidEscape, static_cast<std::int64_t>(backslash));
            }
            i += 2;
        }
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    std::vector<Node> nodes_;
};

void writeString(std::string &out, std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// Built on first use and then shared. Iterating changes an iterator, so users clone this one. A
// failure to create it traps, as it says nothing about the input.
const icu::BreakIterator &graphemes()
{
    static const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            __builtin_trap();
        return it;
    }();
    return *iterator;
}

} // namespace

std::variant<std::vector<Node>, Error> parse(std::string_view input)
{
    try {
        return Reader(input).run();
    } catch (const Refusal &refusal) {
        return refusal.error;
    }
}

// Writes the subtree at start, without recursion. An empty unit means compact throughout, and the
// lambdas below test it for that.
std::string write(const std::vector<Node> &nodes, std::int32_t start, jsoncore::JSONStyle style)
{
    std::string_view unit;
    if (style.isPretty()) {
        switch (style.indent()) {
        case jsoncore::JSONStyle::Indent::twoSpaces:
            unit = "  ";
            break;
        case jsoncore::JSONStyle::Indent::fourSpaces:
            unit = "    ";
            break;
        case jsoncore::JSONStyle::Indent::tab:
            unit = "\t";
            break;
        }
    }
    // Compact output ignores the sorting option.
    const bool sorted = style.isPretty() && style.sortKeys();
    std::vector<std::string> sortKey;
    if (sorted) {
        sortKey.reserve(nodes.size());
        // Keys are ordered by the bytes of their NFC form, or by their raw bytes when they are not
        // UTF-8. This affects the order only; the key is written in its own spelling.
        for (const Node &node : nodes)
            sortKey.push_back(nfc(node.key).value_or(node.key));
    }

    auto newline = [&](std::string &out, std::size_t depth) {
        if (unit.empty())
            return;
        out += '\n';
        for (std::size_t i = 0; i < depth; ++i)
            out += unit;
    };

    // Each open container with the members still to write; the depth is the stack size.
    struct Open
    {
        std::vector<std::int32_t> children;
        bool isObject;
        std::size_t next;
    };
    std::vector<Open> open;
    std::string out;
    // Writes a scalar or an empty container completely. For other containers it writes just the
    // opening bracket and pushes an entry, which the loop below works through.
    auto value = [&](std::int32_t id) {
        const Node &node = nodes[id];
        switch (node.kind) {
        case NodeKind::string:
            writeString(out, node.scalar);
            return;
        case NodeKind::number:
        case NodeKind::bool_:
            out += node.scalar;
            return;
        case NodeKind::null:
            out += "null";
            return;
        case NodeKind::object:
        case NodeKind::array:
            break;
        }
        bool isObject = node.kind == NodeKind::object;
        out += isObject ? '{' : '[';
        if (node.children.empty()) {
            out += isObject ? '}' : ']';
            return;
        }
        std::vector<std::int32_t> children = node.children;
        // Ties in document order. std::stable_sort is avoided: with clang and libstdc++ 12 it
        // warns about the deprecated get_temporary_buffer inside it.
        if (isObject && sorted)
            std::sort(children.begin(), children.end(), [&](std::int32_t a, std::int32_t b) {
                return std::tie(sortKey[a], a) < std::tie(sortKey[b], b);
            });
        open.push_back({std::move(children), isObject, 0});
    };

    value(start);
    while (!open.empty()) {
        // This reference dies when open grows or shrinks. That is why isObject is copied before
        // pop_back() and top is not touched after value(child), which may push.
        Open &top = open.back();
        if (top.next == top.children.size()) {
            bool isObject = top.isObject;
            open.pop_back();
            // After the pop the stack size is the container's own depth, so the closing bracket
            // lines up with the line that opened it.
            newline(out, open.size());
            out += isObject ? '}' : ']';
            continue;
        }
        std::int32_t child = top.children[top.next++];
        // next has already been advanced, so it is 1 for the first child, which gets no comma.
        if (top.next > 1)
            out += ',';
        newline(out, open.size());
        if (top.isObject) {
            writeString(out, nodes[child].key);
            out += ':';
            if (!unit.empty())
                out += ' ';
        }
        value(child);
    }
    if (!unit.empty())
        out += '\n';
    return out;
}

// Compares both trees from node 0, so neither list may be empty. Children are paired by position,
// so member order counts, and numbers are compared as text: 1 and 1.0 differ. No value means that
// no difference was found but some text could not be normalized.
std::optional<bool> equal(const std::vector<Node> &a, const std::vector<Node> &b)
{
    enum class Same { yes, no, unknown };
    auto compare = [](const std::string &x, const std::string &y) {
        // Identical bytes are equal even when they are not UTF-8; only differing spellings need
        // normalizing.
        if (x == y)
            return Same::yes;
        auto nx = nfc(x);
        auto ny = nfc(y);
        if (!nx || !ny)
            return Same::unknown;
        return *nx == *ny ? Same::yes : Same::no;
    };
    // A text that is not UTF-8 decides nothing, but any definite difference still does.
    bool unknown = false;
    std::vector<std::pair<std::int32_t, std::int32_t>> pending {{0, 0}};
    while (!pending.empty()) {
        auto [i, j] = pending.back();
        pending.pop_back();
        const Node &x = a[i];
        const Node &y = b[j];
        if (x.kind != y.kind || x.children.size() != y.children.size())
            return false;
        Same scalars = compare(x.scalar, y.scalar);
        if (scalars == Same::no)
            return false;
        unknown |= scalars == Same::unknown;
        for (std::size_t k = 0; k < x.children.size(); ++k) {
            if (x.kind == NodeKind::object) {
                Same keys = compare(a[x.children[k]].key, b[y.children[k]].key);
                if (keys == Same::no)
                    return false;
                unknown |= keys == Same::unknown;
            }
            pending.emplace_back(x.children[k], y.children[k]);
        }
    }
    if (unknown)
        return std::nullopt;
    return true;
}

// The first indented line after the first line break decides. Indentation of the very first line
// is not looked at, nor is anything beyond detectLimit.
jsoncore::JSONStyle detectStyle(std::string_view text)
{
    using jsoncore::JSONStyle;
    text = text.substr(0, JSONStyle::detectLimit);
    std::size_t firstBreak = text.find('\n');
    if (firstBreak == std::string_view::npos)
        return JSONStyle::compact();
    bool unindentedLine = false;
    std::size_t i = firstBreak + 1;
    while (i < text.size()) {
        std::size_t tabs = 0;
        std::size_t spaces = 0;
        // A carriage return is passed over without being counted, so an empty line ending in CR LF
        // is still blank.
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) {
            tabs += text[i] == '\t';
            spaces += text[i] == ' ';
            ++i;
        }
        // The text ends inside the indentation, perhaps cut by the limit, so its width is not
        // known and must not decide.
        if (i == text.size())
            break;
        if (text[i] == '\n') {
            ++i;
            continue;
        }
        if (tabs > 0)
            return JSONStyle::pretty(JSONStyle::Indent::tab, false);
        // Exactly four spaces give fourSpaces; any other width, such as 1, 3 or 8, gives
        // twoSpaces.
        if (spaces > 0)
            return JSONStyle::pretty(
                spaces == 4 ? JSONStyle::Indent::fourSpaces : JSONStyle::Indent::twoSpaces, false);
        unindentedLine = true;
        std::size_t end = text.find('\n', i);
        if (end == std::string_view::npos)
            break;
        i = end + 1;
    }
    // Line breaks without indentation count as pretty only if a later line has content: "{\n}"
    // gives two spaces, "{}\n" is compact.
    return unindentedLine ? JSONStyle::pretty(JSONStyle::Indent::twoSpaces, false)
                          : JSONStyle::compact();
}

// The length of the longest well-formed start, which never splits a character: "a" followed by a
// lone 0xC3 gives 1.
std::size_t strictUTF8Prefix(std::string_view bytes)
{
    std::size_t i = 0;
    // False past the end as well, so a truncated sequence is treated like a malformed one.
    auto in = [&](std::size_t at, unsigned lo, unsigned hi) {
        if (at >= bytes.size())
            return false;
        auto c = static_cast<unsigned char>(bytes[at]);
        return c >= lo && c <= hi;
    };
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            i += 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            if (!in(i + 1, 0x80, 0xBF))
                return i;
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            // The second byte is limited further here: after E0 a lower one would be an overlong
            // form, after ED a higher one would encode a surrogate.
            unsigned lo = c == 0xE0 ? 0xA0 : 0x80;
            unsigned hi = c == 0xED ? 0x9F : 0xBF;
            if (!in(i + 1, lo, hi) || !in(i + 2, 0x80, 0xBF))
                return i;
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            // Likewise, F0 with a second byte below 0x90 would be overlong, and F4 with one above
            // 0x8F would pass U+10FFFF.
            unsigned lo = c == 0xF0 ? 0x90 : 0x80;
            unsigned hi = c == 0xF4 ? 0x8F : 0xBF;
            if (!in(i + 1, lo, hi) || !in(i + 2, 0x80, 0xBF) || !in(i + 3, 0x80, 0xBF))
                return i;
            i += 4;
        } else {
            return i;
        }
    }
    return bytes.size();
}

bool isStrictUTF8(std::string_view bytes)
{
    return strictUTF8Prefix(bytes) == bytes.size();
}

// No value for text that is not UTF-8, and callers must choose what that means: equal() leaves the
// question open, write() falls back to the raw key.
std::optional<std::string> nfc(std::string_view text)
{
    if (!isStrictUTF8(text))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *normalizer = icu::Normalizer2::getNFCInstance(status);
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    normalizer->normalizeUTF8(0,
        icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), sink, nullptr,
        status);
    if (U_FAILURE(status))
        __builtin_trap();
    return out;
}

// Counted from 1. A line feed belongs to the line it ends, since only the breaks before offset are
// counted.
std::int64_t lineAt(std::string_view text, std::int64_t offset)
{
    auto before = text.substr(0, static_cast<std::size_t>(offset));
    return 1 + std::count(before.begin(), before.end(), '\n');
}

// The offset just behind the last line feed before offset, or 0 on the first line: in "ab\ncd",
// offset 4 gives 3.
std::int64_t lineStartAt(std::string_view text, std::int64_t offset)
{
    auto before = text.substr(0, static_cast<std::size_t>(offset));
    std::size_t lastBreak = before.rfind('\n');
    return lastBreak == std::string_view::npos ? 0 : static_cast<std::int64_t>(lastBreak + 1);
}

// Counted from 1 in grapheme clusters, not bytes: behind an e with a combining acute accent the
// column is 2. No value when the bytes from the line start to offset are not UTF-8, which includes
// an offset inside a character.
std::optional<std::int64_t> columnAt(std::string_view text, std::int64_t offset)
{
    auto start = static_cast<std::size_t>(lineStartAt(text, offset));
    std::string_view line = text.substr(start, static_cast<std::size_t>(offset) - start);
    if (!isStrictUTF8(line))
        return std::nullopt;
    // Without a line feed in the line, every ASCII byte is a cluster of its own.
    if (std::all_of(line.begin(), line.end(), [](char c) { return (c & 0x80) == 0; }))
        return static_cast<std::int64_t>(line.size()) + 1;
    UErrorCode status = U_ZERO_ERROR;
    UText *utext
        = utext_openUTF8(nullptr, line.data(), static_cast<std::int64_t>(line.size()), &status);
    std::unique_ptr<icu::BreakIterator> it(graphemes().clone());
    it->setText(utext, status);
    // ICU calls do nothing once status holds a failure, so one check covers opening the text and
    // setting it.
    if (U_FAILURE(status))
        __builtin_trap();
    std::int64_t clusters = 0;
    while (it->next() != icu::BreakIterator::DONE)
        ++clusters;
    // The iterator goes first so that it does not outlive the text it was set to.
    it.reset();
    utext_close(utext);
    return clusters + 1;
}

// Makes bytes printable for messages: a line feed becomes \x0a. Doubling the backslash keeps a
// literal \x0a in the input distinguishable from that. The limit counts input bytes, so the result
// can be up to four times as long, plus the note on the full size.
std::string escaped(std::string_view bytes, std::size_t limit)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\\') {
            out += "\\\\";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    if (bytes.size() > limit)
        out += "…(" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

} // namespace fuzzref
