/*
 * Builds the contents of one document window and keeps them in step with the document and its
 * EditorModel. Commands go one way: toolbar buttons and dialogs call the model, and the view
 * reacts to the signals that come back from the model, the document and the validator. The
 * document area is thrown away and rebuilt by buildArea() whenever the mode changes, so whatever
 * uses the text view or the tree view must first ask which of them exists. Dialogs mirror state
 * held in the model: a signal opens or closes them, and closing one resets that state. An export
 * is written on a worker once its save dialog is accepted.
 */
#include "EditorView.h"

#include "Alert.h"
#include "EditorModel.h"
#include "FileDialogs.h"
#include "ModeSegment.h"
#include "SchemaViolationsPane.h"
#include "StatusBar.h"
#include "SymbolIcons.h"
#include "document/ExportDocument.h"
#include "document/JSONDocument.h"
#include "document/Preferences.h"
#include "document/TextValidator.h"
#include "document/Zoom.h"
#include "platform/AtomicSave.h"
#include "platform/Background.h"
#include "platform/JobFailure.h"
#include "text/TextModeView.h"
#include "tree/GoToPathDialog.h"
#include "tree/TreeFindBar.h"
#include "tree/TreeQueryBar.h"
#include "tree/TreeRowView.h"
#include "tree/TreeView.h"

#include <QAbstractScrollArea>
#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QSplitter>
#include <QStandardPaths>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <expected>
#include <new>
#include <utility>

#include "document/SchemaCheck.h"

namespace corvid {

namespace {

QToolButton *toolButton(const QString &text, const QIcon &icon, const QString &toolTip)
{
    auto *button = new QToolButton;
    button->setText(text);
    button->setIcon(icon);
    button->setToolTip(toolTip);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    return button;
}

// One of these on each side of the mode picker shares out the toolbar's free width, which holds
// the picker between them.
QWidget *expandingSpacer()
{
    auto *spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return spacer;
}

} // namespace

// The order matters here: the model gets its undo stack before any widget reads it, and the
// toolbar is built before the area because buildArea() ends in updateBusy(), which uses
// modePicker_.
EditorView::EditorView(JSONDocument &document, QUndoStack *undoStack, QWidget *parent)
    : QWidget(parent)
    , document_(document)
    , undoStack_(undoStack)
    , model_(std::make_unique<EditorModel>(document))
{
    model_->setUndoStack(undoStack);
    // Asked when a switch to tree starts. textView_ is looked up at each call, not captured,
    // because buildArea() replaces it.
    model_->setCaretOffsetSource(
        [this]() -> std::size_t { return textView_ ? textView_->caretOffset() : 0; });
    setMinimumSize(560, 480);

    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    divider->setForegroundRole(QPalette::Mid);
    statusBar_ = new StatusBar(*model_, this);
    // The document area goes into a layout of its own, not into the splitter itself: a layout
    // shows a new area once the event loop runs, after the switch that made it has told the
    // tree which node to select, as the tree view's first show expects.
    split_ = new QSplitter(Qt::Vertical, this);
    // Dragging the handle can shrink the document area or the violations pane to its minimum size
    // but not to nothing.
    split_->setChildrenCollapsible(false);
    auto *areaHost = new QWidget;
    areaLayout_ = new QVBoxLayout(areaHost);
    areaLayout_->setContentsMargins(0, 0, 0, 0);
    split_->addWidget(areaHost);
    schemaPane_ = new SchemaViolationsPane(*model_);
    split_->addWidget(schemaPane_);
    // Extra height goes to the document area when the window grows; the violations pane keeps its
    // own.
    split_->setStretchFactor(0, 1);
    split_->setStretchFactor(1, 0);
    layout_->addWidget(split_, 1);
    layout_->addWidget(divider);
    layout_->addWidget(statusBar_);

    buildToolBar();
    buildArea();

    connect(&document_, &JSONDocument::modeChanged, this, [this] {
        syncModePicker();
        buildArea();
    });
    connect(&document_, &JSONDocument::revisionChanged, this, &EditorView::revisionChanged);
    connect(&model_->validator(), &TextValidator::checked, this, &EditorView::showParseError);
    connect(model_.get(), &EditorModel::busyChanged, this, &EditorView::updateBusy);
    // A request that arrives in tree mode moves nothing, as there is no text view then.
    // buildArea() does not replay the model's last request, so a switch to text must set its
    // location after the new view exists.
    connect(model_.get(), &EditorModel::goToChanged, this, [this] {
        if (textView_ && model_->goTo())
            textView_->goTo(*model_->goTo());
    });
    connect(
        model_.get(), &EditorModel::goToLinePresentedChanged, this, &EditorView::presentGoToLine);
    connect(
        model_.get(), &EditorModel::goToPathPresentedChanged, this, &EditorView::presentGoToPath);
    connect(model_.get(), &EditorModel::queryRequested, this, [this] {
        if (treeQueryBar_)
            treeQueryBar_->open();
    });
    connect(model_.get(), &EditorModel::errorMessageChanged, this, &EditorView::presentError);
    connect(model_.get(), &EditorModel::exportDocumentChanged, this, &EditorView::presentExport);
    connect(model_.get(), &EditorModel::schemaAssociationRequested, this,
        &EditorView::presentSchemaDialog);
    // The rows get their violations through the callback set in buildArea(), so a new result shows
    // once they are painted again. In text mode the cast gives null and nothing is done.
    connect(&model_->schemaCheck(), &SchemaCheck::resultChanged, this, [this] {
        if (auto *tree = qobject_cast<TreeView *>(area_))
            tree->viewport()->update();
    });
}

// model_ is a member, so it is destroyed before ~QWidget deletes the child widgets. Without the
// explicit deletes below, those children would outlive the model they refer to. std::exchange
// clears each pointer before its widget dies, so a slot that runs during the deletion does not
// find a half-destroyed one.
EditorView::~EditorView()
{
    // The document area and the status bar read the model (the text view also unregisters its
    // buffer from the document): they go before it. Whoever hears of the focus leaving them
    // meanwhile finds no text view.
    textView_ = nullptr;
    delete std::exchange(area_, nullptr);
    delete std::exchange(schemaPane_, nullptr);
    delete statusBar_;
    statusBar_ = nullptr;
}

void EditorView::buildToolBar()
{
    toolBar_ = new QToolBar(tr("Barra de herramientas"), this);
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    // This action shows and hides the toolbar; disabled, it gives the user no way to hide it.
    toolBar_->toggleViewAction()->setEnabled(false);

    modePicker_ = new QWidget;
    modePicker_->setAccessibleName(tr("Modo"));
    modePicker_->setToolTip(tr("Modo"));
    auto *pickerLayout = new QHBoxLayout(modePicker_);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->setSpacing(0);
    // Each button's id is its EditorMode as an int, which the click handler casts back.
    auto *group = new QButtonGroup(modePicker_);
    group->setExclusive(true);
    const auto segment = [&](EditorMode mode, const QString &title, Symbol symbol) {
        auto *button = new ModeSegment(title, symbol);
        pickerLayout->addWidget(button);
        group->addButton(button, int(mode));
        return button;
    };
    treeButton_ = segment(EditorMode::tree, tr("Árbol"), Symbol::treeMode);
    textButton_ = segment(EditorMode::text, tr("Texto"), Symbol::textMode);
    // Qt has already checked the clicked segment by now, so the picker is first put back. Clicking
    // "Texto" in tree mode checks "Árbol" again at once, and "Texto" is checked when modeChanged
    // arrives. A switch that fails or is dropped therefore leaves the picker right. idClicked
    // comes from user clicks and not from setChecked(), so syncing cannot start another switch.
    connect(group, &QButtonGroup::idClicked, this, [this](int id) {
        // The picker shows the document's mode; only a finished switch changes it.
        syncModePicker();
        model_->setMode(EditorMode(id));
    });
    syncModePicker();

    beautifyButton_ = toolButton(tr("Embellecer"), symbolIcon(Symbol::beautify, palette()),
        tr("Formato legible con sangría"));
    // The preferred style is read at the click, so a changed preference counts from the next use
    // without rebuilding the toolbar.
    connect(beautifyButton_, &QToolButton::clicked, this,
        [this] { model_->reformat(Preferences::style()); });
    compactButton_ = toolButton(tr("Compactar"), symbolIcon(Symbol::compact, palette()),
        tr("Todo en una línea, sin espacios"));
    connect(compactButton_, &QToolButton::clicked, this,
        [this] { model_->reformat(jsoncore::JSONStyle::compact()); });

    exportButton_ = toolButton(tr("Exportar"), symbolIcon(Symbol::exportDocument, palette()), {});
    // A click opens the menu directly; the button has no action of its own.
    exportButton_->setPopupMode(QToolButton::InstantPopup);
    auto *exportMenu = new QMenu(exportButton_);
    exportMenu->addAction(
        tr("JSON &bonito…"), this, [this] { model_->prepareExport(Preferences::style()); });
    exportMenu->addAction(tr("JSON &compacto…"), this,
        [this] { model_->prepareExport(jsoncore::JSONStyle::compact()); });
    exportButton_->setMenu(exportMenu);

    toolBar_->addWidget(expandingSpacer());
    toolBar_->addWidget(modePicker_);
    toolBar_->addWidget(expandingSpacer());
    toolBar_->addWidget(beautifyButton_);
    toolBar_->addWidget(compactButton_);
    toolBar_->addWidget(exportButton_);
}

QAbstractButton *EditorView::modeButton(EditorMode mode) const
{
    return mode == EditorMode::tree ? treeButton_ : textButton_;
}

// The order of the two calls does not matter. An exclusive group refuses to uncheck its checked
// button, so going from tree to text the first call is ignored, and the second checks "Texto",
// which unchecks "Árbol".
void EditorView::syncModePicker()
{
    treeButton_->setChecked(document_.mode() == EditorMode::tree);
    textButton_->setChecked(document_.mode() == EditorMode::text);
}

// Replaces the document area with one for the document's current mode. The pointers are cleared
// before the old area is deleted, so callbacks fired by its destruction, such as a focus change,
// see no view. The caret, zoom, busy state and event filter belong to the old area or were set on
// it, so all are set again for the new one.
void EditorView::buildArea()
{
    textView_ = nullptr;
    treeFindBar_ = nullptr;
    treeQueryBar_ = nullptr;
    delete std::exchange(area_, nullptr);
    if (document_.mode() == EditorMode::text) {
        textView_ = TextModeView::create(
            document_, undoStack_, [this] { textChanged(); }, this);
        textView_->setTasks(&model_->tasks());
        textView_->setOnCaretMove([this] { model_->setCaret(textView_->caret()); });
        textView_->setOnFailure(
            [this](const QString &message) { model_->setErrorMessage(message); });
        // Caret moves are reported from the line that sets the callback onwards, so the starting
        // position has to be passed on by hand.
        model_->setCaret(textView_->caret());
        area_ = textView_->widget();
    } else {
        model_->setCaret(std::nullopt);
        auto *treeView = new TreeView(model_->tree(), this);
        treeView->setFrameShape(QFrame::NoFrame);
        // Captures the model and not the view. The pointer stays valid because the destructor
        // deletes the area before the model goes.
        treeView->rowView()->setViolations(
            [model = model_.get()](jsoncore::NodeID node) { return model->schemaMessages(node); });
        treeFindBar_ = new TreeFindBar(treeView);
        treeQueryBar_ = new TreeQueryBar(treeView);
        area_ = treeView;
    }
    areaLayout_->insertWidget(0, area_, 1);
    // A scroll area receives wheel events on its viewport, so the filter goes there. Every new
    // area has a new viewport and needs its own.
    if (auto *scrolling = qobject_cast<QAbstractScrollArea *>(area_))
        scrolling->viewport()->installEventFilter(this);
    applyZoom();
    updateBusy();
    // Before the window is first shown, the focus is left to showEvent().
    if (isVisible())
        area_->setFocus();
    emit documentAreaChanged();
}

// Turns Ctrl+wheel into zoom steps. Qt reports 120 for one notch of an ordinary wheel, while finer
// devices send smaller amounts, which add up in wheelZoom_. Three events of 50 give 50, 100 and
// 150: the third emits one step and keeps 30. Division and remainder round towards zero, so -150
// gives one step down and keeps -30. The event is consumed even when no step results, or the
// document would scroll while zooming.
bool EditorView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            wheelZoom_ += wheel->angleDelta().y();
            const int steps = wheelZoom_ / 120;
            wheelZoom_ %= 120;
            for (int i = 0; i < std::abs(steps); ++i)
                emit zoomStepped(steps > 0 ? 1 : -1);
            return true; // not a scroll
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Reads the stored percentage instead of taking one, so the same call serves a changed zoom and a
// newly built area.
void EditorView::applyZoom()
{
    const int percent = Zoom::stored();
    if (textView_)
        textView_->setZoom(percent);
    else if (auto *tree = qobject_cast<TreeView *>(area_))
        tree->setZoom(percent);
}

// Any verdict other than invalid passes no error to the text view.
void EditorView::showParseError()
{
    if (!textView_)
        return;
    const TextValidator::State &state = model_->validator().state();
    using Case = TextValidator::State::Case;
    textView_->showParseError(state.type() == Case::invalid
            ? std::optional<jsoncore::JSONParseError>(state.error())
            : std::nullopt);
}

// Also called from buildArea(), since a new text view does not know that a conversion is running.
// The reformat buttons stay enabled: the model drops a second conversion.
void EditorView::updateBusy()
{
    const bool busy = model_->isBusy();
    modePicker_->setEnabled(!busy);
    if (textView_)
        textView_->setBusy(busy);
}

// Runs on each edit the text view reports. The validator is handed a function that makes the
// image, not an image made here for every keystroke.
void EditorView::textChanged()
{
    document_.setTextBufferEdited(true);
    model_->validator().validate(
        validationDelay, [document = &document_] { return document->currentImage(); });
    emit textEdited();
}

// Like textChanged(), but for text the user did not type: the buffer is not marked as edited and
// textEdited is not emitted.
void EditorView::restartValidation()
{
    if (document_.mode() != EditorMode::text)
        return;
    model_->validator().validate(
        validationDelay, [document = &document_] { return document->currentImage(); });
}

// A buffer still attached means the view already holds the document's text, so it is kept and only
// the check starts again. In tree mode neither step does anything.
void EditorView::revisionChanged()
{
    // Content read again from disk detaches the buffer without reloading the view: show the
    // new text. (A view still building its text follows the content by itself.)
    if (textView_ && !textView_->isLoading() && document_.textBuffer() == nullptr)
        buildArea();
    restartValidation();
}

// The first show gives the area its focus and starts the first validation. Later shows return
// early, so the focus stays where the user left it.
void EditorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    // Else the window's first focus is the toolbar's, whose arrow keys switch the mode.
    if (area_)
        area_->setFocus();
    restartValidation();
}

// Turns the dialog's text into a line number of at least 1. "12" and "+12" give 12, while "-5"
// parses and is raised to 1. Empty text, "abc", " 12" or a number too large for qint64 leave the
// initial 1. There is no upper limit here, so the result may lie past the last line.
qint64 EditorView::lineForInput(const QString &input)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    qint64 line = 1;
    if (pattern.match(input).hasMatch()) {
        const QByteArray digits = input.toLatin1();
        // std::from_chars accepts a minus sign but not a plus sign, so the plus is skipped.
        const char *begin = digits.constData() + (digits.startsWith('+') ? 1 : 0);
        qint64 parsed = 0;
        const auto [end, error]
            = std::from_chars(begin, digits.constData() + digits.size(), parsed);
        if (error == std::errc() && end == digits.constData() + digits.size())
            line = parsed;
    }
    return std::max<qint64>(line, 1);
}

// Follows the model's flag in both directions. Closing from here also ends in the finished
// handler, which sets the flag to false again; the setter emits nothing for an unchanged value, so
// this does not loop.
void EditorView::presentGoToLine(bool presented)
{
    if (!presented) {
        if (goToLineDialog_)
            goToLineDialog_->close();
        return;
    }
    if (goToLineDialog_)
        return;
    auto *dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Ir a línea"));
    auto *field = new QLineEdit(lineInput_);
    field->setPlaceholderText(tr("Número de línea"));
    field->selectAll();
    // Stored at every change, so the next dialog starts with the last input even after a cancel.
    connect(
        field, &QLineEdit::textChanged, this, [this](const QString &text) { lineInput_ = text; });
    auto *buttons = new QDialogButtonBox;
    QPushButton *go = buttons->addButton(tr("Ir"), QDialogButtonBox::AcceptRole);
    buttons->addButton(tr("Cancelar"), QDialogButtonBox::RejectRole);
    go->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(field);
    layout->addWidget(buttons);
    // The pointer is cleared before the flag: resetting the flag calls presentGoToLine(false),
    // which must find no dialog left to close.
    connect(dialog, &QDialog::finished, this, [this](int result) {
        goToLineDialog_ = nullptr; // deleted later; the next presentation makes a new one
        if (result == QDialog::Accepted)
            model_->setGoTo(TextLocation {.line = lineForInput(lineInput_), .column = 1});
        model_->setGoToLinePresented(false);
    });
    goToLineDialog_ = dialog;
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    field->setFocus();
}

// Works like presentGoToLine(), but the dialog is given the tree itself, so the finished handler
// has no move to make, whatever the result. It can still read the field there because the deletion
// is deferred.
void EditorView::presentGoToPath(bool presented)
{
    if (!presented) {
        if (goToPathDialog_)
            goToPathDialog_->close();
        return;
    }
    if (goToPathDialog_)
        return;
    auto *dialog = new GoToPathDialog(model_->tree(), pathInput_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        goToPathDialog_ = nullptr; // deleted later; the next presentation makes a new one
        pathInput_ = dialog->field()->text();
        model_->setGoToPathPresented(false);
    });
    goToPathDialog_ = dialog;
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    dialog->field()->setFocus();
}

// Shows at most one alert. A message that arrives while it is open replaces its text, and a
// cleared message closes it.
void EditorView::presentError()
{
    const std::optional<QString> &message = model_->errorMessage();
    if (!message) {
        if (errorAlert_)
            errorAlert_->close();
        return;
    }
    if (errorAlert_) {
        errorAlert_->setInformativeText(*message);
        return;
    }
    QMessageBox *alert = alertBox(tr("No se pudo completar"), *message, this);
    alert->addButton(tr("Aceptar"), QMessageBox::AcceptRole);
    // Clearing the message emits errorMessageChanged, which comes back to presentError(); with
    // errorAlert_ already null, that call has nothing to close.
    connect(alert, &QMessageBox::finished, this, [this] {
        errorAlert_ = nullptr;
        model_->setErrorMessage(std::nullopt);
    });
    errorAlert_ = alert;
    alert->open();
}

QString EditorView::proposedExportName() const
{
    return document_.displayName() + QStringLiteral(".json");
}

// Runs when an export is set and also when it is cleared, hence the first test. An export prepared
// while the dialog is open opens no second one; it replaces the pending one, which is read when
// the dialog finishes.
void EditorView::presentExport()
{
    if (!model_->exportDocument() || exportDialog_)
        return;
    const QString path = document_.filePath();
    // Starts in the document's folder: for "/a/b/datos.json" that is "/a/b". A document with no
    // file gives no folder.
    auto *dialog = jsonFileDialog(this, tr("Exportar"), QFileDialog::AcceptSave,
        path.isEmpty() ? QString() : QFileInfo(path).absolutePath(), proposedExportName());
    connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
        exportDialog_ = nullptr;
        // This must be a copy: exportDocument() returns a reference to the model's own value,
        // which the next line empties. It is emptied after a cancel too, so no stale export stays
        // behind.
        const std::optional<ExportDocument> pending = model_->exportDocument();
        model_->setExportDocument(std::nullopt);
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || !pending || files.isEmpty())
            return;
        const QString target = files.front();
        // A parse (when there is no tree), then the writing; stopped before the file is touched,
        // nothing is written and nothing said.
        auto task = model_->tasks().start(tr("Exportando…"), 2);
        // The worker gets copies of the export and the path, and touches neither the view nor the
        // model. Expected failures come back as a sentence in the result; other exceptions reach
        // the last function. Both endings finish the task, or the status bar would go on showing
        // it.
        runInBackground(
            this,
            [exported = *pending, target, task]() -> std::expected<void, QString> {
                try {
                    const auto bytes = ExportDocument::write(exported.snapshot(), *task);
                    // Tested before the error, so that a cancelled conversion is not reported as a
                    // failure, and before the write, so that the target stays as it was. The empty
                    // result counts as success and shows no alert.
                    if (task->isCancelled())
                        return {};
                    if (!bytes)
                        return std::unexpected(
                            QString::fromStdString(bytes.error().errorDescription()));
                    const auto written = AtomicSave::writeBytes(
                        target, bytes->text().value_or(std::string_view()));
                    if (!written)
                        return std::unexpected(written.error().message);
                    return {};
                } catch (const std::bad_alloc &) {
                    // Running out of memory is reported as a failed save of this target, with the
                    // system's own error code for it.
                    return std::unexpected(FileError::saving(target, ENOMEM).message);
                }
            },
            [this, task](std::expected<void, QString> result) {
                model_->tasks().finish(task);
                if (!result)
                    model_->setErrorMessage(result.error());
            },
            [this, task](std::exception_ptr failure) {
                model_->tasks().finish(task);
                model_->setErrorMessage(failureMessage(failure));
            });
    });
    exportDialog_ = dialog;
    dialog->open();
}

// Null while no schema dialog is open.
QFileDialog *EditorView::schemaDialog() const
{
    return schemaDialog_;
}

// A second request while the dialog is open is ignored. Cancelling leaves the current association
// as it is, and accepting passes on the first selected file.
void EditorView::presentSchemaDialog()
{
    if (schemaDialog_)
        return;
    const QString path = document_.filePath();
    auto *dialog = jsonFileDialog(this, tr("Asociar esquema"), QFileDialog::AcceptOpen,
        path.isEmpty() ? QString() : QFileInfo(path).absolutePath());
    dialog->setFileMode(QFileDialog::ExistingFile);
    connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
        schemaDialog_ = nullptr;
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            model_->associateSchema(files.front());
    });
    schemaDialog_ = dialog;
    dialog->open();
}

} // namespace corvid
