// JSONDocument: its states after each event, the mode chosen at opening, mode switches (and
// the typing they must never lose), revision counting, naming, and the bytes a save writes.

#include "document/JSONDocument.h"

#include "document/TextValidator.h"
#include "platform/LongTask.h"

#include <jsoncore/JSONParser.h>
#include <jsoncore/JSONSerializer.h>

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DocumentTestSupport.h"

using namespace corvid;
using namespace corvid::test;
using jsoncore::JSONContent;
using jsoncore::JSONParseError;
using jsoncore::JSONParser;
using jsoncore::JSONStyle;
using jsoncore::NodeKind;
using jsoncore::TreeEdit;

namespace {

// Four-space pretty: its detected style differs from the default, so a rewrite shows.
const std::string fourSpaceFile = "{\n    \"a\": 1,\n    \"b\": [true]\n}\n";

// An empty optional means the content holds no text at all, as after a tree edit. That is distinct
// from an empty string, which is the text of an empty file.
std::optional<std::string> textOf(const JSONDocument &document)
{
    // The bytes are copied, so a caller may keep the result across later changes to the document.
    if (auto text = document.content().text())
        return std::string(*text);
    return std::nullopt;
}

// A document opened as "[0]" in text mode, then typed into.
struct TypedDocument
{
    explicit TypedDocument(std::string typed)
    {
        preferences.store.setString(QStringLiteral("initialMode"), QStringLiteral("text"));
        document.applyRead(contentOf("[0]"));
        document.setTextBuffer(&buffer);
        buffer.type(document, std::move(typed));
    }

    ScopedPreferences preferences;
    JSONDocument document;
    PlainTextBuffer buffer {"[0]"};
};

// Starts document.save(); `result` gets what it delivers.
void startSave(JSONDocument &document, const QString &path,
    std::shared_ptr<std::optional<std::expected<void, FileError>>> result)
{
    document.save(path, [result](std::expected<void, FileError> saved) { *result = saved; });
}

std::string fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "(unreadable)";
}

// What document.save() wrote to `path` once it is done, or a note of why nothing was.
std::string savedFile(JSONDocument &document, const QString &path)
{
    auto result = std::make_shared<std::optional<std::expected<void, FileError>>>();
    startSave(document, path, result);
    if (!QTest::qWaitFor([&] { return result->has_value(); }, 10'000))
        return "(never saved)";
    if (!**result)
        return "(failed: " + (*result)->error().message.toStdString() + ")";
    return fileBytes(path);
}

// The first member's value set to `scalar` (a number).
std::vector<TreeEdit> setFirstValue(const JSONDocument &document, std::string scalar)
{
    // The content must have a tree and its root at least one child; neither is checked here. The
    // root may also be an array: in "[1]" child 0 is the element 1 itself, which lets tests with
    // array documents use this helper too.
    const auto &tree = *document.content().tree();
    return {TreeEdit::setValue(tree.children(tree.root())[0], NodeKind::number, std::move(scalar))};
}

} // namespace

class JSONDocumentTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void statesAfterEachEvent();
    void openingMode_data();
    void openingMode();
    void readRefusesNonUTF8();
    void displayName_data();
    void displayName();
    void currentText();
    void switchKeepsBothForms();
    void sameModeChangesNothing_data();
    void sameModeChangesNothing();
    void failedSwitchKeepsTextMode();
    void treeEditShownInDetectedStyle();
    void changeDuringSwitchIsKept_data();
    void changeDuringSwitchIsKept();
    void documentGoneDuringSwitch();
    void savedBytesUnedited_data();
    void savedBytesUnedited();
    void savedBytesTyped_data();
    void savedBytesTyped();
    void cancelledSaveWritesNothing_data();
    void cancelledSaveWritesNothing();
    void changeDuringSaveIsKept_data();
    void changeDuringSaveIsKept();
    void typedTextReadOnWorkersOnly_data();
    void typedTextReadOnWorkersOnly();
    void outOfMemoryReadingTheTypedText_data();
    void outOfMemoryReadingTheTypedText();
    void savedBytesAfterTreeEdit_data();
    void savedBytesAfterTreeEdit();
    void switchCarriesThePlace();
};

// A test that forgot its memory store must not read the user's own preferences.
void JSONDocumentTest::initTestCase()
{
    // This affects the paths QStandardPaths gives out for the whole process, so it also covers
    // tests such as displayName() that install no memory store.
    QStandardPaths::setTestModeEnabled(true);
}

// One document through every kind of event, with the observed properties after each step and
// the signals they sent: revisionChanged once per bump, modeChanged only on a real change.
void JSONDocumentTest::statesAfterEachEvent()
{
    // Declared before the document so that it is destroyed after it: the memory store stays
    // installed for as long as the document exists. It starts empty, so the first read picks its
    // mode automatically.
    ScopedPreferences preferences;
    JSONDocument document(QStringLiteral("/datos/notas.json"));
    QSignalSpy revisions(&document, &JSONDocument::revisionChanged);
    QSignalSpy modes(&document, &JSONDocument::modeChanged);
    PlainTextBuffer buffer;
    QUndoStack undo;
    std::optional<JSONParseError> lastError;
    // A failed QVERIFY inside this lambda returns from the lambda only, not from the test. The
    // loop below therefore asks currentTestFailed() after each step.
    auto switchTo = [&](EditorMode mode) {
        SwitchResult result = switchMode(document, mode);
        QVERIFY(result.finished);
        lastError = result.error;
    };

    struct Step
    {
        // Used as the failure message, so a failing check tells which step it belongs to.
        const char *event;
        std::function<void()> run;
        EditorMode mode;
        // The absolute revision expected after the step, not the amount added by it.
        qint64 revision;
        // The text held by the content, not what the editor shows: typing that is not committed
        // does not appear here.
        std::optional<std::string> text;
        bool hasTree;
        // Whether a switch made in this step reported an error.
        bool failed = false;
    };
    const std::string edited = "{\"a\":1,\"b\":[1,2]}";
    // The rows form one history: each starts from the state the previous one left, so inserting or
    // moving a row shifts the revisions after it. The lambdas capture by reference and run in the
    // loop below, not while the table is built.
    const std::vector<Step> steps {
        {"created", [] {}, EditorMode::tree, 0, std::nullopt, true},
        {"read", [&] { document.applyRead(contentOf(fourSpaceFile)); }, EditorMode::tree, 1,
            fourSpaceFile, true},
        {"to text", [&] { switchTo(EditorMode::text); }, EditorMode::text, 2, fourSpaceFile, true},
        {"editor attached, typing not yet committed",
            [&] {
                document.setTextBuffer(&buffer);
                // The buffer now says "[1," while the content still has the file's text and its
                // tree. Only a commit brings the two together.
                buffer.type(document, "[1,");
            },
            EditorMode::text, 2, fourSpaceFile, true},
        {"commit", [&] { document.commitTextBuffer(); }, EditorMode::text, 2, "[1,", false},
        {"same mode", [&] { switchTo(EditorMode::text); }, EditorMode::text, 2, "[1,", false},
        {"to tree with invalid text", [&] { switchTo(EditorMode::tree); }, EditorMode::text, 2,
            "[1,", false, true},
        {"typing fixed, to tree",
            [&] {
                // The switch commits this text itself before parsing it; no separate
                // commitTextBuffer() call is needed.
                buffer.type(document, edited);
                switchTo(EditorMode::tree);
            },
            EditorMode::tree, 3, edited, true},
        {"tree edit", [&] { document.apply(setFirstValue(document, "5")); }, EditorMode::tree, 3,
            std::nullopt, true},
        {"reformat",
            [&] {
                // Reformatting supplies both forms, so the text is back, and replacing the whole
                // content raises the revision to 4. The undo stack receives the command that the
                // next two steps run.
                document.replaceContent(
                    *document.content().reformatted(JSONStyle::compact()), &undo);
            },
            EditorMode::tree, 4, "{\"a\":5,\"b\":[1,2]}", true},
        {"undo", [&] { undo.undo(); }, EditorMode::tree, 5, std::nullopt, true},
        {"redo", [&] { undo.redo(); }, EditorMode::tree, 6, "{\"a\":5,\"b\":[1,2]}", true},
        {"to text", [&] { switchTo(EditorMode::text); }, EditorMode::text, 7,
            "{\"a\":5,\"b\":[1,2]}", true},
        {"read again",
            [&] {
                // Stored only now, because applyRead() chooses the mode from the preference at the
                // time of the read. The document is already in text mode, so this read bumps the
                // revision but sends no modeChanged.
                preferences.store.setString(QStringLiteral("initialMode"), QStringLiteral("text"));
                document.applyRead(contentOf("[]"));
            },
            EditorMode::text, 8, "[]", true},
    };

    for (const Step &step : steps) {
        // Without the reset, a step that switches nothing would be judged by the error of an
        // earlier one.
        lastError.reset();
        step.run();
        if (QTest::currentTestFailed())
            return;
        const QByteArray where = step.event;
        QVERIFY2(document.mode() == step.mode, where);
        QVERIFY2(document.revision() == step.revision, where);
        QVERIFY2(textOf(document) == step.text, where);
        QVERIFY2(document.content().tree().has_value() == step.hasTree, where);
        QVERIFY2(lastError.has_value() == step.failed, where);
    }

    // One signal per bump, up to the final revision 8, each carrying the new number: the arguments
    // run from 1 to 8 without gaps.
    QCOMPARE(revisions.count(), 8);
    for (int i = 0; i < revisions.count(); ++i)
        QCOMPARE(revisions.at(i).at(0).value<qint64>(), qint64(i + 1));
    // These come from the switches at revisions 2, 3 and 7. The request for the same mode, the
    // failed switch and both reads add nothing.
    const std::vector<EditorMode> expectedModes {
        EditorMode::text, EditorMode::tree, EditorMode::text};
    QCOMPARE(modes.count(), qsizetype(expectedModes.size()));
    for (int i = 0; i < modes.count(); ++i)
        QVERIFY(modes.at(i).at(0).value<EditorMode>() == expectedModes[i]);
}

// The rule behind the rows: text that does not parse opens in text mode whatever is stored, and
// valid text opens in tree mode unless the preference is exactly "text".
void JSONDocumentTest::openingMode_data()
{
    QTest::addColumn<QString>("preference"); // a null string: nothing stored
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<bool>("asText");

    const std::string valid = "{\"a\": [1, 2]}";
    // The array is closed by a brace, so the parse fails although the file looks almost complete.
    const std::string invalid = "{\"a\": [1, 2}";
    QTest::newRow("valid, nothing stored") << QString() << valid << false;
    QTest::newRow("valid, automatic") << QStringLiteral("automatic") << valid << false;
    QTest::newRow("valid, tree") << QStringLiteral("tree") << valid << false;
    QTest::newRow("valid, text") << QStringLiteral("text") << valid << true;
    QTest::newRow("valid, TEXT is no value: automatic") << QStringLiteral("TEXT") << valid << false;
    // The mark is accepted by the parser and still kept in the text, so the saved bytes begin with
    // it again.
    QTest::newRow("valid with BOM, tree")
        << QStringLiteral("tree") << ("\xEF\xBB\xBF" + valid) << false;
    QTest::newRow("invalid, nothing stored") << QString() << invalid << true;
    QTest::newRow("invalid, automatic") << QStringLiteral("automatic") << invalid << true;
    QTest::newRow("invalid, tree") << QStringLiteral("tree") << invalid << true;
    QTest::newRow("invalid, text") << QStringLiteral("text") << invalid << true;
    // No bytes are no JSON value, so an empty file counts as invalid and the tree preference gives
    // way.
    QTest::newRow("empty file, tree") << QStringLiteral("tree") << std::string() << true;
    QTest::newRow("empty file, text") << QStringLiteral("text") << std::string() << true;
}

// The opening mode comes from the preference and the parse; applying a read also detaches an
// open editor's buffer, drops its unsaved flag and bumps the revision once.
void JSONDocumentTest::openingMode()
{
    QFETCH(QString, preference);
    QFETCH(std::string, bytes);
    QFETCH(bool, asText);

    ScopedPreferences preferences;
    // Only a null string skips the store, so that row tests an absent key rather than a key with
    // some value.
    if (!preference.isNull())
        preferences.store.setString(QStringLiteral("initialMode"), preference);
    JSONDocument document;
    // Text that differs from every row's bytes: if the old editor's typing leaked into the read
    // content or the save, the comparisons below would show it.
    PlainTextBuffer buffer("typed");
    document.setTextBuffer(&buffer);
    document.setTextBufferEdited(true);
    QSignalSpy revisions(&document, &JSONDocument::revisionChanged);
    QSignalSpy modes(&document, &JSONDocument::modeChanged);

    auto content = JSONDocument::read(bytes);
    QVERIFY(content);
    document.applyRead(*content);

    QVERIFY(document.mode() == (asText ? EditorMode::text : EditorMode::tree));
    // A new document is in tree mode, so only opening as text is a change worth a signal.
    QCOMPARE(modes.count(), asText ? 1 : 0);
    QCOMPARE(document.revision(), 1);
    QCOMPARE(revisions.count(), 1);
    QCOMPARE(textOf(document), bytes);
    QCOMPARE(document.textBuffer(), nullptr);
    QVERIFY(!document.isTextBufferEdited());
    QCOMPARE(savedBytes(document), bytes);
}

// The refusal comes from read(), before there is any content to apply, so a document is not needed
// to see it.
void JSONDocumentTest::readRefusesNonUTF8()
{
    auto content = JSONDocument::read(std::string("\xFF\xFE{\0}\0", 6));
    QVERIFY(!content);
    QCOMPARE(content.error().line, 1);
    QCOMPARE(content.error().column, 1);
    QCOMPARE(content.error().offset, 0);
    QCOMPARE(QString::fromStdString(content.error().errorDescription()),
        QStringLiteral("Línea 1, columna 1: El archivo no está codificado en UTF-8"));
}

// The name is the last path component without its last extension. Dots in a folder name do not
// count, and a null path gives the name for an untitled document.
void JSONDocumentTest::displayName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");

    QTest::newRow("new document") << QString() << QStringLiteral("Sin título");
    QTest::newRow("one extension")
        << QStringLiteral("/home/ana/notas.json") << QStringLiteral("notas");
    QTest::newRow("only the last extension goes")
        << QStringLiteral("/tmp/a.b.txt") << QStringLiteral("a.b");
    QTest::newRow("no extension") << QStringLiteral("/tmp/datos") << QStringLiteral("datos");
    QTest::newRow("dotted folder, plain file")
        << QStringLiteral("/tmp/v1.2/datos") << QStringLiteral("datos");
    QTest::newRow("relative") << QStringLiteral("informe.json") << QStringLiteral("informe");
    QTest::newRow("non-ASCII") << QStringLiteral("/tmp/año ñú.json") << QStringLiteral("año ñú");
}

void JSONDocumentTest::displayName()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    JSONDocument document(path);
    QCOMPARE(document.displayName(), name);

    // Saving under a new name renames it.
    document.setFilePath(QStringLiteral("/tmp/otro.json"));
    QCOMPARE(document.displayName(), QStringLiteral("otro"));
}

// Follows currentText() through its sources: the attached buffer if there is one, otherwise the
// content's text, otherwise an empty string.
void JSONDocumentTest::currentText()
{
    ScopedPreferences preferences;
    JSONDocument document;
    QCOMPARE(document.currentText(), std::string()); // a new document has only a tree

    document.applyRead(contentOf("[1]"));
    QCOMPARE(document.currentText(), "[1]");

    // The live buffer wins over the content, committed or not.
    PlainTextBuffer buffer("[1]");
    document.setTextBuffer(&buffer);
    buffer.type(document, "[1, 2");
    QCOMPARE(document.currentText(), "[1, 2");
    QCOMPARE(textOf(document), "[1]");

    // Detaching discards the uncommitted "[1, 2" and its flag. The content is still "[1]" with its
    // tree, which the tree edit below needs.
    document.setTextBuffer(nullptr);
    QVERIFY(!document.isTextBufferEdited());
    document.apply(setFirstValue(document, "7"));
    QCOMPARE(document.currentText(), std::string()); // tree edited, text not yet regenerated
}

// Tree → text → tree parses nothing again and keeps the text that was read, so saving writes
// the file's own bytes, not a re-serialization.
void JSONDocumentTest::switchKeepsBothForms()
{
    ScopedPreferences preferences;
    // Mixed spacing, a tab, CR LF and trailing blanks: no serializer style would produce these
    // bytes, so a match at the end proves the text was kept and not regenerated.
    const std::string file = "{ \"b\" : 1,\r\n\t\"a\": [ ]  }  \r\n";
    JSONDocument document;
    document.applyRead(contentOf(file));
    QVERIFY(document.mode() == EditorMode::tree);
    // A copy taken before the switches, to compare with the tree at the end.
    const jsoncore::JSONTree tree = *document.content().tree();

    SwitchResult toText = switchMode(document, EditorMode::text);
    QVERIFY(toText.finished);
    QCOMPARE(toText.error, std::nullopt);
    QVERIFY(document.mode() == EditorMode::text);
    QCOMPARE(document.revision(), 2);
    QCOMPARE(textOf(document), file);

    // The text editor comes up and the user only looks.
    PlainTextBuffer buffer(file);
    // The buffer is attached but not marked as edited, so the switch back has no typing to commit.
    // A commit would drop the tree and force a parse.
    document.setTextBuffer(&buffer);

    SwitchResult toTree = switchMode(document, EditorMode::tree);
    QVERIFY(toTree.finished);
    QCOMPARE(toTree.error, std::nullopt);
    QVERIFY(document.mode() == EditorMode::tree);
    QCOMPARE(document.revision(), 3);
    // Leaving text mode also detaches the editor's buffer, so later saves no longer consult it.
    QCOMPARE(document.textBuffer(), nullptr);
    QVERIFY(*document.content().tree() == tree);
    QCOMPARE(savedBytes(document), file);
}

// Both modes are tried with uncommitted typing in the buffer, since a commit is the side effect
// most easily caused by accident.
void JSONDocumentTest::sameModeChangesNothing_data()
{
    QTest::addColumn<bool>("inText");
    QTest::newRow("tree") << false;
    QTest::newRow("text") << true;
}

// Asking for the current mode returns at once, commits nothing and notifies nobody.
void JSONDocumentTest::sameModeChangesNothing()
{
    QFETCH(bool, inText);
    ScopedPreferences preferences;
    if (inText)
        preferences.store.setString(QStringLiteral("initialMode"), QStringLiteral("text"));
    JSONDocument document;
    document.applyRead(contentOf("[1]"));
    const EditorMode mode = inText ? EditorMode::text : EditorMode::tree;
    QVERIFY(document.mode() == mode);
    PlainTextBuffer buffer("[1]");
    document.setTextBuffer(&buffer);
    // In both rows this leaves the buffer ahead of the content, "[1, 2]" against "[1]", and the
    // checks below expect that difference to remain.
    buffer.type(document, "[1, 2]");

    QSignalSpy revisions(&document, &JSONDocument::revisionChanged);
    QSignalSpy modes(&document, &JSONDocument::modeChanged);
    QSignalSpy contents(&document, &JSONDocument::contentChanged);
    bool called = false;
    // The completion runs before setMode() returns, which is why `called` is checked without
    // waiting.
    document.setMode(mode, [&](std::optional<JSONParseError> error) {
        called = true;
        QCOMPARE(error, std::nullopt);
    });
    QVERIFY(called);
    // Runs the event loop briefly, so that a signal sent late from a queued call would still be
    // counted.
    QTest::qWait(20);

    QCOMPARE(revisions.count(), 0);
    QCOMPARE(modes.count(), 0);
    QCOMPARE(contents.count(), 0);
    QCOMPARE(document.revision(), 1);
    QCOMPARE(textOf(document), "[1]");
    QCOMPARE(document.textBuffer(), &buffer);
    QVERIFY(document.isTextBufferEdited());
}

// Text that does not parse: the switch reports the parser's own error and changes nothing but
// the commit of the typed text; the editor stays attached.
void JSONDocumentTest::failedSwitchKeepsTextMode()
{
    ScopedPreferences preferences;
    JSONDocument document;
    // The trailing comma makes this invalid, so the document opens in text mode without a stored
    // preference.
    document.applyRead(contentOf("[1, ]"));
    QVERIFY(document.mode() == EditorMode::text);
    PlainTextBuffer buffer("[1, ]");
    document.setTextBuffer(&buffer);
    // Breaks off inside a literal on the second line, so the expected error line differs from the
    // first line and shows that the typed text was parsed, not the file's.
    const std::string typed = "{\"a\":\n  tru";
    buffer.type(document, typed);

    QSignalSpy revisions(&document, &JSONDocument::revisionChanged);
    QSignalSpy modes(&document, &JSONDocument::modeChanged);
    SwitchResult result = switchMode(document, EditorMode::tree);

    QVERIFY(result.finished);
    QVERIFY(result.error);
    QCOMPARE(*result.error, JSONParser::parse(typed).error());
    QCOMPARE(result.error->line, 2);
    QVERIFY(document.mode() == EditorMode::text);
    // Still the 1 from the read: the commit replaced the text but does not count as a revision.
    QCOMPARE(document.revision(), 1);
    QCOMPARE(revisions.count(), 0);
    QCOMPARE(modes.count(), 0);
    QCOMPARE(textOf(document), typed);
    QVERIFY(!document.content().tree());
    QCOMPARE(document.textBuffer(), &buffer);
    // The commit clears the flag even though the parse then failed, because buffer and content now
    // agree.
    QVERIFY(!document.isTextBufferEdited());
    QCOMPARE(savedBytes(document), typed);
}

// After a tree edit, text mode shows the whole document written anew in the opening style.
void JSONDocumentTest::treeEditShownInDetectedStyle()
{
    ScopedPreferences preferences;
    JSONDocument document;
    document.applyRead(contentOf(fourSpaceFile));
    // Drops the file's text, so the switch has to write the tree anew instead of reusing what was
    // read.
    document.apply(setFirstValue(document, "2"));

    SwitchResult result = switchMode(document, EditorMode::text);
    QVERIFY(result.finished);
    QCOMPARE(result.error, std::nullopt);
    // The one-line "[true]" of the file is spread over three lines: the style's indent survives
    // the edit, but the layout of untouched parts does not.
    QCOMPARE(textOf(document), "{\n    \"a\": 2,\n    \"b\": [\n        true\n    ]\n}\n");
    QCOMPARE(document.currentText(), *textOf(document));
}

// What may change the document while a switch converts on a worker. Each runs on the GUI thread
// after setMode() and before its result is installed.
enum class Interruption {
    // Typed right after setMode() returns, before the event loop has had a chance to deliver a
    // result.
    typing,
    typingWhileWorkerWaits,
    // A save commits the typing, so the content itself changes and not only the buffer.
    saveSnapshot,
    treeEdit,
    reread,
    // Replaces the whole content, which is also what undoing a reformat does.
    reformat
};
Q_DECLARE_METATYPE(Interruption)

void JSONDocumentTest::changeDuringSwitchIsKept_data()
{
    QTest::addColumn<Interruption>("interruption");
    QTest::addColumn<bool>("fromText");

    QTest::newRow("typing before the event loop runs") << Interruption::typing << true;
    QTest::newRow("typing while the conversion waits for a worker")
        << Interruption::typingWhileWorkerWaits << true;
    QTest::newRow("typing committed by a save meanwhile") << Interruption::saveSnapshot << true;
    QTest::newRow("tree edit during a switch to text") << Interruption::treeEdit << false;
    QTest::newRow("file read again during a switch to text") << Interruption::reread << false;
    QTest::newRow("file read again during a switch to tree") << Interruption::reread << true;
    QTest::newRow("reformat (or its undo) during a switch to tree")
        << Interruption::reformat << true;
}

// A conversion computed from the content as it stood must not overwrite what changed since:
// the switch reports JSONParseError::cancelled(), the mode stays, and the change survives.
void JSONDocumentTest::changeDuringSwitchIsKept()
{
    QFETCH(Interruption, interruption);
    QFETCH(bool, fromText);

    ScopedPreferences preferences;
    if (fromText)
        preferences.store.setString(QStringLiteral("initialMode"), QStringLiteral("text"));
    // Large enough that the conversion takes a while on a worker.
    std::string file = "[\n  0";
    for (int i = 0; i < 200'000; ++i)
        file += ",\n  {\"n\": 12345, \"s\": \"abcdef\"}";
    file += "\n]\n";
    JSONDocument document;
    document.applyRead(contentOf(file));
    const EditorMode from = fromText ? EditorMode::text : EditorMode::tree;
    const EditorMode to = fromText ? EditorMode::tree : EditorMode::text;
    QVERIFY(document.mode() == from);
    PlainTextBuffer buffer(file);
    if (fromText) {
        document.setTextBuffer(&buffer);
        // Typed before the switch: committed by it, so the worker has to parse it all.
        buffer.type(document, file + " ");
    }

    const std::string typed = "[\"typed while converting\"]";
    std::optional<std::string> expectedText;
    qint64 expectedRevision = document.revision();
    auto result = std::make_shared<SwitchResult>();
    auto done = [result](std::optional<JSONParseError> error) {
        result->finished = true;
        result->error = std::move(error);
    };
    {
        std::unique_ptr<PoolBlocker> blocker;
        if (interruption == Interruption::typingWhileWorkerWaits)
            blocker = std::make_unique<PoolBlocker>();
        document.setMode(to, done);
        switch (interruption) {
        case Interruption::typing:
            buffer.type(document, typed);
            expectedText = file + " "; // committed by the switch; the new typing is live
            break;
        case Interruption::typingWhileWorkerWaits:
            QTest::qWait(30); // the event loop runs; the conversion cannot start yet
            QVERIFY(!result->finished);
            buffer.type(document, typed);
            expectedText = file + " ";
            break;
        case Interruption::saveSnapshot:
            buffer.type(document, typed);
            QCOMPARE(savedBytes(document), typed);
            expectedText = typed;
            break;
        case Interruption::treeEdit:
            document.apply(setFirstValue(document, "42"));
            expectedText = std::nullopt;
            break;
        case Interruption::reread:
            document.applyRead(contentOf(typed));
            expectedText = typed;
            ++expectedRevision;
            break;
        case Interruption::reformat:
            document.replaceContent(JSONContent(typed), nullptr);
            expectedText = typed;
            ++expectedRevision;
            break;
        }
    }
    const jsoncore::JSONContent before = document.content();
    const EditorMode modeBefore = document.mode();
    QTRY_VERIFY_WITH_TIMEOUT(result->finished, 10'000);

    QVERIFY(result->error);
    QVERIFY(result->error->isCancelled());
    QVERIFY(document.mode() == modeBefore);
    QCOMPARE(document.revision(), expectedRevision);
    QCOMPARE(textOf(document), expectedText);
    // The text typed before the switch is committed when its job ends, dropping the tree.
    const bool typedMeanwhile = interruption == Interruption::typing
        || interruption == Interruption::typingWhileWorkerWaits;
    QCOMPARE(document.content().tree().has_value(), before.tree().has_value() && !typedMeanwhile);
    if (before.tree() && !typedMeanwhile)
        QVERIFY(*document.content().tree() == *before.tree());
    if (typedMeanwhile || interruption == Interruption::saveSnapshot) {
        QCOMPARE(document.textBuffer(), &buffer);
        QCOMPARE(document.currentText(), typed);
        QCOMPARE(savedBytes(document), typed);
    }
    if (interruption == Interruption::treeEdit)
        QVERIFY(savedBytes(document).starts_with("[\n  42,\n  {\n    \"n\": 12345,\n"));
}

// The window may close while a conversion runs: its result is dropped, nothing runs on the
// destroyed document.
void JSONDocumentTest::documentGoneDuringSwitch()
{
    ScopedPreferences preferences;
    bool called = false;
    {
        PoolBlocker blocker;
        JSONDocument document;
        document.applyRead(contentOf("[1, 2, 3]"));
        document.setMode(EditorMode::text, [&](std::optional<JSONParseError>) { called = true; });
    }
    corvid::backgroundPool()->waitForDone(10'000);
    QTest::qWait(20);
    QVERIFY(!called);
}

// Each row has something that writing the tree anew would alter or could not produce, so equal
// bytes mean the original text was saved.
void JSONDocumentTest::savedBytesUnedited_data()
{
    QTest::addColumn<std::string>("bytes");

    // The compact style writes no line feed at the end, so this one survives only as part of the
    // kept text.
    QTest::newRow("compact with line feed, detected compact") << std::string("{\"a\":1}\n");
    QTest::newRow("byte order mark") << std::string("\xEF\xBB\xBF{\"a\": 1}");
    QTest::newRow("CR LF and trailing whitespace") << std::string("[\r\n  1,\r\n  2\r\n]  \t\r\n");
    QTest::newRow("four spaces, unsorted") << fourSpaceFile;
    // A decoded and rewritten string would lose the spelling of these escapes.
    QTest::newRow("escapes kept as written") << std::string("[\"\\u00e9\", \"\\/\", 1.50E+2]");
    QTest::newRow("invalid JSON") << std::string("{\"a\": 1,,}");
    QTest::newRow("empty file") << std::string();
}

// Viewing never changes what is saved: not at opening, not after switching to text and back.
void JSONDocumentTest::savedBytesUnedited()
{
    QFETCH(std::string, bytes);
    ScopedPreferences preferences;
    JSONDocument document;
    document.applyRead(contentOf(bytes));
    QCOMPARE(savedBytes(document), bytes);

    PlainTextBuffer buffer(bytes);
    const EditorMode opened = document.mode();
    const EditorMode other = opened == EditorMode::tree ? EditorMode::text : EditorMode::tree;
    // Rows that parse open as a tree and switch to text. The invalid and empty rows open as text,
    // so this switch fails and leaves them there.
    SwitchResult there = switchMode(document, other);
    QVERIFY(there.finished);
    if (!there.error) {
        // Attaches an editor with the same text, as when the user only looks. It is not marked as
        // edited, so the save and the switch back have nothing to commit.
        if (document.mode() == EditorMode::text)
            document.setTextBuffer(&buffer);
        QCOMPARE(savedBytes(document), bytes);
        SwitchResult back = switchMode(document, opened);
        QVERIFY(back.finished);
        QCOMPARE(back.error, std::nullopt);
    }
    // Reached in text mode by the rows whose switch failed: they too get an unedited editor before
    // the last save.
    if (document.mode() == EditorMode::text)
        document.setTextBuffer(&buffer);
    QCOMPARE(savedBytes(document), bytes);
}

void JSONDocumentTest::savedBytesTyped_data()
{
    QTest::addColumn<std::string>("typed");

    QTest::newRow("invalid") << std::string("{\"a\": [1,");
    QTest::newRow("CR LF, BOM, trailing blanks") << std::string("\xEF\xBB\xBF[1,\r\n2]\r\n   ");
    // An empty buffer is a real edit and must be saved as an empty file, not taken as a reason to
    // write the earlier content.
    QTest::newRow("emptied") << std::string();
    // U+2028 separates lines in text layout but is an ordinary character in a JSON string. The
    // other value is a character of four UTF-8 bytes.
    QTest::newRow("non-ASCII, U+2028 inside a string")
        << std::string("{\"ñ\": \"a\xE2\x80\xA8z\", \"e\": \"\xF0\x9F\x98\x80\"}");
}

// Typing in text mode and saving writes the buffer exactly, valid or not; the buffer stays.
void JSONDocumentTest::savedBytesTyped()
{
    QFETCH(std::string, typed);
    ScopedPreferences preferences;
    JSONDocument document;
    document.applyRead(contentOf(fourSpaceFile));
    SwitchResult result = switchMode(document, EditorMode::text);
    QVERIFY(result.finished);
    PlainTextBuffer buffer(fourSpaceFile);
    document.setTextBuffer(&buffer);
    buffer.type(document, typed);
    QSignalSpy revisions(&document, &JSONDocument::revisionChanged);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("typed.json"));

    QCOMPARE(savedFile(document, path), typed);
    QCOMPARE(buffer.reads->onGuiThread.load(), 0);
    QCOMPARE(textOf(document), typed);
    QVERIFY(!document.content().tree());
    QVERIFY(!document.content().parseError());
    QVERIFY(document.content().style() == JSONStyle::pretty(JSONStyle::Indent::fourSpaces, false));
    QVERIFY(!document.isTextBufferEdited());
    QCOMPARE(document.textBuffer(), &buffer);
    QCOMPARE(revisions.count(), 0);

    // Nothing typed since: a second save commits nothing and writes the same.
    QSignalSpy contents(&document, &JSONDocument::contentChanged);
    QVERIFY(QFile::remove(path));
    QCOMPARE(savedFile(document, path), typed);
    QCOMPARE(contents.count(), 0);
}

void JSONDocumentTest::cancelledSaveWritesNothing_data()
{
    QTest::addColumn<bool>("typed"); // else a tree edited in tree mode, its text dropped
    QTest::newRow("typed text") << true;
    QTest::newRow("edited tree") << false;
}

// "Cancelar" before the worker reached the file: the file keeps its bytes, the document its
// content and its typed text; left to run, the same task sees the tree written out.
void JSONDocumentTest::cancelledSaveWritesNothing()
{
    QFETCH(bool, typed);
    // Opened as "[0]": typed into in text mode, or edited in tree mode.
    TypedDocument opened("[1, 2]");
    JSONDocument &document = opened.document;
    if (!typed) {
        QVERIFY(switchMode(document, EditorMode::tree).finished);
        document.apply(setFirstValue(document, "5"));
    }
    const std::optional<std::string> text = textOf(document);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("kept.json"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\"old\"");
    }

    auto result = std::make_shared<std::optional<std::expected<void, FileError>>>();
    const auto task = LongTask::make(QStringLiteral("Guardando…"));
    {
        PoolBlocker blocker;
        document.save(
            path, [result](std::expected<void, FileError> saved) { *result = saved; }, task);
        task->cancel();
    }
    QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), 10'000);
    QVERIFY(!**result);
    QVERIFY((*result)->error().cancelled);
    QCOMPARE(fileBytes(path), std::string("\"old\""));
    QCOMPARE(textOf(document), text);
    if (typed)
        QVERIFY(document.isTextBufferEdited());

    const auto finished = LongTask::make(QStringLiteral("Guardando…"));
    result->reset();
    document.save(
        path, [result](std::expected<void, FileError> saved) { *result = saved; }, finished);
    QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), 10'000);
    QVERIFY(**result);
    QCOMPARE(fileBytes(path), typed ? std::string("[1, 2]") : std::string("[5,2]"));
    if (!typed) {
        QCOMPARE(finished->fraction(), std::optional<double>(1.0));
        QCOMPARE(textOf(document), std::nullopt); // the written text is not kept, as before
    }
}

void JSONDocumentTest::changeDuringSaveIsKept_data()
{
    QTest::addColumn<bool>("reread");
    QTest::newRow("typing while the save waits for a worker") << false;
    QTest::newRow("file read again meanwhile") << true;
}

// A save writes the text as it was when it started. Its commit never overwrites what came
// since: typing stays to be committed (and saved) next, a content read again stays.
void JSONDocumentTest::changeDuringSaveIsKept()
{
    QFETCH(bool, reread);
    TypedDocument typed("[1]");
    JSONDocument &document = typed.document;
    PlainTextBuffer &buffer = typed.buffer;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("saved.json"));

    auto result = std::make_shared<std::optional<std::expected<void, FileError>>>();
    {
        PoolBlocker blocker;
        startSave(document, path, result);
        QTest::qWait(20); // the event loop runs; the write cannot start yet
        QVERIFY(!result->has_value());
        if (reread)
            document.applyRead(contentOf(R"(["read again"])"));
        else
            buffer.type(document, "[1, 2]");
    }
    QTRY_VERIFY_WITH_TIMEOUT(result->has_value(), 10'000);
    QVERIFY(**result);
    QCOMPARE(fileBytes(path), std::string("[1]"));

    if (reread) {
        QCOMPARE(textOf(document), std::string(R"(["read again"])"));
        QCOMPARE(document.textBuffer(), nullptr);
        return;
    }
    // The save's text is committed; the later typing is still the buffer's, edited.
    QCOMPARE(textOf(document), std::string("[1]"));
    QVERIFY(document.isTextBufferEdited());
    QCOMPARE(buffer.contents(), std::string("[1, 2]"));
    QCOMPARE(savedFile(document, path), std::string("[1, 2]"));
    QVERIFY(!document.isTextBufferEdited());
    QCOMPARE(buffer.reads->onGuiThread.load(), 0);
}

void JSONDocumentTest::typedTextReadOnWorkersOnly_data()
{
    QTest::addColumn<QString>("job");
    QTest::newRow("save") << "save";
    QTest::newRow("switch to tree") << "switch";
    QTest::newRow("failed switch to tree") << "failed switch";
    QTest::newRow("validation") << "validation";
}

// The GUI thread only takes the typed text's image; each job reads it on its worker.
void JSONDocumentTest::typedTextReadOnWorkersOnly()
{
    QFETCH(QString, job);
    TypedDocument typed(job == QLatin1String("failed switch") ? "[1, 2" : "[1, 2]");
    JSONDocument &document = typed.document;
    const PlainTextBuffer &buffer = typed.buffer;
    QTemporaryDir folder;

    if (job == QLatin1String("save")) {
        QCOMPARE(savedFile(document, folder.filePath(QStringLiteral("a.json"))), "[1, 2]");
    } else if (job == QLatin1String("validation")) {
        TextValidator validator;
        validator.validate(std::chrono::milliseconds(0), [&] { return document.currentImage(); });
        QTRY_COMPARE_WITH_TIMEOUT(validator.state(), TextValidator::State::valid(3), 10'000);
    } else {
        const SwitchResult result = switchMode(document, EditorMode::tree);
        QVERIFY(result.finished);
        QCOMPARE(result.error.has_value(), job == QLatin1String("failed switch"));
    }
    QVERIFY(buffer.reads->all.load() > 0);
    QCOMPARE(buffer.reads->onGuiThread.load(), 0);
}

void JSONDocumentTest::savedBytesAfterTreeEdit_data()
{
    QTest::addColumn<std::string>("bytes");
    QTest::addColumn<std::string>("saved");

    // Empty bytes here mark a document that was not read at all, rather than an empty file. It has
    // only a tree, which is written in the default style with a line feed at the end.
    QTest::newRow("new document") << std::string() << std::string("{}\n");
    QTest::newRow("four spaces") << fourSpaceFile
                                 << std::string("{\n    \"a\": 9,\n    \"b\": [\n        true\n"
                                                "    ]\n}\n");
    // The edit goes to the first member by position, which is "b", and the keys keep their order.
    // The source has no final line feed; the pretty style adds one.
    QTest::newRow("tab") << std::string("{\n\t\"b\": 1,\n\t\"a\": 2\n}")
                         << std::string("{\n\t\"b\": 9,\n\t\"a\": 2\n}\n");
    // The mark belonged to the text, which the edit dropped, and the compact style ends without a
    // line feed.
    QTest::newRow("compact, BOM dropped")
        << std::string("\xEF\xBB\xBF{\"a\":1,\"b\":[]}") << std::string("{\"a\":9,\"b\":[]}");
}

// After a tree edit the tree is written anew in the style detected at opening.
void JSONDocumentTest::savedBytesAfterTreeEdit()
{
    QFETCH(std::string, bytes);
    QFETCH(std::string, saved);
    ScopedPreferences preferences;
    JSONDocument document;
    // A new document skips the edit as well, because its root "{}" has no first child for
    // setFirstValue() to change.
    if (!bytes.empty()) {
        document.applyRead(contentOf(bytes));
        document.apply(setFirstValue(document, "9"));
    }
    QCOMPARE(savedBytes(document), saved);
}

void JSONDocumentTest::outOfMemoryReadingTheTypedText_data()
{
    QTest::addColumn<QString>("job");
    QTest::newRow("save") << "save";
    QTest::newRow("switch to tree") << "switch";
    QTest::newRow("validation") << "validation";
}

// The worker cannot get the typed text's bytes: the save says so, the switch changes nothing,
// the validation gives no verdict; the typing stays, and nothing reaches the GUI thread thrown.
void JSONDocumentTest::outOfMemoryReadingTheTypedText()
{
    QFETCH(QString, job);
    TypedDocument typed("[1, 2]");
    JSONDocument &document = typed.document;
    typed.buffer.reads->outOfMemory = true;
    QTemporaryDir folder;

    if (job == QLatin1String("save")) {
        QCOMPARE(savedFile(document, folder.filePath(QStringLiteral("a.json"))),
            "(failed: No hay memoria suficiente para guardar «\u2068a.json\u2069».)");
    } else if (job == QLatin1String("validation")) {
        TextValidator validator;
        validator.validate(std::chrono::milliseconds(0), [&] { return imageOf("[1]"); });
        QTRY_COMPARE_WITH_TIMEOUT(validator.state(), TextValidator::State::valid(2), 10'000);
        QSignalSpy checked(&validator, &TextValidator::checked);
        validator.validate(std::chrono::milliseconds(0), [&] { return document.currentImage(); });
        QVERIFY(checked.wait(10'000));
        QCOMPARE(validator.state(), TextValidator::State::idle());
    } else {
        const SwitchResult result = switchMode(document, EditorMode::tree);
        QVERIFY(result.finished);
        QVERIFY(result.error && result.error->isCancelled());
        QVERIFY(document.mode() == EditorMode::text);
    }
    QVERIFY(document.isTextBufferEdited());
    QCOMPARE(document.textBuffer(), &typed.buffer);
    QCOMPARE(typed.buffer.contents(), std::string("[1, 2]"));
    QCOMPARE(textOf(document), std::string("[0]"));
}

// The place a switch carries: the node at a typed text's offset, the offset of a node in the
// text the switch writes or keeps, and nothing for a switch that fails.
void JSONDocumentTest::switchCarriesThePlace()
{
    ScopedPreferences preferences;
    using Place = JSONDocument::Place;
    struct Switched
    {
        bool finished = false;
        std::optional<JSONParseError> error;
        Place place;
    };
    const auto carry = [](JSONDocument &document, EditorMode mode, Place from) {
        auto result = std::make_shared<Switched>();
        document.setMode(mode, from, [result](std::optional<JSONParseError> error, Place place) {
            *result = {true, std::move(error), place};
        });
        (void)QTest::qWaitFor([&] { return result->finished; }, 10'000);
        return *result;
    };
    JSONDocument document;
    document.applyRead(contentOf("[]"));
    if (document.mode() == EditorMode::tree)
        QVERIFY(switchMode(document, EditorMode::text).finished);
    PlainTextBuffer buffer("[]");
    document.setTextBuffer(&buffer);

    // Typed text to tree: the innermost node at the offset.
    const std::string typed = R"({"a": 1, "b": [true, {"c": null}], "b": 2})";
    buffer.type(document, typed);
    Switched toTree = carry(document, EditorMode::tree, {.offset = typed.find("null"), .node = {}});
    QVERIFY(toTree.finished && !toTree.error && toTree.place.node);
    const auto &tree = *document.content().tree();
    QCOMPARE(tree.path(*toTree.place.node), std::string("$.b[1].c"));

    // Back to text, the text kept: the caller finds the node in it.
    const jsoncore::NodeID secondB = tree.children(tree.root())[2];
    Switched kept = carry(document, EditorMode::text, {.offset = {}, .node = secondB});
    QVERIFY(kept.finished && !kept.error);
    QCOMPARE(kept.place.offset, std::nullopt);

    // After a tree edit the switch writes the text, and says where the node went.
    QVERIFY(switchMode(document, EditorMode::tree).finished);
    const auto &edited = *document.content().tree();
    const jsoncore::NodeID b = edited.children(edited.root())[2];
    document.apply(setFirstValue(document, "1000"));
    Switched written = carry(document, EditorMode::text, {.offset = {}, .node = b});
    QVERIFY(written.finished && !written.error && written.place.offset);
    QCOMPARE(textOf(document)->substr(*written.place.offset, 5), std::string_view("\"b\":2"));

    // A text that does not parse: the error, no place.
    document.setTextBuffer(&buffer);
    buffer.type(document, "[1, ");
    Switched failed = carry(document, EditorMode::tree, {.offset = 2, .node = {}});
    QVERIFY(failed.finished && failed.error);
    QCOMPARE(failed.place.node, std::nullopt);
}

// Runs the tests under a QCoreApplication, so they need no display but still have the event loop
// that the waits for a switch depend on.
QTEST_GUILESS_MAIN(JSONDocumentTest)
#include "JSONDocumentTest.moc"
