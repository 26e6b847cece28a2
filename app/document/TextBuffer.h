// TextBuffer: the text editor's live storage as the document sees it. The text view implements
// it on its text store (StoreTextBuffer); tests use a plain one.
//
// Texts are UTF-8 and byte-exact: reading back a loaded text gives the very bytes loaded (line
// ends, a byte order mark and U+2028 included), whatever the widget does with them.
#pragma once

#include "TextImage.h"

#include <memory>
#include <string>
#include <string_view>

namespace corvid {

class TextBuffer
{
public:
    virtual ~TextBuffer() = default;
    virtual std::string text() const = 0;
    // The text as it stands, immutable, for a worker to read (see TextImage). This default copies
    // text() on the calling thread; a buffer that can share its storage overrides it.
    virtual TextImagePtr image() const
    {
        return makeTextImage(std::make_shared<const std::string>(text()));
    }
    // Replaces the whole text as one program edit (not reported as typing).
    virtual void replaceAll(std::string_view text) = 0;
    // The same with a text the caller keeps anyway (the content's): a buffer that can share it
    // instead of copying it overrides this.
    virtual void replaceAll(const std::shared_ptr<const std::string> &text) { replaceAll(*text); }
    // Steps the editor's own history back over, or forward again over, the latest replaceAll,
    // as an undo or redo of a reformat does. A buffer whose history holds every step of the
    // window's in order can, and the result is the very text it had; false when it cannot, and
    // the caller replaces the text instead.
    virtual bool undoReplacement() { return false; }
    virtual bool redoReplacement() { return false; }
};

} // namespace corvid
