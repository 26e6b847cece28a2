// shown_tree: what the tree-mode benchmarks share: the file given as the argument, a document of
// its text in tree mode, its editor, and a TreeView in a window on screen, once showing it has
// reloaded the editor.
//
//   const auto text = bench::fileArgument(rest, "bench [--runs N] FILE.json");
//   bench::ShownTree shown(text, [&](corvid::TreeView *view) { bar = new TreeFindBar(view); });
//   if (!shown.parsedText) return 1;
#pragma once

#include "document/JSONDocument.h"
#include "tree/TreeEditor.h"
#include "tree/TreeView.h"

#include <jsoncore/JSONContent.h>

#include <QFile>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace bench {

// The bytes of the file the one argument left after "--runs" names; none, with `usage` printed
// when that argument is missing, if it cannot be read.
inline std::optional<std::string> fileArgument(const QStringList &rest, const char *usage)
{
    if (rest.size() < 2) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return std::nullopt;
    }
    QFile file(rest[1]);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

struct ShownTree
{
    // `addBars` makes the bars the benchmark wants on the view before it is shown.
    ShownTree(const std::string &text, const std::function<void(corvid::TreeView *)> &addBars)
    {
        auto content = jsoncore::JSONContent::fromData(text);
        if (!content)
            return;
        auto parsed = content->parsed();
        if (!parsed)
            return;
        document.applyRead(*parsed);
        auto *layout = new QVBoxLayout(&window);
        view = new corvid::TreeView(editor, &window);
        addBars(view);
        layout->addWidget(view);
        window.resize(860, 760);
        QSignalSpy reloaded(&editor, &corvid::TreeEditor::outlineReset);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        (void)QTest::qWaitFor([&] { return !reloaded.isEmpty(); }, 60'000);
        parsedText = true;
    }

    bool parsedText = false; // else nothing is shown

    corvid::JSONDocument document;
    corvid::TreeEditor editor {document};
    QWidget window;
    corvid::TreeView *view = nullptr;
};

} // namespace bench
