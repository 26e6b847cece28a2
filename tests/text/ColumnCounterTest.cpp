// ColumnCounter: columns agree with the parse error's rule (the model's count, on ICU) at every
// kind of cluster, in any order of moves, within a budget, and after edits.

#include "text/ColumnCounter.h"

#include <jsoncore/JSONParseError.h>

#include <QRandomGenerator>
#include <QTest>
#include <QTextBoundaryFinder>

#include <vector>

using namespace corvid;

namespace {

// A line several strides long with every kind of cluster the rule has to get right.
QString mixedLine()
{
    const QString pieces[] = {
        QStringLiteral("\"abc\": 123, "),
        QStringLiteral("e\u0301\u0302"), // combining marks on one base
        QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"), // ZWJ family
        QStringLiteral("\U0001F1EA\U0001F1F8\U0001F1EB"), // flags, and a lone indicator
        QStringLiteral("\U0001F44D\U0001F3FD"), // skin tone
        QStringLiteral("\u1100\u1161\u11A8"), // Hangul jamo
        QStringLiteral("\u2029\u2028"), // a lone CR as the view reads it, and U+2028
        QStringLiteral("日本語 "),
    };
    QString line;
    for (int i = 0; line.size() < 5 * ColumnCounter::stride; ++i)
        line += pieces[(i * 7) % std::size(pieces)];
    return line;
}

std::vector<qsizetype> boundaries(const QString &text)
{
    std::vector<qsizetype> all {0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary())
        all.push_back(next);
    return all;
}

// The column the model gives a parse error at `position` of `line`.
qint64 modelColumn(const QString &line, qsizetype position)
{
    const QByteArray bytes = line.toUtf8();
    const qsizetype offset = QStringView(line).first(position).toUtf8().size();
    return jsoncore::JSONParseError::at({bytes.constData(), size_t(bytes.size())}, offset, "x")
        .column;
}

// The line placed after `prefix` (another line) in a text, read with a count of units.
struct Text
{
    QString prefix = QStringLiteral("[\n");
    QString line;
    qint64 unitsRead = 0;

    ColumnCounter::Reader reader()
    {
        return [this](qint64 from, qint64 to) {
            const QString all = prefix + line;
            to = std::min<qint64>(to, all.size());
            unitsRead += to - from;
            return all.mid(from, to - from);
        };
    }
    qint64 start() const { return prefix.size(); }
};

qint64 columnWithin(ColumnCounter &counter, Text &text, qsizetype position, qint64 budget)
{
    for (int calls = 0; calls < 1000; ++calls) {
        if (auto column
            = counter.column(text.start(), text.start() + position, text.reader(), budget))
            return *column;
    }
    return -1;
}

} // namespace

class ColumnCounterTest : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithTheParseErrorInAnyOrder();
    void budgetBoundsEachCall();
    void editsKeepTheCountsBeforeThem();
};

void ColumnCounterTest::agreesWithTheParseErrorInAnyOrder()
{
    Text text;
    text.line = mixedLine();
    std::vector<qsizetype> positions = boundaries(text.line);
    // Some positions inside clusters too: the partial cluster counts whole, as in the model.
    positions.push_back(text.line.indexOf(u'\u0301') + 1);
    positions.push_back(text.line.indexOf(u'\u200D') + 1);
    QRandomGenerator random(12);
    ColumnCounter counter;
    for (int i = 0; i < 300; ++i) {
        const qsizetype position = positions[random.bounded(int(positions.size()))];
        QCOMPARE(columnWithin(counter, text, position, ColumnCounter::stride * 2),
            modelColumn(text.line, position));
    }
    QCOMPARE(columnWithin(counter, text, 0, 1), 1);
}

void ColumnCounterTest::budgetBoundsEachCall()
{
    Text text;
    text.line = QString(40 * ColumnCounter::stride, u'x');
    ColumnCounter counter;
    const qint64 budget = 4 * ColumnCounter::stride;
    const qsizetype end = text.line.size();
    int calls = 0;
    std::optional<qint64> column;
    while (!column) {
        text.unitsRead = 0;
        column = counter.column(text.start(), text.start() + end, text.reader(), budget);
        QVERIFY(text.unitsRead <= budget + ColumnCounter::stride);
        ++calls;
    }
    QCOMPARE(*column, end + 1);
    QCOMPARE(calls, 10);
    // Once counted, a move anywhere on the line reads at most a stride.
    for (const qsizetype position : {end - 1, end / 2 + 17, qsizetype(3), end}) {
        text.unitsRead = 0;
        QCOMPARE(counter.column(text.start(), text.start() + position, text.reader(), 1),
            std::optional<qint64>(position + 1));
        QVERIFY(text.unitsRead <= ColumnCounter::stride);
    }
}

void ColumnCounterTest::editsKeepTheCountsBeforeThem()
{
    Text text;
    text.line = mixedLine();
    ColumnCounter counter;
    const qsizetype end = text.line.size();
    QCOMPARE(columnWithin(counter, text, end, 1 << 30), modelColumn(text.line, end));
    const qsizetype kept = counter.checkpointCount();
    QVERIFY(kept >= 4);

    // A combining mark typed right after a base in the middle joins that base's cluster.
    const qsizetype middle = text.line.indexOf(QStringLiteral("日本"), end / 2) + 1;
    text.line.insert(middle, QChar(0x0301));
    counter.textEdited(text.start() + middle);
    QVERIFY(counter.checkpointCount() < kept);
    QCOMPARE(columnWithin(counter, text, end + 1, 1 << 30), modelColumn(text.line, end + 1));
    QCOMPARE(columnWithin(counter, text, middle + 1, 1 << 30), modelColumn(text.line, middle + 1));

    // An edit on the line before moves its start: everything goes.
    text.prefix.prepend(QStringLiteral("  "));
    counter.textEdited(0);
    QCOMPARE(counter.checkpointCount(), 0);
    QCOMPARE(columnWithin(counter, text, end, 1 << 30), modelColumn(text.line, end));
}

QTEST_MAIN(ColumnCounterTest)
#include "ColumnCounterTest.moc"
