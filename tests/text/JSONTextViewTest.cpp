/*
 * Drives a text view with key, mouse, menu and input method events and checks the bytes, caret,
 * colours, pixels and gutter that result. A fixture reads a text into a document, puts a view on
 * it with an undo stack and counts the calls made for user edits, while small helpers type text
 * and look for colours or painted pixels. Offsets are bytes of UTF-8; lines and columns in
 * requests and reports count from one, and a column counts grapheme clusters. Loading a large text
 * and counting a far column finish later, through the event loop, so those results are awaited
 * with retrying checks.
 */
#include "text/JSONTextView.h"

#include "document/JSONDocument.h"
#include "platform/Background.h"
#include "platform/LongTask.h"
#include "platform/RunningTasks.h"
#include "text/TextStyle.h"

#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONParseError.h>
#include <jsoncore/JSONParser.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "../document/DocumentTestSupport.h"
#include "TextTestSupport.h"

using namespace corvid;
using namespace std::string_literals;

namespace {

// Sends the whole string in one key press and release, so several characters reach the view as a
// single edit: the row "ñ€😀" below expects one call of the callback. The key is Qt::Key_unknown,
// which leaves the event's text as the thing to insert.
void typeText(QWidget *widget, const QString &text)
{
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text, Qt::NoModifier);
}

// A document holding `text` as a freshly read file, and a view of it on a window's history.
struct Fixture
{
    explicit Fixture(const std::string &text, QSize size = {500, 300})
    {
        document.applyRead(jsoncore::JSONContent(text));
        view = std::make_unique<JSONTextView>(document, &stack, [this] { ++edits; });
        view->resize(size);
        view->show();
        // The result is kept rather than checked, because a failing QVERIFY merely returns from
        // the function it stands in: inside a constructor it would not end the test. Tests that
        // depend on a shown window check the field themselves.
        exposed = QTest::qWaitForWindowExposed(view.get());
    }

    // Asks the document instead of the view, so a comparison also covers the link between the
    // document and the view's buffer.
    std::string current() const { return document.currentText(); }

    // The order of the members matters: they are destroyed from last to first, so the view goes
    // before the document and the history it was given, and before the counter its callback
    // increments.
    JSONDocument document;
    QUndoStack stack;
    int edits = 0;
    std::unique_ptr<JSONTextView> view;
    bool exposed = false;
};

// Looks at the foreground colour and ignores where the range lies, so a match means that the line
// has some token of that colour, not which one.
bool hasColour(const QList<QTextLayout::FormatRange> &formats, const QColor &colour)
{
    return std::any_of(formats.begin(), formats.end(),
        [&](const QTextLayout::FormatRange &r) { return r.format.foreground().color() == colour; });
}

// Whether any pixel of `rect` (in the viewport) differs from the background.
bool inked(JSONTextView &view, QRect rect)
{
    // Grabbing renders the viewport as it stands, caret included when the view has the focus.
    // Several tests therefore clear the focus before they look for blank cells.
    const QImage image = view.viewport()->grab().toImage();
    const QColor background = view.palette().color(QPalette::Base);
    // Clipping keeps pixelColor() within the image. A rectangle wholly outside the viewport leaves
    // nothing to loop over and gives false, so a cell has to be in view for that result to mean
    // that it is blank.
    rect &= image.rect();
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (image.pixelColor(x, y) != background)
                return true;
        }
    }
    return false;
}

} // namespace

// Qt Test runs the private slots in turn, and a slot X that has an X_data beside it once for each
// row of that table. Every test builds its own fixture, so text, history and counters start
// afresh, but the clipboard, the focus and the thread pool belong to the process and carry over.
class JSONTextViewTest : public QObject
{
    Q_OBJECT

private slots:
    void setsUpTheView();
    void userEditsCallOnUserEditOnce_data();
    void userEditsCallOnUserEditOnce();
    void programEditsCallNothing();
    void roundTripIsByteExact_data();
    void roundTripIsByteExact();
    void returnTypesLineEndAndIndentation_data();
    void returnTypesLineEndAndIndentation();
    void typingMergesIntoOneStep();
    void controlsAreDrawnAsSymbols();
    void linesAfterAnEditDrawInPlace_data();
    void linesAfterAnEditDrawInPlace();
    void wideCharactersTakeTheirCells();
    void keysMoveTheCaret_data();
    void keysMoveTheCaret();
    void deletions_data();
    void deletions();
    void verticalMovesKeepTheCell();
    void mouseSelects();
    void dragPastTheEdgeScrolls();
    void clipboardKeepsLineEnds();
    void contextMenuInSpanish();
    void menuKeysOpenTheContextMenuAtTheCaret_data();
    void menuKeysOpenTheContextMenuAtTheCaret();
    void goToActsOncePerRequest();
    void goToPlacesTheCaret_data();
    void goToPlacesTheCaret();
    void caretReportsLineAndColumn();
    void caretColumnAgreesWithTheParser();
    void goToLandsOnTheParseError_data();
    void goToLandsOnTheParseError();
    void parseErrorMark_data();
    void parseErrorMark();
    void gutterNumbersTheVisibleLines();
    void gutterWidthFollowsTheDigits_data();
    void gutterWidthFollowsTheDigits();
    void gutterColours();
    void paletteChangeRecolours();
    void longLineKeepsPositionsAndTyping();
    void longLineDrawsBothEnds();
    void longLineScrollsInPlace();
    void inputMethodPreeditThenCommit();
    void busyAndLoadingAreReadOnly();
    void largeTextLoadsOffTheGuiThread();
    void destructionWhileLoading();
    void contentReplacedWhileLoading();
};

void JSONTextViewTest::setsUpTheView()
{
    Fixture f("{\n  \"a\": 1\n}");
    QVERIFY(f.exposed);
    // The document points at the view's own buffer, not at a copy, which is why edits in the view
    // show up in the document's current text without a further step.
    QCOMPARE(f.document.textBuffer(), &f.view->buffer());
    QCOMPARE(f.view->text().text(), "{\n  \"a\": 1\n}"s);
    QVERIFY(!f.document.isTextBufferEdited());
    QCOMPARE(f.view->caretOffset(), 0u);
    QVERIFY(!f.view->isLoading());
    QCOMPARE(f.view->textFont().family(), textFont().family());
    QTRY_VERIFY(f.view->hasFocus());
    QVERIFY(hasColour(f.view->displayedFormats(1), tokenColour(TokenKind::key, f.view->palette())));
    QVERIFY(
        hasColour(f.view->displayedFormats(1), tokenColour(TokenKind::number, f.view->palette())));

    // The gutter sits beside the viewport, sized for two digits, and the text starts at the insets.
    QWidget *gutter = f.view->gutter();
    // The gutter's geometry is relative to the view, so the viewport's rectangle is mapped to the
    // view as well before the two are compared. QRect::right() is the last column inside the
    // rectangle, hence the + 1 for a neighbour that touches it.
    const QRect viewport(
        f.view->viewport()->mapTo(f.view.get(), QPoint(0, 0)), f.view->viewport()->size());
    QCOMPARE(gutter->geometry().right() + 1, viewport.left());
    QCOMPARE(gutter->width(), f.view->gutterWidth());
    QFont small(QStringLiteral("DejaVu Sans Mono"));
    small.setPointSizeF(11);
    // The width is two digits of the 11 point gutter font plus 16 pixels, rounded up. Two digits
    // are the minimum, although this text has three lines.
    QCOMPARE(gutter->width(),
        int(std::ceil(2 * QFontMetricsF(small).horizontalAdvance(QLatin1Char('8')) + 16)));
    const QRect first = f.view->characterRect(0);
    QCOMPARE(first.left(), JSONTextView::horizontalInset);
    QCOMPARE(first.top(), JSONTextView::verticalInset);
    // Offset 4 is the quote on the second line: the brace and the line feed take offsets 0 and 1,
    // the two spaces 2 and 3. It therefore stands two cells to the right of offset 0.
    QCOMPARE(f.view->characterRect(4).left() - first.left(), qRound(2 * f.view->cellWidth()));
}

void JSONTextViewTest::userEditsCallOnUserEditOnce_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<std::string>("expected");
    QTest::newRow("ASCII key") << "a"
                               << "[1a,\n2]"s;
    QTest::newRow("non-ASCII text") << "ñ€😀"
                                    << "[1ñ€😀,\n2]"s;
    QTest::newRow("Backspace") << "backspace"
                               << "[,\n2]"s;
    QTest::newRow("Delete") << "delete"
                            << "[1\n2]"s;
    QTest::newRow("Return") << "return"
                            << "[1\n,\n2]"s;
    QTest::newRow("Tab") << "tab"
                         << "[1\t,\n2]"s;
    QTest::newRow("replacing a selection") << "replace"
                                           << "[7,\n2]"s;
    QTest::newRow("undo of typing") << "undo"
                                    << "[1,\n2]"s;
}

// Each action starts with the caret at offset 2, between "1" and the comma, and has to cause
// exactly one callback, one textChanged signal and a document marked as edited.
void JSONTextViewTest::userEditsCallOnUserEditOnce()
{
    QFETCH(QString, action);
    QFETCH(std::string, expected);
    Fixture f("[1,\n2]");
    std::size_t changes = 0;
    connect(f.view.get(), &JSONTextView::textChanged, this, [&] { ++changes; });
    f.view->setSelection(2, 2);
    if (action == "backspace") {
        QTest::keyClick(f.view.get(), Qt::Key_Backspace);
    } else if (action == "delete") {
        QTest::keyClick(f.view.get(), Qt::Key_Delete);
    } else if (action == "return") {
        QTest::keyClick(f.view.get(), Qt::Key_Return);
    } else if (action == "tab") {
        QTest::keyClick(f.view.get(), Qt::Key_Tab);
    } else if (action == "replace") {
        // Selects the "1" alone, so the typed 7 takes its place. Removing and inserting count
        // together as one edit, not two.
        f.view->setSelection(1, 2);
        QTest::keyClick(f.view.get(), Qt::Key_7);
    } else if (action == "undo") {
        QTest::keyClick(f.view.get(), Qt::Key_A);
        QCOMPARE(f.edits, 1);
        // The typing that gives undo something to do has already raised both counters and the
        // edited mark. They are reset so that the checks at the end measure the undo alone, which
        // counts as a user edit like the others.
        f.edits = 0;
        changes = 0;
        f.document.setTextBufferEdited(false);
        QTest::keyClick(f.view.get(), Qt::Key_Z, Qt::ControlModifier);
    } else if (action == "a") {
        QTest::keyClick(f.view.get(), Qt::Key_A);
    } else {
        typeText(f.view.get(), action);
    }
    QCOMPARE(f.current(), expected);
    QCOMPARE(f.edits, 1);
    QCOMPARE(changes, 1u);
    QVERIFY(f.document.isTextBufferEdited());
}

// Text set through the buffer by the program must leave the callback and the edited mark alone,
// while colours and gutter still follow. The key press at the end shows that the callback still
// works for the user afterwards.
void JSONTextViewTest::programEditsCallNothing()
{
    Fixture f("[1,2]");
    std::string pretty = "[\n";
    for (int i = 0; i < 150; ++i)
        pretty += "  " + std::to_string(i) + ",\n";
    pretty += "  150\n]";
    const int narrow = f.view->gutterWidth();
    f.view->buffer().replaceAll(pretty);
    QCOMPARE(f.edits, 0);
    QVERIFY(!f.document.isTextBufferEdited());
    QCOMPARE(f.current(), pretty);
    // The opening bracket, the 150 lines ending in a comma, the line with 150 and the closing
    // bracket make 153 lines. That takes three digits where the first text needed the minimum of
    // two, so the gutter has to grow.
    QCOMPARE(f.view->text().lineCount(), 153u);
    QVERIFY(f.view->gutterWidth() > narrow);
    QCOMPARE(f.view->gutter()->width(), f.view->gutterWidth());
    QVERIFY(
        hasColour(f.view->displayedFormats(1), tokenColour(TokenKind::number, f.view->palette())));
    QTest::keyClick(f.view.get(), Qt::Key_Space);
    QCOMPARE(f.edits, 1);
}

void JSONTextViewTest::roundTripIsByteExact_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QString>("typed");
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF[1]"s
                                     << "é";
    QTest::newRow("mixed line ends") << "[1,\r\n2,\n3,\r4]"s
                                     << "x";
    // The s suffix builds the string with its full length, so the zero byte in the middle does not
    // end it.
    QTest::newRow("NUL") << "[\"a\0b\"]"s
                         << "ñ";
    // The literal is split because a hexadecimal escape takes as many hex digits as follow it:
    // joined, the "1" would become part of \xA0. The line separator row is split before its "b"
    // for the same reason.
    QTest::newRow("no-break space") << "{\"a\":\xC2\xA0"
                                       "1}"s
                                    << " ";
    QTest::newRow("emoji") << "[\"😀👍🏽\"]"s
                           << "😀";
    QTest::newRow("line separator") << "[\"a\xE2\x80\xA8"
                                       "b\"]"s
                                    << "z";
}

void JSONTextViewTest::roundTripIsByteExact()
{
    QFETCH(std::string, text);
    QFETCH(QString, typed);
    Fixture f(text);
    QCOMPARE(f.current(), text);
    QCOMPARE(*f.view->buffer().image()->bytes(), text);
    // Open as read, unchanged: the image shares the content's bytes.
    QCOMPARE(f.view->buffer().image()->bytes().get(), f.document.content().sharedText().get());

    // The caret goes before the last byte, the closing bracket or brace, so the typed text lands
    // after the unusual bytes of the row and both sides of it have to survive.
    const std::size_t at = text.size() - 1;
    f.view->setSelection(at, at);
    typeText(f.view.get(), typed);
    const QByteArray bytes = typed.toUtf8();
    std::string expected = text;
    expected.insert(at, bytes.constData(), std::size_t(bytes.size()));
    QCOMPARE(f.current(), expected);
    QCOMPARE(*f.view->buffer().image()->bytes(), expected);
    QCOMPARE(f.document.snapshot().text().value_or(""), expected);

    // Adds a second step at the other end of the text. Undoing both must give the bytes as read,
    // and a single redo brings back the typing but not the deletion, which is why the result is
    // the expected text again.
    f.view->setSelection(0, 0);
    QTest::keyClick(f.view.get(), Qt::Key_Delete);
    while (f.stack.canUndo())
        f.stack.undo();
    QCOMPARE(f.current(), text);
    f.stack.redo();
    QCOMPARE(f.current(), expected);
}

void JSONTextViewTest::returnTypesLineEndAndIndentation_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<std::string>("expected");
    QTest::newRow("no line end: LF") << "[1]"s << 2 << "[1\n]"s;
    // Two line ends are CR LF and one is LF, so Return types CR LF even though the text holds both
    // kinds. In the next row LF is ahead by two to one.
    QTest::newRow("mostly CR LF") << "[\r\n1,\r\n2\n]"s << 4 << "[\r\n1\r\n,\r\n2\n]"s;
    QTest::newRow("mostly LF") << "[\n1,\n2\r\n]"s << 3 << "[\n1\n,\n2\r\n]"s;
    QTest::newRow("indentation kept") << "{\n  \t\"a\": 1\n}"s << 11 << "{\n  \t\"a\": 1\n  \t\n}"s;
    // Two of the four spaces stand before the caret, and those two are what the new line copies.
    // With the two that were after the caret, the "1" ends up behind four spaces as before.
    QTest::newRow("caret inside the indentation") << "{\n    1\n}"s << 4 << "{\n  \n    1\n}"s;
}

void JSONTextViewTest::returnTypesLineEndAndIndentation()
{
    QFETCH(std::string, text);
    QFETCH(int, caret);
    QFETCH(std::string, expected);
    Fixture f(text);
    f.view->setSelection(std::size_t(caret), std::size_t(caret));
    QTest::keyClick(f.view.get(), Qt::Key_Return);
    QCOMPARE(f.current(), expected);
    // What follows the caret is unchanged, so the caret must be as far from the end as it was. In
    // the first row one byte of three followed it, and in the result of four bytes it has to be at
    // 3.
    QCOMPARE(f.view->caretOffset(), expected.size() - (text.size() - std::size_t(caret)));
}

// Consecutive typing shares one history step, labelled with the text the user sees in the undo
// menu. The rest of the test fixes what ends such a run.
void JSONTextViewTest::typingMergesIntoOneStep()
{
    Fixture f("[]");
    f.view->setSelection(1, 1);
    typeText(f.view.get(), QStringLiteral("1"));
    typeText(f.view.get(), QStringLiteral("2"));
    typeText(f.view.get(), QStringLiteral("3"));
    QCOMPARE(f.stack.count(), 1);
    QCOMPARE(f.stack.text(0), QStringLiteral("Escritura"));
    // A caret jump, then Return, each start a step of their own.
    f.view->setSelection(1, 1);
    typeText(f.view.get(), QStringLiteral("0"));
    QTest::keyClick(f.view.get(), Qt::Key_Return);
    typeText(f.view.get(), QStringLiteral("9"));
    QCOMPARE(f.current(), "[0\n9123]"s);
    // The four steps are "123", the "0" after the caret jump, the Return, and the "9" after it.
    // Typing does not merge into the Return before it, so the first undo removes the "9" alone and
    // leaves the caret at 3, after the line feed.
    QCOMPARE(f.stack.count(), 4);
    f.stack.undo();
    QCOMPARE(f.current(), "[0\n123]"s);
    QCOMPARE(f.view->caretOffset(), 3u);
    f.stack.undo();
    f.stack.undo();
    QCOMPARE(f.current(), "[123]"s);
    f.stack.undo();
    QCOMPARE(f.current(), "[]"s);
    QCOMPARE(f.view->caretOffset(), 1u);
}

void JSONTextViewTest::controlsAreDrawnAsSymbols()
{
    // The offsets used below are: tab 3, U+0001 5, DEL 6, U+0085 7, U+2028 9, U+2029 12 and the CR
    // 17. The last four code points take more than one byte or belong to a line end, yet none but
    // the LF at 18 starts a new line.
    Fixture f("[\"a\tb\x01\x7f\xC2\x85\xE2\x80\xA8\xE2\x80\xA9\"]\r\n1"s);
    QCOMPARE(
        f.view->displayedText(0), QStringLiteral("[\"a b\u2401\u2421\u2426\u2424\u00b6\"]\u240d"));
    QCOMPARE(f.view->text().lineCount(), 2u);
    // Drawn, in the font's pictures or by hand where it has none, the tab's cells left blank.
    f.view->clearFocus();
    for (const std::size_t control : {5, 6, 7, 9, 17})
        QVERIFY2(
            inked(*f.view, f.view->characterRect(control)), qPrintable(QString::number(control)));
    QVERIFY(!inked(*f.view, f.view->characterRect(3)));
    // A tab reaches the next stop of four cells: from cell 3, one cell.
    QCOMPARE(f.view->characterRect(4).left() - f.view->characterRect(3).left(),
        qRound(f.view->cellWidth()));
    QCOMPARE(f.view->characterRect(5).left() - f.view->characterRect(0).left(),
        qRound(5 * f.view->cellWidth()));
    Fixture tabs("\t\t1");
    // Both tabs stand at a multiple of four, so each takes the full four cells and the "1" follows
    // eight blanks.
    QCOMPARE(tabs.view->displayedText(0), QStringLiteral("        1"));
    QCOMPARE(tabs.view->characterRect(2).left() - tabs.view->characterRect(0).left(),
        qRound(8 * tabs.view->cellWidth()));
}

void JSONTextViewTest::linesAfterAnEditDrawInPlace_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("a character") << "a";
    QTest::newRow("a wide character") << "中";
    QTest::newRow("a line end") << "\n";
}

// Guards against drawings of unchanged lines being reused at a stale place: a glyph shifted by a
// cell would leave its own cell blank or put ink into the blank one before it.
void JSONTextViewTest::linesAfterAnEditDrawInPlace()
{
    // Drawn once, then an earlier line grows: the later lines' glyphs stay on their cells.
    QFETCH(QString, typed);
    Fixture f("[1,\n  X,\n  Y]");
    QVERIFY(f.exposed);
    (void)f.view->viewport()->grab();
    // The edit goes into the first line, after the earlier grab has drawn all three. X and Y are
    // searched for afterwards because the inserted text moves their offsets by one byte, or by
    // three for the wide character.
    f.view->setSelection(1, 1);
    if (typed == "\n")
        QTest::keyClick(f.view.get(), Qt::Key_Return);
    else
        typeText(f.view.get(), typed);
    f.view->clearFocus(); // no caret in the picture
    for (const char letter : {'X', 'Y'}) {
        const std::size_t at = f.view->text().text().find(letter);
        QVERIFY(inked(*f.view, f.view->characterRect(at)));
        QVERIFY(!inked(*f.view, f.view->characterRect(at - 1)));
    }
}

// Whatever the fallback font's advance, what follows a wide character is drawn on its cells.
void JSONTextViewTest::wideCharactersTakeTheirCells()
{
    Fixture f("[\"中文字符X    \", \"é\xE2\x80\x8Bz    \"]");
    f.view->clearFocus();
    const std::string &text = f.view->text().text();
    const std::size_t x = text.find('X');
    // The four ideographs between offset 2 and the X take two cells each, hence eight. The blank
    // after the X shows that its glyph does not spill over or sit further right than its rectangle
    // says.
    QCOMPARE(f.view->characterRect(x).left() - f.view->characterRect(2).left(),
        qRound(8 * f.view->cellWidth()));
    QVERIFY(inked(*f.view, f.view->characterRect(x)));
    QVERIFY(!inked(*f.view, f.view->characterRect(x + 1)));
    // A zero-width space takes no cell.
    const std::size_t z = text.find('z');
    // Five bytes before the z is the é: two bytes for it and three for the zero-width space. One
    // cell between them means that the space added nothing, with less than a pixel left for
    // rounding.
    const int step = f.view->characterRect(z).left() - f.view->characterRect(z - 5).left();
    QVERIFY(std::abs(step - f.view->cellWidth()) < 1);
    QVERIFY(inked(*f.view, f.view->characterRect(z)));
    QVERIFY(!inked(*f.view, f.view->characterRect(z + 1)));
}

void JSONTextViewTest::keysMoveTheCaret_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    // The clusters take 3, 4, 8 and 1 bytes, so their boundaries are at 0, 3, 7, 15 and 16. An
    // arrow key must jump between these offsets and not stop at a code point inside a cluster.
    const std::string clusters = "e\xCC\x81😀👍🏽x"s; // e + U+0301, emoji, emoji + skin tone
    QTest::newRow("right over a combining mark")
        << clusters << 0 << int(Qt::Key_Right) << none << 3 << 3;
    QTest::newRow("right over an emoji") << clusters << 3 << int(Qt::Key_Right) << none << 7 << 7;
    QTest::newRow("right over a modified emoji")
        << clusters << 7 << int(Qt::Key_Right) << none << 15 << 15;
    QTest::newRow("left over a modified emoji")
        << clusters << 15 << int(Qt::Key_Left) << none << 7 << 7;
    QTest::newRow("shift extends") << clusters << 0 << int(Qt::Key_Right) << shift << 0 << 3;
    QTest::newRow("right past the line end")
        << "ab\ncd"s << 2 << int(Qt::Key_Right) << none << 3 << 3;
    QTest::newRow("left past the line start")
        << "ab\ncd"s << 3 << int(Qt::Key_Left) << none << 2 << 2;
    // Ctrl+Right stops at the end of the word, offset 6, not at the start of the next one.
    // Ctrl+Left goes from inside "beta" to its start at 7.
    QTest::newRow("word right") << "\"alpha beta\""s << 1 << int(Qt::Key_Right) << ctrl << 6 << 6;
    QTest::newRow("word left") << "\"alpha beta\""s << 9 << int(Qt::Key_Left) << ctrl << 7 << 7;
    QTest::newRow("end of line") << "abc\ndef"s << 1 << int(Qt::Key_End) << none << 3 << 3;
    QTest::newRow("home of line") << "abc\ndef"s << 6 << int(Qt::Key_Home) << none << 4 << 4;
    QTest::newRow("end of text") << "abc\ndef"s << 1 << int(Qt::Key_End) << ctrl << 7 << 7;
    QTest::newRow("start of text, extending")
        << "abc\ndef"s << 5 << int(Qt::Key_Home) << (ctrl | shift) << 5 << 0;
    QTest::newRow("select all") << "abc\ndef"s << 2 << int(Qt::Key_A) << ctrl << 0 << 7;
}

// Without Shift a move takes the anchor along with the caret; with Shift the anchor stays at the
// starting offset. Comparing both offsets tells the two apart.
void JSONTextViewTest::keysMoveTheCaret()
{
    QFETCH(std::string, text);
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    Fixture f(text);
    f.view->setSelection(std::size_t(from), std::size_t(from));
    QTest::keyClick(f.view.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(f.view->anchorOffset(), std::size_t(anchor));
    QCOMPARE(f.view->caretOffset(), std::size_t(caret));
}

void JSONTextViewTest::deletions_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<std::string>("expected");
    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    const std::string clusters = "e\xCC\x81😀👍🏽x"s;
    QTest::newRow("backspace: a cluster")
        << clusters << 15 << int(Qt::Key_Backspace) << none << "e\xCC\x81😀x"s;
    QTest::newRow("delete: a cluster")
        << clusters << 0 << int(Qt::Key_Delete) << none << "😀👍🏽x"s;
    // Backspace takes the LF and leaves the CR, unlike a cluster, which goes as a whole: "a\r\nb"
    // becomes "a\rb", a single line.
    QTest::newRow("backspace at a line start: the line end")
        << "a\r\nb"s << 3 << int(Qt::Key_Backspace) << none << "a\rb"s;
    QTest::newRow("ctrl+backspace: a word")
        << "\"alpha beta\""s << 11 << int(Qt::Key_Backspace) << ctrl << "\"alpha \""s;
    QTest::newRow("ctrl+delete: a word")
        << "\"alpha beta\""s << 1 << int(Qt::Key_Delete) << ctrl << "\" beta\""s;
}

void JSONTextViewTest::deletions()
{
    QFETCH(std::string, text);
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(std::string, expected);
    Fixture f(text);
    f.view->setSelection(std::size_t(from), std::size_t(from));
    QTest::keyClick(f.view.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(f.current(), expected);
    QCOMPARE(f.edits, 1);
    // Undo has to restore the caret too, not just the bytes: it returns to where it was before the
    // key, also where the deletion had moved it back.
    f.stack.undo();
    QCOMPARE(f.current(), text);
    QCOMPARE(f.view->caretOffset(), std::size_t(from));
}

void JSONTextViewTest::verticalMovesKeepTheCell()
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += i % 2 ? "ab\n" : "abcdefgh\n";
    // The lines alternate between 9 and 3 bytes with their line feeds, so the first three start at
    // 0, 9 and 12. The expected offsets below are such a start plus a cell.
    Fixture f(text);
    f.view->setSelection(6, 6); // line 1, cell 6
    QTest::keyClick(f.view.get(), Qt::Key_Down);
    // The caret is held at the end of the short line, but the wanted cell stays 6 and applies
    // again on the next longer line. Taking the cell from the caret's new place would lose it.
    QCOMPARE(f.view->caretOffset(), 9u + 2); // "ab" has no cell 6: its end
    QTest::keyClick(f.view.get(), Qt::Key_Down);
    QCOMPARE(f.view->caretOffset(), 12u + 6); // back to cell 6
    QTest::keyClick(f.view.get(), Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(f.view->anchorOffset(), 18u);
    QCOMPARE(f.view->caretOffset(), 11u);

    // A page down moves by a page of lines and scrolls with it.
    f.view->setSelection(0, 0);
    QTest::keyClick(f.view.get(), Qt::Key_PageDown);
    const std::size_t page = f.view->visibleLineCount();
    QCOMPARE(f.view->text().lineOf(f.view->caretOffset()), page);
    QVERIFY(f.view->firstVisibleLine() > 0);
    QTest::keyClick(f.view.get(), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(f.view->caretOffset(), text.size());
    const auto [first, last] = f.view->visibleRange();
    QVERIFY(first <= text.size() && last == text.size());
}

void JSONTextViewTest::mouseSelects()
{
    Fixture f("[\"alpha\", \"beta\"]\n[2]");
    QWidget *port = f.view->viewport();
    const QPoint inAlpha = f.view->characterRect(4).center();
    QTest::mouseClick(port, Qt::LeftButton, {}, inAlpha);
    QCOMPARE(f.view->caretOffset(), f.view->offsetAt(inAlpha));
    // The centre of a character lies between two caret places, and rounding decides which one the
    // click picks. The checks that follow use offsetAt() for the same point instead of a fixed
    // number.
    QVERIFY(f.view->caretOffset() == 4 || f.view->caretOffset() == 5);

    // A point one pixel inside the left edge is clearly nearer to the character's start, so the
    // offset is exactly 12. The Shift click moves the caret and keeps the anchor of the first
    // click.
    QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier,
        f.view->characterRect(12).topLeft() + QPoint(1, 2));
    QCOMPARE(f.view->anchorOffset(), f.view->offsetAt(inAlpha));
    QCOMPARE(f.view->caretOffset(), 12u);

    QTest::mouseDClick(port, Qt::LeftButton, {}, inAlpha);
    // The word "alpha" covers offsets 2 to 7. The smaller and larger ends are compared because the
    // test does not fix which of them is the anchor.
    QCOMPARE(std::min(f.view->anchorOffset(), f.view->caretOffset()), 2u);
    QCOMPARE(std::max(f.view->anchorOffset(), f.view->caretOffset()), 7u);
    QTest::mouseClick(port, Qt::LeftButton, {}, inAlpha); // the third click: the line
    QCOMPARE(f.view->anchorOffset(), 0u);
    // The line is selected with its line feed: that is at 17, so the caret ends at 18, the start
    // of the second line.
    QCOMPARE(f.view->caretOffset(), 18u);

    QTest::mousePress(port, Qt::LeftButton, {}, f.view->characterRect(1).topLeft() + QPoint(1, 2));
    QTest::mouseMove(port, f.view->characterRect(20).topLeft() + QPoint(1, 2));
    QTest::mouseRelease(
        port, Qt::LeftButton, {}, f.view->characterRect(20).topLeft() + QPoint(1, 2));
    QCOMPARE(f.view->anchorOffset(), 1u);
    QCOMPARE(f.view->caretOffset(), 20u);
}

void JSONTextViewTest::dragPastTheEdgeScrolls()
{
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "[1, 2],\n";
    Fixture f(text, {400, 200});
    QWidget *port = f.view->viewport();
    const QPoint start = f.view->characterRect(1).topLeft() + QPoint(1, 2);
    QTest::mousePress(port, Qt::LeftButton, {}, start);
    // The event is built by hand to carry a point 30 pixels below the viewport together with the
    // held left button. It is sent once, so the scrolling awaited next has to go on without
    // further mouse moves.
    QMouseEvent below(QEvent::MouseMove, QPointF(start.x(), port->height() + 30),
        port->mapToGlobal(QPointF(start.x(), port->height() + 30)), Qt::NoButton, Qt::LeftButton,
        Qt::NoModifier);
    QApplication::sendEvent(port, &below);
    QTRY_VERIFY(f.view->firstVisibleLine() >= 3);
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(start.x(), port->height() - 2));
    // The first visible line is noted after the release and compared again 150 ms later, which
    // would reveal scrolling that outlives the button. The anchor must still be where the drag
    // began.
    const std::size_t scrolled = f.view->firstVisibleLine();
    QTest::qWait(150); // released: no more scrolling
    QCOMPARE(f.view->firstVisibleLine(), scrolled);
    QCOMPARE(f.view->anchorOffset(), 1u);
    QVERIFY(f.view->text().lineOf(f.view->caretOffset()) >= scrolled);
}

void JSONTextViewTest::clipboardKeepsLineEnds()
{
    Fixture f("[1,\r\n2,\n3]");
    // Offsets 1 to 8 hold seven bytes with one CR LF and one LF. Pasted at 2 they put the caret at
    // 9, and both line ends must come back as they were instead of being made alike.
    f.view->setSelection(1, 8);
    QTest::keyClick(f.view.get(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1,\r\n2,\n"));
    QTest::keyClick(f.view.get(), Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(f.current(), "[3]"s);
    f.view->setSelection(2, 2);
    QTest::keyClick(f.view.get(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.current(), "[31,\r\n2,\n]"s);
    QCOMPARE(f.view->caretOffset(), 9u);
    // Cutting and pasting count as edits, copying does not.
    QCOMPARE(f.edits, 2);
}

void JSONTextViewTest::contextMenuInSpanish()
{
    Fixture f("[1]");
    f.view->setSelection(1, 2);
    QStringList texts;
    // The timer is set before the event is sent because the menu must be handled while it is open:
    // the texts are compared straight after sendEvent(), so the callback has to run, and close the
    // menu, before that call returns.
    QTimer::singleShot(0, f.view.get(), [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator())
                texts << action->text();
        }
        // The index counts separators too, which the list of texts leaves out, so it is not the
        // entry's place in that list. The selected "1" is what the action removes.
        QAction *remove = menu->actions().value(6);
        QVERIFY(remove && remove->isEnabled());
        remove->trigger();
        menu->close();
    });
    QContextMenuEvent event(
        QContextMenuEvent::Mouse, QPoint(10, 10), f.view->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(f.view->viewport(), &event);
    QCOMPARE(texts,
        QStringList({"&Deshacer", "&Rehacer", "Cor&tar", "&Copiar", "&Pegar", "&Eliminar",
            "&Seleccionar todo"}));
    QCOMPARE(f.current(), "[]"s);
}

void JSONTextViewTest::menuKeysOpenTheContextMenuAtTheCaret_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Menu") << int(Qt::Key_Menu) << int(Qt::NoModifier);
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
}

void JSONTextViewTest::menuKeysOpenTheContextMenuAtTheCaret()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Fixture f("[1,\n 22,\n 333]");
    f.view->setSelection(9, 9);
    std::optional<QPoint> shownAt;
    QTimer::singleShot(0, f.view.get(), [&] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            // The position is read before closing and kept in an optional, so a key that opens no
            // menu fails at the check below instead of comparing a default point.
            shownAt = menu->pos();
            menu->close();
        }
    });
    QTest::keyClick(f.view.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(shownAt);
    QCOMPARE(*shownAt, f.view->viewport()->mapToGlobal(f.view->characterRect(9).bottomLeft()));
    QCOMPARE(f.current(), "[1,\n 22,\n 333]"s);
}

// A request is recognised as itself and not by its numbers: the same object passed twice moves the
// caret once, while a new one with equal line and column moves it again. Without this, repeated
// delivery of an old request would pull the caret away from the user.
void JSONTextViewTest::goToActsOncePerRequest()
{
    Fixture f("[1,\n2,\n3]");
    const TextLocation target {.line = 2, .column = 2};
    f.view->goTo(target);
    QCOMPARE(f.view->caretOffset(), 5u);
    QVERIFY(f.view->isShowingIndicator());
    QCOMPARE(f.view->lastGoTo(), target);
    f.view->setSelection(0, 0);
    f.view->goTo(target); // the same request again: nothing
    QCOMPARE(f.view->caretOffset(), 0u);
    f.view->goTo(TextLocation {.line = 2, .column = 2}); // a new one
    QCOMPARE(f.view->caretOffset(), 5u);
    QTRY_VERIFY_WITH_TIMEOUT(!f.view->isShowingIndicator(), 3000);
}

// Lines and columns outside the text are brought into range rather than refused. Below one they
// count as one, and a line past the end means the last line. A column past a line's content gives
// the offset after its line feed, or the end of the text on the last line.
void JSONTextViewTest::goToPlacesTheCaret_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("offset");
    QTest::newRow("start") << "[1,\n2]"s << 1 << 1 << 0;
    QTest::newRow("second line") << "[1,\n2]"s << 2 << 2 << 5;
    // The first line's feed is at 3, so a column past it gives 4, which is already the start of
    // the second line.
    QTest::newRow("past the content: after the line feed") << "[1,\n2]"s << 1 << 9 << 4;
    QTest::newRow("past the last line") << "[1,\n2]"s << 7 << 1 << 4;
    QTest::newRow("line 0 is the first") << "[1,\n2]"s << 0 << 2 << 1;
    QTest::newRow("clusters, not code points") << "[\"e\xCC\x81x\"]"s << 1 << 4 << 5;
    QTest::newRow("a lone CR is content") << "[1,\r2]"s << 1 << 5 << 4;
    QTest::newRow("CR LF is one line end") << "[1,\r\n2]"s << 2 << 1 << 5;
    const int huge = std::numeric_limits<int>::max();
    const int tiny = std::numeric_limits<int>::min();
    QTest::newRow("extreme line and column") << "a\nb\nc"s << huge << huge << 5;
    QTest::newRow("most negative") << "a\nb\nc"s << tiny << tiny << 0;
    QTest::newRow("column past the last line") << "a\nb\nc"s << 3 << 9 << 5;
    QTest::newRow("negative column") << "a\nb\nc"s << 2 << -7 << 2;
    // The CR and the LF of a pair each have a column of their own here: after "ab" the CR is
    // column 3 and the LF column 4, at offset 3. Column 9 is past both and gives 4.
    QTest::newRow("a CR before its LF is a character") << "ab\r\ncd"s << 1 << 4 << 3;
    QTest::newRow("CR LF, past the end") << "ab\r\ncd"s << 1 << 9 << 4;
    QTest::newRow("lone CRs start no line") << "a\rb\rc"s << 3 << 1 << 0;
    QTest::newRow("LF then CR") << "\n\rx"s << 2 << 3 << 3;
    QTest::newRow("U+2028 starts no line") << "a\xE2\x80\xA8"
                                              "b\nc"s
                                           << 2 << 1 << 6;
    QTest::newRow("U+0085 starts no line") << "a\xC2\x85"
                                              "b"s
                                           << 2 << 1 << 0;
    QTest::newRow("empty") << ""s << 7 << 7 << 0;
    QTest::newRow("final newline, past the last") << "a\n"s << 5 << 3 << 2;
    QTest::newRow("skin tone") << "👍🏽x"s << 1 << 2 << 8;
    // Three emoji of four bytes and two joiners of three make one cluster of 18 bytes, so the
    // second column is at 18.
    QTest::newRow("family") << "👨‍👩‍👧y"s << 1 << 2 << 18;
    QTest::newRow("flags") << "🇪🇸🇫🇷"s << 1 << 2 << 8;
    // A cluster of 500 marks, and many clusters on one line.
    std::string marks = "a";
    for (int i = 0; i < 500; ++i)
        marks += "\xCC\x81";
    // The letter and its 500 marks of two bytes are a single cluster of 1001 bytes, so column 2 is
    // the "b" behind them.
    QTest::newRow("a long cluster") << marks + "b" << 1 << 2 << 1001;
    QTest::newRow("after a long cluster") << marks + "b" << 1 << 3 << 1002;
    std::string pairs;
    for (int i = 0; i < 30000; ++i)
        pairs += "e\xCC\x81";
    pairs += "\nz";
    // Each cluster takes three bytes, so column 25001 has 25000 of them before it and lies at
    // 75000. The line feed is at 90000 and is column 30001; one column more ends up behind it at
    // 90001.
    QTest::newRow("many clusters") << pairs << 1 << 25001 << 75000;
    QTest::newRow("many clusters, past the end") << pairs << 1 << 30002 << 90001;
}

void JSONTextViewTest::goToPlacesTheCaret()
{
    QFETCH(std::string, text);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(int, offset);
    Fixture f(text);
    f.view->goTo(TextLocation {.line = line, .column = column});
    QCOMPARE(f.view->caretOffset(), std::size_t(offset));
    QCOMPARE(f.view->anchorOffset(), std::size_t(offset));
}

void JSONTextViewTest::caretReportsLineAndColumn()
{
    // A caret far along a long line is counted over several passes.
    std::string text = "[\n\"";
    text += std::string(3 * JSONTextView::caretBudget, 'a');
    text += "e\xCC\x81😀x\"]";
    Fixture f(text);
    int moves = 0;
    f.view->setOnCaretMove([&] { ++moves; });
    QCOMPARE(f.view->caret(), (LineColumn {1, 1}));
    // Three bytes follow this place: the "x", the quote and the bracket. Before it on the line
    // stand the opening quote, the run of letters, the accented "e" and the emoji, which makes
    // three clusters besides the run and so column 3 * caretBudget + 4.
    const std::size_t far = text.size() - 3; // before "x"
    f.view->setSelection(far, far);
    QTRY_COMPARE(f.view->caret(), (LineColumn {2, qint64(3 * JSONTextView::caretBudget) + 4}));
    // The listener hears of the finished position once, not once for each pass of the count.
    QCOMPARE(moves, 1);
    QTest::keyClick(f.view.get(), Qt::Key_Left);
    QTRY_COMPARE(f.view->caret(), (LineColumn {2, qint64(3 * JSONTextView::caretBudget) + 3}));
    QTest::keyClick(f.view.get(), Qt::Key_Home);
    QTRY_COMPARE(f.view->caret(), (LineColumn {2, 1}));
}

// The status bar's column is the parse error's: at every kind of cluster, in any order of moves,
// far along a line counted over several passes, and again after edits.
void JSONTextViewTest::caretColumnAgreesWithTheParser()
{
    const char *pieces[] = {"\"abc\": 123, ", "e\xCC\x81\xCC\x82", "👨‍👩‍👧", "🇪🇸🇫",
        "👍🏽", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", "\r\xE2\x80\xA8", "日本語 ", "\t\x01",
        // A vowel sign, a space and an emoji: Qt's own boundary finder cuts the emoji's
        // surrogate pair there, the parser's rules do not.
        "\xE0\xA5\x80 \xF0\x9F\x8E\x89 "};
    std::string text = "[\n";
    // Stepping by 7 through ten pieces visits all of them before repeating, since 7 and 10 have no
    // common factor. No piece holds a line feed, so everything after the first one is a single
    // line, several budgets long.
    for (int i = 0; text.size() < 3 * JSONTextView::caretBudget; ++i)
        text += pieces[(i * 7) % std::size(pieces)];
    Fixture f(text);
    QTRY_VERIFY(!f.view->isLoading());
    // Reads the view's text at the time of the call, so the same function gives the expected
    // position after the edits further down as well.
    const auto model = [&](std::size_t offset) {
        const auto error = jsoncore::JSONParseError::at(f.view->text().text(), offset, "x");
        return LineColumn {error.line, error.column};
    };
    // The fixed seed gives the same offsets in each run, so a failure can be repeated.
    QRandomGenerator random(12);
    for (int i = 0; i < 40; ++i) {
        std::size_t at = 2 + random.bounded(quint32(text.size() - 2));
        // Bytes of the form 10xxxxxx continue a UTF-8 sequence. Moving past them puts the caret at
        // the start of a code point, which may still be inside a cluster.
        while ((static_cast<unsigned char>(f.view->text().byteAt(at)) & 0xC0) == 0x80)
            ++at;
        f.view->setSelection(at, at);
        QTRY_COMPARE_WITH_TIMEOUT(f.view->caret(), model(at), 1000);
    }
    // An edit before the counted place, and one after it.
    const std::size_t far = f.view->caretOffset();
    // The typed é takes two bytes and stands before the old caret, so the same place is now at far
    // + 2. Counts made beyond the edit no longer hold, and the column has to agree again all the
    // same.
    f.view->setSelection(5, 5);
    typeText(f.view.get(), QStringLiteral("é"));
    f.view->setSelection(far + 2, far + 2);
    QTRY_COMPARE(f.view->caret(), model(far + 2));
    f.view->setSelection(far + 2, far + 2);
    typeText(f.view.get(), QStringLiteral("xyz"));
    QTRY_COMPARE(f.view->caret(), model(far + 5));
}

// "Ir al error" lands on the error's byte, whatever CRs and separators stand before it.
void JSONTextViewTest::goToLandsOnTheParseError_data()
{
    QTest::addColumn<std::string>("text");
    QTest::newRow("after a lone CR") << "[1,\r2 3]"s;
    QTest::newRow("after CR LF") << "[1,\r\n2 x]"s;
    QTest::newRow("after U+2028 in a string") << "[\"a\xe2\x80\xa8"
                                                 "b\" 1]"s;
    QTest::newRow("after U+0085 and a lone CR") << "{\"k\xc2\x85\": 1,\r\n\"j\": 2\r\"x\"}"s;
    QTest::newRow("an error at the LF of a pair") << "[\"ab\r\n\"]"s;
    QTest::newRow("after clusters") << "[\"e\xCC\x81👍🏽\", ]"s;
}

// Closes the circle between parser and view: the line and column of the error, turned into an
// offset by goTo(), must give the error's own offset, and the caret there must report the same
// line and column back.
void JSONTextViewTest::goToLandsOnTheParseError()
{
    QFETCH(std::string, text);
    const auto parsed = jsoncore::JSONParser::parse(text);
    QVERIFY(!parsed);
    const jsoncore::JSONParseError &error = parsed.error();
    Fixture f(text);
    f.view->goTo(TextLocation {.line = error.line, .column = error.column});
    QCOMPARE(f.view->caretOffset(), std::size_t(error.offset));
    QTRY_COMPARE(f.view->caret(), (LineColumn {error.line, error.column}));
}

void JSONTextViewTest::parseErrorMark_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("marked");
    QTest::addColumn<int>("end");
    QTest::newRow("a character") << "[1,\n2 x]"s << 2 << 3 << 6 << 7;
    // The error is at offset 5, the end of the text, where there is no character to underline. The
    // mark therefore falls on the "2" at 4.
    QTest::newRow("at a line end: the character before") << "[1,\n2"s << 2 << 2 << 4 << 5;
    QTest::newRow("a cluster") << "[1,\n\"e\xCC\x81\" x]"s << 2 << 2 << 5 << 8;
}

void JSONTextViewTest::parseErrorMark()
{
    QFETCH(std::string, text);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(int, marked);
    QFETCH(int, end);
    Fixture f(text);
    // Just the line and column are filled in, so the mark has to be derived from these two and not
    // from the error's offset.
    jsoncore::JSONParseError error;
    error.line = line;
    error.column = column;
    f.view->showParseError(error);
    QVERIFY(f.view->errorMark());
    QCOMPARE(f.view->errorMark()->first, std::size_t(marked));
    QCOMPARE(f.view->errorMark()->second, std::size_t(end));
    QCOMPARE(f.view->errorLine(), std::optional<std::size_t>(std::size_t(line - 1)));
    const auto labels = f.view->gutterLabels();
    QVERIFY(labels.at(std::size_t(line - 1)).error);
    QVERIFY(!labels.at(0).error || line == 1);
    // Any change of characters takes it away.
    f.view->setSelection(0, 0);
    typeText(f.view.get(), QStringLiteral(" "));
    QCOMPARE(f.view->errorMark(), std::nullopt);
    QCOMPARE(f.view->errorLine(), std::nullopt);
}

void JSONTextViewTest::gutterNumbersTheVisibleLines()
{
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += std::to_string(i) + ",\n";
    Fixture f(text, {400, 200});
    auto labels = f.view->gutterLabels();
    QVERIFY(labels.size() >= f.view->visibleLineCount());
    QCOMPARE(labels.front().number, 1u);
    QVERIFY(labels.front().current);
    QVERIFY(!labels.at(1).current);
    // Each on its text line's baseline.
    const QFontMetrics metrics(f.view->textFont());
    for (const auto &label : labels) {
        const QRect line = f.view->characterRect(f.view->text().lineStart(label.number - 1));
        QVERIFY(label.baseline > line.top() && label.baseline <= line.bottom());
    }
    QCOMPARE(labels.at(1).baseline - labels.at(0).baseline, f.view->lineHeight());
    QCOMPARE(f.view->gutterWidth(), f.view->gutter()->width());

    f.view->goTo(TextLocation {.line = 250, .column = 1});
    labels = f.view->gutterLabels();
    const auto current
        = std::find_if(labels.begin(), labels.end(), [](auto &l) { return l.current; });
    QVERIFY(current != labels.end());
    QCOMPARE(current->number, 250u);
    QCOMPARE(f.view->firstVisibleLine(), labels.front().number - 1);
}

void JSONTextViewTest::gutterWidthFollowsTheDigits_data()
{
    QTest::addColumn<int>("below");
    QTest::addColumn<int>("digits");
    QTest::newRow("1 line: at least two digits") << 1 << 2;
    QTest::newRow("99 to 100") << 99 << 2;
    QTest::newRow("999 to 1000") << 999 << 3;
}

// Checks the width just below a change in the number of digits and just above it. With 99 lines
// the gutter has two digits, a Return makes it 100 lines and three digits, and undoing that Return
// has to narrow it again.
void JSONTextViewTest::gutterWidthFollowsTheDigits()
{
    QFETCH(int, below);
    QFETCH(int, digits);
    std::string text;
    for (int i = 1; i < below; ++i)
        text += "1,\n";
    text += "1";
    Fixture f(text);
    QFont small(QStringLiteral("DejaVu Sans Mono"));
    small.setPointSizeF(11);
    const qreal eight = QFontMetricsF(small).horizontalAdvance(QLatin1Char('8'));
    const int narrow = f.view->gutter()->width();
    QCOMPARE(narrow, int(std::ceil(digits * eight + 16)));
    // Typing that keeps the digit count keeps the width; a line more may add a digit.
    typeText(f.view.get(), QStringLiteral("0"));
    QCOMPARE(f.view->gutter()->width(), narrow);
    f.view->setSelection(f.view->text().size(), f.view->text().size());
    QTest::keyClick(f.view.get(), Qt::Key_Return);
    const auto after = std::max<std::size_t>(2, std::to_string(below + 1).size());
    QCOMPARE(f.view->gutter()->width(), int(std::ceil(qreal(after) * eight + 16)));
    // Beside the text still: the viewport starts where the gutter ends.
    QCOMPARE(f.view->viewport()->geometry().left(), f.view->gutter()->geometry().right() + 1);
    f.stack.undo();
    QCOMPARE(f.view->gutter()->width(), narrow);
}

// The caret line's number is painted in the text colour, the others dimmer, the error's in red,
// with the separator in the rightmost column.
void JSONTextViewTest::gutterColours()
{
    Fixture f(std::string(12 * 7, ' '));
    QPalette palette = f.view->palette();
    // With a white background and a text colour without red, the red channel tells how strongly a
    // number is painted: 255 is background and 0 the full text colour. That is what the limits 40,
    // 90 and 200 below rely on.
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, QColor(0, 0, 200));
    f.view->setPalette(palette);
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "[1, 2]\n";
    f.view->buffer().replaceAll(text);
    f.view->setSelection(6 * 7 + 2, 6 * 7 + 2); // line 7
    jsoncore::JSONParseError error;
    error.line = 3;
    error.column = 1;
    f.view->showParseError(error);
    const QImage image = f.view->gutter()->grab().toImage();
    QFont small(QStringLiteral("DejaVu Sans Mono"));
    small.setPointSizeF(11);
    const QFontMetrics metrics(small);
    const auto labels = f.view->gutterLabels();
    QVERIFY(labels.size() >= 12);
    for (const auto &label : labels) {
        if (label.number > 12)
            continue;
        QCOMPARE(label.current, label.number == 7);
        QCOMPARE(label.error, label.number == 3);
        // The least red and most blue pixel of the number's band, the separator left out.
        int leastRed = 255;
        int mostRed = 0;
        for (int y = std::max(0, label.baseline - metrics.ascent());
             y < std::min(image.height(), label.baseline + metrics.descent()); ++y) {
            // Stops one pixel short of the right edge, where the separator is painted. Its colour
            // would otherwise count towards the numbers.
            for (int x = 4; x < image.width() - 1; ++x) {
                leastRed = std::min(leastRed, qRed(image.pixel(x, y)));
                // Red minus blue is zero for white and for greys and negative for the blue text,
                // so a large value can come from the red error number alone.
                mostRed = std::max(mostRed, qRed(image.pixel(x, y)) - qBlue(image.pixel(x, y)));
            }
        }
        if (label.number == 3)
            QVERIFY2(mostRed > 100, qPrintable(QString::number(mostRed)));
        else if (label.number == 7)
            QVERIFY2(leastRed < 40, qPrintable(QString::number(leastRed)));
        else
            QVERIFY2(leastRed > 90 && leastRed < 200, qPrintable(QString::number(label.number)));
    }
    const QColor separator = image.pixelColor(image.width() - 1, image.height() / 2);
    QVERIFY(separator != Qt::white && separator.blue() > separator.red());
}

void JSONTextViewTest::paletteChangeRecolours()
{
    Fixture f("{\"a\": [1, true, null]}");
    QPalette dark = f.view->palette();
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    QVERIFY(hasColour(f.view->displayedFormats(0), tokenColour(TokenKind::key, f.view->palette())));
    // No text changes here: the palette change by itself must renew the colours of a line already
    // formatted. The last check makes sure that the two palettes do give different colours, as the
    // test would prove nothing otherwise.
    f.view->setPalette(dark);
    QVERIFY(hasColour(f.view->displayedFormats(0), tokenColour(TokenKind::key, dark)));
    QVERIFY(hasColour(f.view->displayedFormats(0), tokenColour(TokenKind::null, dark)));
    QVERIFY(tokenColour(TokenKind::key, dark) != tokenColour(TokenKind::key, QPalette()));
}

void JSONTextViewTest::longLineKeepsPositionsAndTyping()
{
    // Several megabytes on one line, with tabs, wide characters and combining marks on the way.
    std::string line = "[\"";
    while (line.size() < (6u << 20))
        line += "abc\t\xE4\xB8\xAD\xCC\x81xyz, ";
    line += "\"]";
    Fixture f(line);
    QTRY_VERIFY(!f.view->isLoading());
    std::size_t previous = 0;
    int left = std::numeric_limits<int>::min();
    // Samples the line every 512 KiB. The left edges have to grow strictly from one sample to the
    // next, so a position that wrapped round or lost precision far along the line would show.
    for (std::size_t offset = 0; offset < line.size(); offset += 1u << 19) {
        // Step to a code point boundary.
        while ((static_cast<unsigned char>(line[offset]) & 0xC0) == 0x80)
            ++offset;
        const QRect rect = f.view->characterRect(offset);
        QVERIFY2(offset == 0 || rect.left() > left, qPrintable(QString::number(offset)));
        left = rect.left();
        previous = offset;
    }
    Q_UNUSED(previous);
    // Inside a code point: the rectangle of the code point.
    const std::size_t wide = line.find("\xE4\xB8\xAD");
    QCOMPARE(f.view->characterRect(wide + 1), f.view->characterRect(wide));
    QVERIFY(std::abs(f.view->characterRect(wide).width() - 2 * f.view->cellWidth()) <= 1);

    // Three bytes remain after this offset: a space, the quote and the bracket. The five bytes
    // read back below are the two before it, the typed Q and the two after it.
    const std::size_t far = line.size() - 3;
    f.view->setSelection(far, far);
    const QRect caret = f.view->characterRect(far);
    QVERIFY(f.view->viewport()->rect().contains(caret.center()));
    typeText(f.view.get(), QStringLiteral("Q"));
    QCOMPARE(f.view->text().text(far - 2, 5), line.substr(far - 2, 2) + "Q" + line.substr(far, 2));
    QCOMPARE(f.view->caretOffset(), far + 1);
    // Rectangles are relative to the viewport, so an unchanged left edge means that typing did not
    // scroll the line sideways. The next character then starts one cell further on.
    QCOMPARE(f.view->characterRect(far).left(), caret.left());
    QCOMPARE(f.view->characterRect(far + 1).left(), caret.left() + qRound(f.view->cellWidth()));
}

void JSONTextViewTest::longLineDrawsBothEnds()
{
    // Over three million blanks separate the two letters, so ink at either end can come from that
    // letter alone, and a blank four bytes before the end shows that the Y is not drawn too early.
    std::string line = "X" + std::string(3u << 20, ' ') + "Y";
    Fixture f(line);
    QTRY_VERIFY(!f.view->isLoading());
    const QRect first = f.view->characterRect(0);
    QVERIFY(inked(*f.view, first));
    QVERIFY(!inked(*f.view, f.view->characterRect(5)));
    f.view->setSelection(line.size(), line.size());
    f.view->setFocus();
    f.view->clearFocus(); // no caret in the picture
    QApplication::processEvents();
    const QRect last = f.view->characterRect(line.size() - 1);
    QVERIFY(f.view->viewport()->rect().contains(last));
    QVERIFY(inked(*f.view, last));
    QVERIFY(!inked(*f.view, f.view->characterRect(line.size() - 4)));
    QVERIFY(f.view->horizontalScrollBar()->value() > 0);
}

// Scrolled along a long line by a few cells (the same layout drawn again) and by pages (a new
// one), each glyph stays on its cell.
void JSONTextViewTest::longLineScrollsInPlace()
{
    std::string line;
    while (line.size() < 400000u)
        line += "ab  ";
    Fixture f(line);
    QTRY_VERIFY(!f.view->isLoading());
    f.view->clearFocus();
    QScrollBar *bar = f.view->horizontalScrollBar();
    // Small steps and large jumps alternate, backwards as well, so both a layout that can be drawn
    // again and one that must be made anew are met. The scroll bar counts in cells.
    for (const int cell : {50000, 50003, 50006, 50801, 50797, 90000}) {
        bar->setValue(cell);
        // The first 'a' at or after the left edge.
        const std::size_t a = std::size_t(cell + 3) / 4 * 4;
        QVERIFY2(inked(*f.view, f.view->characterRect(a)), qPrintable(QString::number(cell)));
        QVERIFY(inked(*f.view, f.view->characterRect(a + 1)));
        QVERIFY(!inked(*f.view, f.view->characterRect(a + 2)));
        QVERIFY(!inked(*f.view, f.view->characterRect(a + 3)));
    }
}

void JSONTextViewTest::inputMethodPreeditThenCommit()
{
    Fixture f("[]");
    f.view->setSelection(1, 1);
    // Text still being composed is shown by the view but is not part of the document, so neither
    // the bytes nor the count of edits may change until it is committed.
    QInputMethodEvent preedit(QStringLiteral("n\u0303"), {});
    QApplication::sendEvent(f.view.get(), &preedit);
    QCOMPARE(f.current(), "[]"s);
    QCOMPARE(f.edits, 0);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("ñ"));
    QApplication::sendEvent(f.view.get(), &commit);
    QCOMPARE(f.current(), "[ñ]"s);
    QCOMPARE(f.edits, 1);
    // The committed ñ takes two bytes, which puts the caret at byte 3. The input method is told
    // position 2 further down, because Qt counts its strings in UTF-16 units.
    QCOMPARE(f.view->caretOffset(), 3u);

    QInputMethodQueryEvent query(Qt::ImCursorRectangle | Qt::ImSurroundingText
        | Qt::ImCursorPosition | Qt::ImAnchorPosition);
    QApplication::sendEvent(f.view.get(), &query);
    // The input method works in the view's coordinates and characterRect() in the viewport's, so
    // the viewport's position, which lies right of the gutter, is added.
    QCOMPARE(query.value(Qt::ImCursorRectangle).toRect().topLeft(),
        f.view->characterRect(3).topLeft() + f.view->viewport()->pos());
    QCOMPARE(query.value(Qt::ImSurroundingText).toString(), QStringLiteral("[ñ]"));
    QCOMPARE(query.value(Qt::ImCursorPosition).toInt(), 2);
    QCOMPARE(query.value(Qt::ImAnchorPosition).toInt(), 2);
}

void JSONTextViewTest::busyAndLoadingAreReadOnly()
{
    Fixture f("[1]");
    // A busy view refuses changes from the keyboard without losing them for later: after it is
    // free again, only the newly typed "x" appears, at the place the caret was moved to meanwhile.
    f.view->setBusy(true);
    typeText(f.view.get(), QStringLiteral("x"));
    QTest::keyClick(f.view.get(), Qt::Key_Backspace);
    QCOMPARE(f.current(), "[1]"s);
    QCOMPARE(f.edits, 0);
    // Moving and selecting still work.
    QTest::keyClick(f.view.get(), Qt::Key_End);
    QCOMPARE(f.view->caretOffset(), 3u);
    f.view->setBusy(false);
    typeText(f.view.get(), QStringLiteral("x"));
    QCOMPARE(f.current(), "[1]x"s);
}

void JSONTextViewTest::largeTextLoadsOffTheGuiThread()
{
    std::string text = "[";
    while (text.size() <= JSONTextView::largeText)
        text += "12345,\n";
    text += "0]";
    // Made before the fixture, so the pool is already held when the view hands over its load. That
    // keeps the view in the loading state until release() and makes the checks in between
    // independent of timing.
    test::PoolBlocker held;
    Fixture f(text);
    QVERIFY(f.view->isLoading());
    QVERIFY(f.document.textBuffer() == nullptr);
    f.view->goTo(TextLocation {.line = 3, .column = 2});
    jsoncore::JSONParseError error;
    error.line = 2;
    error.column = 1;
    f.view->showParseError(error);
    typeText(f.view.get(), QStringLiteral("x"));
    QCOMPARE(f.edits, 0);
    // The spy is connected before the pool is released, as the signal could not be counted
    // otherwise. The load has to announce itself once.
    QSignalSpy loaded(f.view.get(), &JSONTextView::loaded);
    held.release();
    QTRY_VERIFY(!f.view->isLoading());
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(f.document.textBuffer(), &f.view->buffer());
    QCOMPARE(f.current(), text);
    QCOMPARE(f.view->caretOffset(), 16u);
    QCOMPARE(f.view->errorLine(), std::optional<std::size_t>(1));
    QTRY_COMPARE(f.view->caret(), (LineColumn {3, 2}));
}

void JSONTextViewTest::destructionWhileLoading()
{
    std::string text = "[" + std::string(JSONTextView::largeText * 2, ' ') + "]";
    test::PoolBlocker held; // until the view is gone
    // The fixture is on the heap so that the view can be destroyed in the middle of the test,
    // while its load is still waiting for a thread. That also ends the view's use of the task
    // list, which is declared after the fixture.
    auto f = std::make_unique<Fixture>(text);
    QVERIFY(f->view->isLoading());
    RunningTasks tasks;
    f->view->setTasks(&tasks);
    QVERIFY(!tasks.isEmpty());
    f.reset();
    QVERIFY(tasks.isEmpty()); // the window's status bar shows the load no more
    held.release();
    QTest::qWait(200); // the worker's result finds nobody
}

void JSONTextViewTest::contentReplacedWhileLoading()
{
    // Held until the content is replaced.
    test::PoolBlocker held;
    std::string text = "[" + std::string(JSONTextView::largeText * 2, ' ') + "]";
    Fixture f(text);
    QVERIFY(f.view->isLoading());
    // The load shows among the window's tasks, without "Cancelar": it cannot stop.
    RunningTasks tasks;
    f.view->setTasks(&tasks);
    const auto loading = tasks.latest();
    QVERIFY(loading);
    QCOMPARE(loading->label(), QStringLiteral("Cargando…"));
    QVERIFY(!loading->isCancellable());
    // A second read arrives before the first load has finished. The older result comes back after
    // it, once the pool is released, and must not replace the newer text.
    f.document.applyRead(jsoncore::JSONContent("[2]"s));
    held.release();
    QTRY_VERIFY(!f.view->isLoading());
    QVERIFY(tasks.isEmpty());
    QCOMPARE(f.view->text().text(), "[2]"s);
    QCOMPARE(f.document.textBuffer(), &f.view->buffer());
}

// The class with Q_OBJECT is defined in a .cpp file, so the code moc generates for it has to be
// included after it. QTEST_MAIN supplies main() with the application object that the widgets need.
QTEST_MAIN(JSONTextViewTest)
#include "JSONTextViewTest.moc"
