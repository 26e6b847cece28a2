// DocumentTextBuffer: the document's TextBuffer on the text view's QTextDocument, byte-exact.
//
// A QTextDocument keeps no line ends: it splits blocks on LF, CR, CR LF, U+2029, U+FDD0 and
// U+FDD1 alike. So each line end is kept in the block format (a user property) of the block that
// follows it, and text() reads the blocks back one by one, restoring them. There, rather than in
// block user data or on the block before it, the document keeps it right by itself: undo restores
// block formats, and joining two lines keeps the first one's format, the line end before both.
// Blocks after the most common line end of the loaded text have the plain format, because the
// widget's Return on an empty line with any other block format resets the format instead of
// inserting a line.
//
// The widget's Return copies the block format, so it repeats the line end before the line (in a
// text with one kind of line end, that kind). insertLineEnd() types the text's dominant line end
// (the most common, LF for an empty text) in any block: the view's Return should call it. Lines
// pasted from the clipboard come as plain blocks, with the loaded text's most common line end.
//
// One case Qt decides otherwise: deleting a range that starts at the start of a line, and reaches
// into a later one, keeps the format of the last line, so in a text with mixed line ends the line
// end before the range becomes the one that was before that last line.
//
//   auto document = DocumentTextBuffer::build(bytes, font, guiThread); // on a worker
//   view->setDocument(document.get());                                  // on the GUI thread
//   DocumentTextBuffer buffer(document.get());
//   jsonDocument->setTextBuffer(&buffer);
#pragma once

#include "document/TextBuffer.h"

#include <QFont>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>
#include <string>
#include <string_view>

class QTextCursor;
class QThread;

namespace corvid {

class DocumentTextBuffer final : public TextBuffer
{
public:
    // The document is not owned and must outlive the buffer. One without recorded line ends (a
    // fresh one) reads back with LF.
    explicit DocumentTextBuffer(QTextDocument *document);

    // A new document with a QPlainTextDocumentLayout holding `utf8`, laid out in `font`, without
    // undo history. Runs on any thread: the document is moved to `target` (its parent-less owner
    // installs it there with setDocument), or stays on the calling thread when `target` is null.
    static std::unique_ptr<QTextDocument> build(
        std::string_view utf8, const QFont &font = {}, QThread *target = nullptr);

    // Replaces the document's content with `utf8` and clears its undo history: a load, not an
    // edit anyone can undo. On a document inside a view this lays out the whole text on the
    // calling thread; build() avoids that for large texts.
    void load(std::string_view utf8);

    // The bytes: each block's text in UTF-8 followed by its own line end; the last block has none.
    std::string text() const override;

    // One program edit: the whole text replaced inside one edit block, so the document emits one
    // contentsChange and, when its undo is on, records one undo step, which undoReplacement()
    // steps back over. isProgramEdit() is true meanwhile, so change handlers can tell it from
    // typing.
    void replaceAll(std::string_view utf8) override;
    bool isProgramEdit() const { return programEdit_; }
    // Steps the document's own undo history once, as a program edit, when it has a step to take.
    // Exact when the latest step is the replaceAll being undone (or redone): the view that keeps
    // the window's history sees to that.
    bool undoReplacement() override;
    bool redoReplacement() override;

    // What the view's Return should do: replaces the selection with the dominant line end.
    void insertLineEnd(QTextCursor &cursor) const;

    // Whether the separator after `block` stands for a line feed (LF or CR LF), as the gutter's
    // numbering by line feeds needs to know.
    static bool endsWithLineFeed(const QTextBlock &block);
    // Whether that separator is a CR LF pair, whose CR the text counts as a character.
    static bool endsWithCrLf(const QTextBlock &block);

    QTextDocument *document() const { return document_; }

private:
    void replace(const QString &text, int dominant);
    bool step(bool (QTextDocument::*available)() const, void (QTextDocument::*go)());

    QTextDocument *document_;
    bool programEdit_ = false;
};

} // namespace corvid
