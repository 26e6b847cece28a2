/*
 * Builds parse errors from a byte offset, finding line and column by rescanning the text before
 * it. Cancellation travels as an ordinary error with fixed content and is recognised by equality.
 */
#include "Unicode.h"

#include <jsoncore/JSONParseError.h>

#include <algorithm>
#include <cassert>
#include <cstring>

namespace jsoncore {

std::string JSONParseError::errorDescription() const
{
    return "Línea " + std::to_string(line) + ", columna " + std::to_string(column) + ": " + message;
}

JSONParseError JSONParseError::cancelled()
{
    return {std::string(messages::cancelled), 0, 0, 0};
}

bool JSONParseError::isCancelled() const
{
    return *this == cancelled();
}

JSONParseError JSONParseError::at(
    std::string_view text, std::int64_t offset, std::string_view message)
{
    assert(offset >= 0 && static_cast<std::size_t>(offset) <= text.size());
    std::string_view before = text.substr(0, static_cast<std::size_t>(offset));
    // Only a line feed starts a line; a lone carriage return does not.
    std::int64_t line = 1 + std::count(before.begin(), before.end(), '\n');
    std::size_t lastFeed = before.rfind('\n');
    std::size_t lineStart = lastFeed == std::string_view::npos ? 0 : lastFeed + 1;
    // Columns count graphemes from 1, not bytes. For "a\nbc" and offset 4 the line is 2, lineStart
    // is 2 and the column is 3.
    std::int64_t column = 1 + detail::graphemeCount(before.substr(lineStart));
    return {std::string(message), offset, line, column};
}

} // namespace jsoncore
