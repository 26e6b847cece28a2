/*
 * Searches the tree's keys and values on a worker and steps through the matches, while all changes
 * to the bar's own state happen on its thread. The worker and the bar share a Search object;
 * search_ names the one in force, and results from another are dropped by comparing pointers. An
 * early match may arrive first through firstFound(), then finished() installs the full list and
 * carries out the steps requested meanwhile. When the document changes, a visible bar searches
 * again and a hidden one marks its matches stale until the next step.
 */
#include "tree/TreeFindBar.h"

#include "document/JSONDocument.h"
#include "platform/Background.h"
#include "platform/JobFailure.h"
#include "platform/LongTask.h"
#include "platform/RunningTasks.h"
#include "platform/ShownNumber.h"
#include "tree/TreeEditor.h"
#include "tree/TreeView.h"
#include "widgets/FindRow.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace corvid {

using jsoncore::NodeID;
using jsoncore::TreeMatch;

// Shared by the bar and the worker's callbacks, so the tree and matcher live until the last of
// them lets go, even if the bar is deleted first.
struct TreeFindBar::Search
{
    Search(jsoncore::JSONTree tree, jsoncore::TextMatcher matcher)
        : tree(std::move(tree)), matcher(std::move(matcher))
    { }

    jsoncore::JSONTree tree; // shares the document's table
    jsoncore::TextMatcher matcher;
    jsoncore::TreeSearchScope scope;
    NodeID origin;
    bool select = false;
    // Among the window's tasks while it runs, so "Cancelar" in the status bar stops it too.
    std::shared_ptr<LongTask> task;
    QPointer<RunningTasks> tasks;
    // Atomic because the running search gets its address on the worker while updateCount() reads
    // it on the bar's thread.
    std::atomic<std::size_t> progress = 0;
    // The bar that hears of the first match, until it stops the search: the worker posts to it
    // only under the lock, so the bar cannot be deleted while a post is on its way.
    std::mutex post;
    TreeFindBar *receiver = nullptr;
};

struct TreeFindBar::Found
{
    std::vector<TreeMatch> matches;
    // Pairs a node's raw id with the index of its first match, sorted by id for binary search.
    // Matches on nodes 9, 9 and 4 give (4, 2) and (9, 0).
    std::vector<std::pair<std::int32_t, std::size_t>> byNode;
    jsoncore::MatchOutcome outcome = jsoncore::MatchOutcome::complete;
};

TreeFindBar::TreeFindBar(TreeView *view)
    : QWidget(view)
    , view_(view)
    , row_(new FindRow(this))
    , field_(row_->field())
    , keys_(row_->addSwitch(tr("Claves"), true))
    , values_(row_->addSwitch(tr("Valores"), true))
{
    row_->addMatchSwitches();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(row_);
    setFocusProxy(row_);
    setAutoFillBackground(true);

    connect(row_, &FindRow::queryChanged, this, &TreeFindBar::queryChanged);
    connect(row_, &FindRow::stepRequested, this, &TreeFindBar::step);
    connect(row_, &FindRow::dismissRequested, this, &TreeFindBar::dismiss);
    connect(&view_->editor().document(), &JSONDocument::contentChanged, this,
        &TreeFindBar::documentChanged);
    // While a search runs, the count is refreshed ten times a second.
    progress_.setInterval(100);
    connect(&progress_, &QTimer::timeout, this, &TreeFindBar::updateCount);

    rows_ = view_->rowView();
    // The callback captures this bar, which is why the destructor has to take it away again.
    rows_->setHighlighter([this](NodeID node) { return highlightsFor(node); });
    hide();
    view_->addTopBar(this);
}

TreeFindBar::~TreeFindBar()
{
    // Detaches the worker before the bar goes: afterwards no new post can name it as the receiver.
    stopSearch();
    if (rows_)
        rows_->setHighlighter(nullptr);
}

void TreeFindBar::open()
{
    const bool wasHidden = isHidden();
    show();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
    // The matches may date from before the bar was hidden, so reopening with text searches afresh.
    // If the bar was already visible, its matches stay.
    if (wasHidden && !needle_.empty())
        startSearch(true);
    repaintRows();
}

void TreeFindBar::dismiss()
{
    hide();
    view_->setFocus(Qt::OtherFocusReason);
}

void TreeFindBar::findNext()
{
    step(1);
}

void TreeFindBar::findPrevious()
{
    step(-1);
}

QString TreeFindBar::countText() const
{
    return row_->countText();
}

void TreeFindBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Steps waiting for a running search are forgotten, so its end does not move the selection
    // after the bar has closed.
    pendingSteps_ = 0;
    repaintRows();
}

void TreeFindBar::queryChanged()
{
    needle_ = field_->text().toStdString();
    pendingSteps_ = 0;
    // A matcher that cannot be built means an invalid expression; like empty text, it ends the
    // search and drops the old matches.
    const bool invalid = !row_->matcher(needle_);
    if (needle_.empty() || invalid) {
        stopSearch();
        clearMatches();
        updateCount();
        repaintRows();
        return;
    }
    startSearch(true);
}

void TreeFindBar::clearMatches()
{
    matches_.clear();
    byNode_.clear();
    current_ = -1;
    early_.reset();
    failure_.reset();
    stale_ = false;
}

void TreeFindBar::startSearch(bool select)
{
    // Comes before the new Search exists, so at most one search has this bar as its receiver.
    stopSearch();
    const TreeEditor &editor = view_->editor();
    const jsoncore::JSONTree *tree = editor.currentTree();
    std::optional<jsoncore::TextMatcher> matcher = row_->matcher(needle_);
    clearMatches();
    if (!matcher || !tree) {
        updateCount();
        repaintRows();
        return;
    }
    auto search = std::make_shared<Search>(*tree, std::move(*matcher));
    search->scope = {.keys = keys_->isChecked(), .values = values_->isChecked()};
    const auto selected = editor.selection();
    // The search looks for its early match from here. A selection without a parent in the tree,
    // such as one an undo unlinked, is replaced by the root.
    search->origin = selected && search->tree.parent(*selected) ? *selected : search->tree.root();
    search->select = select;
    search->receiver = this;
    search->tasks = view_->editor().tasks();
    const QString label = tr("Buscando…");
    search->task = search->tasks ? search->tasks->start(label) : LongTask::make(label);
    // Set before the worker starts, because its callbacks are accepted only while search_ is the
    // same object.
    search_ = search;
    progress_.start();
    updateCount();
    repaintRows();
    runInBackground(
        this,
        [search] {
            Found found;
            auto onFirst = [search](const TreeMatch &match, std::size_t index) {
                // Held until the post is made. stopSearch() takes the same lock to clear the
                // receiver, so the bar is either alive for the whole post or not seen at all.
                std::lock_guard lock(search->post);
                if (TreeFindBar *bar = search->receiver)
                    QMetaObject::invokeMethod(
                        bar, [bar, search, match, index] { bar->firstFound(search, match, index); },
                        Qt::QueuedConnection);
            };
            found.outcome = jsoncore::findInTree(search->tree, search->matcher, search->scope,
                found.matches, search->task->token(), {search->origin, onFirst, &search->progress});
            found.byNode.reserve(found.matches.size());
            for (std::size_t i = 0; i < found.matches.size(); ++i) {
                // Matches of one node lie next to each other, so only the first of a run is
                // entered.
                if (i == 0 || found.matches[i - 1].node != found.matches[i].node)
                    found.byNode.emplace_back(found.matches[i].node.raw, i);
            }
            std::ranges::sort(found.byNode);
            return found;
        },
        [this, search](Found found) {
            // Done before finished() decides whether the result is current, so a superseded search
            // also leaves the window's tasks.
            endTask(*search);
            finished(search, std::move(found));
        },
        [this, search](std::exception_ptr failure) {
            endTask(*search);
            if (search != search_)
                return;
            // An empty result takes the bar through its normal end; the message is set afterwards
            // and replaces the count written there.
            Found none;
            finished(search, std::move(none));
            failure_ = failureMessage(failure);
            updateCount();
        });
}

void TreeFindBar::endTask(const Search &search)
{
    // Can run twice for one search: from stopSearch(), and again when the worker comes back.
    if (search.tasks)
        search.tasks->finish(search.task);
}

void TreeFindBar::stopSearch()
{
    if (search_) {
        // Over for the window at once: the bar may be gone before the worker comes back.
        search_->task->cancel();
        endTask(*search_);
        // Waits for a post in progress. A call already queued may still arrive, and firstFound()
        // then drops it because search_ has moved on.
        std::lock_guard lock(search_->post);
        search_->receiver = nullptr;
    }
    // The lock guard has ended with the block above, which matters because this may free the
    // Search that owns the mutex.
    search_.reset();
    progress_.stop();
}

void TreeFindBar::firstFound(
    const std::shared_ptr<Search> &search, TreeMatch match, std::size_t index)
{
    if (search != search_)
        return;
    // Kept with its index in the full list, so the count can show a position before the total is
    // known.
    early_ = {match, index};
    if (search->select) {
        view_->editor().revealAndSelect(match.node);
        view_->scrollTo(view_->indexOf(match.node));
    }
    updateCount();
    repaintRows();
    emit firstMatchShown();
}

void TreeFindBar::finished(const std::shared_ptr<Search> &search, Found found)
{
    if (search != search_)
        return;
    // Cleared first: while search_ is set, step() would only queue again, and the count and
    // highlights would still show a running search.
    search_.reset();
    progress_.stop();
    matches_ = std::move(found.matches);
    byNode_ = std::move(found.byNode);
    if (found.outcome == jsoncore::MatchOutcome::timedOut)
        failure_ = tr("La búsqueda tardó demasiado");
    else if (found.outcome == jsoncore::MatchOutcome::stopped)
        failure_ = tr("Búsqueda cancelada"); // "Cancelar" in the status bar
    const auto early = std::exchange(early_, std::nullopt);
    current_ = -1;
    // firstFound() has already selected this match, so only its index is adopted. The bound guards
    // against a list that ended up shorter.
    if (search->select && early && early->second < matches_.size())
        current_ = int(early->second);
    else if (search->select && !matches_.empty())
        selectMatch(0); // nothing from the selection on: the first, wrapping around
    else if (const auto selected = view_->editor().selection()) {
        // Without permission to move the selection, the bar only notes whether the selected node
        // has a match, so the count can show its position.
        const auto at = std::ranges::find(matches_, *selected, &TreeMatch::node);
        if (at != matches_.end())
            current_ = int(at - matches_.begin());
    }
    // Zeroed before the replay. A value of -2, from two backward requests, becomes two calls of
    // step(-1).
    const int steps = std::exchange(pendingSteps_, 0);
    for (int i = 0; i < std::abs(steps); ++i)
        step(steps > 0 ? 1 : -1);
    updateCount();
    repaintRows();
    emit searchFinished();
}

void TreeFindBar::documentChanged()
{
    if (needle_.empty() || row_->hasFault())
        return;
    // Read before stopSearch() drops the search. Only a search that had yet to show its first
    // match may still move the selection after the restart; otherwise an edit would pull it away.
    const bool selecting = search_ && search_->select && !early_;
    stopSearch();
    if (isVisible()) {
        startSearch(selecting);
        return;
    }
    // Searched again when asked (F3).
    clearMatches();
    stale_ = true;
}

void TreeFindBar::step(int direction)
{
    if (needle_.empty() || row_->hasFault())
        return;
    // The new search makes the next test true, so this step is queued and carried out by
    // finished().
    if (stale_ && !search_)
        startSearch(false);
    if (search_) {
        pendingSteps_ += direction;
        return;
    }
    const int count = int(matches_.size());
    const jsoncore::JSONTree *tree = view_->editor().currentTree();
    if (count == 0 || !tree)
        return;
    const auto selected = view_->editor().selection();
    int index = 0;
    // Continues from the current match only while its node is still selected; if the user has
    // moved, the place is worked out from the selection.
    if (current_ >= 0 && selected == matches_[std::size_t(current_)].node) {
        index = current_ + direction;
    } else if (!selected || !tree->parent(*selected)) {
        index = direction > 0 ? 0 : -1;
    } else {
        // From the selection: the first match in it or after it, or the last before it.
        const auto from = std::partition_point(matches_.begin(), matches_.end(),
            [&](const TreeMatch &m) { return jsoncore::precedes(*tree, m.node, *selected); });
        index = int(from - matches_.begin()) + (direction > 0 ? 0 : -1);
    }
    // Wraps at both ends. With 5 matches, -1 becomes (-1 + 5) % 5 = 4, the last, and 5 becomes 0,
    // the first.
    selectMatch((index % count + count) % count);
}

void TreeFindBar::selectMatch(int index)
{
    current_ = index;
    const NodeID node = matches_[std::size_t(index)].node;
    // Revealing comes before scrolling, since a node inside a collapsed container has no row to
    // scroll to.
    view_->editor().revealAndSelect(node);
    view_->scrollTo(view_->indexOf(node));
    updateCount();
    repaintRows();
}

std::vector<TreeRowView::Highlight> TreeFindBar::highlightsFor(NodeID node) const
{
    std::vector<TreeRowView::Highlight> shown;
    const jsoncore::JSONTree *tree = view_->editor().currentTree();
    if (!isVisible() || needle_.empty() || row_->hasFault() || stale_ || !tree)
        return shown;
    auto add = [&](const TreeMatch &m, bool current) {
        const std::string_view text
            = m.inKey ? tree->key(m.node) : jsoncore::searchedValue(*tree, m.node);
        // Past what a row can show of a text, a match draws nothing.
        constexpr std::size_t shownBytes = 4 * jsoncore::TreeOutline::previewLimit;
        // A range that no longer fits the text is skipped before its offsets are used to read it.
        if (m.range.end > text.size() || m.range.begin > shownBytes)
            return;
        // Matches are in UTF-8 bytes, highlights in QString's UTF-16 units. In "año" the "o" is at
        // bytes 3 to 4; the three bytes before it convert to two units, so the highlight is 2 to
        // 3.
        const auto begin = QString::fromUtf8(text.data(), qsizetype(m.range.begin)).size();
        const auto length
            = QString::fromUtf8(text.data() + m.range.begin, qsizetype(m.range.end - m.range.begin))
                  .size();
        shown.push_back({m.inKey, int(begin), int(begin + length), current});
    };
    // Until the search ends, the early match is the only one known here and counts as the current
    // one.
    if (search_) {
        if (early_ && early_->first.node == node)
            add(early_->first, true);
        return shown;
    }
    // Index 0 is the lowest possible second part, so the search lands on the node's entry if it
    // has one, otherwise on a later id or the end.
    const auto at = std::ranges::lower_bound(byNode_, std::pair {node.raw, std::size_t {0}});
    if (at == byNode_.end() || at->first != node.raw)
        return shown;
    for (std::size_t i = at->second; i < matches_.size() && matches_[i].node == node; ++i)
        add(matches_[i], int(i) == current_);
    return shown;
}

void TreeFindBar::updateCount()
{
    // The order of the tests matters: a faulty query or a failure hides any count. With an early
    // match, the total is at least its position, so index 6 with a progress of 5 reads as 7 of 7+,
    // not 7 of 5+.
    QString text;
    if (needle_.empty())
        text.clear();
    else if (row_->hasFault())
        text = tr("Expresión regular no válida");
    else if (failure_)
        text = *failure_;
    else if (search_ && early_)
        text
            = tr("%1 de %2+")
                  .arg(shownNumber(qint64(early_->second + 1)),
                      shownNumber(qint64(std::max(
                          search_->progress.load(std::memory_order_relaxed), early_->second + 1))));
    else if (search_)
        text = tr("Buscando…");
    else if (matches_.empty())
        text = tr("Sin resultados");
    else if (current_ >= 0)
        text = tr("%1 de %2")
                   .arg(shownNumber(qint64(current_) + 1), shownNumber(qint64(matches_.size())));
    else if (matches_.size() == 1)
        text = tr("1 coincidencia");
    else
        text = tr("%1 coincidencias").arg(shownNumber(qint64(matches_.size())));
    row_->setCount(text);
}

void TreeFindBar::repaintRows()
{
    view_->viewport()->update();
}

} // namespace corvid
