// treefind_bench: tree mode's find bar on a large file (the 100 MB generated one): the complete
// count of a common word against the bare parse of the same file, the first match of a query
// that first occurs past the middle of the document from the last keystroke to its painted row,
// the GUI thread's longest stall while each search runs, and the first edit made while a search
// holds a copy of the tree (which then copies the shared node table) against the same edit with
// no search running. Run it with
// QT_QPA_PLATFORM=offscreen. Prints a Markdown table.
//
//   treefind_bench [--runs N] big-100M.json
#include "bench_support.h"
#include "shown_tree.h"
#include "tree/TreeEditor.h"
#include "tree/TreeFindBar.h"
#include "tree/TreeView.h"

#include <jsoncore/JSONParser.h>
#include <jsoncore/TreeSearch.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

using namespace corvid;
using jsoncore::NodeID;

namespace {

// A text that first occurs past the middle of the tree in document order: the first key whose
// first occurrence is past it, else the value of the first string past it that occurs nowhere
// before.
std::string lateQuery(const jsoncore::JSONTree &tree)
{
    std::vector<NodeID> order;
    std::vector<NodeID> stack {tree.root()};
    while (!stack.empty()) {
        const NodeID node = stack.back();
        stack.pop_back();
        order.push_back(node);
        const auto children = tree.children(node);
        for (auto at = children.rbegin(); at != children.rend(); ++at)
            stack.push_back(*at);
    }
    const std::size_t middle = order.size() / 2;
    std::unordered_map<std::string_view, std::size_t> firstKey;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (tree.isInObject(order[i]))
            firstKey.try_emplace(tree.key(order[i]), i);
    }
    std::size_t best = order.size();
    std::string_view key;
    for (const auto &[text, at] : firstKey) {
        if (at > middle && at < best) {
            best = at;
            key = text;
        }
    }
    if (!key.empty())
        return std::string(key);
    for (std::size_t i = middle; i < order.size(); ++i) {
        if (tree.kind(order[i]) == jsoncore::NodeKind::string && tree.scalar(order[i]).size() > 20)
            return std::string(tree.scalar(order[i])); // a guid or an address: unique enough
    }
    return "name";
}

} // namespace

int main(int argc, char **argv)
{
    bench::DefaultPreferences preferences;
    QApplication app(argc, argv);
    int runs = 3;
    const QStringList rest = bench::takeRuns(app.arguments(), runs);
    const std::optional<std::string> read
        = bench::fileArgument(rest, "treefind_bench [--runs N] FILE.json");
    if (!read)
        return 2;
    const std::string &text = *read;

    std::vector<double> parseMs, countMs, barCountMs, barCountStall, firstMs, firstStall;
    std::vector<double> editAloneMs, editDuringMs;
    std::size_t commonMatches = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        auto tree = jsoncore::JSONParser::parse(text);
        parseMs.push_back(clock.nsecsElapsed() / 1e6);
        if (!tree)
            return 1;
        auto matcher = jsoncore::TextMatcher::make("name");
        std::vector<jsoncore::TreeMatch> found;
        clock.restart();
        jsoncore::findInTree(*tree, *matcher, {}, found);
        countMs.push_back(clock.nsecsElapsed() / 1e6);
        commonMatches = found.size();
    }

    TreeFindBar *bar = nullptr;
    bench::ShownTree shown(text, [&](TreeView *view) { bar = new TreeFindBar(view); });
    if (!shown.parsedText)
        return 1;
    TreeView *view = shown.view;
    TreeEditor &editor = shown.editor;
    const std::string late = lateQuery(*editor.currentTree());
    QUndoStack undo;
    editor.setUndoStack(&undo);
    bar->open();
    QLineEdit *field = bar->searchField();
    const std::int64_t nodes = editor.currentTree()->nodeCount();

    auto untilSignal = [&](auto signal, bool paint, const QString &query) {
        return bench::StallProbe::run([&](std::function<void()> finished) {
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection = QObject::connect(bar, signal, bar, [=] {
                QObject::disconnect(*connection);
                if (paint)
                    view->viewport()->repaint();
                finished();
            });
            field->setText(query);
        });
    };
    for (int run = 0; run < runs; ++run) {
        editor.reload(); // the root selected, the outline as opened
        QTest::qWait(50);
        field->clear();
        auto r = untilSignal(&TreeFindBar::searchFinished, false, QStringLiteral("name"));
        barCountMs.push_back(r.ms);
        barCountStall.push_back(r.stallMs);

        field->clear();
        editor.setSelection(editor.currentTree()->root());
        QTest::qWait(50);
        r = untilSignal(&TreeFindBar::firstMatchShown, true, QString::fromStdString(late));
        firstMs.push_back(r.ms);
        // The stall while the rest is counted too.
        QSignalSpy finished(bar, &TreeFindBar::searchFinished);
        auto rest = bench::StallProbe::run([&](std::function<void()> done) {
            if (!bar->isSearching())
                done();
            else
                QObject::connect(
                    bar, &TreeFindBar::searchFinished, bar, [=] { done(); },
                    Qt::SingleShotConnection);
        });
        firstStall.push_back(std::max(r.stallMs, rest.stallMs));
    }

    // One duplicated scalar (the first in the document) and its undo, with and without a search
    // holding the tree.
    const auto timedEdit = [&] {
        const jsoncore::JSONTree &tree = *editor.currentTree();
        NodeID leaf = tree.root();
        while (!tree.children(leaf).empty())
            leaf = tree.children(leaf).front();
        editor.setSelection(leaf);
        QElapsedTimer clock;
        clock.start();
        editor.duplicate();
        const double ms = clock.nsecsElapsed() / 1e6;
        undo.undo();
        return ms;
    };
    for (int run = 0; run < runs; ++run) {
        field->clear();
        QTest::qWait(50);
        editAloneMs.push_back(timedEdit());
        field->setText(QStringLiteral("name"));
        (void)QTest::qWaitFor([&] { return bar->isSearching(); }, 10'000);
        editDuringMs.push_back(timedEdit());
        (void)QTest::qWaitFor([&] { return !bar->isSearching(); }, 60'000);
    }

    const double parse = bench::median(parseMs);
    const double count = bench::median(countMs);
    std::printf("%lld nodes; common word \"name\": %zu matches; late query: \"%s\"\n\n",
        static_cast<long long>(nodes), commonMatches, late.c_str());
    std::printf("| figure | median ms | wanted |\n| --- | --- | --- |\n");
    std::printf("| bare parse | %.0f | |\n", parse);
    std::printf("| complete count of \"name\" (findInTree) | %.0f (%.2fx parse) | <= 1.0x |\n",
        count, count / parse);
    std::printf("| complete count of \"name\" through the bar | %.0f (%.2fx parse) | |\n",
        bench::median(barCountMs), bench::median(barCountMs) / parse);
    std::printf(
        "| longest stall, counting \"name\" | %.1f | <= 16 |\n", bench::median(barCountStall));
    std::printf("| late query: last keystroke to first match painted | %.1f | <= 50 |\n",
        bench::median(firstMs));
    std::printf("| longest stall, late query | %.1f | <= 16 |\n", bench::median(firstStall));
    std::printf("| an edit, no search running | %.1f | |\n", bench::median(editAloneMs));
    std::printf(
        "| the first edit while a search runs | %.1f | <= 16 |\n", bench::median(editDuringMs));
    return 0;
}
