// text_bench: what loading a large text into the text view costs, against a bare QPlainTextEdit
// loading the same text in the same run, and what one typed key costs once it is in.
//
//   text_bench [--runs N] big-1M.json big-10M.json big-100M.json
//
// Each measurement runs in a child process of its own (text_bench --measure ours|bare FILE), so
// that the memory one load adds is not hidden by what the allocator kept from the previous one.
// The children run interleaved, ours and the bare editor alternating first; the table shows
// medians. After the keys, one Return splits the middle line. A 1 ms timer ticks on the GUI
// thread during each load; the longest gap between two ticks is the longest the window could
// not repaint or take a key. Prints Markdown tables.
#include "bench_support.h"
#include "document/JSONDocument.h"
#include "platform/FileReader.h"
#include "text/JSONTextView.h"
#include "text/TextStyle.h"

#include <jsoncore/JSONContent.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QTextBlock>
#include <QUndoStack>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace corvid;

namespace {

constexpr int windowWidth = 860;
constexpr int windowHeight = 760;
constexpr int typedKeys = 15;

// One child's figures; every time in milliseconds, every size in MB.
struct Figures
{
    double loadMs = 0; // from creating the editor until its first screen is painted
    double paintMs = 0; // of which the first paint
    double stallMs = 0; // the longest gap between two ticks of the GUI thread's timer
    double memoryMb = 0; // resident memory the loaded editor adds
    double peakMb = 0; // the resident peak during the load, above the start
    double firstKeyMs = 0; // the first key typed in the middle, repaint included
    double keyMs = 0; // the median of the next keys
    double returnMs = 0; // then one Return, which splits the line
};

// The window the editor goes into, shown before the clock starts, so that its first paint is
// the editor's and not the window system's.
void exposed(QWidget &window)
{
    window.resize(windowWidth, windowHeight);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        std::fprintf(stderr, "the window was not exposed\n");
}

double paintMs(QWidget &window)
{
    QElapsedTimer clock;
    clock.start();
    window.repaint();
    return clock.nsecsElapsed() / 1e6;
}

// An editor as loaded: the widget keys go to, and how to put its caret in the middle of the text.
struct Editor
{
    QWidget *widget = nullptr;
    std::function<void()> caretToMiddle;
};

// Types keys in the middle of the text, each followed by the repaint it causes.
void typeInTheMiddle(const Editor &loaded, QWidget &window, Figures &figures)
{
    QWidget &editor = *loaded.widget;
    loaded.caretToMiddle();
    QCoreApplication::processEvents();
    window.repaint();
    std::vector<double> keys;
    for (int i = 0; i <= typedKeys; ++i) {
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(&editor, Qt::Key_1);
        QCoreApplication::processEvents();
        window.repaint();
        const double ms = clock.nsecsElapsed() / 1e6;
        if (i == 0)
            figures.firstKeyMs = ms;
        else
            keys.push_back(ms);
    }
    figures.keyMs = bench::median(keys);
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(&editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    window.repaint();
    figures.returnMs = clock.nsecsElapsed() / 1e6;
}

// Creates an editor in `window` through `load`, which calls `ready` once the text is in; then
// paints, measures the memory added and types in the middle. Prints the child's one line.
using Load = std::function<Editor(QWidget &window, std::function<void()> ready)>;
int measureLoad(const Load &load)
{
    Figures figures;
    malloc_trim(0);
    const double before = bench::statusBytes("VmRSS:") / 1e6;
    bench::resetPeak();
    QWidget window;
    exposed(window);
    Editor editor;
    const auto probe = bench::StallProbe::run([&](std::function<void()> finished) {
        editor = load(window, [&, finished] {
            figures.paintMs = paintMs(window);
            finished();
        });
    });
    figures.loadMs = probe.ms;
    figures.stallMs = probe.stallMs;
    malloc_trim(0);
    figures.memoryMb = bench::statusBytes("VmRSS:") / 1e6 - before;
    figures.peakMb = bench::statusBytes("VmHWM:") / 1e6 - before;
    typeInTheMiddle(editor, window, figures);
    std::printf("%.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f\n", figures.loadMs, figures.paintMs,
        figures.stallMs, figures.memoryMb, figures.peakMb, figures.firstKeyMs, figures.keyMs,
        figures.returnMs);
    return 0;
}

// The peer: a bare QPlainTextEdit set up as ours is (font, no wrapping, the vertical scroll bar
// fixed first so the text is laid out once), loading the same bytes on the GUI thread.
int measureBare(const std::string &bytes)
{
    return measureLoad([&](QWidget &window, std::function<void()> ready) {
        auto *editor = new QPlainTextEdit(&window);
        editor->setLineWrapMode(QPlainTextEdit::NoWrap);
        editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        editor->setFont(textFont());
        editor->setGeometry(window.rect());
        editor->show();
        editor->setPlainText(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
        ready();
        return Editor {editor, [editor] {
                           QTextCursor cursor(editor->document());
                           cursor.setPosition(editor->document()->characterCount() / 2);
                           editor->setTextCursor(cursor);
                           editor->ensureCursorVisible();
                       }};
    });
}

// Ours: the text view over a document holding the file's content, as after opening it.
int measureOurs(std::string bytes)
{
    auto content = jsoncore::JSONContent::fromData(std::move(bytes));
    if (!content) {
        std::fprintf(stderr, "not UTF-8\n");
        return 1;
    }
    JSONDocument document;
    document.applyRead(std::move(*content));
    QUndoStack undoStack;
    return measureLoad([&](QWidget &window, std::function<void()> ready) {
        auto *view = new JSONTextView(
            document, &undoStack, [] {}, &window);
        view->setGeometry(window.rect());
        view->show();
        if (view->isLoading())
            QObject::connect(view, &JSONTextView::loaded, view, ready);
        else
            ready();
        return Editor {view, [view] {
                           const TextSnapshot &text = view->text();
                           std::size_t middle = text.size() / 2;
                           while ((text.byteAt(middle) & 0xC0) == 0x80)
                               ++middle; // a code point's start
                           view->setSelection(middle, middle);
                       }};
    });
}

int measure(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bench::DefaultPreferences preferences; // not the user's, nor a test's
    auto bytes = FileReader::readBytes(QString::fromLocal8Bit(argv[3]));
    if (!bytes) {
        std::fprintf(stderr, "%s\n", qPrintable(bytes.error().message));
        return 1;
    }
    return std::string(argv[2]) == "bare" ? measureBare(*bytes) : measureOurs(std::move(*bytes));
}

std::optional<Figures> child(const QString &program, const char *variant, const QString &file)
{
    QProcess process;
    process.start(program, {QStringLiteral("--measure"), QString::fromLatin1(variant), file});
    // The child's warnings (fonts, runtime folder) only matter when it failed.
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        std::fprintf(stderr, "%s", process.readAllStandardError().constData());
        return std::nullopt;
    }
    Figures f;
    const QByteArray line = process.readAllStandardOutput();
    if (std::sscanf(line.constData(), "%lf %lf %lf %lf %lf %lf %lf %lf", &f.loadMs, &f.paintMs,
            &f.stallMs, &f.memoryMb, &f.peakMb, &f.firstKeyMs, &f.keyMs, &f.returnMs)
        != 8)
        return std::nullopt;
    return f;
}

Figures medians(const std::vector<Figures> &runs)
{
    const auto of = [&](double Figures::*field) {
        std::vector<double> values;
        for (const Figures &f : runs)
            values.push_back(f.*field);
        return bench::median(values);
    };
    return {of(&Figures::loadMs), of(&Figures::paintMs), of(&Figures::stallMs),
        of(&Figures::memoryMb), of(&Figures::peakMb), of(&Figures::firstKeyMs), of(&Figures::keyMs),
        of(&Figures::returnMs)};
}

const char *verdict(bool met)
{
    return met ? "met" : "**missed**";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--measure")
        return measure(argc, argv);

    QCoreApplication app(argc, argv);
    int runs = 3;
    const QStringList files = bench::takeRuns(app.arguments().mid(1), runs);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: text_bench [--runs N] FILE.json...\n");
        return 2;
    }

    const QString program = QCoreApplication::applicationFilePath();
    std::map<QString, std::vector<Figures>> ours, bare;
    for (int run = 0; run < runs; ++run) {
        for (const QString &file : files) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool oursNow = (run + turn) % 2 == 0;
                std::fprintf(stderr, "run %d/%d: %s, %s\n", run + 1, runs,
                    oursNow ? "JSONTextView" : "QPlainTextEdit", qPrintable(file));
                auto figures = child(program, oursNow ? "ours" : "bare", file);
                if (!figures) {
                    std::fprintf(stderr, "the measurement failed\n");
                    return 1;
                }
                (oursNow ? ours : bare)[file].push_back(*figures);
            }
        }
    }

    std::printf("Text view against a bare QPlainTextEdit, medians of %d interleaved runs, each "
                "in its own process\n\n",
        runs);
    std::printf("| text | MB | editor | load + first paint ms | of which paint ms | longest GUI "
                "stall ms | memory added MB | peak added MB | first key ms | typed key ms | "
                "then Return ms |\n"
                "| --- | ---: | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n");
    std::vector<std::pair<double, Figures>> oursBySize, bareBySize;
    for (const QString &file : files) {
        const double mb = double(QFileInfo(file).size()) / 1e6;
        const Figures o = medians(ours[file]);
        const Figures b = medians(bare[file]);
        oursBySize.emplace_back(mb, o);
        bareBySize.emplace_back(mb, b);
        for (const auto &[name, f] : {std::pair {"JSONTextView", o}, {"QPlainTextEdit", b}}) {
            std::printf(
                "| %s | %.1f | %s | %.1f | %.1f | %.1f | %.0f | %.0f | %.2f | %.3f | %.2f |\n",
                qPrintable(QDir(file).dirName()), mb, name, f.loadMs, f.paintMs, f.stallMs,
                f.memoryMb, f.peakMb, f.firstKeyMs, f.keyMs, f.returnMs);
        }
    }

    // Targets, when the sizes are there: the smallest, about a tenth of the largest, the largest.
    std::sort(oursBySize.begin(), oursBySize.end(),
        [](const auto &a, const auto &b) { return a.first < b.first; });
    std::printf("\n| target | figure | ratio | verdict |\n| --- | --- | ---: | --- |\n");
    if (oursBySize.size() >= 2) {
        const Figures &small = oursBySize.front().second;
        const Figures &large = oursBySize.back().second;
        const double ratio = large.keyMs / small.keyMs;
        std::printf("| typed key, largest / smallest ≤ 2 | %.3f / %.3f ms | %.2f× | %s |\n",
            large.keyMs, small.keyMs, ratio, verdict(ratio <= 2));
    }
    if (oursBySize.size() >= 3) {
        const Figures &middle = oursBySize[oursBySize.size() - 2].second;
        const Figures &large = oursBySize.back().second;
        const double ratio = large.loadMs / middle.loadMs;
        std::printf("| load, largest / second largest ≤ 12× | %.0f / %.0f ms | %.2f× | %s |\n",
            large.loadMs, middle.loadMs, ratio, verdict(ratio <= 12));
    }
    for (const QString &file : files) {
        const Figures o = medians(ours[file]);
        const Figures b = medians(bare[file]);
        const double ratio = o.loadMs / b.loadMs;
        std::printf("| load of %s ≤ 1.25× the bare editor's | %.0f / %.0f ms | %.2f× | %s |\n",
            qPrintable(QDir(file).dirName()), o.loadMs, b.loadMs, ratio, verdict(ratio <= 1.25));
    }
    for (const QString &file : files) {
        const Figures o = medians(ours[file]);
        std::printf("| longest GUI stall loading %s ≤ 250 ms (asked of 10 MB) | %.1f ms | | %s |\n",
            qPrintable(QDir(file).dirName()), o.stallMs, verdict(o.stallMs <= 250));
    }
    return 0;
}
