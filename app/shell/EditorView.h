// EditorView: the content of a document window. It owns the window's EditorModel and shows the
// document as a tree or as text above a divider and the status bar; it makes the window's
// toolbar (the mode picker, "Embellecer", "Compactar", the "Exportar" menu) and hosts the
// window's modal interactions: the go-to-line and go-to-path dialogs, the error alert and the
// export save dialog. It passes the window's undo stack to the model and the text view, and keeps
// text mode validated after each revision and 0.3 seconds after the last keystroke; each verdict's
// error is marked in the text view, and the view's caret is kept in the model for the status bar.
// Between the document area and the status bar, the list of schema violations when shown; in tree
// mode the rows of nodes with violations are marked, their messages in the row's tool tip. It
// presents the "Asociar esquema…" file dialog the model asks for.
//
//   auto *view = new EditorView(document, &undoStack, window);
//   window->addToolBar(view->toolBar());
//   window->setCentralWidget(view);
//
// While the model is busy (a mode switch or a reformat converting on a worker) the mode picker
// is disabled and the text view is read-only, so nothing typed meanwhile is lost or overwritten.
#pragma once

#include "document/EditorMode.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <memory>

class QAbstractButton;
class QDialog;
class QFileDialog;
class QMessageBox;
class QSplitter;
class QToolBar;
class QToolButton;
class QUndoStack;
class QVBoxLayout;

namespace corvid {

class EditorModel;
class JSONDocument;
class SchemaViolationsPane;
class StatusBar;
class TextModeView;
class TreeFindBar;
class TreeQueryBar;

class EditorView : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds validationDelay {300};

    // The document and the undo stack must outlive the view.
    EditorView(JSONDocument &document, QUndoStack *undoStack, QWidget *parent = nullptr);
    ~EditorView() override;

    JSONDocument &document() const { return document_; }
    EditorModel &model() const { return *model_; }

    // The toolbar for the window to add; owned by the view until the window takes it.
    QToolBar *toolBar() const { return toolBar_; }
    QAbstractButton *modeButton(EditorMode mode) const;
    QWidget *modePicker() const { return modePicker_; }
    QToolButton *beautifyButton() const { return beautifyButton_; }
    QToolButton *compactButton() const { return compactButton_; }
    QToolButton *exportButton() const { return exportButton_; }

    // The document area: the text view in text mode (else null), or the tree area.
    TextModeView *textView() const { return textView_; }
    // Tree mode's find bar (else null), above the tree.
    TreeFindBar *treeFindBar() const { return treeFindBar_; }
    // Tree mode's query bar (else null), above the tree with the find bar.
    TreeQueryBar *treeQueryBar() const { return treeQueryBar_; }
    QWidget *documentArea() const { return area_; }
    StatusBar *statusBar() const { return statusBar_; }
    SchemaViolationsPane *schemaPane() const { return schemaPane_; }
    // The schema file dialog while it is open.
    QFileDialog *schemaDialog() const;

    // The go-to-line field's text; kept between presentations of the dialog.
    QString lineInput() const { return lineInput_; }
    // The line "Ir" goes to: an optional sign and ASCII digits, nothing else, within 64 bits;
    // anything else is line 1, and so is any number below 1.
    static qint64 lineForInput(const QString &input);
    // The go-to-path field's text, kept the same way.
    QString pathInput() const { return pathInput_; }

    // The file name the export dialog proposes: the display name followed by ".json".
    QString proposedExportName() const;

    // Shows the document area at the stored zoom (Zoom::stored()).
    void applyZoom();

    // Restarts validation of text mode (a new revision, the first show).
    void restartValidation();

signals:
    // The user typed in the text view.
    void textEdited();
    // The document area was replaced (a mode switch, or the text view rebuilt after a reload).
    void documentAreaChanged();
    // Ctrl and the wheel over the document area: +1 a step larger, -1 a step smaller.
    void zoomStepped(int direction);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildToolBar();
    void buildArea();
    void textChanged();
    void revisionChanged();
    void updateBusy();
    // The validator's latest verdict, marked in the text view.
    void showParseError();
    void syncModePicker();
    void presentGoToLine(bool presented);
    void presentGoToPath(bool presented);
    void presentError();
    void presentExport();
    void presentSchemaDialog();

    JSONDocument &document_;
    QPointer<QUndoStack> undoStack_;
    std::unique_ptr<EditorModel> model_;
    QVBoxLayout *layout_ = nullptr;
    QToolBar *toolBar_ = nullptr;
    QWidget *modePicker_ = nullptr;
    QAbstractButton *treeButton_ = nullptr;
    QAbstractButton *textButton_ = nullptr;
    QToolButton *beautifyButton_ = nullptr;
    QToolButton *compactButton_ = nullptr;
    QToolButton *exportButton_ = nullptr;
    QWidget *area_ = nullptr;
    TextModeView *textView_ = nullptr;
    TreeFindBar *treeFindBar_ = nullptr;
    TreeQueryBar *treeQueryBar_ = nullptr;
    StatusBar *statusBar_ = nullptr;
    QSplitter *split_ = nullptr;
    QVBoxLayout *areaLayout_ = nullptr;
    SchemaViolationsPane *schemaPane_ = nullptr;
    QPointer<QFileDialog> schemaDialog_;
    QString lineInput_;
    QPointer<QDialog> goToLineDialog_;
    QString pathInput_;
    QPointer<QDialog> goToPathDialog_;
    QPointer<QMessageBox> errorAlert_;
    QPointer<QFileDialog> exportDialog_;
    bool shown_ = false;
    // A touchpad's wheel turns in small parts; a zoom step is a notch's worth (120).
    int wheelZoom_ = 0;
};

} // namespace corvid
