/*
 * Checks the colours that tokenColour() picks for each token kind and the font that textFont()
 * hands out. Palettes come as data rows, one from the style and the rest from makePalette(), and
 * coloursInPalettes() measures every kind against the palette's Base and against the other kinds.
 * A second test keeps Base and Text fixed while the window's tone changes, and the last one looks
 * at the font as the system resolved it.
 */
#include "text/TextStyle.h"

#include "document/PaletteTone.h"

#include <QApplication>
#include <QFontInfo>
#include <QStyle>
#include <QTest>

#include <array>

using namespace corvid;

namespace {

// A kind's index here is what the failure messages print: 1 is key, 3 is number. A kind left out
// of the list goes untested.
constexpr std::array kinds {TokenKind::base, TokenKind::key, TokenKind::string, TokenKind::number,
    TokenKind::boolean, TokenKind::null, TokenKind::punctuation};

QPalette makePalette(QColor window, QColor base, QColor text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    return palette;
}

} // namespace

class TextStyleTest : public QObject
{
    Q_OBJECT

private slots:
    void coloursInPalettes_data();
    void coloursInPalettes();
    void coloursFollowTheViewsBackground();
    void font();
};

void TextStyleTest::coloursInPalettes_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("standard light") << QApplication::style()->standardPalette();
    QTest::newRow("dark") << makePalette(
        QColor(0x2d, 0x2d, 0x2d), QColor(0x1e, 0x1e, 0x1e), QColor(0xe6, 0xe6, 0xe6));
    QTest::newRow("black on white") << makePalette(Qt::white, Qt::white, Qt::black);
    QTest::newRow("white on black") << makePalette(Qt::black, Qt::black, Qt::white);
    QTest::newRow("warm light") << makePalette(
        QColor(0xee, 0xe8, 0xd5), QColor(0xfd, 0xf6, 0xe3), QColor(0x58, 0x6e, 0x75));
    QTest::newRow("blue dark") << makePalette(
        QColor(0x07, 0x36, 0x42), QColor(0x00, 0x2b, 0x36), QColor(0x93, 0xa1, 0xa1));
    // The view draws on Base: a dark window around white fields still needs the light colours.
    QTest::newRow("dark window, light fields")
        << makePalette(QColor(0x2d, 0x2d, 0x2d), Qt::white, Qt::black);
}

// Every kind reads well on the background and differs visibly from every other kind.
void TextStyleTest::coloursInPalettes()
{
    QFETCH(QPalette, palette);
    const QColor background = palette.color(QPalette::Base);
    // Plain text takes the palette's Text unchanged, so the contrast check below also requires of
    // every data row a Text that reads on its Base.
    QCOMPARE(tokenColour(TokenKind::base, palette), palette.color(QPalette::Text));
    for (std::size_t a = 0; a < kinds.size(); ++a) {
        const QColor colour = tokenColour(kinds[a], palette);
        QVERIFY2(contrastRatio(colour, background) >= 4.5, qPrintable(QString::number(a)));
        // Starting at a + 1 compares each pair once: 7 kinds give 21 pairs.
        for (std::size_t b = a + 1; b < kinds.size(); ++b) {
            const QColor other = tokenColour(kinds[b], palette);
            QVERIFY2(colourDifference(colour, other) >= 15,
                qPrintable(
                    QStringLiteral("%1 %2: %3 %4").arg(a).arg(b).arg(colour.name(), other.name())));
        }
    }
}

// The view draws on Base, so the window's tone around it changes no colour.
void TextStyleTest::coloursFollowTheViewsBackground()
{
    const QPalette darkWindow = makePalette(QColor(0x2d, 0x2d, 0x2d), Qt::white, Qt::black);
    const QPalette lightWindow = makePalette(QColor(0xe6, 0xe6, 0xe6), Qt::white, Qt::black);
    // name() is the "#rrggbb" form, so alpha takes no part in the comparison.
    for (const TokenKind kind : kinds)
        QCOMPARE(tokenColour(kind, darkWindow).name(), tokenColour(kind, lightWindow).name());
}

void TextStyleTest::font()
{
    const QFont &font = textFont();
    QCOMPARE(&font, &textFont());
    // QFontInfo describes the font that was matched, not the one asked for, so the checks below
    // fail where the family is not available.
    const QFontInfo info(font);
    QCOMPARE(info.family(), QStringLiteral("DejaVu Sans Mono"));
    QVERIFY(info.fixedPitch());
    QCOMPARE(info.pointSize(), 13);
    QCOMPARE(info.weight(), int(QFont::Normal));
}

QTEST_MAIN(TextStyleTest)
#include "TextStyleTest.moc"
