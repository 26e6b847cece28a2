// tree_bench: what tree mode costs on large documents: showing the root's rows, scrolling to the
// end, one value edit in the middle, and "Expandir todo" on the 100 MB file.
//
//   tree_bench [--runs N] big-100M.json
//
// The documents are a root array of 1,000 numbers, one of 1,000,000 numbers (both made here)
// and the given file. Each is shown in a TreeView in a window that is on screen before the
// clock starts. A 1 ms timer ticks on the GUI thread during each operation; the longest gap
// between two ticks is the longest the window could not repaint or take a key. An edit is
// timed from the commit of the inline field until the window has repainted (the model's update
// included), as the median of several edits in a row; the other operations take the median of
// the runs. Prints Markdown tables.
#include "bench_support.h"
#include "document/JSONDocument.h"
#include "platform/FileReader.h"
#include "tree/TreeEditor.h"
#include "tree/TreeRowsModel.h"
#include "tree/TreeView.h"

#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONTree.h>
#include <jsoncore/TreeOutline.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace corvid;
using jsoncore::NodeKind;

namespace {

constexpr int windowWidth = 860;
constexpr int windowHeight = 760;
constexpr int editsPerRun = 9;

// "[0,1,…,count-1]"
std::string arrayOfNumbers(int count)
{
    std::string text = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ',';
        text += std::to_string(i);
    }
    return text + ']';
}

struct Figures
{
    double showMs = 0; // the root's rows built and the first screen painted
    double showStallMs = 0;
    double scrollMs = 0; // to the last row, painted
    double editMs = 0; // one value edit committed, model updated, window repainted
    int editRow = 0;
    std::size_t rows = 0;
    // The 100 MB file only.
    double expandAllMs = 0;
    double expandAllStallMs = 0;
    double expandAllCallMs = 0; // of which the editor's call, before the worker takes over
    double expandAllOutlineMs = 0; // the same rows built in a copy of the outline, alone
    std::size_t expandedRows = 0;
    double expandedScrollMs = 0;
    double expandedEditMs = 0;
    int expandedEditRow = 0;
};

// One document in a window in tree mode, as after opening it.
class Window
{
public:
    explicit Window(const jsoncore::JSONContent &content)
    {
        document_.applyRead(content);
        window_.resize(windowWidth, windowHeight);
        window_.show();
        if (!QTest::qWaitForWindowExposed(&window_))
            std::fprintf(stderr, "the window was not exposed\n");
    }

    JSONDocument &document() { return document_; }
    TreeEditor &editor() { return *editor_; }
    TreeView &view() { return *view_; }
    QWidget &window() { return window_; }

    // Creates the editor and its view; `shown` runs once the rows are painted.
    void show(std::function<void()> shown)
    {
        view_.reset();
        editor_ = std::make_unique<TreeEditor>(document_);
        editor_->setUndoStack(&undo_);
        QObject::connect(
            editor_.get(), &TreeEditor::outlineReset, &window_,
            [this, shown = std::move(shown)] {
                // The view hears of the reset after us: paint on the next pass.
                QMetaObject::invokeMethod(
                    &window_,
                    [this, shown] {
                        window_.repaint();
                        shown();
                    },
                    Qt::QueuedConnection);
            },
            Qt::SingleShotConnection);
        view_ = std::make_unique<TreeView>(*editor_, &window_);
        view_->setGeometry(window_.rect());
        view_->show();
    }

    void paint()
    {
        QCoreApplication::processEvents();
        window_.repaint();
    }

private:
    JSONDocument document_;
    QUndoStack undo_;
    QWidget window_;
    // The view before the editor it refers to goes.
    std::unique_ptr<TreeEditor> editor_;
    std::unique_ptr<TreeView> view_;
};

double timed(const std::function<void()> &operation)
{
    QElapsedTimer clock;
    clock.start();
    operation();
    return clock.nsecsElapsed() / 1e6;
}

// The first number row at or after `row`.
std::optional<int> numberRowFrom(const TreeEditor &editor, std::size_t row)
{
    const auto &rows = editor.outline().rows();
    for (std::size_t r = row; r < rows.size(); ++r) {
        if (rows[r].kind == NodeKind::number)
            return int(r);
    }
    return std::nullopt;
}

// Scrolls to `row`, then commits new numbers into its value field one after another; the median
// time from commit to repainted window.
double editAt(Window &w, int row)
{
    const auto node = w.editor().outline().rows()[std::size_t(row)].id;
    w.view().scrollTo(w.view().indexOf(node), QAbstractItemView::PositionAtCenter);
    w.paint();
    std::vector<double> edits;
    for (int i = 0; i < editsPerRun; ++i) {
        w.editor().setSelection(node);
        w.editor().edit(TreeEditor::Field::value);
        const auto editing = w.editor().editing();
        if (!editing) {
            std::fprintf(stderr, "row %d opened no value field\n", row);
            return 0;
        }
        w.paint(); // the field is open on screen
        edits.push_back(timed([&] {
            w.editor().commit(QString::number(7000000 + i), *editing);
            w.paint();
        }));
    }
    return bench::median(edits);
}

double scrollToEnd(Window &w)
{
    w.view().scrollToTop();
    w.paint();
    return timed([&] {
        w.view().scrollToBottom();
        w.paint();
    });
}

Figures measure(const jsoncore::JSONContent &content, std::size_t editRow, bool expandAll)
{
    Figures f;
    Window w(content);
    const auto shown = bench::StallProbe::run(
        [&](std::function<void()> finished) { w.show(std::move(finished)); });
    f.showMs = shown.ms;
    f.showStallMs = shown.stallMs;
    f.rows = w.editor().outline().rows().size();
    f.scrollMs = scrollToEnd(w);
    if (auto row = numberRowFrom(w.editor(), editRow)) {
        f.editRow = *row;
        f.editMs = editAt(w, *row);
    }
    if (!expandAll)
        return f;
    {
        jsoncore::TreeOutline copy = w.editor().outline();
        const jsoncore::JSONTree &tree = *w.editor().currentTree();
        f.expandAllOutlineMs = timed([&] { copy.setExpanded(tree.root(), true, true, tree); });
    }
    QTimer poll;
    const auto expanded = bench::StallProbe::run([&](std::function<void()> finished) {
        f.expandAllCallMs = timed([&] { w.editor().expandAll(true); });
        // A large tree expands on a worker: the event loop runs until its rows are installed.
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, &poll, [&, finished] {
            if (w.editor().isExpandingAll())
                return;
            poll.stop();
            w.paint();
            finished();
        });
        poll.start();
    });
    f.expandAllMs = expanded.ms;
    f.expandAllStallMs = expanded.stallMs;
    f.expandedRows = w.editor().outline().rows().size();
    f.expandedScrollMs = scrollToEnd(w);
    if (auto row = numberRowFrom(w.editor(), f.expandedRows / 2)) {
        f.expandedEditRow = *row;
        f.expandedEditMs = editAt(w, *row);
    }
    return f;
}

std::optional<jsoncore::JSONContent> parsed(std::string text)
{
    auto content = jsoncore::JSONContent::fromData(std::move(text));
    if (!content)
        return std::nullopt;
    auto tree = content->parsed();
    if (!tree)
        return std::nullopt;
    return *tree;
}

double medianOf(const std::vector<Figures> &runs, double Figures::*field)
{
    std::vector<double> values;
    for (const Figures &f : runs)
        values.push_back(f.*field);
    return bench::median(values);
}

const char *verdict(bool met)
{
    return met ? "met" : "**missed**";
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bench::DefaultPreferences preferences; // not the user's, nor a test's
    int runs = 3;
    const QStringList files = bench::takeRuns(app.arguments().mid(1), runs);
    if (files.size() != 1) {
        std::fprintf(stderr, "usage: tree_bench [--runs N] FILE.json\n");
        return 2;
    }
    auto bytes = FileReader::readBytes(files.front());
    if (!bytes) {
        std::fprintf(stderr, "%s\n", qPrintable(bytes.error().message));
        return 1;
    }
    const double mb = double(bytes->size()) / 1e6;
    const auto small = parsed(arrayOfNumbers(1000));
    const auto large = parsed(arrayOfNumbers(1000000));
    const auto file = parsed(std::move(*bytes));
    if (!small || !large || !file) {
        std::fprintf(stderr, "does not parse\n");
        return 1;
    }

    struct Case
    {
        const char *name;
        const jsoncore::JSONContent &content;
        std::size_t editRow;
        bool expandAll;
        std::vector<Figures> runs;
    };
    const std::string fileName = QDir(files.front()).dirName().toStdString();
    std::vector<Case> cases {
        {"array of 1,000", *small, 500, false, {}},
        {"array of 1,000,000", *large, 500000, false, {}},
        {fileName.c_str(), *file, 1, true, {}},
    };
    // Interleaved: each run goes through every case, starting with another one each time.
    for (int run = 0; run < runs; ++run) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            Case &c = cases[(i + std::size_t(run)) % cases.size()];
            std::fprintf(stderr, "run %d/%d: %s\n", run + 1, runs, c.name);
            c.runs.push_back(measure(c.content, c.editRow, c.expandAll));
        }
    }

    std::printf("Tree view, medians of %d interleaved runs (an edit: the median of %d in a row)"
                "\n\n",
        runs, editsPerRun);
    std::printf("| document | rows | show root + first paint ms | longest stall ms | scroll to "
                "end ms | value edit at row | edit + repaint ms |\n"
                "| --- | ---: | ---: | ---: | ---: | ---: | ---: |\n");
    for (const Case &c : cases) {
        std::printf("| %s | %zu | %.1f | %.1f | %.2f | %d | %.3f |\n", c.name, c.runs.front().rows,
            medianOf(c.runs, &Figures::showMs), medianOf(c.runs, &Figures::showStallMs),
            medianOf(c.runs, &Figures::scrollMs), c.runs.front().editRow,
            medianOf(c.runs, &Figures::editMs));
    }
    const Case &big = cases.back();
    std::printf("\n\"Expandir todo\" on %s (%.1f MB)\n\n", big.name, mb);
    std::printf("| rows after | expand + paint ms | of which the editor's call ms | the outline's "
                "rows alone ms | longest stall ms | scroll to end ms | value edit at row | edit + "
                "repaint ms |\n| ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n");
    std::printf("| %zu | %.0f | %.0f | %.0f | %.0f | %.2f | %d | %.3f |\n",
        big.runs.front().expandedRows, medianOf(big.runs, &Figures::expandAllMs),
        medianOf(big.runs, &Figures::expandAllCallMs),
        medianOf(big.runs, &Figures::expandAllOutlineMs),
        medianOf(big.runs, &Figures::expandAllStallMs),
        medianOf(big.runs, &Figures::expandedScrollMs), big.runs.front().expandedEditRow,
        medianOf(big.runs, &Figures::expandedEditMs));

    const double smallEdit = medianOf(cases[0].runs, &Figures::editMs);
    const double largeEdit = medianOf(cases[1].runs, &Figures::editMs);
    std::printf("\n| target | figure | ratio | verdict |\n| --- | --- | ---: | --- |\n");
    std::printf("| value edit, 1,000,000 rows / 1,000 rows ≤ 3 | %.3f / %.3f ms | %.2f× | %s |\n",
        largeEdit, smallEdit, largeEdit / smallEdit, verdict(largeEdit / smallEdit <= 3));
    const double stall = medianOf(big.runs, &Figures::expandAllStallMs);
    // No figure is asked for; the text view's bound on a stall while loading serves.
    std::printf("| \"Expandir todo\" keeps the window responsive (longest stall ≤ 250 ms) | %.0f "
                "ms | | %s |\n",
        stall, verdict(stall <= 250));
    return 0;
}
