// TextFindBar: the incremental find bar of a JSONTextView, placed by the view above its text.
// The view makes its own (a child it deletes first); the bar installs itself there (setFindBar,
// and openFindBar() opens it).
//
// The bar starts hidden. Typing in the field searches from the caret: the first match at or after
// the start of the view's selection is selected (setSelection, which scrolls it into view); if
// there is none after it, the search wraps to the first match of the text. Enter and "Siguiente"
// go to the next match, Shift+Enter and "Anterior" to the previous one, both wrapping around;
// Escape hides the bar, removes its highlights and gives the focus back to the text. Matching is
// jsoncore::TextMatcher's, line by line, with the switches "Mayúsculas" (match case), "Palabra
// completa" and "Expresión regular"; changing one searches again. An invalid expression turns
// the field red, with where it is wrong in the field's tool tip, and searches nothing; one that
// reaches the matcher's time limit ends the search with "La búsqueda tardó demasiado".
//
// The search runs on a worker over a snapshot of the text: the part from the caret's line to the
// end first (its first match is selected as soon as it is known), then the part before. A new
// search text, and an edit of the text, stop the running search (std::stop_token); a result is
// shown only if it was found in the text the view holds now, so an older text's never is. After
// edits the matches are shifted along at once and searched again refreshMilliseconds after the
// last edit; Enter meanwhile searches at once and is carried out when the search ends.
//
// The replace row ("Reemplazar…", Ctrl+H: openReplace()) holds the replacement and two buttons.
// "Reemplazar" replaces the current match (when the selection is one) and goes to the next;
// "Reemplazar todo" builds the text with every match replaced on a worker (TextReplacer) and
// installs it as one undo step, "Reemplazar". With "Expresión regular" the replacement may name
// the match's groups ("$1", "${nombre}", "\$" for a dollar sign: jsoncore::TextMatcher), and one
// that names none turns the replace field red with where it is wrong in its tool tip, replacing
// nothing; without, it is inserted as typed. Text typed meanwhile is kept: a result built from an
// older text is dropped and the replacement made again on the text as it is then. F3 and Shift+F3
// (repeatSearch) go to the next and previous match with the bar closed too.
//
// Highlights: the matches on the visible part of every visible line, plus the current one, through
// the view's setHighlights, recomputed on scroll, resize, caret moves and edits. A long line
// costs only the matches that show of it.
//
//   TextFindBar *bar = view->findBar();  // made by the view, hidden
//   view->openFindBar();                 // Ctrl+F: bar->open()
#pragma once

#include "text/store/TextFinder.h"
#include "text/store/TextReplacer.h"
#include "widgets/FindRow.h"

#include <jsoncore/TextMatcher.h>

#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;

namespace corvid {

class JSONTextView;
class RunningTasks;

class TextFindBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int refreshMilliseconds = 300;

    explicit TextFindBar(JSONTextView *view);
    ~TextFindBar() override;

    // Shows the bar, focuses the field and selects its text; a bar that was hidden searches
    // its text again from the caret.
    void open();
    // The same with the replace row shown; open() hides it.
    void openReplace();
    // Hides the bar (dropping its highlights) and focuses the text.
    void dismiss();
    void findNext();
    void findPrevious();
    // F3 (1) and Shift+F3 (-1): the last search's next or previous match, searching the text
    // again first if it changed while the bar was closed; with no search yet, opens the bar.
    void repeatSearch(int direction);
    // "Reemplazar" and "Reemplazar todo".
    void replaceCurrent();
    void replaceAll();
    // Where a search ("Buscando…") and a "Reemplazar todo" ("Reemplazando…") are announced
    // while they run; "Cancelar" there stops them: a stopped search keeps what it found and says
    // "Búsqueda cancelada", a stopped replacement replaces nothing. Not owned.
    void setTasks(RunningTasks *tasks);

    QLineEdit *searchField() const { return field_; }
    QToolButton *matchCaseSwitch() const { return row_->matchCaseSwitch(); }
    QToolButton *wholeWordSwitch() const { return row_->wholeWordSwitch(); }
    QToolButton *regularExpressionSwitch() const { return row_->regularExpressionSwitch(); }
    QLineEdit *replaceField() const { return replaceField_; }
    QWidget *replaceRow() const { return replaceRow_; }
    QToolButton *replaceButton() const { return replace_; }
    QToolButton *replaceAllButton() const { return replaceAll_; }
    // A "Reemplazar todo" is being built on a worker.
    bool isReplacing() const { return replacing_ != nullptr; }
    // The query is a regular expression ICU rejects: the field shows it, nothing is searched.
    bool queryIsInvalid() const { return row_->hasFault(); }
    QString countText() const;
    // A search is running (or waiting to start after edits).
    bool isSearching() const { return searching_; }
    // The matches of the last search, shifted along by edits since; currentMatch() is the index
    // of the one the view's selection covers, or -1 (always while a new search text is sought).
    int matchCount() const { return int(matches_.size()); }
    int currentMatch() const;
    TextMatch match(int index) const;

signals:
    // A search went through the whole text (matchCount() is complete).
    void searchFinished();
    // A "Reemplazar todo" ended: `count` matches replaced (0: none, or it was refused).
    void replaceFinished(std::size_t count);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // One search: [split, end) first, then [0, split).
    struct Search;
    // One "Reemplazar todo" on a worker.
    struct Replacement;

    // Shows the bar and focuses its field (open, openReplace).
    void present();
    bool startReplacing();
    void searchTextChanged();
    // Starts searching the view's text now; `select` moves the selection to the first match at
    // or after the caret (a new search text) rather than leaving it (a refresh after edits).
    void startSearch(bool select);
    void stopSearch();
    void partFound(const std::shared_ptr<Search> &search, FoundMatches found, bool tail);
    void searchFailed(const std::shared_ptr<Search> &search, std::exception_ptr failure);
    void finishSearch();
    void replaced(const std::shared_ptr<Replacement> &job, ReplacedText result);
    // The replace field's text checked against `matcher`, or none (the field marked invalid).
    std::optional<jsoncore::TextMatcher::Replacement> replacementOf(
        const jsoncore::TextMatcher &matcher);
    void showReplaceRow(bool shown);
    void step(int direction);
    void selectMatch(int index);
    void textEdited(std::size_t offset, std::size_t removed, std::size_t inserted);
    void scheduleHighlights();
    void updateHighlights();
    void updateCount();
    // The match the view's selection covers, or -1.
    int selectedMatch() const;
    // Index of the first match starting at or after `offset` (matchCount() if none).
    int lowerBound(std::size_t offset) const;
    std::size_t selectionStart() const;

    JSONTextView *view_;
    QPointer<RunningTasks> tasks_;
    FindRow *row_;
    QLineEdit *field_;
    QWidget *replaceRow_;
    QLineEdit *replaceField_;
    QToolButton *replace_;
    QToolButton *replaceAll_;
    QPalette validReplacePalette_;

    std::string needle_;
    std::shared_ptr<Search> search_; // the running one
    std::shared_ptr<Replacement> replacing_;
    bool searching_ = false;
    bool selecting_ = false; // the running search moves the selection to its first match
    std::optional<QString> failure_; // why the last search ended early (time limit, memory)
    bool stale_ = false; // edits since the matches were found: they were shifted, not sought
    bool refreshSelects_ = false; // the refresh after edits selects (the edit stopped a search
                                  // that had not selected yet)
    int pendingSteps_ = 0; // Enter presses waiting for the search to finish
    std::vector<TextMatch> matches_; // sorted, non-overlapping
    bool highlighted_ = false; // the view shows highlights of the bar's
    QTimer refreshTimer_;
    QTimer highlightTimer_;
};

} // namespace corvid
