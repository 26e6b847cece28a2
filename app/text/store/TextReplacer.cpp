/*
 * Builds the replaced text in two passes over the matches: the first adds up sizes so that the
 * string is reserved once, the second copies the gaps and puts the replacements between them. An
 * early return sets only the outcome and leaves the rest at its defaults.
 */
#include "text/store/TextReplacer.h"

#include "text/store/TextFinder.h"
#include "text/store/TextStore.h"

#include <memory>
#include <string>
#include <utility>

namespace corvid {

ReplacedText replaceMatches(const jsoncore::TextMatcher &matcher, const TextSnapshot &text,
    const jsoncore::TextMatcher::Replacement &with, std::stop_token stop)
{
    ReplacedText out;
    FoundMatches found = findMatches(matcher, text, 0, text.size(), stop, &with);
    out.outcome = found.outcome;
    if (found.outcome != jsoncore::MatchOutcome::complete || found.matches.empty())
        return out;
    const std::vector<TextMatch> &matches = found.matches;
    const std::vector<std::string> &replacements = found.replacements;
    std::size_t removed = 0;
    std::size_t added = 0;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        removed += matches[i].end - matches[i].begin;
        added += replacements[i].size();
    }
    auto bytes = std::make_shared<std::string>();
    bytes->reserve(text.size() - removed + added);
    auto copy = [&](std::size_t from, std::size_t to) {
        for (std::string_view chunk : text.chunks(from, to - from))
            bytes->append(chunk);
    };
    std::size_t at = 0;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        // Needs matches sorted and apart: a begin below at would make the length wrap around.
        copy(at, matches[i].begin);
        bytes->append(replacements[i]);
        at = matches[i].end;
        if (stop.stop_requested()) {
            out.outcome = jsoncore::MatchOutcome::stopped;
            return out;
        }
    }
    copy(at, text.size());
    out.count = matches.size();
    out.from = matches.front().begin;
    out.removed = matches.back().end - out.from;
    // With [2, 4) and [6, 8) each replaced by three bytes, the old stretch is 6, removed is 4 and
    // added is 6, so inserted is 6 - 4 + 6 = 8.
    out.inserted = out.removed - removed + added;
    // Indexed here, on the worker, rather than when installed.
    out.after = TextStore(std::shared_ptr<const std::string>(std::move(bytes))).snapshot();
    return out;
}

} // namespace corvid
