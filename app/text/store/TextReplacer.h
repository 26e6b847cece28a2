// TextReplacer: a snapshot with every match of a jsoncore::TextMatcher replaced, built on any
// thread, for "Reemplazar todo".
//
// The matches are TextFinder's (line by line); each is replaced by the matcher's expansion of
// `with` (group references of a regular expression expanded). The new text is one string indexed by
// a TextStore of its own, so installing it is O(1) and it is as fast to read as a freshly opened
// text; the bytes between matches are copied unchanged, so line ends, a BOM and anything else stay
// as they were. A stopped or timed-out search replaces nothing (`after` stays empty, `count` 0).
//
//   const auto with = matcher.replacement("nombre");  // on the GUI thread: may be invalid
//   ReplacedText r = replaceMatches(matcher, store.snapshot(), *with, stop);  // on a worker
//   if (r.count > 0) store.restore(r.after);  // r.from, r.removed, r.inserted: what changed
#pragma once

#include "text/store/TextSnapshot.h"

#include <jsoncore/TextMatcher.h>

#include <cstddef>
#include <stop_token>

namespace corvid {

struct ReplacedText
{
    TextSnapshot after;
    std::size_t count = 0; // matches replaced
    // The changed stretch: from the first match's start to the last one's end, `removed` bytes
    // of the old text and `inserted` bytes of the new.
    std::size_t from = 0;
    std::size_t removed = 0;
    std::size_t inserted = 0;
    jsoncore::MatchOutcome outcome = jsoncore::MatchOutcome::complete;
};

ReplacedText replaceMatches(const jsoncore::TextMatcher &matcher, const TextSnapshot &text,
    const jsoncore::TextMatcher::Replacement &with, std::stop_token stop = {});

} // namespace corvid
