// CorvidApp: the application's entry: it loads the Spanish translations of Qt's own texts,
// creates the one AppDelegate, registers it at launch and starts the document host on the files
// named on the command line (CommandLine reads them, before Qt sees any argument).
//
//   QApplication application(qtArgc, qtArgv);   // the program's name alone
//   CorvidApp corvid;
//   corvid.launch(command.files);
//   return application.exec();
#pragma once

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

private:
    std::unique_ptr<AppDelegate> appDelegate_;
    std::unique_ptr<DocumentHost> host_;
    QTranslator qtTranslator_;
};

} // namespace corvid
