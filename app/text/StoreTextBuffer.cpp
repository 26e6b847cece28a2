/*
 * Edits the text in a TextStore and tells the listener afterwards, and turns the current text into
 * images that can outlive later edits. Three records are kept in step with the store: the line
 * end, the strings that equal a whole snapshot, and the list of replacements, where
 * replacementsDone_ splits the applied steps from the undone ones. The mutators update these
 * records and the store first and call report() last, so a listener sees them consistent.
 */
#include "text/StoreTextBuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace corvid {

namespace {

// Holds its own snapshot; whole_ is null when no single string is known to equal it.
class SnapshotImage final : public TextImage
{
public:
    SnapshotImage(TextSnapshot text, std::shared_ptr<const std::string> whole)
        : text_(std::move(text)), whole_(std::move(whole))
    { }

    std::size_t size() const override { return text_.size(); }

    bool read(
        const std::function<void(std::string_view)> &part, std::stop_token stop) const override
    {
        for (std::string_view chunk : text_.chunks(0, text_.size())) {
            // Checked between chunks, so a false return may follow chunks already delivered.
            if (stop.stop_requested())
                return false;
            part(chunk);
        }
        return true;
    }

    std::shared_ptr<const std::string> bytes() const override
    {
        if (whole_)
            return whole_;
        // Not kept: without a whole string, each call builds a new copy.
        auto bytes = std::make_shared<std::string>();
        bytes->reserve(text_.size());
        for (std::string_view chunk : text_.chunks(0, text_.size()))
            bytes->append(chunk);
        return bytes;
    }

private:
    TextSnapshot text_;
    std::shared_ptr<const std::string> whole_;
};

} // namespace

std::string_view dominantLineEnd(const TextSnapshot &text)
{
    const std::size_t lineFeeds = text.lineCount() - 1;
    std::size_t crlf = 0;
    char previous = 0;
    for (std::string_view chunk : text.chunks(0, text.size())) {
        const char *p = chunk.data();
        const char *end = p + chunk.size();
        // A CR LF split across chunks, as in "a\r" then "\nb", is counted here; the loop below
        // skips a line feed at a chunk's start, having no byte before it to look at.
        if (!chunk.empty() && chunk.front() == '\n' && previous == '\r')
            ++crlf;
        for (const char *lf = p; (lf = static_cast<const char *>(std::memchr(lf, '\n', end - lf)));
             ++lf) {
            if (lf > p && lf[-1] == '\r')
                ++crlf;
        }
        if (!chunk.empty())
            previous = chunk.back();
    }
    // With 3 line feeds, 2 of them CR LF, 2 > 1 gives "\r\n"; a tie or a text without line feeds
    // gives "\n". Both views are of literals, so they outlive the text.
    return crlf > lineFeeds - crlf ? std::string_view("\r\n") : std::string_view("\n");
}

OpenedStore openStore(std::shared_ptr<const std::string> original)
{
    OpenedStore opened {TextStore(std::move(original)), {}};
    opened.lineEnd = std::string(dominantLineEnd(opened.store.current()));
    return opened;
}

StoreTextBuffer::StoreTextBuffer(std::shared_ptr<const std::string> original)
{
    OpenedStore opened = openStore(original);
    store_ = std::move(opened.store);
    lineEnd_ = std::move(opened.lineEnd);
    if (original)
        wholeTexts_.push_back({store_.snapshot(), std::move(original)});
    loading_ = false;
}

void StoreTextBuffer::install(OpenedStore opened, std::shared_ptr<const std::string> original)
{
    // Read before the store is replaced, since the report needs the size of the text that went
    // away.
    const std::size_t old = store_.current().size();
    store_ = std::move(opened.store);
    lineEnd_ = std::move(opened.lineEnd);
    wholeTexts_.clear();
    // The recorded steps lead to snapshots of the previous text, so they go with it.
    replacements_.clear();
    replacementsDone_ = 0;
    if (original)
        wholeTexts_.push_back({store_.snapshot(), std::move(original)});
    loading_ = false;
    report({0, old, store_.current().size(), true, true});
}

void StoreTextBuffer::replace(
    std::size_t offset, std::size_t removed, std::string_view text, bool program)
{
    const std::size_t size = store_.current().size();
    // The offset is clamped first so that size - offset cannot wrap: in 10 bytes, offset 8 with 5
    // removed becomes 2 removed. The report carries the clamped numbers.
    offset = std::min(offset, size);
    removed = std::min(removed, size - offset);
    if (removed == 0 && text.empty())
        return;
    if (removed > 0)
        store_.erase(offset, removed);
    store_.insert(offset, text);
    report({offset, removed, text.size(), program, false});
}

// Passes the caller's change on unchecked and leaves lineEnd_ and replacementsDone_ alone;
// stepping over a replacement needs undoReplacement() or redoReplacement().
void StoreTextBuffer::restore(const TextSnapshot &snapshot, const Change &change)
{
    store_.restore(snapshot);
    report(change);
}

TextImagePtr StoreTextBuffer::image() const
{
    const TextSnapshot &now = store_.current();
    // Entries stay after an edit, so going back to one of these snapshots can share its string
    // again.
    for (const WholeText &whole : wholeTexts_) {
        if (whole.snapshot.sameAs(now))
            return std::make_shared<SnapshotImage>(now, whole.bytes);
    }
    return std::make_shared<SnapshotImage>(now, nullptr);
}

void StoreTextBuffer::replaceAll(std::string_view text)
{
    replaceAll(std::make_shared<const std::string>(text));
}

void StoreTextBuffer::replaceAll(const std::shared_ptr<const std::string> &text)
{
    TextSnapshot before = store_.snapshot();
    std::shared_ptr<const std::string> bytes = text;
    // A store of its own indexes the new text in one pass; its pieces keep their buffer alive.
    TextSnapshot after = TextStore(bytes).snapshot();
    // Drops the undone steps: with 3 recorded and 1 undone, 2 remain and the new one becomes the
    // third.
    replacements_.resize(replacementsDone_);
    std::string lineEnd(dominantLineEnd(after));
    // Records the old line end, so it must come before lineEnd_ is overwritten.
    replacements_.push_back({before, after, lineEnd_, lineEnd});
    lineEnd_ = std::move(lineEnd);
    replacementsDone_ = replacements_.size();
    wholeTexts_.push_back({after, std::move(bytes)});
    store_.restore(after);
    report({0, before.size(), after.size(), true, true});
}

bool StoreTextBuffer::undoReplacement()
{
    if (replacementsDone_ == 0)
        return false;
    // The count is also the index of the next step to redo: from 2, undo takes step 1 and leaves
    // 1, and redo then takes step 1 again.
    const Replacement &step = replacements_[--replacementsDone_];
    // Taken from the store, not from step.after, because the current text may differ from what the
    // replacement produced.
    const std::size_t old = store_.current().size();
    store_.restore(step.before);
    lineEnd_ = step.lineEndBefore;
    report({0, old, step.before.size(), true, true});
    return true;
}

bool StoreTextBuffer::redoReplacement()
{
    if (replacementsDone_ == replacements_.size())
        return false;
    const Replacement &step = replacements_[replacementsDone_++];
    const std::size_t old = store_.current().size();
    store_.restore(step.after);
    lineEnd_ = step.lineEndAfter;
    report({0, old, step.after.size(), true, true});
    return true;
}

void StoreTextBuffer::report(const Change &change)
{
    if (onChange_)
        onChange_(change);
}

} // namespace corvid
