// I-Regexp (the interoperable regular expressions of match() and search()) run by ICU's engine.
//
// translate() checks a pattern against the I-Regexp grammar and writes it in ICU's syntax: every
// literal character escaped, "." as [^\n\r], so nothing ICU reads differently slips through.
// A RegexRunner belongs to one evaluation: it keeps its own clones of compiled patterns (ICU's
// matchers hold state), limits each attempt in time and stops for the stop token. A pattern that
// once ran out of time is not tried again in that evaluation: it counts as no match, so a query
// over a million strings costs one time limit, not a million.
//
//   auto pattern = jsonpath::compile("[a-z]+");           // null: not an I-Regexp
//   jsonpath::RegexRunner runner(stop);
//   bool whole = runner.matches(pattern.get(), "abc", RegexRunner::whole);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

struct URegularExpression;

namespace jsoncore::jsonpath {

// ICU's steps for one attempt: some tens of milliseconds on a current machine.
inline constexpr std::int32_t regexTimeLimit = 250;

std::optional<std::string> translate(std::string_view iregexp);

struct CompiledRegex
{
    URegularExpression *re = nullptr;
    ~CompiledRegex();
};

// Null when the pattern is no I-Regexp (or not valid UTF-8).
std::shared_ptr<const CompiledRegex> compile(std::string_view iregexp);

class RegexRunner
{
public:
    enum Scope { whole, anywhere };

    explicit RegexRunner(std::stop_token stop);
    ~RegexRunner();
    RegexRunner(const RegexRunner &) = delete;
    RegexRunner &operator=(const RegexRunner &) = delete;

    // False for a null pattern, after a time-out or a stop.
    bool matches(const CompiledRegex *pattern, std::string_view subject, Scope scope);
    // A pattern that comes from the document: compiled once per evaluation.
    bool matches(std::string_view pattern, std::string_view subject, Scope scope);

private:
    URegularExpression *cloneOf(const CompiledRegex *pattern);

    std::stop_token stop_;
    std::unordered_map<const CompiledRegex *, URegularExpression *> clones_;
    std::unordered_map<std::string, std::shared_ptr<const CompiledRegex>> dynamic_;
    std::unordered_set<const CompiledRegex *> timedOut_;
};

} // namespace jsoncore::jsonpath
