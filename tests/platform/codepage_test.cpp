#include "platform/codepage.h"

#include <gtest/gtest.h>

namespace {

TEST(Codepage, GbkRoundTripsChineseAndAscii) {
    const std::string utf8 = "假币btc_usdt区间交易";
    const std::string gbk = platform::Utf8ToGbk(utf8);
    EXPECT_EQ(gbk.substr(0, 2), "\xBC\xD9");  // 假
    EXPECT_EQ(gbk.size(), 4u + 8u + 8u);
    EXPECT_EQ(platform::GbkToUtf8(gbk), utf8);
}

TEST(Codepage, CharactersWithoutGbkFormBecomeQuestionMarks) {
    EXPECT_EQ(platform::Utf8ToGbk("a\xF0\x9F\x98\x80" "b"), "a?b");  // an emoji
    EXPECT_EQ(platform::Utf8ToGbk("\xC3\xBF"), "?");  // y with diaeresis is not in GBK
}

TEST(Codepage, MalformedInputIsReplacedNotDropped) {
    EXPECT_EQ(platform::SanitizeUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(platform::GbkToUtf8("a\x80"), "a\xEF\xBF\xBD");
    EXPECT_EQ(platform::GbkToUtf8("\xBC"), "\xEF\xBF\xBD");  // lead byte without trail
}

// A text is sound exactly when its repair leaves it as it is.
TEST(Codepage, SoundUtf8IsWhatRepairLeavesAlone) {
    const struct {
        std::string text;
        bool sound;
    } cases[] = {
        {"", true},
        {"btc_usdt", true},
        {"等待买入", true},
        {"\xEF\xBF\xBD", true},  // U+FFFD written as such
        {"\xF0\x9F\x98\x80", true},
        {"a\xFF", false},
        {"\xE4\xB8", false},           // cut short
        {"\xE4" "a", false},             // lead byte, then no continuation
        {"\xC0\x80", false},            // overlong
        {"\xED\xA0\x80", false},       // surrogate
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::IsSoundUtf8(c.text), c.sound) << c.text;
        EXPECT_EQ(platform::SanitizeUtf8(c.text) == c.text, c.sound) << c.text;
    }
}

TEST(Codepage, Utf16CountsCodeUnits) {
    const std::u16string u = platform::Utf8ToUtf16("中a\xF0\x9F\x98\x80");
    ASSERT_EQ(u.size(), 4u);
    EXPECT_EQ(u[0], 0x4E2D);
    EXPECT_EQ(platform::Utf16ToUtf8(u), "中a\xF0\x9F\x98\x80");
    EXPECT_EQ(platform::Utf16ToGbk(platform::GbkToUtf16("\xD6\xD0")), "\xD6\xD0");  // 中
}

}  // namespace
