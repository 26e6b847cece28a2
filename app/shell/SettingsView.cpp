/*
 * Ties four controls to a preference store in both directions. reload() brings the stored values
 * into the controls with their signals blocked, and a change by the user goes back through the
 * handlers connected in the constructor, which write to store_. The combo boxes carry each enum
 * case as an int in the item data, and both directions go by that number, not by the item's
 * position.
 */
#include "SettingsView.h"

#include "document/IndentName.h"
#include "document/Preferences.h"
#include "platform/PreferenceStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvid {

using jsoncore::JSONStyle;

namespace {

QString initialModeTitle(Preferences::InitialMode mode)
{
    // There is no default label, so a compiler can warn when a case is added without a title. A
    // value outside the cases gets the empty title below.
    switch (mode) {
    case Preferences::InitialMode::automatic:
        return SettingsView::tr("Árbol si es válido, si no Texto");
    case Preferences::InitialMode::tree:
        return SettingsView::tr("Árbol");
    case Preferences::InitialMode::text:
        return SettingsView::tr("Texto (formato original)");
    }
    return {};
}

} // namespace

SettingsView::SettingsView(QWidget *parent) : SettingsView(preferenceStore(), parent) { }

SettingsView::SettingsView(PreferenceStore &store, QWidget *parent)
    : QWidget(parent)
    , store_(store)
    , indent_(new QComboBox)
    , sortKeys_(new QCheckBox(tr("Ordenar claves alfabéticamente")))
    , initialMode_(new QComboBox)
    , schemaFormats_(new QCheckBox(tr("Comprobar los formatos (fechas, correos, URI…)")))
{
    // The items are in the order of the types' lists of cases; each carries its case.
    for (JSONStyle::Indent indent : JSONStyle::allIndents)
        indent_->addItem(indentName(indent, IndentName::standalone), int(indent));
    for (Preferences::InitialMode mode : Preferences::allInitialModes)
        initialMode_->addItem(initialModeTitle(mode), int(mode));

    // The controls were made without a parent. Adding them to a form gives them to its group box,
    // and the layout gives the boxes to this view, so Qt deletes them all with it.
    auto *format = new QGroupBox(tr("Embellecer y exportar"));
    auto *formatForm = new QFormLayout(format);
    formatForm->addRow(tr("Sangría"), indent_);
    formatForm->addRow(sortKeys_);

    auto *opening = new QGroupBox(tr("Al abrir un archivo"));
    auto *openingForm = new QFormLayout(opening);
    openingForm->addRow(tr("Mostrar en"), initialMode_);

    auto *schemas = new QGroupBox(tr("Esquemas JSON"));
    auto *schemasForm = new QFormLayout(schemas);
    schemasForm->addRow(schemaFormats_);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(format);
    layout->addWidget(opening);
    layout->addWidget(schemas);
    layout->addStretch();
    setFixedWidth(440);

    // Before the connections below, so that filling the controls for the first time sets off no
    // handler.
    reload();

    // Every change is written at once; reload() blocks these while it shows stored values.
    connect(indent_, &QComboBox::currentIndexChanged, this, [this](int index) {
        Preferences::setIndent(store_, JSONStyle::Indent(indent_->itemData(index).toInt()));
    });
    connect(sortKeys_, &QCheckBox::toggled, this,
        [this](bool checked) { Preferences::setSortKeys(store_, checked); });
    connect(schemaFormats_, &QCheckBox::toggled, this, [this](bool checked) {
        // Stored before the signal goes out, so that a listener reading the preference finds the
        // new value.
        Preferences::setSchemaFormats(store_, checked);
        emit schemaFormatsChanged();
    });
    connect(initialMode_, &QComboBox::currentIndexChanged, this, [this](int index) {
        Preferences::setInitialMode(
            store_, Preferences::InitialMode(initialMode_->itemData(index).toInt()));
    });
}

void SettingsView::reload()
{
    // A stored value that matches no case shows the default, and is left as it is.
    const JSONStyle style = Preferences::style(store_);
    // The blockers last until the function returns. Without them, setting the controls would run
    // the handlers, which would write the default over an unrecognised stored value and announce a
    // change of formats that nobody made.
    const QSignalBlocker indentBlocker(indent_);
    const QSignalBlocker sortBlocker(sortKeys_);
    const QSignalBlocker modeBlocker(initialMode_);
    const QSignalBlocker formatsBlocker(schemaFormats_);
    // findData() gives -1, which leaves the box blank, for a case that has no item; the
    // constructor therefore fills the boxes from the full lists of cases.
    indent_->setCurrentIndex(indent_->findData(int(style.indent())));
    sortKeys_->setChecked(style.sortKeys());
    initialMode_->setCurrentIndex(initialMode_->findData(int(Preferences::initialMode(store_))));
    schemaFormats_->setChecked(Preferences::schemaFormats(store_));
}

} // namespace corvid
