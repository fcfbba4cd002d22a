// ScriptHost: a script engine object offered as operations, plus a script formatter and unpacker.
//
// Wraps one platform::ScriptEngine (our stand-in for the script control): language, time-out,
// state, evaluation, statements, calls of script functions, reset, adding code and a text of the
// last script error. The code it runs is the program's own; the engine has no native functions
// and a time-out and memory cap of its own. FormatScript lays out a script or JSON text natively
// (no engine involved); UnpackScript evaluates a packed script in a fresh engine. Failures give
// the empty text or 0 and show nothing.
//
// Copies share the engine. An object belongs to the thread that made it. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class ScriptEngine;
}

namespace data {

class ScriptHost {
public:
    // Init: a new engine with the language "JScript".
    ScriptHost();
    ~ScriptHost();
    ScriptHost(const ScriptHost& other);
    ScriptHost& operator=(const ScriptHost& other);
    ScriptHost(ScriptHost&& other) noexcept;
    ScriptHost& operator=(ScriptHost&& other) noexcept;

    // A second object on the same engine.
    ScriptHost Copy() const;
    // Releases this object's reference to the engine; every operation then gives its failure value.
    void DestroyEngine();

    // "【第<line> 行，第<column>列
    // 错误】【代码：<number>】【源：<source>】【描述：<description>】【语句：<text>】" of the last script
    // error (zeros and empty texts when there is none or no engine).
    std::string GetErrorText() const;
    // With a language: "JScript" selects JScript, any other text "VBScript" (which cannot run
    // here). Returns the language read back.
    std::string Language(std::optional<std::string_view> language = std::nullopt);
    // Sets the time-out (-1: no limit) and returns it read back.
    int32_t Timeout(int32_t milliseconds = -1);
    // Sets the state when one is given; returns it read back.
    int32_t State(std::optional<int32_t> state = std::nullopt);
    // The value of the expression as text.
    std::string Eval(std::string_view expression);
    // Runs the statements; always 0.
    int32_t ExecuteStatement(std::string_view code);
    // Calls the global function `name` with five texts (empty for those not given); its value as text.
    std::string Run(std::string_view name, std::optional<std::string_view> text1 = std::nullopt,
                    std::optional<std::string_view> text2 = std::nullopt,
                    std::optional<std::string_view> text3 = std::nullopt,
                    std::optional<std::string_view> text4 = std::nullopt,
                    std::optional<std::string_view> text5 = std::nullopt);
    // Discards every function and variable; 0.
    int32_t Reset();
    // Adds code at global scope; 0.
    int32_t AddCode(std::string_view code);
    // The unpacked source of a packed script ("eval(function(p,a,c,k,e,d){...}(...))"): the text
    // without a leading "eval", evaluated in a fresh engine of its own, as text.
    static std::string UnpackScript(std::string_view packedCode);
    // Lays out a script or JSON text: type 1 compresses (comments deleted, no line breaks); any
    // other type formats with style `value` (1: every "{" on a new line, members indented by tabs).
    // Indentation stops growing at kMaxIndent tabs, so the output stays linear in the input.
    static constexpr int kMaxIndent = 16;
    static std::string FormatScript(std::string_view code, int32_t type = 0, int32_t value = 1);
    // Calls `name` with a text, two numbers and two texts; its value as text.
    std::string RunTyped(std::string_view name, std::string_view text1, int32_t number2, int32_t number3,
                         std::string_view text4, std::string_view text5);

private:
    std::shared_ptr<platform::ScriptEngine> m_control;
};

}  // namespace data
