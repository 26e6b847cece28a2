// Exact comparison of JSON numbers by their decimal value, read from their text: "1", "1.0" and
// "10e-1" are equal, "-0" equals "0", and integers of any length compare exactly. A number is
// held as its significant digits (no leading or trailing zero) and the power of ten of the first:
// 0.d1d2… × 10^exponent. Written exponents beyond ±10^17 saturate, the one inexact case.
//
//   compareDecimal(Decimal::read("1e2"), Decimal::read("100.0"))   // 0
#pragma once

#include <cstdint>
#include <string_view>

namespace jsoncore::jsonpath {

struct Decimal
{
    bool negative = false;
    // The significant digits, in two pieces: those of the integer part, then the fraction's.
    std::string_view head, tail;
    std::int64_t exponent = 0;

    bool isZero() const { return head.empty() && tail.empty(); }
    // `text` must be a JSON number; the views point into it.
    static Decimal read(std::string_view text);
};

// Negative, zero or positive as a is below, equal to or above b.
int compareDecimal(const Decimal &a, const Decimal &b);

} // namespace jsoncore::jsonpath
