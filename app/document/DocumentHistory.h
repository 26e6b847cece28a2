// DocumentHistory: a document window's undo stack, which also knows the saved state. The
// document is modified exactly when the stack is not at the index it was last saved (or read)
// at: undoing or redoing back to that index makes it clean again, and the document's content is
// then the saved one, its text included (JSONDocument::returnToSaved), so a save writes the same
// bytes. A history emptied by a mode switch leaves the document as modified as it was.
//
//   DocumentHistory history(document);
//   QObject::connect(&history, &DocumentHistory::modifiedChanged, window,
//       &QWidget::setWindowModified);
//   history.markSaved();                  // the save wrote what the document holds now
//   history.clearKeepingModification();   // a mode switch
//   history.clear();                      // the file read again: empty and clean
//   history.resetClean();                 // modified, with no saved index to return to
//
// modifiedChanged is emitted for each change of isModified() and only then: never for the
// passing clean state that emptying a modified stack goes through.
#pragma once

#include <QUndoStack>

namespace corvid {

class JSONDocument;

class DocumentHistory : public QUndoStack
{
    Q_OBJECT

public:
    // The document must outlive the history.
    explicit DocumentHistory(JSONDocument &document, QObject *parent = nullptr);
    ~DocumentHistory() override;

    bool isModified() const { return modified_; }
    // The current index is the saved one; the document keeps its text as the saved text.
    void markSaved();
    // Empties the history: a clean document stays clean, a modified one stays modified with no
    // index to return to until the next markSaved().
    void clearKeepingModification();

signals:
    void modifiedChanged(bool modified);

private:
    void cleanStateChanged(bool clean);

    JSONDocument &document_;
    bool modified_ = false;
    bool clearing_ = false;
    bool marking_ = false;
};

// What a mode switch does to a window's stack: a DocumentHistory keeps its modification, any
// other stack is emptied and left clean only if it was.
void clearKeepingModification(QUndoStack &stack);

} // namespace corvid
