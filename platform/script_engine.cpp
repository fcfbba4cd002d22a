// ScriptEngine on a Duktape heap per object. See script_engine.h.
//
// Duktape is built with DUK_USE_EXEC_TIMEOUT_CHECK calling vantorel_script_timeout_check with the
// heap's user data; once the deadline of a run has passed, the check keeps answering true, so the
// RangeError it raises bubbles out of every try/catch of the script. The allocator counts the
// bytes it hands out and refuses what would pass the heap's cap, which Duktape turns into a
// catchable "alloc failed" error after a garbage collection.
#include "platform/script_engine.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "duktape.h"
#include "platform/codepage.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the allocator and the time-out check see of a heap.
struct HeapGuard {
    // Bytes handed to Duktape and still live, not counting the headers in front of each block.
    size_t used = 0;
    // Ceiling for used; any request that would take used past it is refused.
    size_t cap = 0;
    // True only while a RunWindow exists, so the time-out check never fires outside a run.
    bool armed = false;
    Clock::time_point deadline;
};

// Each block carries its size in front, so realloc and free can keep the count.
constexpr size_t kHeader = alignof(std::max_align_t);

// Refuses a request when the cap would be passed: with cap 1000 and 900 used, a request for 200
// gets nullptr. Testing size against cap first keeps used + size from wrapping for huge sizes,
// because used stays at or below cap. The returned pointer sits kHeader bytes into the block, so
// it keeps malloc's alignment.
void* GuardedAlloc(void* udata, duk_size_t size) {
    auto* guard = static_cast<HeapGuard*>(udata);
    if (size == 0) return nullptr;
    if (size > guard->cap || guard->used + size > guard->cap) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &size, sizeof size);
    guard->used += size;
    return block + kHeader;
}

// Reads the size stored in front of the block, so the count drops by exactly what GuardedAlloc or
// GuardedRealloc added.
void GuardedFree(void* udata, void* ptr) {
    if (ptr == nullptr) return;
    auto* guard = static_cast<HeapGuard*>(udata);
    auto* block = static_cast<unsigned char*>(ptr) - kHeader;
    size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    guard->used -= size;
    std::free(block);
}

void* GuardedRealloc(void* udata, void* ptr, duk_size_t size) {
    // A null pointer and a zero size fall back to alloc and free, as realloc does.
    if (ptr == nullptr) return GuardedAlloc(udata, size);
    if (size == 0) {
        GuardedFree(udata, ptr);
        return nullptr;
    }
    auto* guard = static_cast<HeapGuard*>(udata);
    auto* block = static_cast<unsigned char*>(ptr) - kHeader;
    size_t old = 0;
    std::memcpy(&old, block, sizeof old);
    // Only growth is checked, with the old size given back first: used 900, old 100, new 150 and
    // cap 1000 give 950, which is allowed. Shrinking is never refused.
    if (size > old && (size > guard->cap || guard->used - old + size > guard->cap)) return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
    // On failure the old block, its header and the count are left untouched.
    if (grown == nullptr) return nullptr;
    std::memcpy(grown, &size, sizeof size);
    guard->used = guard->used - old + size;
    return grown + kHeader;
}

// Duktape calls this only for errors outside every protected call, which this file never makes.
[[noreturn]] void FatalHandler(void*, const char* message) {
    std::fprintf(stderr, "script engine: fatal error: %s\n", message ? message : "");
    std::abort();
}

// Duktape keeps text as CESU-8: a character beyond U+FFFF is two surrogates of 3 bytes each.
// Code handed in is re-encoded so, and text handed back is turned into UTF-8 again.
using platform::AppendUtf8;

// Decodes one (extended) UTF-8 sequence at text[i]; a malformed one gives U+FFFD and one byte.
uint32_t DecodeAt(std::string_view text, size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    int extra = 0;
    uint32_t cp = 0;
    // The lead byte decides the length: 110xxxxx has one continuation byte, 1110xxxx two, 11110xxx
    // three; a stray continuation byte or a lead of 0xF8 or above is malformed.
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // A sequence cut off by the end of the text is malformed, and i moves on by one byte only.
    if (i + extra >= text.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms and surrogates are not rejected: a CESU-8 surrogate of three bytes decodes to
    // its U+D800..U+DFFF value, which FromCesu8 then pairs up.
    i += extra + 1;
    return cp;
}

// Only 4-byte leads are rewritten: U+1F600 (F0 9F 98 80) gives v = 0xF600, so the surrogates D83D
// and DE00, each appended as three bytes. A 4-byte sequence that is malformed or above U+10FFFF
// becomes U+FFFD, and the bytes after its lead are then copied as they stand.
std::string ToCesu8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        if (b0 < 0xF0) {
            // Plain ASCII and 2-3 byte sequences pass unchanged (Duktape copes with odd bytes).
            out.push_back(utf8[i++]);
            continue;
        }
        const uint32_t cp = DecodeAt(utf8, i);
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            const uint32_t v = cp - 0x10000;
            AppendUtf8(out, 0xD800 + (v >> 10));
            AppendUtf8(out, 0xDC00 + (v & 0x3FF));
        } else {
            AppendUtf8(out, 0xFFFD);
        }
    }
    return out;
}

// Undoes ToCesu8: a high surrogate followed by a low one combines, so D83D DE00 gives 0x10000 +
// (0x3D << 10) + 0x200 = U+1F600. A lone surrogate of either half, a value above U+10FFFF or a
// malformed byte becomes U+FFFD.
std::string FromCesu8(std::string_view cesu) {
    std::string out;
    out.reserve(cesu.size());
    for (size_t i = 0; i < cesu.size();) {
        if (static_cast<unsigned char>(cesu[i]) < 0x80) {
            out.push_back(cesu[i++]);
            continue;
        }
        uint32_t cp = DecodeAt(cesu, i);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // The low half is read through a copy of the index, so an unpaired high surrogate
            // consumes only itself and the character after it is decoded again.
            size_t j = i;
            const uint32_t low = j < cesu.size() ? DecodeAt(cesu, j) : 0;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i = j;
            } else {
                cp = 0xFFFD;
            }
        } else if ((cp >= 0xDC00 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

// A value that is not a string gives an empty result; a string is converted from CESU-8.
std::string StringAt(duk_context* ctx, duk_idx_t idx) {
    duk_size_t len = 0;
    const char* s = duk_get_lstring(ctx, idx, &len);
    return s ? FromCesu8(std::string_view(s, len)) : std::string();
}

// JScript's error numbers (HRESULTs of facility 0x0A) by error class.
int32_t ErrorNumber(std::string_view name, std::string_view message) {
    // Example: SyntaxError gives 0x800A0000 | 1002 = 0x800A03EA, which reads as a negative int32.
    auto hresult = [](uint32_t code) { return static_cast<int32_t>(0x800A0000u | code); };
    if (name == "SyntaxError") return hresult(1002);                                // Syntax error
    if (name == "ReferenceError") return hresult(5009);                             // 'x' is undefined
    if (name == "TypeError") return hresult(5007);                                  // Object expected
    // The message is tested only after the three class names, so a SyntaxError whose message
    // mentions alloc failed still counts as a syntax error.
    if (message.find("alloc failed") != std::string_view::npos) return hresult(7);  // Out of memory
    return hresult(5022);  // Exception thrown and not caught
}

std::string LineOf(std::string_view code, int32_t line) {
    if (line <= 0) return {};
    size_t start = 0;
    for (int32_t n = 1; n < line; ++n) {
        const size_t nl = code.find('\n', start);
        if (nl == std::string_view::npos) return {};
        start = nl + 1;
    }
    size_t end = code.find('\n', start);
    if (end == std::string_view::npos) end = code.size();
    std::string_view text = code.substr(start, end - start);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return std::string(text);
}

// Case folding covers ASCII letters only; every other byte must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

// Duktape calls this during execution with the heap's HeapGuard. It answers false for a null guard
// or outside a run, and true from the deadline on until the RunWindow disarms the guard.
extern "C" duk_bool_t vantorel_script_timeout_check(void* udata) {
    const auto* guard = static_cast<const HeapGuard*>(udata);
    return guard != nullptr && guard->armed && Clock::now() >= guard->deadline;
}

namespace platform {

// The guard is a member, so its address, given to Duktape as the allocator's and the time-out
// check's user data, stays fixed for the heap's life. The destructor body destroys the context
// before the guard is destroyed, so Duktape's final frees still find it.
struct ScriptEngine::Heap {
    HeapGuard guard;
    duk_context* ctx = nullptr;
    ~Heap() {
        if (ctx != nullptr) duk_destroy_heap(ctx);
    }
};

ScriptEngine::ScriptEngine() : ScriptEngine(Limits{}) {}

ScriptEngine::ScriptEngine(Limits limits) : m_limits(limits) { NewHeap(); }

ScriptEngine::~ScriptEngine() = default;

// The old heap is destroyed first, so two never exist at once. If creation fails, m_heap stays
// null and every run reports the failure through LanguageUsable.
void ScriptEngine::NewHeap() {
    m_heap.reset();
    auto heap = std::make_unique<Heap>();
    heap->guard.cap = m_limits.memoryCapBytes;
    heap->ctx = duk_create_heap(GuardedAlloc, GuardedRealloc, GuardedFree, &heap->guard, FatalHandler);
    if (heap->ctx == nullptr) return;
    // The engine's own helper object is no part of JScript; scripts get the language only.
    duk_push_global_object(heap->ctx);
    duk_del_prop_string(heap->ctx, -1, "Duktape");
    duk_pop(heap->ctx);
    m_heap = std::move(heap);
}

std::string ScriptEngine::Language() const { return m_language; }

bool ScriptEngine::SetLanguage(std::string_view language) {
    // 'JScript' and 'JavaScript', in any ASCII case, select the same engine, so switching between
    // them keeps the heap and what earlier code defined. Only a move to or from VBScript replaces
    // the heap. An unknown name changes nothing and returns false. m_language keeps the caller's
    // spelling.
    const bool jscript = EqualsNoCase(language, "JScript") || EqualsNoCase(language, "JavaScript");
    const bool vbscript = EqualsNoCase(language, "VBScript");
    if (!jscript && !vbscript) return false;
    m_language = std::string(language);
    if (m_vbscript != vbscript) {
        // Another language starts from an empty engine, as the control does.
        m_vbscript = vbscript;
        NewHeap();
        m_state = 0;
    }
    return true;
}

int32_t ScriptEngine::Timeout() const { return m_timeoutMs; }

bool ScriptEngine::SetTimeout(int32_t milliseconds) {
    // -1 is accepted and means no limit of the caller's own (see RunWindow); anything below it is
    // refused and the old value is kept.
    if (milliseconds < -1) return false;
    m_timeoutMs = milliseconds;
    return true;
}

int32_t ScriptEngine::State() const { return m_state; }

bool ScriptEngine::SetState(int32_t state) {
    // Only 0 and 1 are accepted; anything else leaves the state as it was.
    if (state != 0 && state != 1) return false;
    m_state = state;
    return true;
}

void ScriptEngine::Reset() {
    NewHeap();
    m_state = 0;
}

// Checked before each run. With no heap, the result is the out-of-memory number; with VBScript
// selected, it is a not-available error. In either case m_error is replaced and no code runs.
bool ScriptEngine::LanguageUsable() {
    if (m_heap == nullptr) {
        m_error = ScriptError{};
        m_error.number = static_cast<int32_t>(0x800A0007u);
        m_error.description = "The script engine could not be created";
        return false;
    }
    if (m_vbscript) {
        m_error = ScriptError{};
        m_error.number = static_cast<int32_t>(0x800A01ADu);  // ActiveX component can't create object
        m_error.source = "ScriptEngine";
        m_error.description = "VBScript is not available";
        return false;
    }
    return true;
}

namespace {

// Arms the heap's deadline for one run and disarms it on every way out.
class RunWindow {
public:
    // The deadline is the smaller of the caller's time-out and the hard limit: a time-out of 500
    // with a hard limit of 10000 gives 500 ms. A time-out of -1 uses the hard limit alone, and 0
    // makes the deadline already passed at the first check.
    RunWindow(HeapGuard& guard, int32_t timeoutMs, int64_t hardMs) : m_guard(guard) {
        int64_t ms = hardMs;
        if (timeoutMs >= 0 && timeoutMs < ms) ms = timeoutMs;
        m_guard.deadline = Clock::now() + std::chrono::milliseconds(ms);
        m_guard.armed = true;
    }
    // Disarming in the destructor covers success, failure and early returns alike.
    ~RunWindow() { m_guard.armed = false; }
    RunWindow(const RunWindow&) = delete;
    RunWindow& operator=(const RunWindow&) = delete;

private:
    HeapGuard& m_guard;
};

// One run inside a protected call: every step that can run script (compiling and calling, a
// getter of the function's name, an object's toString) happens in here, so any error or time-out
// comes back as a failure instead of escaping the engine.
struct RunRequest {
    std::string_view source;                // code to compile and run, or
    // When this is set, source is not used.
    const std::string* function = nullptr;  // the global function to call with `arguments`
    const std::vector<ScriptArgument>* arguments = nullptr;
    // Selects DUK_COMPILE_EVAL, so the call returns the value of the last expression evaluated.
    bool eval = false;
    bool resultWasObject = false;  // set by the run
};

// Runs inside duk_safe_call with no inputs and one result; the value left on top of the stack is
// that result.
duk_ret_t RunProtected(duk_context* ctx, void* udata) {
    auto* request = static_cast<RunRequest*>(udata);
    if (request->function != nullptr) {
        duk_push_global_object(ctx);
        duk_get_prop_lstring(ctx, -1, request->function->data(), request->function->size());
        // The global object is removed, so the stack holds only the function and its arguments for
        // duk_call.
        duk_remove(ctx, -2);
        // A missing or non-callable name throws a TypeError here, which ErrorNumber maps to Object
        // expected.
        if (!duk_is_function(ctx, -1)) {
            (void)duk_type_error(ctx, "'%s' is not a function", request->function->c_str());
        }
        // Strings are pushed as CESU-8; any other argument is pushed as its double alternative.
        for (const ScriptArgument& argument : *request->arguments) {
            if (const auto* text = std::get_if<std::string>(&argument)) {
                const std::string cesu = ToCesu8(*text);
                duk_push_lstring(ctx, cesu.data(), cesu.size());
            } else {
                duk_push_number(ctx, std::get<double>(argument));
            }
        }
        duk_call(ctx, static_cast<duk_idx_t>(request->arguments->size()));
    } else {
        duk_compile_lstring(ctx, request->eval ? DUK_COMPILE_EVAL : 0, request->source.data(),
                            request->source.size());
        duk_call(ctx, 0);
    }
    // Objects (arrays, functions) come back as their text.
    if (duk_is_object(ctx, -1) || duk_is_buffer_data(ctx, -1) || duk_is_pointer(ctx, -1)) {
        // Lets TakeValue tell an object's text from a real string result.
        request->resultWasObject = true;
        duk_to_string(ctx, -1);
    }
    return 1;
}

// Reads name, message and line of the error value on top, as primitives.
duk_ret_t DescribeProtected(duk_context* ctx, void*) {
    if (duk_is_error(ctx, -1)) {
        duk_get_prop_string(ctx, -1, "name");
        duk_to_string(ctx, -1);
        duk_get_prop_string(ctx, -2, "message");
        duk_to_string(ctx, -1);
        duk_get_prop_string(ctx, -3, "lineNumber");
        duk_to_number(ctx, -1);
    } else {
        duk_push_string(ctx, "");
        // Copies the thrown value, which lies under the empty name just pushed.
        duk_dup(ctx, -2);
        duk_to_string(ctx, -1);
        duk_push_number(ctx, 0);
    }
    // Three results, which DescribeError reads at -3, -2 and -1.
    return 3;
}

// Types other than null, boolean, number and string leave value as constructed; the value on top
// is popped in every case.
ScriptValue TakeValue(duk_context* ctx, bool wasObject) {
    ScriptValue value;
    switch (duk_get_type(ctx, -1)) {
        case DUK_TYPE_NULL:
            value.kind = ScriptValue::Kind::Null;
            break;
        case DUK_TYPE_BOOLEAN:
            value.kind = ScriptValue::Kind::Boolean;
            value.boolean = duk_get_boolean(ctx, -1) != 0;
            break;
        case DUK_TYPE_NUMBER:
            value.kind = ScriptValue::Kind::Number;
            value.number = duk_get_number(ctx, -1);
            break;
        case DUK_TYPE_STRING:
            value.kind = wasObject ? ScriptValue::Kind::Object : ScriptValue::Kind::String;
            value.text = StringAt(ctx, -1);
            break;
        default:
            break;
    }
    duk_pop(ctx);
    return value;
}

// Describes the error value on top of the stack and pops it.
ScriptError DescribeError(duk_context* ctx, std::string_view code) {
    ScriptError error;
    std::string name;
    // Takes the error value as its one input and leaves three values. If describing throws, for
    // example from a failing name getter, the description falls back to the generic text and no
    // line is read.
    if (duk_safe_call(ctx, DescribeProtected, nullptr, 1, 3) == DUK_EXEC_SUCCESS) {
        name = StringAt(ctx, -3);
        error.description = StringAt(ctx, -2);
        const double line = duk_get_number_default(ctx, -1, 0);
        // Lines outside 1..2147483647, and NaN, leave error.line unassigned; this also keeps the
        // cast in range.
        if (line >= 1 && line <= 2147483647.0) error.line = static_cast<int32_t>(line);
    } else {
        error.description = "Exception thrown and not caught";
    }
    duk_pop_3(ctx);
    // Only a SyntaxError gets the compilation source and the text of the offending line, taken
    // from the code as passed.
    const bool compiling = name == "SyntaxError";
    error.number = ErrorNumber(name, error.description);
    error.source = compiling ? "Microsoft JScript compilation error" : "Microsoft JScript runtime error";
    if (compiling) error.text = LineOf(code, error.line);
    return error;
}

std::optional<ScriptValue> Execute(duk_context* ctx, HeapGuard& guard, int32_t timeoutMs, int64_t hardMs,
                                   RunRequest& request, std::string_view code, ScriptError& error) {
    // The window stays armed until Execute returns, so reading the error or the value falls under
    // the same deadline.
    RunWindow window(guard, timeoutMs, hardMs);
    if (duk_safe_call(ctx, RunProtected, &request, 0, 1) != DUK_EXEC_SUCCESS) {
        error = DescribeError(ctx, code);
        return std::nullopt;
    }
    return TakeValue(ctx, request.resultWasObject);
}

}  // namespace

std::optional<ScriptValue> ScriptEngine::RunCode(std::string_view code, Mode mode) {
    if (!LanguageUsable()) return std::nullopt;
    // The code is compiled from this CESU-8 copy, which request.source views and which lives until
    // Execute returns. The original UTF-8 text is passed for error reporting, so error.text reads
    // as written.
    const std::string source = ToCesu8(code);
    RunRequest request;
    request.source = source;
    request.eval = mode == Mode::Eval;
    // m_error is written only on failure, so after a success it still holds the last failure.
    return Execute(m_heap->ctx, m_heap->guard, m_timeoutMs, m_limits.hardTimeoutMs, request, code, m_error);
}

// AddCode and ExecuteStatement both run the code as a program. Globals it defines stay on the heap
// for later runs until Reset or a switch to another language.
bool ScriptEngine::AddCode(std::string_view code) { return RunCode(code, Mode::Program).has_value(); }

bool ScriptEngine::ExecuteStatement(std::string_view code) {
    return RunCode(code, Mode::Program).has_value();
}

std::optional<ScriptValue> ScriptEngine::Eval(std::string_view code) { return RunCode(code, Mode::Eval); }

std::optional<ScriptValue> ScriptEngine::Run(std::string_view name,
                                             const std::vector<ScriptArgument>& arguments) {
    if (!LanguageUsable()) return std::nullopt;
    // The name is converted to CESU-8 to match the keys the heap holds. No code text is passed, so
    // any error.text is empty.
    const std::string function = ToCesu8(name);
    RunRequest request;
    request.function = &function;
    request.arguments = &arguments;
    return Execute(m_heap->ctx, m_heap->guard, m_timeoutMs, m_limits.hardTimeoutMs, request, {}, m_error);
}

// Undefined gives empty text and null gives none. Numbers go through ScriptNumberText, so 0.1 +
// 0.2 shows as 0.3.
std::optional<std::string> ScriptEngine::ToText(const ScriptValue& value) {
    switch (value.kind) {
        case ScriptValue::Kind::Undefined:
            return std::string();
        case ScriptValue::Kind::Null:
            return std::nullopt;
        case ScriptValue::Kind::Boolean:
            return std::string(value.boolean ? "true" : "false");
        case ScriptValue::Kind::Number:
            return ScriptNumberText(value.number);
        case ScriptValue::Kind::String:
        case ScriptValue::Kind::Object:
            return value.text;
    }
    return std::nullopt;
}

std::optional<double> ScriptEngine::ToNumber(const ScriptValue& value) {
    switch (value.kind) {
        case ScriptValue::Kind::Undefined:
            return 0.0;
        case ScriptValue::Kind::Boolean:
            // True is -1 and false is 0.
            return value.boolean ? -1.0 : 0.0;
        case ScriptValue::Kind::Number:
            return value.number;
        case ScriptValue::Kind::String: {
            // Spaces, tabs and one leading '+' are allowed; the '+' is stripped because from_chars
            // does not accept it. ' +12.5 ' gives 12.5, while '0x10', '' and '1e' give nothing,
            // since the whole text must be consumed.
            std::string_view text = value.text;
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
            while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
            if (!text.empty() && text.front() == '+') text.remove_prefix(1);
            double number = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
            if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
            return number;
        }
        case ScriptValue::Kind::Null:
        case ScriptValue::Kind::Object:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<bool> ScriptEngine::ToBoolean(const ScriptValue& value) {
    switch (value.kind) {
        case ScriptValue::Kind::Undefined:
            return false;
        case ScriptValue::Kind::Boolean:
            return value.boolean;
        case ScriptValue::Kind::Number:
            // NaN and both zeros are false.
            return value.number != 0 && !std::isnan(value.number);
        case ScriptValue::Kind::String:
            // Any non-empty text is true, including 'false' and '0'.
            return !value.text.empty();
        case ScriptValue::Kind::Null:
        case ScriptValue::Kind::Object:
            return std::nullopt;
    }
    return std::nullopt;
}

// EvalText, EvalNumber and EvalBoolean fold a failure and an unconvertible value into empty text,
// 0 or false; only m_error tells the two apart.
std::string ScriptEngine::EvalText(std::string_view code) {
    const auto value = Eval(code);
    if (!value) return {};
    return ToText(*value).value_or(std::string());
}

double ScriptEngine::EvalNumber(std::string_view code) {
    const auto value = Eval(code);
    if (!value) return 0;
    return ToNumber(*value).value_or(0.0);
}

bool ScriptEngine::EvalBoolean(std::string_view code) {
    const auto value = Eval(code);
    if (!value) return false;
    return ToBoolean(*value).value_or(false);
}

// Lays the number out by ECMAScript's Number-to-string rules, from 15 significant digits.
std::string ScriptNumberText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    if (value == 0) return "0";
    std::string out;
    if (value < 0) {
        out.push_back('-');
        value = -value;
    }
    // 15 significant digits in scientific form: d.dddddddddddddde+XX.
    std::array<char, 64> buf{};
    // Precision 14 after the point gives 15 digits: 1234.5 becomes '1.23450000000000e+03'.
    const auto result =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific, 14);
    const std::string_view sci(buf.data(), static_cast<size_t>(result.ptr - buf.data()));
    const size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits.push_back(c);
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    int exponent = 0;
    // The exponent's '+' is skipped because from_chars accepts only a leading '-'; in the example
    // the exponent is 3.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    // ECMAScript's layout: k digits, the point after n of them.
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;
    // 1234.5 has k 5 and n 4 and takes the second branch: '1234', '.', '5'. 100 has k 1 and n 3:
    // '1' and two zeros. 0.000001 has n -5: '0.', five zeros and '1'. 1e21 has n 22 and takes the
    // exponent form '1e+21'.
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<size_t>(n - k), '0');
    } else if (0 < n && n <= 21) {
        out.append(digits, 0, static_cast<size_t>(n));
        out.push_back('.');
        out.append(digits, static_cast<size_t>(n));
    } else if (-6 < n && n <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-n), '0');
        out += digits;
    } else {
        out.push_back(digits[0]);
        if (k > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        out.push_back('e');
        // The exponent always carries a sign: 1.5e-7 has n -6 and gives '1.5e-7'.
        out.push_back(n - 1 >= 0 ? '+' : '-');
        out += std::to_string(n - 1 >= 0 ? n - 1 : 1 - n);
    }
    return out;
}

}  // namespace platform
