// What the window tests share: files in a temporary folder, typing, the text view behind the
// window's seam, and the modal dialogs the windows open (window-modal, so they are reached
// through QApplication::activeModalWidget()).
#pragma once

#include "shell/AppDelegate.h"
#include "shell/DocumentHost.h"
#include "shell/DocumentWindow.h"
#include "shell/EditorModel.h"
#include "shell/EditorView.h"
#include "text/JSONTextView.h"
#include "tree/TreeEditor.h"

#include <jsoncore/JSONSerializer.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <string>

#include "../document/DocumentTestSupport.h"

namespace corvid::test {

inline void writeFile(const QString &path, const std::string &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
}

inline std::string readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "(unreadable)";
    return file.readAll().toStdString();
}

inline void typeText(QWidget *widget, const QString &text)
{
    QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text, Qt::NoModifier);
}

// The text view the shell holds as a TextModeView, as the widget it is today, for the tests'
// checks of its caret, its read-only state and its find bar; null outside text mode. Only tests
// reach behind the seam: the shell itself never includes JSONTextView.h.
inline JSONTextView *textEdit(const EditorView &view)
{
    TextModeView *text = view.textView();
    return text ? qobject_cast<JSONTextView *>(text->widget()) : nullptr;
}

// A window switched to text mode, once its text view is there.
inline void toText(DocumentWindow *window)
{
    window->editorView().model().setMode(EditorMode::text);
    QVERIFY(QTest::qWaitFor([&] { return window->editorView().textView() != nullptr; }));
}

// Typed at the end of a window's text (in text mode).
inline void typeAtEnd(DocumentWindow *window, const QString &text)
{
    JSONTextView *view = textEdit(window->editorView());
    view->setSelection(view->text().size(), view->text().size());
    typeText(view, text);
}

// Saves the window and waits for the outcome.
inline bool saved(DocumentWindow *window)
{
    bool done = false, result = false;
    window->save([&](bool ok) {
        done = true;
        result = ok;
    });
    return QTest::qWaitFor([&] { return done; }) && result;
}

// The bytes under the parse error's wave, empty when none is shown.
inline std::string wavedText(const JSONTextView &view)
{
    const auto mark = view.errorMark();
    return mark ? view.text().text(mark->first, mark->second - mark->first) : std::string();
}

// The modal dialog of type T that is showing, waiting up to a few seconds for it.
template<class T>
T *waitForModal()
{
    T *found = nullptr;
    (void)QTest::qWaitFor([&] {
        found = qobject_cast<T *>(QApplication::activeModalWidget());
        return found != nullptr;
    });
    return found;
}

inline QStringList buttonTexts(QMessageBox *box)
{
    QStringList texts;
    for (QAbstractButton *button : box->buttons())
        texts.append(button->text());
    texts.sort();
    return texts;
}

// Clicks the message box's button labelled `text`; false when there is none.
inline bool clickButton(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text) {
            button->click();
            return true;
        }
    }
    return false;
}

// One file's window, shown and active, with the keyboard in its document area: for tests that
// drive it with keys as the platform delivers them (window()->windowHandle()).
struct ActiveWindow
{
    explicit ActiveWindow(const std::string &json)
    {
        host.setQuitHandler([] {});
        path = folder.filePath(QStringLiteral("doc.json"));
        writeFile(path, json);
        host.openFiles({path});
        (void)QTest::qWaitFor([&] { return host.windowFor(path) != nullptr; });
        window = host.windowFor(path);
        if (!window)
            return;
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window);
        TreeEditor &tree = window->editorView().model().tree();
        (void)QTest::qWaitFor([&] { return !tree.outline().rows().empty(); });
        window->editorView().documentArea()->setFocus();
    }

    // A key as the platform delivers it: to the window, whose shortcuts and menus see it first.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QTest::keyClick(window->windowHandle(), key, modifiers);
    }
    TreeEditor &tree() const { return window->editorView().model().tree(); }
    // The node of the row at a path ("$", "$.a", "$[1]"); its ancestors are expanded.
    jsoncore::NodeID node(const std::string &path) const
    {
        const jsoncore::JSONTree &json = *tree().currentTree();
        for (const jsoncore::TreeRow &row : tree().outline().rows())
            if (json.path(row.id) == path)
                return row.id;
        qFatal("no row at %s", path.c_str());
    }
    // The document in tree mode, compact.
    std::string json() const
    {
        return jsoncore::JSONSerializer::serialize(
            *tree().currentTree(), std::nullopt, jsoncore::JSONStyle::compact());
    }

    QTemporaryDir folder;
    ScopedPreferences preferences;
    AppDelegate delegate;
    DocumentHost host {delegate};
    QString path;
    DocumentWindow *window = nullptr;
};

} // namespace corvid::test
