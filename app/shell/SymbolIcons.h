// SymbolIcons: the window's symbols and the application icon, drawn with QPainter so they need
// no icon theme or image plugin: the toolbar's line symbols, in the palette's button text so
// they follow light and dark, and the status bar's verdict badges, in a colour of the caller's.
//
//   button->setIcon(symbolIcon(Symbol::beautify, palette()));
//   label->setPixmap(symbolPixmap(Symbol::valid, green, 14, devicePixelRatioF()));
#pragma once

#include <QIcon>
#include <QPixmap>

class QColor;
class QPalette;

namespace corvid {

enum class Symbol {
    // Line symbols of the toolbar.
    treeMode,
    textMode,
    beautify,
    compact,
    exportDocument,
    // Verdict badges: a check in a filled circle, a cross in a filled octagon, a dashed circle.
    valid,
    invalid,
    unvalidated,
};

// The symbol in the active and disabled button text colours, at one and two pixels per unit.
QIcon symbolIcon(Symbol symbol, const QPalette &palette);
// The symbol `size` units square, in `colour`, at `ratio` device pixels per unit.
QPixmap symbolPixmap(Symbol symbol, const QColor &colour, int size, qreal ratio);
// The application's icon: a document with braces, as in packaging/corvid.svg.
QIcon applicationIcon();

} // namespace corvid
