#include "Preferences.h"

#include "platform/PreferenceStore.h"

namespace corvid {

using jsoncore::JSONStyle;

QString Preferences::rawValue(InitialMode mode)
{
    switch (mode) {
    case InitialMode::automatic:
        return QStringLiteral("automatic");
    case InitialMode::tree:
        return QStringLiteral("tree");
    case InitialMode::text:
        return QStringLiteral("text");
    }
    return {};
}

std::optional<Preferences::InitialMode> Preferences::initialModeFromRaw(const QString &raw)
{
    for (InitialMode mode : allInitialModes)
        if (rawValue(mode) == raw)
            return mode;
    return std::nullopt;
}

JSONStyle Preferences::style()
{
    return style(preferenceStore());
}

JSONStyle Preferences::style(const PreferenceStore &store)
{
    // Exact, case-sensitive matches; anything else is the default.
    JSONStyle::Indent indent = JSONStyle::Indent::twoSpaces;
    if (auto raw = store.string(QLatin1String(indentKey))) {
        if (*raw == QLatin1String("tab"))
            indent = JSONStyle::Indent::tab;
        else if (*raw == QLatin1String("fourSpaces"))
            indent = JSONStyle::Indent::fourSpaces;
    }
    return JSONStyle::pretty(indent, store.boolean(QLatin1String(sortKeysKey)));
}

Preferences::InitialMode Preferences::initialMode()
{
    return initialMode(preferenceStore());
}

Preferences::InitialMode Preferences::initialMode(const PreferenceStore &store)
{
    if (auto raw = store.string(QLatin1String(initialModeKey))) {
        if (*raw == QLatin1String("text"))
            return InitialMode::text;
        if (*raw == QLatin1String("tree"))
            return InitialMode::tree;
    }
    return InitialMode::automatic;
}

} // namespace corvid
