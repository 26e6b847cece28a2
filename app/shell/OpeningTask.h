// OpeningTask: a file being opened, shown in the status bar of the document window it was asked
// from (the active one; none when Corvid has no window yet, as at launch) as "Abriendo «name»…"
// with "Cancelar". Cancelled, the file opens in no window: its reading finishes on its worker
// and is dropped.
//
//   OpeningTask opening(path);                  // before the read starts
//   FileReader::readContent(path, this, [opening](auto content) mutable {
//       if (!opening.end()) return;            // cancelled: nothing opens
//       ... });
#pragma once

#include <QPointer>
#include <QString>

#include <memory>

namespace corvid {

class LongTask;
class RunningTasks;

class OpeningTask
{
public:
    explicit OpeningTask(const QString &path);

    // Ends the task; whether the file is still wanted (false once "Cancelar" was pressed).
    bool end();
    bool isCancelled() const;

private:
    std::shared_ptr<LongTask> task_;
    QPointer<RunningTasks> tasks_;
};

} // namespace corvid
