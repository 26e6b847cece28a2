// DocumentTextBuffer over a QPlainTextEdit's document: the loaded bytes read back exactly, an
// edit typed through the widget changes only what was typed, line ends typed or deleted and then
// undone, a whole replacement as one program edit, and a document built on a worker.

#include "text/DocumentTextBuffer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>

#include <memory>
#include <random>
#include <string>
#include <thread>

// addColumn<std::string>() and QFETCH pass values through QMetaType, so std::string has to be
// known there.
Q_DECLARE_METATYPE(std::string)

namespace QTest {
// QCOMPARE prints both sides of a failed comparison through this. The result must come from new[],
// as qstrdup() gives it, because QTest frees it with delete[].
template<>
inline char *toString(const std::string &text)
{
    // Keeps multi-megabyte texts out of the log. Two different texts of equal length above 400
    // bytes therefore print the same in a failure.
    if (text.size() > 400)
        return qstrdup(QByteArray::number(qulonglong(text.size())).append(" bytes").constData());
    // The explicit length keeps bytes after an embedded NUL in the message.
    return QTest::toPrettyCString(text.data(), qsizetype(text.size()));
}
} // namespace QTest

using namespace corvid;
using namespace std::string_literals;

namespace {

// The document position of the end of `bytes`, as loaded: separators count one.
int positionAfter(const std::string &bytes)
{
    // Loading the prefix by itself makes load() do the counting, so a BOM or a surrogate pair
    // counts as it does in the real document. The prefix must not end between a CR and its LF: the
    // CR would then be read as a line end of its own.
    QTextDocument scratch;
    DocumentTextBuffer(&scratch).load(bytes);
    // characterCount() includes the separator that ends the last block, even in an empty document.
    // "a\r\nb" has a, one separator, b and the final separator, so 4 - 1 gives position 3.
    return scratch.characterCount() - 1;
}

// Sends the whole text in one key press, so a string of several code points arrives as one
// insertion. The tests count on that when a single undo() has to take all of it back.
void typeText(QPlainTextEdit &edit, const QString &text)
{
    // keyClicks aborts on non-ASCII text.
    QTest::sendKeyEvent(QTest::Click, &edit, Qt::Key_unknown, text, Qt::NoModifier);
}

// With an anchor, selects from `anchor` to `position` and leaves the caret at `position`; without
// one it only moves the caret. Equal values give an empty selection, which is how the typing rows
// with nothing selected work.
void placeCaret(QPlainTextEdit &edit, int position, int anchor = -1)
{
    QTextCursor cursor(edit.document());
    cursor.setPosition(anchor < 0 ? position : anchor);
    if (anchor >= 0)
        cursor.setPosition(position, QTextCursor::KeepAnchor);
    // The cursor above is separate from the widget's own, so nothing moves in the view until it is
    // set here.
    edit.setTextCursor(cursor);
}

// Pretty JSON of about `size` bytes with mostly CR LF, some LF and lone CR, non-ASCII, U+2028 in
// strings and tabs.
std::string largeText(std::size_t size)
{
    // The fixed seed gives the same text on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string text = "\xEF\xBB\xBF[\r\n";
    // Four of the six entries are CR LF, which makes it the most common line end by a wide margin.
    const char *ends[] = {"\r\n", "\r\n", "\r\n", "\r\n", "\n", "\r"};
    // The size is checked before a record is added, so the result runs past `size` by up to one
    // record and the closing lines.
    for (int i = 0; text.size() < size; ++i) {
        text += "\t{\"id\": " + std::to_string(i)
            + ", \"name\": \"caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80\"},";
        // Each record, and the closing line, starts with a tab, so a lone CR picked here is never
        // followed by an LF that would turn it into CR LF.
        text += ends[random() % 6];
    }
    text += "\t0\r\n]";
    return text;
}

} // namespace

// QTest runs the private slots in this order. A slot with a matching _data slot runs once for each
// row that one adds, and QFETCH looks the values up by column name.
class DocumentTextBufferTest : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void typing_data();
    void typing();
    void typedLineEnd_data();
    void typedLineEnd();
    void deletedLineEndComesBackOnUndo();
    void pastedLines();
    void replaceAllIsOneProgramEdit();
    void loadClearsHistory();
    void builtOnAWorker();
    void largeText();
};

// The s suffix does two jobs in these rows: the value has the column's exact type, and its length
// comes from the literal, not from the first NUL.
void DocumentTextBufferTest::roundTrip_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::newRow("CR LF") << "{\r\n  \"a\": 1\r\n}\r\n"s;
    QTest::newRow("lone CR") << "{\r\"a\": 1\r}"s;
    QTest::newRow("mixed line ends") << "[\r\n1,\n2,\r3,\r\n\n\r\r\n]\n"s;
    // Reads as lone CR, CR LF, LF, lone CR: four line ends and five lines. Pairing the first CR
    // with anything, or splitting the CR LF, would change the count.
    QTest::newRow("CR before CR LF") << "\r\r\n\n\r"s;
    QTest::newRow("only line ends") << "\n\n\n"s;
    // QTextDocument::toPlainText() turns U+00A0 into a plain space and U+2028 and U+2029 into line
    // feeds, so reading the text back that way would fail this row and the next two.
    QTest::newRow("no-break space") << "{\"a\":\xC2\xA0\"b\xC2\xA0\"}"s;
    QTest::newRow("U+2028") << "[\"a\xE2\x80\xA8\", \xE2\x80\xA8 1]"s;
    QTest::newRow("U+2029") << "[1,\xE2\x80\xA9 2]\xE2\x80\xA9"s;
    QTest::newRow("U+0085") << "[\"\xC2\x85\"]\n"s;
    // U+FDD0 and U+FDD1, which QTextDocument uses itself to mark where a frame begins and ends.
    // The literal is split because a hex escape takes every hex digit that follows, so the b and
    // the c would be read as part of it.
    QTest::newRow("frame marks") << "a\xEF\xB7\x90"
                                    "b\xEF\xB7\x91"
                                    "c\n"s;
    QTest::newRow("tabs") << "{\n\t\"a\":\t[\t1\t]\n}"s;
    QTest::newRow("NUL") << "[\"a\0b\", \0]\n"s;
    QTest::newRow("leading BOM") << "\xEF\xBB\xBF{\"a\": 1}\n"s;
    QTest::newRow("BOM only") << "\xEF\xBB\xBF"s;
    QTest::newRow("BOM inside") << "[1,\xEF\xBB\xBF 2]"s;
    QTest::newRow("invalid JSON") << "{\"a\": [1, 2,, }\r\n  'x' \\u12"s;
    QTest::newRow("empty") << ""s;
    QTest::newRow("no final newline") << "{\n}"s;
    QTest::newRow("final newline") << "{\n}\n"s;
    QTest::newRow("leading line end") << "\r\n{}"s;
    QTest::newRow("emoji and accents")
        << "[\"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\", \"e\xCC\x81\"]"s;
}

// Loaded into a view, built alone, and replacing other text: the same bytes come back.
void DocumentTextBufferTest::roundTrip()
{
    QFETCH(std::string, bytes);

    QPlainTextEdit edit;
    DocumentTextBuffer buffer(edit.document());
    buffer.load(bytes);
    QCOMPARE(buffer.text(), bytes);

    // The built document is read through a new buffer that never called load(), so what text()
    // needs to restore the line ends must come with the document.
    auto built = DocumentTextBuffer::build(bytes);
    QCOMPARE(DocumentTextBuffer(built.get()).text(), bytes);

    // Puts a CR LF, a lone CR and a U+2029 in the document first, so line ends left over from the
    // replaced text would show up in the comparison below.
    buffer.replaceAll("x\r\ny\rz\xE2\x80\xA9"s);
    buffer.replaceAll(bytes);
    QCOMPARE(buffer.text(), bytes);
}

// Every split falls between whole characters and whole line ends, because positionAfter() loads
// `before` and `before + selected` as texts of their own.
void DocumentTextBufferTest::typing_data()
{
    // Loaded: before + selected + after. The caret selects `selected` and types `typed`.
    QTest::addColumn<std::string>("before");
    QTest::addColumn<std::string>("selected");
    QTest::addColumn<std::string>("after");
    QTest::addColumn<QString>("typed");
    QTest::newRow("CR LF text") << "{\r\n  \"a\": "s
                                << ""s
                                << "1\r\n}\r\n"s << QStringLiteral("é");
    QTest::newRow("lone CR text") << "{\r\"a\": \""s
                                  << ""s
                                  << "\"\r}"s << QStringLiteral("€ñ");
    // Two code points, four UTF-16 units, typed as one string and undone as one.
    QTest::newRow("mixed, middle line") << "[\r\n1,\n2"s
                                        << ""s
                                        << ",\r3\r\n]"s << QStringLiteral("👍🏽");
    QTest::newRow("beside U+2028") << "[\"a\xE2\x80\xA8"s
                                   << ""s
                                   << "b\xC2\xA0\"]\r\n"s << QStringLiteral("∅");
    QTest::newRow("after a BOM") << "\xEF\xBB\xBF"s
                                 << ""s
                                 << "{}\r\n"s << QStringLiteral("x");
    QTest::newRow("NUL and tabs") << "[\"\0\t"s
                                  << ""s
                                  << "\t\"]"s << QStringLiteral("z");
    QTest::newRow("at the end") << "{}\r\n"s
                                << ""s
                                << ""s << QStringLiteral("ü");
    QTest::newRow("into an empty text") << ""s
                                        << ""s
                                        << ""s << QStringLiteral("ü");
    // The selection takes in a lone CR and an LF. The result is "[1\r\n2ö]\r\n": the CR LF on
    // either side must not take over a deleted neighbour's kind.
    QTest::newRow("over two line ends") << "[1\r\n2"s
                                        << ",\r3,\n4"s
                                        << "]\r\n"s << QStringLiteral("ö");
    QTest::newRow("over a U+2029") << "[1"s
                                   << ",\xE2\x80\xA9"s
                                   << "2]"s << QStringLiteral("ß");
}

// Only what was typed differs.
void DocumentTextBufferTest::typing()
{
    QFETCH(std::string, before);
    QFETCH(std::string, selected);
    QFETCH(std::string, after);
    QFETCH(QString, typed);

    QPlainTextEdit edit;
    DocumentTextBuffer buffer(edit.document());
    buffer.load(before + selected + after);
    // The caret goes to the end of the selection and the anchor to its start.
    placeCaret(edit, positionAfter(before + selected), positionAfter(before));
    typeText(edit, typed);
    QCOMPARE(buffer.text(), before + typed.toStdString() + after);

    // One undo must bring back the selected text together with its line ends, so the deletion and
    // the typing have to form a single step.
    edit.undo();
    QCOMPARE(buffer.text(), before + selected + after);
    edit.redo();
    QCOMPARE(buffer.text(), before + typed.toStdString() + after);
}

void DocumentTextBufferTest::typedLineEnd_data()
{
    QTest::addColumn<std::string>("before");
    QTest::addColumn<std::string>("after");
    // The widget's Return repeats the line end before the line; insertLineEnd() the dominant.
    QTest::addColumn<std::string>("widgetLineEnd");
    QTest::addColumn<std::string>("dominant");
    // Both parts are empty, which typedLineEnd() takes as a document that was never loaded. The
    // line end is then LF.
    QTest::newRow("new document") << ""s
                                  << ""s
                                  << "\n"s
                                  << "\n"s;
    QTest::newRow("CR LF, inside a line") << "{\r\n  \"a\""s
                                          << ": 1\r\n}"s
                                          << "\r\n"s
                                          << "\r\n"s;
    QTest::newRow("CR LF, end of a line") << "{\r\n  \"a\": 1"s
                                          << "\r\n}"s
                                          << "\r\n"s
                                          << "\r\n"s;
    QTest::newRow("CR LF, end of the text") << "{\r\n}"s
                                            << ""s
                                            << "\r\n"s
                                            << "\r\n"s;
    QTest::newRow("CR LF, start of the text") << ""s
                                              << "{\r\n}\r\n"s
                                              << "\r\n"s
                                              << "\r\n"s;
    QTest::newRow("lone CR, after the final one") << "{\r}\r"s
                                                  << ""s
                                                  << "\r"s
                                                  << "\r"s;
    QTest::newRow("no line end") << "[1, 2]"s
                                 << ""s
                                 << "\n"s
                                 << "\n"s;
    QTest::newRow("U+2029") << "1\xE2\x80\xA9"s
                            << "2\xE2\x80\xA9"s
                            << "\xE2\x80\xA9"s
                            << "\xE2\x80\xA9"s;
    // The caret is on the line "d", which follows a lone CR, so the widget repeats CR. CR LF
    // occurs twice against one CR, so insertLineEnd() picks CR LF.
    QTest::newRow("mixed, end of the text") << "a\r\nb\r\nc\rd"s
                                            << ""s
                                            << "\r"s
                                            << "\r\n"s;
    QTest::newRow("mixed, in a line after CR") << "a\r\nb\rc"s
                                               << "c\r\nd"s
                                               << "\r"s
                                               << "\r\n"s;
    QTest::newRow("mixed, in a line after LF") << "a\r\nb\nc"s
                                               << "\r\nd\r\n"s
                                               << "\n"s
                                               << "\r\n"s;
    // The first line has no line end before it to repeat. Both ways give CR LF, the most common
    // here by two to one, and not the LF that ends this line.
    QTest::newRow("mixed, first line") << "a"s
                                       << "a\nb\r\nc\r\nd"s
                                       << "\r\n"s
                                       << "\r\n"s;
    // On an empty line after a line end other than the common one, the widget's Return only
    // resets the block format: the view's Return goes through insertLineEnd().
    QTest::newRow("mixed, empty line after CR") << "a\r\nb\r"s
                                                << "\r\nc"s
                                                << ""s
                                                << "\r\n"s;
}

// Return typed through the widget, and insertLineEnd(); then more typing on the new line.
void DocumentTextBufferTest::typedLineEnd()
{
    QFETCH(std::string, before);
    QFETCH(std::string, after);
    QFETCH(std::string, widgetLineEnd);
    QFETCH(std::string, dominant);

    for (const bool widget : {true, false}) {
        // An empty `widgetLineEnd` marks a row where the widget's Return adds no line end, so only
        // insertLineEnd() is tried.
        if (widget && widgetLineEnd.empty())
            continue;
        // A new widget for each pass, so the second starts without the first one's text and undo
        // history.
        QPlainTextEdit edit;
        DocumentTextBuffer buffer(edit.document());
        if (!before.empty() || !after.empty())
            buffer.load(before + after);
        placeCaret(edit, positionAfter(before));
        if (widget) {
            QTest::keyClick(&edit, Qt::Key_Return);
        } else {
            // textCursor() returns a copy, so the cursor is handed back to the widget after the
            // insertion and before the typing below.
            QTextCursor cursor = edit.textCursor();
            buffer.insertLineEnd(cursor);
            edit.setTextCursor(cursor);
        }
        const std::string lineEnd = widget ? widgetLineEnd : dominant;
        QCOMPARE(buffer.text(), before + lineEnd + after);
        typeText(edit, QStringLiteral("ñ"));
        QCOMPARE(buffer.text(), before + lineEnd + "ñ" + after);
        // Two undo steps are enough to take back both the "ñ" and the line end.
        edit.undo();
        edit.undo();
        QCOMPARE(buffer.text(), before + after);
    }
}

// Joined lines keep the line end before them, and undo brings back a deleted CR, not the
// dominant LF.
void DocumentTextBufferTest::deletedLineEndComesBackOnUndo()
{
    // The line ends are LF, CR, CR LF, LF, LF, so LF is the most common and the CR occurs once. A
    // CR that comes back as LF is therefore noticed.
    const std::string text = "a\nb\rc\r\nd\ne\n"s;
    QPlainTextEdit edit;
    DocumentTextBuffer buffer(edit.document());
    buffer.load(text);

    // The caret is at the start of "c", so Backspace removes just the CR and joins "b" and "c".
    // Each position below is worked out from the text as it stands after the edit before it.
    placeCaret(edit, positionAfter("a\nb\r"));
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(buffer.text(), "a\nbc\r\nd\ne\n"s);
    placeCaret(edit, positionAfter("a\nb"), positionAfter("a\n"));
    QTest::keyClick(&edit, Qt::Key_Delete);
    QCOMPARE(buffer.text(), "a\nc\r\nd\ne\n"s);
    // Selects "\nc\r\nd\ne", three line ends of two kinds, and types over it. Only the final LF is
    // left.
    placeCaret(edit, positionAfter("a\nc\r\nd\ne"), positionAfter("a"));
    typeText(edit, QStringLiteral("é"));
    QCOMPARE(buffer.text(), "a\xC3\xA9\n"s);

    edit.undo();
    QCOMPARE(buffer.text(), "a\nc\r\nd\ne\n"s);
    edit.undo();
    QCOMPARE(buffer.text(), "a\nbc\r\nd\ne\n"s);
    // The third undo restores the CR itself, after two later edits on the joined line have been
    // undone.
    edit.undo();
    QCOMPARE(buffer.text(), text);
    edit.redo();
    edit.redo();
    edit.redo();
    QCOMPARE(buffer.text(), "a\xC3\xA9\n"s);
}

// A paste through the clipboard brings plain text: its line ends become the loaded text's most
// common one, even in a line after a CR.
void DocumentTextBufferTest::pastedLines()
{
    QPlainTextEdit edit;
    DocumentTextBuffer buffer(edit.document());
    // CR LF occurs twice and CR once, so the LF and the CR in the pasted text must both become CR
    // LF.
    buffer.load("a\r\nb\rcc\r\nd"s);
    placeCaret(edit, positionAfter("a\r\nb\rc"));
    QGuiApplication::clipboard()->setText(QStringLiteral("P\nQ\rR"));
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(buffer.text(), "a\r\nb\rcP\r\nQ\r\nRc\r\nd"s);
    edit.undo();
    QCOMPARE(buffer.text(), "a\r\nb\rcc\r\nd"s);
}

// The typed x leaves a state that differs from the loaded text, so the undo below shows that
// replaceAll() adds to the history and does not clear it.
void DocumentTextBufferTest::replaceAllIsOneProgramEdit()
{
    QPlainTextEdit edit;
    DocumentTextBuffer buffer(edit.document());
    buffer.load("{\"a\":1}"s);
    placeCaret(edit, 0);
    typeText(edit, QStringLiteral("x"));

    // The spies start after the typing, so they count only what replaceAll() causes.
    QSignalSpy changes(edit.document(), &QTextDocument::contentsChange);
    QSignalSpy undoSteps(edit.document(), &QTextDocument::undoCommandAdded);
    bool programEdit = false;
    // isProgramEdit() is sampled inside the signal, since it must be false again once replaceAll()
    // returns. The handler runs directly in the emitting call, as both objects live on this
    // thread.
    QObject::connect(edit.document(), &QTextDocument::contentsChange, &edit,
        [&] { programEdit = buffer.isProgramEdit(); });
    // Three different line ends, so a replacement that made them uniform would fail.
    const std::string formatted = "{\r\n  \"a\": 1\n}\r"s;
    buffer.replaceAll(formatted);
    QCOMPARE(buffer.text(), formatted);
    // Listeners must see one change for the whole replacement, not a removal followed by an
    // insertion.
    QCOMPARE(changes.size(), 1);
    QVERIFY(programEdit);
    QVERIFY(!buffer.isProgramEdit());
    QCOMPARE(undoSteps.size(), 1);

    edit.undo();
    QCOMPARE(buffer.text(), "x{\"a\":1}"s);
    edit.redo();
    QCOMPARE(buffer.text(), formatted);
}

void DocumentTextBufferTest::loadClearsHistory()
{
    QPlainTextEdit edit;
    DocumentTextBuffer buffer(edit.document());
    buffer.load("[1]"s);
    typeText(edit, QStringLiteral("x"));
    QVERIFY(edit.document()->isUndoAvailable());
    buffer.load("[2]\r\n"s);
    QVERIFY(!edit.document()->isUndoAvailable());
    // Switching undo off also empties the history, so the check above would pass with undo left
    // disabled. This one makes sure later edits can still be undone.
    QVERIFY(edit.document()->isUndoRedoEnabled());
    QVERIFY(!edit.document()->isModified());
    QCOMPARE(buffer.text(), "[2]\r\n"s);
}

// Built on another thread for the GUI thread, installed in a view, then edited there.
void DocumentTextBufferTest::builtOnAWorker()
{
    const std::string text = "{\r\n  \"a\": \"\xC2\xA0\xE2\x80\xA8\"\r\n}"s;
    // Declared before the widget, so it is destroyed after it: setDocument() does not take
    // ownership.
    std::unique_ptr<QTextDocument> document;
    QThread *gui = QThread::currentThread();
    // A QObject can only be moved to another thread from the one it lives in, so the move to the
    // GUI thread has to happen inside build(), on the worker.
    std::thread worker([&] { document = DocumentTextBuffer::build(text, QFont(), gui); });
    // `document` is written by the worker without a lock; the join is what makes it readable here.
    worker.join();
    QCOMPARE(document->thread(), gui);
    // QPlainTextEdit::setDocument() refuses a document that has any other layout.
    QVERIFY(qobject_cast<QPlainTextDocumentLayout *>(document->documentLayout()));

    QPlainTextEdit edit;
    edit.setDocument(document.get());
    DocumentTextBuffer buffer(document.get());
    QCOMPARE(buffer.text(), text);
    placeCaret(edit, positionAfter("{\r\n  \"a\""));
    QTest::keyClick(&edit, Qt::Key_Return);
    QCOMPARE(buffer.text(), "{\r\n  \"a\"\r\n: \"\xC2\xA0\xE2\x80\xA8\"\r\n}"s);
    // Shows that the built document records undo steps, although no load() was called on it here.
    QVERIFY(document->isUndoAvailable());
}

// Correctness at size, through the view and through a built document; no timing.
void DocumentTextBufferTest::largeText()
{
    // The :: picks the free function; inside the class the plain name means this slot. At roughly
    // 40 bytes a record, the text has more than 400,000 lines.
    const std::string text = ::largeText(20'000'000);
    QPlainTextEdit edit;
    DocumentTextBuffer buffer(edit.document());
    buffer.load(text);
    QCOMPARE(buffer.text(), text);

    const int middle
        = edit.document()->findBlockByNumber(edit.document()->blockCount() / 2).position();
    placeCaret(edit, middle);
    typeText(edit, QStringLiteral("ë"));
    const std::string edited = buffer.text();
    // "ë" is two bytes in UTF-8.
    QCOMPARE(edited.size(), text.size() + 2);
    // The generated text has the byte C3 only in "é", as C3 A9, so C3 AB can match nothing but the
    // typed letter. Cutting those two bytes out must give the loaded text again.
    const std::size_t at = edited.find("\xC3\xAB");
    QVERIFY(at != std::string::npos);
    QCOMPARE(edited.substr(0, at) + edited.substr(at + 2), text);

    // The temporary document lives until the end of the full expression, so it outlasts the text()
    // call.
    QCOMPARE(DocumentTextBuffer(DocumentTextBuffer::build(text).get()).text(), text);
}

// Supplies a main() with the application object that widgets need. The .moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(DocumentTextBufferTest)
#include "DocumentTextBufferTest.moc"
