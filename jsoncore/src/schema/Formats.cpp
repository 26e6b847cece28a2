/*
 * Checks strings against the formats by hand-written scanning, with no regular expressions and no
 * allocation. hasFormat picks one checker by format, and date-time is put together from the date
 * and time checkers. Each checker must account for the whole string, so trailing characters make
 * it fail. Lengths are tested before fixed positions are read, and the short-circuit order of
 * those conditions is what keeps the indexing in range.
 */
#include "schema/Formats.h"

#include <algorithm>
#include <cstdint>

namespace jsoncore::schema {

namespace {

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

bool hex(char c)
{
    // Setting bit 0x20 folds ASCII capitals onto small letters: 'A' (0x41) becomes 'a' (0x61).
    return digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

bool alpha(char c)
{
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// `count` digits at `at`, their value in `value`.
bool digits(std::string_view t, std::size_t at, std::size_t count, int &value)
{
    // Checked before any read, so callers may ask past the end and simply get false. On failure
    // value may hold a partial number and must not be used.
    if (at + count > t.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!digit(t[i]))
            return false;
        value = value * 10 + (t[i] - '0');
    }
    return true;
}

bool fullDate(std::string_view t)
{
    int y = 0, m = 0, d = 0;
    if (t.size() != 10 || !digits(t, 0, 4, y) || t[4] != '-' || !digits(t, 5, 2, m) || t[7] != '-'
        || !digits(t, 8, 2, d))
        return false;
    // February has 29 here so that the table accepts a leap day; the return below then refuses it
    // in other years. 2023-02-29 and 1900-02-29 fail, 2000-02-29 passes.
    static constexpr int days[] {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1 || d > days[m - 1])
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m != 2 || d <= 28 || leap;
}

bool fullTime(std::string_view t)
{
    int h = 0, m = 0, s = 0;
    // Nine characters is the shortest form, as in 12:00:00Z: the zone is required.
    if (t.size() < 9 || !digits(t, 0, 2, h) || t[2] != ':' || !digits(t, 3, 2, m) || t[5] != ':'
        || !digits(t, 6, 2, s))
        return false;
    std::size_t at = 8;
    if (at < t.size() && t[at] == '.') {
        const std::size_t begin = ++at;
        while (at < t.size() && digit(t[at]))
            ++at;
        // A point needs at least one digit after it, and there is no upper limit on how many.
        if (at == begin)
            return false;
    }
    if (at >= t.size())
        return false;
    int offsetH = 0, offsetM = 0;
    if ((t[at] | 0x20) == 'z') {
        if (at + 1 != t.size())
            return false;
    } else if (t[at] == '+' || t[at] == '-') {
        if (t.size() != at + 6 || !digits(t, at + 1, 2, offsetH) || t[at + 3] != ':'
            || !digits(t, at + 4, 2, offsetM) || offsetH > 23 || offsetM > 59)
            return false;
        // A leap second is at 23:59:60 UTC: move the time there.
        const int sign = t[at] == '+' ? 1 : -1;
        // 15:59:60-08:00 gives 959 + 480 = 1439, which is 23:59, so it passes. 00:59:60+01:00
        // gives 59 - 60 = -1, which the next line wraps to 1439; the extra + 1440 is needed
        // because % keeps the minus sign.
        int minutes = h * 60 + m - sign * (offsetH * 60 + offsetM);
        minutes = ((minutes % 1440) + 1440) % 1440;
        if (s == 60 && minutes != 23 * 60 + 59)
            return false;
    } else {
        return false;
    }
    if (h > 23 || m > 59 || s > 60)
        return false;
    // With Z there is no offset to apply, so the leap second is checked against the written time.
    if (s == 60 && (t[at] | 0x20) == 'z' && (h != 23 || m != 59))
        return false;
    return true;
}

bool ipv4(std::string_view t)
{
    int parts = 0;
    std::size_t at = 0;
    while (parts < 4) {
        std::size_t begin = at;
        int value = 0;
        // Stopping at three digits keeps value small; a fourth digit is then caught as a missing
        // dot or as leftover text, as in 1.2.3.1234.
        while (at < t.size() && digit(t[at]) && at - begin < 3)
            value = value * 10 + (t[at++] - '0');
        // A lone 0 is fine, but 01 is refused for its leading zero.
        if (at == begin || value > 255 || (at - begin > 1 && t[begin] == '0'))
            return false;
        ++parts;
        if (parts < 4) {
            if (at >= t.size() || t[at] != '.')
                return false;
            ++at;
        }
    }
    return at == t.size();
}

bool ipv6(std::string_view t)
{
    if (t.empty())
        return false;
    int groups = 0;
    bool compressed = false;
    std::size_t at = 0;
    if (t.starts_with("::")) {
        compressed = true;
        at = 2;
        if (at == t.size())
            return true;
    } else if (t.front() == ':') {
        return false;
    }
    while (at < t.size()) {
        // An IPv4 tail takes the last two groups.
        const std::size_t dot = t.find('.', at);
        const std::size_t colon = t.find(':', at);
        if (dot != std::string_view::npos && colon == std::string_view::npos) {
            if (!ipv4(t.substr(at)))
                return false;
            groups += 2;
            at = t.size();
            break;
        }
        std::size_t begin = at;
        while (at < t.size() && hex(t[at]) && at - begin < 4)
            ++at;
        if (at == begin)
            return false;
        ++groups;
        if (at == t.size())
            break;
        if (t[at] != ':')
            return false;
        ++at;
        if (at < t.size() && t[at] == ':') {
            // A second :: would leave the number of zero groups in each undecided.
            if (compressed)
                return false;
            compressed = true;
            ++at;
            if (at == t.size())
                break;
        } else if (at == t.size()) {
            // A single colon at the end, as in 1:, has no group after it, while 1:: left the loop
            // just above.
            return false;
        }
    }
    // The :: must stand for at least one group, so at most seven may be written out.
    return compressed ? groups < 8 : groups == 8;
}

bool email(std::string_view t)
{
    // Splitting at the last @ leaves any earlier one in the local part, where the character check
    // refuses it.
    const auto atSign = t.rfind('@');
    if (atSign == std::string_view::npos || atSign == 0 || atSign + 1 == t.size())
        return false;
    const std::string_view local = t.substr(0, atSign), domain = t.substr(atSign + 1);
    static constexpr std::string_view specials = "!#$%&'*+-/=?^_`{|}~";
    if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos)
        return false;
    for (const char c : local) {
        if (!(alpha(c) || digit(c) || c == '.' || specials.find(c) != std::string_view::npos
                || static_cast<unsigned char>(c) >= 0x80))
            return false;
    }
    std::size_t at = 0;
    // The <= lets a trailing dot be seen: for "a." the second round starts at 2, the size, and
    // finds an empty label. Without a trailing dot, at ends one past the size and the loop stops.
    while (at <= domain.size()) {
        const std::size_t end = std::min(domain.find('.', at), domain.size());
        const std::string_view label = domain.substr(at, end - at);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (const char c : label) {
            if (!(alpha(c) || digit(c) || c == '-' || static_cast<unsigned char>(c) >= 0x80))
                return false;
        }
        at = end + 1;
    }
    return true;
}

bool uri(std::string_view t)
{
    const auto colon = t.find(':');
    if (colon == std::string_view::npos || colon == 0 || !alpha(t[0]))
        return false;
    for (std::size_t i = 1; i < colon; ++i) {
        if (!(alpha(t[i]) || digit(t[i]) || t[i] == '+' || t[i] == '-' || t[i] == '.'))
            return false;
    }
    static constexpr std::string_view allowed = "-._~!$&'()*+,;=:@/?#[]";
    for (std::size_t i = colon + 1; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '%') {
            // Both hex digits must exist; i then skips them, and the loop's own step moves past
            // the last.
            if (i + 2 >= t.size() || !hex(t[i + 1]) || !hex(t[i + 2]))
                return false;
            i += 2;
        } else if (!(alpha(c) || digit(c) || allowed.find(c) != std::string_view::npos)) {
            return false;
        }
    }
    return true;
}

bool uuid(std::string_view t)
{
    if (t.size() != 36)
        return false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // Four fixed places hold dashes and the other 32 hex digits of either case.
        if (dash ? t[i] != '-' : !hex(t[i]))
            return false;
    }
    return true;
}

} // namespace

bool hasFormat(Format format, std::string_view text)
{
    switch (format) {
    case Format::dateTime: {
        const auto t = text.find_first_of("Tt");
        // A separator found at 10 means at least 11 characters, so substr(11) cannot throw; a time
        // that is then empty fails in fullTime.
        return t == 10 && fullDate(text.substr(0, 10)) && fullTime(text.substr(11));
    }
    case Format::date:
        return fullDate(text);
    case Format::time:
        return fullTime(text);
    case Format::email:
        return email(text);
    case Format::ipv4:
        return ipv4(text);
    case Format::ipv6:
        return ipv6(text);
    case Format::uri:
        return uri(text);
    case Format::uuid:
        return uuid(text);
    default:
        return true;
    }
}

} // namespace jsoncore::schema
