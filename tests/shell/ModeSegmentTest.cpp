// The "Árbol/Texto" switch shows which mode is on in any palette: the checked segment stands at
// least 3 : 1 from the unchecked one as drawn, and its label reads on it.
#include "shell/ModeSegment.h"

#include "document/JSONDocument.h"
#include "document/PaletteTone.h"
#include "shell/EditorView.h"

#include <QApplication>
#include <QStandardPaths>
#include <QStyle>
#include <QUndoStack>

#include <map>
#include <memory>

#include "ShellTestSupport.h"

using namespace corvid;
using namespace corvid::test;

namespace {

// The rows below fill this by position, so the order of the fields is the order of the colours in
// each row: window, button, text, highlight, highlighted text.
struct Colours
{
    const char *window, *button, *text, *highlight, *highlightedText;
};

QPalette paletteOf(const Colours &c)
{
    // This constructor works out the other roles from the two colours, text included, so the
    // explicit ones must be set after it. setColor() without a group sets all groups, which makes
    // an inactive window look the same.
    QPalette palette(QColor(c.button), QColor(c.window));
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, QColor(c.text));
    palette.setColor(QPalette::Base, QColor(c.window));
    palette.setColor(QPalette::Highlight, QColor(c.highlight));
    palette.setColor(QPalette::HighlightedText, QColor(c.highlightedText));
    return palette;
}

// The colour covering most of a widget as drawn: its background, not its label.
QColor drawnBackground(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    // The fill is one repeated value, while the smoothed edges of the label spread over many rare
    // ones. The map is sorted, so a tie goes to the lowest pixel value.
    return QColor(std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) {
        return a.second < b.second;
    })->first);
}

} // namespace

class ModeSegmentTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void theCheckedSegmentStandsOut_data();
    void theCheckedSegmentStandsOut();
};

void ModeSegmentTest::theCheckedSegmentStandsOut_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::newRow("the style's light palette") << QApplication::style()->standardPalette();
    QTest::newRow("dark") << paletteOf({"#2a2e32", "#31363b", "#fcfcfc", "#3daee9", "#fcfcfc"});
    // By the WCAG formula this highlight is only about 1.2 : 1 from the button colour, so filling
    // the checked segment with it unchanged would fail.
    QTest::newRow("dark, highlight near the button")
        << paletteOf({"#1e1e1e", "#2d2d2d", "#e0e0e0", "#3a3a46", "#ffffff"});
    QTest::newRow("light, pale highlight")
        << paletteOf({"#f6f5f4", "#efefef", "#202020", "#cfe3f5", "#202020"});
    // White is about 4.5 : 1 and black about 4.7 : 1 from #777777, so 3 : 1 can be reached either
    // way, but with little to spare.
    QTest::newRow("mid-grey buttons")
        << paletteOf({"#808080", "#777777", "#000000", "#7a7a7a", "#000000"});
    // Highlight and its text are the same colour, 1 : 1, so the label has to get its colour from
    // elsewhere.
    QTest::newRow("highlighted text unreadable")
        << paletteOf({"#ffffff", "#f0f0f0", "#000000", "#1a5fb4", "#1a5fb4"});
}

void ModeSegmentTest::theCheckedSegmentStandsOut()
{
    QFETCH(QPalette, palette);
    ScopedPreferences preferences;
    QUndoStack undo;
    JSONDocument document;
    document.applyRead(contentOf("{}"));
    // Declared after the document and the undo stack it uses, so it is destroyed before them.
    EditorView view(document, &undo);
    view.setPalette(palette);
    view.resize(700, 500);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QAbstractButton *tree = view.modeButton(EditorMode::tree);
    QAbstractButton *text = view.modeButton(EditorMode::text);
    QVERIFY(tree->isChecked());
    QVERIFY(!text->isChecked());

    const QColor on = drawnBackground(tree), off = drawnBackground(text);
    QVERIFY2(contrastRatio(on, off) >= 3.0,
        qPrintable(QStringLiteral("%1 on, %2 off: %3 : 1")
                       .arg(on.name(), off.name())
                       .arg(contrastRatio(on, off))));
    const QColor fill = ModeSegment::selectedFill(tree->palette());
    // Names compare the colours as #rrggbb, without differences in how a QColor stores them. This
    // match also lets the label check below, made on the computed fill, hold for the segment as
    // drawn.
    QCOMPARE(on.name(), fill.name());
    QVERIFY(contrastRatio(ModeSegment::selectedText(tree->palette()), fill) >= 4.5);
}

QTEST_MAIN(ModeSegmentTest)
#include "ModeSegmentTest.moc"
