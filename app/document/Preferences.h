// Preferences: the three stored preferences, read from the preference store at every call.
//
//   Preferences::style()          // pretty, with the stored indentation and key sorting
//   Preferences::initialMode()    // how opened files are first shown
#pragma once

#include <jsoncore/JSONStyle.h>

#include <QString>

#include <array>
#include <optional>

namespace corvid {

class PreferenceStore;

class Preferences
{
public:
    enum class InitialMode { automatic, tree, text };
    static constexpr std::array<InitialMode, 3> allInitialModes {
        InitialMode::automatic, InitialMode::tree, InitialMode::text};
    static QString rawValue(InitialMode mode);
    static std::optional<InitialMode> initialModeFromRaw(const QString &raw);

    // The stored keys.
    static inline const char *const indentKey = "indent";
    static inline const char *const sortKeysKey = "sortKeys";
    static inline const char *const initialModeKey = "initialMode";

    // Never compact: compact output is asked for explicitly by the commands that want it.
    static jsoncore::JSONStyle style();
    static jsoncore::JSONStyle style(const PreferenceStore &store);
    static InitialMode initialMode();
    static InitialMode initialMode(const PreferenceStore &store);
};

} // namespace corvid
