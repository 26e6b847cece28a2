#include "EditorModel.h"

#include "document/DocumentHistory.h"
#include "document/JSONDocument.h"
#include "document/TextValidator.h"
#include "platform/Background.h"
#include "platform/JobFailure.h"
#include "tree/TreeEditor.h"

#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONParseError.h>
#include <jsoncore/TextPlace.h>

#include <QUndoStack>

#include <algorithm>
#include <exception>
#include <expected>

namespace corvid {

using jsoncore::JSONContent;
using jsoncore::JSONParseError;
using jsoncore::JSONStyle;

EditorModel::EditorModel(JSONDocument &document, QObject *parent)
    : QObject(parent)
    , document_(document)
    , validator_(std::make_unique<TextValidator>())
    , tree_(std::make_unique<TreeEditor>(document))
{
    // Held weakly: a message that arrives once the model is gone does nothing.
    tree_->setOnError([model = QPointer<EditorModel>(this)](const QString &message) {
        if (model)
            model->setErrorMessage(message);
    });
}

EditorModel::~EditorModel() = default;

void EditorModel::setExportDocument(std::optional<ExportDocument> exportDocument)
{
    // Every prepared export is a new one; only "none" again is no change.
    const bool changed = export_.has_value() || exportDocument.has_value();
    export_ = std::move(exportDocument);
    if (changed)
        emit exportDocumentChanged();
}

void EditorModel::setErrorMessage(std::optional<QString> message)
{
    if (message == errorMessage_)
        return;
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

void EditorModel::setGoTo(std::optional<TextLocation> location)
{
    if (location == goTo_)
        return;
    goTo_ = std::move(location);
    emit goToChanged();
}

void EditorModel::setCaret(std::optional<LineColumn> caret)
{
    if (caret == caret_)
        return;
    caret_ = caret;
    emit caretChanged();
}

void EditorModel::setGoToLinePresented(bool presented)
{
    if (presented == goToLinePresented_)
        return;
    goToLinePresented_ = presented;
    emit goToLinePresentedChanged(presented);
}

void EditorModel::setGoToPathPresented(bool presented)
{
    if (presented == goToPathPresented_)
        return;
    goToPathPresented_ = presented;
    emit goToPathPresentedChanged(presented);
}

void EditorModel::setBusy(bool busy)
{
    if (busy == busy_)
        return;
    busy_ = busy;
    emit busyChanged(busy);
}

void EditorModel::setUndoStack(QUndoStack *stack)
{
    undoStack_ = stack;
    tree_->setUndoStack(stack);
}

void EditorModel::setMode(EditorMode mode)
{
    if (mode == document_.mode() || busy_)
        return;
    setBusy(true);
    JSONDocument::Place from;
    if (mode == EditorMode::tree && caretOffsetSource_)
        from.offset = caretOffsetSource_();
    const jsoncore::JSONTree *tree
        = document_.content().tree() ? &*document_.content().tree() : nullptr;
    // The root's text begins where the text does: the caret is there already.
    if (mode == EditorMode::text && tree && tree_->selection()
        && *tree_->selection() != tree->root())
        from.node = tree_->selection();
    // The content as it stands, whose kept text may have to be searched for the node.
    const JSONContent before = document_.content();
    // The document is the context of the conversion; it may outlive this model.
    const QPointer<EditorModel> model(this);
    document_.setMode(
        mode, from,
        [model, from, before](std::optional<JSONParseError> error, JSONDocument::Place place) {
            if (!model)
                return;
            if (!error) {
                // Undo and redo never reach across a mode switch.
                if (model->undoStack_)
                    clearKeepingModification(*model->undoStack_);
                if (place.node) {
                    // Revealed once the outline of the new tree is built.
                    model->tree_->selectAtReload(*place.node);
                } else if (place.offset) {
                    model->setGoTo(TextLocation {.offset = place.offset});
                } else if (from.node) {
                    model->findPlaceInText(before, *from.node);
                }
            } else if (!error->isCancelled()) {
                model->fail(tr("No se puede mostrar como árbol porque el JSON no es válido."),
                    *error, true);
            }
            model->setBusy(false);
        },
        [model](std::exception_ptr failure) {
            if (!model)
                return;
            model->setErrorMessage(failureMessage(failure));
            model->setBusy(false);
        });
}

void EditorModel::findPlaceInText(const JSONContent &before, jsoncore::NodeID node)
{
    if (!before.sharedText() || !before.tree())
        return;
    // Beside the building of the text view: from the tree's own texts, else by a walk.
    auto find = [text = before.sharedText(), tree = *before.tree(), node] {
        if (const auto offset = jsoncore::TextPlace::offsetOf(*text, tree, node))
            return offset;
        return jsoncore::TextPlace::offsetOf(*text, jsoncore::TextPlace::pathOf(tree, node));
    };
    runInBackground(
        this, std::move(find),
        [this, generation = document_.contentGeneration()](std::optional<std::size_t> offset) {
            // Typing or any other change since the switch leaves the caret where it is.
            if (offset && document_.mode() == EditorMode::text
                && document_.contentGeneration() == generation && !document_.isTextBufferEdited())
                setGoTo(TextLocation {.offset = offset});
        },
        [](std::exception_ptr) {});
}

void EditorModel::reformat(JSONStyle style)
{
    if (busy_)
        return;
    setBusy(true);
    QPointer<QUndoStack> undo = undoStack_;
    struct Reformatted
    {
        JSONContent committed;
        std::expected<JSONContent, JSONParseError> result;
    };
    const ContentSnapshot taken = document_.contentSnapshot();
    auto job = [taken, style] {
        JSONContent committed = taken.content();
        auto result = committed.reformatted(style);
        return Reformatted {std::move(committed), std::move(result)};
    };
    runInBackground(
        this, std::move(job),
        [this, undo, stamp = taken.stamp()](Reformatted reformatted) {
            // The typed text goes in first, so that the "Formato" step's undo returns to it.
            const bool current = document_.installCommit(stamp, std::move(reformatted.committed));
            if (!reformatted.result) {
                fail(tr("No se puede dar formato a un JSON inválido."), reformatted.result.error(),
                    true);
            } else if (current) {
                document_.replaceContent(std::move(*reformatted.result), undo);
            }
            // Otherwise the content changed while the reformat ran (a tree edit, an undo, text
            // typed): installing the result would throw that work away, so it is dropped.
            setBusy(false);
        },
        // Out of memory reading the typed text or writing the tree: nothing changes.
        [this](std::exception_ptr failure) {
            setErrorMessage(failureMessage(failure));
            setBusy(false);
        });
}

void EditorModel::prepareExport(JSONStyle style)
{
    const TextValidator::State &state = validator_->state();
    if (document_.mode() == EditorMode::text
        && state.type() == TextValidator::State::Case::invalid) {
        fail(tr("No se puede exportar un JSON inválido."), state.error(), false);
        return;
    }
    // The typed text is read when the export is written, on its worker.
    setExportDocument(ExportDocument(document_.contentSnapshot(), style));
}

void EditorModel::goToError()
{
    const TextValidator::State &state = validator_->state();
    if (state.type() != TextValidator::State::Case::invalid)
        return;
    // By its byte offset: a column far along a long line would be counted from the line's start.
    const JSONParseError &error = state.error();
    setGoTo(TextLocation {.line = error.line,
        .column = error.column,
        .offset = static_cast<std::size_t>(std::max<std::int64_t>(error.offset, 0))});
}

void EditorModel::fail(const QString &sentence, const JSONParseError &error, bool moveCaret)
{
    const JSONParseError fault = error; // observers of the message may replace what `error` is in
    setErrorMessage(
        sentence + QLatin1Char('\n') + QString::fromStdString(fault.errorDescription()));
    if (moveCaret)
        setGoTo(TextLocation {fault.line, fault.column});
}

} // namespace corvid
