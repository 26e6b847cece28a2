// The file dialogs: the desktop's own (never forced to Qt's), filtered to every name JSON files
// go by and to all files, and a file chosen under any name opens by its bytes; a drop opens the
// files those names match.
#include "shell/FileDialogs.h"

#include "document/JSONDocument.h"
#include "shell/AppDelegate.h"
#include "shell/DocumentHost.h"
#include "shell/DocumentWindow.h"

#include <QMimeData>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ShellTestSupport.h"

using namespace corvid;
using namespace corvid::test;

// The first tests check the filters, the dialog's setup and the name rule on their own. The last
// one and the one for any name run the whole way through an AppDelegate and a DocumentHost to an
// open window, and between them show the difference: the dialog takes a file under any name, while
// a drop goes by the name.
class FileDialogsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void filtersNameEveryJSONFile();
    void dialogsAreTheDesktops_data();
    void dialogsAreTheDesktops();
    void anyNameOpensByItsBytes_data();
    void anyNameOpensByItsBytes();
    void namesThatSayJSON_data();
    void namesThatSayJSON();
    void aDropOpensTheFilesNamedJSON();
};

void FileDialogsTest::filtersNameEveryJSONFile()
{
    const QStringList filters = jsonNameFilters();
    // The JSON filter comes first and the one for all files last; the tests below pick them with
    // `front()` and `back()`.
    QCOMPARE(filters.size(), 2);
    QCOMPARE(filters[1], QStringLiteral("Todos los archivos (*)"));
    QVERIFY(filters[0].startsWith(QStringLiteral("Archivos JSON (*.json ")));
    QVERIFY(filters[0].endsWith(u')'));

    const QStringList patterns = jsonNamePatterns();
    QCOMPARE(filters[0], QStringLiteral("Archivos JSON (%1)").arg(patterns.join(u' ')));
    // A set drops repeats, so equal sizes mean that no pattern is listed twice.
    QCOMPARE(QSet<QString>(patterns.begin(), patterns.end()).size(), patterns.size());
    QStringList wanted {
        "*.json", "*.geojson", "*.har", "*.webmanifest", "*.jsonc", "*.jsonld", "*.ipynb"};
    // And whatever the MIME database takes for JSON.
    for (const QMimeType &type : QMimeDatabase().allMimeTypes())
        if (type.inherits(QStringLiteral("application/json")))
            wanted += type.globPatterns();
    // This pattern is not in the literal list above, so it can only have come from the loop.
    QVERIFY(wanted.contains(QStringLiteral("*.geo.json"))); // the database was there to ask
    for (const QString &pattern : wanted)
        QVERIFY2(patterns.contains(pattern), qPrintable(pattern));
}

// Opening takes several files that must exist. Saving takes a name that may be new, and the
// default suffix turns a typed "datos" into "datos.json".
void FileDialogsTest::dialogsAreTheDesktops_data()
{
    QTest::addColumn<QFileDialog::AcceptMode>("mode");
    QTest::addColumn<QFileDialog::FileMode>("fileMode");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("open") << QFileDialog::AcceptOpen << QFileDialog::ExistingFiles << QString();
    QTest::newRow("save") << QFileDialog::AcceptSave << QFileDialog::AnyFile
                          << QStringLiteral("json");
}

void FileDialogsTest::dialogsAreTheDesktops()
{
    QFETCH(QFileDialog::AcceptMode, mode);
    QFETCH(QFileDialog::FileMode, fileMode);
    QFETCH(QString, suffix);
    QTemporaryDir folder;
    QFileDialog *dialog = jsonFileDialog(nullptr, QStringLiteral("Abrir…"), mode, folder.path());
    // The dialog has no parent to delete it, and a failing check returns early, so a scope guard
    // frees it on every way out.
    const auto close = qScopeGuard([dialog] { delete dialog; });
    QVERIFY(!dialog->testOption(QFileDialog::DontUseNativeDialog));
    QCOMPARE(dialog->fileMode(), fileMode);
    QCOMPARE(dialog->defaultSuffix(), suffix);
    QCOMPARE(dialog->nameFilters(), jsonNameFilters());
    QCOMPARE(dialog->selectedNameFilter(), jsonNameFilters().front());
}

void FileDialogsTest::anyNameOpensByItsBytes_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("no extension") << QStringLiteral("datos");
    QTest::newRow("another extension") << QStringLiteral("notas.txt");
    QTest::newRow("an HTTP archive") << QStringLiteral("red.har");
    QTest::newRow("a leading dot") << QStringLiteral(".configuracion");
}

void FileDialogsTest::anyNameOpensByItsBytes()
{
    QFETCH(QString, name);
    QTemporaryDir folder;
    const QString path = folder.filePath(name);
    writeFile(path, "{\"a\": [1, 2]}");
    ScopedPreferences preferences;
    AppDelegate delegate;
    DocumentHost host {delegate};
    // An empty handler, so a quit requested by the host does nothing to the test run.
    host.setQuitHandler([] {});

    host.showOpenDialog(nullptr);
    auto *dialog = waitForModal<QFileDialog>();
    QVERIFY(dialog);
    dialog->setDirectory(folder.path());
    // The filter for all files, because the JSON one does not match names such as "notas.txt".
    dialog->selectNameFilter(jsonNameFilters().back());
    dialog->selectFile(path);
    static_cast<QDialog *>(dialog)->accept(); // QFileDialog hides it, QDialog does not
    // The file opens some time after the dialog closes; `front()` below is valid only once the
    // window is there.
    QTRY_COMPARE(host.windows().size(), 1);
    const JSONDocument &document = host.windows().front()->document();
    // The text keeps its spaces, so it was taken as written and not formatted again.
    QCOMPARE(document.currentText(), std::string("{\"a\": [1, 2]}"));
    QVERIFY(!QApplication::activeModalWidget());
}

// A name counts when it ends in one of the patterns, whatever its case.
void FileDialogsTest::namesThatSayJSON_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("json");
    QTest::newRow("json") << "datos.json" << true;
    QTest::newRow("upper case") << "DATOS.JSON" << true;
    QTest::newRow("GeoJSON") << "mapa.geojson" << true;
    QTest::newRow("two dots") << "mapa.geo.json" << true;
    QTest::newRow("HTTP archive") << "red.har" << true;
    QTest::newRow("web manifest") << "app.webmanifest" << true;
    QTest::newRow("with comments") << "ajustes.jsonc" << true;
    QTest::newRow("notebook") << "cuaderno.ipynb" << true;
    QTest::newRow("text") << "notas.txt" << false;
    QTest::newRow("no extension") << "datos" << false;
    // The pattern "*.json" needs the dot, which this name lacks.
    QTest::newRow("json as the whole name") << "json" << false;
    QTest::newRow("json inside the name") << "datos.json.bak" << false;
}

void FileDialogsTest::namesThatSayJSON()
{
    QFETCH(QString, name);
    QFETCH(bool, json);
    QCOMPARE(isJSONFileName(name), json);
}

void FileDialogsTest::aDropOpensTheFilesNamedJSON()
{
    QTemporaryDir folder;
    const QString map = folder.filePath(QStringLiteral("mapa.geojson"));
    const QString notes = folder.filePath(QStringLiteral("notas.txt"));
    writeFile(map, "{\"type\": \"Point\"}");
    writeFile(notes, "[1]");
    ScopedPreferences preferences;
    AppDelegate delegate;
    DocumentHost host {delegate};
    host.setQuitHandler([] {});
    host.newDocument();
    QCOMPARE(host.windows().size(), 1);
    DocumentWindow *window = host.windows().front();
    // The events below are aimed at the window's centre, so it has to be on screen with its final
    // size.
    QVERIFY(QTest::qWaitForWindowExposed(window));

    QMimeData mime;
    // One name that matches and one that does not: the mixed drag is still accepted, and the drop
    // then sorts the files out.
    mime.setUrls({QUrl::fromLocalFile(map), QUrl::fromLocalFile(notes)});
    const QPoint centre = window->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(centre), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    QTRY_VERIFY(host.windowFor(map));
    QCOMPARE(host.windowFor(map)->document().currentText(), std::string("{\"type\": \"Point\"}"));
    // "[1]" is valid JSON, so the name alone kept this file closed. The check comes after the
    // other file's window has appeared, when the drop has taken effect.
    QVERIFY(!host.windowFor(notes));
}

QTEST_MAIN(FileDialogsTest)
#include "FileDialogsTest.moc"
