// Numbers as text without the C locale.
//
// Stands in for the window framework's number-to-text and text-to-number commands. Qt sets the
// user's locale, so printf("%g") and strtod could write or expect "8,5"; everything here is
// locale-free (std::to_chars) and follows the programs' own reading rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// printf("%.<digits>g") of value, always with '.' as the point: "%.13g" for doubles, "%.6g" for
// floats. Infinity and NaN give "inf", "-inf", "nan".
std::string FormatGeneral(double value, int digits);
inline std::string FormatDouble(double value) { return FormatGeneral(value, 13); }

// value in fixed notation with exactly `decimals` digits after the point (rounded), no exponent.
std::string FormatFixed(double value, int decimals);

// The leading decimal number of a text: leading blanks (ASCII space, tab, the full-width space)
// skipped, optional sign, digits with an optional point and fraction, optional exponent; full-width
// digits, signs and points count as their ASCII forms. No number (also "inf", "nan") gives 0
// ("0x10" reads as 0, the digits before the 'x').
double ParseLeadingNumber(std::string_view text);

// The leading number with its fraction dropped toward zero, clamped to the 32-bit range.
int32_t ParseLeadingInt32(std::string_view text);
int64_t ParseLeadingInt64(std::string_view text);

// Clamps a double into the 32-bit range, dropping the fraction toward zero; NaN gives 0.
int32_t ClampToInt32(double value);

}  // namespace platform
