/*
 * Feeds a stretch of a snapshot to a matcher in blocks of whole lines and gathers the matches as
 * byte offsets in the text. The loop walks the pieces in order: a line cut by the end of a piece
 * waits in carry until a later piece brings its break, while whole lines inside a piece are
 * searched in place. The search lambda records matches and outcome, and the walk ends at the first
 * block that isn't complete.
 */
#include "text/store/TextFinder.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace corvid {

namespace {

// Blocks are cut at the first line break past this much text, so that the stop token is seen
// between them even when the matcher is slow.
constexpr std::size_t blockBytes = std::size_t(1) << 22;

bool isBreak(char c)
{
    return c == '\n' || c == '\r';
}

} // namespace

FoundMatches findMatches(const jsoncore::TextMatcher &matcher, const TextSnapshot &text,
    std::size_t from, std::size_t to, std::stop_token stop,
    const jsoncore::TextMatcher::Replacement *with)
{
    FoundMatches out;
    to = std::min(to, text.size());
    if (matcher.findsNothing() || from >= to)
        return out;
    std::vector<jsoncore::TextRange> found;
    // Searches `block` (at `origin` in the text); false once the search must end.
    auto search = [&](std::string_view block, std::size_t origin) {
        // An empty block returns before the stop check, so a late stop with nothing left to search
        // keeps the outcome it had.
        if (block.empty())
            return true;
        if (stop.stop_requested()) {
            out.outcome = jsoncore::MatchOutcome::stopped;
            return false;
        }
        found.clear();
        out.outcome = with ? matcher.findAll(
                          block, found, jsoncore::Subject::eachLine, stop, *with, out.replacements)
                           : matcher.findAll(block, found, jsoncore::Subject::eachLine, stop);
        // Copied before the outcome is tested, so what a block cut short did find is kept.
        for (const jsoncore::TextRange &r : found)
            out.matches.push_back({origin + r.begin, origin + r.end});
        return out.outcome == jsoncore::MatchOutcome::complete;
    };
    std::string carry; // a line begun in earlier pieces
    std::size_t carryStart = from;
    std::size_t chunkStart = from;
    for (const std::string_view chunk : text.chunks(from, to - from)) {
        const std::size_t chunkEnd = chunkStart + chunk.size();
        const auto firstBreak = std::find_if(chunk.begin(), chunk.end(), isBreak);
        if (firstBreak == chunk.end()) {
            // Set only for the first part, so a line over three pieces keeps the start of the
            // first.
            if (carry.empty())
                carryStart = chunkStart;
            carry.append(chunk);
            chunkStart = chunkEnd;
            continue;
        }
        const auto lastBreak = std::find_if(chunk.rbegin(), chunk.rend(), isBreak);
        // For "ab\ncd" the last break is at 2 and whole is 3, which leaves "cd" to carry.
        const std::size_t whole = std::size_t(chunk.rend() - lastBreak); // up to the last break
        std::size_t at = 0;
        if (!carry.empty()) {
            at = std::size_t(firstBreak - chunk.begin()) + 1;
            carry.append(chunk.substr(0, at));
            if (!search(carry, carryStart))
                return out;
            carry.clear();
        }
        while (at < whole) {
            std::size_t cut = whole;
            if (whole - at > blockBytes) {
                // The break at whole - 1 lies at or past at + blockBytes here, so one is always
                // found and cut is at most whole.
                const auto next = std::find_if(
                    chunk.begin() + std::ptrdiff_t(at + blockBytes), chunk.end(), isBreak);
                cut = std::size_t(next - chunk.begin()) + 1;
            }
            if (!search(chunk.substr(at, cut - at), chunkStart + at))
                return out;
            at = cut;
        }
        carry.assign(chunk.substr(whole));
        carryStart = chunkStart + whole;
        chunkStart = chunkEnd;
    }
    search(carry, carryStart);
    return out;
}

} // namespace corvid
