// NodeMenu: its items and their enabling, commands acting on the menu's node rather than the
// selected one, kind changes, and the copies as JSON in the stored and the compact style.
#include "tree/NodeMenu.h"

#include "document/JSONDocument.h"
#include "platform/Clipboard.h"
#include "tree/TreeEditor.h"

#include <jsoncore/JSONSerializer.h>

#include <QAction>
#include <QStandardPaths>
#include <QTest>
#include <QUndoStack>

#include <optional>
#include <string>

#include "TreeTestSupport.h"

using namespace corvid;
using namespace corvid::test;
using jsoncore::JSONSerializer;
using jsoncore::NodeID;
using jsoncore::NodeKind;

namespace {

// The shared window with every container open and the copies' style fixed.
struct Window : TreeWindow
{
    // The preferences are set after TreeWindow is built and before the first menu, so the pretty
    // copy starts from a known style. copyAsJSON overwrites both with its row's values. Everything
    // is expanded so that nested nodes have rows.
    explicit Window(const std::string &json) : TreeWindow(json)
    {
        preferences.store.setString(QStringLiteral("indent"), QStringLiteral("twoSpaces"));
        preferences.store.setString(QStringLiteral("sortKeys"), QStringLiteral("false"));
        editor.expandAll(true);
    }
};

// An item's title without its access key's mark.
QString titleOf(const QAction *action)
{
    // Drops each ampersand, not just the first, so a title that really contains one could not be
    // matched through this helper.
    return action->text().remove(u'&');
}

// Looks through the menu's own actions and not into its submenus, so callers pass kindMenu() or
// copyPathMenu() for the items there. The first match wins. A missing title ends the whole run
// through qFatal, which is why callers use the result without a null check.
QAction *item(const QMenu &menu, const QString &title)
{
    for (QAction *action : menu.actions())
        if (titleOf(action) == title)
            return action;
    qFatal("no item %s", qPrintable(title));
}

// The menu's items top to bottom, "-" for a separator.
QStringList titles(const QMenu &menu)
{
    QStringList out;
    for (QAction *action : menu.actions())
        out << (action->isSeparator() ? QStringLiteral("-") : titleOf(action));
    return out;
}

// Separators are skipped because they are not commands. An empty list means that every item can be
// chosen, which is what textModeReadsNoKind expects of the kind menu.
QStringList disabled(const QMenu &menu)
{
    QStringList out;
    for (QAction *action : menu.actions())
        if (!action->isSeparator() && !action->isEnabled())
            out << titleOf(action);
    return out;
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot of
// the same name without the ending, which then runs once per row.
class NodeMenuTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the first test, so that the standard paths already point to test directories
    // when a Window sets up its preferences.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void itemsOnStringMember();
    void enablingFollowsKind_data();
    void enablingFollowsKind();
    void insertChildAppendsToObject();
    void renameOpensTheKeyFieldOfAMember();
    void commandsActOnMenuNode_data();
    void commandsActOnMenuNode();
    void clickedItemDuplicatesRightClickedRow();
    void kindItemChangesType();
    void copyPathInEachSyntax();
    void copyAsJSON_data();
    void copyAsJSON();
    void textModeReadsNoKind();
};

void NodeMenuTest::itemsOnStringMember()
{
    Window w(R"({"s":"t"})");
    NodeMenu menu(w.editor, w.node("$.s"));
    // The whole list is compared in order, so adding, moving or renaming an item, or shifting a
    // separator, must be reflected here.
    QCOMPARE(titles(menu),
        (QStringList {"Editar", "Renombrar clave", "Cambiar tipo", "-", "Insertar debajo",
            "Insertar hijo", "Duplicar", "Mover arriba", "Mover abajo", "-", "Copiar ruta",
            "Copiar como JSON", "Copiar como JSON compacto", "Pegar JSON", "-", "Eliminar"}));
    // "s" is the only member, yet the two move items stay enabled. The menu does not look at the
    // node's position for them; the editor refuses a move that has nowhere to go.
    QCOMPARE(disabled(menu), QStringList {"Insertar hijo"});
    QCOMPARE(titles(*menu.kindMenu()),
        (QStringList {"Objeto", "Arreglo", "Texto", "Número", "Booleano", "Nulo"}));
    QCOMPARE(disabled(*menu.kindMenu()), QStringList {"Texto"});
    // QVERIFY2 prints the title of the item that carries a shortcut, as the loop alone would not
    // tell which one failed.
    for (QAction *action : menu.actions())
        QVERIFY2(action->shortcut().isEmpty(), qPrintable(action->text()));
    // Compares pointers: the accessor must return the very action shown at the bottom, not a
    // second one with the same title.
    QCOMPARE(menu.actions().last(), menu.deleteAction());
    QVERIFY(!menu.deleteAction()->icon().isNull());
    // A dynamic property, so a misspelt or unset name gives an invalid QVariant, which reads as
    // false and fails here.
    QVERIFY(menu.deleteAction()->property("destructive").toBool());

    // Read again when shown: the node's kind may have changed since the menu was made.
    w.editor.changeType(w.node("$.s"), NodeKind::number);
    // Emitted by hand, so the refresh is tested without opening a popup. The menu still holds the
    // id it was made with, which must name the node after its change from string to number.
    emit menu.aboutToShow();
    QCOMPARE(disabled(*menu.kindMenu()), QStringList {"Número"});
}

// One row for each kind but string, which itemsOnStringMember covers. Inserting a child is
// expected for the two container kinds alone.
void NodeMenuTest::enablingFollowsKind_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("insertChild");
    QTest::addColumn<QString>("disabledKind");
    QTest::newRow("object root") << "$" << true << "Objeto";
    QTest::newRow("array") << "$.a" << true << "Arreglo";
    QTest::newRow("number") << "$.a[0]" << false << "Número";
    QTest::newRow("bool") << "$.b" << false << "Booleano";
    QTest::newRow("null") << "$.z" << false << "Nulo";
}

// The menu is made but not shown, so these states must already be right when the constructor
// returns, without aboutToShow.
void NodeMenuTest::enablingFollowsKind()
{
    QFETCH(QString, path);
    QFETCH(bool, insertChild);
    QFETCH(QString, disabledKind);
    Window w(R"({"a":[1],"b":true,"z":null})");
    NodeMenu menu(w.editor, w.node(path.toStdString()));
    QCOMPARE(menu.insertChildAction()->isEnabled(), insertChild);
    QCOMPARE(disabled(*menu.kindMenu()), QStringList {disabledKind});
}

// Nothing is selected by the test beforehand: the command has to take its container from the menu.
// "o" has a sibling after it, so a child appended to the root instead would show in the text.
void NodeMenuTest::insertChildAppendsToObject()
{
    Window w(R"({"o":{"x":1},"y":2})");
    NodeMenu menu(w.editor, w.node("$.o"));
    menu.insertChildAction()->trigger();
    QCOMPARE(w.json(), R"({"o":{"x":1,"clave":""},"y":2})");
    // Index 1 is the second child of "o", after "x". The right side is wrapped in an optional so
    // that both sides of QCOMPARE have the same type.
    QCOMPARE(w.editor.selection(), std::optional(w.tree().children(w.node("$.o"))[1]));
}

void NodeMenuTest::renameOpensTheKeyFieldOfAMember()
{
    Window w(R"({"a":1,"b":[2]})");
    w.editor.setSelection(w.node("$.a"));
    // Only a member of an object has a key to rename.
    QVERIFY(!NodeMenu(w.editor, w.tree().root()).renameAction()->isEnabled());
    // An array element has an index in place of a key, so there is nothing to rename although it
    // does have a parent.
    QVERIFY(!NodeMenu(w.editor, w.node("$.b[0]")).renameAction()->isEnabled());
    NodeMenu menu(w.editor, w.node("$.b"));
    QCOMPARE(titleOf(menu.renameAction()), QStringLiteral("Renombrar clave"));
    QVERIFY(menu.renameAction()->isEnabled());
    menu.renameAction()->trigger();
    // The selection was on "a", so this holds only if the command moved it to the menu's node
    // before opening the field.
    QCOMPARE(w.editor.selection(), std::optional(w.node("$.b")));
    QCOMPARE(w.editor.editing(),
        std::optional(TreeEditor::Editing {w.node("$.b"), TreeEditor::Field::key}));
}

// The rows start from [0,1,2] with the menu on $[1] and the selection on $[0]. The expected texts
// tell the two apart: deleting the selected node would give [1,2] and not [0,2].
void NodeMenuTest::commandsActOnMenuNode_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("selected"); // path of the selection afterwards
    QTest::newRow("Insertar debajo") << "Insertar debajo"
                                     << R"([0,1,"",2])"
                                     << "$[2]";
    QTest::newRow("Duplicar") << "Duplicar"
                              << "[0,1,1,2]"
                              << "$[2]";
    QTest::newRow("Mover arriba") << "Mover arriba"
                                  << "[1,0,2]"
                                  << "$[0]";
    QTest::newRow("Mover abajo") << "Mover abajo"
                                 << "[0,2,1]"
                                 << "$[2]";
    // The menu's node is a number and cannot take a child, so the pasted value becomes the next
    // sibling.
    QTest::newRow("Pegar JSON") << "Pegar JSON"
                                << "[0,1,true,2]"
                                << "$[2]";
    // $[1] is now the former $[2]: after a delete the selection goes to the next sibling.
    QTest::newRow("Eliminar") << "Eliminar"
                              << "[0,2]"
                              << "$[1]";
    // Commands that leave the document unchanged still move the selection to the menu's node.
    QTest::newRow("Editar") << "Editar"
                            << "[0,1,2]"
                            << "$[1]";
    QTest::newRow("Copiar ruta") << "Copiar ruta"
                                 << "[0,1,2]"
                                 << "$[1]";
}

// The path in "selected" is looked up after the command has run, so it names a place in the
// changed array: for "Duplicar", $[2] is the copy.
void NodeMenuTest::commandsActOnMenuNode()
{
    // The first element is selected; the menu belongs to the second.
    QFETCH(QString, title);
    QFETCH(QString, after);
    QFETCH(QString, selected);
    Window w("[0,1,2]");
    // Read by "Pegar JSON". For "Copiar ruta" it is also a text that differs from the expected
    // path, so a copy that did nothing would be noticed.
    w.clipboard.setText(QStringLiteral("true"));
    w.editor.setSelection(w.node("$[0]"));
    NodeMenu menu(w.editor, w.node("$[1]"));
    // "Copiar ruta" is a submenu; its first item copies the form it used to.
    item(title == "Copiar ruta" ? *menu.copyPathMenu() : menu,
        title == "Copiar ruta" ? QStringLiteral("Ruta") : title)
        ->trigger();
    QCOMPARE(w.json(), after.toStdString());
    QCOMPARE(w.editor.selection(), std::optional(w.node(selected.toStdString())));
    if (title == "Editar")
        QCOMPARE(w.editor.editing(),
            std::optional(TreeEditor::Editing {w.node("$[1]"), TreeEditor::Field::value}));
    if (title == "Copiar ruta")
        QCOMPARE(w.clipboard.text(), QStringLiteral("$[1]"));
}

// Goes through a real popup and a mouse click, where the other tests call trigger(), so it also
// covers the delivery of the click to the right item.
void NodeMenuTest::clickedItemDuplicatesRightClickedRow()
{
    Window w(R"({"a":1,"b":2})");
    w.editor.setSelection(w.node("$.a"));
    NodeMenu menu(w.editor, w.node("$.b"));
    menu.popup(QPoint(10, 10));
    // The click position comes from actionGeometry, so the popup must be on screen and laid out
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    QAction *duplicate = item(menu, "Duplicar");
    QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(duplicate).center());
    // Polls, so the test does not depend on the command having run by the time mouseClick returns.
    QTRY_COMPARE(w.json(), R"({"a":1,"b":2,"b copia":2})");
    QCOMPARE(w.editor.selection(), std::optional(w.node(R"($["b copia"])")));
    QCOMPARE(w.undo.undoText(), QStringLiteral("Duplicar"));
}

void NodeMenuTest::kindItemChangesType()
{
    Window w(R"({"a":"12","b":"x"})");
    w.editor.setSelection(w.node("$.a"));
    NodeMenu menu(w.editor, w.node("$.b"));
    // The string "x" has no array form, so the result is an empty array. "a" keeps its text, which
    // shows that the selected node was left alone.
    item(*menu.kindMenu(), "Arreglo")->trigger();
    QCOMPARE(w.json(), R"({"a":"12","b":[]})");
    QCOMPARE(w.editor.selection(), std::optional(w.node("$.b")));
    QCOMPARE(w.undo.undoText(), QStringLiteral("Cambiar tipo"));
}

void NodeMenuTest::copyPathInEachSyntax()
{
    Window w(R"({"a b":[0,{"c":1}]})");
    QCOMPARE(titles(*NodeMenu(w.editor, w.tree().root()).copyPathMenu()),
        (QStringList {"Ruta", "JSONPath", "JSON Pointer", "jq", "JavaScript"}));
    // Five cases give one node in each syntax, with a key that has a space and so needs quotes in
    // most of them. The last two are the root, where the JSON Pointer is the empty string and the
    // jq path is a single dot.
    const struct
    {
        const char *node;
        const char *item;
        const char *copied;
    } cases[] = {
        {"$[\"a b\"][1].c", "Ruta", "$[\"a b\"][1].c"},
        {"$[\"a b\"][1].c", "JSONPath", "$['a b'][1]['c']"},
        {"$[\"a b\"][1].c", "JSON Pointer", "/a b/1/c"},
        {"$[\"a b\"][1].c", "jq", ".[\"a b\"][1].c"},
        {"$[\"a b\"][1].c", "JavaScript", "data[\"a b\"][1].c"},
        {"$", "JSON Pointer", ""},
        {"$", "jq", "."},
    };
    for (const auto &c : cases) {
        // Puts the selection back on another node in each round. Without this the node selected by
        // the previous round would satisfy the check below even if the command did not select
        // anything.
        w.editor.setSelection(w.node("$[\"a b\"][0]"));
        const NodeID node = w.node(c.node);
        NodeMenu menu(w.editor, node);
        item(*menu.copyPathMenu(), QString::fromUtf8(c.item))->trigger();
        // For the root's empty pointer the clipboard still holds the JavaScript path of the round
        // before, so an empty text proves that the copy took place.
        QCOMPARE(w.clipboard.text(), QString::fromUtf8(c.copied));
        QCOMPARE(w.editor.selection(), std::optional(node));
    }
    QCOMPARE(w.undo.count(), 0);
}

// The pretty text ends with a newline and the compact one does not. The stored style applies to
// the pretty copy alone: in the last row sorting is on, yet the compact text keeps "b" before "a".
void NodeMenuTest::copyAsJSON_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("indent");
    QTest::addColumn<QString>("sortKeys");
    QTest::addColumn<QString>("pretty");
    QTest::addColumn<QString>("compact");
    QTest::newRow("member: its value alone, three lines") << R"({"m":{"a":1}})"
                                                          << "$.m"
                                                          << "twoSpaces"
                                                          << "false"
                                                          << "{\n  \"a\": 1\n}\n"
                                                          << R"({"a":1})";
    // The raw literal holds JSON escapes, not C++ ones. Both copies must write the quote, the
    // newline and the control character as escapes again and leave the accented letter as it is.
    QTest::newRow("string with escapes") << R"(["a\"b\n\u0001é"])"
                                         << "$[0]"
                                         << "twoSpaces"
                                         << "false"
                                         << "\"a\\\"b\\n\\u0001é\"\n"
                                         << "\"a\\\"b\\n\\u0001é\"";
    QTest::newRow("stored indent and sorting")
        << R"({"m":{"b":[true],"a":null}})"
        << "$.m"
        << "tab"
        << "true"
        << "{\n\t\"a\": null,\n\t\"b\": [\n\t\ttrue\n\t]\n}\n"
        << R"({"b":[true],"a":null})";
}

void NodeMenuTest::copyAsJSON()
{
    QFETCH(QString, json);
    QFETCH(QString, path);
    QFETCH(QString, indent);
    QFETCH(QString, sortKeys);
    QFETCH(QString, pretty);
    QFETCH(QString, compact);
    Window w(json.toStdString());
    // Must come after the Window is built, since its constructor stores two spaces and no sorting.
    w.preferences.store.setString(QStringLiteral("indent"), indent);
    w.preferences.store.setString(QStringLiteral("sortKeys"), sortKeys);
    const NodeID node = w.node(path.toStdString());
    NodeMenu menu(w.editor, node);
    item(menu, "Copiar como JSON")->trigger();
    QCOMPARE(w.clipboard.text(), pretty);
    QCOMPARE(w.editor.selection(), std::optional(node));
    item(menu, "Copiar como JSON compacto")->trigger();
    QCOMPARE(w.clipboard.text(), compact);
    QCOMPARE(w.undo.count(), 0);
    // Sorting is a matter of the copied text: the document keeps its own key order even in the row
    // that sorts.
    QCOMPARE(w.json(), json.toStdString());
}

// The menu is made in tree mode and outlives the switch, as an open menu might. The id it holds
// then has no tree to be looked up in.
void NodeMenuTest::textModeReadsNoKind()
{
    Window w(R"({"s":"t"})");
    const NodeID s = w.node("$.s");
    NodeMenu menu(w.editor, s);
    QCOMPARE(switchMode(w.document, EditorMode::text).error, std::nullopt);
    emit menu.aboutToShow();
    QVERIFY(!menu.insertChildAction()->isEnabled());
    // With no kind to read, no entry is marked as the current one. "Número" can therefore be
    // triggered below, and the command itself has to do nothing.
    QCOMPARE(disabled(*menu.kindMenu()), QStringList {});
    // A marker: a copy that ran in text mode would replace it.
    w.clipboard.setText(QStringLiteral("before"));
    item(menu, "Copiar como JSON")->trigger();
    item(*menu.kindMenu(), "Número")->trigger();
    QCOMPARE(w.clipboard.text(), QStringLiteral("before"));
    QCOMPARE(w.editor.selection(), std::optional(s));
    QCOMPARE(w.document.currentText(), R"({"s":"t"})");
}

QTEST_MAIN(NodeMenuTest)
#include "NodeMenuTest.moc"
