// ExportDocument: the bytes of an export in each style, always the tree written anew, and the
// parse error of a text that does not parse.

#include "document/ExportDocument.h"

#include "document/Preferences.h"
#include "platform/LongTask.h"

#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONStyle.h>

#include <QStandardPaths>
#include <QTest>

#include <string>

#include "DocumentTestSupport.h"

using namespace corvid;
using namespace corvid::test;
using jsoncore::JSONContent;
using jsoncore::JSONStyle;
using jsoncore::JSONTree;

Q_DECLARE_METATYPE(jsoncore::JSONStyle)
Q_DECLARE_METATYPE(jsoncore::JSONContent)

namespace {

JSONContent treeEdited(std::string text)
{
    JSONContent content(std::move(text));
    content.editTree([](JSONTree &) { return true; });
    return content;
}

} // namespace

class ExportDocumentTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bytes_data();
    void bytes();
    void invalidTextFails();
    void styleFromThePreferences();
    void snapshotLeavesTheCopyAlone();
};

// A test that forgot its memory store must not read the user's own preferences.
void ExportDocumentTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

void ExportDocumentTest::bytes_data()
{
    QTest::addColumn<JSONContent>("content");
    QTest::addColumn<JSONStyle>("style");
    QTest::addColumn<std::string>("bytes");

    const JSONStyle sortedFour = JSONStyle::pretty(JSONStyle::Indent::fourSpaces, true);
    const JSONContent typed(std::string("{\"b\":1,\"a\":2}"));
    QTest::newRow("four spaces, sorted, trailing line feed")
        << typed << sortedFour << std::string("{\n    \"a\": 2,\n    \"b\": 1\n}\n");
    QTest::newRow("compact: one line, no sorting, no line feed")
        << typed << JSONStyle::compact() << std::string("{\"b\":1,\"a\":2}");
    QTest::newRow("tab, unsorted") << typed << JSONStyle::pretty(JSONStyle::Indent::tab, false)
                                   << std::string("{\n\t\"b\": 1,\n\t\"a\": 2\n}\n");
    QTest::newRow("new document, pretty") << JSONContent() << sortedFour << std::string("{}\n");
    QTest::newRow("new document, compact")
        << JSONContent() << JSONStyle::compact() << std::string("{}");
    // The file's own text and layout play no part.
    QTest::newRow("compact file exported pretty")
        << JSONContent(std::string("[1,{\"k\":null}]")) << JSONStyle()
        << std::string("[\n  1,\n  {\n    \"k\": null\n  }\n]\n");
    QTest::newRow("pretty file with BOM, CR LF, an escape, exported compact")
        << JSONContent(std::string("\xEF\xBB\xBF[\r\n  1,\r\n  \"\\u00e9\"\r\n]\r\n"))
        << JSONStyle::compact() << std::string("[1,\"\xC3\xA9\"]"); // escape decoded
    QTest::newRow("tree-edited content, no text")
        << treeEdited("{\"z\": [true]}") << sortedFour
        << std::string("{\n    \"z\": [\n        true\n    ]\n}\n");
}

void ExportDocumentTest::bytes()
{
    QFETCH(JSONContent, content);
    QFETCH(JSONStyle, style);
    QFETCH(std::string, bytes);

    ExportDocument exported(content, style);
    auto written = ExportDocument::write(exported.snapshot());
    QVERIFY(written);
    QCOMPARE(*written, bytes);
    // The stoppable form, as the window's export task runs it, writes the same bytes.
    const auto task = LongTask::make(QStringLiteral("Exportando…"), 2);
    auto stoppable = ExportDocument::write(exported.snapshot(), *task);
    QVERIFY(stoppable);
    QCOMPARE(std::string(stoppable->text().value_or(std::string_view())), bytes);
}

// Text typed after the last validation: the export fails with the text's own parse error and
// writes nothing.
void ExportDocumentTest::invalidTextFails()
{
    JSONContent content;
    content.setText("{\"a\": [1,\n  }");
    ExportDocument exported(content, JSONStyle::compact());
    auto written = ExportDocument::write(exported.snapshot());
    QVERIFY(!written);
    QCOMPARE(written.error().line, 2);
    QCOMPARE(written.error().column, 3);
    QCOMPARE(written.error().message, jsoncore::messages::unexpectedValue);
}

// As the editor model prepares it: the style taken from the preferences at that moment.
void ExportDocumentTest::styleFromThePreferences()
{
    ScopedPreferences preferences;
    preferences.store.setString(QStringLiteral("indent"), QStringLiteral("fourSpaces"));
    Preferences::setSortKeys(preferences.store, true);
    ExportDocument exported(JSONContent(std::string("{\"b\":1,\"a\":2}")), Preferences::style());
    QCOMPARE(*ExportDocument::write(exported.snapshot()), "{\n    \"a\": 2,\n    \"b\": 1\n}\n");
}

// The export's copy is not the document's: taking a snapshot changes neither.
void ExportDocumentTest::snapshotLeavesTheCopyAlone()
{
    const std::string text = "{\"b\":1}";
    ExportDocument exported(JSONContent(text), JSONStyle::pretty(JSONStyle::Indent::tab, true));
    const JSONContent snapshot = exported.snapshot();
    QVERIFY(snapshot.style() == JSONStyle::pretty(JSONStyle::Indent::tab, true));
    QVERIFY(exported.content().content().style() == JSONStyle::compact());
    QCOMPARE(*exported.content().content().text(), text);
}

QTEST_GUILESS_MAIN(ExportDocumentTest)
#include "ExportDocumentTest.moc"
