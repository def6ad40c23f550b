// The MP3 and tracker-module readers on files the test makes: an MP3
// encoded now from a generated tone, and a module written from a table.
// Length, pitch, seeking, looping, and damaged files refused with a reason.
#include "platform/audio/MusicFile.h"

#include <gtest/gtest.h>

#include "support/MusicFiles.h"
#include "support/TestSupport.h"

namespace {

using namespace plat;
using musicfiles::Pitch;

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Frames read from a stream as interleaved stereo (mono doubled).
std::vector<std::int16_t> ReadStereo(SoundStream& s, std::size_t frames) {
    std::vector<std::int16_t> raw(frames * s.channels());
    raw.resize(s.Read(raw.data(), frames) * s.channels());
    if (s.channels() == 2) return raw;
    std::vector<std::int16_t> st;
    for (std::int16_t v : raw) st.insert(st.end(), {v, v});
    return st;
}

struct Mp3File : ::testing::Test {
    testsupport::TempDir dir;
    std::vector<std::uint8_t> mp3;
    void SetUp() override {
        // Half a second at 440 Hz, then half a second at 880 Hz.
        testsupport::write_file(dir.file("tone.wav"), musicfiles::ToneWav({{440, 0.5}, {880, 0.5}}));
        const std::string out = musicfiles::EncodeMp3(dir.file("tone.wav"), dir.file("tone.mp3"));
        ASSERT_FALSE(out.empty());
        mp3 = Bytes(testsupport::read_file(out));
    }
};

TEST_F(Mp3File, DecodesToItsLengthAndPitchAndSeeks) {
    ASSERT_TRUE(LooksLikeMp3(mp3));
    std::string why;
    auto s = Mp3Stream::OpenMemory(mp3, &why);
    ASSERT_NE(s, nullptr) << why;
    EXPECT_EQ(s->channels(), 1);
    EXPECT_EQ(s->rate(), 44100);
    // Gapless: the encoder's delay and padding are not counted.
    EXPECT_EQ(s->total_frames(), 44100);
    EXPECT_NEAR(Pitch(ReadStereo(*s, 8820)), 440, 5);
    // Half way in is the higher tone, and the rest of the file follows.
    ASSERT_TRUE(s->Seek(22050 + 2205));
    EXPECT_NEAR(Pitch(ReadStereo(*s, 8820)), 880, 9);
    EXPECT_EQ(ReadStereo(*s, 44100).size() / 2, 44100u - 22050 - 2205 - 8820);
    EXPECT_FALSE(s->Seek(44101));
    ASSERT_TRUE(s->Rewind());
    EXPECT_NEAR(Pitch(ReadStereo(*s, 4410)), 440, 10);

    PcmData pcm;
    ASSERT_TRUE(DecodeMp3(Mp3Stream::OpenMemory(mp3), pcm, &why)) << why;
    EXPECT_EQ(pcm.format.channels, 1);
    EXPECT_EQ(pcm.bytes.size(), 44100u * 2);
}

TEST_F(Mp3File, DamagedFilesGiveAReasonOrASoundButNeverACrash) {
    std::string why;
    // Not MP3 at all, though it starts like a frame.
    std::vector<std::uint8_t> junk(4000, 0);
    junk[0] = 0xFF;
    junk[1] = 0xFB;
    EXPECT_EQ(Mp3Stream::OpenMemory(junk, &why), nullptr);
    EXPECT_NE(why.find("not an MP3 file"), std::string::npos) << why;
    EXPECT_EQ(Mp3Stream::OpenMemory({}, &why), nullptr);

    // Cut short: what is there decodes.
    std::vector<std::uint8_t> cut(mp3.begin(), mp3.begin() + static_cast<long>(mp3.size() / 3));
    PcmData pcm;
    ASSERT_TRUE(DecodeMp3(Mp3Stream::OpenMemory(cut), pcm, &why)) << why;
    EXPECT_GT(pcm.bytes.size(), 2u * 10000);
    EXPECT_LT(pcm.bytes.size(), 2u * 25000);

    // Scrambled in the middle: decoding goes on past the damage.
    std::vector<std::uint8_t> scrambled = mp3;
    for (std::size_t i = scrambled.size() / 3; i < scrambled.size() / 2; ++i) scrambled[i] = static_cast<std::uint8_t>(i * 37);
    auto s = Mp3Stream::OpenMemory(scrambled, &why);
    ASSERT_NE(s, nullptr) << why;
    EXPECT_GT(ReadStereo(*s, 88200).size() / 2, 22050u);
}

TEST(ModuleFile, PlaysItsOrdersAtTheirPitchOnceOrLooping) {
    const auto mod = Bytes(musicfiles::TwoPatternMod());
    std::string why;
    auto s = ModuleStream::OpenMemory(mod, &why);
    ASSERT_NE(s, nullptr) << why;
    EXPECT_EQ(s->order_count(), 2);
    EXPECT_NEAR(s->duration_seconds(), 2 * musicfiles::kPatternSeconds, 0.01);
    const double low = musicfiles::NoteHz(musicfiles::kLowPeriod), high = musicfiles::NoteHz(musicfiles::kHighPeriod);

    EXPECT_NEAR(Pitch(ReadStereo(*s, 8820)), low, low * 0.02);
    // Played once: the rest of the song and the last notes' tail, then nothing.
    const double heard = static_cast<double>(ReadStereo(*s, 44100 * 2).size() / 2 + 8820) / 44100;
    EXPECT_GE(heard, 2 * musicfiles::kPatternSeconds);
    EXPECT_LE(heard, 2 * musicfiles::kPatternSeconds + 0.15);
    EXPECT_TRUE(ReadStereo(*s, 100).empty());

    // The second order is an octave up.
    ASSERT_TRUE(s->SetOrder(1));
    EXPECT_EQ(s->current_order(), 1);
    EXPECT_NEAR(Pitch(ReadStereo(*s, 8820)), high, high * 0.02);
    EXPECT_FALSE(s->SetOrder(2));

    // Looping: past the end the song starts again with its first order.
    s->Rewind();
    s->SetLooping(true);
    ReadStereo(*s, static_cast<std::size_t>(2 * musicfiles::kPatternSeconds * 44100) + 2205);
    EXPECT_NEAR(Pitch(ReadStereo(*s, 8820)), low, low * 0.02);
    EXPECT_EQ(s->current_order(), 0);

    // A place in seconds.
    ASSERT_TRUE(s->Seek(static_cast<std::uint64_t>(musicfiles::kPatternSeconds * 44100) + 2205));
    EXPECT_NEAR(Pitch(ReadStereo(*s, 8820)), high, high * 0.02);
    EXPECT_FALSE(s->Seek(44100 * 5));
}

TEST(ModuleFile, DamagedModulesGiveAReasonOrPlayWhatIsThere) {
    std::string why;
    EXPECT_EQ(ModuleStream::OpenMemory(std::vector<std::uint8_t>(3000, 0x5a), &why), nullptr);
    EXPECT_NE(why.find("not a tracker module"), std::string::npos) << why;
    EXPECT_EQ(ModuleStream::OpenMemory({}, &why), nullptr);

    const auto mod = Bytes(musicfiles::TwoPatternMod());
    // Cut inside the header: nothing to play.
    EXPECT_EQ(ModuleStream::OpenMemory({mod.begin(), mod.begin() + 600}, &why), nullptr);
    EXPECT_FALSE(why.empty());
    // Cut inside the patterns or the sample, or with a wild order table:
    // whatever opens plays to an end without harm.
    for (std::size_t keep : {mod.size() - 10, std::size_t{1084 + 1024 + 100}, std::size_t{1090}}) {
        SCOPED_TRACE(keep);
        std::vector<std::uint8_t> cut(mod.begin(), mod.begin() + static_cast<long>(keep));
        if (auto s = ModuleStream::OpenMemory(cut, &why)) ReadStereo(*s, 44100 * 2);
    }
    std::vector<std::uint8_t> wild = mod;
    for (int i = 0; i < 128; ++i) wild[952 + i] = static_cast<std::uint8_t>(i * 7);
    if (auto s = ModuleStream::OpenMemory(wild, &why)) {
        s->SetOrder(5);
        ReadStereo(*s, 44100);
    }
}

}  // namespace
