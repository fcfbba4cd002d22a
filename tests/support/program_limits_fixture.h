// The exchanges' request limits that LinkedAccount hands out, for one test: a set of the test's
// own (on the exchange clock and the platform's wait unless the test gives its own), so nothing
// of one test's pauses or counts reaches the next. Tests without one keep no limits.
#pragma once

#include "client/exchanges/exchange_limits.h"

namespace fakes {

class ProgramLimits {
public:
    explicit ProgramLimits(exchanges::ExchangeLimits::Clock now = nullptr,
                           exchanges::ExchangeLimits::Wait wait = nullptr,
                           exchanges::LimitPauseStore* store = nullptr)
        : set(std::move(now), std::move(wait), store) {
        exchanges::SetProgramLimits(&set);
    }
    ~ProgramLimits() { exchanges::SetProgramLimits(nullptr); }
    ProgramLimits(const ProgramLimits&) = delete;
    ProgramLimits& operator=(const ProgramLimits&) = delete;

    exchanges::ExchangeLimits& Of(const char* exchange) { return *set.Of(exchange); }

    exchanges::ExchangeLimitsSet set;
};

}  // namespace fakes
