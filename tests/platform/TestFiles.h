// What the file tests share: files as bytes, a file's identity, what a folder holds, and the
// helper process (FileHelper.cpp) with the fault shim (FaultShim.cpp) preloaded or not.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/stat.h>
#include <unistd.h>

namespace testfiles {

inline QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size() && file.flush();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline mode_t modeOf(const QString &path)
{
    struct stat status;
    return ::lstat(encoded(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Everything a write could change about a path: kind, inode, size, mode, owner, times, bytes.
struct Stamp
{
    bool exists = false;
    struct stat status
    { };
    QByteArray bytes;

    static Stamp of(const QString &path)
    {
        Stamp stamp;
        stamp.exists = ::lstat(encoded(path).constData(), &stamp.status) == 0;
        if (stamp.exists && S_ISREG(stamp.status.st_mode))
            stamp.bytes = readFile(path);
        return stamp;
    }

    // Empty when nothing changed, else what did.
    QString differencesFrom(const Stamp &before) const
    {
        const struct stat &a = before.status, &b = status;
        QStringList changes;
        if (exists != before.exists)
            changes << (exists ? "created" : "removed");
        else if (exists) {
            if (a.st_mode != b.st_mode)
                changes << QString("mode %1 → %2").arg(a.st_mode, 0, 8).arg(b.st_mode, 0, 8);
            if (a.st_ino != b.st_ino)
                changes << "replaced (another inode)";
            if (a.st_uid != b.st_uid || a.st_gid != b.st_gid)
                changes << "owner";
            if (a.st_mtim.tv_sec != b.st_mtim.tv_sec || a.st_mtim.tv_nsec != b.st_mtim.tv_nsec)
                changes << "modification time";
            if (before.bytes != bytes)
                changes
                    << QString("bytes (%1 → %2 bytes)").arg(before.bytes.size()).arg(bytes.size());
        }
        return changes.join(", ");
    }
};

// Every entry, hidden ones included, sorted.
inline QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

inline bool isRoot()
{
    return ::geteuid() == 0;
}

// The unprivileged user the helper becomes when the tests run as root.
constexpr uid_t nobody = 65534;

struct HelperRun
{
    int exitCode = -1;
    QString output;
};

inline HelperRun runHelper(const QStringList &arguments,
    const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(CORVID_HELPER), arguments);
    HelperRun run;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    return run;
}

// The helper's environment with the fault shim preloaded, acting on `folder` with `settings`
// ("CORVID_SHIM_FAIL=fsync", ...).
inline QProcessEnvironment shimmed(const QString &folder, const QStringList &settings)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LD_PRELOAD", CORVID_FAULT_SHIM);
    // In a sanitized build the shim comes before the sanitizer's runtime; that is fine here.
    environment.insert("ASAN_OPTIONS",
        environment.value("ASAN_OPTIONS") + QStringLiteral(":verify_asan_link_order=0"));
    environment.insert("CORVID_SHIM_DIR", folder);
    for (const QString &setting : settings)
        environment.insert(setting.section('=', 0, 0), setting.section('=', 1));
    return environment;
}

// Runs the helper as `nobody` when the tests run as root, where permissions would not apply.
inline QStringList unprivileged(QStringList arguments)
{
    if (isRoot())
        arguments = QStringList {"--uid", QString::number(nobody)} + arguments;
    return arguments;
}

} // namespace testfiles
