// TextFinder: the matches of a jsoncore::TextMatcher in a snapshot, line by line, on any thread.
//
// The text goes to the matcher in blocks that end at a line break (LF or CR), read in place from
// the snapshot's pieces; only a line cut by the end of a piece is copied, to join it. So no
// match crosses a line, a match straddling two pieces of an edited text is found like any other,
// and a literal search of a large text runs at the matcher's speed. The range [from, to) is read
// as if a line started at `from` and ended at `to`. The stop token is polled between blocks and
// by the matcher within them; a stopped or timed-out search returns what it found so far.
//
//   const auto matcher = jsoncore::TextMatcher::make(query, options);
//   worker([text = store.snapshot(), m = *matcher, stop] {
//       return findMatches(m, text, 0, text.size(), stop);  // sorted, non-overlapping
//   });
#pragma once

#include "text/store/TextSnapshot.h"

#include <jsoncore/TextMatcher.h>

#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

namespace corvid {

struct TextMatch
{
    std::size_t begin = 0; // bytes
    std::size_t end = 0;

    friend bool operator==(const TextMatch &, const TextMatch &) = default;
};

struct FoundMatches
{
    std::vector<TextMatch> matches;
    // Each match's replacement text, when asked for one.
    std::vector<std::string> replacements {};
    jsoncore::MatchOutcome outcome = jsoncore::MatchOutcome::complete;
};

FoundMatches findMatches(const jsoncore::TextMatcher &matcher, const TextSnapshot &text,
    std::size_t from, std::size_t to, std::stop_token stop = {},
    const jsoncore::TextMatcher::Replacement *with = nullptr);

} // namespace corvid
