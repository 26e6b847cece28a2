// TreeEditor: the tree commands on a real document and undo stack, the inline-edit state
// machine, expanding and collapsing, and the row ranges announced for every outline change.
#include "tree/TreeEditor.h"

#include "document/JSONDocument.h"
#include "platform/Clipboard.h"
#include "platform/LongTask.h"
#include "platform/RunningTasks.h"
#include "tree/TreeRowsModel.h"

#include <jsoncore/JSONSerializer.h>

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUndoStack>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "TreeTestSupport.h"

using namespace corvid;
using namespace corvid::test;
using jsoncore::JSONSerializer;
using jsoncore::JSONStyle;
using jsoncore::NodeID;
using jsoncore::NodeKind;
using jsoncore::TreeOutline;
using jsoncore::TreeRow;
using Field = TreeEditor::Field;
using Editing = TreeEditor::Editing;

Q_DECLARE_METATYPE(NodeKind)

namespace QTest {
// Lets a failed QCOMPARE print the field instead of nothing useful. It must stand before the first
// comparison of this type, and it returns memory from qstrdup because Qt Test frees the result
// with delete[].
template<>
inline char *toString(const std::optional<Editing> &editing)
{
    if (!editing)
        return qstrdup("(none)");
    // Node 3 with its key field open prints "editing 3 key". qstrdup copies the text before the
    // temporary string is gone.
    return qstrdup(("editing " + std::to_string(editing->id.raw)
        + (editing->field == Field::key ? " key" : " value"))
                       .c_str());
}
} // namespace QTest

namespace {

// A row as the window shows it: its fields and its texts, read from the tree at the time.
struct ShownRow
{
    // A copy and not a reference into the outline, so that a snapshot keeps the old state when the
    // outline changes. The comparison covers the row's fields and both texts.
    TreeRow row;
    QString label;
    QString value;
    friend bool operator==(const ShownRow &, const ShownRow &) = default;
};

// Takes the rows from "from" up to but not including "to". The caller must keep both within the
// outline, as the index is not checked.
std::vector<ShownRow> shownRows(const TreeEditor &editor, std::size_t from, std::size_t to)
{
    std::vector<ShownRow> out;
    for (std::size_t i = from; i < to; ++i) {
        const TreeRow &row = editor.outline().rows()[i];
        out.push_back(
            {row, labelText(row, editor.currentTree()), valueText(row, editor.currentTree())});
    }
    return out;
}

std::vector<ShownRow> shownRows(const TreeEditor &editor)
{
    return shownRows(editor, 0, editor.outline().rows().size());
}

// Applies each announced change to a copy of the rows as shown, the way a list model would, so
// that a test can check the announcements add up to what the outline shows: a row a change
// renamed or gave a new value, left unannounced, keeps its old texts here.
class RowMirror
{
public:
    // Takes its snapshot before connecting, so it must be made before the first command it is to
    // follow. The lambdas hold "this" with the editor as their context: the mirror has to stay in
    // place and alive for as long as the editor emits.
    explicit RowMirror(TreeEditor &editor) : editor_(editor), rows_(shownRows(editor))
    {
        QObject::connect(&editor, &TreeEditor::outlineChanged, &editor,
            [this](const TreeEditor::OutlineChange &change) { apply(change); });
        // A reset comes without ranges, so the snapshot is taken anew in full.
        QObject::connect(
            &editor, &TreeEditor::outlineReset, &editor, [this] { rows_ = shownRows(editor_); });
    }

    const std::vector<ShownRow> &rows() const { return rows_; }
    int changes = 0;

private:
    // The outline already has its new rows when the signal arrives. The order matters: rows are
    // removed by their old positions, new ones are inserted at the same place, and the changed
    // range is read last because it counts in the new numbering.
    void apply(const TreeEditor::OutlineChange &change)
    {
        ++changes;
        const std::size_t count = editor_.outline().rows().size();
        // Turns an index into an iterator. The cast is there because iterator arithmetic is
        // signed.
        const auto at = [](auto &v, std::size_t i) { return v.begin() + std::ptrdiff_t(i); };
        // A failed check returns from apply(), so a range past the end does not reach erase().
        QVERIFY(change.first + change.removed <= rows_.size());
        rows_.erase(at(rows_, change.first), at(rows_, change.first + change.removed));
        const auto inserted = shownRows(editor_, change.first, change.first + change.inserted);
        rows_.insert(at(rows_, change.first), inserted.begin(), inserted.end());
        // Checked before the overwrite below, whose positions make sense only once the mirror is
        // as long as the outline.
        QCOMPARE(rows_.size(), count);
        // Deleting row 6 of 11, for example, is announced with changedFirst 0 and changedCount 10,
        // which is all ten rows left after the removal.
        const auto changed
            = shownRows(editor_, change.changedFirst, change.changedFirst + change.changedCount);
        std::copy(changed.begin(), changed.end(), at(rows_, change.changedFirst));
    }

    TreeEditor &editor_;
    std::vector<ShownRow> rows_;
};

// A document in tree mode with an undo stack, a fake clipboard and its tree editor.
// The shared window, with the selection by path and a node's row.
struct Window : TreeWindow
{
    using TreeWindow::TreeWindow;

    // The path is looked up in the tree as it is now, so the same text may name another node after
    // an insert or a delete.
    void select(const std::string &path) { editor.setSelection(node(path)); }
    // The node must have a row, meaning that no container above it is collapsed; otherwise the run
    // ends. The reference points into the outline's rows, so use it before the next command.
    const TreeRow &row(NodeID id) const
    {
        auto at = editor.outline().rowIndex(id);
        if (!at)
            qFatal("no row for node %d", id.raw);
        return editor.outline().rows()[*at];
    }
};

// The expanded set may keep ids a change of kind left behind; what shows are the rows.
bool rowsAreFresh(const TreeEditor &editor)
{
    return editor.outline().rows() == rebuilt(editor).rows();
}

} // namespace

// Each test makes its own document and editor, so the tests can be run alone or in another order.
class TreeEditorTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void newEditorIsEmpty();
    void withoutSelectionCommandsDoNothing();
    void textModeCommandsDoNothing();
    void insertBelowMemberOpensKeyField();
    void insertIntoArrayOpensValueField();
    void insertChildAppendsToContainer();
    void undoneNodeIsNotEdited();
    void duplicateUndoRedoKeepsId();
    void moveKeepsNodeSelected();
    void deleteSelectsNeighbour_data();
    void deleteSelectsNeighbour();
    void changeTypeSelectsReplacement();
    void pasteInvalidReportsAndChangesNothing();
    void pasteOntoObjectAndNumber();
    void commitValue_data();
    void commitValue();
    void commitStaleOrClosedFieldIsIgnored();
    void commitDuplicateKeyMarksBoth();
    void editChoosesField_data();
    void editChoosesField();
    void copyPath();
    void collapseSelection_data();
    void collapseSelection();
    void expandSelectionAndToggle();
    void expandAllKeepsRootOpen();
    void undoRevealsCollapsedNode();
    void reloadAfterReformatKeepsSelection();
    void selectAtReloadRevealsInTheNewOutline();
    void signalsOnlyOnChange();
    void announcedRangesAreMinimal();
    void randomCommandsKeepOutlineExact();
    void largeTreesExpandOnAWorker();
    void staleExpansionIsDropped();
    void cancelledExpansionLeavesTheOutline();
};

// Built by hand, because Window would already load a document and give the editor an undo stack.
void TreeEditorTest::newEditorIsEmpty()
{
    // Declared first and so destroyed last, after the editor and the document.
    ScopedPreferences preferences;
    JSONDocument document;
    TreeEditor editor(document);
    QVERIFY(editor.outline().rows().empty());
    QCOMPARE(editor.selection(), std::nullopt);
    QCOMPARE(editor.editing(), std::nullopt);
    QCOMPARE(editor.undoStack(), nullptr);
}

// The commands run in a row and are checked once at the end: a change made by one of them would
// show in the text or as a step on the undo stack.
void TreeEditorTest::withoutSelectionCommandsDoNothing()
{
    Window w(R"({"a":1,"b":[true]})");
    w.editor.setSelection(std::nullopt);
    // Valid JSON, so that the paste is stopped by the lack of a selection and not by its text.
    w.clipboard.setText(QStringLiteral("[2]"));
    w.editor.insert(false);
    w.editor.insert(true);
    w.editor.duplicate();
    w.editor.move(-1);
    w.editor.move(1);
    w.editor.delete_();
    w.editor.pasteJSON();
    w.editor.edit(std::nullopt);
    // False tells the caller that the key press was not used.
    QVERIFY(!w.editor.expandSelection(true));
    QVERIFY(!w.editor.collapseSelection());
    QCOMPARE(w.json(), R"({"a":1,"b":[true]})");
    QCOMPARE(w.undo.count(), 0);
    QCOMPARE(w.editor.editing(), std::nullopt);
    QVERIFY(w.document.content().text().has_value()); // the text still stands for the tree

    // The exception among the commands: without a selection it copies the root's path.
    w.editor.copyPath();
    QCOMPARE(w.clipboard.text(), QStringLiteral("$"));
}

// The selection is made in tree mode and survives the switch, so the commands do have a node to
// name. What stops them is that currentTree() is null.
void TreeEditorTest::textModeCommandsDoNothing()
{
    Window w(R"({"a":1,"b":false})");
    const NodeID b = w.node("$.b");
    w.editor.setSelection(b);
    QCOMPARE(switchMode(w.document, EditorMode::text).error, std::nullopt);
    QCOMPARE(w.editor.currentTree(), nullptr);
    // Serves two checks: it is valid JSON, so a paste would have something to insert, and
    // copyPath() would replace it.
    w.clipboard.setText(QStringLiteral("1"));
    w.editor.insert(false);
    w.editor.duplicate();
    w.editor.delete_();
    w.editor.pasteJSON();
    w.editor.edit(std::nullopt);
    // Takes its node as an argument and not from the selection, so it needs a check of its own.
    w.editor.changeType(b, NodeKind::string);
    w.editor.copyPath();
    w.editor.reload();
    QCOMPARE(w.undo.count(), 0);
    QCOMPARE(w.clipboard.text(), QStringLiteral("1"));
    // Compares the text itself, as there is no tree to write out in this mode.
    QCOMPARE(w.document.currentText(), R"({"a":1,"b":false})");
}

// The default key "clave" is taken, so the new member gets "clave 2". A new member opens its key
// field first, while a new array element, which has no key, opens its value field.
void TreeEditorTest::insertBelowMemberOpensKeyField()
{
    Window w(R"({"clave":1,"b":2})");
    w.select("$.b");
    w.editor.insert(false);
    QCOMPARE(w.json(), R"({"clave":1,"b":2,"clave 2":""})");
    const NodeID added = w.node(R"($["clave 2"])");
    QCOMPARE(w.editor.selection(), added);
    QCOMPARE(w.editor.editing(), (Editing {added, Field::key}));
    QCOMPARE(w.row(added).label, TreeRow::Label::key());
    QCOMPARE(labelText(w.row(added), w.editor.currentTree()), QStringLiteral("clave 2"));
    QCOMPARE(w.undo.count(), 1);
    QCOMPARE(w.undo.undoText(), QStringLiteral("Insertar"));

    // Closes the key field first, so that the undo is tested without an inline edit in progress.
    w.editor.setEditing(std::nullopt);
    w.undo.undo();
    QCOMPARE(w.json(), R"({"clave":1,"b":2})");
    // The undo takes the node out of the tree but leaves its id selected. undoneNodeIsNotEdited
    // checks what commands then do with such a selection.
    QCOMPARE(w.editor.selection(), added);
    QVERIFY(rowsAreFresh(w.editor));
    w.undo.redo();
    // Redo links the same node again and does not make a new one, so the old selection is valid
    // once more.
    QCOMPARE(w.node(R"($["clave 2"])"), added);
}

// The selected element is not the last one, so the insert has to place the new value between two
// others.
void TreeEditorTest::insertIntoArrayOpensValueField()
{
    Window w("[1,2]");
    w.select("$[0]");
    w.editor.insert(false);
    QCOMPARE(w.json(), R"([1,"",2])");
    const NodeID added = w.node("$[1]");
    QCOMPARE(w.editor.selection(), added);
    QCOMPARE(w.editor.editing(), (Editing {added, Field::value}));
    // Later elements are renumbered.
    QCOMPARE(w.row(w.node("$[2]")).label, TreeRow::Label::index(2));
}

void TreeEditorTest::insertChildAppendsToContainer()
{
    // A collapsed container is opened so that the new child's row shows.
    Window w(R"({"o":{"x":1},"s":"t"})");
    w.select("$.o");
    // Makes sure that the container starts closed. If it were open already, the row found below
    // would prove nothing.
    QVERIFY(!w.editor.outline().expanded().contains(w.node("$.o")));
    w.editor.insert(true);
    QCOMPARE(w.json(), R"({"o":{"x":1,"clave":""},"s":"t"})");
    const NodeID added = w.node("$.o.clave");
    QVERIFY(w.editor.outline().rowIndex(added).has_value());
    QCOMPARE(w.editor.editing(), (Editing {added, Field::key}));
}

void TreeEditorTest::undoneNodeIsNotEdited()
{
    // After an undo the selection may name a node that is no longer in the tree; nothing may be
    // changed through it, or the change would be invisible yet saved.
    Window w(R"({"a":1})");
    w.select("$");
    w.clipboard.setText(QStringLiteral(R"({"k":true})"));
    // The root is an object, so the pasted value becomes a member with the default key "pegado".
    w.editor.pasteJSON();
    const NodeID pasted = w.node("$.pegado");
    QCOMPARE(w.editor.selection(), pasted);
    w.undo.undo();
    // The starting point of the test: the selection names a node that the undo has just unlinked.
    QCOMPARE(w.editor.selection(), pasted);
    const std::string before = w.json();

    w.editor.insert(true);
    w.editor.pasteJSON();
    // changeType() gets the id directly, so it cannot rely on a check of the selection.
    w.editor.changeType(pasted, NodeKind::array);
    // The unlinked node can still be asked for its children. This child has a parent, but the
    // parent no longer hangs from the root, so looking one level up is not enough to refuse it.
    w.editor.changeType(w.tree().children(pasted)[0], NodeKind::string);
    w.editor.edit(Field::value);
    QCOMPARE(w.editor.editing(), std::nullopt);
    // Skips edit(), which has just opened nothing, and commits with the matching field. The
    // refusal must then come from the node being out of the tree, not from a field that does not
    // match.
    w.editor.setEditing(Editing {pasted, Field::key});
    w.editor.commit(QStringLiteral("z"), Editing {pasted, Field::key});
    QCOMPARE(w.json(), before);
    // Pushing a step on a QUndoStack deletes the undone ones after the index. Index 0 with a count
    // of 1 therefore shows that nothing was recorded in between.
    QCOMPARE(w.undo.index(), 0);
    QCOMPARE(w.undo.count(), 1); // the redo step of the paste is still there
}

// The member has nested content, so the copy has to take the whole subtree. It is placed right
// after the original, before "c".
void TreeEditorTest::duplicateUndoRedoKeepsId()
{
    Window w(R"({"a":{"b":[1,2]},"c":0})");
    w.select("$.a");
    w.editor.duplicate();
    QCOMPARE(w.json(), R"({"a":{"b":[1,2]},"a copia":{"b":[1,2]},"c":0})");
    const NodeID copy = w.node(R"($["a copia"])");
    QCOMPARE(w.editor.selection(), copy);
    QCOMPARE(w.undo.undoText(), QStringLiteral("Duplicar"));

    w.undo.undo();
    QCOMPARE(w.json(), R"({"a":{"b":[1,2]},"c":0})");
    w.undo.redo();
    QCOMPARE(w.json(), R"({"a":{"b":[1,2]},"a copia":{"b":[1,2]},"c":0})");
    // The id has to be the same after the redo, or the selection, and later undo steps that name
    // the node, would point at nothing.
    QCOMPARE(w.node(R"($["a copia"])"), copy);
    QCOMPARE(w.editor.selection(), copy);
    QVERIFY(rowsAreFresh(w.editor));

    // The root is not duplicated.
    w.select("$");
    w.editor.duplicate();
    // Still the one step from the first duplicate. The root has no parent that could hold a copy
    // next to it.
    QCOMPARE(w.undo.count(), 1);
}

void TreeEditorTest::moveKeepsNodeSelected()
{
    Window w("[1,2,3]");
    const NodeID first = w.node("$[0]");
    w.editor.setSelection(first);
    w.editor.move(-1); // already first: refused
    QCOMPARE(w.undo.count(), 0);
    w.editor.move(1);
    QCOMPARE(w.json(), "[2,1,3]");
    // The selection is an id and not a position, so it follows the node from $[0] to $[1] and back
    // on undo.
    QCOMPARE(w.editor.selection(), first);
    QCOMPARE(w.undo.undoText(), QStringLiteral("Mover"));
    w.undo.undo();
    QCOMPARE(w.json(), "[1,2,3]");
    QCOMPARE(w.editor.selection(), first);
    QVERIFY(rowsAreFresh(w.editor));
}

// "selected" is looked up after the delete. The middle and last rows both expect $[1], but in the
// first of them that is the former $[2] with the value 3, and in the other the element with the
// value 2, which has not moved.
void TreeEditorTest::deleteSelectsNeighbour_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("selected");
    QTest::newRow("only member: the root") << R"({"a":1})"
                                           << "$.a"
                                           << "{}"
                                           << "$";
    QTest::newRow("middle: the next sibling") << "[1,2,3]"
                                              << "$[1]"
                                              << "[1,3]"
                                              << "$[1]";
    QTest::newRow("last: the previous sibling") << "[1,2,3]"
                                                << "$[2]"
                                                << "[1,2]"
                                                << "$[1]";
    QTest::newRow("only element of a member: its parent") << R"({"a":[5]})"
                                                          << "$.a[0]"
                                                          << R"({"a":[]})"
                                                          << "$.a";
}

void TreeEditorTest::deleteSelectsNeighbour()
{
    QFETCH(QString, json);
    QFETCH(QString, deleted);
    QFETCH(QString, after);
    QFETCH(QString, selected);
    Window w(json.toStdString());
    // Gives nested nodes such as $.a[0] a row, so that the outline update is tested on visible
    // rows and not on hidden ones.
    w.editor.expandAll(true);
    const std::string before = w.json();
    w.select(deleted.toStdString());
    w.editor.delete_();
    QCOMPARE(w.json(), after.toStdString());
    QCOMPARE(w.editor.selection(), w.node(selected.toStdString()));
    QCOMPARE(w.undo.undoText(), QStringLiteral("Eliminar"));
    // The deleted node must come back at its old position, and its row with it, whichever
    // neighbour was selected meanwhile.
    w.undo.undo();
    QCOMPARE(w.json(), before);
    QVERIFY(rowsAreFresh(w.editor));
}

// A string of digits becomes the number it spells, while an array has no string form and becomes
// the empty string.
void TreeEditorTest::changeTypeSelectsReplacement()
{
    Window w(R"({"a":"12","b":[1]})");
    const NodeID a = w.node("$.a");
    w.editor.changeType(a, NodeKind::number);
    QCOMPARE(w.json(), R"({"a":12,"b":[1]})");
    // From one scalar kind to another the node keeps its id, so the id taken before the change can
    // be compared.
    QCOMPARE(w.editor.selection(), a);
    QCOMPARE(w.undo.undoText(), QStringLiteral("Cambiar tipo"));

    w.editor.changeType(w.node("$.b"), NodeKind::string);
    QCOMPARE(w.json(), R"({"a":12,"b":""})");
    // Looked up again by path, as the array may have been replaced by a new node.
    QCOMPARE(w.editor.selection(), w.node("$.b"));
    QCOMPARE(w.row(w.node("$.b")).kind, NodeKind::string);

    w.editor.changeType(w.node("$.b"), NodeKind::string); // same kind: refused
    // Two steps for the two real changes. A refused one that was still pushed would leave an undo
    // that does nothing.
    QCOMPARE(w.undo.count(), 2);
    w.undo.undo();
    w.undo.undo();
    // The undo brings back the array's element as well, which the change to a string had dropped.
    QCOMPARE(w.json(), R"({"a":"12","b":[1]})");
    QVERIFY(rowsAreFresh(w.editor));
}

void TreeEditorTest::pasteInvalidReportsAndChangesNothing()
{
    Window w("[true]");
    QStringList messages;
    w.editor.setOnError([&](const QString &message) { messages << message; });
    const NodeID element = w.node("$[0]");
    w.editor.setSelection(element);
    // The second line is "2 x": the digit is column 1, the space column 2 and the unexpected
    // letter column 3, which is the position the message must give.
    w.clipboard.setText(QStringLiteral("[1,\n2 x]"));
    w.editor.pasteJSON();
    QCOMPARE(messages,
        QStringList {QStringLiteral("El portapapeles no contiene JSON válido.\n"
                                    "Línea 2, columna 3: Se esperaba ',' o ']'")});
    QCOMPARE(w.json(), "[true]");
    QCOMPARE(w.editor.selection(), element);
    QCOMPARE(w.undo.count(), 0);

    // Without a callback the failure is silent; without text there is nothing to paste.
    w.editor.setOnError({});
    // The same invalid text with an empty callback: the editor has to test the callback before it
    // calls it.
    w.editor.pasteJSON();
    // Emptied while no callback is set, then the callback is put back, so that a message about an
    // empty clipboard would be counted below.
    w.clipboard.clear();
    w.editor.setOnError([&](const QString &message) { messages << message; });
    w.editor.pasteJSON();
    // Still the one message from the first paste.
    QCOMPARE(messages.size(), 1);
    QCOMPARE(w.json(), "[true]");
}

void TreeEditorTest::pasteOntoObjectAndNumber()
{
    Window w(R"({"n":1,"pegado":0})");
    // The spaces around the value must be accepted, and the ones inside must not reach the compact
    // text compared below.
    w.clipboard.setText(QStringLiteral(" {\"x\": [null]} "));
    w.select("$");
    w.editor.pasteJSON();
    // Pasting onto an object adds the value as its last member. "pegado" is taken by a member
    // already there, so the key becomes "pegado 2".
    QCOMPARE(w.json(), R"({"n":1,"pegado":0,"pegado 2":{"x":[null]}})");
    QCOMPARE(w.editor.selection(), w.node(R"($["pegado 2"])"));
    QCOMPARE(w.undo.undoText(), QStringLiteral("Pegar JSON"));

    w.select("$.n");
    w.editor.pasteJSON();
    // "n" is a number and holds no children, so the value goes right after it as a sibling. Two
    // default keys are now in use, which gives "pegado 3".
    QCOMPARE(w.json(), R"({"n":1,"pegado 3":{"x":[null]},"pegado":0,"pegado 2":{"x":[null]}})");
    QCOMPARE(w.editor.selection(), w.node(R"($["pegado 3"])"));
    QVERIFY(rowsAreFresh(w.editor));
}

// An empty "after" stands for both an unchanged value and a refused one: either way the text stays
// as it was and no step is recorded.
void TreeEditorTest::commitValue_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after"); // empty: nothing changes
    QTest::newRow("number unchanged") << "[1]"
                                      << "1"
                                      << "";
    // The number keeps the spelling that was typed and is not turned into 1000.
    QTest::newRow("number kept as typed") << "[1]"
                                          << "1e3"
                                          << "[1e3]";
    QTest::newRow("number invalid") << "[1]"
                                    << "abc"
                                    << "";
    // Numbers are not trimmed before they are checked, so a trailing space makes the text invalid.
    QTest::newRow("number with a space") << "[1]"
                                         << "2 "
                                         << "";
    QTest::newRow("string not trimmed") << R"(["a"])"
                                        << " b "
                                        << R"([" b "])";
    // Here "after" is an array with an empty string, which is not an empty text, so the row counts
    // as a change.
    QTest::newRow("string emptied") << R"(["a"])"
                                    << ""
                                    << R"([""])";
    // The literals are compared with their case, as in JSON.
    QTest::newRow("bool in capitals") << "[true]"
                                      << "TRUE"
                                      << "";
    QTest::newRow("bool") << "[true]"
                          << "false"
                          << "[false]";
    QTest::newRow("null takes nothing") << "[null]"
                                        << "x"
                                        << "";
    QTest::newRow("container takes nothing") << "[[]]"
                                             << "[1]"
                                             << "";
}

void TreeEditorTest::commitValue()
{
    QFETCH(QString, json);
    QFETCH(QString, typed);
    QFETCH(QString, after);
    Window w(json.toStdString());
    const NodeID element = w.node("$[0]");
    w.editor.setSelection(element);
    const Editing field {element, Field::value};
    // Uses setEditing() because edit() would toggle a bool at once and open no field, leaving
    // nothing to commit.
    w.editor.setEditing(field);
    w.editor.commit(typed, field);
    // The field closes whether or not the typed text was accepted; a refused text is dropped.
    QCOMPARE(w.editor.editing(), std::nullopt);
    QCOMPARE(w.json(), after.isEmpty() ? json.toStdString() : after.toStdString());
    // One step per accepted text, and none for a refused or unchanged one.
    QCOMPARE(w.undo.count(), after.isEmpty() ? 0 : 1);
    if (!after.isEmpty()) {
        QCOMPARE(w.undo.undoText(), QStringLiteral("Editar valor"));
        QCOMPARE(w.editor.selection(), element);
        QVERIFY(rowsAreFresh(w.editor));
    }
}

// A commit names the field it comes from, and it counts only while that same field is open. This
// covers a text box that finishes late, after another one has opened or after a cancel.
void TreeEditorTest::commitStaleOrClosedFieldIsIgnored()
{
    Window w(R"({"a":"x","b":"y"})");
    const NodeID a = w.node("$.a"), b = w.node("$.b");
    w.editor.setSelection(a);
    w.editor.edit(Field::value);
    w.editor.setSelection(b);
    w.editor.edit(Field::value); // another field opened before the first one finished
    QCOMPARE(w.editor.editing(), (Editing {b, Field::value}));
    // Commits for another node: it must not be written, and it must not close the field of "b"
    // either.
    w.editor.commit(QStringLiteral("late"), Editing {a, Field::value});
    QCOMPARE(w.editor.editing(), (Editing {b, Field::value}));
    // The right node but its other field, so comparing the node's id alone would not be enough.
    w.editor.commit(QStringLiteral("late"), Editing {b, Field::key});
    QCOMPARE(w.editor.editing(), (Editing {b, Field::value}));
    w.editor.setEditing(std::nullopt); // cancelled
    w.editor.commit(QStringLiteral("late"), Editing {b, Field::value});
    QCOMPARE(w.json(), R"({"a":"x","b":"y"})");
    QCOMPARE(w.undo.count(), 0);
}

// Equal keys are accepted in an object and marked, not refused.
void TreeEditorTest::commitDuplicateKeyMarksBoth()
{
    Window w(R"({"a":1,"b":2,"c":3})");
    const NodeID a = w.node("$.a"), b = w.node("$.b");
    w.editor.setSelection(b);
    w.editor.edit(Field::key);
    w.editor.commit(QStringLiteral("a"), Editing {b, Field::key});
    QCOMPARE(w.json(), R"({"a":1,"a":2,"c":3})");
    QVERIFY(w.row(a).isDuplicateKey);
    // Both rows carry the mark, including that of "a", which was not edited: a rename has to
    // refresh siblings with the same key as well.
    QVERIFY(w.row(b).isDuplicateKey);
    QVERIFY(!w.row(w.node("$.c")).isDuplicateKey);
    QCOMPARE(w.undo.undoText(), QStringLiteral("Renombrar clave"));
    QCOMPARE(w.editor.selection(), b);
    w.undo.undo();
    // "b" is the node that changes back, but the mark must go from "a" too.
    QVERIFY(!w.row(a).isDuplicateKey);
    QVERIFY(rowsAreFresh(w.editor));

    // The empty key is accepted; an unchanged key records nothing.
    w.editor.setEditing(Editing {a, Field::key});
    w.editor.commit(QStringLiteral("a"), Editing {a, Field::key});
    // The undone rename is still ahead on the stack. An index of 0 means that no new step was
    // pushed for the unchanged key.
    QCOMPARE(w.undo.index(), 0);
    w.editor.setEditing(Editing {a, Field::key});
    w.editor.commit(QString(), Editing {a, Field::key});
    QCOMPARE(w.json(), R"({"":1,"b":2,"c":3})");
}

// When "withField" is false the "field" column is not used and holds 0. "opens" is -1 where no
// field may be open afterwards, either because nothing happens or because a bool is toggled
// instead.
void TreeEditorTest::editChoosesField_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("withField");
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("opens"); // -1: none
    const int key = int(Field::key), value = int(Field::value), none = -1;
    QTest::newRow("no field, bool: toggles") << "$.t" << false << 0 << none;
    QTest::newRow("no field, null member: key") << "$.z" << false << 0 << key;
    QTest::newRow("no field, object member: key") << "$.o" << false << 0 << key;
    QTest::newRow("no field, array member: key") << "$.l" << false << 0 << key;
    QTest::newRow("no field, number member: value") << "$.n" << false << 0 << value;
    QTest::newRow("no field, object element: nothing") << "$.l[0]" << false << 0 << none;
    QTest::newRow("no field, string element: value") << "$.l[1]" << false << 0 << value;
    QTest::newRow("no field, the root: nothing") << "$" << false << 0 << none;
    QTest::newRow("key of an element: nothing") << "$.l[1]" << true << key << none;
    QTest::newRow("key of a member") << "$.n" << true << key << key;
    QTest::newRow("value of a bool: toggles") << "$.t" << true << value << none;
    // Asked for by name, the value field of a null opens, whereas without a field its key is
    // preferred. commitValue_data shows that a null then takes no typed text.
    QTest::newRow("value of a null") << "$.z" << true << value << value;
}

void TreeEditorTest::editChoosesField()
{
    QFETCH(QString, path);
    QFETCH(bool, withField);
    QFETCH(int, field);
    QFETCH(int, opens);
    Window w(R"({"t":true,"z":null,"o":{},"l":[{},"s"],"n":5})");
    const NodeID node = w.node(path.toStdString());
    w.editor.setSelection(node);
    // Read before the call, so that it describes the node that edit() was given.
    const bool isBool = w.tree().kind(node) == NodeKind::bool_;
    w.editor.edit(withField ? std::optional(Field(field)) : std::nullopt);
    if (opens < 0)
        QCOMPARE(w.editor.editing(), std::nullopt);
    else
        QCOMPARE(w.editor.editing(), (Editing {node, Field(opens)}));
    // A bool toggles unless its key is asked for. For $.t without a field this gives true, and so
    // it does with the value field; for the other nodes isBool is false.
    const bool toggled = isBool && !(withField && Field(field) == Field::key);
    QCOMPARE(w.json(),
        toggled ? R"({"t":false,"z":null,"o":{},"l":[{},"s"],"n":5})"
                : R"({"t":true,"z":null,"o":{},"l":[{},"s"],"n":5})");
    QCOMPARE(w.undo.count(), toggled ? 1 : 0);
    if (toggled) {
        QCOMPARE(w.undo.undoText(), QStringLiteral("Editar valor"));
        QCOMPARE(w.editor.selection(), node);
        // The row's text must follow the toggle at once, without a reload.
        QCOMPARE(valueText(w.row(node), w.editor.currentTree()), QStringLiteral("false"));
    }
}

// The copied text is in the same form that the test helper reads: a key with a space goes in
// quoted brackets, a plain one after a dot.
void TreeEditorTest::copyPath()
{
    Window w(R"({"a b":[0,{"c":1}]})");
    w.editor.expandAll(true);
    const struct
    {
        const char *path;
        const char *copied;
    } cases[] = {
        {R"($["a b"][1].c)", R"($["a b"][1].c)"},
        {R"($["a b"][0])", R"($["a b"][0])"},
        {"$", "$"},
    };
    for (const auto &c : cases) {
        w.select(c.path);
        w.editor.copyPath();
        QCOMPARE(w.clipboard.text(), QString::fromUtf8(c.copied));
    }
    QCOMPARE(w.undo.count(), 0);
}

// "expandedAfter" is about the node selected afterwards, not the one the command started from. In
// the second row the selection moves from $.o.p to $.o, which stays open.
void TreeEditorTest::collapseSelection_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<bool>("acted");
    QTest::addColumn<QString>("selectedAfter");
    QTest::addColumn<bool>("expandedAfter");
    QTest::newRow("expanded container collapses") << "$.o" << true << "$.o" << false;
    QTest::newRow("collapsed container selects parent") << "$.o.p" << true << "$.o" << true;
    QTest::newRow("scalar selects parent") << "$.o.x" << true << "$.o" << true;
    QTest::newRow("child of the root selects the root") << "$.s" << true << "$" << true;
    QTest::newRow("expanded root collapses") << "$" << true << "$" << false;
}

void TreeEditorTest::collapseSelection()
{
    QFETCH(QString, selected);
    QFETCH(bool, acted);
    QFETCH(QString, selectedAfter);
    QFETCH(bool, expandedAfter);
    Window w(R"({"o":{"x":1,"p":[2]},"s":"t"})");
    w.select("$.o");
    // Opens "o" alone and not what is below it. "p" then has a row but is closed, which the row
    // for a collapsed container depends on.
    QVERIFY(w.editor.expandSelection(false));
    w.select(selected.toStdString());
    QCOMPARE(w.editor.collapseSelection(), acted);
    const NodeID after = w.node(selectedAfter.toStdString());
    QCOMPARE(w.editor.selection(), after);
    // Reads the expanded set and not the rows, since an open container and a closed one both have
    // a row of their own.
    QCOMPARE(w.editor.outline().expanded().contains(after), expandedAfter);
    QVERIFY(rowsAreFresh(w.editor));
}

void TreeEditorTest::expandSelectionAndToggle()
{
    Window w(R"({"o":{"p":{"q":[1]}},"s":"t"})");
    w.select("$.s");
    QVERIFY(!w.editor.expandSelection(false)); // a scalar
    w.select("$.o");
    QVERIFY(w.editor.expandSelection(false));
    QVERIFY(!w.editor.expandSelection(false)); // already open
    QVERIFY(w.editor.expandSelection(true)); // opens the containers below too
    QVERIFY(w.editor.outline().rowIndex(w.node("$.o.p.q[0]")).has_value());

    // A collapsed root: nothing to collapse, no parent to go to.
    w.select("$");
    QVERIFY(w.editor.collapseSelection());
    QVERIFY(!w.editor.collapseSelection());
    // The root's own row stays when it is closed.
    QCOMPARE(w.editor.outline().rows().size(), std::size_t(1));

    // Toggle opens and closes, recursively when asked; the expanded set remembers the inner
    // containers when only the outer one is closed.
    const NodeID root = w.node("$");
    w.editor.toggle(root, false);
    QVERIFY(w.editor.outline().rowIndex(w.node("$.o.p.q[0]")).has_value());
    w.editor.toggle(w.node("$.o"), true);
    QVERIFY(!w.editor.outline().expanded().contains(w.node("$.o.p")));
    // The root, "o" and "s".
    QCOMPARE(w.editor.outline().rows().size(), std::size_t(3));
    w.editor.toggle(w.node("$.s"), false); // a scalar: nothing
    QVERIFY(rowsAreFresh(w.editor));
    QCOMPARE(w.undo.count(), 0);
}

void TreeEditorTest::expandAllKeepsRootOpen()
{
    Window w(R"({"a":{"b":[{}]},"c":[1]})");
    w.editor.expandAll(true);
    // The root, "a", "b", the empty object in "b", "c" and its element 1 make six rows.
    QCOMPARE(w.editor.outline().rows().size(), std::size_t(6));
    w.editor.expandAll(false);
    // The root with "a" and "c". Closing everything leaves the root open, or a single row would be
    // left.
    QCOMPARE(w.editor.outline().rows().size(), std::size_t(3));
    QVERIFY(w.editor.outline().expanded().contains(w.node("$")));
    QVERIFY(!w.editor.outline().expanded().contains(w.node("$.a.b")));
    QVERIFY(rowsAreFresh(w.editor));
}

void TreeEditorTest::undoRevealsCollapsedNode()
{
    // Undoing an edit inside a container collapsed since then opens it again to show the node.
    Window w(R"({"a":{"b":1}})");
    w.editor.expandAll(true);
    const NodeID b = w.node("$.a.b");
    w.editor.setSelection(b);
    w.editor.setEditing(Editing {b, Field::value});
    w.editor.commit(QStringLiteral("2"), Editing {b, Field::value});
    // Hides the edited node, and the selection is moved away from it, so both have to be brought
    // back by the undo.
    w.editor.expandAll(false);
    w.editor.setSelection(w.node("$"));
    QVERIFY(!w.editor.outline().rowIndex(b));
    w.undo.undo();
    QCOMPARE(w.json(), R"({"a":{"b":1}})");
    // Undo selects the node that the step had edited, whatever was selected just before.
    QCOMPARE(w.editor.selection(), b);
    QVERIFY(w.editor.outline().rowIndex(b).has_value());
    QCOMPARE(w.undo.redoText(), QStringLiteral("Editar valor"));
    QVERIFY(rowsAreFresh(w.editor));
}

// The node sits three containers below the root, all of them closed at first: the reload has to
// open "a", "b" and $.a.b[1] before its row can show.
void TreeEditorTest::selectAtReloadRevealsInTheNewOutline()
{
    // A node of a tree whose outline is not built yet: selected at once, revealed by the reload.
    Window w(R"({"a":{"b":[1,{"c":2}]},"d":3})");
    QSignalSpy resets(&w.editor, &TreeEditor::outlineReset);
    const NodeID c = w.node("$.a.b[1].c");
    w.editor.selectAtReload(c);
    QCOMPARE(w.editor.selection(), c);
    w.editor.reload();
    // The one reset comes from the reload; selecting the node beforehand does not rebuild the
    // outline.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(w.editor.selection(), c);
    QVERIFY(w.editor.outline().rowIndex(c).has_value());
    QVERIFY(rowsAreFresh(w.editor));
    // Once only: the next reload keeps the selection as any reload does.
    w.editor.expandAll(false);
    w.editor.reload();
    // Closing everything took away the row of "c". An ordinary reload does not open its containers
    // again, so the selection falls back to the root.
    QCOMPARE(w.editor.selection(), w.node("$"));

    // A node that is not in the tree (not linked, or past its slots) is never revealed.
    for (const NodeID stray : {NodeID {9999}, NodeID {0}}) {
        w.editor.selectAtReload(stray);
        w.editor.reload();
        // The request is dropped together with the node, and the root is selected instead.
        QCOMPARE(w.editor.selection(), w.node("$"));
    }
}

void TreeEditorTest::reloadAfterReformatKeepsSelection()
{
    Window w(R"({"a":[1,2],"b":"x"})");
    // The test connects the reload itself, so that replacing the content is what triggers it.
    QObject::connect(
        &w.document, &JSONDocument::revisionChanged, &w.editor, [&w] { w.editor.reload(); });
    QSignalSpy resets(&w.editor, &TreeEditor::outlineReset);
    w.editor.expandAll(true);
    const NodeID b = w.node("$.b");
    w.editor.setSelection(b);
    // Leaves a field open on purpose: the reload has to close it, as checked below.
    w.editor.setEditing(Editing {b, Field::value});
    const qint64 revision = w.document.revision();

    auto pretty
        = w.document.content().reformatted(JSONStyle::pretty(JSONStyle::Indent::tab, false));
    // Checked first because the result is dereferenced on the next line.
    QVERIFY(pretty.has_value());
    w.document.replaceContent(*pretty, &w.undo);
    QVERIFY(w.document.revision() > revision);
    // Replacing the content must lead to one rebuild, not to one for each signal involved.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(w.editor.editing(), std::nullopt);
    // Looked up by path in the new content, because the check is about the same place in the
    // document and not about the old id.
    QCOMPARE(w.editor.selection(), w.node("$.b"));
    QVERIFY(w.editor.outline().rowIndex(w.node("$.a[1]")).has_value()); // still expanded
    QVERIFY(rowsAreFresh(w.editor));

    // A selection without a row in the new outline falls back to the root.
    w.editor.setSelection(NodeID {9999});
    w.editor.reload();
    QCOMPARE(w.editor.selection(), w.node("$"));
}

// Each setter is called twice with the same value, and edit() asks for a field that is open
// already, yet each signal is counted once.
void TreeEditorTest::signalsOnlyOnChange()
{
    Window w(R"({"a":1})");
    QSignalSpy selection(&w.editor, &TreeEditor::selectionChanged);
    QSignalSpy editing(&w.editor, &TreeEditor::editingChanged);
    QSignalSpy outline(&w.editor, &TreeEditor::outlineChanged);
    const NodeID a = w.node("$.a");
    w.editor.setSelection(a);
    w.editor.setSelection(a);
    w.editor.setEditing(Editing {a, Field::value});
    w.editor.setEditing(Editing {a, Field::value});
    w.editor.edit(Field::value);
    QCOMPARE(selection.count(), 1);
    QCOMPARE(editing.count(), 1);
    // An unchanged value touches no row; a refused move neither.
    w.editor.commit(QStringLiteral("1"), Editing {a, Field::value});
    // "a" is the only member and has nowhere to move, and as a scalar it cannot be toggled either.
    w.editor.move(1);
    w.editor.toggle(a, false);
    QCOMPARE(outline.count(), 0);
    QCOMPARE(editing.count(), 2);
}

void TreeEditorTest::announcedRangesAreMinimal()
{
    // Each announcement names only the rows that changed, so a list keeps the rest.
    Window w(R"([0,1,2,3,4,5,6,7,8,9])");
    using Change = TreeEditor::OutlineChange;
    std::vector<Change> changes;
    QObject::connect(&w.editor, &TreeEditor::outlineChanged, &w.editor,
        [&](const Change &change) { changes.push_back(change); });

    const NodeID five = w.node("$[5]");
    // Selected before the changes are checked, since delete_() below works on the selection.
    w.editor.setSelection(five);
    w.editor.setEditing(Editing {five, Field::value});
    w.editor.commit(QStringLiteral("50"), Editing {five, Field::value});
    QCOMPARE(changes.size(), std::size_t(1));
    QCOMPARE(changes[0].removed + changes[0].inserted, std::size_t(0));
    // Row 0 is the root, so element 5 is row 6.
    QCOMPARE(changes[0].changedFirst, std::size_t(6));
    QCOMPARE(changes[0].changedCount, std::size_t(1));

    changes.clear();
    w.editor.delete_(); // row 6; the later elements are renumbered
    // Ten of the eleven rows are left. An announcement carries a single changed range, so rows 1
    // to 5 are in it too: they lie between the root, whose child count changed, and the renumbered
    // rows.
    QCOMPARE(changes.size(), std::size_t(1));
    // The root's child count and the renumbered rows 6 to 9 (rows 7 to 10 before).
    QCOMPARE(
        changes[0], (Change {.first = 6, .removed = 1, .changedFirst = 0, .changedCount = 10}));

    changes.clear();
    w.undo.undo();
    QCOMPARE(changes.size(), std::size_t(1));
    // The undo is the mirror image: one row inserted at the place where one was removed.
    QCOMPARE(changes[0].first, std::size_t(6));
    QCOMPARE(changes[0].removed, std::size_t(0));
    QCOMPARE(changes[0].inserted, std::size_t(1));
}

// Runs 600 random commands on one window and checks three things after each: the text against the
// one known for the undo index, the updated rows against a fresh build, and the mirror against the
// rows shown. Last, it undoes and redoes the whole history.
void TreeEditorTest::randomCommandsKeepOutlineExact()
{
    Window w(R"({"a":[1,"x",{"b":null,"c":[true,false]}],"d":{"e":{}},"f":"g","h":[[],[2]]})");
    RowMirror mirror(w.editor);
    // One of the pasted texts is invalid, so failures are expected here and ignored.
    w.editor.setOnError([](const QString &) {});
    // The seed is fixed and the generator's sequence is defined by the standard, so a failure can
    // be repeated. The remainder in pick() keeps this true, whereas the library's distributions
    // may differ between platforms.
    std::mt19937 random(20240611);
    // Gives a number from 0 to n - 1, so n must be positive. Where it indexes an array, the
    // argument has to match the array's size.
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // A number, a literal, a plain key, an empty text and one with a space, so that a commit is
    // accepted for some kinds of node and refused for others.
    const QString texts[] = {QStringLiteral("7"), QStringLiteral("true"), QStringLiteral("k"),
        QString(), QStringLiteral("x y")};
    const QString pastes[]
        = {QStringLiteral(R"({"p":[1,{}]})"), QStringLiteral("3"), QStringLiteral("[")};
    // The document at each undo index: a change left unrecorded, or replayed wrongly, shows.
    std::vector<std::optional<std::string>> states {w.json()};
    std::size_t previousIndex = 0;
    // Lives outside the lambda because where() returns a pointer into it.
    QByteArray message;
    const auto where = [&](int step, int command) {
        message = "step " + QByteArray::number(step) + ", command " + QByteArray::number(command);
        return message.constData();
    };
    for (int step = 0; step < 600; ++step) {
        // Any row may be chosen, as a click would.
        const auto &rows = w.editor.outline().rows();
        // Copies the id, because the command below may change the rows that "rows" refers to.
        const NodeID target = rows[std::size_t(pick(int(rows.size())))].id;
        // One time in four the old selection is kept. It may by then name a node that an undo took
        // out of the tree.
        if (pick(4) != 0)
            w.editor.setSelection(target);
        // 0 to 9 are commands of the editor, 10 and 11 undo and 12 redo. The test of command < 10
        // below depends on this order.
        const int command = pick(13);
        switch (command) {
        case 0:
            w.editor.insert(pick(2) == 0);
            break;
        case 1:
            w.editor.duplicate();
            break;
        case 2:
            w.editor.move(pick(2) == 0 ? -1 : 1);
            break;
        case 3:
            w.editor.delete_();
            break;
        case 4:
            // May pick the kind that the node already has, which must then record nothing.
            w.editor.changeType(target, jsoncore::allKinds[std::size_t(pick(6))]);
            break;
        case 5:
            w.clipboard.setText(pastes[pick(3)]);
            w.editor.pasteJSON();
            break;
        case 6:
            // May also open nothing or toggle a bool, so a commit follows only when a field is
            // open.
            w.editor.edit(pick(2) == 0 ? std::optional(Field::key) : std::nullopt);
            if (auto e = w.editor.editing())
                w.editor.commit(texts[pick(5)], *e);
            break;
        case 7:
            w.editor.toggle(target, pick(2) == 0);
            break;
        case 8:
            if (pick(2) == 0)
                w.editor.expandSelection(pick(2) == 0);
            else
                w.editor.collapseSelection();
            break;
        case 9:
            w.editor.expandAll(pick(2) == 0);
            break;
        case 10:
        case 11:
            w.undo.undo();
            break;
        case 12:
            w.undo.redo();
            break;
        }
        const auto index = std::size_t(w.undo.index());
        // Undo and redo move the index too but add no step, so they are left out and compared with
        // the known text instead.
        if (command < 10 && index != previousIndex) {
            // A new step drops those undone before it. A field left open by an earlier insert
            // commits too when a bool is toggled: two steps, the first state unseen.
            states.resize(previousIndex + 1);
            // With previousIndex 4 and index 6, the first resize keeps states 0 to 4, this one
            // adds an empty state 5, and the push stores the text as state 6. With a single step,
            // index 5, this resize changes nothing.
            states.resize(index);
            states.push_back(w.json());
        } else if (states[index]) {
            // Also reached when a command left the index as it was, so a change made without an
            // undo step shows up here. Empty states are skipped, as their text was not seen.
            QVERIFY2(w.json() == *states[index], where(step, command));
        }
        previousIndex = index;
        QVERIFY2(rowsAreFresh(w.editor), where(step, command));
        QVERIFY2(shownRows(w.editor) == mirror.rows(), where(step, command));
    }
    // Makes sure that the run did record a history, or the loops below would check very little.
    QVERIFY(w.undo.count() > 10);
    const std::string final = w.json();
    // The run may end with undone steps still on the stack, so the redo loop has to stop at this
    // index and not at the last step.
    const int finalIndex = w.undo.index();
    while (w.undo.canUndo())
        w.undo.undo();
    QCOMPARE(w.json(), *states[0]);
    QVERIFY(rowsAreFresh(w.editor));
    while (w.undo.index() < finalIndex)
        w.undo.redo();
    QCOMPARE(w.json(), final);
    // The mirror has also followed the long series of undos and redos, through the announcements
    // alone.
    QVERIFY(shownRows(w.editor) == mirror.rows());
}

// The outline of `json` with everything expanded, built the plain way.
static TreeOutline expandedOutline(Window &window)
{
    // Rebuilding gives an outline with just the root open. setExpanded() then opens the root and,
    // with its second flag, the containers below it, all on the calling thread, so it can be
    // compared with what the worker produced.
    TreeOutline outline;
    outline.rebuild(window.tree());
    outline.setExpanded(window.tree().root(), true, true, window.tree());
    return outline;
}

void TreeEditorTest::largeTreesExpandOnAWorker()
{
    Window window(R"({"a": [1, {"b": [2, 3]}], "c": {"d": {"e": null}}, "f": []})");
    // The limit of one node sends even this small tree to the worker.
    window.editor.setBackgroundExpansionNodes(1);
    RowMirror mirror(window.editor);
    const std::size_t before = window.editor.outline().rows().size();

    window.editor.expandAll(true);
    // Nothing changes until the worker is done; then the whole outline is replaced.
    QVERIFY(window.editor.isExpandingAll());
    QCOMPARE(window.editor.outline().rows().size(), before);
    // QTRY_VERIFY runs the event loop while it waits, which lets the worker's result be delivered
    // to the editor.
    QTRY_VERIFY(!window.editor.isExpandingAll());
    QCOMPARE(window.editor.outline(), expandedOutline(window));
    // The new outline is installed as a reset, so the mirror is right only if that signal was sent
    // as well.
    QVERIFY(mirror.rows() == shownRows(window.editor));

    // Collapsing is immediate: the root and its children.
    window.editor.expandAll(false);
    // A plain rebuild is the expected result, since it opens the root and nothing below it.
    TreeOutline collapsed;
    collapsed.rebuild(window.tree());
    QCOMPARE(window.editor.outline(), collapsed);
    QVERIFY(mirror.rows() == shownRows(window.editor));
}

void TreeEditorTest::staleExpansionIsDropped()
{
    Window window(R"({"a": [1, {"b": [2, 3]}], "c": {"d": {"e": null}}})");
    window.editor.setBackgroundExpansionNodes(1);

    // A node collapsed while the expansion runs: the user's change wins.
    window.editor.expandAll(true);
    window.editor.toggle(window.node("$.a"), false);
    QTRY_VERIFY(!window.editor.isExpandingAll());
    // Gives a result that is already on its way a chance to arrive, so that installing it wrongly
    // would be seen below.
    QCoreApplication::processEvents();
    // The expected outline is a fresh one with "a" open and the containers inside it still closed,
    // as the toggle left it.
    TreeOutline toggled;
    toggled.rebuild(window.tree());
    toggled.setExpanded(window.node("$.a"), true, false, window.tree());
    QCOMPARE(window.editor.outline(), toggled);

    // An edit meanwhile: the rows built from the older tree are never shown.
    window.editor.expandAll(true);
    window.editor.setSelection(window.node("$.c"));
    // Removes "c" while the worker is still listing rows from the tree that had it.
    window.editor.delete_();
    QTRY_VERIFY(!window.editor.isExpandingAll());
    QCoreApplication::processEvents();
    // Rows of the older tree would include the child of the deleted member.
    for (const TreeRow &row : window.editor.outline().rows())
        QVERIFY(window.tree().path(row.id) != "$.c.d");
    QCOMPARE(window.json(), std::string(R"({"a":[1,{"b":[2,3]}]})"));

    // Two in a row: the second one's result is the one installed.
    window.editor.expandAll(true);
    // The second call replaces the first one's run, and waiting once must be enough for both.
    window.editor.expandAll(true);
    QTRY_VERIFY(!window.editor.isExpandingAll());
    QCOMPARE(window.editor.outline(), expandedOutline(window));
}

void TreeEditorTest::cancelledExpansionLeavesTheOutline()
{
    // Past the outline's polling interval (65,536 rows), so the worker stops part way.
    std::string json = "[";
    // Each element makes six rows when open: the object, "a" with its two numbers, and "b" with
    // "c". That is 180,001 rows with the root, well past the interval.
    for (int i = 0; i < 30'000; ++i)
        json += (i ? "," : "") + std::string(R"({"a":[1,2],"b":{"c":null}})");
    Window window(json + "]");
    window.editor.setBackgroundExpansionNodes(1);
    RunningTasks tasks;
    window.editor.setTasks(&tasks);
    // Gives an outline that is neither closed nor fully open, so a result installed by mistake, or
    // a collapse, would differ from it.
    window.editor.toggle(window.node("$[1]"), false); // partly expanded
    // A copy, to compare with after the cancel.
    const TreeOutline before = window.editor.outline();
    QSignalSpy resets(&window.editor, &TreeEditor::outlineReset);

    // "Cancelar" at once: the task ends, nothing is installed.
    window.editor.expandAll(true);
    // The shared pointer keeps the task alive for the checks after it has left the list.
    const std::shared_ptr<LongTask> task = tasks.latest();
    QVERIFY(task);
    QCOMPARE(task->label(), QStringLiteral("Expandiendo…"));
    task->cancel();
    QTRY_VERIFY(!window.editor.isExpandingAll());
    QVERIFY(tasks.isEmpty());
    // A result sent before the cancel took effect would be delivered here and must be ignored.
    QCoreApplication::processEvents();
    QCOMPARE(window.editor.outline(), before);
    QCOMPARE(resets.count(), 0);

    // A collapse meanwhile stops the worker, whose result would be stale anyway.
    window.editor.expandAll(true);
    const std::shared_ptr<LongTask> collapsed = tasks.latest();
    window.editor.expandAll(false);
    // The cancel flag is set at once, within expandAll(false). The task leaves the list only after
    // the worker has stopped, which is why that is waited for.
    QVERIFY(collapsed->isCancelled());
    QTRY_VERIFY(tasks.isEmpty());

    // Alt+Right and Alt+click on the root are "Expandir todo" too, on the worker.
    window.editor.setSelection(window.tree().root());
    QVERIFY(window.editor.expandSelection(true));
    QVERIFY(window.editor.isExpandingAll());
    QTRY_VERIFY(tasks.isEmpty());
    QCOMPARE(window.editor.outline(), expandedOutline(window));
    window.editor.expandAll(false);
    // Closes the root first: a recursive toggle of an open root would collapse it and not start
    // the worker.
    window.editor.toggle(window.tree().root(), false); // collapsed, root included
    window.editor.toggle(window.tree().root(), true);
    QVERIFY(window.editor.isExpandingAll());
    QTRY_VERIFY(tasks.isEmpty());
    QCOMPARE(window.editor.outline(), expandedOutline(window));
    window.editor.expandAll(false);

    // Left to run, it reports the rows it listed, all of them in the end.
    window.editor.expandAll(true);
    // Held here because the finished task is gone from the list by the time its fraction is read.
    const std::shared_ptr<LongTask> finished = tasks.latest();
    QTRY_VERIFY(!window.editor.isExpandingAll());
    QVERIFY(tasks.isEmpty());
    // Compared exactly: the last report has to count all the rows, not just those up to the last
    // polling interval.
    QCOMPARE(finished->fraction(), std::optional<double>(1.0));
    QCOMPARE(window.editor.outline(), expandedOutline(window));
}

QTEST_MAIN(TreeEditorTest)
#include "TreeEditorTest.moc"
