// The account an exchange request is made for, with what its requests need: its exchange's
// request limits and how its reads are tried. Callers take one snapshot of the linked account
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
    // The exchange's limits its requests keep (exchange_limits.h), its owner's; nullptr: none, and
    // no request is sent (exchange_transport.h). Not part of what makes two accounts the same.
    ExchangeLimits* limits = nullptr;
    // The reads the trading pass shares (pass_reads.h), its engine's; nullptr: every read asks the
    // exchange. With them, what the balance read is for. Neither is part of what makes two
    // accounts the same.
    PassReads* passReads = nullptr;
    HoldingUse holdingUse = HoldingUse::kDecide;
    // The user waits for this operation (a flash sell): a read that got no answer within the
    // request time-out is not tried again (read_retries.h), so a silent exchange costs one
    // time-out, not three. Not part of what makes two accounts the same.
    bool oneTimeOutPerRead = false;
    bool operator==(const ExchangeAccount& other) const {
        return exchange == other.exchange && accessKey == other.accessKey && secretKey == other.secretKey &&
               huobiAccountId == other.huobiAccountId;
    }
};

}  // namespace exchanges
