// TreeQueryBar: the query bar of tree mode ("Consultar…"), placed by its TreeView above the rows
// (addTopBar), beside the find bar when both are open.
//
// Its field takes a JSONPath query. 200 ms after the last change the query is parsed and
// evaluated (jsoncore::JSONPathQuery) on a worker over a copy of the tree; the count then reads
// "N resultados" ("1 resultado", "Sin resultados") and every result's row is marked through the
// row delegate's marker. Enter and "Siguiente" select the first result after the selection (then
// the next one), Shift+Enter and "Anterior" the previous one, wrapping around: its node is
// revealed, selected and scrolled into view, and the count reads "K de N". Stepping before the
// evaluation ends evaluates at once and steps when it does. "Copiar resultados" puts the nodelist
// (duplicates kept) on the clipboard as one JSON array in the stored pretty style.
//
// An invalid query turns the field red and underlines the character where it went wrong; the
// count shows the engine's message and the field's tool tip adds "(posición N)", that character's
// place from 1; Enter then selects it. Escape hides the bar, keeps the selection and gives the
// focus back to the tree; the marks go with the bar, and opening it again evaluates again.
//
// A new keystroke and an edit of the document stop the running evaluation (std::stop_token); an
// edit starts it again on the tree as it is then. A result is shown only when it comes from the
// evaluation running now, so an older query's or an older tree's never is.
//
//   auto *bar = new TreeQueryBar(treeView);   // hidden; installs itself as one of the top bars
//   bar->open();                              // Ctrl+Shift+F
#pragma once

#include <jsoncore/JSONPathQuery.h>
#include <jsoncore/JSONTree.h>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QToolButton;

namespace corvid {

class FindRow;
class TreeRowView;
class TreeView;

class TreeQueryBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds delay {200};

    explicit TreeQueryBar(TreeView *view);
    ~TreeQueryBar() override;

    // Shows the bar, focuses the field and selects its text; a bar that was hidden evaluates
    // its query again at once (so does one whose window is shown again).
    void open();
    // Hides the bar and focuses the tree; the selection stays.
    void dismiss();
    // +1 the next result, -1 the previous one (Enter, Shift+Enter).
    void step(int direction);
    // "Copiar resultados": does nothing unless the results are those of the query and tree now.
    void copyResults();

    QLineEdit *queryField() const { return field_; }
    QToolButton *copyButton() const { return copy_; }
    QString countText() const;
    // Waiting for the delay or running on the worker.
    bool isPending() const;
    bool queryIsInvalid() const { return fault_.has_value(); }
    // The nodelist of the last evaluation that is still current, as the engine gave it.
    const std::vector<jsoncore::NodeID> &results() const { return results_; }
    // The result the last step went to, among the distinct results in document order; -1: none.
    int currentResult() const { return current_; }
    // What the rows show: the node is a result, and the bar is open.
    bool isMarked(jsoncore::NodeID node) const;

signals:
    // An evaluation ended with its results or with the query's fault.
    void evaluated();
    // "Copiar resultados" has put the results on the clipboard.
    void resultsCopied();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    struct Run;
    struct Outcome;

    void queryChanged();
    // Stops the running evaluation and starts one of the field's query over the tree now.
    void evaluate();
    void stopEvaluation();
    void finished(const std::shared_ptr<Run> &run, Outcome outcome);
    void failed(const std::shared_ptr<Run> &run, const QString &message);
    void documentChanged();
    void clearResults();
    void selectResult(int index);
    void showFault();
    void updateCount();
    void repaintRows();

    TreeView *view_;
    QPointer<TreeRowView> rows_;
    FindRow *row_;
    QLineEdit *field_;
    QToolButton *copy_;
    QTimer delay_;

    std::string query_;
    std::shared_ptr<Run> run_; // the running one
    int pendingSteps_ = 0; // Enter presses waiting for the evaluation to end
    bool upToDate_ = false; // the results belong to query_ and the tree as it is
    std::vector<jsoncore::NodeID> results_;
    std::vector<jsoncore::NodeID> ordered_; // distinct, in document order
    std::vector<bool> marked_; // by raw id: the node is a result
    int current_ = -1;
    struct Fault
    {
        QString message;
        int position = 0; // UTF-16 units before the faulty character
    };
    std::optional<Fault> fault_;
    std::optional<QString> failure_;
    bool copying_ = false;
};

} // namespace corvid
