// A script engine object with the members of the script control the programs use.
//
// Stands in for the Windows Script Control ("MSScriptControl.ScriptControl") running JScript.
// Each object owns one Duktape heap. What is reduced:
// - Only JScript runs. The language can be set to "VBScript" and reads back so, but then every
//   code operation fails with an error saying the language is not available.
// - The heap gets no native functions: no file, process, module or console access.
// - Every run has a time-out (Timeout, capped by a hard limit even when Timeout is -1, "no
//   limit") and the heap a memory cap, so a script can neither hang nor exhaust the caller; the
//   run then fails like any other script error.
// - Error numbers are JScript's numbers of the error's class (syntax, reference, type, ...), not
//   of the exact message; Column is always 0 (the engine does not report columns).
// Texts are UTF-8. An object belongs to the thread that uses it; objects are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

// A value handed back by Eval or Run.
struct ScriptValue {
    enum class Kind { Undefined, Null, Boolean, Number, String, Object };
    Kind kind = Kind::Undefined;
    bool boolean = false;
    double number = 0;
    // String: its characters. Object (also arrays and functions): its script text, String(value).
    std::string text;
};

// The last script error, as the control's "Error" object describes it.
struct ScriptError {
    int32_t line = 0;         // 1-based line in the code text; 0 when unknown
    int32_t column = 0;       // always 0
    int32_t number = 0;       // JScript's error number (an HRESULT 0x800Axxxx) of the error's class
    std::string source;       // "Microsoft JScript compilation error" style caption
    std::string description;  // the message
    std::string text;         // the failing line of code, for compilation errors
};

// An argument of Run: a text or a number.
using ScriptArgument = std::variant<std::string, double>;

class ScriptEngine {
public:
    struct Limits {
        // Upper bound of any single run, also when Timeout is -1.
        int64_t hardTimeoutMs = 30000;
        // Bytes the heap may hold.
        size_t memoryCapBytes = size_t{64} << 20;
    };
    // The control's own default time-out.
    static constexpr int32_t kDefaultTimeoutMs = 10000;

    ScriptEngine();
    explicit ScriptEngine(Limits limits);
    ~ScriptEngine();
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // "Language": "JScript" after creation. Setting "JScript", "JavaScript" (any case) selects
    // JScript, "VBScript" the unavailable VBScript; the value reads back as given. Switching to the
    // other language discards the code added so far. An unknown name changes nothing and returns
    // false.
    std::string Language() const;
    bool SetLanguage(std::string_view language);

    // "Timeout" in milliseconds, -1 meaning no limit (the hard limit still applies). Values below
    // -1 are refused.
    int32_t Timeout() const;
    bool SetTimeout(int32_t milliseconds);

    // "State": 0 (initialised) or 1 (connected); nothing depends on it. Other values are refused.
    int32_t State() const;
    bool SetState(int32_t state);

    // "AddCode": runs the code at global scope; its functions and variables stay defined.
    bool AddCode(std::string_view code);
    // "ExecuteStatement": runs the code as statements at global scope.
    bool ExecuteStatement(std::string_view code);
    // "Eval": runs the code at global scope and gives the value of the last expression statement.
    std::optional<ScriptValue> Eval(std::string_view code);
    // "Run": calls the global function `name` with the arguments.
    std::optional<ScriptValue> Run(std::string_view name, const std::vector<ScriptArgument>& arguments);
    // "Reset": discards every function and variable; State becomes 0.
    void Reset();
    // "Error": the last failure of AddCode, ExecuteStatement, Eval or Run.
    const ScriptError& Error() const { return m_error; }

    // Conversions of a returned value, as the control's callers ask for them. Text: the script's
    // String(value), undefined giving "" and null failing. Number: numbers as they are, a text
    // holding a decimal number as that number, true as -1 and false as 0; null, objects and other
    // texts fail. Boolean: false for undefined, 0, NaN and "", true otherwise; null and objects fail.
    static std::optional<std::string> ToText(const ScriptValue& value);
    static std::optional<double> ToNumber(const ScriptValue& value);
    static std::optional<bool> ToBoolean(const ScriptValue& value);

    // Eval followed by a conversion; any failure gives "", 0 or false.
    std::string EvalText(std::string_view code);
    double EvalNumber(std::string_view code);
    bool EvalBoolean(std::string_view code);

private:
    struct Heap;
    enum class Mode { Program, Eval };
    std::optional<ScriptValue> RunCode(std::string_view code, Mode mode);
    bool LanguageUsable();
    void NewHeap();

    Limits m_limits;
    std::unique_ptr<Heap> m_heap;
    std::string m_language = "JScript";
    bool m_vbscript = false;
    int32_t m_timeoutMs = kDefaultTimeoutMs;
    int32_t m_state = 0;
    ScriptError m_error;
};

// The number as the script's String(number) gives it, with at most 15 significant digits
// (JScript's conversion): 6543.21 -> "6543.21", 1e21 -> "1e+21", 1e-7 -> "1e-7".
std::string ScriptNumberText(double value);

}  // namespace platform
