// CorvidApp: the application's entry: it loads the Spanish translations of Qt's own texts,
// creates the one AppDelegate, registers it at launch and starts the document host on the files
// named on the command line (CommandLine reads them, before Qt sees any argument).
//
//   QApplication application(qtArgc, qtArgv);   // the program's name alone
//   CorvidApp corvid;
//   corvid.launch(command.files);
//   ... corvid.openRequested(files, token);     // a later launch's files (SingleInstance)
//   return application.exec();
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTranslator>

#include <memory>

namespace corvid {

class AppDelegate;
class DocumentHost;

class CorvidApp
{
public:
    // Needs the QApplication to exist.
    CorvidApp();
    ~CorvidApp();
    CorvidApp(const CorvidApp &) = delete;
    CorvidApp &operator=(const CorvidApp &) = delete;

    AppDelegate &appDelegate() const { return *appDelegate_; }
    DocumentHost &host() const { return *host_; }

    // Opens each file in its own window, or one new document when there are none.
    void launch(const QStringList &files);
    // What a later launch handed over: its files (a file open already brings its window
    // forward), or a new document when it named none. The desktop's activation token lets the
    // window take the focus from the launch.
    void openRequested(const QStringList &files, const QByteArray &activationToken);

private:
    std::unique_ptr<AppDelegate> appDelegate_;
    std::unique_ptr<DocumentHost> host_;
    QTranslator qtTranslator_;
};

} // namespace corvid
