/*
 * Searches a plain text editor's document in slices driven by a zero-interval timer and keeps the
 * match starts in two sorted lists. A changed search text goes through startScan(), repeated
 * scanPass() calls and finishScan(), which replays queued steps, redraws and signals the end.
 * Edits and document swaps only mark the positions stale and arm a delayed rescan. Positions are
 * meaningful only for document_, so the code that uses them first checks that the editor still
 * shows that document or that they are not stale. Caret moves, scrolling and resizing lead to
 * updateHighlights(), which also refreshes the count label.
 */
#include "text/FindBar.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace corvid {

namespace {

// Characters that end a block of the document: a search text holding one cannot match.
bool holdsLineBreak(const QString &text)
{
    // QTextCursor::selectedText() returns block ends as U+2029, so a search text holding that
    // character could match across lines if it were let through.
    return std::any_of(text.begin(), text.end(),
        [](QChar c) { return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator; });
}

QColor mixed(const QColor &base, const QColor &tint, qreal amount)
{
    // Blends each channel linearly: amount 0 gives base and 1 gives tint. A red of 1.0 tinted
    // towards 0.2 by 0.4 becomes 1.0 - 0.8 * 0.4 = 0.68.
    return QColor::fromRgbF(base.redF() + (tint.redF() - base.redF()) * amount,
        base.greenF() + (tint.greenF() - base.greenF()) * amount,
        base.blueF() + (tint.blueF() - base.blueF()) * amount);
}

// A button drawn as an icon alone: its title is the tool tip and, for screen readers (which
// take a tool tip for the description), its accessible name.
QToolButton *toolButton(QWidget *parent, const QString &title)
{
    auto *button = new QToolButton(parent);
    button->setToolTip(title);
    button->setAccessibleName(title);
    button->setAutoRaise(true);
    return button;
}

} // namespace

FindBar::FindBar(QPlainTextEdit *editor, QWidget *parent)
    : QWidget(parent)
    , editor_(editor)
    , field_(new QLineEdit(this))
    , count_(new QLabel(this))
    , previous_(toolButton(this, tr("Anterior")))
    , next_(toolButton(this, tr("Siguiente")))
    , close_(toolButton(this, tr("Cerrar")))
{
    field_->setPlaceholderText(tr("Buscar"));
    field_->setAccessibleName(tr("Buscar"));
    field_->setClearButtonEnabled(true);
    field_->installEventFilter(this);
    previous_->setArrowType(Qt::UpArrow);
    next_->setArrowType(Qt::DownArrow);
    close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    // Reserves room for this text, so the field does not change width as shorter counts come and
    // go.
    count_->setMinimumWidth(fontMetrics().horizontalAdvance(tr("Sin resultados")));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->setSpacing(4);
    layout->addWidget(field_, 1);
    layout->addWidget(count_);
    layout->addWidget(previous_);
    layout->addWidget(next_);
    layout->addWidget(close_);
    setFocusProxy(field_);

    connect(field_, &QLineEdit::textChanged, this, &FindBar::searchTextChanged);
    connect(previous_, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(next_, &QToolButton::clicked, this, &FindBar::findNext);
    connect(close_, &QToolButton::clicked, this, &FindBar::dismiss);

    passTimer_.setSingleShot(true);
    passTimer_.setInterval(0);
    connect(&passTimer_, &QTimer::timeout, this, &FindBar::scanPass);
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(refreshMilliseconds);
    // The refresh selects a match only if the last search has not selected one yet, because an
    // edit cut it short or the text held none. Otherwise the caret stays where the user is typing.
    connect(&refreshTimer_, &QTimer::timeout, this,
        [this] { startScan(scan_.select && !scan_.selected); });
    highlightTimer_.setSingleShot(true);
    highlightTimer_.setInterval(0);
    connect(&highlightTimer_, &QTimer::timeout, this, &FindBar::updateHighlights);

    connect(editor_->verticalScrollBar(), &QScrollBar::valueChanged, this,
        &FindBar::scheduleHighlights);
    connect(editor_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
        &FindBar::scheduleHighlights);
    connect(editor_, &QPlainTextEdit::cursorPositionChanged, this, &FindBar::scheduleHighlights);
    connect(editor_, &QPlainTextEdit::selectionChanged, this, &FindBar::scheduleHighlights);
    editor_->viewport()->installEventFilter(this);
    watchDocument();
    // An explicit hide() keeps the bar from appearing along with its parent, and makes isHidden()
    // true for the first open().
    hide();
}

void FindBar::open()
{
    const bool wasHidden = isHidden();
    show();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
    // show() may already have started a scan from showEvent() that selects nothing; this one
    // replaces it and selects from the caret.
    if (wasHidden && !needle_.isEmpty())
        startScan(true);
}

void FindBar::dismiss()
{
    // The cleaning up is done in hideEvent(), so it also happens when the bar is hidden some other
    // way.
    hide();
    editor_->setFocus(Qt::OtherFocusReason);
}

void FindBar::findNext()
{
    step(1);
}

void FindBar::findPrevious()
{
    step(-1);
}

QString FindBar::countText() const
{
    return count_->text();
}

int FindBar::currentMatch() const
{
    // During a scan an index is not final: each match added to head_ shifts the index of those in
    // tail_.
    return scanning_ ? -1 : selectedMatch();
}

int FindBar::selectedMatch() const
{
    if (stale_ || needle_.isEmpty())
        return -1;
    const QTextCursor cursor = editor_->textCursor();
    const int index = lowerBound(cursor.selectionStart());
    // Start and length must both agree, so a selection that merely begins at a match, or runs past
    // it, is not the current one.
    if (index < matchCount() && matchPosition(index) == cursor.selectionStart()
        && cursor.selectionEnd() - cursor.selectionStart() == needle_.size())
        return index;
    return -1;
}

int FindBar::matchPosition(int index) const
{
    // Indexes run through head_ and then tail_: with head_ {3, 9} and tail_ {20, 31}, index 3 is
    // tail_[1], position 31.
    const int headCount = int(head_.size());
    return index < headCount ? head_[index] : tail_[index - headCount];
}

void FindBar::setAppliesHighlights(bool applies)
{
    // Only the flag changes here: highlights already set on the editor stay until the next
    // setHighlights() that differs.
    appliesHighlights_ = applies;
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == editor_->viewport()) {
        if (event->type() == QEvent::Resize)
            scheduleHighlights();
        return false;
    }
    if (watched != field_)
        return false;
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!enter && key->key() != Qt::Key_Escape)
        return false;
    // Claim the key before a window shortcut can take it.
    if (event->type() == QEvent::ShortcutOverride) {
        // Once the override is accepted, Qt sends the same key as a KeyPress, which comes back
        // through this filter and does the work. Acting here too would step twice.
        event->accept();
        return true;
    }
    if (!enter)
        dismiss();
    else if (key->modifiers() & Qt::ShiftModifier)
        findPrevious();
    else
        findNext();
    return true;
}

void FindBar::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FindBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shown again with its window (hidden meanwhile): find the matches again, moving nothing.
    if (!needle_.isEmpty() && !scanning_)
        startScan(false);
}

void FindBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The match lists are left in place but not trusted later: textEdited() ignores edits while
    // the bar is hidden, and showEvent() scans again.
    stopScan();
    refreshTimer_.stop();
    pendingSteps_ = 0;
    setHighlights({});
}

void FindBar::searchTextChanged()
{
    needle_ = field_->text();
    // Steps queued during the previous scan were meant for the old search text.
    pendingSteps_ = 0;
    refreshTimer_.stop();
    if (needle_.isEmpty()) {
        stopScan();
        head_.clear();
        tail_.clear();
        stale_ = false;
        setHighlights({});
        updateCount();
        return;
    }
    startScan(true);
}

void FindBar::startScan(bool select)
{
    // Must come first: textEnd() and findBlock() below read document_.
    watchDocument();
    head_.clear();
    tail_.clear();
    stale_ = false;
    const int origin = std::min(editor_->textCursor().selectionStart(), textEnd());
    // The scan starts at the line's start, not at the caret, so the matches don't depend on where
    // the caret is. In a line "aaaa" searched for "aa" with the caret at 1, it finds 0 and 2;
    // starting from the caret would find 1.
    scan_ = Scan {.origin = origin,
        .split = document_->findBlock(origin).position(),
        .position = 0,
        .wrapped = false,
        .select = select,
        .selected = false};
    scan_.position = scan_.split;
    scanning_ = true;
    if (holdsLineBreak(needle_)) {
        finishScan();
        return;
    }
    if (select) {
        // The old search text's highlights are wrong from now on.
        setHighlights({});
        updateCount();
    }
    passTimer_.start();
}

void FindBar::stopScan()
{
    scanning_ = false;
    passTimer_.stop();
}

void FindBar::scanPass()
{
    if (!scanning_)
        return;
    if (editor_->document() != document_) {
        documentReplaced();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    int read = 0;
    // Both limits are tested between windows, so a window once begun is read to its end.
    while (read < charactersPerPass && clock.elapsed() < millisecondsPerPass) {
        const int limit = scan_.wrapped ? scan_.split : textEnd();
        if (scan_.position < limit) {
            read += scanWindow(limit, scan_.wrapped ? head_ : tail_);
            continue;
        }
        if (scan_.wrapped) {
            finishScan();
            return;
        }
        selectFirstFound(); // from the matches after the origin, before wrapping
        scan_.wrapped = true;
        // A split of 0 leaves this second part empty, and the next turn of the loop finishes the
        // scan.
        scan_.position = 0;
    }
    // Selecting after each pass shows the first match without waiting for the rest of a large
    // text.
    selectFirstFound();
    if (scan_.select)
        scheduleHighlights();
    passTimer_.start();
}

int FindBar::scanWindow(int limit, std::vector<int> &found)
{
    const int length = int(needle_.size());
    const int start = scan_.position;
    // Matches start before windowEnd; the text read runs on far enough to hold the last one.
    const int windowEnd = std::min(start + window, limit);
    QTextCursor cursor(document_);
    cursor.setPosition(start);
    cursor.setPosition(std::min(windowEnd + length - 1, limit), QTextCursor::KeepAnchor);
    const QString text = cursor.selectedText();
    int from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(needle_, from, Qt::CaseInsensitive);
        if (at < 0 || start + at >= windowEnd)
            break;
        found.push_back(start + int(at));
        // Moves past the whole match, which keeps matches from overlapping. The search text must
        // not be empty here, or the loop would not advance; the callers of startScan() see to
        // that.
        from = int(at) + length;
    }
    // A match may run past windowEnd: one of length 3 at 65535 makes the next window start at
    // 65538, not inside it.
    scan_.position = std::max(windowEnd, start + from);
    return int(text.size());
}

void FindBar::selectFirstFound()
{
    if (!scan_.select || scan_.selected)
        return;
    if (!scan_.wrapped) {
        // tail_ starts at the line's start, so it can hold matches before the caret: with origin
        // 25 and tail_ {21, 27}, 27 is selected.
        const auto at = std::lower_bound(tail_.begin(), tail_.end(), scan_.origin);
        if (at != tail_.end())
            selectMatch(int(head_.size() + (at - tail_.begin())));
    } else if (!head_.empty()) {
        // Nothing after the origin: the first match of the text, wrapping around.
        selectMatch(0);
    }
}

void FindBar::finishScan()
{
    selectFirstFound();
    // Reached when the only matches lie on the caret's line before the caret, such as a single one
    // at 21 with origin 25: head_ is empty and the wrap ends in tail_.
    if (scan_.select && !scan_.selected && !tail_.empty())
        selectMatch(0);
    // Scanning has to be off before the replay, since step() would otherwise queue the steps
    // again. Opposite presses have cancelled out: two Enter and one Shift+Enter leave one step
    // forward.
    stopScan();
    const int steps = std::exchange(pendingSteps_, 0);
    for (int i = 0; i < std::abs(steps); ++i)
        step(steps > 0 ? 1 : -1);
    updateHighlights();
    emit searchFinished();
}

void FindBar::step(int direction)
{
    if (needle_.isEmpty())
        return;
    if (editor_->document() != document_)
        documentReplaced();
    // A step does not wait for the refresh delay: the rescan starts at once and the step is queued
    // until it ends.
    if (stale_ && !scanning_) {
        refreshTimer_.stop();
        startScan(false);
    }
    if (scanning_) {
        pendingSteps_ += direction;
        return;
    }
    const int count = matchCount();
    if (count == 0)
        return;
    const QTextCursor cursor = editor_->textCursor();
    int index = 0;
    if (direction > 0) {
        // Searching from the selection's end finds an adjacent match: with matches of length 3 at
        // 5 and 8 and the first selected, lowerBound(8) gives the second. Backwards, lowerBound(5)
        // - 1 is -1 and wraps to the last.
        index = lowerBound(cursor.selectionEnd());
        if (index == count)
            index = 0;
    } else {
        index = lowerBound(cursor.selectionStart()) - 1;
        if (index < 0)
            index = count - 1;
    }
    selectMatch(index);
}

void FindBar::selectMatch(int index)
{
    const int start = matchPosition(index);
    QTextCursor cursor(document_);
    cursor.setPosition(start);
    cursor.setPosition(start + int(needle_.size()), QTextCursor::KeepAnchor);
    editor_->setTextCursor(cursor);
    editor_->ensureCursorVisible();
    // Keeps the remaining passes, and later refreshes, from moving the selection again.
    scan_.selected = true;
    scheduleHighlights();
}

void FindBar::textEdited(int, int removed, int added)
{
    if (isHidden() || needle_.isEmpty() || (removed == 0 && added == 0))
        return;
    // Positions found so far no longer hold; the highlights' cursors follow the edit meanwhile.
    stopScan();
    stale_ = true;
    // Each edit restarts the delay, so a burst of typing costs one rescan.
    refreshTimer_.start();
}

void FindBar::documentReplaced()
{
    // From here on document_ is the new document, and edits of the old one no longer reach
    // textEdited().
    watchDocument();
    stopScan();
    head_.clear();
    tail_.clear();
    // The highlights are on the old document; the editor's list is the host's to have cleared.
    if (!highlights_.isEmpty()) {
        highlights_.clear();
        emit highlightsChanged();
    }
    if (isVisible() && !needle_.isEmpty()) {
        stale_ = true;
        refreshTimer_.start();
    }
}

void FindBar::watchDocument()
{
    if (document_ == editor_->document())
        return;
    // The pointer is null if the old document has been deleted; its connections went with it.
    if (document_)
        disconnect(document_, nullptr, this, nullptr);
    document_ = editor_->document();
    connect(document_, &QTextDocument::contentsChange, this, &FindBar::textEdited);
}

void FindBar::scheduleHighlights()
{
    // Restarting a pending timer merges the several signals of one scroll or caret move into a
    // single update.
    if (isVisible())
        highlightTimer_.start();
}

void FindBar::updateHighlights()
{
    if (editor_->document() != document_)
        documentReplaced();
    // While the positions are stale, or refreshed in the background, the shown highlights stay.
    if (stale_ || (scanning_ && !scan_.select))
        return;
    // Done before the early return below, so that a search without matches still gets its label.
    updateCount();
    if (!isVisible() || needle_.isEmpty() || matchCount() == 0) {
        setHighlights({});
        return;
    }
    const QPalette palette = editor_->palette();
    QTextCharFormat match;
    match.setBackground(
        mixed(palette.color(QPalette::Base), palette.color(QPalette::Highlight), 0.4));
    match.setProperty(highlightProperty, true);
    QTextCharFormat current = match;
    current.setBackground(palette.color(QPalette::Highlight));
    current.setForeground(palette.color(QPalette::HighlightedText));

    const int length = int(needle_.size());
    const int currentIndex = selectedMatch();
    QList<QTextEdit::ExtraSelection> found;
    auto add = [&](int index) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(document_);
        selection.cursor.setPosition(matchPosition(index));
        selection.cursor.setPosition(matchPosition(index) + length, QTextCursor::KeepAnchor);
        selection.format = index == currentIndex ? current : match;
        found.append(selection);
    };
    // Each visible line contributes the matches that touch its visible span (the whole line
    // when lines wrap), so a long line costs what shows of it.
    QWidget *viewport = editor_->viewport();
    const bool wraps = editor_->lineWrapMode() != QPlainTextEdit::NoWrap;
    int last = -1;
    for (QTextBlock block = editor_->cursorForPosition(QPoint(0, 0)).block(); block.isValid();
         block = block.next()) {
        const QRect caret = editor_->cursorRect(QTextCursor(block));
        if (caret.top() > viewport->height())
            break;
        int from = block.position();
        int to = block.position() + block.length();
        if (!wraps) {
            const int y = caret.center().y();
            // Reaches back by one match length, so a match that starts left of the edge but
            // extends into view is included: with the edge at 1000 and length 4, the span starts
            // at 996.
            from = editor_->cursorForPosition(QPoint(0, y)).position() - length;
            to = editor_->cursorForPosition(QPoint(viewport->width(), y)).position() + 1;
        }
        // Reaching back can enter the previous line's span; starting after last keeps a match from
        // being added twice.
        for (int index = std::max(lowerBound(from), last + 1);
             index < matchCount() && matchPosition(index) < to; ++index) {
            add(index);
            last = index;
        }
    }
    if (currentIndex >= 0 && currentIndex > last)
        add(currentIndex);
    setHighlights(found);
}

void FindBar::setHighlights(QList<QTextEdit::ExtraSelection> highlights)
{
    auto same = [](const QTextEdit::ExtraSelection &a, const QTextEdit::ExtraSelection &b) {
        // Cursor equality compares only the position, so the anchor is compared separately.
        return a.cursor == b.cursor && a.cursor.anchor() == b.cursor.anchor()
            && a.format == b.format;
    };
    // An unchanged list neither touches the editor nor emits, which spares a host from merging the
    // same highlights on each caret move.
    if (std::equal(
            highlights.begin(), highlights.end(), highlights_.begin(), highlights_.end(), same))
        return;
    highlights_ = std::move(highlights);
    if (appliesHighlights_) {
        QList<QTextEdit::ExtraSelection> all;
        for (const QTextEdit::ExtraSelection &selection : editor_->extraSelections()) {
            // Replaces only the bar's own selections, told apart by the property, and drops those
            // whose cursor belongs to another document.
            if (!selection.format.boolProperty(highlightProperty)
                && selection.cursor.document() == editor_->document())
                all.append(selection);
        }
        all.append(highlights_);
        editor_->setExtraSelections(all);
    }
    emit highlightsChanged();
}

void FindBar::updateCount()
{
    QString text;
    if (needle_.isEmpty())
        text.clear();
    else if (scanning_ && scan_.select)
        text = tr("Buscando…");
    else if (matchCount() == 0)
        text = tr("Sin resultados");
    else if (const int index = currentMatch(); index >= 0)
        text = tr("%1 de %2").arg(index + 1).arg(matchCount());
    else if (matchCount() == 1)
        text = tr("1 coincidencia");
    else
        text = tr("%1 coincidencias").arg(matchCount());
    count_->setText(text);
}

int FindBar::lowerBound(int position) const
{
    // Every head_ position precedes those in tail_, so one comparison picks the list. With head_
    // {3, 9} and tail_ {20, 31}, position 9 gives 1, 10 gives 2 and 40 gives 4, the match count.
    if (!head_.empty() && position <= head_.back())
        return int(std::lower_bound(head_.begin(), head_.end(), position) - head_.begin());
    return int(
        head_.size() + (std::lower_bound(tail_.begin(), tail_.end(), position) - tail_.begin()));
}

int FindBar::textEnd() const
{
    // characterCount() includes the final block's separator: "abc" counts 4 and ends at 3.
    return std::max(0, document_->characterCount() - 1);
}

} // namespace corvid
