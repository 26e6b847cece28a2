// findbar_bench: the text view's find bar on a 100 MB text (generated in memory, one record a
// line): a word found on every line typed into the field, a single common letter, an edit of
// the text while the bar shows its matches (which shifts them and searches again), and Enter.
// For each, the time until the bar is done and the longest the GUI thread stalled meanwhile
// (bench_support's probe). Run it with QT_QPA_PLATFORM=offscreen. Prints a Markdown table.
//
//   findbar_bench [--runs N]
#include "bench_support.h"
#include "document/JSONDocument.h"
#include "text/JSONTextView.h"
#include "text/TextFindBar.h"

#include <jsoncore/JSONContent.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QUndoStack>

#include <cstdio>
#include <string>
#include <vector>

using namespace corvid;

namespace {

constexpr std::size_t textBytes = 100 * 1024 * 1024;

std::string text()
{
    std::string out = "[\n";
    for (std::size_t i = 0; out.size() < textBytes; ++i)
        out += "  {\"id\": " + std::to_string(i)
            + ", \"name\": \"\u00F1and\u00FA \U0001F600\", \"tags\": [\"a\", \"b\"], \"ok\": "
              "true},\n";
    return out + "]";
}

struct Row
{
    const char *what;
    std::vector<double> ms;
    std::vector<double> stallMs;
    int matches = 0;
};

// Runs `act` and waits for the bar's next finished search.
bench::StallProbe::Result untilFinished(TextFindBar *bar, const std::function<void()> &act)
{
    return bench::StallProbe::run([&](std::function<void()> finished) {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(bar, &TextFindBar::searchFinished, bar, [=] {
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
    int runs = 5;
    bench::takeRuns(app.arguments(), runs);

    JSONDocument document;
    document.applyRead(jsoncore::JSONContent(text()));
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
    QLineEdit *field = bar->searchField();
    bar->open();

    std::vector<Row> rows {{"type \"name\" (on every line)", {}, {}},
        {"type \"a\" (a common letter)", {}, {}},
        {"edit the text with \"name\" found (refresh)", {}, {}}, {"Enter (next match)", {}, {}}};
    for (int run = 0; run < runs; ++run) {
        field->clear();
        view->setSelection(view->text().size() / 2, view->text().size() / 2);
        auto r = untilFinished(bar, [&] {
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, "name", Qt::NoModifier);
        });
        rows[0].ms.push_back(r.ms);
        rows[0].stallMs.push_back(r.stallMs);
        rows[0].matches = bar->matchCount();

        const std::size_t middle = view->text().lineStart(view->text().lineCount() / 2);
        r = untilFinished(bar, [&] { view->buffer().replace(middle, 0, "x", true); });
        rows[2].ms.push_back(r.ms);
        rows[2].stallMs.push_back(r.stallMs);
        rows[2].matches = bar->matchCount();

        r = bench::StallProbe::run([&](std::function<void()> finished) {
            QTest::keyClick(field, Qt::Key_Return);
            QTimer::singleShot(0, finished); // the highlights are laid out in the next pass
        });
        rows[3].ms.push_back(r.ms);
        rows[3].stallMs.push_back(r.stallMs);
        rows[3].matches = bar->matchCount();

        field->clear();
        r = untilFinished(bar, [&] {
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, "a", Qt::NoModifier);
        });
        rows[1].ms.push_back(r.ms);
        rows[1].stallMs.push_back(r.stallMs);
        rows[1].matches = bar->matchCount();
    }

    std::printf("| find bar on %.0f MB | matches | until done ms | longest GUI stall ms |\n",
        double(view->text().size()) / (1024 * 1024));
    std::printf("|---|---|---|---|\n");
    for (const Row &row : rows)
        std::printf("| %s | %d | %.1f | %.1f |\n", row.what, row.matches, bench::median(row.ms),
            bench::median(row.stallMs));
    return 0;
}
