#include "TextOffset.h"

#include "DocumentTextBuffer.h"

#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>

#include <algorithm>

namespace corvid {

namespace {

// Up to `steps` extended grapheme clusters of `line`: their UTF-16 length and how many there were.
struct Steps
{
    qsizetype length = 0;
    qint64 taken = 0;
};

// The finder reads its whole string up front, so it is given a window growing from what `steps`
// needs: a boundary before the window's end is final, one at the end may not be.
Steps clusterSteps(QStringView line, qint64 steps)
{
    if (steps <= 0 || line.isEmpty())
        return {};
    const qsizetype size = line.size();
    qsizetype window = steps >= size / 2 ? size : std::min(size, qsizetype(steps) * 2 + 64);
    for (;;) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line.data(), window);
        Steps done;
        while (done.taken < steps) {
            const qsizetype next = finder.toNextBoundary();
            if (next < 0 || (next == window && window < size))
                break;
            done.length = next;
            ++done.taken;
        }
        if (done.taken == steps || window == size)
            return done;
        window = std::min(size, window * 2);
    }
}

// Where `steps` characters from the start of a line lead, not beyond its line feed (one
// character more than its content) when it has one.
qsizetype stepAlong(QStringView content, bool endsWithLineFeed, qint64 steps)
{
    const Steps done = clusterSteps(content, steps);
    return done.length + (endsWithLineFeed && done.taken < steps ? 1 : 0);
}

// column - 1 would overflow for the most negative column.
qint64 stepsOf(const TextLocation &location)
{
    return location.column > 1 ? location.column - 1 : 0;
}

} // namespace

qsizetype clusterPrefix(QStringView line, qint64 steps)
{
    return clusterSteps(line, steps).length;
}

qsizetype offset(const TextLocation &location, QStringView text)
{
    qsizetype start = 0;
    for (qint64 line = 1; line < location.line; ++line) {
        const qsizetype feed = text.indexOf(u'\n', start);
        // Past a last line without a line feed, the caret stays on that line.
        if (feed < 0)
            break;
        start = feed + 1;
    }
    const qsizetype feed = text.indexOf(u'\n', start);
    const qsizetype end = feed < 0 ? text.size() : feed;
    return start + stepAlong(text.sliced(start, end - start), feed >= 0, stepsOf(location));
}

int offset(const TextLocation &location, const QTextDocument &document)
{
    // The first block of the line: the one after the (line - 1)th line feed, or the last line's.
    qint64 skip = location.line > 1 ? location.line - 1 : 0;
    QTextBlock start = document.begin();
    for (QTextBlock block = start; skip > 0 && block.next().isValid(); block = block.next()) {
        if (DocumentTextBuffer::endsWithLineFeed(block)) {
            --skip;
            start = block.next();
        }
    }
    // The line's text runs on through separators that are not line feeds (a lone CR, U+2029),
    // each one character of it and one position, as in the text.
    // A CR LF is one separator there: its CR, a character in the text, is counted, and a column
    // between it and the LF stays at the separator, on the line.
    QString content;
    bool ended = false;
    qsizetype crOfPair = -1;
    for (QTextBlock block = start; block.isValid(); block = block.next()) {
        content += block.text();
        if (!block.next().isValid())
            break;
        if (DocumentTextBuffer::endsWithLineFeed(block)) {
            ended = true;
            if (DocumentTextBuffer::endsWithCrLf(block)) {
                crOfPair = content.size();
                content += QChar(u'\r');
            }
            break;
        }
        content += QChar(u'\r');
    }
    const qsizetype at = stepAlong(content, ended, stepsOf(location));
    return start.position() + int(crOfPair >= 0 && at > crOfPair ? at - 1 : at);
}

} // namespace corvid
