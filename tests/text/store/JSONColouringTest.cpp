/*
 * Checks that `LineColouring` gives the same tokens for any queried stretch of a line as a plain
 * scan of the whole line, before and after edits. `referenceTokens` is that plain scan, and
 * `clipped` cuts its result to the stretch. One `LineColouring` object is kept over many queries,
 * so that what it remembers from earlier ones is tested too. After each change to the store,
 * `edited` must be told the offset and the removed and inserted byte counts before the next query.
 */
#include "text/store/JSONColouring.h"

#include "text/store/TextStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace corvid {
// Failures read as [begin, end) kind.
void PrintTo(const TokenSpan &span, std::ostream *out)
{
    *out << "[" << span.begin << ", " << span.end << ") "
         << ".ksnbzp"[int(span.kind)];
}
} // namespace corvid

using corvid::LineColouring;
using corvid::TextSnapshot;
using corvid::TextStore;
using corvid::TokenKind;
using corvid::TokenSpan;

namespace {

// A plain range check, so bytes of 0x80 and above, negative where `char` is signed, are simply not
// digits.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLowercase(char c)
{
    return c >= 'a' && c <= 'z';
}

// The rules, a whole line at once: the non-base tokens of `line`, at `base` + their index.
std::vector<TokenSpan> referenceTokens(const std::string &line, std::size_t base = 0)
{
    std::vector<TokenSpan> out;
    const std::size_t m = line.size();
    const auto add = [&](std::size_t b, std::size_t e, TokenKind kind) {
        out.push_back({base + b, base + e, kind});
    };
    std::size_t i = 0;
    while (i < m) {
        const char c = line[i];
        if (c == '-' || isDigit(c)) {
            // A number is any run of these characters, valid or not: 2024-01-31 is one token,
            // while 0x1F gives 0 and 1 as separate tokens because letters other than e and E end
            // the run.
            std::size_t j = i + 1;
            while (j < m
                && (isDigit(line[j])
                    || std::string_view("+-.eE").find(line[j]) != std::string_view::npos))
                ++j;
            add(i, j, TokenKind::number);
            i = j;
        } else if (c == '"') {
            // A backslash skips one byte. Before a multi-byte character that is only its first
            // byte, which does no harm: the remaining bytes are 0x80 or above and cannot be a
            // quote or a backslash.
            std::size_t j = i + 1;
            while (j < m && line[j] != '"')
                j += line[j] == '\\' ? 2 : 1;
            const std::size_t end = std::min(j + 1, m);
            TokenKind kind = TokenKind::string;
            // Only a closed string with something after it can be a key. Spaces and tabs may stand
            // before the colon, but the line's end settles it as a string, even if the next line
            // starts with a colon.
            if (j + 1 < m) {
                std::size_t k = end;
                while (k < m && (line[k] == ' ' || line[k] == '\t'))
                    ++k;
                if (k < m && line[k] == ':')
                    kind = TokenKind::key;
            }
            add(i, end, kind);
            i = end;
        } else if (isLowercase(c)) {
            // The whole run of lowercase letters must be the word: truefalse gets no token, while
            // null1 gives a null and a number because the digit ends the run. The run is skipped
            // either way, so no word is found in the middle of another.
            std::size_t j = i + 1;
            while (j < m && isLowercase(line[j]))
                ++j;
            const std::string word = line.substr(i, j - i);
            if (word == "true" || word == "false")
                add(i, j, TokenKind::boolean);
            else if (word == "null")
                add(i, j, TokenKind::null);
            i = j;
        } else {
            if (std::string_view(",:[]{}").find(c) != std::string_view::npos)
                add(i, i + 1, TokenKind::punctuation);
            // Moves one byte at a time, so the bytes of a non-ASCII character outside a string
            // each pass without a token.
            ++i;
        }
    }
    return out;
}

// Keeps the tokens that overlap the half-open stretch and cuts them to it: [1, 4) within [3, 10)
// becomes [3, 4). A token that only touches the stretch, ending at `from` or beginning at `to`, is
// left out.
std::vector<TokenSpan> clipped(const std::vector<TokenSpan> &all, std::size_t from, std::size_t to)
{
    std::vector<TokenSpan> out;
    for (const TokenSpan &span : all)
        if (span.end > from && span.begin < to)
            out.push_back({std::max(span.begin, from), std::min(span.end, to), span.kind});
    return out;
}

// One letter a byte, as the old highlighter's tests read: base key string number boolean null
// punctuation; line feeds stay.
std::string pattern(const std::string &text)
{
    TextStore store(std::make_shared<const std::string>(text));
    const TextSnapshot &snapshot = store.current();
    std::string letters(text.size(), '.');
    for (std::size_t line = 0; line < snapshot.lineCount(); ++line) {
        // A new object for each line, so every line here is coloured from nothing, with no help
        // from earlier queries.
        LineColouring colours;
        const std::size_t start = snapshot.lineStart(line);
        const std::size_t end = snapshot.lineEnd(line);
        for (const TokenSpan &span : colours.tokens(snapshot, start, end, start, end))
            for (std::size_t i = span.begin; i < span.end; ++i)
                letters[i] = ".ksnbzp"[static_cast<int>(span.kind)];
        // `lineEnd` stops before the line feed, which the last line does not have. A CR before it
        // belongs to the line and keeps its '.'.
        if (end < text.size())
            letters[end] = '\n';
    }
    return letters;
}

TEST(LineColouring, TokensByTheRules)
{
    // `expected` has one letter for each byte of `text`, not for each character: é takes two
    // letters and an emoji four.
    struct Case
    {
        const char *name;
        std::string text;
        std::string expected;
    };
    // clang-format off
    const Case cases[] = {
        {"example line", R"({"clave": "Texto", "n": 30, "ok": true, "x": null})",
            "pkkkkkkkp.sssssssp.kkkp.nnp.kkkkp.bbbbp.kkkp.zzzzp"},
        {"key whose colon is on the next line", "{\"k\"\n: 1}", "psss\np.np"},
        {"spaces and tabs before the colon", "\"a\" \t :1", "kkk...pn"},
        {"a word before the colon", "\"a\" x: 1", "sss..p.n"},
        {"string ending its line", "[\"a\"", "psss"},
        {"spaces, then the end of the line", "\"a\"  \n:", "sss..\np"},
        {"escaped quotation mark", R"("a\"b" : 1)", "kkkkkk.p.n"},
        {"escaped backslash ends before the quote", R"(["a\\", "b"])", "psssssp.sssp"},
        {"unterminated string, next line normal", "\"abc, 1\n[true]", "sssssss\npbbbbp"},
        {"backslash ending an unterminated string", "\"ab\\\n1", "ssss\nn"},
        {"numbers, valid or not", "1e+-.5 2024-01-31 - 1E5", "nnnnnn.nnnnnnnnnn.n.nnn"},
        {"number stops at other letters", "0x1F -a", "n.n..n."},
        {"only the exact lowercase words", "True NULL nulls truefalse false",
            "..........................bbbbb"},
        {"word then number", "null1", "zzzzn"},
        {"all punctuation", ",:[]{}", "pppppp"},
        {"non-ASCII, escaped too", "{\"\u00E9\U0001F600\": \"\\\U0001F600\"} \U0001F600",
            "pkkkkkkkkp.sssssssp....."},
        {"CR before the line feed is content", "[1,\r\n\"a\"\r\n]", "pnp.\nsss.\np"},
        {"empty lines", "\n\n1", "\n\nn"},
        {"empty document", "", ""},
    };
    // clang-format on
    for (const Case &c : cases)
        EXPECT_EQ(pattern(c.text), c.expected) << c.name;
}

// Lone quotes and backslashes make strings open and close at random, so a small edit can change
// the meaning of much that follows. No fragment holds a line feed, so a line built from them stays
// one line.
const char *const fragments[] = {"\"key\"", ": ", " :", "\"s\\\"x\"", "\\", "\"", "\\\"", "123",
    "-1.5e+3", "true", "false", "null", "nul", "truex", "  ", "\t", ",", "[", "{", "}", "]",
    "\u00E9", "\U0001F600", "abcdefgh", "x"};

// Returns at least `bytes` bytes, since the last piece may overshoot, and an empty line for 0. The
// same generator state gives the same line, so a failing seed can be run again.
std::string randomLine(std::mt19937_64 &random, std::size_t bytes)
{
    std::string line;
    while (line.size() < bytes) {
        switch (random() % 16) {
        case 0: // a string longer than a checkpoint interval
            line += '"';
            line.append(random() % 6000, 'v');
            if (random() % 2)
                line += '"';
            break;
        case 1:
            line += std::string(random() % 300, ' ');
            break;
        default:
            line += fragments[random() % std::size(fragments)];
        }
    }
    return line;
}

// Compares several stretches of one line with the reference, which is computed once. `colours`
// comes from the caller and keeps what earlier queries left in it. The function returns void
// because `ASSERT_EQ` needs that, and a failure ends this call only.
void expectMatches(LineColouring &colours, const TextSnapshot &text, std::size_t line,
    std::mt19937_64 &random, int queries)
{
    const std::size_t start = text.lineStart(line);
    const std::size_t end = text.lineEnd(line);
    const auto all = referenceTokens(text.text(start, end - start), start);
    for (int q = 0; q < queries; ++q) {
        // Far first, then anywhere, short stretches and long ones.
        std::size_t from = start + (q == 0 ? end - start : random() % (end - start + 1));
        // Odd queries take up to 300 bytes and even ones up to 20000, cut at the end of the line.
        std::size_t to = std::min(end, from + 1 + random() % (q % 2 ? 300 : 20000));
        // The first query starts at the line's end, which would leave nothing to look at, so it
        // steps back to ask for the last byte. An empty line keeps its empty stretch.
        if (q == 0)
            from = to == end && end > start ? end - 1 : from;
        ASSERT_EQ(colours.tokens(text, start, end, from, to), clipped(all, from, to))
            << "[" << from - start << ", " << to - start << ") of " << end - start;
    }
}

TEST(LineColouring, StretchesMatchTheWholeLine)
{
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        std::mt19937_64 random(seed);
        TextStore store(std::make_shared<const std::string>(
            "[\n" + randomLine(random, 5 * LineColouring::spacing) + "\r\n]"));
        LineColouring colours;
        SCOPED_TRACE(seed);
        expectMatches(colours, store.current(), 1, random, 80);
    }
}

TEST(LineColouring, EditsKeepTheSameTokensAsAFreshScan)
{
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        std::mt19937_64 random(seed);
        TextStore store(std::make_shared<const std::string>(
            "[\n" + randomLine(random, 5 * LineColouring::spacing) + "\n]"));
        // Lives through all 150 steps, so leftovers from any earlier edit or query would show up
        // against the reference, which is computed afresh each time.
        LineColouring colours;
        for (int step = 0; step < 150; ++step) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step);
            expectMatches(colours, store.current(), 1, random, 2);
            // A few edits before the next query: typing runs, deletions (some across
            // checkpoints), pastes. Bytes are what the tokens look at, so any code point
            // boundary will do.
            for (std::uint64_t edits = 1 + random() % 3; edits > 0; --edits) {
                const TextSnapshot &text = store.current();
                const std::size_t start = text.lineStart(1);
                const std::size_t end = text.lineEnd(1);
                // True in the middle of a UTF-8 character, where bytes have the form 10xxxxxx. The
                // loops below use it to move an edit's start back and its end forward to whole
                // characters.
                const auto inside = [&](std::size_t offset) {
                    return offset < text.size() && (text.byteAt(offset) & 0xC0) == 0x80;
                };
                std::size_t at = start + random() % (end - start + 1);
                while (inside(at))
                    --at;
                // A typing run: up to five fragments, each placed right after the last and
                // reported on its own, with the offset it has in the text at that moment.
                if (random() % 3 == 0) {
                    for (std::uint64_t typed = random() % 6; typed > 0; --typed) {
                        const std::string key = fragments[random() % std::size(fragments)];
                        store.insert(at, key);
                        colours.edited(at, 0, key.size());
                        at += key.size();
                    }
                    continue;
                }
                const std::size_t reach = random() % 4 == 0 ? 9000 : 50;
                std::size_t removed = random() % 3 == 0 ? std::min(end - at, random() % reach) : 0;
                while (inside(at + removed))
                    ++removed;
                // One time in five a long paste. Otherwise, if something was removed, half the
                // edits insert nothing and are pure deletions; the rest insert a fragment.
                const std::string inserted = random() % 5 == 0 ? randomLine(random, random() % 5000)
                    : removed > 0 && random() % 2
                    ? std::string()
                    : std::string(fragments[random() % std::size(fragments)]);
                store.replace(at, removed, inserted);
                colours.edited(at, removed, inserted.size());
            }
        }
    }
}

TEST(LineColouring, AStringRunningPastTheStretchIsDecidedOnceAndUndoneByAnEdit)
{
    std::string key = "{\"";
    key.append(100000, 'k');
    key += "\"  :";
    TextStore store(std::make_shared<const std::string>(key + " 1}"));
    LineColouring colours;
    const TextSnapshot &text = store.current();
    const std::size_t end = text.lineEnd(0);
    // The stretch lies wholly inside the string, whose closing quote is at 100002 and colon at
    // 100005. The kind can only be known by reading far past the stretch.
    EXPECT_EQ(colours.tokens(text, 0, end, 50000, 50100),
        (std::vector<TokenSpan> {{50000, 50100, TokenKind::key}}));
    EXPECT_EQ(
        colours.tokens(text, 0, end, 10, 20), (std::vector<TokenSpan> {{10, 20, TokenKind::key}}));
    // The colon goes: the string before it is no key any more.
    const std::size_t colon = key.size() - 1;
    store.erase(colon, 1);
    colours.edited(colon, 1, 0);
    // With the colon gone, spaces and then a 1 follow the string, so the same bytes must now be a
    // string and not a key. The line is one byte shorter, hence `end - 1`.
    EXPECT_EQ(colours.tokens(store.current(), 0, end - 1, 70000, 70010),
        (std::vector<TokenSpan> {{70000, 70010, TokenKind::string}}));
    EXPECT_EQ(colours.tokens(store.current(), 0, end - 1, 0, 2),
        (std::vector<TokenSpan> {{0, 1, TokenKind::punctuation}, {1, 2, TokenKind::string}}));
}

TEST(LineColouring, SpacesAfterAStringPastTheStretchAreNotPartOfIt)
{
    // The key's colon is far past the stretch, and the checkpoints in the spaces before it
    // forgot what it decided when it was edited.
    std::string line = "[\"k\"";
    line.append(3 * LineColouring::spacing, ' ');
    const std::size_t colon = line.size();
    line += ": 1]";
    TextStore store(std::make_shared<const std::string>(line));
    LineColouring colours;
    const std::size_t end = line.size();
    // Three tokens: the colon, the 1 and the closing bracket. Asking here first takes the
    // colouring past all the spaces.
    EXPECT_EQ(colours.tokens(store.current(), 0, end, colon, end).size(), 3u);
    // Puts back the same byte, so the text and its right tokens are unchanged, but the colouring
    // is told of an edit at the colon.
    store.replace(colon, 1, ":");
    colours.edited(colon, 1, 1);
    // More than a spacing into the line, among the spaces, where a query must not take the bytes
    // for a continuation of the string. The key itself ends at 4, right after its closing quote.
    const std::size_t from = LineColouring::spacing + 5;
    EXPECT_EQ(colours.tokens(store.current(), 0, end, from, from + 5), std::vector<TokenSpan> {});
    EXPECT_EQ(colours.tokens(store.current(), 0, end, 0, 10),
        (std::vector<TokenSpan> {{0, 1, TokenKind::punctuation}, {1, 4, TokenKind::key}}));
}

// What a query would scan before a place: all of it at first, an interval once coloured there,
// from the edit on after an edit before it.
TEST(LineColouring, ScanBeforeAPlace)
{
    std::string line = "[";
    while (line.size() < 200000)
        line += "1, \"ab\", true, ";
    line += "0]";
    TextStore store(std::make_shared<const std::string>(line));
    LineColouring colours;
    const std::size_t far = 150000;
    // Nothing has been coloured yet, so the whole distance from the line's start has to be
    // scanned.
    EXPECT_EQ(colours.scanBefore(0, far), far);
    colours.tokens(store.current(), 0, line.size(), far, far + 10);
    EXPECT_LE(colours.scanBefore(0, far), LineColouring::spacing);
    // The scan up to 150000 went through 20000 as well, so a nearby starting point must exist
    // there too.
    EXPECT_LE(colours.scanBefore(0, 20000), LineColouring::spacing);
    EXPECT_EQ(colours.scanBefore(1, far), far - 1) << "another line";
    store.insert(50000, "1");
    colours.edited(50000, 0, 1);
    EXPECT_GE(colours.scanBefore(0, far), far - 50000);
    // What was known before the edit at 50000 still counts, so the scan starts at most one spacing
    // before it: between 100000 bytes and 100000 plus a spacing.
    EXPECT_LE(colours.scanBefore(0, far), far - 50000 + LineColouring::spacing);
}

TEST(LineColouring, ALineOfMegabytes)
{
    std::mt19937_64 random(7);
    std::string line;
    while (line.size() < (3 << 20))
        line += R"({"name": "value \"quoted\"", "n": -12.5e3, "ok": [true, false, null]}, )";
    TextStore store(std::make_shared<const std::string>(line));
    LineColouring colours;
    // Reads the store anew on each call, so the reference follows the edits made between checks.
    const auto check = [&](std::size_t from, std::size_t to) {
        const TextSnapshot &text = store.current();
        const std::size_t end = text.lineEnd(0);
        EXPECT_EQ(colours.tokens(text, 0, end, from, to),
            clipped(referenceTokens(text.text(0, end)), from, to))
            << from;
    };
    // Starts at the far end, then goes to the middle, so the second query can use what the first
    // one left behind.
    check(line.size() - 300, line.size());
    check(line.size() / 2, line.size() / 2 + 300);
    // The quote lands inside "name" and turns it into "nam" followed by a bare e. The quotes after
    // it then pair up differently: the colon and space before the value become the inside of a
    // string.
    store.insert(5, "\"");
    colours.edited(5, 0, 1);
    check(line.size() / 2, line.size() / 2 + 300);
    check(0, 300);
    // `line` still has its old length, so the end of the text is now one byte further on.
    check(line.size() - 300, line.size() + 1);
}

} // namespace
