// The zoom levels: steps in and out land on the same levels, stop at the ends, and only a
// stored level reads back.
#include "document/Zoom.h"

#include <QTest>

#include "DocumentTestSupport.h"

using namespace corvid;

// The two _data slots supply the rows for the slots of the same name, which Qt Test runs once per
// row.
class ZoomTest : public QObject
{
    Q_OBJECT

private slots:
    void steps_data();
    void steps();
    void readsOnlyALevel_data();
    void readsOnlyALevel();
};

void ZoomTest::steps_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("larger");
    QTest::addColumn<int>("smaller");
    QTest::newRow("normal") << 100 << 110 << 90;
    QTest::newRow("the smallest stays") << 50 << 67 << 50;
    QTest::newRow("the largest stays") << 300 << 300 << 250;
    // A value that is not a level moves to the neighbour on the side asked for: 105 gives 110 or
    // 100.
    QTest::newRow("between levels") << 105 << 110 << 100;
    // Outside the range both directions give the nearest end, so a step out from 10 goes up to 50.
    QTest::newRow("below every level") << 10 << 50 << 50;
    QTest::newRow("above every level") << 900 << 300 << 300;
}

void ZoomTest::steps()
{
    QFETCH(int, from);
    QFETCH(int, larger);
    QFETCH(int, smaller);
    QCOMPARE(Zoom::larger(from), larger);
    QCOMPARE(Zoom::smaller(from), smaller);
    // From any level, a step in and a step out come back to it.
    for (const int level : Zoom::levels) {
        // The ends are left out because a step there stays put: larger(300) is 300, and the step
        // back would give 250.
        if (level != Zoom::levels.back())
            QCOMPARE(Zoom::smaller(Zoom::larger(level)), level);
        if (level != Zoom::levels.front())
            QCOMPARE(Zoom::larger(Zoom::smaller(level)), level);
    }
}

void ZoomTest::readsOnlyALevel_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("read");
    QTest::newRow("a level") << "150" << 150;
    QTest::newRow("the smallest") << "50" << 50;
    // A number between levels is not rounded to a neighbour; it reads as the normal 100.
    QTest::newRow("not a level") << "140" << 100;
    QTest::newRow("a sign") << "+150" << 100;
    QTest::newRow("spaces") << " 150" << 100;
    QTest::newRow("a word") << "grande" << 100;
    QTest::newRow("empty") << "" << 100;
}

void ZoomTest::readsOnlyALevel()
{
    QFETCH(QString, stored);
    QFETCH(int, read);
    test::MemoryPreferenceStore store;
    QCOMPARE(Zoom::stored(store), Zoom::normal); // nothing stored
    // Written straight under the key, past Zoom::store, which takes a number and could not produce
    // texts such as "+150".
    store.setString(QStringLiteral("zoom"), stored);
    QCOMPARE(Zoom::stored(store), read);
    Zoom::store(store, 175);
    QCOMPARE(store.string(QStringLiteral("zoom")), std::optional<QString>(QStringLiteral("175")));
    QCOMPARE(Zoom::stored(store), 175);
}

QTEST_GUILESS_MAIN(ZoomTest)
#include "ZoomTest.moc"
