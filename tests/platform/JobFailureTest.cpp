// What a failed job tells the user: out of memory, wrapped by Qt or not, is said so; anything
// else gets the general sentence.

#include "platform/JobFailure.h"

#include <QException>
#include <QTest>

#include <exception>
#include <new>
#include <stdexcept>

using namespace corvid;

// Each row pairs a stored exception with whether it counts as out of memory. The test checks that
// verdict first, then the Spanish sentence shown for it, so the two functions must agree.
class JobFailureTest : public QObject
{
    Q_OBJECT

private slots:
    void messageOfTheFailure_data();
    void messageOfTheFailure();
};

void JobFailureTest::messageOfTheFailure_data()
{
    QTest::addColumn<std::exception_ptr>("failure");
    QTest::addColumn<bool>("outOfMemory");
    // Puts the error inside a QUnhandledException, so its own type shows only after unwrapping.
    const auto wrapped = [](std::exception_ptr error) {
        return std::make_exception_ptr(QUnhandledException(error));
    };
    const auto badAlloc = std::make_exception_ptr(std::bad_alloc());
    QTest::newRow("bad_alloc") << badAlloc << true;
    QTest::newRow("bad_alloc as Qt delivers it") << wrapped(badAlloc) << true;
    // std::length_error does not derive from std::bad_alloc, so catching the latter alone would
    // miss this row.
    QTest::newRow("a size beyond any allocation")
        << wrapped(std::make_exception_ptr(std::length_error("basic_string"))) << true;
    QTest::newRow("another exception")
        << wrapped(std::make_exception_ptr(std::runtime_error("x"))) << false;
    // Rethrowing a null exception_ptr is undefined, so the inner pointer has to be tested first;
    // the general sentence is expected.
    QTest::newRow("Qt's wrapper with nothing inside") << wrapped(nullptr) << false;
}

void JobFailureTest::messageOfTheFailure()
{
    QFETCH(std::exception_ptr, failure);
    QFETCH(bool, outOfMemory);
    QCOMPARE(isOutOfMemory(failure), outOfMemory);
    QCOMPARE(failureMessage(failure),
        outOfMemory ? QStringLiteral("No hay memoria suficiente para completar la operación.")
                    : QStringLiteral("No se pudo completar la operación."));
}

QTEST_GUILESS_MAIN(JobFailureTest)
#include "JobFailureTest.moc"
