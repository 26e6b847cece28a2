/*
 * Carries out tree-mode commands on the document's JSONTree and keeps the outline, selection, open
 * field and undo stack in step with it. Structural commands hand an operation to applyChange,
 * while value and key edits go through applyAndRecord; both end in record, which shows the edits
 * and then pushes a ReplayCommand. Undo and redo come back through replayStep, which applies a
 * stored list, shows it and returns the inverse for the opposite direction. A large expansion runs
 * on a worker, and its result is accepted only if outlineChanges_ and the document's content
 * generation are what they were at the start.
 */
#include "tree/TreeEditor.h"

#include "document/JSONDocument.h"
#include "platform/Background.h"
#include "platform/Clipboard.h"
#include "platform/JobFailure.h"
#include "platform/LongTask.h"
#include "platform/RunningTasks.h"

#include <jsoncore/JSONParser.h>
#include <jsoncore/JSONScalar.h>
#include <jsoncore/JSONSerializer.h>

#include <QUndoCommand>

#include <algorithm>
#include <string>
#include <utility>

namespace corvid {

using jsoncore::JSONTree;
using jsoncore::NodeID;
using jsoncore::NodeKind;
using jsoncore::OutlineChange;
using jsoncore::TreeChange;
using jsoncore::TreeEdit;
using jsoncore::TreeOutline;

namespace {

// Reachable from the root. An undo can leave the selection on a node it unlinked; such a node
// (or anything under it) must not be edited, since no row would show the change.
bool isLinked(const JSONTree &tree, NodeID node)
{
    // Ids outside the slot table are turned away before tree.parent() sees them. Slot 0 is refused
    // too: it is where a linked chain ends, not a node to edit.
    if (node.raw <= 0 || node.raw >= tree.slotCount())
        return false;
    // Climbs until a node has no parent. A chain 7, 3, 0 ends at slot 0 and is linked; if 3 was
    // unlinked, the climb from 7 stops at 3 and the answer is false.
    NodeID current = node;
    while (auto parent = tree.parent(current))
        current = *parent;
    return current.raw == 0;
}

std::vector<TreeEdit> concatenated(std::span<const TreeEdit> a, std::span<const TreeEdit> b)
{
    std::vector<TreeEdit> all(a.begin(), a.end());
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// The node an undo or redo step selects: that of its first edit that is not a removal.
std::optional<NodeID> focusOf(std::span<const TreeEdit> edits)
{
    for (const TreeEdit &edit : edits)
        if (edit.type() != TreeEdit::Case::remove)
            return edit.node();
    // With nothing but removals there is no node to select, and show() then leaves the selection
    // alone.
    return std::nullopt;
}

} // namespace

// One undoable tree change. It is pushed after the change has been applied, so its first redo
// does nothing; later, undo and redo replay the stored lists and keep the inverse each returns.
class TreeEditor::ReplayCommand final : public QUndoCommand
{
public:
    // The undo list comes first, so callers pass the inverse before the edits.
    ReplayCommand(TreeEditor *editor, std::vector<TreeEdit> undoEdits,
        std::vector<TreeEdit> redoEdits, const QString &text)
        : QUndoCommand(text)
        , editor_(editor)
        , undo_(std::move(undoEdits))
        , redo_(std::move(redoEdits))
    { }

    void undo() override
    {
        // The undo stack can outlive the editor; the weak pointer is then null and the step does
        // nothing.
        if (!editor_)
            return;
        // In text mode replayStep returns none and the stored lists stay as they were. Otherwise
        // the fresh inverse replaces the opposite list, so the next step starts from what this one
        // really changed.
        if (auto inverse = editor_->replayStep(undo_))
            redo_ = std::move(*inverse);
    }

    void redo() override
    {
        // QUndoStack::push() calls redo() at once. Without this flag the edits, already applied,
        // would be applied a second time.
        if (!pushed_) {
            pushed_ = true;
            return;
        }
        if (!editor_)
            return;
        if (auto inverse = editor_->replayStep(redo_))
            undo_ = std::move(*inverse);
    }

private:
    QPointer<TreeEditor> editor_;
    std::vector<TreeEdit> undo_;
    std::vector<TreeEdit> redo_;
    bool pushed_ = false;
};

TreeEditor::TreeEditor(JSONDocument &document, Clipboard *clipboard, QObject *parent)
    : QObject(parent), document_(document)
{
    // Goes through the setter so that clipboard_ is set from the start; the clipboard commands
    // dereference it without a check.
    setClipboard(clipboard);
}

// Defined here because the header only forward-declares Clipboard, and destroying the unique_ptr
// needs the complete type.
TreeEditor::~TreeEditor() = default;

const JSONTree *TreeEditor::currentTree() const
{
    // Null covers both text mode and content that holds no tree, so callers need a single check.
    if (document_.mode() != EditorMode::tree)
        return nullptr;
    const auto &tree = document_.content().tree();
    return tree ? &*tree : nullptr;
}

std::optional<NodeID> TreeEditor::selectedNode() const
{
    // The link is checked on every call instead of clearing selection_ when an undo unlinks the
    // node. A redo that links it again makes the same selection valid again.
    const JSONTree *tree = currentTree();
    if (!tree || !selection_ || !isLinked(*tree, *selection_))
        return std::nullopt;
    return selection_;
}

void TreeEditor::setSelection(std::optional<NodeID> selection)
{
    if (selection == selection_)
        return;
    // Stored before the signal, so a slot that reads selection() gets the new value.
    selection_ = selection;
    emit selectionChanged();
}

void TreeEditor::setEditing(std::optional<Editing> editing)
{
    if (editing == editing_)
        return;
    editing_ = editing;
    emit editingChanged();
}

void TreeEditor::setClipboard(Clipboard *clipboard)
{
    if (!clipboard) {
        // Created on the first null and then kept, so later calls with null reuse the same object.
        if (!systemClipboard_)
            systemClipboard_ = std::make_unique<SystemClipboard>();
        clipboard = systemClipboard_.get();
    }
    clipboard_ = clipboard;
}

// MARK: changes of the tree

bool TreeEditor::applyChange(const Operation &operation, const QString &actionName)
{
    if (!currentTree())
        return false;
    std::optional<TreeChange> change;
    std::vector<TreeEdit> inverse;
    // The operation both inspects the tree and builds the change inside the document's edit
    // callback. Returning false tells the document that nothing was changed; `change` then stays
    // empty and the command is reported as refused.
    document_.editTree([&](JSONTree &tree) {
        change = operation(tree);
        if (!change)
            return false;
        // The inverse comes out of applying the edits, so it has to be kept here for the undo
        // step.
        inverse = tree.apply(change->edits);
        return true;
    });
    if (!change)
        return false;
    record(std::move(change->edits), std::move(inverse), actionName, change->focus);
    return true;
}

void TreeEditor::applyAndRecord(
    std::vector<TreeEdit> edits, const QString &actionName, std::optional<NodeID> focus)
{
    std::vector<TreeEdit> inverse = document_.apply(edits);
    record(std::move(edits), std::move(inverse), actionName, focus);
}

void TreeEditor::record(std::vector<TreeEdit> edits, std::vector<TreeEdit> inverse,
    const QString &actionName, std::optional<NodeID> focus)
{
    // The edits are in the document already. Without a tree there is no outline to update, and no
    // undo step is pushed either.
    if (!currentTree())
        return;
    // Must come before the push, which moves both lists into the command.
    show(edits, inverse, focus);
    // The stack takes ownership of the command. Without a stack the change stands but cannot be
    // undone.
    if (undoStack_)
        undoStack_->push(new ReplayCommand(this, std::move(inverse), std::move(edits), actionName));
}

void TreeEditor::replay(std::vector<TreeEdit> edits, const QString &actionName)
{
    // Unlike record(), this applies the edits itself and takes the focus from the list through
    // focusOf().
    auto inverse = replayStep(edits);
    if (inverse && undoStack_)
        undoStack_->push(
            new ReplayCommand(this, std::move(*inverse), std::move(edits), actionName));
}

std::optional<std::vector<TreeEdit>> TreeEditor::replayStep(const std::vector<TreeEdit> &edits)
{
    if (!currentTree())
        return std::nullopt;
    std::vector<TreeEdit> inverse = document_.apply(edits);
    // Runs after the edits are applied, since show() reads the tree in its new state.
    show(edits, inverse, focusOf(edits));
    return inverse;
}

void TreeEditor::show(
    std::span<const TreeEdit> edits, std::span<const TreeEdit> inverse, std::optional<NodeID> focus)
{
    const JSONTree &tree = *currentTree();
    // The outline receives the applied edits followed by their inverse as one list, together with
    // the tree as it is after the change.
    const std::vector<TreeEdit> both = concatenated(edits, inverse);
    changeOutline([&](TreeOutline &outline) { return outline.update(both, tree); });
    // A focus without a parent in the tree is not revealed, and the selection stays where it was.
    if (focus && tree.parent(*focus))
        revealAndSelect(*focus);
}

void TreeEditor::revealAndSelect(NodeID node)
{
    const JSONTree &tree = *currentTree();
    changeOutline([&](TreeOutline &outline) { return outline.reveal(node, tree); });
    setSelection(node);
}

// MARK: announcing outline changes

void TreeEditor::changeOutline(const std::function<OutlineChange(TreeOutline &)> &change)
{
    // Counted before the change runs and even if no row turns out to differ, so an expansion still
    // on its worker is dropped as stale in either case.
    ++outlineChanges_;
    stopExpansion();
    // The outline has already changed when the signal goes out; observers translate rows from the
    // returned description. An empty change is not announced.
    const OutlineChange announced = change(outline_);
    if (!announced.isEmpty())
        emit outlineChanged(announced);
}

// MARK: commands

void TreeEditor::insert(bool asChild)
{
    auto near = selectedNode();
    if (!near)
        return;
    // applyChange returns only a bool, so the lambda carries the new node's id out through this
    // variable.
    std::optional<NodeID> added;
    const bool applied = applyChange(
        [&](JSONTree &tree) {
            auto change = tree.changeForInsert(*near, asChild);
            if (change)
                added = change->focus;
            return change;
        },
        tr("Insertar"));
    if (!applied || !added)
        return;
    const JSONTree &tree = *currentTree();
    // A member of an object opens on its key, to be named first. An array item has no key to edit,
    // so its value field opens.
    setEditing(Editing {*added, tree.isInObject(*added) ? Field::key : Field::value});
}

void TreeEditor::duplicate()
{
    if (auto node = selectedNode())
        applyChange([&](JSONTree &tree) { return tree.changeForDuplicate(*node); }, tr("Duplicar"));
}

void TreeEditor::move(std::int64_t by)
{
    if (auto node = selectedNode())
        applyChange([&](JSONTree &tree) { return tree.changeForMove(*node, by); }, tr("Mover"));
}

void TreeEditor::delete_()
{
    if (auto node = selectedNode())
        applyChange([&](JSONTree &tree) { return tree.changeForDelete(*node); }, tr("Eliminar"));
}

void TreeEditor::changeType(NodeID node, NodeKind kind)
{
    const JSONTree *current = currentTree();
    // This command takes a node from its caller instead of the selection, so the link check of
    // selectedNode() is repeated here.
    if (!current || !isLinked(*current, node))
        return;
    applyChange([&](JSONTree &tree) { return tree.changeForType(node, kind); }, tr("Cambiar tipo"));
}

void TreeEditor::pasteJSON()
{
    auto near = selectedNode();
    if (!near)
        return;
    // A clipboard without text ends the command silently; text that does not parse is reported
    // through onError_.
    const std::optional<QString> text = clipboard_->text();
    if (!text)
        return;
    auto pasted = jsoncore::JSONParser::parse(text->toStdString());
    if (!pasted) {
        if (onError_)
            onError_(tr("El portapapeles no contiene JSON válido.") + QLatin1Char('\n')
                + QString::fromStdString(pasted.error().errorDescription()));
        return;
    }
    // With an object or array selected the pasted JSON is to go inside it; with a scalar selected
    // it is to go beside it.
    const bool asChild = jsoncore::isContainer(currentTree()->kind(*near));
    applyChange([&](JSONTree &tree) { return tree.changeForPaste(*pasted, *near, asChild); },
        tr("Pegar JSON"));
}

// MARK: inline editing

void TreeEditor::edit(std::optional<Field> field)
{
    auto node = selectedNode();
    if (!node)
        return;
    const JSONTree &tree = *currentTree();
    const NodeKind kind = tree.kind(*node);
    // A container has no scalar text to type over and a null has a single possible value, so the
    // key is the useful field for them.
    if (!field)
        field = jsoncore::isContainer(kind) || kind == NodeKind::null ? Field::key : Field::value;
    // A node that is not a member of an object has no key, so nothing opens for it.
    if (*field == Field::key) {
        if (tree.isInObject(*node))
            setEditing(Editing {*node, Field::key});
    } else if (kind == NodeKind::bool_) {
        // A bool is flipped at once and recorded as an undo step, without opening a field.
        toggleBool(*node);
    } else {
        setEditing(Editing {*node, Field::value});
    }
}

void TreeEditor::toggleBool(NodeID node)
{
    // The new text is worked out before the edit is built: "true" gives "false", and any other
    // text gives "true".
    const std::string text = currentTree()->scalar(node) == "true" ? "false" : "true";
    applyAndRecord({TreeEdit::setValue(node, NodeKind::bool_, text)}, tr("Editar valor"), node);
}

void TreeEditor::commit(const QString &text, Editing editing)
{
    if (!editing_ || *editing_ != editing)
        return;
    // Closed before the text is looked at, so unchanged or invalid text still closes the field,
    // and the outline signals of the edit go out with no field open.
    setEditing(std::nullopt);
    const JSONTree *tree = currentTree();
    // The node may have been unlinked while its field was open.
    if (!tree || !isLinked(*tree, editing.id))
        return;
    const NodeID node = editing.id;
    const std::string typed = text.toStdString();
    if (editing.field == Field::value) {
        const NodeKind kind = tree->kind(node);
        // The node keeps its kind: text that is not valid for that kind is dropped instead of
        // turning, say, a number into a string.
        if (typed == tree->scalar(node) || !jsoncore::JSONScalar::isValid(typed, kind))
            return;
        applyAndRecord({TreeEdit::setValue(node, kind, typed)}, tr("Editar valor"), node);
    } else {
        if (typed == tree->key(node))
            return;
        applyAndRecord({TreeEdit::setKey(node, typed)}, tr("Renombrar clave"), node);
    }
}

// MARK: clipboard

void TreeEditor::copyPath(jsoncore::PathSyntax syntax)
{
    const JSONTree *tree = currentTree();
    if (!tree)
        return;
    const NodeID node = selectedNode().value_or(tree->root());
    clipboard_->setText(QString::fromStdString(jsoncore::formatPath(*tree, node, syntax)));
}

void TreeEditor::copyJSON(const jsoncore::JSONStyle &style)
{
    const auto node = selectedNode();
    if (!node)
        return;
    const std::string bytes = jsoncore::JSONSerializer::serialize(*currentTree(), *node, style);
    // The length is passed along, so the conversion does not depend on a terminating null.
    clipboard_->setText(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
}

void TreeEditor::cutJSON(const jsoncore::JSONStyle &style)
{
    if (!canCutJSON())
        return;
    // Taken before anything changes; canCutJSON() has just shown that there is a selection, so the
    // dereference holds.
    const NodeID node = *selectedNode();
    // The copy has to come first, because the deletion unlinks the node and selectedNode() would
    // then find nothing to copy.
    copyJSON(style);
    applyChange([&](JSONTree &tree) { return tree.changeForDelete(node); }, tr("Cortar"));
}

bool TreeEditor::canCopyJSON() const
{
    return selectedNode().has_value();
}

bool TreeEditor::canCutJSON() const
{
    const auto node = selectedNode();
    // selectedNode() gives a node only when there is a tree, so currentTree() is not null on the
    // right of the test.
    return node && *node != currentTree()->root();
}

bool TreeEditor::canPasteJSON() const
{
    return selectedNode() && clipboard_->hasText();
}

// MARK: expanding and collapsing

void TreeEditor::expandAll(bool expand)
{
    const JSONTree *tree = currentTree();
    if (!tree)
        return;
    const NodeID root = tree->root();
    // The limit itself counts as large: with 200,000, a tree of 199,999 nodes is changed in place
    // and one of 200,000 takes the path below.
    if (std::size_t(tree->nodeCount()) < backgroundExpansionNodes_) {
        // Collapsing closes everything from the root down, then reopens the root alone so that its
        // children keep their rows. Both changes are joined into one, and observers get a single
        // outlineChanged.
        changeOutline([&](TreeOutline &outline) {
            OutlineChange change = outline.setExpanded(root, expand, true, *tree);
            if (!expand)
                change.then(outline.setExpanded(root, true, false, *tree));
            return change;
        });
        return;
    }
    // A large tree: the outline is built from scratch rather than changed row by row. Collapsed,
    // it is the root and its children, as a fresh outline shows them.
    ++outlineChanges_;
    stopExpansion();
    if (!expand) {
        // Built before the reset begins, so only a swap happens between the two reset signals.
        // Afterwards `collapsed` holds the old outline, which is what the worker frees.
        TreeOutline collapsed;
        collapsed.rebuild(*tree);
        resetOutline([&](TreeOutline &outline) { std::swap(outline, collapsed); });
        // Millions of rows and expanded containers take tens of milliseconds to free: a worker
        // does it, and the window answers meanwhile.
        runInBackground(
            this,
            [gone = std::make_shared<TreeOutline>(std::move(collapsed))]() mutable {
                gone.reset();
                return true;
            },
            [](bool) {}, [](std::exception_ptr) {});
        return;
    }
    // Taken after the increment above, so it matches later only if nothing intervened. If the
    // count was 5, the stamp holds 6; one toggle in the meantime makes it 7 and the result is
    // dropped.
    const auto stamp = std::pair(document_.contentGeneration(), outlineChanges_);
    const quint64 run = ++expansionRuns_;
    expandingAll_ = true;
    const QString label = tr("Expandiendo…");
    // Without a task list a standalone LongTask is made, so the worker has a token and
    // stopExpansion() can cancel it either way.
    auto task = tasks_ ? tasks_->start(label) : LongTask::make(label);
    expansion_ = task;
    // Ends the task of this run, whichever way it went; a newer run has its own.
    auto finish = [this, run, task] {
        // If run 3 is cancelled by run 4, it ends when expansionRuns_ is already 4, and the flag
        // and task of run 4 are left alone.
        if (run == expansionRuns_) {
            expandingAll_ = false;
            expansion_.reset();
        }
        if (tasks_)
            tasks_->finish(task);
    };
    runInBackground(
        this,
        [tree = *tree, task]() -> std::optional<TreeOutline> {
            // The worker reads the tree captured by value, so it does not hold on to the
            // document's own object.
            TreeOutline expanded;
            if (!expanded.expandAll(tree, task->token(), &task->stage(0)))
                return std::nullopt;
            return expanded;
        },
        [this, stamp, finish, task](std::optional<TreeOutline> expanded) {
            // Comes before the reset below: isExpandingAll() is false by the time the reset
            // signals fire, and resetOutline() finds no expansion of its own to cancel.
            finish();
            // Stale when the outline or the document changed meanwhile (a newer expansion too);
            // cancelled, even when the worker had finished first.
            if (expanded && !task->isCancelled()
                && stamp == std::pair(document_.contentGeneration(), outlineChanges_)
                && currentTree())
                resetOutline([&](TreeOutline &outline) { outline = std::move(*expanded); });
        },
        // The outline stays as it was.
        [this, finish](std::exception_ptr failure) {
            finish();
            if (onError_)
                onError_(failureMessage(failure));
        });
}

void TreeEditor::stopExpansion()
{
    // Its result would be dropped as stale: the worker need not finish it.
    if (expansion_)
        expansion_->cancel();
}

void TreeEditor::setTasks(RunningTasks *tasks)
{
    tasks_ = tasks;
}

RunningTasks *TreeEditor::tasks() const
{
    return tasks_;
}

void TreeEditor::resetOutline(const std::function<void(TreeOutline &)> &change)
{
    ++outlineChanges_;
    stopExpansion();
    // Closed while the old rows still exist, before observers hear of the reset.
    setEditing(std::nullopt);
    emit outlineAboutToBeReset();
    change(outline_);
    emit outlineReset();
}

void TreeEditor::toggle(NodeID node, bool recursive)
{
    const JSONTree *tree = currentTree();
    if (!tree || !isLinked(*tree, node))
        return;
    // Read before the change: the same call expands a closed node and collapses an open one.
    const bool expand = !outline_.expanded().contains(node);
    // Everything under the root is "Expandir todo": on a worker for a large tree.
    if (expand && recursive && node == tree->root())
        return expandAll(true);
    changeOutline(
        [&](TreeOutline &outline) { return outline.setExpanded(node, expand, recursive, *tree); });
}

bool TreeEditor::expandSelection(bool recursive)
{
    auto node = selectedNode();
    if (!node)
        return false;
    const JSONTree &tree = *currentTree();
    if (!jsoncore::isContainer(tree.kind(*node)))
        return false;
    // False tells the caller that nothing happened. A recursive request goes on even for an open
    // node, since containers below it may be closed.
    if (!recursive && outline_.expanded().contains(*node))
        return false;
    if (recursive && *node == tree.root()) {
        expandAll(true);
        return true;
    }
    changeOutline(
        [&](TreeOutline &outline) { return outline.setExpanded(*node, true, recursive, tree); });
    return true;
}

bool TreeEditor::collapseSelection()
{
    auto node = selectedNode();
    if (!node)
        return false;
    const JSONTree &tree = *currentTree();
    // The first call on an open container closes it; the next finds it closed and moves the
    // selection to the parent. On a scalar it moves up straight away.
    if (jsoncore::isContainer(tree.kind(*node)) && outline_.expanded().contains(*node)) {
        changeOutline(
            [&](TreeOutline &outline) { return outline.setExpanded(*node, false, false, tree); });
        return true;
    }
    auto parent = tree.parent(*node);
    // Slot 0 is not a node to select, so the topmost node has nowhere to go and false is returned.
    if (!parent || parent->raw == 0)
        return false;
    setSelection(*parent);
    return true;
}

void TreeEditor::reload()
{
    const JSONTree *tree = currentTree();
    if (!tree)
        return;
    resetOutline([&](TreeOutline &outline) { outline.rebuild(*tree); });
    // The request is emptied as it is read, so it serves one reload even if its node turns out to
    // be unlinked.
    if (const auto node = std::exchange(revealAtReload_, std::nullopt);
        node && isLinked(*tree, *node)) {
        revealAndSelect(*node);
        return;
    }
    // A selection that lost its row, whether deleted or hidden in a collapsed container, gives way
    // to the root.
    if (!selection_ || !outline_.rowIndex(*selection_))
        setSelection(tree->root());
}

void TreeEditor::selectAtReload(NodeID node)
{
    // A reload() without a tree returns before reading this, so the request waits for the first
    // one that has a tree.
    revealAtReload_ = node;
    setSelection(node);
}

} // namespace corvid
