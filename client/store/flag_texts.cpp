#include "client/store/flag_texts.h"

namespace vantorel {

std::string BoolToText(int32_t value) { return value == 1 ? kTrueText : kFalseText; }

int32_t ParseBoolText(std::string_view text) { return text == kTrueText ? 1 : 0; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

}  // namespace vantorel
