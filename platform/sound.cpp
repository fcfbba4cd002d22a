#include "platform/sound.h"

#include <mutex>

namespace platform {
namespace {
std::mutex g_mutex;
SoundPlayer g_player;
}  // namespace

void SetSoundPlayer(SoundPlayer player) {
    std::lock_guard lock(g_mutex);
    g_player = std::move(player);
}

void PlaySoundFile(const std::string& path) {
    SoundPlayer player;
    {
        std::lock_guard lock(g_mutex);
        player = g_player;
    }
    if (player) player(path);
}

}  // namespace platform
