// text_open_bench: opening a file in text mode, from launch to the first painted text, and the
// memory that text costs, for the corvid executable against a bare QPlainTextEdit (plain_editor)
// and mousepad in the same run; then the same figures by size, to show how they grow.
//
//   text_open_bench [--runs N] [--timeout S] [--memory-cap GB] [--on-display] [--shots DIR]
//                   FILE...
//
// corvid and plain_editor run on the offscreen platform (or, with --on-display, on the X display
// mousepad uses) with app_bench_probe preloaded, which reports the end of their first paint of
// the text and their settled peak (as in app_bench).
// mousepad, a GTK program the probe cannot enter, runs on the X display this benchmark is given
// (scripts/bench.sh starts one with xvfb-run) in a window of corvid's size; its first painted
// text is the first grab of the screen in which its text area, as drawn for an empty file, has
// glyph pixels, and it has settled when it uses no CPU time for half a second, its peak then read
// from /proc. Without a display, or without mousepad, its column is left out.
//
// "Memory added" is a program's peak resident size on the file less its peak on the file {}.
// Launches are interleaved, the three programs taking turns to go first; the tables show
// medians. A program that does not paint and settle within the time limit, or goes over the
// memory cap, is ended; it shows "—" for that file and is not tried on files twice its size
// or more of the same shape (a one-line FILE.min.json, or not). --shots saves the grab in which
// each of mousepad's launches first showed its text.
#include "bench_preferences.h"
#include "bench_support.h"
#include "launch_watch.h"
#include "platform/FileReader.h"

#include <jsoncore/JSONParser.h>

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using corvid::FileReader;
using corvid::Preferences;

namespace {

constexpr int windowWidth = 860; // corvid's default window, which the peers are given too
constexpr int windowHeight = 760;
// Pixels of the text area that must turn from its background before it counts as showing the
// text: more than the caret, fewer than a short line of glyphs.
constexpr qint64 minimumInk = 150;

enum Program { ours, plain, mousepad, programCount };
constexpr std::array<const char *, programCount> programNames {
    "corvid", "QPlainTextEdit", "mousepad"};

struct Options
{
    int runs = 3;
    bench::Limits limits {.timeoutMs = 60 * 1000, .memoryCapBytes = 8e9};
    bool onDisplay = false;
    QString shots;
};

QStringList takeOptions(QStringList arguments, Options &options)
{
    arguments = bench::takeRuns(arguments, options.runs);
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--timeout") && i + 1 < arguments.size())
            options.limits.timeoutMs = std::max(1, arguments[++i].toInt()) * 1000;
        else if (arguments[i] == QLatin1String("--memory-cap") && i + 1 < arguments.size())
            options.limits.memoryCapBytes = arguments[++i].toDouble() * 1e9;
        else if (arguments[i] == QLatin1String("--shots") && i + 1 < arguments.size())
            options.shots = arguments[++i];
        else if (arguments[i] == QLatin1String("--on-display"))
            options.onDisplay = true;
        else
            rest << arguments[i];
    }
    return rest;
}

// The part of the screen mousepad's window covers (it is alone there, at the origin).
QImage grabWindowArea()
{
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, 0, 0, windowWidth, windowHeight)
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// mousepad's text area, from its window on an empty file: the pixels of the window's most
// common colour, its background.
class TextArea
{
public:
    TextArea() = default;
    explicit TextArea(const QImage &reference) : reference_(reference)
    {
        std::map<QRgb, qint64> counts;
        for (int y = 0; y < reference.height(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(reference.constScanLine(y));
            for (int x = 0; x < reference.width(); ++x)
                ++counts[line[x]];
        }
        for (const auto &[colour, count] : counts) {
            if (count > pixels_) {
                background_ = colour;
                pixels_ = count;
            }
        }
    }

    bool isValid() const { return pixels_ > 0; }

    // The area's pixels that are not its background in `shot`.
    qint64 inked(const QImage &shot) const
    {
        qint64 inked = 0;
        for (int y = 0; y < reference_.height() && y < shot.height(); ++y) {
            const auto *was = reinterpret_cast<const QRgb *>(reference_.constScanLine(y));
            const auto *now = reinterpret_cast<const QRgb *>(shot.constScanLine(y));
            for (int x = 0; x < reference_.width() && x < shot.width(); ++x)
                inked += was[x] == background_ && now[x] != background_;
        }
        return inked;
    }

    // The window is drawn (not the bare screen behind it) and shows at least `ink` pixels of
    // text; glyphs never cover half of the area.
    bool shows(const QImage &shot, qint64 ink) const
    {
        const qint64 n = inked(shot);
        return n >= ink && n < pixels_ / 2;
    }

private:
    QImage reference_;
    QRgb background_ = 0;
    qint64 pixels_ = 0;
};

struct Context
{
    Options options;
    QString folder; // scratch
    QString textConfig; // corvid's preferences: open in text mode
    QString probeLibrary;
    QString corvidProgram;
    QString plainProgram;
    QString mousepadProgram; // empty when there is none, or no display to show it
    TextArea textArea;
    std::vector<double> grabMs; // how long one grab of mousepad's window takes
};

bench::Outcome launchProbed(const Context &context, const QString &program, const QString &file)
{
    QTemporaryDir scratch(context.folder + QStringLiteral("/launch-XXXXXX"));
    const QString out = scratch.filePath(QStringLiteral("probe.txt"));
    QProcess process;
    process.setProcessEnvironment(
        bench::probedEnvironment(context.probeLibrary, out, context.textConfig,
            context.options.onDisplay ? QStringLiteral("xcb") : QStringLiteral("offscreen")));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const std::int64_t started = bench::monotonicNs();
    process.start(program, {file});
    bench::Outcome outcome
        = bench::watch(process, context.options.limits, 10, bench::probeWatch(out, "text"));
    if (outcome.launch)
        outcome.launch->paintedNs -= started;
    return outcome;
}

using Painted = std::function<bool(const QImage &shot)>;

// mousepad with a home of its own (no remembered files or session), its window given corvid's
// size through a settings file, and no accessibility bus to wait for. Its first paint is the
// first grab that `painted` accepts; `settledShot`, when given, receives a grab once it settled.
bench::Outcome launchMousepad(
    Context &context, const QString &file, const Painted &painted, QImage *settledShot = nullptr)
{
    QTemporaryDir home(context.folder + QStringLiteral("/mousepad-XXXXXX"));
    const QString settings = home.filePath(QStringLiteral("config/glib-2.0/settings"));
    QDir().mkpath(settings);
    if (QFile keyfile(settings + QStringLiteral("/keyfile")); keyfile.open(QIODevice::WriteOnly)) {
        keyfile.write(QStringLiteral("[org/xfce/mousepad/state/window]\nwidth=uint32 %1\n"
                                     "height=uint32 %2\n")
                          .arg(windowWidth)
                          .arg(windowHeight)
                          .toUtf8());
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const std::int64_t started = bench::monotonicNs();
    process.start(context.mousepadProgram, {file});
    const qint64 pid = process.processId();
    std::optional<bench::SettleClock> settle;
    return bench::watch(process, context.options.limits, 1, [&](bench::Launch &launch) {
        if (!settle) {
            QElapsedTimer clock;
            clock.start();
            const QImage shot = grabWindowArea();
            context.grabMs.push_back(clock.nsecsElapsed() / 1e6);
            if (!painted(shot))
                return false;
            if (!context.options.shots.isEmpty()) {
                QDir().mkpath(context.options.shots);
                shot.save(QStringLiteral("%1/mousepad-%2-%3.png")
                              .arg(context.options.shots, QFileInfo(file).completeBaseName())
                              .arg(context.grabMs.size()));
            }
            // The end of the grab: later than the paint by at most one grab.
            launch.paintedNs = bench::monotonicNs() - started;
            settle.emplace(pid);
        }
        if (!settle->settled())
            return false;
        launch.peakBytes = bench::statusBytes("VmHWM:", bench::procFile(pid, "status"));
        if (settledShot)
            *settledShot = grabWindowArea();
        return true;
    });
}

// mousepad's text area, from its window on an empty file: the window is there once the centre
// of the screen changes, and is grabbed once it has settled.
bool learnTextArea(Context &context, const QString &emptyFile)
{
    const QPoint centre(windowWidth / 2, windowHeight / 2);
    const QRgb bare = grabWindowArea().pixel(centre);
    QImage reference;
    const bench::Outcome outcome = launchMousepad(
        context, emptyFile, [&](const QImage &shot) { return shot.pixel(centre) != bare; },
        &reference);
    if (!outcome.failure.empty()) {
        std::fprintf(stderr, "mousepad on an empty file: %s\n", outcome.failure.c_str());
        return false;
    }
    context.textArea = TextArea(reference);
    return context.textArea.isValid();
}

// Reads and parses the file in this process, as the open has to: the yardstick.
std::optional<double> bareParseMs(const QString &path)
{
    auto bytes = FileReader::readBytes(path);
    if (!bytes)
        return std::nullopt;
    auto shared = std::make_shared<const std::string>(std::move(*bytes));
    QElapsedTimer clock;
    clock.start();
    auto tree = jsoncore::JSONParser::parse(shared);
    if (!tree)
        return std::nullopt;
    return clock.nsecsElapsed() / 1e6;
}

bench::Outcome launch(Context &context, Program program, const QString &file, bool startup)
{
    switch (program) {
    case ours:
        return launchProbed(context, context.corvidProgram, file);
    case plain:
        return launchProbed(context, context.plainProgram, file);
    default:
        // On {} the drawn window is enough: two glyphs are fewer than minimumInk pixels.
        return launchMousepad(
            context, file, [&, ink = startup ? 0 : minimumInk](const QImage &shot) {
                return context.textArea.shows(shot, ink);
            });
    }
}

// Medians of one program's launches on one file, or why there are none.
struct Figures
{
    std::optional<double> paintedMs;
    std::optional<double> peakMb;
    std::string failure; // of the paint
    std::string memoryFailure;
};

struct Results
{
    std::vector<bench::Launch> launches; // that painted; their peak is 0 when they did not settle
    std::string failure;

    Figures figures() const
    {
        if (launches.empty()) {
            const std::string why = failure.empty() ? "not run" : failure;
            return {std::nullopt, std::nullopt, why, why};
        }
        std::vector<double> painted, peaks;
        for (const bench::Launch &l : launches) {
            painted.push_back(double(l.paintedNs) / 1e6);
            if (l.peakBytes > 0)
                peaks.push_back(l.peakBytes / 1e6);
        }
        if (peaks.empty())
            return {bench::median(painted), std::nullopt, {}, failure};
        return {bench::median(painted), bench::median(peaks), {}, {}};
    }
};

std::string cell(const std::optional<double> &value, const char *format = "%.0f")
{
    if (!value)
        return "—";
    char text[64];
    std::snprintf(text, sizeof text, format, *value);
    return text;
}

std::optional<double> ratio(const std::optional<double> &a, const std::optional<double> &b)
{
    if (!a || !b || *b <= 0)
        return std::nullopt;
    return *a / *b;
}

std::optional<double> less(const std::optional<double> &a, const std::optional<double> &b)
{
    if (!a || !b)
        return std::nullopt;
    return *a - *b;
}

} // namespace

int main(int argc, char **argv)
{
    // mousepad is watched on the screen: an X display's, when there is one.
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (display)
        qputenv("QT_QPA_PLATFORM", "xcb");
    std::unique_ptr<QCoreApplication> app;
    if (display)
        app = std::make_unique<QGuiApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);

    Context context;
    QStringList files = takeOptions(app->arguments().mid(1), context.options);
    if (files.isEmpty()) {
        std::fprintf(stderr,
            "usage: text_open_bench [--runs N] [--timeout S] [--memory-cap GB] [--on-display] "
            "[--shots DIR] FILE.json...\n");
        return 2;
    }
    context.options.onDisplay = context.options.onDisplay && display;
    std::vector<double> sizes;
    for (QString &file : files) {
        file = QFileInfo(file).absoluteFilePath();
        sizes.push_back(double(QFileInfo(file).size()));
    }

    QTemporaryDir scratch;
    context.folder = scratch.path();
    context.textConfig = scratch.filePath(QStringLiteral("text"));
    context.probeLibrary = QStringLiteral(CORVID_PROBE_LIBRARY);
    context.corvidProgram = QStringLiteral(CORVID_EXECUTABLE);
    context.plainProgram = QStringLiteral(PLAIN_EDITOR_EXECUTABLE);
    const QString tiny = scratch.filePath(QStringLiteral("tiny.json"));
    const QString empty = scratch.filePath(QStringLiteral("empty.json"));
    if (!bench::writePreferences(context.textConfig, Preferences::InitialMode::text)) {
        std::fprintf(stderr, "cannot write in %s\n", qPrintable(context.folder));
        return 1;
    }
    if (QFile file(tiny); !file.open(QIODevice::WriteOnly) || file.write("{}") != 2) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(tiny));
        return 1;
    }
    QFile(empty).open(QIODevice::WriteOnly);

    std::string mousepadNote;
    if (!display) {
        mousepadNote = "no X display (scripts/bench.sh runs this under xvfb-run)";
    } else if (const QSize screen = QGuiApplication::primaryScreen()->size();
               screen.width() < windowWidth || screen.height() < windowHeight) {
        mousepadNote = "the display is smaller than the window";
    } else if (context.mousepadProgram = QStandardPaths::findExecutable(QStringLiteral("mousepad"));
               context.mousepadProgram.isEmpty()) {
        mousepadNote = "mousepad is not installed (scripts/deps.sh bench)";
    } else if (!learnTextArea(context, empty)) {
        mousepadNote = "its window on an empty file could not be seen";
        context.mousepadProgram.clear();
    }
    const auto oneLine
        = [](const QString &file) { return file.endsWith(QLatin1String(".min.json")); };
    std::vector<Program> programs {ours, plain};
    if (!context.mousepadProgram.isEmpty())
        programs.push_back(mousepad);

    std::vector<std::vector<double>> parses(files.size());
    std::array<std::vector<Results>, programCount> results;
    std::array<Results, programCount> startups;
    for (auto &r : results)
        r.resize(files.size());
    const int runs = context.options.runs;
    for (int run = 0; run < runs; ++run) {
        for (qsizetype f = 0; f < files.size(); ++f) {
            std::fprintf(stderr, "run %d/%d: bare parse of %s\n", run + 1, runs,
                qPrintable(QDir(files[f]).dirName()));
            if (const auto ms = bareParseMs(files[f]))
                parses[f].push_back(*ms);
            for (size_t turn = 0; turn < programs.size(); ++turn) {
                const Program program = programs[(turn + run + f) % programs.size()];
                Results &here = results[program][f];
                if (!here.failure.empty())
                    continue;
                // Not tried on a file twice the size of one of its shape it could not open.
                for (qsizetype g = 0; g < files.size(); ++g) {
                    if (!results[program][g].failure.empty() && g != f
                        && oneLine(files[f]) == oneLine(files[g]) && sizes[f] >= 2 * sizes[g]
                        && here.launches.empty()) {
                        here.failure = "not tried: it could not open the smaller "
                            + QDir(files[g]).dirName().toStdString();
                    }
                }
                if (!here.failure.empty())
                    continue;
                std::fprintf(stderr, "run %d/%d: %s opening %s\n", run + 1, runs,
                    programNames[program], qPrintable(QDir(files[f]).dirName()));
                bench::Outcome outcome = launch(context, program, files[f], false);
                if (!outcome.failure.empty()) {
                    // Not tried again: a paint without a peak keeps its time, no paint none.
                    std::fprintf(stderr, "  %s\n", outcome.failure.c_str());
                    here.failure = outcome.failure;
                    if (!outcome.launch)
                        here.launches.clear();
                    else
                        here.failure += "; not launched again: its time is of the launches so far";
                }
                if (outcome.launch)
                    here.launches.push_back(*outcome.launch);
            }
        }
        for (const Program program : programs) {
            std::fprintf(
                stderr, "run %d/%d: %s opening {}\n", run + 1, runs, programNames[program]);
            if (!startups[program].failure.empty())
                continue;
            bench::Outcome outcome = launch(context, program, tiny, true);
            if (outcome.failure.empty())
                startups[program].launches.push_back(*outcome.launch);
            else
                startups[program].failure = outcome.failure;
        }
    }

    std::vector<std::string> notes;
    const auto note = [&](const std::string &text) {
        const auto found = std::find(notes.begin(), notes.end(), text);
        if (found != notes.end())
            return size_t(found - notes.begin()) + 1;
        notes.push_back(text);
        return notes.size();
    };
    // A figure's cell, with the number of the note that says why it is missing.
    const auto missing = [&](const std::optional<double> &value, const std::string &failure,
                             const char *format = "%.0f") {
        if (failure.empty())
            return cell(value, format);
        return cell(value, format) + " (" + std::to_string(note(failure)) + ")";
    };
    // An open time: a launch that painted but did not settle keeps its time, with the note.
    const auto paintedCell = [&](const Figures &f) {
        return missing(f.paintedMs, f.paintedMs ? f.memoryFailure : f.failure);
    };
    std::array<Figures, programCount> startup;
    for (const Program program : programs)
        startup[program] = startups[program].figures();
    const auto figures = [&](Program program, qsizetype f) {
        Figures figures = results[program][f].figures();
        const std::string who = std::string(programNames[program]) + " on "
            + QDir(files[f]).dirName().toStdString() + ": ";
        for (std::string *failure : {&figures.failure, &figures.memoryFailure}) {
            if (!failure->empty())
                *failure = who + *failure;
        }
        return figures;
    };
    const auto added = [&](Program program, const Figures &f) {
        return less(f.peakMb, startup[program].peakMb);
    };
    const bool withMousepad = programs.size() == 3;

    std::printf("Text mode: launch to first painted text, medians of %d interleaved runs "
                "(each program in its own process; limits %d s, %.0f GB)\n\n",
        runs, context.options.limits.timeoutMs / 1000, context.options.limits.memoryCapBytes / 1e9);
    std::printf("| file | MB | bare parse ms | corvid ms | QPlainTextEdit ms | mousepad ms | "
                "corvid ÷ mousepad | less each one's startup | corvid ÷ bare parse |\n"
                "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n");
    for (qsizetype f = 0; f < files.size(); ++f) {
        const std::optional<double> parse
            = parses[f].empty() ? std::nullopt : std::optional(bench::median(parses[f]));
        const Figures o = figures(ours, f), p = figures(plain, f);
        const Figures m = withMousepad ? figures(mousepad, f) : Figures {};
        std::printf("| %s | %.1f | %s | %s | %s | %s | %s | %s | %s |\n",
            qPrintable(QDir(files[f]).dirName()), sizes[f] / 1e6, cell(parse).c_str(),
            paintedCell(o).c_str(), paintedCell(p).c_str(),
            withMousepad ? paintedCell(m).c_str() : "—",
            cell(ratio(o.paintedMs, m.paintedMs), "%.2f×").c_str(),
            cell(ratio(less(o.paintedMs, startup[ours].paintedMs),
                     less(m.paintedMs, startup[mousepad].paintedMs)),
                "%.2f×")
                .c_str(),
            cell(ratio(o.paintedMs, parse), "%.2f×").c_str());
    }
    std::printf("| {} (startup) | 0.0 | | %s | %s | %s | | | |\n",
        paintedCell(startup[ours]).c_str(), paintedCell(startup[plain]).c_str(),
        withMousepad ? paintedCell(startup[mousepad]).c_str() : "—");

    std::printf("\nMemory added by the text: peak resident MB on the file less the same program's "
                "peak on {}\n\n");
    std::printf("| file | MB | corvid MB | × file | QPlainTextEdit MB | mousepad MB | "
                "corvid ÷ mousepad |\n"
                "| --- | ---: | ---: | ---: | ---: | ---: | ---: |\n");
    for (qsizetype f = 0; f < files.size(); ++f) {
        const Figures o = figures(ours, f), p = figures(plain, f);
        const Figures m = withMousepad ? figures(mousepad, f) : Figures {};
        const auto mine = added(ours, o);
        const auto theirs = withMousepad ? added(mousepad, m) : std::nullopt;
        std::printf("| %s | %.1f | %s | %s | %s | %s | %s |\n",
            qPrintable(QDir(files[f]).dirName()), sizes[f] / 1e6,
            missing(mine, o.memoryFailure).c_str(),
            cell(ratio(mine, sizes[f] / 1e6), "%.1f×").c_str(),
            missing(added(plain, p), p.memoryFailure).c_str(),
            withMousepad ? missing(theirs, m.memoryFailure).c_str() : "—",
            cell(ratio(mine, theirs), "%.2f×").c_str());
    }
    std::printf("| {} (its peak) | 0.0 | %s | | %s | %s | |\n",
        missing(startup[ours].peakMb, startup[ours].memoryFailure).c_str(),
        missing(startup[plain].peakMb, startup[plain].memoryFailure).c_str(),
        withMousepad ? missing(startup[mousepad].peakMb, startup[mousepad].memoryFailure).c_str()
                     : "—");

    // Growth: the files in order of size, without a one-line form of a size already there.
    std::vector<qsizetype> growth;
    for (qsizetype f = 0; f < files.size(); ++f) {
        if (!oneLine(files[f]))
            growth.push_back(f);
    }
    std::sort(growth.begin(), growth.end(),
        [&](qsizetype a, qsizetype b) { return sizes[a] < sizes[b]; });
    std::printf("\nGrowth with the file's size (the files above but the one-line ones); the "
                "exponent is log(figure ratio) ÷ log(size ratio) between the two largest sizes "
                "with figures, 1 for linear growth\n\n| program | figure |");
    for (const qsizetype f : growth)
        std::printf(" %.0f MB |", sizes[f] / 1e6);
    std::printf(" exponent |\n| --- | --- |");
    for (size_t i = 0; i < growth.size(); ++i)
        std::printf(" ---: |");
    std::printf(" ---: |\n");
    for (const Program program : programs) {
        for (const bool memory : {false, true}) {
            std::printf(
                "| %s | %s |", programNames[program], memory ? "memory added MB" : "open ms");
            std::vector<std::pair<double, double>> points; // size, figure
            for (const qsizetype f : growth) {
                const Figures fig = figures(program, f);
                const auto value = memory ? added(program, fig) : fig.paintedMs;
                std::printf(" %s |",
                    (memory ? missing(value, fig.memoryFailure) : paintedCell(fig)).c_str());
                if (value && *value > 0)
                    points.emplace_back(sizes[f], *value);
            }
            std::optional<double> exponent;
            if (points.size() >= 2) {
                const auto &[s1, v1] = points[points.size() - 2];
                const auto &[s2, v2] = points.back();
                exponent = std::log(v2 / v1) / std::log(s2 / s1);
            }
            std::printf(" %s |\n", cell(exponent, "%.2f").c_str());
        }
    }

    std::printf("\ncorvid and QPlainTextEdit: end of the first paint of the text, from "
                "app_bench_probe, on the %s platform. mousepad: under X, the first grab "
                "of its window whose text area has at least %lld glyph pixels",
        context.options.onDisplay ? "X (xcb)" : "offscreen", (long long)minimumInk);
    if (withMousepad) {
        std::printf(" (one grab: %.1f ms, the figure's uncertainty); {} there is its drawn "
                    "window.\n",
            bench::median(context.grabMs));
    } else {
        std::printf("; left out: %s.\n", mousepadNote.c_str());
    }
    for (size_t i = 0; i < notes.size(); ++i)
        std::printf("%s(%zu) %s\n", i == 0 ? "\n" : "", i + 1, notes[i].c_str());
    return 0;
}
