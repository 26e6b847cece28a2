/*
 * Decides which text a scalar of each kind may hold, supplies a starting text per kind, and turns
 * the text of one kind into that of another. Conversion to a number keeps what the validator
 * accepts and otherwise falls back to a fixed digit; conversion to a boolean goes by the word true
 * or, for numbers, by whether the value is zero. Containers have no scalar text, so they never
 * validate and convert to empty text.
 */
#include "Unicode.h"

#include <jsoncore/JSONScalar.h>

#include <algorithm>
#include <charconv>
#include <system_error>

namespace jsoncore {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A number scalar whose value is not zero in double precision. Read without the process locale;
// values beyond double's range are judged by their magnitude: 1e400 is not zero, 1e-400 is.
bool isNonZeroNumber(std::string_view text)
{
    // std::from_chars takes no leading plus, so one is dropped here; a second one is refused.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return false;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number. This also works for a range error, where `end` still lies
    // after the matched digits and exponent.
    if (end != text.data() + text.size())
        return false;
    if (error == std::errc())
        return value != 0;
    if (error != std::errc::result_out_of_range)
        return false;
    // Out of range: beyond double's reach in one direction or the other. The decimal exponent of
    // the first significant digit tells which: d.ddd × 10^(magnitude + exponent).
    std::size_t i = text.front() == '-' ? 1 : 0;
    // firstSignificant is an index among the digits alone, the point not counted; -1 means only
    // zeros so far.
    long long digits = 0, integerDigits = 0, firstSignificant = -1;
    bool inFraction = false;
    for (; i < text.size() && (isDigit(text[i]) || text[i] == '.'); ++i) {
        if (text[i] == '.') {
            inFraction = true;
            continue;
        }
        if (firstSignificant < 0 && text[i] != '0')
            firstSignificant = digits;
        ++digits;
        if (!inFraction)
            ++integerDigits;
    }
    if (firstSignificant < 0)
        return false;
    // For "123e400" this is 3 - 1 - 0 = 2, and the sum 402 means not zero. For "0.001e-400" it is
    // 1 - 1 - 3 = -3, and the sum -403 means zero.
    const long long magnitude = integerDigits - 1 - firstSignificant;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        // The cap keeps a very long exponent from overflowing; the sign is applied afterwards.
        for (; i < text.size() && isDigit(text[i]); ++i)
            exponent = std::min<long long>(exponent * 10 + (text[i] - '0'), 1'000'000'000);
        if (negative)
            exponent = -exponent;
    }
    return magnitude + exponent > 0;
}

} // namespace

bool JSONScalar::isValidNumber(std::string_view text)
{
    std::size_t i = 0, n = text.size();
    if (i < n && text[i] == '-')
        ++i;
    if (i == n || !isDigit(text[i]))
        return false;
    if (text[i] == '0') {
        ++i;
    } else {
        while (i < n && isDigit(text[i]))
            ++i;
    }
    if (i < n && text[i] == '.') {
        ++i;
        if (i == n || !isDigit(text[i]))
            return false;
        while (i < n && isDigit(text[i]))
            ++i;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (i == n || !isDigit(text[i]))
            return false;
        while (i < n && isDigit(text[i]))
            ++i;
    }
    // Leftover text makes the number invalid: "01" arrives here with i = 1 and n = 2, because a
    // leading zero ends the integer part.
    return i == n;
}

bool JSONScalar::isValid(std::string_view text, NodeKind kind)
{
    switch (kind) {
    case NodeKind::string:
        return true;
    case NodeKind::number:
        return isValidNumber(text);
    case NodeKind::bool_:
        return text == "true" || text == "false";
    // A null carries no text; the serializer writes its word itself.
    case NodeKind::null:
        return text.empty();
    case NodeKind::object:
    case NodeKind::array:
        return false;
    }
    return false;
}

// For each scalar kind the result passes isValid; strings and nulls start empty.
std::string_view JSONScalar::defaultScalar(NodeKind kind)
{
    switch (kind) {
    case NodeKind::number:
        return "0";
    case NodeKind::bool_:
        return "false";
    default:
        return {};
    }
}

std::string JSONScalar::convert(std::string_view text, NodeKind from, NodeKind to)
{
    switch (to) {
    case NodeKind::object:
    case NodeKind::array:
    case NodeKind::null:
        return {};
    case NodeKind::string:
        if (isContainer(from) || from == NodeKind::null)
            return {};
        return std::string(text);
    case NodeKind::number: {
        std::string_view trimmed = detail::trimWhiteSpace(text);
        // Surrounding white space is dropped, so " 42 " gives "42", while "+5" fails the grammar
        // and gives "0".
        if (isValidNumber(trimmed))
            return std::string(trimmed);
        if (from == NodeKind::bool_)
            return text == "true" ? "1" : "0";
        return "0";
    }
    case NodeKind::bool_: {
        std::string_view trimmed = detail::trimWhiteSpace(text);
        if (detail::toLowerDefault(trimmed) == "true")
            return "true";
        // Only a number is judged by its value: the number 2.50 gives "true", but the string "1"
        // gives "false".
        if (from == NodeKind::number)
            return isNonZeroNumber(trimmed) ? "true" : "false";
        return "false";
    }
    }
    return {};
}

} // namespace jsoncore
