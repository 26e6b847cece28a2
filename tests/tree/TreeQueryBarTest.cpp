// TreeQueryBar over a shown TreeView: the pause before evaluating, the count and the marks,
// stepping with reveal and wrap-around, copying the results, an invalid query, an edit while a
// query runs, Escape, and sharing the space above the rows with the find bar.
#include "tree/TreeQueryBar.h"

#include "document/Preferences.h"
#include "tree/TreeFindBar.h"
#include "tree/TreeRowView.h"
#include "tree/TreeView.h"
#include "widgets/FindRow.h"

#include <jsoncore/JSONPathQuery.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>

#include <cmath>
#include <string>
#include <unordered_set>

#include "TreeTestSupport.h"

using namespace corvid;
using namespace corvid::test;
using jsoncore::NodeID;

namespace {

struct Shown
{
    explicit Shown(const std::string &json) : window(json)
    {
        view = showTreeView(window, host, [this](TreeView *v) {
            findBar = new TreeFindBar(v);
            bar = new TreeQueryBar(v);
        });
        bar->open();
    }

    NodeID node(const std::string &path) const { return window.node(path); }
    std::optional<std::string> selectedPath() const
    {
        const auto selected = window.editor.selection();
        return selected ? std::optional(window.tree().path(*selected)) : std::nullopt;
    }
    // Types the query key by key and waits for its evaluation.
    bool query(const QString &text)
    {
        QSignalSpy evaluated(bar, &TreeQueryBar::evaluated);
        bar->queryField()->clear();
        QTest::keyClicks(bar->queryField(), text);
        return evaluated.wait(5000) || !evaluated.isEmpty();
    }
    void press(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(bar->queryField(), Qt::Key(key), modifiers);
    }
    // How far below the top of the view the rows begin: the height of the bars above them.
    int rowsTop() const { return view->viewport()->geometry().top() - view->contentsRect().top(); }
    // The paths of the marked rows among the shown ones.
    QStringList markedPaths() const
    {
        QStringList paths;
        for (const jsoncore::TreeRow &row : window.editor.outline().rows()) {
            if (bar->isMarked(row.id))
                paths.append(QString::fromStdString(window.tree().path(row.id)));
        }
        return paths;
    }

    TreeWindow window;
    QWidget host;
    TreeView *view = nullptr;
    TreeFindBar *findBar = nullptr;
    TreeQueryBar *bar = nullptr;
};

const char *const library = R"({"store":{"book":[{"title":"A","price":8},{"title":"B","price":12}],
"bicycle":{"price":20}},"title":"shop","list":[1,2,3]})";

// A root array of `count` small records, then `last`.
std::string records(int count, const std::string &last)
{
    std::string json = "[";
    for (int i = 0; i < count; ++i)
        json += R"({"k":"v"},)";
    return json + last + "]";
}

} // namespace

class TreeQueryBarTest : public QObject
{
    Q_OBJECT

private slots:
    void evaluatesOncePerPauseInTyping();
    void countsAndMarksTheResults_data();
    void countsAndMarksTheResults();
    void marksAreDrawnOnTheirRows();
    void stepsRevealAndWrapAround();
    void enterBeforeTheEvaluationStepsWhenItEnds();
    void copiesTheNodelistInTheStoredStyle();
    void invalidQueryShowsItsMessageAndPosition();
    void editDuringEvaluationNeverShowsTheOlderTree();
    void editAfterEvaluationEvaluatesAgain();
    void escapeHidesTheMarksAndKeepsTheSelection();
    void sharesTheTopWithTheFindBar();
    void closingDuringEvaluationIsSafe();
};

void TreeQueryBarTest::evaluatesOncePerPauseInTyping()
{
    Shown shown(library);
    QSignalSpy evaluated(shown.bar, &TreeQueryBar::evaluated);
    QTest::keyClicks(shown.bar->queryField(), QStringLiteral("$..price"));
    // Nothing yet: the bar waits for the typing to pause.
    QVERIFY(shown.bar->isPending());
    QVERIFY(evaluated.isEmpty());
    QCOMPARE(shown.bar->countText(), QString());
    QVERIFY(shown.markedPaths().isEmpty());
    QVERIFY(evaluated.wait(5000));
    QCOMPARE(shown.bar->countText(), QStringLiteral("3 resultados"));
    // Only the whole query was evaluated, not "$", "$.", "$.." … on the way.
    QTest::qWait(int(2 * TreeQueryBar::delay.count()));
    QCOMPARE(evaluated.count(), 1);
    QVERIFY(!shown.bar->isPending());

    // A keystroke drops the results at once; the next pause brings the new ones.
    QTest::keyClick(shown.bar->queryField(), Qt::Key_Backspace);
    QVERIFY(shown.bar->results().empty());
    QVERIFY(evaluated.wait(5000));
    QCOMPARE(shown.bar->countText(), QStringLiteral("Sin resultados")); // "$..pric"
}

void TreeQueryBarTest::countsAndMarksTheResults_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QStringList>("marked"); // among the rows shown at first: $ and its children

    QTest::newRow("root") << "$"
                          << "1 resultado" << QStringList {"$"};
    QTest::newRow("member") << "$.title"
                            << "1 resultado" << QStringList {"$.title"};
    QTest::newRow("children") << "$.*"
                              << "3 resultados" << QStringList {"$.store", "$.title", "$.list"};
    QTest::newRow("descendants, none shown") << "$..book[0]"
                                             << "1 resultado" << QStringList {};
    QTest::newRow("descendants, some shown") << "$..title"
                                             << "3 resultados" << QStringList {"$.title"};
    QTest::newRow("index from the end") << "$.list[-1]"
                                        << "1 resultado" << QStringList {};
    QTest::newRow("nothing") << "$.list[7]"
                             << "Sin resultados" << QStringList {};
    QTest::newRow("name of an array") << "$.list.title"
                                      << "Sin resultados" << QStringList {};
}

void TreeQueryBarTest::countsAndMarksTheResults()
{
    QFETCH(QString, query);
    QFETCH(QString, count);
    QFETCH(QStringList, marked);
    Shown shown(library);
    QVERIFY(shown.query(query));
    QCOMPARE(shown.bar->countText(), count);
    QCOMPARE(shown.markedPaths(), marked);
    QCOMPARE(shown.selectedPath(), std::optional<std::string>("$")); // typing moves nothing
    QVERIFY(shown.bar->copyButton()->isEnabled());
    // Painting marked rows goes through the delegate.
    shown.view->viewport()->repaint();
}

void TreeQueryBarTest::marksAreDrawnOnTheirRows()
{
    Shown shown(library);
    QVERIFY(shown.query(QStringLiteral("$.title")));
    const QImage shot = shown.view->viewport()->grab().toImage();
    const QColor accent = shown.view->palette().color(QPalette::Highlight);
    // The stripe at the start of each row: on the result's, not on the others'.
    const auto stripe = [&](const char *path) {
        const QRect row = shown.view->visualRect(shown.view->indexOf(shown.node(path)));
        return shot.pixelColor(row.left() + TreeRowView::rowInset + 3, row.center().y());
    };
    QCOMPARE(stripe("$.title"), accent);
    QVERIFY(stripe("$.list") != accent);
    QVERIFY(stripe("$.store") != accent);
}

void TreeQueryBarTest::stepsRevealAndWrapAround()
{
    Shown shown(library);
    QVERIFY(shown.query(QStringLiteral("$..price")));
    const struct
    {
        Qt::KeyboardModifiers modifiers;
        const char *path;
        const char *count;
    } steps[] {
        {{}, "$.store.book[0].price", "1 de 3"},
        {{}, "$.store.book[1].price", "2 de 3"},
        {{}, "$.store.bicycle.price", "3 de 3"},
        {{}, "$.store.book[0].price", "1 de 3"}, // wraps around
        {Qt::ShiftModifier, "$.store.bicycle.price", "3 de 3"},
        {Qt::ShiftModifier, "$.store.book[1].price", "2 de 3"},
    };
    for (const auto &s : steps) {
        shown.press(Qt::Key_Return, s.modifiers);
        QCOMPARE(shown.selectedPath(), std::optional<std::string>(s.path));
        QCOMPARE(shown.bar->countText(), QString::fromUtf8(s.count));
        const QModelIndex row = shown.view->indexOf(shown.node(s.path));
        QVERIFY(row.isValid());
        QVERIFY(shown.view->viewport()->rect().contains(shown.view->visualRect(row)));
    }
    // Revealed: the ancestors of the results visited, nothing else.
    QCOMPARE(shown.window.editor.outline().expanded(),
        (std::unordered_set<NodeID> {shown.node("$"), shown.node("$.store"),
            shown.node("$.store.book"), shown.node("$.store.book[0]"),
            shown.node("$.store.book[1]"), shown.node("$.store.bicycle")}));
    QCOMPARE(shown.markedPaths(),
        (QStringList {"$.store.book[0].price", "$.store.book[1].price", "$.store.bicycle.price"}));

    // From a node the user selected: the next result after it, or the last one before it.
    shown.window.editor.setSelection(shown.node("$.store.book[1]"));
    shown.press(Qt::Key_Return);
    QCOMPARE(shown.selectedPath(), std::optional<std::string>("$.store.book[1].price"));
    shown.window.editor.setSelection(shown.node("$.title"));
    shown.press(Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(shown.selectedPath(), std::optional<std::string>("$.store.bicycle.price"));
    shown.window.editor.setSelection(shown.node("$.title"));
    shown.press(Qt::Key_Return);
    QCOMPARE(shown.selectedPath(), std::optional<std::string>("$.store.book[0].price"));
    // The buttons step too.
    const FindRow *row = shown.bar->findChild<FindRow *>();
    QTest::mouseClick(row->nextButton(), Qt::LeftButton);
    QCOMPARE(shown.selectedPath(), std::optional<std::string>("$.store.book[1].price"));
    QTest::mouseClick(row->previousButton(), Qt::LeftButton);
    QCOMPARE(shown.selectedPath(), std::optional<std::string>("$.store.book[0].price"));
}

void TreeQueryBarTest::enterBeforeTheEvaluationStepsWhenItEnds()
{
    Shown shown(library);
    QSignalSpy evaluated(shown.bar, &TreeQueryBar::evaluated);
    QTest::keyClicks(shown.bar->queryField(), QStringLiteral("$.list[*]"));
    shown.press(Qt::Key_Return);
    shown.press(Qt::Key_Return);
    shown.press(Qt::Key_Return, Qt::ShiftModifier);
    QTRY_VERIFY(!evaluated.isEmpty());
    QCOMPARE(shown.selectedPath(), std::optional<std::string>("$.list[0]"));
    QCOMPARE(shown.bar->countText(), QStringLiteral("1 de 3"));
}

void TreeQueryBarTest::copiesTheNodelistInTheStoredStyle()
{
    Shown shown(R"({"a":{"n":{"x":[1,"é"]}},"b":[{"n":"s\"q"},{"n":1.50}],"c":{"m":{"n":null}}})");
    // The document's own indentation does not count; the stored preference does.
    Preferences::setIndent(shown.window.preferences.store, jsoncore::JSONStyle::Indent::fourSpaces);
    QVERIFY(shown.query(QStringLiteral("$..n")));
    QSignalSpy copied(shown.bar, &TreeQueryBar::resultsCopied);
    QTest::mouseClick(shown.bar->copyButton(), Qt::LeftButton);
    QVERIFY(copied.wait(5000) || !copied.isEmpty());
    QCOMPARE(shown.window.clipboard.text(),
        QString::fromUtf8("[\n    {\n        \"x\": [\n            1,\n            \"é\"\n"
                          "        ]\n    },\n    \"s\\\"q\",\n    1.50,\n    null\n]\n"));

    // An empty nodelist is an empty array.
    QVERIFY(shown.query(QStringLiteral("$.zzz")));
    copied.clear();
    shown.bar->copyResults();
    QVERIFY(copied.wait(5000) || !copied.isEmpty());
    QCOMPARE(shown.window.clipboard.text(), QStringLiteral("[]\n"));

    // While the results are not those of the field, there is nothing to copy.
    QTest::keyClick(shown.bar->queryField(), Qt::Key_Backspace);
    QVERIFY(!shown.bar->copyButton()->isEnabled());
}

void TreeQueryBarTest::invalidQueryShowsItsMessageAndPosition()
{
    Shown shown(R"({"ñ":[1]})");
    const QPalette valid = shown.bar->queryField()->palette();
    QSignalSpy evaluated(shown.bar, &TreeQueryBar::evaluated);
    // The fault is past the "ñ", two bytes and one character: the position counts characters.
    const QString wrong = QStringLiteral("$.ñ[x]");
    const auto fault = jsoncore::JSONPathQuery::parse(wrong.toStdString());
    QVERIFY(!fault && fault.error().offset >= 4);
    const QString message = QString::fromStdString(fault.error().message);
    const int position = int(fault.error().offset); // characters before it, plus one
    typeText(shown.bar->queryField(), wrong);
    QVERIFY(evaluated.wait(5000));
    QVERIFY(shown.bar->queryIsInvalid());
    // The count shows the message, a long one cut short; the tool tip has it whole.
    const QString count = shown.bar->countText();
    QVERIFY2(count == message || (count.endsWith(u'…') && message.startsWith(count.chopped(1))),
        qPrintable(count));
    QCOMPARE(shown.bar->queryField()->toolTip(),
        QStringLiteral("%1 (posición %2)").arg(message).arg(position));
    QVERIFY(
        shown.bar->queryField()->palette().color(QPalette::Base) != valid.color(QPalette::Base));
    QVERIFY(shown.bar->results().empty());
    QVERIFY(!shown.bar->copyButton()->isEnabled());
    // The faulty character is underlined, in red.
    const FindRow *row = shown.bar->findChild<FindRow *>();
    const auto mark = row->faultMark();
    QVERIFY(mark.has_value());
    const QImage shot = shown.bar->queryField()->grab().toImage();
    QCOMPARE(shot.pixelColor(mark->center().toPoint()), QColor(0xC0, 0x1C, 0x28));
    // Enter shows where: the faulty character is selected, and nothing else moves.
    shown.press(Qt::Key_Return);
    QCOMPARE(shown.bar->queryField()->selectedText(), wrong.mid(position - 1, 1));
    // The cursor now stands right after that character, where the mark ends.
    const QRect cursor = shown.bar->queryField()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    QVERIFY(std::abs(mark->right() - (cursor.center().x() + 1)) <= 1.5);
    QCOMPARE(shown.selectedPath(), std::optional<std::string>("$"));

    // Mended: valid again, evaluated.
    shown.bar->queryField()->setText(QStringLiteral("$.ñ[0]"));
    QVERIFY(!shown.bar->queryIsInvalid());
    QVERIFY(shown.bar->queryField()->toolTip().isEmpty());
    QVERIFY(!row->faultMark());
    QCOMPARE(shown.bar->queryField()->palette().color(QPalette::Base), valid.color(QPalette::Base));
    QTRY_COMPARE(shown.bar->countText(), QStringLiteral("1 resultado"));

    // A fault at the very start, and one at the end, where Enter puts the cursor.
    QVERIFY(shown.query(QStringLiteral("x")));
    QVERIFY(shown.bar->queryField()->toolTip().endsWith(QStringLiteral("(posición 1)")));
    QVERIFY(shown.query(QStringLiteral("$.")));
    QVERIFY(shown.bar->queryField()->toolTip().endsWith(QStringLiteral("(posición 3)")));
    shown.press(Qt::Key_Return);
    QCOMPARE(shown.bar->queryField()->cursorPosition(), 2);
    QVERIFY(shown.bar->queryField()->selectedText().isEmpty());
}

void TreeQueryBarTest::editDuringEvaluationNeverShowsTheOlderTree()
{
    Shown shown(records(100000, R"({"name":"last"})"));
    const NodeID named = shown.node("$[100000].name");
    QSignalSpy evaluated(shown.bar, &TreeQueryBar::evaluated);
    {
        // The evaluation waits for a worker while the key is renamed.
        PoolBlocker blocker;
        QTest::keyClicks(shown.bar->queryField(), QStringLiteral("$..name"));
        shown.press(Qt::Key_Return); // evaluates now, and will step when it ends
        QVERIFY(shown.bar->isPending());
        shown.window.editor.setSelection(named);
        shown.window.editor.edit(TreeEditor::Field::key);
        shown.window.editor.commit(QStringLiteral("other"), *shown.window.editor.editing());
    }
    QVERIFY(evaluated.wait(10000) || !evaluated.isEmpty());
    QTRY_VERIFY(!shown.bar->isPending());
    QCOMPARE(evaluated.count(), 1); // the older tree's evaluation never reported
    QCOMPARE(shown.bar->countText(), QStringLiteral("Sin resultados"));
    QVERIFY(!shown.bar->isMarked(named));
    QCOMPARE(shown.selectedPath(), std::optional<std::string>("$[100000].other"));

    // And back: evaluated again on the tree as it is then.
    shown.window.undo.undo();
    QTRY_COMPARE(shown.bar->results().size(), std::size_t {1});
    QCOMPARE(shown.bar->results().front(), named);
    QVERIFY(shown.bar->isMarked(named));
}

void TreeQueryBarTest::editAfterEvaluationEvaluatesAgain()
{
    Shown shown(library);
    QVERIFY(shown.query(QStringLiteral("$.*")));
    QCOMPARE(shown.bar->countText(), QStringLiteral("3 resultados"));
    QSignalSpy evaluated(shown.bar, &TreeQueryBar::evaluated);
    shown.window.editor.setSelection(shown.node("$.title"));
    shown.window.editor.delete_();
    // The marks of the older tree go at once.
    QVERIFY(shown.markedPaths().isEmpty());
    QVERIFY(evaluated.wait(5000) || !evaluated.isEmpty());
    QCOMPARE(shown.bar->countText(), QStringLiteral("2 resultados"));
    QCOMPARE(shown.markedPaths(), (QStringList {"$.store", "$.list"}));
}

void TreeQueryBarTest::escapeHidesTheMarksAndKeepsTheSelection()
{
    Shown shown(library);
    QVERIFY(shown.query(QStringLiteral("$..price")));
    shown.press(Qt::Key_Return);
    const auto selected = shown.selectedPath();
    shown.press(Qt::Key_Escape);
    QVERIFY(shown.bar->isHidden());
    QVERIFY(shown.view->hasFocus());
    QCOMPARE(shown.selectedPath(), selected);
    QVERIFY(shown.markedPaths().isEmpty());
    QVERIFY(!shown.bar->isPending());

    // Opened again: the same query, evaluated again at once.
    QSignalSpy evaluated(shown.bar, &TreeQueryBar::evaluated);
    shown.bar->open();
    QVERIFY(shown.bar->queryField()->hasFocus());
    QCOMPARE(shown.bar->queryField()->selectedText(), QStringLiteral("$..price"));
    QVERIFY(evaluated.wait(5000) || !evaluated.isEmpty());
    QCOMPARE(shown.bar->results().size(), std::size_t {3});
    QCOMPARE(shown.markedPaths(), QStringList {"$.store.book[0].price"}); // the one shown

    // Its window hidden and shown again: evaluated again too.
    shown.host.hide();
    QVERIFY(shown.bar->results().empty());
    evaluated.clear();
    shown.host.show();
    QVERIFY(evaluated.wait(5000) || !evaluated.isEmpty());
    QCOMPARE(shown.bar->results().size(), std::size_t {3});
}

void TreeQueryBarTest::sharesTheTopWithTheFindBar()
{
    Shown shown(library);
    const int queryHeight = shown.rowsTop();
    QCOMPARE(queryHeight, shown.bar->sizeHint().height());
    shown.findBar->open();
    QVERIFY(shown.bar->isVisible());
    QVERIFY(shown.findBar->isVisible());
    QVERIFY(!shown.findBar->geometry().intersects(shown.bar->geometry()));
    QCOMPARE(shown.rowsTop(), queryHeight + shown.findBar->sizeHint().height());
    // Each bar keeps its own keys: Enter in the find field steps through its matches.
    QVERIFY(shown.query(QStringLiteral("$.title")));
    QSignalSpy found(shown.findBar, &TreeFindBar::searchFinished);
    shown.findBar->searchField()->setText(QStringLiteral("price"));
    QVERIFY(found.wait(5000) || !found.isEmpty());
    QCOMPARE(shown.selectedPath(), std::optional<std::string>("$.store.book[0].price"));
    QCOMPARE(shown.markedPaths(), QStringList {"$.title"});

    shown.bar->dismiss();
    QCOMPARE(shown.rowsTop(), shown.findBar->sizeHint().height());
    QCOMPARE(shown.findBar->geometry().top(), shown.view->contentsRect().top());
    shown.findBar->dismiss();
    QCOMPARE(shown.rowsTop(), 0);
}

void TreeQueryBarTest::closingDuringEvaluationIsSafe()
{
    Shown shown(records(200000, R"({"k":"last"})"));
    QTest::keyClicks(shown.bar->queryField(), QStringLiteral("$..k"));
    shown.press(Qt::Key_Return);
    delete shown.view; // the bars with it, the evaluation still running
    QTest::qWait(300);
    QCOMPARE(shown.window.tree().nodeCount(), std::int64_t {400003});
}

QTEST_MAIN(TreeQueryBarTest)
#include "TreeQueryBarTest.moc"
