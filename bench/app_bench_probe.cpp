// app_bench_probe: a library the launch benchmarks preload (LD_PRELOAD) into the real corvid
// executable, or into the bare QPlainTextEdit program. When the application object is created
// it starts watching paint events, and on the first paint of a non-empty tree, of text mode's
// loaded text or of a non-empty QPlainTextEdit it writes one line to the file named by
// CORVID_PROBE_OUT:
//
//   painted <tree|text> <CLOCK_MONOTONIC ns at the end of that paint>
//
// Then it waits until the process has settled (no CPU time used for a while), writes
//
//   settled <peak resident bytes>
//
// and ends the process without asking anything (no close prompt, no saved state).
#include "bench_support.h"
#include "text/TextModeView.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr int settlePollMs = 100;
constexpr int settledAfterIdlePolls = 5; // half a second without CPU work

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void report(const std::string &line)
{
    const char *path = std::getenv("CORVID_PROBE_OUT");
    if (!path)
        return;
    std::ofstream out(path, std::ios::app);
    out << line << '\n';
}

// Which kind of editor `viewport` belongs to, when it shows something. Text mode is recognised
// by its interface, whatever widget draws it, and shows its text once it is no longer loading;
// a QPlainTextEdit of its own (the bare peer) once its document is not empty.
const char *showing(QObject *viewport)
{
    auto *area = qobject_cast<QAbstractScrollArea *>(viewport->parent());
    if (!area || area->viewport() != viewport)
        return nullptr;
    if (auto *list = qobject_cast<QAbstractItemView *>(area))
        return list->model() && list->model()->rowCount() > 0 ? "tree" : nullptr;
    // The scroll area is text mode's view, or inside it.
    for (QObject *ancestor = area; ancestor; ancestor = ancestor->parent()) {
        if (auto *text = dynamic_cast<corvid::TextModeView *>(ancestor))
            return text->isLoading() ? nullptr : "text";
    }
    if (auto *plain = qobject_cast<QPlainTextEdit *>(area))
        return plain->document()->isEmpty() ? nullptr : "text";
    return nullptr;
}

class PaintWatcher : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (done_ || event->type() != QEvent::Paint)
            return false;
        const char *kind = showing(watched);
        if (!kind)
            return false;
        done_ = true;
        // The paint runs after this filter returns: the next pass of the event loop is after it.
        QTimer::singleShot(0, this, [this, kind] {
            report(std::string("painted ") + kind + ' ' + std::to_string(bench::monotonicNs()));
            settle();
        });
        return false;
    }

private:
    void settle()
    {
        auto *poll = new QTimer(this);
        poll->setInterval(settlePollMs);
        connect(poll, &QTimer::timeout, this, [this] {
            const double cpu = cpuSeconds();
            // Less than a tenth of the poll interval: nothing but the poll itself ran.
            idlePolls_ = cpu - lastCpu_ < settlePollMs / 1e4 ? idlePolls_ + 1 : 0;
            lastCpu_ = cpu;
            if (idlePolls_ >= settledAfterIdlePolls) {
                report("settled " + std::to_string((long long)bench::statusBytes("VmHWM:")));
                std::fflush(nullptr);
                _exit(0);
            }
        });
        lastCpu_ = cpuSeconds();
        poll->start();
    }

    bool done_ = false;
    int idlePolls_ = 0;
    double lastCpu_ = 0;
};

void install()
{
    auto *watcher = new PaintWatcher(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watcher);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
