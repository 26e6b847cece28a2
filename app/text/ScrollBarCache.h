// ScrollBarCache: scroll bars painted once per look and then copied.
//
// Qt's raster engine hands every fill or line taller than about a hundred rows to the global
// thread pool and waits for it, and the application style draws a scroll bar with several of
// them: waking the pool costs milliseconds where the pixels cost microseconds, on every repaint
// of the bar. The cache draws a bar through the application style into a pixmap, keyed on
// everything that changes its pixels (size, state, range, position, palette, pixel ratio), and
// afterwards paints by copying it, which the engine does on the calling thread. The look is the
// style's own.
//
//   cacheScrollBarPainting(verticalScrollBar());
#pragma once

class QScrollBar;

namespace corvid {

void cacheScrollBarPainting(QScrollBar *bar);

} // namespace corvid
