#include "OpeningTask.h"

#include "DocumentWindow.h"
#include "EditorModel.h"
#include "EditorView.h"
#include "platform/FileName.h"
#include "platform/LongTask.h"
#include "platform/RunningTasks.h"

#include <QApplication>
#include <QFileInfo>

namespace corvid {

OpeningTask::OpeningTask(const QString &path)
{
    auto *window = qobject_cast<DocumentWindow *>(QApplication::activeWindow());
    if (!window)
        return;
    tasks_ = &window->editorView().model().tasks();
    task_ = tasks_->start(QCoreApplication::translate("OpeningTask", "Abriendo «%1»…")
                              .arg(FileName::shown(QFileInfo(path).fileName())));
}

bool OpeningTask::end()
{
    // The window it showed in closed meanwhile, cancelling its tasks: that was not this file's
    // "Cancelar", so the file still opens.
    if (!tasks_)
        return true;
    tasks_->finish(task_);
    return !isCancelled();
}

bool OpeningTask::isCancelled() const
{
    return task_ && task_->isCancelled();
}

} // namespace corvid
