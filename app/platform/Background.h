// runInBackground: a job on the application's worker pool whose result comes back on the thread
// of a context object, and never once that object is gone.
//
//   runInBackground(this, [copy] { return copy.parsed(); },
//       [this](auto result) { ... },
//       [this](std::exception_ptr error) { report(failureMessage(error)); });  // JobFailure.h
//
// QFuture::then(context, f) is not used: Qt 6.4 asserts when the context dies before the job
// ends (a window closed during a conversion). A watcher owned by the context dies with it.
//
// The workers are a pool of our own, not Qt's global one: Qt 6.4's raster engine hands the rows of
// a large fill to the global pool and waits for them on the GUI thread, so a long job there would
// hold up painting.
//
// An exception that leaves the job (or Qt's storing of its result, which allocates) comes back
// as the future's QUnhandledException, and goes to `failed` on the context's thread instead of
// `done`. Every job has one: rethrown there, it would end the process with every window in it,
// as any allocation of a large document may fail.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

class QThreadPool;

namespace corvid {

// The pool background work runs on (one per application, gone with it).
QThreadPool *backgroundPool();

template<class Job, class Done, class Failed>
void runInBackground(QObject *context, Job job, Done done, Failed failed)
{
    using Result = std::invoke_result_t<Job &>;
    auto *watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
        [watcher, done = std::move(done), failed = std::move(failed)]() mutable {
            watcher->deleteLater();
            std::optional<Result> result;
            try {
                result.emplace(watcher->future().takeResult());
            } catch (...) {
                failed(std::current_exception());
                return;
            }
            done(std::move(*result));
        });
    watcher->setFuture(QtConcurrent::run(backgroundPool(), std::move(job)));
}

} // namespace corvid
