#include "text/SyntaxHighlighter.h"

#include "document/PaletteTone.h"

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace corvid {

namespace {

constexpr double minimumContrast = 4.5; // WCAG AA for body text

QColor mix(const QColor &from, const QColor &to, double amount)
{
    const auto channel
        = [amount](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * amount)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()),
        channel(from.blue(), to.blue()));
}

QColor awayFrom(const QColor &background)
{
    return contrastRatio(background, Qt::black) > contrastRatio(background, Qt::white)
        ? QColor(Qt::black)
        : QColor(Qt::white);
}

// Moves a colour away from the background until it reads well on it, so the hues tuned for
// the usual light and dark palettes stay legible on any other.
QColor readable(QColor colour, const QColor &background)
{
    const QColor away = awayFrom(background);
    for (int step = 0; step < 20 && contrastRatio(colour, background) < minimumContrast; ++step)
        colour = mix(colour, away, 0.1);
    return colour;
}

// Secondary to the text: towards the background when that stays readable, else further from
// it, as on palettes whose text already has little contrast.
QColor punctuationColour(const QColor &text, const QColor &background)
{
    const QColor dimmer = mix(text, background, 0.28);
    return contrastRatio(dimmer, background) >= minimumContrast
        ? dimmer
        : mix(text, awayFrom(background), 0.45);
}

// Null is a grey, as the text and the punctuation may be: of a few greys of different tints,
// the one that looks furthest from both.
QColor nullColour(bool dark, const QColor &text, const QColor &background)
{
    const std::array lightGreys
        = {QColor(0x68, 0x75, 0x90), QColor(0x73, 0x73, 0x73), QColor(0x7d, 0x6e, 0x60)};
    const std::array darkGreys
        = {QColor(0x8a, 0x93, 0xa6), QColor(0x8c, 0x8c, 0x8c), QColor(0xa6, 0x94, 0x84)};
    const QColor punctuation = punctuationColour(text, background);
    QColor best;
    double bestDistance = -1;
    for (const QColor &grey : dark ? darkGreys : lightGreys) {
        const QColor candidate = readable(grey, background);
        const double distance
            = std::min(colourDifference(candidate, text), colourDifference(candidate, punctuation));
        if (distance > bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool continuesNumber(char16_t c)
{
    return isDigit(c) || c == u'+' || c == u'-' || c == u'.' || c == u'e' || c == u'E';
}

bool isLowercase(char16_t c)
{
    return c >= u'a' && c <= u'z';
}

bool isPunctuation(char16_t c)
{
    return c == u',' || c == u':' || c == u'[' || c == u']' || c == u'{' || c == u'}';
}

constexpr std::size_t index(SyntaxHighlighter::Token token)
{
    return static_cast<std::size_t>(token);
}

} // namespace

SyntaxHighlighter::SyntaxHighlighter(QTextDocument *document)
    : SyntaxHighlighter(document, QGuiApplication::palette())
{ }

SyntaxHighlighter::SyntaxHighlighter(QTextDocument *document, const QPalette &palette)
    : QSyntaxHighlighter(static_cast<QObject *>(document)), palette_(palette), watched_(document)
{
    makeFormats();
    connect(document, &QTextDocument::contentsChange, this,
        [this](int, int, int) { documentChanged(); });
    if (isColouring())
        setDocument(document);
}

const QFont &SyntaxHighlighter::font()
{
    // Leaked on purpose: a static QFont would be destroyed after the application's font cache.
    static const QFont *const shared = [] {
        auto *font = new QFont(QStringLiteral("DejaVu Sans Mono"), 13, QFont::Normal);
        font->setStyleHint(QFont::Monospace);
        font->setFixedPitch(true);
        return font;
    }();
    return *shared;
}

QColor SyntaxHighlighter::colour(Token token, const QPalette &palette)
{
    const QColor text = palette.color(QPalette::Text);
    const QColor background = palette.color(QPalette::Base);
    const bool dark = isDark(palette); // the view draws on Base
    QColor hue;
    switch (token) {
    case Token::base:
        return text;
    case Token::punctuation:
        return punctuationColour(text, background);
    case Token::key:
        hue = dark ? QColor(0xc7, 0x92, 0xf5) : QColor(0x8b, 0x3f, 0xc7);
        break;
    case Token::string:
        hue = dark ? QColor(0x72, 0xc9, 0x85) : QColor(0x1d, 0x7a, 0x35);
        break;
    case Token::number:
        hue = dark ? QColor(0x6c, 0xb0, 0xff) : QColor(0x1f, 0x5f, 0xd1);
        break;
    case Token::boolean:
        hue = dark ? QColor(0xf5, 0xa4, 0x54) : QColor(0xb3, 0x53, 0x00);
        break;
    case Token::null:
        return nullColour(dark, text, background);
    }
    return readable(hue, background);
}

void SyntaxHighlighter::setPalette(const QPalette &palette)
{
    const auto sameColours = [&] {
        for (int t = 0; t < tokenCount; ++t) {
            const auto token = static_cast<Token>(t);
            if (colour(token, palette) != colour(token, palette_))
                return false;
        }
        return true;
    }();
    palette_ = palette;
    if (sameColours)
        return;
    makeFormats();
    rehighlight();
}

bool SyntaxHighlighter::isColouring() const
{
    // characterCount counts the final block's implicit separator, which is not text.
    return watched_ && watched_->characterCount() - 1 <= maximumLength;
}

void SyntaxHighlighter::makeFormats()
{
    for (int t = 0; t < tokenCount; ++t) {
        QTextCharFormat &format = formats_[static_cast<std::size_t>(t)];
        format = QTextCharFormat();
        format.setFont(font());
        format.setForeground(colour(static_cast<Token>(t), palette_));
    }
}

void SyntaxHighlighter::documentChanged()
{
    const bool colouring = isColouring();
    if (colouring == (document() != nullptr))
        return;
    // Attached, Qt lays out and reformats every block it is asked to colour, even to colour
    // nothing: above the limit the highlighter lets go of the document (which drops the colours
    // once), and takes it back, colouring it all, when the text is short enough again.
    if (colouring) {
        setDocument(watched_);
        rehighlight();
    } else {
        setDocument(nullptr);
    }
}

void SyntaxHighlighter::highlightBlock(const QString &text)
{
    const int m = static_cast<int>(text.size());
    if (m == 0)
        return;
    // Each unit's format is set once: base only in the gaps between tokens.
    int painted = 0;
    const auto paint = [this, &painted](int from, int to, Token token) {
        if (painted < from)
            setFormat(painted, from - painted, formats_[index(Token::base)]);
        setFormat(from, to - from, formats_[index(token)]);
        painted = to;
    };

    const char16_t *b = reinterpret_cast<const char16_t *>(text.constData());
    int i = 0;
    while (i < m) {
        const char16_t c = b[i];
        if (c == u'-' || isDigit(c)) {
            int j = i + 1;
            while (j < m && continuesNumber(b[j]))
                ++j;
            paint(i, j, Token::number);
            i = j;
        } else if (c == u'"') {
            int j = i + 1;
            while (j < m) {
                if (b[j] == u'\\')
                    j += 2; // whatever is escaped, even a quotation mark
                else if (b[j] == u'\n' || b[j] == u'"')
                    break;
                else
                    ++j;
            }
            const int end = std::min(j + 1, m);
            Token token = Token::string;
            if (j + 1 < m) {
                int k = end;
                while (k < m && (b[k] == u' ' || b[k] == u'\t'))
                    ++k;
                if (k < m && b[k] == u':')
                    token = Token::key;
            }
            paint(i, end, token);
            i = end;
        } else if (isLowercase(c)) {
            int j = i + 1;
            while (j < m && isLowercase(b[j]))
                ++j;
            const QStringView word(b + i, j - i);
            if (word == u"true" || word == u"false")
                paint(i, j, Token::boolean);
            else if (word == u"null")
                paint(i, j, Token::null);
            i = j;
        } else {
            if (isPunctuation(c))
                paint(i, i + 1, Token::punctuation);
            ++i;
        }
    }
    if (painted < m)
        setFormat(painted, m - painted, formats_[index(Token::base)]);
}

} // namespace corvid
