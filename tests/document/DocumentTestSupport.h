// Stand-ins for what the document layer is handed by the layers above it: the text editor's
// buffer, the preference store, and a way to wait for a mode switch to come back.
#pragma once

#include "document/JSONDocument.h"
#include "document/TextBuffer.h"
#include "document/TextImage.h"
#include "platform/Background.h"
#include "platform/Clipboard.h"
#include "platform/PreferenceStore.h"

#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONParseError.h>

#include <QCoreApplication>
#include <QHash>
#include <QSemaphore>
#include <QString>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

Q_DECLARE_METATYPE(std::string)

// Readable failures: byte strings with their control bytes escaped, errors with their fields.
namespace QTest {
template<>
inline char *toString(const std::string &text)
{
    return QTest::toPrettyCString(text.data(), qsizetype(text.size()));
}
template<>
inline char *toString(const std::optional<std::string> &text)
{
    return text ? toString(*text) : qstrdup("(none)");
}
template<>
inline char *toString(const jsoncore::JSONParseError &error)
{
    return qstrdup((std::to_string(error.offset) + " " + error.errorDescription()).c_str());
}
template<>
inline char *toString(const std::optional<jsoncore::JSONParseError> &error)
{
    return error ? toString(*error) : qstrdup("(none)");
}
} // namespace QTest

namespace corvid::test {

// A clipboard of the test's own, so tests neither read nor clobber the desktop's.
class MemoryClipboard final : public Clipboard
{
public:
    std::optional<QString> text() const override { return text_; }
    void setText(const QString &text) override { text_ = text; }
    void clear() { text_.reset(); }

private:
    std::optional<QString> text_;
};

// Counts where a text was read: the reads made on the GUI thread, and all of them. The document
// layer takes an image of the typed text on the GUI thread and reads it on a worker only. With
// `outOfMemory` set, reading an image's bytes throws std::bad_alloc, as copying them might.
struct TextReads
{
    void record()
    {
        ++all;
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++onGuiThread;
    }
    std::atomic<int> all {0};
    std::atomic<int> onGuiThread {0};
    std::atomic<bool> outOfMemory {false};
};

// An image of a plain string that counts the reads of its bytes.
class CountedImage final : public TextImage
{
public:
    CountedImage(std::shared_ptr<const std::string> text, std::shared_ptr<TextReads> reads)
        : text_(std::move(text)), reads_(std::move(reads))
    { }

    std::size_t size() const override { return text_->size(); }
    bool read(const std::function<void(std::string_view)> &part, std::stop_token) const override
    {
        reads_->record();
        part(*text_);
        return true;
    }
    std::shared_ptr<const std::string> bytes() const override
    {
        reads_->record();
        if (reads_->outOfMemory)
            throw std::bad_alloc();
        return text_;
    }

private:
    std::shared_ptr<const std::string> text_;
    std::shared_ptr<TextReads> reads_;
};

inline TextImagePtr imageOf(std::string text)
{
    return makeTextImage(std::make_shared<const std::string>(std::move(text)));
}

// A text editor's storage reduced to its text, whose image() is O(1), as the text store's is.
// replaceAll() counts, so a test can tell a program edit from the typing it simulates with
// type(). Every read of the text through the buffer, text() or an image's bytes, is counted in
// `reads`; the test's own look goes through contents().
class PlainTextBuffer final : public TextBuffer
{
public:
    explicit PlainTextBuffer(std::string text = {})
        : text_(std::make_shared<const std::string>(std::move(text)))
    { }

    std::string text() const override
    {
        reads->record();
        return *text_;
    }
    TextImagePtr image() const override { return std::make_shared<CountedImage>(text_, reads); }
    void replaceAll(std::string_view text) override
    {
        text_ = std::make_shared<const std::string>(text);
        ++replacements;
    }

    // What the window does when the user types: the characters change and the document hears
    // that its buffer is edited. Images taken before keep the old text.
    void type(JSONDocument &document, std::string text)
    {
        text_ = std::make_shared<const std::string>(std::move(text));
        document.setTextBufferEdited(true);
    }

    const std::string &contents() const { return *text_; }

    int replacements = 0;
    std::shared_ptr<TextReads> reads = std::make_shared<TextReads>();

private:
    std::shared_ptr<const std::string> text_;
};

class MemoryPreferenceStore final : public PreferenceStore
{
public:
    std::optional<QString> string(const QString &key) const override
    {
        auto found = values_.constFind(key);
        if (found == values_.cend())
            return std::nullopt;
        return *found;
    }
    void setString(const QString &key, const QString &value) override { values_[key] = value; }
    void remove(const QString &key) { values_.remove(key); }

private:
    QHash<QString, QString> values_;
};

// Installs a memory store for its lifetime, so that no test reads the user's own preferences.
class ScopedPreferences
{
public:
    ScopedPreferences() { setPreferenceStore(&store); }
    ~ScopedPreferences() { setPreferenceStore(nullptr); }
    ScopedPreferences(const ScopedPreferences &) = delete;
    ScopedPreferences &operator=(const ScopedPreferences &) = delete;

    MemoryPreferenceStore store;
};

// Occupies every thread of the global pool until released, so that work handed to it waits:
// whatever the GUI thread does meanwhile happens before the work runs, on any machine.
class PoolBlocker
{
public:
    PoolBlocker()
    {
        QThreadPool *pool = corvid::backgroundPool();
        threads_ = pool->maxThreadCount();
        // Shared with the tasks: one may still be leaving acquire() after the blocker is gone.
        for (int i = 0; i < threads_; ++i)
            pool->start([gates = gates_] {
                gates->started.release();
                gates->gate.acquire();
            });
        gates_->started.acquire(threads_);
    }
    ~PoolBlocker() { release(); }
    PoolBlocker(const PoolBlocker &) = delete;
    PoolBlocker &operator=(const PoolBlocker &) = delete;

    void release()
    {
        if (threads_ > 0)
            gates_->gate.release(threads_);
        threads_ = 0;
    }

private:
    struct Gates
    {
        QSemaphore started;
        QSemaphore gate;
    };
    int threads_ = 0;
    std::shared_ptr<Gates> gates_ = std::make_shared<Gates>();
};

inline jsoncore::JSONContent contentOf(std::string bytes)
{
    auto content = JSONDocument::read(std::move(bytes));
    return content ? *content : jsoncore::JSONContent();
}

inline std::string savedBytes(JSONDocument &document)
{
    return JSONDocument::write(document.snapshot());
}

// The outcome of setMode once its completion has run (finished false if it never did).
struct SwitchResult
{
    bool finished = false;
    std::optional<jsoncore::JSONParseError> error;
};

inline SwitchResult switchMode(JSONDocument &document, EditorMode mode)
{
    auto result = std::make_shared<SwitchResult>();
    document.setMode(mode, [result](std::optional<jsoncore::JSONParseError> error) {
        result->finished = true;
        result->error = std::move(error);
    });
    (void)QTest::qWaitFor([&] { return result->finished; }, 10'000);
    return *result;
}

} // namespace corvid::test
