// RunningTasks: the long tasks one window has running, for its status bar to show the latest
// and cancel it. Starting and finishing are GUI-thread calls; the tasks themselves are shared
// with their jobs (LongTask).
//
//   auto task = tasks.start(tr("Expandiendo…"));
//   runInBackground(this, [task] { … task->token() … },
//       [this, task](auto result) { tasks.finish(task); … }, …);
//   if (auto shown = tasks.latest()) shown->cancel();   // "Cancelar"
#pragma once

#include "LongTask.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

namespace corvid {

class RunningTasks : public QObject
{
    Q_OBJECT

public:
    explicit RunningTasks(QObject *parent = nullptr);
    ~RunningTasks() override;

    // A new task, running from now on, with `stages` parts (LongTask::make).
    std::shared_ptr<LongTask> start(const QString &label, std::size_t stages = 1);
    // A task made (and set up) by the caller, running from now on.
    void add(std::shared_ptr<LongTask> task);
    // The task ended (done, failed or stopped); nothing for one not running.
    void finish(const std::shared_ptr<LongTask> &task);

    bool isEmpty() const { return tasks_.empty(); }
    // The most recently started of the running tasks, or none.
    std::shared_ptr<LongTask> latest() const;
    // Asks every running task to stop (a window that closes).
    void cancelAll();

signals:
    // After each start and finish.
    void changed();

private:
    std::vector<std::shared_ptr<LongTask>> tasks_;
};

} // namespace corvid
