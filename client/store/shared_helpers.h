// Small routines shared by the windows, the task store, the exchange clients and the engine.
//
// A wait that keeps the calling thread's windows alive (on platform::WaitMilliseconds), number
// texts for display and order amounts, the GBK/UTF-8 conversions of the database edges, and the
// stored flag words "真" / "假". None keeps state; all may run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

// The milliseconds WaitWithMessages waits for `amount` in `unit` (0 ms, 1 s, 2 min, 3 h; any other
// unit is itself the milliseconds per unit; a missing unit is 0). No amount with unit 0 waits
// 18000000 x 18000000 ms, which never ends in practice; no amount with another unit waits 0.
int64_t WaitWithMessagesMilliseconds(std::optional<int32_t> amount, std::optional<int32_t> unit);

// Waits that long: on the UI thread processing its events, elsewhere sleeping until the time is
// up or the thread is asked to stop. A wait of 0 or less returns at once. Always true.
bool WaitWithMessages(std::optional<int32_t> amount = std::nullopt,
                      std::optional<int32_t> unit = std::nullopt);

// value's 13-significant-digit text cut (never rounded) to at most `decimals` decimals, always in
// plain decimal notation: no exponent and no bare trailing "." (5.7 with 0 gives "5",
// 0.00001234 with 8 gives "0.00001234"). A negative count acts as 0. No zeros are added. A result
// of nothing but zeros has no sign (-0.5 with 0 gives "0"). Infinity and NaN give "inf", "-inf",
// "nan".
std::string FormatTruncated(double value, int32_t decimals);

// value rounded half away from zero to 2 decimals, always with exactly two ("3.00", "-2.68").
std::string FormatTwoDecimals(double value);

// GBK text -> its UTF-8 bytes followed by one zero byte (as the Windows converter gives them);
// the empty text gives no bytes. The programs hold UTF-8 already, so database writers do not
// need this; it serves where GBK input arrives.
std::string ConvertToUtf8(std::string_view gbk_text);

// UTF-16LE bytes (normally ending in their two zero bytes) -> UTF-8 bytes of the same code units,
// the terminator included. An odd last byte is ignored.
std::string Utf16ToUtf8Bytes(std::string_view utf16le_bytes);

// UTF-8 bytes -> GBK text. Malformed UTF-8 becomes U+FFFD first, then every character GBK cannot
// hold becomes '?'.
std::string Utf8BytesToGbkText(std::string_view utf8_bytes);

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
