/*
 * Checks RegexMatcher. Execute compiles a pattern and runs it over a subject with case, multiline,
 * global and quote-marker flags, storing the pattern, the subject and every match; the getters
 * then read those matches back. Match and group indices start at 1, while reported positions are
 * zero-based byte offsets into the GBK subject. Replace rewrites the subject stored by the last
 * run, and a failed run leaves every reader empty.
 */
#include "client/http/regex_matcher.h"

#include <gtest/gtest.h>

namespace http {
namespace {

// executes is what Execute must return, false here only for a pattern that does not compile;
// matches lists each whole-match text in order.
struct MatchCase {
    const char* name;
    const char* pattern;
    std::string subject;
    bool caseSensitive;
    bool multiline;
    bool global;
    bool quoteMarker;
    bool executes;
    std::vector<std::string> matches;
};

class RegexMatcherCaseTest : public testing::TestWithParam<MatchCase> {};

TEST_P(RegexMatcherCaseTest, FindsTheMatches) {
    const MatchCase& c = GetParam();
    RegexMatcher matcher;
    EXPECT_EQ(matcher.Execute(c.pattern, c.subject, c.caseSensitive, c.multiline, c.global, c.quoteMarker),
              c.executes);
    // The count must equal the expected list exactly, so an extra empty match would fail here too.
    ASSERT_EQ(matcher.GetMatchCount(), static_cast<int>(c.matches.size()));
    for (size_t i = 0; i < c.matches.size(); ++i) {
        EXPECT_EQ(matcher.GetMatchText(static_cast<int>(i) + 1), c.matches[i]) << "match " << i + 1;
    }
    // Reading one past the last match returns an empty string rather than failing, which also
    // covers the cases with no match at all.
    EXPECT_EQ(matcher.GetMatchText(static_cast<int>(c.matches.size()) + 1), "");
}

// name, pattern, subject, caseSensitive, multiline, global, quoteMarker, executes, matches
INSTANTIATE_TEST_SUITE_P(
    Cases, RegexMatcherCaseTest,
    testing::Values(
        MatchCase{"TwoMatches", "a(b)", "xabyab", false, true, true, false, true, {"ab", "ab"}},
        MatchCase{"NoMatchStillExecutes", "a(b)", "xyz", false, true, true, false, true, {}},
        MatchCase{"UnbalancedPattern", "a(b", "ab", false, true, true, false, false, {}},
        MatchCase{"CaseIgnoredByDefault", "ab", "AB", false, true, true, false, true, {"AB"}},
        MatchCase{"CaseSensitive", "ab", "AB", true, true, true, false, true, {}},
        MatchCase{"QuoteMarker", "x#引号y", "x\"y x#引号y", false, true, true, true, true, {"x\"y"}},
        MatchCase{"QuoteMarkerOff", "x#引号y", "x\"y x#引号y", false, true, true, false, true, {"x#引号y"}},
        MatchCase{"NotGlobal", "a", "aaa", false, true, false, false, true, {"a"}},
        MatchCase{"MultilineCaret", "^b", "a\r\nb", false, true, true, false, true, {"b"}},
        MatchCase{"NoMultilineCaret", "^b", "a\r\nb", false, false, true, false, true, {}},
        MatchCase{"DotStopsAtLineBreak", "a.b", "a\nb", false, true, true, false, true, {}},
        MatchCase{"DotStopsAtCarriageReturn", "a.b", "a\rb", false, true, true, false, true, {}},
        // "$" without multiline is the very end only, not before a final line break.
        MatchCase{"DollarAtEndOnly", "b$", "ab\n", false, false, true, false, true, {}},
        MatchCase{"DollarMultiline", "b$", "ab\n", false, true, true, false, true, {"b"}},
        // \w is ASCII: Chinese characters are not word characters.
        MatchCase{"AsciiWordClass", "\\w+", "ab中文cd", false, true, true, false, true, {"ab", "cd"}},
        // An empty match moves on one code unit: "" at 0, "aa" at 1, "" at 3.
        MatchCase{"EmptyMatchAdvances", "a*", "baa", false, true, true, false, true, {"", "aa", ""}},
        MatchCase{"LazyEmptyMatches", "a*?", "aa", false, true, true, false, true, {"", "", ""}},
        // A GBK trail byte that looks like "|" (0x7C) or "\" (0x5C) is never matched: matching
        // runs on UTF-16. 亅 is 0x81 0x7C and 乗 is 0x81 0x5C in GBK.
        MatchCase{"GbkTrailBytes", "\\|", "亅|乗", false, true, true, false, true, {"|"}},
        MatchCase{"GbkTrailBackslash", "\\\\", "乗", false, true, true, false, true, {}},
        MatchCase{"JavaScriptEscapes", "\\u4e2d\\x41", "中A", false, true, true, false, true, {"中A"}},
        MatchCase{"EmptyClass", "[^]", "\n", false, true, true, false, true, {"\n"}}),
    [](const testing::TestParamInfo<MatchCase>& info) { return std::string(info.param.name); });

// Default flags find both "ab", so the default run is global. In "xabyab" match 2 starts at byte 4
// and its group at byte 5, counting from 0.
TEST(RegexMatcherTest, GroupsAndPositionsAreOneBased) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.Execute("a(b)", "xabyab"));
    int position = -1;
    EXPECT_EQ(matcher.GetMatchText(2, &position), "ab");
    EXPECT_EQ(position, 4);
    EXPECT_EQ(matcher.GetSubMatch(2, 1, &position), "b");
    EXPECT_EQ(position, 5);
    EXPECT_EQ(matcher.GetSubMatch(1, 1), "b");
    // Group 2 does not exist in this pattern, so the text is empty and the position is set to -2,
    // the same value a group that took no part gets.
    EXPECT_EQ(matcher.GetSubMatch(1, 2, &position), "");
    EXPECT_EQ(position, -2);
    // Group 0 is not the whole match and reads empty, as does match 3 of only two.
    EXPECT_EQ(matcher.GetSubMatch(1, 0), "");
    EXPECT_EQ(matcher.GetSubMatch(3, 1), "");
    EXPECT_EQ(matcher.GetSubMatchCount(), 1);
}

TEST(RegexMatcherTest, PositionsCountGbkBytes) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.Execute("(b)c", "中文abc"));
    int position = -1;
    EXPECT_EQ(matcher.GetMatchText(1, &position), "bc");
    EXPECT_EQ(position, 5);  // 中 and 文 take two bytes each, then "a"
    EXPECT_EQ(matcher.GetSubMatch(1, 1, &position), "b");
    EXPECT_EQ(position, 5);
    // The "|" after 亅 (GBK 0x81 0x7C) is the byte at offset 2, not the trail byte at 1.
    ASSERT_TRUE(matcher.Execute("\\|", "亅|"));
    EXPECT_EQ(matcher.GetMatchText(1, &position), "|");
    EXPECT_EQ(position, 2);
    // The group's own start, also where its text occurs earlier in the match.
    ASSERT_TRUE(matcher.Execute("(a)b(a)", "中aba"));
    EXPECT_EQ(matcher.GetSubMatch(1, 2, &position), "a");
    EXPECT_EQ(position, 4);
}

TEST(RegexMatcherTest, UnsetGroupReadsEmpty) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.Execute("(x)|(y)", "y"));
    int position = 0;
    EXPECT_EQ(matcher.GetSubMatch(1, 1, &position), "");
    EXPECT_EQ(position, -2);
    EXPECT_EQ(matcher.GetSubMatch(1, 2), "y");
    EXPECT_EQ(matcher.GetSubMatchCount(), 2);
}

// Before any run the pattern is empty; a failed compile still stores the pattern but leaves zero
// matches and zero groups.
TEST(RegexMatcherTest, FailedRunReadsEmpty) {
    RegexMatcher matcher;
    EXPECT_EQ(matcher.GetPattern(), "");
    EXPECT_FALSE(matcher.Execute("a(b", "ab"));
    EXPECT_EQ(matcher.GetPattern(), "a(b");
    EXPECT_EQ(matcher.GetMatchCount(), 0);
    EXPECT_EQ(matcher.GetMatchText(1), "");
    EXPECT_EQ(matcher.GetSubMatchCount(), 0);
    // With no matches Replace returns an empty string, not the unchanged subject.
    EXPECT_EQ(matcher.Replace("z"), "");
    matcher.Noop();
}

// The default case-insensitive run lets "<meta" match "<META"; the lazy .+? stops at the first
// "charset=", and [^\w]? skips one optional quote before the captured name.
TEST(RegexMatcherTest, CharsetOfAnHtmlPage) {
    RegexMatcher matcher;
    ASSERT_TRUE(
        matcher.Execute("<meta.+?charset=[^\\w]?([-\\w]+)",
                        "<html><META http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"));
    EXPECT_EQ(matcher.GetSubMatchCount(), 1);
    EXPECT_EQ(matcher.GetSubMatch(1, 1), "utf-8");
    ASSERT_TRUE(matcher.Execute("<meta.+?charset=[^\\w]?([-\\w]+)", "<meta charset=\"GB2312\" />"));
    EXPECT_EQ(matcher.GetSubMatch(1, 1), "GB2312");
}

// Multiline off, quoteMarker on. Each match consumes its row's closing "|", so the next search
// starts at the "\n" and the second match begins at the next row's leading "|", giving exactly two
// matches of four groups.
TEST(RegexMatcherTest, OkexSymbolTable) {
    RegexMatcher matcher;
    const std::string table = "|10|x_y|0.001|0.01|\n|11|btc_usdt|0.0001|0.1|\n";
    ASSERT_TRUE(matcher.Execute("\\|([\\s\\S]*?)\\|([\\s\\S]*?)\\|([\\s\\S]*?)\\|([\\s\\S]*?)\\|", table,
                                false, false, true, true));
    ASSERT_EQ(matcher.GetMatchCount(), 2);
    EXPECT_EQ(matcher.GetSubMatch(1, 1), "10");
    EXPECT_EQ(matcher.GetSubMatch(1, 2), "x_y");
    EXPECT_EQ(matcher.GetSubMatch(1, 3), "0.001");
    EXPECT_EQ(matcher.GetSubMatch(1, 4), "0.01");
    EXPECT_EQ(matcher.GetSubMatch(2, 2), "btc_usdt");
}

// For "a1b23c" the matches are "1" and "23"; in the first, $2 took no part and becomes empty,
// giving "[1]".
TEST(RegexMatcherTest, ReplaceUsesTheStoredSubject) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.Execute("(\\d)(\\d)?", "a1b23c"));
    EXPECT_EQ(matcher.Replace("[$2$1]"), "a[1]b[32]c");
    // $& is the whole match, $$ a literal dollar sign, and $3, a group the pattern lacks, stays as
    // written.
    EXPECT_EQ(matcher.Replace("<$&|$$|$3>"), "a<1|$|$3>b<23|$|$3>c");
    EXPECT_EQ(matcher.Replace(), "abc");
    // $` is the whole subject before the match, not the text since the previous match: "a" before
    // "1", and "a1b" before "23".
    EXPECT_EQ(matcher.Replace("$`"), "aaba1bc");
    // A non-global run matches only the first "o", so only that one is replaced.
    ASSERT_TRUE(matcher.Execute("o", "foo", false, true, false));
    EXPECT_EQ(matcher.Replace("0"), "f0o");
}

// A copy keeps its own pattern and matches after the original runs again: the original now holds
// three matches of "z" while the copy still reads "bb".
TEST(RegexMatcherTest, CopySharesMatchesAndKeepsItsSubject) {
    RegexMatcher original;
    ASSERT_TRUE(original.Execute("(b+)", "abbc"));
    RegexMatcher copy(original);
    ASSERT_TRUE(original.Execute("z", "zzz"));
    EXPECT_EQ(copy.GetMatchCount(), 1);
    EXPECT_EQ(copy.GetSubMatch(1, 1), "bb");
    EXPECT_EQ(copy.GetPattern(), "(b+)");
    EXPECT_EQ(original.GetMatchCount(), 3);
}

}  // namespace
}  // namespace http
