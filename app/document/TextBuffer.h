// TextBuffer: the text editor's live storage as the document sees it. The text view implements
// it on its QTextDocument; tests use a plain one.
//
// Texts are UTF-8 and byte-exact: reading back a loaded text gives the very bytes loaded (line
// ends, a byte order mark and U+2028 included), whatever the widget does with them.
#pragma once

#include <string>
#include <string_view>

namespace corvid {

class TextBuffer
{
public:
    virtual ~TextBuffer() = default;
    virtual std::string text() const = 0;
    // Replaces the whole text as one program edit (not reported as typing).
    virtual void replaceAll(std::string_view text) = 0;
};

} // namespace corvid
