// Decimal: a JSON number's exact value, read from its text, for comparisons that must not round:
// "1", "1.0" and "10e-1" are one value, "-0" is zero, and integers of any length compare
// exactly. Held as the significant digits (no leading or trailing zero) and the power of ten of
// the last one. Exponents beyond ±10^17 saturate, the one inexact case.
//
//   Decimal::read("19.99").isMultipleOf(Decimal::read("0.01"))   // true
//   compare(Decimal::read("1e2"), Decimal::read("100.0"))        // 0
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace jsoncore::detail {

struct Decimal
{
    bool negative = false;
    std::string digits; // empty for zero
    std::int64_t scale = 0; // value = digits × 10^scale

    // `text` must be a JSON number.
    static Decimal read(std::string_view text);

    bool isZero() const { return digits.empty(); }
    bool isInteger() const { return digits.empty() || scale >= 0; }
    // Whether this divided by `divisor` (> 0) is an integer.
    bool isMultipleOf(const Decimal &divisor) const;
};

// Negative, zero or positive as a is below, equal to or above b.
int compare(const Decimal &a, const Decimal &b);

} // namespace jsoncore::detail
