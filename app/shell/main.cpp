#include "CorvidApp.h"
#include "document/Preferences.h"
#include "platform/FileReader.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvid"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvid"));
    // Reading the files takes longer than setting up the rest: it begins first, parsing them
    // only if they open as trees.
    const QStringList files = corvid::CorvidApp::filesFromArguments(QApplication::arguments());
    corvid::FileReader::readAhead(files, corvid::Preferences::openingParsing());
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Corvid"));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvid"));

    corvid::CorvidApp corvid;
    corvid.launch(files);
    return QApplication::exec();
}
