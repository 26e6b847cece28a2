#include "text/ScrollBarCache.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionSlider>

namespace corvid {

namespace {

class CachingStyle : public QProxyStyle
{
public:
    CachingStyle() { setParent(qApp); }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
        QPainter *painter, const QWidget *widget) const override
    {
        const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (control != CC_ScrollBar || !slider || option->rect.isEmpty()) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // The pixels follow the handle's rectangle, not the values behind it: a range that grows
        // by one character per typed key mostly leaves the bar as it was.
        const QRect handle = subControlRect(control, slider, SC_ScrollBarSlider, widget);
        const qreal ratio = painter->device()->devicePixelRatioF();
        const QString key
            = QStringLiteral("corvid-bar-%1x%2-%3-%4-%5-%6,%7,%8x%9-%10%11-%12-%13-%14")
                  .arg(option->rect.width())
                  .arg(option->rect.height())
                  .arg(int(option->state))
                  .arg(int(option->activeSubControls))
                  .arg(int(option->subControls))
                  .arg(handle.x())
                  .arg(handle.y())
                  .arg(handle.width())
                  .arg(handle.height())
                  .arg(int(slider->sliderValue <= slider->minimum))
                  .arg(int(slider->sliderValue >= slider->maximum))
                  .arg(int(slider->orientation))
                  .arg(option->palette.cacheKey())
                  .arg(ratio);
        QPixmap pixmap;
        if (!QPixmapCache::find(key, &pixmap)) {
            pixmap = QPixmap(option->rect.size() * ratio);
            pixmap.setDevicePixelRatio(ratio);
            // Opaque, so that painting it is a plain copy: the style covers the whole bar.
            const QWidget *backdrop = widget ? widget->parentWidget() : nullptr;
            pixmap.fill(backdrop ? backdrop->palette().color(backdrop->backgroundRole())
                                 : option->palette.color(QPalette::Window));
            QStyleOptionSlider moved = *slider;
            moved.rect.moveTo(0, 0);
            QPainter cached(&pixmap);
            QProxyStyle::drawComplexControl(control, &moved, &cached, widget);
            cached.end();
            QPixmapCache::insert(key, pixmap);
        }
        painter->drawPixmap(option->rect.topLeft(), pixmap);
    }
};

} // namespace

void cacheScrollBarPainting(QScrollBar *bar)
{
    // One for the application, made on first use and gone with it.
    static QPointer<CachingStyle> style;
    if (!style)
        style = new CachingStyle;
    bar->setStyle(style);
}

} // namespace corvid
