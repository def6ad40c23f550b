#pragma once
// Music files decoded as they play: MP3 through libmpg123 and tracker
// modules (MOD, XM, S3M, IT and the other formats libopenmpt reads) through
// libopenmpt. Both read from bytes held in memory; a file either opens with
// a usable format or gives the reason in error.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/Audio.h"
#include "platform/audio/SoundFile.h"

struct mpg123_handle_struct;
struct openmpt_module;

namespace plat {

class Mp3Stream : public SoundStream {
public:
    static std::unique_ptr<Mp3Stream> OpenMemory(std::vector<std::uint8_t> bytes, std::string* error = nullptr);
    ~Mp3Stream() override;

    int channels() const override { return channels_; }
    int rate() const override { return rate_; }
    std::size_t Read(std::int16_t* out, std::size_t frames) override;
    bool Rewind() override;
    bool Seek(std::uint64_t frame) override;

    // Frames of the whole file (gapless: without the encoder's padding);
    // negative when unknown.
    std::int64_t total_frames();
    std::uint64_t file_size() const { return bytes_.size(); }

private:
    Mp3Stream() = default;
    bool Start(std::string* error);

    mpg123_handle_struct* mh_ = nullptr;
    std::vector<std::uint8_t> bytes_;
    std::size_t at_ = 0;
    int channels_ = 0, rate_ = 0;
    static constexpr std::int64_t kUnknown = -2;
    std::int64_t total_ = kUnknown;
    friend struct Mp3Callbacks;
};

// The first bytes of an MP3: an ID3v2 tag or an MPEG audio frame's sync.
bool LooksLikeMp3(const std::vector<std::uint8_t>& bytes);

// A whole MP3 decoded into 16-bit PCM.
bool DecodeMp3(std::unique_ptr<Mp3Stream> stream, PcmData& out, std::string* error = nullptr);

// A module rendered in stereo at the mixer's rate. Played once it ends
// after its last order; looping it follows the module's own jumps back and
// restart position forever.
class ModuleStream : public SoundStream {
public:
    static std::unique_ptr<ModuleStream> OpenMemory(const std::vector<std::uint8_t>& bytes,
                                                    std::string* error = nullptr);
    ~ModuleStream() override;

    int channels() const override { return 2; }
    int rate() const override { return kMixRate; }
    std::size_t Read(std::int16_t* out, std::size_t frames) override;
    bool Rewind() override;
    bool Seek(std::uint64_t frame) override;
    void SetLooping(bool loop) override;

    // To the start of that order (and row); false for an order the song
    // does not have.
    bool SetOrder(int order, int row = 0);
    int order_count() const;
    int current_order() const;
    // Seconds of one pass through the song.
    double duration_seconds() const;
    // Amplification 0..100, 50 as the module was written.
    void SetAmplify(int amplify);

private:
    ModuleStream() = default;
    openmpt_module* mod_ = nullptr;
};

}  // namespace plat
