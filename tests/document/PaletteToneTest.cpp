// isDark over a table of palettes: the standard light and dark themes, a theme whose window
// and fields differ in tone (where a view and a bar must answer differently), and mid-grey
// backgrounds, where the theme's text, not a threshold, decides.

#include "document/PaletteTone.h"

#include <QTest>

#include <cmath>

using namespace corvid;

namespace {

QPalette palette(QColor window, QColor windowText, QColor base, QColor text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, windowText);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, base);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, windowText);
    return palette;
}

const QColor black(0x00, 0x00, 0x00);
const QColor white(0xff, 0xff, 0xff);
const QColor darkGrey(0x2d, 0x2d, 0x2d);
const QColor lightGrey(0xe6, 0xe6, 0xe6);
const QColor midGrey(0x78, 0x78, 0x78); // lightness 120: below the old threshold of 128
const QColor paleMidGrey(0x88, 0x88, 0x88); // lightness 136: above it

} // namespace

class PaletteToneTest : public QObject
{
    Q_OBJECT

private slots:
    void tones_data();
    void tones();
    void measures_data();
    void measures();
    void errorColourReadsOnBothTones();
};

void PaletteToneTest::tones_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<bool>("darkView"); // on Base
    QTest::addColumn<bool>("darkBar"); // on Window

    QTest::newRow("light") << palette(lightGrey, black, white, black) << false << false;
    QTest::newRow("dark") << palette(darkGrey, lightGrey, QColor(0x1e, 0x1e, 0x1e), lightGrey)
                          << true << true;
    // The old checks disagreed here: the tree asked Base, the highlighter and the bar Window,
    // so the text view took dark-theme colours on white fields.
    QTest::newRow("dark window, light fields")
        << palette(darkGrey, lightGrey, white, black) << false << true;
    QTest::newRow("light window, dark fields")
        << palette(lightGrey, black, darkGrey, lightGrey) << true << false;
    // A threshold of 128 on the background called the first dark and the second light.
    QTest::newRow("mid grey under black text")
        << palette(midGrey, black, midGrey, black) << false << false;
    QTest::newRow("pale mid grey under white text")
        << palette(paleMidGrey, white, paleMidGrey, white) << true << true;
    // Text as light as its background says nothing; the background's lightness decides.
    QTest::newRow("text like a dark background")
        << palette(darkGrey, darkGrey, darkGrey, darkGrey) << true << true;
    QTest::newRow("text like a light background")
        << palette(lightGrey, lightGrey, lightGrey, lightGrey) << false << false;
}

void PaletteToneTest::tones()
{
    QFETCH(QPalette, palette);
    QFETCH(bool, darkView);
    QFETCH(bool, darkBar);
    QCOMPARE(isDark(palette), darkView);
    QCOMPARE(isDark(palette, QPalette::Base), darkView);
    QCOMPARE(isDark(palette, QPalette::AlternateBase), darkView);
    QCOMPARE(isDark(palette, QPalette::Window), darkBar);
    QCOMPARE(isDark(palette, QPalette::Button), darkBar);
}

// Reference values of the two published formulas, so both stay what the colour choices assume.
void PaletteToneTest::measures_data()
{
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("contrast");
    QTest::addColumn<double>("difference");

    QTest::newRow("black on white: the extremes") << black << white << 21.0 << 100.0;
    QTest::newRow("a colour on itself") << midGrey << midGrey << 1.0 << 0.0;
    // #767676 is the lightest grey that reaches 4.5 on white; its L* is 49.6 against 100.
    QTest::newRow("the AA grey on white") << QColor(0x76, 0x76, 0x76) << white << 4.54 << 50.36;
    QTest::newRow("pure red on white") << QColor(0xff, 0x00, 0x00) << white << 4.0 << 114.6;
}

void PaletteToneTest::measures()
{
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, contrast);
    QFETCH(double, difference);
    QVERIFY2(std::abs(contrastRatio(a, b) - contrast) < 0.01,
        qPrintable(QString::number(contrastRatio(a, b))));
    QVERIFY(std::abs(contrastRatio(b, a) - contrast) < 0.01);
    QVERIFY2(std::abs(colourDifference(a, b) - difference) < 0.1,
        qPrintable(QString::number(colourDifference(a, b))));
}

void PaletteToneTest::errorColourReadsOnBothTones()
{
    // A dark bar over a light view: each role gets the red of its own background.
    const QPalette mixed = palette(QColor(0x1e, 0x1e, 0x1e), Qt::white, Qt::white, Qt::black);
    for (const auto role : {QPalette::Base, QPalette::Window}) {
        const QColor red = errorColour(mixed, role);
        QVERIFY2(contrastRatio(red, mixed.color(role)) >= 4.5, qPrintable(red.name()));
    }
    QVERIFY(errorColour(mixed, QPalette::Base) != errorColour(mixed, QPalette::Window));
}

QTEST_GUILESS_MAIN(PaletteToneTest)
#include "PaletteToneTest.moc"
