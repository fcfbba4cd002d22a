#include "client/store/number_texts.h"

#include <cmath>
#include <string>

#include "platform/number_text.h"

namespace vantorel {
namespace {

// Rewrites a "%.13g" text in plain decimal notation ("1.234e-05" -> "0.00001234",
// "1.5e+13" -> "15000000000000"). Texts without an exponent are returned as they are.
std::string PlainDecimal(const std::string& text) {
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
    point += exponent;
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    } else if (point >= static_cast<int>(digits.size())) {
        out = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    }
    return sign + out;
}

}  // namespace

std::string FormatTruncated(double value, int32_t decimals) {
    const std::string text = platform::FormatDouble(value);
    if (!std::isfinite(value)) return text;
    const std::string plain = PlainDecimal(text);
    const size_t point = plain.find('.');
    if (point == std::string::npos) return plain;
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
    if (value != 0) {
        // Half away from zero; the 1e-12 carries values like 2.675, stored just below the half.
        const double m = std::fabs(value) * 100 + 1e-12;
        double whole = 0;
        const double fraction = std::modf(m, &whole);
        if (fraction >= 0.5) whole += 1;
        rounded = std::copysign(whole / 100, value);
    }
    std::string text = PlainDecimal(platform::FormatDouble(rounded));
    const size_t point = text.find('.');
    if (point == std::string::npos) return text + ".00";
    while (text.size() - point - 1 < 2) text += '0';
    return text;
}

}  // namespace vantorel
