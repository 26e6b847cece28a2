// Running out of memory while a file opens: wherever the open's worker fails to allocate
// (reading the bytes, building the content, parsing), one alert names the file, no window
// opens, and the windows already open keep their work. The failures are injected (see
// AllocationFaults.h): the n-th large allocation off the GUI thread throws, for each n the open
// makes.

#include "AllocationFaults.h"
#include "document/JSONDocument.h"
#include "shell/AppDelegate.h"
#include "shell/DocumentHost.h"
#include "shell/DocumentWindow.h"

#include <jsoncore/JSONTree.h>

#include <QStandardPaths>
#include <QTemporaryDir>

#include <string>

#include "ShellTestSupport.h"

using namespace corvid;
using namespace corvid::test;

namespace {

// A document host whose last window closing quits nothing, with one window open and edited.
struct Host
{
    Host()
    {
        host.setQuitHandler([] {});
        other = host.newDocument();
        other->document().editTree([](jsoncore::JSONTree &tree) {
            tree = jsoncore::JSONTree(jsoncore::NodeKind::string, "trabajo sin guardar");
            return true;
        });
    }

    bool otherKeepsItsWork() const
    {
        const auto &tree = other->document().content().tree();
        return host.windows() == QList<DocumentWindow *> {other} && tree
            && tree->kind(tree->root()) == jsoncore::NodeKind::string
            && tree->scalar(tree->root()) == "trabajo sin guardar";
    }

    AppDelegate delegate;
    DocumentHost host {delegate};
    DocumentWindow *other = nullptr;
};

// Long strings: few nodes, so that the read buffer is the one allocation as large as the file.
std::string fileOfStrings()
{
    std::string text = "[";
    for (int i = 0; i < 2'000; ++i)
        text += (i ? ",\n  \"" : "\n  \"") + std::string(400, char('a' + i % 26)) + '"';
    return text + "\n]\n";
}

// Many small values: the parse's tables outgrow the text.
std::string fileOfNumbers(int count)
{
    std::string text = "{\"n\": [";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += ',';
        text += std::to_string(i % 1000);
    }
    return text + "], \"k\": {\"a\": true}}";
}

} // namespace

class DocumentHostMemoryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        faults::setGuiThread();
        QStandardPaths::setTestModeEnabled(true);
    }
    void cleanup() { faults::disarm(); }
    void openingReadsTheFileOnce();
    void outOfMemoryWhileOpeningIsAnAlert_data();
    void outOfMemoryWhileOpeningIsAnAlert();
};

// The content's text is the buffer the file was read into, not a copy of it.
void DocumentHostMemoryTest::openingReadsTheFileOnce()
{
    Host app;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("cadenas.json"));
    const std::string bytes = fileOfStrings();
    writeFile(path, bytes);

    faults::arm(-1, bytes.size());
    app.host.openFiles({path});
    QTRY_COMPARE(app.host.windows().size(), 2);
    faults::disarm();
    QCOMPARE(faults::allocationsOfAtLeast(), 1);
    QVERIFY(app.host.windowFor(path)->document().content().text() == bytes);
}

void DocumentHostMemoryTest::outOfMemoryWhileOpeningIsAnAlert_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<long>("atLeast"); // large allocations an open of it makes
    QTest::newRow("long strings: the read") << fileOfStrings() << 1L;
    QTest::newRow("many numbers: the read and the parse's tables") << fileOfNumbers(100'000) << 3L;
    // Checked for UTF-8 beside the parse, its pages made resident by threads of their own.
    QTest::newRow("over 8 MB: the parse's threads") << fileOfNumbers(2'500'000) << 3L;
}

void DocumentHostMemoryTest::outOfMemoryWhileOpeningIsAnAlert()
{
    QFETCH(std::string, bytes);
    QFETCH(long, atLeast);
    Host app;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("grande.json"));
    writeFile(path, bytes);

    // How many large allocations an open makes: each is made to fail in turn.
    faults::arm(-1);
    app.host.openFiles({path});
    QTRY_COMPARE(app.host.windows().size(), 2);
    faults::disarm();
    const long allocations = faults::largeAllocations();
    QVERIFY2(allocations >= atLeast, QByteArray::number(allocations));
    app.host.windowFor(path)->close();
    QTRY_VERIFY(app.otherKeepsItsWork());

    for (long failAt = 0; failAt < allocations; ++failAt) {
        const QByteArray row = "failing allocation " + QByteArray::number(failAt);
        faults::arm(failAt);
        app.host.openFiles({path});
        auto *box = waitForModal<QMessageBox>();
        faults::disarm();
        QVERIFY2(box, row);
        QCOMPARE(box->windowTitle(), QStringLiteral("No se pudo abrir"));
        QCOMPARE(box->informativeText(),
            QStringLiteral("No hay memoria suficiente para abrir «\u2068grande.json\u2069»."));
        QVERIFY2(clickButton(box, QStringLiteral("Aceptar")), row);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY2(app.otherKeepsItsWork(), row);
        QVERIFY2(!app.host.isReading(), row);
    }
}

QTEST_MAIN(DocumentHostMemoryTest)
#include "DocumentHostMemoryTest.moc"
