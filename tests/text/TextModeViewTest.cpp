// The text-mode seam, used only as the shell uses it: the factory's view records typing on the
// given undo stack and reports each change of the user's text once; busy keeps typing out, across a
// large text's load too; goTo places where typing lands; openFindBar focuses the find field;
// dropArea is the widget under the text; caret reports the caret's line and column as a parse
// error counts them, also far along a long line, and showParseError marks an error until an edit.

#include "text/TextModeView.h"

#include "document/JSONDocument.h"
#include "text/JSONTextView.h"

#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONParser.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QUndoStack>
#include <QWidget>

#include <memory>
#include <string>

#include "TextTestSupport.h"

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
        view->setOnCaretMove([this] { ++moves; });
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
    int moves = 0;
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
    void caretPlace_data();
    void caretPlace();
    void caretFarAlongALongLine();
    void parseErrorMarkedUntilAnEdit();
};

Q_DECLARE_METATYPE(corvid::LineColumn)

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
    QTRY_COMPARE(window.view->caret(), (LineColumn {.line = 3, .column = 3}));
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

void TextModeViewTest::caretPlace_data()
{
    QTest::addColumn<QString>("text");
    // Typed one piece at a time after Ctrl+End, or, when rights >= 0, that many Right presses
    // from Ctrl+Home.
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<int>("rights");
    QTest::addColumn<LineColumn>("expected");
    const auto at = [](qint64 line, qint64 column) { return LineColumn {line, column}; };
    QTest::newRow("start") << QStringLiteral("[1]") << QStringList() << 0 << at(1, 1);
    QTest::newRow("a combining mark typed after its base joins it")
        << QString() << QStringList {QStringLiteral("\"e"), QStringLiteral("\u0301"), "x"} << -1
        << at(1, 4);
    QTest::newRow("emoji sequences count one each")
        << QString()
        << QStringList {"\"", QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"),
               QStringLiteral("\U0001F44D\U0001F3FD"), QStringLiteral("\U0001F1EA\U0001F1F8")}
        << -1 << at(1, 5);
    QTest::newRow("after a CR LF")
        << QStringLiteral("[1,\r\n  2]") << QStringList() << -1 << at(2, 5);
    // "[1," CR "2]": the CR is a character of the line.
    QTest::newRow("a lone CR starts no line")
        << QStringLiteral("[1,\r2]") << QStringList() << -1 << at(1, 7);
    QTest::newRow("U+2028 starts no line")
        << QStringLiteral("[1,\u2028 2]") << QStringList() << -1 << at(1, 8);
    QTest::newRow("arrows step over whole clusters")
        << QStringLiteral("[\"e\u0301\u0302\U0001F44D\U0001F3FD\"]") << QStringList() << 4
        << at(1, 5);
    QTest::newRow("line feeds count lines")
        << QStringLiteral("{\n\n  \"a\": 1\n}") << QStringList {"\u00e9"} << -1 << at(4, 3);
}

void TextModeViewTest::caretPlace()
{
    QFETCH(QString, text);
    QFETCH(QStringList, typed);
    QFETCH(int, rights);
    QFETCH(LineColumn, expected);
    Window window(text.toStdString());
    QWidget *widget = window.view->widget();
    if (rights >= 0) {
        QTest::keyClick(widget, Qt::Key_Home, Qt::ControlModifier);
        for (int i = 0; i < rights; ++i)
            QTest::keyClick(widget, Qt::Key_Right);
    } else {
        QTest::keyClick(widget, Qt::Key_End, Qt::ControlModifier);
        for (const QString &piece : typed)
            window.type(piece);
    }
    QTRY_COMPARE(window.view->caret(), expected);
    QCOMPARE(window.moves > 0, expected != LineColumn {});
}

void TextModeViewTest::caretFarAlongALongLine()
{
    // One line counted over a few passes (and short enough that the widget's own layout of it
    // takes no longer than a test should).
    std::string text = "[";
    for (int i = 0; i < 150'000; ++i)
        text += "1,";
    text += "0]";
    Window window(text);
    QTRY_VERIFY_WITH_TIMEOUT(!window.view->isLoading(), 120000);
    QWidget *widget = window.view->widget();
    const qint64 end = qint64(text.size()) + 1;
    QTest::keyClick(widget, Qt::Key_End, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(window.view->caret(), (LineColumn {1, end}), 20000);
    window.type(QStringLiteral("\U0001F44D\U0001F3FD"));
    QTRY_COMPARE(window.view->caret(), (LineColumn {1, end + 1}));
    QTest::keyClick(widget, Qt::Key_Left);
    QTest::keyClick(widget, Qt::Key_Left);
    QTRY_COMPARE(window.view->caret(), (LineColumn {1, end - 1}));
    QTest::keyClick(widget, Qt::Key_Home);
    QTRY_COMPARE(window.view->caret(), (LineColumn {1, 1}));
}

void TextModeViewTest::parseErrorMarkedUntilAnEdit()
{
    // The error's byte offset counts the CR LF as two bytes and the é as two; the view's
    // positions do not.
    const std::string text = "{\r\n  \"\u00e9\": ]\n}";
    Window window(text);
    const auto error = jsoncore::JSONParser::parse(text).error();
    QCOMPARE(error.line, 2);
    window.view->showParseError(error);
    auto *edit = qobject_cast<JSONTextView *>(window.view->widget());
    QVERIFY(edit);
    const auto marked = [edit] {
        const auto mark = edit->errorMark();
        return mark ? edit->text().text(mark->first, mark->second - mark->first) : std::string();
    };
    QCOMPARE(marked(), "]");
    QCOMPARE(edit->errorMark()->first, text.find(']'));

    window.type(QStringLiteral(" "));
    QVERIFY(marked().empty());
    window.view->showParseError(error);
    QVERIFY(!marked().empty());
    window.view->showParseError(std::nullopt);
    QVERIFY(marked().empty());
}

QTEST_MAIN(TextModeViewTest)
#include "TextModeViewTest.moc"
