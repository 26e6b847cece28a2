// cancel_bench FILE [--runs N]: "Cancelar" during long work on a large file (the 100 MB one):
// from the press to the window being free again, with the work cancelled at several points, and
// whether the outline and the text are as they were. Against the same work left to finish, in
// the same run. Run it with QT_QPA_PLATFORM=offscreen.
//
//   "Expandir todo" on the tree of FILE, cancelled after 100, 300 and 600 ms;
//   "Embellecer" of FILE's text (a parse, then the writing), cancelled at 50 ms and later;
//   the switch of that text to tree mode, cancelled at 100 ms.
#include "bench_support.h"
#include "document/JSONDocument.h"
#include "document/Preferences.h"
#include "platform/LongTask.h"
#include "platform/RunningTasks.h"
#include "shell/EditorModel.h"
#include "tree/TreeEditor.h"

#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONStyle.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace corvid;

namespace {

// Runs the event loop until `done` holds, ticking a 1 ms timer; the longest gap between ticks.
double runUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (done())
            loop.quit();
    });
    clock.start();
    ticker.start();
    if (!done())
        loop.exec();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return longest / 1e6;
}

struct Cancelled
{
    int afterMs = 0;
    double doneAtCancel = -1; // the task's fraction, -1 when not sized
    double latencyMs = 0; // from cancel() until the window is free again
    double stallMs = 0; // the GUI thread's longest gap over the whole run
    bool asItWas = false;
    bool finishedFirst = false; // done before the cancel came: not counted
};

void print(const char *what, const std::vector<Cancelled> &runs, double finishMs)
{
    double worst = 0;
    std::vector<double> latencies;
    int counted = 0;
    for (const Cancelled &c : runs) {
        if (c.finishedFirst) {
            std::printf(
                "  %-28s cancel at %4d ms: finished before it, not counted\n", what, c.afterMs);
            continue;
        }
        ++counted;
        std::printf("  %-28s cancel at %4d ms (%5.1f%% done): stopped in %6.1f ms, longest "
                    "stall %5.1f ms, %s\n",
            what, c.afterMs, c.doneAtCancel < 0 ? 0.0 : c.doneAtCancel * 100, c.latencyMs,
            c.stallMs, c.asItWas ? "as it was" : "CHANGED");
        worst = std::max(worst, c.latencyMs);
        latencies.push_back(c.latencyMs);
    }
    const bool allAsTheyWere = std::ranges::all_of(
        runs, [](const Cancelled &c) { return c.finishedFirst || c.asItWas; });
    std::printf("%-30s finish %7.1f ms; %d cancelled: median %6.1f ms, worst %6.1f ms (%.3fx of "
                "finishing) %s; %s\n",
        what, finishMs, counted, bench::median(latencies), worst, worst / finishMs,
        worst <= 100 ? "<= 100 ms" : "OVER 100 ms",
        allAsTheyWere ? "all as they were" : "SOME CHANGED");
}

// One cancelled run of `start`, which begins the work and returns its task; `busy` tells it
// still runs, `asItWas` checks the document once it is over.
Cancelled cancelAfter(int ms, const std::function<std::shared_ptr<LongTask>()> &start,
    const std::function<bool()> &busy, const std::function<bool()> &asItWas)
{
    Cancelled c;
    c.afterMs = ms;
    QElapsedTimer clock;
    clock.start();
    std::shared_ptr<LongTask> task;
    double stall = 0;
    task = start();
    stall = runUntil([&] { return clock.elapsed() >= ms || !busy(); });
    c.doneAtCancel = task->fraction().value_or(-1);
    c.finishedFirst = !busy();
    QElapsedTimer latency;
    latency.start();
    task->cancel();
    stall = std::max(stall, runUntil([&] { return !busy(); }));
    c.latencyMs = latency.nsecsElapsed() / 1e6;
    c.stallMs = stall;
    c.asItWas = asItWas();
    return c;
}

double finish(const std::function<void()> &start, const std::function<bool()> &busy)
{
    QElapsedTimer clock;
    clock.start();
    start();
    runUntil([&] { return !busy(); });
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    bench::DefaultPreferences preferences;
    QApplication app(argc, argv);
    int runs = 3;
    const QStringList arguments = bench::takeRuns(app.arguments(), runs);
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: cancel_bench FILE [--runs N]\n");
        return 2;
    }
    std::ifstream in(arguments[1].toStdString(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("%s: %.1f MB\n", qPrintable(arguments[1]), bytes.size() / 1e6);

    // Cancelled at these shares of the time the same work takes to finish.
    const double points[] = {0.1, 0.3, 0.5, 0.7, 0.9};
    {
        // Tree mode: "Expandir todo".
        auto content = jsoncore::JSONContent::fromData(bytes);
        if (!content || !content->tree()) {
            std::fprintf(stderr, "not JSON\n");
            return 1;
        }
        JSONDocument document;
        document.applyRead(std::move(*content));
        QUndoStack undo;
        EditorModel model(document);
        model.setUndoStack(&undo);
        TreeEditor &tree = model.tree();
        tree.reload();
        const auto busy = [&] { return tree.isExpandingAll(); };
        std::vector<double> finishing, collapsing;
        std::vector<Cancelled> cancelled;
        double stall = 0;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer clock;
            clock.start();
            tree.expandAll(true);
            stall = std::max(stall, runUntil([&] { return !busy(); }));
            finishing.push_back(clock.nsecsElapsed() / 1e6);
            QElapsedTimer collapse;
            collapse.start();
            tree.expandAll(false);
            collapsing.push_back(collapse.nsecsElapsed() / 1e6);
        }
        const double full = bench::median(finishing);
        std::printf("Expandir todo: %lld nodes, finished in %.1f ms, longest stall %.1f ms; "
                    "\"Colapsar todo\" after it: %.1f ms on the GUI thread\n",
            static_cast<long long>(document.content().tree()->nodeCount()), full, stall,
            bench::median(collapsing));
        for (int r = 0; r < runs; ++r) {
            for (double point : points) {
                const jsoncore::TreeOutline before = tree.outline();
                cancelled.push_back(cancelAfter(
                    int(full * point),
                    [&] {
                        tree.expandAll(true);
                        return model.tasks().latest();
                    },
                    busy, [&] { return tree.outline() == before; }));
                tree.expandAll(false);
            }
        }
        print("Expandir todo", cancelled, full);
    }
    // Text mode, the file's text alone, as opened: "Embellecer" parses it, then writes it anew;
    // the switch to tree mode parses it. A fresh window for each run.
    struct TextWindow
    {
        explicit TextWindow(const std::string &bytes)
        {
            document.applyRead(
                *jsoncore::JSONContent::fromData(bytes, jsoncore::JSONContent::Parsing::later));
            model.setUndoStack(&undo);
            text = document.content().sharedText();
        }
        bool asItWas() const
        {
            return document.content().sharedText() == text && !document.content().tree()
                && document.mode() == EditorMode::text && undo.count() == 0
                && !model.errorMessage();
        }
        JSONDocument document;
        QUndoStack undo;
        EditorModel model {document};
        std::shared_ptr<const std::string> text;
    };
    const auto measure = [&](const char *what, const std::function<void(EditorModel &)> &start) {
        std::vector<double> finishing;
        for (int r = 0; r < runs; ++r) {
            TextWindow w(bytes);
            finishing.push_back(finish([&] { start(w.model); }, [&] { return w.model.isBusy(); }));
        }
        const double full = bench::median(finishing);
        std::vector<Cancelled> cancelled;
        for (int r = 0; r < runs; ++r) {
            for (double point : points) {
                TextWindow w(bytes);
                cancelled.push_back(cancelAfter(
                    int(full * point),
                    [&] {
                        start(w.model);
                        return w.model.tasks().latest();
                    },
                    [&] { return w.model.isBusy(); }, [&] { return w.asItWas(); }));
            }
        }
        print(what, cancelled, full);
    };
    measure("Embellecer", [](EditorModel &m) { m.reformat(jsoncore::JSONStyle()); });
    measure("Compactar", [](EditorModel &m) { m.reformat(jsoncore::JSONStyle::compact()); });
    measure("Convirtiendo a árbol", [](EditorModel &m) { m.setMode(EditorMode::tree); });
    return 0;
}
