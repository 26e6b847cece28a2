// The view as a screen reader sees it, through QAccessible's interfaces only: the role and the
// interfaces, caret and selection in UTF-16 units, text at offsets by character, word and line,
// bounded strings from a text longer than the window, character rectangles along a line of
// several megabytes, edits that land in the view as undoable steps, and what a change's event
// says (Qt sends no events without a screen reader, so they are checked as built).

#include "text/TextViewAccessible.h"

#include "document/JSONDocument.h"
#include "text/JSONTextView.h"
#include "text/store/TextStore.h"

#include <jsoncore/JSONContent.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QUndoStack>

#include <limits>
#include <string>
#include <vector>

using namespace corvid;

// Lets the type be a test data column, read back with QFETCH.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(QAccessible::TextBoundaryType)

namespace {

// A shown window with the view in it and the view's accessible interface. The member order
// matters: members are destroyed in reverse, so the window and its view go while the document and
// the undo stack that the view was given still exist.
struct Host
{
    explicit Host(const std::string &text)
    {
        // The document is filled before the view is made, so the view starts with the text and the
        // undo stack starts empty.
        document.applyRead(jsoncore::JSONContent(text));
        view = new JSONTextView(
            document, &undoStack, [] {}, &window);
        window.resize(600, 300);
        view->resize(600, 300);
        window.show();
        // Runs the event loop until the load is over, for at most 30 seconds. A QVERIFY here would
        // only leave the constructor, so the outcome is kept for the tests with large texts to
        // check.
        loaded = QTest::qWaitFor([this] { return !view->isLoading(); }, 30'000);
        // QAccessible keeps the interface in its cache and owns it: it must not be deleted here.
        accessible = QAccessible::queryAccessibleInterface(view);
    }

    QAccessibleTextInterface *text() const { return accessible->textInterface(); }
    QAccessibleEditableTextInterface *editable() const
    {
        return accessible->editableTextInterface();
    }

    JSONDocument document;
    QUndoStack undoStack;
    QWidget window;
    JSONTextView *view = nullptr;
    bool loaded = false; // a large text, indexed on the view's worker
    QAccessibleInterface *accessible = nullptr;
};

// "añ😀b": UTF-16 units a 0, ñ 1, 😀 2-3, b 4; bytes a 0, ñ 1-2, 😀 3-6, b 7.
const std::string mixed = "a\u00F1\U0001F600b";

} // namespace

// Most tests act through the interface and then read the view, or the other way round, which also
// checks the conversion between the interface's UTF-16 units and the view's UTF-8 bytes. The
// change event test needs no Host: it works on a bare TextStore.
class TextViewAccessibleTest : public QObject
{
    Q_OBJECT

private slots:
    void theViewIsAnEditableText();
    void caretInUtf16Units_data();
    void caretInUtf16Units();
    void selection();
    void textBetweenOffsets_data();
    void textBetweenOffsets();
    void textAroundOffsets_data();
    void textAroundOffsets();
    void aLargeTextIsHandedOutInBoundedStrings();
    void characterRectsGrowAlongALongLine();
    void offsetAtPointIsTheInverseOfCharacterRect();
    void editsLandInTheViewAsUndoableSteps();
    void changeEventsCarryTheChangedText_data();
    void changeEventsCarryTheChangedText();
};

void TextViewAccessibleTest::theViewIsAnEditableText()
{
    Host host("[1]");
    // Checked first, as text(), editable() and state() below all go through this pointer.
    QVERIFY(host.accessible);
    QCOMPARE(host.accessible->role(), QAccessible::EditableText);
    QVERIFY(host.text());
    QVERIFY(host.editable());
    QVERIFY(host.accessible->state().editable);
    QVERIFY(host.accessible->state().multiLine);
    QVERIFY(!host.accessible->state().readOnly);
    QCOMPARE(host.text()->characterCount(), 3);
}

void TextViewAccessibleTest::caretInUtf16Units_data()
{
    QTest::addColumn<int>("units");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("reported"); // what cursorPosition() gives back
    QTest::newRow("start") << 0 << 0 << 0;
    QTest::newRow("after a two-byte letter") << 2 << 3 << 2;
    // 1 + 1 + 2 units stand before the b, and 1 + 2 + 4 bytes.
    QTest::newRow("after an emoji") << 4 << 7 << 4;
    QTest::newRow("inside the emoji's pair") << 3 << 3 << 2; // its code point's start
    QTest::newRow("end") << 5 << 8 << 5;
    // Clamped to the end of the text: 5 units, 8 bytes.
    QTest::newRow("past the end") << 50 << 8 << 5;
}

void TextViewAccessibleTest::caretInUtf16Units()
{
    QFETCH(int, units);
    QFETCH(int, bytes);
    QFETCH(int, reported);
    Host host(mixed);
    host.text()->setCursorPosition(units);
    QCOMPARE(host.view->caretOffset(), std::size_t(bytes));
    // The anchor moves along with the caret, so setting the position leaves nothing selected.
    QCOMPARE(host.view->anchorOffset(), std::size_t(bytes));
    QCOMPARE(host.text()->cursorPosition(), reported);
}

void TextViewAccessibleTest::selection()
{
    Host host(mixed);
    QCOMPARE(host.text()->selectionCount(), 0);
    host.text()->setSelection(0, 1, 4);
    // Units 1 to 4 are ñ and the emoji, bytes 1 to 7. The anchor takes the start and the caret the
    // end.
    QCOMPARE(host.view->anchorOffset(), 1u);
    QCOMPARE(host.view->caretOffset(), 7u);
    QCOMPARE(host.text()->selectionCount(), 1);
    int start = -1;
    int end = -1;
    host.text()->selection(0, &start, &end);
    QCOMPARE(start, 1);
    QCOMPARE(end, 4);
    QCOMPARE(host.text()->cursorPosition(), 4);

    // The view takes the anchor first, then the caret, in bytes. The interface still reports the
    // lower offset as the start: bytes 7 and 0 come back as units 0 and 4.
    host.view->setSelection(7, 0); // selected backwards in the view
    host.text()->selection(0, &start, &end);
    QCOMPARE(start, 0);
    QCOMPARE(end, 4);

    host.text()->removeSelection(0);
    QCOMPARE(host.text()->selectionCount(), 0);
    // Dropping the selection leaves the caret where it was, at 0, and does not move it to the old
    // anchor at 7.
    QCOMPARE(host.view->caretOffset(), 0u);

    host.text()->addSelection(2, 5); // the one selection there is
    QCOMPARE(host.text()->selectionCount(), 1);
    host.text()->selection(0, &start, &end);
    QCOMPARE(start, 2);
    QCOMPARE(end, 5);
}

void TextViewAccessibleTest::textBetweenOffsets_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("expected");
    QTest::newRow("all") << 0 << 5 << QString::fromUtf8(mixed);
    QTest::newRow("to the end, as -1") << 1 << -1 << QString::fromUtf8("\u00F1\U0001F600b");
    QTest::newRow("the emoji") << 2 << 4 << QString::fromUtf8("\U0001F600");
    // Units, not code points: half a pair is what was asked for.
    QTest::newRow("half the pair") << 3 << 5 << QString::fromUtf8("\U0001F600b").mid(1);
    QTest::newRow("empty") << 2 << 2 << QString();
    // The end is clamped from 99 to 5, which leaves unit 4 alone.
    QTest::newRow("past the end") << 4 << 99 << QStringLiteral("b");
}

void TextViewAccessibleTest::textBetweenOffsets()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QString, expected);
    Host host(mixed);
    QCOMPARE(host.text()->text(start, end), expected);
}

void TextViewAccessibleTest::textAroundOffsets_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QAccessible::TextBoundaryType>("boundary");
    // Before, at and after the offset, as "start-end:text".
    QTest::addColumn<QStringList>("expected");

    const std::string words = "uno dos\ntres";
    QTest::newRow("character") << std::string("a\U0001F600b") << 1 << QAccessible::CharBoundary
                               << QStringList {"0-1:a", "1-3:\U0001F600", "3-4:b"};
    // The e and its combining mark are two units but one character, so the next piece starts at 2.
    // Nothing stands before offset 0, which gives an empty range there.
    QTest::newRow("decomposed accent is one character")
        << std::string("e\u0301x") << 0 << QAccessible::CharBoundary
        << QStringList {"0-0:", "0-2:e\u0301", "2-3:x"};
    // Offset 5 is the o of "dos". The space and the line feed around it are pieces of their own,
    // so the piece before a word is not the previous word.
    QTest::newRow("word") << words << 5 << QAccessible::WordBoundary
                          << QStringList {"3-4: ", "4-7:dos", "7-8:\n"};
    // A line includes its line feed: "uno dos" is 7 units and its range ends at 8. After the last
    // line comes an empty range at the end of the text.
    QTest::newRow("line") << words << 9 << QAccessible::LineBoundary
                          << QStringList {"0-8:uno dos\n", "8-12:tres", "12-12:"};
    QTest::newRow("first line") << words << 0 << QAccessible::LineBoundary
                                << QStringList {"0-0:", "0-8:uno dos\n", "8-12:tres"};
    // Offset 12 is past the last character, yet it still belongs to the last line.
    QTest::newRow("line at the end") << words << 12 << QAccessible::LineBoundary
                                     << QStringList {"0-8:uno dos\n", "8-12:tres", "12-12:"};
    // Both units of the CR LF belong to the line they end, so the next one starts at 3.
    QTest::newRow("crlf line") << std::string("a\r\nb") << 0 << QAccessible::LineBoundary
                               << QStringList {"0-0:", "0-3:a\r\n", "3-4:b"};
    // Without a boundary the piece at the offset is the whole text, and the ones before and after
    // it are empty at the offset itself.
    QTest::newRow("whole text") << words << 5 << QAccessible::NoBoundary
                                << QStringList {"5-5:", "0-12:uno dos\ntres", "5-5:"};
}

void TextViewAccessibleTest::textAroundOffsets()
{
    QFETCH(std::string, text);
    QFETCH(int, offset);
    QFETCH(QAccessible::TextBoundaryType, boundary);
    QFETCH(QStringList, expected);
    Host host(text);
    QStringList found;
    int start = -1;
    int end = -1;
    // All three calls write to the same start and end, so each result is put into `found` before
    // the next call.
    QString piece = host.text()->textBeforeOffset(offset, boundary, &start, &end);
    found << QStringLiteral("%1-%2:%3").arg(start).arg(end).arg(piece);
    piece = host.text()->textAtOffset(offset, boundary, &start, &end);
    found << QStringLiteral("%1-%2:%3").arg(start).arg(end).arg(piece);
    piece = host.text()->textAfterOffset(offset, boundary, &start, &end);
    found << QStringLiteral("%1-%2:%3").arg(start).arg(end).arg(piece);
    QCOMPARE(found, expected);
}

void TextViewAccessibleTest::aLargeTextIsHandedOutInBoundedStrings()
{
    // One line of 3 MB, loaded on the view's worker.
    std::string text;
    // 300,000 rounds of ten digits give exactly 3,000,000 characters, so the digit at an offset is
    // the offset's last digit.
    while (text.size() < 3'000'000)
        text += "0123456789";
    Host host(text);
    QVERIFY(host.loaded);
    const int count = host.text()->characterCount();
    QCOMPARE(count, int(text.size()));
    QCOMPARE(host.text()->text(0, count).size(), TextViewAccessible::window);
    QCOMPARE(host.accessible->text(QAccessible::Value).size(), TextViewAccessible::window);

    int start = -1;
    int end = -1;
    // The line is the whole text, far longer than the window, so what comes back is a part of it
    // that holds the offset. start and end must describe that part, not the line: the comparison
    // below cuts the source text with them, which works because in ASCII units and bytes are the
    // same.
    const QString line
        = host.text()->textAtOffset(2'000'000, QAccessible::LineBoundary, &start, &end);
    QCOMPARE(line.size(), TextViewAccessible::window);
    QVERIFY(start <= 2'000'000 && 2'000'000 < end);
    QCOMPARE(
        line, QString::fromStdString(text.substr(std::size_t(start), std::size_t(end - start))));
    const QString character
        = host.text()->textAtOffset(2'999'999, QAccessible::CharBoundary, &start, &end);
    QCOMPARE(character, "9");
    QCOMPARE(start, 2'999'999);
}

void TextViewAccessibleTest::characterRectsGrowAlongALongLine()
{
    std::string text;
    // Each round adds 14 bytes but 13 units, as ñ takes two bytes. A position taken in bytes would
    // drift further off the longer the line gets.
    while (text.size() < 4'000'000)
        text += "{\"k\": \"v\u00F1\"}, ";
    Host host(text);
    QVERIFY(host.loaded);
    const int count = host.text()->characterCount();
    int previous = std::numeric_limits<int>::min();
    // The offsets must ascend, since each rectangle is compared with the one before. The text has
    // 285,715 rounds, so count - 1 is 3,714,294, beyond the 2,500,000 before it.
    for (const int offset : {0, 1, 2, 1000, 100'000, 1'000'000, 2'500'000, count - 1}) {
        const QRect rect = host.text()->characterRect(offset);
        QVERIFY2(rect.width() > 0 && rect.height() > 0, qPrintable(QString::number(offset)));
        QVERIFY2(rect.x() > previous, qPrintable(QString::number(offset)));
        previous = rect.x();
    }
    // Scrolled there, a character far along the line is inside the view.
    host.text()->scrollToSubstring(count - 2, count - 1);
    // Asked for after the scroll, which moves the text under the view. Rectangles are in screen
    // coordinates, so the viewport is mapped to them too.
    const QRect last = host.text()->characterRect(count - 2);
    const QRect viewport(
        host.view->viewport()->mapToGlobal(QPoint(0, 0)), host.view->viewport()->size());
    QVERIFY(viewport.intersects(last));
}

void TextViewAccessibleTest::offsetAtPointIsTheInverseOfCharacterRect()
{
    Host host("uno\ndos\u00F1 tres\ncuatro");
    // 7 is ñ, and the offsets after it would be one off if bytes were counted. 13 is the line feed
    // that ends the second line: it has a rectangle too.
    for (const int offset : {0, 2, 4, 7, 9, 13, 18}) {
        const QRect rect = host.text()->characterRect(offset);
        // A quarter of the width left of the centre is within the character's left half. There the
        // character under the point and the nearest caret position have the same offset; at the
        // centre, rounding could decide between two.
        QCOMPARE(host.text()->offsetAtPoint(rect.center() - QPoint(rect.width() / 4, 0)), offset);
    }
    QCOMPARE(host.text()->offsetAtPoint(QPoint(-10000, -10000)), -1);
}

void TextViewAccessibleTest::editsLandInTheViewAsUndoableSteps()
{
    Host host(mixed);
    // Unit 4 lies between the emoji and the b.
    host.editable()->insertText(4, QStringLiteral("\u00E9"));
    QCOMPARE(host.view->text().text(), "a\u00F1\U0001F600\u00E9b");
    host.editable()->deleteText(0, 2);
    QCOMPARE(host.view->text().text(), "\U0001F600\u00E9b");
    // With a and ñ gone, the emoji is units 0 and 1 and é is unit 2, so this replaces é alone.
    host.editable()->replaceText(2, 3, QStringLiteral("xy"));
    QCOMPARE(host.view->text().text(), "\U0001F600xyb");
    // One step for each call: the replacement is not split into a removal and an insertion, and
    // neighbouring edits are not merged.
    QCOMPARE(host.undoStack.count(), 3);
    QCOMPARE(host.undoStack.undoText(), "Escritura");

    host.undoStack.undo();
    QCOMPARE(host.view->text().text(), "\U0001F600\u00E9b");
    host.undoStack.undo();
    host.undoStack.undo();
    QCOMPARE(host.view->text().text(), mixed);
    // After three undos the first redo brings back the oldest edit, the inserted é.
    host.undoStack.redo();
    QCOMPARE(host.view->text().text(), "a\u00F1\U0001F600\u00E9b");
}

void TextViewAccessibleTest::changeEventsCarryTheChangedText_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<int>("offset"); // bytes
    QTest::addColumn<int>("removed");
    QTest::addColumn<std::string>("inserted");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("position"); // UTF-16 units
    QTest::addColumn<QString>("removedText");
    QTest::addColumn<QString>("insertedText");

    QTest::newRow("insert after an emoji")
        << mixed << 7 << 0 << std::string("\u00E9") << int(QAccessible::TextInserted) << 4
        << QString() << QStringLiteral("\u00E9");
    // ñ and the emoji are 2 + 4 bytes from byte 1. The event gives the position in units, which is
    // also 1 as only the a stands before.
    QTest::newRow("remove") << mixed << 1 << 6 << std::string() << int(QAccessible::TextRemoved)
                            << 1 << QString::fromUtf8("\u00F1\U0001F600") << QString();
    QTest::newRow("replace") << mixed << 0 << 1 << std::string("xy")
                             << int(QAccessible::TextUpdated) << 0 << QStringLiteral("a")
                             << QStringLiteral("xy");
    // A byte order mark is a character like any other.
    QTest::newRow("a leading BOM")
        << std::string("x") << 0 << 0 << std::string("\uFEFF") << int(QAccessible::TextInserted)
        << 0 << QString() << QStringLiteral("\uFEFF");
    // Removing a large text says only its first window of it.
    const std::string large(3 * std::size_t(TextViewAccessible::window), 'a');
    // The removal covers three windows of text, of which one is reported. With a b inserted in its
    // place the type is an update, not a removal.
    QTest::newRow("a large removal")
        << large << 0 << int(large.size()) << std::string("b") << int(QAccessible::TextUpdated) << 0
        << QString(TextViewAccessible::window, u'a') << QStringLiteral("b");
}

void TextViewAccessibleTest::changeEventsCarryTheChangedText()
{
    QFETCH(std::string, text);
    QFETCH(int, offset);
    QFETCH(int, removed);
    QFETCH(std::string, inserted);
    QFETCH(int, type);
    QFETCH(int, position);
    QFETCH(QString, removedText);
    QFETCH(QString, insertedText);

    TextStore store(std::make_shared<const std::string>(text));
    // Taken before the replacement, as the removed text can be read from this snapshot only. The
    // inserted text has to come from the later one, since changeEvent() gets just its size.
    const TextSnapshot before = store.snapshot();
    store.replace(std::size_t(offset), std::size_t(removed), inserted);
    const TextViewAccessible::ChangeEvent event = TextViewAccessible::changeEvent(
        before, store.snapshot(), std::size_t(offset), std::size_t(removed), inserted.size());
    QCOMPARE(int(event.type), type);
    QCOMPARE(event.position, position);
    QCOMPARE(event.removed, removedText);
    QCOMPARE(event.inserted, insertedText);
}

QTEST_MAIN(TextViewAccessibleTest)
#include "TextViewAccessibleTest.moc"
