#pragma once

#include "text/LineIndex.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QTextBlock>
#include <QWidget>

#include <functional>

class QPlainTextEdit;

namespace corvid {

// The line numbers beside a QPlainTextEdit: only the visible lines, each on its text line's
// baseline, the caret's line in the label colour and the others dimmer, a parse error's line in
// the error colour with a bar at the gutter's left edge, with a separator line at
// the right edge. Lines are numbered by line feeds only (see LineIndex), over the document's
// positions, where every block separator is one unit; the index covers the document's text,
// characterCount() - 1 units, without the implicit final separator.
//
// Contract with the text view:
// - The gutter wires its own redraws: the editor's updateRequest (scrolling, edits, resizes),
//   cursorPositionChanged and selectionChanged (the caret's line).
// - The view feeds every change of characters, after its own per-block bookkeeping is in place,
//   through textEdited(position, removed, added) with the document's contentsChange arguments
//   (setPlainText's (0, old, 0) then (0, 0, new), which count the implicit final separator, are
//   clipped to the text). The gutter reads the new range from the document itself, asking the
//   line-feed rule which block separators stand for a line feed. After setDocument, or when the
//   rule's answers change for existing blocks, call resync().
// - The view places the gutter: it owns the geometry (for instance in the editor's left viewport
//   margin) and the gutter only fixes its own width, already set when the constructor returns;
//   widthChanged reports each later change.
class LineNumberGutter : public QWidget
{
    Q_OBJECT

public:
    // Whether the separator ending `block` (never the last block) is a line feed: true for
    // LF and CR LF, false for a lone CR or U+2029. The default answers true for every block.
    using LineFeedRule = std::function<bool(const QTextBlock &block)>;

    // One number as painted: its baseline in gutter coordinates, and whether it is the caret's.
    struct Label
    {
        qint64 number = 0;
        qreal baseline = 0;
        bool current = false;
        bool error = false;
        friend bool operator==(const Label &, const Label &) = default;
    };

    // The parent defaults to the editor.
    explicit LineNumberGutter(QPlainTextEdit *editor, QWidget *parent = nullptr);

    void setLineFeedRule(LineFeedRule rule);

    // The index of a whole document under a rule. Reads the document only: runs on any thread
    // that may read it.
    static LineIndex indexOf(const QTextDocument &document, const LineFeedRule &rule);

    const LineIndex &lineIndex() const { return index_; }
    // Digits the width is sized for: the line count's, at least 2.
    int digits() const { return digits_; }
    // d digits of "8" plus 16 px, rounded up.
    int widthForDigits(int digits) const;

    // What paintEvent draws, top to bottom: only lines that intersect the editor's viewport.
    QList<Label> visibleLabels() const;

    QColor backgroundColour() const;
    QColor currentLineColour() const;
    QColor otherLineColour() const;
    QColor separatorColour() const;
    QColor errorLineColour() const;

    // The line a parse error is on, 0 for none.
    qint64 errorLine() const { return errorLine_; }
    void setErrorLine(qint64 line);

public slots:
    // A change of characters in the editor's document, as contentsChange reports it.
    void textEdited(int position, int removed, int added);
    // Rebuilds the index from the whole document.
    void resync();
    // Takes an index already built for the editor's document (by indexOf, on another thread
    // before the document was installed) and sizes itself for it at once.
    void setLineIndex(LineIndex index);
    // Sizes the gutter for the current line count; does nothing when the digit count is the
    // same. Edits queue it for the next event-loop pass, outside the document's edit.
    void updateWidth();
    void redraw();

signals:
    void widthChanged(int width);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void queueWidthUpdate();
    // The viewport's top edge in gutter coordinates.
    int viewportTop() const;

    QPointer<QPlainTextEdit> editor_;
    LineFeedRule lineFeedRule_;
    LineIndex index_;
    int digits_ = 0;
    qint64 errorLine_ = 0;
    bool widthQueued_ = false;
};

} // namespace corvid
