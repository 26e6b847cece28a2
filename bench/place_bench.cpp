// place_bench FILE [--runs N]: what keeping the user's place adds to a mode switch of a document
// window's content on a large file, against the same switch without it, in one run (the two
// alternate, best of N runs each):
//   to tree, from typed text (which the switch parses) and from the text as opened (whose tree
//     is there already), the caret near the end: the node there is selected and shown, against
//     a model asked for no caret;
//   to text keeping the file's text, a node near the end selected: the caret goes to it once the
//     text is found, against the root selected (which leaves the caret at the top);
//   to text after a tree edit, the switch writing the text: the serializer reports the node.
// Each switch is timed from the request until the new view is ready, the place shown, and the
// window painted; then on until the text view has counted and coloured what it shows of a long
// line ("settled"), with the longest the GUI thread went without running a 1 ms timer over all
// of it (the switches without the place kept included). Run it with QT_QPA_PLATFORM=offscreen.
#include "bench_support.h"
#include "document/JSONDocument.h"
#include "shell/EditorModel.h"
#include "shell/EditorView.h"
#include "text/JSONTextView.h"
#include "text/TextModeView.h"
#include "tree/TreeEditor.h"

#include <jsoncore/TextPlace.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <QUndoStack>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>

using namespace corvid;
using jsoncore::TextPlace;

namespace {

void waitFor(const std::function<bool()> &ready)
{
    while (!ready())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

struct Timing
{
    double ms = 0; // until the place is shown
    double settledMs = 0; // until its line is counted and coloured
    double stallMs = 0; // the longest GUI-thread stall over both
};

struct Bench
{
    JSONDocument &document;
    EditorView &view;
    const jsoncore::JSONContent &opened;
    std::size_t caret; // where the place is, near the end of the file's text

    EditorModel &model() const { return view.model(); }
    bool textReady() const { return view.textView() && !view.textView()->isLoading(); }

    void switchTo(EditorMode mode)
    {
        if (document.mode() == mode)
            return;
        model().setMode(mode);
        waitFor([&] { return !model().isBusy() && document.mode() == mode; });
        if (mode == EditorMode::text)
            waitFor([&] { return textReady(); });
        QCoreApplication::processEvents();
    }
    // The file as opened, in `mode`.
    void reopen(EditorMode mode)
    {
        switchTo(EditorMode::tree);
        document.applyRead(opened);
        switchTo(EditorMode::tree);
        QCoreApplication::processEvents();
        switchTo(mode);
    }

    bool settled() const
    {
        const auto *text = dynamic_cast<const JSONTextView *>(view.textView());
        return !text || !text->isCatchingUp();
    }

    // From the request until `ready`, then a paint; then until settled, and a paint.
    Timing timed(EditorMode mode, const std::function<bool()> &ready)
    {
        QElapsedTimer clock;
        qint64 lastTick = 0, longest = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - lastTick);
            lastTick = now;
        });
        clock.start();
        ticker.start();
        model().setMode(mode);
        waitFor([&] { return !model().isBusy() && document.mode() == mode && ready(); });
        QCoreApplication::processEvents(); // the new view's first reload
        view.repaint();
        Timing timing;
        timing.ms = clock.nsecsElapsed() / 1e6;
        waitFor([&] { return settled(); });
        QCoreApplication::processEvents();
        view.repaint();
        const qint64 total = clock.nsecsElapsed();
        timing.settledMs = total / 1e6;
        timing.stallMs = std::max(longest, total - lastTick) / 1e6;
        return timing;
    }

    Timing toTree(bool keep, bool typed)
    {
        reopen(EditorMode::text);
        if (typed) {
            // Typed text is parsed by the switch, as a tree the file's text had is dropped.
            TextModeView *text = view.textView();
            model().setGoTo(TextLocation {.offset = 1});
            waitFor([&] { return text->caretOffset() == 1; });
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QCoreApplication::sendEvent(text->widget(), &press);
            waitFor([&] { return document.isTextBufferEdited(); });
        }
        const std::size_t at = caret + (typed ? 1 : 0);
        model().setGoTo(TextLocation {.offset = at});
        waitFor([&] { return view.textView()->caretOffset() == at; });
        if (!keep)
            model().setCaretOffsetSource({});
        const Timing ms = timed(EditorMode::tree, [] { return true; });
        model().setCaretOffsetSource([this]() -> std::size_t {
            return view.textView() ? view.textView()->caretOffset() : 0;
        });
        return ms;
    }

    Timing toText(bool keep, bool edited)
    {
        reopen(EditorMode::tree);
        if (edited)
            document.editTree([](jsoncore::JSONTree &) { return true; });
        const jsoncore::JSONTree &tree = *document.content().tree();
        model().tree().revealAndSelect(
            keep ? TextPlace::nodeAt(tree, TextPlace::pathAt(*opened.text(), caret)) : tree.root());
        // Selected before the switch is asked for: its rows shown first, as the user saw them.
        QCoreApplication::processEvents();
        view.repaint();
        const auto before = model().goTo();
        return timed(EditorMode::text, [&] {
            if (!textReady())
                return false;
            if (!keep)
                return true;
            const auto &goTo = model().goTo();
            return goTo && goTo != before && goTo->offset
                && view.textView()->caretOffset() == *goTo->offset;
        });
    }
};

} // namespace

int main(int argc, char **argv)
{
    const bench::DefaultPreferences preferences;
    QApplication app(argc, argv);
    int runs = 5;
    const QStringList arguments = bench::takeRuns(app.arguments().mid(1), runs);
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: place_bench FILE [--runs N]\n");
        return 2;
    }
    std::ifstream file(arguments[0].toStdString(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const double mb = bytes.size() / 1e6;
    auto opened = JSONDocument::read(std::move(bytes));
    if (!opened || !opened->text()) {
        std::fprintf(stderr, "place_bench: %s does not open\n", qPrintable(arguments[0]));
        return 1;
    }

    QUndoStack undo;
    JSONDocument document;
    document.applyRead(*opened);
    EditorView view(document, &undo);
    view.resize(1000, 800);
    view.show();
    QCoreApplication::processEvents();

    // Near the end: the scan of the text reads nearly all of it.
    Bench bench {document, view, *opened, opened->text()->size() - 100};
    struct Case
    {
        const char *name;
        std::function<Timing(bool keep)> run;
    };
    const Case cases[] = {
        {"to tree, text typed, the caret near the end",
            [&](bool keep) { return bench.toTree(keep, true); }},
        {"to tree, the text as opened (parsed)",
            [&](bool keep) { return bench.toTree(keep, false); }},
        {"to text, the file's text kept", [&](bool keep) { return bench.toText(keep, false); }},
        {"to text, the tree written", [&](bool keep) { return bench.toText(keep, true); }},
    };
    std::printf("Mode switch on %s (%.1f MB), best of %d runs each, alternating\n\n",
        qPrintable(arguments[0]), mb, runs);
    std::printf("| switch | place kept ms | without ms | ratio | target | settled, kept ms | "
                "settled, without ms | longest stall, kept ms | without ms |\n"
                "|---|---|---|---|---|---|---|---|---|\n");
    for (const Case &c : cases) {
        const double inf = std::numeric_limits<double>::infinity();
        double with = inf, without = inf, settledWith = inf, settledWithout = inf;
        double stallWith = 0, stallWithout = 0;
        for (int i = 0; i < runs; ++i) {
            const Timing a = c.run(false);
            const Timing b = c.run(true);
            without = std::min(without, a.ms);
            settledWithout = std::min(settledWithout, a.settledMs);
            with = std::min(with, b.ms);
            settledWith = std::min(settledWith, b.settledMs);
            stallWithout = std::max(stallWithout, a.stallMs);
            stallWith = std::max(stallWith, b.stallMs);
        }
        std::printf("| %s | %.1f | %.1f | %.3f | <= 1.05 | %.1f | %.1f | %.1f | %.1f |\n", c.name,
            with, without, with / without, settledWith, settledWithout, stallWith, stallWithout);
        std::fflush(stdout);
    }
    return 0;
}
