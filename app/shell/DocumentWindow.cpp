/*
 * Ties one JSON document to a top-level window with its menus, undo history, editor view, saving,
 * closing and watch on the file. Edits end in markChanged(), which counts them in changes_;
 * write() and reload() note that count before their asynchronous work and compare it afterwards to
 * see whether something changed meanwhile. knownStamp_ describes the version of the file the
 * document stands for, and save() and the disk watcher compare it with a fresh stampOf(). Prompts
 * do not block, so save, saveAs, write, askToClose and requestClose pass a `done` callback along
 * until the outcome is known.
 */
#include "DocumentWindow.h"

#include "Alert.h"
#include "ClipboardCommands.h"
#include "DocumentHost.h"
#include "EditorModel.h"
#include "EditorView.h"
#include "FileDialogs.h"
#include "JSONCommands.h"
#include "RecentFiles.h"
#include "SymbolIcons.h"
#include "WindowPlacement.h"
#include "document/DocumentHistory.h"
#include "document/JSONDocument.h"
#include "document/Zoom.h"
#include "platform/FileName.h"
#include "platform/FileReader.h"
#include "platform/PreferenceStore.h"
#include "text/TextModeView.h"
#include "tree/TreeFindBar.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStandardPaths>
#include <QUndoStack>
#include <QUrl>

#include <sys/stat.h>

#include <array>
#include <utility>

namespace corvid {

namespace {

// The local files among the URLs being dragged whose names say JSON.
QStringList jsonFiles(const QMimeData *mime)
{
    QStringList files;
    // An empty result means the drag is not for this window: the callers then leave the event as
    // it came.
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls()) {
        const QString path = FileName::fromLocalFileUrl(url);
        if (url.isLocalFile() && isJSONFileName(QFileInfo(path).fileName()))
            files.append(path);
    }
    return files;
}

// A window-modal message with the given buttons; `answer` gets the index of the one clicked. A
// question goes under the application's name; a failure under `title`, which it repeats.
QMessageBox *ask(QWidget *window, QMessageBox::Icon icon, const QString &text,
    const QList<std::pair<QString, QMessageBox::ButtonRole>> &buttons,
    std::function<void(int)> answer, const QString &title = {})
{
    // The box returns at once and deletes itself when it closes. `buttons` must not be empty,
    // because the first one becomes the default.
    QMessageBox *box = title.isEmpty()
        ? new QMessageBox(
            icon, QApplication::applicationDisplayName(), text, QMessageBox::NoButton, window)
        : alertBox(title, text, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Texts carry file names; as plain text, a name with "<b>" in it is shown and not rendered.
    box->setTextFormat(Qt::PlainText);
    QList<QAbstractButton *> made;
    for (const auto &[label, role] : buttons)
        made.append(box->addButton(label, role));
    box->setDefaultButton(qobject_cast<QPushButton *>(made.front()));
    // The index is that of `buttons`, or -1 when none of them was clicked, so callers have to
    // treat an unknown answer like a refusal. With the window as context, no answer is delivered
    // once the window is gone.
    QObject::connect(box, &QMessageBox::finished, window,
        [box, made, answer] { answer(int(made.indexOf(box->clickedButton()))); });
    box->open();
    return box;
}

void tell(QWidget *window, const QString &title, const QString &message)
{
    QMessageBox *box = alertBox(title, message, window);
    box->addButton(QMessageBox::tr("Aceptar"), QMessageBox::AcceptRole);
    box->open();
}

} // namespace

// The order matters: the view takes the history, the commands take the view's model, and
// buildMenus() uses all three. updateEditActions() comes last because it touches actions that
// buildMenus() makes.
DocumentWindow::DocumentWindow(DocumentHost &host, std::unique_ptr<JSONDocument> document)
    : host_(host), document_(std::move(document))
{
    // Closing deletes the window; the host hears of it through destroyed() and takes it off its
    // list.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(applicationIcon());
    setAcceptDrops(true);
    // The host lists a window only in show(), after construction, so an empty list below means
    // that no other window is open.
    resize(defaultSize);
    // As it was last closed on this screen; the first window where it was, too.
    restorePlacement(*this, screenForNewWindow(), host_.windows().isEmpty());

    undoStack_ = new DocumentHistory(*document_, this);
    view_ = new EditorView(*document_, undoStack_, this);
    setCentralWidget(view_);
    addToolBar(Qt::TopToolBarArea, view_->toolBar());
    setUnifiedTitleAndToolBarOnMac(true);
    commands_ = new JSONCommands(this);
    commands_->setModel(&view_->model());
    buildMenus();

    // A stack emptied by a mode switch or a reload is no change of the content.
    connect(undoStack_, &QUndoStack::indexChanged, this, [this] {
        if (undoStack_->count() > 0)
            markChanged();
    });
    connect(undoStack_, &DocumentHistory::modifiedChanged, this, [this](bool modified) {
        setWindowModified(modified);
        emit modificationChanged(modified);
    });
    // Typing that merges into the latest undo step leaves the index where it was, so this signal
    // is what counts it. Counting an edit twice does no harm, since changes_ is only compared for
    // equality.
    connect(view_, &EditorView::textEdited, this, &DocumentWindow::markChanged);
    connect(view_, &EditorView::zoomStepped, this, [this](int direction) {
        zoomTo(direction > 0 ? Zoom::larger(Zoom::stored()) : Zoom::smaller(Zoom::stored()));
    });
    connect(document_.get(), &JSONDocument::modeChanged, this, &DocumentWindow::updateEditActions);
    // The text view's drop area can change with the document area, so the event filter has to move
    // along.
    connect(view_, &EditorView::documentAreaChanged, this, &DocumentWindow::watchDrops);
    watchDrops();

    diskChange_.setSingleShot(true);
    diskChange_.setInterval(150); // one look after a burst of notifications
    connect(&diskChange_, &QTimer::timeout, this, &DocumentWindow::fileChangedOnDisk);
    watcher_ = new QFileSystemWatcher(this);
    // Starting a running timer restarts it: notifications at 0, 100 and 200 ms lead to one look at
    // 350 ms.
    connect(watcher_, &QFileSystemWatcher::fileChanged, &diskChange_, qOverload<>(&QTimer::start));
    connect(
        watcher_, &QFileSystemWatcher::directoryChanged, &diskChange_, qOverload<>(&QTimer::start));
    // An untitled document has no stamp and nothing to watch until write() gives it a path.
    if (!document_->filePath().isEmpty()) {
        knownStamp_ = stampOf(document_->filePath());
        watch();
    }
    updateTitle();
    updateEditActions();
}

// document_ is a member and is destroyed right after this body, while child widgets would be
// deleted only later, by the base class; the view therefore has to be deleted by hand here.
DocumentWindow::~DocumentWindow()
{
    // The stack, a child, is cleared after this window is gone: its last indexChanged must not
    // reach this window.
    undoStack_->disconnect(this);
    // They read the view, whose parts change the focus as they go.
    delete clipboardCommands_;
    clipboardCommands_ = nullptr;
    // The view and its model refer to the document: they go first.
    delete view_;
    view_ = nullptr;
}

QString DocumentWindow::documentName() const
{
    // The path comes first, so a repaired copy loses its "(reparado)" as soon as a save gives it a
    // file of its own.
    const QString path = document_->filePath();
    if (!path.isEmpty())
        return FileName::shown(QFileInfo(path).fileName());
    const QString original = document_->repairedFrom();
    return original.isEmpty() ? tr("Sin título")
                              : tr("%1 (reparado)").arg(FileName::shown(original));
}

void DocumentWindow::buildMenus()
{
    QMenu *file = menuBar()->addMenu(tr("&Archivo"));
    newAction_ = file->addAction(tr("&Nuevo"), this, [this] { host_.newDocument(); });
    newAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    file->addAction(tr("&Abrir…"), this, [this] { host_.showOpenDialog(this); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    recentMenu_ = file->addMenu(tr("Abrir &reciente"));
    connect(recentMenu_, &QMenu::aboutToShow, this, [this] {
        // The recent files are shared by all windows through the host, so the menu is built anew
        // each time it opens.
        recentMenu_->clear();
        const QStringList files = host_.recentFiles().files();
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString &path = files[i];
            const QFileInfo info(path);
            // A "&" in a name is shown, not taken for an access key; the number is the key.
            QString shown = tr("%1 — %2").arg(FileName::shown(info.fileName()),
                FileName::shown(QDir::toNativeSeparators(info.absolutePath())));
            // The access key is the last digit: entry 1 becomes "&1", entry 10 becomes "1&0" and
            // answers to 0.
            QString number = QString::number(i + 1);
            number.insert(number.size() - 1, u'&');
            recentMenu_->addAction(
                number + QStringLiteral(". ") + shown.replace(u'&', QStringLiteral("&&")), this,
                [this, path] { host_.openFiles({path}); });
        }
        if (!files.isEmpty())
            recentMenu_->addSeparator();
        recentMenu_->addAction(tr("&Borrar menú"), this, [this] { host_.recentFiles().clear(); })
            ->setEnabled(!files.isEmpty());
    });
    file->addSeparator();
    saveAction_ = file->addAction(tr("&Guardar"), this, [this] { save(); });
    saveAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    file->addAction(tr("Guardar c&omo…"), this, [this] { saveAs(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    file->addSeparator();
    commands_->addExportItems(file);
    file->addSeparator();
    file->addAction(tr("&Cerrar"), this, [this] { requestClose(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    file->addAction(tr("&Salir"), this, [this] { host_.quit(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu *edit = menuBar()->addMenu(tr("&Edición"));
    // The stack keeps these two actions enabled or disabled by itself, which is why
    // updateEditActions() leaves them out.
    undoAction_ = undoStack_->createUndoAction(this, tr("&Deshacer"));
    undoAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redoAction_ = undoStack_->createRedoAction(this, tr("&Rehacer"));
    redoAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    edit->addAction(undoAction_);
    edit->addAction(redoAction_);
    edit->addSeparator();
    clipboardCommands_ = new ClipboardCommands(this, *view_);
    for (auto item : {ClipboardCommands::Item::cut, ClipboardCommands::Item::copy,
             ClipboardCommands::Item::paste})
        edit->addAction(clipboardCommands_->action(item));
    // The enabling follows the focus and the selection; read once more as the menu opens.
    connect(edit, &QMenu::aboutToShow, clipboardCommands_, &ClipboardCommands::updateEnabled);
    commands_->addCopyPathMenu(edit);
    edit->addSeparator();
    findAction_ = edit->addAction(tr("&Buscar…"), this, [this] {
        // Which area shows depends on the mode, so the view is asked at each use; either pointer
        // may be null.
        if (TextModeView *text = view_->textView())
            text->openFindBar();
        else if (TreeFindBar *bar = view_->treeFindBar())
            bar->open();
    });
    findAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    replaceAction_ = edit->addAction(tr("Ree&mplazar…"), this, [this] {
        if (TextModeView *text = view_->textView())
            text->openReplaceBar();
    });
    replaceAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    findNextAction_ = edit->addAction(tr("Buscar &siguiente"), this, [this] { findAgain(1); });
    findNextAction_->setShortcut(QKeySequence(Qt::Key_F3));
    findPreviousAction_ = edit->addAction(tr("Buscar &anterior"), this, [this] { findAgain(-1); });
    findPreviousAction_->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    edit->addSeparator();
    edit->addAction(tr("Pre&ferencias…"), this, [this] { host_.showSettings(); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));

    // The size of the document area, the same in every window and remembered.
    QMenu *view = menuBar()->addMenu(tr("&Ver"));
    QAction *zoomIn
        = view->addAction(tr("&Ampliar"), this, [this] { zoomTo(Zoom::larger(Zoom::stored())); });
    // Ctrl+= as well: on many layouts "+" needs Shift, and Ctrl+Shift+= is what arrives.
    zoomIn->setShortcuts({QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    view->addAction(tr("&Reducir"), this, [this] { zoomTo(Zoom::smaller(Zoom::stored())); })
        ->setShortcut(QKeySequence::ZoomOut);
    view->addAction(tr("&Tamaño normal"), this, [this] { zoomTo(Zoom::normal); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));

    menuBar()->addMenu(commands_->createMenu(this));

    // F10 opens the first menu, as GNOME and KDE applications do; the arrows go on from there.
    auto *menuKey = new QAction(this);
    menuKey->setShortcut(QKeySequence(Qt::Key_F10));
    connect(menuKey, &QAction::triggered, this, [this] {
        if (!menuBar()->actions().isEmpty())
            menuBar()->setActiveAction(menuBar()->actions().front());
    });
    // The action is in no menu, so its shortcut works only once it is added to the window.
    addAction(menuKey);
}

void DocumentWindow::zoomTo(int percent)
{
    // Stored first, because applyZoom() is given no percentage. Steps start from the stored value
    // too, so all windows stay at one size.
    Zoom::store(preferenceStore(), percent);
    for (DocumentWindow *window : host_.windows())
        window->editorView().applyZoom();
}

void DocumentWindow::updateEditActions()
{
    // Both modes find; replacing is text mode's.
    for (QAction *action : {findAction_, findNextAction_, findPreviousAction_})
        action->setEnabled(true);
    replaceAction_->setEnabled(document_->mode() == EditorMode::text);
}

void DocumentWindow::findAgain(int direction)
{
    // A positive direction searches forward, any other backward. Without a text view or a tree
    // find bar nothing happens.
    if (TextModeView *text = view_->textView()) {
        direction > 0 ? text->findNext() : text->findPrevious();
        return;
    }
    if (TreeFindBar *bar = view_->treeFindBar())
        direction > 0 ? bar->findNext() : bar->findPrevious();
}

void DocumentWindow::updateTitle()
{
    // Qt puts its modified mark where "[*]" stands while setWindowModified(true) holds, and shows
    // nothing there otherwise.
    setWindowTitle(documentName() + QStringLiteral("[*]"));
}

bool DocumentWindow::isModified() const
{
    // The history alone decides this; changes_ says that something changed, not that it is
    // unsaved.
    return undoStack_->isModified();
}

void DocumentWindow::markChanged()
{
    // A counter and not a flag, so that a save or reload under way can tell whether anything came
    // in between. Undo and redo count as well, since they move the index.
    ++changes_;
    // "No guardar" spoke of the work there was, not of what came after.
    closeConfirmed_ = false;
    emit documentChanged();
}

void DocumentWindow::markRecovered(const QByteArray &stamp)
{
    // The text has the form fileStampText() writes: "1,120,5,6,7,8" is an existing file of 120
    // bytes, modified at 5, changed at 6, on device 7 with inode 8. It replaces the stamp the
    // constructor took, so that save() asks if the file is no longer the version the recovered
    // work started from.
    const QList<QByteArray> fields = stamp.split(',');
    std::array<qint64, 6> values {};
    // An empty stamp splits into one field, not six, and so counts as unreadable; the loop also
    // stops at the first field that is no number.
    bool read = fields.size() == qsizetype(values.size());
    for (std::size_t i = 0; read && i < values.size(); ++i)
        values[i] = fields[qsizetype(i)].toLongLong(&read);
    if (read) {
        knownStamp_ = FileStamp {.exists = values[0] != 0,
            .size = values[1],
            .modified = values[2],
            .changed = values[3],
            .device = quint64(values[4]),
            .inode = quint64(values[5])};
    } else if (!document_->filePath().isEmpty()) {
        // No version known: a version no file on disk can match, so that saving asks.
        knownStamp_ = FileStamp {.exists = true, .size = -1};
    }
    // The recovered content has no undo step that would make it modified, so the saved state is
    // taken away instead; markChanged() then announces it like an edit.
    undoStack_->resetClean();
    markChanged();
}

QByteArray DocumentWindow::fileStampText() const
{
    // No stamp gives an empty text, which markRecovered() reads as no known version.
    if (!knownStamp_)
        return {};
    const FileStamp &s = *knownStamp_;
    // The order of the fields must match markRecovered(). Device and inode go through qint64
    // because they are read back with toLongLong(): the largest quint64 is written as "-1" and
    // returns to the same value, where its unsigned form would be out of range.
    return QByteArray::number(int(s.exists)) + ',' + QByteArray::number(s.size) + ','
        + QByteArray::number(s.modified) + ',' + QByteArray::number(s.changed) + ','
        + QByteArray::number(qint64(s.device)) + ',' + QByteArray::number(qint64(s.inode));
}

// `change` is the count write() noted at its start: if that was 7 and changes_ is 8 by now, the
// window stays modified although the file was written.
void DocumentWindow::setClean(quint64 change)
{
    // Only when nothing changed while the bytes were written: typing merged into the latest
    // step changes the content without moving the history.
    if (changes_ == change)
        undoStack_->markSaved();
}

void DocumentWindow::save(std::function<void(bool)> done)
{
    // An untitled document has no place to go yet, so the dialog takes over and inherits `done`.
    if (document_->filePath().isEmpty())
        return saveAs(std::move(done));
    const QString path = document_->filePath();
    const FileStamp now = stampOf(path);
    // A file that has vanished is written without a question, since no other version would be
    // lost.
    if (knownStamp_ && knownStamp_->exists && now.exists && now != *knownStamp_) {
        ask(this, QMessageBox::Warning,
            tr("«%1» ha cambiado en el disco desde que se abrió o se guardó por última vez. "
               "¿Guardar de todos modos y sustituirlo?")
                .arg(documentName()),
            {{tr("Guardar"), QMessageBox::AcceptRole}, {tr("Cancelar"), QMessageBox::RejectRole}},
            [this, path, done](int answer) {
                // Anything but "Guardar" ends as not saved, a dismissed prompt included, so a
                // close that is waiting stops.
                if (answer == 0)
                    write(path, done);
                else if (done)
                    done(false);
            });
        return;
    }
    write(path, std::move(done));
}

void DocumentWindow::saveAs(std::function<void(bool)> done)
{
    const QString path = document_->filePath();
    // An untitled document proposes its display name with ".json"; one with a file proposes that
    // file's own folder and name.
    auto *dialog = path.isEmpty()
        ? jsonFileDialog(this, tr("Guardar como…"), QFileDialog::AcceptSave, {},
            document_->displayName() + QStringLiteral(".json"))
        : jsonFileDialog(this, tr("Guardar como…"), QFileDialog::AcceptSave,
            QFileInfo(path).absolutePath(), QFileInfo(path).fileName());
    // finished() and not accepted(), so that a cancelled dialog reports too; a close waiting in
    // askToClose() would otherwise never get its answer.
    connect(dialog, &QFileDialog::finished, this, [this, dialog, done](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result != QDialog::Accepted || files.isEmpty()) {
            if (done)
                done(false);
            return;
        }
        write(files.front(), done);
    });
    dialog->open();
}

void DocumentWindow::write(const QString &path, std::function<void(bool)> done)
{
    // One write at a time: a second request is not queued, it reports failure at once.
    if (saving_) {
        if (done)
            done(false);
        return;
    }
    saving_ = true;
    // Noted before the write starts, so that edits made while it runs are noticed in setClean().
    const quint64 change = changes_;
    RunningTasks &tasks = view_->model().tasks();
    auto task = tasks.start(tr("Guardando…"));
    const auto saved = [this, path, change, done, task](std::expected<void, FileError> result) {
        // Cleared on every outcome and before any prompt, or the "Guardar como…" offered below
        // would be turned away by the check above.
        saving_ = false;
        view_->model().tasks().finish(task);
        // "Cancelar" before the file was touched: still unsaved, nothing to say.
        if (!result && result.error().cancelled) {
            if (done)
                done(false);
            return;
        }
        if (!result) {
            // The work is still unsaved; another place (a writable folder, another disk) may
            // take it.
            ask(
                this, QMessageBox::Warning, result.error().message,
                {{QMessageBox::tr("Aceptar"), QMessageBox::AcceptRole},
                    {tr("Guardar como…"), QMessageBox::ActionRole}},
                [this, done](int answer) {
                    // The same `done` goes on to the new attempt, so a close waiting for this save
                    // follows the result of the second one.
                    if (answer == 1)
                        saveAs(done);
                    else if (done)
                        done(false);
                },
                tr("No se pudo guardar"));
            return;
        }
        // True after saving under another name and for a document that had none; a plain save
        // keeps path, title and schema as they are.
        if (QFileInfo(path).absoluteFilePath()
            != QFileInfo(document_->filePath()).absoluteFilePath()) {
            document_->setFilePath(QFileInfo(path).absoluteFilePath());
            updateTitle();
            // Another file: its own association, or its "$schema" from its own folder.
            view_->model().checkSchema();
            commands_->updateEnabled();
        }
        // Taken after the write, so that the notification our own save causes finds an equal stamp
        // and no reload follows. watch() then picks up the file again if the save replaced it.
        knownStamp_ = stampOf(path);
        watch();
        host_.recentFiles().add(path);
        setClean(change);
        // Last, because a waiting close runs from here and should find the path, stamp and saved
        // mark already settled.
        if (done)
            done(true);
    };
    document_->save(path, saved, task);
}

bool DocumentWindow::mayClose() const
{
    // closeConfirmed_ lets a window with unsaved work go after "No guardar"; the next edit
    // withdraws it.
    return closeConfirmed_ || !isModified();
}

void DocumentWindow::askToClose(std::function<void(bool)> done)
{
    if (mayClose()) {
        if (done)
            done(true);
        return;
    }
    // Asked again while the question shows ("Salir" after "Cerrar"): one prompt answers both.
    const bool asking = !closeWaiters_.empty();
    closeWaiters_.push_back(std::move(done));
    if (asking)
        return;
    auto answered = [this](bool mayClose) {
        // Set before the waiters run, since one of them may call close(), and closeEvent() checks
        // mayClose() again.
        closeConfirmed_ = mayClose;
        // The list is emptied before the first call, so a waiter that asks again opens a new
        // question and does not alter the list being walked.
        for (const auto &waiter : std::exchange(closeWaiters_, {})) {
            if (waiter)
                waiter(mayClose);
        }
    };
    ask(this, QMessageBox::Warning, tr("¿Guardar los cambios de «%1»?").arg(documentName()),
        {{tr("Guardar"), QMessageBox::AcceptRole}, {tr("No guardar"), QMessageBox::DestructiveRole},
            {tr("Cancelar"), QMessageBox::RejectRole}},
        [this, answered](int answer) {
            // With "Guardar" the waiters stay until the save ends, and a failed or cancelled save
            // keeps the window open. Of the other answers only 1, "No guardar", allows closing;
            // "Cancelar" (2) and no button (-1) do not.
            if (answer == 0)
                save(answered);
            else
                answered(answer == 1);
        });
}

void DocumentWindow::forgetCloseAnswer()
{
    // The host calls this when a quit is cancelled at some window: a "No guardar" given earlier in
    // that quit must not let this one close silently later.
    closeConfirmed_ = false;
}

void DocumentWindow::requestClose(std::function<void(bool)> done)
{
    askToClose([this, done](bool mayClose) {
        if (mayClose) {
            // askToClose() answers an unmodified window directly, without setting this.
            closeConfirmed_ = true;
            // Deletion is left to the event loop, so `done` can still be called after the window
            // has closed.
            close();
        }
        if (done)
            done(mayClose);
    });
}

void DocumentWindow::closeEvent(QCloseEvent *event)
{
    // A window with unsaved work passes here twice: first the event is refused and the question
    // opens, then, after consent, requestClose() calls close() again and mayClose() holds.
    if (mayClose()) {
        // Only a close that goes through is remembered, while the window still has its geometry.
        rememberPlacement(*this);
        QMainWindow::closeEvent(event);
        return;
    }
    event->ignore();
    requestClose();
}

void DocumentWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // Without a JSON file the event is not accepted here, so the window offers itself for nothing
    // it could not open.
    if (!jsonFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void DocumentWindow::dropEvent(QDropEvent *event)
{
    const QStringList files = jsonFiles(event->mimeData());
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    host_.openFiles(files);
}

void DocumentWindow::watchDrops()
{
    // The text view takes drops itself, as text; .json files dropped on it open instead.
    if (droppingOn_)
        droppingOn_->removeEventFilter(this);
    // Null when there is no text view; eventFilter() then matches nothing, and drops reach the
    // window by the usual way.
    droppingOn_ = view_->textView() ? view_->textView()->dropArea() : nullptr;
    if (droppingOn_)
        droppingOn_->installEventFilter(this);
}

bool DocumentWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == droppingOn_) {
        // Moves are taken as well as the enter, or the text view would judge them by itself as the
        // pointer crosses it.
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both types.
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (!jsonFiles(drag->mimeData()).isEmpty()) {
                drag->acceptProposedAction();
                // True keeps the event from the text view; dragged text and other files fall
                // through and stay the view's own.
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            if (!jsonFiles(drop->mimeData()).isEmpty()) {
                dropEvent(drop);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

DocumentWindow::FileStamp DocumentWindow::stampOf(const QString &path)
{
    struct stat info
    { };
    // stat() follows symbolic links, so the stamp is that of the file behind the name. A file that
    // cannot be reached gives a default stamp, which callers recognise by `exists`.
    if (::stat(FileName::encode(path).constData(), &info) != 0)
        return {};
    // Times are in nanoseconds: 5 s and 20 ns give 5'000'000'020. The change time and inode also
    // tell apart versions with equal size and modification time, such as a file put in place by a
    // rename.
    return FileStamp {.exists = true,
        .size = qint64(info.st_size),
        .modified = qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
        .changed = qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec,
        .device = quint64(info.st_dev),
        .inode = quint64(info.st_ino)};
}

void DocumentWindow::watch()
{
    const QString path = document_->filePath();
    if (path.isEmpty())
        return;
    // A file replaced by a rename (as every atomic save does) drops out of the watch list; its
    // folder tells when it comes back.
    const QString folder = QFileInfo(path).absolutePath();
    const QStringList watched = watcher_->files() + watcher_->directories();
    // After a save under another name, the former file and folder are still watched and are
    // dropped here.
    for (const QString &entry : watched) {
        if (entry != path && entry != folder)
            watcher_->removePath(entry);
    }
    // A missing file cannot be watched; the folder's notification leads back here once it exists.
    if (!watcher_->files().contains(path) && QFileInfo::exists(path))
        watcher_->addPath(path);
    if (!watcher_->directories().contains(folder))
        watcher_->addPath(folder);
}

void DocumentWindow::fileChangedOnDisk()
{
    // First of all, because a file replaced by a rename is no longer watched, and later changes to
    // it would go unnoticed.
    watch();
    const QString path = document_->filePath();
    // While our own save runs the stamp is about to change anyway, and while the question shows a
    // second one must not open over it.
    if (path.isEmpty() || saving_ || askingAboutDisk_)
        return;
    // The folder also reports changes to its other files; comparing stamps filters those out.
    const FileStamp now = stampOf(path);
    // A deleted file leaves the document as it is; the next save writes it again.
    if (!now.exists || (knownStamp_ && now == *knownStamp_)
        || (ignoredStamp_ && now == *ignoredStamp_))
        return;
    // Nothing of the user's would be lost, so the new content is loaded without a question.
    if (!isModified()) {
        reload();
        return;
    }
    askingAboutDisk_ = true;
    ask(this, QMessageBox::Warning,
        tr("«%1» ha cambiado en el disco. ¿Volver a cargarlo y descartar los cambios de esta "
           "ventana?")
            .arg(documentName()),
        {{tr("Mantener mis cambios"), QMessageBox::RejectRole},
            {tr("Volver a cargar"), QMessageBox::DestructiveRole}},
        [this, now](int answer) {
            askingAboutDisk_ = false;
            if (answer == 1) {
                reload();
                return;
            }
            // Not asked again for this version of the file; saving over it still asks.
            ignoredStamp_ = now;
        });
}

void DocumentWindow::reload()
{
    const QString path = document_->filePath();
    // Taken before the read: if the file changes during it, the stamp is older than the file, and
    // the next look sees a difference instead of missing it.
    const FileStamp stamp = stampOf(path);
    const quint64 change = changes_;
    // A modified window gets here after the user chose "Volver a cargar", so the consent to lose
    // edits is already given.
    const bool discarding = isModified();
    FileReader::readContent(path, this,
        [this, stamp, change, discarding](std::expected<jsoncore::JSONContent, FileError> content) {
            if (!content) {
                // The document, its history and its stamps stay as they were.
                tell(this, tr("No se pudo volver a cargar"), content.error().message);
                return;
            }
            // Typed while the file was being read: nothing is replaced without asking.
            if (changes_ != change && !discarding) {
                // With the count at 4 when the read began and 5 now, the content just read is
                // dropped. knownStamp_ is still the old one, so this call finds the difference
                // again and asks if the window is modified.
                fileChangedOnDisk();
                return;
            }
            knownStamp_ = stamp;
            ignoredStamp_.reset();
            // The old steps describe content that is about to go. The constructor's handler
            // ignores the signal of an emptied stack, so this does not count as an edit.
            undoStack_->clear();
            document_->applyRead(std::move(*content));
            // Counted by hand for that reason: a save that began before the reload must not mark
            // the new content as what it wrote.
            ++changes_;
            // Emptied by a mode switch, the stack may have had no saved step to clear to.
            undoStack_->markSaved();
        });
}

} // namespace corvid
