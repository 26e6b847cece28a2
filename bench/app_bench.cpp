// app_bench: the real corvid executable opening a large file, from launch to its first painted
// rows in tree mode and to its first painted text in text mode, each against the bare parse of
// the same bytes in the same run; and the process's peak memory as a multiple of the file size.
//
//   app_bench [--runs N] [--tree-only] big-100M.json
//
// --tree-only leaves text mode out, for files that today's text view cannot open in a run's time.
//
// Each launch runs corvid on the offscreen platform with app_bench_probe preloaded, which
// reports the end of the first paint that shows rows or text and, once the process has settled,
// its peak resident size. The initial mode comes from a preference file in a folder of the
// launch's own. Launches and bare parses are interleaved, tree and text alternating first; the
// table shows medians.
#include "bench_preferences.h"
#include "bench_support.h"
#include "launch_watch.h"
#include "platform/FileReader.h"

#include <jsoncore/JSONParser.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace corvid;

namespace {

// A launch may take this long before it counts as failed.
constexpr int launchTimeoutMs = 10 * 60 * 1000;

struct Launch
{
    double paintedMs = 0; // from starting the process to the end of the first paint
    double peakMb = 0; // the process's peak resident size once it has settled
};

std::optional<Launch> launch(const QString &file, const QString &configFolder, const char *kind)
{
    QTemporaryDir scratch;
    const QString out = scratch.filePath(QStringLiteral("probe.txt"));
    QProcess process;
    process.setProcessEnvironment(
        bench::probedEnvironment(QStringLiteral(CORVID_PROBE_LIBRARY), out, configFolder));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const std::int64_t started = bench::monotonicNs();
    process.start(QStringLiteral(CORVID_EXECUTABLE), {file});
    const bench::Outcome outcome
        = bench::watch(process, {.timeoutMs = launchTimeoutMs}, 10, bench::probeWatch(out, kind));
    if (!outcome.failure.empty()) {
        std::fprintf(stderr, "corvid in %s mode: %s\n", kind, outcome.failure.c_str());
        return std::nullopt;
    }
    return Launch {
        double(outcome.launch->paintedNs - started) / 1e6, outcome.launch->peakBytes / 1e6};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 3;
    QStringList files = bench::takeRuns(app.arguments().mid(1), runs);
    const bool treeOnly = files.removeAll(QStringLiteral("--tree-only")) > 0;
    QString path = files.isEmpty() ? QString() : files.front();
    if (path.isEmpty()) {
        std::fprintf(stderr, "usage: app_bench [--runs N] [--tree-only] FILE.json\n");
        return 2;
    }
    path = QFileInfo(path).absoluteFilePath();
    auto bytes = FileReader::readBytes(path);
    if (!bytes) {
        std::fprintf(stderr, "%s\n", qPrintable(bytes.error().message));
        return 1;
    }
    auto shared = std::make_shared<const std::string>(std::move(*bytes));
    const double mb = double(shared->size()) / 1e6;

    QTemporaryDir configs;
    const QString treeConfig = configs.filePath(QStringLiteral("tree"));
    const QString textConfig = configs.filePath(QStringLiteral("text"));
    if (!bench::writePreferences(treeConfig, Preferences::InitialMode::tree)
        || !bench::writePreferences(textConfig, Preferences::InitialMode::text)) {
        std::fprintf(stderr, "cannot write the preferences\n");
        return 1;
    }

    // What launching costs whatever the file: the same, opening "{}".
    const QString tiny = configs.filePath(QStringLiteral("tiny.json"));
    if (QFile file(tiny); !file.open(QIODevice::WriteOnly) || file.write("{}") != 2) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(tiny));
        return 1;
    }

    std::vector<double> parses, reads;
    std::map<std::string, std::vector<Launch>> launches;
    for (int run = 0; run < runs; ++run) {
        // In a scope of its own: the tree is freed before the launches, which have the
        // machine's memory to themselves.
        {
            QElapsedTimer clock;
            clock.start();
            auto again = FileReader::readBytes(path);
            reads.push_back(clock.nsecsElapsed() / 1e6);
            if (!again || *again != *shared) {
                std::fprintf(stderr, "%s changed\n", qPrintable(path));
                return 1;
            }
        }
        {
            QElapsedTimer clock;
            clock.start();
            auto tree = jsoncore::JSONParser::parse(shared);
            parses.push_back(clock.nsecsElapsed() / 1e6);
            if (!tree) {
                std::fprintf(stderr, "does not parse\n");
                return 1;
            }
        }
        for (int turn = 0; turn < 2; ++turn) {
            const bool treeNow = (run + turn) % 2 == 0;
            if (treeOnly && !treeNow)
                continue;
            const char *kind = treeNow ? "tree" : "text";
            std::fprintf(stderr, "run %d/%d: corvid in %s mode\n", run + 1, runs, kind);
            auto result = launch(path, treeNow ? treeConfig : textConfig, kind);
            if (!result)
                return 1;
            launches[kind].push_back(*result);
        }
        std::fprintf(stderr, "run %d/%d: corvid opening {}\n", run + 1, runs);
        auto startup = launch(tiny, treeConfig, "tree");
        if (!startup)
            return 1;
        launches["startup"].push_back(*startup);
    }

    const double parseMs = bench::median(parses);
    std::printf("corvid opening %s (%.1f MB), medians of %d interleaved runs\n\n",
        qPrintable(QDir(path).dirName()), mb, runs);
    const auto medians = [&](const char *kind) {
        std::vector<double> painted, peaks;
        for (const Launch &l : launches[kind]) {
            painted.push_back(l.paintedMs);
            peaks.push_back(l.peakMb);
        }
        return Launch {bench::median(painted), bench::median(peaks)};
    };
    const Launch startup = medians("startup");
    std::printf("| mode | launch to first painted ms | bare parse ms | ratio | target | less the "
                "startup, ratio | peak memory MB | × file size |\n"
                "| --- | ---: | ---: | ---: | --- | ---: | ---: | ---: |\n");
    for (const char *kind : {"tree", "text"}) {
        if (launches[kind].empty())
            continue;
        const Launch l = medians(kind);
        const double ratio = l.paintedMs / parseMs;
        const bool tree = std::string(kind) == "tree";
        std::printf("| %s (first %s) | %.0f | %.0f | %.2f× | %s | %.2f× | %.0f | %.1f× |\n", kind,
            tree ? "rows" : "text", l.paintedMs, parseMs, ratio,
            tree ? (ratio <= 1.5 ? "≤ 1.5×: met" : "≤ 1.5×: **missed**") : "(none)",
            (l.paintedMs - startup.paintedMs) / parseMs, l.peakMb, l.peakMb / mb);
    }
    std::printf("| startup: the file {} in tree mode | %.0f | | | | | %.0f | |\n",
        startup.paintedMs, startup.peakMb);
    std::printf("\nReading the file's bytes alone (FileReader::readBytes, from the page cache): "
                "%.0f ms.\n",
        bench::median(reads));
    return 0;
}
