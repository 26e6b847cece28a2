// TreeEditor: the controller of tree mode in one document window. It owns the window's outline,
// the selected node and the inline field that is open, and turns every tree command into a
// TreeChange that is applied to the document, reported to the outline, made undoable on the
// window's undo stack and followed by a new selection.
//
//   TreeEditor editor(document);
//   editor.setUndoStack(&undoStack);
//   editor.setOnError([&](const QString &message) { model.showError(message); });
//   editor.reload();                                  // outline of the current tree
//   editor.setSelection(editor.outline().rows()[1].id);
//   editor.insert(false);                             // "Insertar": opens the new key's field
//   editor.commit(u"nombre"_s, *editor.editing());    // "Renombrar clave"
//
// Every command reads the document's tree first and does nothing in text mode; commands that
// act on the selection do nothing without one. A refused operation changes nothing and reports
// nothing; the only message is pasteJSON()'s, given to the error callback.
//
// Observers: selectionChanged and editingChanged fire only when the value changes. The outline
// changes in two ways. reload() rebuilds it between outlineAboutToBeReset and outlineReset.
// Every other change is described after the fact by outlineChanged(change), the
// jsoncore::OutlineChange the outline returned: a list model announces it as `removed` rows
// removed at `first`, then `inserted` rows inserted at `first`, then data changed. Until each
// announcement ends it answers for the rows announced so far: a row r at or after `first` (and
// past the rows being removed) is the outline's row r - removed + inserted before the removal
// ends, r + inserted after it.
#pragma once

#include <jsoncore/JSONStyle.h>
#include <jsoncore/JSONTree.h>
#include <jsoncore/NodeKind.h>
#include <jsoncore/OutlineChange.h>
#include <jsoncore/PathSyntax.h>
#include <jsoncore/TreeEdit.h>
#include <jsoncore/TreeOutline.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUndoStack>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace corvid {

class Clipboard;
class JSONDocument;
class LongTask;
class RunningTasks;

class TreeEditor : public QObject
{
    Q_OBJECT

public:
    enum class Field { key, value };

    // The inline field that is open: the key or the value of one node.
    struct Editing
    {
        jsoncore::NodeID id;
        Field field = Field::value;
        friend bool operator==(const Editing &, const Editing &) = default;
    };

    // One incremental change of the outline's rows; see the header comment.
    using OutlineChange = jsoncore::OutlineChange;

    // The clipboard defaults to the system one; the document must outlive the editor.
    explicit TreeEditor(
        JSONDocument &document, Clipboard *clipboard = nullptr, QObject *parent = nullptr);
    ~TreeEditor() override;

    JSONDocument &document() const { return document_; }
    const jsoncore::TreeOutline &outline() const { return outline_; }
    std::optional<jsoncore::NodeID> selection() const { return selection_; }
    std::optional<Editing> editing() const { return editing_; }
    // The document's tree in tree mode, else null.
    const jsoncore::JSONTree *currentTree() const;

    void setSelection(std::optional<jsoncore::NodeID> selection);
    // Opening or closing a field directly (a row's cancel sets none).
    void setEditing(std::optional<Editing> editing);

    // The window's undo stack, held weakly; none means changes cannot be undone.
    QUndoStack *undoStack() const { return undoStack_; }
    void setUndoStack(QUndoStack *stack) { undoStack_ = stack; }
    void setOnError(std::function<void(const QString &)> onError) { onError_ = std::move(onError); }
    // Null returns to the system clipboard. Not owned.
    void setClipboard(Clipboard *clipboard);
    Clipboard &clipboard() const { return *clipboard_; }

    // Commands on the selection ("Insertar", "Duplicar", "Mover", "Eliminar", "Pegar JSON").
    void insert(bool asChild);
    void duplicate();
    void move(std::int64_t by); // -1 up, +1 down
    void delete_();
    void pasteJSON();
    // "Cambiar tipo" of any node.
    void changeType(jsoncore::NodeID node, jsoncore::NodeKind kind);

    // Opens the key or value field of the selection, or toggles a bool ("Editar valor"). None
    // picks the key for objects, arrays and nulls, the value otherwise.
    void edit(std::optional<Field> field);
    // Ends the edit `editing` with the typed text ("Editar valor", "Renombrar clave"). Ignored
    // unless `editing` is the open field; unchanged or invalid text changes nothing.
    void commit(const QString &text, Editing editing);

    // The selection's path in the syntax (the root's without a selection) onto the clipboard.
    void copyPath(jsoncore::PathSyntax syntax = jsoncore::PathSyntax::current);
    // The selection's subtree as JSON text in `style` onto the clipboard ("Copiar").
    void copyJSON(const jsoncore::JSONStyle &style);
    // The same, then the node deleted as one step "Cortar"; the root cannot be cut.
    void cutJSON(const jsoncore::JSONStyle &style);
    // Whether copyJSON, cutJSON and pasteJSON would act now: copying needs a selection, cutting
    // one that is not the root, pasting a selection and text on the clipboard.
    bool canCopyJSON() const;
    bool canCutJSON() const;
    bool canPasteJSON() const;

    // Expands everything, or collapses everything but the root. A tree of at least
    // backgroundExpansionNodes() nodes is expanded on a worker, the window answering meanwhile:
    // the new outline replaces the old one when it is ready (outlineAboutToBeReset and
    // outlineReset around it), unless the outline or the document changed first, which drops
    // it. Collapsing is always immediate. The worker's expansion is a task "Expandiendo…" among
    // the window's tasks (setTasks): cancelled, it ends at once and the outline stays as it was;
    // so does any newer change of the outline, collapsing included.
    void expandAll(bool expand);
    bool isExpandingAll() const { return expandingAll_; }
    // Where the background expansion is announced (or nowhere); not owned.
    void setTasks(RunningTasks *tasks);
    RunningTasks *tasks() const;
    std::size_t backgroundExpansionNodes() const { return backgroundExpansionNodes_; }
    void setBackgroundExpansionNodes(std::size_t nodes) { backgroundExpansionNodes_ = nodes; }
    // Expands the node's ancestors, then selects it (a find bar's match).
    void revealAndSelect(jsoncore::NodeID node);
    // Collapses the node when expanded, else expands it. Expanding the root recursively is
    // expandAll(true), as is expandSelection(true) on the root.
    void toggle(jsoncore::NodeID node, bool recursive);
    // Each returns whether it acted.
    bool expandSelection(bool recursive);
    bool collapseSelection();

    // Rebuilds the outline (its expanded set survives), closes the field and keeps the
    // selection where it still has a row, else selects the root. For a new revision.
    void reload();
    // Selects the node now and reveals it at the next reload(): for a node of a tree whose
    // outline is yet to be built (the place a mode switch carried over), in one rebuild.
    void selectAtReload(jsoncore::NodeID node);

    // Undo plumbing: `edits` were just applied and `inverse` undoes them. Updates the outline,
    // reveals and selects `focus`, and pushes a step named `actionName` that replays `inverse`.
    void record(std::vector<jsoncore::TreeEdit> edits, std::vector<jsoncore::TreeEdit> inverse,
        const QString &actionName, std::optional<jsoncore::NodeID> focus);
    // What an undo or redo step does: applies `edits` through the document and records them.
    void replay(std::vector<jsoncore::TreeEdit> edits, const QString &actionName);

signals:
    void outlineChanged(const jsoncore::OutlineChange &change);
    void outlineAboutToBeReset();
    void outlineReset();
    void selectionChanged();
    void editingChanged();

private:
    class ReplayCommand;

    using Operation = std::function<std::optional<jsoncore::TreeChange>(jsoncore::JSONTree &tree)>;
    // The selection when it is a node of the current tree (an undo may have unlinked it).
    std::optional<jsoncore::NodeID> selectedNode() const;
    // Runs the operation in the document and records its change. False when refused.
    bool applyChange(const Operation &operation, const QString &actionName);
    void applyAndRecord(std::vector<jsoncore::TreeEdit> edits, const QString &actionName,
        std::optional<jsoncore::NodeID> focus);
    void toggleBool(jsoncore::NodeID node);
    // An undo or redo step: applies the edits and shows them; their inverse, none in text mode.
    std::optional<std::vector<jsoncore::TreeEdit>> replayStep(
        const std::vector<jsoncore::TreeEdit> &edits);
    // Brings the outline up to date with applied edits and selects the focus.
    void show(std::span<const jsoncore::TreeEdit> edits,
        std::span<const jsoncore::TreeEdit> inverse, std::optional<jsoncore::NodeID> focus);
    // Runs a change of the outline and announces the change it reports.
    void changeOutline(
        const std::function<jsoncore::OutlineChange(jsoncore::TreeOutline &)> &change);
    // A change of the whole outline, announced as a reset; closes the field, keeps the selection.
    void resetOutline(const std::function<void(jsoncore::TreeOutline &)> &change);
    // Cancels the running background expansion, if any.
    void stopExpansion();

    JSONDocument &document_;
    jsoncore::TreeOutline outline_;
    // Counts changes of the outline; with the document's content generation it tells a finished
    // expansion that it went stale.
    quint64 outlineChanges_ = 0;
    quint64 expansionRuns_ = 0;
    bool expandingAll_ = false;
    std::shared_ptr<LongTask> expansion_;
    QPointer<RunningTasks> tasks_;
    std::size_t backgroundExpansionNodes_ = 200'000;
    std::optional<jsoncore::NodeID> selection_;
    std::optional<Editing> editing_;
    QPointer<QUndoStack> undoStack_;
    std::optional<jsoncore::NodeID> revealAtReload_;
    std::function<void(const QString &)> onError_;
    std::unique_ptr<Clipboard> systemClipboard_;
    Clipboard *clipboard_ = nullptr;
};

} // namespace corvid
