// The schema check in a document's window: the status bar's texts, the list of violations and
// its navigation in both modes, the tree rows' messages, association and removal, a schema's
// fault, an edit checking again, and nothing at all without a schema.

#include "shell/SchemaViolationsPane.h"

#include "document/JSONDocument.h"
#include "document/Preferences.h"
#include "document/SchemaSource.h"
#include "document/TextValidator.h"
#include "shell/EditorModel.h"
#include "shell/EditorView.h"
#include "shell/StatusBar.h"
#include "tree/TreeEditor.h"
#include "tree/TreeView.h"

#include <jsoncore/PathSyntax.h>

#include <QFileDialog>
#include <QHelpEvent>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QToolTip>
#include <QUndoStack>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ShellTestSupport.h"
#include "document/SchemaCheck.h"

using namespace corvid;
using namespace corvid::test;

namespace {

// Asks for a string at $.a and at $.b.c and says nothing of other members. {"a": 1, "b": {"c": 2},
// "d": 3} therefore breaks it exactly twice, and a missing "a" or "b" breaks nothing, since
// neither is required.
const std::string stringsSchema = R"({"properties": {"a": {"type": "string"},
    "b": {"properties": {"c": {"type": "string"}}}}})";

// A window's content over a file in a folder of its own, beside which schemas are written.
struct Window
{
    // `files` are written beside it first: schemas its "$schema" names.
    explicit Window(const std::string &text, EditorMode mode = EditorMode::tree,
        const std::vector<std::pair<QString, std::string>> &files = {})
    {
        // Written before the view exists, so that a relative "$schema" already has its file when
        // the first check looks for it.
        for (const auto &[name, bytes] : files)
            writeFile(folder.filePath(name), bytes);
        // Stored before the document is constructed and read, so it is in place whenever the
        // opening mode is decided. For tree mode nothing is stored: the default opens valid JSON
        // as a tree.
        if (mode == EditorMode::text)
            preferences.store.setString(QStringLiteral("initialMode"), QStringLiteral("text"));
        path = folder.filePath(QStringLiteral("datos.json"));
        writeFile(path, text);
        // The path ties the document to its folder and to its stored association. The content
        // comes from applyRead with the same text, so there is no load to wait for.
        document = std::make_unique<JSONDocument>(path);
        document->applyRead(contentOf(text));
        view = std::make_unique<EditorView>(*document, &undo);
        // The view must be shown: isVisible() on the pane is true only when its ancestors are
        // shown too, and choose() needs rows that are laid out.
        view->resize(700, 500);
        view->show();
    }

    // Writes the file and returns its full path, but associates nothing. A second schema in the
    // same test needs another `name`, or it overwrites the first.
    QString schema(const std::string &text, const QString &name = QStringLiteral("esquema.json"))
    {
        const QString file = folder.filePath(name);
        writeFile(file, text);
        return file;
    }
    EditorModel &model() const { return view->model(); }
    StatusBar &bar() const { return *view->statusBar(); }
    SchemaViolationsPane &pane() const { return *view->schemaPane(); }
    // A reference to the model's latest result. It is meaningful once shows() has seen the text of
    // the check in question.
    const SchemaCheck::Result &result() const { return model().schemaCheck().result(); }
    // `at` must name a node that exists, since what findPath returns is dereferenced unchecked.
    // The node is looked up at each call rather than kept across edits.
    jsoncore::NodeID node(const std::string &at) const
    {
        return *jsoncore::findPath(*document->content().tree(), at);
    }
    // Waits for the status bar's schema text to become `text`.
    bool shows(const QString &text) const
    {
        // Runs the event loop until the text matches, because a check's result arrives later, and
        // gives false after ten seconds. It returns at once if the text already matches, so
        // waiting for an unchanged text does not prove that a new check came in.
        return QTest::qWaitFor([&] { return bar().schemaText() == text; }, 10'000);
    }
    // A status bar click on "N errores de esquema".
    void clickCount() const
    {
        // The same button shows the list and hides it again, so the effect depends on the state
        // before the click.
        bar().findChild<QToolButton *>(QStringLiteral("schemaButton"))->click();
    }
    // Clicks a row as a user would, so that the list's own connection to the model is tested as
    // well. A failed QTRY_VERIFY leaves only this helper: the test is marked as failed, but its
    // caller runs on.
    void choose(int row) const
    {
        QTableView *list = pane().list();
        const QModelIndex index = list->model()->index(row, 1);
        // Scrolled into view first, since the click is sent to a point of the viewport and a row
        // outside it would not be hit.
        list->scrollTo(index);
        // Laid out once the list is shown.
        QTRY_VERIFY(list->viewport()->rect().contains(list->visualRect(index).center()));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    }

    // The order of the members matters: they are destroyed from last to first. The view goes
    // before the document and the undo stack it was given, and the folder and the preferences
    // outlast all three.
    ScopedPreferences preferences;
    QTemporaryDir folder;
    QString path;
    QUndoStack undo;
    std::unique_ptr<JSONDocument> document;
    std::unique_ptr<EditorView> view;
};

} // namespace

// Each test but shortFault() builds its own Window, with its own folder and document, so no test
// depends on what another left behind.
class SchemaViolationsPaneTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other slots, so the standard locations are already the test ones when
    // the first window is built.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void statusTexts_data();
    void statusTexts();
    void shortFault_data();
    void shortFault();
    void listGoesToTheNodeInTreeMode();
    void listPutsTheCaretOnTheNodeInTextMode();
    void treeRowsCarryTheirMessages();
    void editsCheckAgain();
    void associationAndRemoval();
    void formatsAssertOnlyWhenTheUserSaysSo();
};

void SchemaViolationsPaneTest::statusTexts_data()
{
    QTest::addColumn<bool>("textMode");
    QTest::addColumn<QString>("schema"); // associated when not empty; "-" a file that is not there
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("toolTip"); // "%1": the folder; compared up to its length
    const QString none;
    QTest::newRow("no schema") << false << none << R"({"a": 1})"
                               << ""
                               << "";
    QTest::newRow("no schema, text") << true << none << R"({"a": 1})"
                                     << ""
                                     << "";
    // A schema without violations still shows a count. Only the lack of a schema leaves the text
    // empty, as in the two rows above.
    QTest::newRow("valid") << false << R"({"type": "object"})"
                           << "{}"
                           << "0 errores de esquema"
                           << "";
    // The singular has its own wording. "a" is a number where the schema wants a string, and there
    // is no "b" to check.
    QTest::newRow("one") << false << QString::fromStdString(stringsSchema) << R"({"a": 1})"
                         << "1 error de esquema"
                         << "";
    // Both items are numbers, so each one is a violation.
    QTest::newRow("two, text") << true << R"({"items": {"type": "string"}})"
                               << "[1, 2]"
                               << "2 errores de esquema"
                               << "";
    // A "type" must be a string or an array, so 5 is a fault of the schema and not of the
    // document. The bar shows the shortened fault and the tooltip the long one, compared only up
    // to the colon so that the detail's wording stays free.
    QTest::newRow("invalid schema") << false << R"({"type": 5})"
                                    << "{}"
                                    << "El esquema no es válido…"
                                    << "El esquema no es válido: ";
    QTest::newRow("unreadable") << false << "-"
                                << "{}"
                                << "No se pudo leer el esquema…"
                                << "No se pudo leer el esquema «%1/falta.json»";
    // Nothing is associated here: the document's own "$schema" is a remote address, which is
    // reported and not fetched.
    QTest::newRow("remote, text") << true << none << R"({"$schema": "https://example.com/s.json"})"
                                  << "Referencia remota no admitida…"
                                  << "Referencia remota no admitida: «https://example.com/s.json»";
    // The name is resolved beside the document, where statusTexts() writes stringsSchema for each
    // row. "a" is a number, hence one violation.
    QTest::newRow("its own $schema") << false << none << R"({"$schema": "esquema.json", "a": 1})"
                                     << "1 error de esquema"
                                     << "";
}

void SchemaViolationsPaneTest::statusTexts()
{
    QFETCH(bool, textMode);
    QFETCH(QString, schema);
    QFETCH(QString, document);
    QFETCH(QString, shown);
    QFETCH(QString, toolTip);
    // The file is there for each row but matters only where the document names it. Associated
    // schemas are written as "asociado.json", so they never replace it.
    Window window(document.toStdString(), textMode ? EditorMode::text : EditorMode::tree,
        {{QStringLiteral("esquema.json"), stringsSchema}}); // what "$schema" names
    if (schema == QStringLiteral("-"))
        window.model().associateSchema(window.folder.filePath(QStringLiteral("falta.json")));
    else if (!schema.isEmpty())
        window.model().associateSchema(window.schema(schema.toStdString(), "asociado.json"));
    // Waits until the validator has settled on the text. The documents of the text rows are all
    // valid JSON, so this state is always reached.
    if (textMode)
        QTRY_VERIFY(window.model().validator().state().type() == TextValidator::State::Case::valid);
    // When `shown` is empty this returns at once, because the bar starts out empty. The pause
    // below is what would catch a text that arrives late.
    QVERIFY2(window.shows(shown), qPrintable(window.bar().schemaText()));
    // Settled: nothing else arrives.
    QTest::qWait(50);
    QCOMPARE(window.bar().schemaText(), shown);
    // arg() is called only where there is a "%1" to fill, since Qt warns about a string without a
    // place marker.
    const QString tip
        = toolTip.contains(QStringLiteral("%1")) ? toolTip.arg(window.folder.path()) : toolTip;
    // Compares only the beginning. With an empty `tip` this compares two empty strings and passes
    // for any tooltip, which is why the next line also compares emptiness.
    QCOMPARE(window.bar().schemaToolTip().left(tip.size()), tip);
    QCOMPARE(window.bar().schemaToolTip().isEmpty(), tip.isEmpty());
}

void SchemaViolationsPaneTest::shortFault_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("shown");
    // Holds both a colon and a place in parentheses. The cut falls at the colon, which comes
    // first, and the ellipsis stands for the rest.
    QTest::newRow("colon") << "El esquema no es válido: falta algo (en /type)"
                           << "El esquema no es válido…";
    // Without a colon the cut falls before the quoted name, and the space in front of it goes too.
    QTest::newRow("quoted name") << "No se pudo leer el esquema «/a/b.json»"
                                 << "No se pudo leer el esquema…";
    QTest::newRow("place") << "Referencia circular sin avance (en /$ref)"
                           << "Referencia circular sin avance…";
    // Nothing to cut, so no ellipsis is added.
    QTest::newRow("whole") << "Sin detalle"
                           << "Sin detalle";
}

void SchemaViolationsPaneTest::shortFault()
{
    QFETCH(QString, fault);
    QFETCH(QString, shown);
    // A static function from text to text, so no window is needed.
    QCOMPARE(StatusBar::shortFault(fault), shown);
}

void SchemaViolationsPaneTest::listGoesToTheNodeInTreeMode()
{
    Window window(R"({"a": 1, "b": {"c": 2}, "d": 3})");
    window.model().associateSchema(window.schema(stringsSchema));
    QVERIFY(window.shows(QStringLiteral("2 errores de esquema")));
    // Violations alone do not open the list; it waits for a click on the count.
    QVERIFY(!window.pane().isVisible());

    window.clickCount();
    QVERIFY(window.model().isSchemaListShown());
    QVERIFY(window.pane().isVisible());
    QCOMPARE(window.pane().list()->model()->rowCount(), 2);
    // The rows follow the order of the nodes in the document, and row n of the list is
    // violations[n] of the result. choose() and goToViolation() count on the same numbering.
    QCOMPARE(window.pane().pathText(0), QStringLiteral("$.a"));
    QCOMPARE(window.pane().pathText(1), QStringLiteral("$.b.c"));
    QVERIFY(!window.pane().messageText(1).isEmpty());
    QCOMPARE(window.pane().messageText(1),
        QString::fromStdString(window.result().violations[1].message));

    // Collapsed or not, the node is revealed and selected.
    window.model().tree().expandAll(false);
    // The nested node goes first: with the tree collapsed, $.b.c has no visible row until "b" is
    // opened, while $.a is at the top level.
    window.choose(1);
    // Compared without waiting, since in tree mode the selection changes during the click. The
    // caret in text mode is waited for.
    QCOMPARE(window.model().tree().selection(), window.node("$.b.c"));
    window.choose(0);
    QCOMPARE(window.model().tree().selection(), window.node("$.a"));

    // A click on the count again hides the list.
    window.clickCount();
    QVERIFY(!window.pane().isVisible());
}

void SchemaViolationsPaneTest::listPutsTheCaretOnTheNodeInTextMode()
{
    // The quote that opens "a" is at offset 4 and the one that opens "c" at 20. The caret is
    // expected on the key's opening quote, not on the value.
    const std::string text = "{\n  \"a\": 1,\n  \"b\": {\"c\": 2}\n}\n";
    Window window(text, EditorMode::text);
    window.model().associateSchema(window.schema(stringsSchema));
    QVERIFY(window.shows(QStringLiteral("2 errores de esquema")));
    window.clickCount();
    QVERIFY(window.pane().isVisible());
    QCOMPARE(window.pane().pathText(1), QStringLiteral("$.b.c"));

    JSONTextView *edit = textEdit(*window.view);
    QVERIFY(edit);
    window.choose(1);
    QTRY_COMPARE(edit->caretOffset(), text.find("\"c\""));
    window.choose(0);
    QTRY_COMPARE(edit->caretOffset(), text.find("\"a\""));

    // Typed since the check (and a new check on its way): the node is found in the text as it
    // stands.
    edit->setSelection(0, 0);
    // One space before everything keeps the JSON valid and the violations the same, but moves each
    // offset by one: "c" is now expected at 21.
    typeText(edit, QStringLiteral(" "));
    window.choose(1);
    QTRY_COMPARE(edit->caretOffset(), text.find("\"c\"") + 1);
    // The same with the check of the typed text asked and not yet in: the text shown is still
    // the older one's.
    edit->setSelection(0, 0);
    typeText(edit, QStringLiteral(" "));
    // Asks for a check, and goToViolation() is called directly instead of through choose(), whose
    // waiting could let the result in first. With two spaces typed, "c" is expected at 22.
    window.model().checkSchema();
    window.model().goToViolation(1);
    QTRY_COMPARE(edit->caretOffset(), text.find("\"c\"") + 2);

    // From a tree check, once switched: the same node's text.
    window.model().setMode(EditorMode::tree);
    // The mode changes some time after the request, so the test waits for the document itself to
    // report it.
    QTRY_VERIFY(window.document->mode() == EditorMode::tree);
    QVERIFY(window.shows(QStringLiteral("2 errores de esquema")));
    window.model().setMode(EditorMode::text);
    QTRY_VERIFY(textEdit(*window.view));
    // Looked up again after the switch; the pointer from before it is not used any more.
    edit = textEdit(*window.view);
    window.choose(1);
    // The way through the tree may lay the text out differently, so the expected offset comes from
    // the document's current text and not from `text`.
    const std::string shown = window.document->currentText();
    QTRY_COMPARE(edit->caretOffset(), shown.find("\"c\""));
}

void SchemaViolationsPaneTest::treeRowsCarryTheirMessages()
{
    Window window(R"({"a": 1, "b": {"c": 2}, "d": 3})");
    // maxLength applies only to strings, so the number 1 breaks "type" alone and gives a single
    // message.
    window.model().associateSchema(window.schema(R"({"properties": {"a":
        {"type": "string", "maxLength": 3}}})"));
    QVERIFY(window.shows(QStringLiteral("1 error de esquema")));
    QCOMPARE(window.model().schemaMessages(window.node("$.a")),
        QStringList {QString::fromStdString(window.result().violations[0].message)});
    QCOMPARE(window.model().schemaMessages(window.node("$.d")), QStringList());
    // The window's rows show them.
    auto *rows = qobject_cast<TreeView *>(window.view->documentArea());
    QVERIFY(rows);
    // The rows may be filled in later than the check's result, so the index is waited for before
    // its rectangle is used.
    QTRY_VERIFY(rows->indexOf(window.node("$.a")).isValid());
    // Sends the event that a resting mouse would cause, without the delay, at the centre of the
    // node's row. The position is in viewport coordinates, as visualRect() gives it.
    const auto tipOf = [&](const std::string &path) {
        const QPoint at = rows->visualRect(rows->indexOf(window.node(path))).center();
        QHelpEvent help(QEvent::ToolTip, at, rows->viewport()->mapToGlobal(at));
        const bool shown = QApplication::sendEvent(rows->viewport(), &help);
        // QToolTip::text() is shared by the whole application and may still hold the previous tip.
        // Asking first whether the event was accepted keeps $.d from reporting the text of $.a.
        return shown && help.isAccepted() ? QToolTip::text() : QString();
    };
    QCOMPARE(tipOf("$.a"), QString::fromStdString(window.result().violations[0].message));
    QCOMPARE(tipOf("$.d"), QString());
    QToolTip::hideText();

    // Two violations of one node, in document order.
    window.model().associateSchema(window.schema(R"({"properties": {"a":
        {"type": "string", "enum": ["x"]}}})",
        "otro.json"));
    QVERIFY(window.shows(QStringLiteral("2 errores de esquema")));
    QCOMPARE(window.model().schemaMessages(window.node("$.a")).size(), 2);

    // Text mode has no rows to mark.
    window.model().setMode(EditorMode::text);
    QTRY_VERIFY(window.document->mode() == EditorMode::text);
    QCOMPARE(window.model().schemaMessages(window.node("$.a")), QStringList());
}

void SchemaViolationsPaneTest::editsCheckAgain()
{
    Window window(R"({"a": 7})");
    // The bound is inclusive: 7 breaks it, and 3 would not.
    window.model().associateSchema(window.schema(R"({"properties": {"a": {"maximum": 3}}})"));
    QVERIFY(window.shows(QStringLiteral("1 error de esquema")));
    window.clickCount();
    QVERIFY(window.pane().isVisible());

    // A tree edit: the value within the bound.
    TreeEditor &tree = window.model().tree();
    // The outline gets its rows after the view is built, and the edit below needs the row of $.a.
    QTRY_VERIFY(!tree.outline().rows().empty());
    tree.setSelection(window.node("$.a"));
    tree.edit(TreeEditor::Field::value);
    // Must hold before the next line, which dereferences editing() to tell commit() which edit it
    // ends.
    QVERIFY(tree.editing());
    tree.commit(QStringLiteral("2"), *tree.editing());
    // The value is in the tree as soon as commit() returns; only the check comes later.
    QCOMPARE(window.document->content().tree()->scalar(window.node("$.a")), "2");
    QVERIFY(window.shows(QStringLiteral("0 errores de esquema")));
    QVERIFY2(!window.pane().isVisible(), "no list without violations");
    // Undone: the violation and its list are back.
    window.undo.undo();
    QVERIFY(window.shows(QStringLiteral("1 error de esquema")));
    // Visible without another click: the wish to see the list outlives the moment with no
    // violations, which only hides the pane.
    QVERIFY(window.pane().isVisible());

    // Typed text: checked once it parses; nothing while it does not.
    window.model().setMode(EditorMode::text);
    QTRY_VERIFY(textEdit(*window.view));
    JSONTextView *edit = textEdit(*window.view);
    // The only 7 in the text. The offset stays good for the edits below, because they change
    // nothing in front of it.
    const std::size_t seven = window.document->currentText().find('7');
    edit->setSelection(seven, seven + 1);
    // Replaces the 7 by a lone quote. The string is left open, so the text does not parse and no
    // count is shown.
    typeText(edit, QStringLiteral("\""));
    QVERIFY(window.shows(QString()));
    QVERIFY(!window.pane().isVisible());
    // Closes the string: {"a": ""}. "maximum" applies only to numbers, so an empty string breaks
    // nothing.
    typeText(edit, QStringLiteral("\""));
    QVERIFY(window.shows(QStringLiteral("0 errores de esquema")));
    // Selects both quotes, so that typing 5 leaves {"a": 5}, again above 3.
    edit->setSelection(seven, seven + 2);
    typeText(edit, QStringLiteral("5"));
    QVERIFY(window.shows(QStringLiteral("1 error de esquema")));
}

void SchemaViolationsPaneTest::associationAndRemoval()
{
    Window window(R"({"a": 1})");
    // An empty text would match at once, so time is given for a wrong one to appear.
    QTest::qWait(50);
    QCOMPARE(window.bar().schemaText(), QString());

    // Through the dialog, which lists JSON files first.
    window.model().requestSchemaAssociation();
    // The request returns while the dialog is still open, so the test can fetch it and answer it.
    QFileDialog *dialog = window.view->schemaDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->nameFilters().size(), 2);
    QVERIFY(dialog->nameFilters()[0].startsWith(QStringLiteral("Archivos JSON (")));
    QCOMPARE(dialog->nameFilters()[1], QStringLiteral("Todos los archivos (*)"));
    // Both sides go through absolutePath(), so that only the directory counts and not how its path
    // is written.
    QCOMPARE(dialog->directory().absolutePath(), QDir(window.folder.path()).absolutePath());
    const QString schema = window.schema(stringsSchema);
    dialog->selectFile(schema);
    // accept() is protected in QFileDialog and public in QDialog. The call is virtual, so it still
    // runs the file dialog's own version.
    static_cast<QDialog *>(dialog)->accept();
    // The association is kept under the document's path, outside the window, and can be read back
    // without it.
    QCOMPARE(SchemaSource::associated(window.path), schema);
    QVERIFY(window.shows(QStringLiteral("1 error de esquema")));

    QCOMPARE(window.model().schemaAssociation(), schema);

    // Removed: checked at once, against nothing.
    window.model().dissociateSchema();
    QVERIFY(window.shows(QString()));
    QCOMPARE(SchemaSource::associated(window.path), std::nullopt);

    // A new document keeps its schema for the window's life, and for the file it is saved as.
    JSONDocument untitled;
    untitled.applyRead(contentOf(R"({"a": 1})"));
    QUndoStack undo;
    EditorView view(untitled, &undo);
    view.model().associateSchema(schema);
    QCOMPARE(view.model().schemaAssociation(), schema);
    QTRY_COMPARE(view.statusBar()->schemaText(), QStringLiteral("1 error de esquema"));
    const QString saved = window.folder.filePath(QStringLiteral("nuevo.json"));
    untitled.setFilePath(saved);
    // After the path is set, this check is asked for, and the association is then expected under
    // the new path.
    view.model().checkSchema();
    QCOMPARE(SchemaSource::associated(saved), schema);
}

void SchemaViolationsPaneTest::formatsAssertOnlyWhenTheUserSaysSo()
{
    // "ayer" is no date while the address is well formed, so one violation is expected with
    // formats on and none with them off.
    Window window(R"({"cuando": "ayer", "correo": "ana@example.es"})");
    window.model().associateSchema(window.schema(R"({"properties": {
        "cuando": {"format": "date"}, "correo": {"format": "email"}}})"));
    QVERIFY(window.shows(QStringLiteral("0 errores de esquema")));
    Preferences::setSchemaFormats(window.preferences.store, true);
    // The stored preference is handed to the open model, which checks again without any edit to
    // the document.
    window.model().setSchemaFormats(Preferences::schemaFormats());
    QVERIFY(window.shows(QStringLiteral("1 error de esquema")));
    QCOMPARE(
        window.result().violations[0].message, std::string("El texto no tiene el formato «date»"));
    // Turned off again, the same document is back at zero.
    Preferences::setSchemaFormats(window.preferences.store, false);
    window.model().setSchemaFormats(Preferences::schemaFormats());
    QVERIFY(window.shows(QStringLiteral("0 errores de esquema")));
}

// Provides main() with a QApplication, which widgets need. The include after it brings in the moc
// output, because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(SchemaViolationsPaneTest)
#include "SchemaViolationsPaneTest.moc"
