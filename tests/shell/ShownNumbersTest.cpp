// One window's numbers in one format: the node count, a child summary, an index label, the
// find count and a recovery copy's size all follow the user's locale. CTest runs this under
// LC_ALL=de_DE.UTF-8, where a plain "1501" beside a grouped "1.234" would show.
#include "platform/ShownNumber.h"
#include "shell/AppDelegate.h"
#include "shell/DocumentHost.h"
#include "shell/RecoveryDialog.h"
#include "shell/StatusBar.h"
#include "tree/TreeFindBar.h"
#include "tree/TreeRowsModel.h"
#include "tree/TreeView.h"

#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ShellTestSupport.h"

using namespace corvid;
using namespace corvid::test;

class ShownNumbersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void aWindowShowsEveryNumberAlike();
    void recoveryCopiesTooShowTheirSizeSo();
};

void ShownNumbersTest::aWindowShowsEveryNumberAlike()
{
    QCOMPARE(QLocale::system().name(), QStringLiteral("de_DE"));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("ceros.json"));
    std::string text = "[0";
    for (int i = 1; i < 1500; ++i)
        text += ",0";
    writeFile(path, text + "]");
    ScopedPreferences preferences;
    AppDelegate delegate;
    DocumentHost host {delegate};
    host.setQuitHandler([] {});
    host.openFiles({path});
    QTRY_VERIFY(host.windowFor(path));
    EditorView &view = host.windowFor(path)->editorView();
    view.model().setMode(EditorMode::tree);
    QTRY_VERIFY(view.treeFindBar());

    QTRY_COMPARE(view.statusBar()->countText(), QStringLiteral("1.501 nodos"));
    auto *tree = qobject_cast<TreeView *>(view.documentArea());
    QVERIFY(tree);
    TreeRowsModel &rows = *tree->rowsModel();
    // The rows come with the outline, which may still be on its way.
    QTRY_VERIFY(rows.rowCount() > 1235);
    const jsoncore::JSONTree *content = rows.editor().currentTree();
    QCOMPARE(childSummary(jsoncore::NodeKind::array, 1500), QStringLiteral("1.500 elementos"));
    QCOMPARE(labelText(rows.row(1235), content), QStringLiteral("1.234"));
    QVERIFY(rows.data(rows.index(0)).toString().contains(QStringLiteral("1.500 elementos")));

    view.treeFindBar()->open();
    view.treeFindBar()->searchField()->setText(QStringLiteral("0"));
    QTRY_COMPARE(view.treeFindBar()->countText(), QStringLiteral("1 de 1.500"));
}

void ShownNumbersTest::recoveryCopiesTooShowTheirSizeSo()
{
    // A decimal comma where counts group with points, as German writes both.
    QCOMPARE(RecoveryDialog::rowTexts({.size = 1536})[3], QStringLiteral("1,5 kB"));
}

QTEST_MAIN(ShownNumbersTest)
#include "ShownNumbersTest.moc"
