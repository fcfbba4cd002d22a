/*
 * Binds the step's clock, stop and sound to the platform: steady-clock milliseconds, the platform
 * stop flag and waits, and sound files found in the program's folder.
 */
#include "client/engine/live_collaborators.h"

#include <chrono>

#include "platform/message_pump.h"
#include "platform/process.h"
#include "platform/sound.h"
#include "platform/stop_shield.h"

namespace engine {

int64_t SteadyTicks::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool PlatformStop::StopRequested() { return platform::StopRequested(); }

bool PlatformStop::Wait(int64_t ms) {
    platform::WaitMilliseconds(ms);
    // True only when no stop is pending once the wait ends, so a cut wait reads as false.
    return !platform::StopRequested();
}

void PlatformStop::Shielded(const std::function<void()>& section) {
    // The shield lives until section returns.
    platform::StopShield shield;
    section();
}

void ProgramSound::Play(const std::string& file_name) {
    platform::PlaySoundFile(platform::ProgramDirectory() + "/" + file_name);
}

}  // namespace engine
