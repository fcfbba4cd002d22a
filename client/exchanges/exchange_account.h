// The account an exchange request is made for. Callers take one snapshot of the linked account
// (LinkedAccount) and pass it to every request of one operation, so an order, its state query and
// the balance read that follows all go to the account the operation started with, even when the
// user relinks meanwhile.
#pragma once

#include <string>

namespace exchanges {

class ExchangeLimits;
class PassReads;

// What a balance read through a pass's shared answer is for (pass_reads.h): an order decided on
// the holding, which needs an answer no fill or ending seen since has made stale, or the holding
// only shown.
enum class HoldingUse { kDecide, kShow };

struct ExchangeAccount {
    std::string exchange;  // "火币网", "币安网", "FCoin网", "OKEX网"; "" when none is linked
    std::string accessKey;
    std::string secretKey;       // never logged, never written to a file
    std::string huobiAccountId;  // Huobi "spot" account id; "" until read for this key
    // The exchange's limits its requests keep (exchange_limits.h), its owner's; nullptr: none.
    // Not part of what makes two accounts the same.
    ExchangeLimits* limits = nullptr;
    // The reads the trading pass shares (pass_reads.h), its engine's; nullptr: every read asks the
    // exchange. With them, what the balance read is for. Neither is part of what makes two
    // accounts the same.
    PassReads* passReads = nullptr;
    HoldingUse holdingUse = HoldingUse::kDecide;
    bool operator==(const ExchangeAccount& other) const {
        return exchange == other.exchange && accessKey == other.accessKey && secretKey == other.secretKey &&
               huobiAccountId == other.huobiAccountId;
    }
};

}  // namespace exchanges
