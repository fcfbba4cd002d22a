// UpdaterRegexMatcher: the updater's regular-expression object, used to cut member paths into
// their parts.
//
// A thin owner of the client's RegexMatcher (same expression syntax, UTF-16 matching), with the
// updater's default flags and 1-based match numbers. Only what the updater reads is offered:
// Execute, the match count and a match's text. One thread at a time.
#pragma once

#include <string>
#include <string_view>

#include "client/http/regex_matcher.h"

namespace updater {

class UpdaterRegexMatcher {
public:
    // Compiles `pattern` and runs it over `subject` (case-insensitive, multiline and global unless
    // told otherwise; quoteMarker: "#引号" in the pattern stands for a double quote). True when the
    // expression ran, also with no match; false for an invalid pattern.
    bool Execute(std::string_view pattern, std::string_view subject, bool caseSensitive = false,
                 bool multiline = true, bool global = true, bool quoteMarker = false);
    int GetMatchCount() const;
    // Text of match n (1-based); "" beyond the count.
    std::string GetMatchText(int n) const;

private:
    http::RegexMatcher m_matcher;
};

}  // namespace updater
