// EditorModel: the controller of one document window. It ties the window's document to its tree
// editor and its text validator, holds the window's transient state (a pending export, the error
// to show, the latest caret-move request, the go-to-line dialog flag, a busy flag) and runs the
// window-level commands: switching modes, reformatting, preparing an export, going to the error.
//
//   EditorModel model(document);
//   model.setUndoStack(&undoStack);
//   model.setMode(EditorMode::tree);                  // async; failure → errorMessage + goTo
//   model.reformat(jsoncore::JSONStyle::compact());   // async; one undo step "Formato"
//   model.prepareExport(Preferences::style());        // exportDocument() is then present
//
// Lives on the GUI thread. A mode switch or a reformat converts on a worker; while one runs
// isBusy() is true and a second one is dropped. Each is a task among tasks() (so is the tree's
// "Expandir todo"), which the status bar shows and "Cancelar" stops: a cancelled one changes
// nothing. The window keeps the text view read-only while
// busy, so nothing typed meanwhile is lost or overwritten by the installed result.
#pragma once

#include "document/ContentSnapshot.h"
#include "document/EditorMode.h"
#include "document/ExportDocument.h"
#include "document/LineColumn.h"
#include "document/TextLocation.h"
#include "platform/RunningTasks.h"

#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONStyle.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUndoStack>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace corvid {

class JSONDocument;
class SchemaCheck;
class TextValidator;
class TreeEditor;

class EditorModel : public QObject
{
    Q_OBJECT

public:
    // The document must outlive the model.
    explicit EditorModel(JSONDocument &document, QObject *parent = nullptr);
    ~EditorModel() override;

    JSONDocument &document() const { return document_; }
    TreeEditor &tree() const { return *tree_; }
    TextValidator &validator() const { return *validator_; }
    // The window's long work that is running.
    RunningTasks &tasks() const { return *tasks_; }
    // The document checked against its JSON Schema: on each content change in tree mode, and
    // after each valid verdict of the validator in text mode (none while the text is invalid).
    SchemaCheck &schemaCheck() const { return *schema_; }

    // Observed state. Each setter stores the value and emits its signal only when it differs
    // from the current one (a location's id takes part, so every new request is a change).
    // A prepared export waiting for the save dialog; the window clears it when the dialog closes.
    const std::optional<ExportDocument> &exportDocument() const { return export_; }
    void setExportDocument(std::optional<ExportDocument> exportDocument);
    // The message for the error alert; the window clears it when the alert is dismissed.
    const std::optional<QString> &errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<QString> message);
    // The latest caret-move request for the text editor; never cleared.
    const std::optional<TextLocation> &goTo() const { return goTo_; }
    void setGoTo(std::optional<TextLocation> location);
    bool isGoToLinePresented() const { return goToLinePresented_; }
    void setGoToLinePresented(bool presented);
    // Whether the go-to-path dialog is shown ("Ir a ruta…"; cleared by the dialog).
    bool isGoToPathPresented() const { return goToPathPresented_; }
    void setGoToPathPresented(bool presented);
    // Where the text view's caret is; none in tree mode.
    const std::optional<LineColumn> &caret() const { return caret_; }
    void setCaret(std::optional<LineColumn> caret);
    // True while a mode switch or a reformat runs.
    bool isBusy() const { return busy_; }
    void setBusy(bool busy);

    // The window's undo stack (or none); passed on to the tree editor. Not owned.
    QUndoStack *undoStack() const { return undoStack_; }
    void setUndoStack(QUndoStack *stack);

    // Switches the window to tree or text mode. Nothing happens for the current mode or while
    // busy. On success the undo stack is emptied, the document left as modified as it was; a
    // text that does not parse leaves text mode, sets errorMessage and moves the caret to the
    // fault; a conversion that runs out of memory changes nothing and sets errorMessage.
    // The user's place goes along: to tree, the innermost node whose text holds the caret (its
    // key counts as part of the member) is revealed and selected; to text, goTo puts the caret
    // where the selected node's text begins (its key when it has one). When the switch cannot
    // tell at once, the text kept from before it is walked on a worker once it is done, and the
    // caret goes there unless the text was typed into or changed meanwhile.
    void setMode(EditorMode mode);
    // Where the text view's caret is, as a byte offset in the text as it stands; asked when a
    // switch to tree starts. Without one, the switch selects what the tree had selected.
    void setCaretOffsetSource(std::function<std::size_t()> source)
    {
        caretOffsetSource_ = std::move(source);
    }
    // Rewrites the document in `style`, as one undo step "Formato". Dropped while busy. A text
    // that does not parse sets errorMessage and moves the caret to the fault; running out of
    // memory changes nothing and sets errorMessage.
    void reformat(jsoncore::JSONStyle style);
    // Sets exportDocument to the content as it stands (typed text included, as an image the
    // export's worker reads) and `style`, unless the window is in text mode and the validator's
    // last verdict is invalid: then errorMessage says so.
    void prepareExport(jsoncore::JSONStyle style);
    // Moves the caret to the validator's error; nothing when the verdict is not invalid.
    void goToError();
    // Asks the window for tree mode's query bar ("Consultar…"); nothing in text mode.
    void requestQuery();

    // The schema the user associated with the document ("Asociar esquema…"): remembered per
    // file, or for the window's life while the document has no file (then kept for the file
    // it is first saved as). Each change checks the document again at once.
    std::optional<QString> schemaAssociation() const;
    void associateSchema(const QString &schemaPath);
    void dissociateSchema();
    // Asks the window for the schema file dialog.
    void requestSchemaAssociation() { emit schemaAssociationRequested(); }
    // Checks the document against its schema now (see schemaCheck()).
    void checkSchema();
    // Whether "format" asserts (the user's preference, read when the model is made), then
    // checks again.
    void setSchemaFormats(bool on);
    // Whether the list of schema violations is shown under the document.
    bool isSchemaListShown() const { return schemaListShown_; }
    void setSchemaListShown(bool shown);
    // The messages of a node's violations in tree mode, in document order; none in text mode.
    QStringList schemaMessages(jsoncore::NodeID node) const;
    // Shows the violation at `index` of the check's result: in tree mode its node revealed and
    // selected, in text mode the caret where the node's text begins (its key for a member). The
    // node is found by its place, so an edit since the check leaves it the node now there.
    void goToViolation(std::size_t index);

signals:
    void exportDocumentChanged();
    void errorMessageChanged();
    void goToChanged();
    void goToLinePresentedChanged(bool presented);
    void goToPathPresentedChanged(bool presented);
    void queryRequested();
    void busyChanged(bool busy);
    void caretChanged();
    void schemaAssociationChanged();
    void schemaAssociationRequested();
    void schemaListShownChanged(bool shown);

private:
    void fail(const QString &sentence, const jsoncore::JSONParseError &error, bool moveCaret);
    // After a switch to text that kept the text and could not tell the place: the walk.
    void findPlaceInText(const jsoncore::JSONContent &before, jsoncore::NodeID node);

    JSONDocument &document_;
    std::unique_ptr<RunningTasks> tasks_;
    std::unique_ptr<TextValidator> validator_;
    std::unique_ptr<TreeEditor> tree_;
    std::unique_ptr<SchemaCheck> schema_;
    std::optional<QString> unsavedSchema_; // the association of a document with no file yet
    // The stored association, as last read, and the file it is for.
    mutable std::optional<std::pair<QString, std::optional<QString>>> storedSchema_;
    ContentSnapshot::Stamp schemaStamp_; // what the document was when the check was asked
    ContentSnapshot::Stamp resultStamp_; // and when the check now shown was
    bool schemaListShown_ = false;
    std::optional<ExportDocument> export_;
    std::optional<QString> errorMessage_;
    std::optional<TextLocation> goTo_;
    std::optional<LineColumn> caret_;
    bool goToLinePresented_ = false;
    bool goToPathPresented_ = false;
    bool busy_ = false;
    QPointer<QUndoStack> undoStack_;
    std::function<std::size_t()> caretOffsetSource_;
};

} // namespace corvid
