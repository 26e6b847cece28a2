#include "CommandLine.h"
#include "CorvidApp.h"
#include "DocumentHost.h"
#include "document/Preferences.h"
#include "platform/FileReader.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QMessageBox>
#include <QTextStream>
#include <QTimer>

namespace {

// For the launch tests, with CORVID_LAUNCH_CHECK set: once the files named are read, prints
// what is shown, a line for each window's title and each alert's message, then the application's
// style sheet, and quits.
void reportLaunchAndQuit(const corvid::DocumentHost &host)
{
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, qApp, [&host, poll] {
        if (host.isReading())
            return;
        poll->stop();
        QTextStream out(stdout);
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible())
                continue;
            if (auto *box = qobject_cast<QMessageBox *>(widget))
                out << "alert: "
                    << (box->informativeText().isEmpty() ? box->text() : box->informativeText())
                    << '\n';
            else
                out << "window: " << widget->windowTitle() << '\n';
        }
        out << "style sheet: " << qApp->styleSheet() << '\n';
        out.flush();
        QCoreApplication::quit();
    });
    poll->start(20);
}

} // namespace

int main(int argc, char *argv[])
{
    // Read before Qt sees any argument: QApplication would take options of its own from among
    // the file names.
    const corvid::CommandLine command = corvid::CommandLine::parse(argc, argv);
    if (command.action != corvid::CommandLine::Action::open)
        return command.report();
    // Taken before Qt starts: a platform plugin may consume it.
    const QByteArray activationToken = qgetenv("XDG_ACTIVATION_TOKEN");
    // Only the program's name reaches Qt; both live as long as the application.
    char fallbackName[] = "corvid";
    int qtArgc = 1;
    char *qtArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
    QApplication application(qtArgc, qtArgv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvid"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvid"));
    // A Corvid already running for this user opens the files instead.
    corvid::SingleInstance instance(corvid::SingleInstance::socketPath(qgetenv("XDG_RUNTIME_DIR")));
    if (instance.claim({command.files, activationToken})
        == corvid::SingleInstance::Role::handedOver)
        return 0;
    // Reading the files takes longer than setting up the rest: it begins first, parsing them
    // only if they open as trees.
    corvid::FileReader::readAhead(command.files, corvid::Preferences::openingParsing());
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Corvid"));
    QGuiApplication::setDesktopFileName(QStringLiteral(CORVID_APP_ID));

    corvid::CorvidApp corvid;
    QObject::connect(&instance, &corvid::SingleInstance::requested, &application,
        [&corvid](const corvid::SingleInstance::Request &request) {
            corvid.openRequested(request.files, request.activationToken);
        });
    // Once quitting, a launch starts a Corvid of its own rather than hand its files to this one.
    corvid.host().setQuitHandler([&instance] {
        instance.stop();
        QCoreApplication::quit();
    });
    corvid.launch(command.files);
    if (qEnvironmentVariableIsSet("CORVID_LAUNCH_CHECK"))
        reportLaunchAndQuit(corvid.host());
    return QApplication::exec();
}
