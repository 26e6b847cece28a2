// TreeFindBar: the find bar of tree mode, placed by its TreeView above the rows (addTopBar).
//
// It searches the keys and the scalar values of the whole tree, collapsed branches included, by
// jsoncore::findInTree with the switches "Claves" and "Valores" (what is searched, both on at
// first), "Mayúsculas", "Palabra completa" and "Expresión regular"; changing one searches again.
// Typing selects the first match in the selected node or after it in document order (wrapping to
// the first of the tree): its node is revealed (its ancestors expanded), selected and scrolled
// into view. Enter and "Siguiente" go to the next match, Shift+Enter and "Anterior" to the
// previous one, both wrapping around; findNext() and findPrevious() do the same with the bar
// hidden (F3). Escape hides the bar, keeps the selection and gives the focus back to the tree.
// The count reads "N de M" or "Sin resultados"; an invalid expression turns the field red with
// where it is wrong in its tool tip, and one that reaches the matcher's time limit ends the
// search with "La búsqueda tardó demasiado". An empty query clears the highlights.
//
// The search runs on a worker over a copy of the tree (copies share the node table until the
// document's tree is next changed). The first match from the selection is shown as soon as it is
// found, "1 de 1.000+" while the rest are counted. A new query, a switch and an edit of the
// document stop the running search (std::stop_token); an edit starts it again. A result is shown
// only when it comes from the search that is running now, so an older tree's never is. A search
// is a task "Buscando…" among the window's (TreeEditor::tasks): stopped by "Cancelar" in the
// status bar, it shows what it found with "Búsqueda cancelada".
//
// Highlights: every visible row that holds matches shows them, the current one in a stronger
// colour, through the row delegate's highlighter.
//
//   auto *bar = new TreeFindBar(treeView);   // hidden; installs itself as the view's top bar
//   bar->open();                             // Ctrl+F
#pragma once

#include "tree/TreeRowView.h"
#include "widgets/FindRow.h"

#include <jsoncore/JSONTree.h>
#include <jsoncore/TextMatcher.h>
#include <jsoncore/TreeSearch.h>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;

namespace corvid {

class TreeView;

class TreeFindBar : public QWidget
{
    Q_OBJECT

public:
    explicit TreeFindBar(TreeView *view);
    ~TreeFindBar() override;

    // Shows the bar, focuses the field and selects its text; a bar that was hidden searches
    // again from the selection.
    void open();
    // Hides the bar and focuses the tree; the selection stays.
    void dismiss();
    void findNext();
    void findPrevious();

    QLineEdit *searchField() const { return field_; }
    QToolButton *keysSwitch() const { return keys_; }
    QToolButton *valuesSwitch() const { return values_; }
    QToolButton *matchCaseSwitch() const { return row_->matchCaseSwitch(); }
    QToolButton *wholeWordSwitch() const { return row_->wholeWordSwitch(); }
    QToolButton *regularExpressionSwitch() const { return row_->regularExpressionSwitch(); }
    bool queryIsInvalid() const { return row_->hasFault(); }
    QString countText() const;
    bool isSearching() const { return search_ != nullptr; }
    // The matches of the last complete search, in document order, and the current one (-1: none).
    const std::vector<jsoncore::TreeMatch> &matches() const { return matches_; }
    int currentMatch() const { return current_; }
    // What a row of the node shows highlighted.
    std::vector<TreeRowView::Highlight> highlightsFor(jsoncore::NodeID node) const;

signals:
    // A search went through the whole tree (or stopped at the time limit).
    void searchFinished();
    // The first match from the selection was shown, before the search finished.
    void firstMatchShown();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    struct Search;
    struct Found;

    void queryChanged();
    // Stops the running search and starts one over the document's tree now. `select` shows
    // the first match from the selection (a new query) rather than keeping the selection.
    void startSearch(bool select);
    // The search's task leaves the window's tasks (it ended, or it was stopped).
    void endTask(const Search &search);
    void stopSearch();
    void firstFound(
        const std::shared_ptr<Search> &search, jsoncore::TreeMatch match, std::size_t index);
    void finished(const std::shared_ptr<Search> &search, Found found);
    void documentChanged();
    void step(int direction);
    void selectMatch(int index);
    void clearMatches();
    void updateCount();
    void repaintRows();

    TreeView *view_;
    // Cleared on the way out; the bar may go while its view is being destroyed, when the view is
    // no longer a TreeView to ask for its rows.
    QPointer<TreeRowView> rows_;
    FindRow *row_;
    QLineEdit *field_;
    QToolButton *keys_;
    QToolButton *values_;

    std::string needle_;
    std::shared_ptr<Search> search_; // the running one
    std::optional<QString> failure_;
    bool stale_ = false; // the document changed since the matches were found
    int pendingSteps_ = 0; // Enter presses waiting for the search to end
    std::vector<jsoncore::TreeMatch> matches_;
    // (node, first match index) sorted by node, for the rows' highlights.
    std::vector<std::pair<std::int32_t, std::size_t>> byNode_;
    int current_ = -1;
    // Shown before the search ends: the first match from the selection and its index.
    std::optional<std::pair<jsoncore::TreeMatch, std::size_t>> early_;
    // Where a step goes when no match is current: the first match from the selection.
    std::size_t originIndex_ = 0;
    bool originMatched_ = false; // that match is in the selected node itself
    QTimer progress_;
};

} // namespace corvid
