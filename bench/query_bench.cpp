// query_bench: tree mode's query bar on a large file (the 100 MB generated one). The GUI
// thread's longest stall from the last keystroke of a query (`$..id`) until its results are
// counted and the rows painted, the wait included; and how soon the next keystroke stops an
// evaluation that is running (`$..*`): from the keystroke until the worker is free again, and
// how long the keystroke itself holds the GUI thread. Run it with QT_QPA_PLATFORM=offscreen.
// Prints a Markdown table.
//
//   query_bench [--runs N] big-100M.json
#include "bench_support.h"
#include "platform/Background.h"
#include "shown_tree.h"
#include "tree/TreeEditor.h"
#include "tree/TreeQueryBar.h"
#include "tree/TreeView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <cstdio>
#include <string>
#include <vector>

using namespace corvid;

int main(int argc, char **argv)
{
    bench::DefaultPreferences preferences;
    QApplication app(argc, argv);
    int runs = 3;
    const QStringList rest = bench::takeRuns(app.arguments(), runs);
    const std::optional<std::string> read
        = bench::fileArgument(rest, "query_bench [--runs N] FILE.json");
    if (!read)
        return 2;
    const std::string &text = *read;
    TreeQueryBar *bar = nullptr;
    bench::ShownTree shown(text, [&](TreeView *view) { bar = new TreeQueryBar(view); });
    if (!shown.parsedText)
        return 1;
    TreeView *view = shown.view;
    TreeEditor &editor = shown.editor;
    bar->open();
    QLineEdit *field = bar->queryField();
    const std::int64_t nodes = editor.currentTree()->nodeCount();
    QThreadPool *pool = backgroundPool();

    // Without qWaitFor's sleeps, which are longer than what is measured here.
    const auto spinUntil = [](const std::function<bool()> &done) {
        QElapsedTimer limit;
        limit.start();
        while (!done() && limit.elapsed() < 60'000)
            QCoreApplication::processEvents();
    };
    std::vector<double> queryMs, queryStall, everyStall, cancelMs, keyMs, wholeMs;
    std::size_t results = 0, wholeResults = 0;
    int finishedFirst = 0;
    for (int run = 0; run < runs; ++run) {
        // The last keystroke of a query to its count and painted rows.
        const auto lastKeystroke = [&](const QString &start, char last) {
            field->setText(start);
            spinUntil([&] { return !bar->isPending(); });
            return bench::StallProbe::run([&](std::function<void()> finished) {
                auto connection = std::make_shared<QMetaObject::Connection>();
                *connection = QObject::connect(bar, &TreeQueryBar::evaluated, bar, [=] {
                    QObject::disconnect(*connection);
                    view->viewport()->repaint();
                    finished();
                });
                QTest::keyClick(field, last);
            });
        };
        auto r = lastKeystroke(QStringLiteral("$..i"), 'd');
        queryMs.push_back(r.ms);
        queryStall.push_back(r.stallMs);
        results = bar->results().size();
        r = lastKeystroke(QStringLiteral("$.."), '*');
        everyStall.push_back(r.stallMs);

        // "$..*" left to run: from the worker taking it to its results shown.
        QSignalSpy evaluated(bar, &TreeQueryBar::evaluated);
        field->clear();
        field->setText(QStringLiteral("$..*"));
        spinUntil([&] { return pool->activeThreadCount() > 0 || !evaluated.isEmpty(); });
        QElapsedTimer clock;
        clock.start();
        spinUntil([&] { return !evaluated.isEmpty(); });
        const double whole = clock.nsecsElapsed() / 1e6;
        wholeMs.push_back(whole);
        wholeResults = bar->results().size();

        // The same stopped a third of the way in by a keystroke: until the worker lets go of it.
        field->clear();
        evaluated.clear();
        field->setText(QStringLiteral("$..*"));
        spinUntil([&] { return pool->activeThreadCount() > 0 || !evaluated.isEmpty(); });
        clock.restart();
        spinUntil([&] { return clock.nsecsElapsed() / 1e6 >= whole / 3; });
        if (!bar->isPending() || pool->activeThreadCount() == 0) {
            ++finishedFirst;
            continue;
        }
        clock.restart();
        QTest::keyClick(field, Qt::Key_Backspace);
        keyMs.push_back(clock.nsecsElapsed() / 1e6);
        while (pool->activeThreadCount() > 0)
            QThread::yieldCurrentThread();
        cancelMs.push_back(clock.nsecsElapsed() / 1e6);
        spinUntil([&] { return !bar->isPending(); });
    }

    std::printf("%lld nodes; \"$..id\": %zu results", static_cast<long long>(nodes), results);
    if (finishedFirst > 0)
        std::printf("; \"$..*\" ended before the keystroke in %d of %d runs", finishedFirst, runs);
    std::printf("\n\n| figure | median ms | wanted |\n| --- | --- | --- |\n");
    std::printf("| last keystroke of \"$..id\" to its count and rows painted (200 ms wait "
                "included) | %.1f | |\n",
        bench::median(queryMs));
    std::printf("| longest GUI stall meanwhile | %.1f | <= 16 |\n", bench::median(queryStall));
    std::printf("| next keystroke to the running \"$..*\" stopped (a third of the way in) | %.2f "
                "| <= 5 |\n",
        bench::median(cancelMs));
    std::printf("| that keystroke on the GUI thread | %.2f | |\n", bench::median(keyMs));
    std::printf("| \"$..*\" left to run: worker start to results shown (%zu results) | %.1f | |\n",
        wholeResults, bench::median(wholeMs));
    std::printf("| longest GUI stall, \"$..*\" typed to its results shown | %.1f | <= 16 |\n",
        bench::median(everyStall));
    return 0;
}
