// runInBackground: a job on the global thread pool whose result comes back on the thread of a
// context object, and never once that object is gone.
//
//   runInBackground(this, [copy] { return copy.parsed(); }, [this](auto result) { ... });
//
// QFuture::then(context, f) is not used: Qt 6.4 asserts when the context dies before the job
// ends (a window closed during a conversion). A watcher owned by the context dies with it.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent>

#include <type_traits>
#include <utility>

namespace corvid {

template<class Job, class Done>
void runInBackground(QObject *context, Job job, Done done)
{
    using Result = std::invoke_result_t<Job &>;
    auto *watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
        [watcher, done = std::move(done)]() mutable {
            watcher->deleteLater();
            done(watcher->future().takeResult());
        });
    watcher->setFuture(QtConcurrent::run(std::move(job)));
}

} // namespace corvid
