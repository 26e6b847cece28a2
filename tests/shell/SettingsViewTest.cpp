// SettingsView on the real preference store (QSettings in Qt's test location): what it shows
// for stored values, and the exact keys and stored forms each control writes at once.

#include "shell/SettingsView.h"

#include "document/Preferences.h"
#include "platform/PreferenceStore.h"

#include <jsoncore/JSONStyle.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

using namespace corvid;
using jsoncore::JSONStyle;

namespace {

// Opens the store anew at each call. QSettings objects of one process on the same store see each
// other's changes at once, so this reads what a view that is still open has just written.
QSettings settings()
{
    return QSettings(QStringLiteral("Corvid"), QStringLiteral("Corvid"));
}

// The texts in the picker's order. That order matters, because other tests choose options by
// index.
QStringList itemsOf(const QComboBox *picker)
{
    QStringList items;
    for (int i = 0; i < picker->count(); ++i)
        items << picker->itemText(i);
    return items;
}

} // namespace

class SettingsViewTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void layoutTexts();
    void nothingStoredShowsTheDefaults();
    void showsStoredValues_data();
    void showsStoredValues();
    void eachChangeIsWrittenAtOnce_data();
    void eachChangeIsWrittenAtOnce();
    void aForeignValueIsShownAsDefaultAndLeftAlone();
    void theNextReadSeesTheChange();
};

void SettingsViewTest::initTestCase()
{
    // Must come before the first settings() call, since init() clears the store it opens.
    QStandardPaths::setTestModeEnabled(true);
}

// Runs before each test and before each row of a data-driven one, so every view starts from an
// empty store unless the test fills it.
void SettingsViewTest::init()
{
    auto store = settings();
    store.clear();
    store.sync();
}

void SettingsViewTest::layoutTexts()
{
    SettingsView view;
    QCOMPARE(view.width(), 440);
    // The order of the groups is checked along with their titles, since findChildren() lists
    // siblings in the order of their parent's children.
    const auto sections = view.findChildren<QGroupBox *>();
    QCOMPARE(sections.size(), 3);
    QCOMPARE(sections[0]->title(), QStringLiteral("Embellecer y exportar"));
    QCOMPARE(sections[1]->title(), QStringLiteral("Al abrir un archivo"));
    QCOMPARE(sections[2]->title(), QStringLiteral("Esquemas JSON"));
    // isAncestorOf() also accepts a control nested deeper in the group, so the layout inside a
    // section may change.
    QVERIFY(sections[2]->isAncestorOf(view.schemaFormatsSwitch()));
    QCOMPARE(view.schemaFormatsSwitch()->text(),
        QStringLiteral("Comprobar los formatos (fechas, correos, URI…)"));
    QVERIFY(sections[0]->isAncestorOf(view.indentPicker()));
    QVERIFY(sections[0]->isAncestorOf(view.sortKeysSwitch()));
    QVERIFY(sections[1]->isAncestorOf(view.initialModePicker()));

    QStringList labels;
    for (const QLabel *label : view.findChildren<QLabel *>())
        labels << label->text();
    // Only asks that the two captions are among the labels; others may be there too.
    QVERIFY(labels.contains(QStringLiteral("Sangría")));
    QVERIFY(labels.contains(QStringLiteral("Mostrar en")));
    QCOMPARE(view.sortKeysSwitch()->text(), QStringLiteral("Ordenar claves alfabéticamente"));
    QCOMPARE(itemsOf(view.indentPicker()),
        (QStringList {QStringLiteral("2 espacios"), QStringLiteral("4 espacios"),
            QStringLiteral("Tabulador")}));
    QCOMPARE(itemsOf(view.initialModePicker()),
        (QStringList {QStringLiteral("Árbol si es válido, si no Texto"), QStringLiteral("Árbol"),
            QStringLiteral("Texto (formato original)")}));
}

void SettingsViewTest::nothingStoredShowsTheDefaults()
{
    SettingsView view;
    QCOMPARE(view.indentPicker()->currentText(), QStringLiteral("2 espacios"));
    QVERIFY(!view.sortKeysSwitch()->isChecked());
    QVERIFY(!view.schemaFormatsSwitch()->isChecked());
    QCOMPARE(
        view.initialModePicker()->currentText(), QStringLiteral("Árbol si es válido, si no Texto"));
    // Showing the defaults writes nothing.
    QVERIFY(settings().allKeys().isEmpty());
}

// The first three columns are the stored strings, the last three what the controls must show for
// them.
void SettingsViewTest::showsStoredValues_data()
{
    QTest::addColumn<QString>("indent");
    QTest::addColumn<QString>("sortKeys");
    QTest::addColumn<QString>("initialMode");
    QTest::addColumn<QString>("indentShown");
    QTest::addColumn<bool>("sortShown");
    QTest::addColumn<QString>("modeShown");

    QTest::newRow("four spaces, sorted, tree") << "fourSpaces"
                                               << "true"
                                               << "tree"
                                               << "4 espacios" << true << "Árbol";
    QTest::newRow("tab, unsorted, text") << "tab"
                                         << "false"
                                         << "text"
                                         << "Tabulador" << false << "Texto (formato original)";
    // QSettings' own toBool() reads "no" as true; the preference reads it as false.
    QTest::newRow("a foreign boolean is false")
        << "twoSpaces"
        << "no"
        << "automatic"
        << "2 espacios" << false << "Árbol si es válido, si no Texto";
}

void SettingsViewTest::showsStoredValues()
{
    QFETCH(QString, indent);
    QFETCH(QString, sortKeys);
    QFETCH(QString, initialMode);
    {
        // In a scope of its own, so that this QSettings is gone, and its values written, before
        // the view is built.
        auto store = settings();
        store.setValue(QStringLiteral("indent"), indent);
        store.setValue(QStringLiteral("sortKeys"), sortKeys);
        store.setValue(QStringLiteral("initialMode"), initialMode);
    }
    SettingsView view;
    // QTEST compares with the named column of the current row, so the expected values need no
    // QFETCH.
    QTEST(view.indentPicker()->currentText(), "indentShown");
    QTEST(view.sortKeysSwitch()->isChecked(), "sortShown");
    QTEST(view.initialModePicker()->currentText(), "modeShown");
}

void SettingsViewTest::eachChangeIsWrittenAtOnce_data()
{
    // Both pickers start at option 0, the default, and choosing the current option is no change.
    // The rows therefore use only 1 and 2.
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("index"); // the option chosen; for the check box, 1 is on
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");

    QTest::newRow("Tabulador") << "indent" << 2 << "indent"
                               << "tab";
    QTest::newRow("4 espacios") << "indent" << 1 << "indent"
                                << "fourSpaces";
    QTest::newRow("sort on") << "sortKeys" << 1 << "sortKeys"
                             << "true";
    QTest::newRow("formats on") << "schemaFormats" << 1 << "schemaFormats"
                                << "true";
    QTest::newRow("Texto (formato original)") << "initialMode" << 2 << "initialMode"
                                              << "text";
    QTest::newRow("Árbol") << "initialMode" << 1 << "initialMode"
                           << "tree";
}

void SettingsViewTest::eachChangeIsWrittenAtOnce()
{
    QFETCH(QString, control);
    QFETCH(int, index);
    QFETCH(QString, key);
    QFETCH(QString, stored);

    SettingsView view;
    if (control == QLatin1String("indent"))
        view.indentPicker()->setCurrentIndex(index);
    else if (control == QLatin1String("initialMode"))
        view.initialModePicker()->setCurrentIndex(index);
    else if (control == QLatin1String("schemaFormats"))
        view.schemaFormatsSwitch()->click();
    else
        view.sortKeysSwitch()->click();

    // Written while the view is still open, under that key alone.
    auto store = settings();
    // Compares the whole list of keys: a view that wrote all its settings on any change would fail
    // here, even with the right value under `key`.
    QCOMPARE(store.allKeys(), QStringList {key});
    QCOMPARE(store.value(key).toString(), stored);
}

void SettingsViewTest::aForeignValueIsShownAsDefaultAndLeftAlone()
{
    // Differs from the known form "tab" only in its capital, as "TEXT" does from "text". Stored
    // forms are matched exactly, so both count as unknown.
    settings().setValue(QStringLiteral("indent"), QStringLiteral("Tab"));
    settings().setValue(QStringLiteral("initialMode"), QStringLiteral("TEXT"));
    SettingsView view;
    QCOMPARE(view.indentPicker()->currentText(), QStringLiteral("2 espacios"));
    QCOMPARE(
        view.initialModePicker()->currentText(), QStringLiteral("Árbol si es válido, si no Texto"));
    // The picker shows the default, yet the stored text is unchanged: showing a value does not
    // correct it.
    QCOMPARE(settings().value(QStringLiteral("indent")).toString(), QStringLiteral("Tab"));

    // Choosing another option and coming back to the shown one writes it.
    view.indentPicker()->setCurrentIndex(1);
    // Option 0 was already current at the start, and a combo box reports no change when set to its
    // current index. The detour through option 1 makes this a real change, which stores
    // "twoSpaces".
    view.indentPicker()->setCurrentIndex(0);
    QCOMPARE(settings().value(QStringLiteral("indent")).toString(), QStringLiteral("twoSpaces"));
}

void SettingsViewTest::theNextReadSeesTheChange()
{
    SettingsView view;
    view.indentPicker()->setCurrentIndex(1);
    view.sortKeysSwitch()->setChecked(true);
    view.initialModePicker()->setCurrentIndex(2);
    // Read through Preferences while the view is still open, so there is nothing to confirm or
    // close before a change takes effect. The style joins two settings, the indent and the
    // sorting.
    QCOMPARE(Preferences::style(), JSONStyle::pretty(JSONStyle::Indent::fourSpaces, true));
    QCOMPARE(Preferences::initialMode(), Preferences::InitialMode::text);

    view.sortKeysSwitch()->setChecked(false);
    // Switching off stores "false" explicitly; the key is not removed, although false is also the
    // default.
    QCOMPARE(settings().value(QStringLiteral("sortKeys")).toString(), QStringLiteral("false"));
    // The indent chosen earlier is still there, so changing one setting leaves the other as it
    // was.
    QCOMPARE(Preferences::style(), JSONStyle::pretty(JSONStyle::Indent::fourSpaces, false));
}

// The controls are widgets, so the generated main() must create a QApplication before the tests
// run.
QTEST_MAIN(SettingsViewTest)
#include "SettingsViewTest.moc"
