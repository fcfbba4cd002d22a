// ScriptHost: the operation table, the error text, the formatter and the unpacker.
#include "client/data/script_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using data::ScriptHost;

TEST(ScriptHostTest, PropertiesReadBackAsSet) {
    // Language(name) stores and returns the new setting, and under VBScript Eval yields "". Unlike
    // the engine's default, Timeout starts at -1, and each setter returns the stored value.
    ScriptHost host;
    EXPECT_EQ(host.Language(), "JScript");
    EXPECT_EQ(host.Language("JavaScript"), "VBScript");  // only the exact "JScript" selects JScript
    EXPECT_EQ(host.Language(), "VBScript");
    EXPECT_EQ(host.Eval("1+2"), "");
    EXPECT_EQ(host.Language("JScript"), "JScript");
    EXPECT_EQ(host.Eval("1+2"), "3");

    EXPECT_EQ(host.Timeout(), -1);
    EXPECT_EQ(host.Timeout(5000), 5000);
    EXPECT_EQ(host.State(), 0);
    EXPECT_EQ(host.State(1), 1);
    EXPECT_EQ(host.State(), 1);
}

TEST(ScriptHostTest, RunsCode) {
    ScriptHost host;
    // AddCode and ExecuteStatement return 0 on success.
    EXPECT_EQ(
        host.AddCode(
            "function five(a, b, c, d, e) { return [a, b, c, d, e].join('|') + '#' + arguments.length; }"
            "function typed(a, b, c, d, e) { return typeof b + typeof c + (b + c) + a + d + e; }"),
        0);
    // Run passes its arguments as strings and fills the missing ones with empty strings, so the
    // function always sees five arguments.
    EXPECT_EQ(host.Run("five", "x"), "x||||#5");
    EXPECT_EQ(host.Run("five", "1", "2", "3", "4", "5"), "1|2|3|4|5#5");
    // RunTyped passes numbers as numbers, so typeof gives "number" and b + c adds to 5.
    EXPECT_EQ(host.RunTyped("typed", "a", 2, 3, "d", "e"), "numbernumber5ade");
    EXPECT_EQ(host.ExecuteStatement("var later = 7;"), 0);
    EXPECT_EQ(host.Eval("later"), "7");
    // An unknown function gives "".
    EXPECT_EQ(host.Run("missing"), "");

    // Copy shares the engine: code added through the copy is visible to the original, and Reset
    // through the original clears the copy too.
    ScriptHost copy = host.Copy();
    copy.AddCode("var shared = 'yes';");
    EXPECT_EQ(host.Eval("shared"), "yes");
    EXPECT_EQ(host.Reset(), 0);
    EXPECT_EQ(copy.Eval("later"), "");
}

TEST(ScriptHostTest, ErrorText) {
    ScriptHost host;
    // GetErrorText formats Error() as bracketed fields: line, column (0 here), number as signed
    // decimal, source, description and failing statement.
    EXPECT_EQ(host.Eval("var a = 1;\n1 +"), "");
    const std::string text = host.GetErrorText();
    EXPECT_EQ(
        text.rfind(
            "【第2 行，第0列 错误】【代码：-2146827286】【源：Microsoft JScript compilation error】【描述：",
            0),
        0u)
        << text;
    EXPECT_NE(text.find("】【语句：1 +】"), std::string::npos) << text;

    // Once the engine is destroyed, the error text holds zeros and empty fields, Eval returns "",
    // and Language is empty.
    host.DestroyEngine();
    EXPECT_EQ(host.GetErrorText(), "【第0 行，第0列 错误】【代码：0】【源：】【描述：】【语句：】");
    EXPECT_EQ(host.Eval("1+2"), "");
    EXPECT_EQ(host.Language(), "");
}

TEST(ScriptHostTest, UnpackScript) {
    // UnpackScript evaluates what is inside the outer eval(...) and returns the result as text. A
    // looping argument gives "" instead of hanging.
    EXPECT_EQ(ScriptHost::UnpackScript("eval(1+2)"), "3");
    const char* packed =
        R"(eval(function(p,a,c,k,e,d){e=function(c){return c};if(!''.replace(/^/,String)){while(c--){d[c]=k[c]||c}k=[function(e){return d[e]}];e=function(){return'\\w+'};c=1};while(c--){if(k[c]){p=p.replace(new RegExp('\\b'+e(c)+'\\b','g'),k[c])}}return p}('0 1=2;',3,3,'var|x|5'.split('|'),0,{})))";
    EXPECT_EQ(ScriptHost::UnpackScript(packed), "var x=5;");
    EXPECT_EQ(ScriptHost::UnpackScript("eval(while(1){})"), "");
}

TEST(ScriptHostTest, FormatScript) {
    struct Case {
        const char* code;
        int type;
        int style;
        const char* expected;
    };
    // Type 0 with style 1 starts with CRLF and puts each brace on its own tab-indented line, while
    // style 0 omits the leading break and style 2 breaks only before a closing brace. Type 1 stays
    // on one line, drops comments and adds ";" after closing braces, while type 0 keeps comments.
    // Quoted text and the spacing of "a in b" are kept.
    const std::vector<Case> cases = {
        {R"({"a":1})", 0, 1, "\r\n{\r\n\t\"a\":1\r\n}"},
        {R"({"a":{"b":1,"c":[1,2]},"d":"{x;}"})", 0, 1,
         "\r\n{\r\n\t\"a\":\r\n\t{\r\n\t\t\"b\":1,\"c\":[1,2]\r\n\t},\"d\":\"{x;}\"\r\n}"},
        {"{a:1}", 0, 0, "{\r\n\ta:1\r\n}"},
        {"{a:1}", 0, 2, "{a:1\r\n}"},
        {"function f(){/*c*/var a=1; return a;}", 1, 1, "function f(){var a=1;return a;};"},
        {"if(x){y=1;}else{y=2;}", 1, 1, "if(x){y=1;};else {y=2;};"},
        {"for(i=0;i<n;i++){s+=i;}", 0, 0, "for(i=0;i<n;i++){\r\n\ts+=i;\r\n\t\r\n}"},
        {"var s='a b\\'c';", 1, 1, "var s='a b\\'c';"},
        {"a in b", 1, 1, "a in b"},
        {"x/*keep*/y", 0, 1, "x/*keep*/y"},
        {"'中文 空格'", 1, 1, "'中文 空格'"},
        {"中　文", 0, 1, "中　文"},  // the ideographic space is a token of its own, kept
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScriptHost::FormatScript(c.code, c.type, c.style), c.expected) << c.code;
    }
    // The default type and style give the same layout as type 0 with style 1.
    EXPECT_EQ(ScriptHost::FormatScript(R"({"a":1})"), "\r\n{\r\n\t\"a\":1\r\n}");
}

TEST(ScriptHostTest, FormatScriptIndentsDeepNestingNoFurtherThanItsBound) {
    // Each level opens on a line of its own, indented by its depth up to the bound.
    const int deep = ScriptHost::kMaxIndent + 4;
    const std::string nested = std::string(deep, '{') + std::string(deep, '}');
    const std::string laid_out = ScriptHost::FormatScript(nested, 0, 0);
    size_t widest = 0;
    // Measures the leading tabs of every line and keeps the widest.
    for (size_t start = 0; start < laid_out.size();) {
        const size_t end = std::min(laid_out.find("\r\n", start), laid_out.size());
        widest = std::max(widest, laid_out.find_first_not_of('\t', start) - start);
        start = end + 2;
    }
    // The widest indentation equals kMaxIndent, so deeper levels reuse the bound.
    EXPECT_EQ(widest, static_cast<size_t>(ScriptHost::kMaxIndent));

    // A hostile nesting (300,000 levels, 600 KB) gives an output linear in its input.
    const std::string hostile =
        std::string(300000, '[') + std::string(300000, '{') + std::string(300000, '}');
    // Added line breaks make the output longer than the input. The capped indentation keeps it
    // under input size times (kMaxIndent + 4), and the 300,000 leading brackets come through
    // unchanged.
    const std::string out = ScriptHost::FormatScript(hostile, 0, 1);
    EXPECT_GT(out.size(), hostile.size());
    EXPECT_LT(out.size(), hostile.size() * (ScriptHost::kMaxIndent + 4));
    EXPECT_EQ(out.substr(0, 300000), std::string(300000, '['));
}

}  // namespace
