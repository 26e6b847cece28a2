// One undo history per window in text mode: the widget's typing steps and the reformats'
// "Formato" steps undo and redo in the order they happened, back to the exact earlier bytes.
#include "document/JSONDocument.h"
#include "text/JSONTextView.h"

#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONStyle.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <memory>
#include <string>
#include <vector>

using namespace corvid;
using namespace std::string_literals;

namespace {

// Holds one window's document, history and text view, with the document already in text mode. The
// view is built with `&stack` and `reformat` passes that same stack on, so typing and reformats
// land in one list.
struct Window
{
    explicit Window(const std::string &text)
    {
        document.applyRead(jsoncore::JSONContent(text));
        bool switched = document.mode() == EditorMode::text;
        // The mode switch reports through a callback that may come later, so `QTRY_VERIFY` keeps
        // the event loop running until `switched` is set, and the view is built after that.
        if (!switched)
            document.setMode(EditorMode::text, [&](auto error) { switched = !error; });
        QTRY_VERIFY(switched);
        view = std::make_unique<JSONTextView>(document, &stack, [] {});
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    }

    // Puts an empty selection at the byte offset `position`, then sends `text` whole as a single
    // key click, so ", 3" makes one history step and not three. `Key_unknown` is enough because
    // the text travels with the event, even for a character such as é.
    void typeAt(std::size_t position, const QString &text)
    {
        view->setSelection(position, position);
        QTest::sendKeyEvent(QTest::Click, view.get(), Qt::Key_unknown, text, Qt::NoModifier);
    }

    void reformat(const jsoncore::JSONStyle &style)
    {
        // Commits the typing first because `content()` is the input of the reformat: the compact
        // text below must already contain the typed 3.
        document.commitTextBuffer();
        auto formatted = document.content().reformatted(style);
        QVERIFY(formatted);
        document.replaceContent(*formatted, &stack);
    }

    JSONDocument document;
    QUndoStack stack;
    // Declared last so that it is destroyed first: it was built on a reference to `document` and a
    // pointer to `stack`.
    std::unique_ptr<JSONTextView> view;
};

} // namespace

class UndoHistoryTest : public QObject
{
    Q_OBJECT

private slots:
    void typingAndFormatInterleave();
    void undoKeysGoToTheWindowHistory();
    void contextMenuStepsTheWindowHistory();
    void newTypingAfterUndoDropsTheRedo();
};

void UndoHistoryTest::typingAndFormatInterleave()
{
    // Mixed line ends, a no-break space and a BOM: undo must restore bytes, not just text.
    Window window("\xEF\xBB\xBF{\r\n  \"a\": [1, 2],\n  \"b\": \"x\xC2\xA0y\"\r\n}\r\n"s);
    // `texts[n]` is the text after n steps, with `texts[0]` the text as read, so an index here is
    // also the stack's index at that moment.
    std::vector<std::string> texts {window.document.currentText()};

    // Offsets count bytes: the BOM takes 0 to 2, the brace is at 3, CR LF at 4 and 5, and the
    // closing bracket at 18.
    window.typeAt(18, QStringLiteral(", 3")); // before "]", after the BOM and a CR LF
    texts.push_back(window.document.currentText());
    window.reformat(jsoncore::JSONStyle::compact());
    texts.push_back(window.document.currentText());
    window.typeAt(1, QStringLiteral(" "));
    texts.push_back(window.document.currentText());
    window.reformat(jsoncore::JSONStyle::pretty(jsoncore::JSONStyle::Indent::tab, true));
    texts.push_back(window.document.currentText());
    window.typeAt(0, QStringLiteral("\u00e9"));
    texts.push_back(window.document.currentText());

    QCOMPARE(texts[1], "\xEF\xBB\xBF{\r\n  \"a\": [1, 2, 3],\n  \"b\": \"x\xC2\xA0y\"\r\n}\r\n"s);
    // Compacting drops the BOM and both kinds of line end, and keeps the no-break space inside the
    // string. The undo of this step therefore has to bring back bytes that the new text no longer
    // holds.
    QCOMPARE(texts[2], "{\"a\":[1,2,3],\"b\":\"x\xC2\xA0y\"}"s);
    QCOMPARE(window.stack.count(), 5);
    const QStringList names {QStringLiteral("Escritura"), QStringLiteral("Formato"),
        QStringLiteral("Escritura"), QStringLiteral("Formato"), QStringLiteral("Escritura")};
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(window.stack.text(i), names[i]);

    // Six texts were saved, so `step` runs from 4 down to 0, one undo each. It is signed because
    // the loop ends at -1.
    for (int step = int(texts.size()) - 2; step >= 0; --step) {
        window.stack.undo();
        QCOMPARE(window.document.currentText(), texts[std::size_t(step)]);
    }
    QVERIFY(!window.stack.canUndo());
    for (std::size_t step = 1; step < texts.size(); ++step) {
        window.stack.redo();
        QCOMPARE(window.document.currentText(), texts[step]);
    }
    // And back once more: the histories are still in step after a full round.
    window.stack.undo();
    window.stack.undo();
    QCOMPARE(window.document.currentText(), texts[3]);
    // Return after a reformat's undo types the line end of the text now shown.
    window.stack.undo();
    window.stack.undo();
    // Four undos from the end leave index 1. This text has CR LF after its first brace, while the
    // compact text shown just before had no line end at all.
    QCOMPARE(window.document.currentText(), texts[1]);
    window.typeAt(3, {}); // after the BOM
    QTest::keyClick(window.view.get(), Qt::Key_Return);
    // Eight bytes: three of BOM, the CR LF just typed, then the brace with its own CR LF.
    QCOMPARE(window.document.currentText().substr(0, 8), "\xEF\xBB\xBF\r\n{\r\n"s);
}

// The keys go to the widget, while `stack.index()` shows that the shared history is what moved:
// from 2 to 1 to 0, then back to 1 with Ctrl+Shift+Z.
void UndoHistoryTest::undoKeysGoToTheWindowHistory()
{
    Window window("[1]");
    window.typeAt(2, QStringLiteral(",2"));
    window.reformat(jsoncore::JSONStyle::pretty(jsoncore::JSONStyle::Indent::twoSpaces, false));
    QCOMPARE(window.document.currentText(), "[\n  1,\n  2\n]\n"s);

    QTest::keyClick(window.view.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(window.document.currentText(), "[1,2]"s);
    QCOMPARE(window.stack.index(), 1);
    QTest::keyClick(window.view.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(window.document.currentText(), "[1]"s);
    QTest::keyClick(window.view.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(window.document.currentText(), "[1,2]"s);
    QCOMPARE(window.stack.index(), 1);

    // Read-only (a long operation runs): the keys change nothing.
    window.view->setBusy(true);
    // The typing step is still there to undo at index 1, so an unchanged text means the key was
    // refused, not that the history was empty.
    QTest::keyClick(window.view.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(window.document.currentText(), "[1,2]"s);
}

void UndoHistoryTest::contextMenuStepsTheWindowHistory()
{
    Window window("[1]");
    window.typeAt(2, QStringLiteral(",2"));
    window.reformat(jsoncore::JSONStyle::compact());
    window.stack.undo(); // the reformat changed nothing visible: undo it to have a redo

    bool checked = false;
    // The menu runs its own event loop inside `sendEvent`, so the checks must be queued before the
    // event is sent. A `QVERIFY` failing in the lambda leaves only the lambda, which is why
    // `checked` is set after the checks and verified outside.
    QTimer::singleShot(0, window.view.get(), [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QAction *undo = menu->findChild<QAction *>(QStringLiteral("edit-undo"));
        QAction *redo = menu->findChild<QAction *>(QStringLiteral("edit-redo"));
        QVERIFY(undo && redo);
        // The history stands at 1 of 2: the typing can be undone and the reformat redone, so both
        // actions must be enabled.
        QVERIFY(undo->isEnabled());
        QVERIFY(redo->isEnabled());
        undo->trigger();
        checked = true;
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
        window.view->viewport()->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(window.view->viewport(), &event);
    QVERIFY(checked);
    QCOMPARE(window.document.currentText(), "[1]"s);
    QCOMPARE(window.stack.index(), 0);
}

// After two undos the index is 0 with two steps ahead. Typing must discard both and add itself, so
// the count goes from 2 to 1. The result, [01], is not valid JSON, yet redo must bring it back as
// typed.
void UndoHistoryTest::newTypingAfterUndoDropsTheRedo()
{
    Window window("[1]");
    window.typeAt(2, QStringLiteral(",2"));
    window.reformat(jsoncore::JSONStyle::pretty(jsoncore::JSONStyle::Indent::fourSpaces, false));
    window.stack.undo();
    window.stack.undo();
    QCOMPARE(window.document.currentText(), "[1]"s);
    window.typeAt(1, QStringLiteral("0"));
    QCOMPARE(window.stack.count(), 1);
    QVERIFY(!window.stack.canRedo());
    window.stack.undo();
    QCOMPARE(window.document.currentText(), "[1]"s);
    window.stack.redo();
    QCOMPARE(window.document.currentText(), "[01]"s);
}

QTEST_MAIN(UndoHistoryTest)
#include "UndoHistoryTest.moc"
