// A document window driven from the keyboard alone, with keys delivered as the platform
// delivers them: access keys on every menu and item, F10, the Menu key and Shift+F10 for the
// node menu, F2 to rename a key, and the move shortcuts.

#include "shell/DocumentWindow.h"
#include "shell/EditorModel.h"
#include "shell/EditorView.h"
#include "shell/RecentFiles.h"
#include "tree/InlineField.h"
#include "tree/NodeMenu.h"
#include "tree/TreeEditor.h"
#include "tree/TreeRowView.h"
#include "tree/TreeView.h"

#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QToolButton>
#include <QUndoStack>

#include <optional>

#include "ShellTestSupport.h"

using namespace corvid;
using namespace corvid::test;
using jsoncore::NodeID;

namespace {

// The letter after the single "&" of a text, or none (no mark, or more than one).
std::optional<QChar> accessKey(const QString &text)
{
    std::optional<QChar> key;
    // Stopping one short of the end keeps text[i + 1] in range. An empty text, or one whose only
    // "&" is its last character, therefore gives none.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        // A doubled "&" is skipped as a pair before marks are counted. In "&1. x&&y.json" the
        // first "&" marks "1" and the pair is passed over, so the key is "1" and not none.
        if (text[i + 1] == u'&') {
            ++i; // a shown "&"
            continue;
        }
        // A second mark voids the whole text, even if both mark the same letter.
        if (key)
            return std::nullopt;
        // Lower case makes "&A" and "&a" the same key, so that callers can compare letters
        // directly.
        key = text[i + 1].toLower();
    }
    return key;
}

// Every item of the menu, and the menu's submenus, has an access key of its own.
void checkAccessKeys(const QMenu *menu, const QString &where)
{
    // Each call starts its own list, so a letter must be unique only among the items of one menu.
    // A submenu may use its parent's letters again.
    QList<QChar> seen;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        const QString item = where + QStringLiteral(" › ") + action->text();
        const std::optional<QChar> key = accessKey(action->text());
        // A failed check returns from this function, so the lines below dereference the key only
        // when there is one.
        QVERIFY2(key, qPrintable(item + QStringLiteral(": no access key")));
        QVERIFY2(!seen.contains(*key), qPrintable(item + QStringLiteral(": taken in its menu")));
        seen << *key;
        // The item's text is passed on as the prefix, so a failure deep in a submenu is reported
        // with its full path of menus.
        if (action->menu())
            checkAccessKeys(action->menu(), item);
    }
}

// Null both when nothing is open and when the open popup is not a menu. The tests can therefore
// poll it with QTRY_ macros while a menu is still on its way.
QMenu *popup()
{
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// Closing a submenu can leave its parent as the active popup, so this goes on until none is left.
void closePopups()
{
    while (QWidget *open = QApplication::activePopupWidget())
        open->close();
}

} // namespace

class KeyboardTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the tests, so QStandardPaths gives its test directories in place of the
    // user's own from the first window on.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void everyMenuAndItemHasAnAccessKeyOfItsOwn();
    void accessKeysOpenMenusAndRunItems_data();
    void accessKeysOpenMenusAndRunItems();
    void f10OpensTheFirstMenu_data();
    void f10OpensTheFirstMenu();
    void menuKeysOpenTheSelectionsNodeMenu_data();
    void menuKeysOpenTheSelectionsNodeMenu();
    void f2RenamesAnyMembersKey_data();
    void f2RenamesAnyMembersKey();
    void moveShortcuts_data();
    void moveShortcuts();
};

void KeyboardTest::everyMenuAndItemHasAnAccessKeyOfItsOwn()
{
    ActiveWindow active(R"({"a":1,"b":[true]})");
    QVERIFY(active.window);
    DocumentWindow &window = *active.window;
    // Recent files, so that "Abrir reciente" lists them besides "Borrar menú": numbered, and a
    // "&" of a name shown as it is.
    QVERIFY(saved(&window));
    // Added after the save, so it is the newest entry: the checks below expect it first and
    // doc.json second.
    active.host.recentFiles().add(active.folder.filePath(QStringLiteral("x&y.json")));

    QList<QChar> titles;
    for (QAction *entry : window.menuBar()->actions()) {
        const std::optional<QChar> key = accessKey(entry->text());
        QVERIFY2(key, qPrintable(entry->text()));
        QVERIFY2(!titles.contains(*key), qPrintable(entry->text()));
        titles << *key;
        for (QAction *action : entry->menu()->actions())
            if (QMenu *submenu = action->menu())
                emit submenu->aboutToShow(); // the recent files are listed as it opens
        checkAccessKeys(entry->menu(), entry->text());
    }
    // The list is in menu bar order, so this fixes the order of the menus as well as their
    // letters.
    QCOMPARE(titles, (QList<QChar> {u'a', u'e', u'v', u'j'}));
    // The submenu is found by position, the third action of the first menu with separators
    // counted. An action put in before it means changing this index.
    const QList<QAction *> recent
        = window.menuBar()->actions().front()->menu()->actions()[2]->menu()->actions();
    QVERIFY(recent.size() >= 2);
    // U+2068 opens a directional isolate around the name. The "&" of "x&y.json" has to come
    // doubled, or the menu would take it for a second mark.
    QVERIFY2(recent[0]->text().startsWith(QStringLiteral("&1. \u2068x&&y.json")),
        qPrintable(recent[0]->text()));
    QVERIFY2(recent[1]->text().startsWith(QStringLiteral("&2. \u2068doc.json")),
        qPrintable(recent[1]->text()));

    // The node menu (with "Cambiar tipo"), the badge's kind menu and the toolbar's export menu.
    TreeEditor &tree = active.tree();
    NodeMenu nodeMenu(tree, active.node("$.b"));
    checkAccessKeys(&nodeMenu, QStringLiteral("node menu"));
    auto *treeView = qobject_cast<TreeView *>(window.editorView().documentArea());
    QVERIFY(treeView);
    // Held by a unique_ptr declared after the window, so the menu is deleted first.
    std::unique_ptr<QMenu> kinds(
        treeView->rowView()->kindMenu(active.node("$.a"), jsoncore::NodeKind::number, &window));
    checkAccessKeys(kinds.get(), QStringLiteral("badge"));
    checkAccessKeys(window.editorView().exportButton()->menu(), QStringLiteral("Exportar"));
}

void KeyboardTest::accessKeysOpenMenusAndRunItems_data()
{
    QTest::addColumn<bool>("textMode");
    QTest::newRow("tree mode") << false;
    QTest::newRow("text mode") << true;
}

void KeyboardTest::accessKeysOpenMenusAndRunItems()
{
    // Alt and a menu's letter open it; an item's letter then runs it. The items' own work
    // (dialogs, closing the window) is held back: the menu bar reports what ran.
    QFETCH(bool, textMode);
    ActiveWindow active(R"({"a":1,"b":[true]})");
    QVERIFY(active.window);
    DocumentWindow &window = *active.window;
    if (textMode) {
        toText(&window);
        window.editorView().documentArea()->setFocus();
    }
    // The spy listens to the menu bar and not to the actions, whose own signals are blocked below.
    QSignalSpy ran(window.menuBar(), &QMenuBar::triggered);
    QStringList run;
    for (QAction *entry : window.menuBar()->actions()) {
        QMenu *menu = entry->menu();
        // Qt's key codes for the Latin letters are the codes of their capitals: "&Archivo" gives
        // "a", then "A" (0x41), which is Qt::Key_A.
        const Qt::Key menuKey = Qt::Key(accessKey(entry->text())->toUpper().unicode());
        // The menu is opened and closed once before its items are read, so that anything done on
        // aboutToShow has happened by then.
        active.key(menuKey, Qt::AltModifier);
        QTRY_COMPARE(popup(), menu);
        closePopups();
        for (QAction *action : menu->actions()) {
            // A disabled item would not answer to its letter, so waiting for it to run would time
            // out.
            if (action->isSeparator() || !action->isEnabled())
                continue;
            const QChar letter = *accessKey(action->text());
            // Keys of letters with accents are not on every keyboard; none is used.
            QVERIFY2(letter.unicode() < 0x80, qPrintable(action->text()));
            active.key(menuKey, Qt::AltModifier);
            QTRY_COMPARE(popup(), menu);
            // Drops what earlier items reported, so that a count of 1 below can only come from
            // this one.
            ran.clear();
            // Blocking the action's signals keeps its connected slots from running, while the menu
            // bar still emits its own triggered signal. The block ends with this pass of the loop,
            // before the next item is tried.
            const QSignalBlocker held(action);
            active.key(Qt::Key(letter.toUpper().unicode()));
            // An item with a submenu is not triggered by its letter: it opens the submenu, so the
            // popup is checked instead of the spy.
            if (QMenu *submenu = action->menu()) {
                QTRY_COMPARE(popup(), submenu);
            } else {
                QTRY_COMPARE(ran.count(), 1);
                // The first argument of the first recorded signal is the action that ran, which
                // shows that the letter did not run another item.
                QCOMPARE(ran.front().front().value<QAction *>(), action);
            }
            // A submenu leaves its parent open too. Both must go, or the next Alt and letter would
            // act on the open menu instead of the menu bar.
            closePopups();
            // Texts are kept with their marks, which is why the strings looked for below contain
            // "&".
            run << action->text();
        }
    }
    // The items of the mode, among the others.
    QVERIFY(run.contains(textMode ? QStringLiteral("Ree&mplazar…") : QStringLiteral("&Duplicar")));
    QVERIFY(
        run.contains(textMode ? QStringLiteral("Ir a lí&nea…") : QStringLiteral("E&xpandir todo")));
}

void KeyboardTest::f10OpensTheFirstMenu_data()
{
    QTest::addColumn<bool>("textMode");
    QTest::newRow("tree mode") << false;
    QTest::newRow("text mode") << true;
}

void KeyboardTest::f10OpensTheFirstMenu()
{
    QFETCH(bool, textMode);
    ActiveWindow active(R"([1])");
    QVERIFY(active.window);
    if (textMode) {
        toText(active.window);
        active.window->editorView().documentArea()->setFocus();
    }
    active.key(Qt::Key_F10);
    // Polled, since the menu need not be open by the time the key has been delivered.
    QTRY_COMPARE(popup(), active.window->menuBar()->actions().front()->menu());
    QCOMPARE(popup()->title(), QStringLiteral("&Archivo"));
    // The arrows go on to the next menu.
    active.key(Qt::Key_Right);
    QTRY_COMPARE(popup()->title(), QStringLiteral("&Edición"));
    closePopups();
}

void KeyboardTest::menuKeysOpenTheSelectionsNodeMenu_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Menu") << int(Qt::Key_Menu) << int(Qt::NoModifier);
    // The modifier decides here: F10 alone opens the menu bar's first menu.
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
}

void KeyboardTest::menuKeysOpenTheSelectionsNodeMenu()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    ActiveWindow active(R"({"a":1,"b":[true]})");
    QVERIFY(active.window);
    active.tree().setSelection(active.node("$.b"));
    active.key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // The cast to NodeMenu also rejects a menu of the menu bar, which popup() alone would accept.
    QTRY_VERIFY(qobject_cast<NodeMenu *>(popup()));
    auto *menu = qobject_cast<NodeMenu *>(popup());
    QCOMPARE(menu->id(), active.node("$.b"));
    // Under the selected row, not wherever the pointer is.
    auto *view = qobject_cast<TreeView *>(active.window->editorView().documentArea());
    const QRect row = view->visualRect(view->indexOf(active.node("$.b")));
    // visualRect() is in viewport coordinates and a popup's pos() is global, hence the mapping.
    // QRect::bottom() is top + height - 1: a row at y 20 that is 24 high expects the menu at 43.
    QCOMPARE(view->viewport()->mapFromGlobal(menu->pos()).y(), row.bottom());
    // Its items answer to their letters too: "Duplicar".
    active.key(Qt::Key_D);
    QTRY_COMPARE(active.json(), std::string(R"({"a":1,"b":[true],"b copia":[true]})"));
    closePopups();
}

void KeyboardTest::f2RenamesAnyMembersKey_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("renamed"); // the document after, empty when F2 opens nothing
    // Each row gives the whole document, so a rename that changed the value or moved the member
    // would fail as well.
    QTest::newRow("string") << "$.s"
                            << R"({"k":"t","n":1.5,"t":true,"z":null,"o":{},"a":[7]})";
    QTest::newRow("number") << "$.n"
                            << R"({"s":"t","k":1.5,"t":true,"z":null,"o":{},"a":[7]})";
    QTest::newRow("boolean") << "$.t"
                             << R"({"s":"t","n":1.5,"k":true,"z":null,"o":{},"a":[7]})";
    QTest::newRow("null") << "$.z"
                          << R"({"s":"t","n":1.5,"t":true,"k":null,"o":{},"a":[7]})";
    QTest::newRow("object") << "$.o"
                            << R"({"s":"t","n":1.5,"t":true,"z":null,"k":{},"a":[7]})";
    // Elements and the root have no key to rename, so the expected document is left empty.
    QTest::newRow("array element") << "$.a[0]" << QString();
    QTest::newRow("root") << "$" << QString();
}

void KeyboardTest::f2RenamesAnyMembersKey()
{
    QFETCH(QString, path);
    QFETCH(QString, renamed);
    ActiveWindow active(R"({"s":"t","n":1.5,"t":true,"z":null,"o":{},"a":[7]})");
    QVERIFY(active.window);
    active.tree().expandAll(true);
    // Looked up before the rename: afterwards a path such as "$.s" no longer leads to the node.
    const NodeID node = active.node(path.toStdString());
    active.tree().setSelection(node);
    active.key(Qt::Key_F2);
    if (renamed.isEmpty()) {
        QVERIFY(!active.tree().editing());
        return;
    }
    QCOMPARE(
        active.tree().editing(), std::optional(TreeEditor::Editing {node, TreeEditor::Field::key}));
    auto *field = qobject_cast<InlineField *>(QApplication::focusWidget());
    // The field may get the focus a little later, so the lookup is repeated, and the assignment
    // inside the macro keeps the pointer that was found.
    QTRY_VERIFY((field = qobject_cast<InlineField *>(QApplication::focusWidget())));
    // Typing then replaces the old key: "s" becomes "k" and not "sk".
    field->selectAll();
    typeText(field, QStringLiteral("k"));
    active.key(Qt::Key_Return);
    QTRY_COMPARE(active.json(), renamed.toStdString());
    QCOMPARE(active.window->undoAction()->text(), QStringLiteral("&Deshacer Renombrar clave"));
}

void KeyboardTest::moveShortcuts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("moved");
    const int altShift = int(Qt::AltModifier | Qt::ShiftModifier);
    const int ctrlAlt = int(Qt::ControlModifier | Qt::AltModifier);
    // "$[1]" is the value 2, the middle one, which has room to move both ways. Up swaps it with 1,
    // and down swaps it with 3.
    QTest::newRow("Alt+Shift+Up") << "$[1]" << int(Qt::Key_Up) << altShift << "[2,1,3]";
    QTest::newRow("Alt+Shift+Down") << "$[1]" << int(Qt::Key_Down) << altShift << "[1,3,2]";
    QTest::newRow("Ctrl+Alt+Up") << "$[1]" << int(Qt::Key_Up) << ctrlAlt << "[2,1,3]";
    QTest::newRow("Ctrl+Alt+Down") << "$[1]" << int(Qt::Key_Down) << ctrlAlt << "[1,3,2]";
}

void KeyboardTest::moveShortcuts()
{
    QFETCH(QString, path);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, moved);
    ActiveWindow active("[1,2,3]");
    QVERIFY(active.window);
    active.tree().setSelection(active.node(path.toStdString()));
    active.key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Compared without waiting: the move has to be complete when the key press returns.
    QCOMPARE(active.json(), moved.toStdString());
}

QTEST_MAIN(KeyboardTest)
#include "KeyboardTest.moc"
