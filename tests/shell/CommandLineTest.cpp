// Corvid's command line: its options, "--", and every other argument a file kept as its bytes;
// Qt's own options are file names or refusals, never options.
#include "shell/CommandLine.h"

#include "platform/FileName.h"

#include <QDir>
#include <QTest>

using namespace corvid;

// Feeds argument lists to CommandLine::parse and compares the action, file list and error that
// come back. The table rows give file names as typed, and the test body turns them into absolute
// paths before comparing. A second test goes through the argc/argv overload and compares names as
// encoded bytes, since a QString comparison alone would not show that the bytes survived.
// Declaring the metatype lets the action be a column of the table.
Q_DECLARE_METATYPE(CommandLine::Action)

class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void arguments_data();
    void arguments();
    void filesAreAbsoluteBytes();
};

namespace {
// Splitting an empty line yields one empty piece, and doubled spaces yield more; dropping them
// makes words("") the empty list, the case of no arguments.
QList<QByteArray> words(const char *line)
{
    QList<QByteArray> list;
    for (const QByteArray &word : QByteArray(line).split(' '))
        if (!word.isEmpty())
            list.append(word);
    return list;
}
} // namespace

void CommandLineTest::arguments_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<QStringList>("files"); // relative to the working folder
    QTest::addColumn<QString>("error");
    using A = CommandLine::Action;
    const QStringList none;
    QTest::newRow("nothing: a new document") << words("") << A::open << none << QString();
    QTest::newRow("files in order")
        << words("b.json a.json") << A::open << QStringList {"b.json", "a.json"} << QString();
    // Help wins over the file given before it: the file list is expected empty.
    QTest::newRow("help") << words("a.json --help") << A::help << none << QString();
    QTest::newRow("short help") << words("-h") << A::help << none << QString();
    QTest::newRow("version") << words("--version") << A::version << none << QString();
    QTest::newRow("Qt's plugin path is no option")
        << words("-platformpluginpath -platformpluginpath.d") << A::refuse << none
        << QStringLiteral("opción desconocida «-platformpluginpath»");
    QTest::newRow("Qt's style sheet is no option")
        << words("a.json -stylesheet=x.qss") << A::refuse << none
        << QStringLiteral("opción desconocida «-stylesheet=x.qss»");
    QTest::newRow("a misspelt option") << words("--verison") << A::refuse << none
                                       << QStringLiteral("opción desconocida «--verison»");
    // Only the first "--" ends the options; the second is itself a file name.
    QTest::newRow("after --, names like options are files")
        << words("-- -platformpluginpath -stylesheet=x.qss --help -- -") << A::open
        << QStringList {"-platformpluginpath", "-stylesheet=x.qss", "--help", "--", "-"}
        << QString();
    QTest::newRow("a lone - is a file")
        << words("- a.json") << A::open << QStringList {"-", "a.json"} << QString();
    // ESC is 0x1B and appears as U+241B, its picture at 0x2400 + 0x1B.
    QTest::newRow("an option's control characters are shown, not sent to the terminal")
        << QList<QByteArray> {"-\x1B[2J"} << A::refuse << none
        << QStringLiteral("opción desconocida «-\u241B[2J»");
}

void CommandLineTest::arguments()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(QStringList, files);
    QFETCH(QString, error);
    const CommandLine command = CommandLine::parse(arguments);
    QCOMPARE(command.action, action);
    QStringList expected;
    for (const QString &file : files)
        expected.append(QDir::current().absoluteFilePath(file));
    QCOMPARE(command.files, expected);
    QCOMPARE(command.error, error);
}

void CommandLineTest::filesAreAbsoluteBytes()
{
    // From argv, as main gets it: bytes that are not UTF-8 reach the file they name.
    char program[] = "corvid";
    char relative[] = "caf\xE9.json";
    char absolute[] = "/tmp/./x/../d\xE9j\xE0.json";
    char *argv[] = {program, relative, absolute, nullptr};
    // The count of 3 includes the program's name, so two files are expected.
    const CommandLine command = CommandLine::parse(3, argv);
    QCOMPARE(command.action, CommandLine::Action::open);
    QCOMPARE(command.files.size(), 2);
    QCOMPARE(FileName::encode(command.files[0]),
        QFile::encodeName(QDir::currentPath()) + "/caf\xE9.json");
    // The "." and "x/.." parts are resolved, leaving /tmp, while the bytes E9 and E0 stay.
    QCOMPARE(FileName::encode(command.files[1]), QByteArray("/tmp/d\xE9j\xE0.json"));
}

// No test here needs a window, so a core application without a display is enough.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "CommandLineTest.moc"
