/*
 * Formats doubles with std::to_chars, so the output never depends on the locale. Reads a leading
 * number by hand. Full-width forms are folded to ASCII first, but only when the text holds a byte
 * of 0x80 or more. A short plain integer is built digit by digit; anything else goes to
 * std::from_chars, with range errors clamped. The integer readers truncate toward zero and clamp
 * to their type's range.
 */
#include "platform/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace platform {

std::string FormatGeneral(double value, int digits) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, digits);
    std::string out(buf, res.ptr);
    // Only -0.0 prints as "-0"; it becomes "0".
    if (out == "-0") out = "0";
    return out;
}

std::string FormatFixed(double value, int decimals) {
    if (!std::isfinite(value)) return "0";
    if (decimals < 0) decimals = 0;
    // Fixed notation of the largest double has 309 digits before the point.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string out(buf, res.ptr);
    // "-0", "-0.00" are zero.
    if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
    return out;
}

namespace {

// Folds the full-width forms of digits, '+', '-', '.' and the ideographic space to ASCII.
std::string FoldFullWidth(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        // U+FFxx takes three UTF-8 bytes starting with 0xEF; the code point is rebuilt from their
        // low bits. EF BC 91 gives 0xF000|0xF00|0x11 = 0xFF11. A sequence cut short at the end is
        // copied unchanged.
        if (b0 == 0xEF && i + 2 < text.size()) {
            const auto b1 = static_cast<unsigned char>(text[i + 1]);
            const auto b2 = static_cast<unsigned char>(text[i + 2]);
            // U+FF01..U+FF5E are EF BC 81..EF BD 9E; map the ones a number can hold.
            unsigned cp = ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
            if ((cp >= 0xFF10 && cp <= 0xFF19) || cp == 0xFF0B || cp == 0xFF0D || cp == 0xFF0E ||
                cp == 0xFF45 || cp == 0xFF25) {
                // Subtracting 0xFEE0 maps each kept form to ASCII: 0xFF11 becomes '1', 0xFF0B '+',
                // 0xFF0D '-', 0xFF0E '.', 0xFF45 'e' and 0xFF25 'E'.
                out += static_cast<char>(cp - 0xFF00 + 0x20);
                i += 2;
                continue;
            }
        }
        if (b0 == 0xE3 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            static_cast<unsigned char>(text[i + 2]) == 0x80) {  // U+3000 ideographic space
            out += ' ';
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The leading number of a text whose full-width forms are folded.
double ParseFoldedLeadingNumber(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    // start marks the sign, or the first digit, so both branches below read the sign and the
    // number from here.
    const size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    uint64_t whole = 0;
    while (i < s.size() && IsDigit(s[i])) whole = whole * 10 + static_cast<uint64_t>(s[i++] - '0'), ++digits;
    // A plain integer of up to 15 digits is exact as a double: no need for the general reader.
    if (digits > 0 && digits <= 15 && (i == s.size() || (s[i] != '.' && s[i] != 'e' && s[i] != 'E'))) {
        // "  42abc" gives 42 here, and "-7" gives -7. whole is used only for 1 to 15 digits, so
        // its wraparound on longer runs never matters.
        const double value = static_cast<double>(whole);
        return s[start] == '-' ? -value : value;
    }
    // Fraction digits add to the same count, so ".5" counts one digit, while a lone "." leaves 0
    // and reads as 0.
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    }
    // No digits, as in "+", "abc" or "inf", gives 0.
    if (digits == 0) return 0.0;
    size_t end = i;
    bool negative_exponent = false;
    // The exponent is taken only when a digit follows: "3e" and "3e+" read as 3, with end left
    // before the 'e'.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) negative_exponent = s[j++] == '-';
        if (j < s.size() && IsDigit(s[j])) {
            while (j < s.size() && IsDigit(s[j])) ++j;
            end = j;
        } else {
            negative_exponent = false;
        }
    }
    std::string_view num(s.data() + start, end - start);
    // std::from_chars rejects a leading '+', so it is dropped here; a '-' stays.
    if (num[0] == '+') num.remove_prefix(1);
    double value = 0.0;
    const auto res = std::from_chars(num.data(), num.data() + num.size(), value);
    // On a range error std::from_chars leaves value untouched, so the result is chosen here.
    // "1e-400" gives 0, "1e400" the largest double, "-1e400" its negative.
    if (res.ec == std::errc::result_out_of_range) {
        // Underflow reads as 0, overflow as the largest value of its sign.
        if (negative_exponent) return 0.0;
        return num[0] == '-' ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
    }
    return value;
}

}  // namespace

double ParseLeadingNumber(std::string_view text) {
    // A plain ASCII text is read where it lies.
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return ParseFoldedLeadingNumber(FoldFullWidth(text));
    return ParseFoldedLeadingNumber(text);
}

int32_t ClampToInt32(double value) {
    // NaN is handled first because it fails every comparison below, and casting it to int is
    // undefined.
    if (std::isnan(value)) return 0;
    // Truncating first makes 2147483647.9 land exactly on the maximum, and -2147483648.7 on the
    // minimum.
    value = std::trunc(value);
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t ParseLeadingInt32(std::string_view text) { return ClampToInt32(ParseLeadingNumber(text)); }

int64_t ParseLeadingInt64(std::string_view text) {
    const double v = std::trunc(ParseLeadingNumber(text));
    // 9.2233720368547758e18 is 2^63. The int64 maximum has no exact double, so any value at or
    // above 2^63 clamps.
    if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

}  // namespace platform
