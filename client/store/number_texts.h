// Number texts for display and order amounts: cut to a number of decimals, or rounded to two.
//
// Both work in plain decimal notation, never an exponent, and never through the C locale, so a
// comma-decimal locale changes nothing. No state; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace vantorel {

// value's 13-significant-digit text cut (never rounded) to at most `decimals` decimals, always in
// plain decimal notation: no exponent and no bare trailing "." (5.7 with 0 gives "5",
// 0.00001234 with 8 gives "0.00001234"). A negative count acts as 0. No zeros are added. A result
// of nothing but zeros has no sign (-0.5 with 0 gives "0"). Infinity and NaN give "inf", "-inf",
// "nan".
std::string FormatTruncated(double value, int32_t decimals);

// value rounded half away from zero to 2 decimals, always with exactly two ("3.00", "-2.68").
std::string FormatTwoDecimals(double value);

}  // namespace vantorel
