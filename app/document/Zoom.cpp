/*
 * Keeps the zoom preference as decimal text and finds neighbouring levels by binary search, which
 * relies on the levels staying in ascending order.
 */
#include "Zoom.h"

#include "platform/PreferenceStore.h"

#include <QString>

#include <algorithm>

namespace corvid {

int Zoom::stored()
{
    return stored(preferenceStore());
}

int Zoom::stored(const PreferenceStore &store)
{
    const std::optional<QString> text = store.string(QString::fromLatin1(key));
    if (!text)
        return normal;
    // Compared as text, so a stored "0100" matches no level and gives normal.
    for (const int level : levels)
        if (*text == QString::number(level))
            return level;
    return normal;
}

void Zoom::store(PreferenceStore &store, int percent)
{
    store.setString(QString::fromLatin1(key), QString::number(percent));
}

int Zoom::larger(int percent)
{
    // First level strictly above: 100 and 105 both give 110.
    const auto *next = std::upper_bound(levels.begin(), levels.end(), percent);
    return next == levels.end() ? levels.back() : *next;
}

int Zoom::smaller(int percent)
{
    // The entry before the first level not below percent: 110 and 105 both give 100.
    const auto *next = std::lower_bound(levels.begin(), levels.end(), percent);
    return next == levels.begin() ? levels.front() : *(next - 1);
}

} // namespace corvid
