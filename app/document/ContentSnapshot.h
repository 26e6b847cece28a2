// ContentSnapshot: a document's content as it stands, the text typed into it included, taken on
// the GUI thread in O(1) for a job on a worker. The typed text is held as the text buffer's
// image, so the GUI thread never copies it: content() builds the committed content on the thread
// that calls it, the worker. The document remembers in it what it had when it was taken, so that
// when the job ends it can tell whether anything changed meanwhile (see JSONDocument).
//
//   ContentSnapshot taken = document.contentSnapshot();              // GUI thread: O(1)
//   runInBackground(&document, [taken] { return taken.content(); },  // worker: reads the text
//       [&, stamp = taken.stamp()](JSONContent committed) {
//           document.installCommit(stamp, std::move(committed));
//       });
#pragma once

#include "TextImage.h"

#include <jsoncore/JSONContent.h>

#include <cstdint>

namespace corvid {

class ContentSnapshot
{
public:
    // What the document remembers of itself in a snapshot, for the job's completion to keep
    // instead of the snapshot, which would keep the content it was taken from alive.
    struct Stamp
    {
        std::uint64_t generation = 0;
        std::uint64_t typing = 0;
        bool typed = false;
    };

    // A content with nothing typed into it.
    ContentSnapshot(jsoncore::JSONContent content = {}) : base_(std::move(content)) { }
    // A content and the text typed in its place (none: nothing typed), with the document's
    // stamp when the document takes it.
    ContentSnapshot(jsoncore::JSONContent content, TextImagePtr typed)
        : base_(std::move(content)), typed_(std::move(typed))
    {
        stamp_.typed = typed_ != nullptr;
    }
    ContentSnapshot(jsoncore::JSONContent content, TextImagePtr typed, Stamp stamp)
        : ContentSnapshot(std::move(content), std::move(typed))
    {
        stamp_.generation = stamp.generation;
        stamp_.typing = stamp.typing;
    }

    // Any thread: the content with the typed text in place of its own (tree and parse error
    // dropped, style kept), else the content as taken. The text is the image's bytes, shared
    // when the image can share them; otherwise they are copied here. May throw std::bad_alloc.
    jsoncore::JSONContent content() const;
    bool hasTypedText() const { return typed_ != nullptr; }
    const Stamp &stamp() const { return stamp_; }

private:
    jsoncore::JSONContent base_;
    TextImagePtr typed_;
    Stamp stamp_;
};

} // namespace corvid
