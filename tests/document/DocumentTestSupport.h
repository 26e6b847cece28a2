// Stand-ins for what the document layer is handed by the layers above it: the text editor's
// buffer, the preference store, and a way to wait for a mode switch to come back.
#pragma once

#include "document/JSONDocument.h"
#include "document/TextBuffer.h"
#include "platform/Clipboard.h"
#include "platform/PreferenceStore.h"

#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONParseError.h>

#include <QHash>
#include <QSemaphore>
#include <QString>
#include <QTest>
#include <QThreadPool>

#include <memory>
#include <optional>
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

// A text editor's storage reduced to its text. replaceAll() counts, so a test can tell a program
// edit from the typing it simulates by assigning `typed`.
class PlainTextBuffer final : public TextBuffer
{
public:
    explicit PlainTextBuffer(std::string text = {}) : text_(std::move(text)) { }

    std::string text() const override { return text_; }
    void replaceAll(std::string_view text) override
    {
        text_ = std::string(text);
        ++replacements;
    }

    // What the window does when the user types: the characters change and the document hears
    // that its buffer is edited.
    void type(JSONDocument &document, std::string text)
    {
        text_ = std::move(text);
        document.setTextBufferEdited(true);
    }

    int replacements = 0;

private:
    std::string text_;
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
        QThreadPool *pool = QThreadPool::globalInstance();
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
