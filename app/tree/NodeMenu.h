// NodeMenu: the context menu of one node in tree mode. It offers the tree editor's commands for
// that node, its path in each syntax of "Copiar ruta" and two copies of its subtree as JSON text
// (pretty, in the stored style, or compact). Every item but the kinds of "Cambiar tipo" first makes
// the node the selection, so it acts on the row that was right-clicked even when another row is
// selected.
//
//   NodeMenu menu(editor, row.id);
//   menu.exec(globalPosition);
//
// Enabling is read from the tree each time the menu is about to show: "Insertar hijo" needs a
// container, "Renombrar clave" a member of an object. Other items whose command will be refused
// stay enabled and do nothing. Every item has an access key; none has a shortcut.
#pragma once

#include <jsoncore/JSONStyle.h>
#include <jsoncore/NodeKind.h>
#include <jsoncore/PathSyntax.h>

#include <QMenu>
#include <QString>

#include <functional>

namespace corvid {

class TreeEditor;

// How the interface names a kind: "Objeto", "Arreglo", "Texto", "Número", "Booleano", "Nulo".
QString localizedName(jsoncore::NodeKind kind);
// How "Copiar ruta" names a syntax: "Ruta" (the form the status bar shows), "JSONPath",
// "JSON Pointer", "jq", "JavaScript".
QString localizedName(jsoncore::PathSyntax syntax);
// The same as a menu item, with its access key: "&Ruta", "JSON&Path", … "Java&Script".
QString pathMenuText(jsoncore::PathSyntax syntax);
// The same as a menu item, with its access key: "&Objeto", "A&rreglo", … "N&ulo".
QString kindMenuText(jsoncore::NodeKind kind);

class NodeMenu : public QMenu
{
    Q_OBJECT

public:
    NodeMenu(TreeEditor &editor, jsoncore::NodeID id, QWidget *parent = nullptr);

    TreeEditor &editor() const { return editor_; }
    jsoncore::NodeID id() const { return id_; }

    QMenu *kindMenu() const { return kindMenu_; }
    // "Copiar ruta": one item per syntax, in allPathSyntaxes order.
    QMenu *copyPathMenu() const { return copyPathMenu_; }
    QAction *insertChildAction() const { return insertChild_; }
    // "Renombrar clave": enabled for a member of an object.
    QAction *renameAction() const { return rename_; }
    QAction *deleteAction() const { return delete_; }

private:
    void updateEnabling();
    void select();
    // Selects the node, then puts its subtree on the clipboard in the style.
    void copyAsJSON(jsoncore::JSONStyle style);
    // An item that selects the node before running the command.
    QAction *addCommand(const QString &title, std::function<void(TreeEditor &)> command);

    TreeEditor &editor_;
    jsoncore::NodeID id_;
    QMenu *kindMenu_ = nullptr;
    QMenu *copyPathMenu_ = nullptr;
    QAction *insertChild_ = nullptr;
    QAction *rename_ = nullptr;
    QAction *delete_ = nullptr;
};

} // namespace corvid
