// TextValidator with short real waits: debounce, the text taken when the wait ends and read on a
// worker, stale parses that never publish, publication on the GUI thread only, and the verdicts
// themselves.
//
// The image source is called once per parse, on the GUI thread, so counting its calls counts
// parses.

#include "document/TextValidator.h"

#include <jsoncore/JSONParseError.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "DocumentTestSupport.h"

using namespace corvid;
using corvid::test::imageOf;
using corvid::test::PoolBlocker;
using namespace std::chrono_literals;
using State = corvid::TextValidator::State;
namespace messages = jsoncore::messages;

Q_DECLARE_METATYPE(State)

namespace QTest {
template<>
inline char *toString(const State &state)
{
    switch (state.type()) {
    case State::Case::valid:
        return qstrdup(("valid(" + std::to_string(state.nodeCount()) + ")").c_str());
    case State::Case::invalid:
        return qstrdup(("invalid(" + state.error().errorDescription() + ")").c_str());
    case State::Case::idle:
        break;
    }
    return qstrdup("idle");
}
} // namespace QTest

namespace {

// Long enough that its parse passes several cancellation polls (one per MiB).
std::string largeArray()
{
    std::string text = "[";
    text.reserve(6 * 1024 * 1024);
    while (text.size() < 6 * 1024 * 1024)
        text += "1234567,";
    text += "0]";
    return text;
}

// Every state the validator published, in order.
struct Published
{
    explicit Published(TextValidator &validator)
    {
        QObject::connect(&validator, &TextValidator::stateChanged, &validator,
            [this, &validator] { states.push_back(validator.state()); });
    }
    std::vector<State> states;
};

// Waits until every parse handed to the pool has ended and what it posted to the GUI thread
// has been delivered.
void drainWorkers()
{
    corvid::backgroundPool()->waitForDone(10'000);
    QCoreApplication::processEvents();
    QTest::qWait(10);
}

} // namespace

class TextValidatorTest : public QObject
{
    Q_OBJECT

private slots:
    void verdicts_data();
    void verdicts();
    void keystrokesCauseOneParse();
    void textReadWhenTheWaitEnds();
    void staleParseNeverPublishes_data();
    void staleParseNeverPublishes();
    void publishesOnTheGuiThread();
    void equalStateNotifiesNobody();
    void validatorGoneWhileParsing();
};

void TextValidatorTest::verdicts_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<State>("expected");

    auto invalid = [](std::string_view message, std::int64_t offset, std::int64_t line,
                       std::int64_t column) {
        return State::invalid({std::string(message), offset, line, column});
    };
    QTest::newRow("unfinished array")
        << std::string("[1,") << invalid(messages::expectedValue, 3, 1, 4);
    QTest::newRow("completed array: the root counts") << std::string("[1,2]") << State::valid(3);
    QTest::newRow("empty text") << std::string() << invalid(messages::expectedValue, 0, 1, 1);
    QTest::newRow("empty array") << std::string("[]") << State::valid(1);
    QTest::newRow("nested") << std::string("{\"a\":[1,2]}") << State::valid(4);
    QTest::newRow("error on a later line, after a BOM")
        << std::string("\xEF\xBB\xBF[\n  1,\n  ]") << invalid(messages::unexpectedValue, 12, 3, 3);
}

void TextValidatorTest::verdicts()
{
    QFETCH(std::string, text);
    QFETCH(State, expected);

    TextValidator validator;
    QCOMPARE(validator.state(), State::idle());
    QSignalSpy changes(&validator, &TextValidator::stateChanged);
    validator.validate(10ms, [text] { return imageOf(text); });
    QVERIFY(changes.wait(5'000));
    QCOMPARE(validator.state(), expected);
}

// Ten keystrokes 0.1 s apart, each restarting the 0.3 s wait: nothing is parsed while typing
// goes on, and one parse of the last text follows the pause.
void TextValidatorTest::keystrokesCauseOneParse()
{
    TextValidator validator;
    QSignalSpy changes(&validator, &TextValidator::stateChanged);
    std::string text;
    int parses = 0;
    for (int key = 0; key < 10; ++key) {
        text.assign(1, '[').append(std::size_t(key), '1').push_back(']');
        validator.validate(300ms, [&] {
            ++parses;
            return imageOf(text);
        });
        QTest::qWait(100);
    }
    QCOMPARE(parses, 0);

    QVERIFY(changes.wait(5'000));
    // The last wait was the last timer to run: no parse can follow any more.
    QCOMPARE(parses, 1);
    QCOMPARE(validator.state(), State::valid(2));
    QCOMPARE(changes.count(), 1);
}

// A request for "[1," whose text is completed before the wait ends validates "[1,2]".
void TextValidatorTest::textReadWhenTheWaitEnds()
{
    TextValidator validator;
    QSignalSpy changes(&validator, &TextValidator::stateChanged);
    std::string text = "[1,";
    int parses = 0;
    validator.validate(50ms, [&] {
        ++parses;
        return imageOf(text);
    });
    text = "[1,2]";

    QVERIFY(changes.wait(5'000));
    QCOMPARE(validator.state(), State::valid(3));
    QCOMPARE(parses, 1);
}

void TextValidatorTest::staleParseNeverPublishes_data()
{
    QTest::addColumn<bool>("longParse");
    // Cancelled at one of its polls: its idle verdict must not replace the previous one.
    QTest::newRow("long parse, keystroke while it runs") << true;
    // Held back from the workers until after the keystroke: it completes, and its verdict
    // arrives after the newer request.
    QTest::newRow("short parse, keystroke before its result arrives") << false;
}

// A keystroke while a parse runs: the old verdict never reaches state, even briefly; the new
// text's verdict does.
void TextValidatorTest::staleParseNeverPublishes()
{
    QFETCH(bool, longParse);

    TextValidator validator;
    QSignalSpy changes(&validator, &TextValidator::stateChanged);
    validator.validate(0ms, [] { return imageOf(std::string("[]")); });
    QVERIFY(changes.wait(5'000));
    QCOMPARE(validator.state(), State::valid(1));

    Published published(validator);
    auto keystroke
        = [&validator] { validator.validate(50ms, [] { return imageOf(std::string("[1,2]")); }); };
    bool staleParseStarted = false;
    if (longParse) {
        const std::string large = largeArray();
        validator.validate(0ms, [&] {
            staleParseStarted = true;
            // Posted before the parse starts, so it reaches the GUI thread before anything the
            // parse posts back; the GUI thread gets to it within the parse's first MiB.
            QMetaObject::invokeMethod(&validator, keystroke, Qt::QueuedConnection);
            return imageOf(large);
        });
        QTRY_COMPARE_WITH_TIMEOUT(published.states.size(), std::size_t(1), 10'000);
    } else {
        PoolBlocker blocker;
        validator.validate(0ms, [&] {
            staleParseStarted = true;
            return imageOf(std::string("[1,"));
        });
        QTRY_VERIFY_WITH_TIMEOUT(staleParseStarted, 5'000);
        keystroke();
        blocker.release();
        QTRY_COMPARE_WITH_TIMEOUT(published.states.size(), std::size_t(1), 10'000);
    }
    QVERIFY(staleParseStarted);
    drainWorkers();
    QCOMPARE(published.states.size(), std::size_t(1));
    QCOMPARE(published.states.front(), State::valid(3));
    QCOMPARE(validator.state(), State::valid(3));
}

// Parses run on workers, which read the text; observers hear of their verdict on the GUI thread
// only. The slot is connected directly so that it runs on whichever thread emits.
void TextValidatorTest::publishesOnTheGuiThread()
{
    TextValidator validator;
    std::vector<QThread *> threads;
    QThread *sourceThread = nullptr;
    connect(
        &validator, &TextValidator::stateChanged, this,
        [&threads] { threads.push_back(QThread::currentThread()); }, Qt::DirectConnection);

    const std::string large = largeArray();
    const std::vector<std::string> texts {large, "[1,", large + "]"};
    auto reads = std::make_shared<test::TextReads>();
    for (const std::string &text : texts) {
        const std::size_t before = threads.size();
        validator.validate(0ms, [&] {
            sourceThread = QThread::currentThread();
            return std::make_shared<test::CountedImage>(
                std::make_shared<const std::string>(text), reads);
        });
        QTRY_VERIFY_WITH_TIMEOUT(threads.size() == before + 1, 10'000);
        QCOMPARE(sourceThread, QCoreApplication::instance()->thread());
    }
    for (QThread *thread : threads)
        QCOMPARE(thread, QCoreApplication::instance()->thread());
    // The GUI thread took the images; the parses read them.
    QCOMPARE(reads->all.load(), int(texts.size()));
    QCOMPARE(reads->onGuiThread.load(), 0);
}

// The same verdict twice: the second publication changes nothing and notifies nobody.
void TextValidatorTest::equalStateNotifiesNobody()
{
    TextValidator validator;
    QSignalSpy changes(&validator, &TextValidator::stateChanged);
    int parses = 0;
    auto source = [&] {
        ++parses;
        return imageOf(std::string("[1, 2]"));
    };
    validator.validate(0ms, source);
    QVERIFY(changes.wait(5'000));

    validator.validate(0ms, source);
    QTRY_COMPARE_WITH_TIMEOUT(parses, 2, 5'000);
    drainWorkers();
    QCOMPARE(changes.count(), 1);
    QCOMPARE(validator.state(), State::valid(3));

    // A different verdict still gets through.
    validator.validate(0ms, [] { return imageOf(std::string("[1, 2")); });
    QVERIFY(changes.wait(5'000));
    QCOMPARE(validator.state().type(), State::Case::invalid);
}

// The window closes while a request waits or its parse runs: nothing is published, nothing
// touches the destroyed validator.
void TextValidatorTest::validatorGoneWhileParsing()
{
    const std::string large = largeArray();
    bool parsing = false;
    int calls = 0;
    {
        auto validator = std::make_unique<TextValidator>();
        validator->validate(0ms, [&] {
            parsing = true;
            return imageOf(large);
        });
        QTRY_VERIFY_WITH_TIMEOUT(parsing, 5'000);
        validator->validate(20ms, [&] {
            ++calls;
            return imageOf(large);
        });
    }
    drainWorkers();
    QTest::qWait(40);
    QCOMPARE(calls, 0);
}

QTEST_GUILESS_MAIN(TextValidatorTest)
#include "TextValidatorTest.moc"
