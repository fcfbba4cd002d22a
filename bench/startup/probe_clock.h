// What the shown-probe and the program that starts it share: the clock and the row count.
#pragma once

#include <time.h>

#include <cstdint>

namespace startup_probe {

inline constexpr int kShownRows = 1000;

// CLOCK_MONOTONIC is one clock for every process on the machine.
inline int64_t MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace startup_probe
