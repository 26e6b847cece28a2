// The editor window's content: the go-to-line rule and dialog, the go-to-path dialog, the export
// dialog's proposed name, the toolbar and the text view while the model is busy, and the error
// alert.

#include "shell/EditorView.h"

#include "document/JSONDocument.h"
#include "document/TextValidator.h"
#include "platform/LongTask.h"
#include "shell/EditorModel.h"
#include "shell/StatusBar.h"
#include "tree/GoToPathDialog.h"
#include "tree/TreeEditor.h"
#include "tree/TreeView.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QUndoStack>

#include <memory>
#include <string>

#include "../document/DocumentTestSupport.h"
#include "ShellTestSupport.h"

using namespace corvid;
using namespace corvid::test;

namespace {

// Keeps one document and a shown editor view alive for the length of a test. The member order
// matters: C++ destroys them from last to first, so the view goes before the document it refers to
// and the undo stack it was given, and the scoped preferences end after both.
struct Window
{
    // An empty `path` gives a document without a file, which is how the export test gets its
    // untitled document.
    explicit Window(const std::string &text, QString path = {})
        : document(std::make_unique<JSONDocument>(std::move(path)))
    {
        // The content goes in before the view is built, so the view starts on a document that
        // already has its text and mode.
        document->applyRead(contentOf(text));
        view = std::make_unique<EditorView>(*document, &undo);
        view->resize(700, 500);
        // The view has to be shown at a real size: the go-to-path test compares a row's rectangle
        // with the viewport, and the dialogs are awaited as modal windows.
        view->show();
    }
    ScopedPreferences preferences;
    QUndoStack undo;
    std::unique_ptr<JSONDocument> document;
    std::unique_ptr<EditorView> view;
};

// Types `input` into the go-to-line dialog and presses the button labelled `button`.
void answerGoToLine(EditorModel &model, const QString &input, const QString &button)
{
    // The model holds just a flag; the dialog is the view's answer to it, so it has to be waited
    // for rather than returned from here.
    model.setGoToLinePresented(true);
    auto *dialog = waitForModal<QDialog>();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Ir a línea"));
    auto *field = dialog->findChild<QLineEdit *>();
    QCOMPARE(field->placeholderText(), QStringLiteral("Número de línea"));
    field->setText(input);
    // Buttons are matched by their visible text. A label that matches nothing clicks nothing, and
    // the wait below then fails because the dialog is still open.
    for (QAbstractButton *candidate : dialog->findChild<QDialogButtonBox *>()->buttons()) {
        if (candidate->text() == button)
            candidate->click();
    }
    // Closing the dialog clears the flag, whichever button did it. Waiting for that lets the
    // caller present the dialog again straight away.
    QTRY_VERIFY(!model.isGoToLinePresented());
}

} // namespace

// Apart from the go-to-line rule, which is a plain function call, each test builds its own
// `Window`, acts through the model or by clicking widgets, and then polls with the QTRY macros.
// Mode switches, exports, reformats and validation finish some time after the call that starts
// them, so a plain check straight after such a call sees the state before the change, and a few
// tests use exactly that.
class EditorViewTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt's test mode moves the standard locations to separate test folders, so a run does not
    // touch the user's own settings and data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void lineForInput_data();
    void lineForInput();
    void goToLineDialog();
    void goToPathDialog();
    void exportProposesTheDisplayName_data();
    void exportProposesTheDisplayName();
    void cancelledExportWritesNothing();
    void toolbarTextsAndTooltips();
    void whileBusy();
    void errorAlertShowsAndClearsTheMessage();
    void typingValidatesAfterThePause();
    void caretAndErrorFollowTheText();
};

// The rule the rows pin down: an optional sign followed by ASCII digits that fit in a signed
// 64-bit number gives that number, raised to 1 if it is lower. Anything else gives 1, so the
// caller gets a usable line for whatever was typed.
void EditorViewTest::lineForInput_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<qint64>("line");
    QTest::newRow("digits") << "12" << qint64(12);
    QTest::newRow("plus sign") << "+12" << qint64(12);
    // There is no upper limit here, because the function sees the input alone and cannot know how
    // many lines the text has.
    QTest::newRow("beyond the text, passed on") << "900000" << qint64(900000);
    QTest::newRow("negative") << "-3" << qint64(1);
    QTest::newRow("zero") << "0" << qint64(1);
    QTest::newRow("empty") << "" << qint64(1);
    QTest::newRow("letters") << "abc" << qint64(1);
    // One stray space makes the whole input unreadable, so the answer is 1 and not 12.
    QTest::newRow("leading space, not trimmed") << " 12" << qint64(1);
    QTest::newRow("trailing space") << "12 " << qint64(1);
    QTest::newRow("decimal") << "1.5" << qint64(1);
    QTest::newRow("sign alone") << "+" << qint64(1);
    // About 10^20, while the type ends near 9.2 × 10^18. Overflow falls back to 1 like other
    // unreadable input; it does not stop at the largest value.
    QTest::newRow("twenty nines, beyond 64 bits") << QString(20, QLatin1Char('9')) << qint64(1);
    // 2^63 - 1, the last value that fits, has to come through exactly, so the limit is inclusive.
    QTest::newRow("largest 64-bit") << "9223372036854775807" << qint64(9223372036854775807);
    QTest::newRow("non-ASCII digits") << "١٢" << qint64(1);
}

void EditorViewTest::lineForInput()
{
    QFETCH(QString, input);
    QFETCH(qint64, line);
    QCOMPARE(EditorView::lineForInput(input), line);
}

void EditorViewTest::goToLineDialog()
{
    Window window("[\n1,\n2,\n3\n]");
    EditorModel &model = window.view->model();
    model.setMode(EditorMode::text);
    // The text view exists only once the switch to text mode is done, and the caret check below
    // needs it.
    QTRY_VERIFY(window.view->textView());

    answerGoToLine(model, QStringLiteral("3"), QStringLiteral("Ir"));
    QVERIFY(model.goTo());
    // A copy, not a reference: the next request replaces the model's value, and the two ids are
    // compared afterwards.
    const TextLocation first = *model.goTo();
    QCOMPARE(first.line, 3);
    QCOMPARE(first.column, 1);
    const JSONTextView *text = textEdit(*window.view);
    QCOMPARE(text->text().lineOf(text->caretOffset()), 2u);

    // The same line again is a new request; the field kept its text.
    model.setGoToLinePresented(true);
    auto *dialog = waitForModal<QDialog>();
    QCOMPARE(dialog->findChild<QLineEdit *>()->text(), QStringLiteral("3"));
    dialog->accept();
    QTRY_VERIFY(!model.isGoToLinePresented());
    QCOMPARE(model.goTo()->line, 3);
    QVERIFY(model.goTo()->id != first.id);

    // Cancelling moves nothing and keeps what was typed.
    const TextLocation second = *model.goTo();
    answerGoToLine(model, QStringLiteral("abc"), QStringLiteral("Cancelar"));
    QCOMPARE(model.goTo(), second);
    QCOMPARE(window.view->lineInput(), QStringLiteral("abc"));
}

void EditorViewTest::goToPathDialog()
{
    Window window(R"({"a":{"b c":[1,2]}})");
    EditorModel &model = window.view->model();
    TreeEditor &tree = model.tree();
    QCOMPARE(window.document->mode(), EditorMode::tree);

    model.setGoToPathPresented(true);
    auto *dialog = waitForModal<GoToPathDialog>();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Ir a ruta"));
    dialog->field()->setText(QStringLiteral("/a/b c/1"));
    dialog->goButton()->click();
    QTRY_VERIFY(!model.isGoToPathPresented());
    const jsoncore::JSONTree &json = *tree.currentTree();
    // "/a/b c/1" read step by step: the root's first member "a", its first member "b c", then the
    // element at index 1, which is the value 2.
    QCOMPARE(tree.selection(),
        std::optional(json.children(json.children(json.children(json.root())[0])[0])[1]));

    // The field keeps its text; cancelling moves nothing.
    tree.setSelection(json.root());
    model.setGoToPathPresented(true);
    dialog = waitForModal<GoToPathDialog>();
    QVERIFY(dialog);
    QCOMPARE(dialog->field()->text(), QStringLiteral("/a/b c/1"));
    dialog->field()->setText(QStringLiteral("$.z"));
    dialog->reject();
    QTRY_VERIFY(!model.isGoToPathPresented());
    // The selection was put back on the root before the dialog opened, so a jump made in spite of
    // the cancel would show here.
    QCOMPARE(tree.selection(), std::optional(json.root()));
    QCOMPARE(window.view->pathInput(), QStringLiteral("$.z"));

    // A node far below the first screen is scrolled into view.
    std::string numbers = "[0";
    // Appends 1 to 1999 after the initial 0, which makes 2000 elements whose value equals their
    // index.
    for (int i = 1; i < 2000; ++i)
        numbers += ',' + std::to_string(i);
    Window far(numbers + "]");
    far.view->model().setGoToPathPresented(true);
    dialog = waitForModal<GoToPathDialog>();
    QVERIFY(dialog);
    // The JavaScript form this time, where the first jump used a JSON Pointer; the field takes
    // both.
    dialog->field()->setText(QStringLiteral("data[1990]"));
    dialog->goButton()->click();
    QTRY_VERIFY(!far.view->model().isGoToPathPresented());
    auto *list = far.view->findChild<TreeView *>();
    QVERIFY(list);
    const QModelIndex current = list->currentIndex();
    QCOMPARE(current, list->indexOf(*far.view->model().tree().selection()));
    // Scrolling may come after the selection changes, so this is polled. `contains` asks for the
    // whole row to be inside the viewport, not just a part of it.
    QTRY_VERIFY(list->viewport()->rect().contains(list->visualRect(current)));
}

void EditorViewTest::exportProposesTheDisplayName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("proposed");
    QTest::newRow("json file") << "datos.json"
                               << "datos.json";
    QTest::newRow("new document") << ""
                                  << "Sin título.json";
    // Just ".txt" is replaced; cutting at the first dot would propose "a.json".
    QTest::newRow("last extension replaced") << "a.b.txt"
                                             << "a.b.json";
}

void EditorViewTest::exportProposesTheDisplayName()
{
    QFETCH(QString, fileName);
    QFETCH(QString, proposed);
    QTemporaryDir folder;
    // The named file is never created: the proposal depends on the document's path alone.
    Window window("{}", fileName.isEmpty() ? QString() : folder.filePath(fileName));
    QCOMPARE(window.view->proposedExportName(), proposed);

    window.view->model().prepareExport(jsoncore::JSONStyle::compact());
    auto *dialog = waitForModal<QFileDialog>();
    QVERIFY(dialog);
    // The dialog returns full paths, so the last part is compared. `value(0)` yields an empty
    // string when nothing is selected, which fails the comparison instead of reading past the
    // list.
    QCOMPARE(QFileInfo(dialog->selectedFiles().value(0)).fileName(), proposed);
    dialog->reject();
    // Rejecting the dialog also drops the pending export from the model.
    QTRY_VERIFY(!window.view->model().exportDocument());
}

// The export is one of the window's tasks ("Exportando…"): "Cancelar" before the worker reached
// the file writes nothing and says nothing.
void EditorViewTest::cancelledExportWritesNothing()
{
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("exportado.json"));
    Window window("[1, 2]");
    EditorModel &model = window.view->model();
    // The cancelled round goes first, while the target does not exist yet. The second round
    // repeats the same steps without cancelling and shows that they do write the file.
    for (const bool cancel : {true, false}) {
        model.prepareExport(jsoncore::JSONStyle::compact());
        auto *dialog = waitForModal<QFileDialog>();
        QVERIFY(dialog);
        dialog->selectFile(target);
        {
            PoolBlocker pool; // the writing waits for "Cancelar"
            static_cast<QDialog *>(dialog)->accept(); // QFileDialog hides it, QDialog does not
            const auto task = model.tasks().latest();
            QVERIFY(task);
            QCOMPARE(task->label(), QStringLiteral("Exportando…"));
            if (cancel)
                task->cancel();
        }
        // This wait stands outside the block on purpose: the worker can start only after `pool` is
        // gone, so waiting inside would time out.
        QTRY_VERIFY(model.tasks().isEmpty());
        QVERIFY(!model.errorMessage());
        QCOMPARE(QFile::exists(target), !cancel);
    }
    // The compact style drops the space of "[1, 2]".
    QCOMPARE(readFile(target), std::string("[1,2]"));
}

void EditorViewTest::toolbarTextsAndTooltips()
{
    Window window("{}");
    EditorView &view = *window.view;
    QCOMPARE(view.modeButton(EditorMode::tree)->text(), QStringLiteral("Árbol"));
    QCOMPARE(view.modeButton(EditorMode::text)->text(), QStringLiteral("Texto"));
    QVERIFY(view.modeButton(EditorMode::tree)->isChecked());
    QCOMPARE(view.beautifyButton()->toolTip(), QStringLiteral("Formato legible con sangría"));
    QCOMPARE(view.compactButton()->toolTip(), QStringLiteral("Todo en una línea, sin espacios"));
    QStringList exportItems;
    for (QAction *action : view.exportButton()->menu()->actions())
        exportItems.append(action->text());
    // The ampersands mark the access keys and are part of an action's text, so they belong in the
    // expected strings.
    QCOMPARE(exportItems, (QStringList {"JSON &bonito…", "JSON &compacto…"}));

    // The picker asks; it shows the mode only once the switch is done.
    view.modeButton(EditorMode::text)->click();
    QVERIFY(view.modeButton(EditorMode::tree)->isChecked());
    QTRY_VERIFY(view.modeButton(EditorMode::text)->isChecked());
    QVERIFY(view.textView());
}

void EditorViewTest::whileBusy()
{
    // The space after the colon is what compacting removes, which makes the result at the end tell
    // a finished reformat from an untouched text.
    Window window("{\"a\": 1}");
    EditorView &view = *window.view;
    view.model().setMode(EditorMode::text);
    QTRY_VERIFY(view.textView());
    {
        PoolBlocker blocker; // the reformat waits for a thread
        view.compactButton()->click();
        QVERIFY(view.model().isBusy());
        // Being busy locks the mode picker and the text, while the format and export buttons stay
        // usable.
        QVERIFY(!view.modePicker()->isEnabled());
        QVERIFY(view.beautifyButton()->isEnabled());
        QVERIFY(view.compactButton()->isEnabled());
        QVERIFY(view.exportButton()->isEnabled());
        // Nothing typed now can be lost under the reformatted text.
        QVERIFY(textEdit(view)->isReadOnly());
        typeText(textEdit(view), QStringLiteral("x"));
        // The keystroke was ignored: an accepted "x" would have marked the buffer as edited.
        QVERIFY(!view.document().isTextBufferEdited());
    }
    QTRY_VERIFY(!view.model().isBusy());
    QVERIFY(view.modePicker()->isEnabled());
    QVERIFY(!textEdit(view)->isReadOnly());
    QCOMPARE(view.document().currentText(), std::string("{\"a\":1}"));
}

void EditorViewTest::errorAlertShowsAndClearsTheMessage()
{
    Window window("{}");
    EditorModel &model = window.view->model();
    // Two messages in turn show that closing one alert leaves the model able to raise the next.
    // The line break in the first has to reach the alert unchanged.
    for (const QString &message :
        {QStringLiteral("Primero\nsegunda línea"), QStringLiteral("Otro")}) {
        model.setErrorMessage(message);
        auto *alert = waitForModal<QMessageBox>();
        QVERIFY(alert);
        QCOMPARE(alert->windowTitle(), QStringLiteral("No se pudo completar"));
        QCOMPARE(alert->text(), alert->windowTitle()); // for window managers that draw no title
        QCOMPARE(alert->informativeText(), message);
        QCOMPARE(buttonTexts(alert), QStringList {QStringLiteral("Aceptar")});
        QVERIFY(clickButton(alert, QStringLiteral("Aceptar")));
        // "Aceptar" clears the message in the model. Waiting for it keeps the first alert from
        // being mistaken for the second one in the next round.
        QTRY_COMPARE(model.errorMessage(), std::nullopt);
    }
}

void EditorViewTest::typingValidatesAfterThePause()
{
    Window window("[1]");
    EditorView &view = *window.view;
    view.model().setMode(EditorMode::text);
    QTRY_VERIFY(view.textView());
    // The first verdict is awaited before typing, so the invalid state below can come only from
    // the typed comma.
    QTRY_VERIFY(view.model().validator().state() == TextValidator::State::valid(2));
    // Offset 3 is the end of "[1]", so the text becomes "[1],", with a comma after the closed
    // array.
    textEdit(view)->setSelection(3, 3);
    typeText(textEdit(view), QStringLiteral(","));
    QVERIFY(view.document().isTextBufferEdited());
    // The edit is registered at once, but the verdict comes after a pause, so this check polls.
    QTRY_COMPARE(view.model().validator().state().type(), TextValidator::State::Case::invalid);
}

void EditorViewTest::caretAndErrorFollowTheText()
{
    Window window("{\"a\": 1}");
    EditorView &view = *window.view;
    QVERIFY(!view.model().caret());
    view.model().setMode(EditorMode::text);
    QTRY_VERIFY(view.textView());
    QTRY_COMPARE(view.statusBar()->caretText(), QStringLiteral("Línea 1, columna 1"));

    // Typed into the text: the caret's place in the status bar, the verdict's error in the text.
    JSONTextView *edit = textEdit(view);
    // The size is read on each call, so the lambda finds the end of the text after it has grown or
    // shrunk.
    const auto end = [edit] { edit->setSelection(edit->text().size(), edit->text().size()); };
    end();
    QTest::keyClick(edit, Qt::Key_Return);
    typeText(edit, QStringLiteral("\u00e9"));
    // The new line holds the letter alone and the caret stands after it. Column 2 shows that it
    // counts once, though it takes two bytes in UTF-8.
    QTRY_COMPARE(view.statusBar()->caretText(), QStringLiteral("Línea 2, columna 2"));
    // A lambda, because the polling macro has to read the marked text afresh on every try.
    const auto waved = [edit] { return QString::fromStdString(wavedText(*edit)); };
    QTRY_COMPARE(waved(), QStringLiteral("\u00e9"));

    // A second edit with the same error: the mark goes, and comes back with the verdict.
    edit->setSelection(0, 0);
    typeText(edit, QStringLiteral(" "));
    // Checked without waiting: the edit itself removes the mark, before a new verdict exists. The
    // space at the front also shifts the error by one position, so the old place would be wrong.
    QCOMPARE(waved(), QString());
    QTRY_COMPARE(waved(), QStringLiteral("\u00e9"));

    // Fixed: no mark; in tree mode no caret.
    end();
    QTest::keyClick(edit, Qt::Key_Backspace);
    // The first Backspace removes the letter, the second the line break. What is left is the
    // object with a leading space, which is valid JSON.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTRY_VERIFY(view.model().validator().state().type() == TextValidator::State::Case::valid);
    QCOMPARE(waved(), QString());
    view.model().setMode(EditorMode::tree);
    QTRY_VERIFY(!view.textView());
    QVERIFY(!view.model().caret());
    QCOMPARE(view.statusBar()->caretText(), QString());
}

// Supplies `main` with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(EditorViewTest)
#include "EditorViewTest.moc"
