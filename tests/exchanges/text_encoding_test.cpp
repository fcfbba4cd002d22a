// Percent-encoding and code-page conversions.
#include "client/exchanges/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace exchanges {
namespace {

// With keep set, letters, digits, '-' and '.' pass unchanged, while '_', '~', '+', '=', '/' and
// space are encoded. Without keep, letters are encoded too. The hex digits are uppercase. With the
// utf8 flag, GBK text is converted first, so one two-byte character becomes three groups.
TEST(TextEncodingTest, UrlEncodeTable) {
    struct Case {
        std::string text;
        bool keep;
        bool utf8;
        const char* expected;
    };
    const Case cases[] = {
        {"a b/c_d", true, false, "a%20b%2Fc%5Fd"},
        {"ab", false, false, "%61%62"},
        {"AZaz09-.~+=", true, false, "AZaz09-.%7E%2B%3D"},
        {"", true, false, ""},
        {"\xD6\xD0", true, false, "%D6%D0"},        // one GBK character: two groups
        {"\xD6\xD0", true, true, "%E4%B8%AD"},      // converted to UTF-8 first: three
        {"dhyM+/=", true, false, "dhyM%2B%2F%3D"},  // a base64 signature
    };
    for (const Case& c : cases) EXPECT_EQ(UrlEncode(c.text, c.keep, c.utf8), c.expected) << c.text;
}

// TextToUtf16 without a code page reads UTF-8, while Utf16ToText without one writes GBK bytes. The
// UTF-16 results are little-endian and end with a two-byte zero. Utf16ToText stops at the first
// zero, so the trailing 'b' is dropped.
TEST(TextEncodingTest, CodePageConversions) {
    EXPECT_EQ(Utf8ToGbkText("filled"), "filled");
    EXPECT_EQ(Utf8ToGbkText("余额不足"), "\xD3\xE0\xB6\xEE\xB2\xBB\xD7\xE3");
    EXPECT_EQ(GbkToUtf8Text("\xD3\xE0\xB6\xEE\xB2\xBB\xD7\xE3"), "余额不足");
    EXPECT_EQ(TextToUtf16("中a"), std::string("\x2D\x4E\x61\x00\x00\x00", 6));
    EXPECT_EQ(TextToUtf16("\xD6\xD0", 936), std::string("\x2D\x4E\x00\x00", 4));
    EXPECT_EQ(Utf16ToText(std::string("\x2D\x4E\x61\x00\x00\x00\x62\x00", 8), 65001), "中a");
    EXPECT_EQ(Utf16ToText(std::string("\x2D\x4E\x00\x00", 4)), "\xD6\xD0");
}

}  // namespace
}  // namespace exchanges
