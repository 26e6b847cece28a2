// TreeRowsModel: the outline's rows as a list model, announced change by change. A long random
// session of commands, undo and redo runs under QAbstractItemModelTester, and after every step
// the model must show exactly what a fresh build of the outline shows.
#include "tree/TreeRowsModel.h"

#include <jsoncore/TreeOutline.h>

#include <QAbstractItemModelTester>
#include <QListView>
#include <QSignalSpy>
#include <QStandardPaths>

#include <random>

#include "TreeTestSupport.h"

using namespace corvid;
using namespace corvid::test;
using jsoncore::NodeID;
using jsoncore::NodeKind;
using jsoncore::TreeOutline;
using jsoncore::TreeRow;

namespace {

// Empty when the model shows the rows of `outline`, else what differs first.
QString differences(const TreeRowsModel &model, const TreeOutline &outline)
{
    const auto &rows = outline.rows();
    // The counts are compared first because the loop below uses the model's row number to index
    // the outline's rows; with unequal counts it could read past their end.
    if (std::size_t(model.rowCount()) != rows.size())
        return QStringLiteral("%1 rows shown, %2 expected").arg(model.rowCount()).arg(rows.size());
    for (int r = 0; r < model.rowCount(); ++r) {
        if (!(model.row(r) == rows[std::size_t(r)]))
            return QStringLiteral("row %1 differs: %2")
                .arg(r)
                .arg(model.data(model.index(r)).toString());
        // The id is also read through data(), the way a view asks for it, so a role that disagrees
        // with row() is caught even when the rows themselves compare equal.
        if (model.data(model.index(r), TreeRowsModel::NodeIdRole).toInt()
            != rows[std::size_t(r)].id.raw)
            return QStringLiteral("row %1 has the wrong id").arg(r);
    }
    return {};
}

} // namespace

// Each test builds its own window and model, so no edit carries over from one test or data row to
// the next. Tests with a _data slot run once per row it adds.
class TreeRowsModelTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before the tests and points standard paths at Qt's test locations, which keeps the
    // user's own files out of the run.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void showsTheOutline();
    void displayText_data();
    void displayText();
    void ordinaryEditsAnnounceOnlyTheirRows();
    void followsARandomSession_data();
    void followsARandomSession();
};

void TreeRowsModelTest::showsTheOutline()
{
    TreeWindow window(R"({"a":1,"b":[true,null]})");
    TreeRowsModel model(window.editor);
    QCOMPARE(differences(model, window.editor.outline()), QString());
    // The root is row 0, "a" is row 1 and "b" is row 2. The two elements of "b" take no rows while
    // it is collapsed.
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.nodeAt(1), window.node("$.a"));
    QCOMPARE(model.rowOf(window.node("$.b")), std::optional<int>(2));
    QCOMPARE(model.rowOf(window.node("$.b[0]")), std::nullopt); // collapsed
    // Rows run from 0 to 2, so 3 is the first row past the end and gives no node rather than a
    // wrong one.
    QCOMPARE(model.nodeAt(3), std::nullopt);
    QVERIFY(!model.index(0).flags().testFlag(Qt::ItemIsEditable));
}

// Paths here name the root or a direct child of it, since those have rows as soon as the document
// loads; a deeper node would have none until its parent is expanded.
void TreeRowsModelTest::displayText_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");

    QTest::newRow("root object") << R"({"k":"v"})"
                                 << "$"
                                 << "raíz: 1 clave";
    QTest::newRow("string in quotes") << R"({"k":"v"})"
                                      << "$.k"
                                      << "k: \"v\"";
    QTest::newRow("empty object") << R"({"o":{}})"
                                  << "$.o"
                                  << "o: 0 claves";
    QTest::newRow("two members") << R"({"o":{"a":1,"b":2}})"
                                 << "$.o"
                                 << "o: 2 claves";
    QTest::newRow("one element") << R"([[7]])"
                                 << "$[0]"
                                 << "0: 1 elemento";
    QTest::newRow("three elements") << R"([[1,2,3]])"
                                    << "$[0]"
                                    << "0: 3 elementos";
    QTest::newRow("null") << R"([null])"
                          << "$[0]"
                          << "0: null";
    QTest::newRow("number as written") << R"([1E+3])"
                                       << "$[0]"
                                       << "0: 1E+3";
    // 1234 zeros and the final 1 make 1235 elements, and the count is expected without a thousands
    // separator.
    QTest::newRow("index past a thousand, plain") << "[" + QString("0,").repeated(1234) + "1]"
                                                  << "$"
                                                  << "raíz: 1235 elementos";
}

void TreeRowsModelTest::displayText()
{
    QFETCH(QString, json);
    QFETCH(QString, path);
    QFETCH(QString, shown);
    TreeWindow window(json.toStdString());
    TreeRowsModel model(window.editor);
    const auto row = model.rowOf(window.node(path.toStdString()));
    // A node hidden in a collapsed container has no row, so this must pass before the optional is
    // dereferenced.
    QVERIFY(row);
    QCOMPARE(model.data(model.index(*row)).toString(), shown);
}

void TreeRowsModelTest::ordinaryEditsAnnounceOnlyTheirRows()
{
    TreeWindow window(R"({"a":1,"b":2,"c":{"d":3},"e":4})");
    TreeRowsModel model(window.editor);
    // In this mode the tester reports a broken model contract as a QtTest failure instead of
    // aborting the program.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // A new value: that row alone changes.
    window.editor.setSelection(window.node("$.b"));
    window.editor.edit(TreeEditor::Field::value);
    // The commit takes the editing state that edit() has just opened, so the two calls must stay
    // in this order.
    window.editor.commit(QStringLiteral("20"), *window.editor.editing());
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(changed.count(), 1);
    // Arguments 0 and 1 of dataChanged are the first and last changed index. With the root at 0
    // and "a" at 1, "b" is row 2, and both ends must be there.
    QCOMPARE(changed[0][0].toModelIndex().row(), 2);
    QCOMPARE(changed[0][1].toModelIndex().row(), 2);

    // Expanding "c": one row inserted after it, nothing before it touched.
    changed.clear();
    window.editor.toggle(window.node("$.c"), false);
    QCOMPARE(inserted.count(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last new row; argument 0 is the parent.
    // "c" is row 3, so its one child "d" arrives at row 4.
    QCOMPARE(inserted[0][1].toInt(), 4);
    QCOMPARE(inserted[0][2].toInt(), 4);
    // The row of "c" may be announced as changed too, since its own state differs once open, but
    // an announcement starting above row 3 would be needless.
    QVERIFY(changed.isEmpty() || changed[0][0].toModelIndex().row() >= 3);

    // Deleting "a": rows leave at 1, none before it changes.
    inserted.clear();
    window.editor.setSelection(window.node("$.a"));
    window.editor.delete_();
    QVERIFY(!removed.isEmpty());
    // This spy was still empty after the commit and is not cleared since, so its first record also
    // covers the expansion, which must not have removed rows.
    QCOMPARE(removed[0][1].toInt(), 1);
    QCOMPARE(differences(model, window.editor.outline()), QString());

    // Undo brings it back in place.
    window.undo.undo();
    QCOMPARE(differences(model, window.editor.outline()), QString());
    QCOMPARE(model.rowOf(window.node("$.a")), std::optional<int>(1));
    // Counts from the start of the test: the commit, expansion, deletion and undo were all
    // announced as row changes, which lets views keep their selection and scroll position.
    QCOMPARE(resets.count(), 0);

    // Only a reload resets.
    window.editor.reload();
    QCOMPARE(resets.count(), 1);
    QCOMPARE(differences(model, window.editor.outline()), QString());
}

void TreeRowsModelTest::followsARandomSession_data()
{
    QTest::addColumn<unsigned>("seed");
    QTest::newRow("seed 1") << 1u;
    QTest::newRow("seed 2") << 2u;
    QTest::newRow("seed 3") << 3u;
}

void TreeRowsModelTest::followsARandomSession()
{
    QFETCH(unsigned, seed);
    TreeWindow window(R"({"a":[1,2,{"x":null,"y":"s"}],"b":{"c":true,"d":[]},"e":"t","f":-0.5,)"
                      R"("g":[[],[[1]],{"h":{"i":[false]}}]})");
    TreeRowsModel model(window.editor);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // A view keeps persistent indexes and a selection through every announcement.
    QListView view;
    view.setModel(&model);
    view.setUniformItemSizes(true);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    std::mt19937 random(seed);
    // Gives a number from 0 to n - 1, so n must be above zero: a draw of 17 with n = 14 gives 3.
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // Picks among the rows now shown, so nodes inside collapsed containers are not chosen. The id
    // is returned by value and outlives changes to the rows.
    const auto anyRow = [&] {
        const auto &rows = window.editor.outline().rows();
        return rows[std::size_t(pick(int(rows.size())))].id;
    };
    const QStringList pastes {
        QStringLiteral("[1,{\"p\":2}]"), QStringLiteral("\"q\""), QStringLiteral("{}")};
    // "a" is already a key of the root, so a key commit can propose a duplicate; the last entry is
    // an empty text.
    const QStringList texts {QStringLiteral("a"), QStringLiteral("7"), QStringLiteral("true"),
        QStringLiteral("x y"), QString()};

    for (int step = 0; step < 400; ++step) {
        // About one step in three moves the selection; otherwise the command acts on whatever the
        // previous steps left selected.
        if (pick(3) == 0)
            window.editor.setSelection(anyRow());
        QString did;
        // Toggle and undo hold two of the fourteen cases each, so they come up about twice as
        // often as the others.
        switch (pick(14)) {
        case 0:
            did = "insert below";
            window.editor.insert(false);
            break;
        case 1:
            did = "insert child";
            window.editor.insert(true);
            break;
        case 2:
            did = "duplicate";
            window.editor.duplicate();
            break;
        case 3:
            did = "move";
            window.editor.move(pick(2) ? 1 : -1);
            break;
        case 4:
            did = "delete";
            window.editor.delete_();
            break;
        case 5:
            did = "change type";
            window.editor.changeType(anyRow(), jsoncore::allKinds[std::size_t(pick(6))]);
            break;
        case 6:
        case 7:
            did = "toggle";
            window.editor.toggle(anyRow(), pick(4) == 0);
            break;
        case 8:
            did = "expand all";
            window.editor.expandAll(pick(2) == 0);
            break;
        case 9: {
            did = "commit";
            window.editor.edit(pick(2) ? TreeEditor::Field::key : TreeEditor::Field::value);
            // The chosen field may not open for the selected node, so a commit happens only when
            // an edit is really in progress.
            if (const auto editing = window.editor.editing())
                window.editor.commit(texts[pick(int(texts.size()))], *editing);
            break;
        }
        case 10:
            did = "paste";
            // The editor was built with a pointer to this clipboard, so the text has to be set
            // before the paste reads it.
            window.clipboard.setText(pastes[pick(int(pastes.size()))]);
            window.editor.pasteJSON();
            break;
        case 11:
        case 12:
            did = "undo";
            // With nothing to undo, QUndoStack does nothing, so this is valid even at the first
            // step; redo behaves the same way.
            window.undo.undo();
            break;
        case 13:
            did = "redo";
            window.undo.redo();
            break;
        }
        // The expected rows are built anew from the tree and the set of open containers. Comparing
        // with the editor's own outline would miss an error that its step-by-step updates share
        // with the model.
        const QString wrong = differences(model, rebuilt(window.editor));
        if (!wrong.isEmpty())
            QFAIL(qPrintable(QStringLiteral("step %1 (%2): %3").arg(step).arg(did, wrong)));
        // A failure reported by the tester marks the test as failed but does not leave this
        // function, so it is checked after each step to stop there and name the command.
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("step %1 (%2)").arg(step).arg(did)));
    }
    QCOMPARE(resets.count(), 0);
}

// The main function generated here creates the application object first; QListView, a widget,
// cannot be constructed without one.
QTEST_MAIN(TreeRowsModelTest)
#include "TreeRowsModelTest.moc"
