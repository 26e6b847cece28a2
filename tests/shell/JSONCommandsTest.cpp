// The "JSON" menu and the export items: which items each mode enables, and that the items reach
// the focused window's model.

#include "shell/JSONCommands.h"

#include "document/JSONDocument.h"
#include "document/TextValidator.h"
#include "shell/EditorModel.h"
#include "tree/TreeEditor.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardPaths>

#include <memory>

#include "ShellTestSupport.h"

using namespace corvid;
using namespace corvid::test;
using Item = JSONCommands::Item;

namespace {

const QList<Item> treeGroup {Item::insertBelow, Item::insertChild, Item::duplicate, Item::moveUp,
    Item::moveDown, Item::expandAll, Item::collapseAll, Item::copyPath, Item::pasteJSON,
    Item::query};
const QList<Item> textGroup {Item::goToLine, Item::goToError};
const QList<Item> eitherMode {
    Item::exportPretty, Item::exportCompact, Item::tree, Item::text, Item::beautify, Item::compact};

QStringList enabledItems(const JSONCommands &commands)
{
    QStringList enabled;
    for (std::size_t i = 0; i < JSONCommands::itemCount; ++i) {
        if (commands.action(Item(i))->isEnabled())
            enabled.append(commands.action(Item(i))->text());
    }
    return enabled;
}

QStringList textsOf(const JSONCommands &commands, const QList<Item> &items)
{
    QStringList texts;
    for (Item item : items)
        texts.append(commands.action(item)->text());
    return texts;
}

} // namespace

class JSONCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void menuTextsShortcutsAndOrder();
    void enablingFollowsTheModelAndItsMode();
    void itemsReachTheModel();
};

void JSONCommandsTest::menuTextsShortcutsAndOrder()
{
    JSONCommands commands;
    QWidget parent;
    std::unique_ptr<QMenu> menu(commands.createMenu(&parent));
    QCOMPARE(menu->title(), QStringLiteral("JSON"));
    QStringList rows;
    for (QAction *action : menu->actions()) {
        rows.append(action->isSeparator() ? QStringLiteral("----")
                                          : action->text() + QLatin1Char(' ')
                    + action->shortcut().toString(QKeySequence::PortableText));
    }
    const QStringList expected {"Árbol Ctrl+1", "Texto Ctrl+2", "----", "Embellecer Ctrl+Alt+B",
        "Compactar Ctrl+Alt+M", "----", "Insertar debajo Ctrl+Return",
        "Insertar hijo Ctrl+Shift+Return", "Duplicar Ctrl+D", "Mover arriba Ctrl+Alt+Up",
        "Mover abajo Ctrl+Alt+Down", "----", "Expandir todo ", "Colapsar todo ", "----",
        "Copiar ruta Ctrl+Shift+C", "Pegar JSON Ctrl+Shift+V", "----", "Consultar… Ctrl+Shift+F",
        "----", "Ir a línea… Ctrl+L", "Ir al error "};
    QCOMPARE(rows, expected);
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
    QCOMPARE(enabledItems(commands), QStringList()); // no focused window

    auto document = std::make_unique<JSONDocument>();
    document->applyRead(contentOf("{\"a\": [1, 2]}"));
    auto model = std::make_unique<EditorModel>(*document);
    commands.setModel(model.get());
    QCOMPARE(enabledItems(commands), textsOf(commands, eitherMode + treeGroup));

    model->setMode(EditorMode::text);
    QTRY_COMPARE(document->mode(), EditorMode::text);
    QCOMPARE(enabledItems(commands), textsOf(commands, eitherMode + textGroup));

    commands.setModel(nullptr);
    QCOMPARE(enabledItems(commands), QStringList());
    commands.setModel(model.get());
    model.reset(); // the window went away
    QCOMPARE(enabledItems(commands), QStringList());
}

void JSONCommandsTest::itemsReachTheModel()
{
    ScopedPreferences preferences;
    auto document = std::make_unique<JSONDocument>();
    document->applyRead(contentOf("[1,]"));
    QCOMPARE(document->mode(), EditorMode::text);
    EditorModel model(*document);
    JSONCommands commands;
    commands.setModel(&model);

    // Not yet validated: going to the error does nothing.
    commands.action(Item::goToError)->trigger();
    QCOMPARE(model.goTo(), std::nullopt);
    commands.action(Item::goToLine)->trigger();
    QVERIFY(model.isGoToLinePresented());

    // A failed switch to tree mode shows the message; the window stays in text mode.
    commands.action(Item::tree)->trigger();
    QTRY_VERIFY(model.errorMessage().has_value());
    QCOMPARE(document->mode(), EditorMode::text);

    model.validator().validate(std::chrono::milliseconds(0), [] { return test::imageOf("[1,]"); });
    QTRY_COMPARE(model.validator().state().type(), TextValidator::State::Case::invalid);
    commands.action(Item::goToError)->trigger();
    QVERIFY(model.goTo().has_value());
    QCOMPARE(model.goTo()->line, 1);
    QCOMPARE(model.goTo()->column, 4);

    commands.action(Item::exportCompact)->trigger(); // refused: the text is invalid
    QVERIFY(!model.exportDocument().has_value());

    // "Consultar…" asks the window for its query bar, in tree mode only.
    QSignalSpy queried(&model, &EditorModel::queryRequested);
    model.requestQuery();
    QCOMPARE(queried.count(), 0);
    auto tree = std::make_unique<JSONDocument>();
    tree->applyRead(contentOf("[1]"));
    EditorModel treeModel(*tree);
    commands.setModel(&treeModel);
    QSignalSpy treeQueried(&treeModel, &EditorModel::queryRequested);
    commands.action(Item::query)->trigger();
    QCOMPARE(treeQueried.count(), 1);
}

QTEST_MAIN(JSONCommandsTest)
#include "JSONCommandsTest.moc"
