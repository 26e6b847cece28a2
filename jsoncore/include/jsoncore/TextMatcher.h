// TextMatcher: the one rule by which Corvid's find bars match a query in a decoded (UTF-8) text.
//
// Without "regular expression", the query is literal and both sides are compared in NFC; without
// "match case", also by Unicode full case folding with the default (not the Turkic) mappings, so
// "SS" finds "ß", "fi" finds "ﬁ" and "I" never finds "ı" whatever the locale. A match covers
// whole normalization units of the text (a letter with its combining marks): "é" finds an "e"
// with a combining acute, and the match spans the original bytes of both; "e" does not find it.
// With "regular expression", the query is ICU's syntax, matched by ICU's engine on the text as it
// is (case-insensitively unless "match case"), each attempt limited to `regexTimeLimit` of ICU's
// steps (about a millisecond each); empty matches are skipped. With "whole word", a match counts
// only when it starts and ends on ICU word boundaries (dictionary rules for CJK).
//
// What replaces a match: with "regular expression", ICU's replacement syntax ("$2" the text of
// the second group, as many digits as name a group; "${name}" a named group's; "\" taking the
// next character as it is, "\uhhhh" a code point); without, the text as it is. replacement()
// checks it once; findAll then gives each match its replacement text.
//
// Matches are byte ranges into the text, in order and non-overlapping: the scan resumes after a
// match. Over Subject::eachLine, no match crosses a line break (LF, CR or U+2029): a literal
// query holding one finds nothing, and a regular expression sees each line as its whole subject
// (^ and $ at its ends). An ill-formed byte of the text is a character that matches no literal.
// The stop token is polled between pieces of the text and during a long regex attempt.
//
//   auto matcher = TextMatcher::make("name", {.wholeWord = true});
//   if (!matcher) showFault(matcher.error().offset);         // only regular expressions fail
//   std::vector<TextRange> found;
//   if (matcher->findAll(text, found, Subject::eachLine, stop) == MatchOutcome::timedOut) …
//   auto with = matcher->replacement("$1: nombre");       // fails on a reference to no group
//   std::vector<std::string> replaced;                     // one for each match found
//   matcher->findAll(text, found, Subject::eachLine, stop, *with, replaced);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace jsoncore {

struct MatchOptions
{
    bool matchCase = false;
    bool wholeWord = false;
    bool regularExpression = false;
    std::int32_t regexTimeLimit = 1000;
};

struct TextRange
{
    std::size_t begin = 0; // bytes
    std::size_t end = 0;

    friend bool operator==(const TextRange &, const TextRange &) = default;
};

// Where a regular expression is wrong: code points from the start of the query.
struct PatternError
{
    std::size_t offset = 0;
};

enum class MatchOutcome {
    complete,
    timedOut, // a regex attempt reached the time limit (or ICU's backtracking stack limit)
    stopped, // the stop token asked
};

enum class Subject { whole, eachLine };

class TextMatcher
{
public:
    // Fails only for a regular expression ICU rejects. An empty query, and one that is not valid
    // UTF-8, make a matcher that finds nothing.
    static std::expected<TextMatcher, PatternError> make(
        std::string_view query, MatchOptions options = {});

    const MatchOptions &options() const { return options_; }
    bool findsNothing() const;

    // Appends the matches in `text` to `found`; on timedOut or stopped, those found so far.
    MatchOutcome findAll(std::string_view text, std::vector<TextRange> &found,
        Subject subject = Subject::whole, std::stop_token stop = {}) const;

    // A replacement text, checked against this query: literal text and group references.
    struct Replacement
    {
        struct Part
        {
            std::string text; // inserted as it is, then
            int group = -1; // the group's match, if any
        };
        std::vector<Part> parts;
    };
    // Fails where a regular expression's replacement refers to no group ("$" then neither a
    // group's number nor "{name}"), the offset in code points.
    std::expected<Replacement, PatternError> replacement(std::string_view text) const;
    // findAll, also appending each match's replacement text to `replaced`.
    MatchOutcome findAll(std::string_view text, std::vector<TextRange> &found, Subject subject,
        std::stop_token stop, const Replacement &with, std::vector<std::string> &replaced) const;

    // The match starting exactly at `at`, as findAll would report it when the scan reaches `at`
    // (`text` being the whole subject, so that context before `at` counts); else {at, at}.
    TextRange matchAt(std::string_view text, std::size_t at) const;

    // The literal query in the compared form (NFC, folded unless matching case); tests use it.
    const std::string &key() const { return key_; }

    struct Regex; // the compiled expression, shared by copies (each scan clones it)

private:
    TextMatcher() = default;

    MatchOutcome findEach(std::string_view text, std::vector<TextRange> &found, Subject subject,
        const std::stop_token &stop, const Replacement *with,
        std::vector<std::string> *replaced) const;
    std::size_t literalEnd(std::string_view text, std::size_t at) const;
    bool onWordBoundaries(std::string_view text, TextRange range) const;
    MatchOutcome findLiteral(std::string_view text, std::size_t base, std::vector<TextRange> &found,
        const std::stop_token &stop) const;

    MatchOptions options_;
    std::string key_;
    bool lineBreakInKey_ = false;
    bool valid_ = false;
    std::array<bool, 256> isCandidate_ {};
    std::shared_ptr<const Regex> regex_;
};

} // namespace jsoncore
