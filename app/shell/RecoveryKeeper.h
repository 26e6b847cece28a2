// RecoveryKeeper: keeps a recovery copy of one window's document while it holds unsaved changes
// (see RecoveryStore), and removes it when the window is saved or closed.
//
//   auto *keeper = new RecoveryKeeper(*window, session->newSlot());  // a child of the window
//   keeper->setInterval(std::chrono::milliseconds(50));                   // tests
//
// A change starts the interval (2 s) unless it is running; when it ends, the document's snapshot
// is taken on the GUI thread in O(1) and its bytes are built and written on a worker. Changes
// during a write start the interval again once it is done. So a copy is written the interval
// after a burst of changes, and at most once per interval while they go on: the copy is never
// older than about two intervals. Becoming unmodified (a save) removes the copy, and so does the
// window going; the removal runs on a worker after any write still under way.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>

namespace corvid {

class DocumentWindow;
class RecoverySlot;

class RecoveryKeeper : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultInterval {2000};

    RecoveryKeeper(DocumentWindow &window, std::shared_ptr<RecoverySlot> slot);
    ~RecoveryKeeper() override;

    void setInterval(std::chrono::milliseconds interval) { timer_.setInterval(interval); }
    // Writes a copy now if the window is modified (a recovered document), without waiting.
    void writeNow();
    // Keeps `held` alive until a copy is written, or the window is saved or closed.
    void holdUntilWritten(std::shared_ptr<void> held) { held_ = std::move(held); }

signals:
    // A copy was written, or failed to be (the previous one then stays).
    void written();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void changed();
    void detach();
    void remove();

    DocumentWindow &window_;
    std::shared_ptr<RecoverySlot> slot_;
    QTimer timer_;
    bool writing_ = false;
    bool changedWhileWriting_ = false;
    bool mayHaveCopy_ = false;
    bool detached_ = false;
    std::shared_ptr<void> held_;
};

} // namespace corvid
