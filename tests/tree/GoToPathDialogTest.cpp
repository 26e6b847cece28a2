// "Ir a ruta…": a path copied in any syntax finds its node again (revealed and selected), a text
// that names nothing says so and keeps the dialog open, and Enter works like "Ir".
#include "tree/GoToPathDialog.h"

#include "platform/Clipboard.h"
#include "tree/TreeEditor.h"

#include <jsoncore/PathSyntax.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <optional>
#include <string>

#include "TreeTestSupport.h"

using namespace corvid;
using namespace corvid::test;
using jsoncore::NodeID;
using jsoncore::PathSyntax;

namespace {

// Keys that one syntax or another must escape, as JSON text. Each holds an object holding an
// array under the same key, so that every path has three steps and an index.
const char *const hardKeys[] = {
    R"(a b)",
    R"()",
    R"(\")",
    R"(\\)",
    R"(\\\")",
    R"(')",
    R"(~/)",
    R"(~1)",
    R"(a\nb)",
    R"(\r\n)",
    R"(\u0000\u0001\u001f\u007f)",
    R"(\u00f1)",
    R"(e\u0301)",
    R"(\ud83d\ude00)",
    R"(\u2028)",
    R"(if)",
    R"($ref)",
    R"(0)",
    R"(\\(x))",
    R"(data)",
};

std::string hardKeyDocument()
{
    std::string json = "{";
    for (const char *key : hardKeys) {
        if (json.size() > 1)
            json += ',';
        json += std::string("\"") + key + "\":{\"" + key + "\":[0,true]}";
    }
    return json + "}";
}

// Whether the node has a row, which needs its ancestors expanded.
bool hasRow(const TreeEditor &editor, NodeID node)
{
    for (const auto &row : editor.outline().rows())
        if (row.id == node)
            return true;
    return false;
}

} // namespace

class GoToPathDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void copiedPathsFindTheirNode();
    void textNamingNoNodeKeepsTheDialog();
    void enterGoesAndEmptyFieldCannot();
    void aQuerySelectingOneNodeGoesThere();
};

void GoToPathDialogTest::copiedPathsFindTheirNode()
{
    TreeWindow w(hardKeyDocument());
    const jsoncore::JSONTree &tree = w.tree();
    QCOMPARE(tree.children(tree.root()).size(), std::size(hardKeys));
    for (NodeID member : tree.children(tree.root())) {
        const NodeID target = tree.children(tree.children(member)[0])[1];
        for (PathSyntax syntax : jsoncore::allPathSyntaxes) {
            // Copy with everything collapsed, from the root, then go back.
            w.editor.expandAll(false);
            w.editor.setSelection(target);
            w.editor.copyPath(syntax);
            const QString copied = w.clipboard.text().value_or(QString());
            w.editor.setSelection(tree.root());
            QVERIFY(!hasRow(w.editor, target));

            GoToPathDialog dialog(w.editor, copied);
            QCOMPARE(dialog.field()->text(), copied);
            dialog.show();
            QTest::mouseClick(dialog.goButton(), Qt::LeftButton);
            const QByteArray trace = copied.toUtf8().toPercentEncoding(" $[]./\"'");
            QVERIFY2(dialog.result() == QDialog::Accepted, trace.constData());
            QVERIFY2(!dialog.isVisible(), trace.constData());
            QCOMPARE(w.editor.selection(), std::optional(target));
            QVERIFY2(hasRow(w.editor, target), trace.constData());
        }
    }
}

void GoToPathDialogTest::textNamingNoNodeKeepsTheDialog()
{
    TreeWindow w(R"({"a":[1,2]})");
    const NodeID a = w.node("$.a");
    w.editor.setSelection(a);
    GoToPathDialog dialog(w.editor, QStringLiteral("$.a[2]"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(!dialog.message()->isVisible());

    QTest::mouseClick(dialog.goButton(), Qt::LeftButton);
    // Not a path, so tried as a query on a worker: the answer comes when it ends.
    QTRY_VERIFY(dialog.message()->isVisible());
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.isEvaluating());
    QCOMPARE(dialog.message()->text(), QStringLiteral("No existe ningún nodo en esa ruta"));
    QCOMPARE(dialog.field()->selectedText(), QStringLiteral("$.a[2]"));
    QCOMPARE(w.editor.selection(), std::optional(a));

    // Typing again takes the message away; a good path then goes.
    dialog.field()->setText(QStringLiteral("/a/1"));
    QVERIFY(!dialog.message()->isVisible());
    QVERIFY(dialog.go());
    QCOMPARE(w.editor.selection(), std::optional(w.node("$.a[1]")));
}

void GoToPathDialogTest::aQuerySelectingOneNodeGoesThere()
{
    TreeWindow w(R"({"items":[{"id":1,"tags":["x"]},{"id":2,"tags":["y"]}]})");
    const NodeID second = w.node("$.items[1]");
    GoToPathDialog dialog(w.editor, QStringLiteral("$.items[?@.id == 2]"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(!dialog.go());
    QVERIFY(dialog.isEvaluating());
    QVERIFY(!dialog.goButton()->isEnabled());
    QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(w.editor.selection(), std::optional(second));
    QVERIFY(hasRow(w.editor, second));

    // Two nodes are no place to go.
    GoToPathDialog twice(w.editor, QStringLiteral("$..id"));
    twice.show();
    QVERIFY(!twice.go());
    QTRY_VERIFY(twice.message()->isVisible());
    QVERIFY(twice.goButton()->isEnabled());
    QCOMPARE(w.editor.selection(), std::optional(second));
}

void GoToPathDialogTest::enterGoesAndEmptyFieldCannot()
{
    TreeWindow w(R"({"x":{"y":null}})");
    GoToPathDialog dialog(w.editor, QString());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    dialog.field()->setFocus();
    QVERIFY(!dialog.goButton()->isEnabled());
    QTest::sendKeyEvent(QTest::Click, dialog.field(), Qt::Key_unknown,
        QStringLiteral("  data.x.y\n"), Qt::NoModifier);
    QVERIFY(dialog.goButton()->isEnabled());
    QTest::keyClick(dialog.field(), Qt::Key_Return);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(w.editor.selection(), std::optional(w.node("$.x.y")));
}

QTEST_MAIN(GoToPathDialogTest)
#include "GoToPathDialogTest.moc"
