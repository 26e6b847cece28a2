// "Cortar", "Copiar" and "Pegar" of a window's "Edición": Ctrl+X, Ctrl+C and Ctrl+V on the tree
// (the node as JSON, one undo step for a cut), on the text, and on a focused text field, and
// each item enabled exactly when it would act.

#include "shell/ClipboardCommands.h"

#include "document/JSONDocument.h"
#include "shell/EditorModel.h"
#include "shell/EditorView.h"
#include "tree/TreeEditor.h"
#include "tree/TreeFindBar.h"

#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QStandardPaths>
#include <QUndoStack>

#include "ShellTestSupport.h"

using namespace corvid;
using namespace corvid::test;
using Item = ClipboardCommands::Item;
using jsoncore::NodeID;

namespace {

QClipboard &clipboard()
{
    return *QGuiApplication::clipboard();
}

// "xcp": which of Cortar, Copiar and Pegar are enabled, "-" for each that is not.
QString enabling(const DocumentWindow &window)
{
    const ClipboardCommands &commands = window.clipboardCommands();
    QString shown;
    shown += commands.action(Item::cut)->isEnabled() ? u'x' : u'-';
    shown += commands.action(Item::copy)->isEnabled() ? u'c' : u'-';
    shown += commands.action(Item::paste)->isEnabled() ? u'p' : u'-';
    return shown;
}

} // namespace

class ClipboardCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void treeKeysCopyCutAndPasteNodesAsJSON();
    void enabledExactlyWhenTheyAct_data();
    void enabledExactlyWhenTheyAct();
    void itemsActOnTheFocusedField();
    void itemsActOnTheText();
};

void ClipboardCommandsTest::treeKeysCopyCutAndPasteNodesAsJSON()
{
    ActiveWindow active(R"({"a":{"x":1},"b":[2,"é"]})");
    QVERIFY(active.window);
    QUndoStack &undo = active.window->undoStack();

    // Copiar: the node in the stored style (two spaces, a final line end), not the row's text.
    active.tree().setSelection(active.node("$.a"));
    active.key(Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard().text(), QStringLiteral("{\n  \"x\": 1\n}\n"));

    // Cortar: copied, then gone, as one step that one undo brings back.
    const int steps = undo.count();
    active.tree().setSelection(active.node("$.b"));
    active.key(Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(clipboard().text(), QStringLiteral("[\n  2,\n  \"é\"\n]\n"));
    QCOMPARE(active.json(), std::string(R"({"a":{"x":1}})"));
    QCOMPARE(undo.count(), steps + 1);
    QCOMPARE(active.window->undoAction()->text(), QStringLiteral("&Deshacer Cortar"));
    active.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(active.json(), std::string(R"({"a":{"x":1},"b":[2,"é"]})"));

    // Pegar: as "Pegar JSON", into the selected container.
    active.tree().setSelection(active.node("$.a"));
    active.key(Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(active.json(), std::string(R"({"a":{"x":1,"pegado":[2,"é"]},"b":[2,"é"]})"));

    // Text that is no JSON is refused with the message "Pegar JSON" gives.
    clipboard().setText(QStringLiteral("{nope"));
    active.key(Qt::Key_V, Qt::ControlModifier);
    QTRY_VERIFY(active.window->editorView().model().errorMessage());
    QVERIFY(active.window->editorView().model().errorMessage()->startsWith(
        QStringLiteral("El portapapeles no contiene JSON válido.")));
}

void ClipboardCommandsTest::enabledExactlyWhenTheyAct_data()
{
    QTest::addColumn<bool>("textMode");
    QTest::addColumn<QString>("select"); // a node's path; in text mode "all" or "none"
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("enabled");
    QTest::newRow("tree: a member") << false << "$.a"
                                    << "1"
                                    << "xcp";
    QTest::newRow("tree: the root cannot be cut") << false << "$"
                                                  << "1"
                                                  << "-cp";
    QTest::newRow("tree: nothing to paste") << false << "$.a"
                                            << ""
                                            << "xc-";
    QTest::newRow("tree: no selection") << false << ""
                                        << "1"
                                        << "---";
    QTest::newRow("text: a selection") << true << "all"
                                       << "1"
                                       << "xcp";
    QTest::newRow("text: no selection") << true << "none"
                                        << "1"
                                        << "--p";
    QTest::newRow("text: no selection, nothing to paste") << true << "none"
                                                          << ""
                                                          << "---";
}

void ClipboardCommandsTest::enabledExactlyWhenTheyAct()
{
    QFETCH(bool, textMode);
    QFETCH(QString, select);
    QFETCH(QString, clipboard);
    QFETCH(QString, enabled);
    ActiveWindow active(R"({"a":1})");
    QVERIFY(active.window);
    if (clipboard.isEmpty())
        ::clipboard().clear();
    else
        ::clipboard().setText(clipboard);
    if (textMode) {
        toText(active.window);
        JSONTextView *text = textEdit(active.window->editorView());
        text->setFocus();
        text->setSelection(0, select == "all" ? text->text().size() : 0);
    } else {
        active.tree().setSelection(
            select.isEmpty() ? std::nullopt : std::optional(active.node(select.toStdString())));
    }
    // Followed as it changes, before any menu opens.
    QCOMPARE(enabling(*active.window), enabled);
    // The menu reads the same as it opens.
    active.window->clipboardCommands().updateEnabled();
    QCOMPARE(enabling(*active.window), enabled);
}

void ClipboardCommandsTest::itemsActOnTheFocusedField()
{
    // The tree's find field has the keyboard: the items edit its text, not the tree.
    ActiveWindow active(R"({"a":1})");
    QVERIFY(active.window);
    clipboard().setText(QStringLiteral("[]"));
    active.tree().setSelection(active.node("$.a"));
    active.window->findAction()->trigger();
    auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(field);
    typeText(field, QStringLiteral("clave"));
    QCOMPARE(enabling(*active.window), QStringLiteral("--p"));
    field->selectAll();
    QCOMPARE(enabling(*active.window), QStringLiteral("xcp"));
    active.window->clipboardCommands().action(Item::copy)->trigger();
    QCOMPARE(clipboard().text(), QStringLiteral("clave"));
    active.window->clipboardCommands().action(Item::cut)->trigger();
    QCOMPARE(field->text(), QString());
    QCOMPARE(active.json(), std::string(R"({"a":1})"));
    active.window->clipboardCommands().action(Item::paste)->trigger();
    QCOMPARE(field->text(), QStringLiteral("clave"));
    QCOMPARE(active.json(), std::string(R"({"a":1})"));
}

void ClipboardCommandsTest::itemsActOnTheText()
{
    // In text mode the items (a menu click: the view's own keys need no window) edit the text.
    ActiveWindow active(R"({"a":1})");
    QVERIFY(active.window);
    toText(active.window);
    JSONTextView *text = textEdit(active.window->editorView());
    text->setFocus();
    const std::size_t one = text->text().text().find('1');
    text->setSelection(one, one + 1);
    active.window->clipboardCommands().action(Item::copy)->trigger();
    QCOMPARE(clipboard().text(), QStringLiteral("1"));
    clipboard().setText(QStringLiteral("[2]"));
    active.window->clipboardCommands().action(Item::paste)->trigger();
    QCOMPARE(text->text().text(), std::string(R"({"a":[2]})"));
    text->setSelection(one, one + 3);
    active.window->clipboardCommands().action(Item::cut)->trigger();
    QCOMPARE(clipboard().text(), QStringLiteral("[2]"));
    QCOMPARE(text->text().text(), std::string(R"({"a":})"));
    // Nothing selected now: Cortar and Copiar are off.
    QCOMPARE(enabling(*active.window), QStringLiteral("--p"));
}

QTEST_MAIN(ClipboardCommandsTest)
#include "ClipboardCommandsTest.moc"
