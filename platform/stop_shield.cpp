#include "platform/stop_shield.h"

#include <algorithm>

#include "platform/message_pump.h"

namespace platform {
namespace {
thread_local std::optional<std::chrono::steady_clock::time_point> t_deadline;
}  // namespace

StopShield::StopShield(std::chrono::milliseconds limit) : m_outer(t_deadline) {
    const auto until = std::chrono::steady_clock::now() + limit;
    t_deadline = m_outer ? std::min(*m_outer, until) : until;
}

StopShield::~StopShield() { t_deadline = m_outer; }

bool StopShield::StopAsked() { return CurrentStopToken().stop_requested(); }

std::optional<std::chrono::steady_clock::time_point> StopShieldDeadline() { return t_deadline; }

bool StopShieldHolds() { return t_deadline && std::chrono::steady_clock::now() < *t_deadline; }

}  // namespace platform
