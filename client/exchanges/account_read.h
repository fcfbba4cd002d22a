// What a read of the linked account brought back: the value, or why there is none.
//
// A read that failed (no answer within its tries, a stop, the exchange's error answer, an answer
// of another form) is never a zero: every caller decides what "unreadable" means for it (the
// strategy step keeps the last holding, the task dialog says so, the balance label keeps its text).
#pragma once

#include <optional>
#include <string>

#include "client/store/task_record.h"

namespace exchanges {

// The reasons of an unreadable answer that names none itself. kNoAnswerText: the request went
// out (or may have) and no complete answer came within the time-out.
inline constexpr const char* kNoAnswerText = "交易所无应答";
inline constexpr const char* kUnreadableAnswerText = "交易所应答无法识别";

// The reasons of a request that never left because no connection could be made: the first
// followed by what the transport saw ("无法连接到交易所：连接被拒绝"), or one of the proxy's.
inline constexpr const char* kNoConnectionText = "无法连接到交易所";
inline constexpr const char* kConnectionRefusedText = "连接被拒绝";
inline constexpr const char* kNetworkUnreachableText = "网络不可达";
inline constexpr const char* kConnectTimedOutText = "连接超时";
inline constexpr const char* kHostNotFoundText = "找不到服务器";
inline constexpr const char* kCertificateRefusedText = "证书验证失败";
inline constexpr const char* kCaFileUnreadableText = "无法读取证书文件";
inline constexpr const char* kTlsFailedText = "安全连接失败";
inline constexpr const char* kProxyRefusedText = "代理服务器拒绝连接";
inline constexpr const char* kProxyUnreachableText = "无法连接到代理服务器";

template <class T>
struct AccountRead {
    std::optional<T> value;  // nullopt: unreadable
    std::string failure;     // why it is unreadable, for people ("" when readable)

    bool readable() const { return value.has_value(); }
    static AccountRead Read(T read) { return {std::move(read), {}}; }
    static AccountRead Unreadable(std::string why) { return {std::nullopt, std::move(why)}; }
    bool operator==(const AccountRead&) const = default;
};

// The available, frozen and total amount of one coin.
using BalanceRead = AccountRead<vantorel::PositionQuantity>;

// The last trade price of a pair, or why there is none. pairUnknown: the exchange answered that it
// lists no such pair (the only failure that the pair's spelling explains).
struct PriceRead {
    AccountRead<double> price;
    bool pairUnknown = false;

    bool readable() const { return price.readable(); }
    bool operator==(const PriceRead&) const = default;
};

}  // namespace exchanges
