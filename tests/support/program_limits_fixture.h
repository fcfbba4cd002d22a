// The exchanges' request limits that LinkedAccount hands out, for one test: a set of the test's
// own (on the exchange clock and the platform's wait unless the test gives its own), so nothing
// of one test's pauses or counts reaches the next; the set in place before comes back at the end.
// The fixtures that link an account (fakes::LinkedAccount, LinkedStore) make one of their own.
#pragma once

#include "client/exchanges/exchange_limits.h"

namespace fakes {

class ProgramLimits {
public:
    explicit ProgramLimits(exchanges::ExchangeLimits::Clock now = nullptr,
                           exchanges::ExchangeLimits::Wait wait = nullptr,
                           exchanges::LimitPauseStore* store = nullptr)
        : set(std::move(now), std::move(wait), store), previous(exchanges::ProgramLimits()) {
        exchanges::SetProgramLimits(&set);
    }
    ~ProgramLimits() { exchanges::SetProgramLimits(previous); }
    ProgramLimits(const ProgramLimits&) = delete;
    ProgramLimits& operator=(const ProgramLimits&) = delete;

    exchanges::ExchangeLimits& Of(const char* exchange) { return *set.Of(exchange); }

    exchanges::ExchangeLimitsSet set;
    exchanges::ExchangeLimitsSet* const previous;
};

}  // namespace fakes
