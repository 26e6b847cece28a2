// EditorModel: the window-level commands (mode switch, reformat, export preparation, go to the
// error), their messages and caret moves, and the busy flag that allows one long operation at
// a time. Documents use a plain text buffer and a memory preference store.

#include "shell/EditorModel.h"

#include "document/JSONDocument.h"
#include "document/Preferences.h"
#include "document/TextValidator.h"
#include "platform/Background.h"
#include "platform/Clipboard.h"
#include "platform/LongTask.h"
#include "platform/RunningTasks.h"
#include "tree/TreeEditor.h"

#include <jsoncore/JSONParser.h>

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QUndoStack>

#include <chrono>
#include <future>
#include <optional>
#include <string>

#include "../document/DocumentTestSupport.h"

using namespace corvid;
using namespace corvid::test;
using jsoncore::JSONParseError;
using jsoncore::JSONParser;
using jsoncore::JSONStyle;
using jsoncore::TreeEdit;

namespace {

// The tests take expected positions and descriptions from the parser itself instead of spelling
// them out. Valid text gives a default JSONParseError, so a comparison means something only when
// `text` really fails to parse.
JSONParseError errorOf(const std::string &text)
{
    auto parsed = JSONParser::parse(text);
    return parsed ? JSONParseError {} : parsed.error();
}

// Builds the two-part message the model shows: the command's own sentence, a newline, then the
// parser's description of the error in `text`. `text` must be one the parser rejects, or the
// second part describes a default error.
QString expectedMessage(const char *sentence, const std::string &text)
{
    return QString::fromUtf8(sentence) + QLatin1Char('\n')
        + QString::fromStdString(errorOf(text).errorDescription());
}

// One window's worth: a document opened from `file` in the given mode (text mode attaches a
// text buffer holding the file), its undo stack and its model.
struct Window
{
    // `buffer` is filled with the file in both modes but attached only in text mode. The opening
    // mode goes through the preference store, so it has to be written before applyRead; the
    // document's own mode() then decides whether the buffer is attached.
    explicit Window(const std::string &file, EditorMode opening = EditorMode::tree) : buffer(file)
    {
        if (opening == EditorMode::text)
            preferences.store.setString(QStringLiteral("initialMode"), QStringLiteral("text"));
        document.applyRead(contentOf(file));
        if (document.mode() == EditorMode::text)
            document.setTextBuffer(&buffer);
        model.setUndoStack(&undo);
    }

    // Waits for a mode switch or reformat to come back.
    bool settle()
    {
        // Runs the event loop, so results from the worker can be delivered meanwhile. Returns at
        // once when the model is not busy, and false if it is still busy after ten seconds, which
        // is why callers wrap it in QVERIFY.
        return QTest::qWaitFor([this] { return !model.isBusy(); }, 10'000);
    }

    // The validator's verdict on `text`, as the window's validation task would produce it.
    bool validate(std::string text)
    {
        // The lambda holds its own copy of `text`, since it may run after this call has moved on.
        // The wait ends as soon as the state leaves idle, so it proves a verdict only for the
        // first call on a window; the tests validate at most once per Window.
        model.validator().validate(std::chrono::milliseconds(0), [text] { return imageOf(text); });
        return QTest::qWaitFor(
            [this] { return model.validator().state() != TextValidator::State::idle(); }, 10'000);
    }

    // Declared first, so the test's preferences are in place before the document and the model are
    // built and go away after both.
    ScopedPreferences preferences;
    JSONDocument document;
    PlainTextBuffer buffer;
    QUndoStack undo;
    // Declared last because it is built on `document` and is handed a pointer to `undo`: members
    // are destroyed in reverse order, so the model goes before either of them.
    EditorModel model {document};
};

} // namespace

// Each test builds its own Window, so no state passes from one to the next. Qt Test calls a slot
// once for each row of the `_data` slot with its name. Where the outcome depends on what happens
// before a worker finishes, a PoolBlocker holds the background pool until the test releases it, so
// the order does not depend on timing.
class EditorModelTest : public QObject
{
    Q_OBJECT

private slots:
    void startsEmpty();
    void settersNotifyOnlyOnChange();
    void undoStackReachesTheTreeEditor();

    void failedSwitchToTreeKeepsTextMode();
    void successfulSwitchEmptiesTheUndoStack();
    void sameModeDoesNothing();
    void switchEndedByTypingShowsNothing();

    void compactThenUndoInTextMode_data();
    void compactThenUndoInTextMode();
    void beautifyInTreeModeChangesOnlyTextAndStyle();
    void reformatOfInvalidText();
    void reformatDropsItsResultWhenTheContentChangedMeanwhile_data();
    void reformatDropsItsResultWhenTheContentChangedMeanwhile();

    void cancelledWorkChangesNothing_data();
    void cancelledWorkChangesNothing();
    void outOfMemoryChangesNothing_data();
    void outOfMemoryChangesNothing();

    void busyGuards_data();
    void busyGuards();

    void exportGuard_data();
    void exportGuard();
    void exportTakesTheTypedText();

    void goToErrorOnlyWhenInvalid_data();
    void goToErrorOnlyWhenInvalid();
    void twoRequestsForTheSamePlaceDiffer();

    void treeEditorErrorsBecomeTheMessage();
};

void EditorModelTest::startsEmpty()
{
    Window window("{}");
    const EditorModel &model = window.model;
    // Compared by address: the model and its tree editor must work on the window's document
    // itself, not on a copy.
    QCOMPARE(&model.document(), &window.document);
    QCOMPARE(&model.tree().document(), &window.document);
    QVERIFY(model.validator().state() == TextValidator::State::idle());
    QVERIFY(!model.exportDocument());
    QVERIFY(!model.errorMessage());
    QVERIFY(!model.goTo());
    QVERIFY(!model.isGoToLinePresented());
    QVERIFY(!model.isBusy());
}

// The spies count notifications. Setting a value equal to the current one must stay silent, while
// a real change, including back to none, notifies once.
void EditorModelTest::settersNotifyOnlyOnChange()
{
    Window window("{}");
    EditorModel &model = window.model;
    QSignalSpy errors(&model, &EditorModel::errorMessageChanged);
    QSignalSpy goTos(&model, &EditorModel::goToChanged);
    QSignalSpy presented(&model, &EditorModel::goToLinePresentedChanged);
    QSignalSpy busy(&model, &EditorModel::busyChanged);
    QSignalSpy exports(&model, &EditorModel::exportDocumentChanged);

    // Four calls, two changes: none to "uno", then "uno" to none. The repeats add nothing, hence
    // 2.
    model.setErrorMessage(QStringLiteral("uno"));
    model.setErrorMessage(QStringLiteral("uno"));
    model.setErrorMessage(std::nullopt);
    model.setErrorMessage(std::nullopt);
    QCOMPARE(errors.size(), 2);

    // A TextLocation carries an id besides its line and column. Setting `place` twice passes the
    // same id and notifies once; the fresh {3, 4} has another id and notifies again, so three
    // calls give 2.
    const TextLocation place {3, 4};
    model.setGoTo(place);
    model.setGoTo(place);
    model.setGoTo(TextLocation {3, 4}); // the same place, a new request
    QCOMPARE(goTos.size(), 2);

    model.setGoToLinePresented(true);
    model.setGoToLinePresented(true);
    model.setGoToLinePresented(false);
    QCOMPARE(presented.size(), 2);

    // The model starts out not busy, so this is no change.
    model.setBusy(false);
    QCOMPARE(busy.size(), 0);

    // Clearing an empty export is silent. After that, two preparations with the same style and one
    // clearing give 3: exports are not compared with each other as messages are.
    model.setExportDocument(std::nullopt);
    QCOMPARE(exports.size(), 0);
    model.prepareExport(JSONStyle::compact());
    model.prepareExport(JSONStyle::compact()); // every preparation is a new export
    model.setExportDocument(std::nullopt);
    QCOMPARE(exports.size(), 3);
}

void EditorModelTest::undoStackReachesTheTreeEditor()
{
    Window window("{}");
    QCOMPARE(window.model.undoStack(), &window.undo);
    QCOMPARE(window.model.tree().undoStack(), &window.undo);
    // Clearing the stack has to reach the tree editor too, or it would go on pushing steps to a
    // stack the window no longer uses.
    window.model.setUndoStack(nullptr);
    QCOMPARE(window.model.tree().undoStack(), nullptr);
}

// The trailing comma makes the text invalid. Everything about the document must survive the
// failure: mode, revision, attached buffer and typed text. Only the message and the caret request
// are new.
void EditorModelTest::failedSwitchToTreeKeepsTextMode()
{
    const std::string text = R"({"a":1,})";
    Window window(text, EditorMode::text);
    // The added space makes this a typed text, different from the one opened. The revision is read
    // after it, so that the later comparison covers the switch alone.
    window.buffer.type(window.document, text + " ");
    const qint64 revision = window.document.revision();

    window.model.setMode(EditorMode::tree);
    // Busy is set before setMode returns, not when the worker starts; settle() relies on this, as
    // it would otherwise return before the switch had begun.
    QVERIFY(window.model.isBusy());
    QVERIFY(window.settle());

    QCOMPARE(window.document.mode(), EditorMode::text);
    QCOMPARE(window.document.revision(), revision);
    QCOMPARE(window.document.textBuffer(), &window.buffer);
    QCOMPARE(window.document.content().text(), std::optional<std::string_view>(text + " "));
    const JSONParseError error = errorOf(text + " ");
    QCOMPARE(error.line, 1);
    // The expected message is built from the text without its last space. The error lies before
    // that space, so the description is the same.
    QCOMPARE(window.model.errorMessage(),
        expectedMessage("No se puede mostrar como árbol porque el JSON no es válido.", text));
    QVERIFY(window.model.goTo());
    QCOMPARE(window.model.goTo()->line, error.line);
    QCOMPARE(window.model.goTo()->column, error.column);
}

// History recorded in text mode cannot be replayed on a tree, so a switch that succeeds clears it.
// A switch that fails stays in text mode and must keep it.
void EditorModelTest::successfulSwitchEmptiesTheUndoStack()
{
    Window window(R"({"a":1})", EditorMode::text);
    // The text is already compact, yet the command still records one step, which gives the
    // switches below something to keep or to clear.
    window.model.reformat(JSONStyle::compact());
    QVERIFY(window.settle());
    QCOMPARE(window.undo.count(), 1);

    // A failed switch leaves the history alone.
    window.buffer.type(window.document, "[");
    window.model.setMode(EditorMode::tree);
    QVERIFY(window.settle());
    QCOMPARE(window.document.mode(), EditorMode::text);
    QCOMPARE(window.undo.count(), 1);
    // Cleared by hand so that the last check shows whether the second switch set a message of its
    // own.
    window.model.setErrorMessage(std::nullopt); // the alert is dismissed

    window.buffer.type(window.document, "[1]");
    window.model.setMode(EditorMode::tree);
    QVERIFY(window.settle());
    QCOMPARE(window.document.mode(), EditorMode::tree);
    QCOMPARE(window.undo.count(), 0);
    QVERIFY(!window.undo.canUndo() && !window.undo.canRedo());
    QVERIFY(!window.model.errorMessage());
}

// The window opens in tree mode and is asked for tree mode again. The reformat comes first to
// leave one undo step: a switch that really ran would empty the stack, and the count of 1 would
// show it.
void EditorModelTest::sameModeDoesNothing()
{
    Window window("[1]");
    window.model.reformat(JSONStyle::compact());
    QVERIFY(window.settle());
    const qint64 revision = window.document.revision();
    // Created after settle(), so the busy changes of the reformat are not counted.
    QSignalSpy busy(&window.model, &EditorModel::busyChanged);

    window.model.setMode(EditorMode::tree);
    QVERIFY(!window.model.isBusy());
    // Lets the event loop run for a moment, so that work started late or a queued signal would be
    // seen.
    QTest::qWait(20);
    QCOMPARE(busy.size(), 0);
    QCOMPARE(window.document.revision(), revision);
    QCOMPARE(window.undo.count(), 1);
}

void EditorModelTest::switchEndedByTypingShowsNothing()
{
    Window window("[1]", EditorMode::text);
    // Keeps the conversion from finishing before the text is typed; without it the switch could
    // succeed first and the test would check another case.
    PoolBlocker pool;
    window.model.setMode(EditorMode::tree);
    // The typed text is invalid JSON as well. A switch that went on with it would end in a parse
    // error, so the missing message also shows that it was dropped.
    window.buffer.type(window.document, "[1,"); // typed while the conversion waits
    pool.release();
    QVERIFY(window.settle());

    // The document reports the switch as cancelled: nothing to show, the typing kept.
    QCOMPARE(window.document.mode(), EditorMode::text);
    QVERIFY(!window.model.errorMessage());
    QVERIFY(!window.model.goTo());
    QCOMPARE(window.document.currentText(), std::string("[1,"));
}

// Both rows reach the same text before the reformat, one by opening it and the other by typing
// over "[0]", so the same results are expected of both.
void EditorModelTest::compactThenUndoInTextMode_data()
{
    QTest::addColumn<bool>("typed");
    QTest::newRow("the text as opened") << false;
    // Committed by the reformat's worker: the GUI thread never reads it, the undo returns to it.
    QTest::newRow("a typed text") << true;
}

void EditorModelTest::compactThenUndoInTextMode()
{
    QFETCH(bool, typed);
    const std::string text = "{\n  \"a\": [1, 2]\n}\n";
    Window window(typed ? "[0]" : text, EditorMode::text);
    if (typed)
        window.buffer.type(window.document, text);
    window.model.reformat(JSONStyle::compact());
    QVERIFY(window.settle());
    // The worker does the reading, so a large text does not hold up the window. The count has to
    // be zero in the typed case too, where the text exists only in the buffer.
    QCOMPARE(window.buffer.reads->onGuiThread.load(), 0);

    QCOMPARE(window.buffer.contents(), std::string(R"({"a":[1,2]})"));
    QVERIFY(window.document.content().style() == JSONStyle::compact());
    QCOMPARE(window.undo.count(), 1);
    QCOMPARE(window.undo.undoText(), QStringLiteral("Formato"));
    QVERIFY(!window.model.errorMessage());

    // Undo has to bring back the exact text, with its line breaks, indentation and final newline,
    // and not a newly formatted equivalent.
    window.undo.undo();
    QCOMPARE(window.buffer.contents(), text);
    QCOMPARE(window.undo.redoText(), QStringLiteral("Formato"));
    window.undo.redo();
    QCOMPARE(window.buffer.contents(), std::string(R"({"a":[1,2]})"));
}

// In tree mode a reformat changes how the document is written, not its values: the tree compares
// equal to the one held before, while text and style are new.
void EditorModelTest::beautifyInTreeModeChangesOnlyTextAndStyle()
{
    Window window(R"({"b":1,"a":2})");
    // Set after the window is built, because Window brings its own preference store;
    // Preferences::style() below picks it up.
    window.preferences.store.setString(QStringLiteral("indent"), QStringLiteral("tab"));
    const qint64 revision = window.document.revision();
    const auto tree = window.document.content().tree();

    window.model.reformat(Preferences::style());
    QVERIFY(window.settle());
    QCOMPARE(window.document.mode(), EditorMode::tree);
    QVERIFY(window.document.content().tree() == tree);
    // The second argument is about sorting keys. With false, "b" stays before "a" as in the
    // source; exportTakesTheTypedText passes true and gets "a" first.
    QVERIFY(window.document.content().style() == JSONStyle::pretty(JSONStyle::Indent::tab, false));
    QCOMPARE(window.document.content().text(),
        std::optional<std::string_view>("{\n\t\"b\": 1,\n\t\"a\": 2\n}\n"));
    // Exactly one more: text and style are installed as a single change.
    QCOMPARE(window.document.revision(), revision + 1);
    QCOMPARE(window.undo.undoText(), QStringLiteral("Formato"));
}

void EditorModelTest::reformatOfInvalidText()
{
    const std::string text = "[1,\n 2,,]";
    Window window(text, EditorMode::text);
    const qint64 revision = window.document.revision();
    window.model.reformat(Preferences::style());
    QVERIFY(window.settle());

    QCOMPARE(window.model.errorMessage(),
        expectedMessage("No se puede dar formato a un JSON inválido.", text));
    const JSONParseError error = errorOf(text);
    QCOMPARE(error.line, 2);
    QVERIFY(window.model.goTo());
    QCOMPARE(window.model.goTo()->line, error.line);
    QCOMPARE(window.model.goTo()->column, error.column);
    QCOMPARE(window.buffer.contents(), text);
    QCOMPARE(window.buffer.replacements, 0);
    QCOMPARE(window.document.revision(), revision);
    QCOMPARE(window.undo.count(), 0);
}

void EditorModelTest::reformatDropsItsResultWhenTheContentChangedMeanwhile_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("a tree edit") << "tree edit";
    QTest::newRow("text typed") << "typing";
}

void EditorModelTest::reformatDropsItsResultWhenTheContentChangedMeanwhile()
{
    QFETCH(QString, change);
    const bool typing = change == QLatin1String("typing");
    Window window("[1, 2]", typing ? EditorMode::text : EditorMode::tree);

    // The reformat is requested for "[1, 2]" but cannot finish until release(), so the change
    // below always comes between the request and its result.
    PoolBlocker pool;
    window.model.reformat(JSONStyle::compact());
    if (typing) {
        window.buffer.type(window.document, "[1, 2, 3]");
    } else {
        const auto &tree = *window.document.content().tree();
        const auto first = tree.children(tree.root())[0];
        const TreeEdit edit = TreeEdit::setValue(first, jsoncore::NodeKind::number, "7");
        // Applied to the document directly, not through the tree editor, so the edit records no
        // undo step. A count other than 0 below could then only come from the reformat.
        window.document.apply(std::span(&edit, 1));
    }
    pool.release();
    QVERIFY(window.settle());

    // The formatted old content would overwrite the change: it is not installed.
    QCOMPARE(window.undo.count(), 0);
    QVERIFY(!window.model.errorMessage());
    if (typing) {
        QCOMPARE(window.buffer.contents(), std::string("[1, 2, 3]"));
        // The typed text still counts as an edit not yet taken in: the dropped result must not
        // mark it as committed.
        QVERIFY(window.document.isTextBufferEdited());
    } else {
        const auto &tree = *window.document.content().tree();
        QCOMPARE(tree.scalar(tree.children(tree.root())[0]), std::string_view("7"));
    }
}

// The label column is what the running task shows to the user; it depends on the command and, for
// a switch, on the direction.
void EditorModelTest::cancelledWorkChangesNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("textMode");
    QTest::addColumn<QString>("label");
    QTest::newRow("Compactar, typed text") << "compact" << true << "Compactando…";
    QTest::newRow("Embellecer, tree mode") << "beautify" << false << "Embelleciendo…";
    QTest::newRow("to tree, typed text") << "switch" << true << "Convirtiendo a árbol…";
    QTest::newRow("to text") << "switch" << false << "Convirtiendo a texto…";
}

// "Cancelar" before the worker got to it or after it finished: either way the document, its
// text, its mode and its undo history stay as they were, and no message shows.
void EditorModelTest::cancelledWorkChangesNothing()
{
    QFETCH(QString, command);
    QFETCH(bool, textMode);
    QFETCH(QString, label);
    Window window("[1, 2]", textMode ? EditorMode::text : EditorMode::tree);
    if (textMode) {
        window.buffer.type(window.document, "[1, 2, 3]");
    } else {
        // One step to keep: a tree edit.
        const auto &tree = *window.document.content().tree();
        window.model.tree().setSelection(tree.children(tree.root())[0]);
        // Goes through the tree editor, which records the step, unlike document.apply().
        window.model.tree().duplicate();
    }
    // Taken once, before both rounds of the loop. The second round runs on the same window, so it
    // also depends on the first having changed nothing.
    const EditorMode mode = window.document.mode();
    const jsoncore::JSONContent content = window.document.content();
    const qint64 revision = window.document.revision();
    const int steps = window.undo.count();

    for (bool workerFinishesFirst : {false, true}) {
        std::shared_ptr<LongTask> task;
        {
            PoolBlocker pool;
            if (command == QLatin1String("switch"))
                window.model.setMode(textMode ? EditorMode::tree : EditorMode::text);
            else
                window.model.reformat(command == QLatin1String("compact") ? JSONStyle::compact()
                                                                          : Preferences::style());
            // Fetched while the pool is blocked, so the task is certain to be still there. The
            // shared pointer keeps it usable after the inner block ends, for the late cancel.
            task = window.model.tasks().latest();
            QVERIFY(task);
            QCOMPARE(task->label(), label);
            if (!workerFinishesFirst)
                task->cancel();
            // The cancel of the first round is already in place here, so the worker meets a
            // cancelled task. The block then ends the PoolBlocker, which must not occupy the pool
            // during waitForDone().
            pool.release();
        }
        if (workerFinishesFirst) {
            // Done on the worker, not yet delivered: the cancel still wins.
            QVERIFY(backgroundPool()->waitForDone(10'000));
            task->cancel();
        }
        QVERIFY(window.settle());
        QVERIFY(window.model.tasks().isEmpty());
        QVERIFY(!window.model.errorMessage());
        QCOMPARE(window.document.mode(), mode);
        QCOMPARE(window.document.revision(), revision);
        QCOMPARE(window.undo.count(), steps);
        QCOMPARE(window.document.content().text(), content.text());
        // Presence is compared first, so the trees are dereferenced only when both exist.
        QCOMPARE(window.document.content().tree().has_value(), content.tree().has_value());
        if (content.tree())
            QVERIFY(*window.document.content().tree() == *content.tree());
        if (textMode) {
            QCOMPARE(window.buffer.contents(), std::string("[1, 2, 3]"));
            // Even when the worker had finished with the typed text, the cancel leaves it
            // uncommitted.
            QVERIFY(window.document.isTextBufferEdited());
            QCOMPARE(window.buffer.replacements, 0);
        }
    }
}

// The worker cannot get the typed text's bytes: the model is free again, nothing else changed.
void EditorModelTest::outOfMemoryChangesNothing_data()
{
    QTest::addColumn<bool>("reformat"); // else a switch to tree mode
    QTest::newRow("reformat") << true;
    QTest::newRow("switch to tree") << false;
}

// The worker cannot read the typed text: the command says so and changes nothing.
void EditorModelTest::outOfMemoryChangesNothing()
{
    QFETCH(bool, reformat);
    Window window("[1]", EditorMode::text);
    // Typing makes the buffer the only holder of the current text, so the worker has to read it
    // and meets the failure set on the next line.
    window.buffer.type(window.document, "[1, 2]");
    window.buffer.reads->outOfMemory = true;
    if (reformat)
        window.model.reformat(JSONStyle::compact());
    else
        window.model.setMode(EditorMode::tree);
    QVERIFY(window.settle());
    QCOMPARE(window.model.errorMessage(),
        QStringLiteral("No hay memoria suficiente para completar la operación."));
    QCOMPARE(window.document.mode(), EditorMode::text);
    QCOMPARE(window.buffer.contents(), std::string("[1, 2]"));
    QCOMPARE(window.buffer.replacements, 0);
    QVERIFY(window.document.isTextBufferEdited());
    QCOMPARE(window.undo.count(), 0);
}

// Each row starts one operation and then asks for two more while it runs.
void EditorModelTest::busyGuards_data()
{
    QTest::addColumn<bool>("reformatFirst");
    QTest::newRow("a switch while a reformat runs") << true;
    QTest::newRow("a reformat while a switch runs") << false;
}

// Requests made while busy are dropped, not queued. If one were kept for later, the final mode,
// text, style or undo count would differ from what the first operation alone produces.
void EditorModelTest::busyGuards()
{
    QFETCH(bool, reformatFirst);
    Window window("[\n  1,\n  2\n]\n", EditorMode::text);
    QSignalSpy busy(&window.model, &EditorModel::busyChanged);
    {
        // Until released, the first operation cannot finish, whatever the machine's speed.
        PoolBlocker pool;
        if (reformatFirst)
            window.model.reformat(JSONStyle::compact());
        else
            window.model.setMode(EditorMode::tree);
        QVERIFY(window.model.isBusy());
        if (reformatFirst) {
            window.model.setMode(EditorMode::tree);
            window.model.reformat(Preferences::style());
        } else {
            window.model.reformat(JSONStyle::compact());
            window.model.setMode(EditorMode::text);
        }
        QVERIFY(window.model.isBusy());
        pool.release();
    }
    QVERIFY(window.settle());
    // A dropped request must not touch the flag either: extra notifications would make this more
    // than 2.
    QCOMPARE(busy.size(), 2); // true once, false once

    if (reformatFirst) {
        QCOMPARE(window.document.mode(), EditorMode::text);
        QCOMPARE(window.buffer.contents(), std::string("[1,2]"));
        QCOMPARE(window.undo.count(), 1);
    } else {
        QCOMPARE(window.document.mode(), EditorMode::tree);
        // The document was opened indented, so a compact style could only come from the reformat
        // that was turned away.
        QVERIFY(window.document.content().style() != JSONStyle::compact());
        QCOMPARE(window.undo.count(), 0);
    }
    // Afterwards the model takes requests again.
    window.model.reformat(JSONStyle::pretty(JSONStyle::Indent::fourSpaces, false));
    QVERIFY(window.settle());
    QVERIFY(window.document.content().style()
        == JSONStyle::pretty(JSONStyle::Indent::fourSpaces, false));
}

void EditorModelTest::exportGuard_data()
{
    QTest::addColumn<EditorMode>("mode");
    QTest::addColumn<QString>("verdict"); // the text the validator last checked, or none
    QTest::addColumn<bool>("refused");

    QTest::newRow("text mode, invalid verdict") << EditorMode::text << "[1," << true;
    QTest::newRow("text mode, valid verdict") << EditorMode::text << "[1]" << false;
    // An empty verdict means that the validator is not run at all. Without a verdict the export is
    // allowed: only a known error in text mode refuses it.
    QTest::newRow("text mode, never validated") << EditorMode::text << "" << false;
    // The validator keeps its last verdict in tree mode, where it does not count.
    QTest::newRow("tree mode, stale invalid verdict") << EditorMode::tree << "[1," << false;
}

// The document is "[1]", valid, in each row; only the validator's verdict varies. A refusal
// therefore comes from that verdict and not from parsing the document again.
void EditorModelTest::exportGuard()
{
    QFETCH(EditorMode, mode);
    QFETCH(QString, verdict);
    QFETCH(bool, refused);
    Window window("[1]", mode);
    if (!verdict.isEmpty())
        QVERIFY(window.validate(verdict.toStdString()));
    QSignalSpy exports(&window.model, &EditorModel::exportDocumentChanged);

    window.model.prepareExport(JSONStyle::compact());
    if (refused) {
        QVERIFY(!window.model.exportDocument());
        QCOMPARE(exports.size(), 0);
        QCOMPARE(window.model.errorMessage(),
            expectedMessage("No se puede exportar un JSON inválido.", verdict.toStdString()));
        // Unlike a failed switch or reformat, a refused export leaves the caret alone; the message
        // is all it gives.
        QVERIFY(!window.model.goTo());
    } else {
        QVERIFY(window.model.exportDocument());
        QCOMPARE(exports.size(), 1);
        QVERIFY(window.model.exportDocument()->style() == JSONStyle::compact());
        QVERIFY(!window.model.errorMessage());
    }
}

// Preparing an export must be cheap on the GUI thread: it takes hold of the typed text without
// reading it, and the bytes are read once, when the export is written.
void EditorModelTest::exportTakesTheTypedText()
{
    Window window("[1]", EditorMode::text);
    window.buffer.type(window.document, R"({"b":1,"a":2})");
    window.model.prepareExport(JSONStyle::pretty(JSONStyle::Indent::fourSpaces, true));
    QVERIFY(window.model.exportDocument());
    // Taken on the GUI thread, read only by the export's worker.
    QCOMPARE(window.buffer.reads->all.load(), 0);
    // std::launch::async forces another thread. The default policy may put the work off until
    // get(), which would run it on this thread and count as a GUI read. The lambda captures its
    // own copy of the export.
    const auto bytes = std::async(std::launch::async, [exported = *window.model.exportDocument()] {
        return ExportDocument::write(exported.snapshot());
    }).get();
    QCOMPARE(window.buffer.reads->all.load(), 1);
    QCOMPARE(window.buffer.reads->onGuiThread.load(), 0);
    QVERIFY(bytes);
    // The typed text has "b" first; the keys come out sorted because the style was made with true.
    QCOMPARE(*bytes, std::string("{\n    \"a\": 2,\n    \"b\": 1\n}\n"));
}

void EditorModelTest::goToErrorOnlyWhenInvalid_data()
{
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<bool>("moves");
    QTest::newRow("idle") << "" << false;
    QTest::newRow("valid") << "[1]" << false;
    QTest::newRow("invalid") << "[1,\n\n  x]" << true;
}

// The command only moves the caret: it sets no message in any row, and without an error to go to
// it sends no request.
void EditorModelTest::goToErrorOnlyWhenInvalid()
{
    QFETCH(QString, verdict);
    QFETCH(bool, moves);
    Window window("[1]", EditorMode::text);
    if (!verdict.isEmpty())
        QVERIFY(window.validate(verdict.toStdString()));
    QSignalSpy goTos(&window.model, &EditorModel::goToChanged);

    window.model.goToError();
    QCOMPARE(goTos.size(), moves ? 1 : 0);
    QCOMPARE(window.model.goTo().has_value(), moves);
    if (moves) {
        // The line is written out as a fixed number, which checks the position without help from
        // the parser; the column is taken from the parser.
        QCOMPARE(window.model.goTo()->line, 3);
        QCOMPARE(window.model.goTo()->column, errorOf(verdict.toStdString()).column);
    }
    QVERIFY(!window.model.errorMessage());
}

// Someone who moves the caret away and asks for the error again must be taken back to it. The
// place is the same, so only a new id keeps setGoTo() from treating the second request as no
// change.
void EditorModelTest::twoRequestsForTheSamePlaceDiffer()
{
    Window window("[1]", EditorMode::text);
    QVERIFY(window.validate("[1,"));
    QSignalSpy goTos(&window.model, &EditorModel::goToChanged);
    window.model.goToError();
    // Copied, because the next request replaces the value the model holds.
    const TextLocation first = *window.model.goTo();
    window.model.goToError();
    const TextLocation second = *window.model.goTo();
    QCOMPARE(goTos.size(), 2);
    QCOMPARE(second.line, first.line);
    QCOMPARE(second.column, first.column);
    QVERIFY(second.id != first.id);
}

// The tree editor finds the error, but the model shows it: its message has the same form as those
// of the model's own commands, a sentence and then the parser's description.
void EditorModelTest::treeEditorErrorsBecomeTheMessage()
{
    Window window("[1]");
    MemoryClipboard clipboard;
    clipboard.setText(QStringLiteral("{,"));
    // Gives the editor the clipboard filled above, so the result does not depend on what the
    // desktop's clipboard holds.
    window.model.tree().setClipboard(&clipboard);
    window.model.tree().reload();
    window.model.tree().setSelection(window.document.content().tree()->root());
    window.model.tree().pasteJSON();
    QCOMPARE(window.model.errorMessage(),
        expectedMessage("El portapapeles no contiene JSON válido.", "{,"));
}

QTEST_MAIN(EditorModelTest)
#include "EditorModelTest.moc"
