// FindBar: the incremental find bar of a QPlainTextEdit. The host places it (above or below the
// text, or in a QVBoxLayout with the editor) and binds Ctrl+F to open().
//
// The bar starts hidden. Typing in the field searches from the caret: the first match at or after
// the start of the editor's selection is selected and scrolled into view; if there is none after
// it, the search wraps to the first match of the text. Enter and the "Siguiente" button go to the
// next match, Shift+Enter and "Anterior" to the previous one, both wrapping around; Escape hides
// the bar, removes its highlights and gives the focus back to the text. Matching is
// case-insensitive and never crosses a line: a search text holding a line break finds nothing.
// Matches do not overlap: each line is scanned from its start, and a match resumes the scan after
// its end.
//
// The text is scanned on the GUI thread in passes of at most charactersPerPass characters (and
// millisecondsPerPass), each pass reading a few windows of the document through a cursor, so a
// large text never stops the event loop; a new search text cancels the running scan. Edits of
// the text while the bar is shown refresh the matches refreshMilliseconds after the last one.
//
// Highlights: every match in the visible part of the text (plus the current one, in the
// selection's colours) as ExtraSelections, recomputed on scroll, resize and caret moves. By
// default the bar sets them on the editor itself, keeping the editor's other extra selections
// (its own are the ones whose format has highlightProperty). A host that draws extra selections
// of its own calls setAppliesHighlights(false) and merges highlights() into its list on every
// highlightsChanged().
//
// A host that gives the editor another document (setDocument) clears the editor's extra
// selections first: QPlainTextEdit keeps them, and its next setExtraSelections reads the
// replaced document. The bar notices the new document on its next caret move, scan or step and
// searches it anew.
//
//   auto *findBar = new FindBar(editor);
//   layout->addWidget(editor);
//   layout->addWidget(findBar);
//   auto *find = new QShortcut(QKeySequence::Find, editor);
//   QObject::connect(find, &QShortcut::activated, findBar, &FindBar::open);
#pragma once

#include <QList>
#include <QPointer>
#include <QTextEdit>
#include <QTextFormat>
#include <QTimer>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTextDocument;
class QToolButton;

namespace corvid {

class FindBar : public QWidget
{
    Q_OBJECT

public:
    // A scan pass reads at most this many characters, and stops early after this long.
    static constexpr int charactersPerPass = 1 << 18;
    static constexpr int millisecondsPerPass = 8;
    // Characters read through one cursor selection (a pass reads several).
    static constexpr int window = 1 << 16;
    static constexpr int refreshMilliseconds = 300;
    // Set (true) on the format of every highlight of the bar.
    static constexpr int highlightProperty = QTextFormat::UserProperty + 0x46;

    explicit FindBar(QPlainTextEdit *editor, QWidget *parent = nullptr);

    // Shows the bar, focuses the field and selects its text; a bar that was hidden searches
    // its text again from the caret.
    void open();
    // Hides the bar (dropping its highlights) and focuses the text.
    void dismiss();
    void findNext();
    void findPrevious();

    QLineEdit *searchField() const { return field_; }
    QString countText() const;
    bool isSearching() const { return scanning_; }
    // Matches of the last finished scan; currentMatch() is the index of the one the editor's
    // selection covers, or -1 (always while a scan runs).
    int matchCount() const { return int(head_.size() + tail_.size()); }
    int currentMatch() const;
    // Start of the match at `index`, in document positions.
    int matchPosition(int index) const;

    const QList<QTextEdit::ExtraSelection> &highlights() const { return highlights_; }
    void setAppliesHighlights(bool applies);

signals:
    void highlightsChanged();
    // A scan went through the whole text (matchCount() is complete).
    void searchFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Scan
    {
        int origin = 0; // select the first match at or after this position
        int split = 0; // start of the origin's line: [split, end) is scanned first, then [0, split)
        int position = 0; // next position to read in the current part
        bool wrapped = false; // scanning [0, split)
        bool select = false; // a new search text, rather than a refresh after edits
        bool selected = false;
    };

    void searchTextChanged();
    void startScan(bool select);
    void stopScan();
    void scanPass();
    // Scans one window of [scan_.position, limit) into `found`; returns the characters read.
    int scanWindow(int limit, std::vector<int> &found);
    void selectFirstFound();
    void finishScan();
    void step(int direction);
    void selectMatch(int index);
    void textEdited(int position, int removed, int added);
    void watchDocument();
    // The editor shows another document (setDocument): the matches found are for the old one.
    void documentReplaced();
    void scheduleHighlights();
    void updateHighlights();
    void setHighlights(QList<QTextEdit::ExtraSelection> highlights);
    void updateCount();
    // Index of the first match starting at or after `position` (matchCount() if none).
    int lowerBound(int position) const;
    // The match the editor's selection covers among those found so far, or -1.
    int selectedMatch() const;
    int textEnd() const;

    QPlainTextEdit *editor_;
    QPointer<QTextDocument> document_;
    QLineEdit *field_;
    QLabel *count_;
    QToolButton *previous_;
    QToolButton *next_;
    QToolButton *close_;

    QString needle_;
    Scan scan_;
    bool scanning_ = false;
    bool stale_ = false; // the text changed since the matches were found
    int pendingSteps_ = 0; // Enter presses waiting for a scan to finish
    // Match starts: head_ in [0, split), tail_ in [split, end), each sorted, head_ before tail_.
    std::vector<int> head_;
    std::vector<int> tail_;
    QTimer passTimer_;
    QTimer refreshTimer_;
    QTimer highlightTimer_;
    QList<QTextEdit::ExtraSelection> highlights_;
    bool appliesHighlights_ = true;
};

} // namespace corvid
