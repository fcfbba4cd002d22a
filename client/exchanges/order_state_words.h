// The order state words the trade journal stores.
#pragma once

namespace exchanges {

inline constexpr const char* kOrderFilled = "完全成交";
inline constexpr const char* kOrderNotFilled = "未成交";
inline constexpr const char* kOrderUnknown = "未知";

}  // namespace exchanges
