/*
 * Drives a JSONTextView with key events and calls from the program, then checks that the
 * document's text, the gutter's line index, the colours and the caret still agree. A test builds a
 * JSONDocument from a byte string and then a view on it with a callback that counts user edits;
 * the document is declared first because it must outlive the view. A small text is in the view
 * right after construction, and the view's buffer is registered with the document. A text above
 * JSONTextView::largeText arrives later, and until then the view is read-only and the document
 * answers from its own content. Expected texts are compared through currentText(), which keeps
 * line ends and other bytes that the editor's plain text would change.
 */
#include "text/JSONTextView.h"

#include "document/JSONDocument.h"
#include "text/FindBar.h"
#include "text/LineNumberGutter.h"
#include "text/SyntaxHighlighter.h"

#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONParser.h>

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QThreadPool>

#include <memory>
#include <string>

using namespace corvid;
using namespace std::string_literals;

// Lets the test tables carry std::string, so the rows can hold exact UTF-8 bytes, embedded NULs
// and mixed line ends that a QString would not show.
Q_DECLARE_METATYPE(std::string)

namespace {

// A document holding `text` in its content, as a freshly read file.
std::unique_ptr<JSONDocument> documentWith(const std::string &text)
{
    auto document = std::make_unique<JSONDocument>();
    document->applyRead(jsoncore::JSONContent(text));
    return document;
}

void typeText(QWidget *widget, const QString &text)
{
    // The whole string arrives as one key event, so it counts as one edit even when it has several
    // characters.
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text, Qt::NoModifier);
}

// Without an anchor this sets a bare caret. With one, the text between anchor and position is
// selected and the caret is at `position`: (2, 1) selects the single character at 1. Positions
// count UTF-16 units, with CR LF as one.
void placeCaret(JSONTextView &view, int position, int anchor = -1)
{
    QTextCursor cursor(view.document());
    cursor.setPosition(anchor < 0 ? position : anchor);
    if (anchor >= 0)
        cursor.setPosition(position, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
}

} // namespace

// Every test creates its own document and view, so none depends on the order in which they run.
class JSONTextViewTest : public QObject
{
    Q_OBJECT

private slots:
    void setsUpTheEditor();
    void parseErrorMark_data();
    void parseErrorMark();
    void userEditsCallOnTextChangeOnce_data();
    void userEditsCallOnTextChangeOnce();
    void programEditsUpdateGutterButCallNothing();
    void formatChangesReachNothing();
    void editChangesOnlyWhatWasTyped_data();
    void editChangesOnlyWhatWasTyped();
    void returnTypesTheDominantLineEnd_data();
    void returnTypesTheDominantLineEnd();
    void goToActsOncePerRequest();
    void goToPlacesTheCaret_data();
    void goToPlacesTheCaret();
    void destructionUnregistersTheBuffer();
    void longLinesScrollHorizontally();
    void largeTextLoadsOffTheGuiThread();
    void destructionWhileLoading();
    void contentReplacedWhileLoading();
    void findBarSitsAboveTheText();
};

// Checks the state right after construction: the buffer is registered, the text is loaded without
// counting as an edit, and the caret is at the start.
void JSONTextViewTest::setsUpTheEditor()
{
    auto document = documentWith("{\n  \"a\": 1\n}");
    JSONTextView view(*document, [] {});
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QCOMPARE(document->textBuffer(), &view.buffer());
    QCOMPARE(view.toPlainText(), QStringLiteral("{\n  \"a\": 1\n}"));
    QVERIFY(!document->isTextBufferEdited());
    QCOMPARE(view.textCursor().position(), 0);
    QCOMPARE(view.lineWrapMode(), QPlainTextEdit::NoWrap);
    QVERIFY(view.isUndoRedoEnabled());
    QVERIFY(!view.isReadOnly());
    QCOMPARE(view.font().family(), SyntaxHighlighter::font().family());
    QCOMPARE(view.document()->documentMargin(), qreal(JSONTextView::horizontalInset));
    QTRY_VERIFY(view.hasFocus());

    QVERIFY(view.highlighter());
    QCOMPARE(view.highlighter()->document(), view.document());
    // The key is coloured as a key, not left in the base colour.
    const QTextBlock second = view.document()->findBlockByNumber(1);
    const auto formats = second.layout()->formats();
    // The highlighter's colours are kept as extra formats in each block's layout and not in the
    // document's character formats, so this is where they have to be looked for.
    QVERIFY(std::any_of(formats.begin(), formats.end(), [&](const QTextLayout::FormatRange &r) {
        return r.format.foreground().color()
            == SyntaxHighlighter::colour(SyntaxHighlighter::Token::key, view.palette());
    }));

    LineNumberGutter *gutter = view.gutter();
    QVERIFY(gutter);
    QCOMPARE(gutter->lineIndex().lineCount(), 3);
    // Three lines need only one digit, yet the gutter keeps room for two.
    QCOMPARE(gutter->width(), gutter->widthForDigits(2));
    QVERIFY(gutter->isVisible());
    // Beside the text, not over it.
    const QRect viewport(view.viewport()->mapTo(&view, QPoint(0, 0)), view.viewport()->size());
    // QRect::right() is the last column inside the rectangle, so one more is the first column
    // beside it. Equality means no gap and no overlap.
    QCOMPARE(gutter->geometry().right() + 1, viewport.left());
    QCOMPARE(gutter->height(), view.contentsRect().height());
}

// An action is either one of the words handled in the test or the text to type. The line count is
// the one expected afterwards, and only Return adds to it.
void JSONTextViewTest::userEditsCallOnTextChangeOnce_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("lines");
    QTest::newRow("ASCII key") << "a" << 2;
    QTest::newRow("non-ASCII text") << "ñ€😀" << 2;
    QTest::newRow("Backspace") << "backspace" << 2;
    QTest::newRow("Return") << "return" << 3;
    QTest::newRow("same-length replacement") << "replace" << 2;
    QTest::newRow("undo of typing") << "undo" << 2;
}

void JSONTextViewTest::userEditsCallOnTextChangeOnce()
{
    QFETCH(QString, action);
    QFETCH(int, lines);
    auto document = documentWith("[1,\n2]");
    int calls = 0;
    JSONTextView view(*document, [&] { ++calls; });
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Position 2 is just behind the "1" of "[1,". Backspace therefore removes the digit and Return
    // splits the first line.
    placeCaret(view, 2);

    if (action == "backspace") {
        QTest::keyClick(&view, Qt::Key_Backspace);
    } else if (action == "return") {
        QTest::keyClick(&view, Qt::Key_Return);
    } else if (action == "replace") {
        placeCaret(view, 2, 1); // selects "1"
        QTest::keyClick(&view, Qt::Key_7);
    } else if (action == "undo") {
        QTest::keyClick(&view, Qt::Key_A);
        QCOMPARE(calls, 1);
        // The typing has already been counted and has marked the document as edited. Both are
        // reset so that the checks at the end judge the undo alone.
        calls = 0;
        document->setTextBufferEdited(false);
        view.undo();
        QCOMPARE(document->currentText(), "[1,\n2]");
    } else if (action == "a") {
        QTest::keyClick(&view, Qt::Key_A);
    } else {
        typeText(&view, action);
    }

    QCOMPARE(calls, 1);
    QVERIFY(document->isTextBufferEdited());
    QCOMPARE(view.gutter()->lineIndex().lineCount(), lines);
    // characterCount() includes the block separator that QTextDocument keeps at the end even of an
    // empty text, so the index must be one shorter.
    QCOMPARE(view.gutter()->lineIndex().length(), view.document()->characterCount() - 1);
}

// A replacement through the buffer has to update the gutter and the colours like typing does, but
// must neither call back nor mark the document as edited.
void JSONTextViewTest::programEditsUpdateGutterButCallNothing()
{
    auto document = documentWith("[1,2]");
    int calls = 0;
    JSONTextView view(*document, [&] { ++calls; });
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.gutter()->lineIndex().lineCount(), 1);

    std::string pretty = "[\n";
    for (int i = 0; i < 150; ++i)
        pretty += "  " + std::to_string(i) + ",\n";
    pretty += "  150\n]";
    view.buffer().replaceAll(pretty);

    QCOMPARE(calls, 0);
    QVERIFY(!document->isTextBufferEdited());
    QCOMPARE(document->currentText(), pretty);
    // The opening bracket, 150 numbers with commas, the number 150 and the closing bracket make 1
    // + 150 + 1 + 1 = 153 lines.
    QCOMPARE(view.gutter()->lineIndex().lineCount(), 153);
    QTRY_COMPARE(view.gutter()->digits(), 3);
    // Coloured as well: a number on the second line.
    const auto formats = view.document()->findBlockByNumber(1).layout()->formats();
    QVERIFY(std::any_of(formats.begin(), formats.end(), [&](const QTextLayout::FormatRange &r) {
        return r.format.foreground().color()
            == SyntaxHighlighter::colour(SyntaxHighlighter::Token::number, view.palette());
    }));

    // Typing afterwards is a user edit again.
    QTest::keyClick(&view, Qt::Key_Space);
    // Shows that whatever suppressed the callback during the replacement has been lifted again.
    QCOMPARE(calls, 1);
}

// Highlighting, a new palette and a character format all make the document report changes although
// no character differs. None of them may count as an edit or disturb the line index.
void JSONTextViewTest::formatChangesReachNothing()
{
    auto document = documentWith("{\"a\": [true, null]}\n");
    int calls = 0;
    JSONTextView view(*document, [&] { ++calls; });
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // A copy, since a reference would follow the gutter's index and the comparison at the end
    // would prove nothing.
    const LineIndex before = view.gutter()->lineIndex();

    view.highlighter()->rehighlight();
    QPalette dark = view.palette();
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Base, QColor(0x10, 0x10, 0x10));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    view.setPalette(dark);
    QCOMPARE(view.highlighter()->palette().color(QPalette::Base), QColor(0x10, 0x10, 0x10));
    // A character format change is reported like a same-length replacement.
    QTextCursor cursor(view.document());
    cursor.setPosition(1);
    cursor.setPosition(4, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.mergeCharFormat(bold);
    // Gives work queued by the changes above a chance to run before the checks that nothing was
    // called.
    QCoreApplication::processEvents();

    QCOMPARE(calls, 0);
    QVERIFY(!document->isTextBufferEdited());
    QCOMPARE(view.gutter()->lineIndex(), before);
    QCOMPARE(document->currentText(), "{\"a\": [true, null]}\n");
}

// Each text has something that an editor tends to normalise when loading or saving: line ends, a
// byte order mark, separators, a NUL. Only the typed characters may differ in the result.
// Positions count CR LF and the byte order mark as one each.
void JSONTextViewTest::editChangesOnlyWhatWasTyped_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::string>("expected");
    QTest::newRow("CR LF, second line")
        << std::string("{\r\n  \"a\": 1\r\n}") << 2 << "x" << std::string("{\r\nx  \"a\": 1\r\n}");
    QTest::newRow("byte order mark, after it")
        << std::string("\xEF\xBB\xBF{}") << 1 << "ñ" << std::string("\xEF\xBB\xBFñ{}");
    QTest::newRow("U+2028 and lone CR")
        << std::string("[\"a\u2028b\"]\r1\n") << 8 << "x" << std::string("[\"a\u2028b\"]\rx1\n");
    // The s suffix keeps the NUL at the end. A std::string made from a plain literal would stop in
    // front of it.
    QTest::newRow("mixed ends, NUL, tab, U+00A0, U+2029")
        << "[\t1,\r\n\u00A02,\n3\u2029]\0"s << 0 << "€"
        << "€[\t1,\r\n\u00A02,\n3\u2029]\0"s;
    QTest::newRow("plain quotation mark") << "[]"s << 1 << "\""
                                          << "[\"]"s;
    // This row and the one above it guard against typographic substitution, which would turn
    // hyphens into a dash or straighten and curl quotation marks.
    QTest::newRow("two hyphens stay two") << "[]"s << 1 << "--"
                                          << "[--]"s;
    QTest::newRow("invalid JSON, at the end")
        << std::string("{\"a\":\r\n") << 6 << "1" << std::string("{\"a\":\r\n1");
}

void JSONTextViewTest::editChangesOnlyWhatWasTyped()
{
    QFETCH(std::string, text);
    QFETCH(int, position);
    QFETCH(QString, typed);
    QFETCH(std::string, expected);
    auto document = documentWith(text);
    JSONTextView view(*document, [] {});
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Loading by itself must not change a byte. Checking this first separates a loading fault from
    // an editing one.
    QCOMPARE(document->currentText(), text);

    placeCaret(view, position);
    // A single ASCII character goes through keyClick() with its real key code, as from a keyboard.
    // Other text has no single key and is sent as the text of one event.
    if (typed.size() == 1 && typed.at(0).unicode() < 0x80)
        QTest::keyClick(&view, typed.at(0).toLatin1());
    else
        typeText(&view, typed);
    QCOMPARE(document->currentText(), expected);
}

// The line end that occurs most often in the text is the one typed. The first row has two CR LF
// against one LF, so CR LF wins, and an empty text falls back to LF.
void JSONTextViewTest::returnTypesTheDominantLineEnd_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<std::string>("expected");
    QTest::newRow("CR LF text") << std::string("[1,\r\n2,\r\n3\n]") << int(Qt::NoModifier)
                                << std::string("[1,\r\n2,\r\n3\n]\r\n");
    QTest::newRow("LF text") << std::string("[1,\n2]") << int(Qt::NoModifier)
                             << std::string("[1,\n2]\n");
    // In a plain QPlainTextEdit, Shift+Return inserts U+2028. Here it must type the text's own
    // line end, like Return without Shift.
    QTest::newRow("lone CR text, Shift")
        << std::string("[1,\r2]") << int(Qt::ShiftModifier) << std::string("[1,\r2]\r");
    QTest::newRow("empty text") << std::string() << int(Qt::NoModifier) << std::string("\n");
}

void JSONTextViewTest::returnTypesTheDominantLineEnd()
{
    QFETCH(std::string, text);
    QFETCH(int, modifiers);
    QFETCH(std::string, expected);
    auto document = documentWith(text);
    int calls = 0;
    JSONTextView view(*document, [&] { ++calls; });
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The caret goes to the end so that the expected text is the original with the line end
    // appended.
    view.moveCursor(QTextCursor::End);

    QTest::keyClick(&view, Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(document->currentText(), expected);
    QCOMPARE(calls, 1);
    QTest::keyClick(&view, Qt::Key_Enter, Qt::KeypadModifier);
    // What `expected` has beyond `text` is the line end just typed, and the keypad's Enter must
    // add the same one again. For "[1,\n2]" the result is "[1,\n2]\n\n".
    QCOMPARE(document->currentText(), expected + expected.substr(text.size()));
    QCOMPARE(calls, 2);
}

void JSONTextViewTest::goToActsOncePerRequest()
{
    auto document = documentWith("a\nb\nc");
    JSONTextView view(*document, [] {});
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const TextLocation request {.line = 3, .column = 1};
    view.goTo(request);
    QCOMPARE(view.textCursor().position(), 4);
    QCOMPARE(view.lastGoTo(), request);
    QVERIFY(view.isShowingIndicator());
    const auto selections = view.extraSelections();
    QCOMPARE(selections.size(), 1);
    const QTextCursor line = selections.first().cursor;
    QCOMPARE(view.document()->findBlock(line.selectionStart()).blockNumber(), 2);
    QCOMPARE(line.selectionStart(), 4);
    QCOMPARE(line.selectionEnd(), 5); // the whole last line
    QVERIFY(selections.first().format.property(QTextFormat::FullWidthSelection).toBool());
    // The indicator goes away by itself. Waiting for that here makes the later checks show whether
    // a new one was started.
    QTRY_VERIFY(!view.isShowingIndicator());

    // The same request again: nothing moves, nothing flashes.
    placeCaret(view, 0);
    view.goTo(request);
    QCOMPARE(view.textCursor().position(), 0);
    QVERIFY(!view.isShowingIndicator());

    // A new request for the same place acts again.
    view.goTo(TextLocation {.line = 3, .column = 1});
    QCOMPARE(view.textCursor().position(), 4);
    QVERIFY(view.isShowingIndicator());
}

void JSONTextViewTest::goToPlacesTheCaret_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("position");
    // The line is limited to the last one, which starts at 4.
    QTest::newRow("line past the last") << std::string("a\nb\nc") << 9 << 1 << 4;
    QTest::newRow("column past the end") << std::string("a\nb\nc") << 2 << 5 << 4;
    // Columns count characters as the reader sees them. The "e" and its combining accent are one
    // column but two positions, so column 2 is at 2.
    QTest::newRow("combining accent") << std::string("e\u0301x") << 1 << 2 << 2;
    QTest::newRow("CR LF") << std::string("ab\r\ncd") << 2 << 1 << 3;
    QTest::newRow("empty text") << std::string() << 4 << 7 << 0;
}

void JSONTextViewTest::goToPlacesTheCaret()
{
    QFETCH(std::string, text);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(int, position);
    auto document = documentWith(text);
    JSONTextView view(*document, [] {});
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.goTo(TextLocation {.line = line, .column = column});
    QCOMPARE(view.textCursor().position(), position);
}

// The view lives in an inner block so that its destructor has run before the last check. The
// document outlives it and must not keep a pointer to the destroyed buffer.
void JSONTextViewTest::destructionUnregistersTheBuffer()
{
    auto document = documentWith("[\r\n1]");
    {
        JSONTextView view(*document, [] {});
        placeCaret(view, 0);
        // The view is never shown here; the key is delivered to the widget directly.
        QTest::keyClick(&view, Qt::Key_Space);
        QCOMPARE(document->textBuffer(), &view.buffer());
        QCOMPARE(document->currentText(), " [\r\n1]");
    }
    QCOMPARE(document->textBuffer(), nullptr);
}

// One layout line in the first block means that the long line was not wrapped. Moving the caret to
// its end then has to scroll the view sideways.
void JSONTextViewTest::longLinesScrollHorizontally()
{
    auto document = documentWith("[\"" + std::string(2000, 'x') + "\"]\n1");
    JSONTextView view(*document, [] {});
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.document()->firstBlock().layout()->lineCount(), 1);
    // The scroll range is worked out with the layout, which may come after the window is exposed.
    QTRY_VERIFY(view.horizontalScrollBar()->maximum() > 0);
    view.moveCursor(QTextCursor::Start);
    view.moveCursor(QTextCursor::EndOfLine);
    QVERIFY(view.horizontalScrollBar()->value() > 0);
}

namespace {

// A BOM, CR LF lines, longer than what loads on the GUI thread.
std::string largeText(qint64 &lines)
{
    // The bracket's line is counted at the start, each turn of the loop adds one, and the last
    // number and the closing bracket add two. The loop stops only once the text is longer than the
    // limit, so the slow loading path is certain to be taken.
    std::string text = "\xEF\xBB\xBF[\r\n";
    lines = 1;
    while (text.size() <= JSONTextView::largeText) {
        // The accented letter is two bytes but one position in the editor, so byte offsets and
        // caret positions drift apart from line to line.
        text += "  {\"k\u00E9y\": 12345678901234567890, \"b\": [true, null]},\r\n";
        ++lines;
    }
    text += "  0\r\n]";
    lines += 2;
    return text;
}

} // namespace

// Follows a large text through both phases. While it loads, the view is read-only and
// unregistered, so the document answers from its content; afterwards the buffer takes over, with
// the same text and no edit counted.
void JSONTextViewTest::largeTextLoadsOffTheGuiThread()
{
    qint64 lines = 0;
    const std::string text = largeText(lines);
    auto document = documentWith(text);
    int calls = 0;
    JSONTextView view(*document, [&] { ++calls; });
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QVERIFY(view.isLoading());
    QVERIFY(view.isReadOnly());
    QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(document->textBuffer(), nullptr);
    QVERIFY(document->currentText() == text);
    // Waits for the text, then acts once.
    view.goTo(TextLocation {.line = 3, .column = 3});

    QTRY_VERIFY_WITH_TIMEOUT(!view.isLoading(), 120000);
    QVERIFY(!view.isReadOnly());
    QCOMPARE(document->textBuffer(), &view.buffer());
    QVERIFY(document->currentText() == text);
    QVERIFY(!document->isTextBufferEdited());
    QCOMPARE(calls, 0);
    QCOMPARE(view.gutter()->lineIndex().lineCount(), lines);
    QCOMPARE(view.highlighter()->document(), view.document());
    // The highlighter is a child of the document it colours. Exactly one means that installing the
    // loaded document did not add a second.
    QCOMPARE(view.document()->findChildren<SyntaxHighlighter *>().size(), 1);
    // Coloured before it was installed.
    const auto formats = view.document()->findBlockByNumber(1).layout()->formats();
    QVERIFY(std::any_of(formats.begin(), formats.end(), [&](const QTextLayout::FormatRange &r) {
        return r.format.foreground().color()
            == SyntaxHighlighter::colour(SyntaxHighlighter::Token::key, view.palette());
    }));
    QCOMPARE(view.textCursor().position(), view.document()->findBlockByNumber(2).position() + 2);
    QVERIFY(view.isShowingIndicator());

    placeCaret(view, 3); // the start of line 2, after the BOM, the bracket and the CR LF
    QTest::keyClick(&view, Qt::Key_X);
    QCOMPARE(calls, 1);
    std::string expected = text;
    // Bytes are counted here: three for the byte order mark, one for the bracket and two for CR LF
    // make 6, where the caret position was 3. The Return that follows goes behind the "x", at 7.
    expected.insert(6, "x");
    QVERIFY(document->currentText() == expected);
    QTest::keyClick(&view, Qt::Key_Return);
    QCOMPARE(view.gutter()->lineIndex().lineCount(), lines + 1);
    expected.insert(7, "\r\n");
    QVERIFY(document->currentText() == expected);
}

// The view is destroyed while its text is still being prepared. A result that arrives late must
// find no view to write to and leave the document as it was.
void JSONTextViewTest::destructionWhileLoading()
{
    qint64 lines = 0;
    const std::string text = largeText(lines);
    auto document = documentWith(text);
    {
        JSONTextView view(*document, [] {});
        QVERIFY(view.isLoading());
    }
    // Waits for the worker to end, then delivers what it posted to this thread. Deferred deletions
    // are asked for by name, as processEvents() may leave them queued.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(document->textBuffer(), nullptr);
    QVERIFY(document->currentText() == text);
}

// The load under way was started for the large text and is out of date once the content is
// replaced. What is installed in the end must be the new content, not the result of the first
// load.
void JSONTextViewTest::contentReplacedWhileLoading()
{
    qint64 lines = 0;
    auto document = documentWith(largeText(lines));
    int calls = 0;
    JSONTextView view(*document, [&] { ++calls; });
    QVERIFY(view.isLoading());
    // A reformat before the text view holds the text: it replaces the content only.
    document->replaceContent(jsoncore::JSONContent(std::string("[\r\n1]")), nullptr);

    QTRY_VERIFY_WITH_TIMEOUT(!view.isLoading(), 120000);
    QCOMPARE(document->textBuffer(), &view.buffer());
    QVERIFY(document->currentText() == "[\r\n1]");
    // The editor's plain text has LF only, while currentText() above still has the CR LF.
    QCOMPARE(view.toPlainText(), QStringLiteral("[\n1]"));
    QCOMPARE(view.gutter()->lineIndex().lineCount(), 2);
    QVERIFY(!view.isReadOnly());
    QCOMPARE(calls, 0);
}

void JSONTextViewTest::findBarSitsAboveTheText()
{
    auto document = documentWith("{\n  \"ab\": 1,\n  \"abc\": 2\n}\n");
    JSONTextView view(*document, [] {});
    view.resize(500, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Taken before the bar is first opened. The test ends by comparing with it, so closing the bar
    // has to give back all the space it took.
    const QRect textArea = view.viewport()->geometry();

    QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier);
    FindBar *bar = view.findBar();
    QVERIFY(bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), bar->searchField());
    // A strip over the gutter and the text, which move down by its height.
    QCOMPARE(bar->geometry().top(), view.contentsRect().top());
    QCOMPARE(view.viewport()->geometry().top(), textArea.top() + bar->height());
    QCOMPARE(view.gutter()->geometry().top(), bar->geometry().bottom() + 1);
    QCOMPARE(bar->geometry().right(), view.viewport()->geometry().right());

    QTest::keyClicks(bar->searchField(), QStringLiteral("ab"));
    // The search text is found in "ab" and again as the start of "abc".
    QTRY_COMPARE(bar->matchCount(), 2);
    // The editor's list and the bar's are compared by size, so the bar's matches are the only
    // extra selections before the indicator joins them.
    QTRY_COMPARE(view.extraSelections().size(), bar->highlights().size());
    QVERIFY(!bar->highlights().isEmpty());
    // The go-to indicator joins the highlights instead of replacing them.
    view.goTo(TextLocation {.line = 4, .column = 1});
    QCOMPARE(view.extraSelections().size(), bar->highlights().size() + 1);
    QTRY_VERIFY(!view.isShowingIndicator());
    QCOMPARE(view.extraSelections().size(), bar->highlights().size());

    // Puts the focus in the field again, so that finding it in the view after Escape shows that
    // closing the bar handed it over.
    bar->searchField()->setFocus();
    QTest::keyClick(bar->searchField(), Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), &view);
    QVERIFY(view.extraSelections().isEmpty());
    QCOMPARE(view.viewport()->geometry(), textArea);
}

// The mark is named by its character and by how many equal ones come before it, which spares the
// rows a position. The rows use line ends and characters whose length differs between bytes,
// columns and editor positions, where a wrong conversion would move the mark.
void JSONTextViewTest::parseErrorMark_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QString>("marked"); // the marked character
    QTest::addColumn<int>("before"); // how many of it come before the marked one
    QTest::newRow("a value expected after CR LF lines") << "{\r\n\"a\":\r\n}"s
                                                        << "}" << 0;
    // Nothing is at the end of the text: the character before it is marked.
    QTest::newRow("at the end of the text") << "[1,"s
                                            << "," << 0;
    QTest::newRow("after an emoji sequence") << "[\"\U0001F468\u200D\U0001F469\", 1 2]"s
                                             << "2" << 0;
    // The lone CR keeps the error on line 1.
    QTest::newRow("after a lone CR") << "[1,\r 2 3]"s
                                     << "3" << 0;
    QTest::newRow("on the third line") << "[\n1,\n1 1]"s
                                       << "1" << 2;
}

void JSONTextViewTest::parseErrorMark()
{
    QFETCH(std::string, text);
    QFETCH(QString, marked);
    QFETCH(int, before);
    auto document = documentWith(text);
    JSONTextView view(*document, [] {});
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const auto error = jsoncore::JSONParser::parse(text).error();
    view.showParseError(error);

    QCOMPARE(view.errorMark().size(), 1);
    const QTextCursor mark = view.errorMark().front().cursor;
    QCOMPARE(mark.selectedText(), marked);
    // Starting at -1 makes the first search begin at 0, and each further turn goes on behind the
    // last hit. In "[\n1,\n1 1]" with two before, the hits are 2, 5 and 7, and 7 is the marked
    // one.
    qsizetype expected = -1;
    for (int i = 0; i <= before; ++i)
        expected = view.toPlainText().indexOf(marked, expected + 1);
    QCOMPARE(mark.selectionStart(), expected);
    QVERIFY(view.extraSelections().size() >= 1);
    // The error mark is the last in the editor's list, after any other extra selection.
    QCOMPARE(view.extraSelections().back().cursor, mark);

    // The gutter shows the error's line, and only that one, in the error colour (after a lone CR
    // the line's number stands beside each of its rows).
    QCOMPARE(view.gutter()->errorLine(), error.line);
    int errorLabels = 0;
    for (const LineNumberGutter::Label &label : view.gutter()->visibleLabels()) {
        errorLabels += label.error ? 1 : 0;
        // Holds for each label in both directions: the error's line has the flag and no other line
        // does.
        QCOMPARE(label.error, label.number == error.line);
    }
    QVERIFY(errorLabels >= 1);
    const QImage image = view.gutter()->grab().toImage();
    bool red = false;
    // Goes down one pixel column near the gutter's left edge until it meets the error colour,
    // which shows that the line is really painted and not just flagged.
    for (int y = 0; y < image.height() && !red; ++y)
        red = image.pixelColor(1, y) == view.gutter()->errorLineColour();
    QVERIFY(red);

    // An edit anywhere takes both away until the next verdict.
    typeText(&view, QStringLiteral(" "));
    QVERIFY(view.errorMark().isEmpty());
    // Zero stands for no error line, as lines are numbered from 1.
    QCOMPARE(view.gutter()->errorLine(), 0);
}

QTEST_MAIN(JSONTextViewTest)
#include "JSONTextViewTest.moc"
