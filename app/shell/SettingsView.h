// SettingsView: the content of the settings window. It edits the three stored preferences
// directly: each change is written to the preference store at once, with nothing to confirm,
// and the next beautify, export or opened file uses it.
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

    // Shows the stored values again (for instance when the window is reopened).
    void reload();

private:
    PreferenceStore &store_;
    QComboBox *indent_;
    QCheckBox *sortKeys_;
    QComboBox *initialMode_;
};

} // namespace corvid
