// Playing the mp3 files before buys and sells.
//
// Stands in for the framework's MP3 playback. The GUI registers a Qt Multimedia player; without
// one, or without the file or an audio device, nothing plays and nothing is reported.
#pragma once

#include <functional>
#include <string>

namespace platform {

using SoundPlayer = std::function<void(const std::string& path)>;
void SetSoundPlayer(SoundPlayer player);
// Starts playing `path` and returns at once.
void PlaySoundFile(const std::string& path);

}  // namespace platform
