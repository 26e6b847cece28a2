/*
 * Starts Qt, passes the command line's files first to the read-ahead and then to launch(), and
 * returns the event loop's exit code.
 */
#include "CorvidApp.h"
#include "platform/FileReader.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    // Reading the files takes longer than setting up the rest: it begins first.
    const QStringList files = corvid::CorvidApp::filesFromArguments(QApplication::arguments());
    corvid::FileReader::readAhead(files);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvid"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvid"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Corvid"));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvid"));

    // Declared after the QApplication, so it is destroyed first, while Qt still runs.
    corvid::CorvidApp corvid;
    corvid.launch(files);
    return QApplication::exec();
}
