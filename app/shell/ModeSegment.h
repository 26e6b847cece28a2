// ModeSegment: one segment of the "Árbol/Texto" switch, a checkable tool button whose checked
// state is filled with the palette's highlight, moved in lightness where needed so that it
// stands at least 3 : 1 from the button colour of the unchecked segment (the contrast of a
// state that must be seen), with text and symbol readable on it; the unchecked segment is the
// plain button colour. Styles draw a checked tool button as a shade of the button colour, which
// vanishes in dark palettes.
//
//   auto *tree = new ModeSegment(tr("Árbol"), Symbol::treeMode);
//   group->addButton(tree, int(EditorMode::tree));
#pragma once

#include "SymbolIcons.h"

#include <QColor>
#include <QToolButton>

class QPalette;

namespace corvid {

class ModeSegment : public QToolButton
{
    Q_OBJECT

public:
    ModeSegment(const QString &text, Symbol symbol, QWidget *parent = nullptr);

    // The checked segment's fill: Highlight, unless that is within 3 : 1 of Button; then the
    // nearest lightness of its hue that is not.
    static QColor selectedFill(const QPalette &palette);
    // The checked segment's text: HighlightedText when it reads on the fill at 4.5 : 1, else
    // black or white, whichever reads better.
    static QColor selectedText(const QPalette &palette);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    Symbol symbol_;
};

} // namespace corvid
