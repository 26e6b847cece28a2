// The text-mode seam, used only as the shell uses it: the factory's view records typing on the
// given undo stack and reports each change of the user's text once; busy keeps typing out, across a
// large text's load too; goTo places where typing lands; openFindBar focuses the find field;
// dropArea is the widget under the text.

#include "text/TextModeView.h"

#include "document/JSONDocument.h"

#include <jsoncore/JSONContent.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QUndoStack>
#include <QWidget>

#include <memory>
#include <string>

using namespace corvid;

namespace {

// A window with a document, its undo stack and the view the factory makes for them.
struct Window
{
    explicit Window(const std::string &text)
    {
        document.applyRead(jsoncore::JSONContent(text));
        view = TextModeView::create(
            document, &undoStack, [this] { ++edits; }, &window);
        view->widget()->resize(400, 300);
        window.resize(400, 300);
        window.show();
    }

    // Types `text` into the view, as a key event to the focused text.
    void type(const QString &text)
    {
        QTest::sendKeyEvent(QTest::Click, view->widget(), Qt::Key_unknown, text, Qt::NoModifier);
    }

    JSONDocument document;
    QUndoStack undoStack;
    QWidget window;
    TextModeView *view = nullptr;
    int edits = 0;
};

// A text above the size the view builds off the GUI thread.
std::string largeText()
{
    std::string text = "[";
    while (text.size() < (std::size_t(1) << 20) + 1000)
        text += "1234567,\n";
    return text + "0]";
}

} // namespace

class TextModeViewTest : public QObject
{
    Q_OBJECT

private slots:
    void userEditsGoToTheUndoStackAndAreReported();
    void busyKeepsTypingOut_data();
    void busyKeepsTypingOut();
    void goToPlacesWhereTypingLands();
    void openFindBarFocusesItsField();
    void dropAreaIsTheWidgetUnderTheText();
};

void TextModeViewTest::userEditsGoToTheUndoStackAndAreReported()
{
    Window window("[1]");
    QVERIFY(!window.view->isLoading());
    window.type(QStringLiteral(" "));
    QCOMPARE(window.edits, 1);
    QCOMPARE(window.undoStack.count(), 1);
    QVERIFY(window.document.currentText() == " [1]");
    window.undoStack.undo();
    QVERIFY(window.document.currentText() == "[1]");
    // Undoing typing changes the user's text too: reported, so the shell validates it again.
    QCOMPARE(window.edits, 2);
}

void TextModeViewTest::busyKeepsTypingOut_data()
{
    QTest::addColumn<bool>("large");
    QTest::newRow("small text") << false;
    QTest::newRow("large text, busy across its load") << true;
}

void TextModeViewTest::busyKeepsTypingOut()
{
    QFETCH(bool, large);
    const std::string text = large ? largeText() : std::string("[1]");
    Window window(text);
    QCOMPARE(window.view->isLoading(), large);
    window.view->setBusy(true);
    QTRY_VERIFY_WITH_TIMEOUT(!window.view->isLoading(), 120000);
    window.type(QStringLiteral("x"));
    QVERIFY(window.document.currentText() == text);
    QCOMPARE(window.edits, 0);

    window.view->setBusy(false);
    window.type(QStringLiteral("x"));
    QVERIFY(window.document.currentText() == "x" + text);
    QCOMPARE(window.edits, 1);
}

void TextModeViewTest::goToPlacesWhereTypingLands()
{
    Window window("[\n1,\n2\n]");
    window.view->goTo(TextLocation {.line = 3, .column = 2});
    window.type(QStringLiteral("0"));
    QVERIFY(window.document.currentText() == "[\n1,\n20\n]");
}

void TextModeViewTest::openFindBarFocusesItsField()
{
    Window window("[1]");
    window.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window.window));
    window.view->openFindBar();
    auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(field);
    QVERIFY(window.view->widget()->isAncestorOf(field));
    QCOMPARE(field->placeholderText(), QStringLiteral("Buscar"));
}

void TextModeViewTest::dropAreaIsTheWidgetUnderTheText()
{
    Window window("[1]");
    QVERIFY(QTest::qWaitForWindowExposed(&window.window));
    QWidget *area = window.view->widget();
    QCOMPARE(area->childAt(area->rect().center()), window.view->dropArea());
}

QTEST_MAIN(TextModeViewTest)
#include "TextModeViewTest.moc"
