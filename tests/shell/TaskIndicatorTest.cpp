// TaskIndicator: shown only for work that lasts, with its label, a bar that is determinate when
// the task knows its size, and "Cancelar" that stops the task shown.
#include "shell/TaskIndicator.h"

#include "platform/LongTask.h"
#include "platform/RunningTasks.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>

#include <chrono>

using namespace corvid;
using namespace std::chrono_literals;

class TaskIndicatorTest : public QObject
{
    Q_OBJECT

private slots:
    void hiddenWhileNothingRuns();
    void quickWorkNeverShows();
    void lastingWorkShowsItsProgress();
    void cancelStopsTheShownTask();
    void tasksTakeTurnsWithoutAGap();
};

void TaskIndicatorTest::hiddenWhileNothingRuns()
{
    RunningTasks tasks;
    TaskIndicator indicator(tasks);
    QCOMPARE(TaskIndicator::defaultShowDelay, 300ms);
    QVERIFY(indicator.isHidden());
    QVERIFY(!indicator.shownTask());
    QCOMPARE(indicator.cancelButton()->text(), QStringLiteral("Cancelar"));
}

void TaskIndicatorTest::quickWorkNeverShows()
{
    RunningTasks tasks;
    TaskIndicator indicator(tasks);
    indicator.setShowDelay(50ms);
    const auto task = tasks.start(QStringLiteral("Embelleciendo…"));
    QVERIFY(indicator.isHidden());
    tasks.finish(task);
    QTest::qWait(150); // past the delay: still nothing
    QVERIFY(indicator.isHidden());
}

void TaskIndicatorTest::lastingWorkShowsItsProgress()
{
    RunningTasks tasks;
    TaskIndicator indicator(tasks);
    indicator.setShowDelay(20ms);
    const auto task = tasks.start(QStringLiteral("Expandiendo…"));
    QTRY_VERIFY(!indicator.isHidden());
    QCOMPARE(indicator.shownTask(), task);
    QCOMPARE(indicator.label()->text(), QStringLiteral("Expandiendo…"));
    // Size not known: a busy bar.
    QCOMPARE(indicator.progressBar()->maximum(), 0);
    // Sized: the bar follows the work done.
    task->stage(0).total = 200;
    task->stage(0).done = 50;
    QTRY_COMPARE(indicator.progressBar()->maximum(), 1000);
    QTRY_COMPARE(indicator.progressBar()->value(), 250);
    tasks.finish(task);
    QVERIFY(indicator.isHidden());
    QVERIFY(!indicator.shownTask());
}

void TaskIndicatorTest::cancelStopsTheShownTask()
{
    RunningTasks tasks;
    TaskIndicator indicator(tasks);
    indicator.setShowDelay(0ms);
    const auto older = tasks.start(QStringLiteral("a"));
    const auto shown = tasks.start(QStringLiteral("b"));
    QTRY_COMPARE(indicator.shownTask(), shown);
    QVERIFY(!indicator.cancelButton()->isHidden());
    QVERIFY(indicator.cancelButton()->isEnabled());
    QTest::mouseClick(indicator.cancelButton(), Qt::LeftButton);
    QVERIFY(shown->isCancelled());
    QVERIFY(!older->isCancelled());
    // Until the work has stopped, it stays shown, the button spent.
    QVERIFY(!indicator.isHidden());
    QVERIFY(!indicator.cancelButton()->isEnabled());
    tasks.finish(shown);
    QCOMPARE(indicator.shownTask(), older);
    QVERIFY(indicator.cancelButton()->isEnabled());
    // Work that cannot stop shows without the button.
    const auto loading = LongTask::make(QStringLiteral("Cargando…"));
    loading->setCancellable(false);
    tasks.add(loading);
    QCOMPARE(indicator.shownTask(), loading);
    QVERIFY(indicator.cancelButton()->isHidden());
    tasks.finish(loading);
    QVERIFY(!indicator.cancelButton()->isHidden());
}

void TaskIndicatorTest::tasksTakeTurnsWithoutAGap()
{
    RunningTasks tasks;
    TaskIndicator indicator(tasks);
    indicator.setShowDelay(30ms);
    const auto older = tasks.start(QStringLiteral("Guardando…"));
    QTRY_COMPARE(indicator.shownTask(), older);
    // With the bar up, a newer task takes its place at once, and when it ends the one that
    // lasted is back at once.
    const auto newer = tasks.start(QStringLiteral("Buscando…"));
    QCOMPARE(indicator.shownTask(), newer);
    tasks.finish(newer);
    QCOMPARE(indicator.shownTask(), older);
    QCOMPARE(indicator.label()->text(), QStringLiteral("Guardando…"));
}

QTEST_MAIN(TaskIndicatorTest)
#include "TaskIndicatorTest.moc"
