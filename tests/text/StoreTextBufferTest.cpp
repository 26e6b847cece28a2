/*
 * Checks that a StoreTextBuffer keeps its bytes, change reports, replacement history and line end
 * right through edits. Each test builds its own buffer, so the tests share no state and can run
 * alone. Within a test the order counts: an image, snapshot or callback must be taken or set
 * before the edit it is checked against. The line end is counted both through the buffer and on a
 * bare TextStore.
 */
#include "text/StoreTextBuffer.h"

#include <QTest>

#include <memory>
#include <string>
#include <vector>

using namespace corvid;
using namespace std::string_literals;

Q_DECLARE_METATYPE(std::string)

class StoreTextBufferTest : public QObject
{
    Q_OBJECT

private slots:
    void imagesShareTheOriginalUntilEdited();
    void changesAreReported();
    void replacementsStepBackAndForth();
    void countsTheDominantLineEnd_data();
    void countsTheDominantLineEnd();
    void installsAStoreOpenedElsewhere();
};

void StoreTextBufferTest::imagesShareTheOriginalUntilEdited()
{
    // The s suffix keeps the embedded NUL; a plain char pointer would end the string there and
    // lose the bracket.
    auto original = std::make_shared<const std::string>("\xEF\xBB\xBF[1,\r\n\0]"s);
    StoreTextBuffer buffer(original);
    QVERIFY(!buffer.isLoading());
    TextImagePtr image = buffer.image();
    QCOMPARE(image->bytes().get(), original.get());
    // Offsets count bytes: the mark at the front takes 0 to 2 and the bracket 3, so the digit is
    // at 4.
    buffer.replace(4, 1, "2", false);
    TextImagePtr edited = buffer.image();
    QCOMPARE(*edited->bytes(), "\xEF\xBB\xBF[2,\r\n\0]"s);
    std::string read;
    QVERIFY(edited->read([&](std::string_view part) { read += part; }));
    QCOMPARE(read, *edited->bytes());
    // The earlier image is immutable: it still reads the original.
    QCOMPARE(*image->bytes(), *original);
    buffer.replace(4, 1, "1", false);
    QCOMPARE(buffer.text(), *original);
}

void StoreTextBufferTest::changesAreReported()
{
    StoreTextBuffer buffer(std::make_shared<const std::string>("[1]"));
    std::vector<StoreTextBuffer::Change> changes;
    buffer.setOnChange([&](const StoreTextBuffer::Change &c) { changes.push_back(c); });
    buffer.replace(1, 1, "22", false);
    buffer.replace(0, 0, "", false); // nothing: not reported
    buffer.replaceAll("{}");
    QCOMPARE(changes.size(), 2u);
    QCOMPARE(changes[0].offset, 1u);
    QCOMPARE(changes[0].removed, 1u);
    QCOMPARE(changes[0].inserted, 2u);
    QVERIFY(!changes[0].program);
    QVERIFY(changes[1].program && changes[1].wholeText);
    // The first edit turned "[1]" into "[22]", so the whole text removed here is 4 bytes.
    QCOMPARE(changes[1].removed, 4u);
    QCOMPARE(changes[1].inserted, 2u);
}

void StoreTextBufferTest::replacementsStepBackAndForth()
{
    StoreTextBuffer buffer(std::make_shared<const std::string>("[1,\r\n2]"));
    QVERIFY(!buffer.undoReplacement());
    const TextSnapshot first = buffer.snapshot();
    buffer.replaceAll("[1,2]");
    buffer.replace(1, 0, " ", false);
    const TextSnapshot typed = buffer.snapshot();
    buffer.replaceAll("[\n 1,\n 2\n]");
    QCOMPARE(buffer.lineEnd(), "\n");

    QVERIFY(buffer.undoReplacement());
    QVERIFY(buffer.current().sameAs(typed));
    QVERIFY(buffer.undoReplacement()); // the typing is the view's to undo; here, the first one
    QVERIFY(buffer.current().sameAs(first));
    QCOMPARE(buffer.lineEnd(), "\r\n");
    QVERIFY(!buffer.undoReplacement());
    QVERIFY(buffer.redoReplacement());
    // Redo lands on the text as the first replacement left it, without the space typed afterwards.
    QCOMPARE(buffer.text(), "[1,2]"s);
    // A new replacement drops the ones that could have been redone.
    buffer.replaceAll("[]");
    QVERIFY(!buffer.redoReplacement());
    QVERIFY(buffer.undoReplacement());
    QCOMPARE(buffer.text(), "[1,2]"s);
    // Both images live until the comparison ends, so two separate copies could not have the same
    // address.
    QCOMPARE(
        buffer.image()->bytes()->data(), buffer.image()->bytes()->data()); // shared, not copied
}

void StoreTextBufferTest::countsTheDominantLineEnd_data()
{
    QTest::addColumn<std::string>("text");
    QTest::addColumn<std::string>("end");
    QTest::newRow("none") << "[1]"s
                          << "\n"s;
    QTest::newRow("LF") << "[\n1\n]"s
                        << "\n"s;
    // The LF inside a pair must not count as a lone LF too: that would make it two against two,
    // and a tie goes to LF.
    QTest::newRow("CR LF") << "[\r\n1\r\n]"s
                           << "\r\n"s;
    QTest::newRow("more CR LF") << "[\r\n1\r\n2\n]"s
                                << "\r\n"s;
    QTest::newRow("a tie is LF") << "[\r\n1\n]"s
                                 << "\n"s;
    // If a lone CR counted towards CR LF, it would win here by two to one.
    QTest::newRow("lone CR counts nothing") << "[\r1\r2\n]"s
                                            << "\n"s;
}

void StoreTextBufferTest::countsTheDominantLineEnd()
{
    QFETCH(std::string, text);
    QFETCH(std::string, end);
    StoreTextBuffer buffer(std::make_shared<const std::string>(text));
    QCOMPARE(std::string(buffer.lineEnd()), end);
    // The same where a CR and its LF lie in two pieces of the store.
    TextStore store(std::make_shared<const std::string>(text));
    // Without a pair, npos + 1 would wrap to 0 and the edit would overwrite the opening bracket.
    if (text.find("\r\n") != std::string::npos) {
        const std::size_t cr = text.find("\r\n");
        // Taking out the LF and putting it back leaves the bytes equal but makes the LF an
        // insertion of its own. Only the first pair is split: in "[\r\n1\n]" the CR is at 1 and
        // the LF at 2.
        store.erase(cr + 1, 1);
        store.insert(cr + 1, "\n");
    }
    QCOMPARE(std::string(dominantLineEnd(store.current())), end);
}

void StoreTextBufferTest::installsAStoreOpenedElsewhere()
{
    StoreTextBuffer buffer;
    QVERIFY(buffer.isLoading());
    QCOMPARE(buffer.text(), ""s);
    bool whole = false;
    buffer.setOnChange([&](const StoreTextBuffer::Change &c) { whole = c.wholeText && c.program; });
    auto original = std::make_shared<const std::string>("[\r\n1]");
    // The string goes in beside its store so that an image of the unedited text can hand out that
    // very object, as the last check requires.
    buffer.install(openStore(original), original);
    QVERIFY(!buffer.isLoading());
    QVERIFY(whole);
    QCOMPARE(buffer.lineEnd(), "\r\n");
    QCOMPARE(buffer.image()->bytes().get(), original.get());
}

QTEST_MAIN(StoreTextBufferTest)
#include "StoreTextBufferTest.moc"
