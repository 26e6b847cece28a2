/*
 * Compares decimal numbers by their digits, with no conversion to floating point, so neither
 * length nor precision is lost. Reading strips a number to sign, significant digits and a power of
 * ten, as 0.digits × 10^exponent with a nonzero first and last digit. The comparison relies on
 * that form, which lets it settle most pairs by sign or exponent before looking at digits.
 */
#include "jsonpath/Decimal.h"

#include <algorithm>

namespace jsoncore::jsonpath {

namespace {

// Written exponents stop growing here, so that reading one never overflows.
constexpr std::int64_t exponentLimit = 100'000'000'000'000'000; // 10^17

// Reads head and tail as one digit string; k must be below their combined length.
char digitAt(const Decimal &d, std::size_t k)
{
    return k < d.head.size() ? d.head[k] : d.tail[k - d.head.size()];
}

} // namespace

// The text must already be a well-formed number, since the exponent loop takes whatever remains as
// digits. "12.50" gives head 12, tail 5, exponent 2; "0.0012e3" gives an empty head, tail 12,
// exponent -2 + 3 = 1.
Decimal Decimal::read(std::string_view text)
{
    Decimal d;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        d.negative = true;
        ++i;
    }
    const std::size_t intBegin = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    std::string_view integer = text.substr(intBegin, i - intBegin);
    std::string_view fraction;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fracBegin = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        fraction = text.substr(fracBegin, i - fracBegin);
    }
    std::int64_t written = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative = text[i++] == '-';
        for (; i < text.size(); ++i) {
            // The last step leaves at most 10^18 - 1, so adding `point` still fits 64 bits; later
            // digits are skipped.
            if (written < exponentLimit)
                written = written * 10 + (text[i] - '0');
        }
        if (negative)
            written = -written;
    }
    // Leading zeros of the integer part, then of the fraction when the integer part is all zeros.
    std::size_t lead = integer.find_first_not_of('0');
    std::int64_t point = 0; // the exponent of 0.d1d2… before the written one
    if (lead != std::string_view::npos) {
        integer.remove_prefix(lead);
        // Taken before trailing zeros go, so 1200 becomes digits 12 with exponent 4.
        point = std::int64_t(integer.size());
    } else {
        integer = {};
        lead = fraction.find_first_not_of('0');
        if (lead == std::string_view::npos)
            return d; // zero
        point = -std::int64_t(lead);
        fraction.remove_prefix(lead);
    }
    // Trailing zeros of the fraction, then of the integer part when the fraction is all zeros.
    const std::size_t last = fraction.find_last_not_of('0');
    fraction = last == std::string_view::npos ? std::string_view() : fraction.substr(0, last + 1);
    // With a fraction left, the integer's zeros are inner digits and must stay, as in 100.5.
    if (fraction.empty())
        integer = integer.substr(0, integer.find_last_not_of('0') + 1);
    d.head = integer;
    d.tail = fraction;
    d.exponent = point + written;
    return d;
}

int compareDecimal(const Decimal &a, const Decimal &b)
{
    if (a.isZero() || b.isZero()) {
        if (a.isZero() && b.isZero())
            return 0;
        // Zero has no leading digit to scale, so the other number's sign decides; -0 equals 0.
        const Decimal &nonZero = a.isZero() ? b : a;
        const int sign = nonZero.negative ? -1 : 1;
        return a.isZero() ? -sign : sign;
    }
    if (a.negative != b.negative)
        return a.negative ? -1 : 1;
    const int sign = a.negative ? -1 : 1;
    // First digits are nonzero, so the larger exponent means the larger magnitude: 99 (2) is below
    // 100 (3), and -99 above -100.
    if (a.exponent != b.exponent)
        return a.exponent < b.exponent ? -sign : sign;
    const std::size_t na = a.head.size() + a.tail.size();
    const std::size_t nb = b.head.size() + b.tail.size();
    for (std::size_t k = 0; k < std::min(na, nb); ++k) {
        const char x = digitAt(a, k), y = digitAt(b, k);
        if (x != y)
            return x < y ? -sign : sign;
    }
    if (na == nb)
        return 0;
    // The longer number ends in a nonzero digit, so its magnitude is larger: 1.25 against 1.2.
    return na < nb ? -sign : sign;
}

} // namespace jsoncore::jsonpath
