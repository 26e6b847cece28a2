// Counts and indices in the user's locale for numbers, by CLDR's grouping rules.
#include "platform/ShownNumber.h"

#include <QTest>

using namespace corvid;

// Each row gives a locale name, a number and the exact text expected, and the test formats the
// number in that locale. The rows cover where grouping starts, the separator used and the size of
// the groups.
class ShownNumberTest : public QObject
{
    Q_OBJECT

private slots:
    void groupsAsTheLocaleDoes_data();
    void groupsAsTheLocaleDoes();
};

void ShownNumberTest::groupsAsTheLocaleDoes_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<qint64>("number");
    QTest::addColumn<QString>("shown");
    // The qint64 casts matter: QTest requires a row's value to have exactly its column's type.
    QTest::newRow("C: plain digits") << "C" << qint64(1234567) << "1234567";
    QTest::newRow("German zero") << "de_DE" << qint64(0) << "0";
    QTest::newRow("German 999") << "de_DE" << qint64(999) << "999";
    QTest::newRow("German 1.000") << "de_DE" << qint64(1000) << "1.000";
    QTest::newRow("German 100.000") << "de_DE" << qint64(100000) << "100.000";
    QTest::newRow("German millions") << "de_DE" << qint64(1234567) << "1.234.567";
    QTest::newRow("US English") << "en_US" << qint64(999972) << "999,972";
    // Spanish leaves four digits alone (CLDR's minimum grouping), which Qt 6.4 gets wrong.
    QTest::newRow("Spanish 1000") << "es_ES" << qint64(1000) << "1000";
    // Five digits are enough to group in Spanish, so this and the row above fix the threshold.
    QTest::newRow("Spanish 10.000") << "es_ES" << qint64(10000) << "10.000";
    QTest::newRow("Spanish millions") << "es_ES" << qint64(1234567) << "1.234.567";
    QTest::newRow("French: narrow spaces")
        << "fr_FR" << qint64(1234567) << QStringLiteral("1\u202F234\u202F567");
    // Only the last group has three digits, those before it two: 12, 34, 567.
    QTest::newRow("Indian lakhs") << "hi_IN" << qint64(1234567) << QStringLiteral("12,34,567");
    // The sign stays outside the grouping.
    QTest::newRow("negative") << "de_DE" << qint64(-4500) << QStringLiteral("-4.500");
    // Going through a double would end in 992, not 993.
    QTest::newRow("beyond 32 bits")
        << "de_DE" << qint64(9007199254740993) << "9.007.199.254.740.993";
}

void ShownNumberTest::groupsAsTheLocaleDoes()
{
    QFETCH(QString, locale);
    QFETCH(qint64, number);
    QFETCH(QString, shown);
    QCOMPARE(shownNumber(number, QLocale(locale)), shown);
}

QTEST_GUILESS_MAIN(ShownNumberTest)
#include "ShownNumberTest.moc"
