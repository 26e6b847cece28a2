// LineIndex: line starts by line feeds only, kept by incremental edits that must always equal a
// full recount, and the line of an offset.

#include "text/LineIndex.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

using namespace corvid;

// addColumn needs a registered metatype, so the vector is declared here before a table can hold
// the expected starts.
Q_DECLARE_METATYPE(std::vector<qint64>)

namespace {

// Independent of the index: one pass, a start after every LF.
std::vector<qint64> recount(QStringView text)
{
    // Even an empty text has one line, starting at 0. A final line feed opens another whose start
    // equals the text's size: "a\n" gives {0, 2}.
    std::vector<qint64> starts {0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n')
            starts.push_back(i + 1);
    }
    return starts;
}

// Lines count from 1. Only feeds strictly before the offset count, so a line feed belongs to the
// line it ends, and an offset past the end gives the last line.
qint64 slowLineOf(QStringView text, qint64 offset)
{
    qint64 line = 1;
    for (qsizetype i = 0; i < text.size() && i < offset; ++i) {
        if (text[i] == u'\n')
            ++line;
    }
    return line;
}

// Pieces that end lines, look like they do, or are more than one unit long.
const QStringList pieces = {QStringLiteral("a"), QStringLiteral("{\"k\": 1}"), QStringLiteral("\n"),
    QStringLiteral("\r"), QStringLiteral("\r\n"), QString(QChar(0x2028)), QString(QChar(0x2029)),
    QStringLiteral("\U0001F600"), QStringLiteral("e\u0301")};

// Joins 0 to maxPieces pieces, as bounded() excludes its limit. An empty result turns the caller's
// edit into a pure deletion.
QString randomText(QRandomGenerator &random, int maxPieces)
{
    QString text;
    const int count = int(random.bounded(maxPieces + 1));
    for (int i = 0; i < count; ++i)
        text += pieces[int(random.bounded(pieces.size()))];
    return text;
}

} // namespace

// Fixed tables pin down the rules by hand-worked values; the random edits then hold each way of
// updating the index to the two slow functions above.
class LineIndexTest : public QObject
{
    Q_OBJECT

private slots:
    void startsOfAText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::vector<qint64>>("starts");
        QTest::newRow("empty") << QString() << std::vector<qint64> {0};
        QTest::newRow("three lines ending with LF")
            << QStringLiteral("a\nb\nc\n") << std::vector<qint64> {0, 2, 4, 6};
        QTest::newRow("lone CRs") << QStringLiteral("a\rb\rc") << std::vector<qint64> {0};
        QTest::newRow("CR LF") << QStringLiteral("a\r\nb\r\n") << std::vector<qint64> {0, 3, 6};
        QTest::newRow("U+2028 and U+2029")
            << QStringLiteral("a\u2028b\u2029c") << std::vector<qint64> {0};
        // The emoji is a surrogate pair at offsets 0 and 1, so the feeds are at 2 and 3 and the
        // starts at 3 and 4.
        QTest::newRow("emoji counts two units")
            << QStringLiteral("\U0001F600\n\n") << std::vector<qint64> {0, 3, 4};
    }
    void startsOfAText()
    {
        QFETCH(QString, text);
        QFETCH(std::vector<qint64>, starts);
        const LineIndex index = LineIndex::fromText(text);
        QCOMPARE(index.lineStarts(), starts);
        QCOMPARE(index.length(), text.size());
        // Loading is an edit of the empty text: the same index.
        LineIndex loaded;
        loaded.replace(0, 0, text);
        QCOMPARE(loaded, index);
    }

    void lineOfAnOffset_data()
    {
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("line");
        // In "ab\ncd\n\r\nx": lines start at 0, 3, 6, 8.
        QTest::newRow("start") << qint64(0) << qint64(1);
        QTest::newRow("the line feed itself") << qint64(2) << qint64(1);
        QTest::newRow("just after a line feed") << qint64(3) << qint64(2);
        QTest::newRow("empty line") << qint64(6) << qint64(3);
        QTest::newRow("between CR and LF") << qint64(7) << qint64(3);
        QTest::newRow("last line") << qint64(8) << qint64(4);
        QTest::newRow("the end") << qint64(9) << qint64(4);
        QTest::newRow("past the end") << qint64(1000) << qint64(4);
    }
    void lineOfAnOffset()
    {
        QFETCH(qint64, offset);
        QFETCH(qint64, line);
        QCOMPARE(LineIndex::fromText(u"ab\ncd\n\r\nx").lineOf(offset), line);
    }

    // Every form of the update against a recount, through edits that split CR LF pairs and
    // surrogate pairs, delete line feeds at range edges and replace whole texts.
    void randomEditsEqualARecount_data()
    {
        // Each seed replays the same edits, and the row's name tells which sequence failed.
        QTest::addColumn<quint32>("seed");
        for (const quint32 seed : {1u, 7u, 42u, 2026u, 99991u})
            QTest::newRow(qPrintable(QString::number(seed))) << seed;
    }
    void randomEditsEqualARecount()
    {
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        QString text;
        LineIndex index;
        for (int step = 0; step < 3000; ++step) {
            // The + 1 lets the position equal the size, which appends.
            const qint64 position = random.bounded(int(text.size()) + 1);
            const qint64 removable = text.size() - position;
            // Usually at most 12 units go; about one step in 50 removes everything after the
            // position, the whole text when that is 0.
            qint64 removed = random.bounded(int(std::min<qint64>(removable, 12)) + 1);
            if (random.bounded(50) == 0)
                removed = removable;
            const QString inserted = randomText(random, random.bounded(40) == 0 ? 300 : 6);
            // The text changes first because update() is handed the edited text.
            text.replace(position, removed, inserted);
            switch (step % 3) {
            case 0:
                index.replace(position, removed, inserted);
                break;
            case 1:
                // The last argument is the change in length: removing 5 units and inserting 3
                // passes 3 and -2.
                index.update(text, position, inserted.size(), inserted.size() - removed);
                break;
            default: {
                // Offsets of the feeds themselves in the edited text, not of the starts after
                // them: "a\nb" inserted at 10 gives feed 11 and start 12.
                std::vector<qint64> feeds;
                for (qsizetype i = 0; i < inserted.size(); ++i) {
                    if (inserted[i] == u'\n')
                        feeds.push_back(position + i);
                }
                index.replace(position, removed, inserted.size(), feeds);
            }
            }
            // The index is never rebuilt between steps, so checking after each one catches an
            // error at the edit that caused it.
            QCOMPARE(index.lineStarts(), recount(text));
            QCOMPARE(index.length(), text.size());
            // Reaches one past the end.
            const qint64 probe = random.bounded(int(text.size()) + 2);
            QCOMPARE(index.lineOf(probe), slowLineOf(text, probe));
        }
    }

    // A paste of 1,000 lines in the middle moves every later start at once.
    void pasteInTheMiddle()
    {
        QString text;
        for (int i = 0; i < 50; ++i)
            text += QStringLiteral("line\n");
        LineIndex index = LineIndex::fromText(text);
        const QString paste = QStringLiteral("pasted\n").repeated(1000);
        const qint64 at = 10 * 5 + 2;
        text.insert(at, paste);
        index.replace(at, 0, paste);
        // 50 feeds give 51 starts, and the paste adds 1,000.
        QCOMPARE(index.lineCount(), 1051);
        QCOMPARE(index.lineStarts(), recount(text));
        QCOMPARE(index.lineOf(text.indexOf(u"line", at + paste.size())), 1012);
    }
};

QTEST_APPLESS_MAIN(LineIndexTest)
#include "LineIndexTest.moc"
