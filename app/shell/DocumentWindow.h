// DocumentWindow: the window of one document: its JSONDocument, its undo stack, the EditorView
// as content, the toolbar, and the menus "Archivo", "Edición" and "JSON".
//
// The title is the file name with the modified mark. The document is modified exactly when its
// undo history is not at the step it was last saved or read at (DocumentHistory): undoing back
// to that step makes it clean again, and "Guardar" there writes the very bytes saved. A mode
// switch, which empties the history, leaves it as modified as it was; a save that wrote the
// latest change makes it clean. Closing a modified window asks whether to save it first.
//
// The file is watched: a change on disk reloads an unmodified document and, for a modified one,
// asks before anything is replaced; a save over a file changed on disk since it was read or
// last saved asks first. A save that fails offers "Guardar como…". Dropping .json files on the
// window opens them.
//
// Every menu and item has an access key, and F10 opens the first menu. "Cortar", "Copiar" and
// "Pegar" are ClipboardCommands: they act on the focused field, the text or the selected node.
#pragma once

#include "document/DocumentHistory.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QFileSystemWatcher;
class QMenu;

namespace corvid {

class ClipboardCommands;
class DocumentHost;
class EditorView;
class JSONCommands;
class JSONDocument;

class DocumentWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr QSize defaultSize {860, 760};

    // Takes the document; an empty file path is a new, untitled document.
    DocumentWindow(DocumentHost &host, std::unique_ptr<JSONDocument> document);
    ~DocumentWindow() override;

    JSONDocument &document() const { return *document_; }
    EditorView &editorView() const { return *view_; }
    JSONCommands &commands() const { return *commands_; }
    DocumentHistory &undoStack() const { return *undoStack_; }

    // The file name, "Sin título", or "nombre (reparado)" for a repaired copy; a file's name
    // shown isolated (FileName::shown).
    QString documentName() const;
    // Unsaved work; modificationChanged announces each change of it.
    bool isModified() const;
    // A document brought back from a recovery copy: modified from the start, whatever its undo
    // history says, since its file (if it has one) does not hold these bytes. `stamp` is the
    // version of the file the lost window knew (fileStampText): a file changed since then, or
    // with no version recorded, asks before "Guardar" replaces it.
    void markRecovered(const QByteArray &stamp);
    // The version of the file this window last read or saved, as text for a recovery copy;
    // empty when there is none.
    QByteArray fileStampText() const;

    // Saves to the file, or asks for one first; `done` learns whether the bytes were written.
    void save(std::function<void(bool saved)> done = {});
    void saveAs(std::function<void(bool saved)> done = {});
    // Closes the window, asking first when it holds unsaved work; `done` learns whether it
    // closed (false when the user cancelled or the save failed).
    void requestClose(std::function<void(bool closed)> done = {});
    // Asks, as requestClose does, but leaves the window open: `done` learns whether it may close
    // ("Guardar" and the save went well, or "No guardar"). The answer holds until the document
    // changes again or forgetCloseAnswer(); meanwhile mayClose() is true and closing asks nothing.
    void askToClose(std::function<void(bool mayClose)> done);
    bool mayClose() const;
    void forgetCloseAnswer();

    // The menu actions by their Spanish text (for tests and the host).
    QAction *newAction() const { return newAction_; }
    QAction *saveAction() const { return saveAction_; }
    QAction *undoAction() const { return undoAction_; }
    QAction *redoAction() const { return redoAction_; }
    QAction *findAction() const { return findAction_; }
    QAction *replaceAction() const { return replaceAction_; }
    // "Buscar siguiente" (F3) and "Buscar anterior" (Shift+F3): the last search again.
    QAction *findNextAction() const { return findNextAction_; }
    QAction *findPreviousAction() const { return findPreviousAction_; }
    // "Cortar", "Copiar" and "Pegar".
    ClipboardCommands &clipboardCommands() const { return *clipboardCommands_; }

signals:
    void modificationChanged(bool modified);
    // After each change of the document's content (typing, a tree edit, a reformat, an undo or
    // redo), once or more.
    void documentChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Every window's document area at `percent`, stored for the next windows.
    void zoomTo(int percent);
    // A file's version on disk: a write changes the status change time even when it keeps the
    // size and puts the modification time back, and no user can set that time back.
    struct FileStamp
    {
        bool exists = false;
        qint64 size = 0;
        qint64 modified = 0; // nanoseconds
        qint64 changed = 0; // nanoseconds
        quint64 device = 0;
        quint64 inode = 0;
        friend bool operator==(const FileStamp &, const FileStamp &) = default;
    };
    static FileStamp stampOf(const QString &path);

    void buildMenus();
    void updateTitle();
    void updateEditActions();
    // F3 (1) and Shift+F3 (-1), with the find bar open or closed.
    void findAgain(int direction);
    void markChanged();
    void setClean(quint64 change);
    void write(const QString &path, std::function<void(bool)> done);
    void watch();
    void fileChangedOnDisk();
    void reload();
    void watchDrops();

    DocumentHost &host_;
    std::unique_ptr<JSONDocument> document_;
    DocumentHistory *undoStack_ = nullptr;
    EditorView *view_ = nullptr;
    JSONCommands *commands_ = nullptr;
    ClipboardCommands *clipboardCommands_ = nullptr;
    QFileSystemWatcher *watcher_ = nullptr;
    QTimer diskChange_;
    std::optional<FileStamp> knownStamp_;
    std::optional<FileStamp> ignoredStamp_; // a version on disk the user chose to keep over
    quint64 changes_ = 0; // counts every change of the document, for a save to tell it is stale
    bool saving_ = false;
    bool closeConfirmed_ = false;
    std::vector<std::function<void(bool)>> closeWaiters_; // while the close prompt shows
    bool askingAboutDisk_ = false;
    QAction *newAction_ = nullptr;
    QAction *saveAction_ = nullptr;
    QAction *undoAction_ = nullptr;
    QAction *redoAction_ = nullptr;
    QAction *findAction_ = nullptr;
    QAction *replaceAction_ = nullptr;
    QAction *findNextAction_ = nullptr;
    QAction *findPreviousAction_ = nullptr;
    QMenu *recentMenu_ = nullptr;
    QPointer<QWidget> droppingOn_;
};

} // namespace corvid
