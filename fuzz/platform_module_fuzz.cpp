// Arbitrary bytes as a tracker module (MOD, XM, S3M, IT and the rest):
// opened, played a little once and looping, moved to an order chosen by the
// input and to a time, and amplified.
#include <cstdint>
#include <vector>

#include "platform/audio/Audio.h"
#include "platform/audio/MusicFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    auto s = plat::ModuleStream::OpenMemory(bytes);
    if (!s) return 0;
    plat::ModuleStream* module = s.get();
    const int order = size > 0 ? data[size - 1] % 8 : 0;
    plat::HeadlessAudioDevice device;
    auto voice = plat::SoundBuffer::CreateStream(device, std::move(s));
    if (!voice) return 0;
    voice->Play(false);
    device.Render(2048);
    voice->WithStream([&](plat::SoundStream&) { return module->SetOrder(order, 0); }, true);
    voice->Play(true);
    device.Render(2048);
    voice->WithStream([&](plat::SoundStream&) { module->SetAmplify(order * 15); return true; }, false);
    voice->SetPosition(44100 / 2);
    device.Render(1024);
    return 0;
}
