/*
 * Keeps string preferences in QSettings and gives callers one store to go through: the installed
 * one if there is one, otherwise a built-in one made on first use.
 */
#include "PreferenceStore.h"

#include <QSettings>

namespace corvid {

std::optional<QString> SettingsPreferenceStore::string(const QString &key) const
{
    QSettings settings(QStringLiteral("Corvid"), QStringLiteral("Corvid"));
    if (!settings.contains(key))
        return std::nullopt;
    return settings.value(key).toString();
}

void SettingsPreferenceStore::setString(const QString &key, const QString &value)
{
    QSettings settings(QStringLiteral("Corvid"), QStringLiteral("Corvid"));
    settings.setValue(key, value);
}

namespace {
PreferenceStore *installed = nullptr;
}

PreferenceStore &preferenceStore()
{
    static SettingsPreferenceStore system;
    return installed ? *installed : system;
}

void setPreferenceStore(PreferenceStore *store)
{
    // Null brings the built-in store back.
    installed = store;
}

} // namespace corvid
