/*
 * Passes undo and redo on to the editor, doing nothing once either guarded pointer is null or the
 * editor shows another document.
 */
#include "text/TextEditStep.h"

#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTextDocument>

#include <utility>

namespace corvid {

TextEditStep::TextEditStep(QPlainTextEdit *editor) : editor_(editor), document_(editor->document())
{
    setText(QCoreApplication::translate("JSONTextView", "Escritura"));
}

bool TextEditStep::current() const
{
    return editor_ && document_ && editor_->document() == document_;
}

void TextEditStep::redo()
{
    // The flag is set before the other tests, so even a skipped push counts as done.
    if (std::exchange(pushed_, true) && current() && document_->isRedoAvailable())
        editor_->redo();
}

void TextEditStep::undo()
{
    if (current() && document_->isUndoAvailable())
        editor_->undo();
}

} // namespace corvid
