// Letting a section of a thread finish although the thread has been asked to stop.
//
// Once a thread is asked to stop, StopRequested() turns true, its waits return at once and its
// reads over HTTP are cut (message_pump.h, http_session.h). Some sections must not be cut in the
// middle: place an order, confirm it, read the balance, write the journal row and the task row.
// Such a section runs under a StopShield. While the shield holds, StopRequested() of its thread
// is false, waits run their full time and reads run to their end, whether or not a stop has been
// asked; the stop takes effect when the shield ends.
//
// A shield holds for a bounded time: after its limit the stop takes effect inside the section
// too (waits end, reads are cut), so an exchange that never answers cannot hold the program's
// close for ever. Shields nest; an inner shield never holds longer than the outer one. A shield
// belongs to the thread that made it and only shields that thread.
#pragma once

#include <chrono>
#include <optional>

namespace platform {

// Long enough for an order, its confirmation after the feedback delay and a balance read, each
// with its retries; short enough that a close still ends.
inline constexpr std::chrono::milliseconds kDefaultStopShieldLimit{120'000};

class StopShield {
public:
    explicit StopShield(std::chrono::milliseconds limit = kDefaultStopShieldLimit);
    ~StopShield();
    StopShield(const StopShield&) = delete;
    StopShield& operator=(const StopShield&) = delete;

    // True when the thread has been asked to stop, shield or not: the section should finish what
    // it has begun and begin nothing new.
    static bool StopAsked();

private:
    std::optional<std::chrono::steady_clock::time_point> m_outer;
};

// The time until which a shield of the calling thread holds back a stop; nullopt when none is
// open. Also past the limit while the shield is still open (callers compare with the clock).
std::optional<std::chrono::steady_clock::time_point> StopShieldDeadline();

// True when a shield of the calling thread holds back a stop right now.
bool StopShieldHolds();

}  // namespace platform
