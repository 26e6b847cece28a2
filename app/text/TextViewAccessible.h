// TextViewAccessible: what a screen reader sees of a JSONTextView, an editable text.
//
// Offsets are UTF-16 units of the whole text, as the accessibility interfaces count them, turned
// into the view's bytes through TextSnapshot::utf16Offset/byteOffset (O(log n)); a text of more
// than INT_MAX units shows as its first INT_MAX. The text is never built whole: every string
// handed out is at most `window` units, clamped around what was asked (text(0, n) of a gigabyte
// gives its first megabyte; a line of several megabytes the megabyte around the offset; a word or
// a sentence is sought within `boundaryWindow` units around the offset). Character and word
// boundaries are QTextBoundaryFinder's, lines are the view's (they end after each LF).
//
// insertText, deleteText and replaceText are user edits, one undo step each ("Escritura"),
// refused while the view is loading. The interface sends the text's insert, remove and update
// events and the caret and selection events while it exists (once a screen reader asked for it),
// each with a bounded text.
//
//   TextViewAccessible::install();       // once, before the first view is asked for
//   QAccessibleInterface *a = QAccessible::queryAccessibleInterface(view);
//   a->textInterface()->text(0, 10);
#pragma once

#include "text/store/TextSnapshot.h"

#include <QAccessibleWidget>
#include <QMetaObject>

#include <cstddef>

namespace corvid {

class JSONTextView;

class TextViewAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface
{
public:
    static constexpr int window = 1 << 20;
    static constexpr int boundaryWindow = 1 << 12;

    // Registers the factory that gives every JSONTextView this interface; idempotent.
    static void install();

    // What a change of the text (from `before` to `now`, as the view's textChanged reports it)
    // tells a screen reader: TextInserted, TextRemoved or TextUpdated (both), at a UTF-16
    // position, with the texts cut to `window` units.
    struct ChangeEvent
    {
        QAccessible::Event type = QAccessible::TextUpdated;
        int position = 0;
        QString removed;
        QString inserted;

        friend bool operator==(const ChangeEvent &, const ChangeEvent &) = default;
    };
    static ChangeEvent changeEvent(const TextSnapshot &before, const TextSnapshot &now,
        std::size_t offset, std::size_t removed, std::size_t inserted);

    explicit TextViewAccessible(JSONTextView *view);
    ~TextViewAccessible() override;

    // QAccessibleInterface.
    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;

    // QAccessibleTextInterface.
    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(QAccessible::Text t) const override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
        int *startOffset, int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
        int *startOffset, int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
        int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // QAccessibleEditableTextInterface.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

private:
    struct Segment
    {
        int start = 0;
        int end = 0;
    };
    enum class Side { before, at, after };

    JSONTextView *view() const;
    // The segment of the kind at, before or after `offset`; empty at the text's ends.
    Segment segment(int offset, QAccessible::TextBoundaryType type, Side side) const;
    // The line (with its LF) holding UTF-16 offset `offset`, clamped to `window` around it.
    Segment lineAt(int offset) const;
    QString textOut(Segment segment, int *startOffset, int *endOffset) const;
    std::size_t byteAt(int offset) const;
    int unitsAt(std::size_t offset) const;
    void textChanged(std::size_t offset, std::size_t removed, std::size_t inserted);
    void caretMoved();

    TextSnapshot before_; // the text before the next change, for the removed text's event
    QMetaObject::Connection changed_;
    QMetaObject::Connection moved_;
};

} // namespace corvid
