/*
 * Creates one action per menu item and routes its triggering to the editor model currently set.
 * The constructor fills a table indexed by the item's enum value, and the menu builders only hand
 * out actions from it, so an item placed in two menus has one state and one shortcut. setModel
 * moves the connections to another model; a change of its mode or schema, or its destruction,
 * leads to updateEnabled, which sets the states through requiredMode. A triggered action ends in
 * trigger, which reads the model again before calling it or its tree editor.
 */
#include "JSONCommands.h"

#include "EditorModel.h"
#include "document/JSONDocument.h"
#include "document/Preferences.h"
#include "tree/NodeMenu.h"
#include "tree/TreeEditor.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include <optional>
#include <utility>

namespace corvid {

namespace {

// The mode an item needs to be enabled, if any. A switch without a default, so a new item
// cannot be added without saying (the compiler warns), whatever its place in the enum.
std::optional<EditorMode> requiredMode(JSONCommands::Item item)
{
    using Item = JSONCommands::Item;
    switch (item) {
    case Item::exportPretty:
    case Item::exportCompact:
    case Item::tree:
    case Item::text:
    case Item::beautify:
    case Item::compact:
    case Item::associateSchema:
    case Item::removeSchema:
        // No mode needed, only a model; removeSchema gets its further condition in updateEnabled.
        return std::nullopt;
    case Item::insertBelow:
    case Item::insertChild:
    case Item::duplicate:
    case Item::moveUp:
    case Item::moveDown:
    case Item::expandAll:
    case Item::collapseAll:
    case Item::copyPath:
    case Item::copyJSONPath:
    case Item::copyJSONPointer:
    case Item::copyJq:
    case Item::copyJavaScript:
    case Item::pasteJSON:
    case Item::goToPath:
    case Item::query:
        return EditorMode::tree;
    case Item::goToLine:
    case Item::goToError:
        return EditorMode::text;
    }
    // Reached only by a value that is none of the enumerators.
    return std::nullopt;
}

using jsoncore::PathSyntax;

// The "Copiar ruta" items with their syntaxes, in menu order.
constexpr std::pair<JSONCommands::Item, PathSyntax> copyPathItems[] {
    {JSONCommands::Item::copyPath, PathSyntax::current},
    {JSONCommands::Item::copyJSONPath, PathSyntax::jsonPath},
    {JSONCommands::Item::copyJSONPointer, PathSyntax::jsonPointer},
    {JSONCommands::Item::copyJq, PathSyntax::jq},
    {JSONCommands::Item::copyJavaScript, PathSyntax::javaScript},
};

} // namespace

// Each Item must be made here before the closing updateEnabled, which dereferences every slot of
// actions_; an item left out would be a null pointer there.
JSONCommands::JSONCommands(QObject *parent) : QObject(parent)
{
    using Key = QKeySequence;
    make(Item::exportPretty, tr("&Exportar JSON bonito…"), Key(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    make(Item::exportCompact, tr("Exportar JSON com&pacto…"),
        Key(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_E));
    make(Item::tree, tr("Ár&bol"), Key(Qt::CTRL | Qt::Key_1));
    make(Item::text, tr("&Texto"), Key(Qt::CTRL | Qt::Key_2));
    make(Item::beautify, tr("&Embellecer"), Key(Qt::CTRL | Qt::ALT | Qt::Key_B));
    make(Item::compact, tr("C&ompactar"), Key(Qt::CTRL | Qt::ALT | Qt::Key_M));
    make(Item::insertBelow, tr("&Insertar debajo"), Key(Qt::CTRL | Qt::Key_Return));
    make(Item::insertChild, tr("Insertar &hijo"), Key(Qt::CTRL | Qt::SHIFT | Qt::Key_Return));
    make(Item::duplicate, tr("&Duplicar"), Key(Qt::CTRL | Qt::Key_D));
    // Desktops take Ctrl+Alt+Up/Down for switching workspaces; kept second for where they do not.
    make(Item::moveUp, tr("Mover &arriba"), Key(Qt::ALT | Qt::SHIFT | Qt::Key_Up))
        ->setShortcuts(
            {Key(Qt::ALT | Qt::SHIFT | Qt::Key_Up), Key(Qt::CTRL | Qt::ALT | Qt::Key_Up)});
    make(Item::moveDown, tr("Mover aba&jo"), Key(Qt::ALT | Qt::SHIFT | Qt::Key_Down))
        ->setShortcuts(
            {Key(Qt::ALT | Qt::SHIFT | Qt::Key_Down), Key(Qt::CTRL | Qt::ALT | Qt::Key_Down)});
    make(Item::expandAll, tr("E&xpandir todo"), Key());
    make(Item::collapseAll, tr("&Colapsar todo"), Key());
    for (const auto &[item, syntax] : copyPathItems)
        make(item, pathMenuText(syntax), Key());
    // The loop above makes the five items without shortcuts; only the current form gets one, set
    // afterwards.
    action(Item::copyPath)->setShortcut(Key(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    make(Item::pasteJSON, tr("&Pegar JSON"), Key(Qt::CTRL | Qt::SHIFT | Qt::Key_V));
    make(Item::query, tr("Con&sultar…"), Key(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    make(Item::goToPath, tr("Ir a &ruta…"), Key(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    make(Item::goToLine, tr("Ir a lí&nea…"), Key(Qt::CTRL | Qt::Key_L));
    make(Item::goToError, tr("Ir a&l error"), Key());
    make(Item::associateSchema, tr("Asociar esque&ma…"), Key());
    make(Item::removeSchema, tr("&Quitar esquema"), Key());
    updateEnabled();
}

JSONCommands::~JSONCommands() = default;

EditorModel *JSONCommands::model() const
{
    return model_;
}

// The action is a child of this object, and the table holds a plain pointer to it. The lambda
// keeps the item by value, so one slot serves all the actions.
QAction *JSONCommands::make(Item item, const QString &text, const QKeySequence &shortcut)
{
    auto *action = new QAction(text, this);
    action->setShortcut(shortcut);
    connect(action, &QAction::triggered, this, [this, item] { trigger(item); });
    actions_[std::size_t(item)] = action;
    return action;
}

void JSONCommands::setModel(EditorModel *model)
{
    if (model_ == model)
        return;
    // Without this, mode and schema changes of the previous model would go on re-evaluating the
    // items.
    disconnect(modeConnection_);
    disconnect(schemaConnection_);
    model_ = model;
    if (model) {
        modeConnection_ = connect(
            &model->document(), &JSONDocument::modeChanged, this, &JSONCommands::updateEnabled);
        schemaConnection_ = connect(
            model, &EditorModel::schemaAssociationChanged, this, &JSONCommands::updateEnabled);
        // QPointer is already null when destroyed is emitted, so updateEnabled sees no model and
        // disables the items. This connection is not dropped on a change of model: a late signal
        // from an earlier one merely re-evaluates against the current model, and UniqueConnection
        // keeps a model that is set again, as when focus goes from A to B and back to A, from
        // being connected twice.
        connect(
            model, &QObject::destroyed, this, &JSONCommands::updateEnabled, Qt::UniqueConnection);
    }
    updateEnabled();
}

void JSONCommands::updateEnabled()
{
    const EditorModel *model = model_;
    for (std::size_t i = 0; i < itemCount; ++i) {
        const std::optional<EditorMode> mode = requiredMode(Item(i));
        // With a model in text mode, goToLine (needs text) is enabled, duplicate (needs tree) is
        // not, and beautify (needs no mode) is.
        actions_[i]->setEnabled(model && (!mode || model->document().mode() == *mode));
    }
    // Must follow the loop, which enables this item for any model because requiredMode asks no
    // mode of it.
    action(Item::removeSchema)->setEnabled(model && model->schemaAssociation());
}

void JSONCommands::addExportItems(QMenu *fileMenu) const
{
    fileMenu->addAction(action(Item::exportPretty));
    fileMenu->addAction(action(Item::exportCompact));
}

// The submenu's title has an enabled state of its own, so it copies that of copyPath, which can
// stand for the five items because requiredMode gives them the same mode. The first setEnabled
// covers the state at creation, the connection the later changes; the title is the receiver, so
// the connection ends with the menu.
void JSONCommands::addCopyPathMenu(QMenu *menu) const
{
    QMenu *submenu = menu->addMenu(tr("Copiar r&uta"));
    for (const auto &[item, syntax] : copyPathItems)
        submenu->addAction(action(item));
    QAction *title = submenu->menuAction();
    title->setEnabled(action(Item::copyPath)->isEnabled());
    connect(action(Item::copyPath), &QAction::enabledChanged, title, &QAction::setEnabled);
}

QMenu *JSONCommands::createMenu(QWidget *parent) const
{
    auto *menu = new QMenu(tr("&JSON"), parent);
    // Puts a separator before a group unless the menu is still empty, so the menu never starts
    // with one.
    const auto add = [&](std::initializer_list<Item> items) {
        if (!menu->isEmpty())
            menu->addSeparator();
        for (Item item : items)
            menu->addAction(action(item));
    };
    add({Item::tree, Item::text});
    add({Item::beautify, Item::compact});
    add({Item::insertBelow, Item::insertChild, Item::duplicate, Item::moveUp, Item::moveDown});
    add({Item::expandAll, Item::collapseAll});
    // Added by hand because this group begins with a submenu, which the lambda cannot add;
    // pasteJSON then joins the same group without a separator.
    menu->addSeparator();
    addCopyPathMenu(menu);
    menu->addAction(action(Item::pasteJSON));
    add({Item::query});
    add({Item::goToPath, Item::goToLine, Item::goToError});
    add({Item::associateSchema, Item::removeSchema});
    return menu;
}

void JSONCommands::trigger(Item item)
{
    // Read at the moment the item acts: the window may have lost its model since.
    EditorModel *model = model_;
    // The enabled state carries the mode requirement, so this check is what keeps the tree cases
    // below from running in text mode.
    if (!model || !action(item)->isEnabled())
        return;
    TreeEditor &tree = model->tree();
    switch (item) {
    case Item::exportPretty:
        // The style is read at each use, so a changed preference applies to the next export or
        // reformat without rebuilding the action.
        return model->prepareExport(Preferences::style());
    case Item::exportCompact:
        return model->prepareExport(jsoncore::JSONStyle::compact());
    case Item::tree:
        return model->setMode(EditorMode::tree);
    case Item::text:
        return model->setMode(EditorMode::text);
    case Item::beautify:
        return model->reformat(Preferences::style());
    case Item::compact:
        return model->reformat(jsoncore::JSONStyle::compact());
    case Item::insertBelow:
        return tree.insert(false);
    case Item::insertChild:
        return tree.insert(true);
    case Item::duplicate:
        return tree.duplicate();
    case Item::moveUp:
        return tree.move(-1);
    case Item::moveDown:
        return tree.move(+1);
    case Item::expandAll:
        return tree.expandAll(true);
    case Item::collapseAll:
        return tree.expandAll(false);
    case Item::copyPath:
    case Item::copyJSONPath:
    case Item::copyJSONPointer:
    case Item::copyJq:
    case Item::copyJavaScript:
        // The table that built the items also gives the syntax: copyJq finds PathSyntax::jq. An
        // item stands in it once, so one path is copied.
        for (const auto &[copy, syntax] : copyPathItems)
            if (copy == item)
                tree.copyPath(syntax);
        return;
    case Item::pasteJSON:
        return tree.pasteJSON();
    case Item::goToPath:
        return model->setGoToPathPresented(true);
    case Item::query:
        return model->requestQuery();
    case Item::goToLine:
        return model->setGoToLinePresented(true);
    case Item::goToError:
        return model->goToError();
    case Item::associateSchema:
        return model->requestSchemaAssociation();
    case Item::removeSchema:
        return model->dissociateSchema();
    }
}

} // namespace corvid
