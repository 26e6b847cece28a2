// TaskIndicator: the status bar's view of a window's long work. Once the latest running task has
// run for showDelay() (300 ms), it shows the task's label, a progress bar (determinate when the
// task knows its size, else busy) and "Cancelar", which stops that task; it hides when no task
// runs. Short work never shows it, so quick commands do not flicker; while it is up, a newer
// task takes its place at once.
//
//   auto *indicator = new TaskIndicator(model.tasks(), statusBar);
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>

class QLabel;
class QProgressBar;
class QToolButton;

namespace corvid {

class LongTask;
class RunningTasks;

class TaskIndicator : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultShowDelay {300};

    // The tasks must outlive the indicator.
    explicit TaskIndicator(RunningTasks &tasks, QWidget *parent = nullptr);
    ~TaskIndicator() override;

    std::chrono::milliseconds showDelay() const { return showDelay_; }
    void setShowDelay(std::chrono::milliseconds delay);

    // The task shown, or none while hidden.
    std::shared_ptr<LongTask> shownTask() const;
    QLabel *label() const { return label_; }
    QProgressBar *progressBar() const { return bar_; }
    QToolButton *cancelButton() const { return cancel_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void fitToText();
    void follow();
    void show(const std::shared_ptr<LongTask> &task);
    void updateProgress();

    RunningTasks &tasks_;
    QLabel *label_;
    QProgressBar *bar_;
    QToolButton *cancel_;
    QTimer delay_;
    QTimer poll_;
    std::weak_ptr<LongTask> waiting_;
    std::weak_ptr<LongTask> shown_;
    std::chrono::milliseconds showDelay_ = defaultShowDelay;
};

} // namespace corvid
