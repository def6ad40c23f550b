// Arbitrary bytes as an MP3 file: opened, measured, decoded whole, and as a
// stream read, moved and read again, through the voice that plays it.
#include <cstdint>
#include <vector>

#include "platform/audio/Audio.h"
#include "platform/audio/MusicFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    plat::PcmData pcm;
    if (auto s = plat::Mp3Stream::OpenMemory(bytes)) plat::DecodeMp3(std::move(s), pcm);

    auto s = plat::Mp3Stream::OpenMemory(bytes);
    if (!s) return 0;
    const std::int64_t total = s->total_frames();
    plat::HeadlessAudioDevice device;
    auto voice = plat::SoundBuffer::CreateStream(device, std::move(s));
    if (!voice) return 0;
    voice->Play(true);
    device.Render(2048);
    voice->SetPosition(total > 0 ? static_cast<std::uint64_t>(total) / 2 : 1000);
    device.Render(1024);
    voice->SetPosition(static_cast<std::uint64_t>(size) * 3);
    device.Render(1024);
    return 0;
}
