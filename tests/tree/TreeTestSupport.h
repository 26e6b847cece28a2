// What the tree-mode widget tests share: a document in tree mode with its editor, undo stack and
// a fake clipboard, nodes found by path, and typing that works for any text offscreen.
#pragma once

#include "document/JSONDocument.h"
#include "tree/TreeEditor.h"
#include "tree/TreeView.h"

#include <jsoncore/JSONSerializer.h>
#include <jsoncore/JSONTree.h>
#include <jsoncore/TreeOutline.h>

#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <QVBoxLayout>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../document/DocumentTestSupport.h"

namespace QTest {
template<>
inline char *toString(const jsoncore::NodeID &id)
{
    return qstrdup(("NodeID " + std::to_string(id.raw)).c_str());
}
template<>
inline char *toString(const std::optional<jsoncore::NodeID> &id)
{
    return id ? toString(*id) : qstrdup("(none)");
}
} // namespace QTest

namespace corvid::test {

// The outline a fresh build gives for the same tree and the same open containers.
inline jsoncore::TreeOutline rebuilt(const TreeEditor &editor)
{
    const jsoncore::JSONTree &tree = *editor.currentTree();
    jsoncore::TreeOutline fresh;
    fresh.rebuild(tree);
    for (jsoncore::NodeID id : editor.outline().expanded())
        fresh.setExpanded(id, true, false, tree);
    if (!editor.outline().expanded().contains(tree.root()))
        fresh.setExpanded(tree.root(), false, false, tree);
    return fresh;
}

struct TreeWindow
{
    explicit TreeWindow(const std::string &json)
    {
        document.applyRead(contentOf(json));
        editor.setUndoStack(&undo);
        editor.reload();
    }

    const jsoncore::JSONTree &tree() const { return *editor.currentTree(); }
    std::string json() const
    {
        return jsoncore::JSONSerializer::serialize(
            tree(), std::nullopt, jsoncore::JSONStyle::compact());
    }
    // The linked node at a path ("$", "$.a", "$[1]").
    jsoncore::NodeID node(const std::string &path) const
    {
        std::vector<jsoncore::NodeID> pending {tree().root()};
        while (!pending.empty()) {
            const jsoncore::NodeID n = pending.back();
            pending.pop_back();
            if (tree().path(n) == path)
                return n;
            for (jsoncore::NodeID child : tree().children(n))
                pending.push_back(child);
        }
        qFatal("no node at %s", path.c_str());
    }

    ScopedPreferences preferences;
    JSONDocument document;
    QUndoStack undo;
    MemoryClipboard clipboard;
    TreeEditor editor {document, &clipboard};
};

// A tree view of the window's editor filling `host`, shown, once the showing has reloaded the
// editor; `addBars` makes the bars the test wants on the view first.
inline TreeView *showTreeView(TreeWindow &window, QWidget &host,
    const std::function<void(TreeView *)> &addBars = {}, QSize size = {700, 420})
{
    auto *layout = new QVBoxLayout(&host);
    auto *view = new TreeView(window.editor, &host);
    if (addBars)
        addBars(view);
    layout->addWidget(view);
    host.resize(size);
    QSignalSpy reloaded(&window.editor, &TreeEditor::outlineReset);
    host.show();
    host.activateWindow();
    (void)QTest::qWaitForWindowExposed(&host);
    // Showing the view reloads the editor once, on a later pass.
    (void)QTest::qWaitFor([&] { return !reloaded.isEmpty(); });
    return view;
}

// QTest::keyClicks aborts on non-ASCII text offscreen; one key event with the text does not.
inline void typeText(QWidget *widget, const QString &text)
{
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text, Qt::NoModifier);
}

} // namespace corvid::test
