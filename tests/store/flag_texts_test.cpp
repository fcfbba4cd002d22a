/*
 * Checks the flag words and ASCII case folding: 1 becomes "真", while 0, 2 and -1 become "假", and
 * only the exact "真" parses back to 1.
 */
#include "client/store/flag_texts.h"

#include <gtest/gtest.h>

namespace {

TEST(FlagTexts, FlagWords) {
    EXPECT_EQ(vantorel::BoolToText(1), "真");
    for (int32_t v : {0, 2, -1}) EXPECT_EQ(vantorel::BoolToText(v), "假") << v;
    EXPECT_EQ(vantorel::ParseBoolText(vantorel::BoolToText(1)), 1);
    // Padding, English words and digits all read as 0, so the match is on the exact bytes.
    for (const char* text : {"假", "", "true", "1", " 真", "真 "})
        EXPECT_EQ(vantorel::ParseBoolText(text), 0) << text;
}

TEST(FlagTexts, AsciiCaseBlindComparison) {
    EXPECT_TRUE(vantorel::EqualsIgnoringAsciiCase("BTC_usdt", "btc_USDT"));
    EXPECT_FALSE(vantorel::EqualsIgnoringAsciiCase("btc", "btc_"));
    EXPECT_FALSE(vantorel::EqualsIgnoringAsciiCase("É", "é")) << "only ASCII letters fold";
}

}  // namespace
