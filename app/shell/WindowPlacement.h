// WindowPlacement: a document window's size and position, remembered per screen (by its name
// and size, so a laptop's own panel and the monitor it is docked to each keep theirs) in the
// preference store, as Qt's saveGeometry() in Base64 under "windowGeometry/<screen>".
//
//   restorePlacement(window, screenForNewWindow(), firstWindow);   // before show()
//   rememberPlacement(window);                                     // when it closes
//
// Only the first window takes the position too: later ones would open on top of it, so the
// window manager places them. What is stored is only read, never trusted: anything that does
// not restore leaves the window as it was.
#pragma once

#include <QString>

class QScreen;
class QWidget;

namespace corvid {

// The preference key of a screen's placement.
QString placementKey(const QScreen &screen);
// Where a new window appears: the screen under the pointer, else the primary one.
QScreen *screenForNewWindow();

void rememberPlacement(const QWidget &window);
// True when a placement was stored for the screen and restored.
bool restorePlacement(QWidget &window, QScreen *screen, bool withPosition);

} // namespace corvid
