/*
 * Table-driven checks of the HTTP text helpers: GBK and UTF-16 conversion, cutting text between
 * markers, splitting, cookie merging and lookup, header and URL parsing, the COM depth count,
 * Set-Cookie extraction and Base64. Most suites pair a case struct with a TestWithParam fixture
 * and INSTANTIATE_TEST_SUITE_P, so adding a case means adding one Values entry. The expected
 * values hold the helpers' rules, such as positions counted in GBK bytes from one and which
 * cookies survive a merge.
 */
#include "client/http/http_helpers.h"

#include <gtest/gtest.h>

#include "client/http/encode_base64.h"
#include "platform/codepage.h"

namespace http {
namespace {

// Units are low byte first. By default a zero unit is added, so "a" gives four bytes, and passing
// true leaves it off. Empty input gives an empty result either way, with no terminator.
TEST(GbkToUtf16Test, ConvertsWithOrWithoutTerminator) {
    EXPECT_EQ(GbkToUtf16("a"), std::string("a\0\0\0", 4));
    EXPECT_EQ(GbkToUtf16("a", true), std::string("a\0", 2));
    EXPECT_EQ(GbkToUtf16(""), "");
    EXPECT_EQ(GbkToUtf16("", true), "");
    EXPECT_EQ(GbkToUtf16("中", true), "\x2D\x4E");
}

// The unit after the first zero unit ("A") is dropped, so the conversion reads only up to the
// terminator.
TEST(Utf16ToGbkTest, StopsAtTheFirstZeroUnit) {
    EXPECT_EQ(Utf16ToGbk(std::string("\x2D\x4E\x00\x00\x41\x00", 6)), "中");
    EXPECT_EQ(Utf16ToGbk(std::string("A\0B\0", 4)), "AB");
    EXPECT_EQ(Utf16ToGbk(""), "");
}

// A character that cannot be converted becomes one '?' and conversion goes on with the next unit.
TEST(Utf16ToGbkTest, CharacterOutsideGbkBecomesQuestionMark) {
    // U+0E01 (Thai) has no GBK form.
    EXPECT_EQ(Utf16ToGbk(std::string("\x01\x0E"
                                     "a\0",
                                     4)),
              "?a");
}

// start is a byte position in the GBK text, and ignoreCase applies to the markers.
struct TextBetweenCase {
    const char* text;
    const char* left;
    const char* right;
    int start;
    bool ignoreCase;
    const char* expected;
};

class TextBetweenTest : public testing::TestWithParam<TextBetweenCase> {};

TEST_P(TextBetweenTest, CutsBetweenMarkers) {
    const TextBetweenCase& c = GetParam();
    EXPECT_EQ(TextBetween(c.text, c.left, c.right, c.start, c.ignoreCase), c.expected);
}

// A missing right marker, a right marker only before the left one, and nothing between the markers
// all give "". "#引号" in a marker matches a double quote. Positions count from one and a negative
// start counts as the beginning. In "[a] [b]", start 4 is the blank, so the next '[' is the fifth
// byte and gives "b". In "中[a][b]" the character takes bytes one and two, so start 3 reaches the
// first '['.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextBetweenTest,
    testing::Values(TextBetweenCase{"key=[v]", "[", "]", 0, false, "v"},
                    TextBetweenCase{"key=[v", "[", "]", 0, false, ""},
                    TextBetweenCase{"key]=[v", "[", "]", 0, false, ""},
                    TextBetweenCase{"x[]y", "[", "]", 0, false, ""},
                    TextBetweenCase{"say \"hi\" now", "#引号", "#引号", 0, false, "hi"},
                    TextBetweenCase{"AbC", "a", "c", 0, false, ""},
                    TextBetweenCase{"AbC", "a", "c", 0, true, "b"},
                    // Start position 5 skips a left marker that begins before the fifth byte.
                    TextBetweenCase{"[a] [b]", "[", "]", 5, false, "b"},
                    TextBetweenCase{"[a] [b]", "[", "]", 4, false, "b"},
                    TextBetweenCase{"[a] [b]", "[", "]", -3, false, "a"},
                    // Positions count GBK bytes: each Chinese character is two.
                    TextBetweenCase{"中[a][b]", "[", "]", 3, false, "a"},
                    TextBetweenCase{"中[a][b]", "[", "]", 4, false, "b"},
                    // The order answer's error message: first left marker, first right after it.
                    TextBetweenCase{R"({"status":"error","err-msg":"余额不足","data":null})",
                                    "err-msg#引号:#引号", "#引号,#引号data", 0, false, "余额不足"},
                    TextBetweenCase{R"({"status":"ok","data":"1"})", "err-msg#引号:#引号", "#引号,#引号data",
                                    0, false, ""}));

// Empty input gives no items rather than one empty item. A single trailing separator adds nothing,
// but leading or doubled separators keep their empty items.
TEST(SplitTextTest, FollowsTheSplittingRule) {
    EXPECT_TRUE(SplitText("", ";").empty());
    EXPECT_EQ(SplitText("a;b", ";"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(SplitText("a;b;", ";"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(SplitText(";a;;b", ";"), (std::vector<std::string>{"", "a", "", "b"}));
}

struct MergeCase {
    const char* oldList;
    const char* newList;
    const char* merged;
};

class MergeCookiesTest : public testing::TestWithParam<MergeCase> {};

// MergeCookies both returns the merge and writes it into oldList. It also takes blanks out of
// newList, which the last check relies on.
TEST_P(MergeCookiesTest, MergesAndStoresIntoTheOldList) {
    const MergeCase& c = GetParam();
    std::string oldList = c.oldList;
    std::string newList = c.newList;
    EXPECT_EQ(MergeCookies(oldList, newList), c.merged);
    EXPECT_EQ(oldList, c.merged);
    EXPECT_EQ(newList.find(' '), std::string::npos);
}

// New cookies come first and old ones follow only if their name is not already present. A
// "deleted" value removes that name from both lists. Duplicates collapse to one, blanks and
// ideographic spaces inside values are removed, and items are joined with "; ".
INSTANTIATE_TEST_SUITE_P(Cases, MergeCookiesTest,
                         testing::Values(MergeCase{"a=1; b=2", "b=3; c=4", "b=3; c=4; a=1"},
                                         MergeCase{"a=1", "a=deleted", ""}, MergeCase{"", "x=1;x=1", "x=1"},
                                         MergeCase{"k=a b", "", "k=ab"}, MergeCase{"k=a　b", "", "k=ab"},
                                         MergeCase{"", "", ""},
                                         MergeCase{"a=1;b=deleted", "c=3", "c=3; a=1"}));

// The name is trimmed and cut at the first '=', and an item with no '=' is all name. Lookups are
// case-sensitive, and FindTextInArray counts from 1, giving -1 when nothing matches.
TEST(CookieItemsTest, NamesAndSearches) {
    EXPECT_EQ(GetCookieName(" sid =x=y"), "sid");
    EXPECT_EQ(GetCookieName("flag"), "flag");
    EXPECT_TRUE(HasCookieName({"a=1", "B=2"}, "B"));
    EXPECT_FALSE(HasCookieName({"a=1", "B=2"}, "b"));
    EXPECT_FALSE(HasCookieName({}, "a"));
    EXPECT_EQ(RemoveDuplicateItems("a; b; a", "; "), "a; b");
    EXPECT_EQ(RemoveDuplicateItems("", "; "), "");
    EXPECT_EQ(FindTextInArray({"x", "y"}, "y"), 2);
    EXPECT_EQ(FindTextInArray({"x", "y"}, "z"), -1);
    EXPECT_EQ(FindTextInArray({"x", "y"}, "Y"), -1);
}

struct HeaderCase {
    const char* line;
    const char* name;
    const char* value;
};

class HeaderPartsTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderPartsTest, SplitsAtTheFirstColonAndTrimsBlanks) {
    EXPECT_EQ(GetHeaderName(GetParam().line), GetParam().name);
    EXPECT_EQ(GetHeaderValue(GetParam().line), GetParam().value);
}

// Blanks and ideographic spaces are trimmed around the name and value, but a tab is kept. A line
// with no colon gives empty name and value.
INSTANTIATE_TEST_SUITE_P(Cases, HeaderPartsTest,
                         testing::Values(HeaderCase{"Content-Type:application/json", "Content-Type",
                                                    "application/json"},
                                         HeaderCase{" Host : a:80 ", "Host", "a:80"},
                                         HeaderCase{"X:　v　", "X", "v"}, HeaderCase{"no colon", "", ""},
                                         HeaderCase{"X:\tv", "X", "\tv"}, HeaderCase{":v", "", "v"}));

struct UrlCase {
    const char* url;
    const char* host;
    const char* hostWithPort;
    const char* rootDomain;
    int port;
    const char* path;
};

class UrlPartsTest : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlPartsTest, TakesTheUrlApart) {
    const UrlCase& c = GetParam();
    EXPECT_EQ(GetUrlHost(c.url), c.host);
    EXPECT_EQ(GetUrlHost(c.url, false, true), c.hostWithPort);
    EXPECT_EQ(GetUrlHost(c.url, true), c.rootDomain);
    EXPECT_EQ(GetUrlPort(c.url), c.port);
    EXPECT_EQ(GetUrlPath(c.url), c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlPartsTest,
    testing::Values(
        UrlCase{"https://api.huobi.pro/v1/order?x=1", "api.huobi.pro", "api.huobi.pro", "huobi.pro", 443,
                "/v1/order?x=1"},
        UrlCase{"HTTPS://WWW.OKEX.com/Api/V1/Ticker.do", "www.okex.com", "www.okex.com", "okex.com", 443,
                "/Api/V1/Ticker.do"},
        UrlCase{"http://127.0.0.1:8080/a/B?c=D", "127.0.0.1", "127.0.0.1:8080", "0.1", 8080, "/a/B?c=D"},
        UrlCase{"www.example.com/x", "www.example.com", "www.example.com", "example.com", 80, "/x"},
        UrlCase{"localhost", "localhost", "localhost", "localhost", 80, "/"},
        // A query right after the host: no path, so the query is not part of what is sent.
        UrlCase{"http://127.0.0.1:9000?x=1", "127.0.0.1", "127.0.0.1:9000?x=1", "0.1", 9000, "/"}));

// Counts against the depth found on entry, so the test holds whatever earlier tests left. Two
// nested initializations must be undone by two matching calls.
TEST(ComTest, InitializeAndUninitializeStayBalanced) {
    const int before = ComInitializeDepth();
    InitializeCom();
    InitializeCom();
    EXPECT_EQ(ComInitializeDepth(), before + 2);
    UninitializeCom();
    UninitializeCom();
    EXPECT_EQ(ComInitializeDepth(), before);
}

// Header names in any case become "Set-Cookie" while values and spacing stay as they came.
// Extraction keeps only what comes before the first ';', trimmed, so "  c=3 ;x" gives "c=3", and
// joins the results with "; ".
TEST(ResponseCookiesTest, ReadsEverySetCookieLine) {
    const std::string headers = NormalizeSetCookie(
        "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nset-cookie: b=2\r\nSET-COOKIE:  c=3 ;x\r\n\r\n");
    EXPECT_EQ(headers,
              "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\nSet-Cookie:  c=3 ;x\r\n\r\n");
    EXPECT_EQ(ExtractResponseCookies(headers), "a=1; b=2; c=3");
    EXPECT_EQ(ExtractResponseCookies("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"), "");
}

struct Base64Case {
    std::string bytes;
    std::string text;
};

class EncodeBase64Test : public testing::TestWithParam<Base64Case> {};

// The copy taken first shows the input string comes back unchanged after encoding.
TEST_P(EncodeBase64Test, StandardAlphabetWithPadding) {
    const std::string before = GetParam().bytes;
    EXPECT_EQ(EncodeBase64(GetParam().bytes), GetParam().text);
    EXPECT_EQ(GetParam().bytes, before);
}

// One byte gives two characters plus "==" and two bytes one '=', while three bytes need no
// padding.
INSTANTIATE_TEST_SUITE_P(Cases, EncodeBase64Test,
                         testing::Values(Base64Case{"", ""}, Base64Case{"a", "YQ=="},
                                         Base64Case{"ab", "YWI="}, Base64Case{"abc", "YWJj"},
                                         Base64Case{std::string("\xFB\xFF\0", 3), "+/8A"},
                                         Base64Case{"user:pa ss", "dXNlcjpwYSBzcw=="},
                                         // 60 bytes give 80 characters without a line break.
                                         Base64Case{std::string(60, '\0'), std::string(80, 'A')}));

// Here n is 3145732 bytes, so the text is 4 × 1048578 = 4194312 characters. The bytes from 3145722
// onward, which is a multiple of three, encode to the last 16 characters from offset 4194296. Any
// line break would shift that tail and fail the comparison.
TEST(EncodeBase64Test, LongInputHasNoBreaks) {
    std::string bytes(3 * 1024 * 1024 + 4, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    const std::string text = EncodeBase64(bytes);
    EXPECT_EQ(text.size(), 4 * ((bytes.size() + 2) / 3));
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(text.substr(4 * 1024 * 1024 - 8), EncodeBase64(bytes.substr(3 * 1024 * 1024 - 6)));
}

// Encodes the GBK bytes that Utf8ToGbk produces, not the UTF-8 bytes of the literal.
TEST(EncodeBase64Test, GbkBytesOfChineseText) {
    EXPECT_EQ(EncodeBase64(platform::Utf8ToGbk("您好")), "xPq6ww==");
}

}  // namespace
}  // namespace http
