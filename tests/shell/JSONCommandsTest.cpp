// The "JSON" menu and the export items: which items each mode enables, and that the items reach
// the focused window's model.

#include "shell/JSONCommands.h"

#include "document/JSONDocument.h"
#include "document/SchemaSource.h"
#include "document/TextValidator.h"
#include "shell/EditorModel.h"
#include "tree/TreeEditor.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>
#include <utility>

#include "ShellTestSupport.h"

using namespace corvid;
using namespace corvid::test;
using Item = JSONCommands::Item;

namespace {

// These lists follow the order of the `Item` enumerators, because `enabledItems` walks them by
// index and the comparison is ordered. An entry in another place fails the test even when the
// right items are enabled.
const QList<Item> treeGroup {Item::insertBelow, Item::insertChild, Item::duplicate, Item::moveUp,
    Item::moveDown, Item::expandAll, Item::collapseAll, Item::copyPath, Item::copyJSONPath,
    Item::copyJSONPointer, Item::copyJq, Item::copyJavaScript, Item::pasteJSON, Item::query,
    Item::goToPath};
const QList<Item> textGroup {Item::goToLine, Item::goToError};
// Enabled in tree and in text mode alike, as long as there is a model.
const QList<Item> eitherMode {
    Item::exportPretty, Item::exportCompact, Item::tree, Item::text, Item::beautify, Item::compact};
// Either mode too, after the rest ("Quitar esquema" needs an association).
const QList<Item> schemaGroup {Item::associateSchema};

// Casting the index to `Item` relies on the enumerators running from 0 to `itemCount` - 1 without
// gaps. The result holds texts rather than numbers, so a failed comparison names the item.
QStringList enabledItems(const JSONCommands &commands)
{
    QStringList enabled;
    for (std::size_t i = 0; i < JSONCommands::itemCount; ++i) {
        if (commands.action(Item(i))->isEnabled())
            enabled.append(commands.action(Item(i))->text());
    }
    return enabled;
}

// A menu's rows as "text shortcut", "----" for a separator.
QStringList rowsOf(const QMenu &menu)
{
    QStringList rows;
    for (QAction *action : menu.actions()) {
        rows.append(action->isSeparator() ? QStringLiteral("----")
                                          : action->text() + QLatin1Char(' ')
                    + action->shortcut().toString(QKeySequence::PortableText));
    }
    return rows;
}

QStringList textsOf(const JSONCommands &commands, const QList<Item> &items)
{
    QStringList texts;
    for (Item item : items)
        texts.append(commands.action(item)->text());
    return texts;
}

} // namespace

// The tests drive the commands against a bare EditorModel, without a window. What an item asks of
// the window is therefore read from the model's flags, its signals or the clipboard, and no dialog
// opens.
class JSONCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void menuTextsShortcutsAndOrder();
    void enablingFollowsTheModelAndItsMode();
    void itemsReachTheModel();
    void pathItemsReachTheTree();
    void schemaItemsFollowTheAssociation();
};

void JSONCommandsTest::menuTextsShortcutsAndOrder()
{
    JSONCommands commands;
    QWidget parent;
    // Declared after `parent`, so the menu is deleted first and leaves its parent; the other way
    // round it would be deleted twice.
    std::unique_ptr<QMenu> menu(commands.createMenu(&parent));
    QCOMPARE(menu->title(), QStringLiteral("&JSON"));
    const QStringList rows = rowsOf(*menu);
    // Every item's access key, and no two alike; the first shortcut is the one the menu shows.
    const QStringList expected {"Ár&bol Ctrl+1", "&Texto Ctrl+2", "----", "&Embellecer Ctrl+Alt+B",
        "C&ompactar Ctrl+Alt+M", "----", "&Insertar debajo Ctrl+Return",
        "Insertar &hijo Ctrl+Shift+Return", "&Duplicar Ctrl+D", "Mover &arriba Alt+Shift+Up",
        "Mover aba&jo Alt+Shift+Down", "----", "E&xpandir todo ", "&Colapsar todo ", "----",
        "Copiar r&uta ", "&Pegar JSON Ctrl+Shift+V", "----", "Con&sultar… Ctrl+Shift+F", "----",
        "Ir a &ruta… Ctrl+Shift+L", "Ir a lí&nea… Ctrl+L", "Ir a&l error ", "----",
        "Asociar esque&ma… ", "&Quitar esquema "};
    QCOMPARE(rows, expected);
    const QStringList copyPath {
        "&Ruta Ctrl+Shift+C", "JSON&Path ", "JSON P&ointer ", "&jq ", "Java&Script "};
    // Index 15 counts the separators: two modes, a separator, two formats, a separator, five
    // editing items, a separator, expand and collapse, and a separator fill 0 to 14. A row added
    // above moves it.
    QMenu *submenu = menu->actions()[15]->menu();
    QVERIFY(submenu);
    QCOMPARE(rowsOf(*submenu), copyPath);
    // "Edición" gets the same submenu, the same actions.
    QMenu edit;
    commands.addCopyPathMenu(&edit);
    QCOMPARE(edit.actions().size(), 1);
    QCOMPARE(edit.actions()[0]->text(), QStringLiteral("Copiar r&uta"));
    // The lists hold pointers, so equality means the very same actions, and a change of state or
    // shortcut shows in both menus.
    QCOMPARE(edit.actions()[0]->menu()->actions(), submenu->actions());
    // Ctrl+Alt+Up/Down, which desktops take for workspaces, stay as second shortcuts.
    QCOMPARE(commands.action(Item::moveUp)->shortcuts(),
        (QList {QKeySequence(QStringLiteral("Alt+Shift+Up")),
            QKeySequence(QStringLiteral("Ctrl+Alt+Up"))}));
    QCOMPARE(commands.action(Item::moveDown)->shortcuts(),
        (QList {QKeySequence(QStringLiteral("Alt+Shift+Down")),
            QKeySequence(QStringLiteral("Ctrl+Alt+Down"))}));
    // The export items are not among the rows of this menu, so their shortcuts are checked on the
    // actions.
    QCOMPARE(commands.action(Item::exportPretty)->shortcut(),
        QKeySequence(QStringLiteral("Ctrl+Shift+E")));
    QCOMPARE(commands.action(Item::exportCompact)->shortcut(),
        QKeySequence(QStringLiteral("Ctrl+Alt+Shift+E")));
    // Not in the place of the standard Copy and Paste.
    QVERIFY(commands.action(Item::copyPath)->shortcut() != QKeySequence(QKeySequence::Copy));
    QVERIFY(commands.action(Item::pasteJSON)->shortcut() != QKeySequence(QKeySequence::Paste));
}

void JSONCommandsTest::enablingFollowsTheModelAndItsMode()
{
    ScopedPreferences preferences;
    JSONCommands commands;
    // Without a model no item is enabled, not even those that work in either mode.
    QCOMPARE(enabledItems(commands), QStringList()); // no focused window

    auto document = std::make_unique<JSONDocument>();
    document->applyRead(contentOf("{\"a\": [1, 2]}"));
    auto model = std::make_unique<EditorModel>(*document);
    commands.setModel(model.get());
    // The document has no associated schema, so of the schema items just the one that associates
    // is expected.
    QCOMPARE(enabledItems(commands), textsOf(commands, eitherMode + treeGroup + schemaGroup));

    QMenu edit;
    commands.addCopyPathMenu(&edit);
    QVERIFY(edit.actions()[0]->isEnabled());

    model->setMode(EditorMode::text);
    // The switch finishes later; once it has, the items must already be right, which is why the
    // next checks do not poll.
    QTRY_COMPARE(document->mode(), EditorMode::text);
    QCOMPARE(enabledItems(commands), textsOf(commands, eitherMode + textGroup + schemaGroup));
    QVERIFY2(!edit.actions()[0]->isEnabled(), "the submenu follows its items");

    commands.setModel(nullptr);
    QCOMPARE(enabledItems(commands), QStringList());
    // The model is attached again so that the next step destroys it while the commands still point
    // at it.
    commands.setModel(model.get());
    // The commands do not own the model, so they have to notice its end and disable everything
    // without another `setModel` call.
    model.reset(); // the window went away
    QCOMPARE(enabledItems(commands), QStringList());
}

void JSONCommandsTest::itemsReachTheModel()
{
    ScopedPreferences preferences;
    auto document = std::make_unique<JSONDocument>();
    // The trailing comma makes this invalid JSON, so the document opens in text mode.
    document->applyRead(contentOf("[1,]"));
    QCOMPARE(document->mode(), EditorMode::text);
    EditorModel model(*document);
    JSONCommands commands;
    commands.setModel(&model);

    // Not yet validated: going to the error does nothing.
    commands.action(Item::goToError)->trigger();
    // There is no verdict yet and so no error position to go to.
    QCOMPARE(model.goTo(), std::nullopt);
    commands.action(Item::goToLine)->trigger();
    QVERIFY(model.isGoToLinePresented());

    // A failed switch to tree mode shows the message; the window stays in text mode.
    commands.action(Item::tree)->trigger();
    QTRY_VERIFY(model.errorMessage().has_value());
    QCOMPARE(document->mode(), EditorMode::text);

    // No text view feeds the validator here, so the test hands it the document's text itself, with
    // no pause.
    model.validator().validate(std::chrono::milliseconds(0), [] { return test::imageOf("[1,]"); });
    QTRY_COMPARE(model.validator().state().type(), TextValidator::State::Case::invalid);
    commands.action(Item::goToError)->trigger();
    QVERIFY(model.goTo().has_value());
    QCOMPARE(model.goTo()->line, 1);
    // In "[1,]" the fourth character is the closing bracket, found where a value was due after the
    // comma.
    QCOMPARE(model.goTo()->column, 4);

    commands.action(Item::exportCompact)->trigger(); // refused: the text is invalid
    QVERIFY(!model.exportDocument().has_value());

    // "Consultar…" asks the window for its query bar, in tree mode only.
    QSignalSpy queried(&model, &EditorModel::queryRequested);
    // Called on the model directly, since the menu item is disabled in text mode. It shows that
    // the model refuses too, and not just the menu.
    model.requestQuery();
    QCOMPARE(queried.count(), 0);
    auto tree = std::make_unique<JSONDocument>();
    tree->applyRead(contentOf("[1]"));
    EditorModel treeModel(*tree);
    // The same commands move to a second model while the first is still alive; the trigger below
    // has to reach the new one.
    commands.setModel(&treeModel);
    QSignalSpy treeQueried(&treeModel, &EditorModel::queryRequested);
    commands.action(Item::query)->trigger();
    QCOMPARE(treeQueried.count(), 1);
}

void JSONCommandsTest::pathItemsReachTheTree()
{
    ScopedPreferences preferences;
    auto document = std::make_unique<JSONDocument>();
    document->applyRead(contentOf(R"({"a":[0,{"b c":1}]})"));
    EditorModel model(*document);
    JSONCommands commands;
    commands.setModel(&model);
    // No view is there to load the tree, so the test does it before asking for nodes.
    model.tree().reload();
    const jsoncore::JSONTree &tree = *model.tree().currentTree();
    // From the root to its member "a", to the element at index 1, to that object's member "b c",
    // whose value is 1.
    model.tree().setSelection(tree.children(tree.children(tree.children(tree.root())[0])[1])[0]);

    // One node in five notations. "a" can follow a dot, but the space in "b c" forces quotes and
    // brackets wherever a dot would be used. The JSONPath form puts every step in brackets, and
    // the JSON Pointer needs no quotes because slashes separate its steps.
    const std::pair<Item, const char *> copies[] {
        {Item::copyPath, R"($.a[1]["b c"])"},
        {Item::copyJSONPath, "$['a'][1]['b c']"},
        {Item::copyJSONPointer, "/a/1/b c"},
        {Item::copyJq, R"(.a[1]["b c"])"},
        {Item::copyJavaScript, R"(data.a[1]["b c"])"},
    };
    for (const auto &[item, copied] : copies) {
        commands.action(item)->trigger();
        // Compared after each trigger, because the next copy replaces the clipboard.
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromUtf8(copied));
    }
    // This sets the flag and nothing more; the dialog belongs to the window's view.
    commands.action(Item::goToPath)->trigger();
    QVERIFY(model.isGoToPathPresented());
}

// The test defined below this line still runs: Qt Test goes by the slots declared in the class, in
// that order, wherever their bodies stand.
QTEST_MAIN(JSONCommandsTest)
#include "JSONCommandsTest.moc"

void JSONCommandsTest::schemaItemsFollowTheAssociation()
{
    ScopedPreferences preferences;
    QTemporaryDir folder;
    // An association is looked up by the document's path, so the document needs one, though
    // neither file has to exist.
    const QString file = folder.filePath(QStringLiteral("datos.json"));
    auto document = std::make_unique<JSONDocument>(file);
    document->applyRead(contentOf("{}"));
    EditorModel model(*document);
    JSONCommands commands;
    commands.setModel(&model);
    QAction *associate = commands.action(Item::associateSchema);
    QAction *remove = commands.action(Item::removeSchema);
    QVERIFY(associate->isEnabled());
    // With nothing associated yet there is nothing to remove.
    QVERIFY(!remove->isEnabled());

    // "Asociar esquema…" asks the window for its dialog; the dialog's choice associates.
    QSignalSpy asked(&model, &EditorModel::schemaAssociationRequested);
    associate->trigger();
    QCOMPARE(asked.count(), 1);
    // Plays the part of the dialog's answer, as no window listens to the signal. Triggering the
    // item only asked.
    model.associateSchema(folder.filePath(QStringLiteral("esquema.json")));
    QVERIFY(remove->isEnabled());
    // Read back by path through `SchemaSource` and not from the model, so the association was
    // stored where a lookup for the same file finds it.
    QCOMPARE(SchemaSource::associated(file), folder.filePath(QStringLiteral("esquema.json")));

    // Removing needs no dialog: the stored association and the item's enabled state both go at
    // once.
    remove->trigger();
    QCOMPARE(SchemaSource::associated(file), std::nullopt);
    QVERIFY(!remove->isEnabled());
}
