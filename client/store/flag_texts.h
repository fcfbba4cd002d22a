// The words a stored flag is written as ("真" / "假"), and ASCII case-blind text comparison.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantorel {

// The stored flag words, in UTF-8.
inline constexpr const char* kTrueText = "真";
inline constexpr const char* kFalseText = "假";

// "真" for 1, "假" for every other value.
std::string BoolToText(int32_t value);
// 1 for exactly "真", 0 for every other text.
int32_t ParseBoolText(std::string_view text);

// True when the two texts are equal with ASCII letters compared without regard to case.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace vantorel
