// The step's collaborators in the running program, apart from the exchange and the records of its
// orders: the monotonic clock, the calling thread's waits and stop, and the sound files in the
// program's folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "client/engine/step_services.h"

namespace engine {

// std::chrono::steady_clock in milliseconds.
class SteadyTicks final : public TickSource {
public:
    int64_t NowMs() override;
};

// The calling thread's stop and waits (platform/message_pump.h): on the UI thread a wait keeps the
// windows alive; on a worker a stop ends it early. A shielded section runs under a StopShield
// (platform/stop_shield.h): its waits and reads run their full time until the shield's limit.
class PlatformStop final : public StopControl {
public:
    bool StopRequested() override;
    bool Wait(int64_t ms) override;
    void Shielded(const std::function<void()>& section) override;
};

// Plays the file of that name in the program's folder through platform/sound.
class ProgramSound final : public SoundSink {
public:
    void Play(const std::string& file_name) override;
};

}  // namespace engine
