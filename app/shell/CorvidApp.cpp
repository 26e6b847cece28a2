#include "CorvidApp.h"

#include "AppDelegate.h"
#include "DocumentHost.h"
#include "SymbolIcons.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace corvid {

CorvidApp::CorvidApp() : appDelegate_(std::make_unique<AppDelegate>())
{
    // Qt's standard buttons, file dialogs and context menus speak Spanish too.
    if (qtTranslator_.load(QLocale(QLocale::Spanish), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTranslator_);
    QApplication::setWindowIcon(applicationIcon());
    // The delegate decides when the last window closing quits, not Qt.
    QApplication::setQuitOnLastWindowClosed(false);
    host_ = std::make_unique<DocumentHost>(*appDelegate_);
}

CorvidApp::~CorvidApp()
{
    host_.reset();
    QCoreApplication::removeTranslator(&qtTranslator_);
}

void CorvidApp::launch(const QStringList &files)
{
    appDelegate_->applicationDidFinishLaunching();
    host_->start(files);
}

void CorvidApp::openRequested(const QStringList &files, const QByteArray &activationToken)
{
    // Wayland lets a window take the focus only with a token the compositor gave the launch;
    // Qt's platform plugin reads it from the environment when a window asks to be active.
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    if (files.isEmpty())
        host_->newDocument();
    else
        host_->openFiles(files);
}

} // namespace corvid
