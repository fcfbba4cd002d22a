/*
 * Implements the shared waits, number texts, code-page conversions and flag words on top of the
 * platform layer. WaitWithMessages turns its amount and unit into milliseconds through
 * WaitWithMessagesMilliseconds and hands them to platform::WaitMilliseconds. Both number
 * formatters pass the platform's FormatDouble text through PlainDecimal, which moves the decimal
 * point by the exponent so no result carries one. FormatTruncated then cuts digits, while
 * FormatTwoDecimals rounds first and then pads. ConvertToUtf8 lays out little-endian UTF-16 bytes
 * so that it can reuse Utf16ToUtf8Bytes.
 */
#include "client/store/shared_helpers.h"

#include <cmath>
#include <string>

#include "platform/codepage.h"
#include "platform/message_pump.h"
#include "platform/number_text.h"

namespace vantorel {
namespace {

// Rewrites a "%.13g" text in plain decimal notation ("1.234e-05" -> "0.00001234",
// "1.5e+13" -> "15000000000000"). Texts without an exponent are returned as they are.
std::string PlainDecimal(const std::string& text) {
    // The exponent starts at the first 'e' or 'E'; everything before it is the mantissa, sign
    // included.
    const size_t e = text.find_first_of("eE");
    if (e == std::string::npos) return text;
    std::string mantissa = text.substr(0, e);
    const int exponent = std::stoi(text.substr(e + 1));
    std::string sign;
    if (!mantissa.empty() && mantissa[0] == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits;
    int point = static_cast<int>(mantissa.size());  // digits before the point
    for (size_t i = 0; i < mantissa.size(); ++i) {
        if (mantissa[i] == '.') {
            point = static_cast<int>(i);
        } else {
            digits += mantissa[i];
        }
    }
    // Trace for "1.234e-05": digits are "1234" and point is 1, so point becomes -4 and the first
    // branch gives "0." + "0000" + "1234" = "0.00001234".
    point += exponent;
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
        out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        // Otherwise the point falls inside the digits and is put back at its moved place.
        out = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    }
    return sign + out;
}

}  // namespace

// Units 0 to 3 have fixed factors. Any other unit, negative ones included, is used as its own
// factor, so a negative unit with an amount gives a negative wait.
int64_t WaitWithMessagesMilliseconds(std::optional<int32_t> amount, std::optional<int32_t> unit) {
    const int32_t u = unit.value_or(0);
    double count = 0;
    double per_unit = 0;
    switch (u) {
        case 0:
            per_unit = 1;
            break;
        case 1:
            per_unit = 1000;
            break;
        case 2:
            per_unit = 60000;
            break;
        case 3:
            per_unit = 3600000;
            break;
        default:
            per_unit = u;
            break;
    }
    // With no amount and a nonzero unit, count stays 0 and the wait is 0 ms whatever the unit.
    if (amount) {
        count = *amount;
    } else if (u == 0) {
        // No amount in milliseconds: the "wait for ever" of the original, 18000000 x 18000000 ms.
        count = 18000000;
        per_unit = 18000000;
    }
    // Both factors are whole and their product stays far below 2^53: exact.
    return static_cast<int64_t>(std::trunc(count * per_unit));
}

bool WaitWithMessages(std::optional<int32_t> amount, std::optional<int32_t> unit) {
    platform::WaitMilliseconds(WaitWithMessagesMilliseconds(amount, unit));
    return true;
}

// Trace for 5.7 with 2 decimals: plain is "5.7" with the point at 1, and substr(0, 4) stops at the
// text's end, giving "5.7"; no zeros are added.
std::string FormatTruncated(double value, int32_t decimals) {
    const std::string text = platform::FormatDouble(value);
    // Infinity and NaN have no digits to cut and keep the platform's own text.
    if (!std::isfinite(value)) return text;
    const std::string plain = PlainDecimal(text);
    const size_t point = plain.find('.');
    if (point == std::string::npos) return plain;
    // A negative count becomes 0, which drops the point and every decimal.
    const size_t keep = decimals > 0 ? static_cast<size_t>(decimals) : 0;
    // Never a bare trailing ".".
    std::string cut = keep == 0 ? plain.substr(0, point) : plain.substr(0, point + 1 + keep);
    // What was cut toward zero and left nothing but zeros is zero, without a sign ("-0.5" -> "0").
    if (cut[0] == '-' && cut.find_first_not_of("-0.") == std::string::npos) cut.erase(0, 1);
    return cut;
}

std::string FormatTwoDecimals(double value) {
    if (!std::isfinite(value)) return platform::FormatDouble(value);
    double rounded = 0;
    // A zero, negative zero included, skips the rounding and stays a plain 0, so the result reads
    // "0.00".
    if (value != 0) {
        // Half away from zero; the 1e-12 carries values like 2.675, stored just below the half.
        const double m = std::fabs(value) * 100 + 1e-12;
        double whole = 0;
        const double fraction = std::modf(m, &whole);
        // Trace for -2.675: m is just above 267.5, so whole becomes 268, and copysign of 2.68
        // gives -2.68.
        if (fraction >= 0.5) whole += 1;
        rounded = std::copysign(whole / 100, value);
    }
    std::string text = PlainDecimal(platform::FormatDouble(rounded));
    const size_t point = text.find('.');
    // A whole result such as 3 gets ".00"; a single decimal such as 2.5 is padded to "2.50".
    if (point == std::string::npos) return text + ".00";
    while (text.size() - point - 1 < 2) text += '0';
    return text;
}

std::string ConvertToUtf8(std::string_view gbk_text) {
    if (gbk_text.empty()) return {};
    std::u16string units = platform::GbkToUtf16(gbk_text);
    // The zero unit is appended before conversion, so the UTF-8 result ends in exactly one zero
    // byte.
    units.push_back(u'\0');
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (const char16_t u : units) {
        // Each unit is written low byte first, the order Utf16ToUtf8Bytes reads.
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>((u >> 8) & 0xFF);
    }
    return Utf16ToUtf8Bytes(bytes);
}

std::string Utf16ToUtf8Bytes(std::string_view utf16le_bytes) {
    std::u16string units;
    units.reserve(utf16le_bytes.size() / 2);
    // The condition i + 1 < size leaves out a final odd byte.
    for (size_t i = 0; i + 1 < utf16le_bytes.size(); i += 2) {
        const auto lo = static_cast<unsigned char>(utf16le_bytes[i]);
        const auto hi = static_cast<unsigned char>(utf16le_bytes[i + 1]);
        units.push_back(static_cast<char16_t>(lo | (hi << 8)));
    }
    return platform::Utf16ToUtf8(units);
}

std::string Utf8BytesToGbkText(std::string_view utf8_bytes) {
    if (utf8_bytes.empty()) return {};
    return platform::Utf8ToGbk(platform::SanitizeUtf8(utf8_bytes));
}

std::string BoolToText(int32_t value) { return value == 1 ? kTrueText : kFalseText; }

int32_t ParseBoolText(std::string_view text) { return text == kTrueText ? 1 : 0; }

// Only A–Z are folded. Every other byte, each byte of a multi-byte UTF-8 character included, must
// match exactly.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

}  // namespace vantorel
