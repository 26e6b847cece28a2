#include "text/ColumnCounter.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace corvid {

namespace {

// Clusters in `text`, which starts on a boundary; `lastInner` gets where the last cluster that
// ends before the text's end ends (0 for none), the last boundary that later text cannot move.
qint64 clustersIn(const QString &text, qsizetype *lastInner = nullptr)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qint64 count = 0;
    qsizetype inner = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        ++count;
        if (next < text.size())
            inner = next;
    }
    if (lastInner)
        *lastInner = inner;
    return count;
}

} // namespace

std::optional<qint64> ColumnCounter::column(
    qint64 lineStart, qint64 position, const Reader &read, qint64 budget)
{
    Q_ASSERT(lineStart <= position);
    if (lineStart != lineStart_) {
        clear();
        lineStart_ = lineStart;
    }
    auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), position,
        [](qint64 p, const Checkpoint &c) { return p < c.position; });
    Checkpoint from = after == checkpoints_.begin() ? Checkpoint {lineStart, 0} : *(after - 1);
    qint64 spent = 0;
    while (position - from.position > stride) {
        if (spent >= budget)
            return std::nullopt;
        const QString window = read(from.position, from.position + stride);
        spent += stride;
        qsizetype inner = 0;
        const qint64 clusters = clustersIn(window, &inner);
        // One cluster longer than the window: no checkpoint inside it, count straight on, past
        // the budget (else no later call would get further).
        if (inner == 0)
            break;
        from = {from.position + inner, from.clusters + clusters - 1};
        after = checkpoints_.insert(after, from) + 1;
    }
    return 1 + from.clusters + clustersIn(read(from.position, position));
}

void ColumnCounter::textEdited(qint64 position)
{
    if (position <= lineStart_) {
        clear();
        return;
    }
    const auto first = std::lower_bound(checkpoints_.begin(), checkpoints_.end(), position,
        [](const Checkpoint &c, qint64 p) { return c.position < p; });
    checkpoints_.erase(first, checkpoints_.end());
}

void ColumnCounter::clear()
{
    lineStart_ = -1;
    checkpoints_.clear();
}

} // namespace corvid
