#include "EditorModel.h"

#include "document/DocumentHistory.h"
#include "document/JSONDocument.h"
#include "document/Preferences.h"
#include "document/SchemaSource.h"
#include "document/TextValidator.h"
#include "platform/Background.h"
#include "platform/JobFailure.h"
#include "platform/PreferenceStore.h"
#include "tree/TreeEditor.h"

#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONParseError.h>
#include <jsoncore/TextPlace.h>

#include <QFileInfo>
#include <QUndoStack>

#include <algorithm>
#include <exception>
#include <expected>
#include <utility>

#include "document/SchemaCheck.h"

namespace corvid {

using jsoncore::JSONContent;
using jsoncore::JSONParseError;
using jsoncore::JSONStyle;

EditorModel::EditorModel(JSONDocument &document, QObject *parent)
    : QObject(parent)
    , document_(document)
    , tasks_(std::make_unique<RunningTasks>())
    , validator_(std::make_unique<TextValidator>())
    , tree_(std::make_unique<TreeEditor>(document))
    , schema_(std::make_unique<SchemaCheck>())
{
    tree_->setTasks(tasks_.get());
    // Read once: the store is read from disk, and each revision checks; the settings window
    // tells of a change (setSchemaFormats).
    schema_->setAssertFormat(Preferences::schemaFormats());
    // Held weakly: a message that arrives once the model is gone does nothing.
    tree_->setOnError([model = QPointer<EditorModel>(this)](const QString &message) {
        if (model)
            model->setErrorMessage(message);
    });
    // Tree mode's content is always a tree: each change is checked. Text mode waits for the
    // validator's word that the text parses.
    connect(&document_, &JSONDocument::contentChanged, this, [this] {
        if (document_.mode() == EditorMode::tree)
            checkSchema();
    });
    connect(&document_, &JSONDocument::modeChanged, this, &EditorModel::checkSchema);
    // Only the newest request publishes: the result is of what the document was then.
    connect(
        schema_.get(), &SchemaCheck::resultChanged, this, [this] { resultStamp_ = schemaStamp_; });
    connect(validator_.get(), &TextValidator::checked, this, [this] {
        if (document_.mode() == EditorMode::text)
            checkSchema();
    });
    checkSchema();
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
    // An equal message is dropped without a signal, so the same failure shows a second time only
    // if the message was cleared in between.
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
    auto task = tasks_->start(
        mode == EditorMode::tree ? tr("Convirtiendo a árbol…") : tr("Convirtiendo a texto…"));
    // The document is the context of the conversion; it may outlive this model.
    const QPointer<EditorModel> model(this);
    document_.setMode(
        mode, from,
        [model, from, before, task](
            std::optional<JSONParseError> error, JSONDocument::Place place) {
            if (!model)
                return;
            model->tasks_->finish(task);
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
        [model, task](std::exception_ptr failure) {
            if (!model)
                return;
            model->tasks_->finish(task);
            model->setErrorMessage(failureMessage(failure));
            model->setBusy(false);
        },
        task);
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
    // A parse (skipped when the tree is there), then the writing.
    auto task = tasks_->start(style.isPretty() ? tr("Embelleciendo…") : tr("Compactando…"), 2);
    QPointer<QUndoStack> undo = undoStack_;
    struct Reformatted
    {
        JSONContent committed;
        std::expected<JSONContent, JSONParseError> result;
    };
    const ContentSnapshot taken = document_.contentSnapshot();
    auto job = [taken, style, task] {
        JSONContent committed = taken.content();
        auto result = committed.reformatted(style, task->token(), &task->stage(0), &task->stage(1));
        return Reformatted {std::move(committed), std::move(result)};
    };
    runInBackground(
        this, std::move(job),
        [this, undo, stamp = taken.stamp(), task](Reformatted reformatted) {
            tasks_->finish(task);
            // Cancelled, even had the job finished first: nothing changes, not even the typed
            // text's commit.
            if (task->isCancelled()) {
                setBusy(false);
                return;
            }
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
        [this, task](std::exception_ptr failure) {
            tasks_->finish(task);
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

void EditorModel::requestQuery()
{
    if (document_.mode() == EditorMode::tree)
        emit queryRequested();
}

std::optional<QString> EditorModel::schemaAssociation() const
{
    const QString path = document_.filePath();
    if (path.isEmpty())
        return unsavedSchema_;
    // Read once per file: the store is read from disk, and each revision asks.
    if (!storedSchema_ || storedSchema_->first != path)
        storedSchema_.emplace(path, SchemaSource::associated(path));
    return storedSchema_->second;
}

void EditorModel::associateSchema(const QString &schemaPath)
{
    const QString path = document_.filePath();
    if (path.isEmpty())
        unsavedSchema_ = QFileInfo(schemaPath).absoluteFilePath();
    else
        SchemaSource::associate(preferenceStore(), path, schemaPath);
    storedSchema_.reset();
    emit schemaAssociationChanged();
    checkSchema();
}

void EditorModel::dissociateSchema()
{
    unsavedSchema_.reset();
    if (!document_.filePath().isEmpty())
        SchemaSource::dissociate(preferenceStore(), document_.filePath());
    storedSchema_.reset();
    emit schemaAssociationChanged();
    checkSchema();
}

void EditorModel::setSchemaFormats(bool on)
{
    schema_->setAssertFormat(on);
    checkSchema();
}

void EditorModel::checkSchema()
{
    const QString path = document_.filePath();
    // The first save of a new document keeps the schema it was given.
    if (unsavedSchema_ && !path.isEmpty()) {
        SchemaSource::associate(preferenceStore(), path, *std::exchange(unsavedSchema_, {}));
        storedSchema_.reset();
        emit schemaAssociationChanged();
    }
    // A text not yet validated keeps the last verdict until the validator's word comes.
    using Case = TextValidator::State::Case;
    if (document_.mode() == EditorMode::text && validator_->state().type() != Case::valid) {
        if (validator_->state().type() == Case::invalid)
            schema_->clear();
        else
            schema_->cancel();
        return;
    }
    ContentSnapshot taken = document_.contentSnapshot();
    schemaStamp_ = taken.stamp();
    schema_->request(std::move(taken), path, schemaAssociation());
}

void EditorModel::setSchemaListShown(bool shown)
{
    if (shown == schemaListShown_)
        return;
    schemaListShown_ = shown;
    emit schemaListShownChanged(shown);
}

QStringList EditorModel::schemaMessages(jsoncore::NodeID node) const
{
    QStringList messages;
    const SchemaCheck::Result &result = schema_->result();
    if (document_.mode() != EditorMode::tree)
        return messages;
    for (const std::uint32_t i : result.of(node))
        messages.append(QString::fromStdString(result.violations[i].message));
    return messages;
}

void EditorModel::goToViolation(std::size_t index)
{
    const SchemaCheck::Result &result = schema_->result();
    if (index >= result.violations.size() || !result.instance)
        return;
    const jsoncore::JSONTree &checked = *result.instance;
    const jsoncore::NodeID node = result.violations[index].node;
    auto path = jsoncore::TextPlace::pathOf(checked, node);
    if (document_.mode() == EditorMode::tree) {
        if (const auto &tree = document_.content().tree())
            tree_->revealAndSelect(jsoncore::TextPlace::nodeAt(*tree, path));
        return;
    }
    const ContentSnapshot::Stamp now = document_.contentSnapshot().stamp();
    const bool unchanged
        = now.generation == resultStamp_.generation && now.typing == resultStamp_.typing;
    // The text the check parsed is still the document's: its tree finds the node's text after
    // reading a few bytes.
    if (unchanged && result.text) {
        if (const auto offset = jsoncore::TextPlace::offsetOf(*result.text, checked, node)) {
            setGoTo(TextLocation {.offset = offset});
            return;
        }
    }
    // Else a walk over the text as it stands, on a worker.
    auto find = [text = unchanged ? result.text : nullptr, image = document_.currentImage(),
                    path = std::move(path)]() -> std::optional<std::size_t> {
        const auto bytes = text ? text : image->bytes();
        return jsoncore::TextPlace::offsetOf(*bytes, path);
    };
    runInBackground(
        this, std::move(find),
        [this, now](std::optional<std::size_t> offset) {
            const ContentSnapshot::Stamp then = document_.contentSnapshot().stamp();
            if (offset && document_.mode() == EditorMode::text && then.generation == now.generation
                && then.typing == now.typing)
                setGoTo(TextLocation {.offset = offset});
        },
        [](std::exception_ptr) {});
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
