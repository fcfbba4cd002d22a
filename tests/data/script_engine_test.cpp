// platform::ScriptEngine: the script control's members, its conversions, and hostile scripts.
#include "platform/script_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::ScriptEngine;
using platform::ScriptValue;

// Each case converts one Eval result three ways, and nullopt means that conversion fails. Null
// fails all three. true becomes -1 as a number. A non-numeric string has no number. An array
// flattens with commas, and its null element adds nothing. An object has text but neither a number
// nor a boolean.
TEST(ScriptEngineTest, EvalConvertsAsTheControlDoes) {
    struct Case {
        const char* code;
        std::optional<std::string> text;
        std::optional<double> number;
        std::optional<bool> boolean;
    };
    const std::vector<Case> cases = {
        {"1+2", "3", 3.0, true},
        {"var x = 5; x * 2;", "10", 10.0, true},
        {"undefined", "", 0.0, false},
        {"null", std::nullopt, std::nullopt, std::nullopt},
        {"true", "true", -1.0, true},
        {"false", "false", 0.0, false},
        {"'12.5'", "12.5", 12.5, true},
        {"'abc'", "abc", std::nullopt, true},
        {"''", "", std::nullopt, false},
        {"0.1 + 0.2", "0.3", 0.30000000000000004, true},
        {"[1, [2, 3], null]", "1,2,3,", std::nullopt, std::nullopt},
        {"({a: 1})", "[object Object]", std::nullopt, std::nullopt},
        {"'中文😀'", "中文😀", std::nullopt, true},
        {"'中文😀'.length", "4", 4.0, true},
        {"'\\ud83d\\ude00'", "😀", std::nullopt, true},
    };
    ScriptEngine engine;
    for (const Case& c : cases) {
        const auto value = engine.Eval(c.code);
        ASSERT_TRUE(value.has_value()) << c.code;
        EXPECT_EQ(ScriptEngine::ToText(*value), c.text) << c.code;
        EXPECT_EQ(ScriptEngine::ToNumber(*value), c.number) << c.code;
        EXPECT_EQ(ScriptEngine::ToBoolean(*value), c.boolean) << c.code;
    }
    // The typed wrappers turn null into "" and true into -1, and a failed evaluation into false.
    EXPECT_EQ(engine.EvalText("null"), "");
    EXPECT_EQ(engine.EvalNumber("true"), -1.0);
    EXPECT_FALSE(engine.EvalBoolean("syntax error here"));
}

TEST(ScriptEngineTest, CodeStaysDefinedUntilReset) {
    ScriptEngine engine;
    // Functions and variables added by AddCode, and changes made by ExecuteStatement, persist
    // across calls until Reset.
    ASSERT_TRUE(engine.AddCode("function join(a, b, c) { return a + '|' + b + '|' + c; } var counter = 1;"));
    ASSERT_TRUE(engine.ExecuteStatement("counter = counter + 1;"));
    EXPECT_EQ(engine.EvalText("counter"), "2");
    // Run passes strings and numbers as they are, and an empty string stays empty in the joined
    // result. Run fails both for an unknown name and for a name bound to a non-function.
    const auto joined = engine.Run("join", {std::string("t"), 2.0, std::string()});
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(joined->text, "t|2|");
    EXPECT_FALSE(engine.Run("missing", {}).has_value());
    EXPECT_FALSE(engine.Run("counter", {}).has_value());

    // Reset drops every global and returns State to 0.
    engine.Reset();
    EXPECT_FALSE(engine.Eval("counter").has_value());
    EXPECT_EQ(engine.State(), 0);
}

TEST(ScriptEngineTest, ErrorsDescribeTheFailure) {
    ScriptEngine engine;
    // After a failure, Error() holds the line (2 here, counting the newline), the number, the
    // source, the failing statement text and a description.
    EXPECT_FALSE(engine.Eval("var a = 1;\n1 +").has_value());
    EXPECT_EQ(engine.Error().line, 2);
    EXPECT_EQ(engine.Error().number, static_cast<int32_t>(0x800A03EAu));
    EXPECT_EQ(engine.Error().source, "Microsoft JScript compilation error");
    EXPECT_EQ(engine.Error().text, "1 +");
    EXPECT_FALSE(engine.Error().description.empty());

    // A runtime error also carries the line (3 after two newlines), but its statement text is
    // empty.
    EXPECT_FALSE(engine.AddCode("\n\nfoo.bar"));
    EXPECT_EQ(engine.Error().line, 3);
    EXPECT_EQ(engine.Error().number, static_cast<int32_t>(0x800A1391u));
    EXPECT_EQ(engine.Error().source, "Microsoft JScript runtime error");
    EXPECT_EQ(engine.Error().text, "");

    // A statement that fails half-way keeps what it changed before.
    EXPECT_FALSE(engine.ExecuteStatement("var kept = 1; null.x;"));
    EXPECT_EQ(engine.EvalText("kept"), "1");
}

TEST(ScriptEngineTest, LanguageTimeoutAndState) {
    ScriptEngine engine;
    // The default language is JScript. An unknown name is rejected and the current language is
    // kept.
    EXPECT_EQ(engine.Language(), "JScript");
    EXPECT_TRUE(engine.SetLanguage("JavaScript"));
    EXPECT_EQ(engine.Language(), "JavaScript");
    EXPECT_EQ(engine.EvalText("1+1"), "2");
    EXPECT_FALSE(engine.SetLanguage("Perl"));
    EXPECT_EQ(engine.Language(), "JavaScript");

    ASSERT_TRUE(engine.AddCode("var kept = 1;"));
    // VBScript is accepted as a setting, but every evaluation then fails with this description.
    // Changing the language discards code added earlier.
    EXPECT_TRUE(engine.SetLanguage("VBScript"));
    EXPECT_EQ(engine.Language(), "VBScript");
    EXPECT_FALSE(engine.Eval("1+1").has_value());
    EXPECT_EQ(engine.Error().description, "VBScript is not available");
    EXPECT_TRUE(engine.SetLanguage("JScript"));
    EXPECT_FALSE(engine.Eval("kept").has_value());  // a new language starts empty

    EXPECT_EQ(engine.Timeout(), ScriptEngine::kDefaultTimeoutMs);
    // -1 is accepted as "no limit", but other negative values are rejected and the old timeout
    // stays.
    EXPECT_TRUE(engine.SetTimeout(-1));
    EXPECT_EQ(engine.Timeout(), -1);
    EXPECT_FALSE(engine.SetTimeout(-5));
    EXPECT_EQ(engine.Timeout(), -1);

    // State accepts 1 and rejects 3, keeping 1.
    EXPECT_TRUE(engine.SetState(1));
    EXPECT_FALSE(engine.SetState(3));
    EXPECT_EQ(engine.State(), 1);
}

TEST(ScriptEngineTest, NoNativeFunctionsAreExposed) {
    ScriptEngine engine;
    // Each listed global evaluates as undefined inside the engine.
    for (const char* name : {"Duktape", "require", "print", "alert", "module", "process", "console"}) {
        EXPECT_EQ(engine.EvalText(std::string("typeof ") + name), "undefined") << name;
    }
}

TEST(ScriptEngineTest, HostileScriptsEndWithTheFailureValue) {
    // The engine gets a 16 MiB memory cap (16 << 20 bytes) and a 100 ms timeout. Each case must
    // fail with a non-zero error number and then still evaluate "6 * 7". The cases cover loops
    // that catch the time-out or sit in finally, runaway memory, pattern backtracking, recursion,
    // and errors or values whose text conversion loops or throws, so converting the result and the
    // error also runs under the limits.
    ScriptEngine::Limits limits;
    limits.memoryCapBytes = size_t{16} << 20;
    ScriptEngine engine(limits);
    engine.SetTimeout(100);
    struct Case {
        const char* name;
        const char* code;
    };
    const std::vector<Case> cases = {
        {"endless loop", "while (1) {}"},
        {"loop that catches the time-out", "while (1) { try { while (1) {} } catch (e) {} }"},
        {"loop in finally", "try { while (1) {} } finally { while (1) {} }"},
        {"doubling text", "var s = 'x'; while (1) s = s + s;"},
        {"growing array", "var a = []; while (1) a.push([1, 2, 3, 4, 5, 6, 7, 8]);"},
        {"huge allocation", "new Array(1e9).join('x')"},
        {"backtracking pattern", "/(a+)+b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac')"},
        {"deep recursion", "function f(n) { return f(n + 1) + 1; } f(0);"},
        {"error whose message never ends",
         "var e = new Error('x'); Object.defineProperty(e, 'message', {get: function () { while (1) {} }}); "
         "throw e;"},
        {"error whose name throws",
         "var e = new Error('x'); Object.defineProperty(e, 'name', {get: function () { throw e; }}); throw "
         "e;"},
        {"value whose text never ends", "({toString: function () { while (1) {} }})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine.EvalText(c.code), "") << c.name;
        EXPECT_NE(engine.Error().number, 0) << c.name;
        // The engine is usable afterwards.
        EXPECT_EQ(engine.EvalText("6 * 7"), "42") << c.name;
    }

    // A function name whose lookup runs script is looked up inside the time-out too.
    ASSERT_TRUE(engine.AddCode("Object.defineProperty(this, 'trap', {get: function () { while (1) {} }});"));
    EXPECT_FALSE(engine.Run("trap", {}).has_value());
    EXPECT_EQ(engine.EvalText("'still here'"), "still here");
    // A thrown plain string becomes the error description.
    EXPECT_FALSE(engine.Eval("throw 'plain text';").has_value());
    EXPECT_EQ(engine.Error().description, "plain text");

    // -1 ("no limit") still ends at the hard limit.
    ScriptEngine::Limits hard;
    // hardTimeoutMs bounds execution even after SetTimeout(-1).
    hard.hardTimeoutMs = 100;
    ScriptEngine bounded(hard);
    bounded.SetTimeout(-1);
    EXPECT_FALSE(bounded.Eval("for (;;) {}").has_value());
    EXPECT_EQ(bounded.EvalText("'alive'"), "alive");
}

TEST(ScriptEngineTest, NumberText) {
    // The cases show 15 significant digits: 0.1 + 0.2 prints "0.3", and 123456789012345678 prints
    // 123456789012346000. Negative zero prints "0". Exponent form appears from 1e21 upward and at
    // 1e-7, while 0.000001 stays plain. Infinities print by name.
    const std::vector<std::pair<double, const char*>> cases = {
        {0, "0"},
        {-0.0, "0"},
        {6543.21, "6543.21"},
        {1528337700000, "1528337700000"},
        {0.1 + 0.2, "0.3"},
        {1e21, "1e+21"},
        {1e20, "100000000000000000000"},
        {1e-7, "1e-7"},
        {0.000001, "0.000001"},
        {-2.5, "-2.5"},
        {123456789012345678.0, "123456789012346000"},
        {1.0 / 0.0, "Infinity"},
        {-1.0 / 0.0, "-Infinity"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(platform::ScriptNumberText(value), text) << text;
}

}  // namespace
