// SchemaCheck and SchemaSource: which schema a document gets, what reaches the window, and that
// only the newest request does.
#include "document/SchemaCheck.h"

#include "document/SchemaSource.h"

#include <jsoncore/JSONContent.h>
#include <jsoncore/PathSyntax.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

#include "DocumentTestSupport.h"

using namespace corvid;

// Runs a schema check on small documents and compares the state, violations and messages it
// publishes. Most tests write schema files into one shared temporary folder, pass a document to
// the run helper and inspect the result it returns; the others drive a check directly, because
// they count its signals across several calls. A check delivers its result through resultChanged,
// so each of them attaches a spy before the first request and then waits on the event loop. The
// association test also goes through an in-memory preference store, which takes the place of real
// settings.
class SchemaCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void documentNamesItsSchema();
    void associationComesFirst();
    // Qt Test pairs this with the slot of the same name without the suffix: it fills the table,
    // and that slot then runs once for each row.
    void faultsNameTheirCause_data();
    void faultsNameTheirCause();
    void onlyTheNewestRequestPublishes();
    void textThatDoesNotParseHasNoVerdict();
    void violationsByNodeAndTheText();
    void clearDropsTheVerdict();
    void theNamingMemberIsNoExtraMember();

private:
    QString write(const QString &name, const std::string &text)
    {
        const QString path = folder.filePath(name);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a check can read it. Binary mode keeps the bytes as given on every
        // platform.
        std::ofstream(path.toStdString(), std::ios::binary) << text;
        return path;
    }
    // `typed`: the text as typed into text mode, which the check parses, else a content parsed.
    SchemaCheck::Result run(const std::string &text, const QString &documentPath,
        std::optional<QString> associated = std::nullopt, bool typed = false)
    {
        // Local to the call, so no verdict or pending request carries over from one run to the
        // next.
        SchemaCheck check;
        QSignalSpy done(&check, &SchemaCheck::resultChanged);
        check.request(typed ? ContentSnapshot(jsoncore::JSONContent(), test::imageOf(text))
                            : ContentSnapshot(jsoncore::JSONContent(std::string(text))),
            documentPath, std::move(associated));
        // The wait counts only signals that arrive while it runs, so the result has to come
        // through the event loop. After ten seconds without one the caller gets a default Result.
        if (!done.wait(10'000))
            return {};
        // Returned by value, as the check is destroyed here: callers go on reading the instance
        // and the violations from the Result alone.
        return check.result();
    }

    // Shared by all the tests and removed with the test object. Files stay from one test to the
    // next, so a test that reuses a name, as with n.schema.json, overwrites the earlier schema.
    QTemporaryDir folder;
};

void SchemaCheckTest::documentNamesItsSchema()
{
    write("numbers.schema.json", R"({"properties":{"n":{"type":"integer"}}})");
    const QString doc = folder.filePath("data.json");
    const auto result = run(R"({"$schema":"numbers.schema.json","n":"x"})", doc);
    QCOMPARE(result.state, SchemaCheck::Result::State::violations);
    QCOMPARE(result.violations.size(), std::size_t(1));
    QVERIFY(result.instance);
    QCOMPARE(result.instance->path(result.violations[0].node), std::string("$.n"));
    QCOMPARE(run(R"({"$schema":"numbers.schema.json","n":1})", doc).state,
        SchemaCheck::Result::State::valid);
    // A document naming a meta-schema is a schema, checked against it.
    QCOMPARE(
        run("{\"$schema\":\"https://json-schema.org/draft/2020-12/schema\",\"type\":5}", doc).state,
        SchemaCheck::Result::State::violations);
    // No "$schema", no association: no verdict at all.
    QCOMPARE(run(R"({"n":"x"})", doc).state, SchemaCheck::Result::State::none);
    // Typed text, which is parsed only when it may name a schema: the key written with escapes
    // names it all the same.
    QCOMPARE(run(R"({"n":"x"})", doc, std::nullopt, true).state, SchemaCheck::Result::State::none);
    // Here "$schema" occurs in the text, but as a value and not as a key, so it names nothing.
    QCOMPARE(run(R"({"n":"x","s":"$schema"})", doc, std::nullopt, true).state,
        SchemaCheck::Result::State::none);
    QCOMPARE(
        run(R"({"\u0024schema":"numbers.schema.json","n":"x"})", doc, std::nullopt, true).state,
        SchemaCheck::Result::State::violations);
    QCOMPARE(
        run(R"({"$sch\u0065ma":"numbers.schema.json","n":"x"})", doc, std::nullopt, true).state,
        SchemaCheck::Result::State::violations);
    QCOMPARE(run(R"({"$schema":"numbers.schema.json","n":"x"})", doc, std::nullopt, true).state,
        SchemaCheck::Result::State::violations);
}

void SchemaCheckTest::associationComesFirst()
{
    const QString strict = write("strict.schema.json", R"({"additionalProperties":false})");
    const QString doc = folder.filePath("asociado.json");
    test::MemoryPreferenceStore store;
    QVERIFY(!SchemaSource::associated(store, doc));
    SchemaSource::associate(store, doc, strict);
    QCOMPARE(SchemaSource::associated(store, doc), std::optional(strict));
    // Another name for the same file finds the same association.
    QCOMPARE(
        SchemaSource::associated(store, folder.path() + "/./asociado.json"), std::optional(strict));
    // nada.json is never written, so following the document's own "$schema" would end in a schema
    // fault. Getting violations, for the extra "x", shows that the associated schema was used.
    QCOMPARE(
        run(R"({"$schema":"nada.json","x":1})", doc, SchemaSource::associated(store, doc)).state,
        SchemaCheck::Result::State::violations);
    SchemaSource::dissociate(store, doc);
    QVERIFY(!SchemaSource::associated(store, doc));
}

void SchemaCheckTest::faultsNameTheirCause_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("message");
    QTest::newRow("remote") << "{\"$schema\":\"https://example.com/s.json\"}"
                            << "Referencia remota no admitida: «https://example.com/s.json»";
    // %1 stands for the temporary folder, whose path is filled in by the test itself.
    QTest::newRow("missing file") << R"({"$schema":"falta.json"})"
                                  << "No se pudo leer el esquema «%1/falta.json»";
    // The document names a local file; the remote address is in that schema's own "$ref".
    QTest::newRow("remote reference")
        << R"({"$schema":"remote-ref.schema.json"})"
        << "Referencia remota no admitida: «https://example.com/defs.json»";
    QTest::newRow("not a schema") << R"({"$schema":"bad.schema.json"})"
                                  << "El esquema no es válido";
}

void SchemaCheckTest::faultsNameTheirCause()
{
    QFETCH(QString, document);
    QFETCH(QString, message);
    write("remote-ref.schema.json", "{\"$ref\":\"https://example.com/defs.json\"}");
    write("bad.schema.json", R"({"minLength":"tres"})");
    const auto result = run(document.toStdString(), folder.filePath("d.json"));
    QCOMPARE(result.state, SchemaCheck::Result::State::schemaFault);
    // Only one row has a placeholder, and QString::arg warns when there is none to replace.
    const QString expected = message.contains("%1") ? message.arg(folder.path()) : message;
    // Only the beginning is compared, so a message may go on with further detail.
    QVERIFY2(result.schemaFault.startsWith(expected), qPrintable(result.schemaFault));
}

void SchemaCheckTest::onlyTheNewestRequestPublishes()
{
    write("n.schema.json", R"({"items":{"type":"integer"}})");
    const QString doc = folder.filePath("lista.json");
    std::string big = R"({"$schema":"n.schema.json","x":[)";
    // A list of 200,000 strings gives the first check enough work to be still pending when the
    // second request replaces it.
    for (int i = 0; i < 200'000; ++i)
        big += i ? ",\"s\"" : "\"s\"";
    big += "]}";
    SchemaCheck check;
    QSignalSpy done(&check, &SchemaCheck::resultChanged);
    check.request(ContentSnapshot(jsoncore::JSONContent(std::string(big))), doc, std::nullopt);
    check.request(
        ContentSnapshot(jsoncore::JSONContent(std::string(R"({"$schema":"n.schema.json"})"))), doc,
        std::nullopt);
    QVERIFY(done.wait(10'000));
    // The first wait ends at the first signal. This one keeps the event loop running, so that a
    // late result from the replaced request would show up in the count.
    QTest::qWait(200);
    QCOMPARE(done.count(), 1);
    QCOMPARE(check.result().state, SchemaCheck::Result::State::valid);
}

void SchemaCheckTest::textThatDoesNotParseHasNoVerdict()
{
    SchemaCheck check;
    QSignalSpy done(&check, &SchemaCheck::resultChanged);
    check.request(ContentSnapshot(jsoncore::JSONContent(std::string(R"({"$schema":)"))),
        folder.filePath("roto.json"), std::nullopt);
    // Unparsable text still publishes a result, though one without a verdict; otherwise this wait
    // would time out.
    QVERIFY(done.wait(10'000));
    QCOMPARE(check.result().state, SchemaCheck::Result::State::none);
    QVERIFY(check.result().violations.empty());
}

void SchemaCheckTest::violationsByNodeAndTheText()
{
    write("s.schema.json", R"({"properties":{"a":{"type":"string","enum":["x"]},
        "b":{"items":{"type":"string"}}}})");
    // "b" comes before "a" here but after it in the schema. The value 1 of "a" breaks both type
    // and enum, while only the first and last items of "b" are not strings.
    const std::string text = R"({"$schema":"s.schema.json","b":[1,"y",2],"a":1})";
    const auto result = run(text, folder.filePath("d.json"));
    QCOMPARE(result.state, SchemaCheck::Result::State::violations);
    QVERIFY(result.text);
    QCOMPARE(*result.text, text);
    // Refers to the tree held by the result, which must outlive it.
    const jsoncore::JSONTree &tree = *result.instance;
    // Each node's own violations, in document order; none for a node without.
    const auto of = [&](const std::string &path) {
        std::vector<std::string> keywords;
        // The lookup is dereferenced unchecked, so every path passed in must exist in the
        // document. What it yields for a node are indexes into the violations list.
        for (const std::uint32_t i : result.of(*jsoncore::findPath(tree, path)))
            keywords.push_back(result.violations[i].keywordLocation);
        return keywords;
    };
    QCOMPARE(of("$.a"), (std::vector<std::string> {"/properties/a/type", "/properties/a/enum"}));
    QCOMPARE(of("$.b[0]"), std::vector<std::string> {"/properties/b/items/type"});
    QCOMPARE(of("$.b[1]"), std::vector<std::string> {});
    QCOMPARE(of("$.b[2]"), std::vector<std::string> {"/properties/b/items/type"});
    QCOMPARE(of("$"), std::vector<std::string> {});
    // Two entries for "a" and one for each of the two numbers in "b" make four on both sides.
    QCOMPARE(result.byNode.size(), result.violations.size());
}

void SchemaCheckTest::clearDropsTheVerdict()
{
    write("n.schema.json", R"({"type":"array"})");
    SchemaCheck check;
    QSignalSpy done(&check, &SchemaCheck::resultChanged);
    check.request(
        ContentSnapshot(jsoncore::JSONContent(std::string(R"({"$schema":"n.schema.json"})"))),
        folder.filePath("d.json"), std::nullopt);
    QVERIFY(done.wait(10'000));
    QCOMPARE(check.result().state, SchemaCheck::Result::State::violations);
    // Cleared with a check running: that one never publishes.
    check.request(
        ContentSnapshot(jsoncore::JSONContent(std::string(R"({"$schema":"n.schema.json"})"))),
        folder.filePath("d.json"), std::nullopt);
    check.clear();
    // Checked with no wait in between: clear sends its signal before it returns, the second after
    // that of the first check.
    QCOMPARE(done.count(), 2);
    QCOMPARE(check.result().state, SchemaCheck::Result::State::none);
    QVERIFY(!check.result().instance);
    // Gives the abandoned check time to finish, so that a result it still published would raise
    // the count.
    QTest::qWait(200);
    QCOMPARE(done.count(), 2);
    // Nothing to drop: no notice.
    check.clear();
    QCOMPARE(done.count(), 2);
}

void SchemaCheckTest::theNamingMemberIsNoExtraMember()
{
    // "a" accepts any value, whereas "o" lists no properties of its own and so accepts no members
    // at all.
    write("closed.schema.json",
        R"({"properties":{"a":true,"o":{"additionalProperties":false}},"additionalProperties":false})");
    const QString doc = folder.filePath("cerrado.json");
    // The root's "$schema" names the schema: only "x" is extra.
    const auto result = run(R"({"$schema":"closed.schema.json","a":1,"x":2})", doc);
    QCOMPARE(result.state, SchemaCheck::Result::State::violations);
    QCOMPARE(result.violations.size(), std::size_t(1));
    QCOMPARE(result.instance->path(result.violations[0].node), std::string("$.x"));
    // Anywhere else a "$schema" member is data like any other.
    const auto nested = run(R"({"$schema":"closed.schema.json","o":{"$schema":1}})", doc);
    // One violation and not two: the root's "$schema" is exempt, the one inside "o" is not.
    QCOMPARE(nested.violations.size(), std::size_t(1));
    QCOMPARE(nested.instance->path(nested.violations[0].node), std::string("$.o.$schema"));
}

// Provides the application object whose event loop the signal waits depend on.
QTEST_MAIN(SchemaCheckTest)
#include "SchemaCheckTest.moc"
