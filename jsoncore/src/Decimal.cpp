#include "Decimal.h"

#include <algorithm>

namespace jsoncore::detail {

namespace {

constexpr std::int64_t scaleLimit = 100'000'000'000'000'000; // 10^17, far below overflow

std::int64_t saturated(std::int64_t value)
{
    return std::clamp(value, -scaleLimit, scaleLimit);
}

// a ≥ b for digit strings without leading zeros.
bool atLeast(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return a.size() > b.size();
    return a >= b;
}

// a -= b, both digit strings without leading zeros, a ≥ b.
void subtract(std::string &a, const std::string &b)
{
    int borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::size_t ai = a.size() - 1 - i;
        int d = (a[ai] - '0') - borrow - (i < b.size() ? b[b.size() - 1 - i] - '0' : 0);
        borrow = d < 0;
        a[ai] = char('0' + (d < 0 ? d + 10 : d));
    }
    const auto first = a.find_first_not_of('0');
    a.erase(0, first == std::string::npos ? a.size() : first);
}

} // namespace

Decimal Decimal::read(std::string_view text)
{
    Decimal d;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        d.negative = true;
        ++i;
    }
    std::int64_t fractionDigits = 0;
    bool inFraction = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            inFraction = true;
            continue;
        }
        if (c < '0' || c > '9')
            break;
        if (inFraction)
            ++fractionDigits;
        if (c != '0' || !d.digits.empty())
            d.digits.push_back(c);
    }
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            exponent = std::min(exponent * 10 + (text[i] - '0'), scaleLimit);
        if (negative)
            exponent = -exponent;
    }
    // Leading zeros were skipped; trailing ones move into the scale.
    std::int64_t trailing = 0;
    while (!d.digits.empty() && d.digits.back() == '0') {
        d.digits.pop_back();
        ++trailing;
    }
    if (d.digits.empty()) {
        d.negative = false;
        return d;
    }
    d.scale = saturated(exponent - fractionDigits + trailing);
    return d;
}

int compare(const Decimal &a, const Decimal &b)
{
    if (a.isZero() || b.isZero()) {
        if (a.isZero() && b.isZero())
            return 0;
        if (a.isZero())
            return b.negative ? 1 : -1;
        return a.negative ? -1 : 1;
    }
    if (a.negative != b.negative)
        return a.negative ? -1 : 1;
    const int sign = a.negative ? -1 : 1;
    // The power of ten just above the leading digit decides first.
    const std::int64_t topA = std::int64_t(a.digits.size()) + a.scale;
    const std::int64_t topB = std::int64_t(b.digits.size()) + b.scale;
    if (topA != topB)
        return topA < topB ? -sign : sign;
    const std::size_t n = std::max(a.digits.size(), b.digits.size());
    for (std::size_t k = 0; k < n; ++k) {
        const char da = k < a.digits.size() ? a.digits[k] : '0';
        const char db = k < b.digits.size() ? b.digits[k] : '0';
        if (da != db)
            return da < db ? -sign : sign;
    }
    return 0;
}

bool Decimal::isMultipleOf(const Decimal &divisor) const
{
    if (isZero())
        return true;
    if (divisor.isZero())
        return false;
    // this / divisor = D / B × 10^k. The digits have no trailing zero, so a negative k never
    // gives an integer. A k beyond the powers of 2 and 5 in B only multiplies by what B no
    // longer needs, so it is capped there (B < 10^len, so fewer than 4·len of each).
    std::int64_t k = scale - divisor.scale;
    if (k < 0)
        return false;
    k = std::min<std::int64_t>(k, 4 * std::int64_t(divisor.digits.size()) + 4);
    const std::string &b = divisor.digits;
    if (b.size() <= 18) {
        const std::uint64_t m = std::stoull(b);
        std::uint64_t r = 0; // below 10^18, so r·10 + 9 fits
        for (const char c : digits)
            r = (r * 10 + unsigned(c - '0')) % m;
        for (std::int64_t z = 0; z < k; ++z)
            r = (r * 10) % m;
        return r == 0;
    }
    std::string r;
    auto feed = [&](char c) {
        if (!r.empty() || c != '0')
            r.push_back(c);
        while (atLeast(r, b))
            subtract(r, b);
    };
    for (const char c : digits)
        feed(c);
    for (std::int64_t z = 0; z < k; ++z)
        feed('0');
    return r.empty();
}

} // namespace jsoncore::detail
