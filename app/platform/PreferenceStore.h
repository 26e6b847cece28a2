// PreferenceStore: the user's per-user key-value store, behind an interface tests can replace.
//
// Values are strings only, and Preferences maps them to and from the preferences' values:
// QSettings hands back every scalar of its INI file as a string, and its own toBool() reads
// "no" as true.
#pragma once

#include <QString>

#include <optional>

namespace corvid {

class PreferenceStore
{
public:
    virtual ~PreferenceStore() = default;
    virtual std::optional<QString> string(const QString &key) const = 0;
    virtual void setString(const QString &key, const QString &value) = 0;
};

// QSettings with organisation and application "Corvid". Each call opens the store afresh, so a
// change written by another window or process is seen by the next read.
class SettingsPreferenceStore final : public PreferenceStore
{
public:
    std::optional<QString> string(const QString &key) const override;
    void setString(const QString &key, const QString &value) override;
};

// The store the application reads; a test may install its own (not owned).
PreferenceStore &preferenceStore();
void setPreferenceStore(PreferenceStore *store);

} // namespace corvid
