// JSONCommands: the application's own menu items: the two export items of "Archivo", the
// "Copiar ruta" submenu (one item per path syntax, also in "Edición") and the "JSON" menu (mode
// switch, reformatting, the tree-editing group, navigation), each with its shortcut. Every item
// acts on the editor model of the focused document window, `model`, and is enabled by it:
// without a model every item is disabled; the tree group, "Ir a ruta…" and "Consultar…" need tree
// mode, "Ir a línea…" and "Ir al error" text mode; "Quitar esquema" an association of the
// document's ("Asociar esquema…" asks the window for its file dialog). The states follow the
// model's document mode and schema association.
// Every item has an access key; "Mover arriba/abajo" answer to Alt+Shift+Up/Down and, second,
// to Ctrl+Alt+Up/Down, which many desktops keep for themselves.
//
//   JSONCommands commands(window);
//   commands.addExportItems(fileMenu);
//   commands.addCopyPathMenu(editMenu);
//   menuBar->addMenu(commands.createMenu(menuBar));
//   commands.setModel(&editorModel);
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>

#include <array>
#include <cstddef>

class QAction;
class QMenu;
class QWidget;

namespace corvid {

class EditorModel;

class JSONCommands : public QObject
{
    Q_OBJECT

public:
    // In menu order: the File menu group, then the "JSON" menu. An item's enabling and its
    // place in the menus are stated for each item, not read from its place here.
    enum class Item {
        exportPretty,
        exportCompact,
        tree,
        text,
        beautify,
        compact,
        insertBelow,
        insertChild,
        duplicate,
        moveUp,
        moveDown,
        expandAll,
        collapseAll,
        copyPath, // "Copiar ruta", first the current form, then the other syntaxes
        copyJSONPath,
        copyJSONPointer,
        copyJq,
        copyJavaScript,
        pasteJSON,
        query, // "Consultar…"
        goToPath,
        goToLine,
        goToError,
        associateSchema,
        removeSchema,
    };
    static constexpr std::size_t itemCount = std::size_t(Item::removeSchema) + 1; // the last item

    explicit JSONCommands(QObject *parent = nullptr);
    ~JSONCommands() override;

    EditorModel *model() const;
    // The focused window's model, or none; held weakly.
    void setModel(EditorModel *model);

    QAction *action(Item item) const { return actions_[std::size_t(item)]; }

    // Appends the two export items to `fileMenu`.
    void addExportItems(QMenu *fileMenu) const;
    // Appends the "Copiar ruta" submenu to `menu`; it is enabled with its items.
    void addCopyPathMenu(QMenu *menu) const;
    // The "JSON" menu, owned by `parent`.
    QMenu *createMenu(QWidget *parent) const;

    // Re-evaluates every item's enabling; runs by itself when the model or its mode changes.
    void updateEnabled();

private:
    QAction *make(Item item, const QString &text, const QKeySequence &shortcut);
    void trigger(Item item);

    std::array<QAction *, itemCount> actions_ {};
    QPointer<EditorModel> model_;
    QMetaObject::Connection modeConnection_;
    QMetaObject::Connection schemaConnection_;
};

} // namespace corvid
