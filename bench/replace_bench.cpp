// replace_bench: "Reemplazar todo" and stepping through matches in the text view's find bar on a
// large file (the generated 100 MB one): the replacement of every "name" (one undo step), its
// undo, then 10,000 steps to the next match, each step in an event-loop pass of its own as keys
// would come, and the replacement of every "name" key's value through an expression's group. For
// each, the time until done and the longest the GUI thread stalled meanwhile (bench_support's
// probe). Run it with QT_QPA_PLATFORM=offscreen. Prints a Markdown table.
//
//   replace_bench FILE [--runs N]
#include "bench_support.h"
#include "document/JSONDocument.h"
#include "text/JSONTextView.h"
#include "text/TextFindBar.h"

#include <jsoncore/JSONContent.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace corvid;

namespace {

constexpr int steps = 10'000;

struct Row
{
    const char *what;
    std::vector<double> ms;
    std::vector<double> stallMs;
    std::size_t matches = 0;
};

template<typename Signal>
bench::StallProbe::Result until(TextFindBar *bar, Signal signal, const std::function<void()> &act)
{
    return bench::StallProbe::run([&](std::function<void()> finished) {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(bar, signal, bar, [=] {
            QObject::disconnect(*connection);
            finished();
        });
        act();
    });
}

} // namespace

int main(int argc, char **argv)
{
    bench::DefaultPreferences preferences;
    QApplication app(argc, argv);
    int runs = 1; // later runs replace after the stepping has filled the view's line caches
    bench::takeRuns(app.arguments(), runs);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: replace_bench FILE [--runs N]\n");
        return 2;
    }
    QFile file(arguments[1]);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(arguments[1]));
        return 1;
    }
    const QByteArray bytes = file.readAll();

    JSONDocument document;
    document.applyRead(jsoncore::JSONContent(std::string(bytes.constData(), bytes.size())));
    QUndoStack undoStack;
    QWidget window;
    auto *view = new JSONTextView(
        document, &undoStack, [] {}, &window);
    window.resize(860, 760);
    view->resize(860, 760);
    window.show();
    if (!QTest::qWaitFor([&] { return !view->isLoading(); }, 60'000)) {
        std::fprintf(stderr, "the text did not load\n");
        return 1;
    }
    TextFindBar *bar = view->findBar();
    bar->openReplace();
    bar->replaceField()->setText("nombre");

    std::vector<Row> rows {{"\"Reemplazar todo\" of \"name\"", {}, {}}, {"undo of it", {}, {}},
        {"10,000 steps to the next match", {}, {}},
        {"\"Reemplazar todo\" of an expression with a group reference", {}, {}}};
    for (int run = 0; run < runs; ++run) {
        bar->searchField()->clear();
        view->setSelection(0, 0);
        until(bar, &TextFindBar::searchFinished, [&] {
            QTest::sendKeyEvent(
                QTest::Click, bar->searchField(), Qt::Key_unknown, "name", Qt::NoModifier);
        });
        std::size_t replaced = 0;
        auto connection = QObject::connect(
            bar, &TextFindBar::replaceFinished, bar, [&](std::size_t count) { replaced = count; });
        auto r = until(bar, &TextFindBar::replaceFinished, [&] { bar->replaceAll(); });
        QObject::disconnect(connection);
        rows[0].ms.push_back(r.ms);
        rows[0].stallMs.push_back(r.stallMs);
        rows[0].matches = replaced;

        r = bench::StallProbe::run([&](std::function<void()> finished) {
            undoStack.undo();
            QTimer::singleShot(0, finished); // its paint
        });
        rows[1].ms.push_back(r.ms);
        rows[1].stallMs.push_back(r.stallMs);
        rows[1].matches = replaced;
        // Let the refresh after the undo end before stepping.
        QTest::qWait(TextFindBar::refreshMilliseconds + 50);
        if (!QTest::qWaitFor([&] { return !bar->isSearching(); }, 60'000))
            return 1;
        rows[2].matches = std::size_t(bar->matchCount());
        r = bench::StallProbe::run([&](std::function<void()> finished) {
            auto left = std::make_shared<int>(steps);
            auto next = std::make_shared<std::function<void()>>();
            *next = [=] {
                bar->findNext();
                if (--*left == 0)
                    QTimer::singleShot(0, finished); // the last step's paint
                else
                    QTimer::singleShot(0, *next);
            };
            (*next)();
        });
        rows[2].ms.push_back(r.ms);
        rows[2].stallMs.push_back(r.stallMs);

        // Every "name" key's value, kept through a group: "\"name\": \"([^\"]*)\"".
        bar->regularExpressionSwitch()->setChecked(true);
        until(bar, &TextFindBar::searchFinished,
            [&] { bar->searchField()->setText("\"name\": \"([^\"]*)\""); });
        bar->replaceField()->setText("\"nombre\": \"$1\"");
        connection = QObject::connect(
            bar, &TextFindBar::replaceFinished, bar, [&](std::size_t count) { replaced = count; });
        r = until(bar, &TextFindBar::replaceFinished, [&] { bar->replaceAll(); });
        QObject::disconnect(connection);
        rows[3].ms.push_back(r.ms);
        rows[3].stallMs.push_back(r.stallMs);
        rows[3].matches = replaced;
        undoStack.undo();
        bar->regularExpressionSwitch()->setChecked(false);
        bar->replaceField()->setText("nombre");
    }

    std::printf("| replace on %.0f MB | matches | until done ms | longest GUI stall ms |\n",
        double(view->text().size()) / (1024 * 1024));
    std::printf("|---|---|---|---|\n");
    for (const Row &row : rows)
        std::printf("| %s | %zu | %.1f | %.1f |\n", row.what, row.matches, bench::median(row.ms),
            bench::median(row.stallMs));
    return 0;
}
