// JSONDocument: the object behind one open file and its window: its content, the window's mode,
// a revision counter views refresh on, and, in text mode, the text editor's live buffer.
//
// Lives on the GUI thread. The three long jobs (bytes to content, content to bytes, the
// conversion of a mode switch) run on workers on copies of values.
//
//   document.applyRead(content);                 // revision 1, mode from the preference
//   document.setMode(EditorMode::text, [](auto error) { ... });
//   auto inverse = document.apply(change.edits);  // tree edit: drops the stale text
#pragma once

#include "EditorMode.h"

#include <jsoncore/JSONContent.h>
#include <jsoncore/TreeEdit.h>

#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

class QUndoStack;

namespace corvid {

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
    // The file name without its last extension, or "Sin título" for a new document.
    QString displayName() const;
    // The live buffer's text in text mode, else the content's text, else "".
    std::string currentText() const;

    // Set by the text editor when it is created; the document does not own it.
    TextBuffer *textBuffer() const { return textBuffer_; }
    void setTextBuffer(TextBuffer *buffer);
    // Set by the window when the user types; cleared when the buffer is committed.
    bool isTextBufferEdited() const { return textBufferEdited_; }
    void setTextBufferEdited(bool edited) { textBufferEdited_ = edited; }

    // The document host's entry points. read() and write() touch no document and run on any
    // thread; applyRead() and snapshot() run on the GUI thread.
    static std::expected<jsoncore::JSONContent, jsoncore::JSONParseError> read(std::string bytes);
    void applyRead(jsoncore::JSONContent content);
    jsoncore::JSONContent snapshot();
    static std::string write(const jsoncore::JSONContent &snapshot);

    // Copies typed text into the content, if there is any.
    void commitTextBuffer();

    // Switches between tree and text form, converting on a worker. `done` gets nothing on
    // success, the parse error when the text does not parse, or JSONParseError::cancelled()
    // when the user typed, or the content changed otherwise, while the conversion ran (what
    // changed is kept; mode and revision stay).
    void setMode(
        EditorMode mode, std::function<void(std::optional<jsoncore::JSONParseError>)> done = {});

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
    jsoncore::JSONContent content_;
    EditorMode mode_ = EditorMode::tree;
    qint64 revision_ = 0;
    TextBuffer *textBuffer_ = nullptr;
    bool textBufferEdited_ = false;
    quint64 contentGeneration_ = 0;
};

} // namespace corvid
