#include "TaskIndicator.h"

#include "platform/LongTask.h"
#include "platform/RunningTasks.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

#include <algorithm>

namespace corvid {

namespace {

// How often a shown bar reads its task's progress.
constexpr std::chrono::milliseconds pollInterval {100};
constexpr int barRange = 1000;

} // namespace

TaskIndicator::TaskIndicator(RunningTasks &tasks, QWidget *parent)
    : QWidget(parent)
    , tasks_(tasks)
    , label_(new QLabel)
    , bar_(new QProgressBar)
    , cancel_(new QToolButton)
{
    setObjectName(QStringLiteral("taskIndicator"));
    label_->setObjectName(QStringLiteral("taskLabel"));
    bar_->setObjectName(QStringLiteral("taskProgress"));
    cancel_->setText(tr("Cancelar"));
    cancel_->setObjectName(QStringLiteral("taskCancel"));
    bar_->setTextVisible(false);
    bar_->setFixedWidth(160);
    fitToText();
    cancel_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    cancel_->setFocusPolicy(Qt::TabFocus);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(label_);
    row->addWidget(bar_);
    row->addWidget(cancel_);

    delay_.setSingleShot(true);
    poll_.setInterval(pollInterval);
    connect(&delay_, &QTimer::timeout, this, [this] {
        if (auto task = waiting_.lock(); task && task == tasks_.latest())
            show(task);
    });
    connect(&poll_, &QTimer::timeout, this, &TaskIndicator::updateProgress);
    connect(cancel_, &QToolButton::clicked, this, [this] {
        if (auto task = shown_.lock()) {
            task->cancel();
            cancel_->setEnabled(false);
        }
    });
    connect(&tasks_, &RunningTasks::changed, this, &TaskIndicator::follow);
    setVisible(false);
    follow();
}

TaskIndicator::~TaskIndicator() = default;

void TaskIndicator::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitToText();
}

void TaskIndicator::fitToText()
{
    // Little taller than a line of the bar's text: the status bar gives up some of its margin
    // for it instead of growing when work shows.
    const int line = fontMetrics().height();
    cancel_->setFixedHeight(line + 4);
    bar_->setFixedHeight(std::max(6, line - 4));
}

void TaskIndicator::setShowDelay(std::chrono::milliseconds delay)
{
    showDelay_ = delay;
}

std::shared_ptr<LongTask> TaskIndicator::shownTask() const
{
    return isHidden() ? nullptr : shown_.lock();
}

void TaskIndicator::follow()
{
    const std::shared_ptr<LongTask> latest = tasks_.latest();
    if (latest && latest == shown_.lock())
        return;
    // The bar is up already: the newer task takes its place without a gap.
    const bool showing = !isHidden();
    delay_.stop();
    poll_.stop();
    shown_.reset();
    waiting_.reset();
    setVisible(false);
    if (!latest)
        return;
    // A task that has already run long enough (an earlier one, back once a newer one ends)
    // shows at once.
    const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - latest->started());
    if (showing || ran >= showDelay_) {
        show(latest);
        return;
    }
    waiting_ = latest;
    delay_.start(showDelay_ - ran);
}

void TaskIndicator::show(const std::shared_ptr<LongTask> &task)
{
    shown_ = task;
    waiting_.reset();
    label_->setText(task->label());
    bar_->setAccessibleName(task->label()); // a screen reader says what the bar measures
    cancel_->setVisible(task->isCancellable());
    cancel_->setEnabled(!task->isCancelled());
    updateProgress();
    setVisible(true);
    poll_.start();
}

void TaskIndicator::updateProgress()
{
    const std::shared_ptr<LongTask> task = shown_.lock();
    if (!task)
        return;
    if (const std::optional<double> fraction = task->fraction()) {
        bar_->setRange(0, barRange);
        bar_->setValue(std::clamp(int(*fraction * barRange), 0, barRange));
    } else {
        bar_->setRange(0, 0); // busy
    }
}

} // namespace corvid
