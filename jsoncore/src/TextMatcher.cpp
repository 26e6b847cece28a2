/*
 * Finds a literal or a regular expression in UTF-8 text, with optional case folding and whole-word
 * matching, and fills in replacement texts. make() prepares the query once: a literal becomes a
 * normalized key with a table of the bytes a match can start with, an expression is compiled by
 * ICU. A literal search jumps between candidate bytes and compares unit by unit there, so
 * different compositions of a character are equal. An expression runs on a clone for each scan.
 * Ranges are byte offsets into the text given.
 */
#include "jsoncore/TextMatcher.h"

#include "jsoncore/BreakIterators.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uregex.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace jsoncore {

// Owns the compiled expression. Matching runs on clones of it, so it serves as a template that
// scans do not change.
struct TextMatcher::Regex
{
    URegularExpression *compiled = nullptr;
    ~Regex() { uregex_close(compiled); }
};

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::size_t sliceBytes = std::size_t(1) << 20; // scanned between stop checks
// Word boundaries are judged on this much text around a match: the rules look no further in
// practice, and a match in a long line costs the same as in a short one.
constexpr std::size_t wordContextBytes = 1024;

// ICU owns the instance, so nobody deletes it. The static asks for it once.
const icu::Normalizer2 &nfc()
{
    UErrorCode status = U_ZERO_ERROR;
    static const icu::Normalizer2 *instance = icu::Normalizer2::getNFCInstance(status);
    assert(U_SUCCESS(status));
    return *instance;
}

const icu::Normalizer2 &nfd()
{
    UErrorCode status = U_ZERO_ERROR;
    static const icu::Normalizer2 *instance = icu::Normalizer2::getNFDInstance(status);
    assert(U_SUCCESS(status));
    return *instance;
}

struct Decoded
{
    UChar32 codePoint; // negative: ill-formed
    // At least 1 even for ill-formed bytes, so a scan that adds it always moves on.
    std::size_t length;
};

// The position must lie below the text's size, because U8_NEXT reads the first byte without a
// check.
Decoded decodeAt(std::string_view text, std::size_t at)
{
    const auto *s = reinterpret_cast<const std::uint8_t *>(text.data() + at);
    const std::int32_t n = std::int32_t(std::min<std::size_t>(4, text.size() - at));
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    return {c, std::size_t(i)};
}

bool changesWhenFolded(UChar32 c)
{
    return u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEFOLDED);
}

// Whether the full folding of `c` starts with a character nothing before it combines with.
bool foldStartsClean(UChar32 c)
{
    if (!changesWhenFolded(c))
        return true;
    icu::UnicodeString folded(c);
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    // One character can fold to several, but only the first of them touches what stands before.
    return nfc().hasBoundaryBefore(folded.char32At(0));
}

// The text splits into units before each character where neither normalization nor folding
// can join it to what precedes: each unit's compared form is then its own, and a text's is the
// concatenation of its units'. Every ASCII character starts a unit.
bool startsUnit(UChar32 c, bool fold)
{
    // literalEnd builds on the first test: an ASCII byte followed by another one is a complete
    // unit.
    return c < 0x80 || (nfc().hasBoundaryBefore(c) && (!fold || foldStartsClean(c)));
}

// A character that is its own compared form and joins nothing.
bool isPlain(UChar32 c, bool fold)
{
    return nfc().isInert(c) && (!fold || (nfd().isInert(c) && !changesWhenFolded(c)));
}

// Whether a unit starting with `c` (not ASCII) can have a compared form that starts with an
// ASCII character: only when `c`'s own does (the Kelvin sign, "ß", "ﬁ", "İ"...), since marks
// after it compose with its base letter as they did without them. Asked of ICU once for every
// code point that decomposes or folds, all of them below U+30000.
bool mayStartASCII(UChar32 c, bool fold)
{
    // Slot 0 is for matching case, slot 1 for folding. The table is built on the first call, and
    // the language makes other threads wait for it.
    static const std::array<std::vector<bool>, 2> table = [] {
        std::array<std::vector<bool>, 2> t {
            std::vector<bool>(0x30000, false), std::vector<bool>(0x30000, false)};
        UErrorCode status = U_ZERO_ERROR;
        for (UChar32 c = 0x80; c < 0x30000; ++c) {
            icu::UnicodeString decomposed;
            const bool decomposes = nfd().getDecomposition(c, decomposed);
            // "é" decomposes to "e" and an accent but composes again, so it stays false; the
            // Kelvin sign becomes "K" and is marked.
            if (decomposes && nfc().normalize(decomposed, status).char32At(0) < 0x80)
                t[0][std::size_t(c)] = true;
            if (decomposes || changesWhenFolded(c)) {
                if (!decomposes)
                    decomposed = icu::UnicodeString(c);
                decomposed.foldCase(U_FOLD_CASE_DEFAULT);
                if (nfc().normalize(decomposed, status).char32At(0) < 0x80)
                    t[1][std::size_t(c)] = true;
            }
        }
        return t;
    }();
    // The code point becomes an index, so callers refuse the negative value of ill-formed bytes
    // first.
    return c < 0x30000 && table[fold ? 1 : 0][std::size_t(c)];
}

// The end of the unit starting at `at` (a well-formed character there).
std::size_t unitEnd(std::string_view text, std::size_t at, std::size_t first, bool fold)
{
    // An ASCII byte ends the loop undecoded. For "e", U+0301, "x" the first length is 1, the
    // accent adds 2, and the unit ends at 3.
    std::size_t end = at + first;
    while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) {
        const Decoded d = decodeAt(text, end);
        if (d.codePoint < 0 || startsUnit(d.codePoint, fold))
            break;
        end += d.length;
    }
    return end;
}

// NFC, after full folding of the canonical decomposition when `fold`.
void appendComparedForm(std::string_view unit, bool fold, std::string &out)
{
    // With fold, "É" and "E" followed by U+0301 both come out as "é". The form is added to out, so
    // a caller that wants it alone clears out first.
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text
        = icu::UnicodeString::fromUTF8(icu::StringPiece(unit.data(), std::int32_t(unit.size())));
    if (fold) {
        text = nfd().normalize(text, status);
        text.foldCase(U_FOLD_CASE_DEFAULT);
    }
    text = nfc().normalize(text, status);
    text.toUTF8String(out);
}

char foldASCII(char c, bool fold)
{
    return fold && c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

bool isLineBreakByte(unsigned char c)
{
    return c == '\n' || c == '\r';
}

// The next line break at or after `from`: its offset and length (npos, 0 when none).
std::pair<std::size_t, std::size_t> nextLineBreak(std::string_view text, std::size_t from)
{
    // "\r\n" counts as two breaks with an empty line between them, which findEach skips.
    for (std::size_t at = from; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (isLineBreakByte(c))
            return {at, 1};
        if (c == 0xE2 && text.substr(at, 3) == "\u2029")
            return {at, 3};
    }
    return {npos, 0};
}

// Steps back over continuation bytes to the first byte of the character. The position must be
// below the text's size unless it is 0.
std::size_t codePointStartBefore(std::string_view text, std::size_t at)
{
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

// ICU calls this during a match. False makes it give up with U_REGEX_STOPPED_BY_CALLER, which
// failureOutcome turns into stopped.
UBool keepGoing(const void *context, std::int32_t)
{
    return !static_cast<const std::stop_token *>(context)->stop_requested();
}

// The same between attempts at successive positions, so that a long search whose attempts all fail
// quickly can be stopped too.
UBool keepFinding(const void *context, std::int64_t)
{
    return !static_cast<const std::stop_token *>(context)->stop_requested();
}

// A scan's own copy of the expression (ICU's matchers keep state), closed with it.
struct RegexScan
{
    RegexScan(
        const URegularExpression *compiled, std::int32_t timeLimit, const std::stop_token &stop)
    {
        UErrorCode status = U_ZERO_ERROR;
        re = uregex_clone(compiled, &status);
        uregex_setTimeLimit(re, timeLimit, &status);
        // ICU keeps the address of the token, so the token must outlive the scan.
        uregex_setMatchCallback(re, keepGoing, &stop, &status);
        uregex_setFindProgressCallback(re, keepFinding, &stop, &status);
    }
    ~RegexScan()
    {
        uregex_close(re);
        utext_close(&subject);
    }
    // A copy would close the same expression twice.
    RegexScan(const RegexScan &) = delete;
    RegexScan &operator=(const RegexScan &) = delete;

    void setSubject(std::string_view text)
    {
        UErrorCode status = U_ZERO_ERROR;
        // This opens a view, not a copy: the text must stay alive while the scan uses it. The same
        // struct is reopened for each line.
        utext_openUTF8(&subject, text.data(), std::int64_t(text.size()), &status);
        uregex_setUText(re, &subject, &status);
    }

    URegularExpression *re = nullptr;
    // utext_openUTF8 needs an initialized struct, and this value also lets the destructor close a
    // subject that was never set.
    UText subject = UTEXT_INITIALIZER;
};

// Whatever makes ICU fail other than a requested stop is reported as timedOut.
MatchOutcome failureOutcome(UErrorCode status)
{
    return status == U_REGEX_STOPPED_BY_CALLER ? MatchOutcome::stopped : MatchOutcome::timedOut;
}

} // namespace

// A matcher returned before valid_ is set finds nothing, which is not an error. The only error is
// an expression that ICU cannot compile.
std::expected<TextMatcher, PatternError> TextMatcher::make(
    std::string_view query, MatchOptions options)
{
    TextMatcher matcher;
    matcher.options_ = options;
    // ICU takes lengths in 32 bits, so a longer query cannot be handed over.
    if (query.empty() || query.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
        return matcher;
    // Checking the whole query first lets the code below rely on each decoded character being
    // well-formed.
    for (std::size_t at = 0; at < query.size();) {
        const Decoded d = decodeAt(query, at);
        if (d.codePoint < 0)
            return matcher; // finds nothing
        at += d.length;
    }
    if (options.regularExpression) {
        const icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(
            icu::StringPiece(query.data(), std::int32_t(query.size())));
        UParseError where {};
        UErrorCode status = U_ZERO_ERROR;
        // UREGEX_UWORD makes \b in an expression follow Unicode's word boundary rules.
        const std::uint32_t flags
            = UREGEX_UWORD | (options.matchCase ? 0u : std::uint32_t(UREGEX_CASE_INSENSITIVE));
        URegularExpression *compiled
            = uregex_open(pattern.getBuffer(), pattern.length(), flags, &where, &status);
        if (U_FAILURE(status)) {
            uregex_close(compiled);
            // ICU counts UTF-16 units, the error counts code points: a character that takes a
            // surrogate pair is one, not two.
            const std::int32_t units = std::clamp(where.offset, 0, pattern.length());
            return std::unexpected(PatternError {std::size_t(pattern.countChar32(0, units))});
        }
        auto regex = std::make_shared<Regex>();
        regex->compiled = compiled;
        matcher.regex_ = std::move(regex);
        matcher.valid_ = true;
        return matcher;
    }
    const bool fold = !options.matchCase;
    // The query is cut into units just as the searched text will be, so equal texts give equal
    // bytes. With folding, "Straße" becomes the key "strasse".
    for (std::size_t at = 0; at < query.size();) {
        const Decoded d = decodeAt(query, at);
        const std::size_t end = unitEnd(query, at, d.length, fold);
        appendComparedForm(query.substr(at, end - at), fold, matcher.key_);
        at = end;
    }
    if (matcher.key_.empty())
        return matcher;
    // Lets findEach answer at once when lines are searched one by one, since such a key cannot
    // match inside a line.
    matcher.lineBreakInKey_
        = matcher.key_.find_first_of("\r\n") != npos || matcher.key_.find("\u2029") != npos;
    // The bytes a match can start with: every byte that can start a character outside ASCII
    // (its unit is judged when met), and the ASCII letters a unit can start with to give the
    // key's first character: that character itself, or the base letter it decomposes to.
    auto addASCII = [&](UChar32 c) {
        if (c >= 0x80)
            return;
        matcher.isCandidate_[std::size_t(c)] = true;
        if (fold && c >= 'a' && c <= 'z')
            matcher.isCandidate_[std::size_t(c - ('a' - 'A'))] = true;
    };
    // With folding and the key "é", the character itself adds nothing, but it decomposes to "e",
    // so "e" and "E" become candidates: the text may hold either one followed by an accent.
    const UChar32 first = decodeAt(matcher.key_, 0).codePoint;
    addASCII(first);
    icu::UnicodeString decomposed;
    if (nfd().getDecomposition(first, decomposed))
        addASCII(decomposed.char32At(0));
    for (std::size_t b = 0x80; b < 0x100; ++b)
        matcher.isCandidate_[b] = true;
    matcher.valid_ = true;
    return matcher;
}

bool TextMatcher::findsNothing() const
{
    return !valid_;
}

// Gives the end of a match that begins at a unit's start, or npos. k and q advance separately,
// because a unit and its compared form can differ in length. A match ends only where a unit ends,
// so with folding "s" does not find half of "ß".
std::size_t TextMatcher::literalEnd(std::string_view text, std::size_t at) const
{
    const bool fold = !options_.matchCase;
    const std::size_t n = text.size();
    std::size_t k = 0;
    std::size_t q = at;
    std::string form;
    while (k < key_.size()) {
        if (q >= n)
            return npos;
        const char c = text[q];
        // With no byte from 0x80 up behind it, nothing can join this character, so comparing one
        // byte is enough.
        if (static_cast<unsigned char>(c) < 0x80
            && (q + 1 == n || static_cast<unsigned char>(text[q + 1]) < 0x80)) {
            if (key_[k] != foldASCII(c, fold))
                return npos;
            ++k;
            ++q;
            continue;
        }
        // Quick answers before asking ICU: a unit's form starts with its ASCII letter (folded)
        // or with a composite of it, which is not ASCII; a unit that starts outside ASCII gives
        // an ASCII start only when mayStartASCII says so.
        const bool asciiWanted = static_cast<unsigned char>(key_[k]) < 0x80;
        if (static_cast<unsigned char>(c) < 0x80 && asciiWanted && key_[k] != foldASCII(c, fold))
            return npos;
        const Decoded d = decodeAt(text, q);
        if (d.codePoint < 0
            || (d.codePoint >= 0x80 && asciiWanted && !mayStartASCII(d.codePoint, fold)))
            return npos;
        const std::size_t end = unitEnd(text, q, d.length, fold);
        std::string_view compared;
        // Such a character's own bytes are its compared form, which saves a round through ICU's
        // normalizer.
        if (end == q + d.length && isPlain(d.codePoint, fold)) {
            compared = text.substr(q, d.length);
        } else {
            form.clear();
            appendComparedForm(text.substr(q, end - q), fold, form);
            compared = form;
        }
        // The whole form has to fit. With folding and the key "as", the text "aß" fails here: "ss"
        // is compared with the single "s" that is left.
        if (key_.compare(k, compared.size(), compared) != 0 || k + compared.size() > key_.size())
            return npos;
        k += compared.size();
        q = end;
    }
    return q;
}

bool TextMatcher::onWordBoundaries(std::string_view text, TextRange range) const
{
    // Both cuts move back to the start of a character, since a cut inside one would hand ICU
    // ill-formed text.
    const std::size_t from
        = codePointStartBefore(text, range.begin - std::min(range.begin, wordContextBytes));
    std::size_t to = std::min(text.size(), range.end + wordContextBytes);
    // The end of the text needs no moving, and codePointStartBefore must not read there.
    if (to < text.size())
        to = codePointStartBefore(text, to);
    if (to - from > std::size_t(std::numeric_limits<std::int32_t>::max()))
        return false; // past the break iterator's 32-bit offsets: an expression's match only
    UErrorCode status = U_ZERO_ERROR;
    UText window = UTEXT_INITIALIZER;
    utext_openUTF8(&window, text.data() + from, std::int64_t(to - from), &status);
    icu::BreakIterator &words = wordBreaks();
    words.setText(&window, status);
    // The iterator sees only the window, so offsets are shifted: a match at 2000 has its window
    // start at 976 and is asked for at 1024.
    const bool bounded = U_SUCCESS(status) && words.isBoundary(std::int32_t(range.begin - from))
        && words.isBoundary(std::int32_t(range.end - from));
    utext_close(&window);
    return bounded;
}

// Appends matches in order and without overlap, each offset raised by base. Slices only set how
// often stop is looked at: literalEnd sees the whole text, so a match may run from one slice into
// the next. Needs a key that is not empty.
MatchOutcome TextMatcher::findLiteral(std::string_view text, std::size_t base,
    std::vector<TextRange> &found, const std::stop_token &stop) const
{
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
#if defined(__SSE2__)
    // The ASCII candidates, repeated to fill four slots; the high bit marks the rest.
    std::array<unsigned char, 4> ascii {};
    std::size_t count = 0;
    for (std::size_t b = 0; b < 0x80; ++b) {
        if (isCandidate_[b] && count < ascii.size())
            ascii[count++] = static_cast<unsigned char>(b);
    }
    __m128i wanted[4];
    // With no ASCII candidate the slots hold byte 0. A zero byte in the text is then a false hit,
    // which literalEnd turns down.
    for (std::size_t i = 0; i < 4; ++i)
        wanted[i] = _mm_set1_epi8(char(ascii[count ? i % count : 0]));
    auto hits = [&](const unsigned char *p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i any
            = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, wanted[0]), _mm_cmpeq_epi8(v, wanted[1])),
                _mm_or_si128(_mm_cmpeq_epi8(v, wanted[2]), _mm_cmpeq_epi8(v, wanted[3])));
        // Bit i stands for byte i. The second mask adds the bytes whose high bit is set, which are
        // all candidates.
        return unsigned(_mm_movemask_epi8(any) | _mm_movemask_epi8(v));
    };
#endif
    auto nextCandidate = [&](std::size_t from, std::size_t to) {
        std::size_t at = from;
#if defined(__SSE2__)
        for (; at + 32 <= to; at += 32) {
            const unsigned mask = hits(s + at) | (hits(s + at + 16) << 16);
            // The lowest set bit is the earliest hit: a mask of binary 11000 gives 3.
            if (mask != 0)
                return at + std::size_t(__builtin_ctz(mask));
        }
#endif
        for (; at < to; ++at) {
            if (isCandidate_[s[at]])
                return at;
        }
        return to;
    };
    const bool fold = !options_.matchCase;
    const bool asciiFirst = static_cast<unsigned char>(key_[0]) < 0x80;
    std::size_t p = 0;
    for (std::size_t sliceStart = 0; sliceStart < n; sliceStart += sliceBytes) {
        const std::size_t sliceEnd = std::min(n, sliceStart + sliceBytes);
        while (p < sliceEnd) {
            p = nextCandidate(p, sliceEnd);
            if (p == sliceEnd)
                break;
            const unsigned char c = s[p];
            std::size_t step = 1;
            if (c >= 0x80) {
                const Decoded d = decodeAt(text, p);
                step = d.length;
                // A character that joins the one before it lies inside a unit, where no match may
                // start. At position 0 nothing precedes it, so even a lone accent is tried there.
                if (d.codePoint < 0 || (asciiFirst && !mayStartASCII(d.codePoint, fold))
                    || (p > 0 && !startsUnit(d.codePoint, fold))) {
                    p += step;
                    continue;
                }
            }
            const std::size_t end = literalEnd(text, p);
            if (end != npos && (!options_.wholeWord || onWordBoundaries(text, {p, end}))) {
                found.push_back({base + p, base + end});
                // Going on behind the match keeps matches apart: "aa" is found once in "aaa". This
                // may lie beyond the slice, and the loops then skip ahead to it.
                p = end;
            } else {
                // The step is a whole character, so the search does not land on the continuation
                // bytes of a well-formed one.
                p += step;
            }
        }
        if (stop.stop_requested())
            return MatchOutcome::stopped;
    }
    return MatchOutcome::complete;
}

MatchOutcome TextMatcher::findAll(std::string_view text, std::vector<TextRange> &found,
    Subject subject, std::stop_token stop) const
{
    // The two null pointers go together: findEach tests only the first before it writes through
    // the second.
    return findEach(text, found, subject, stop, nullptr, nullptr);
}

MatchOutcome TextMatcher::findAll(std::string_view text, std::vector<TextRange> &found,
    Subject subject, std::stop_token stop, const Replacement &with,
    std::vector<std::string> &replaced) const
{
    return findEach(text, found, subject, stop, &with, &replaced);
}

// Splits the text into parts, each a literal and the group to insert after it, or -1 for none.
// With two groups "a$1-$2b" gives {"a", 1}, {"-", 2}, {"b", -1}. Without an expression nothing in
// the text is special.
std::expected<TextMatcher::Replacement, PatternError> TextMatcher::replacement(
    std::string_view text) const
{
    Replacement out;
    if (!regex_) {
        out.parts.push_back({std::string(text), -1});
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t groups = uregex_groupCount(regex_->compiled, &status);
    const icu::UnicodeString t
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), std::int32_t(text.size())));
    const std::int32_t n = t.length();
    icu::UnicodeString literal;
    auto flush = [&](int group) {
        Replacement::Part part;
        literal.toUTF8String(part.text);
        part.group = group;
        out.parts.push_back(std::move(part));
        literal.remove();
    };
    auto fault = [&](std::int32_t at) {
        return std::unexpected(PatternError {std::size_t(t.countChar32(0, at))});
    };
    for (std::int32_t i = 0; i < n;) {
        const char16_t c = t[i++];
        if (c == u'\\') {
            if (i >= n)
                break; // a last backslash escapes nothing
            if (t[i] == u'u' || t[i] == u'U') {
                std::int32_t after = i;
                // Tried on a copy of the position, so a malformed escape leaves i where it was and
                // ends up as the plain letter below.
                const UChar32 escaped = t.unescapeAt(after);
                if (escaped != UChar32(0xFFFFFFFF)) {
                    literal.append(escaped);
                    i = after;
                    continue;
                }
            }
            // Any other escape gives the character itself: "\$" is a dollar sign, and "\n" is the
            // letter n, not a line break.
            const UChar32 next = t.char32At(i);
            literal.append(next);
            i += U16_LENGTH(next);
            continue;
        }
        if (c != u'$') {
            literal.append(c);
            continue;
        }
        // i is already past the dollar sign, so i - 1 reports the sign itself.
        if (i >= n)
            return fault(i - 1);
        if (t[i] == u'{') {
            const std::int32_t close = t.indexOf(u'}', i + 1);
            if (close < 0 || close == i + 1)
                return fault(i - 1);
            status = U_ZERO_ERROR;
            const std::int32_t group = uregex_groupNumberFromName(
                regex_->compiled, t.getBuffer() + i + 1, close - i - 1, &status);
            if (U_FAILURE(status))
                return fault(i - 1);
            flush(group);
            i = close + 1;
            continue;
        }
        std::int32_t group = 0;
        int digits = 0;
        // A decimal digit of any script (general category Nd), as ICU reads one here.
        while (i < n && u_charDigitValue(t.char32At(i)) >= 0) {
            const UChar32 d = t.char32At(i);
            const std::int32_t value = u_charDigitValue(d);
            if (group * 10 + value > groups)
                break; // that digit is text: "$10" with one group is group 1, then "0"
            group = group * 10 + value;
            i += U16_LENGTH(d);
            ++digits;
        }
        // Either no digit follows, or the first one exceeds the number of groups, such as "$1" for
        // an expression without any.
        if (digits == 0)
            return fault(i - 1);
        flush(group);
    }
    // Keeps the text behind the last group, and gives an empty replacement its one empty part.
    if (!literal.isEmpty() || out.parts.empty())
        flush(-1);
    return out;
}

MatchOutcome TextMatcher::findEach(std::string_view text, std::vector<TextRange> &found,
    Subject subject, const std::stop_token &stop, const Replacement *with,
    std::vector<std::string> *replaced) const
{
    if (findsNothing() || text.empty())
        return MatchOutcome::complete;
    if (!regex_) {
        if (subject == Subject::eachLine && lineBreakInKey_)
            return MatchOutcome::complete;
        const std::size_t before = found.size();
        // The text is searched in one go even for Subject::eachLine: a key without a line break
        // cannot match across one.
        const MatchOutcome outcome = findLiteral(text, 0, found, stop);
        if (with) {
            std::string literal;
            for (const Replacement::Part &part : with->parts)
                literal += part.text;
            // Matches found before a stop get their text too, so replaced grows by as many entries
            // as found.
            replaced->resize(replaced->size() + found.size() - before, literal);
        }
        return outcome;
    }
    RegexScan scan(regex_->compiled, options_.regexTimeLimit, stop);
    for (std::size_t lineStart = 0; lineStart <= text.size();) {
        std::size_t lineEnd = text.size();
        // One past the size ends the loop after this line, unless a line break below sets the next
        // start.
        std::size_t next = text.size() + 1;
        if (subject == Subject::eachLine) {
            const auto [at, length] = nextLineBreak(text, lineStart);
            if (at != npos) {
                lineEnd = at;
                next = at + length;
            }
        }
        // A short line may finish before ICU asks the callbacks, so the stop is checked for each
        // line as well.
        if (stop.stop_requested())
            return MatchOutcome::stopped;
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        if (!line.empty()) {
            scan.setSubject(line);
            UErrorCode status = U_ZERO_ERROR;
            bool more = uregex_findNext(scan.re, &status);
            while (more && U_SUCCESS(status)) {
                const auto begin = std::size_t(uregex_start64(scan.re, 0, &status));
                const auto end = std::size_t(uregex_end64(scan.re, 0, &status));
                if (begin == end) {
                    // Empty matches are not reported. ICU itself moves on after one, so this does
                    // not loop forever.
                    more = uregex_findNext(scan.re, &status);
                } else if (!options_.wholeWord || onWordBoundaries(line, {begin, end})) {
                    // ICU counts bytes here because the subject is UTF-8, and it counts from the
                    // line's start.
                    found.push_back({lineStart + begin, lineStart + end});
                    if (with) {
                        std::string &r = replaced->emplace_back();
                        for (const Replacement::Part &part : with->parts) {
                            r += part.text;
                            if (part.group < 0)
                                continue;
                            // The groups must be read before the next find replaces them. A group
                            // that took no part in the match starts at -1 and adds nothing.
                            const auto from = uregex_start64(scan.re, part.group, &status);
                            const auto to = uregex_end64(scan.re, part.group, &status);
                            if (from >= 0 && to >= from)
                                r.append(line.substr(std::size_t(from), std::size_t(to - from)));
                        }
                    }
                    more = uregex_findNext(scan.re, &status);
                } else {
                    // Not a word: look again from the next character, not past this match.
                    const std::size_t after = begin + decodeAt(line, begin).length;
                    // The search has to resume on a character boundary, which the decoded length
                    // provides. At the line's end only an empty match could be left.
                    more = after < line.size()
                        && uregex_find64(scan.re, std::int64_t(after), &status);
                }
            }
            // What was found before the failure stays in found.
            if (U_FAILURE(status))
                return failureOutcome(status);
        }
        lineStart = next;
    }
    return MatchOutcome::complete;
}

// The match starting exactly at this position, or the empty range there if none does. Earlier
// matches play no part: for "aa" in "aaa" position 1 gives {1, 3}, though findAll reports only {0,
// 2}.
TextRange TextMatcher::matchAt(std::string_view text, std::size_t at) const
{
    const TextRange none {at, at};
    if (findsNothing() || at >= text.size())
        return none;
    if (!regex_) {
        // A position inside a character decodes as ill-formed, and a joining mark starts no unit,
        // so neither can begin a match.
        if (static_cast<unsigned char>(text[at]) >= 0x80) {
            const Decoded d = decodeAt(text, at);
            if (d.codePoint < 0 || (at > 0 && !startsUnit(d.codePoint, !options_.matchCase)))
                return none;
        }
        const std::size_t end = literalEnd(text, at);
        if (end == npos || (options_.wholeWord && !onWordBoundaries(text, {at, end})))
            return none;
        return {at, end};
    }
    // A token without a source never reports a stop. It is declared before scan because the scan
    // keeps its address.
    const std::stop_token never;
    RegexScan scan(regex_->compiled, options_.regexTimeLimit, never);
    scan.setSubject(text);
    UErrorCode status = U_ZERO_ERROR;
    // lookingAt ties the match to its start but not to its end. The subject is the whole text, not
    // split into lines.
    if (!uregex_lookingAt64(scan.re, std::int64_t(at), &status) || U_FAILURE(status))
        return none;
    const auto end = std::size_t(uregex_end64(scan.re, 0, &status));
    if (U_FAILURE(status) || end <= at
        || (options_.wholeWord && !onWordBoundaries(text, {at, end})))
        return none;
    return {at, end};
}

} // namespace jsoncore
