// StoreTextBuffer: the document's text buffer over a TextStore, the storage of the text view.
//
// It opens on the content's shared text without copying it. Every change, the user's and the
// program's, goes through it and is reported to the change callback (offset, removed and inserted
// byte counts, whether the program made it), after the store has changed, so the callback reads
// the new text. image() is O(1): a TextImage over the current snapshot, whose bytes() shares the
// original string while the text is that original untouched.
//
// replaceAll() is a program edit (a reformat); undoReplacement()/redoReplacement() restore the
// exact snapshots from before and after the replacements, latest first (O(1)), as the window's
// history steps over them in order. restore() does the same for any snapshot the view kept for
// its own undo steps.
//
// A large text is indexed off the GUI thread: open a TextStore on a worker (openStore) and
// install() it; until then the buffer is empty and isLoading() is true.
//
//   StoreTextBuffer buffer(content.sharedText());
//   buffer.setOnChange([&](const StoreTextBuffer::Change &c) { view.update(c); });
//   buffer.replace(10, 2, "ab", false);
//   TextImagePtr image = buffer.image();   // hand it to a worker
#pragma once

#include "document/TextBuffer.h"
#include "text/store/TextStore.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvid {

// The line end the text uses most: "\r\n" when CR LF outnumbers bare LF, "\n" otherwise.
std::string_view dominantLineEnd(const TextSnapshot &text);

// A store opened on `original` together with its dominant line end; what a worker builds.
struct OpenedStore
{
    TextStore store;
    std::string lineEnd = "\n";
};
OpenedStore openStore(std::shared_ptr<const std::string> original);

class StoreTextBuffer : public TextBuffer
{
public:
    struct Change
    {
        std::size_t offset = 0;
        std::size_t removed = 0;
        std::size_t inserted = 0;
        bool program = false;
        // The whole text was exchanged for another snapshot (an undo, a load): views drop
        // what they cached of lines.
        bool wholeText = false;
    };

    // Empty and loading until install().
    StoreTextBuffer() = default;
    // Opens on `original` at once, on the calling thread.
    explicit StoreTextBuffer(std::shared_ptr<const std::string> original);

    void setOnChange(std::function<void(const Change &)> onChange)
    {
        onChange_ = std::move(onChange);
    }

    bool isLoading() const { return loading_; }
    // Takes a store opened on a worker over `original`; reports a whole-text program change.
    void install(OpenedStore opened, std::shared_ptr<const std::string> original);

    const TextSnapshot &current() const { return store_.current(); }
    TextSnapshot snapshot() const { return store_.snapshot(); }
    // "\n" or "\r\n", counted when the text was opened or wholly replaced.
    std::string_view lineEnd() const { return lineEnd_; }

    // Replaces [offset, offset + removed) by `text`.
    void replace(std::size_t offset, std::size_t removed, std::string_view text, bool program);
    // Makes `snapshot`, a text this buffer had, the text again (an undo or redo step), reporting
    // `change`, the range it differs by from the current one.
    void restore(const TextSnapshot &snapshot, const Change &change);

    // TextBuffer.
    std::string text() const override { return store_.current().text(); }
    TextImagePtr image() const override;
    void replaceAll(std::string_view text) override;
    // Shares `text` instead of copying it.
    void replaceAll(const std::shared_ptr<const std::string> &text) override;
    bool undoReplacement() override;
    bool redoReplacement() override;

private:
    void report(const Change &change);

    TextStore store_;
    // Texts that are one whole string (the original, each replacement): an image of one shares it.
    struct WholeText
    {
        TextSnapshot snapshot;
        std::shared_ptr<const std::string> bytes;
    };
    std::vector<WholeText> wholeTexts_;
    std::string lineEnd_ = "\n";
    struct Replacement
    {
        TextSnapshot before;
        TextSnapshot after;
        std::string lineEndBefore;
        std::string lineEndAfter;
    };
    std::vector<Replacement> replacements_;
    std::size_t replacementsDone_ = 0; // those of replacements_ the text is past
    std::function<void(const Change &)> onChange_;
    bool loading_ = true;
};

} // namespace corvid
