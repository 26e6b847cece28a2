// TreeFindBar over a shown TreeView: what typing selects and reveals, the count, stepping with
// wrap-around, the switches, Escape and F3 with the bar closed, highlights, an invalid or too
// slow expression, and an edit while a search runs.
#include "tree/TreeFindBar.h"

#include "platform/LongTask.h"
#include "platform/RunningTasks.h"
#include "tree/TreeRowView.h"
#include "tree/TreeView.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>

#include <string>
#include <unordered_set>

#include "TreeTestSupport.h"

using namespace corvid;
using namespace corvid::test;
using jsoncore::NodeID;
using Highlight = TreeRowView::Highlight;

namespace {

// A root array of `count` small records, then `last`.
std::string records(int count, const std::string &last)
{
    // Each record brings its own trailing comma, so `last` has to be a complete JSON value and
    // ends up at index `count`: records(2, "9") gives [{"k":"v"},{"k":"v"},9].
    std::string json = "[";
    for (int i = 0; i < count; ++i)
        json += R"({"k":"v"},)";
    return json + last + "]";
}

// An open find bar over a shown tree, built anew by each test. Members are destroyed in reverse
// order, so `host` goes before `window`, which holds the editor and its tree.
struct Shown
{
    explicit Shown(const std::string &json) : window(json)
    {
        // The callback has to run inside showTreeView(), because `bar` is dereferenced on the next
        // line.
        view = showTreeView(window, host, [this](TreeView *v) { bar = new TreeFindBar(v); });
        bar->open();
    }

    NodeID node(const std::string &path) const { return window.node(path); }
    std::optional<std::string> selectedPath() const
    {
        const auto selected = window.editor.selection();
        return selected ? std::optional(window.tree().path(*selected)) : std::nullopt;
    }
    // Types the query and waits for the search to go through the tree.
    bool search(const QString &query)
    {
        // The spy exists before the text is set, so a search that ends at once is counted too.
        // wait() only notices signals that arrive after it starts, hence the isEmpty() check
        // behind it. An empty query returns true without waiting for anything.
        QSignalSpy finished(bar, &TreeFindBar::searchFinished);
        bar->searchField()->setText(query);
        return query.isEmpty() || finished.wait(5000) || !finished.isEmpty();
    }
    void press(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(bar->searchField(), Qt::Key(key), modifiers);
    }

    TreeWindow window;
    QWidget host;
    TreeView *view = nullptr;
    TreeFindBar *bar = nullptr;
};

} // namespace

class TreeFindBarTest : public QObject
{
    Q_OBJECT

private slots:
    void typingRevealsExactlyTheAncestorsAndStepsWrapAround();
    void switchesChooseWhatMatches_data();
    void switchesChooseWhatMatches();
    void escapeKeepsTheMatchAndF3GoesOnWithTheBarClosed();
    void highlightsTheMatchesOfVisibleRows();
    void invalidExpressionMarksTheFieldAndSearchesNothing();
    void slowExpressionStopsAtTheTimeLimit();
    void editDuringSearchNeverShowsTheOlderTree();
    void closingDuringSearchIsSafe();
    void cancelInTheStatusBarStopsTheSearch();
};

void TreeFindBarTest::typingRevealsExactlyTheAncestorsAndStepsWrapAround()
{
    // Ignoring case, "name" matches four times in document order: the keys at $.a.b.name,
    // $.c[0].name and $.name, then the value of $.name.
    Shown shown(R"({"a":{"b":{"name":1},"z":{"y":2}},"c":[{"name":"x"}],"name":"name"})");
    QVERIFY(shown.search(QStringLiteral("NAME")));
    QCOMPARE(shown.selectedPath(), std::optional<std::string>("$.a.b.name"));
    const auto &expanded = shown.window.editor.outline().expanded();
    // The set is compared whole: $.a.z and $.c must stay collapsed, even though $.c holds the next
    // match. The matched leaf is not in the set itself.
    QCOMPARE(expanded,
        (std::unordered_set<NodeID> {shown.node("$"), shown.node("$.a"), shown.node("$.a.b")}));
    QVERIFY(shown.view->indexOf(shown.node("$.a.b.name")).isValid());
    QCOMPARE(shown.bar->countText(), QStringLiteral("1 de 4"));

    // Every step goes on from the one before, so the order of the rows matters. A key and its
    // value are separate matches on one node, so between 3 and 4 only the count shows that the
    // step was taken.
    const struct
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char *path;
        const char *count;
    } steps[] {
        {Qt::Key_Return, {}, "$.c[0].name", "2 de 4"},
        {Qt::Key_Return, {}, "$.name", "3 de 4"}, // the key
        {Qt::Key_Return, {}, "$.name", "4 de 4"}, // then the value
        {Qt::Key_Return, {}, "$.a.b.name", "1 de 4"}, // wraps around
        {Qt::Key_Return, Qt::ShiftModifier, "$.name", "4 de 4"},
        {Qt::Key_Return, Qt::ShiftModifier, "$.name", "3 de 4"},
    };
    for (const auto &s : steps) {
        shown.press(s.key, s.modifiers);
        QCOMPARE(shown.selectedPath(), std::optional<std::string>(s.path));
        QCOMPARE(shown.bar->countText(), QString::fromUtf8(s.count));
    }
    // Stepping reveals as typing does: $.c was collapsed after the first match, and its descendant
    // has a row now.
    QVERIFY(shown.view->indexOf(shown.node("$.c[0].name")).isValid());

    // From a selection the user made: the next match after it.
    shown.window.editor.setSelection(shown.node("$.a.z"));
    // The current match was 3 of 4, but $.a.z lies between matches 1 and 2, so Return goes to
    // match 2 instead of on to 4.
    shown.press(Qt::Key_Return);
    QCOMPARE(shown.selectedPath(), std::optional<std::string>("$.c[0].name"));
    // A new query starts from the selection.
    QVERIFY(shown.search(QStringLiteral("nam")));
    // The selected node counts as a candidate for a new query: $.c[0].name contains "nam", so the
    // selection stays there as match 2.
    QCOMPARE(shown.selectedPath(), std::optional<std::string>("$.c[0].name"));
    QCOMPARE(shown.bar->countText(), QStringLiteral("2 de 4"));
}

void TreeFindBarTest::switchesChooseWhatMatches_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QList<bool>>("switches"); // keys, values, case, word, regex
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("first");
    const bool y = true, n = false;
    // In the document of the test below, "name" is found in the key Name and in the values "name"
    // and "names", which makes three. The following rows narrow this down.
    QTest::newRow("both") << "name" << QList {y, y, n, n, n} << "1 de 3"
                          << "$.Name";
    QTest::newRow("keys") << "name" << QList {y, n, n, n, n} << "1 de 1"
                          << "$.Name";
    QTest::newRow("values") << "name" << QList {n, y, n, n, n} << "1 de 2"
                            << "$.Name";
    QTest::newRow("neither") << "name" << QList {n, n, n, n, n} << "Sin resultados"
                             << "$";
    // Matching case drops the key Name, but its value "name" still matches, so the first path is
    // unchanged.
    QTest::newRow("case") << "name" << QList {y, y, y, n, n} << "1 de 2"
                          << "$.Name";
    // Whole words drop "names" and keep the key Name and its value.
    QTest::newRow("word") << "name" << QList {y, y, n, y, n} << "1 de 2"
                          << "$.Name";
    QTest::newRow("regex") << "^n\\w+s$" << QList {y, y, y, n, y} << "1 de 1"
                           << "$.id";
    QTest::newRow("number") << "2.5" << QList {y, y, n, n, n} << "1 de 1"
                            << "$.x[0]";
    // Without the expression switch the dot stands for itself, and only the text of 2.5 contains
    // one.
    QTest::newRow("literal dot") << "." << QList {y, y, n, n, n} << "1 de 1"
                                 << "$.x[0]";
    QTest::newRow("null and bool") << "true|null" << QList {y, y, n, n, y} << "1 de 2"
                                   << "$.x[1]";
    // With no match the selection stays where it was, on the root.
    QTest::newRow("none") << "zzz" << QList {y, y, n, n, n} << "Sin resultados"
                          << "$";
}

void TreeFindBarTest::switchesChooseWhatMatches()
{
    QFETCH(QString, query);
    QFETCH(QList<bool>, switches);
    QFETCH(QString, count);
    QFETCH(QString, first);
    Shown shown(R"({"Name":"name","id":"names","x":[2.5,true,null]})");
    QVERIFY(shown.bar->keysSwitch()->isChecked());
    QVERIFY(shown.bar->valuesSwitch()->isChecked());
    // The order must be that of the `switches` column, since the loop pairs the two by index.
    QToolButton *buttons[] {shown.bar->keysSwitch(), shown.bar->valuesSwitch(),
        shown.bar->matchCaseSwitch(), shown.bar->wholeWordSwitch(),
        shown.bar->regularExpressionSwitch()};
    for (int i = 0; i < 5; ++i)
        buttons[i]->setChecked(switches[i]);
    // Rows without results rely on searchFinished as well; without it search() would return false
    // after five seconds.
    QVERIFY(shown.search(query));
    QCOMPARE(shown.bar->countText(), count);
    QCOMPARE(shown.selectedPath(), std::optional<std::string>(first.toStdString()));
}

void TreeFindBarTest::escapeKeepsTheMatchAndF3GoesOnWithTheBarClosed()
{
    Shown shown(R"({"a":[{"k":"hit"}],"b":{"c":"hit"}})");
    QVERIFY(shown.search(QStringLiteral("hit")));
    QCOMPARE(shown.selectedPath(), std::optional<std::string>("$.a[0].k"));
    shown.press(Qt::Key_Escape);
    QVERIFY(shown.bar->isHidden());
    QCOMPARE(shown.selectedPath(), std::optional<std::string>("$.a[0].k"));
    QVERIFY(shown.view->hasFocus());
    // Closing removes the highlights but not the matches, which the steps below still use.
    QVERIFY(shown.bar->highlightsFor(shown.node("$.a[0].k")).empty());

    // Nothing is waited for here: the tree is unchanged, so the step uses the matches already
    // found. With two of them, the second findNext() wraps to the first and findPrevious() wraps
    // back.
    shown.bar->findNext();
    QCOMPARE(shown.selectedPath(), std::optional<std::string>("$.b.c"));
    shown.bar->findNext();
    QCOMPARE(shown.selectedPath(), std::optional<std::string>("$.a[0].k"));
    shown.bar->findPrevious();
    QCOMPARE(shown.selectedPath(), std::optional<std::string>("$.b.c"));

    // An edit with the bar closed: the next F3 searches the tree as it is now.
    shown.window.editor.setSelection(shown.node("$.b.c"));
    shown.window.editor.edit(TreeEditor::Field::value);
    // commit() takes the edit that edit() has just begun on the selected node, so the selection,
    // edit() and commit() must come in this order. It leaves $.a[0].k as the only "hit".
    shown.window.editor.commit(QStringLiteral("miss"), *shown.window.editor.editing());
    shown.window.editor.setSelection(shown.node("$.a"));
    // Unlike the steps above, this one needs a new search because the tree changed, so its end has
    // to be awaited.
    QSignalSpy finished(shown.bar, &TreeFindBar::searchFinished);
    shown.bar->findNext();
    QVERIFY(finished.wait(5000) || !finished.isEmpty());
    QCOMPARE(shown.selectedPath(), std::optional<std::string>("$.a[0].k"));
    QCOMPARE(int(shown.bar->matches().size()), 1);
}

void TreeFindBarTest::highlightsTheMatchesOfVisibleRows()
{
    Shown shown(R"({"ñame":"an ñame","b":"ÑAME"})");
    QVERIFY(shown.search(QStringLiteral("ñame")));
    const NodeID first = shown.node("$[\"ñame\"]");
    // A highlight holds whether it is in the key, its start, its end (exclusive) and whether it is
    // the current match. Positions are not UTF-8 bytes: "ñame" ends at 4, though ñ takes two bytes
    // there. In "an ñame" it runs from 3 to 7.
    QCOMPARE(shown.bar->highlightsFor(first),
        (std::vector<Highlight> {{true, 0, 4, true}, {false, 3, 7, false}}));
    QCOMPARE(shown.bar->highlightsFor(shown.node("$.b")),
        (std::vector<Highlight> {{false, 0, 4, false}}));
    shown.press(Qt::Key_Return);
    // The step stays on the same row, so only the current flag moves from key to value.
    QCOMPARE(shown.bar->highlightsFor(first),
        (std::vector<Highlight> {{true, 0, 4, false}, {false, 3, 7, true}}));
    QVERIFY(shown.search(QString()));
    QVERIFY(shown.bar->highlightsFor(first).empty());
    QCOMPARE(shown.bar->countText(), QString());
    // Painting the rows with and without highlights goes through the delegate.
    QVERIFY(shown.search(QStringLiteral("a")));
    // repaint() paints at once instead of queueing the work, so the delegate runs before the test
    // ends.
    shown.view->viewport()->repaint();
}

void TreeFindBarTest::invalidExpressionMarksTheFieldAndSearchesNothing()
{
    Shown shown(R"({"a":"(x"})");
    const auto before = shown.window.editor.selection();
    shown.bar->regularExpressionSwitch()->setChecked(true);
    shown.bar->searchField()->setText(QStringLiteral("a(x"));
    // Checked without waiting: the unclosed group is noticed while the text is being set, and no
    // search starts.
    QVERIFY(shown.bar->queryIsInvalid());
    QVERIFY(!shown.bar->isSearching());
    QCOMPARE(shown.bar->countText(), QStringLiteral("Expresión regular no válida"));
    QVERIFY(shown.bar->searchField()->toolTip().contains(QStringLiteral("posición")));
    QVERIFY(shown.bar->searchField()->palette().color(QPalette::Base)
        != shown.bar->palette().color(QPalette::Base));
    QCOMPARE(shown.window.editor.selection(), before);
    shown.press(Qt::Key_Return);
    QCOMPARE(shown.window.editor.selection(), before);
    // Literal again: valid, found.
    shown.bar->regularExpressionSwitch()->setChecked(false);
    QVERIFY(!shown.bar->queryIsInvalid());
    // Switching alone starts the search again, in the background, so the count is polled. Taken
    // literally, "a(x" is in neither the key "a" nor the value "(x".
    QTRY_COMPARE(shown.bar->countText(), QStringLiteral("Sin resultados"));
    QVERIFY(shown.bar->searchField()->toolTip().isEmpty());
}

void TreeFindBarTest::slowExpressionStopsAtTheTimeLimit()
{
    // With no b after the 30000 letters, (a+)+b can split the run in exponentially many ways
    // before giving up. The second element would match quickly, yet the count must report the time
    // limit.
    Shown shown("[\"" + std::string(30000, 'a') + "\",\"aab\"]");
    shown.bar->regularExpressionSwitch()->setChecked(true);
    QVERIFY(shown.search(QStringLiteral("(a+)+b")));
    QCOMPARE(shown.bar->countText(), QStringLiteral("La búsqueda tardó demasiado"));
}

void TreeFindBarTest::editDuringSearchNeverShowsTheOlderTree()
{
    Shown shown(records(100000, R"({"name":"last"})"));
    // The id is taken before the rename and compared again after the undo, so it has to survive
    // both.
    const NodeID named = shown.node("$[100000].name");
    QSignalSpy finished(shown.bar, &TreeFindBar::searchFinished);
    QSignalSpy early(shown.bar, &TreeFindBar::firstMatchShown);
    shown.bar->searchField()->setText(QStringLiteral("name"));
    // Renamed at once, most likely while the search runs: whatever it had found is dropped.
    shown.window.editor.setSelection(named);
    shown.window.editor.edit(TreeEditor::Field::key);
    shown.window.editor.commit(QStringLiteral("other"), *shown.window.editor.editing());
    QVERIFY(finished.wait(10000) || !finished.isEmpty());
    // The signal may belong to the search the edit overtook, so the test also waits until none is
    // running. The renamed key was the only "name" in the document.
    QTRY_VERIFY(!shown.bar->isSearching());
    QCOMPARE(shown.bar->countText(), QStringLiteral("Sin resultados"));
    QVERIFY(shown.bar->matches().empty());

    // And back: the search after the undo finds it again.
    shown.window.undo.undo();
    QTRY_VERIFY(!shown.bar->isSearching());
    // Polled as well, so that the result does not depend on the new search having begun when
    // isSearching() was read.
    QTRY_COMPARE(shown.bar->matches().size(), std::size_t {1});
    QCOMPARE(shown.bar->matches().front().node, named);
}

// The search is one of the window's tasks: "Cancelar" stops it and the bar says so; a new query
// searches again.
void TreeFindBarTest::cancelInTheStatusBarStopsTheSearch()
{
    Shown shown(records(100000, R"({"name":"last"})"));
    RunningTasks tasks;
    // Set before typing, so that the search is registered with these tasks.
    shown.window.editor.setTasks(&tasks);
    QSignalSpy finished(shown.bar, &TreeFindBar::searchFinished);
    {
        PoolBlocker pool; // the search waits until cancelled
        shown.bar->searchField()->setText(QStringLiteral("name"));
        // Read straight after the text is set: the task must be listed as soon as the search is
        // requested, before it gets a thread.
        const auto task = tasks.latest();
        QVERIFY(task);
        QCOMPARE(task->label(), QStringLiteral("Buscando…"));
        task->cancel();
    }
    // The inner block has ended and released the pool. A cancelled search reports its end through
    // the same signal.
    QVERIFY(finished.wait(10000) || !finished.isEmpty());
    QCOMPARE(shown.bar->countText(), QStringLiteral("Búsqueda cancelada"));
    QVERIFY(tasks.isEmpty());

    QVERIFY(shown.search(QStringLiteral("last")));
    QCOMPARE(shown.bar->countText(), QStringLiteral("1 de 1"));
    QVERIFY(tasks.isEmpty());
}

void TreeFindBarTest::closingDuringSearchIsSafe()
{
    Shown shown(records(200000, R"({"k":"last"})"));
    shown.bar->searchField()->setText(QStringLiteral("k"));
    // From here on `view` and `bar` dangle and must not be used.
    delete shown.view; // the bar with it, the search still running
    // Keeps the event loop running, so that anything the search still delivers arrives while the
    // test is alive.
    QTest::qWait(300);
    // The tree is intact: the root, 200001 objects and one member in each make 400003 nodes.
    QCOMPARE(shown.window.tree().nodeCount(), std::int64_t {400003});
}

// Q_OBJECT is used in a .cpp file, so the generated moc code has to be included at its end.
QTEST_MAIN(TreeFindBarTest)
#include "TreeFindBarTest.moc"
