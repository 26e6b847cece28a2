#include "RecoveryKeeper.h"

#include "DocumentWindow.h"
#include "EditorView.h"
#include "document/JSONDocument.h"
#include "platform/Background.h"
#include "platform/FileName.h"
#include "platform/RecoveryStore.h"

#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QUndoStack>
#include <QtConcurrent>

#include <new>

namespace corvid {

RecoveryKeeper::RecoveryKeeper(DocumentWindow &window, std::shared_ptr<RecoverySlot> slot)
    : QObject(&window), window_(window), slot_(std::move(slot))
{
    timer_.setSingleShot(true);
    timer_.setInterval(defaultInterval);
    connect(&timer_, &QTimer::timeout, this, &RecoveryKeeper::writeNow);
    connect(&window.undoStack(), &QUndoStack::indexChanged, this, &RecoveryKeeper::changed);
    connect(&window.editorView(), &EditorView::textEdited, this, &RecoveryKeeper::changed);
    connect(&window.document(), &JSONDocument::contentChanged, this, &RecoveryKeeper::changed);
    // The modified mark, wherever it comes from: a save clears it, a recovery sets it.
    window.installEventFilter(this);
    // The window deletes its view first when it goes: from then on it is half gone (its undo
    // stack still signals as it is cleared), so the keeper lets go of it there.
    connect(&window.editorView(), &QObject::destroyed, this, &RecoveryKeeper::detach);
}

RecoveryKeeper::~RecoveryKeeper()
{
    detach();
}

void RecoveryKeeper::detach()
{
    if (detached_)
        return;
    detached_ = true;
    window_.removeEventFilter(this);
    timer_.stop();
    // Closed without saving, or saved: either way the copy has served.
    remove();
}

bool RecoveryKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (!detached_ && watched == &window_ && event->type() == QEvent::ModifiedChange)
        changed();
    return QObject::eventFilter(watched, event);
}

void RecoveryKeeper::changed()
{
    if (detached_)
        return;
    if (!window_.isModified()) {
        timer_.stop();
        remove();
        return;
    }
    if (writing_)
        changedWhileWriting_ = true;
    else if (!timer_.isActive())
        timer_.start();
}

void RecoveryKeeper::writeNow()
{
    timer_.stop();
    if (detached_)
        return;
    if (!window_.isModified()) {
        remove();
        return;
    }
    if (writing_) {
        changedWhileWriting_ = true;
        return;
    }
    const JSONDocument &document = window_.document();
    RecoveryInfo info {.path = FileName::encode(document.filePath()),
        .name = window_.documentName(),
        .stamp = window_.fileStampText(),
        .time = QDateTime::currentDateTime()};
    const std::uint64_t ticket = slot_->ticket();
    writing_ = true;
    mayHaveCopy_ = true;
    auto finished = [this](bool wrote) {
        writing_ = false;
        // What waits for a copy waits on, past a failed write, for the next one or the end.
        if (wrote)
            held_.reset();
        emit written();
        if (std::exchange(changedWhileWriting_, false) && !detached_ && window_.isModified())
            timer_.start();
    };
    // The GUI thread takes the snapshot only; the bytes are built and written on the worker.
    runInBackground(
        this,
        [slot = slot_, ticket, info = std::move(info), taken = document.contentSnapshot()] {
            try {
                const jsoncore::JSONContent content = taken.content();
                if (auto text = content.sharedText())
                    return slot->write(ticket, info, *text).has_value();
                return slot->write(ticket, info, content.data()).has_value();
            } catch (const std::bad_alloc &) {
                return false; // the previous copy stays
            }
        },
        finished, [finished](std::exception_ptr) { finished(false); });
}

void RecoveryKeeper::remove()
{
    held_.reset(); // saved or closed: nothing to wait for
    if (!std::exchange(mayHaveCopy_, false))
        return;
    // After any write still running (it holds the slot), and never on the GUI thread.
    (void)QtConcurrent::run(
        backgroundPool(), [slot = slot_, ticket = slot_->ticket()] { slot->remove(ticket); });
}

} // namespace corvid
