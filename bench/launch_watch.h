// launch_watch: a program launched for an open benchmark, watched from outside until it has
// painted what it opened and settled, within a time limit and a memory cap. A watch that runs
// out of either ends the process and says why, so that one slow peer never hangs a run.
//
// The launch itself reports its first paint: app_bench_probe, preloaded into a Qt program,
// writes it to a file (probeWatch), or the caller looks at the screen (see text_open_bench).
//
//   QProcess process;
//   const std::int64_t started = bench::monotonicNs();
//   process.start(program, {file});
//   const bench::Outcome outcome = bench::watch(process, limits, 10, probeWatch(out, "text"));
//   if (outcome.launch) use(outcome.launch->paintedMs);
#pragma once

#include "bench_support.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace bench {

struct Launch
{
    std::int64_t paintedNs = 0; // CLOCK_MONOTONIC at the end of the first paint; 0 before it
    double peakBytes = 0; // the process's peak resident size once it has settled
};

struct Limits
{
    int timeoutMs = 10 * 60 * 1000; // from the start to settled
    double memoryCapBytes = 0; // resident size that ends the launch; 0 for none
};

// A launch has a result or the reason it has none ("did not settle within 60 s"), or both: the
// time of its first paint and why no peak followed.
struct Outcome
{
    std::optional<Launch> launch;
    std::string failure;
};

inline std::string procFile(qint64 pid, const char *name)
{
    return "/proc/" + std::to_string(pid) + '/' + name;
}

// User and system CPU time of a process so far, in seconds.
inline double cpuSeconds(qint64 pid)
{
    std::ifstream stat(procFile(pid, "stat"));
    std::string line;
    std::getline(stat, line);
    // The command name, in parentheses, may hold spaces: the fields are counted after it.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field && index <= 15; ++index) {
        if (index == 14 || index == 15) // utime, stime
            ticks += std::stod(field);
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Decides, from the CPU time a process uses, when it has settled: half a second of polls of
// 100 ms each in which it used less than a tenth of the interval (app_bench_probe's rule).
class SettleClock
{
public:
    static constexpr int pollMs = 100;
    static constexpr int idlePolls = 5;

    explicit SettleClock(qint64 pid) : pid_(pid), last_(cpuSeconds(pid)) { clock_.start(); }

    // True once settled; call it as often as convenient.
    bool settled()
    {
        if (clock_.elapsed() < pollMs)
            return idle_ >= idlePolls;
        clock_.restart();
        const double cpu = cpuSeconds(pid_);
        idle_ = cpu - last_ < pollMs / 1e4 ? idle_ + 1 : 0;
        last_ = cpu;
        return idle_ >= idlePolls;
    }

private:
    qint64 pid_;
    double last_;
    int idle_ = 0;
    QElapsedTimer clock_;
};

// Called on every poll with the launch to fill; true once it is complete.
using Poll = std::function<bool(Launch &)>;

inline void stop(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished();
}

// Polls `process` every `pollMs` until `poll` completes the launch, the process ends, the time
// limit passes or its resident size goes over the cap; the process is ended in every case. A
// launch that painted (paintedNs set) but did not settle comes back with its failure. `goal`
// names what did not happen in time ("did not settle within 60 s").
inline Outcome watch(QProcess &process, const Limits &limits, int pollMs, const Poll &poll,
    const std::string &goal = "settle")
{
    QElapsedTimer clock;
    clock.start();
    const qint64 pid = process.processId();
    Launch launch;
    const auto failed = [&](std::string why) {
        stop(process);
        if (launch.paintedNs == 0)
            return Outcome {std::nullopt, std::move(why)};
        return Outcome {launch, "painted, then " + why};
    };
    for (;;) {
        if (poll(launch)) {
            stop(process);
            return {launch, {}};
        }
        if (process.state() == QProcess::NotRunning) {
            if (poll(launch)) // what it wrote just before it ended
                return {launch, {}};
            if (process.exitStatus() == QProcess::CrashExit)
                return failed("crashed before it could " + goal);
            return failed("ended before it could " + goal + " (exit code "
                + std::to_string(process.exitCode()) + ")");
        }
        if (clock.elapsed() > limits.timeoutMs)
            return failed(
                "did not " + goal + " within " + std::to_string(limits.timeoutMs / 1000) + " s");
        if (limits.memoryCapBytes > 0
            && statusBytes("VmRSS:", procFile(pid, "status")) > limits.memoryCapBytes)
            return failed("went over " + std::to_string(int(limits.memoryCapBytes / 1e9)) + " GB");
        process.waitForFinished(pollMs); // returns early when the process ends
    }
}

// Reads the lines app_bench_probe writes to `probeFile`: the first paint of `kind` ("tree" or
// "text") and the settled peak. The probe ends the process once it has written both.
inline Poll probeWatch(const QString &probeFile, const char *kind)
{
    return [probeFile, kind = QByteArray(kind)](Launch &launch) {
        QFile probe(probeFile);
        if (!probe.open(QIODevice::ReadOnly))
            return false;
        bool painted = false, settled = false;
        for (const QByteArray &line : probe.readAll().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 3 && words[0] == "painted" && words[1] == kind) {
                launch.paintedNs = words[2].toLongLong();
                painted = true;
            } else if (words.size() == 2 && words[0] == "settled") {
                launch.peakBytes = words[1].toDouble();
                settled = true;
            }
        }
        return painted && settled;
    };
}

// The environment of a probed Qt launch: the platform (offscreen unless told), the probe
// preloaded, writing to `probeFile`, and the configuration in `configFolder`, with a runtime
// folder of its own there, so that the launch never hands its file to a Corvid already running.
inline QProcessEnvironment probedEnvironment(const QString &probeLibrary, const QString &probeFile,
    const QString &configFolder, const QString &platform = QStringLiteral("offscreen"))
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configFolder);
    const QString runtime = configFolder + QStringLiteral("/runtime");
    if (QDir().mkpath(runtime))
        QFile::setPermissions(
            runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("LD_PRELOAD"), probeLibrary);
    environment.insert(QStringLiteral("CORVID_PROBE_OUT"), probeFile);
    return environment;
}

} // namespace bench
