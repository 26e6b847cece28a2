#include "TextOffset.h"

#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>

#include <algorithm>

namespace corvid {

namespace {

bool isLineEnd(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\u0085' || c == u'\u2028' || c == u'\u2029';
}

struct LineRange
{
    qsizetype end; // after the line end
    bool ended; // false for a last line without a line end
};

LineRange lineFrom(QStringView text, qsizetype start)
{
    const qsizetype size = text.size();
    for (qsizetype i = start; i < size; ++i) {
        const char16_t c = text[i].unicode();
        if (isLineEnd(c)) {
            if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
                return {i + 2, true};
            return {i + 1, true};
        }
    }
    return {size, false};
}

qint64 lineEndsIn(QStringView text)
{
    qint64 count = 0;
    for (const QChar c : text)
        count += isLineEnd(c.unicode()) ? 1 : 0;
    return count;
}

} // namespace

// The finder reads its whole string up front, so it is given a window growing from what `steps`
// needs: a boundary before the window's end is final, one at the end may not be.
qsizetype clusterPrefix(QStringView line, qint64 steps)
{
    if (steps <= 0 || line.isEmpty())
        return 0;
    const qsizetype size = line.size();
    qsizetype window = steps >= size / 2 ? size : std::min(size, qsizetype(steps) * 2 + 64);
    for (;;) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line.data(), window);
        qsizetype position = 0;
        qint64 taken = 0;
        while (taken < steps) {
            const qsizetype next = finder.toNextBoundary();
            if (next < 0 || (next == window && window < size))
                break;
            position = next;
            ++taken;
        }
        if (taken == steps || window == size)
            return position;
        window = std::min(size, window * 2);
    }
}

qsizetype offset(const TextLocation &location, QStringView text)
{
    const qsizetype size = text.size();
    qsizetype start = 0;
    for (qint64 line = 1; line < location.line && start < size; ++line) {
        const LineRange range = lineFrom(text, start);
        // Past a last line without a line end, the caret stays on that line.
        if (!range.ended)
            break;
        start = range.end;
    }
    const qsizetype end = lineFrom(text, start).end;
    // column - 1 would overflow for the most negative column.
    const qint64 steps = location.column > 1 ? location.column - 1 : 0;
    return start + clusterPrefix(text.sliced(start, end - start), steps);
}

int offset(const TextLocation &location, const QTextDocument &document)
{
    qint64 skip = location.line > 1 ? location.line - 1 : 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString text = block.text();
        const bool last = !block.next().isValid();
        if (!last) {
            text.append(QChar::ParagraphSeparator);
            const qint64 ends = lineEndsIn(text);
            if (skip >= ends) {
                skip -= ends;
                continue;
            }
        }
        const TextLocation inBlock {skip + 1, location.column, location.id};
        return block.position() + int(offset(inBlock, text));
    }
    return 0;
}

} // namespace corvid
