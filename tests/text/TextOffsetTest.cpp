// offset(): the caret position of a line and column, over a string and over a text view's
// document (where a CR LF is one separator), with the clamping of lines and columns; lines start
// after line feeds only.

#include "text/TextOffset.h"

#include "text/DocumentTextBuffer.h"

#include <jsoncore/JSONParser.h>

#include <QPlainTextDocumentLayout>
#include <QTest>
#include <QTextDocument>

#include <limits>

using namespace corvid;

class TextOffsetTest : public QObject
{
    Q_OBJECT

private slots:
    void offsets_data();
    void offsets();
    void longLineWithManyMarks();
    void landsOnTheParseError_data();
    void landsOnTheParseError();
};

void TextOffsetTest::offsets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("line");
    QTest::addColumn<qint64>("column");
    QTest::addColumn<qsizetype>("expected");
    // In the document a CR LF is one position; -1 when it is the same as `expected`.
    QTest::addColumn<int>("inDocument");

    constexpr qint64 huge = std::numeric_limits<qint64>::max();
    constexpr qint64 tiny = std::numeric_limits<qint64>::min();
    const QString abc = QStringLiteral("a\nb\nc");
    QTest::newRow("line 3") << abc << qint64(3) << qint64(1) << qsizetype(4) << -1;
    QTest::newRow("line past the last") << abc << qint64(9) << qint64(1) << qsizetype(4) << -1;
    QTest::newRow("column past the end") << abc << qint64(2) << qint64(5) << qsizetype(4) << -1;
    QTest::newRow("column past the last line")
        << abc << qint64(3) << qint64(9) << qsizetype(5) << -1;
    QTest::newRow("line 0") << abc << qint64(0) << qint64(2) << qsizetype(1) << -1;
    QTest::newRow("negative line") << abc << qint64(-4) << qint64(1) << qsizetype(0) << -1;
    QTest::newRow("column 0") << abc << qint64(2) << qint64(0) << qsizetype(2) << -1;
    QTest::newRow("negative column") << abc << qint64(2) << qint64(-7) << qsizetype(2) << -1;
    QTest::newRow("extreme line and column") << abc << huge << huge << qsizetype(5) << -1;
    QTest::newRow("most negative") << abc << tiny << tiny << qsizetype(0) << -1;

    const QString accent = QStringLiteral("e\u0301x");
    QTest::newRow("combining accent") << accent << qint64(1) << qint64(2) << qsizetype(2) << -1;
    QTest::newRow("after the accented line")
        << accent << qint64(1) << qint64(3) << qsizetype(3) << -1;

    const QString crLf = QStringLiteral("ab\r\ncd");
    QTest::newRow("CR LF, next line") << crLf << qint64(2) << qint64(1) << qsizetype(4) << 3;
    QTest::newRow("CR LF, past the end") << crLf << qint64(1) << qint64(9) << qsizetype(4) << 3;
    // The CR before a line feed is a character of its line, as the parser counts columns: the
    // 4th column is between the CR and the LF (in the document, where the pair is one
    // separator, the end of the line's content).
    QTest::newRow("a CR is a character of its line")
        << crLf << qint64(1) << qint64(4) << qsizetype(3) << 2;
    // Only line feeds start lines, as the parser's "Línea N" and the gutter count them: going to
    // a parse error's line lands on it whatever else separates the text.
    QTest::newRow("lone CRs start no line")
        << QStringLiteral("a\rb\rc") << qint64(3) << qint64(1) << qsizetype(0) << -1;
    QTest::newRow("lone CR, a column past it")
        << QStringLiteral("a\rb\nc") << qint64(1) << qint64(3) << qsizetype(2) << -1;
    QTest::newRow("LF then CR") << QStringLiteral("\n\rx") << qint64(2) << qint64(3) << qsizetype(3)
                                << -1;
    QTest::newRow("LF then CR, past the last")
        << QStringLiteral("\n\rx") << qint64(3) << qint64(1) << qsizetype(1) << -1;
    QTest::newRow("U+2028") << QStringLiteral("a\u2028b\nc") << qint64(2) << qint64(1)
                            << qsizetype(4) << -1;
    QTest::newRow("U+2029") << QStringLiteral("a\u2029b") << qint64(1) << qint64(3) << qsizetype(2)
                            << -1;
    QTest::newRow("U+0085") << QStringLiteral("a\u0085b") << qint64(2) << qint64(1) << qsizetype(0)
                            << -1;
    QTest::newRow("U+2028 and CR LF")
        << QStringLiteral("a\u2028b\r\nc") << qint64(2) << qint64(1) << qsizetype(5) << 4;

    QTest::newRow("empty") << QString() << qint64(1) << qint64(1) << qsizetype(0) << -1;
    QTest::newRow("empty, far") << QString() << qint64(7) << qint64(7) << qsizetype(0) << -1;
    QTest::newRow("final newline, next line")
        << QStringLiteral("a\n") << qint64(2) << qint64(1) << qsizetype(2) << -1;
    QTest::newRow("final newline, past the last")
        << QStringLiteral("a\n") << qint64(5) << qint64(3) << qsizetype(2) << -1;
    QTest::newRow("no final newline, past the last")
        << QStringLiteral("a\nbc") << qint64(5) << qint64(2) << qsizetype(3) << -1;

    QTest::newRow("skin tone") << QStringLiteral("👍🏽x") << qint64(1) << qint64(2)
                               << qsizetype(4) << -1;
    QTest::newRow("family") << QStringLiteral("👨‍👩‍👧y") << qint64(1) << qint64(2)
                            << qsizetype(8) << -1;
    QTest::newRow("flags") << QStringLiteral("🇪🇸🇫🇷") << qint64(1) << qint64(2) << qsizetype(4)
                           << -1;
    QTest::newRow("emoji lines") << QStringLiteral("😀\n😀😀\n") << qint64(2) << qint64(2)
                                 << qsizetype(5) << -1;
}

void TextOffsetTest::offsets()
{
    QFETCH(QString, text);
    QFETCH(qint64, line);
    QFETCH(qint64, column);
    QFETCH(qsizetype, expected);
    QFETCH(int, inDocument);

    const TextLocation location {line, column};
    QCOMPARE(offset(location, text), expected);

    QTextDocument document;
    document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
    DocumentTextBuffer(&document).load(text.toStdString());
    QCOMPARE(offset(location, document), inDocument < 0 ? int(expected) : inDocument);
}

// A cluster longer than the finder's first window, and many clusters on one line.
void TextOffsetTest::longLineWithManyMarks()
{
    const QString marks = QStringLiteral("a") + QString(500, QChar(0x0301)) + QStringLiteral("b");
    QCOMPARE(offset(TextLocation {1, 2}, marks), qsizetype(501));
    QCOMPARE(offset(TextLocation {1, 3}, marks), qsizetype(502));

    QString pairs;
    for (int i = 0; i < 10000; ++i)
        pairs += QStringLiteral("e\u0301");
    pairs += QStringLiteral("\nz");
    QCOMPARE(offset(TextLocation {1, 5001}, pairs), qsizetype(10000));
    QCOMPARE(offset(TextLocation {1, 5002}, pairs), qsizetype(10002));
    QCOMPARE(offset(TextLocation {1, 1234}, pairs), qsizetype(2466));
    QCOMPARE(offset(TextLocation {1, 10001}, pairs), qsizetype(20000));
    QCOMPARE(offset(TextLocation {1, 10002}, pairs), qsizetype(20001));
    QCOMPARE(offset(TextLocation {2, 2}, pairs), qsizetype(20002));
}

// "Ir al error" goes to the parse error's line and column: it must land on the error's byte,
// whatever CRs and separators stand before it.
void TextOffsetTest::landsOnTheParseError_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("after a lone CR") << QByteArray("[1,\r2 3]");
    QTest::newRow("after CR LF") << QByteArray("[1,\r\n2 x]");
    QTest::newRow("after U+2028 in a string") << QByteArray("[\"a\xe2\x80\xa8"
                                                            "b\" 1]");
    QTest::newRow("after U+0085 and a lone CR")
        << QByteArray("{\"k\xc2\x85\": 1,\r\n\"j\": 2\r\"x\"}");
    QTest::newRow("an error at the LF of a pair") << QByteArray("[\"ab\r\n\"]");
}

void TextOffsetTest::landsOnTheParseError()
{
    QFETCH(QByteArray, bytes);
    const auto parsed = jsoncore::JSONParser::parse(bytes.toStdString());
    QVERIFY(!parsed);
    const jsoncore::JSONParseError &error = parsed.error();
    const TextLocation location {error.line, error.column};
    const QByteArray before = bytes.left(qsizetype(error.offset));
    const QString text = QString::fromUtf8(bytes);
    QCOMPARE(offset(location, text), QString::fromUtf8(before).size());

    // The document holds each CR LF as one separator.
    QTextDocument document;
    document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
    DocumentTextBuffer(&document).load(bytes.toStdString());
    const qsizetype pairs
        = before.count("\r\n") + (before.endsWith('\r') && bytes.mid(before.size(), 1) == "\n");
    QCOMPARE(qsizetype(offset(location, document)), QString::fromUtf8(before).size() - pairs);
}

QTEST_MAIN(TextOffsetTest)
#include "TextOffsetTest.moc"
