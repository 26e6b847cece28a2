// CommandLine: what Corvid's own arguments ask for, read before Qt sees any of them.
//
// QApplication takes options of its own from anywhere among the arguments and does not stop at
// "--", so a file named "-platformpluginpath" or "-stylesheet=x.qss" in a folder opened with
// "corvid *" would load code or styles from that folder. Corvid hands Qt none of its
// arguments: it reads them here, where every argument that is not one of its options names a
// file, kept as its bytes (FileName).
//
//   Options: -h, --help (the usage), --version, and "--", after which every argument is a file,
//   even one that starts with "-". Any other argument starting with "-" (a lone "-" is a file)
//   is refused, as command-line tools do, so that a misspelt option never opens as a file.
//
//   const CommandLine command = CommandLine::parse(argc, argv);
//   if (command.action != CommandLine::Action::open) return command.report();  // stdout/stderr
//   launch(command.files);
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace corvid {

struct CommandLine
{
    enum class Action { open, help, version, refuse };

    Action action = Action::open;
    // The files to open, absolute, in the order given.
    QStringList files;
    // For `refuse`: why, in one line.
    QString error;

    // The arguments after the program's name.
    static CommandLine parse(const QList<QByteArray> &arguments);
    static CommandLine parse(int argc, char **argv);

    static QString usage();
    static QString version();

    // Prints the usage or the version on standard output, or the error and a hint on standard
    // error; returns the process's exit status: 0, or 2 for a refused command line.
    int report() const;
};

} // namespace corvid
