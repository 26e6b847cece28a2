// The user's place kept across a mode switch: text to tree selects and shows the innermost node
// whose text holds the caret; tree to text puts the caret where the selected node's text begins
// and shows it. Keys, elements, nesting, duplicate keys, a caret between values, typed text and
// tree edits, a text kept from the file and a text the switch writes.

#include "document/JSONDocument.h"
#include "shell/EditorModel.h"
#include "shell/EditorView.h"
#include "tree/TreeEditor.h"

#include <jsoncore/TextPlace.h>

#include <QAbstractItemView>
#include <QScrollBar>
#include <QStandardPaths>
#include <QUndoStack>

#include <memory>

#include "ShellTestSupport.h"

using namespace corvid;
using namespace corvid::test;
using jsoncore::TextPlace;
using Path = TextPlace::Path;

Q_DECLARE_METATYPE(Path)

namespace {

struct Window
{
    explicit Window(const std::string &text)
    {
        document.applyRead(contentOf(text));
        view = std::make_unique<EditorView>(document, &undo);
        view->resize(700, 500);
        view->show();
    }
    EditorModel &model() const { return view->model(); }

    // Switches and waits until the switch is done and, in text mode, the text is there.
    bool switchTo(EditorMode mode)
    {
        model().setMode(mode);
        return QTest::qWaitFor([&] {
            return !model().isBusy() && document.mode() == mode
                && (mode == EditorMode::tree
                    || (view->textView() && !view->textView()->isLoading()));
        });
    }
    // The selected node's path in the document's tree.
    Path selectedPath() const
    {
        const auto selected = model().tree().selection();
        const auto &tree = document.content().tree();
        return selected && tree ? TextPlace::pathOf(*tree, *selected) : Path {-1};
    }
    void select(const Path &path)
    {
        model().tree().revealAndSelect(TextPlace::nodeAt(*document.content().tree(), path));
    }

    ScopedPreferences preferences;
    QUndoStack undo;
    JSONDocument document;
    std::unique_ptr<EditorView> view;
};

// `marked` with its one '|' taken out, and where it was.
std::pair<std::string, std::size_t> unmark(const std::string &marked)
{
    const std::size_t at = marked.find('|');
    return {marked.substr(0, at) + marked.substr(at + 1), at};
}

const std::string members = "{\n  \"name\": \"Ana\",\n  \"tags\": [\"a\", [\"b\", \"c\"]],\n"
                            "  \"k\": 1,\n  \"k\": {\"inner\": null}\n}\n";

// A document long enough to scroll in either mode: the place is far below the first screen.
std::string longDocument()
{
    std::string text = "[\n";
    for (int i = 0; i < 3000; ++i)
        text += "  {\"id\": " + std::to_string(i) + ", \"name\": \"item " + std::to_string(i)
            + "\"},\n";
    return text + "  {\"last\": true}\n]\n";
}

} // namespace

class EditorModelPlaceTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void textToTreeSelectsTheNodeAtTheCaret_data();
    void textToTreeSelectsTheNodeAtTheCaret();
    void textToTreeAfterTyping();
    void textToTreeShowsTheSelectedRow();
    void treeToTextPutsTheCaretAtTheNode_data();
    void treeToTextPutsTheCaretAtTheNode();
    void treeToTextShowsTheCaret();
    void rootSelectedLeavesTheCaretAtTheTop();
};

void EditorModelPlaceTest::textToTreeSelectsTheNodeAtTheCaret_data()
{
    QTest::addColumn<QString>("marked");
    QTest::addColumn<Path>("expected");
    const auto row = [](const char *name, std::string_view marked, Path expected) {
        // The marked piece replaces its unmarked self in the document.
        std::string unmarked(marked);
        unmarked.erase(unmarked.find('|'), 1);
        std::string text = members;
        text.replace(text.find(unmarked), unmarked.size(), marked);
        QTest::newRow(name) << QString::fromStdString(text) << expected;
    };
    row("in a key", "\"na|me\"", {0});
    row("at a key's quote", "|\"name\"", {0});
    row("between key and value", "\"name\":| \"Ana\"", {0});
    row("in a value", "\"A|na\"", {0});
    row("just after a value", "\"Ana\"|,", {0});
    row("an element", "[\"a\"|, [", {1, 0});
    row("a nested element", "\"|c\"", {1, 1, 1});
    row("a nested array's end", "\"c\"]|]", {1, 1});
    row("the second of two equal keys", "\"k\": {\"in|ner\"", {3, 0});
    row("the first of two equal keys", "\"k\": |1", {2});
    row("whitespace between members", "\n | \"k\": 1", {});
    row("whitespace inside an array", "[\"a\",| [", {1});
    row("just before an element", "[\"a\", |[", {1, 1});
    row("before the root", "|{\n  \"name\"", {});
}

void EditorModelPlaceTest::textToTreeSelectsTheNodeAtTheCaret()
{
    QFETCH(QString, marked);
    QFETCH(Path, expected);
    const auto [text, offset] = unmark(marked.toStdString());
    Window window(text);
    QVERIFY(window.switchTo(EditorMode::text));
    window.model().setGoTo(TextLocation {.offset = offset});
    QCOMPARE(window.view->textView()->caretOffset(), offset);
    QVERIFY(window.switchTo(EditorMode::tree));
    QTRY_COMPARE(window.selectedPath(), expected);
}

void EditorModelPlaceTest::textToTreeAfterTyping()
{
    // Typed text moves everything after it: the place is found in the text as it stands.
    Window window(members);
    QVERIFY(window.switchTo(EditorMode::text));
    JSONTextView *text = textEdit(*window.view);
    text->setSelection(2, 2); // after "{\n"
    typeText(text, QStringLiteral("\"new\": [1, 2, 3],"));
    // Then the caret goes into the second "k"'s inner member.
    const std::size_t inner = text->text().text(0, text->text().size()).find("inner");
    window.model().setGoTo(TextLocation {.offset = inner});
    QVERIFY(window.switchTo(EditorMode::tree));
    QTRY_COMPARE(window.selectedPath(), (Path {4, 0}));
    const auto &tree = *window.document.content().tree();
    QCOMPARE(tree.path(*window.model().tree().selection()), std::string("$.k.inner"));

    // And typed right before the switch, with the caret after what was typed.
    QVERIFY(window.switchTo(EditorMode::text));
    text = textEdit(*window.view);
    const std::size_t one = text->text().text(0, text->text().size()).find("1, 2");
    text->setSelection(one + 1, one + 1);
    typeText(text, QStringLiteral("0"));
    QVERIFY(window.switchTo(EditorMode::tree));
    QTRY_COMPARE(window.selectedPath(), (Path {0, 0}));
    QCOMPARE(window.document.content().tree()->scalar(*window.model().tree().selection()),
        std::string_view("10"));
}

void EditorModelPlaceTest::textToTreeShowsTheSelectedRow()
{
    const std::string text = longDocument();
    Window window(text);
    QVERIFY(window.switchTo(EditorMode::text));
    window.model().setGoTo(TextLocation {.offset = text.find("item 2500")});
    QVERIFY(window.switchTo(EditorMode::tree));
    QTRY_COMPARE(window.selectedPath(), (Path {2500, 1}));
    auto *rows = qobject_cast<QAbstractItemView *>(window.view->documentArea());
    QVERIFY(rows);
    QTRY_VERIFY(rows->currentIndex().isValid()
        && rows->viewport()->rect().contains(rows->visualRect(rows->currentIndex())));
    QVERIFY(rows->verticalScrollBar()->value() > 0);
}

void EditorModelPlaceTest::treeToTextPutsTheCaretAtTheNode_data()
{
    QTest::addColumn<Path>("selected");
    QTest::addColumn<QString>("startsWith");
    QTest::addColumn<bool>("edited");
    for (const bool edited : {false, true}) {
        // Kept from the file, the text is searched after the switch; after a tree edit the
        // switch writes the text and the serializer reports the place.
        const char *how = edited ? "written" : "kept";
        const auto row = [&](const char *name, Path path, const char *start) {
            QTest::addRow("%s, %s", name, how) << path << QString::fromUtf8(start) << edited;
        };
        row("a member, at its key", {0}, "\"name\": \"Ana");
        row("an element", {1, 0}, "\"a\"");
        row("a nested element", {1, 1, 1}, "\"c\"");
        row("a member holding an array", {1}, "\"tags\": [");
        row("the second of two equal keys", {3}, "\"k\": {");
        row("the first of two equal keys", {2}, "\"k\": 1");
        row("a member of the second", {3, 0}, "\"inner\"");
    }
}

void EditorModelPlaceTest::treeToTextPutsTheCaretAtTheNode()
{
    QFETCH(Path, selected);
    QFETCH(QString, startsWith);
    QFETCH(bool, edited);
    Window window(members);
    QVERIFY(window.switchTo(EditorMode::tree));
    QTRY_VERIFY(window.model().tree().selection().has_value());
    if (edited) {
        // An edit before the node: the text written anew holds it elsewhere.
        window.select({0});
        const TreeEditor::Editing field {
            *window.model().tree().selection(), TreeEditor::Field::value};
        window.model().tree().setEditing(field);
        window.model().tree().commit(QStringLiteral("Ana María"), field);
        QVERIFY(!window.document.content().text());
    }
    window.select(selected);
    QCOMPARE(window.selectedPath(), selected);
    QVERIFY(window.switchTo(EditorMode::text));
    JSONTextView *text = textEdit(*window.view);
    const std::string start = startsWith.toStdString();
    QTRY_COMPARE(text->text().text(text->caretOffset(), start.size()), start);
    // Back to the tree from there: the same node.
    QVERIFY(window.switchTo(EditorMode::tree));
    QTRY_COMPARE(window.selectedPath(), selected);
}

void EditorModelPlaceTest::treeToTextShowsTheCaret()
{
    const std::string text = longDocument();
    for (const bool edited : {false, true}) {
        Window window(text);
        QVERIFY(window.switchTo(EditorMode::tree));
        QTRY_VERIFY(window.model().tree().selection().has_value());
        if (edited)
            window.document.editTree([](jsoncore::JSONTree &) { return true; });
        window.select({2800, 1});
        QVERIFY(window.switchTo(EditorMode::text));
        JSONTextView *view = textEdit(*window.view);
        QTRY_COMPARE(
            view->text().text(view->caretOffset(), 16), std::string("\"name\": \"item 28"));
        QTRY_VERIFY(view->verticalScrollBar()->value() > 0);
        QVERIFY(view->viewport()->rect().intersects(view->characterRect(view->caretOffset())));
    }
}

void EditorModelPlaceTest::rootSelectedLeavesTheCaretAtTheTop()
{
    Window window(longDocument());
    QVERIFY(window.switchTo(EditorMode::tree));
    QTRY_VERIFY(window.model().tree().selection().has_value());
    window.select({});
    QVERIFY(window.switchTo(EditorMode::text));
    JSONTextView *view = textEdit(*window.view);
    QTest::qWait(50);
    QCOMPARE(view->caretOffset(), std::size_t(0));
    QCOMPARE(view->verticalScrollBar()->value(), 0);
}

QTEST_MAIN(EditorModelPlaceTest)
#include "EditorModelPlaceTest.moc"
