// JsonTree: paths, reading, writing with missing levels created, array operations, and what the
// chart builders rely on.
#include "client/data/json_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using data::JsonTree;

// Parses the text into a fresh tree. A false result from Parse is recorded as a non-fatal failure
// that names the text, so a broken fixture is reported while the test keeps running, and the tree
// is returned either way.
JsonTree TreeOf(const char* text) {
    JsonTree tree;
    EXPECT_TRUE(tree.Parse(text)) << text;
    return tree;
}

// Each case gives Parse's expected result and what ToText prints afterwards. An empty input parses
// to an empty object. Relaxed input (unquoted keys, single quotes, trailing commas, undefined
// members) is accepted and printed as strict JSON, with the undefined member dropped. Null, bare
// words and code are rejected and leave ToText printing "null".
TEST(JsonTreeTest, ParseAndToText) {
    struct Case {
        const char* text;
        bool result;
        const char* toText;
    };
    const std::vector<Case> cases = {
        {"", true, "{}"},
        {"[]", true, "[]"},
        {"{a:1}", true, R"({"a":1})"},
        {"{'b':'x\\'y', c:[1,2,], d:undefined}", true, R"({"b":"x'y","c":[1,2]})"},
        {"null", false, "null"},
        {"abc", false, "null"},
        {"function(){return 1}", false, "null"},
        {"{a:alert(1)}", false, "null"},
        {"'12'", true, "12"},
        {"{\"s\":\"\\u2028\\u00ad\\u4e2d\"}", true, "{\"s\":\"\\u2028\\u00ad中\"}"},
    };
    for (const Case& c : cases) {
        JsonTree tree;
        EXPECT_EQ(tree.Parse(c.text), c.result) << c.text;
        EXPECT_EQ(tree.ToText(), c.toText) << c.text;
    }
    // A default-constructed tree and a cleared one both print "{}", so the empty state is an empty
    // object and not the "null" that a failed Parse leaves.
    JsonTree fresh;
    EXPECT_EQ(fresh.ToText(), "{}");
    JsonTree cleared = TreeOf("[1]");
    cleared.Clear();
    EXPECT_EQ(cleared.ToText(), "{}");
}

// NormalizePath rewrites paths that start with "Json.". Members that need quoting (digits, spaces,
// reserved words) become ['name'], dashes are dropped ("a-b" becomes "ab"), and existing indexes
// stay. A path without that leading segment, such as "my key", comes back unchanged.
TEST(JsonTreeTest, NormalizePathAndQuoting) {
    const std::vector<std::pair<const char*, const char*>> paths = {
        {"Json.my key", "Json['my key']"},
        {"Json.x.0", "Json.x['0']"},
        {"Json.x.final", "Json.x['final']"},
        {"Json.class[1]", "Json['class'][1]"},
        {"Json.a-b.c", "Json.ab.c"},
        {"Json.series[0].data", "Json.series[0].data"},
        {"my key", "my key"},
        {"Json.0.a.0", "Json['0'].a['0']"},
    };
    for (const auto& [path, expected] : paths) EXPECT_EQ(JsonTree::NormalizePath(path), expected) << path;

    // The reserved-word check is case-sensitive: "Class" and "Default" pass, while "instanceof"
    // and "volatile" need quotes. All-digit names and names with punctuation need quotes too, and
    // the empty name does not.
    EXPECT_FALSE(JsonTree::NeedsQuoting("Class"));
    EXPECT_FALSE(JsonTree::NeedsQuoting("Default"));
    EXPECT_FALSE(JsonTree::NeedsQuoting(""));
    EXPECT_TRUE(JsonTree::NeedsQuoting("12"));
    EXPECT_TRUE(JsonTree::NeedsQuoting("a,b"));
    EXPECT_TRUE(JsonTree::NeedsQuoting("instanceof"));
    EXPECT_TRUE(JsonTree::NeedsQuoting("volatile"));
    EXPECT_TRUE(JsonTree::IsAllDigits("0123"));
    EXPECT_FALSE(JsonTree::IsAllDigits("12a"));

    // SplitBracket returns the text before the first "[" and writes the remainder into rest. With
    // no bracket it returns the whole input and leaves rest alone, which is why rest still holds
    // "[0][1]" after the second call.
    std::string rest = "unchanged";
    EXPECT_EQ(JsonTree::SplitBracket("m[0][1]", &rest), "m");
    EXPECT_EQ(rest, "[0][1]");
    EXPECT_EQ(JsonTree::SplitBracket("plain", &rest), "plain");
    EXPECT_EQ(rest, "[0][1]");
    EXPECT_TRUE(JsonTree::HasBracket("a[1]"));
}

TEST(JsonTreeTest, ReadsTheDocument) {
    JsonTree tree = TreeOf(R"({"a":{"b":'x\\y',"n":12,"s":"12","t":true}})");
    // GetJsonText gives the member as quoted, escaped JSON, while GetString gives the bare text
    // with its single backslash.
    EXPECT_EQ(tree.GetJsonText("a.b"), "\"x\\y\"");
    EXPECT_EQ(tree.GetString("a.b"), "x\\y");
    EXPECT_EQ(tree.GetInt("a.n"), 12);
    EXPECT_EQ(tree.GetInt64("a.n"), 12);
    // The numeric getters do not convert: the string "12" and the boolean true both read as 0, and
    // GetBool of a string is false.
    EXPECT_EQ(tree.GetInt("a.s"), 0);
    EXPECT_EQ(tree.GetInt("a.t"), 0);
    EXPECT_TRUE(tree.GetBool("a.t"));
    EXPECT_FALSE(tree.GetBool("a.s"));
    EXPECT_DOUBLE_EQ(tree.GetNumber("a.n"), 12.0);
    EXPECT_FLOAT_EQ(tree.GetFloat("a.n"), 12.0f);
    EXPECT_EQ(tree.GetType("a"), JsonTree::kTypeObject);
    EXPECT_EQ(tree.GetType("a.n"), JsonTree::kTypeNumber);
    EXPECT_EQ(tree.GetType("a.s"), JsonTree::kTypeString);
    // A boolean and a missing member both report kTypeOther, so GetType alone cannot tell a
    // missing member from a present one.
    EXPECT_EQ(tree.GetType("a.t"), JsonTree::kTypeOther);
    EXPECT_EQ(tree.GetType("a.zz"), JsonTree::kTypeOther);
    // GetKeyPathAt builds "parent.key" for the member at that index in document order. It returns
    // "" past the last member (index 4 of 4), and with an empty parent it returns just the key.
    EXPECT_EQ(tree.GetCount("a"), 4);
    EXPECT_EQ(tree.GetKeyPathAt("a", 1), "a.n");
    EXPECT_EQ(tree.GetKeyPathAt("a", 4), "");
    EXPECT_EQ(tree.GetKeyPathAt("", 0), "a");
    // A missing leaf under an existing object reads as null, but a path through a missing level is
    // neither existing nor null.
    EXPECT_FALSE(tree.Exists("a.zz.q"));
    EXPECT_FALSE(tree.IsNull("a.zz.q"));
    EXPECT_TRUE(tree.IsNull("a.zz"));
    EXPECT_TRUE(tree.Exists("a.t"));
    // GetString renders a number as its digits and a missing member as "". GetText returns the
    // JSON form, quotes included.
    EXPECT_EQ(tree.GetString("a.n"), "12");
    EXPECT_EQ(tree.GetString("a.zz"), "");
    EXPECT_EQ(tree.GetText("a.s"), "\"12\"");

    // Keys and values come back in document order, and a boolean value reads as "true". GetValues
    // returns the count and leaves the vector empty for a missing path, so the vector is replaced
    // rather than appended to.
    std::vector<std::string> keys;
    tree.GetKeys("a", keys);
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "n", "s", "t"}));
    std::vector<std::string> values;
    EXPECT_EQ(tree.GetValues("a", values), 4);
    EXPECT_EQ(values, (std::vector<std::string>{"x\\y", "12", "12", "true"}));
    EXPECT_EQ(tree.GetValues("a.zz", values), 0);
    EXPECT_TRUE(values.empty());

    // With an array at the root, paths start with an index. A stored null reads as "null" through
    // GetString, unlike a missing member's "".
    JsonTree root = TreeOf(R"([[1,2],{"k":null}])");
    EXPECT_EQ(root.GetJsonText("[0]"), "[1,2]");
    EXPECT_EQ(root.GetString("[1].k"), "null");
    EXPECT_EQ(root.GetCount("[0]"), 0);  // the member form cannot start with "["
    // The empty path addresses the root itself, here an array of two elements.
    EXPECT_EQ(root.GetCount(""), 2);
}

TEST(JsonTreeTest, WritesCreateMissingLevels) {
    struct Case {
        const char* name;
        void (*write)(JsonTree&);
        const char* expected;
    };
    // Each case writes into an empty tree and checks the whole document. Several behaviours are
    // fixed here. Missing objects and arrays along the path are created, so "series[0]" makes a
    // one-element array. SetArrayItem pads the skipped slots with null. A "{jscode}" marker stays
    // an ordinary string. A path with characters that cannot form a member chain (";") writes
    // nothing.
    const std::vector<Case> cases = {
        {"text", [](JsonTree& t) { t.SetText("title.text", "BTC"); }, R"({"title":{"text":"BTC"}})"},
        {"text and number",
         [](JsonTree& t) {
             t.SetText("title.text", "BTC");
             t.SetNumber("title.textStyle.fontSize", 14);
         },
         R"({"title":{"text":"BTC","textStyle":{"fontSize":14}}})"},
        {"indexed level",
         [](JsonTree& t) {
             // The number goes in SetValue's fourth position, and the optional text arguments are
             // left empty.
             t.SetValue("series[0].lineStyle.normal.opacity", std::nullopt, std::nullopt, 0.5);
         },
         R"({"series":[{"lineStyle":{"normal":{"opacity":0.5}}}]})"},
        {"booleans",
         [](JsonTree& t) {
             t.SetBool("legend.show", false);
             // A boolean goes in SetValue's fifth position.
             t.SetValue("yAxis.scale", std::nullopt, std::nullopt, std::nullopt, true);
         },
         R"({"legend":{"show":false},"yAxis":{"scale":true}})"},
        {"null", [](JsonTree& t) { t.SetNull("a.b"); }, R"({"a":{"b":null}})"},
        {"raw array", [](JsonTree& t) { t.SetRaw("xAxis.data", "[1,2,3]"); },
         R"({"xAxis":{"data":[1,2,3]}})"},
        {"raw that is no data", [](JsonTree& t) { t.SetRaw("f", "function(p){return p}"); }, "{}"},
        {"jscode", [](JsonTree& t) { t.SetText("a", "{jscode}"); }, R"({"a":"{jscode}"})"},
        {"int and int64",
         [](JsonTree& t) {
             t.SetInt("i", -7);
             // 1528337700000 does not fit in 32 bits, and SetInt64 stores it exactly.
             t.SetInt64("j", 1528337700000);
         },
         R"({"i":-7,"j":1528337700000})"},
        {"array item", [](JsonTree& t) { t.SetArrayItem("list", 1, "v", 9); }, R"({"list":[null,"v"]})"},
        {"quoted member", [](JsonTree& t) { t.SetText("a.my key", "x"); }, R"({"a":{"my key":"x"}})"},
        {"existing level kept",
         [](JsonTree& t) {
             t.SetText("a", "text");
             // Because "a" already holds a string, the nested write is discarded rather than
             // turning "a" into an object.
             t.SetText("a.b", "lost");
         },
         R"({"a":"text"})"},
        {"raw tree text",
         [](JsonTree& t) {
             JsonTree candles;
             candles.Parse("[]");
             candles.Push("", "[1,2]");
             // Text given as SetValue's second argument is embedded as JSON, so the other tree's
             // array becomes nested data rather than a quoted string.
             t.SetValue("series[0].data", candles.ToText());
         },
         R"({"series":[{"data":[[1,2]]}]})"},
        {"no option", [](JsonTree& t) { t.SetValue("a"); }, "{}"},
        {"null marker",
         [](JsonTree& t) {
             // With only the seventh argument given, as false, the member is written as null. With
             // no arguments at all ("no option") nothing is written.
             t.SetValue("a", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false);
         },
         R"({"a":null})"},
        {"path that is no member chain", [](JsonTree& t) { t.SetText("a;b", "x"); }, "{}"},
    };
    // Every case starts from a new tree, so no write carries into the next case.
    for (const Case& c : cases) {
        JsonTree tree;
        c.write(tree);
        EXPECT_EQ(tree.ToText(), c.expected) << c.name;
    }
}

// SetText keeps quotes, backslashes and pattern characters exactly. Line breaks are stored as
// two-character escape sequences: CRLF collapses to one "\n" escape, and a lone LF or CR becomes
// "\n" or "\r".
TEST(JsonTreeTest, TextValuesAreStoredAsGiven) {
    JsonTree tree;
    const std::string awkward = "it's a \\ and $ (x) [y]?";
    tree.SetText("a", awkward);
    EXPECT_EQ(tree.GetString("a"), awkward);
    tree.SetText("crlf", "one\r\ntwo");
    EXPECT_EQ(tree.GetString("crlf"), "one\\ntwo");
    // A lone line break is kept, not dropped.
    tree.SetText("lf", "one\ntwo");
    tree.SetText("cr", "one\rtwo");
    EXPECT_EQ(tree.GetString("lf"), "one\\ntwo");
    EXPECT_EQ(tree.GetString("cr"), "one\\rtwo");
    EXPECT_EQ(tree.GetString("missing"), "");

    // EscapeForQuote changes its argument in place and returns the same text. Tracing "a\b.c'"
    // plus CRLF: the backslash is doubled, the dot and the quote each get a backslash, and CRLF
    // becomes one "\n" escape.
    std::string escaped = "a\\b.c'\r\n";
    EXPECT_EQ(JsonTree::EscapeForQuote(escaped), "a\\\\b\\.c\\'\\n");
    EXPECT_EQ(escaped, "a\\\\b\\.c\\'\\n");
    // The input holds x, three backslashes and y, and the result holds x, two backslashes and y.
    std::string doubled = "x\\\\\\y";
    EXPECT_EQ(JsonTree::UnescapeBackslashes(doubled), "x\\\\y");
}

TEST(JsonTreeTest, PushAndLength) {
    JsonTree options;
    // Push creates the array on first use and returns the new length.
    EXPECT_EQ(options.Push("series", "{}"), 1);
    EXPECT_EQ(options.ToText(), R"({"series":[{}]})");
    EXPECT_EQ(options.Push("series", "{}"), 2);
    EXPECT_EQ(options.GetLength("series"), 2);
    // The index is derived from GetLength minus one, so the write lands on series[1], the element
    // just pushed.
    options.SetText("series[" + std::to_string(options.GetLength("series") - 1) + "].type", "line");
    EXPECT_EQ(options.GetString("series[1].type"), "line");
    EXPECT_EQ(options.Push("dataZoom", "{}"), 1);
    // The third argument is a comma-separated list whose fields are each pushed as strings.
    EXPECT_EQ(options.Push("x", std::nullopt, "a,b"), 2);
    EXPECT_EQ(options.GetJsonText("x"), R"(["a","b"])");
    // The fifth argument is a comma-separated list of booleans; its four fields yield three stored
    // values, and the call returns 3.
    EXPECT_EQ(options.Push("y", std::nullopt, std::nullopt, std::nullopt, "1,假,maybe,true"), 3);
    EXPECT_EQ(options.GetJsonText("y"), "[true,false,true]");
    // A push with nothing to push returns 0, not the current length of 2.
    EXPECT_EQ(options.Push("series"), 0);
    EXPECT_EQ(options.GetLength("missing"), 0);
    // GetLength is 0 for a missing member and for the empty path, the character count for a string
    // (3 for "abc"), and 0 for an object.
    EXPECT_EQ(options.GetLength(""), 0);
    options.SetText("word", "abc");
    EXPECT_EQ(options.GetLength("word"), 3);
    options.SetRaw("obj", "{\"k\":1}");
    EXPECT_EQ(options.GetLength("obj"), 0);

    // A short member is not replaced by an array: the push fails and the value stays.
    options.SetNumber("n", 5);
    EXPECT_EQ(options.Push("n", "1"), 0);
    EXPECT_EQ(options.GetJsonText("n"), "5");
    // Even an empty string member is not replaced by a new array.
    options.SetText("empty", "");
    EXPECT_EQ(options.Push("empty", "1"), 0);
    EXPECT_EQ(options.GetJsonText("empty"), "\"\"");

    JsonTree candles;
    ASSERT_TRUE(candles.Parse("[]"));
    // An empty path pushes onto the root array, and each pushed text is stored as JSON.
    EXPECT_EQ(candles.Push("", "[1,2]"), 1);
    EXPECT_EQ(candles.Push("", "[\"2018-06-07\",6500.1,6505.5]"), 2);
    EXPECT_EQ(candles.ToText(), R"([[1,2],["2018-06-07",6500.1,6505.5]])");

    // The chart page puts its formatter where the quoted "{jscode}" stands.
    JsonTree chart;
    chart.SetText("tooltip.formatter", "{jscode}");
    chart.SetValue("series[0].data", candles.ToText());
    EXPECT_EQ(
        chart.ToText(),
        R"({"tooltip":{"formatter":"{jscode}"},"series":[{"data":[[1,2],["2018-06-07",6500.1,6505.5]]}]})");
}

// Every case runs on a fresh {"list":[1,2,3]} and checks both the returned text and the document.
// Shift and Pop return the removed element. Splice returns the removed elements as a JSON array,
// with one removed when no count is given. Remove and Unshift return the new length. SpliceRemove
// with count 0 still removes one element here. Unshift with nothing returns the current length,
// unlike Push.
TEST(JsonTreeTest, ArrayOperations) {
    struct Case {
        const char* name;
        std::string (*run)(JsonTree&);
        const char* result;
        const char* document;
    };
    const std::vector<Case> cases = {
        {"shift", [](JsonTree& t) { return t.Shift("list"); }, "1", R"({"list":[2,3]})"},
        {"pop", [](JsonTree& t) { return t.Pop("list"); }, "3", R"({"list":[1,2]})"},
        {"splice", [](JsonTree& t) { return t.Splice("list", 0); }, "[1]", R"({"list":[2,3]})"},
        {"splice two", [](JsonTree& t) { return t.Splice("list", 1, 2); }, "[2,3]", R"({"list":[1]})"},
        {"remove element", [](JsonTree& t) { return std::to_string(t.Remove("list[1]")); }, "2",
         R"({"list":[1,3]})"},
        {"splice remove count 0", [](JsonTree& t) { return std::to_string(t.SpliceRemove("list", 0, 0)); },
         "2", R"({"list":[2,3]})"},
        {"unshift", [](JsonTree& t) { return std::to_string(t.Unshift("list", "0")); }, "4",
         R"({"list":[0,1,2,3]})"},
        {"unshift nothing", [](JsonTree& t) { return std::to_string(t.Unshift("list")); }, "3",
         R"({"list":[1,2,3]})"},
        {"shift of no array", [](JsonTree& t) { return t.Shift("missing"); }, "", R"({"list":[1,2,3]})"},
    };
    for (const Case& c : cases) {
        JsonTree tree = TreeOf(R"({"list":[1,2,3]})");
        EXPECT_EQ(c.run(tree), c.result) << c.name;
        EXPECT_EQ(tree.ToText(), c.document) << c.name;
    }

    // Removing an object member returns -1 yet still removes it. DeleteProperty through a missing
    // level returns 0.
    JsonTree members = TreeOf(R"({"a":{"b":1,"c":2}})");
    EXPECT_EQ(members.Remove("a.b"), -1);
    EXPECT_EQ(members.ToText(), R"({"a":{"c":2}})");
    EXPECT_EQ(members.DeleteProperty("zz.q"), 0);
}

// Copy shares the document, so writes through the copy and through the original both land in one
// document.
TEST(JsonTreeTest, CopiesShareTheDocument) {
    JsonTree tree;
    JsonTree copy = tree.Copy();
    copy.SetText("a", "1");
    tree.SetNumber("b", 2);
    EXPECT_EQ(tree.ToText(), R"({"a":"1","b":2})");
    EXPECT_EQ(copy.ToText(), tree.ToText());
}

TEST(JsonTreeTest, PrettyTextIsLaidOutByTheFormatter) {
    JsonTree tree = TreeOf(R"({"a":{"b":1},"c":2})");
    // The pretty form starts with CRLF and puts a nested object's opening brace on its own
    // tab-indented line. The next member follows the closing brace on the same line.
    EXPECT_EQ(tree.ToText(true), "\r\n{\r\n\t\"a\":\r\n\t{\r\n\t\t\"b\":1\r\n\t},\"c\":2\r\n}");
}

TEST(JsonTreeTest, UnescapeAndTextHelpers) {
    EXPECT_EQ(JsonTree::Unescape("\\u4e2d"), "中");
    EXPECT_EQ(JsonTree::Unescape("%u4e2d%41"), "中A");
    // CRLF passes through, but a lone leading CR is dropped. A text with a lone LF still has its
    // "%u" escape decoded.
    EXPECT_EQ(JsonTree::Unescape("a'b\r\nc"), "a'b\r\nc");
    EXPECT_EQ(JsonTree::Unescape("\rx"), "x");
    EXPECT_EQ(JsonTree::Unescape("lone\nbreak %u4e2d"), "lone\nbreak 中");  // the fallback decoder
    // Malformed sequences stay as written: "%zz" is not hexadecimal and "%4" is cut short.
    EXPECT_EQ(JsonTree::PercentDecode("%zz%4"), "%zz%4");

    JsonTree tree;
    // The second argument makes Parse decode escapes inside string values, so "%u4e2d" reads back
    // decoded.
    EXPECT_TRUE(tree.Parse("{\"t\":\"%u4e2d\"}", true));
    EXPECT_EQ(tree.GetString("t"), "中");
}

TEST(JsonTreeTest, ConvertRadix) {
    struct Case {
        const char* digits;
        int from;
        int to;
        const char* expected;
    };
    // Results are upper case. Digits invalid in the source base ("9" in octal) and bases outside 2
    // to 36 give "". Empty input gives "0", and fullwidth digits are accepted. 4294967296 is 2^32,
    // which shows that values above 32 bits convert.
    const std::vector<Case> cases = {
        {"ff", 16, 10, "255"}, {"255", 10, 16, "FF"},       {"19", 8, 10, ""},
        {"1", 1, 10, ""},      {"1", 10, 37, ""},           {"", 10, 2, "0"},
        {"zz", 36, 36, "ZZ"},  {"ｆｆ", 16, 2, "11111111"}, {"4294967296", 10, 16, "100000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonTree::ConvertRadix(c.digits, c.from, c.to), c.expected) << c.digits;
    }
}

}  // namespace
