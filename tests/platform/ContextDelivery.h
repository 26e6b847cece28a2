// What the reader's and the save's tests check alike about a result delivered through a
// context object: on the context's thread (this one or another), exactly once, never from
// within the call that starts the job, and not at all once the context is gone.
//
//   void deliversOnContextThread_data() { addContextThreadRows(); }
//   void deliversOnContextThread() { checkDeliveredOnContextThread(startRead); }
#pragma once

#include "platform/Background.h"

#include <QCoreApplication>
#include <QObject>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <functional>

namespace testfiles {

// Starts one job whose result goes to `context`; its callback calls `record(succeeded)`.
using StartJob = std::function<void(QObject *context, std::function<void(bool)> record)>;

// The rows of a test that calls checkDeliveredOnContextThread: the context on this thread, and
// on another.
inline void addContextThreadRows()
{
    QTest::addColumn<bool>("contextInOtherThread");
    QTest::newRow("context on this thread") << false;
    QTest::newRow("context on another thread") << true;
}

// On a failure it returns early, as QVERIFY does: check QTest::currentTestFailed() after it.
inline void checkDeliveredOnContextThread(const StartJob &start)
{
    QFETCH(bool, contextInOtherThread);
    QThread other;
    auto *context = new QObject;
    if (contextInOtherThread) {
        other.start();
        context->moveToThread(&other);
    }
    // Also when a check fails: a running QThread must not be destroyed.
    auto release = qScopeGuard([&] {
        if (contextInOtherThread) {
            QMetaObject::invokeMethod(context, [context] { delete context; });
            other.quit();
            other.wait();
        } else {
            delete context;
        }
    });
    std::atomic<QThread *> deliveredOn = nullptr;
    std::atomic<int> deliveries = 0;
    std::atomic<bool> succeeded = false;
    start(context, [&](bool success) {
        deliveredOn = QThread::currentThread();
        succeeded = success;
        ++deliveries;
    });
    // Never from within the call, even when the worker is quick. (Another thread's context may
    // be served at any moment.)
    if (!contextInOtherThread)
        QCOMPARE(deliveries.load(), 0);
    QTRY_COMPARE(deliveries.load(), 1);
    QVERIFY(succeeded);
    QCOMPARE(deliveredOn.load(), contextInOtherThread ? &other : QThread::currentThread());

    // Exactly once.
    QTest::qWait(20);
    QCOMPARE(deliveries.load(), 1);
}

// Starts the job against a context that is gone before the job ends, and checks that nothing
// came back once every job in the pool is done.
inline void checkNothingDeliveredOnceContextIsGone(const StartJob &start)
{
    bool delivered = false;
    {
        QObject context;
        start(&context, [&delivered](bool) { delivered = true; });
    }
    QVERIFY(corvid::backgroundPool()->waitForDone(10000));
    QCoreApplication::sendPostedEvents();
    QTest::qWait(20);
    QVERIFY(!delivered);
}

} // namespace testfiles
