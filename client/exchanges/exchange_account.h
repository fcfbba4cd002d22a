// The account an exchange request is made for. Callers take one snapshot of the linked account
// (LinkedAccount) and pass it to every request of one operation, so an order, its state query and
// the balance read that follows all go to the account the operation started with, even when the
// user relinks meanwhile.
#pragma once

#include <string>

namespace exchanges {

struct ExchangeAccount {
    std::string exchange;  // "火币网", "币安网", "FCoin网", "OKEX网"; "" when none is linked
    std::string accessKey;
    std::string secretKey;       // never logged, never written to a file
    std::string huobiAccountId;  // Huobi "spot" account id; "" until read for this key
    bool operator==(const ExchangeAccount&) const = default;
};

}  // namespace exchanges
