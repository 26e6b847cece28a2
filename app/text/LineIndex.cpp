/*
 * Keeps line starts as a sorted vector and finds lines in it by binary search. The text-taking
 * replace and update both reduce to the replace that takes line feed offsets, which splices the
 * vector. Edits must be applied in order, since positions are read against the text the previous
 * edit left.
 */
#include "text/LineIndex.h"

#include <algorithm>

namespace corvid {

namespace {

std::vector<qint64> lineFeedsIn(QStringView text, qint64 base)
{
    std::vector<qint64> feeds;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n')
            feeds.push_back(base + i);
    }
    return feeds;
}

} // namespace

LineIndex LineIndex::fromText(QStringView text)
{
    LineIndex index;
    for (const qint64 feed : lineFeedsIn(text, 0))
        index.starts_.push_back(feed + 1);
    index.length_ = text.size();
    return index;
}

void LineIndex::replace(qint64 position, qint64 removed, QStringView inserted)
{
    const std::vector<qint64> feeds = lineFeedsIn(inserted, position);
    replace(position, removed, inserted.size(), feeds);
}

void LineIndex::replace(
    qint64 position, qint64 removed, qint64 added, std::span<const qint64> lineFeeds)
{
    Q_ASSERT(position >= 0 && removed >= 0 && added >= 0);
    Q_ASSERT(position + removed <= length_);
    const qint64 delta = added - removed;
    // The start of the line holding `position` stays; starts in (position, position + removed]
    // followed removed line feeds.
    const auto lo = std::upper_bound(starts_.begin(), starts_.end(), position);
    // In "a\nb\nc" the starts are 0, 2, 4. Removing the unit at 1 drops start 2 and shifts 4 to 3.
    const auto hi = std::upper_bound(lo, starts_.end(), position + removed);
    for (auto it = hi; it != starts_.end(); ++it)
        *it += delta;
    // Erasing invalidates hi, so the shift comes first. The new starts fit here in order, as none
    // exceeds position + added.
    const auto at = starts_.erase(lo, hi);
    std::vector<qint64> fresh;
    fresh.reserve(lineFeeds.size());
    for (const qint64 feed : lineFeeds) {
        Q_ASSERT(feed >= position && feed < position + added);
        fresh.push_back(feed + 1);
    }
    starts_.insert(at, fresh.begin(), fresh.end());
    length_ += delta;
}

void LineIndex::update(QStringView textAfter, qint64 start, qint64 length, qint64 changeInLength)
{
    replace(start, length - changeInLength, textAfter.sliced(start, length));
}

qint64 LineIndex::lineOf(qint64 offset) const
{
    return std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin();
}

} // namespace corvid
