#include "DocumentHost.h"

#include "Alert.h"
#include "AppDelegate.h"
#include "DocumentWindow.h"
#include "EditorModel.h"
#include "EditorView.h"
#include "FileDialogs.h"
#include "OpeningTask.h"
#include "RecentFiles.h"
#include "RecoveryDialog.h"
#include "RecoveryKeeper.h"
#include "SettingsView.h"
#include "SymbolIcons.h"
#include "document/JSONDocument.h"
#include "document/Preferences.h"
#include "platform/FileName.h"
#include "platform/FileReader.h"
#include "platform/RecoveryStore.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <sys/stat.h>

#include <optional>
#include <utility>

namespace corvid {

namespace {

// The settings window: a plain window (not a panel), so it counts as a shown window.
class SettingsWindow final : public QWidget
{
public:
    SettingsWindow(SettingsView *view, std::function<void()> closed)
        : QWidget(nullptr, Qt::Window), closed_(std::move(closed))
    {
        setWindowTitle(DocumentHost::tr("Ajustes"));
        setWindowIcon(applicationIcon());
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(view);
        setFixedWidth(440);
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        QWidget::closeEvent(event);
        if (event->isAccepted())
            closed_();
    }

private:
    std::function<void()> closed_;
};

// The file a name reaches, by its device and inode; none when it cannot be reached.
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const QString &path)
{
    struct stat status;
    if (::stat(FileName::encode(path).constData(), &status) != 0)
        return std::nullopt;
    return std::pair(status.st_dev, status.st_ino);
}

// Raises a window the user asked for again, out of the dock if it was minimized.
void bringForward(QWidget *window)
{
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
}

// The dead sessions of a recovery, removed once every recovered window has written a copy of
// its own (or was saved or closed), unless one of them could not be read.
struct Recovering
{
    std::shared_ptr<RecoveryLeftovers> leftovers;
    bool keep = false;
    ~Recovering()
    {
        if (!keep)
            leftovers->discard();
    }
};

} // namespace

DocumentHost::DocumentHost(AppDelegate &delegate, QObject *parent)
    : QObject(parent)
    , delegate_(delegate)
    , recent_(new RecentFiles(this))
    , quitHandler_([] { QCoreApplication::quit(); })
    , recoveryInterval_(RecoveryKeeper::defaultInterval)
{ }

DocumentHost::~DocumentHost()
{
    const QList<DocumentWindow *> open = windows_;
    windows_.clear();
    for (DocumentWindow *window : open) {
        disconnect(window, nullptr, this, nullptr);
        delete window;
    }
    delete settingsWindow_;
    delete recoveryDialog_; // unanswered: the copies stay for the next launch
}

void DocumentHost::start(const QStringList &files)
{
    const bool offering = offerRecovery();
    if (files.isEmpty()) {
        if (offering)
            starting_ = true; // a new document if the answer opens none
        else
            newDocument();
        return;
    }
    starting_ = true;
    openFiles(files);
}

RecoveryDialog *DocumentHost::recoveryDialog() const
{
    return recoveryDialog_;
}

bool DocumentHost::offerRecovery()
{
    const QString root = RecoverySession::defaultRoot();
    auto session = RecoverySession::open(root);
    if (!session) {
        // Editing goes on without copies; nothing the user could do about it here.
        qWarning("corvid: no recovery copies: %s", qPrintable(session.error().message));
        return false;
    }
    recovery_ = std::move(*session);
    auto leftovers
        = std::make_shared<RecoveryLeftovers>(RecoveryLeftovers::claim(root, recovery_.get()));
    if (leftovers->copies().empty())
        return false;
    recoveryDialog_ = new RecoveryDialog(leftovers->copies());
    connect(recoveryDialog_, &RecoveryDialog::answered, this,
        [this, leftovers](RecoveryDialog::Answer answer) {
            recoveryDialog_ = nullptr;
            if (answer == RecoveryDialog::Answer::recover)
                recover(leftovers);
            else if (answer == RecoveryDialog::Answer::discard)
                leftovers->discard();
            lastWindowCheck();
        });
    recoveryDialog_->open();
    return true;
}

void DocumentHost::recover(const std::shared_ptr<RecoveryLeftovers> &leftovers)
{
    auto recovering = std::make_shared<Recovering>(leftovers);
    for (const RecoveryCopy &copy : leftovers->copies()) {
        ++reading_;
        FileReader::readContent(
            copy.bytesPath, this,
            [this, recovering, path = FileName::decode(copy.info.path), stamp = copy.info.stamp,
                copyPath = copy.bytesPath](
                std::expected<jsoncore::JSONContent, FileError> content) {
                --reading_;
                if (!content) {
                    recovering->keep = true;
                    // A copy is ours and UTF-8: no repaired copy of it is offered.
                    FileError error = content.error();
                    error.repair = FileError::Repair::none;
                    alertOpenFailure(copyPath, error);
                    return;
                }
                // The file may be open already, named on the command line: the copy takes the
                // place of a window that holds nothing unsaved, and goes untitled beside one
                // that does, so that two windows never save over each other.
                DocumentWindow *open = path.isEmpty() ? nullptr : windowFor(path);
                const bool bound = !open || !open->isModified();
                auto document = std::make_unique<JSONDocument>(bound ? path : QString());
                document->applyRead(std::move(*content));
                DocumentWindow *window = show(new DocumentWindow(*this, std::move(document)));
                window->markRecovered(stamp);
                if (open && bound)
                    open->close();
                // Its own copy at once: the dead one goes when every window has written one.
                if (auto *keeper = window->findChild<RecoveryKeeper *>()) {
                    keeper->holdUntilWritten(recovering);
                    keeper->writeNow();
                }
            },
            Preferences::openingParsing());
    }
}

DocumentWindow *DocumentHost::newDocument()
{
    return show(new DocumentWindow(*this, std::make_unique<JSONDocument>()));
}

DocumentWindow *DocumentHost::windowFor(const QString &path) const
{
    const QString absolute = FileName::absolute(path);
    for (DocumentWindow *window : windows_) {
        if (window->document().filePath() == absolute)
            return window;
    }
    // Another name of the same file (a symbolic or hard link): two windows would save over
    // each other.
    const auto wanted = fileIdentity(absolute);
    if (!wanted)
        return nullptr;
    for (DocumentWindow *window : windows_) {
        const QString &open = window->document().filePath();
        if (!open.isEmpty() && fileIdentity(open) == wanted)
            return window;
    }
    return nullptr;
}

void DocumentHost::openFiles(const QStringList &paths)
{
    for (const QString &given : paths) {
        const QString path = FileName::absolute(given);
        if (DocumentWindow *open = windowFor(path)) {
            bringForward(open);
            continue;
        }
        ++reading_;
        OpeningTask opening(path);
        FileReader::readContent(
            path, this,
            [this, path, opening](std::expected<jsoncore::JSONContent, FileError> content) mutable {
                --reading_;
                if (!opening.end())
                    return; // "Cancelar" while it was read
                if (!content) {
                    recent_->remove(path);
                    alertOpenFailure(path, content.error());
                    return;
                }
                // Read twice at once: the first window to arrive serves.
                if (DocumentWindow *open = windowFor(path)) {
                    bringForward(open);
                    return;
                }
                auto document = std::make_unique<JSONDocument>(path);
                document->applyRead(std::move(*content));
                recent_->add(path);
                show(new DocumentWindow(*this, std::move(document)));
            },
            Preferences::openingParsing());
    }
}

void DocumentHost::alertOpenFailure(const QString &path, const FileError &error)
{
    ++failureAlerts_;
    QMessageBox *box = alertBox(tr("No se pudo abrir"), error.message, nullptr);
    box->setWindowIcon(applicationIcon());
    QPushButton *repair = nullptr;
    if (error.repair == FileError::Repair::replaceInvalidUTF8)
        repair = box->addButton(tr("Abrir con reemplazos"), QMessageBox::ActionRole);
    else if (error.repair == FileError::Repair::convertUTF16)
        repair = box->addButton(tr("Abrir convertido a UTF-8"), QMessageBox::ActionRole);
    // Return and Escape only dismiss: a copy opens when it is asked for.
    QPushButton *accept = box->addButton(QMessageBox::tr("Aceptar"), QMessageBox::AcceptRole);
    box->setDefaultButton(accept);
    box->setEscapeButton(accept);
    connect(box, &QMessageBox::finished, this, [this, box, repair, path, how = error.repair] {
        // Before the check below: the copy being read keeps the application from quitting.
        if (repair && box->clickedButton() == repair)
            openRepaired(path, how);
        --failureAlerts_;
        lastWindowCheck();
    });
    box->open();
}

void DocumentHost::openRepaired(const QString &path, FileError::Repair repair)
{
    ++reading_;
    FileReader::readRepaired(
        path, repair, this,
        [this, path](std::expected<jsoncore::JSONContent, FileError> content) {
            --reading_;
            if (!content) {
                alertOpenFailure(path, content.error());
                return;
            }
            // Untitled, so that nothing is written over the original unless the user saves
            // there; modified, since it is not what the file holds.
            auto document = std::make_unique<JSONDocument>();
            document->setRepairedFrom(JSONDocument(path).displayName());
            document->applyRead(std::move(*content));
            show(new DocumentWindow(*this, std::move(document)))->undoStack().resetClean();
        },
        Preferences::openingParsing());
}

DocumentWindow *DocumentHost::show(DocumentWindow *window)
{
    starting_ = false;
    if (recovery_)
        (new RecoveryKeeper(*window, recovery_->newSlot()))->setInterval(recoveryInterval_);
    windows_.append(window);
    connect(window, &QObject::destroyed, this, [this, window] { windowGone(window); });
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void DocumentHost::showOpenDialog(QWidget *parent)
{
    const QStringList recent = recent_->files();
    auto *dialog = jsonFileDialog(parent, tr("Abrir…"), QFileDialog::AcceptOpen,
        recent.isEmpty() ? QString() : QFileInfo(recent.front()).absolutePath());
    connect(dialog, &QFileDialog::filesSelected, this, &DocumentHost::openFiles);
    dialog->open();
}

void DocumentHost::showSettings()
{
    if (!settingsWindow_) {
        settingsView_ = new SettingsView;
        connect(settingsView_, &SettingsView::schemaFormatsChanged, this, [this] {
            const bool on = Preferences::schemaFormats();
            for (DocumentWindow *window : windows())
                window->editorView().model().setSchemaFormats(on);
        });
        settingsWindow_ = new SettingsWindow(settingsView_, [this] {
            QMetaObject::invokeMethod(this, &DocumentHost::lastWindowCheck, Qt::QueuedConnection);
        });
    } else {
        settingsView_->reload();
    }
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

void DocumentHost::quit()
{
    if (quitting_)
        return;
    quitting_ = true;
    askNext();
}

// Asks about each window with unsaved work in turn; none closes before every one may, so that
// "Cancelar" at any prompt leaves them all open, and all of them ask again at the next quit.
void DocumentHost::askNext()
{
    asking_ = nullptr;
    for (DocumentWindow *window : std::as_const(windows_)) {
        if (window->mayClose())
            continue;
        asking_ = window;
        bringForward(window);
        window->askToClose([this](bool mayClose) {
            asking_ = nullptr;
            if (mayClose) {
                QMetaObject::invokeMethod(this, &DocumentHost::askNext, Qt::QueuedConnection);
                return;
            }
            quitting_ = false;
            for (DocumentWindow *open : std::as_const(windows_))
                open->forgetCloseAnswer();
        });
        return;
    }
    // Every answer given: the last window to go quits (windowGone).
    quitting_ = false;
    if (settingsWindow_)
        settingsWindow_->close();
    const QList<DocumentWindow *> open = windows_;
    for (DocumentWindow *window : open)
        window->close();
    lastWindowCheck();
}

void DocumentHost::windowGone(DocumentWindow *window)
{
    windows_.removeAll(window);
    // Closed while asked about: its answer will never come.
    if (quitting_ && window == asking_)
        QMetaObject::invokeMethod(this, &DocumentHost::askNext, Qt::QueuedConnection);
    lastWindowCheck();
}

void DocumentHost::lastWindowCheck()
{
    if (quitting_ || !windows_.isEmpty() || reading_ > 0 || failureAlerts_ > 0 || recoveryDialog_)
        return;
    if (settingsWindow_ && settingsWindow_->isVisible())
        return;
    if (starting_) {
        // Every file named at launch failed: one new document rather than no window at all.
        starting_ = false;
        newDocument();
        return;
    }
    if (delegate_.applicationShouldTerminateAfterLastWindowClosed())
        quitHandler_();
}

} // namespace corvid
