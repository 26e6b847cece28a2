// LongTask: one piece of long work a window runs on a worker, as its status bar shows it: what it
// does, how far it has got, and the stop the user asks for with "Cancelar". The job and the window
// share it: the job polls token() and moves its stages on, the window reads fraction() and calls
// cancel(). A stopped job leaves what it would have changed as it was.
//
//   auto task = LongTask::make(tr("Embelleciendo…"), 2);          // a parse, then a writing
//   runInBackground(this, [task, copy, style] {
//       return copy.reformatted(style, task->token(), &task->stage(0), &task->stage(1)); }, …);
//   bar->setValue(task->fraction().value_or(0));                   // GUI thread
#pragma once

#include <jsoncore/WorkProgress.h>

#include <QString>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>

namespace corvid {

class LongTask
{
public:
    // `stages` parts of equal weight, in the order the job does them.
    static std::shared_ptr<LongTask> make(QString label, std::size_t stages = 1);

    LongTask(QString label, std::size_t stages);
    LongTask(const LongTask &) = delete;
    LongTask &operator=(const LongTask &) = delete;

    const QString &label() const { return label_; }
    // When it was made, which is when it started.
    std::chrono::steady_clock::time_point started() const { return started_; }

    // Work that cannot stop (a text view building its store) still shows, without "Cancelar".
    bool isCancellable() const { return cancellable_; }
    void setCancellable(bool cancellable) { cancellable_ = cancellable; }

    std::stop_token token() const { return stop_.get_token(); }
    void cancel() { stop_.request_stop(); }
    bool isCancelled() const { return stop_.stop_requested(); }

    // Where the job reports stage `index` (below the count it was made with).
    jsoncore::WorkProgress &stage(std::size_t index);
    std::size_t stageCount() const { return stageCount_; }
    // The share of the work done, each stage counting equally: none while no stage knows its
    // size (an indeterminate bar). A stage not begun counts as nothing done, or as all done
    // once a later one has begun (the job skipped it).
    std::optional<double> fraction() const;

private:
    QString label_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::stop_source stop_;
    bool cancellable_ = true;
    std::size_t stageCount_;
    std::unique_ptr<jsoncore::WorkProgress[]> stages_;
};

} // namespace corvid
