// SymbolIcons: the window's toolbar symbols and the application icon, drawn with QPainter in the
// palette's text colour, so they need no icon theme or image plugin and follow light and dark.
#pragma once

#include <QIcon>

class QPalette;

namespace corvid {

enum class Symbol { treeMode, textMode, beautify, compact, exportDocument };

QIcon symbolIcon(Symbol symbol, const QPalette &palette);
// The application's icon: a document with braces, as in packaging/corvid.svg.
QIcon applicationIcon();

} // namespace corvid
