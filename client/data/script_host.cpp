// ScriptHost on platform::ScriptEngine, and the native script formatter. See script_host.h.
#include "client/data/script_host.h"

#include <algorithm>
#include <vector>

#include "platform/codepage.h"
#include "platform/number_text.h"
#include "platform/script_engine.h"

namespace data {
namespace {

// Removes a leading "eval" and evaluates the rest: applied to a packed script, the rest is a
// call of the decoder that gives the unpacked source.
constexpr std::string_view kUnpackerScript =
    "function uncode(code) {\n"
    "    code = String(code);\n"
    "    if (code.substr(0, 4) == 'eval') code = code.substr(4);\n"
    "    return eval(code);\n"
    "}\n";

// Both an engine call that gave no value and a value ToText cannot turn into text come out as the
// empty text, so a caller cannot tell the two apart.
std::string TextOf(const std::optional<platform::ScriptValue>& value) {
    if (!value) return {};
    return platform::ScriptEngine::ToText(*value).value_or(std::string());
}

// --- The formatter ------------------------------------------------------------------------------

bool IsDelimiter(char32_t c) {
    // The token boundaries are this set: blanks, the ideographic space, line ends, and punctuation
    // and operator marks. Letters, digits, underscores and every other character build words, so
    // "a_b1" stays one token while "a+b" gives three.
    switch (c) {
        case U'\x3000':
        case U' ':
        case U',':
        case U'.':
        case U'?':
        case U'!':
        case U';':
        case U':':
        case U'\\':
        case U'/':
        case U'<':
        case U'>':
        case U'(':
        case U')':
        case U'{':
        case U'}':
        case U'[':
        case U']':
        case U'"':
        case U'\'':
        case U'\r':
        case U'\n':
        case U'\t':
        case U'=':
        case U'+':
        case U'-':
        case U'|':
        case U'*':
        case U'%':
        case U'@':
        case U'#':
        case U'$':
        case U'^':
        case U'&':
            return true;
        default:
            return false;
    }
}

// Splits the text into words and single delimiter characters, losing no character: "x=1;" gives
// "x", "=", "1", ";". Two delimiters in a row give two tokens, so "//" arrives as "/" and "/".
std::vector<std::u32string> Tokenize(const std::u32string& code) {
    std::vector<std::u32string> tokens;
    std::u32string word;
    for (char32_t c : code) {
        if (IsDelimiter(c)) {
            if (!word.empty()) tokens.push_back(std::move(word));
            word.clear();
            tokens.emplace_back(1, c);
        } else {
            word.push_back(c);
        }
    }
    // A word still open at the end of the text becomes the last token.
    if (!word.empty()) tokens.push_back(std::move(word));
    return tokens;
}

std::u32string ToUtf32(std::string_view utf8) {
    const std::u16string units = platform::Utf8ToUtf16(utf8);
    std::u32string out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        const char32_t u = units[i];
        // A high surrogate followed by a low one is joined into one code point: 0xD83D 0xDE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Any other unit is copied as it stands.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            out.push_back(u);
        }
    }
    return out;
}

std::string ToUtf8(const std::u32string& text) {
    std::u16string units;
    units.reserve(text.size());
    for (char32_t c : text) {
        // The reverse of ToUtf32: a code point above the basic plane is split into a surrogate
        // pair for the UTF-16 conversion, so 0x1F600 gives 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            const char32_t v = c - 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    return platform::Utf16ToUtf8(units);
}

// Walks the token list once, left to right. It tracks whether it is inside a quote, a line comment
// or a block comment, whether it is in a for header, and the brace depth. Each token is appended,
// rewritten with added blanks and line breaks, or dropped. Its state and output are never reset,
// so one object serves one Run call.
class Formatter {
public:
    // In compressed mode, comments and all layout are dropped. The style chooses the brace layout:
    // 0 keeps "{" on its line and breaks after it, 1 puts it on a new line first, and any other
    // value only counts depth.
    Formatter(bool compressed, int32_t style) : m_compressed(compressed), m_style(style) {}

    std::u32string Run(const std::vector<std::u32string>& tokens) {
        const size_t n = tokens.size();
        for (size_t k = 0; k < n; ++k) {
            const std::u32string& t = tokens[k];
            // The lookahead token, null at the end, lets ";" avoid doubling a line break and lets
            // "/" and "*" pair into comment marks.
            const std::u32string* next = k + 1 < n ? &tokens[k + 1] : nullptr;
            const bool inComment = m_lineComment || m_blockComment;
            const bool plain = m_quote == 0 && !inComment;  // outside quotes and comments
            // 1. Blanks only count inside comments and quotes.
            if (t == U" " || t == U"\t") {
                // Outside quotes and comments every blank is dropped; words that need a following
                // blank get one from the keyword rules below.
                if ((inComment && !m_compressed) || m_quote != 0) m_out += t;
                continue;
            }
            // 2. A carriage return ends a line comment and an open quote.
            if (t == U"\r") {
                // Only a "\r" token resets these; a "\n" token falls through to the last rule and
                // is copied.
                m_lineComment = false;
                m_quote = 0;
                if (!m_compressed) m_out += U"\r" + Indent();
                continue;
            }
            if (plain) {
                // 3. Words and marks that shape the text.
                if (t == U"function") {
                    m_out += U"function ";
                    continue;
                }
                if (t == U"for") {
                    m_out += t;
                    // Until the next "{", a ";" adds no line break, so "for(i=0;i<n;i++)" stays on
                    // one line.
                    m_forHeader = true;
                    continue;
                }
                if (t == U"(" || t == U")") {
                    m_out += t;
                    continue;
                }
                if (t == U";") {
                    m_out += t;
                    if (!m_compressed && !m_forHeader) {
                        // When the source already breaks the line after the ";", only the indent
                        // is added, because the "\r" token adds the break itself; otherwise "\r\n"
                        // and the indent follow.
                        m_out += (next != nullptr && *next == U"\r") ? Indent() : U"\r\n" + Indent();
                    }
                    continue;
                }
                // 4. Opening brace.
                if (t == U"{") {
                    m_forHeader = false;
                    if (m_compressed) {
                        m_out += t;
                    } else if (m_style == 0) {
                        // Style 0 at depth 0: "a{" gives "a{\r\n\t", the brace on its line and the
                        // body one tab deeper.
                        ++m_depth;
                        m_out += U"{\r\n" + Indent();
                    } else if (m_style == 1) {
                        // Style 1 breaks the line at the old depth before the brace, then deepens:
                        // "a{" at depth 0 gives "a\r\n{\r\n\t".
                        m_out += U"\r\n" + Indent();
                        ++m_depth;
                        m_out += U"{\r\n" + Indent();
                    } else {
                        // Other styles still count depth, so later indents and closing braces line
                        // up, but they add no break.
                        ++m_depth;
                        m_out += t;
                    }
                    continue;
                }
                // 5. Closing brace.
                if (t == U"}") {
                    if (m_compressed) {
                        m_out += t;
                        // In compressed output a ";" is appended after each "}" unless the next
                        // token is already one.
                        if (next == nullptr || *next != U";") m_out += U";";
                    } else {
                        // An extra "}" can take the depth below zero; Indent then clamps it to no
                        // tabs.
                        --m_depth;
                        m_out += U"\r\n" + Indent() + U"}";
                    }
                    continue;
                }
                // 6. Keywords.
                if (t == U"switch" || t == U"if" || t == U"while" || t == U"try" || t == U"finally") {
                    m_out += t;
                    continue;
                }
                if (t == U"in") {
                    // "in" gets blanks on both sides because blanks around words are otherwise
                    // dropped: "for(k in o)" keeps them.
                    m_out += U" in ";
                    continue;
                }
                if (t == U"var" || t == U"new" || t == U"return" || t == U"else" || t == U"delete" ||
                    t == U"case") {
                    m_out += t + U" ";
                    continue;
                }
            }
            // 7. Quotes, outside comments.
            if ((t == U"\"" || t == U"'") && !inComment) {
                m_out += t;
                // The first quote mark opens a quote, and only the same mark closes it, so a '
                // inside "..." is plain text.
                if (m_quote == 0) {
                    m_quote = t[0];
                } else if (m_quote == t[0]) {
                    m_quote = 0;
                }
                continue;
            }
            // 8. A backslash carries the token after it through unchanged.
            if (t == U"\\") {
                if (!Deleting()) m_out += t;
                // The token after a backslash is copied with it when it starts with a printable
                // ASCII character, so \" inside a string does not close the quote. In a compressed
                // comment both are dropped.
                if (k + 2 < n && !tokens[k + 1].empty() && tokens[k + 1][0] >= 32 &&
                    tokens[k + 1][0] <= 127) {
                    if (!Deleting()) m_out += tokens[k + 1];
                    ++k;
                }
                continue;
            }
            // 9. Comment marks.
            if (plain && t == U"/" && next != nullptr && (*next == U"*" || *next == U"/")) {
                // In compressed mode the two marks are dropped, and Deleting then drops everything
                // up to the comment's end.
                if (!m_compressed) m_out += t + *next;
                if (*next == U"*") {
                    m_blockComment = true;
                } else {
                    m_lineComment = true;
                }
                // Consumes the second mark so it is not read again as a token of its own.
                ++k;
                continue;
            }
            if (m_quote == 0 && !m_lineComment && t == U"*" && next != nullptr && *next == U"/") {
                if (m_blockComment) {
                    if (!m_compressed) m_out += t + *next;
                    m_blockComment = false;
                    ++k;
                }
                // Without an open block comment the "*" is dropped and the "/" handled next.
                continue;
            }
            // 10. Everything else.
            if (!Deleting()) m_out += t;
        }
        return m_out;
    }

private:
    // True while a comment is open in compressed mode. Every token of the comment is then dropped:
    // blanks, line ends, backslashes and the final rule all check it, and the keyword, quote and
    // opening-comment rules do not apply inside comments.
    bool Deleting() const { return m_compressed && (m_lineComment || m_blockComment); }
    // Levels deeper than kMaxIndent share its indentation: every line then costs a bounded number
    // of tabs, so the output grows linearly with the input whatever the nesting.
    std::u32string Indent() const {
        return std::u32string(static_cast<size_t>(std::clamp(m_depth, 0, ScriptHost::kMaxIndent)), U'\t');
    }

    bool m_compressed;
    int32_t m_style;
    int m_depth = 0;
    // Holds the opening quote character while inside a quote, and 0 outside one.
    char32_t m_quote = 0;
    bool m_lineComment = false;
    bool m_blockComment = false;
    // Set by "for" and cleared by the next "{"; while it is set, ";" adds no line break.
    bool m_forHeader = false;
    std::u32string m_out;
};

}  // namespace

// Every host starts on an engine of its own, set to JScript; only copying or assigning shares one.
ScriptHost::ScriptHost() : m_control(std::make_shared<platform::ScriptEngine>()) { Language("JScript"); }

ScriptHost::~ScriptHost() = default;
// The defaulted copies share m_control, so a Reset, AddCode or Timeout made through one copy acts
// on the engine of all of them.
ScriptHost::ScriptHost(const ScriptHost& other) = default;
ScriptHost& ScriptHost::operator=(const ScriptHost& other) = default;
ScriptHost::ScriptHost(ScriptHost&& other) noexcept = default;
ScriptHost& ScriptHost::operator=(ScriptHost&& other) noexcept = default;

ScriptHost ScriptHost::Copy() const { return *this; }

// Only this object's pointer is dropped; the engine lives on while any copy still holds it.
void ScriptHost::DestroyEngine() { m_control.reset(); }

std::string ScriptHost::GetErrorText() const {
    // With no engine the default-constructed error is formatted, so the text still has every
    // field.
    platform::ScriptError error;
    if (m_control) error = m_control->Error();
    // Line, column and number pass through FormatDouble; source, description and statement text
    // are inserted as they are.
    return "【第" + platform::FormatDouble(error.line) + " 行，第" + platform::FormatDouble(error.column) +
           "列 错误】【代码：" + platform::FormatDouble(error.number) + "】【源：" + error.source +
           "】【描述：" + error.description + "】【语句：" + error.text + "】";
}

std::string ScriptHost::Language(std::optional<std::string_view> language) {
    if (!m_control) return {};
    // Any language text other than exactly "JScript" selects VBScript.
    if (language) m_control->SetLanguage(*language == "JScript" ? "JScript" : "VBScript");
    return m_control->Language();
}

int32_t ScriptHost::Timeout(int32_t milliseconds) {
    if (!m_control) return 0;
    // The time-out is set on every call, so a call with the default sets it to -1 rather than only
    // reading it.
    m_control->SetTimeout(milliseconds);
    return m_control->Timeout();
}

int32_t ScriptHost::State(std::optional<int32_t> state) {
    if (!m_control) return 0;
    if (state) m_control->SetState(*state);
    return m_control->State();
}

std::string ScriptHost::Eval(std::string_view expression) {
    if (!m_control) return {};
    return TextOf(m_control->Eval(expression));
}

int32_t ScriptHost::ExecuteStatement(std::string_view code) {
    // The result is 0 whatever the engine did.
    if (m_control) m_control->ExecuteStatement(code);
    return 0;
}

std::string ScriptHost::Run(std::string_view name, std::optional<std::string_view> text1,
                            std::optional<std::string_view> text2, std::optional<std::string_view> text3,
                            std::optional<std::string_view> text4, std::optional<std::string_view> text5) {
    if (!m_control) return {};
    std::vector<platform::ScriptArgument> arguments;
    // All five arguments are always passed, those not given as empty texts.
    for (const auto& text : {text1, text2, text3, text4, text5}) {
        arguments.emplace_back(std::string(text.value_or(std::string_view())));
    }
    return TextOf(m_control->Run(name, arguments));
}

int32_t ScriptHost::Reset() {
    if (m_control) m_control->Reset();
    return 0;
}

int32_t ScriptHost::AddCode(std::string_view code) {
    if (m_control) m_control->AddCode(code);
    return 0;
}

std::string ScriptHost::UnpackScript(std::string_view packedCode) {
    // A fresh engine for each call, so nothing of the script stays behind.
    ScriptHost host;
    host.ExecuteStatement(kUnpackerScript);
    // The packed text is uncode's one real argument; the other four arguments are empty texts.
    return host.Run("uncode", packedCode);
}

std::string ScriptHost::FormatScript(std::string_view code, int32_t type, int32_t value) {
    // Only type 1 compresses; value is the brace style and plays no part when compressing.
    Formatter formatter(type == 1, value);
    // The text is worked on as code points, so every character outside the basic plane is one
    // character of a word rather than two units.
    return ToUtf8(formatter.Run(Tokenize(ToUtf32(code))));
}

std::string ScriptHost::RunTyped(std::string_view name, std::string_view text1, int32_t number2,
                                 int32_t number3, std::string_view text4, std::string_view text5) {
    if (!m_control) return {};
    const std::vector<platform::ScriptArgument> arguments = {std::string(text1), static_cast<double>(number2),
                                                             static_cast<double>(number3), std::string(text4),
                                                             std::string(text5)};
    return TextOf(m_control->Run(name, arguments));
}

}  // namespace data
