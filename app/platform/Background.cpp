#include "Background.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace corvid {

QThreadPool *backgroundPool()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        // Owned by the application, whose end waits for the jobs still running.
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setObjectName(QStringLiteral("corvid-workers"));
        pool->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    }
    return pool;
}

} // namespace corvid
