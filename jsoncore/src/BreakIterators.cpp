/*
 * Keeps one ICU character iterator and one word iterator per thread, each built from the root
 * locale on that thread's first call and reused afterwards. The text and position set on one are
 * shared state: a nested use on the same thread displaces them.
 */
#include "jsoncore/BreakIterators.h"

#include <cassert>
#include <memory>

namespace jsoncore {

namespace {

using Create = icu::BreakIterator *(const icu::Locale &, UErrorCode &);

std::unique_ptr<icu::BreakIterator> make(Create *create)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(create(icu::Locale::getRoot(), status));
    assert(U_SUCCESS(status) && it);
    return it;
}

} // namespace

icu::BreakIterator &characterBreaks()
{
    thread_local const std::unique_ptr<icu::BreakIterator> iterator
        = make(&icu::BreakIterator::createCharacterInstance);
    return *iterator;
}

icu::BreakIterator &wordBreaks()
{
    thread_local const std::unique_ptr<icu::BreakIterator> iterator
        = make(&icu::BreakIterator::createWordInstance);
    return *iterator;
}

} // namespace jsoncore
