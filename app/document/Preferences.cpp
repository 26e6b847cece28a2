/*
 * Maps typed settings to the strings kept in a PreferenceStore and back. Enum settings are read by
 * comparing the stored string with storedValue() of each case, so the writers and the readers
 * share one spelling and no second parsing table has to be kept in step. The getters without a
 * store argument forward to their overloads with preferenceStore(), which lets the same rules run
 * on any store passed in.
 */
#include "Preferences.h"

#include "platform/PreferenceStore.h"

namespace corvid {

using jsoncore::JSONStyle;

namespace {

// The inverse of Preferences::storedValue: the case stored as `stored`, else `fallback`.
template<typename Case, std::size_t count>
Case storedCase(
    const std::optional<QString> &stored, const std::array<Case, count> &cases, Case fallback)
{
    // With nothing stored every comparison fails and the loop falls through to the fallback, as it
    // does for a near miss: "Tree" is not "tree", so the initial mode reads as automatic.
    for (Case value : cases)
        if (stored && Preferences::storedValue(value) == *stored)
            return value;
    return fallback;
}

} // namespace

QString Preferences::storedValue(JSONStyle::Indent indent)
{
    return QString::fromUtf8(JSONStyle::rawValue(indent));
}

QString Preferences::storedValue(InitialMode mode)
{
    switch (mode) {
    case InitialMode::automatic:
        return QStringLiteral("automatic");
    case InitialMode::tree:
        return QStringLiteral("tree");
    case InitialMode::text:
        return QStringLiteral("text");
    }
    // Reached only by a value outside the enumeration. A new case needs its string above and an
    // entry in allInitialModes; without the entry it could be stored but would read back as
    // automatic.
    return {};
}

QString Preferences::storedValue(bool sortKeys)
{
    return sortKeys ? QStringLiteral("true") : QStringLiteral("false");
}

JSONStyle Preferences::style()
{
    return style(preferenceStore());
}

JSONStyle Preferences::style(const PreferenceStore &store)
{
    const auto sortKeys = store.string(QLatin1String(sortKeysKey));
    // "1" is true as well, as another writer may store it; QVariant::toBool() would also take
    // "no" and "off" for true.
    const bool sorted
        = sortKeys && (*sortKeys == storedValue(true) || *sortKeys == QLatin1String("1"));
    // The two settings are read independently, so an unknown indentation falls back to two spaces
    // without losing the stored sorting.
    return JSONStyle::pretty(storedCase(store.string(QLatin1String(indentKey)),
                                 JSONStyle::allIndents, JSONStyle::Indent::twoSpaces),
        sorted);
}

jsoncore::JSONContent::Parsing Preferences::openingParsing()
{
    // Only a stored "text" defers the parse; automatic counts as needing the tree at once.
    return initialMode() == InitialMode::text ? jsoncore::JSONContent::Parsing::later
                                              : jsoncore::JSONContent::Parsing::now;
}

Preferences::InitialMode Preferences::initialMode()
{
    return initialMode(preferenceStore());
}

Preferences::InitialMode Preferences::initialMode(const PreferenceStore &store)
{
    return storedCase(
        store.string(QLatin1String(initialModeKey)), allInitialModes, InitialMode::automatic);
}

void Preferences::setIndent(PreferenceStore &store, JSONStyle::Indent indent)
{
    store.setString(QLatin1String(indentKey), storedValue(indent));
}

bool Preferences::schemaFormats()
{
    return schemaFormats(preferenceStore());
}

bool Preferences::schemaFormats(const PreferenceStore &store)
{
    const auto stored = store.string(QLatin1String(schemaFormatsKey));
    // Stricter than the sorting setting: "1" reads as off here.
    return stored && *stored == storedValue(true);
}

void Preferences::setSchemaFormats(PreferenceStore &store, bool on)
{
    store.setString(QLatin1String(schemaFormatsKey), storedValue(on));
}

void Preferences::setSortKeys(PreferenceStore &store, bool sortKeys)
{
    store.setString(QLatin1String(sortKeysKey), storedValue(sortKeys));
}

void Preferences::setInitialMode(PreferenceStore &store, InitialMode mode)
{
    store.setString(QLatin1String(initialModeKey), storedValue(mode));
}

} // namespace corvid
