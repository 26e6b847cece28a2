// JSONDocument: the object behind one open file and its window: its content, the window's mode,
// a revision counter views refresh on, and, in text mode, the text editor's live buffer.
//
// Lives on the GUI thread, which never copies or parses the text: the long jobs (bytes to
// content, a save, the conversion of a mode switch, a validation) run on workers, on copies of
// values and on images of the typed text (ContentSnapshot), and what a job built is installed
// only when nothing changed while it ran: typing meanwhile is never lost or overwritten.
//
//   document.applyRead(content);                 // revision 1, mode from the preference
//   document.setMode(EditorMode::text, [](auto error) { ... });
//   document.save(path, [](auto result) { ... }); // the typed text written on a worker
//   auto inverse = document.apply(change.edits);  // tree edit: drops the stale text
#pragma once

#include "ContentSnapshot.h"
#include "EditorMode.h"
#include "TextImage.h"
#include "platform/FileError.h"

#include <jsoncore/JSONContent.h>
#include <jsoncore/TreeEdit.h>

#include <QObject>
#include <QString>

#include <cstddef>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QUndoStack;

namespace corvid {

class LongTask;
class TextBuffer;

class JSONDocument : public QObject
{
    Q_OBJECT

public:
    // An empty path is a new document that has never been saved.
    explicit JSONDocument(QString filePath = {}, QObject *parent = nullptr);
    ~JSONDocument() override;

    const jsoncore::JSONContent &content() const { return content_; }
    EditorMode mode() const { return mode_; }
    qint64 revision() const { return revision_; }
    // Counts every change of the content, one per contentChanged: a job that started on a copy
    // compares it when it ends to tell it went stale, instead of counting changes itself.
    quint64 contentGeneration() const { return contentGeneration_; }

    QString filePath() const { return filePath_; }
    void setFilePath(const QString &path);
    // The file name without its last extension; for a new document "Sin título", or for the
    // repaired copy of a file "nombre (reparado)".
    QString displayName() const;
    // For a new document made from a file that was not UTF-8: that file's displayName().
    QString repairedFrom() const { return repairedFrom_; }
    void setRepairedFrom(const QString &name) { repairedFrom_ = name; }
    // The live buffer's text in text mode, else the content's text, else "": a copy, on the
    // calling thread. A job reads currentImage() on its worker instead.
    std::string currentText() const;
    // The same text as an image: O(1) when the buffer's image is, and for the content's text.
    TextImagePtr currentImage() const;

    // Set by the text editor when it is created; the document does not own it.
    TextBuffer *textBuffer() const { return textBuffer_; }
    void setTextBuffer(TextBuffer *buffer);
    // Set by the window when the user types; cleared when the buffer is committed. Each time
    // it is set counts as typing, which makes every snapshot taken before it stale.
    bool isTextBufferEdited() const { return textBufferEdited_; }
    void setTextBufferEdited(bool edited);

    // The document host's entry points. read() and write() touch no document and run on any
    // thread; applyRead() and snapshot() run on the GUI thread.
    static std::expected<jsoncore::JSONContent, jsoncore::JSONParseError> read(std::string bytes);
    void applyRead(jsoncore::JSONContent content);
    static std::string write(const jsoncore::JSONContent &snapshot);

    // The content and the typed text as they stand, in O(1), for a job to commit on its worker.
    ContentSnapshot contentSnapshot() const;
    // Unless the content changed otherwise since the snapshot, makes `committed` (its content(),
    // built by the job) the content, and the buffer unedited unless typed into since. Returns
    // whether the snapshot was current (no change, no typing since), for the job to install its
    // own result only then.
    bool installCommit(const ContentSnapshot::Stamp &taken, jsoncore::JSONContent committed);

    // The saved state. markSaved(): what the document holds now is what its file holds (a save
    // wrote it; a read marks it too). returnToSaved(): the document is back at that state, its
    // undo history stepped back to it; a tree whose edits dropped the text gets the saved text
    // again, so that a save writes the very bytes saved (a byte order mark, CR LF) and text mode
    // shows them. Only the text is kept, not the tree: a first edit copies no table.
    void markSaved();
    void returnToSaved();

    // Writes the content, the typed text included, to `path` on a worker (see AtomicSave), and
    // commits that text when nothing changed meanwhile. `done` runs on this document's thread,
    // and not at all once it is gone; the write completes anyway. With a task, a tree without
    // its text is written out polling its token and reporting to its stage; stopped before the
    // file is touched, `done` gets FileError::cancellation() and nothing changes.
    void save(const QString &path, std::function<void(std::expected<void, FileError>)> done,
        std::shared_ptr<LongTask> task = {});

    // The synchronous forms, for callers that cannot wait (tests): they read the typed text's
    // bytes on the calling thread. commitTextBuffer() copies typed text into the content, if
    // there is any; snapshot() commits and returns the content.
    void commitTextBuffer();
    jsoncore::JSONContent snapshot();

    // Switches between tree and text form, converting on a worker. `done` gets nothing on
    // success, the parse error when the text does not parse, or JSONParseError::cancelled()
    // when the user typed, or the content changed otherwise, while the conversion ran (what
    // changed is kept; mode and revision stay). When the conversion throws (out of memory),
    // nothing changes and `failed` gets what it threw instead; without `failed`, `done` gets
    // the cancellation. With a task, the conversion polls its token (stopped, `done` gets the
    // cancellation and nothing changes) and reports to its one stage.
    void setMode(EditorMode mode,
        std::function<void(std::optional<jsoncore::JSONParseError>)> done = {},
        std::function<void(std::exception_ptr)> failed = {}, std::shared_ptr<LongTask> task = {});
    // The user's place, carried across a switch (see jsoncore::TextPlace): to tree, the caret's
    // byte offset in the text as it stands; to text, the selected node.
    struct Place
    {
        std::optional<std::size_t> offset;
        std::optional<jsoncore::NodeID> node;
    };
    // The same switch, whose `done` also gets the place in the new form on success: the
    // innermost node whose text holds the offset, found beside the parse; or where the node's
    // text begins, reported by the serializer when the switch writes the tree. To a text kept
    // from before the offset is none: finding the node in it (jsoncore::TextPlace, from the
    // tree's own texts or by a walk) is left to the caller, so that the switch never waits for
    // it and the text view can be built meanwhile.
    void setMode(EditorMode mode, Place from,
        std::function<void(std::optional<jsoncore::JSONParseError>, Place)> done,
        std::function<void(std::exception_ptr)> failed = {}, std::shared_ptr<LongTask> task = {});

    // Tree editing: applies the edits to the content's tree, drops the text, returns the inverse.
    std::vector<jsoncore::TreeEdit> apply(std::span<const jsoncore::TreeEdit> edits);
    // The in-place path of the editing operations: `mutation` runs on the content's tree and
    // reports whether it changed it (then the text is dropped). One content change either way.
    bool editTree(const std::function<bool(jsoncore::JSONTree &)> &mutation);
    // Replaces the whole content (a reformat), as one undo step "Formato" on `undo` if given.
    void replaceContent(jsoncore::JSONContent content, QUndoStack *undo);
    // What undoing or redoing that step does: the same replacement, registering nothing, with
    // the text buffer stepped through its own history where it keeps one.
    enum class Step { undo, redo };
    void restoreContent(jsoncore::JSONContent content, Step step);

signals:
    void contentChanged();
    void modeChanged(corvid::EditorMode mode);
    void revisionChanged(qint64 revision);

private:
    void setContent(jsoncore::JSONContent content);
    void installContent(jsoncore::JSONContent content, std::optional<Step> step);
    void setModeValue(EditorMode mode);
    void bumpRevision();

    QString filePath_;
    QString repairedFrom_;
    jsoncore::JSONContent content_;
    EditorMode mode_ = EditorMode::tree;
    qint64 revision_ = 0;
    TextBuffer *textBuffer_ = nullptr;
    bool textBufferEdited_ = false;
    quint64 typing_ = 0;
    quint64 contentGeneration_ = 0;
    std::shared_ptr<const std::string> savedText_;
};

} // namespace corvid
