/*
 * Runs find and replace for a text view: the query becomes a matcher, workers apply it to a
 * snapshot of the text, and the results come back as a sorted list of matches that drives the
 * selection, the highlights and the count. A search and a replacement are each a shared job
 * object, and a result counts only while its job is still the one the bar holds. Edits shift the
 * list at once and mark it stale until a timer, or a step, starts a new search. Steps requested
 * during a search are counted and carried out when it finishes.
 */
#include "text/TextFindBar.h"

#include "platform/Background.h"
#include "platform/JobFailure.h"
#include "platform/LongTask.h"
#include "platform/RunningTasks.h"
#include "platform/ShownNumber.h"
#include "text/JSONTextView.h"
#include "widgets/FindRow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace corvid {

// A job's task, among the window's tasks (if the bar was given them) while it runs, so that
// "Cancelar" in the status bar stops it too.
struct WindowTask
{
    std::shared_ptr<LongTask> task;
    // Weak, because a job can outlive the task list it was announced in; end() then skips the
    // call.
    QPointer<RunningTasks> tasks;

    void start(RunningTasks *to, const QString &label)
    {
        tasks = to;
        // With no list the task is still made, so the token and cancelling work the same and only
        // the announcement is missing.
        task = to ? to->start(label) : LongTask::make(label);
    }
    // Needs start() first: task is null until then, here and in the methods below.
    std::stop_token token() const { return task->token(); }
    bool isCancelled() const { return task->isCancelled(); }
    // Over for the window; the worker may still be on its way back.
    void end()
    {
        // Can run twice for one task: stop() ends it, and a stopped replacement's callback ends it
        // again when its worker returns.
        if (tasks)
            tasks->finish(task);
    }
    void stop()
    {
        task->cancel();
        end();
    }
};

// Shared between the bar and the worker's closures, so the snapshot and the matcher live until the
// last of them lets go. Its address also serves as its identity: partFound() and searchFailed()
// drop a result whose search is no longer search_.
struct TextFindBar::Search
{
    Search(TextSnapshot text, jsoncore::TextMatcher matcher)
        : text(std::move(text)), matcher(std::move(matcher))
    { }

    TextSnapshot text;
    jsoncore::TextMatcher matcher;
    std::size_t origin = 0; // select the first match at or after this offset
    std::size_t split = 0; // the origin's line start: [split, end) is searched first
    WindowTask task;
    std::vector<TextMatch> tail; // found in [split, end)
    // Set once a match at or after the origin has been selected, so that finishSearch() does not
    // wrap to the first match of the text.
    bool selected = false;
};

// Everything one replacement needs, copied at its start so that later changes to the fields do not
// reach the worker. As with Search, a job that is no longer replacing_ has its result dropped.
struct TextFindBar::Replacement
{
    Replacement(
        TextSnapshot text, jsoncore::TextMatcher matcher, jsoncore::TextMatcher::Replacement with)
        : text(std::move(text)), matcher(std::move(matcher)), with(std::move(with))
    { }

    TextSnapshot text;
    jsoncore::TextMatcher matcher;
    jsoncore::TextMatcher::Replacement with;
    WindowTask task;
};

namespace {

// Orders a match against a plain offset for std::lower_bound, which works because match lists are
// sorted by where they begin.
bool startsBefore(const TextMatch &m, std::size_t offset)
{
    return m.begin < offset;
}

// Lines longer than this are not searched whole again to replace one match.
constexpr std::size_t longLine = std::size_t(1) << 20;

} // namespace

TextFindBar::TextFindBar(JSONTextView *view)
    : QWidget(view)
    , view_(view)
    , row_(new FindRow(this))
    , field_(row_->field())
    , replaceRow_(new QWidget(this))
    , replaceField_(new QLineEdit(replaceRow_))
    , replace_(new QToolButton(replaceRow_))
    , replaceAll_(new QToolButton(replaceRow_))
{
    row_->addMatchSwitches();
    // Taken before anything marks the field, so that replacementOf() has the normal colours to go
    // back to.
    validReplacePalette_ = replaceField_->palette();
    replaceField_->setPlaceholderText(tr("Reemplazar con"));
    replaceField_->setAccessibleName(tr("Reemplazar con"));
    replaceField_->setClearButtonEnabled(true);
    replaceField_->installEventFilter(this);
    for (const auto &[button, title] :
        {std::pair {replace_, tr("Reemplazar")}, std::pair {replaceAll_, tr("Reemplazar todo")}}) {
        button->setText(title);
        button->setToolTip(title);
        button->setAccessibleName(title);
        button->setAutoRaise(true);
    }
    connect(replace_, &QToolButton::clicked, this, &TextFindBar::replaceCurrent);
    connect(replaceAll_, &QToolButton::clicked, this, &TextFindBar::replaceAll);
    auto *replaceLayout = new QHBoxLayout(replaceRow_);
    replaceLayout->setContentsMargins(0, 0, 0, 0);
    replaceLayout->setSpacing(4);
    replaceLayout->addWidget(replaceField_, 1);
    replaceLayout->addWidget(replace_);
    replaceLayout->addWidget(replaceAll_);
    replaceRow_->hide();

    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 3, 6, 3);
    rows->setSpacing(3);
    rows->addWidget(row_);
    rows->addWidget(replaceRow_);
    setFocusProxy(row_);
    setAutoFillBackground(true);

    connect(row_, &FindRow::queryChanged, this, &TextFindBar::searchTextChanged);
    connect(row_, &FindRow::stepRequested, this, &TextFindBar::step);
    connect(row_, &FindRow::dismissRequested, this, &TextFindBar::dismiss);

    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(refreshMilliseconds);
    // refreshSelects_ is read when the timer fires, so it has the value left by the last edit.
    connect(&refreshTimer_, &QTimer::timeout, this, [this] { startSearch(refreshSelects_); });
    highlightTimer_.setSingleShot(true);
    // Zero waits just for the event loop: a burst of scrolls and caret moves ends in a single
    // recomputation.
    highlightTimer_.setInterval(0);
    connect(&highlightTimer_, &QTimer::timeout, this, &TextFindBar::updateHighlights);

    connect(view_, &JSONTextView::textChanged, this, &TextFindBar::textEdited);
    connect(view_, &JSONTextView::caretMoved, this, &TextFindBar::scheduleHighlights);
    connect(view_, &JSONTextView::scrolled, this, &TextFindBar::scheduleHighlights);
    view_->viewport()->installEventFilter(this);
    // An explicit hide keeps the bar hidden when Qt later shows its parent.
    hide();
    view_->setFindBar(this);
    view_->setOnOpenFindBar([this] { open(); });
}

// Asks the running workers to stop without waiting for them; their closures hold the job objects,
// not the bar's members.
TextFindBar::~TextFindBar()
{
    stopSearch();
    if (replacing_)
        replacing_->task.stop();
}

// Affects the jobs started from now on; one already running stays with the list it was announced
// in.
void TextFindBar::setTasks(RunningTasks *tasks)
{
    tasks_ = tasks;
}

void TextFindBar::open()
{
    showReplaceRow(false);
    present();
}

void TextFindBar::openReplace()
{
    showReplaceRow(true);
    present();
}

void TextFindBar::showReplaceRow(bool shown)
{
    replaceRow_->setVisible(shown);
    // Tab goes from the search field to the replacement.
    setTabOrder(field_, replaceField_);
}

void TextFindBar::present()
{
    // Read before show() changes it. Showing may already start a search that leaves the selection
    // alone (showEvent); the one below replaces it with a search that selects.
    const bool wasHidden = isHidden();
    show();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
    if (wasHidden && !needle_.empty())
        startSearch(true);
}

void TextFindBar::dismiss()
{
    // The clean-up is in hideEvent(), so it also happens when the bar is hidden in another way.
    hide();
    view_->setFocus(Qt::OtherFocusReason);
}

void TextFindBar::findNext()
{
    step(1);
}

void TextFindBar::findPrevious()
{
    step(-1);
}

void TextFindBar::repeatSearch(int direction)
{
    // Without a usable query there is nothing to step through, so the bar opens for one to be
    // typed.
    if (needle_.empty() || row_->hasFault()) {
        open();
        return;
    }
    step(direction);
}

void TextFindBar::replaceCurrent()
{
    if (needle_.empty() || row_->hasFault() || view_->isReadOnly())
        return;
    std::optional<jsoncore::TextMatcher> matcher = row_->matcher(needle_);
    const auto with = matcher ? replacementOf(*matcher) : std::nullopt;
    if (!with)
        return;
    // There is no current match while a new search text is being sought or the matches are stale.
    // Nothing is replaced then and the press just steps, so a first press can select a match and a
    // second replace it.
    if (const int index = currentMatch(); index >= 0) {
        const TextMatch m = match(index);
        // The match's groups, found again on its line; of a long line, from the match on and
        // a stretch past it, so that a press costs the same on any line.
        const TextSnapshot &text = view_->text();
        const std::size_t line = text.lineOf(m.begin);
        std::size_t from = text.lineStart(line);
        std::size_t to = text.lineEnd(line);
        if (to - from > longLine) {
            from = m.begin;
            // For a match [2000000, 2000005) in a line of 5000000 that starts at 0, the range
            // searched is [2000000, 3048581): the match plus 1048576 beyond its end.
            to = std::min(to, m.end + longLine);
        }
        const FoundMatches found = findMatches(*matcher, text, from, to, {}, &*with);
        const auto at
            = std::lower_bound(found.matches.begin(), found.matches.end(), m.begin, startsBefore);
        // Replaces only if the new search finds exactly the same range; a different match there
        // would bring a replacement built from other groups.
        if (at != found.matches.end() && *at == m) {
            const std::string &replacement
                = found.replacements[std::size_t(at - found.matches.begin())];
            view_->replaceRange(m.begin, m.end, replacement, tr("Reemplazar"));
        }
    }
    // If the replacement reached textEdited(), the matches are stale by now: this starts a new
    // search and the step waits in pendingSteps_ until it ends.
    step(1);
}

void TextFindBar::replaceAll()
{
    startReplacing();
}

// Returns whether a worker was started. A refusal emits nothing here, so replaced() emits
// replaceFinished itself when a restart is refused.
bool TextFindBar::startReplacing()
{
    if (needle_.empty() || row_->hasFault() || view_->isReadOnly())
        return false;
    std::optional<jsoncore::TextMatcher> matcher = row_->matcher(needle_);
    auto with = matcher ? replacementOf(*matcher) : std::nullopt;
    if (!with)
        return false;
    // The stopped job's callbacks still run, but they find another job in replacing_ and leave the
    // bar as it is.
    if (replacing_)
        replacing_->task.stop();
    auto job = std::make_shared<Replacement>(view_->text(), std::move(*matcher), std::move(*with));
    job->task.start(tasks_, tr("Reemplazando…"));
    replacing_ = job;
    runInBackground(
        this,
        [job] { return replaceMatches(job->matcher, job->text, job->with, job->task.token()); },
        [this, job](ReplacedText result) {
            // Ended before replaced() can discard the result, so a superseded job leaves the task
            // list too.
            job->task.end();
            replaced(job, std::move(result));
        },
        [this, job](std::exception_ptr failure) {
            job->task.end();
            if (job != replacing_)
                return;
            // Cleared before the signal, so that isReplacing() is already false for whoever
            // receives it.
            replacing_.reset();
            failure_ = failureMessage(failure);
            updateCount();
            emit replaceFinished(0);
        });
    return true;
}

// Checked against the matcher because which groups a replacement may name depends on the
// expression. The field's mark and tool tip are set or cleared on each call, so a corrected text
// loses its red at the next attempt.
std::optional<jsoncore::TextMatcher::Replacement> TextFindBar::replacementOf(
    const jsoncore::TextMatcher &matcher)
{
    auto with = matcher.replacement(replaceField_->text().toStdString());
    if (!with) {
        markFieldWrong(replaceField_, validReplacePalette_, true);
        replaceField_->setToolTip(tr("Reemplazo no válido (posición %1)").arg(with.error().offset));
        return std::nullopt;
    }
    markFieldWrong(replaceField_, validReplacePalette_, false);
    replaceField_->setToolTip(QString());
    return std::move(*with);
}

// The order of the checks matters: a superseded job touches nothing, a cancelled one is not
// restarted even if the text changed, and a result is installed only in the text it was built
// from.
void TextFindBar::replaced(const std::shared_ptr<Replacement> &job, ReplacedText result)
{
    if (job != replacing_)
        return;
    replacing_.reset();
    // "Cancelar" in the status bar: nothing is replaced, not even what was done before it.
    if (job->task.isCancelled()) {
        failure_ = tr("Reemplazo cancelado");
        updateCount();
        emit replaceFinished(0);
        return;
    }
    // Typed into meanwhile: the replacement is made again on the text as it is now, so that
    // nothing typed is lost.
    if (!job->text.sameAs(view_->text())) {
        // The restart reads the query, the switches and the replace field again, so it uses what
        // they hold now.
        if (!startReplacing())
            emit replaceFinished(0);
        return;
    }
    // Reaching the time limit does not return: if the result counts any replacements, they are
    // still installed below.
    if (result.outcome == jsoncore::MatchOutcome::timedOut) {
        failure_ = tr("La búsqueda tardó demasiado");
        updateCount();
    }
    // A count of zero skips installText(), so a replacement that found nothing adds no undo step.
    if (result.count == 0
        || !view_->installText(
            result.after, result.from, result.removed, result.inserted, tr("Reemplazar"))) {
        emit replaceFinished(0);
        return;
    }
    emit replaceFinished(result.count);
}

QString TextFindBar::countText() const
{
    return row_->countText();
}

int TextFindBar::currentMatch() const
{
    // While a new search text is sought, the selection may still cover a match of the tail that is
    // not yet in matches_, so no index is given.
    return searching_ && selecting_ ? -1 : selectedMatch();
}

int TextFindBar::selectedMatch() const
{
    if (stale_ || needle_.empty() || row_->hasFault())
        return -1;
    const std::size_t start = selectionStart();
    const std::size_t end = std::max(view_->anchorOffset(), view_->caretOffset());
    // Matches [3, 6) and [10, 13) with the anchor at 13 and the caret at 10: start is 10,
    // lowerBound gives 1, and [10, 13) equals that match, so the result is 1. A selection of [10,
    // 12) gives -1.
    const int index = lowerBound(start);
    if (index < matchCount() && matches_[std::size_t(index)] == TextMatch {start, end})
        return index;
    return -1;
}

bool TextFindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view_->viewport()) {
        if (event->type() == QEvent::Resize)
            scheduleHighlights();
        // The resize is only observed; the viewport must still handle it itself.
        return false;
    }
    if (watched != replaceField_)
        return false;
    const FieldKey key = takeFieldKey(event);
    // In this field a step in either direction means replace, not move to another match.
    if (key.dismiss)
        dismiss();
    else if (key.step != 0)
        replaceCurrent();
    return key.taken;
}

// Catches Escape when a child with the focus, such as a button, did not use it and Qt passed it up
// to the bar.
void TextFindBar::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TextFindBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shown again with its window (hidden meanwhile): find the matches again, moving nothing.
    if (!needle_.empty() && !row_->hasFault() && !searching_)
        startSearch(false);
}

void TextFindBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // An unfinished search's matches are not all of them: sought again when next needed.
    if (searching_)
        stale_ = true;
    // Must follow the test above, since it clears searching_.
    stopSearch();
    refreshTimer_.stop();
    pendingSteps_ = 0;
    // The bar no longer counts as visible, so this builds an empty list and takes the highlights
    // off the view.
    updateHighlights();
}

void TextFindBar::searchTextChanged()
{
    needle_ = field_->text().toStdString();
    // Steps asked for with the previous query do not carry over to this one.
    pendingSteps_ = 0;
    refreshTimer_.stop();
    const bool invalid = !row_->matcher(needle_);
    if (needle_.empty() || invalid) {
        stopSearch();
        matches_.clear();
        failure_.reset();
        // updateHighlights() refreshes the count only when the matches are not stale, so this has
        // to come first for the old count to go away.
        stale_ = false;
        updateHighlights();
        return;
    }
    startSearch(true);
}

void TextFindBar::startSearch(bool select)
{
    stopSearch();
    failure_.reset();
    refreshTimer_.stop();
    stale_ = false;
    std::optional<jsoncore::TextMatcher> matcher = row_->matcher(needle_);
    if (!matcher) {
        matches_.clear();
        searching_ = false;
        updateHighlights();
        return;
    }
    auto search = std::make_shared<Search>(view_->text(), std::move(*matcher));
    // Clamped to the snapshot, because lineOf() is asked about this offset next.
    search->origin = std::min(selectionStart(), search->text.size());
    // Cutting at a line start splits no match, since matching goes line by line. In "ab\ncab\nab"
    // with the caret at 5, split is 3: the tail [3, 9) gives matches at 4 and 7, of which 7 is
    // selected as the first from 5 on, and the head [0, 3) then adds the one at 0.
    search->split = search->text.lineStart(search->text.lineOf(search->origin));
    // Started before the job becomes search_, because stopSearch() uses the task without checking
    // it.
    search->task.start(tasks_, tr("Buscando…"));
    search_ = search;
    searching_ = true;
    selecting_ = select;
    // A refresh skips this: the shifted matches stay on show until the new ones replace them.
    if (select) {
        // The old search text's matches are wrong from now on.
        matches_.clear();
        updateHighlights();
    }
    // Such a search ends before this method returns, so callers must look at searching_ again
    // afterwards.
    if (search->matcher.findsNothing()) {
        matches_.clear();
        finishSearch();
        return;
    }
    runInBackground(
        this,
        [search] {
            return findMatches(search->matcher, search->text, search->split, search->text.size(),
                search->task.token());
        },
        [this, search](FoundMatches found) { partFound(search, std::move(found), true); },
        [this, search](std::exception_ptr failure) { searchFailed(search, failure); });
}

// Emits no searchFinished and keeps pendingSteps_, so steps waiting on a search that an edit
// stopped are carried out by the next one.
void TextFindBar::stopSearch()
{
    if (search_)
        search_->task.stop();
    search_.reset();
    searching_ = false;
}

// Takes the result of both parts: with `tail` set it keeps the matches and starts the worker for
// the head; without it the list is taken as final and the search finishes.
void TextFindBar::partFound(const std::shared_ptr<Search> &search, FoundMatches found, bool tail)
{
    // Stopped, or found in a text the view no longer holds.
    if (search != search_ || !search->text.sameAs(view_->text()))
        return;
    // The time limit, or "Cancelar" in the status bar, ends the whole search: what was found
    // stays, the count says why.
    if (found.outcome == jsoncore::MatchOutcome::timedOut) {
        failure_ = tr("La búsqueda tardó demasiado");
        // Treats what has arrived as the final list: the tail's matches alone, or, if the head was
        // cut short, those found in it joined with the tail's.
        tail = false;
    } else if (found.outcome == jsoncore::MatchOutcome::stopped) {
        failure_ = tr("Búsqueda cancelada");
        tail = false;
    }
    if (!tail) {
        matches_ = std::move(found.matches);
        finishSearch();
        return;
    }
    search->tail = std::move(found.matches);
    if (selecting_) {
        // The tail begins at the line's start, so its first matches can lie before the caret;
        // those are passed over.
        const auto first = std::lower_bound(
            search->tail.begin(), search->tail.end(), search->origin, startsBefore);
        if (first != search->tail.end()) {
            view_->setSelection(first->begin, first->end);
            search->selected = true;
        }
    }
    // The origin was on the first line, so the tail was the whole text and no head is left to
    // search.
    if (search->split == 0) {
        partFound(search, FoundMatches {std::move(search->tail)}, false);
        return;
    }
    runInBackground(
        this,
        [search] {
            // Joined here rather than on the GUI thread: there may be millions.
            FoundMatches found = findMatches(
                search->matcher, search->text, 0, search->split, search->task.token());
            // Everything in the head ends by split, where the tail begins, so appending keeps the
            // list sorted. The GUI thread fills tail before this worker starts and leaves it alone
            // afterwards.
            found.matches.insert(found.matches.end(), search->tail.begin(), search->tail.end());
            return found;
        },
        [this, search](FoundMatches found) { partFound(search, std::move(found), false); },
        [this, search](std::exception_ptr failure) { searchFailed(search, failure); });
}

void TextFindBar::searchFailed(const std::shared_ptr<Search> &search, std::exception_ptr failure)
{
    if (search != search_)
        return;
    // No matches rather than some: the bar says why until the next search.
    matches_.clear();
    failure_ = failureMessage(failure);
    finishSearch();
}

// Needs search_ to be set. The job is cleared before the waiting steps run, because step() would
// only queue them again while searching_ is true.
void TextFindBar::finishSearch()
{
    // Decided first, as it depends on search_ and selecting_, which are reset just below.
    const bool selectFirst = selecting_ && !search_->selected && !matches_.empty();
    search_->task.end();
    search_.reset();
    searching_ = false;
    selecting_ = false;
    // Nothing after the origin: the first match of the text, wrapping around.
    if (selectFirst)
        selectMatch(0);
    // Holds the net count: two presses forward and one back during the search leave 1, a single
    // step forward.
    const int steps = std::exchange(pendingSteps_, 0);
    for (int i = 0; i < std::abs(steps); ++i)
        step(steps > 0 ? 1 : -1);
    // Comes after the steps, so that the count and the highlights show the match they ended on.
    updateHighlights();
    emit searchFinished();
}

void TextFindBar::step(int direction)
{
    if (needle_.empty() || row_->hasFault())
        return;
    if (stale_ && !searching_)
        startSearch(false);
    // Tested again rather than assumed, as startSearch() may have finished at once.
    if (searching_) {
        pendingSteps_ += direction;
        return;
    }
    const int count = matchCount();
    if (count == 0)
        return;
    int index = 0;
    if (direction > 0) {
        // Searches from the end of the selection, so the match it covers is passed. With matches
        // [0, 2), [4, 6) and [7, 9) and the second selected, lowerBound(6) is 2, the third; from
        // the third, lowerBound(9) is 3, equal to count, and it wraps to 0.
        index = lowerBound(std::max(view_->anchorOffset(), view_->caretOffset()));
        if (index == count)
            index = 0;
    } else {
        // The match before the selection's start: with [4, 6) selected in the same list,
        // lowerBound(4) - 1 is 0; from the first match it is -1 and wraps to the last.
        index = lowerBound(selectionStart()) - 1;
        if (index < 0)
            index = count - 1;
    }
    selectMatch(index);
}

void TextFindBar::selectMatch(int index)
{
    view_->setSelection(match(index).begin, match(index).end);
    scheduleHighlights();
}

void TextFindBar::textEdited(std::size_t offset, std::size_t removed, std::size_t inserted)
{
    if (needle_.empty() || (removed == 0 && inserted == 0))
        return;
    if (isHidden()) {
        // Closed, the bar follows no edits: F3 searches the text again first.
        stale_ = true;
        // A search can run with the bar closed, started by a step; it begins again on the new
        // text, and its waiting steps are kept.
        if (searching_)
            startSearch(false);
        return;
    }
    // Worked out before stopSearch(), which drops the search these values come from.
    refreshSelects_ = searching_ ? selecting_ && !search_->selected : false;
    stopSearch();
    // The matches the edit touched are gone; those after it move along, those before it stay
    // (their bytes are unchanged). The refresh finds what the edit made, and judges word
    // boundaries and expressions that the edit's neighbourhood may have changed.
    const std::size_t editEnd = offset + removed;
    // With matches [0, 3), [5, 8) and [12, 15), replacing one byte at 6 by four keeps the first,
    // erases the second, which the edit is inside, and moves the third to [15, 18).
    const auto touched = std::partition_point(
        matches_.begin(), matches_.end(), [&](const TextMatch &m) { return m.end <= offset; });
    // An empty match exactly at an insertion ends at offset, so it is kept, yet it also begins at
    // editEnd, so lowerBound() points before touched. The maximum keeps the erased range from
    // running backwards.
    const auto after = std::max(touched, matches_.begin() + lowerBound(editEnd));
    const auto moved = matches_.erase(touched, after);
    for (auto at = moved; at != matches_.end(); ++at) {
        // Subtracting first cannot go below zero: these matches begin at or after offset +
        // removed.
        at->begin = at->begin - removed + inserted;
        at->end = at->end - removed + inserted;
    }
    stale_ = true;
    // Starting a running timer restarts it, so the wait is measured from the last edit.
    refreshTimer_.start();
    updateHighlights();
}

void TextFindBar::scheduleHighlights()
{
    if (isVisible())
        highlightTimer_.start();
}

void TextFindBar::updateHighlights()
{
    // While the matches are stale the last count stays, rather than changing with each key typed.
    if (!stale_)
        updateCount();
    std::vector<JSONTextView::Highlight> shown;
    if (isVisible() && !needle_.empty() && !matches_.empty()) {
        const int current = selectedMatch();
        const int count = matchCount();
        // The last index added. Each line resumes after it, so the list stays in ascending order
        // without repeats.
        int last = -1;
        auto add = [&](int index) {
            const TextMatch m = match(index);
            shown.push_back({m.begin, m.end, index == current});
            last = index;
        };
        // Of every visible line the stretch between the viewport's edges, so that a long line
        // costs what shows of it.
        const TextSnapshot &text = view_->text();
        const int width = view_->viewport()->width();
        // Two more than the whole lines that fit, for those cut off at the top and bottom edges: a
        // height of 400 with lines of 18 gives 22 + 2 = 24.
        const std::size_t lines
            = std::size_t(view_->viewport()->height() / view_->lineHeight() + 2);
        const std::size_t first = std::size_t(view_->firstVisibleLine());
        for (std::size_t line = first; line < std::min(text.lineCount(), first + lines); ++line) {
            // The middle of the line's height, so that both offsetAt() calls below land on this
            // line and not on a neighbour.
            const int y = view_->characterRect(text.lineStart(line)).center().y();
            const std::size_t from = view_->offsetAt(QPoint(0, y));
            const std::size_t to = view_->offsetAt(QPoint(width, y));
            int index = std::max(lowerBound(from), last + 1);
            // A match that begins left of the edge can still reach into view. With from at 100 and
            // match 4 at [95, 105), lowerBound gives 5 and this steps back to 4. One step is
            // enough, as matches do not overlap.
            if (index > last + 1 && match(index - 1).end > from)
                --index;
            for (; index < count && matches_[std::size_t(index)].begin <= to; ++index)
                add(index);
        }
        // With no current match this adds nothing: -1 is not above last, which starts at -1.
        if (current > last)
            add(current);
    }
    // Nothing to show and nothing shown before: the view is spared a call on each scroll.
    if (shown.empty() && !highlighted_)
        return;
    highlighted_ = !shown.empty();
    view_->setHighlights(std::move(shown));
}

// The first condition that holds decides the text. A failure comes before the counts, so a search
// cut short gives its reason instead of a partial total, and a refresh, which does not select,
// keeps showing counts instead of "Buscando…".
void TextFindBar::updateCount()
{
    QString text;
    if (needle_.empty())
        text.clear();
    else if (row_->hasFault())
        text = tr("Expresión regular no válida");
    else if (failure_)
        text = *failure_;
    else if (searching_ && selecting_)
        text = tr("Buscando…");
    else if (matchCount() == 0)
        text = tr("Sin resultados");
    else if (const int index = currentMatch(); index >= 0)
        text = tr("%1 de %2").arg(shownNumber(index + 1), shownNumber(matchCount()));
    else if (matchCount() == 1)
        text = tr("1 coincidencia");
    else
        text = tr("%1 coincidencias").arg(shownNumber(matchCount()));
    row_->setCount(text);
}

int TextFindBar::lowerBound(std::size_t offset) const
{
    return int(std::lower_bound(matches_.begin(), matches_.end(), offset, startsBefore)
        - matches_.begin());
}

// Does not check the index, which must lie in [0, matchCount()). It returns a copy, which stays
// valid when an edit changes the list.
TextMatch TextFindBar::match(int index) const
{
    return matches_[std::size_t(index)];
}

std::size_t TextFindBar::selectionStart() const
{
    // A selection made backwards has its caret before its anchor, so the smaller offset is the
    // start.
    return std::min(view_->anchorOffset(), view_->caretOffset());
}

} // namespace corvid
