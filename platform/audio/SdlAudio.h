#pragma once
// The SDL audio device's calls that wait on the system: opening its
// device, closing it, and leaving SDL's audio at the end. Each is handed
// the real call to make; a test stands in with one that takes its time
// around it.
#include <functional>
#include <memory>

#include "platform/audio/Audio.h"

namespace plat {

struct SdlAudioCalls {
    using Call = std::function<void()>;
    // Empty: the real call is made as it is.
    std::function<void(const Call& real)> open, close, quit;
};

// The device OpenAudioDevice opens on SDL, with its driver as SDL chooses
// it, making those calls through calls; null when SDL's audio or its
// device does not open.
std::unique_ptr<AudioDevice> OpenSdlAudioDevice(const SdlAudioCalls& calls);

}  // namespace plat
