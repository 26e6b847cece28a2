#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPointer>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextDocument>

#include <array>

namespace corvid {

// Colours JSON text lexically, one block (line) at a time: Qt calls highlightBlock only for the
// blocks an edit touched, and since the block state never changes it never carries on to the
// following ones. A JSON token never spans a line break, so a line's colours depend on that line
// alone.
class SyntaxHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT

public:
    enum class Token { base, key, string, number, boolean, null, punctuation };
    static constexpr int tokenCount = 7;

    // Above this many UTF-16 code units in the whole document nothing is tokenised: the text keeps
    // the view's own font and text colour, which are the base ones.
    static constexpr qsizetype maximumLength = 3'000'000;

    // Attach to the document before loading its text, so the load colours it in the same edit.
    // The document owns the highlighter, which stays with it (no setDocument). Above the limit
    // it leaves the document alone (document() is null), costing nothing per block.
    explicit SyntaxHighlighter(QTextDocument *document);
    SyntaxHighlighter(QTextDocument *document, const QPalette &palette);

    // The monospaced 13-point font of all text, shared with the text view and the gutter.
    static const QFont &font();
    // The colour of a token class under a palette: light or dark by the tone of the base (text
    // background) colour, as isDark() tells it, and kept readable against that colour.
    static QColor colour(Token token, const QPalette &palette);

    const QPalette &palette() const { return palette_; }
    // Recolours the whole document when the colours differ (call on a palette change).
    void setPalette(const QPalette &palette);

    // Whether the document is short enough to be tokenised.
    bool isColouring() const;

protected:
    void highlightBlock(const QString &text) override;

private:
    void makeFormats();
    void documentChanged();

    QPalette palette_;
    std::array<QTextCharFormat, tokenCount> formats_;
    QPointer<QTextDocument> watched_;
};

} // namespace corvid
