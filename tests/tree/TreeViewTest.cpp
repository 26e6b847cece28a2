// TreeView with its row delegate and inline fields, driven with keys and the mouse: selection
// both ways, the arrow keys and when they are passed on, Return, Delete, double click, the
// chevron and the badge, the fields' Tab, Escape and invalid text, and reloads.
#include "tree/TreeView.h"

#include "document/PaletteTone.h"
#include "tree/InlineField.h"
#include "tree/NodeMenu.h"
#include "tree/TreeRowView.h"
#include "tree/TreeRowsModel.h"

#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

#include "TreeTestSupport.h"

using namespace corvid;
using namespace corvid::test;
using jsoncore::NodeID;
using jsoncore::NodeKind;
using jsoncore::TreeRow;
using Field = TreeEditor::Field;

namespace {

// Receives the keys the view passes on.
class Host : public QWidget
{
public:
    // Keys that reached the host, in order of arrival. Tests clear it between steps when they need
    // to tell one key press from the next.
    QList<int> passedOn;

protected:
    // Qt offers a key event to the parent widget when the child ignores it, so an entry here means
    // the view did not take the key. The base class is not called, so the event stays accepted and
    // travels no further.
    void keyPressEvent(QKeyEvent *event) override { passedOn << event->key(); }
};

// A test fixture: an editor on the given JSON, and a TreeView on it inside a shown, active host
// window. It is built per test, so selection, expansion and undo steps do not carry over from one
// test to the next.
struct Shown
{
    explicit Shown(const std::string &json) : window(json)
    {
        auto *layout = new QVBoxLayout(&host);
        // The host is the parent and deletes the view, so the fixture keeps a plain pointer.
        view = new TreeView(window.editor, &host);
        layout->addWidget(view);
        host.resize(560, 420);
        // The spy has to exist before show(), or a reload that came early would be missed and the
        // wait below would run to its timeout.
        QSignalSpy reloaded(&window.editor, &TreeEditor::outlineReset);
        host.show();
        host.activateWindow();
        (void)QTest::qWaitForWindowExposed(&host);
        // Showing the view reloads the editor once, on a later pass.
        (void)QTest::qWaitFor([&] { return !reloaded.isEmpty(); });
        // Focus is asked for last, once the window is up and the rows are loaded, because several
        // tests check which widget holds the keyboard.
        view->setFocus();
    }

    NodeID node(const std::string &path) const { return window.node(path); }
    // The rectangle is in viewport coordinates, the same ones that click() and the tool tip
    // helpers use. It is empty for a node without a row, such as one inside a collapsed container.
    QRect rowRect(NodeID id) const { return view->visualRect(view->indexOf(id)); }
    // Asks the row view itself where the label, value, badge, chevron and warning of a row lie, so
    // the tests aim at parts without repeating the layout's arithmetic. Positions go stale when
    // rows move, so call it again after each change.
    TreeRowView::Layout parts(NodeID id) const
    {
        // The node must have a row at this moment: an invalid index has row -1, which is no row to
        // look up in the model.
        const QModelIndex index = view->indexOf(id);
        const TreeRow &row = view->rowsModel()->row(index.row());
        // The layout depends on which field is open, so the open field is passed on for the row
        // being edited and nullopt for the others.
        const auto editing = window.editor.editing();
        return view->rowView()->layout(row, view->visualRect(index), view->font(),
            editing && editing->id == id ? std::optional(editing->field) : std::nullopt);
    }
    void click(const QPoint &at, Qt::KeyboardModifiers modifiers = {})
    {
        // Item views take mouse input through their viewport, so the events go there and not to
        // the view itself.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, at);
    }
    // Opens a field through the editor and waits until it has the keyboard.
    QPointer<InlineField> openFieldOf(const std::string &path, Field field)
    {
        // edit() takes no node and works on the selection, so the selection has to be set first.
        window.editor.setSelection(node(path));
        window.editor.edit(field);
        (void)QTest::qWaitFor([&] { return view->openField() && view->openField()->hasFocus(); });
        // The result of the wait is dropped, so this can be null when no field opened; callers
        // check it. The QPointer turns null by itself once the field is deleted.
        return view->openField();
    }
    // Opens the key field of a member of the root, types a new key over it and presses Tab.
    QPointer<InlineField> retypeKeyThenTab(const std::string &path, const QString &key)
    {
        // Two rows are the root and its one member, so the JSON passed to the fixture must have a
        // single member, with any container in it still collapsed.
        if (!QTest::qWaitFor([&] { return view->model()->rowCount() == 2; }))
            return nullptr;
        const QPointer<InlineField> field = openFieldOf(path, Field::key);
        if (!field)
            return nullptr;
        // With the old text selected, the first typed character replaces it; otherwise the new key
        // would be mixed with the old one.
        field->selectAll();
        typeText(field, key);
        QTest::keyClick(field, Qt::Key_Tab);
        // Callers check this pointer right after the Tab, so the field has to outlive the handling
        // of its own key press and be deleted later.
        return field;
    }
    // Reads the editor's outline and not the view, so tests compare row counts separately to see
    // that the view followed.
    bool isExpanded(const std::string &path) const
    {
        return window.editor.outline().expanded().contains(node(path));
    }

    // Declared before the host so that it is destroyed after it: the view, a child of the host,
    // works on this window's editor until its own destructor has run.
    TreeWindow window;
    Host host;
    TreeView *view = nullptr;
};

} // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in _data fills the table
// for the test of the same name, which then runs once per row. Tests that need a view build their
// own window, but the clipboard and the tool tip belong to the whole process, so tests using them
// set or clear them explicitly.
class TreeViewTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test and sends the standard writable locations to test
    // directories, so nothing a test stores lands among the user's own files.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void reloadsWhenShownAndOnEachRevision();
    void selectionIsBoundBothWays();
    void arrowKeys_data();
    void arrowKeys();
    void returnOpensTheFieldAndIsLeftToIt();
    void deleteKeyDeletesTheSelection();
    void doubleClickEditsTheClickedRow();
    void doubleClickOnAKeyRenamesIt_data();
    void doubleClickOnAKeyRenamesIt();
    void f2OpensTheKeyField_data();
    void f2OpensTheKeyField();
    void copyKeyLeavesTheClipboardToTheWindow();
    void insertedMemberShowsItsKeyField();
    void tabFromScalarKeyFieldOpensTheValue();
    void tabFromContainerKeyFieldMovesFocus();
    void tabFromBoolKeyFieldTogglesTheValue();
    void escapeInKeyFieldKeepsTheKey();
    void invalidNumberNeverReachesTheTree();
    void valueFieldStartsWithTheWholeText();
    void rootHasNoKeyField();
    void chevronTogglesAndAltClickOpensEverything();
    void badgeMenuChangesTheKind();
    void tooltips();
    void markedRows();
    void contextMenuBelongsToTheRowUnderThePointer();
    void nodeMenuActsOnTheRightClickedRow();
    void editKeepsScrollPositionAndSelection();
    void valueEditLaysOutNoRows();
    void closingWhileEditingFinishesTheField();
    void coloursReadOnLightAndDark_data();
    void coloursReadOnLightAndDark();
};

void TreeViewTest::reloadsWhenShownAndOnEachRevision()
{
    TreeWindow window(R"({"a":{"b":1}})");
    // A second editor on the same document, one that no view has shown yet, so its outline is
    // still empty and the first reload can be observed.
    TreeEditor fresh(window.document, &window.clipboard);
    QCOMPARE(fresh.outline().rows().size(), std::size_t(0));
    TreeView view(fresh);
    view.show();
    // The root is open and "a" closed, which makes two rows: the root and "a".
    QTRY_COMPARE(view.model()->rowCount(), 2);

    // An inline edit in progress ends with a new revision; the selection stays.
    fresh.setSelection(window.node("$.a"));
    // Opens an edit on purpose, so that the reload below has one to end.
    fresh.edit(Field::key);
    QTRY_VERIFY(view.openField());
    // Created after the first reload, so the count of 1 below stands for the replaced content
    // alone.
    QSignalSpy resets(&fresh, &TreeEditor::outlineReset);
    window.document.replaceContent(contentOf(R"({"a":{"b":1},"c":2})"), &window.undo);
    QTRY_COMPARE(resets.count(), 1);
    QCOMPARE(fresh.editing(), std::nullopt);
    QVERIFY(!view.openField());
    // The root, "a" and the new "c"; "a" is still collapsed, so "b" adds no row.
    QCOMPARE(view.model()->rowCount(), 3);
    // Goes from the view's current row back to a node, which shows that the view and the editor
    // agree on the selection after the rows were rebuilt.
    QCOMPARE(view.rowsModel()->nodeAt(view.currentIndex().row()), fresh.selection());
}

void TreeViewTest::selectionIsBoundBothWays()
{
    Shown shown(R"({"a":1,"b":2,"c":3})");
    QTRY_COMPARE(shown.view->model()->rowCount(), 4);
    // First direction: a click in the view has to reach the editor. The second direction sets the
    // editor and reads the view.
    shown.click(shown.rowRect(shown.node("$.b")).center());
    QCOMPARE(shown.window.editor.selection(), shown.node("$.b"));

    shown.window.editor.setSelection(shown.node("$.c"));
    QCOMPARE(shown.view->currentIndex(), shown.view->indexOf(shown.node("$.c")));
    // Checked apart from the current index because Qt keeps the two separately: a row can be
    // current without being selected.
    QVERIFY(shown.view->selectionModel()->isSelected(shown.view->indexOf(shown.node("$.c"))));

    // Down moves the list's selection, and the editor follows.
    QTest::keyClick(shown.view, Qt::Key_Up);
    QCOMPARE(shown.window.editor.selection(), shown.node("$.b"));
}

void TreeViewTest::arrowKeys_data()
{
    // Each row names the node selected at first, the key and whether Alt is held, then the
    // outcome: whether the host gets the key, the node selected after it, and the complete set of
    // containers left open.
    QTest::addColumn<QString>("selected");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("alt");
    QTest::addColumn<bool>("passedOn");
    QTest::addColumn<QString>("selectedAfter");
    QTest::addColumn<QStringList>("expandedAfter");

    // {"o":{"p":{"q":1}},"s":"x"}, the root open only.
    QTest::newRow("Right opens a collapsed container")
        << "$.o" << int(Qt::Key_Right) << false << false << "$.o" << QStringList {"$", "$.o"};
    // Same start as the row above; Alt makes the difference that "$.o.p" is opened along with its
    // parent.
    QTest::newRow("Alt+Right opens it and all below")
        << "$.o" << int(Qt::Key_Right) << true << false << "$.o"
        << QStringList {"$", "$.o", "$.o.p"};
    // The selection does not step into the first child here; the key is left to the surrounding
    // window.
    QTest::newRow("Right on an open container is passed on")
        << "$" << int(Qt::Key_Right) << false << true << "$" << QStringList {"$"};
    QTest::newRow("Right on a scalar is passed on")
        << "$.s" << int(Qt::Key_Right) << false << true << "$.s" << QStringList {"$"};
    // Closing the root leaves no container open, hence the empty list, and the selection stays on
    // the root.
    QTest::newRow("Left closes an open container")
        << "$" << int(Qt::Key_Left) << false << false << "$" << QStringList {};
    // A scalar has nothing to close, so the key moves the selection up and leaves the parent open.
    QTest::newRow("Left on a scalar selects its parent")
        << "$.s" << int(Qt::Key_Left) << false << false << "$" << QStringList {"$"};
}

void TreeViewTest::arrowKeys()
{
    QFETCH(QString, selected);
    QFETCH(int, key);
    QFETCH(bool, alt);
    QFETCH(bool, passedOn);
    QFETCH(QString, selectedAfter);
    QFETCH(QStringList, expandedAfter);

    Shown shown(R"({"o":{"p":{"q":1}},"s":"x"})");
    // The root, "o" and "s"; "p" and "q" are hidden until "o" is opened.
    QTRY_COMPARE(shown.view->model()->rowCount(), 3);
    shown.window.editor.setSelection(shown.node(selected.toStdString()));
    QTest::keyClick(shown.view, Qt::Key(key), alt ? Qt::AltModifier : Qt::NoModifier);
    // contains() and not equality, because QTest also sends the press of the Alt key itself, which
    // may reach the host as well.
    QCOMPARE(shown.host.passedOn.contains(key), passedOn);
    QCOMPARE(shown.window.editor.selection(), shown.node(selectedAfter.toStdString()));
    // All three containers are checked, so one that opened or closed by mistake fails the row too.
    for (const char *path : {"$", "$.o", "$.o.p"})
        QCOMPARE(shown.isExpanded(path), expandedAfter.contains(QLatin1String(path)));
    // The outline and the view's model must agree on the number of rows after the key.
    QCOMPARE(shown.view->model()->rowCount(), int(shown.window.editor.outline().rows().size()));

    // Left on the collapsed root has nothing left to do: passed on.
    shown.window.editor.setSelection(shown.node("$"));
    shown.window.editor.toggle(shown.node("$"), false);
    // The table rows reach this point with the root open or already closed, so the toggle does not
    // leave the same state in each of them. The check applies where the root is closed now.
    if (!shown.isExpanded("$")) {
        shown.host.passedOn.clear();
        QTest::keyClick(shown.view, Qt::Key_Left);
        QCOMPARE(shown.host.passedOn, QList<int> {Qt::Key_Left});
    }
}

void TreeViewTest::returnOpensTheFieldAndIsLeftToIt()
{
    Shown shown(R"({"n":5,"b":true})");
    QTRY_COMPARE(shown.view->model()->rowCount(), 3);
    shown.window.editor.setSelection(shown.node("$.n"));
    QTest::keyClick(shown.view, Qt::Key_Return);
    QTRY_VERIFY(shown.view->openField());
    // Kept to compare with later: the same pointer after the next Return proves that no second
    // field replaced this one.
    InlineField *field = shown.view->openField();
    QCOMPARE(field->text(), QStringLiteral("5"));
    QTRY_VERIFY(field->hasFocus());
    // A Return that reaches the list while the field is open is passed on, not acted on.
    QTest::keyClick(shown.view, Qt::Key_Return);
    // QTest delivers the key to the widget it is given whatever has the focus, which is how a
    // Return can reach the list while the field holds the keyboard.
    QCOMPARE(shown.host.passedOn, QList<int> {Qt::Key_Return});
    QCOMPARE(shown.view->openField(), field);
    // Emptied so that the check after the commit sees only keys from here on.
    shown.host.passedOn.clear();
    // Return now belongs to the field: it commits, the view does not open another one.
    field->selectAll();
    typeText(field, QStringLiteral("6"));
    QTest::keyClick(field, Qt::Key_Return);
    // Compared without waiting: the commit has to be done when the key press returns. The field
    // itself may go away a little later, which is why the next check does wait.
    QCOMPARE(shown.window.json(), std::string(R"({"n":6,"b":true})"));
    QTRY_VERIFY(!shown.view->openField());
    QCOMPARE(shown.window.editor.editing(), std::nullopt);
    // The field has to consume its Return; if it let the key through, the window around the view
    // would act on it as well.
    QVERIFY(!shown.host.passedOn.contains(Qt::Key_Return));

    // Return on a bool toggles it at once.
    shown.window.editor.setSelection(shown.node("$.b"));
    QTest::keyClick(shown.view, Qt::Key_Return);
    QCOMPARE(shown.window.json(), std::string(R"({"n":6,"b":false})"));
    // The bool has changed and no field may be open; there is no text to type for a value with two
    // states.
    QVERIFY(!shown.view->openField());
}

void TreeViewTest::deleteKeyDeletesTheSelection()
{
    Shown shown(R"([1,2,3])");
    QTRY_COMPARE(shown.view->model()->rowCount(), 4);
    // The middle element is chosen so that there is a sibling on both sides and the test can tell
    // which one gets selected.
    shown.window.editor.setSelection(shown.node("$[1]"));
    QTest::keyClick(shown.view, Qt::Key_Delete);
    QCOMPARE(shown.window.json(), std::string("[1,3]"));
    QCOMPARE(shown.view->model()->rowCount(), 3);
    // The next sibling is selected, in the view too.
    QCOMPARE(shown.view->currentIndex(), shown.view->indexOf(*shown.window.editor.selection()));
    // Row 0 is the root and row 1 holds the value 1, so row 2 is the 3 that followed the deleted
    // 2.
    QCOMPARE(shown.view->currentIndex().row(), 2);
}

void TreeViewTest::doubleClickEditsTheClickedRow()
{
    Shown shown(R"({"a":1,"o":{"x":2}})");
    QTRY_COMPARE(shown.view->model()->rowCount(), 3);
    // The selection starts on another row, so the double click has to move it and not edit what
    // was selected before.
    shown.window.editor.setSelection(shown.node("$.a"));
    // The point lies on the value part of a container, which has no text of its own to edit there.
    const QPoint value = shown.parts(shown.node("$.o")).value.center();
    // As the platform delivers one: press, release, double click, release.
    shown.click(value);
    QTest::mouseDClick(shown.view->viewport(), Qt::LeftButton, {}, value);
    QTest::mouseRelease(shown.view->viewport(), Qt::LeftButton, {}, value);
    QCOMPARE(shown.window.editor.selection(), shown.node("$.o"));
    // A container member: its key field.
    QCOMPARE(shown.window.editor.editing(), (TreeEditor::Editing {shown.node("$.o"), Field::key}));
    // The editor knows at once what is being edited, while the field widget may appear on a later
    // pass; hence the plain comparison above and the wait here.
    QTRY_VERIFY(shown.view->openField());
    QCOMPARE(shown.view->openField()->text(), QStringLiteral("o"));
}

void TreeViewTest::doubleClickOnAKeyRenamesIt_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("onKey");
    QTest::addColumn<int>("field"); // what opens: Field, or -1 for nothing (a boolean toggles)
    QTest::newRow("string key") << "$.s" << true << int(Field::key);
    QTest::newRow("string value") << "$.s" << false << int(Field::value);
    QTest::newRow("number key") << "$.n" << true << int(Field::key);
    QTest::newRow("number value") << "$.n" << false << int(Field::value);
    QTest::newRow("boolean key") << "$.t" << true << int(Field::key);
    // -1 because a boolean needs no field: after the double click nothing may be in editing.
    QTest::newRow("boolean value") << "$.t" << false << -1;
    // An array element has an index in place of a key, so there is nothing to rename and the value
    // opens even from the label.
    QTest::newRow("array element's index") << "$.a[0]" << true << int(Field::value);
}

void TreeViewTest::doubleClickOnAKeyRenamesIt()
{
    QFETCH(QString, path);
    QFETCH(bool, onKey);
    QFETCH(int, field);
    Shown shown(R"({"s":"x","n":2,"t":true,"a":[5]})");
    // Opens "a" so that "$.a[0]" has a row to click. The six rows are the root, its four members
    // and the one element.
    shown.window.editor.expandAll(true);
    QTRY_COMPARE(shown.view->model()->rowCount(), 6);
    const NodeID node = shown.node(path.toStdString());
    // Taken before the first click, while no field is open, and the point is then reused for the
    // whole sequence of clicks.
    const TreeRowView::Layout parts = shown.parts(node);
    const QPoint at = onKey ? parts.label.center() : parts.value.center();
    shown.click(at);
    QTest::mouseDClick(shown.view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(shown.view->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(shown.window.editor.selection(), node);
    const auto editing
        = field < 0 ? std::nullopt : std::optional(TreeEditor::Editing {node, Field(field)});
    // Covers both outcomes in one comparison: the expected field on the clicked node, or nullopt
    // for the row that opens nothing.
    QCOMPARE(shown.window.editor.editing(), editing);
    if (field == int(Field::key)) {
        QTRY_VERIFY(shown.view->openField());
        // The path without its leading "$." is the key, so "$.s" gives "s". This holds because the
        // rows that open a key field are direct members of the root.
        QCOMPARE(shown.view->openField()->text(), path.mid(2));
    }
}

void TreeViewTest::f2OpensTheKeyField_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("opens");
    QTest::newRow("string member") << "$.s" << true;
    QTest::newRow("number member") << "$.n" << true;
    QTest::newRow("boolean member") << "$.t" << true;
    QTest::newRow("array member") << "$.a" << true;
    // Elements and the root have no key, so F2 must not start an edit on them.
    QTest::newRow("array element") << "$.a[0]" << false;
    QTest::newRow("root") << "$" << false;
}

void TreeViewTest::f2OpensTheKeyField()
{
    QFETCH(QString, path);
    QFETCH(bool, opens);
    Shown shown(R"({"s":"x","n":2,"t":true,"a":[5]})");
    shown.window.editor.expandAll(true);
    QTRY_COMPARE(shown.view->model()->rowCount(), 6);
    const NodeID node = shown.node(path.toStdString());
    shown.window.editor.setSelection(node);
    QTest::keyClick(shown.view, Qt::Key_F2);
    if (!opens) {
        QCOMPARE(shown.window.editor.editing(), std::nullopt);
        // The remaining steps type into an open field, which these rows do not have.
        return;
    }
    QCOMPARE(shown.window.editor.editing(), (TreeEditor::Editing {node, Field::key}));
    QTRY_VERIFY(shown.view->openField() && shown.view->openField()->hasFocus());
    // The new key, committed with Return: the "Renombrar clave" step.
    shown.view->openField()->selectAll();
    typeText(shown.view->openField(), QStringLiteral("nueva"));
    QTest::keyClick(shown.view->openField(), Qt::Key_Return);
    // The node is found by the id taken before the rename, so this also shows that renaming keeps
    // a node's identity.
    QTRY_COMPARE(QString::fromUtf8(shown.window.tree().key(node)), QStringLiteral("nueva"));
    QCOMPARE(shown.window.undo.undoText(), QStringLiteral("Renombrar clave"));
}

void TreeViewTest::copyKeyLeavesTheClipboardToTheWindow()
{
    // The list's own Ctrl+C would put the row's shown text on the clipboard.
    Shown shown(R"({"a":"texto"})");
    QTRY_COMPARE(shown.view->model()->rowCount(), 2);
    shown.window.editor.setSelection(shown.node("$.a"));
    // A marker text: whatever the list itself copied would replace it and show up in the
    // comparison.
    QGuiApplication::clipboard()->setText(QStringLiteral("antes"));
    QTest::keyClick(shown.view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("antes"));
}

void TreeViewTest::insertedMemberShowsItsKeyField()
{
    Shown shown(R"({"clave":1})");
    QTRY_COMPARE(shown.view->model()->rowCount(), 2);
    shown.window.editor.setSelection(shown.node("$.clave"));
    // Inserts after the selected member. The key "clave" is taken, so the new member is given
    // "clave 2" and its key is opened for typing.
    shown.window.editor.insert(false);
    QTRY_VERIFY(shown.view->openField());
    InlineField *field = shown.view->openField();
    QCOMPARE(field->text(), QStringLiteral("clave 2"));
    // A key field has no kind; a value field reports that of its value, such as number.
    QCOMPARE(field->kind(), std::nullopt);
    QTRY_VERIFY(field->hasFocus());
    // It sits on the new row, which is selected.
    const QModelIndex row = shown.view->indexOf(*shown.window.editor.selection());
    // Row 0 is the root, row 1 "clave", so the new member sits right behind the selected one.
    QCOMPARE(row.row(), 2);
    // geometry() is relative to the field's parent and visualRect() to the viewport, so the two
    // can be compared as long as the field is placed directly in the viewport.
    QVERIFY(shown.view->visualRect(row).intersects(field->geometry()));
}

void TreeViewTest::tabFromScalarKeyFieldOpensTheValue()
{
    Shown shown(R"({"n":1})");
    const QPointer<InlineField> keyField = shown.retypeKeyThenTab("$.n", QStringLiteral("número"));
    QVERIFY(keyField);

    QCOMPARE(shown.window.json(), std::string(R"({"número":1})"));
    // Reads the last step on the stack by index. Opening the value field adds no step of its own,
    // so the rename is still the newest.
    QCOMPARE(
        shown.window.undo.text(shown.window.undo.count() - 1), QStringLiteral("Renombrar clave"));
    // The node is looked up by its new key, written in the bracket form because the key is not
    // plain ASCII. The Tab has moved the same node from key to value.
    QCOMPARE(shown.window.editor.editing(),
        (TreeEditor::Editing {shown.node("$[\"número\"]"), Field::value}));
    // The old field may still exist for a moment, so the wait is for a field that is another
    // object and not merely for an open one.
    QTRY_VERIFY(shown.view->openField() && shown.view->openField() != keyField);
    InlineField *valueField = shown.view->openField();
    QCOMPARE(valueField->kind(), std::optional(NodeKind::number));
    QCOMPARE(valueField->text(), QStringLiteral("1"));
    QTRY_VERIFY(valueField->hasFocus());
}

void TreeViewTest::tabFromContainerKeyFieldMovesFocus()
{
    Shown shown(R"({"o":{"x":1}})");
    const QPointer<InlineField> field = shown.retypeKeyThenTab("$.o", QStringLiteral("objeto"));
    QVERIFY(field);
    // Focus moved on, and the loss of focus committed the key.
    QTRY_VERIFY(!field || !field->hasFocus());
    // A container has no value field to go on to, so Tab is an ordinary focus change here and the
    // key is saved when the focus leaves.
    QCOMPARE(shown.window.json(), std::string(R"({"objeto":{"x":1}})"));
    QCOMPARE(shown.window.editor.editing(), std::nullopt);
}

void TreeViewTest::tabFromBoolKeyFieldTogglesTheValue()
{
    Shown shown(R"({"b":true})");
    QVERIFY(shown.retypeKeyThenTab("$.b", QStringLiteral("k")));
    // The key is committed, then "Editar valor" toggles the bool instead of opening a field.
    QCOMPARE(shown.window.json(), std::string(R"({"k":false})"));
    // The toggle is a step of its own on top of the rename, so a single undo would bring back the
    // value and keep the new key.
    QCOMPARE(shown.window.undo.undoText(), QStringLiteral("Editar valor"));
    QCOMPARE(shown.window.editor.selection(), shown.node("$.k"));
    QCOMPARE(shown.window.editor.editing(), std::nullopt);
}

void TreeViewTest::escapeInKeyFieldKeepsTheKey()
{
    Shown shown(R"({"k":1})");
    QTRY_COMPARE(shown.view->model()->rowCount(), 2);
    const QPointer<InlineField> field = shown.openFieldOf("$.k", Field::key);
    QVERIFY(field);
    typeText(field, QStringLiteral("otra"));
    QTest::keyClick(field, Qt::Key_Escape);
    QCOMPARE(shown.window.editor.editing(), std::nullopt);
    QTRY_VERIFY(!shown.view->openField());
    QCOMPARE(shown.window.json(), std::string(R"({"k":1})"));
    // Escape drops the typed text without leaving a step that undoes nothing.
    QCOMPARE(shown.window.undo.count(), 0);
    // The keyboard is back in the list.
    QTRY_VERIFY(shown.view->hasFocus());
}

void TreeViewTest::invalidNumberNeverReachesTheTree()
{
    Shown shown(R"({"n":42})");
    QTRY_COMPARE(shown.view->model()->rowCount(), 2);
    shown.window.editor.setSelection(shown.node("$.n"));
    QTest::keyClick(shown.view, Qt::Key_Return);
    QTRY_VERIFY(shown.view->openField());
    InlineField *field = shown.view->openField();
    QTRY_VERIFY(field->hasFocus());
    // The cursor goes behind the existing text, so the "x" makes "42x": a number spoilt by its
    // last character.
    field->moveCursor(QTextCursor::End);
    typeText(field, QStringLiteral("x"));
    QVERIFY(!field->isValid());
    // The red outline is drawn over the field.
    const QImage drawn = field->grab().toImage();
    bool red = false;
    // Looks for one red pixel along a line near the top edge, where the outline runs. The line is
    // y = 1, or y = 0 if the image is less than 4 pixels high, and the search stops at the first
    // hit.
    for (int x = 0; x < drawn.width() && !red; ++x) {
        const QColor c = drawn.pixelColor(x, drawn.height() / 2 > 1 ? 1 : 0);
        // Wide limits and not an exact colour, so blending at the edge of the outline does not
        // matter.
        red = c.red() > 150 && c.green() < 100 && c.blue() < 100;
    }
    QVERIFY(red);

    // Return on invalid text ends the edit as Escape would: the old value stays, no undo step is
    // added and the field closes.
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(shown.window.json(), std::string(R"({"n":42})"));
    QCOMPARE(shown.window.undo.count(), 0);
    QCOMPARE(shown.window.editor.editing(), std::nullopt);
    QTRY_VERIFY(!shown.view->openField());
}

void TreeViewTest::valueFieldStartsWithTheWholeText()
{
    // Longer than the 200 characters a row shows, so the row's text and the field's text have to
    // differ.
    const std::string long300(300, 'w');
    Shown shown(R"({"s":")" + long300 + R"("})");
    QTRY_COMPARE(shown.view->model()->rowCount(), 2);
    // Row 0 is the root, so row 1 is the string. The row's text is 203 characters long: two
    // quotes, 200 letters and the ellipsis.
    const TreeRow &row = shown.view->rowsModel()->row(1);
    QCOMPARE(valueText(row, shown.window.editor.currentTree()), "\"" + QString(200, u'w') + "…\"");
    shown.window.editor.setSelection(shown.node("$.s"));
    QTest::keyClick(shown.view, Qt::Key_Return);
    QTRY_VERIFY(shown.view->openField());
    QCOMPARE(shown.view->openField()->text(), QString::fromStdString(long300));
    // The field must start from the full value. If it began with the shortened text, a commit
    // without changes would cut the string down to 200 characters.
    QVERIFY(shown.view->openField()->isMultiline());
    // The field has to stay usable and still fit inside the host, which is 560 pixels wide,
    // however long the text is. The measured width is printed on failure.
    const int width = shown.view->openField()->width();
    QVERIFY2(width >= 120 && width <= 520, qPrintable(QString::number(width)));
}

void TreeViewTest::rootHasNoKeyField()
{
    Shown shown(R"({"a":1})");
    QTRY_COMPARE(shown.view->model()->rowCount(), 2);
    QCOMPARE(labelText(shown.view->rowsModel()->row(0), shown.window.editor.currentTree()),
        QStringLiteral("raíz"));
    shown.window.editor.setSelection(shown.node("$"));
    QTest::keyClick(shown.view, Qt::Key_Return);
    // Sets the editing state directly, past the key handling, so the view itself has to refuse a
    // key field for the root.
    shown.window.editor.setEditing(TreeEditor::Editing {shown.node("$"), Field::key});
    // Lets pending events run, since a field that opens on a later pass would otherwise go
    // unnoticed by the check below.
    QTest::qWait(0);
    QVERIFY(!shown.view->openField());
}

void TreeViewTest::chevronTogglesAndAltClickOpensEverything()
{
    Shown shown(R"({"a":[1,2,3],"o":{"p":{"q":[true]}}})");
    // The root, "a" and "o", both containers still collapsed.
    QTRY_COMPARE(shown.view->model()->rowCount(), 3);
    const QModelIndex arrayRow = shown.view->indexOf(shown.node("$.a"));
    QCOMPARE(
        valueText(shown.view->rowsModel()->row(arrayRow.row()), shown.window.editor.currentTree()),
        QStringLiteral("3 elementos"));
    QCOMPARE(kindBadge(NodeKind::array), QStringLiteral("[ ]"));

    shown.click(shown.parts(shown.node("$.a")).chevron.center());
    QVERIFY(shown.isExpanded("$.a"));
    // The three elements of "a" are added to the three rows there were.
    QCOMPARE(shown.view->model()->rowCount(), 6);
    // The elements follow "a" at row 1, so they take rows 2 to 4 and are labelled with their
    // indexes 0 to 2.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(labelText(shown.view->rowsModel()->row(2 + i), shown.window.editor.currentTree()),
            QString::number(i));
    // The click toggled without selecting the row.
    QVERIFY(shown.window.editor.selection() != shown.node("$.a"));

    // A plain click opens only the container; Alt+click everything below it.
    shown.click(shown.parts(shown.node("$.o")).chevron.center());
    QVERIFY(shown.isExpanded("$.o"));
    QVERIFY(!shown.isExpanded("$.o.p"));
    // Closed again so that the Alt+click starts from a closed container, and the positions are
    // asked for anew because the rows have moved.
    shown.click(shown.parts(shown.node("$.o")).chevron.center());
    QVERIFY(!shown.isExpanded("$.o"));
    shown.click(shown.parts(shown.node("$.o")).chevron.center(), Qt::AltModifier);
    QVERIFY(shown.isExpanded("$.o") && shown.isExpanded("$.o.p") && shown.isExpanded("$.o.p.q"));
    // The model must show as many rows as the outline holds once several levels have opened at
    // once.
    QCOMPARE(shown.view->model()->rowCount(), int(shown.window.editor.outline().rows().size()));

    // Indentation: 16 px per level.
    const int depth1 = shown.parts(shown.node("$.o")).badge.left();
    const int depth2 = shown.parts(shown.node("$.o.p")).badge.left();
    // "$.o" is one level below the root and "$.o.p" two, so their badges differ by exactly one
    // step.
    QCOMPARE(depth2 - depth1, 16);
    // A scalar has no chevron but its badge lines up with a container's at the same depth.
    QVERIFY(shown.parts(shown.node("$.a[0]")).chevron.isNull());
    // "$.a[0]" is at depth 2 like "$.o.p", so the room for the missing chevron has to be kept free
    // in front of its badge.
    QCOMPARE(shown.parts(shown.node("$.a[0]")).badge.left(), depth2);
}

void TreeViewTest::badgeMenuChangesTheKind()
{
    Shown shown(R"({"s":"42"})");
    QTRY_COMPARE(shown.view->model()->rowCount(), 2);
    shown.click(shown.parts(shown.node("$.s")).badge.center());
    QTRY_VERIFY(shown.view->rowView()->openKindMenu());
    QMenu *menu = shown.view->rowView()->openKindMenu();
    const QList<QAction *> actions = menu->actions();
    QStringList names;
    // Mnemonic marks are removed, as their letters are not the subject here, and a disabled entry
    // is marked so that one comparison covers names, order and state.
    for (QAction *action : actions)
        names << action->text().remove(u'&') + (action->isEnabled() ? "" : " (off)");
    QCOMPARE(
        names, (QStringList {"Objeto", "Arreglo", "Texto (off)", "Número", "Booleano", "Nulo"}));
    // Entry 3 is "Número", which the comparison above has just confirmed. The string "42" reads as
    // a number, so it becomes 42 and not some default.
    actions[3]->trigger();
    // Triggering an action from code does not close its menu as a click would.
    menu->close();
    QCOMPARE(shown.window.json(), std::string(R"({"s":42})"));
    QCOMPARE(shown.window.editor.selection(), shown.node("$.s"));
    QCOMPARE(shown.view->currentIndex(), shown.view->indexOf(shown.node("$.s")));
}

void TreeViewTest::markedRows()
{
    Shown shown(R"({"a":1,"b":2})");
    QTRY_COMPARE(shown.view->model()->rowCount(), 3);
    const NodeID a = shown.node("$.a");
    // The row view asks this function per node. A list with messages marks the row and an empty
    // one leaves it plain.
    shown.view->rowView()->setViolations([a](NodeID node) {
        return node == a ? QStringList {"Debe ser texto", "Debe ser mayor que 5"} : QStringList();
    });
    shown.view->viewport()->update();
    const auto tipAt = [&](const QPoint &at) {
        // A tool tip request as Qt would send it after the pointer has rested, so the test does
        // not depend on the hover delay.
        QHelpEvent help(QEvent::ToolTip, at, shown.view->viewport()->mapToGlobal(at));
        const bool shownTip = QApplication::sendEvent(shown.view->viewport(), &help);
        // QToolTip::text() may still hold an earlier tip, so it counts only if this request was
        // handled and accepted; otherwise the answer is an empty string.
        return shownTip && help.isAccepted() ? QToolTip::text() : QString();
    };
    // The messages one a line anywhere on the row but where a part has its own tip.
    QCOMPARE(tipAt(shown.parts(a).value.center()),
        QStringLiteral("Debe ser texto\nDebe ser mayor que 5"));
    QCOMPARE(tipAt(shown.parts(a).label.center()),
        QStringLiteral("Debe ser texto\nDebe ser mayor que 5"));
    // The badge keeps its own tip on a marked row, so the messages do not hide how to change the
    // kind.
    QCOMPARE(
        tipAt(shown.parts(a).badge.center()), QStringLiteral("Número · clic para cambiar el tipo"));
    QCOMPARE(tipAt(shown.parts(shown.node("$.b")).value.center()), QString());
    // The tip is shared by the whole process and would otherwise stay up during the steps that
    // follow.
    QToolTip::hideText();

    // The bar is drawn in the error colour on the marked row only.
    const QImage image = shown.view->viewport()->grab().toImage();
    // The grabbed image is in device pixels and the layout in logical ones. With a ratio of 2, the
    // point (3, 30) is read at pixel (6, 60).
    const qreal ratio = image.devicePixelRatio();
    const auto at = [&](NodeID node) {
        const QPoint centre = TreeRowView::violationRect(shown.rowRect(node)).center();
        return image.pixelColor(QPoint(int(centre.x() * ratio), int(centre.y() * ratio)));
    };
    QCOMPARE(at(a), errorColour(shown.view->palette(), QPalette::Base));
    // The same spot on the unmarked row serves as the control: the colour must come from the mark
    // and not from the row's usual drawing.
    QVERIFY(at(shown.node("$.b")) != errorColour(shown.view->palette(), QPalette::Base));
}

void TreeViewTest::tooltips()
{
    Shown shown(R"({"a":"x","a":null})");
    QTRY_COMPARE(shown.view->model()->rowCount(), 3);
    const auto tipAt = [&](const QPoint &at) {
        QHelpEvent help(QEvent::ToolTip, at, shown.view->viewport()->mapToGlobal(at));
        const bool shownTip = QApplication::sendEvent(shown.view->viewport(), &help);
        return shownTip && help.isAccepted() ? QToolTip::text() : QString();
    };
    // Both members have the key "a", so a path could not tell them apart; the second is taken by
    // its position among the root's children.
    const NodeID second = shown.window.tree().children(shown.window.tree().root())[1];
    QCOMPARE(tipAt(shown.parts(second).badge.center()),
        QStringLiteral("Nulo · clic para cambiar el tipo"));
    QVERIFY(!shown.parts(second).warning.isNull());
    QCOMPARE(tipAt(shown.parts(second).warning.center()), QStringLiteral("Clave duplicada"));
    // The value has no tip of its own and the row no violations, so the request must come back
    // empty.
    QCOMPARE(tipAt(shown.parts(second).value.center()), QString());
    QToolTip::hideText();
}

namespace {

// A secondary click as the platform delivers it: the press, then the menu request.
void rightClick(QWidget *viewport, const QPoint &at)
{
    // QTest's press does not produce the menu request that a real platform adds, so the request is
    // built and sent by hand between press and release.
    QTest::mousePress(viewport, Qt::RightButton, {}, at);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &request);
    QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
}

} // namespace

void TreeViewTest::contextMenuBelongsToTheRowUnderThePointer()
{
    Shown shown(R"({"a":1,"b":2})");
    QTRY_COMPARE(shown.view->model()->rowCount(), 3);
    QList<NodeID> asked;
    // Stands in for the usual menu and records the node it is asked for. The list shows both which
    // row a menu belongs to and how many menus were requested.
    shown.view->setMenuFactory([&](NodeID node, QWidget *parent) {
        asked << node;
        return new QMenu(parent);
    });
    // Selects the other row first, so a menu made for the old selection would show "a" in the
    // list.
    shown.window.editor.setSelection(shown.node("$.a"));
    rightClick(shown.view->viewport(), shown.rowRect(shown.node("$.b")).center());
    QCOMPARE(asked, QList<NodeID> {shown.node("$.b")});
    QTRY_VERIFY(shown.view->openMenu());
    shown.view->openMenu()->close();
    // The click selected the row it acts on, in the view too.
    QCOMPARE(shown.window.editor.selection(), shown.node("$.b"));
    QCOMPARE(shown.view->currentIndex(), shown.view->indexOf(shown.node("$.b")));

    // Below the last row there is no node and no menu.
    asked.clear();
    const QPoint below(20, shown.rowRect(shown.node("$.b")).bottom() + 40);
    // Makes sure the point really is on empty space; otherwise the checks after it would prove
    // nothing.
    QVERIFY(!shown.view->indexAt(below).isValid());
    rightClick(shown.view->viewport(), below);
    QVERIFY(asked.isEmpty());
    // A click on empty space leaves the selection as it was.
    QCOMPARE(shown.window.editor.selection(), shown.node("$.b"));

    // Where the platform turns the Menu key into a menu request, the request is the selection's,
    // wherever the pointer is; the key itself, arriving after, opens no second menu.
    shown.window.editor.setSelection(shown.node("$.a"));
    // The pointer rests on "b" while "a" is selected, so a request answered by position would ask
    // for the wrong node.
    const QPoint pointer = shown.rowRect(shown.node("$.b")).center();
    QContextMenuEvent request(
        QContextMenuEvent::Keyboard, pointer, shown.view->viewport()->mapToGlobal(pointer));
    QApplication::sendEvent(shown.view->viewport(), &request);
    QTest::keyClick(shown.view, Qt::Key_Menu);
    // One entry for two events: the request opened the menu and the key press after it added none.
    QCOMPARE(asked, QList<NodeID> {shown.node("$.a")});
    QTRY_VERIFY(shown.view->openMenu());
    shown.view->openMenu()->close();
    QCOMPARE(shown.window.editor.selection(), shown.node("$.a"));
}

void TreeViewTest::nodeMenuActsOnTheRightClickedRow()
{
    Shown shown(R"({"a":1,"b":[2]})");
    QTRY_COMPARE(shown.view->model()->rowCount(), 3);
    shown.window.editor.setSelection(shown.node("$.a"));
    rightClick(shown.view->viewport(), shown.rowRect(shown.node("$.b")).center());
    QTRY_VERIFY(shown.view->openMenu());
    // No factory is set here, so this is the menu the view makes by default.
    auto *menu = qobject_cast<NodeMenu *>(shown.view->openMenu());
    QVERIFY(menu);
    QCOMPARE(menu->id(), shown.node("$.b"));
    // Found by its text, ampersand included, so the test does not depend on the entry's place in
    // the menu.
    QAction *duplicate = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == QStringLiteral("&Duplicar"))
            duplicate = action;
    QVERIFY(duplicate);
    duplicate->trigger();
    menu->close();
    // The copy lands right behind its original, under a key that is still free, and the selected
    // "a" from before the click is untouched.
    QCOMPARE(shown.window.json(), std::string(R"({"a":1,"b":[2],"b copia":[2]})"));
    // The copy is selected, in the view too.
    const NodeID copy = shown.window.tree().children(shown.window.tree().root())[2];
    QCOMPARE(shown.window.editor.selection(), copy);
    QCOMPARE(shown.view->currentIndex(), shown.view->indexOf(copy));
}

void TreeViewTest::editKeepsScrollPositionAndSelection()
{
    std::string json = "[";
    // Numbers 0 to 399 and a closing 0 make 401 elements; with the root there are 402 rows, far
    // more than fit in the view.
    for (int i = 0; i < 400; ++i)
        json += std::to_string(i) + ",";
    json += "0]";
    Shown shown(json);
    QTRY_COMPARE(shown.view->model()->rowCount(), 402);
    // Created after loading, so any reset it counts comes from the edit.
    QSignalSpy resets(shown.view->model(), &QAbstractItemModel::modelReset);
    shown.view->verticalScrollBar()->setValue(shown.view->verticalScrollBar()->maximum() / 2);
    const int scrolled = shown.view->verticalScrollBar()->value();
    const QModelIndex top = shown.view->indexAt(QPoint(10, 10));
    // Two rows below the top one, so the target is already in view and selecting it gives no
    // reason to scroll.
    const NodeID target = shown.view->rowsModel()->nodeAt(top.row() + 2).value();
    shown.window.editor.setSelection(target);
    shown.window.editor.edit(Field::value);
    // Commits through the editor and not by typing. The second argument states which edit the text
    // belongs to.
    shown.window.editor.commit(QStringLiteral("-1"), *shown.window.editor.editing());
    QCOMPARE(shown.window.tree().scalar(target), std::string_view("-1"));
    // A model reset would make the view drop its current index and scroll state, so a changed
    // value has to arrive as a change to existing rows.
    QCOMPARE(resets.count(), 0);
    QCOMPARE(shown.view->verticalScrollBar()->value(), scrolled);
    QCOMPARE(shown.view->currentIndex(), shown.view->indexOf(target));
}

namespace {

// Counts the layouts of every row that the list runs.
class CountingView : public TreeView
{
public:
    using TreeView::TreeView;
    // Set to 0 by the test after the first layout, so that it counts only what the edit causes.
    int layouts = 0;
    // The override adds the count and still runs the real layout, without which the rows would
    // have no positions.
    void doItemsLayout() override
    {
        ++layouts;
        TreeView::doItemsLayout();
    }
};

} // namespace

void TreeViewTest::valueEditLaysOutNoRows()
{
    std::string json = "[";
    for (int i = 0; i < 60; ++i)
        json += std::to_string(i) + ",";
    json += "0]";
    TreeWindow window(json);
    CountingView view(window.editor);
    view.resize(400, 300);
    QSignalSpy reloaded(&window.editor, &TreeEditor::outlineReset);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_COMPARE(reloaded.count(), 1);
    // Runs whatever layout and painting is still pending from the first display, so that it is not
    // counted as part of the edit.
    QCoreApplication::processEvents();
    view.viewport()->repaint();

    const NodeID target = window.node("$[3]");
    // The rectangle is reused for both pictures, which works because the edit neither moves the
    // row nor scrolls the view.
    const QRect row = view.visualRect(view.indexOf(target));
    const QImage before = view.viewport()->grab(row).toImage();
    view.layouts = 0;
    window.editor.setSelection(target);
    window.editor.edit(Field::value);
    QTRY_VERIFY(view.openField());
    window.editor.commit(QStringLiteral("123456789"), *window.editor.editing());
    QCoreApplication::processEvents();
    view.viewport()->repaint();
    // Covers the selection, the opening of the field and the commit together. A layout of all rows
    // per edit would grow slower with the size of the document.
    QCOMPARE(view.layouts, 0);
    // The row is drawn anew all the same.
    QVERIFY(view.viewport()->grab(row).toImage() != before);

    // Scrolling to the end right after the edit reaches the last row.
    const QModelIndex last = view.model()->index(view.model()->rowCount() - 1, 0);
    view.scrollToBottom();
    // Skipping the layout must not leave the scroll range wrong: the last row has to be wholly
    // inside the viewport.
    QVERIFY(view.viewport()->rect().contains(view.visualRect(last)));
    view.scrollToTop();

    // Rows that come and go are still laid out: the rows below move down by one.
    const int lastTop = view.visualRect(last).top();
    // Inserts behind the selected "$[3]", so the old last element moves from row 61 to row 62.
    window.editor.insert(false);
    QCoreApplication::processEvents();
    const QModelIndex newLast = view.model()->index(view.model()->rowCount() - 1, 0);
    // Same element one row further down. The height of the edited row serves as the step, as the
    // rows here are equally high.
    QCOMPARE(view.visualRect(newLast).top(), lastTop + row.height());
    view.scrollToBottom();
    QVERIFY(view.viewport()->rect().contains(view.visualRect(newLast)));
}

void TreeViewTest::closingWhileEditingFinishesTheField()
{
    TreeWindow window(R"({"k":1})");
    // Held by a unique_ptr so that the test can destroy the view at a chosen moment while the
    // window and its document live on.
    auto view = std::make_unique<TreeView>(window.editor);
    QSignalSpy reloaded(&window.editor, &TreeEditor::outlineReset);
    view->show();
    QTRY_COMPARE(reloaded.count(), 1);
    window.editor.setSelection(window.node("$.k"));
    window.editor.edit(Field::key);
    QTRY_VERIFY(view->openField());
    InlineField *field = view->openField();
    QTRY_VERIFY(field->hasFocus());
    field->selectAll();
    typeText(field, QStringLiteral("nueva"));
    // Destroys the view with typed but uncommitted text in the field. The raw field pointer must
    // not be used after this.
    view.reset();
    // The text is saved on the way out, and the editor is no longer in editing; otherwise it would
    // wait for a field that no longer exists.
    QCOMPARE(window.json(), std::string(R"({"nueva":1})"));
    QCOMPARE(window.editor.editing(), std::nullopt);
}

namespace {

// WCAG contrast ratio of two colours, 1 to 21.
double contrast(const QColor &a, const QColor &b)
{
    // Relative luminance: each channel is turned from its sRGB value into linear light, then
    // weighted by how bright the eye sees it. The weights add up to 1, so black gives 0 and white
    // 1.
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) {
            // The sRGB curve is linear near black and a power function above that.
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF())
            + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a) + 0.05;
    const double y = luminance(b) + 0.05;
    // The lighter colour goes on top whichever argument it was, so the order does not matter.
    // White on black gives 1.05 / 0.05 = 21.
    return std::max(x, y) / std::min(x, y);
}

} // namespace

void TreeViewTest::coloursReadOnLightAndDark_data()
{
    QTest::addColumn<QPalette>("palette");
    // Three roles are set per theme, the background pair and the text colour. The other roles keep
    // the values of a default palette.
    QPalette light;
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::AlternateBase, QColor(245, 245, 245));
    light.setColor(QPalette::Text, Qt::black);
    QPalette dark;
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 45));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    QTest::newRow("light") << light;
    QTest::newRow("dark") << dark;
}

void TreeViewTest::coloursReadOnLightAndDark()
{
    QFETCH(QPalette, palette);
    // Coloured text on either row background, badges included (their 12 % fill is lighter
    // than the text in both themes, so the background is the harder case).
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::AlternateBase}) {
        const QColor background = palette.color(role);
        for (NodeKind kind : jsoncore::allKinds) {
            const double ratio = contrast(kindColor(kind, palette), background);
            // At 4.0 on the dark base, whose luminance is about 0.013, a text colour needs about
            // 0.20; on white it may reach about 0.21 at most. One fixed colour could hardly serve
            // both, so the palette is passed in. A failure names the kind and its ratio.
            QVERIFY2(ratio >= 4.0, qPrintable(localizedName(kind) + ": " + QString::number(ratio)));
        }
        // The secondary text must meet the same limit, though it is meant to stand back from the
        // main text.
        QVERIFY(contrast(secondaryTextColor(palette), background) >= 4.0);
    }
}

// Builds a main() with a QApplication, which the widgets need. The .moc include below is required
// because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TreeViewTest)
#include "TreeViewTest.moc"
