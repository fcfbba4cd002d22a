/*
 * Tests number text conversion. FormatGeneral is checked against printf %g-style output at a given
 * precision, and FormatFixed against fixed decimals that never show negative zero.
 * ParseLeadingNumber reads the number at the start of a string, and whole numbers are clamped to
 * 32 bits. The parse table runs once in the current locale and again in a comma-decimal locale
 * when one is installed, so results must not depend on the locale.
 */
#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace {

struct GeneralCase {
    double value;
    int digits;
    const char* text;
};

// Worked cases: 123456789.123456789 at 13 significant digits keeps 9 integer and 4 fraction
// digits, giving 123456789.1235. 1e13 would need 14 digits, so it switches to an exponent. 0.1 +
// 0.2 rounds to 0.3 at 13 digits.
TEST(NumberText, FormatGeneralMatchesPrintfG) {
    const GeneralCase cases[] = {
        {0.0, 13, "0"},
        {8.5, 13, "8.5"},
        {6543.21, 13, "6543.21"},
        {0.00001234, 13, "1.234e-05"},
        {123456789.123456789, 13, "123456789.1235"},
        {1e13, 13, "1e+13"},
        {-2.5, 13, "-2.5"},
        {6543.2099609375, 6, "6543.21"},
        {0.1 + 0.2, 13, "0.3"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::FormatGeneral(c.value, c.digits), c.text) << c.value;
}

struct ParseCase {
    const char* text;
    double value;
};

// Shared by two tests so the same table runs under both locales. Full-width digits and a leading
// ideographic space are read, and trailing text is ignored. inf, nan, hex and text without digits
// all give 0, and a dangling "e" is dropped.
void ExpectParseTable() {
    const ParseCase cases[] = {
        {"12.5", 12.5},
        {"\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x8E\xEF\xBC\x95", 12.5},  // full-width "１２．５"
        {"+3.5e1x", 35.0},
        {"  -7abc", -7.0},
        {"inf", 0.0},
        {"nan", 0.0},
        {"0x10", 0.0},
        {"", 0.0},
        {"abc", 0.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"3.5e-06", 3.5e-06},
        {"1e", 1.0},
        {"-", 0.0},
        {"\xE3\x80\x80" "8", 8.0},  // ideographic space before the number
        {"007", 7.0},
        {"+12 apples", 12.0},
        {"1e3", 1000.0},
        {"123456789012345", 123456789012345.0},      // 15 digits: read as a whole number
        {"12345678901234567", 12345678901234567.0},  // more: read by the general rule
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(platform::ParseLeadingNumber(c.text), c.value) << c.text;
}

TEST(NumberText, LeadingNumberTable) { ExpectParseTable(); }

TEST(NumberText, LocaleWithCommaDecimalChangesNothing) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    // If neither locale is installed, the test goes on in the current locale.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8")) {
        // No comma locale installed: set the numeric part by hand through a fake is not possible;
        // the table still runs in the C locale.
    }
    ExpectParseTable();
    EXPECT_EQ(platform::FormatGeneral(8.5, 13), "8.5");
    EXPECT_EQ(platform::FormatFixed(8.5, 2), "8.50");
    // Restores the saved locale so later tests are unaffected.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(NumberText, WholeNumbersClampToThirtyTwoBits) {
    // Fractions are cut toward zero (2.9 gives 2, -1.5 gives -1), values out of range saturate at
    // the int32 limits, and NaN maps to 0.
    EXPECT_EQ(platform::ParseLeadingInt32("2.9"), 2);
    EXPECT_EQ(platform::ParseLeadingInt32("-1.5"), -1);
    EXPECT_EQ(platform::ParseLeadingInt32("99999999999"), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(platform::ParseLeadingInt32("-99999999999"), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(platform::ClampToInt32(std::nan("")), 0);
}

TEST(NumberText, FormatFixedNeverShowsNegativeZero) {
    // printf would print -0.0001 as "-0.00", and here the sign is dropped. 2.5 with no decimals
    // gives "2", a tie rounded to even as printf does.
    EXPECT_EQ(platform::FormatFixed(-0.0001, 2), "0.00");
    EXPECT_EQ(platform::FormatFixed(1e-9, 8), "0.00000000");
    EXPECT_EQ(platform::FormatFixed(2.5, 0), "2");
}

}  // namespace
