// ExportDocument: what an export writes: the document's content as it stood (typed text
// included, as an image the GUI thread never copies) and the style to write it in. Unlike
// saving, the tree is always written anew: the content's own text and style play no part.
#pragma once

#include "ContentSnapshot.h"

#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONStyle.h>

#include <expected>
#include <string>

namespace corvid {

class LongTask;

class ExportDocument
{
public:
    ExportDocument(ContentSnapshot content, jsoncore::JSONStyle style);

    const ContentSnapshot &content() const { return content_; }
    jsoncore::JSONStyle style() const { return style_; }

    // The content with the export style. Reads the typed text: call it on the worker.
    jsoncore::JSONContent snapshot() const;
    // The bytes of a snapshot (any thread): its tree in its style, after parsing its text when
    // it has no tree; fails with that parse error.
    static std::expected<std::string, jsoncore::JSONParseError> write(
        const jsoncore::JSONContent &snapshot);
    // The same bytes as the text of the content returned (none for an empty one), stopped by the
    // task's token with JSONParseError::cancelled(); a parse reports to its stage 0, the
    // writing to stage 1.
    static std::expected<jsoncore::JSONContent, jsoncore::JSONParseError> write(
        const jsoncore::JSONContent &snapshot, LongTask &task);

private:
    ContentSnapshot content_;
    jsoncore::JSONStyle style_;
};

} // namespace corvid
