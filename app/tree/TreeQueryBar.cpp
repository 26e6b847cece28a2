/*
 * Runs a query typed in a field against the document's tree and marks, counts and steps through
 * the nodes it yields. A change of text arms a timer, which calls evaluate(); that hands a Run to
 * a worker, whose Outcome comes back through finished() or failed(). The pointer run_ decides what
 * is current: stopEvaluation() drops it, and a callback whose Run is no longer run_ returns
 * without effect. The results, their document-order list and the mark table are filled together
 * with upToDate_ and cleared together by clearResults(). Rows are not told of marks; they ask
 * isMarked() when painted, so changes to the results are followed by repaintRows().
 */
#include "tree/TreeQueryBar.h"

#include "document/JSONDocument.h"
#include "document/Preferences.h"
#include "platform/Background.h"
#include "platform/Clipboard.h"
#include "platform/JobFailure.h"
#include "platform/ShownNumber.h"
#include "tree/TreeEditor.h"
#include "tree/TreeFindBar.h"
#include "tree/TreeRowView.h"
#include "tree/TreeView.h"
#include "widgets/FindRow.h"

#include <jsoncore/JSONSerializer.h>
#include <jsoncore/TreeSearch.h>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <stop_token>
#include <utility>

namespace corvid {

using jsoncore::JSONTree;
using jsoncore::NodeID;

// Shared by the bar and the worker's lambda, so it outlives a bar that lets go of it. Its address
// also identifies the evaluation in finished() and failed().
struct TreeQueryBar::Run
{
    Run(JSONTree tree, std::string query) : tree(std::move(tree)), query(std::move(query)) { }

    JSONTree tree; // shares the document's table
    std::string query;
    std::stop_source stop;
};

// Holds either a fault or the three forms of the results: as the engine gave them, distinct in
// document order, and as a table indexed by raw id.
struct TreeQueryBar::Outcome
{
    std::optional<jsoncore::JSONPathError> fault;
    std::vector<NodeID> results;
    std::vector<NodeID> ordered;
    std::vector<bool> marked;
};

namespace {

// Every slot of the tree that is a result, and how many distinct results there are; none when
// stopped. A table rather than a sorted list: built in one pass that stops when asked.
std::pair<std::vector<bool>, std::size_t> resultTable(
    const JSONTree &tree, const std::vector<NodeID> &results, std::stop_token stop)
{
    if (results.empty())
        return {};
    // One entry per slot, so a raw id indexes it directly.
    std::vector<bool> isResult(std::size_t(tree.slotCount()), false);
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if ((i & 0xFFFF) == 0 && stop.stop_requested())
            return {};
        const auto raw = std::size_t(results[i].raw);
        // Counted before the entry is set, so a repeated node adds nothing: raw ids 4, 7, 4 give
        // 2.
        distinct += isResult[raw] ? 0 : 1;
        isResult[raw] = true;
    }
    return {std::move(isResult), distinct};
}

// The distinct results in document order, by one walk of the tree: the engine's order need not
// be the document's (`$[1,0]`), and comparing positions one pair at a time costs a search of
// the parent's children each. Empty when stopped.
std::vector<NodeID> inDocumentOrder(const JSONTree &tree, const std::vector<bool> &isResult,
    std::size_t distinct, std::stop_token stop)
{
    std::vector<NodeID> ordered;
    ordered.reserve(distinct);
    // An explicit stack instead of recursion, so a deeply nested tree cannot exhaust the call
    // stack.
    std::vector<NodeID> pending {tree.root()};
    std::size_t visited = 0;
    // Ends as soon as each distinct result is found, which spares the rest of a large tree.
    while (!pending.empty() && ordered.size() < distinct) {
        if ((++visited & 0xFFF) == 0 && stop.stop_requested())
            return {};
        const NodeID node = pending.back();
        pending.pop_back();
        if (isResult[std::size_t(node.raw)])
            ordered.push_back(node);
        const std::span<const NodeID> children = tree.children(node);
        // Pushed in reverse so that the first child is popped first, and its whole subtree before
        // its next sibling: children a, b go in as b, a and come out as a, b.
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return ordered;
}

} // namespace

TreeQueryBar::TreeQueryBar(TreeView *view)
    : QWidget(view)
    , view_(view)
    , rows_(view->rowView())
    , row_(new FindRow(this))
    , field_(row_->field())
    , copy_(row_->addButton(tr("Copiar resultados")))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(row_);
    setFocusProxy(row_);
    setAutoFillBackground(true);
    field_->setPlaceholderText(tr("Consulta JSONPath, p. ej. $..id"));
    field_->setAccessibleName(tr("Consultar"));
    copy_->setEnabled(false);

    delay_.setSingleShot(true);
    delay_.setInterval(delay);
    connect(&delay_, &QTimer::timeout, this, &TreeQueryBar::evaluate);
    connect(row_, &FindRow::queryChanged, this, &TreeQueryBar::queryChanged);
    connect(row_, &FindRow::stepRequested, this, &TreeQueryBar::step);
    connect(row_, &FindRow::dismissRequested, this, &TreeQueryBar::dismiss);
    connect(copy_, &QToolButton::clicked, this, &TreeQueryBar::copyResults);
    connect(&view_->editor().document(), &JSONDocument::contentChanged, this,
        &TreeQueryBar::documentChanged);

    // The marker captures this bar, so the destructor has to take it off again.
    rows_->setMarker([this](NodeID node) { return isMarked(node); });
    hide();
    view_->addTopBar(this);
}

TreeQueryBar::~TreeQueryBar()
{
    stopEvaluation();
    // Null when the row view was destroyed before the bar.
    if (rows_)
        rows_->setMarker(nullptr);
}

void TreeQueryBar::open()
{
    show();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
}

void TreeQueryBar::dismiss()
{
    hide();
    view_->setFocus(Qt::OtherFocusReason);
}

void TreeQueryBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A fault survives hiding and depends on the query text alone, so showing the bar does not
    // evaluate a faulty query again.
    if (!query_.empty() && !upToDate_ && !fault_ && !isPending())
        evaluate();
}

void TreeQueryBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Evaluated again when the bar shows (opened, or its window back from being hidden);
    // meanwhile nothing holds on to a copy of the tree.
    pendingSteps_ = 0;
    // Stops the delay timer too; otherwise it would fire and evaluate for a hidden bar.
    stopEvaluation();
    clearResults();
    updateCount();
    repaintRows();
}

QString TreeQueryBar::countText() const
{
    return row_->countText();
}

bool TreeQueryBar::isPending() const
{
    return delay_.isActive() || run_ != nullptr;
}

bool TreeQueryBar::isMarked(NodeID node) const
{
    // The bounds check also covers an evaluation without results, whose table is empty although
    // upToDate_ is set.
    return isVisible() && upToDate_ && node.raw >= 0 && std::size_t(node.raw) < marked_.size()
        && marked_[std::size_t(node.raw)];
}

void TreeQueryBar::queryChanged()
{
    query_ = field_->text().toStdString();
    pendingSteps_ = 0; // they were meant for the results of another query
    // Has to come before delay_.start() below, because it also stops that timer. Each change thus
    // restarts the full delay, and an emptied field leaves nothing waiting.
    stopEvaluation();
    clearResults();
    fault_.reset();
    showFault();
    if (!query_.empty())
        delay_.start();
    updateCount();
    repaintRows();
}

void TreeQueryBar::evaluate()
{
    stopEvaluation();
    clearResults();
    const JSONTree *tree = view_->editor().currentTree();
    if (query_.empty() || !tree) {
        updateCount();
        return;
    }
    auto run = std::make_shared<Run>(*tree, query_);
    run_ = run;
    // The work captures only the Run, with its own copies of tree and query, so the worker reads
    // no member of the bar while the user edits.
    runInBackground(
        this,
        [run] {
            Outcome outcome;
            auto query = jsoncore::JSONPathQuery::parse(run->query);
            if (!query) {
                outcome.fault = std::move(query.error());
                return outcome;
            }
            const std::stop_token stop = run->stop.get_token();
            outcome.results = query->evaluate(run->tree, stop);
            auto [marked, distinct] = resultTable(run->tree, outcome.results, stop);
            // A single result is already in order and needs no walk of the tree.
            if (outcome.results.size() == 1)
                outcome.ordered = outcome.results;
            else if (distinct > 0)
                outcome.ordered = inDocumentOrder(run->tree, marked, distinct, stop);
            outcome.marked = std::move(marked);
            // The empty Outcome cannot be shown as a query without results: stop is requested only
            // in stopEvaluation(), which also drops run_, so finished() turns it away.
            if (stop.stop_requested())
                return Outcome {}; // nobody waits for it: let the worker go at once
            return outcome;
        },
        [this, run](Outcome outcome) { finished(run, std::move(outcome)); },
        [this, run](std::exception_ptr failure) { failed(run, failureMessage(failure)); });
    updateCount();
}

// Leaves pendingSteps_ alone, so steps asked for before an edit of the document are carried out on
// the results of the evaluation that replaces this one.
void TreeQueryBar::stopEvaluation()
{
    delay_.stop();
    if (run_)
        run_->stop.request_stop();
    run_.reset();
}

void TreeQueryBar::finished(const std::shared_ptr<Run> &run, Outcome outcome)
{
    if (run != run_)
        return;
    run_.reset();
    if (outcome.fault) {
        const std::string_view query = run->query;
        // The fault's offset counts UTF-8 bytes, while the field counts UTF-16 units, so the
        // prefix is converted and measured. In `$.é[` offset 4 becomes position 3, as é takes two
        // bytes but one unit. The clamp keeps the prefix inside the query.
        const auto offset = std::size_t(
            std::clamp<std::int64_t>(outcome.fault->offset, 0, std::int64_t(query.size())));
        fault_ = Fault {QString::fromStdString(outcome.fault->message),
            int(QString::fromUtf8(query.data(), qsizetype(offset)).size())};
    } else {
        results_ = std::move(outcome.results);
        ordered_ = std::move(outcome.ordered);
        marked_ = std::move(outcome.marked);
        upToDate_ = true;
    }
    showFault();
    // The presses were summed by direction: three forward and one back leave 2, so two steps
    // forward. This runs after the results or the fault are stored, since step() would otherwise
    // start another evaluation.
    const int steps = std::exchange(pendingSteps_, 0);
    for (int i = 0; i < std::abs(steps); ++i)
        step(steps > 0 ? 1 : -1);
    updateCount();
    repaintRows();
    emit evaluated();
}

// upToDate_ stays false, so the next step() evaluates again, and clearResults() then drops the
// message.
void TreeQueryBar::failed(const std::shared_ptr<Run> &run, const QString &message)
{
    if (run != run_)
        return;
    run_.reset();
    pendingSteps_ = 0;
    failure_ = message;
    updateCount();
    emit evaluated();
}

void TreeQueryBar::documentChanged()
{
    // Ids found in an older tree may name other nodes now: drop them before anything is drawn.
    if (query_.empty() || fault_)
        return;
    // Read before stopEvaluation(), which stops the timer.
    const bool waiting = delay_.isActive(); // for the user to stop typing
    stopEvaluation();
    clearResults();
    if (isVisible() && waiting)
        delay_.start();
    else if (isVisible())
        evaluate();
    updateCount();
    repaintRows();
}

// Keeps fault_, which belongs to the query and not to the tree; queryChanged() resets it.
void TreeQueryBar::clearResults()
{
    results_.clear();
    ordered_.clear();
    marked_.clear();
    upToDate_ = false;
    current_ = -1;
    failure_.reset();
}

void TreeQueryBar::step(int direction)
{
    if (query_.empty())
        return;
    // A fault at the very end of the text has no character to select, so the length is 0 and only
    // the cursor moves there.
    if (fault_) {
        // Where it went wrong, for the user to mend.
        field_->setSelection(fault_->position, fault_->position < field_->text().size() ? 1 : 0);
        return;
    }
    if (!upToDate_) {
        // The first press cuts the delay short and later ones add up. Without a tree evaluate()
        // starts no run, and the step is dropped.
        if (!run_)
            evaluate();
        if (run_)
            pendingSteps_ += direction;
        return;
    }
    const int count = int(ordered_.size());
    const JSONTree *tree = view_->editor().currentTree();
    if (count == 0 || !tree)
        return;
    const auto selected = view_->editor().selection();
    int index = 0;
    // current_ counts only while its node is still selected; after the user selects another node,
    // stepping goes on from there.
    if (current_ >= 0 && selected == ordered_[std::size_t(current_)]) {
        index = current_ + direction;
    } else if (!selected) {
        index = direction > 0 ? 0 : -1;
    } else {
        // From the selection: the first result after it, or the last before it.
        const auto after = std::partition_point(ordered_.begin(), ordered_.end(),
            [&](NodeID node) { return !jsoncore::precedes(*tree, *selected, node); });
        const auto before = std::partition_point(ordered_.begin(), ordered_.end(),
            [&](NodeID node) { return jsoncore::precedes(*tree, node, *selected); });
        index = direction > 0 ? int(after - ordered_.begin()) : int(before - ordered_.begin()) - 1;
    }
    // Wraps both ends, as % keeps the sign: with 3 results, -1 becomes 2 and 3 becomes 0.
    selectResult((index % count + count) % count);
}

void TreeQueryBar::selectResult(int index)
{
    current_ = index;
    const NodeID node = ordered_[std::size_t(index)];
    // Revealing comes before scrolling, as the node may lie in a collapsed branch.
    view_->editor().revealAndSelect(node);
    view_->scrollTo(view_->indexOf(node));
    updateCount();
    repaintRows();
}

// Works on copies of the tree and the nodelist, so an edit or a new query meanwhile does not
// change what is copied. copying_ blocks a second copy until either callback clears it.
void TreeQueryBar::copyResults()
{
    const JSONTree *tree = view_->editor().currentTree();
    if (!upToDate_ || !tree || copying_)
        return;
    copying_ = true;
    updateCount();
    // Written on a worker: a large nodelist is as long to write as a document.
    runInBackground(
        this,
        [tree = *tree, results = results_, style = Preferences::style()] {
            JSONTree array(jsoncore::NodeKind::array, "");
            for (NodeID node : results)
                array.appendCopy(node, tree, array.root());
            return QString::fromStdString(
                jsoncore::JSONSerializer::serialize(array, std::nullopt, style));
        },
        [this](QString text) {
            copying_ = false;
            view_->editor().clipboard().setText(text);
            updateCount();
            emit resultsCopied();
        },
        [this](std::exception_ptr failure) {
            copying_ = false;
            failure_ = failureMessage(failure);
            updateCount();
        });
}

void TreeQueryBar::showFault()
{
    if (!fault_) {
        row_->setFault(std::nullopt);
        return;
    }
    const QString before = field_->text().left(fault_->position);
    // Gives the place in whole code points from 1, while setFault() gets UTF-16 units. Both
    // arguments go to one arg() call, so a "%2" inside the message is not replaced.
    row_->setFault(
        tr("%1 (posición %2)").arg(fault_->message, QString::number(before.toUcs4().size() + 1)),
        fault_->position);
}

void TreeQueryBar::updateCount()
{
    // The first branch that applies wins, so a fault or failure hides the counts. The total counts
    // duplicates but the position does not: `$[0,0]` on a non-empty array reads "2 resultados",
    // then "1 de 1" after a step.
    QString text;
    const auto number = [](std::size_t n) { return shownNumber(qint64(n)); };
    if (query_.empty())
        text.clear();
    else if (fault_) // whole in the field's tool tip; the field keeps most of the row
        text = fontMetrics().elidedText(
            fault_->message, Qt::ElideRight, 40 * fontMetrics().averageCharWidth());
    else if (failure_)
        text = *failure_;
    else if (run_)
        text = tr("Consultando…");
    else if (!upToDate_)
        text.clear(); // waiting for the delay
    else if (results_.empty())
        text = tr("Sin resultados");
    else if (current_ >= 0)
        text = tr("%1 de %2").arg(number(std::size_t(current_) + 1), number(ordered_.size()));
    else if (results_.size() == 1)
        text = tr("1 resultado");
    else
        text = tr("%1 resultados").arg(number(results_.size()));
    row_->setCount(text);
    // Also enabled when nothing was found; the copy is then an empty array.
    copy_->setEnabled(upToDate_ && !copying_);
}

void TreeQueryBar::repaintRows()
{
    view_->viewport()->update();
}

} // namespace corvid
