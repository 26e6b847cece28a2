/*
 * Keeps an in-memory list of absolute paths, loaded once at construction. Each change to the list
 * goes through store(), which saves it and then emits changed().
 */
#include "RecentFiles.h"

#include <QFileInfo>
#include <QSettings>

namespace corvid {

namespace {

const char *const filesKey = "files";

// Each call opens the store anew; the temporary's destructor writes out pending changes.
QSettings recentStore()
{
    return QSettings(QStringLiteral("Corvid"), QStringLiteral("RecentFiles"));
}

} // namespace

RecentFiles::RecentFiles(QObject *parent) : QObject(parent)
{
    const QStringList stored = recentStore().value(filesKey).toStringList();
    for (const QString &path : stored) {
        // Stored data is filtered: empty paths, duplicates and entries beyond the capacity are
        // skipped.
        if (!path.isEmpty() && !files_.contains(path) && files_.size() < capacity)
            files_.append(path);
    }
}

void RecentFiles::add(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Already the newest, so nothing is written or signalled.
    if (!files_.isEmpty() && files_.front() == absolute)
        return;
    files_.removeAll(absolute);
    files_.prepend(absolute);
    while (files_.size() > capacity)
        files_.removeLast();
    store();
}

void RecentFiles::remove(const QString &path)
{
    if (files_.removeAll(QFileInfo(path).absoluteFilePath()) > 0)
        store();
}

void RecentFiles::clear()
{
    if (files_.isEmpty())
        return;
    files_.clear();
    store();
}

void RecentFiles::store()
{
    recentStore().setValue(filesKey, files_);
    emit changed();
}

} // namespace corvid
