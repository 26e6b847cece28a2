// The regular expressions of a schema ("pattern", "patternProperties"), compiled once by ICU and
// searched (unanchored, as JSON Schema asks) by one PatternRunner per validation, which keeps
// its own clones (ICU's matchers hold state) and limits each attempt in time. A pattern that ran
// out of time once is reported and then counts as matching in that validation, so a validation
// over a million strings costs one time limit, not a million.
//
//   PatternSet set;
//   auto at = set.add("^[a-z]+$");          // none: ICU refused it
//   PatternRunner runner(set, stop);
//   auto verdict = runner.search(*at, "abc");   // matched, unmatched or timedOut
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

struct URegularExpression;

namespace jsoncore::schema {

// ICU's steps for one attempt (each about a millisecond).
inline constexpr std::int32_t patternTimeLimit = 250;

class PatternSet
{
public:
    PatternSet() = default;
    PatternSet(const PatternSet &) = delete;
    PatternSet &operator=(const PatternSet &) = delete;
    ~PatternSet();

    std::optional<std::int32_t> add(std::string_view pattern);
    const std::string &source(std::int32_t at) const { return sources_[std::size_t(at)]; }
    std::size_t size() const { return compiled_.size(); }

private:
    friend class PatternRunner;
    std::vector<URegularExpression *> compiled_;
    std::vector<std::string> sources_;
};

enum class PatternVerdict { matched, unmatched, timedOut };

class PatternRunner
{
public:
    PatternRunner(const PatternSet &set, std::stop_token stop);
    PatternRunner(const PatternRunner &) = delete;
    PatternRunner &operator=(const PatternRunner &) = delete;
    ~PatternRunner();

    PatternVerdict search(std::int32_t at, std::string_view text);

private:
    const PatternSet &set_;
    std::stop_token stop_;
    std::vector<URegularExpression *> clones_;
    std::vector<bool> timedOut_;
};

} // namespace jsoncore::schema
