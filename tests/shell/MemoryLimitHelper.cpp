// A process of its own for one window command under an address-space limit, so that the limit
// binds nothing but it. It opens two windows, an untitled one with an unsaved edit and the file
// (in tree mode), limits its address space to what it uses plus HEADROOM mebibytes, runs the
// command in the file's window and waits for it to end. Then it prints what it saw, one
// "name: value" a line, and exits 0; a process that died of the command prints none of it.
//
//   memory_limit_helper FILE HEADROOM beautify|text
//
//   beautify: clicks "Embellecer"
//   text:     edits the tree (which drops the file's text), then clicks "Texto", which writes
//             the tree out again
//
//   alert: No hay memoria suficiente para completar la operación.
//   unchanged: yes        the file's document has the mode and the content it had before
//   other window: yes     the untitled window still holds its edit, marked modified

#include "document/JSONDocument.h"
#include "shell/AppDelegate.h"
#include "shell/DocumentHost.h"
#include "shell/DocumentWindow.h"
#include "shell/EditorModel.h"
#include "shell/EditorView.h"
#include "tree/TreeEditor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace corvid;

namespace {

int fail(const char *why)
{
    std::fprintf(stderr, "memory_limit_helper: %s\n", why);
    return 2;
}

// The address space in use now, from the first field of /proc/self/statm (pages).
rlim_t addressSpaceInUse()
{
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    statm >> pages;
    return rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return fail("usage: memory_limit_helper FILE HEADROOM beautify|text");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    const QString path = QFile::decodeName(argv[1]);
    const rlim_t headroom = rlim_t(std::stoull(argv[2])) << 20;
    const std::string command = argv[3];

    AppDelegate delegate;
    DocumentHost host(delegate);
    host.setQuitHandler([] {});
    DocumentWindow *other = host.newDocument();
    other->editorView().model().reformat(jsoncore::JSONStyle::compact());
    host.openFiles({path});
    if (!QTest::qWaitFor([&] { return host.windowFor(path) && other->isModified(); }, 30'000))
        return fail("the file did not open");
    DocumentWindow *window = host.windowFor(path);
    EditorView &view = window->editorView();
    if (command == "text") {
        TreeEditor &tree = view.model().tree();
        if (!QTest::qWaitFor([&] { return !tree.outline().rows().empty(); }, 30'000))
            return fail("the tree did not show");
        tree.setSelection(tree.outline().rows()[0].id);
        tree.insert(true);
    }
    const JSONDocument &document = window->document();
    const EditorMode mode = document.mode();
    const quint64 generation = document.contentGeneration();

    const rlim_t limit = addressSpaceInUse() + headroom;
    const rlimit bound {limit, limit};
    if (::setrlimit(RLIMIT_AS, &bound) != 0)
        return fail("setrlimit failed");
    if (command == "beautify")
        view.beautifyButton()->click();
    else
        view.modeButton(EditorMode::text)->click();
    if (!QTest::qWaitFor([&] { return !view.model().isBusy(); }, 60'000))
        return fail("the command did not end");

    const auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    std::printf("alert: %s\n", alert ? qPrintable(alert->informativeText()) : "");
    const bool unchanged = document.mode() == mode && document.contentGeneration() == generation;
    std::printf("unchanged: %s\n", unchanged ? "yes" : "no");
    const bool otherKept = other->isModified() && other->document().currentText() == "{}";
    std::printf("other window: %s\n", otherKept ? "yes" : "no");
    std::fflush(stdout);
    return 0;
}
