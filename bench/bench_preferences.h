// bench_preferences: the configuration folder a launched corvid reads, written so that it opens
// documents in a given mode and otherwise keeps the defaults.
//
//   bench::writePreferences(folder, Preferences::InitialMode::text);
//   environment.insert("XDG_CONFIG_HOME", folder);
#pragma once

#include "document/Preferences.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace bench {

// A configuration folder whose preferences open documents in `mode`.
inline bool writePreferences(const QString &folder, corvid::Preferences::InitialMode mode)
{
    QDir().mkpath(folder + QStringLiteral("/Corvid"));
    QFile file(folder + QStringLiteral("/Corvid/Corvid.conf"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QString ini = QStringLiteral("[General]\n%1=%2\n")
                            .arg(QLatin1String(corvid::Preferences::initialModeKey),
                                corvid::Preferences::storedValue(mode));
    return file.write(ini.toUtf8()) > 0;
}

} // namespace bench
