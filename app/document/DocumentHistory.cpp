#include "DocumentHistory.h"

#include "JSONDocument.h"

namespace corvid {

DocumentHistory::DocumentHistory(JSONDocument &document, QObject *parent)
    : QUndoStack(parent), document_(document)
{
    connect(this, &QUndoStack::cleanChanged, this, &DocumentHistory::cleanStateChanged);
}

DocumentHistory::~DocumentHistory()
{
    // QUndoStack's destructor clears the stack, emitting cleanChanged once this part is gone.
    disconnect(this, &QUndoStack::cleanChanged, this, &DocumentHistory::cleanStateChanged);
}

void DocumentHistory::markSaved()
{
    // The document first: the clean state reached by a save must not give it an older text.
    document_.markSaved();
    marking_ = true;
    setClean();
    marking_ = false;
}

void DocumentHistory::clearKeepingModification()
{
    if (!modified_) {
        clear();
        return;
    }
    // clear() marks the empty stack clean on its way; the document is modified all along.
    clearing_ = true;
    clear();
    resetClean();
    clearing_ = false;
}

void DocumentHistory::cleanStateChanged(bool clean)
{
    if (clearing_)
        return;
    // Stepped back or forward onto the saved index (an emptied stack has nothing to step over).
    if (clean && !marking_ && count() > 0)
        document_.returnToSaved();
    if (modified_ == !clean)
        return;
    modified_ = !clean;
    emit modifiedChanged(modified_);
}

void clearKeepingModification(QUndoStack &stack)
{
    if (auto *history = qobject_cast<DocumentHistory *>(&stack)) {
        history->clearKeepingModification();
        return;
    }
    const bool clean = stack.isClean();
    stack.clear();
    if (!clean)
        stack.resetClean();
}

} // namespace corvid
