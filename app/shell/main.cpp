#include "CorvidApp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvid"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvid"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Corvid"));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvid"));

    corvid::CorvidApp corvid;
    corvid.launch(corvid::CorvidApp::filesFromArguments(QApplication::arguments()));
    return QApplication::exec();
}
