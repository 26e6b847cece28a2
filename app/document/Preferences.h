// Preferences: the three stored preferences, read from the preference store at every call, and
// the one mapping between their values and the strings the store keeps.
//
//   Preferences::style()                               // pretty, stored indentation and sorting
//   Preferences::initialMode()                         // how opened files are first shown
//   Preferences::setIndent(store, JSONStyle::Indent::tab);   // stores "indent" = "tab"
#pragma once

#include <jsoncore/JSONContent.h>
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

    // The stored keys.
    static inline const char *const indentKey = "indent";
    static inline const char *const sortKeysKey = "sortKeys";
    static inline const char *const initialModeKey = "initialMode";
    static inline const char *const schemaFormatsKey = "schemaFormats";

    // The stored strings: each case's name, "true" or "false" for sorting. Reading matches them
    // exactly and case-sensitively, and takes "1" for true too; anything else, or nothing
    // stored, reads as the default.
    static QString storedValue(jsoncore::JSONStyle::Indent indent);
    static QString storedValue(InitialMode mode);
    static QString storedValue(bool sortKeys);

    // Never compact: compact output is asked for explicitly by the commands that want it.
    static jsoncore::JSONStyle style();
    static jsoncore::JSONStyle style(const PreferenceStore &store);
    static InitialMode initialMode();
    static InitialMode initialMode(const PreferenceStore &store);
    // How a file being opened is read: a document first shown as text is not parsed into a tree
    // before its text is shown (its validation parses it on a worker).
    static jsoncore::JSONContent::Parsing openingParsing();

    // What the settings window writes.
    static void setIndent(PreferenceStore &store, jsoncore::JSONStyle::Indent indent);
    static void setSortKeys(PreferenceStore &store, bool sortKeys);
    static void setInitialMode(PreferenceStore &store, InitialMode mode);
    // Whether a JSON Schema's "format" asserts (date-time, date, time, email, ipv4, ipv6, uri,
    // uuid) rather than only annotates; off unless stored "true".
    static bool schemaFormats();
    static bool schemaFormats(const PreferenceStore &store);
    static void setSchemaFormats(PreferenceStore &store, bool on);
};

} // namespace corvid
