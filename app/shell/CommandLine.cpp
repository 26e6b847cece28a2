/*
 * Turns the raw arguments into one command and prints those that open nothing. parse() goes
 * through the arguments once, in order, collecting files until a help, version or unknown option
 * returns at once and drops the files found so far. report() turns the resulting action into
 * output and an exit status.
 */
#include "CommandLine.h"

#include "platform/FileName.h"

#include <QCoreApplication>

#include <cstdio>

namespace corvid {

CommandLine CommandLine::parse(const QList<QByteArray> &arguments)
{
    CommandLine command;
    bool options = true;
    for (const QByteArray &argument : arguments) {
        // Only the first "--" is consumed; after it, options is false and a second one is a file.
        // So "-- -- -h" gives two files, "--" and "-h".
        if (options && argument == "--") {
            options = false;
            continue;
        }
        // Nothing opens beside the usage, the version or a refusal.
        if (options && (argument == "-h" || argument == "--help"))
            return {Action::help, {}, {}};
        if (options && argument == "--version")
            return {Action::version, {}, {}};
        // Must come after the known options, which start with "-" too and would otherwise be
        // refused.
        if (options && argument.size() > 1 && argument.startsWith('-'))
            return {Action::refuse, {},
                QCoreApplication::translate("CommandLine", "opción desconocida «%1»")
                    .arg(FileName::visible(FileName::decode(argument)))};
        command.files.append(FileName::absolute(FileName::decode(argument)));
    }
    return command;
}

CommandLine CommandLine::parse(int argc, char **argv)
{
    QList<QByteArray> arguments;
    // Index 0 is the program's name. With no further arguments the list stays empty, and the
    // result is `open` with no files.
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    return parse(arguments);
}

QString CommandLine::usage()
{
    return QCoreApplication::translate("CommandLine",
        "Uso: corvid [OPCIÓN]... [--] [ARCHIVO]...\n"
        "Abre cada ARCHIVO JSON en una ventana propia, o un documento nuevo si no se indica "
        "ninguno.\n"
        "\n"
        "  -h, --help     muestra esta ayuda y termina\n"
        "      --version  muestra la versión y termina\n"
        "  --             lo que sigue son archivos, aunque empiecen por «-»\n");
}

QString CommandLine::version()
{
    return QCoreApplication::translate("CommandLine", "Corvid %1\n")
        .arg(QStringLiteral(CORVID_VERSION));
}

int CommandLine::report() const
{
    switch (action) {
    case Action::help:
        std::fputs(usage().toLocal8Bit().constData(), stdout);
        return 0;
    case Action::version:
        std::fputs(version().toLocal8Bit().constData(), stdout);
        return 0;
    case Action::refuse:
        std::fputs(QCoreApplication::translate(
                       "CommandLine", "corvid: %1\nPruebe «corvid --help» para más información.\n")
                       .arg(error)
                       .toLocal8Bit()
                       .constData(),
            stderr);
        return 2;
    // Nothing to print: opening is left to the caller, and the status is that of success.
    case Action::open:
        break;
    }
    return 0;
}

} // namespace corvid
