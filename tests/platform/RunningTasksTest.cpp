// RunningTasks and the LongTask it hands out: the share of work done over a task's stages, and
// which task a window shows and cancels.
#include "platform/RunningTasks.h"

#include <QSignalSpy>
#include <QTest>

#include <optional>
#include <vector>

using namespace corvid;

class RunningTasksTest : public QObject
{
    Q_OBJECT

private slots:
    void fractionOverStages_data();
    void fractionOverStages();
    void latestIsShownAndFinishedOnesLeave();
    void cancelStopsTheToken();
};

// Each stage as done/total (total 0: not sized yet).
using Stages = std::vector<std::pair<quint64, quint64>>;

void RunningTasksTest::fractionOverStages_data()
{
    QTest::addColumn<Stages>("stages");
    QTest::addColumn<double>("fraction"); // negative: none (a busy bar)
    QTest::newRow("one stage, not sized") << Stages {{0, 0}} << -1.0;
    QTest::newRow("one stage, a quarter") << Stages {{25, 100}} << 0.25;
    QTest::newRow("one stage, overshot") << Stages {{120, 100}} << 1.0;
    QTest::newRow("first of two, half") << Stages {{50, 100}, {0, 0}} << 0.25;
    QTest::newRow("second of two begun") << Stages {{100, 100}, {0, 10}} << 0.5;
    QTest::newRow("first skipped, second half") << Stages {{0, 0}, {5, 10}} << 0.75;
    QTest::newRow("both done") << Stages {{1, 1}, {10, 10}} << 1.0;
}

void RunningTasksTest::fractionOverStages()
{
    QFETCH(Stages, stages);
    QFETCH(double, fraction);
    const auto task = LongTask::make(QStringLiteral("x"), stages.size());
    for (std::size_t i = 0; i < stages.size(); ++i) {
        task->stage(i).done = stages[i].first;
        task->stage(i).total = stages[i].second;
    }
    QCOMPARE(task->fraction(), fraction < 0 ? std::nullopt : std::optional<double>(fraction));
}

void RunningTasksTest::latestIsShownAndFinishedOnesLeave()
{
    RunningTasks tasks;
    QSignalSpy changed(&tasks, &RunningTasks::changed);
    QVERIFY(tasks.isEmpty());
    QVERIFY(!tasks.latest());

    const auto first = tasks.start(QStringLiteral("Expandiendo…"));
    const auto second = tasks.start(QStringLiteral("Embelleciendo…"), 2);
    QCOMPARE(second->stageCount(), std::size_t(2));
    QCOMPARE(tasks.latest(), second);
    // The newer one ends: the older one is shown again.
    tasks.finish(second);
    QCOMPARE(tasks.latest(), first);
    tasks.finish(second); // not running: nothing
    tasks.finish(first);
    QVERIFY(tasks.isEmpty());
    QCOMPARE(changed.count(), 4);
}

void RunningTasksTest::cancelStopsTheToken()
{
    std::shared_ptr<LongTask> kept;
    {
        RunningTasks tasks;
        const auto task = tasks.start(QStringLiteral("a"));
        kept = tasks.start(QStringLiteral("b"));
        const std::stop_token token = task->token();
        QVERIFY(!token.stop_requested());
        task->cancel();
        QVERIFY(token.stop_requested());
        QVERIFY(task->isCancelled());
        QVERIFY(!kept->isCancelled());
    }
    // Gone with its window, the tasks' jobs are told to stop.
    QVERIFY(kept->isCancelled());
}

QTEST_GUILESS_MAIN(RunningTasksTest)
#include "RunningTasksTest.moc"
