// The document's in-place changes: tree edits (apply, editTree) and the whole-content
// replacement of a reformat with its "Formato" undo step.

#include "document/JSONDocument.h"

#include <jsoncore/JSONParser.h>

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUndoStack>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DocumentTestSupport.h"

using namespace corvid;
using namespace corvid::test;
using jsoncore::JSONContent;
using jsoncore::JSONStyle;
using jsoncore::JSONTree;
using jsoncore::NodeKind;
using jsoncore::TreeEdit;

namespace {

std::optional<std::string> textOf(const JSONDocument &document)
{
    if (auto text = document.content().text())
        return std::string(*text);
    return std::nullopt;
}

// A document as a text editor shows it: opened in text mode with the editor attached.
struct TextModeDocument
{
    explicit TextModeDocument(const std::string &file) : buffer(file)
    {
        preferences.store.setString(QStringLiteral("initialMode"), QStringLiteral("text"));
        document.applyRead(contentOf(file));
        document.setTextBuffer(&buffer);
    }

    ScopedPreferences preferences;
    JSONDocument document;
    PlainTextBuffer buffer;
};

} // namespace

class DocumentEditingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void applyEmptyListDropsText();
    void applyThenInverse();
    void editTree_data();
    void editTree();
    void replaceContentAndBuffer_data();
    void replaceContentAndBuffer();
    void formatUndoRedoAlternate();
    void formatUndoAfterTyping();
    void replaceWithoutUndoStack();
    void undoAfterDocumentGone();
};

// A test that forgot its memory store must not read the user's own preferences.
void DocumentEditingTest::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
}

// The text no longer describes the tree once apply() ran, even for no edits; nothing but the
// content changes, and it changes as one notification.
void DocumentEditingTest::applyEmptyListDropsText()
{
    ScopedPreferences preferences;
    JSONDocument document;
    document.applyRead(contentOf("{\"a\": 1}"));
    const JSONTree tree = *document.content().tree();
    QSignalSpy contents(&document, &JSONDocument::contentChanged);
    QSignalSpy revisions(&document, &JSONDocument::revisionChanged);
    QSignalSpy modes(&document, &JSONDocument::modeChanged);

    QVERIFY(document.apply({}).empty());

    QCOMPARE(textOf(document), std::nullopt);
    QVERIFY(*document.content().tree() == tree);
    QCOMPARE(contents.count(), 1);
    QCOMPARE(revisions.count(), 0);
    QCOMPARE(modes.count(), 0);
    QCOMPARE(document.revision(), 1);
}

// Edits and their inverse give back an equal tree, but the file's own layout is gone: the save
// writes the tree in the content's style.
void DocumentEditingTest::applyThenInverse()
{
    ScopedPreferences preferences;
    JSONDocument document;
    const std::string file = "{\"b\":  [1,2],\n\"a\": \"x\"}";
    document.applyRead(contentOf(file));
    const JSONTree original = *document.content().tree();
    const auto &tree = *document.content().tree();
    const jsoncore::NodeID b = tree.children(tree.root())[0];
    const jsoncore::NodeID a = tree.children(tree.root())[1];

    const std::vector<TreeEdit> edits {TreeEdit::setKey(a, "c"),
        TreeEdit::setValue(a, NodeKind::null, "null"), TreeEdit::remove(b)};
    const std::vector<TreeEdit> inverse = document.apply(edits);
    QCOMPARE(savedBytes(document), "{\n  \"c\": null\n}\n");

    QCOMPARE(document.apply(inverse), edits);
    QVERIFY(*document.content().tree() == original);
    QCOMPARE(textOf(document), std::nullopt);
    QCOMPARE(savedBytes(document), "{\n  \"b\": [\n    1,\n    2\n  ],\n  \"a\": \"x\"\n}\n");
}

void DocumentEditingTest::editTree_data()
{
    QTest::addColumn<bool>("changes");
    QTest::newRow("operation applied") << true;
    QTest::newRow("operation refused") << false;
}

// The in-place path: the text goes only when the mutation reports a change; either way it is
// one content notification and the revision stays.
void DocumentEditingTest::editTree()
{
    QFETCH(bool, changes);
    ScopedPreferences preferences;
    JSONDocument document;
    const std::string file = "[1, 2]";
    document.applyRead(contentOf(file));
    QSignalSpy contents(&document, &JSONDocument::contentChanged);

    const bool reported = document.editTree([&](JSONTree &tree) {
        if (!changes) {
            // A refusal may leave a detached node behind; the tree is kept as it is.
            tree.append(NodeKind::string, {}, "unused");
            return false;
        }
        auto change = tree.changeForDelete(tree.children(tree.root())[0]);
        tree.apply(change->edits);
        return true;
    });

    QCOMPARE(reported, changes);
    QCOMPARE(contents.count(), 1);
    QCOMPARE(document.revision(), 1);
    QCOMPARE(savedBytes(document), changes ? std::string("[2]") : file);
}

void DocumentEditingTest::replaceContentAndBuffer_data()
{
    QTest::addColumn<bool>("textMode");
    QTest::addColumn<bool>("newHasText");
    QTest::addColumn<bool>("bufferReplaced");

    QTest::newRow("text mode, new text") << true << true << true;
    QTest::newRow("text mode, new content without text") << true << false << false;
    QTest::newRow("tree mode leaves the buffer alone") << false << true << false;
}

// A replacement bumps the revision once; the editor's buffer follows only in text mode, and
// only when the new content has a text to show.
void DocumentEditingTest::replaceContentAndBuffer()
{
    QFETCH(bool, textMode);
    QFETCH(bool, newHasText);
    QFETCH(bool, bufferReplaced);

    ScopedPreferences preferences;
    if (textMode)
        preferences.store.setString(QStringLiteral("initialMode"), QStringLiteral("text"));
    JSONDocument document;
    document.applyRead(contentOf("[1,2]"));
    PlainTextBuffer buffer("[1,2]");
    document.setTextBuffer(&buffer);
    buffer.type(document, "[1,2,3]");
    QSignalSpy revisions(&document, &JSONDocument::revisionChanged);
    QSignalSpy contents(&document, &JSONDocument::contentChanged);

    JSONContent replacement = *JSONContent("[1,2,3]").reformatted(JSONStyle());
    if (!newHasText)
        replacement.editTree([](JSONTree &) { return true; });
    document.replaceContent(replacement, nullptr);

    QCOMPARE(revisions.count(), 1);
    QCOMPARE(document.revision(), 2);
    QCOMPARE(contents.count(), 1);
    QCOMPARE(textOf(document),
        newHasText ? std::optional<std::string>("[\n  1,\n  2,\n  3\n]\n") : std::nullopt);
    QCOMPARE(buffer.contents(), bufferReplaced ? "[\n  1,\n  2,\n  3\n]\n" : "[1,2,3]");
    QCOMPARE(buffer.replacements, bufferReplaced ? 1 : 0);
    QCOMPARE(document.isTextBufferEdited(), !bufferReplaced);
}

// Undo and redo of a reformat swap the two contents for as long as the user likes, each step a
// revision, the buffer following, and both commands named "Formato".
void DocumentEditingTest::formatUndoRedoAlternate()
{
    const std::string file = "{\"b\":1,\"a\":[true,null]}";
    TextModeDocument f(file);
    JSONDocument &document = f.document;
    QUndoStack undo;
    QSignalSpy revisions(&document, &JSONDocument::revisionChanged);

    document.commitTextBuffer();
    const JSONContent formatted
        = *document.content().reformatted(JSONStyle::pretty(JSONStyle::Indent::tab, true));
    const std::string pretty = "{\n\t\"a\": [\n\t\ttrue,\n\t\tnull\n\t],\n\t\"b\": 1\n}\n";
    document.replaceContent(formatted, &undo);

    // Pushing registers the step without replacing a second time.
    QCOMPARE(revisions.count(), 1);
    QCOMPARE(undo.count(), 1);
    QCOMPARE(undo.undoText(), QStringLiteral("Formato"));
    QVERIFY(!undo.canRedo());
    QCOMPARE(textOf(document), pretty);
    QCOMPARE(f.buffer.contents(), pretty);

    qint64 revision = document.revision();
    for (int round = 0; round < 4; ++round) {
        undo.undo();
        QCOMPARE(document.revision(), ++revision);
        QCOMPARE(textOf(document), file);
        QCOMPARE(f.buffer.contents(), file);
        QVERIFY(!document.isTextBufferEdited());
        QVERIFY(!undo.canUndo());
        QCOMPARE(undo.redoText(), QStringLiteral("Formato"));
        QVERIFY(document.content().style() == JSONStyle::compact());

        undo.redo();
        QCOMPARE(document.revision(), ++revision);
        QCOMPARE(textOf(document), pretty);
        QCOMPARE(f.buffer.contents(), pretty);
        QVERIFY(!undo.canRedo());
        QCOMPARE(undo.undoText(), QStringLiteral("Formato"));
        QVERIFY(document.content().style() == JSONStyle::pretty(JSONStyle::Indent::tab, true));
    }
    QCOMPARE(undo.count(), 1);
    QCOMPARE(revisions.count(), 9);
    QCOMPARE(savedBytes(document), pretty);
}

// Typing committed before the reformat (as the editor model does) is what undo brings back.
void DocumentEditingTest::formatUndoAfterTyping()
{
    TextModeDocument f("[1]");
    JSONDocument &document = f.document;
    QUndoStack undo;
    const std::string typed = "[1,   2]";
    f.buffer.type(document, typed);
    document.commitTextBuffer();
    document.replaceContent(*document.content().reformatted(JSONStyle::compact()), &undo);
    QCOMPARE(f.buffer.contents(), "[1,2]");

    undo.undo();
    QCOMPARE(f.buffer.contents(), typed);
    QCOMPARE(savedBytes(document), typed);
}

void DocumentEditingTest::replaceWithoutUndoStack()
{
    TextModeDocument f("[1]");
    QUndoStack undo;
    f.document.replaceContent(JSONContent("[2]"), nullptr);
    QCOMPARE(f.buffer.contents(), "[2]");
    QCOMPARE(f.document.revision(), 2);
    QCOMPARE(undo.count(), 0);
}

// The window's stack may outlive its document for a moment as the window closes.
void DocumentEditingTest::undoAfterDocumentGone()
{
    QUndoStack undo;
    {
        TextModeDocument f("[1]");
        f.document.replaceContent(JSONContent("[2]"), &undo);
    }
    undo.undo();
    undo.redo();
    QCOMPARE(undo.count(), 1);
}

QTEST_GUILESS_MAIN(DocumentEditingTest)
#include "DocumentEditingTest.moc"
