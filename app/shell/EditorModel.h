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
// isBusy() is true and a second one is dropped. The window keeps the text view read-only while
// busy, so nothing typed meanwhile is lost or overwritten by the installed result.
#pragma once

#include "document/EditorMode.h"
#include "document/ExportDocument.h"
#include "document/LineColumn.h"
#include "document/TextLocation.h"

#include <jsoncore/JSONStyle.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUndoStack>

#include <memory>
#include <optional>

namespace corvid {

class JSONDocument;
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
    void setMode(EditorMode mode);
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

signals:
    void exportDocumentChanged();
    void errorMessageChanged();
    void goToChanged();
    void goToLinePresentedChanged(bool presented);
    void queryRequested();
    void busyChanged(bool busy);
    void caretChanged();

private:
    void fail(const QString &sentence, const jsoncore::JSONParseError &error, bool moveCaret);

    JSONDocument &document_;
    std::unique_ptr<TextValidator> validator_;
    std::unique_ptr<TreeEditor> tree_;
    std::optional<ExportDocument> export_;
    std::optional<QString> errorMessage_;
    std::optional<TextLocation> goTo_;
    std::optional<LineColumn> caret_;
    bool goToLinePresented_ = false;
    bool busy_ = false;
    QPointer<QUndoStack> undoStack_;
};

} // namespace corvid
