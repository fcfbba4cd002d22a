// RegexMatcher on PCRE2's 16-bit library, with JavaScript's expression rules.
#define PCRE2_CODE_UNIT_WIDTH 16
#include "client/http/regex_matcher.h"

#include <pcre2.h>

#include <utility>
#include <vector>

#include "platform/codepage.h"

namespace http {

// Owns the compiled PCRE2 code. Copies share it through shared_ptr<const>, so the destructor frees
// the code once, when the last holder lets go. pcre2_code_free accepts null, so a pattern that
// failed to compile needs no special case.
struct RegexMatcher::Compiled {
    std::string pattern;         // as set, after the quote replacement
    pcre2_code* code = nullptr;  // null when the pattern did not compile
    bool global = true;
    ~Compiled() { pcre2_code_free(code); }
};

// Code-unit offsets of every match: groups[0] is the whole match, unset groups hold kUnset.
struct RegexMatcher::Matches {
    static constexpr size_t kUnset = static_cast<size_t>(-1);
    struct Match {
        std::vector<std::pair<size_t, size_t>> groups;
    };
    // Matches in the order found; with global off there is at most one.
    std::vector<Match> items;
    // Counts capture groups without group 0, so each Match holds groupCount + 1 pairs.
    uint32_t groupCount = 0;
};

namespace {

// Replaces every marker from left to right, and a text without one comes back unchanged. Example:
// a#引号b#引号 becomes a"b". The next search starts after the marker just replaced.
std::string ReplaceQuoteMarker(std::string_view pattern) {
    static constexpr std::string_view kMarker = "#引号";
    std::string out;
    size_t copied = 0;
    for (size_t pos = pattern.find(kMarker); pos != std::string_view::npos;
         pos = pattern.find(kMarker, copied)) {
        out.append(pattern.substr(copied, pos - copied));
        out += '"';
        copied = pos + kMarker.size();
    }
    out.append(pattern.substr(copied));
    return out;
}

}  // namespace

RegexMatcher::RegexMatcher() = default;
RegexMatcher::~RegexMatcher() = default;
RegexMatcher::RegexMatcher(const RegexMatcher&) = default;
RegexMatcher& RegexMatcher::operator=(const RegexMatcher&) = default;
RegexMatcher::RegexMatcher(RegexMatcher&&) noexcept = default;
RegexMatcher& RegexMatcher::operator=(RegexMatcher&&) noexcept = default;

bool RegexMatcher::Execute(std::string_view pattern, std::string_view subject, bool caseSensitive,
                           bool multiline, bool global, bool quoteMarker) {
    // Both results are dropped first, so any early return leaves GetMatchCount at 0 and the
    // readers empty instead of showing the previous run.
    m_expression.reset();
    m_matches.reset();

    auto compiled = std::make_shared<Compiled>();
    compiled->pattern = quoteMarker ? ReplaceQuoteMarker(pattern) : std::string(pattern);
    compiled->global = global;
    // The subject is stored even when compiling fails. All offsets in Matches index this UTF-16
    // copy.
    m_subject = platform::Utf8ToUtf16(subject);

    // JavaScript flavour: no UTF/UCP (code units, ASCII classes), "$" only at the very end unless
    // multiline, \u and \x escapes, unset back references match empty, [] and [^] allowed.
    uint32_t options =
        PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS;
    if (!caseSensitive) options |= PCRE2_CASELESS;
    if (multiline) options |= PCRE2_MULTILINE;
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    if (context == nullptr) {
        // m_expression is set on every failure path too, so GetPattern still gives the pattern
        // after a failed run.
        m_expression = compiled;
        return false;
    }
    // ANYCRLF makes CR, LF and CRLF all count as line ends for "^", "$" and ".".
    pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
    const std::u16string pattern16 = platform::Utf8ToUtf16(compiled->pattern);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern16.data()), pattern16.size(), options,
                                   &errorCode, &errorOffset, context);
    pcre2_compile_context_free(context);
    m_expression = compiled;
    if (compiled->code == nullptr) return false;

    auto matches = std::make_shared<Matches>();
    pcre2_pattern_info(compiled->code, PCRE2_INFO_CAPTURECOUNT, &matches->groupCount);
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(compiled->code, nullptr);
    if (data == nullptr) return false;
    const auto* units = reinterpret_cast<PCRE2_SPTR>(m_subject.data());
    const size_t length = m_subject.size();
    size_t position = 0;
    bool ok = true;
    // The loop runs while position <= length so an empty match at the very end is still found.
    // Example: "x*" over "ab" gives empty matches at 0, 1 and 2; after the last one, next is 3,
    // which ends the loop.
    while (position <= length) {
        int rc = pcre2_match(compiled->code, units, length, position, 0, data, nullptr);
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc < 0) {
            ok = false;  // match limit and the like: the run failed as a whole
            break;
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        Matches::Match match;
        for (uint32_t g = 0; g <= matches->groupCount; ++g) {
            size_t s = ovector[2 * g];
            size_t e = ovector[2 * g + 1];
            // rc is one more than the highest group that was set. Groups at or past it are
            // recorded as kUnset whatever the ovector holds.
            if (s == PCRE2_UNSET || static_cast<int>(g) >= rc) {
                match.groups.emplace_back(Matches::kUnset, Matches::kUnset);
            } else {
                // An end before the start is clamped to an empty group, so later substr lengths
                // never wrap.
                match.groups.emplace_back(s, e < s ? s : e);
            }
        }
        const size_t start = match.groups[0].first;
        const size_t end = match.groups[0].second;
        matches->items.push_back(std::move(match));
        if (!global) break;
        // As in JavaScript: an empty match moves the next search on by one code unit.
        size_t next = end == start ? end + 1 : end;
        // Taking position + 1 when next does not move forward guarantees progress. Example: an
        // empty match at 4 gives next 5; a match 4..7 gives next 7.
        position = next > position ? next : position + 1;
    }
    pcre2_match_data_free(data);
    // A failed run drops the matches collected so far, so the readers show nothing rather than a
    // partial list.
    if (!ok) return false;
    m_matches = matches;
    return true;
}

void RegexMatcher::Noop() const {}

std::string RegexMatcher::GetPattern() const { return m_expression ? m_expression->pattern : std::string(); }

// Copies the subject between the stored matches unchanged and puts the expanded replacement in
// place of each match, then appends the rest. With global off only one match was stored, so only
// the first is replaced. All work is in UTF-16 and is converted to UTF-8 once at the end.
std::string RegexMatcher::Replace(std::string_view replacement) const {
    if (!m_expression || !m_matches) return {};
    const std::u16string with = platform::Utf8ToUtf16(replacement);
    const uint32_t groupCount = m_matches->groupCount;
    auto group = [&](const Matches::Match& match, uint32_t g) -> std::u16string {
        const auto& [s, e] = match.groups[g];
        if (s == Matches::kUnset) return {};
        return m_subject.substr(s, e - s);
    };
    auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    std::u16string out;
    size_t copied = 0;
    for (const Matches::Match& match : m_matches->items) {
        const auto [start, end] = match.groups[0];
        if (start > copied) out.append(m_subject, copied, start - copied);
        for (size_t i = 0; i < with.size(); ++i) {
            // A lone "$" at the very end of the replacement is copied as it is.
            if (with[i] != u'$' || i + 1 == with.size()) {
                out.push_back(with[i]);
                continue;
            }
            const char16_t next = with[i + 1];
            if (next == u'$') {
                out.push_back(u'$');
                ++i;
            } else if (next == u'&') {
                out.append(group(match, 0));
                ++i;
            } else if (next == u'`') {
                out.append(m_subject, 0, start);
                ++i;
            } else if (next == u'\'') {
                out.append(m_subject, end);
                ++i;
            } else if (digit(next)) {
                // Two digits when they name an existing group, else one, else the text as written.
                uint32_t one = next - u'0';
                // Example with groupCount 5: "$12" names no group, so group 1 is used and then the
                // literal 2. With groupCount 12 it gives group 12. "$0" names nothing and is
                // written as "$0".
                if (i + 2 < with.size() && digit(with[i + 2])) {
                    uint32_t two = one * 10 + (with[i + 2] - u'0');
                    if (two >= 1 && two <= groupCount) {
                        out.append(group(match, two));
                        i += 2;
                        continue;
                    }
                }
                if (one >= 1 && one <= groupCount) {
                    out.append(group(match, one));
                    ++i;
                } else {
                    out.push_back(u'$');
                }
            } else {
                out.push_back(u'$');
            }
        }
        // copied marks the first subject code unit not yet emitted.
        if (end > copied) copied = end;
    }
    out.append(m_subject, copied);
    return platform::Utf16ToUtf8(out);
}

int RegexMatcher::GetMatchCount() const { return m_matches ? static_cast<int>(m_matches->items.size()) : 0; }

namespace {

// 0-based byte offset in the GBK form of `subject` of code unit `index`.
int GbkOffset(const std::u16string& subject, size_t index) {
    // Converts the prefix up to index through UTF-8 into GBK and counts the bytes. Example: for
    // "a中b", index 2 takes "a中", which is 3 GBK bytes. Each call pays for the whole prefix.
    return static_cast<int>(platform::Utf8ToGbk(platform::Utf16ToUtf8(subject.substr(0, index))).size());
}

}  // namespace

std::string RegexMatcher::GetMatchText(int n, int* position) const {
    // -2 is written first, so every early return leaves it set.
    if (position != nullptr) *position = -2;
    if (!m_matches || n < 1 || n > static_cast<int>(m_matches->items.size())) return {};
    const auto [start, end] = m_matches->items[n - 1].groups[0];
    if (position != nullptr) *position = GbkOffset(m_subject, start);
    return platform::Utf16ToUtf8(m_subject.substr(start, end - start));
}

std::string RegexMatcher::GetSubMatch(int n, int m, int* position) const {
    if (position != nullptr) *position = -2;
    // m starts at 1, so group 0 (the whole match) is never read here.
    if (!m_matches || n < 1 || n > static_cast<int>(m_matches->items.size()) || m < 1 ||
        m > static_cast<int>(m_matches->groupCount)) {
        return {};
    }
    const auto [start, end] = m_matches->items[n - 1].groups[m];
    // A group that took no part gives the empty text and leaves position at -2.
    if (start == Matches::kUnset) return {};
    if (position != nullptr) *position = GbkOffset(m_subject, start);
    return platform::Utf16ToUtf8(m_subject.substr(start, end - start));
}

int RegexMatcher::GetSubMatchCount() const {
    // groupCount belongs to the expression but is reported only when at least one match exists.
    if (!m_matches || m_matches->items.empty()) return 0;
    return static_cast<int>(m_matches->groupCount);
}

}  // namespace http
