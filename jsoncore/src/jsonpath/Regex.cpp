/*
 * Rewrites I-Regexp patterns in ICU syntax and runs them on UTF-8 subjects. translate() is one
 * left-to-right pass: a Reader cursor feeds small helpers that append to one output string and
 * report failure, and on failure the partial output is dropped. compile() hands the result to ICU
 * and shares the compiled object. RegexRunner clones that object on first use, because matching
 * changes a matcher's state. Time-outs, clones and patterns given as text are remembered in the
 * runner for as long as it lives.
 */
#include "jsonpath/Regex.h"

#include <unicode/unistr.h>
#include <unicode/uregex.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <limits>

namespace jsoncore::jsonpath {

namespace {

// Cursor over the pattern's bytes, which it does not own. Offsets count bytes, so callers can
// compare text[at] with an ASCII character directly: the bytes of a multi-byte UTF-8 sequence are
// 0x80 or above and cannot be taken for one.
struct Reader
{
    std::string_view text;
    std::size_t at = 0;

    bool done() const { return at >= text.size(); }
    // The next code point, negative when ill-formed (and at the end).
    UChar32 peek(std::size_t *length = nullptr) const
    {
        if (done())
            return -1;
        const auto *s = reinterpret_cast<const std::uint8_t *>(text.data());
        std::int64_t i = std::int64_t(at);
        UChar32 c = 0;
        const auto n = std::int64_t(text.size());
        // U8_NEXT moves i past what it read, ill-formed bytes included, so i - at is the length in
        // bytes: 1 for "a", 2 for "é".
        U8_NEXT(s, i, n, c);
        if (length)
            *length = std::size_t(i) - at;
        return c;
    }
    UChar32 next()
    {
        std::size_t length = 0;
        const UChar32 c = peek(&length);
        at += length;
        return c;
    }
    bool take(char c)
    {
        if (!done() && text[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
};

// ASCII letters and digits go through as they are and the rest becomes a hex escape, so a "$" in
// the pattern cannot act as ICU's end anchor. c must not be negative.
void appendLiteral(std::string &out, UChar32 c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        out += char(c);
        return;
    }
    // \x{HHHH}, written by hand: nothing here may read the process locale.
    char digits[8];
    // Digits are produced lowest first and written back in reverse. "$" is 0x24: the buffer gets
    // 4, then 2, and the output is \x{24}. The test n == 0 keeps one digit for U+0000.
    std::size_t n = 0;
    for (auto v = std::uint32_t(c); n == 0 || v != 0; v >>= 4)
        digits[n++] = "0123456789ABCDEF"[v & 15];
    out += "\\x{";
    while (n > 0)
        out += digits[--n];
    out += '}';
}

// The character a single-character escape stands for (after the backslash), or -1.
UChar32 singleEscape(UChar32 c)
{
    switch (c) {
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case '(':
    case ')':
    case '*':
    case '+':
    case '-':
    case '.':
    case '?':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '{':
    case '|':
    case '}':
        return c;
    default:
        return -1;
    }
}

// "p{Lu}" or "P{N}" after the backslash: appends ICU's form; false when not a category.
bool categoryEscape(Reader &in, std::string &out)
{
    // Callers have already seen "p" or "P" at this position, so the read stays inside the text.
    const char kind = in.text[in.at];
    ++in.at;
    if (!in.take('{') || in.done())
        return false;
    const char major = in.text[in.at++];
    std::string_view minors;
    switch (major) {
    case 'L':
        minors = "lmotu";
        break;
    case 'M':
        minors = "cen";
        break;
    case 'N':
        minors = "dlo";
        break;
    case 'P':
        minors = "cdefios";
        break;
    case 'Z':
        minors = "lps";
        break;
    case 'S':
        minors = "ckmo";
        break;
    case 'C':
        minors = "cfno";
        break;
    default:
        return false;
    }
    std::string property(1, major);
    // The second letter is optional: "{L}" goes straight to the brace, "{Lu}" adds "u", and "{Lx}"
    // fails because "x" is not among the letters listed for "L".
    if (!in.done() && in.text[in.at] != '}') {
        if (minors.find(in.text[in.at]) == std::string_view::npos)
            return false;
        property += in.text[in.at++];
    }
    if (!in.take('}'))
        return false;
    out += '\\';
    out += kind;
    out += '{' + property + '}';
    return true;
}

// One character of a class (CCchar): a plain one or a single-character escape; -1 otherwise
// (the reader then stays where it was).
UChar32 classChar(Reader &in)
{
    const std::size_t from = in.at;
    const UChar32 c = in.next();
    if (c < 0 || c == '-' || c == '[' || c == ']') {
        in.at = from;
        return -1;
    }
    if (c != '\\')
        return c;
    const UChar32 escaped = singleEscape(in.next());
    if (escaped < 0)
        in.at = from;
    return escaped;
}

// After "[": the rest of the class, through "]".
bool classExpression(Reader &in, std::string &out)
{
    out += '[';
    if (in.take('^'))
        out += '^';
    // Stays true until an item is read, and "^" does not count as one. So "[]" and "[^]" are
    // refused, while a hyphen may open the class even after "^".
    bool first = true;
    for (;;) {
        if (in.done())
            return false;
        const char c = in.text[in.at];
        if (c == ']') {
            if (first)
                return false;
            ++in.at;
            out += ']';
            return true;
        }
        if (c == '-') {
            // Only first or last.
            if (!first && !(in.at + 1 < in.text.size() && in.text[in.at + 1] == ']'))
                return false;
            ++in.at;
            appendLiteral(out, '-');
            first = false;
            continue;
        }
        first = false;
        // Tested before classChar(), which would refuse "\p" as an unknown escape. A category
        // cannot open a range: a hyphen after it passes only right before "]".
        if (c == '\\' && in.at + 1 < in.text.size()
            && (in.text[in.at + 1] == 'p' || in.text[in.at + 1] == 'P')) {
            ++in.at;
            if (!categoryEscape(in, out))
                return false;
            continue;
        }
        const UChar32 low = classChar(in);
        if (low < 0)
            return false;
        appendLiteral(out, low);
        // A hyphen before "]" is left for the next turn as a literal, so "[a-]" becomes [a\x{2D}].
        // "[a-f]" is read here as a range; "[f-a]" fails because high is below low.
        if (in.at + 1 < in.text.size() && in.text[in.at] == '-' && in.text[in.at + 1] != ']') {
            ++in.at;
            const UChar32 high = classChar(in);
            if (high < 0 || high < low)
                return false;
            out += '-';
            appendLiteral(out, high);
        }
    }
}

// After "{": the bounds of a range quantifier, through "}".
bool rangeQuantifier(Reader &in, std::string &out)
{
    auto digits = [&] {
        const std::size_t from = in.at;
        while (!in.done() && in.text[in.at] >= '0' && in.text[in.at] <= '9')
            ++in.at;
        return in.text.substr(from, in.at - from);
    };
    // Clamped to 2^31 after each digit, so a long run of digits cannot overflow the 64-bit
    // product.
    auto value = [](std::string_view d) {
        std::uint64_t v = 0;
        for (char c : d)
            v = std::min<std::uint64_t>(v * 10 + std::uint64_t(c - '0'), 1u << 31);
        return v;
    };
    const std::string_view low = digits();
    if (low.empty())
        return false;
    out += '{';
    out += low;
    if (in.take(',')) {
        out += ',';
        const std::string_view high = digits();
        if (!high.empty() && value(high) < value(low))
            return false;
        out += high;
    }
    if (!in.take('}'))
        return false;
    out += '}';
    return true;
}

// ICU calls this during a match and abandons the attempt when it returns false. The context is the
// address of the runner's stop_, so a runner must not change address while its clones exist;
// deleting its copy operations keeps to that.
UBool keepGoing(const void *context, std::int32_t)
{
    return !static_cast<const std::stop_token *>(context)->stop_requested();
}

} // namespace

// A break out of the switch means an atom was just written and a quantifier may follow; a continue
// means the case has set quantifiable itself. "(a|b)*c." comes out as (?:a|b)*c[^\n\r].
std::optional<std::string> translate(std::string_view iregexp)
{
    Reader in {iregexp};
    std::string out;
    std::int64_t depth = 0;
    bool quantifiable = false; // an atom without a quantifier precedes
    while (!in.done()) {
        const UChar32 c = in.next();
        if (c < 0)
            return std::nullopt;
        switch (c) {
        case '(':
            ++depth;
            out += "(?:";
            // This makes "(?" an error, so a pattern cannot reach ICU's own group syntax such as
            // lookahead.
            quantifiable = false;
            continue;
        case ')':
            if (depth == 0)
                return std::nullopt;
            --depth;
            out += ')';
            quantifiable = true;
            continue;
        case '|':
            out += '|';
            quantifiable = false;
            continue;
        case '*':
        case '+':
        case '?':
            // As a quantifier clears the flag, "a**" is refused, and so are "a+?" and "a++", which
            // ICU would read as lazy and possessive forms.
            if (!quantifiable)
                return std::nullopt;
            out += char(c);
            quantifiable = false;
            continue;
        case '{':
            if (!quantifiable || !rangeQuantifier(in, out))
                return std::nullopt;
            quantifiable = false;
            continue;
        case '.':
            out += "[^\\n\\r]";
            break;
        case '[':
            if (!classExpression(in, out))
                return std::nullopt;
            break;
        case ']':
        case '}':
            return std::nullopt;
        case '\\': {
            if (in.done())
                return std::nullopt;
            if (in.text[in.at] == 'p' || in.text[in.at] == 'P') {
                if (!categoryEscape(in, out))
                    return std::nullopt;
                break;
            }
            const UChar32 escaped = singleEscape(in.next());
            if (escaped < 0)
                return std::nullopt;
            appendLiteral(out, escaped);
            break;
        }
        default:
            appendLiteral(out, c);
            break;
        }
        quantifiable = true;
    }
    if (depth != 0)
        return std::nullopt;
    return out;
}

// The object owns its handle, so it is shared by pointer and must not be copied: a copy would
// close the same handle twice.
CompiledRegex::~CompiledRegex()
{
    uregex_close(re);
}

std::shared_ptr<const CompiledRegex> compile(std::string_view iregexp)
{
    const std::optional<std::string> pattern = translate(iregexp);
    if (!pattern || pattern->size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
        return nullptr;
    const icu::UnicodeString units = icu::UnicodeString::fromUTF8(
        icu::StringPiece(pattern->data(), std::int32_t(pattern->size())));
    UParseError where {};
    UErrorCode status = U_ZERO_ERROR;
    URegularExpression *re = uregex_open(units.getBuffer(), units.length(), 0, &where, &status);
    if (U_FAILURE(status)) {
        uregex_close(re);
        return nullptr;
    }
    auto compiled = std::make_shared<CompiledRegex>();
    compiled->re = re;
    return compiled;
}

RegexRunner::RegexRunner(std::stop_token stop) : stop_(std::move(stop)) { }

RegexRunner::~RegexRunner()
{
    for (auto &[pattern, clone] : clones_)
        uregex_close(clone);
}

// Clones are keyed by the pattern's address, so a pattern passed in must outlive the runner; those
// compiled from text are held by dynamic_. A failed setup is stored as null, and later calls get
// that null without a new attempt.
URegularExpression *RegexRunner::cloneOf(const CompiledRegex *pattern)
{
    auto [at, added] = clones_.try_emplace(pattern, nullptr);
    if (added) {
        UErrorCode status = U_ZERO_ERROR;
        // ICU calls do nothing when status already holds an error, so one check after the three is
        // enough.
        at->second = uregex_clone(pattern->re, &status);
        uregex_setTimeLimit(at->second, regexTimeLimit, &status);
        uregex_setMatchCallback(at->second, keepGoing, &stop_, &status);
        if (U_FAILURE(status)) {
            uregex_close(at->second);
            at->second = nullptr;
        }
    }
    return at->second;
}

bool RegexRunner::matches(const CompiledRegex *pattern, std::string_view subject, Scope scope)
{
    if (!pattern || timedOut_.contains(pattern) || stop_.stop_requested())
        return false;
    URegularExpression *re = cloneOf(pattern);
    if (!re)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    UText text = UTEXT_INITIALIZER;
    utext_openUTF8(&text, subject.data(), std::int64_t(subject.size()), &status);
    uregex_setUText(re, &text, &status);
    bool found = false;
    if (U_SUCCESS(status))
        found = scope == whole ? uregex_matches64(re, 0, &status) : uregex_find64(re, 0, &status);
    // A stack overflow bars the pattern just as a time-out does. A stop needs no entry, since
    // stop_ itself is tested at the start of the next call.
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW)
        timedOut_.insert(pattern);
    // Nothing of the subject stays referenced after this call.
    UErrorCode reset = U_ZERO_ERROR;
    uregex_setText(re, u"", 0, &reset);
    utext_close(&text);
    return U_SUCCESS(status) && found;
}

bool RegexRunner::matches(std::string_view pattern, std::string_view subject, Scope scope)
{
    // A pattern that does not compile is cached as null, so it is translated once and later
    // lookups go straight to false.
    auto at = dynamic_.find(std::string(pattern));
    if (at == dynamic_.end())
        at = dynamic_.emplace(std::string(pattern), compile(pattern)).first;
    return matches(at->second.get(), subject, scope);
}

} // namespace jsoncore::jsonpath
