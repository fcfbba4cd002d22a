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

// The reason of a request that never left because no connection could be made: this, followed by
// the words of what the transport saw ("无法连接到交易所：连接被拒绝"; http/connect_failure_text.h),
// or the proxy's words alone ("代理服务器拒绝连接").
inline constexpr const char* kNoConnectionText = "无法连接到交易所";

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
