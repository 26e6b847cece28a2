// SettingsPreferenceStore on the real QSettings, in Qt's test location so that the user's own
// preferences are never read or written: the exact keys and stored forms, and values written
// by another process as QSettings hands them back (every scalar a string).

#include "document/Preferences.h"
#include "platform/PreferenceStore.h"

#include <jsoncore/JSONStyle.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <optional>

using namespace corvid;
using jsoncore::JSONStyle;
using InitialMode = corvid::Preferences::InitialMode;

Q_DECLARE_METATYPE(jsoncore::JSONStyle)
Q_DECLARE_METATYPE(corvid::Preferences::InitialMode)

namespace {

struct FileState
{
    bool exists = false;
    QByteArray bytes;
    QDateTime modified;
    friend bool operator==(const FileState &, const FileState &) = default;
};

FileState stateOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return {true, file.readAll(), QFileInfo(path).lastModified()};
}

} // namespace

class SettingsStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void writesExactKeysUnderTheTestLocation();
    void nothingStored();
    void readsWhatAnotherProcessWrote_data();
    void readsWhatAnotherProcessWrote();
    void booleanWrittenByQSettings();
    void theApplicationStoreIsTheSettings();

private:
    void writeFile(const QByteArray &bytes);

    QString userFile_;
    FileState userBefore_;
    QString testFile_;
};

void SettingsStoreTest::initTestCase()
{
    // Before the first QSettings of the process: it fixes its folders once.
    userFile_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Corvid/Corvid.conf");
    userBefore_ = stateOf(userFile_);
    QStandardPaths::setTestModeEnabled(true);
    testFile_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Corvid/Corvid.conf");
    QVERIFY(testFile_ != userFile_);
    QCOMPARE(QSettings(QStringLiteral("Corvid"), QStringLiteral("Corvid")).fileName(), testFile_);
}

void SettingsStoreTest::init()
{
    QFile::remove(testFile_);
}

void SettingsStoreTest::cleanupTestCase()
{
    QFile::remove(testFile_);
    QVERIFY(stateOf(userFile_) == userBefore_);
}

void SettingsStoreTest::writeFile(const QByteArray &bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(testFile_).path()));
    QFile file(testFile_);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// What the settings window writes lands in the test location's INI under the three keys,
// as plain strings, and reads back as written.
void SettingsStoreTest::writesExactKeysUnderTheTestLocation()
{
    SettingsPreferenceStore store;
    Preferences::setIndent(store, JSONStyle::Indent::fourSpaces);
    Preferences::setSortKeys(store, true);
    Preferences::setInitialMode(store, InitialMode::text);

    const FileState written = stateOf(testFile_);
    QVERIFY(written.exists);
    const QList<QByteArray> lines = written.bytes.split('\n');
    QVERIFY(lines.contains("[General]"));
    QVERIFY(lines.contains("indent=fourSpaces"));
    QVERIFY(lines.contains("sortKeys=true"));
    QVERIFY(lines.contains("initialMode=text"));
    QVERIFY(stateOf(userFile_) == userBefore_);

    QVERIFY(Preferences::style(store) == JSONStyle::pretty(JSONStyle::Indent::fourSpaces, true));
    QVERIFY(Preferences::initialMode(store) == InitialMode::text);

    Preferences::setSortKeys(store, false);
    QVERIFY(stateOf(testFile_).bytes.split('\n').contains("sortKeys=false"));
    QVERIFY(!Preferences::style(store).sortKeys());
}

void SettingsStoreTest::nothingStored()
{
    SettingsPreferenceStore store;
    QCOMPARE(store.string(QStringLiteral("indent")), std::nullopt);
    QVERIFY(!Preferences::style(store).sortKeys());
    QVERIFY(Preferences::style(store) == JSONStyle());
    QVERIFY(Preferences::initialMode(store) == InitialMode::automatic);
    QVERIFY(!QFile::exists(testFile_)); // reading writes nothing
}

void SettingsStoreTest::readsWhatAnotherProcessWrote_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<JSONStyle>("style");
    QTest::addColumn<InitialMode>("mode");

    using Indent = JSONStyle::Indent;
    // Each file differs in size from the others, so QSettings cannot take it for unchanged.
    QTest::newRow("all three set") << QByteArray("[General]\nindent=tab\nsortKeys=true\n"
                                                 "initialMode=text\n")
                                   << JSONStyle::pretty(Indent::tab, true) << InitialMode::text;
    QTest::newRow("wrong cases and no") << QByteArray("[General]\nindent=Tab\nsortKeys=no\n"
                                                      "initialMode=TEXT\n")
                                        << JSONStyle() << InitialMode::automatic;
    QTest::newRow("1 for true, quoted string")
        << QByteArray("[General]\nindent=\"fourSpaces\"\n"
                      "sortKeys=1\ninitialMode=tree\n")
        << JSONStyle::pretty(Indent::fourSpaces, true) << InitialMode::tree;
    QTest::newRow("other keys only") << QByteArray("[General]\nIndent=tab\nsortkeys=true\n")
                                     << JSONStyle() << InitialMode::automatic;
    QTest::newRow("empty file") << QByteArray() << JSONStyle() << InitialMode::automatic;
}

// Each call opens the store afresh, so a change made by another process is seen at once.
void SettingsStoreTest::readsWhatAnotherProcessWrote()
{
    QFETCH(QByteArray, ini);
    QFETCH(JSONStyle, style);
    QFETCH(InitialMode, mode);

    SettingsPreferenceStore store;
    QVERIFY(Preferences::style(store) == JSONStyle()); // read before the file exists
    writeFile(ini);
    QVERIFY(Preferences::style(store) == style);
    QVERIFY(Preferences::initialMode(store) == mode);
}

// A QSettings user that stores a real bool (as a bound control may) reads the same.
void SettingsStoreTest::booleanWrittenByQSettings()
{
    {
        QSettings settings(QStringLiteral("Corvid"), QStringLiteral("Corvid"));
        settings.setValue(QStringLiteral("sortKeys"), true);
    }
    SettingsPreferenceStore store;
    QVERIFY(Preferences::style(store).sortKeys());
}

void SettingsStoreTest::theApplicationStoreIsTheSettings()
{
    setPreferenceStore(nullptr);
    preferenceStore().setString(QStringLiteral("initialMode"), QStringLiteral("tree"));
    QVERIFY(stateOf(testFile_).bytes.split('\n').contains("initialMode=tree"));
    QVERIFY(Preferences::initialMode() == InitialMode::tree);
}

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "SettingsStoreTest.moc"
