#include "text/ScrollBarCache.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

using namespace corvid;

// A bar painted from the cache must look exactly as the style paints it, in every state that
// changes its pixels, and never show a stale picture after its handle moves.
class ScrollBarCacheTest : public QObject
{
    Q_OBJECT

private slots:
    void looksAsTheStylePaintsIt_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("vertical, middle") << int(Qt::Vertical) << 1000 << 500 << true;
        QTest::newRow("vertical, no range") << int(Qt::Vertical) << 0 << 0 << true;
        QTest::newRow("vertical, disabled") << int(Qt::Vertical) << 100 << 20 << false;
        QTest::newRow("horizontal, start") << int(Qt::Horizontal) << 100'000'000 << 0 << true;
        QTest::newRow("horizontal, end") << int(Qt::Horizontal) << 300 << 300 << true;
    }

    void looksAsTheStylePaintsIt()
    {
        QFETCH(int, orientation);
        QFETCH(int, maximum);
        QFETCH(int, value);
        QFETCH(bool, enabled);
        const QSize size = orientation == Qt::Vertical ? QSize(15, 400) : QSize(600, 15);
        QScrollBar plain(static_cast<Qt::Orientation>(orientation));
        QScrollBar cached(static_cast<Qt::Orientation>(orientation));
        cacheScrollBarPainting(&cached);
        for (QScrollBar *bar : {&plain, &cached}) {
            bar->resize(size);
            bar->setRange(0, maximum);
            bar->setPageStep(50);
            bar->setValue(value);
            bar->setEnabled(enabled);
        }
        // Twice: the second paint of the cached bar comes from its pixmap.
        QCOMPARE(cached.grab().toImage(), plain.grab().toImage());
        QCOMPARE(cached.grab().toImage(), plain.grab().toImage());

        plain.setValue(maximum / 3);
        cached.setValue(maximum / 3);
        QCOMPARE(cached.grab().toImage(), plain.grab().toImage());
    }
};

QTEST_MAIN(ScrollBarCacheTest)
#include "ScrollBarCacheTest.moc"
