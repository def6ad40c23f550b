#pragma once
// The SDL audio device's calls that wait on the system: starting SDL's
// audio (its driver connects to the sound server), opening its device,
// closing it, and leaving SDL's audio at the end. Each is handed the real
// call to make; a test stands in with one that takes its time around it.
#include <chrono>
#include <functional>
#include <memory>

#include "platform/audio/Audio.h"

namespace plat {

struct SdlAudioCalls {
    using Call = std::function<void()>;
    // Empty: the real call is made as it is.
    std::function<void(const Call& real)> init, open, close, quit;
    // How long the device's end waits for its open or close under way and
    // its last close: ten times the slowest a working sound server takes,
    // and short enough that the program's end (and the single-copy lock
    // it holds) is not held long by one that no longer answers.
    std::chrono::milliseconds endWait{2000};
};

// The device OpenAudioDevice opens on SDL, with its driver as SDL chooses
// it, making those calls through calls. It comes at once: SDL's audio
// starts and the device opens on its thread (AudioDevice::OpenLater), and
// the log says how that ended; one that did not open has nowhere to play.
std::unique_ptr<AudioDevice> OpenSdlAudioDevice(const SdlAudioCalls& calls);

}  // namespace plat
