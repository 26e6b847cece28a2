#include "DocumentTextBuffer.h"

#include <QPlainTextDocumentLayout>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>

#include <algorithm>
#include <array>

namespace corvid {

namespace {

// The separators a QTextDocument turns into block boundaries, as they were in the text.
enum class LineEnd : int { none = 0, lf, cr, crLf, paragraph, frameStart, frameEnd };
constexpr int lineEndKinds = 7;

constexpr int lineEndProperty = QTextFormat::UserProperty + 0x4c45;
// Kept on the document, so any buffer over it (one made after build() handed it over) agrees.
// The plain line end, set by load(), is what a block without the property has: the widget turns
// Return on an empty line with any other block format into a reset of that format. It never
// changes afterwards, so the document's own undo always restores what a block meant. The
// dominant one, set by load() and replaceAll(), is what insertLineEnd() types.
constexpr const char *plainProperty = "corvidPlainLineEnd";
constexpr const char *dominantProperty = "corvidDominantLineEnd";

std::string_view bytesOf(LineEnd end)
{
    switch (end) {
    case LineEnd::none:
        return {};
    case LineEnd::lf:
        return "\n";
    case LineEnd::cr:
        return "\r";
    case LineEnd::crLf:
        return "\r\n";
    case LineEnd::paragraph:
        return "\u2029";
    case LineEnd::frameStart:
        return "\uFDD0";
    case LineEnd::frameEnd:
        return "\uFDD1";
    }
    return {};
}

// The separator starting at `i`, if any, and its length in UTF-16 units.
inline LineEnd separatorAt(const char16_t *text, qsizetype i, qsizetype size, qsizetype &length)
{
    const char16_t c = text[i];
    if (c > u'\r' && c < u'\u2029')
        return LineEnd::none;
    length = 1;
    switch (c) {
    case u'\n':
        return LineEnd::lf;
    case u'\r':
        if (i + 1 < size && text[i + 1] == u'\n') {
            length = 2;
            return LineEnd::crLf;
        }
        return LineEnd::cr;
    case u'\u2029':
        return LineEnd::paragraph;
    case u'\uFDD0':
        return LineEnd::frameStart;
    case u'\uFDD1':
        return LineEnd::frameEnd;
    default:
        return LineEnd::none;
    }
}

using LineEndCounts = std::array<qsizetype, lineEndKinds>;

// The most common line end; LF when there is none or on a tie with LF.
LineEnd mostCommon(const LineEndCounts &counts)
{
    LineEnd best = LineEnd::lf;
    for (int kind = 1; kind < lineEndKinds; ++kind) {
        if (counts[std::size_t(kind)] > counts[std::size_t(best)])
            best = LineEnd(kind);
    }
    return best;
}

LineEnd dominantLineEnd(QStringView text)
{
    LineEndCounts counts {};
    const auto *data = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        qsizetype length = 1;
        ++counts[std::size_t(separatorAt(data, i, size, length))];
        i += length;
    }
    return mostCommon(counts);
}

QTextBlockFormat formatFor(LineEnd end, LineEnd plain)
{
    QTextBlockFormat format;
    if (end != plain)
        format.setProperty(lineEndProperty, int(end));
    return format;
}

// Inserts `text` at the cursor, which stands in an empty document, recording each line end on
// the block after it. insertText gives every block it creates the current block's format, so
// only a line end differing from the one before it needs an insertBlock of its own: a text with
// one kind of line end is a single insertion.
void fill(QTextCursor &cursor, const QString &text, LineEnd plain)
{
    cursor.setBlockFormat(QTextBlockFormat());
    LineEnd current = plain;
    const auto *data = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    qsizetype chunkStart = 0;
    for (qsizetype i = 0; i < size;) {
        qsizetype length = 1;
        const LineEnd end = separatorAt(data, i, size, length);
        if (end != LineEnd::none && end != current) {
            if (i > chunkStart)
                cursor.insertText(text.sliced(chunkStart, i - chunkStart));
            cursor.insertBlock(formatFor(end, plain));
            current = end;
            chunkStart = i + length;
        }
        i += length;
    }
    if (chunkStart == 0)
        cursor.insertText(text);
    else if (size > chunkStart)
        cursor.insertText(text.sliced(chunkStart));
}

QString decode(std::string_view utf8)
{
    // fromUtf8 would drop a leading byte order mark.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}

void appendUtf8(std::string &out, const char16_t *data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i) {
        const char32_t c = data[i];
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c >= 0xD800 && c < 0xE000) {
            char32_t scalar = 0xFFFD;
            if (c < 0xDC00 && i + 1 < size && data[i + 1] >= 0xDC00 && data[i + 1] < 0xE000) {
                scalar = 0x10000 + ((c - 0xD800) << 10) + (data[i + 1] - 0xDC00);
                ++i;
            }
            if (scalar == 0xFFFD) {
                out.append("\uFFFD");
            } else {
                out.push_back(char(0xF0 | (scalar >> 18)));
                out.push_back(char(0x80 | ((scalar >> 12) & 0x3F)));
                out.push_back(char(0x80 | ((scalar >> 6) & 0x3F)));
                out.push_back(char(0x80 | (scalar & 0x3F)));
            }
        } else {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

LineEnd lineEndOf(const QTextBlockFormat &format, LineEnd fallback)
{
    const QVariant end = format.property(lineEndProperty);
    const int value = end.isValid() ? end.toInt() : 0;
    return value > 0 && value < lineEndKinds ? LineEnd(value) : fallback;
}

// The line end before each block in turn. Blocks share a handful of formats: the line end is
// looked up only when the format changes.
class LineEndReader
{
public:
    explicit LineEndReader(LineEnd plain) : plain_(plain), end_(plain) { }

    LineEnd before(const QTextBlock &block)
    {
        if (block.blockFormatIndex() != format_) {
            format_ = block.blockFormatIndex();
            end_ = lineEndOf(block.blockFormat(), plain_);
        }
        return end_;
    }

private:
    LineEnd plain_;
    LineEnd end_;
    int format_ = -1;
};

LineEnd recorded(const QTextDocument &document, const char *name)
{
    const QVariant value = document.property(name);
    return value.isValid() ? LineEnd(value.toInt()) : LineEnd::lf;
}

struct ProgramEdit
{
    explicit ProgramEdit(bool &flag) : flag_(flag) { flag_ = true; }
    ~ProgramEdit() { flag_ = false; }
    bool &flag_;
};

} // namespace

DocumentTextBuffer::DocumentTextBuffer(QTextDocument *document) : document_(document)
{
    Q_ASSERT(document);
}

std::unique_ptr<QTextDocument> DocumentTextBuffer::build(
    std::string_view utf8, const QFont &font, QThread *target)
{
    auto document = std::make_unique<QTextDocument>();
    document->setDefaultFont(font);
    document->setDocumentLayout(new QPlainTextDocumentLayout(document.get()));
    DocumentTextBuffer(document.get()).load(utf8);
    if (target)
        document->moveToThread(target);
    return document;
}

void DocumentTextBuffer::load(std::string_view utf8)
{
    const bool undo = document_->isUndoRedoEnabled();
    // Off, the insertion records nothing; turning it off also drops the earlier history.
    document_->setUndoRedoEnabled(false);
    const QString text = decode(utf8);
    const LineEnd dominant = dominantLineEnd(text);
    document_->setProperty(plainProperty, int(dominant));
    replace(text, int(dominant));
    document_->setUndoRedoEnabled(undo);
    document_->setModified(false);
}

void DocumentTextBuffer::replaceAll(std::string_view utf8)
{
    const QString text = decode(utf8);
    replace(text, int(dominantLineEnd(text)));
}

bool DocumentTextBuffer::undoReplacement()
{
    return step(&QTextDocument::isUndoAvailable, &QTextDocument::undo);
}

bool DocumentTextBuffer::redoReplacement()
{
    return step(&QTextDocument::isRedoAvailable, &QTextDocument::redo);
}

bool DocumentTextBuffer::step(bool (QTextDocument::*available)() const, void (QTextDocument::*go)())
{
    if (!document_->isUndoRedoEnabled() || !(document_->*available)())
        return false;
    ProgramEdit edit(programEdit_);
    (document_->*go)();
    // The document's history restores the blocks and their line ends, not the dominant one:
    // count it again from the blocks (a whole replacement touched them all anyway).
    LineEndReader ends(recorded(*document_, plainProperty));
    LineEndCounts counts {};
    for (QTextBlock block = document_->begin().next(); block.isValid(); block = block.next())
        ++counts[std::size_t(ends.before(block))];
    document_->setProperty(dominantProperty, int(mostCommon(counts)));
    return true;
}

void DocumentTextBuffer::replace(const QString &text, int dominant)
{
    ProgramEdit edit(programEdit_);
    document_->setProperty(dominantProperty, dominant);
    QTextCursor cursor(document_);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    fill(cursor, text, recorded(*document_, plainProperty));
    cursor.endEditBlock();
}

void DocumentTextBuffer::insertLineEnd(QTextCursor &cursor) const
{
    const LineEnd plain = recorded(*document_, plainProperty);
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    cursor.insertBlock(formatFor(recorded(*document_, dominantProperty), plain));
    cursor.endEditBlock();
}

std::string DocumentTextBuffer::text() const
{
    const LineEnd plain = recorded(*document_, plainProperty);
    // One copy of the whole text instead of one per block; its block separators (all U+2029)
    // fall exactly where the blocks end.
    const QString raw = document_->toRawText();
    const auto *data = reinterpret_cast<const char16_t *>(raw.utf16());
    std::string out;
    // Exact for ASCII; other texts grow the string a few times at most.
    out.reserve(std::size_t(raw.size()) + 16);
    LineEndReader ends(plain);
    qsizetype start = 0;
    const QTextBlock first = document_->begin();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        if (block != first)
            out.append(bytesOf(ends.before(block)));
        const qsizetype length = std::min<qsizetype>(block.length() - 1, raw.size() - start);
        appendUtf8(out, data + start, length);
        start += length + 1;
    }
    return out;
}

namespace {

LineEnd separatorAfter(const QTextBlock &block)
{
    return lineEndOf(block.next().blockFormat(), recorded(*block.document(), plainProperty));
}

} // namespace

bool DocumentTextBuffer::endsWithLineFeed(const QTextBlock &block)
{
    const LineEnd end = separatorAfter(block);
    return end == LineEnd::lf || end == LineEnd::crLf;
}

bool DocumentTextBuffer::endsWithCrLf(const QTextBlock &block)
{
    return separatorAfter(block) == LineEnd::crLf;
}

} // namespace corvid
