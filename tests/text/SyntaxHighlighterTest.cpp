/*
 * Checks a JSON syntax highlighter by reading back the formats it leaves in each block's layout
 * and turning them into one letter per code unit, so that expected colours can be written as
 * strings beside the text. Most checks follow the same path: attach a highlighter to an empty
 * document, set or type the text, then compare the patterns. Bare documents serve for the token,
 * size and palette checks, while a real QPlainTextEdit is used where typing, undo and redo matter.
 * The palette helpers supply both the highlighter's colours and the table used to decode them, so
 * both sides must be given the same palette.
 */
#include "text/SyntaxHighlighter.h"

#include "document/PaletteTone.h"

#include <QApplication>
#include <QFontInfo>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>

using corvid::colourDifference;
using corvid::contrastRatio;
using corvid::SyntaxHighlighter;
using Token = SyntaxHighlighter::Token;

namespace {

// One letter per token class; a block's colours read as one letter per UTF-16 code unit.
constexpr char letters[] = ".ksnbzp"; // base key string number boolean null punctuation

// Reads the style of the running QApplication, so it can be called only once QTEST_MAIN has built
// one, not from a static initialiser.
QPalette lightPalette()
{
    return QApplication::style()->standardPalette();
}

// Sets only the four roles named here; the others keep the values of a default-constructed
// palette. Window and Base are separate arguments so that a row can give the fields a different
// tone from the window around them.
QPalette makePalette(QColor window, QColor base, QColor text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    return palette;
}

QPalette darkPalette()
{
    return makePalette(
        QColor(0x2d, 0x2d, 0x2d), QColor(0x1e, 0x1e, 0x1e), QColor(0xe6, 0xe6, 0xe6));
}

// Letters of a block from the formats the highlighter left in its layout: '.' where no format
// sets a colour (the view's own text colour is the base one), '?' for a colour of no token.
QString blockPattern(const QTextBlock &block, const QPalette &palette)
{
    // A block's length counts its separator, so one is taken off: an empty line has length 1 and
    // gives an empty pattern.
    QString pattern(block.length() - 1, u'.');
    for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
        // A range may set only a font. Its letters stay '.', the same as text with no range at
        // all.
        if (!range.format.hasProperty(QTextFormat::ForegroundBrush))
            continue;
        const QColor colour = range.format.foreground().color();
        QChar letter = u'?';
        // Finds the token by comparing colours, which works only while the tokens' colours differ
        // within a palette; coloursInPalettes() checks that they do. With two equal colours the
        // later token would win.
        for (int t = 0; t < SyntaxHighlighter::tokenCount; ++t) {
            if (SyntaxHighlighter::colour(static_cast<Token>(t), palette) == colour)
                letter = QLatin1Char(letters[t]);
        }
        for (int i = range.start; i < range.start + range.length; ++i)
            pattern[i] = letter;
    }
    return pattern;
}

QString documentPattern(const QTextDocument &document, const QPalette &palette)
{
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines << blockPattern(block, palette);
    return lines.join(u'\n');
}

// A plain-text document laid out as in the view, so Qt reports its edits to the highlighter.
std::unique_ptr<QTextDocument> makeDocument()
{
    auto document = std::make_unique<QTextDocument>();
    // The layout is parented to the document, which deletes it.
    document->setDocumentLayout(new QPlainTextDocumentLayout(document.get()));
    return document;
}

// Records which blocks Qt asked to colour.
class RecordingHighlighter : public SyntaxHighlighter
{
public:
    using SyntaxHighlighter::SyntaxHighlighter;
    // Block numbers in the order of the calls, repeats included. It grows from the first load on,
    // so a test clears it just before the edit it wants to measure.
    QList<int> blocks;

protected:
    void highlightBlock(const QString &text) override
    {
        // currentBlock() is meaningful only during this call, so the number is taken here, and the
        // base class then does the real colouring.
        blocks << currentBlock().blockNumber();
        SyntaxHighlighter::highlightBlock(text);
    }
};

// Whole lines of `{"k": 1}`, the last one padded with spaces to exactly `length` code units.
QString textOfLength(qsizetype length)
{
    // Nine code units with its line feed. The strict comparison below always leaves 1 to 9 units
    // for the padding: length 20 gives two lines and 2 spaces, length 18 gives one line and 9
    // spaces. The last block is therefore only spaces, and the one before it is a full line.
    const QString line = QStringLiteral("{\"k\": 1}\n");
    QString text;
    text.reserve(length);
    while (text.size() + line.size() < length)
        text += line;
    text += QString(length - text.size(), u' ');
    return text;
}

} // namespace

// Qt Test runs each slot once for every row that the slot of the same name ending in _data adds,
// or once if there is none. Each test builds its own document, so none depends on another's order.
class SyntaxHighlighterTest : public QObject
{
    Q_OBJECT

private slots:
    void tokens_data();
    void tokens();
    void recolorsOnlyTheTouchedLines_data();
    void recolorsOnlyTheTouchedLines();
    void sizeLimit_data();
    void sizeLimit();
    void crossingTheLimitWhileEditing();
    void coloursInPalettes_data();
    void coloursInPalettes();
    void coloursFollowTheViewsBackground();
    void paletteChangeRecolours();
    void font();
};

void SyntaxHighlighterTest::tokens_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // clang-format off
    QTest::newRow("example line")
        << R"({"clave": "Texto", "n": 30, "ok": true, "x": null})"
        << "pkkkkkkkp.sssssssp.kkkp.nnp.kkkkp.bbbbp.kkkp.zzzzp";
    // A string is a key only if its colon follows on the same line. This keeps a line's colours
    // independent of the next line, which the single-line recolouring checked further down relies
    // on.
    QTest::newRow("key whose colon is on the next line") << "{\"k\"\n: 1}" << "psss\np.np";
    QTest::newRow("spaces and tabs before the colon") << "\"a\" \t :1" << "kkk...pn";
    QTest::newRow("a word before the colon") << "\"a\" x: 1" << "sss..p.n";
    QTest::newRow("string ending its line") << "[\"a\"" << "psss";
    QTest::newRow("spaces, then the end of the line") << "\"a\"  \n:" << "sss..\np";
    QTest::newRow("escaped quotation mark") << R"("a\"b" : 1)" << "kkkkkk.p.n";
    QTest::newRow("escaped backslash ends before the quote") << R"(["a\\", "b"])" << "psssssp.sssp";
    // An open string colours the rest of its line and carries nothing over: the next line starts
    // afresh.
    QTest::newRow("unterminated string, next line normal") << "\"abc, 1\n[true]" << "sssssss\npbbbbp";
    QTest::newRow("backslash ending an unterminated string") << "\"ab\\\n1" << "ssss\nn";
    QTest::newRow("numbers, valid or not") << "1e+-.5 2024-01-31 - 1E5" << "nnnnnn.nnnnnnnnnn.n.nnn";
    // Digits and signs are coloured wherever they stand, even between letters: '0', '1' and '-'
    // are numbers here, while 'x', 'F' and 'a' are base text.
    QTest::newRow("number stops at other letters") << "0x1F -a" << "n.n..n.";
    QTest::newRow("only the exact lowercase words") << "True NULL nulls truefalse false" << "..........................bbbbb";
    // A digit may directly follow a word, whereas a letter may not, as "nulls" in the row above
    // shows.
    QTest::newRow("word then number") << "null1" << "zzzzn";
    QTest::newRow("all punctuation") << ",:[]{}" << "pppppp";
    // Each emoji is two code units, so it takes two letters: the key is 1 + 1 + 2 + 1 = 5 long.
    // The backslash escape followed by a pair must not shift the end of the string.
    QTest::newRow("non-ASCII and surrogate pairs") << u"{\"é😀\": \"\\😀\"} 😀"_qs << "pkkkkkp.sssssp...";
    QTest::newRow("empty lines") << "\n\n1" << "\n\nn";
    QTest::newRow("empty document") << "" << "";
    // clang-format on
}

void SyntaxHighlighterTest::tokens()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const auto document = makeDocument();
    const QPalette palette = lightPalette();
    // Attached while the document is still empty, so that setPlainText() reaches it as an edit and
    // the formats can be read straight afterwards, with no event loop running.
    new SyntaxHighlighter(document.get(), palette);
    document->setPlainText(text);

    QCOMPARE(documentPattern(*document, palette), expected);
    // The patterns show colours only, so the font is checked separately on every range, those of
    // base text included.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (const QTextLayout::FormatRange &range : block.layout()->formats()) {
            QCOMPARE(
                range.format.fontFamilies().toStringList(), SyntaxHighlighter::font().families());
            QCOMPARE(range.format.fontPointSize(), 13.0);
        }
    }
}

void SyntaxHighlighterTest::recolorsOnlyTheTouchedLines_data()
{
    // Offset of the cursor within the line: in `  "k": 1,` the key starts at 2, the colon is at 5
    // and the last comma at 8.
    QTest::addColumn<int>("position"); // in line 1000
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("typed");
    // Block numbers as they stand after the edit, in the order they are coloured.
    QTest::addColumn<QList<int>>("touched");
    QTest::addColumn<QString>("expected"); // lines 999 to 1001

    const QString around = QStringLiteral("..kkkp.np\n");
    // Line 1000 is `  "k": 1,`.
    QTest::newRow("remove the colon")
        << 5 << 1 << "" << QList {1000} << around + "..sss.np\n" + "..kkkp.np";
    QTest::newRow("type a letter")
        << 8 << 0 << "e" << QList {1000} << around + "..kkkp.nnp\n" + "..kkkp.np";
    QTest::newRow("replace the key")
        << 2 << 3 << "null" << QList {1000} << around + "..zzzzp.np\n" + "..kkkp.np";
    QTest::newRow("split the line")
        << 5 << 0 << "\n"
        << QList {1000, 1001} << around + "..sss\n" + "p.np\n" + "..kkkp.np";
}

void SyntaxHighlighterTest::recolorsOnlyTheTouchedLines()
{
    QFETCH(int, position);
    QFETCH(int, removed);
    QFETCH(QString, typed);
    QFETCH(QList<int>, touched);
    QFETCH(QString, expected);

    QPlainTextEdit edit;
    const QPalette palette = lightPalette();
    auto *highlighter = new RecordingHighlighter(edit.document(), palette);
    QStringList lines(2000, QStringLiteral("  \"k\": 1,"));
    edit.setPlainText(lines.join(u'\n'));
    // Loading coloured all 2000 lines; only what the edit causes should count.
    highlighter->blocks.clear();

    QTextCursor cursor(edit.document()->findBlockByNumber(1000));
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, position);
    cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, removed);
    edit.setTextCursor(cursor);
    // An empty `typed` means deleting the selection. A line feed goes as the Return key, and other
    // text goes as a single key event, so "null" replaces the key in one edit.
    if (typed.isEmpty())
        QTest::keyClick(&edit, Qt::Key_Delete);
    else if (typed == u"\n")
        QTest::keyClick(&edit, Qt::Key_Return);
    else
        QTest::sendKeyEvent(QTest::Click, &edit, Qt::Key_unknown, typed, Qt::NoModifier);

    // Compares the whole list, so a block coloured twice fails as well as one coloured needlessly.
    QCOMPARE(highlighter->blocks, touched);
    QStringList shown;
    // Runs one line past the last touched block, to show that the neighbours on both sides kept
    // their colours: 999 to 1001, or to 1002 after the split.
    for (int n = 999; n <= touched.back() + 1; ++n)
        shown << blockPattern(edit.document()->findBlockByNumber(n), palette);
    QCOMPARE(shown.join(u'\n'), expected);
}

void SyntaxHighlighterTest::sizeLimit_data()
{
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<bool>("coloured");
    QTest::newRow("at the limit") << SyntaxHighlighter::maximumLength << true;
    QTest::newRow("one above") << SyntaxHighlighter::maximumLength + 1 << false;
}

void SyntaxHighlighterTest::sizeLimit()
{
    QFETCH(qsizetype, length);
    QFETCH(bool, coloured);
    const auto document = makeDocument();
    const QPalette palette = lightPalette();
    auto *highlighter = new SyntaxHighlighter(document.get(), palette);
    document->setPlainText(textOfLength(length));
    // characterCount() includes the final block separator, which is not part of the text.
    QCOMPARE(document->characterCount() - 1, length);

    QCOMPARE(highlighter->isColouring(), coloured);
    const QString first = blockPattern(document->firstBlock(), palette);
    QCOMPARE(first, coloured ? QStringLiteral("pkkkp.np") : QStringLiteral("........"));
    if (!coloured) {
        // Not even the base format: the view's own font and text colour show.
        QVERIFY(document->firstBlock().layout()->formats().isEmpty());
        QVERIFY(document->lastBlock().layout()->formats().isEmpty());
    }
}

// An edit across the limit changes every line's colours, and undoing it restores them.
void SyntaxHighlighterTest::crossingTheLimitWhileEditing()
{
    QPlainTextEdit edit;
    const QPalette palette = lightPalette();
    auto *highlighter = new SyntaxHighlighter(edit.document(), palette);
    const QString text = textOfLength(SyntaxHighlighter::maximumLength);
    edit.setPlainText(text);
    const QTextDocument &document = *edit.document();
    // Takes the last block but one, because the last holds only padding spaces and would read as
    // dots whether coloured or not.
    const auto firstAndLast = [&] {
        return blockPattern(document.firstBlock(), palette) + u'|'
            + blockPattern(document.findBlockByNumber(document.blockCount() - 2), palette);
    };
    const QString colouredLines = QStringLiteral("pkkkp.np|pkkkp.np");
    const QString plainLines = QStringLiteral("........|........");
    QCOMPARE(firstAndLast(), colouredLines);

    // Type in the middle, so lines on both sides of the edit are affected.
    QTextCursor cursor(document.findBlockByNumber(document.blockCount() / 2));
    cursor.movePosition(QTextCursor::EndOfBlock);
    edit.setTextCursor(cursor);
    // The text is exactly at the limit, so this one space puts it one over.
    QTest::keyClick(&edit, Qt::Key_Space);
    QVERIFY(!highlighter->isColouring());
    QCOMPARE(firstAndLast(), plainLines);

    edit.undo();
    QCOMPARE(document.characterCount() - 1, text.size());
    QVERIFY(highlighter->isColouring());
    QCOMPARE(firstAndLast(), colouredLines);

    edit.redo();
    QCOMPARE(firstAndLast(), plainLines);
    // Deletes the space that redo brought back, returning to the limit through a new edit rather
    // than through the undo history.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(firstAndLast(), colouredLines);
    // The first undo brings the space back, above the limit again; the second removes it.
    edit.undo();
    edit.undo();
    QVERIFY(document.toPlainText() == text);
    // With both edits undone nothing may remain, which also shows that switching the colours off
    // and on added no undo steps of its own.
    QVERIFY(!document.isUndoAvailable());
    QCOMPARE(firstAndLast(), colouredLines);
}

void SyntaxHighlighterTest::coloursInPalettes_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("standard light") << lightPalette();
    QTest::newRow("dark") << darkPalette();
    QTest::newRow("black on white") << makePalette(Qt::white, Qt::white, Qt::black);
    QTest::newRow("white on black") << makePalette(Qt::black, Qt::black, Qt::white);
    QTest::newRow("warm light") << makePalette(
        QColor(0xee, 0xe8, 0xd5), QColor(0xfd, 0xf6, 0xe3), QColor(0x58, 0x6e, 0x75));
    QTest::newRow("blue dark") << makePalette(
        QColor(0x07, 0x36, 0x42), QColor(0x00, 0x2b, 0x36), QColor(0x93, 0xa1, 0xa1));
    // The view draws on Base: a dark window around white fields still needs the light colours.
    QTest::newRow("dark window, light fields")
        << makePalette(QColor(0x2d, 0x2d, 0x2d), Qt::white, Qt::black);
}

void SyntaxHighlighterTest::coloursInPalettes()
{
    QFETCH(QPalette, palette);
    const QColor background = palette.color(QPalette::Base);
    QCOMPARE(SyntaxHighlighter::colour(Token::base, palette), palette.color(QPalette::Text));
    for (int a = 0; a < SyntaxHighlighter::tokenCount; ++a) {
        const QColor colour = SyntaxHighlighter::colour(static_cast<Token>(a), palette);
        QVERIFY2(contrastRatio(colour, background) >= 4.5, qPrintable(QString::number(a)));
        // Starts after `a`, so each pair is compared once; the base colour takes part as token 0.
        for (int b = a + 1; b < SyntaxHighlighter::tokenCount; ++b) {
            const QColor other = SyntaxHighlighter::colour(static_cast<Token>(b), palette);
            QVERIFY2(colourDifference(colour, other) >= 15,
                qPrintable(
                    QStringLiteral("%1 %2: %3 %4").arg(a).arg(b).arg(colour.name(), other.name())));
        }
    }
}

void SyntaxHighlighterTest::paletteChangeRecolours()
{
    const auto document = makeDocument();
    auto *highlighter = new SyntaxHighlighter(document.get(), lightPalette());
    document->setPlainText(QStringLiteral("{\"a\": [1, true, null, \"s\"]}"));
    const QString expected = QStringLiteral("pkkkp.pnp.bbbbp.zzzzp.ssspp");
    QCOMPARE(documentPattern(*document, lightPalette()), expected);

    // No text changes here, so the new colours must come from setPalette() itself. Decoding with
    // the dark palette shows any leftover colour that is not in it as '?'.
    highlighter->setPalette(darkPalette());
    QCOMPARE(documentPattern(*document, darkPalette()), expected);
}

void SyntaxHighlighterTest::font()
{
    const QFont &font = SyntaxHighlighter::font();
    // Compares addresses, not values: every call must return the same font object.
    QCOMPARE(&font, &SyntaxHighlighter::font());
    // QFontInfo describes the font that was actually found, not the one requested, so a substitute
    // for a missing family fails here.
    const QFontInfo info(font);
    QCOMPARE(info.family(), QStringLiteral("DejaVu Sans Mono"));
    QVERIFY(info.fixedPitch());
    QCOMPARE(info.pointSize(), 13);
    QCOMPARE(info.weight(), int(QFont::Normal));
}

// The view draws on Base, so the window's tone around it changes no colour: a dark window
// around white fields gets the colours of a light theme.
void SyntaxHighlighterTest::coloursFollowTheViewsBackground()
{
    const QPalette darkWindow = makePalette(QColor(0x2d, 0x2d, 0x2d), Qt::white, Qt::black);
    const QPalette lightWindow = makePalette(QColor(0xe6, 0xe6, 0xe6), Qt::white, Qt::black);
    for (int t = 0; t < SyntaxHighlighter::tokenCount; ++t) {
        const auto token = static_cast<Token>(t);
        QCOMPARE(SyntaxHighlighter::colour(token, darkWindow).name(),
            SyntaxHighlighter::colour(token, lightWindow).name());
    }
}

// Builds the QApplication that the palettes, fonts and widgets above need. The .moc include after
// it is required because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(SyntaxHighlighterTest)
#include "SyntaxHighlighterTest.moc"
