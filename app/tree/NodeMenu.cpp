/*
 * Builds the context menu of one node and turns each choice into a call on the TreeEditor. Most
 * commands act on the editor's selection, so their handlers call select() first; the kind items
 * pass id_ to changeType instead. The menu keeps the id rather than anything read from the tree,
 * and kindOf looks it up again at each refresh of the enabling. The free functions give the
 * translated names, plain or with access keys.
 */
#include "tree/NodeMenu.h"

#include "document/Preferences.h"
#include "platform/Clipboard.h"
#include "tree/TreeEditor.h"

#include <jsoncore/JSONTree.h>

#include <QCoreApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <optional>

namespace corvid {

using jsoncore::JSONTree;
using jsoncore::NodeID;
using jsoncore::NodeKind;

namespace {

// The node's kind, when the document is in tree mode and the node is one of its tree's.
std::optional<NodeKind> kindOf(const TreeEditor &editor, NodeID id)
{
    const JSONTree *tree = editor.currentTree();
    // The id may not fit the tree that is current now, so it is checked before kind() reads it.
    // Zero and below are refused and slotCount() is exclusive: with 10 slots, 1 to 9 pass.
    if (!tree || id.raw <= 0 || id.raw >= tree->slotCount())
        return std::nullopt;
    return tree->kind(id);
}

// A red disc with a white bar: our mark for the one item that destroys data.
QIcon destructiveIcon()
{
    QPixmap pixmap(32, 32);
    // A new QPixmap has undefined contents; without the fill, the corners outside the disc could
    // show anything.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xd7, 0x2c, 0x2c));
    painter.drawEllipse(QRectF(2, 2, 28, 28));
    painter.setBrush(Qt::white);
    // The bar shares the disc's centre: x runs from 8 to 24 and y from 14 to 18, both with their
    // middle at 16.
    painter.drawRoundedRect(QRectF(8, 14, 16, 4), 2, 2);
    return QIcon(pixmap);
}

} // namespace

QString localizedName(NodeKind kind)
{
    // Each case spells out its literal because Qt's lupdate collects strings from the source and
    // cannot see a computed one. A value outside the enumerators gives an empty string.
    switch (kind) {
    case NodeKind::object:
        return QCoreApplication::translate("NodeKind", "Objeto");
    case NodeKind::array:
        return QCoreApplication::translate("NodeKind", "Arreglo");
    case NodeKind::string:
        return QCoreApplication::translate("NodeKind", "Texto");
    case NodeKind::number:
        return QCoreApplication::translate("NodeKind", "Número");
    case NodeKind::bool_:
        return QCoreApplication::translate("NodeKind", "Booleano");
    case NodeKind::null:
        return QCoreApplication::translate("NodeKind", "Nulo");
    }
    return {};
}

QString localizedName(jsoncore::PathSyntax syntax)
{
    using jsoncore::PathSyntax;
    switch (syntax) {
    case PathSyntax::current:
        return QCoreApplication::translate("PathSyntax", "Ruta");
    case PathSyntax::jsonPath:
        return QCoreApplication::translate("PathSyntax", "JSONPath");
    case PathSyntax::jsonPointer:
        return QCoreApplication::translate("PathSyntax", "JSON Pointer");
    case PathSyntax::jq:
        return QCoreApplication::translate("PathSyntax", "jq");
    case PathSyntax::javaScript:
        return QCoreApplication::translate("PathSyntax", "JavaScript");
    }
    return {};
}

QString pathMenuText(jsoncore::PathSyntax syntax)
{
    using jsoncore::PathSyntax;
    // The access keys differ within the submenu: R, P, O, J and S. "JSON Pointer" takes O because
    // "JSONPath" has P, and "JavaScript" takes S because "jq" has J.
    switch (syntax) {
    case PathSyntax::current:
        return QCoreApplication::translate("PathSyntax", "&Ruta");
    case PathSyntax::jsonPath:
        return QCoreApplication::translate("PathSyntax", "JSON&Path");
    case PathSyntax::jsonPointer:
        return QCoreApplication::translate("PathSyntax", "JSON P&ointer");
    case PathSyntax::jq:
        return QCoreApplication::translate("PathSyntax", "&jq");
    case PathSyntax::javaScript:
        return QCoreApplication::translate("PathSyntax", "Java&Script");
    }
    return {};
}

QString kindMenuText(NodeKind kind)
{
    // Here the keys are O, R, T, N, B and U: "Nulo" takes U because "Número" has N.
    switch (kind) {
    case NodeKind::object:
        return QCoreApplication::translate("NodeKind", "&Objeto");
    case NodeKind::array:
        return QCoreApplication::translate("NodeKind", "A&rreglo");
    case NodeKind::string:
        return QCoreApplication::translate("NodeKind", "&Texto");
    case NodeKind::number:
        return QCoreApplication::translate("NodeKind", "&Número");
    case NodeKind::bool_:
        return QCoreApplication::translate("NodeKind", "&Booleano");
    case NodeKind::null:
        return QCoreApplication::translate("NodeKind", "N&ulo");
    }
    return {};
}

NodeMenu::NodeMenu(TreeEditor &editor, NodeID id, QWidget *parent)
    : QMenu(parent), editor_(editor), id_(id)
{
    // The access keys of this menu are E, R, T, I, H, D, A, B, U, C, O, P and L. A new item needs
    // another letter, since a shared one no longer picks an item directly.
    addCommand(tr("&Editar"), [](TreeEditor &e) { e.edit(std::nullopt); });
    rename_
        = addCommand(tr("&Renombrar clave"), [](TreeEditor &e) { e.edit(TreeEditor::Field::key); });
    kindMenu_ = addMenu(tr("Cambiar &tipo"));
    for (NodeKind kind : jsoncore::allKinds) {
        QAction *item = kindMenu_->addAction(kindMenuText(kind));
        // updateEnabling compares this raw value with the node's kind to find the item to disable.
        item->setData(int(jsoncore::rawValue(kind)));
        // The change itself selects the node or its replacement.
        connect(item, &QAction::triggered, this, [this, kind] { editor_.changeType(id_, kind); });
    }
    addSeparator();
    // The flag passed to insert is what separates this item from the next: false for below the
    // node, true for a child.
    addCommand(tr("&Insertar debajo"), [](TreeEditor &e) { e.insert(false); });
    insertChild_ = addCommand(tr("Insertar &hijo"), [](TreeEditor &e) { e.insert(true); });
    addCommand(tr("&Duplicar"), [](TreeEditor &e) { e.duplicate(); });
    addCommand(tr("Mover &arriba"), [](TreeEditor &e) { e.move(-1); });
    addCommand(tr("Mover a&bajo"), [](TreeEditor &e) { e.move(1); });
    addSeparator();
    copyPathMenu_ = addMenu(tr("Copiar r&uta"));
    for (jsoncore::PathSyntax syntax : jsoncore::allPathSyntaxes) {
        QAction *item = copyPathMenu_->addAction(pathMenuText(syntax));
        connect(item, &QAction::triggered, this, [this, syntax] {
            // copyPath receives a syntax but no node, so the selection has to be set before it
            // runs.
            select();
            editor_.copyPath(syntax);
        });
    }
    QAction *copyPretty = addAction(tr("&Copiar como JSON"));
    // The style is read when the item is triggered, not when the menu is built, so a preference
    // changed in between counts.
    connect(copyPretty, &QAction::triggered, this, [this] { copyAsJSON(Preferences::style()); });
    QAction *copyCompact = addAction(tr("Copiar como JSON c&ompacto"));
    connect(copyCompact, &QAction::triggered, this,
        [this] { copyAsJSON(jsoncore::JSONStyle::compact()); });
    addCommand(tr("&Pegar JSON"), [](TreeEditor &e) { e.pasteJSON(); });
    addSeparator();
    delete_ = addCommand(tr("E&liminar"), [](TreeEditor &e) { e.delete_(); });
    delete_->setIcon(destructiveIcon());
    // Set explicitly, this overrides an application-wide setting that hides menu icons.
    delete_->setIconVisibleInMenu(true);
    delete_->setProperty("destructive", true);

    // This must follow the creation of the items, whose pointers it uses. Running it here as well
    // gives the actions a correct state before the menu is first shown.
    updateEnabling();
    connect(this, &QMenu::aboutToShow, this, &NodeMenu::updateEnabling);
}

QAction *NodeMenu::addCommand(const QString &title, std::function<void(TreeEditor &)> command)
{
    QAction *item = addAction(title);
    // The connection owns the moved command, so it outlives this call. The command gets the editor
    // as its argument, which lets the lambdas in the constructor capture nothing.
    connect(item, &QAction::triggered, this, [this, command = std::move(command)] {
        select();
        command(editor_);
    });
    return item;
}

void NodeMenu::updateEnabling()
{
    const std::optional<NodeKind> kind = kindOf(editor_, id_);
    insertChild_->setEnabled(kind && jsoncore::isContainer(*kind));
    const JSONTree *tree = editor_.currentTree();
    // A kind implies a tree, since kindOf reads the same currentTree(); testing it first keeps
    // isInObject from a null tree or an id out of range.
    rename_->setEnabled(kind && tree->isInObject(id_));
    // Only the node's present kind is disabled: for a number, "Número". Without a kind there is
    // nothing to exclude, so these items stay enabled while the two actions above are disabled.
    for (QAction *item : kindMenu_->actions())
        item->setEnabled(!kind || item->data().toInt() != int(jsoncore::rawValue(*kind)));
}

void NodeMenu::select()
{
    editor_.setSelection(id_);
}

void NodeMenu::copyAsJSON(jsoncore::JSONStyle style)
{
    select();
    editor_.copyJSON(style);
}

} // namespace corvid
