#include "RecentFiles.h"

#include "platform/FileName.h"

#include <QSettings>

namespace corvid {

namespace {

const char *const filesKey = "files";

// Each call opens the store anew; the temporary's destructor writes out pending changes.
QSettings recentStore()
{
    return QSettings(QStringLiteral("Corvid"), QStringLiteral("RecentFiles"));
}

// A path is kept as text, unless its name is not UTF-8: the store writes text as UTF-8, which
// would lose those bytes, so such a path is kept as its bytes.
QVariant stored(const QString &path)
{
    const QByteArray bytes = FileName::encode(path);
    if (QString::fromUtf8(bytes) == path)
        return path;
    return bytes;
}

QString fromStored(const QVariant &value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return FileName::decode(value.toByteArray());
    return value.toString();
}

QList<QVariant> storedList(const QVariant &value)
{
    // A list of one item is read back as that item alone.
    if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
        return {value};
    return value.toList();
}

} // namespace

RecentFiles::RecentFiles(QObject *parent) : QObject(parent)
{
    for (const QVariant &value : storedList(recentStore().value(filesKey))) {
        const QString path = fromStored(value);
        if (!path.isEmpty() && !files_.contains(path) && files_.size() < capacity)
            files_.append(path);
    }
}

void RecentFiles::add(const QString &path)
{
    const QString absolute = FileName::absolute(path);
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
    if (files_.removeAll(FileName::absolute(path)) > 0)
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
    QList<QVariant> values;
    for (const QString &path : files_)
        values.append(stored(path));
    recentStore().setValue(filesKey, values);
    emit changed();
}

} // namespace corvid
