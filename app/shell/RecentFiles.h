// RecentFiles: the files opened or saved lately, newest first, for "Abrir reciente".
//
// Kept in a store of their own (QSettings "Corvid"/"RecentFiles"), apart from the three
// preferences, and shared by every window of the process.
#pragma once

#include <QObject>
#include <QStringList>

namespace corvid {

class RecentFiles : public QObject
{
    Q_OBJECT

public:
    static constexpr int capacity = 10;

    explicit RecentFiles(QObject *parent = nullptr);

    QStringList files() const { return files_; }
    // Moves `path` (made absolute) to the front, dropping the oldest beyond the capacity.
    void add(const QString &path);
    void remove(const QString &path);
    void clear();

signals:
    void changed();

private:
    void store();

    QStringList files_;
};

} // namespace corvid
