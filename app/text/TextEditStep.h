// TextEditStep: one step of the text editor's own undo history, as it appears in the window's.
//
// The QTextDocument records typing exactly (text, line ends kept in block formats, merging of
// consecutive keys) and its reformats too. The window's QUndoStack holds one TextEditStep per
// step the document records from the user, and a "Formato" command per reformat, in the order
// they happened; undoing either steps the document's history back once, so both histories stay
// in line and undo returns the exact earlier text.
//
//   stack->push(new TextEditStep(view));   // after the view's document recorded a typing step
#pragma once

#include <QPointer>
#include <QUndoCommand>

class QPlainTextEdit;
class QTextDocument;

namespace corvid {

class TextEditStep final : public QUndoCommand
{
public:
    // Steps the editor's current document, through the editor so the caret follows the change;
    // nothing once the editor shows another document.
    explicit TextEditStep(QPlainTextEdit *editor);

    // The first redo is the push, after the document already made the change.
    void redo() override;
    void undo() override;

private:
    bool current() const;

    QPointer<QPlainTextEdit> editor_;
    QPointer<QTextDocument> document_;
    bool pushed_ = false;
};

} // namespace corvid
