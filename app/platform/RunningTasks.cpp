/*
 * Keeps a window's running tasks in the order they were added and emits changed() when one is
 * added or taken out; cancelling only requests a stop, so a task stays listed until finish()
 * removes it.
 */
#include "RunningTasks.h"

#include <algorithm>
#include <utility>

namespace corvid {

RunningTasks::RunningTasks(QObject *parent) : QObject(parent) { }

RunningTasks::~RunningTasks()
{
    cancelAll();
}

std::shared_ptr<LongTask> RunningTasks::start(const QString &label, std::size_t stages)
{
    auto task = LongTask::make(label, stages);
    add(task);
    return task;
}

void RunningTasks::add(std::shared_ptr<LongTask> task)
{
    tasks_.push_back(std::move(task));
    emit changed();
}

void RunningTasks::finish(const std::shared_ptr<LongTask> &task)
{
    // Matches the pointer, not the label; a second finish() finds nothing and emits nothing.
    const auto found = std::find(tasks_.begin(), tasks_.end(), task);
    if (found == tasks_.end())
        return;
    tasks_.erase(found);
    emit changed();
}

std::shared_ptr<LongTask> RunningTasks::latest() const
{
    return tasks_.empty() ? nullptr : tasks_.back();
}

void RunningTasks::cancelAll()
{
    for (const auto &task : tasks_)
        task->cancel();
}

} // namespace corvid
