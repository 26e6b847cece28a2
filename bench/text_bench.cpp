// text_bench: text mode inside one process, as TextModeView::create makes it, against a bare
// QPlainTextEdit in the same run: loading a text to its first paint, a typed key, scrolling to
// the end, "Ir a línea" 1,000,000 and page down, each to the end of its repaint; the find bar's
// count of a common word; and the GUI thread's longest stall while a document window opens,
// validates, writes its recovery copy, saves and switches modes.
//
//   text_bench [--runs N] [--timeout S] FILE...
//
// A FILE.min.json is a one-line text: keys are typed at its start, middle and end. Keys in the
// other files are typed at the start of their middle line; the window and the find bar are
// measured on the largest of them under 500 MB (the 100 MB one).
//
// Each measurement runs in a child process of its own (text_bench --measure KIND EDITOR FILE),
// so that the memory one load adds is not hidden by what the allocator kept from the previous
// one and no state passes from one to the next; the children run interleaved, ours and the bare
// editor alternating first, and the tables show medians. A child that does not finish within
// the time limit is ended: its figure is "—", and the same measurement is not tried again on
// that file nor the editor tried on files twice its size or more. A 1 ms timer ticks on the GUI
// thread during loads and window operations; the longest gap between two ticks is the longest
// the window could not repaint or take a key. Prints Markdown tables.
#include "bench_preferences.h"
#include "bench_support.h"
#include "document/JSONDocument.h"
#include "document/TextValidator.h"
#include "launch_watch.h"
#include "platform/FileReader.h"
#include "shell/AppDelegate.h"
#include "shell/DocumentHost.h"
#include "shell/DocumentWindow.h"
#include "shell/EditorModel.h"
#include "shell/EditorView.h"
#include "shell/RecoveryKeeper.h"
#include "text/TextModeView.h"
#include "text/TextStyle.h"

#include <jsoncore/JSONContent.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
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
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace corvid;

namespace {

constexpr int windowWidth = 860;
constexpr int windowHeight = 760;
constexpr int typedKeys = 15;
constexpr int repeats = 5; // of a scroll, a jump or a page down
constexpr qint64 goToLine = 1'000'000;
const char *const commonWord = "name";

// A child's figures by name; times in milliseconds, sizes in MB.
using Figures = std::map<std::string, double>;

void print(const Figures &figures)
{
    for (const auto &[name, value] : figures)
        std::printf("%s %.3f ", name.c_str(), value);
    std::printf("\n");
}

// Repaints at once, as the event loop would after the change.
void repaintNow(QWidget &window)
{
    QCoreApplication::processEvents();
    window.repaint();
}

// Times `action`, followed by the events it posted and the window's repaint.
double timed(QWidget &window, const std::function<void()> &action)
{
    QElapsedTimer clock;
    clock.start();
    action();
    repaintNow(window);
    return clock.nsecsElapsed() / 1e6;
}

std::size_t lineCount(const std::string &bytes)
{
    return std::size_t(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
}

// Code points of the text's first line, which is about its characters.
qint64 firstLineCharacters(const std::string &bytes)
{
    qint64 count = 0;
    for (const char c : bytes) {
        if (c == '\n')
            break;
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }
    return count;
}

// Case-insensitive, non-overlapping matches of an ASCII word, as the find bar counts them.
qint64 occurrences(const std::string &bytes, const std::string &word)
{
    qint64 count = 0;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i + word.size() <= bytes.size();) {
        std::size_t n = 0;
        while (n < word.size() && lower(bytes[i + n]) == word[n])
            ++n;
        if (n == word.size()) {
            ++count;
            i += n;
        } else {
            ++i;
        }
    }
    return count;
}

// The editor under measurement in its shown window: ours through TextModeView, or the bare
// QPlainTextEdit. Both are scroll areas that take keys themselves.
class Session
{
public:
    explicit Session(std::string bytes, bool bare) : bytes_(std::move(bytes)), bare_(bare)
    {
        window_.resize(windowWidth, windowHeight);
        window_.show();
        if (!QTest::qWaitForWindowExposed(&window_))
            std::fprintf(stderr, "the window was not exposed\n");
    }

    // Creates the editor and waits for its first paint: load, paint and stall figures.
    bool load(Figures &figures)
    {
        std::optional<jsoncore::JSONContent> content;
        if (!bare_) {
            auto parsed = jsoncore::JSONContent::fromData(std::move(bytes_));
            if (!parsed) {
                std::fprintf(stderr, "not UTF-8\n");
                return false;
            }
            document_.applyRead(std::move(*parsed));
        }
        malloc_trim(0);
        const double before = bench::statusBytes("VmRSS:") / 1e6;
        bench::resetPeak();
        QTimer poll;
        const auto probe = bench::StallProbe::run([&](std::function<void()> finished) {
            const auto painted = [&, finished] {
                figures["paint"] = timed(window_, [] {});
                finished();
            };
            if (bare_) {
                auto *editor = new QPlainTextEdit(&window_);
                // Set up as ours is: font, no wrapping, the vertical scroll bar fixed first so
                // the text is laid out once.
                editor->setLineWrapMode(QPlainTextEdit::NoWrap);
                editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                editor->setFont(textFont());
                editor->setGeometry(window_.rect());
                editor->show();
                editor->setPlainText(QString::fromUtf8(bytes_.data(), qsizetype(bytes_.size())));
                bytes_ = {}; // as ours, which holds the text once
                plain_ = editor;
                widget_ = editor;
                painted();
                return;
            }
            view_ = TextModeView::create(
                document_, &undoStack_, [] {}, &window_);
            widget_ = view_->widget();
            widget_->setGeometry(window_.rect());
            widget_->show();
            // Only the interface is known here: its loading flag is polled.
            poll.setInterval(1);
            QObject::connect(&poll, &QTimer::timeout, &poll, [this, &poll, painted] {
                if (view_->isLoading())
                    return;
                poll.stop();
                painted();
            });
            poll.start();
        });
        figures["load"] = probe.ms;
        figures["stall"] = probe.stallMs;
        malloc_trim(0);
        figures["memory"] = bench::statusBytes("VmRSS:") / 1e6 - before;
        figures["peak"] = bench::statusBytes("VmHWM:") / 1e6 - before;
        return true;
    }

    QWidget &window() { return window_; }
    // Where keys go: the focused widget when it is the editor's, else the editor's widget.
    QWidget *editor() const
    {
        QWidget *focus = QApplication::focusWidget();
        return focus && (focus == widget_ || widget_->isAncestorOf(focus)) ? focus : widget_;
    }
    // The scroll area that shows the text: the editor's widget, or the first inside it.
    QAbstractScrollArea *area() const
    {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(widget_))
            return area;
        return widget_->findChild<QAbstractScrollArea *>();
    }
    TextModeView *view() const { return view_; }

    // Places the caret (1-based line and column, clamped to the line) and lets it settle.
    void place(qint64 line, qint64 column)
    {
        jump(line, column);
        QTest::qWait(50);
        repaintNow(window_);
    }

    // Moves the caret there and scrolls it into view, as "Ir a línea" does.
    void jump(qint64 line, qint64 column)
    {
        if (view_) {
            view_->goTo(TextLocation {.line = line, .column = column});
        } else {
            const QTextBlock block = plain_->document()->findBlockByNumber(int(line - 1));
            QTextCursor cursor(block);
            cursor.setPosition(
                block.position() + int(std::min<qint64>(column - 1, block.length() - 1)));
            plain_->setTextCursor(cursor);
            plain_->ensureCursorVisible();
        }
    }

private:
    std::string bytes_; // handed over by the load
    bool bare_;
    QWidget window_;
    QUndoStack undoStack_;
    JSONDocument document_;
    TextModeView *view_ = nullptr;
    QPlainTextEdit *plain_ = nullptr;
    QWidget *widget_ = nullptr;
};

// The first key, the median of the next ones, then one Return.
void typeKeys(Session &session, Figures &figures)
{
    std::vector<double> keys;
    for (int i = 0; i <= typedKeys; ++i) {
        const double ms
            = timed(session.window(), [&] { QTest::keyClick(session.editor(), Qt::Key_1); });
        if (i == 0)
            figures["first-key"] = ms;
        else
            keys.push_back(ms);
    }
    figures["key"] = bench::median(keys);
    figures["return"]
        = timed(session.window(), [&] { QTest::keyClick(session.editor(), Qt::Key_Return); });
}

// The first of `repeats` timed actions and their median; `reset` runs untimed before each.
void repeated(Session &session, Figures &figures, const std::string &name,
    const std::function<void()> &reset, const std::function<void()> &action)
{
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        reset();
        repaintNow(session.window());
        times.push_back(timed(session.window(), action));
    }
    figures[name + "-first"] = times.front();
    figures[name] = bench::median(times);
}

// The find bar through the view's interface: opened, the word typed into the field it focuses,
// until a label of the window shows `total`, the matches the text holds.
bool find(Session &session, qint64 total, Figures &figures)
{
    session.view()->openFindBar();
    QCoreApplication::processEvents();
    auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    if (!field) {
        std::fprintf(stderr, "the find bar's field has no focus\n");
        return false;
    }
    const QRegularExpression showsTotal(QStringLiteral("\\b%1\\b").arg(total));
    QTimer poll;
    const auto probe = bench::StallProbe::run([&](std::function<void()> finished) {
        QTest::keyClicks(field, QString::fromLatin1(commonWord));
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, &poll, [&, finished] {
            for (const QLabel *label : session.window().findChildren<QLabel *>()) {
                if (label->isVisible() && showsTotal.match(label->text()).hasMatch()) {
                    poll.stop();
                    finished();
                    return;
                }
            }
        });
        poll.start();
    });
    figures["find"] = probe.ms;
    figures["find-stall"] = probe.stallMs;
    figures["matches"] = double(total);
    return true;
}

// Waits, on the GUI thread, until `done` holds, checking each millisecond; then repaints
// `window` and calls `finished`.
void when(QWidget *window, std::function<bool()> done, std::function<void()> finished)
{
    auto *poll = new QTimer;
    poll->setInterval(1);
    QObject::connect(poll, &QTimer::timeout, poll, [=] {
        if (!done())
            return;
        poll->deleteLater();
        poll->stop();
        if (window)
            window->repaint();
        finished();
    });
    poll->start();
}

// A document window as the application makes one, on a copy of the file: opened in text mode,
// a space typed and validated, saved, switched to tree mode and back.
int measureWindow(const QString &file, const QString &preferences)
{
    if (!bench::writePreferences(preferences, Preferences::InitialMode::text))
        return 1;
    QTemporaryDir scratch;
    const QString copy = scratch.filePath(QFileInfo(file).fileName());
    if (!QFile::copy(file, copy)) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(file));
        return 1;
    }
    // Recovery copies in the scratch folder, written only when the step below asks.
    qputenv("XDG_STATE_HOME", QFile::encodeName(scratch.filePath(QStringLiteral("state"))));
    AppDelegate delegate;
    DocumentHost host(delegate);
    host.setQuitHandler([] {});
    host.setRecoveryInterval(std::chrono::hours(1));
    Figures figures;
    DocumentWindow *window = nullptr;
    const auto step
        = [&](const std::string &name, const std::function<void(std::function<void()>)> &start) {
              const auto probe = bench::StallProbe::run(start);
              figures[name] = probe.ms;
              figures[name + "-stall"] = probe.stallMs;
          };
    const auto textShown = [&] {
        TextModeView *text = window ? window->editorView().textView() : nullptr;
        return text && !text->isLoading();
    };
    step("open", [&](std::function<void()> finished) {
        host.start({copy});
        when(
            nullptr,
            [&] {
                window = host.windowFor(copy);
                if (!textShown())
                    return false;
                window->repaint();
                return true;
            },
            finished);
    });
    EditorModel &model = window->editorView().model();
    step("validate", [&](std::function<void()> finished) {
        QObject::connect(&model.validator(), &TextValidator::checked, window, finished,
            Qt::SingleShotConnection);
        QTest::keyClick(window->editorView().textView()->widget(), Qt::Key_Space);
    });
    step("recovery", [&](std::function<void()> finished) {
        auto *keeper = window->findChild<RecoveryKeeper *>();
        QObject::connect(
            keeper, &RecoveryKeeper::written, window, finished, Qt::SingleShotConnection);
        keeper->writeNow();
    });
    step("save", [&](std::function<void()> finished) {
        window->save([finished](bool saved) {
            if (!saved)
                std::fprintf(stderr, "the save failed\n");
            finished();
        });
    });
    step("to-tree", [&](std::function<void()> finished) {
        model.setMode(EditorMode::tree);
        when(
            window,
            [&] { return !model.isBusy() && window->document().mode() == EditorMode::tree; },
            finished);
    });
    step("to-text", [&](std::function<void()> finished) {
        model.setMode(EditorMode::text);
        when(
            window, [&] { return !model.isBusy() && textShown(); }, finished);
    });
    print(figures);
    return 0;
}

// text_bench --measure KIND EDITOR FILE
int measure(const QStringList &arguments)
{
    const QString kind = arguments[0];
    const bool bare = arguments[1] == QLatin1String("bare");
    const QString file = arguments[2];
    const bench::DefaultPreferences preferences; // not the user's, nor a test's
    if (kind == QLatin1String("window"))
        return measureWindow(file, preferences.path());

    auto bytes = FileReader::readBytes(file);
    if (!bytes) {
        std::fprintf(stderr, "%s\n", qPrintable(bytes.error().message));
        return 1;
    }
    const qint64 lines = qint64(lineCount(*bytes));
    const qint64 lineLength = lines == 1 ? firstLineCharacters(*bytes) : 0;
    const qint64 matches = kind == QLatin1String("find") ? occurrences(*bytes, commonWord) : 0;
    Session session(std::move(*bytes), bare);
    Figures figures;
    if (!session.load(figures))
        return 1;
    if (kind == QLatin1String("load")) {
        // The load's own figures.
    } else if (kind.startsWith(QLatin1String("key-"))) {
        const QString where = kind.mid(4);
        if (lines == 1) {
            const qint64 column = where == QLatin1String("start") ? 1
                : where == QLatin1String("end")                   ? lineLength + 1
                                                                  : lineLength / 2;
            session.place(1, column);
        } else {
            session.place(lines / 2, 1);
        }
        typeKeys(session, figures);
    } else if (kind == QLatin1String("scroll")) {
        if (!session.area()) {
            std::fprintf(stderr, "the view has no scroll area\n");
            return 1;
        }
        QScrollBar *bar = session.area()->verticalScrollBar();
        repeated(
            session, figures, "scroll", [&] { bar->setValue(0); },
            [&] { bar->setValue(bar->maximum()); });
    } else if (kind == QLatin1String("goto")) {
        if (lines < goToLine) {
            std::fprintf(stderr, "fewer than %lld lines\n", (long long)goToLine);
            return 3;
        }
        repeated(
            session, figures, "goto", [&] { session.place(1, 1); },
            [&] { session.jump(goToLine, 1); });
    } else if (kind == QLatin1String("page-down")) {
        session.place(1, 1);
        repeated(
            session, figures, "page-down", [] {},
            [&] { QTest::keyClick(session.editor(), Qt::Key_PageDown); });
    } else if (kind == QLatin1String("find")) {
        if (bare || !find(session, matches, figures))
            return 1;
    } else {
        std::fprintf(stderr, "no measurement %s\n", qPrintable(kind));
        return 2;
    }
    print(figures);
    return 0;
}

enum Editor { ours, plain };
constexpr const char *editorNames[] = {"corvid", "QPlainTextEdit"};

struct Options
{
    int runs = 3;
    bench::Limits limits {.timeoutMs = 60 * 1000, .memoryCapBytes = 8e9};
};

// One measurement's figures over the runs, or why it has none.
struct Results
{
    std::vector<Figures> runs;
    std::string failure;
    bool inapplicable = false; // a failure that says nothing of other files

    std::optional<double> median(const std::string &name) const
    {
        std::vector<double> values;
        for (const Figures &f : runs) {
            if (const auto found = f.find(name); found != f.end())
                values.push_back(found->second);
        }
        if (values.empty())
            return std::nullopt;
        return bench::median(values);
    }
};

struct Outcome
{
    std::optional<Figures> figures;
    std::string failure;
    bool inapplicable = false; // the file cannot have the figure (too few lines)
};

Outcome child(const Options &options, const QString &kind, Editor editor, const QString &file)
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--measure"), kind, QLatin1String(editor == plain ? "bare" : "ours"),
            file});
    const bench::Outcome watched = bench::watch(
        process, options.limits, 20,
        [&](bench::Launch &) { return process.state() == QProcess::NotRunning; }, "finish");
    if (!watched.failure.empty())
        return {std::nullopt, watched.failure};
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QByteArray error = process.readAllStandardError().trimmed();
        const QList<QByteArray> lines = error.split('\n');
        if (process.exitCode() == 3)
            return {std::nullopt, lines.back().toStdString(), true};
        return {std::nullopt, "failed: " + lines.back().toStdString()};
    }
    Figures figures;
    const QList<QByteArray> words = process.readAllStandardOutput().simplified().split(' ');
    for (qsizetype i = 0; i + 1 < words.size(); i += 2)
        figures[words[i].toStdString()] = words[i + 1].toDouble();
    if (figures.empty())
        return {std::nullopt, "printed no figures"};
    return {figures, {}};
}

std::string cell(const std::optional<double> &value, const char *format)
{
    if (!value)
        return "—";
    char text[64];
    std::snprintf(text, sizeof text, format, *value);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::string(argv[1]) == "--measure") {
        QApplication app(argc, argv);
        return measure(app.arguments().mid(2));
    }

    QCoreApplication app(argc, argv);
    Options options;
    QStringList arguments = bench::takeRuns(app.arguments().mid(1), options.runs);
    QStringList files;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--timeout") && i + 1 < arguments.size())
            options.limits.timeoutMs = std::max(1, arguments[++i].toInt()) * 1000;
        else
            files << QFileInfo(arguments[i]).absoluteFilePath();
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: text_bench [--runs N] [--timeout S] FILE.json...\n");
        return 2;
    }
    const auto size = [](const QString &file) { return double(QFileInfo(file).size()); };
    const auto oneLine
        = [](const QString &file) { return file.endsWith(QLatin1String(".min.json")); };
    QString windowFile; // the largest pretty file under 500 MB
    for (const QString &file : files) {
        if (!oneLine(file) && size(file) < 500e6
            && (windowFile.isEmpty() || size(file) > size(windowFile)))
            windowFile = file;
    }

    // What is measured on each file, and by which editors.
    struct Job
    {
        QString kind;
        QString file;
        bool oursOnly = false;
    };
    std::vector<Job> jobs;
    for (const QString &file : files) {
        const QStringList kinds = oneLine(file)
            ? QStringList {"load", "key-start", "key-middle", "key-end"}
            : QStringList {"load", "key-middle", "scroll", "goto", "page-down"};
        for (const QString &kind : kinds)
            jobs.push_back({kind, file});
        if (file == windowFile) {
            jobs.push_back({QStringLiteral("find"), file, true});
            jobs.push_back({QStringLiteral("window"), file, true});
        }
    }

    using Key = std::tuple<QString, int, QString>; // kind, editor, file
    std::map<Key, Results> results;
    // Not tried after a failure of the same measurement on the file (a key anywhere in it
    // counts for all its keys), or of its load, or of either on a file of the same shape half its
    // size or less.
    const auto family = [](const QString &kind) { return kind.section(QLatin1Char('-'), 0, 0); };
    const auto blocked = [&](const QString &kind, int editor, const QString &file) -> std::string {
        for (const auto &[key, r] : results) {
            const auto &[k, e, f] = key;
            const bool same = family(k) == family(kind);
            if (r.failure.empty() || e != editor || (!same && k != QLatin1String("load")))
                continue;
            if (f == file && k == kind)
                return r.failure;
            if (r.inapplicable)
                continue;
            if (f == file || (oneLine(f) == oneLine(file) && size(file) >= 2 * size(f))) {
                return "not tried: " + std::string(same ? qPrintable(k) : "the load")
                    + " failed on " + QDir(f).dirName().toStdString();
            }
        }
        return {};
    };
    for (int run = 0; run < options.runs; ++run) {
        for (size_t j = 0; j < jobs.size(); ++j) {
            const Job &job = jobs[j];
            for (int turn = 0; turn < (job.oursOnly ? 1 : 2); ++turn) {
                const Editor editor = job.oursOnly ? ours : Editor((run + j + turn) % 2);
                Results &here = results[{job.kind, editor, job.file}];
                if (const std::string why = blocked(job.kind, editor, job.file); !why.empty()) {
                    if (here.failure.empty()) {
                        here.failure = why;
                        here.runs.clear();
                    }
                    continue;
                }
                std::fprintf(stderr, "run %d/%d: %s, %s, %s\n", run + 1, options.runs,
                    qPrintable(job.kind), editorNames[editor],
                    qPrintable(QDir(job.file).dirName()));
                Outcome outcome = child(options, job.kind, editor, job.file);
                if (outcome.figures) {
                    here.runs.push_back(*outcome.figures);
                } else {
                    std::fprintf(stderr, "  %s\n", outcome.failure.c_str());
                    here.failure = outcome.failure;
                    here.inapplicable = outcome.inapplicable;
                    here.runs.clear();
                }
            }
        }
    }

    std::vector<std::string> notes;
    const auto figure = [&](const QString &kind, int editor, const QString &file,
                            const std::string &name, const char *format) {
        const auto found = results.find({kind, editor, file});
        if (found == results.end())
            return std::string("");
        const Results &r = found->second;
        if (!r.failure.empty()) {
            const std::string text = std::string(editorNames[editor]) + ", " + qPrintable(kind)
                + " on " + QDir(file).dirName().toStdString() + ": " + r.failure;
            auto at = std::find(notes.begin(), notes.end(), text);
            if (at == notes.end())
                at = notes.insert(notes.end(), text);
            return "— (" + std::to_string(at - notes.begin() + 1) + ")";
        }
        return cell(r.median(name), format);
    };
    const auto name = [](const QString &file) { return qPrintable(QDir(file).dirName()); };

    std::printf("Text mode as TextModeView::create makes it (corvid) against a bare "
                "QPlainTextEdit, medians of %d interleaved runs, each measurement in its own "
                "process (limit %d s)\n\n",
        options.runs, options.limits.timeoutMs / 1000);
    std::printf("| text | MB | editor | load + first paint ms | of which paint ms | longest GUI "
                "stall ms | memory added MB | peak added MB |\n"
                "| --- | ---: | --- | ---: | ---: | ---: | ---: | ---: |\n");
    // One table row: the file, its size, `between` (cells ending in " | "), the editor, then
    // the figures (measurement, figure's name, format).
    using Column = std::tuple<QString, std::string, const char *>;
    const auto row = [&](const QString &file, int editor, const std::string &between,
                         const std::vector<Column> &columns) {
        std::printf("| %s | %.1f | %s%s |", name(file), size(file) / 1e6, between.c_str(),
            editorNames[editor]);
        for (const auto &[kind, figureName, format] : columns)
            std::printf(" %s |", figure(kind, editor, file, figureName, format).c_str());
        std::printf("\n");
    };
    for (const QString &file : files) {
        for (const int editor : {ours, plain}) {
            row(file, editor, {},
                {{"load", "load", "%.1f"}, {"load", "paint", "%.1f"}, {"load", "stall", "%.1f"},
                    {"load", "memory", "%.0f"}, {"load", "peak", "%.0f"}});
        }
    }

    std::printf("\nA typed key, from the key event to the end of the repaint (the first key, "
                "the median of the next %d, then one Return)\n\n"
                "| text | MB | caret | editor | first key ms | typed key ms | then Return ms |\n"
                "| --- | ---: | --- | --- | ---: | ---: | ---: |\n",
        typedKeys);
    for (const QString &file : files) {
        const QStringList places
            = oneLine(file) ? QStringList {"start", "middle", "end"} : QStringList {"middle"};
        for (const QString &place : places) {
            const QString kind = QStringLiteral("key-") + place;
            const std::string caret
                = place.toStdString() + " of the " + (oneLine(file) ? "line" : "text") + " | ";
            for (const int editor : {ours, plain}) {
                row(file, editor, caret,
                    {{kind, "first-key", "%.2f"}, {kind, "key", "%.3f"}, {kind, "return", "%.2f"}});
            }
        }
    }
    // The growth of a key's cost: each larger text's typed key over the smallest pretty one's.
    QString smallest;
    for (const QString &file : files) {
        if (!oneLine(file) && (smallest.isEmpty() || size(file) < size(smallest)))
            smallest = file;
    }
    if (!smallest.isEmpty()) {
        std::printf("\n| typed key, ratio to %s | editor | ratio |\n| --- | --- | ---: |\n",
            name(smallest));
        for (const QString &file : files) {
            if (file == smallest)
                continue;
            for (const int editor : {ours, plain}) {
                const QStringList places = oneLine(file) ? QStringList {"start", "middle", "end"}
                                                         : QStringList {"middle"};
                for (const QString &place : places) {
                    const auto base = results[{"key-middle", editor, smallest}].median("key");
                    const auto here = results[{"key-" + place, editor, file}].median("key");
                    std::printf("| %s, %s | %s | %s |\n", name(file), qPrintable(place),
                        editorNames[editor],
                        cell(base && here ? std::optional(*here / *base) : std::nullopt, "%.2f×")
                            .c_str());
                }
            }
        }
    }

    std::printf("\nMoving through the text, each to the end of its repaint: the first of %d "
                "and their median (scroll bar from the top to the end; \"Ir a línea\" %s "
                "from line 1; page down from line 1 onwards)\n\n"
                "| text | MB | editor | scroll to the end ms | first | Ir a línea ms | first | "
                "page down ms | first |\n"
                "| --- | ---: | --- | ---: | ---: | ---: | ---: | ---: | ---: |\n",
        repeats, qPrintable(QLocale(QLocale::English).toString(goToLine)));
    for (const QString &file : files) {
        if (oneLine(file))
            continue;
        for (const int editor : {ours, plain}) {
            row(file, editor, {},
                {{"scroll", "scroll", "%.2f"}, {"scroll", "scroll-first", "%.2f"},
                    {"goto", "goto", "%.2f"}, {"goto", "goto-first", "%.2f"},
                    {"page-down", "page-down", "%.2f"}, {"page-down", "page-down-first", "%.2f"}});
        }
    }

    if (!windowFile.isEmpty()) {
        std::printf("\nA document window on %s, as the application makes one (text mode "
                    "first): each step to its end, and the GUI thread's longest stall "
                    "meanwhile\n\n| step | ms | longest GUI stall ms |\n| --- | ---: | ---: |\n",
            name(windowFile));
        for (const auto &[step, label] : std::vector<std::pair<std::string, const char *>> {
                 {"open", "open, to the text painted"},
                 {"validate", "a space typed, to its verdict (0.3 s pause included)"},
                 {"recovery",
                     "its recovery copy written (snapshot taken, bytes written on a worker)"},
                 {"save", "save"}, {"to-tree", "switch to tree mode"},
                 {"to-text", "switch back to text mode, to the text shown"}}) {
            std::printf("| %s | %s | %s |\n", label,
                figure("window", ours, windowFile, step, "%.0f").c_str(),
                figure("window", ours, windowFile, step + "-stall", "%.1f").c_str());
        }
        std::printf("\nThe find bar (TextModeView::openFindBar, the word typed into its field) "
                    "on %s, until a label shows the count of all matches\n\n"
                    "| word | matches | until the count ms | longest GUI stall ms |\n"
                    "| --- | ---: | ---: | ---: |\n",
            name(windowFile));
        std::printf("| %s | %s | %s | %s |\n", commonWord,
            figure("find", ours, windowFile, "matches", "%.0f").c_str(),
            figure("find", ours, windowFile, "find", "%.0f").c_str(),
            figure("find", ours, windowFile, "find-stall", "%.1f").c_str());
    }
    for (size_t i = 0; i < notes.size(); ++i)
        std::printf("%s(%zu) %s\n", i == 0 ? "\n" : "", i + 1, notes[i].c_str());
    return 0;
}
