#include "JSONDocument.h"

#include "Preferences.h"
#include "TextBuffer.h"
#include "platform/AtomicSave.h"
#include "platform/Background.h"
#include "platform/LongTask.h"

#include <QFileInfo>
#include <QPointer>
#include <QUndoStack>

#include <cerrno>
#include <exception>
#include <new>

namespace corvid {

using jsoncore::JSONContent;
using jsoncore::JSONParseError;

namespace {

// One "Formato" step: the content before and after a whole-content replacement. Pushing it does
// not replace again; undo and redo swap the two, each through replaceContent without a stack.
class FormatCommand final : public QUndoCommand
{
public:
    FormatCommand(JSONDocument *document, JSONContent before, JSONContent after)
        : document_(document), before_(std::move(before)), after_(std::move(after))
    {
        setText(QCoreApplication::translate("JSONDocument", "Formato"));
    }

    void undo() override
    {
        if (document_)
            document_->restoreContent(before_, JSONDocument::Step::undo);
    }
    void redo() override
    {
        // QUndoStack::push calls redo at once, when replaceContent has already installed the new
        // content; that first call only sets the flag.
        if (pushed_ && document_)
            document_->restoreContent(after_, JSONDocument::Step::redo);
        pushed_ = true;
    }

private:
    // Becomes null when the document is destroyed, so a command that outlives it on the stack does
    // nothing.
    QPointer<JSONDocument> document_;
    JSONContent before_;
    JSONContent after_;
    bool pushed_ = false;
};

} // namespace

JSONDocument::JSONDocument(QString filePath, QObject *parent)
    : QObject(parent), filePath_(std::move(filePath))
{ }

JSONDocument::~JSONDocument() = default;

void JSONDocument::setFilePath(const QString &path)
{
    filePath_ = path;
}

QString JSONDocument::displayName() const
{
    if (filePath_.isEmpty())
        return repairedFrom_.isEmpty() ? tr("Sin título") : tr("%1 (reparado)").arg(repairedFrom_);
    const QString name = QFileInfo(filePath_).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

std::string JSONDocument::currentText() const
{
    // The buffer comes first because the content's text lags behind typing until the next commit.
    // Reading commits nothing, so the generation stays as it is.
    if (textBuffer_)
        return textBuffer_->text();
    if (auto text = content_.text())
        return std::string(*text);
    return {};
}

TextImagePtr JSONDocument::currentImage() const
{
    if (textBuffer_)
        return textBuffer_->image();
    return makeTextImage(content_.sharedText());
}

void JSONDocument::setTextBufferEdited(bool edited)
{
    textBufferEdited_ = edited;
    if (edited)
        ++typing_;
}

void JSONDocument::setTextBuffer(TextBuffer *buffer)
{
    textBuffer_ = buffer;
    // Without a buffer commitTextBuffer returns early and would never clear the flag, and setMode
    // would then report every later switch as cancelled.
    if (!buffer)
        textBufferEdited_ = false;
}

std::expected<JSONContent, JSONParseError> JSONDocument::read(std::string bytes)
{
    return JSONContent::fromData(std::move(bytes));
}

void JSONDocument::applyRead(JSONContent content)
{
    const bool hasTree = content.tree().has_value();
    setContent(std::move(content));
    const bool asText = Preferences::initialMode() == Preferences::InitialMode::text || !hasTree;
    setModeValue(asText ? EditorMode::text : EditorMode::tree);
    setTextBuffer(nullptr);
    markSaved();
    bumpRevision();
}

void JSONDocument::markSaved()
{
    savedText_ = content_.sharedText();
}

void JSONDocument::returnToSaved()
{
    if (mode_ != EditorMode::tree || !savedText_ || content_.text() || !content_.tree())
        return;
    JSONContent restored = content_;
    restored.restoreText(savedText_);
    setContent(std::move(restored));
}

JSONContent JSONDocument::snapshot()
{
    commitTextBuffer();
    return content_;
}

ContentSnapshot JSONDocument::contentSnapshot() const
{
    return ContentSnapshot(content_,
        textBufferEdited_ && textBuffer_ ? textBuffer_->image() : TextImagePtr(),
        {.generation = contentGeneration_, .typing = typing_});
}

bool JSONDocument::installCommit(const ContentSnapshot::Stamp &taken, JSONContent committed)
{
    // Any other change of the content makes the commit stale; what was typed since stays to be
    // committed by the next one.
    if (taken.generation != contentGeneration_)
        return false;
    const bool typedSince = taken.typing != typing_;
    if (taken.typed) {
        textBufferEdited_ = typedSince;
        setContent(std::move(committed));
    }
    return !typedSince;
}

void JSONDocument::save(const QString &path,
    std::function<void(std::expected<void, FileError>)> done, std::shared_ptr<LongTask> task)
{
    struct Saved
    {
        std::expected<void, FileError> result;
        std::optional<JSONContent> committed;
    };
    const ContentSnapshot taken = contentSnapshot();
    runInBackground(
        this,
        [taken, path, task]() -> Saved {
            try {
                const auto cancelled = [&] { return task && task->isCancelled(); };
                if (cancelled())
                    return {std::unexpected(FileError::cancellation()), std::nullopt};
                JSONContent committed = taken.content();
                // Written out here rather than by the save, so that the stop is heard while it is;
                // the content keeps no text of it, as a save without a task keeps none.
                std::optional<JSONContent> written;
                if (task && !committed.text() && committed.tree()) {
                    auto text = committed.asText(task->token(), &task->stage(0));
                    if (!text)
                        return {std::unexpected(FileError::cancellation()), std::nullopt};
                    written = std::move(*text);
                }
                if (cancelled())
                    return {std::unexpected(FileError::cancellation()), std::nullopt};
                auto result = AtomicSave::writeContent(path, written ? *written : committed);
                return {std::move(result), std::move(committed)};
            } catch (const std::bad_alloc &) {
                return {std::unexpected(FileError::saving(path, ENOMEM)), std::nullopt};
            }
        },
        [this, stamp = taken.stamp(), done](Saved saved) {
            if (saved.committed)
                installCommit(stamp, std::move(*saved.committed));
            if (done)
                done(std::move(saved.result));
        },
        // Qt's storing of the result ran out of memory: the file is written or it is not, so
        // the save is reported failed and the document keeps its state.
        [path, done](std::exception_ptr) {
            if (done)
                done(std::unexpected(FileError::saving(path, ENOMEM)));
        });
}

std::string JSONDocument::write(const JSONContent &snapshot)
{
    return snapshot.data();
}

void JSONDocument::commitTextBuffer()
{
    if (!textBufferEdited_ || !textBuffer_)
        return;
    JSONContent content = content_;
    content.setText(textBuffer_->image()->bytes());
    textBufferEdited_ = false;
    setContent(std::move(content));
}

void JSONDocument::setMode(EditorMode mode, std::function<void(std::optional<JSONParseError>)> done,
    std::function<void(std::exception_ptr)> failed, std::shared_ptr<LongTask> task)
{
    setMode(
        mode, Place {},
        [done = std::move(done)](std::optional<JSONParseError> error, Place) {
            if (done)
                done(std::move(error));
        },
        std::move(failed), std::move(task));
}

void JSONDocument::setMode(EditorMode mode, Place from,
    std::function<void(std::optional<JSONParseError>, Place)> done,
    std::function<void(std::exception_ptr)> failed, std::shared_ptr<LongTask> task)
{
    auto finish = [done](std::optional<JSONParseError> error, Place place = {}) {
        if (done)
            done(std::move(error), place);
    };
    if (mode == mode_) {
        finish(std::nullopt);
        return;
    }
    struct Converted
    {
        JSONContent committed;
        std::expected<JSONContent, JSONParseError> result;
        Place place;
    };
    const ContentSnapshot taken = contentSnapshot();
    auto convert = [taken, mode, from, task]() -> Converted {
        JSONContent committed = taken.content();
        const std::stop_token stop = task ? task->token() : std::stop_token();
        jsoncore::WorkProgress *progress = task ? &task->stage(0) : nullptr;
        if (mode == EditorMode::text) {
            // A kept text is shown as it is: the caller finds the node in it meanwhile.
            if (!from.node || committed.sharedText())
                return {committed, committed.asText(stop, progress), {}};
            auto written = committed.asTextAt(*from.node, stop, progress);
            if (!written)
                return {std::move(committed), std::unexpected(std::move(written.error())), {}};
            return {std::move(committed), std::move(written->first),
                {.offset = written->second, .node = {}}};
        }
        if (from.offset) {
            auto parsed = committed.parsedAt(*from.offset, stop, progress);
            if (!parsed)
                return {std::move(committed), std::unexpected(std::move(parsed.error())), {}};
            return {std::move(committed), std::move(parsed->first),
                {.offset = {}, .node = parsed->second}};
        }
        auto parsed = committed.parsed(stop, progress);
        return {std::move(committed), std::move(parsed), {}};
    };
    runInBackground(
        this, std::move(convert),
        [this, mode, stamp = taken.stamp(), finish, task](Converted converted) {
            // Cancelled, even had the job finished first: the user asked for nothing to change.
            if (task && task->isCancelled()) {
                finish(JSONParseError::cancelled());
                return;
            }
            // The result was computed from the content as it stood: text typed, a tree edit, a
            // read or a reformat since then is not in it, and installing it would discard that
            // work. Keep what is there and report the switch as cancelled.
            const bool current = installCommit(stamp, std::move(converted.committed));
            auto &result = converted.result;
            if (!result) {
                finish(result.error());
                return;
            }
            if (!current) {
                finish(JSONParseError::cancelled());
                return;
            }
            setContent(std::move(*result));
            setTextBuffer(nullptr);
            setModeValue(mode);
            bumpRevision();
            finish(std::nullopt, converted.place);
        },
        // Out of memory reading the typed text or converting it: nothing changes.
        [finish, failed](std::exception_ptr failure) {
            if (failed)
                failed(failure);
            else
                finish(JSONParseError::cancelled());
        });
}

std::vector<jsoncore::TreeEdit> JSONDocument::apply(std::span<const jsoncore::TreeEdit> edits)
{
    std::vector<jsoncore::TreeEdit> inverse;
    // Dropped even for an empty list: the text no longer describes the tree.
    editTree([&](jsoncore::JSONTree &tree) {
        inverse = tree.apply(edits);
        return true;
    });
    return inverse;
}

bool JSONDocument::editTree(const std::function<bool(jsoncore::JSONTree &)> &mutation)
{
    const bool changed = content_.editTree(mutation);
    // Raised even when the mutation reports no change, so a mode switch still running is cancelled
    // by it. The revision is left alone.
    ++contentGeneration_;
    emit contentChanged();
    return changed;
}

void JSONDocument::replaceContent(JSONContent content, QUndoStack *undo)
{
    JSONContent old = content_;
    // Installed before the push, since the command skips its first redo. A copy goes in because
    // the command still needs the content for later redos.
    installContent(content, {});
    if (undo)
        undo->push(new FormatCommand(this, std::move(old), std::move(content)));
}

void JSONDocument::restoreContent(JSONContent content, Step step)
{
    installContent(std::move(content), step);
}

void JSONDocument::installContent(JSONContent content, std::optional<Step> step)
{
    setContent(std::move(content));
    if (mode_ == EditorMode::text && textBuffer_) {
        if (auto text = content_.sharedText()) {
            // Stepping the editor's history keeps its own steps in line with the window's.
            const bool stepped = step == Step::undo ? textBuffer_->undoReplacement()
                : step == Step::redo                ? textBuffer_->redoReplacement()
                                                    : false;
            if (!stepped)
                textBuffer_->replaceAll(text);
            textBufferEdited_ = false;
        }
    }
    bumpRevision();
}

void JSONDocument::setContent(JSONContent content)
{
    content_ = std::move(content);
    // Raised before the signal, so a slot that reads contentGeneration() gets the number of the
    // new content.
    ++contentGeneration_;
    emit contentChanged();
}

void JSONDocument::setModeValue(EditorMode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    emit modeChanged(mode);
}

void JSONDocument::bumpRevision()
{
    ++revision_;
    emit revisionChanged(revision_);
}

} // namespace corvid
