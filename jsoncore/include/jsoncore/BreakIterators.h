// ICU's break iterators by the root locale's rules, one of each kind per thread: creating one
// loads rule data, so every user on a thread shares it. The caller sets its text before each use
// and must not keep the text set past the text's life.
//
//   icu::BreakIterator &words = jsoncore::wordBreaks();
//   words.setText(&utext, status);
//   bool bounded = words.isBoundary(at);
#pragma once

#include <unicode/brkiter.h>

namespace jsoncore {

// Extended grapheme clusters.
icu::BreakIterator &characterBreaks();
// Words, with ICU's dictionaries for the scripts written without spaces.
icu::BreakIterator &wordBreaks();

} // namespace jsoncore
