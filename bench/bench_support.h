// bench_support: what the GUI benchmarks share: medians, the process's resident memory, the
// monotonic clock that a parent and its child read alike, and the GUI stall probe.
//
//   const StallProbe::Result r = StallProbe::run([&](std::function<void()> finished) {
//       view.load(text, finished);        // on the GUI thread; finished() once it is painted
//   });
//   std::printf("%.1f ms, longest stall %.1f ms\n", r.ms, r.stallMs);
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace bench {

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// CLOCK_MONOTONIC, the same in every process of the machine.
inline std::int64_t monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A field of /proc/self/status (or of another process's status file) in bytes: "VmRSS:" now,
// "VmHWM:" the peak; 0 when the process is gone.
inline double statusBytes(const char *field, const std::string &path = "/proc/self/status")
{
    std::ifstream status(path);
    std::string line;
    const std::string name(field);
    while (std::getline(status, line)) {
        if (line.rfind(name, 0) == 0)
            return std::stod(line.substr(name.size())) * 1024.0;
    }
    return 0;
}

// Starts the "VmHWM:" peak over from the current resident size.
inline void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Preferences in an empty folder of their own for the process's lifetime, so that every run
// sees the defaults: the test mode's shared folder keeps whatever a test last wrote there.
// Create it before the first QSettings.
class DefaultPreferences
{
public:
    DefaultPreferences() { qputenv("XDG_CONFIG_HOME", folder_.path().toLocal8Bit()); }
    // The configuration folder, for preferences written before the first QSettings.
    QString path() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
};

// "--runs N" out of the arguments (default `runs`); the others are returned.
inline QStringList takeRuns(QStringList arguments, int &runs)
{
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--runs") && i + 1 < arguments.size())
            runs = std::max(1, arguments[++i].toInt());
        else
            rest << arguments[i];
    }
    return rest;
}

// A 1 ms timer ticks on the GUI thread while an operation runs; the longest gap between two
// ticks is the longest the window could not repaint or take a key.
struct StallProbe
{
    struct Result
    {
        double ms = 0; // from the start until finished() was called
        double stallMs = 0;
    };

    // Runs `start` on the GUI thread, which must call the given function once the operation
    // is over (at once or from a later event-loop pass).
    static Result run(const std::function<void(std::function<void()>)> &start)
    {
        QEventLoop loop;
        QElapsedTimer clock;
        qint64 lastTick = 0, longest = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, &loop, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - lastTick);
            lastTick = now;
        });
        bool finished = false;
        clock.start();
        ticker.start();
        start([&] {
            finished = true;
            loop.quit();
        });
        const qint64 startGap = clock.nsecsElapsed(); // start() itself ran on the GUI thread
        if (!finished)
            loop.exec();
        const qint64 total = clock.nsecsElapsed();
        longest = std::max({longest, startGap, total - lastTick});
        return {total / 1e6, longest / 1e6};
    }
};

} // namespace bench
