// DocumentWindow: the window of one document: its JSONDocument, its undo stack, the EditorView
// as content, the toolbar, and the menus "Archivo", "Edición" and "JSON".
//
// The title is the file name with the modified mark. Every change marks the document modified
// (typing, tree edits, reformats, undo and redo), whatever the undo history holds, since a mode
// switch empties it; a save that wrote the latest change makes it clean. Closing a modified
// window asks whether to save it first.
//
// The file is watched: a change on disk reloads an unmodified document and, for a modified one,
// asks before anything is replaced; a save over a file changed on disk since it was read or
// last saved asks first. Dropping .json files on the window opens them.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QFileSystemWatcher;
class QMenu;
class QUndoStack;

namespace corvid {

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
    QUndoStack &undoStack() const { return *undoStack_; }

    // The file name, or "Sin título".
    QString documentName() const;
    bool isModified() const { return isWindowModified(); }
    // A document brought back from a recovery copy: modified from the start, whatever its undo
    // history says, since its file (if it has one) does not hold these bytes.
    void markRecovered();

    // Saves to the file, or asks for one first; `done` learns whether the bytes were written.
    void save(std::function<void(bool saved)> done = {});
    void saveAs(std::function<void(bool saved)> done = {});
    // Closes the window, asking first when it holds unsaved work; `done` learns whether it
    // closed (false when the user cancelled or the save failed).
    void requestClose(std::function<void(bool closed)> done = {});

    // The menu actions by their Spanish text (for tests and the host).
    QAction *newAction() const { return newAction_; }
    QAction *saveAction() const { return saveAction_; }
    QAction *undoAction() const { return undoAction_; }
    QAction *redoAction() const { return redoAction_; }
    QAction *findAction() const { return findAction_; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct FileStamp
    {
        bool exists = false;
        qint64 size = 0;
        qint64 modified = 0; // nanoseconds
        quint64 inode = 0;
        friend bool operator==(const FileStamp &, const FileStamp &) = default;
    };
    static FileStamp stampOf(const QString &path);

    void buildMenus();
    void updateTitle();
    void updateEditActions();
    void markChanged();
    void setClean(quint64 change);
    void write(const QString &path, std::function<void(bool)> done);
    void watch();
    void fileChangedOnDisk();
    void reload();
    void editAction(const char *slot);
    void watchDrops();

    DocumentHost &host_;
    std::unique_ptr<JSONDocument> document_;
    QUndoStack *undoStack_ = nullptr;
    EditorView *view_ = nullptr;
    JSONCommands *commands_ = nullptr;
    QFileSystemWatcher *watcher_ = nullptr;
    QTimer diskChange_;
    std::optional<FileStamp> knownStamp_;
    std::optional<FileStamp> ignoredStamp_; // a version on disk the user chose to keep over
    quint64 changes_ = 0; // counts every change of the document
    bool saving_ = false;
    bool closeConfirmed_ = false;
    bool askingAboutDisk_ = false;
    QAction *newAction_ = nullptr;
    QAction *saveAction_ = nullptr;
    QAction *undoAction_ = nullptr;
    QAction *redoAction_ = nullptr;
    QAction *findAction_ = nullptr;
    QMenu *recentMenu_ = nullptr;
    QPointer<QWidget> droppingOn_;
};

} // namespace corvid
