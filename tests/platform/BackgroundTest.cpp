// runInBackground: the result on the context's thread, and a job that throws reported to its
// failure callback there instead of escaping into the event loop.

#include "platform/Background.h"

#include <QException>
#include <QTest>
#include <QThread>

#include <exception>
#include <new>
#include <optional>

using namespace corvid;

class BackgroundTest : public QObject
{
    Q_OBJECT

private slots:
    void deliversTheResultOrTheFailure_data();
    void deliversTheResultOrTheFailure();
};

void BackgroundTest::deliversTheResultOrTheFailure_data()
{
    QTest::addColumn<bool>("throws");
    QTest::newRow("a result") << false;
    QTest::newRow("out of memory in the job") << true;
}

void BackgroundTest::deliversTheResultOrTheFailure()
{
    QFETCH(bool, throws);
    QObject context;
    std::optional<int> result;
    std::exception_ptr failure;
    // Counted by both callbacks, so a job that reported a result as well as a failure would not
    // pass as one delivery.
    int calls = 0;
    QThread *deliveredOn = nullptr;
    runInBackground(
        &context,
        [throws] {
            if (throws)
                throw std::bad_alloc();
            return 7;
        },
        [&](int value) {
            ++calls;
            deliveredOn = QThread::currentThread();
            result = value;
        },
        [&](std::exception_ptr error) {
            ++calls;
            deliveredOn = QThread::currentThread();
            failure = error;
        });
    // Runs the event loop while it waits; without that, nothing could be delivered to a context on
    // this thread.
    QTRY_COMPARE(calls, 1);
    QCOMPARE(deliveredOn, QThread::currentThread());
    // Exactly one of the two outcomes must be filled: the value when the job returned, the
    // exception when it threw.
    QCOMPARE(result.has_value(), !throws);
    QCOMPARE(bool(failure), throws);
    if (!throws)
        return;
    // What the job threw, inside the wrapper Qt gives it.
    bool wasOutOfMemory = false;
    // Unwraps in two steps: the first rethrow gives Qt's QUnhandledException, and the exception
    // stored in it gives the original std::bad_alloc. Any other type would escape both handlers
    // and fail the test.
    try {
        std::rethrow_exception(failure);
    } catch (const QUnhandledException &unhandled) {
        try {
            std::rethrow_exception(unhandled.exception());
        } catch (const std::bad_alloc &) {
            wasOutOfMemory = true;
        }
    }
    QVERIFY(wasOutOfMemory);
}

QTEST_GUILESS_MAIN(BackgroundTest)
#include "BackgroundTest.moc"
