// Preferences over a store: the defaults, exact matching of the stored strings, Boolean
// reading, and reading afresh at every call.

#include "document/Preferences.h"

#include "document/JSONDocument.h"

#include <jsoncore/JSONStyle.h>

#include <QStandardPaths>
#include <QTest>

#include "DocumentTestSupport.h"

using namespace corvid;
using namespace corvid::test;
using jsoncore::JSONStyle;
using InitialMode = corvid::Preferences::InitialMode;

// The enum columns of the tables below travel through the meta-type system. The macro has to stand
// at global scope, ahead of the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(jsoncore::JSONStyle::Indent)
Q_DECLARE_METATYPE(corvid::Preferences::InitialMode)

namespace {

// The tests write and look up these literals directly, so a key renamed inside Preferences fails
// here instead of going unnoticed.
const QString indentKey = QStringLiteral("indent");
const QString sortKeysKey = QStringLiteral("sortKeys");
const QString initialModeKey = QStringLiteral("initialMode");

// A null string stands for nothing stored.
void store(MemoryPreferenceStore &store, const QString &key, const QString &value)
{
    // isNull() rather than isEmpty(): the "empty" rows must put a present but empty value in the
    // store, while the "nothing stored" rows leave the key absent.
    if (value.isNull())
        store.remove(key);
    else
        store.setString(key, value);
}

} // namespace

class PreferencesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaults();
    // Qt Test pairs each _data slot with the test of the same name and runs that test once per
    // row, so the two names must change together.
    void indent_data();
    void indent();
    void sortKeys_data();
    void sortKeys();
    void initialMode_data();
    void initialMode();
    void readAtEveryCall();
    void openingFollowsTheCurrentPreference();
    void writesTheStoredStrings();
};

// A test that forgot its memory store must not read the user's own preferences.
void PreferencesTest::initTestCase()
{
    // initTestCase runs once ahead of all tests. It has to be this early because QSettings fixes
    // its folders at its first use in a process.
    QStandardPaths::setTestModeEnabled(true);
}

void PreferencesTest::defaults()
{
    MemoryPreferenceStore empty;
    // The expected style is spelled out here, while readAtEveryCall compares the same defaults
    // with JSONStyle(). Together they hold the default-constructed style to two spaces and
    // unsorted keys.
    QVERIFY(Preferences::style(empty) == JSONStyle::pretty(JSONStyle::Indent::twoSpaces, false));
    QVERIFY(Preferences::initialMode(empty) == InitialMode::automatic);
}

void PreferencesTest::indent_data()
{
    // QFETCH finds a column by this name and checks its type, so both must match the fetch in
    // indent().
    QTest::addColumn<QString>("stored");
    QTest::addColumn<JSONStyle::Indent>("indent");

    QTest::newRow("nothing stored") << QString() << JSONStyle::Indent::twoSpaces;
    QTest::newRow("twoSpaces") << QStringLiteral("twoSpaces") << JSONStyle::Indent::twoSpaces;
    QTest::newRow("fourSpaces") << QStringLiteral("fourSpaces") << JSONStyle::Indent::fourSpaces;
    QTest::newRow("tab") << QStringLiteral("tab") << JSONStyle::Indent::tab;
    QTest::newRow("wrong case Tab") << QStringLiteral("Tab") << JSONStyle::Indent::twoSpaces;
    QTest::newRow("wrong case FOURSPACES")
        << QStringLiteral("FOURSPACES") << JSONStyle::Indent::twoSpaces;
    QTest::newRow("a number of spaces, 4") << QStringLiteral("4") << JSONStyle::Indent::twoSpaces;
    // The value is not trimmed before matching: a leading space is enough to turn a tab into the
    // default.
    QTest::newRow("padded") << QStringLiteral(" tab") << JSONStyle::Indent::twoSpaces;
    QTest::newRow("empty") << QStringLiteral("") << JSONStyle::Indent::twoSpaces;
    QTest::newRow("compact is not an indent")
        << QStringLiteral("compact") << JSONStyle::Indent::twoSpaces;
}

// Exact, case-sensitive matches; anything else is two spaces. Never a compact style.
void PreferencesTest::indent()
{
    QFETCH(QString, stored);
    QFETCH(JSONStyle::Indent, indent);
    MemoryPreferenceStore preferences;
    store(preferences, indentKey, stored);
    // The whole style is compared, not just its indent. With no sortKeys stored, the expected flag
    // is false in every row.
    QVERIFY(Preferences::style(preferences) == JSONStyle::pretty(indent, false));
}

void PreferencesTest::sortKeys_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("sorted");

    QTest::newRow("nothing stored") << QString() << false;
    QTest::newRow("true") << QStringLiteral("true") << true;
    QTest::newRow("false") << QStringLiteral("false") << false;
    QTest::newRow("1") << QStringLiteral("1") << true;
    QTest::newRow("0") << QStringLiteral("0") << false;
    // QVariant::toBool() would read these as true.
    QTest::newRow("no") << QStringLiteral("no") << false;
    QTest::newRow("off") << QStringLiteral("off") << false;
    QTest::newRow("empty") << QStringLiteral("") << false;
}

void PreferencesTest::sortKeys()
{
    QFETCH(QString, stored);
    QFETCH(bool, sorted);
    MemoryPreferenceStore preferences;
    store(preferences, sortKeysKey, stored);
    // An indent other than the default is stored alongside, which shows that the two keys are read
    // independently: the row "1" must give a tab with sorted keys, the row "no" a tab with
    // unsorted ones.
    preferences.setString(indentKey, QStringLiteral("tab"));
    QVERIFY(Preferences::style(preferences) == JSONStyle::pretty(JSONStyle::Indent::tab, sorted));
}

void PreferencesTest::initialMode_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<InitialMode>("mode");

    QTest::newRow("nothing stored") << QString() << InitialMode::automatic;
    QTest::newRow("automatic") << QStringLiteral("automatic") << InitialMode::automatic;
    QTest::newRow("tree") << QStringLiteral("tree") << InitialMode::tree;
    QTest::newRow("text") << QStringLiteral("text") << InitialMode::text;
    QTest::newRow("TEXT") << QStringLiteral("TEXT") << InitialMode::automatic;
    QTest::newRow("Tree") << QStringLiteral("Tree") << InitialMode::automatic;
    QTest::newRow("empty") << QStringLiteral("") << InitialMode::automatic;
}

void PreferencesTest::initialMode()
{
    QFETCH(QString, stored);
    QFETCH(InitialMode, mode);
    MemoryPreferenceStore preferences;
    store(preferences, initialModeKey, stored);
    QVERIFY(Preferences::initialMode(preferences) == mode);
}

// Nothing is cached: a change in the store is seen by the next call, through the store the
// application reads.
void PreferencesTest::readAtEveryCall()
{
    // The calls without a store argument below must see what is written to preferences.store.
    ScopedPreferences preferences;
    QVERIFY(Preferences::style() == JSONStyle());
    QVERIFY(Preferences::initialMode() == InitialMode::automatic);

    preferences.store.setString(indentKey, QStringLiteral("fourSpaces"));
    Preferences::setSortKeys(preferences.store, true);
    preferences.store.setString(initialModeKey, QStringLiteral("text"));
    QVERIFY(Preferences::style() == JSONStyle::pretty(JSONStyle::Indent::fourSpaces, true));
    QVERIFY(Preferences::initialMode() == InitialMode::text);

    // A second round of changes catches a value kept from the previous reading as well as one kept
    // from the first: the indent goes from the default to fourSpaces to tab.
    preferences.store.setString(indentKey, QStringLiteral("tab"));
    Preferences::setSortKeys(preferences.store, false);
    // Removed rather than overwritten, so that falling back to the default after a stored value is
    // tested too.
    preferences.store.remove(initialModeKey);
    QVERIFY(Preferences::style() == JSONStyle::pretty(JSONStyle::Indent::tab, false));
    QVERIFY(Preferences::initialMode() == InitialMode::automatic);
}

// Each opening reads the preference as it stands then; a document already open keeps its mode.
void PreferencesTest::openingFollowsTheCurrentPreference()
{
    // Declared before the documents, so it is destroyed after both of them.
    ScopedPreferences preferences;
    preferences.store.setString(initialModeKey, QStringLiteral("text"));
    JSONDocument first;
    first.applyRead(contentOf("[1]"));
    QVERIFY(first.mode() == EditorMode::text);

    preferences.store.setString(initialModeKey, QStringLiteral("tree"));
    JSONDocument second;
    second.applyRead(contentOf("[1]"));
    QVERIFY(second.mode() == EditorMode::tree);
    // Asked again after the preference has changed and another document has been opened with it.
    QVERIFY(first.mode() == EditorMode::text);
}

// What the settings window writes: each value as its stored string, under its key, read back
// as that value; the modes in the order the window lists them. A string that is no stored
// value reads as the default.
void PreferencesTest::writesTheStoredStrings()
{
    const auto stored = [](const MemoryPreferenceStore &store, const QString &key) {
        // A missing key becomes a visible text that matches no stored value, so a setter that
        // wrote nothing fails with a readable message.
        return store.string(key).value_or(QStringLiteral("(nothing)"));
    };

    // Index i pairs each string with Preferences::allInitialModes[i], and the loop ends with this
    // array. A mode added there needs its string added here at the same position.
    const std::array<QString, 3> raw {
        QStringLiteral("automatic"), QStringLiteral("tree"), QStringLiteral("text")};
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const InitialMode mode = Preferences::allInitialModes[i];
        QCOMPARE(Preferences::storedValue(mode), raw[i]);
        // A fresh store for each mode, so a value left from the previous pass cannot hide a setter
        // that writes nothing.
        MemoryPreferenceStore preferences;
        Preferences::setInitialMode(preferences, mode);
        QCOMPARE(stored(preferences, initialModeKey), raw[i]);
        QVERIFY(Preferences::initialMode(preferences) == mode);
    }
    for (const QString &notAMode : {QStringLiteral("TEXT"), QStringLiteral("")}) {
        MemoryPreferenceStore preferences;
        preferences.setString(initialModeKey, notAMode);
        QVERIFY(Preferences::initialMode(preferences) == InitialMode::automatic);
    }

    // The expected string comes from JSONStyle::rawValue, so an indent added to allIndents is
    // covered without a change here. The literal spellings are held by the rows of indent_data.
    for (JSONStyle::Indent indent : JSONStyle::allIndents) {
        MemoryPreferenceStore preferences;
        Preferences::setIndent(preferences, indent);
        QCOMPARE(stored(preferences, indentKey), QString::fromUtf8(JSONStyle::rawValue(indent)));
        QVERIFY(Preferences::style(preferences) == JSONStyle::pretty(indent, false));
    }

    for (bool sorted : {true, false}) {
        MemoryPreferenceStore preferences;
        Preferences::setSortKeys(preferences, sorted);
        // Reading back alone could not tell a stored false from an absent key, as both give
        // unsorted keys. The string shows that false is really written.
        QCOMPARE(stored(preferences, sortKeysKey),
            sorted ? QStringLiteral("true") : QStringLiteral("false"));
        QCOMPARE(Preferences::style(preferences).sortKeys(), sorted);
    }
}

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(PreferencesTest)
#include "PreferencesTest.moc"
