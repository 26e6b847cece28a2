#include "text/store/JSONColouring.h"

#include <algorithm>
#include <string>

namespace corvid {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool continuesNumber(char c)
{
    return isDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}
bool isLowercase(char c)
{
    return c >= 'a' && c <= 'z';
}
bool isPunctuation(char c)
{
    return c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}';
}

} // namespace

std::vector<TokenSpan> LineColouring::tokens(const TextSnapshot &text, std::size_t lineStart,
    std::size_t lineEnd, std::size_t from, std::size_t to)
{
    std::vector<TokenSpan> spans;
    const std::string b = text.text(lineStart, lineEnd - lineStart);
    const std::size_t m = b.size();
    const auto add = [&](std::size_t i, std::size_t j, TokenKind kind) {
        const std::size_t begin = std::max(lineStart + i, from);
        const std::size_t end = std::min(lineStart + j, to);
        if (begin < end)
            spans.push_back({begin, end, kind});
    };
    std::size_t i = 0;
    while (i < m && lineStart + i < to) {
        const char c = b[i];
        if (c == '-' || isDigit(c)) {
            std::size_t j = i + 1;
            while (j < m && continuesNumber(b[j]))
                ++j;
            add(i, j, TokenKind::number);
            i = j;
        } else if (c == '"') {
            std::size_t j = i + 1;
            while (j < m) {
                if (b[j] == '\\')
                    j += 2;
                else if (b[j] == '"')
                    break;
                else
                    ++j;
            }
            const std::size_t end = std::min(j + 1, m);
            TokenKind kind = TokenKind::string;
            if (j + 1 < m) {
                std::size_t k = end;
                while (k < m && (b[k] == ' ' || b[k] == '\t'))
                    ++k;
                if (k < m && b[k] == ':')
                    kind = TokenKind::key;
            }
            add(i, end, kind);
            i = end;
        } else if (isLowercase(c)) {
            std::size_t j = i + 1;
            while (j < m && isLowercase(b[j]))
                ++j;
            const std::string_view word(b.data() + i, j - i);
            if (word == "true" || word == "false")
                add(i, j, TokenKind::boolean);
            else if (word == "null")
                add(i, j, TokenKind::null);
            i = j;
        } else {
            if (isPunctuation(c))
                add(i, i + 1, TokenKind::punctuation);
            ++i;
        }
    }
    return spans;
}

void LineColouring::edited(std::size_t, std::size_t, std::size_t) { }

void LineColouring::clear() { }

} // namespace corvid
