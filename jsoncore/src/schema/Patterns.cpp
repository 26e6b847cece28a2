/*
 * Compiles regular expressions with ICU and searches UTF-8 text with them. PatternSet owns the
 * compiled patterns and hands out indices; a PatternRunner takes such an index and searches with
 * its own clone, so match state stays out of the set. Searches end early on a time limit, a stack
 * overflow or a stop request.
 */
#include "schema/Patterns.h"

#include <unicode/uregex.h>
#include <unicode/utext.h>

namespace jsoncore::schema {

namespace {

// ICU goes on while a callback returns true; the context is the runner's stop_, which must stay at
// its address while the clones are in use.
UBool keepGoing(const void *context, int32_t)
{
    return !static_cast<const std::stop_token *>(context)->stop_requested();
}

UBool keepFinding(const void *context, int64_t)
{
    return !static_cast<const std::stop_token *>(context)->stop_requested();
}

} // namespace

PatternSet::~PatternSet()
{
    for (URegularExpression *re : compiled_)
        uregex_close(re);
}

std::optional<std::int32_t> PatternSet::add(std::string_view pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError where {};
    UText text = UTEXT_INITIALIZER;
    utext_openUTF8(&text, pattern.data(), std::int64_t(pattern.size()), &status);
    URegularExpression *re = uregex_openUText(&text, 0, &where, &status);
    utext_close(&text);
    if (U_FAILURE(status)) {
        if (re)
            uregex_close(re);
        return std::nullopt;
    }
    // Both lists grow together and only on success, so one index fits both and a refused pattern
    // uses none up.
    compiled_.push_back(re);
    sources_.emplace_back(pattern);
    return std::int32_t(compiled_.size() - 1);
}

// Slots are sized here, so a pattern added to the set later has none in this runner.
PatternRunner::PatternRunner(const PatternSet &set, std::stop_token stop)
    : set_(set), stop_(std::move(stop)), clones_(set.size(), nullptr), timedOut_(set.size())
{ }

PatternRunner::~PatternRunner()
{
    for (URegularExpression *re : clones_) {
        if (re)
            uregex_close(re);
    }
}

PatternVerdict PatternRunner::search(std::int32_t at, std::string_view text)
{
    const auto i = std::size_t(at);
    // A pattern that ran out of time or stack is not run again: that search returns timedOut,
    // later ones matched.
    if (timedOut_[i])
        return PatternVerdict::matched;
    UErrorCode status = U_ZERO_ERROR;
    URegularExpression *&re = clones_[i];
    if (!re) {
        re = uregex_clone(set_.compiled_[i], &status);
        uregex_setTimeLimit(re, patternTimeLimit, &status);
        uregex_setMatchCallback(re, keepGoing, &stop_, &status);
        uregex_setFindProgressCallback(re, keepFinding, &stop_, &status);
        if (U_FAILURE(status))
            return PatternVerdict::timedOut;
    }
    UText subject = UTEXT_INITIALIZER;
    utext_openUTF8(&subject, text.data(), std::int64_t(text.size()), &status);
    uregex_setUText(re, &subject, &status);
    const bool found = uregex_find64(re, 0, &status);
    uregex_reset64(re, 0, &status);
    utext_close(&subject);
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW
        || status == U_REGEX_STOPPED_BY_CALLER) {
        // A stop request says nothing about the pattern, so it is not marked.
        if (status != U_REGEX_STOPPED_BY_CALLER)
            timedOut_[i] = true;
        return PatternVerdict::timedOut;
    }
    return found ? PatternVerdict::matched : PatternVerdict::unmatched;
}

} // namespace jsoncore::schema
