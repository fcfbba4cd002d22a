// RegexMatcher: a regular expression run over a text, with matches and groups numbered from 1.
//
// Stands in for the "VBScript.RegExp" object. Matching runs on PCRE2's 16-bit library over the
// UTF-16 form of the text, so match indexes count UTF-16 code units and a double-byte character
// can never be matched from its second byte. The syntax is that of JavaScript expressions: \w,
// \d, \s and \b are ASCII, "." matches no line break, "$" without multiline matches only at the
// very end, and in global mode an empty match moves the next search on by one code unit.
//
// Init, Copy and Destroy are the constructor, the copy operations and the destructor; there is
// no COM to initialise. An object belongs to one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace http {

class RegexMatcher {
public:
    RegexMatcher();
    ~RegexMatcher();
    // A copy shares the compiled expression and the matches and holds its own subject.
    RegexMatcher(const RegexMatcher& other);
    RegexMatcher& operator=(const RegexMatcher& other);
    RegexMatcher(RegexMatcher&&) noexcept;
    RegexMatcher& operator=(RegexMatcher&&) noexcept;

    // Runs `pattern` over `subject`, replacing the previous run. quoteMarker: every "#引号" of the
    // pattern stands for a double quote. True when the expression could be run (also with no
    // match); false for an invalid pattern, after which the readers give empty texts and 0.
    bool Execute(std::string_view pattern, std::string_view subject, bool caseSensitive = false,
                 bool multiline = true, bool global = true, bool quoteMarker = false);
    // Does nothing.
    void Noop() const;
    // The pattern of the last Execute (after the quote replacement), or the empty text.
    std::string GetPattern() const;
    // The subject with the matches replaced (global decides: all or the first); the replacement
    // understands $1..$99, $&, $`, $' and $$. The stored subject stays unchanged.
    std::string Replace(std::string_view replacement = {}) const;
    // Number of matches of the last run (0 after a failed or no run).
    int GetMatchCount() const;
    // Text of match n (1-based), empty when there is none. position, when given, receives the
    // 0-based byte offset of the match in the GBK form of the subject (-2 when there is none).
    std::string GetMatchText(int n, int* position = nullptr) const;
    // Text of group m (1-based) of match n (1-based); empty when either does not exist or the
    // group took no part. position as above, for the group's own start.
    std::string GetSubMatch(int n, int m, int* position = nullptr) const;
    // Number of groups of the expression as seen by the first match (0 when there is no match).
    int GetSubMatchCount() const;

private:
    struct Compiled;
    struct Matches;
    std::shared_ptr<const Compiled> m_expression;
    std::shared_ptr<const Matches> m_matches;
    std::u16string m_subject;
};

}  // namespace http
