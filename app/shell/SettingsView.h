// SettingsView: the content of the settings window. It edits the stored preferences directly:
// each change is written to the preference store at once, with nothing to confirm, and the next
// beautify, export or opened file uses it; a change of the schema's formats is announced
// (schemaFormatsChanged) so that open windows check again.
//
//   auto *view = new SettingsView;   // reads the store's values as it is built
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;

namespace corvid {

class PreferenceStore;

class SettingsView : public QWidget
{
    Q_OBJECT

public:
    // The store defaults to the application's; it must outlive the view.
    explicit SettingsView(QWidget *parent = nullptr);
    explicit SettingsView(PreferenceStore &store, QWidget *parent = nullptr);

    // The controls, for the window and for tests.
    QComboBox *indentPicker() const { return indent_; }
    QCheckBox *sortKeysSwitch() const { return sortKeys_; }
    QComboBox *initialModePicker() const { return initialMode_; }
    QCheckBox *schemaFormatsSwitch() const { return schemaFormats_; }

    // Shows the stored values again (for instance when the window is reopened).
    void reload();

signals:
    void schemaFormatsChanged();

private:
    PreferenceStore &store_;
    QComboBox *indent_;
    QCheckBox *sortKeys_;
    QComboBox *initialMode_;
    QCheckBox *schemaFormats_;
};

} // namespace corvid
