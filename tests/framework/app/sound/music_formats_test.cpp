// MP3 and tracker-module music through both music interfaces and our
// engine, heard through the headless device, on files the test makes: a
// tone of 440 Hz for half a second then 880 Hz for half a second as Ogg
// Vorbis and MP3, and a module of two orders a pitch apart. Start offsets
// and loop points are honoured for each kind.
#include "framework/app/sound/BassMusicInterface.h"
#include "framework/app/sound/DSoundManager.h"
#include "framework/app/sound/FmodMusicInterface.h"
#include "framework/app/sound/MusicTables.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/MusicFiles.h"
#include "support/TestSupport.h"

namespace {

using musicfiles::Pitch;
using Vant::BassMusicInterface;
using Vant::FModMusicInterface;

// Frames per second of the made files and of the headless device's output; every frame and byte
// count below is worked out from it.
constexpr int kRate = 44100;
// The expected pitches of the module's two orders come from the note periods the module is written
// with, so the pitch checks compare against these and not fixed numbers.
const double kLow = musicfiles::NoteHz(musicfiles::kLowPeriod);
const double kHigh = musicfiles::NoteHz(musicfiles::kHighPeriod);
// Frames for one whole pass of the song: two orders of kPatternSeconds each, at kRate frames a
// second.
const std::size_t kSongFrames = static_cast<std::size_t>(2 * musicfiles::kPatternSeconds * kRate);

// The files are made once for every test of this program.
struct Files {
    // Lives as long as the Files object, so every made file stays on disk for all the tests.
    testsupport::TempDir dir;
    std::string ogg, mp3, mod, intro, loop;
    Files() {
        // An intermediate WAV of the two tones. Both compressed files are encoded from it and
        // share its timing: 22050 frames at 440 Hz, then 22050 frames at 880 Hz.
        const std::string wav = dir.file("tone.wav");
        testsupport::write_file(wav, musicfiles::ToneWav({{440, 0.5}, {880, 0.5}}));
        // The encoders return the output path; an empty ogg or mp3 path makes every Music test
        // fail in SetUp.
        ogg = musicfiles::EncodeOgg(wav, dir.file("tone.ogg"));
        mp3 = musicfiles::EncodeMp3(wav, dir.file("tone.mp3"));
        mod = dir.file("song.mod");
        testsupport::write_file(mod, musicfiles::TwoPatternMod());
        // An intro and a loop of the same length, for sample music.
        testsupport::write_file(dir.file("intro.wav"), musicfiles::ToneWav({{440, 0.25}}));
        testsupport::write_file(dir.file("loop.wav"), musicfiles::ToneWav({{880, 0.25}}));
        // Each part is 11025 frames, a quarter second, so the intro test can count whole passes of
        // the loop.
        intro = musicfiles::EncodeOgg(dir.file("intro.wav"), dir.file("intro.ogg"));
        loop = musicfiles::EncodeOgg(dir.file("loop.wav"), dir.file("loop.ogg"));
    }
};
// Built on the first call and shared by every test; as a function-local static it is destroyed
// only at program exit.
Files& files() {
    static Files f;
    return f;
}

// Each test gets its own headless device. Only rendering moves playback on, so Hear(n) is n frames
// of time passing, and PitchOf and LevelOf measure the frames right after it.
struct Music : ::testing::Test {
    plat::HeadlessAudioDevice device;
    void SetUp() override {
        ASSERT_FALSE(files().ogg.empty());
        ASSERT_FALSE(files().mp3.empty());
    }
    std::vector<std::int16_t> Hear(std::size_t frames) { return device.Render(frames); }
    double PitchOf(std::size_t frames) { return Pitch(Hear(frames)); }
    double LevelOf(std::size_t frames) { return musicfiles::Level(Hear(frames)); }
};

// ------------------------------------------------------------ offsets and loops

struct StreamRow {
    const char* name;
    // A pointer to a member of Files, so a row can name its file before files() is built and read
    // it later as files().*file.
    std::string Files::*file;
    int offset;  // bytes of 16-bit mono frames
    bool noLoop;
    std::size_t skip;  // frames heard before the pitch is taken
    double hz;         // 0: silent and no longer playing
};

TEST_F(Music, StreamsStartAtTheirOffsetAndLoopToTheirStart) {
    // Half a second in bytes: 22050 frames of 2 bytes, 44100. Adding 2*2205 starts 2205 frames
    // (0.05 s) into the 880 Hz half, clear of the switch. 2*kRate+2 is two bytes past the
    // one-second file, so playback starts from 0.
    const int half = 2 * (kRate / 2);
    const std::vector<StreamRow> rows = {
        {"ogg from the start", &Files::ogg, 0, true, 2205, 440},
        {"ogg from the second half", &Files::ogg, half + 2 * 2205, true, 0, 880},
        {"ogg from an odd byte", &Files::ogg, half + 2 * 2205 + 1, true, 0, 880},
        {"ogg past its end starts at 0", &Files::ogg, 2 * kRate + 2, true, 2205, 440},
        {"ogg once ends", &Files::ogg, half, true, kRate / 2 + 2205, 0},
        {"ogg looping starts again at 0", &Files::ogg, half, false, kRate / 2 + 2205, 440},
        {"mp3 from the start", &Files::mp3, 0, true, 2205, 440},
        {"mp3 from the second half", &Files::mp3, half + 2 * 2205, true, 0, 880},
        {"mp3 once ends", &Files::mp3, half, true, kRate / 2 + 2205, 0},
        {"mp3 looping starts again at 0", &Files::mp3, half, false, kRate / 2 + 2205, 440},
    };
    // Routes the first library's output to this device. The inner scope destroys m before the
    // device is detached again below.
    plat::SetMusicDevice(&device);
    {
        BassMusicInterface m(nullptr);
        m.SetVolume(1.0);
        for (const auto& r : rows) {
            SCOPED_TRACE(r.name);
            ASSERT_TRUE(m.LoadMusic(1, files().*r.file));
            // In "ogg once ends" the offset leaves 22050 frames and the 24255-frame skip runs past
            // them, so the level must be under 1 and IsPlaying false. The looping row wraps to 0
            // and hears 440 Hz 2205 frames in.
            m.PlayMusic(1, r.offset, r.noLoop);
            Hear(r.skip);
            if (r.hz == 0) {
                EXPECT_LT(LevelOf(2205), 1.0);
                EXPECT_FALSE(m.IsPlaying(1));
            } else {
                // The tolerance is 2% of the expected pitch, so 440 Hz allows ±8.8 Hz, measured
                // over 4410 frames (0.1 s).
                EXPECT_NEAR(PitchOf(4410), r.hz, r.hz * 0.02);
                EXPECT_TRUE(m.IsPlaying(1));
            }
            // Unloading lets the next row load its file under the same id 1.
            m.UnloadMusic(1);
        }
    }
    plat::SetMusicDevice(nullptr);
}

struct ModuleRow {
    const char* name;
    int order;
    bool noLoop;
    std::size_t skip;
    double hz;  // 0: silent and no longer playing
};

// The skips are worked from kSongFrames. Starting at order 1 leaves half a pass, so half plus 8820
// frames is past the end and its ringing, and half plus 2205 is just into the first order after
// the wrap.
const std::vector<ModuleRow> kModuleRows = {
    {"first order", 0, true, 2205, kLow},
    {"second order", 1, true, 2205, kHigh},
    // Past the last row the notes ring on a little.
    {"second order once ends", 1, true, kSongFrames / 2 + 8820, 0},
    {"second order looping goes on with the first", 1, false, kSongFrames / 2 + 2205, kLow},
    {"looping after a whole pass", 0, false, kSongFrames + 2205, kLow},
};

// Shared by both libraries so they are held to the same rows. It stops the song but does not
// unload it, so the one loaded module serves every row.
void CheckModule(Music& t, Vant::MusicInterface& m, const ModuleRow& r) {
    SCOPED_TRACE(r.name);
    m.PlayMusic(1, r.order, r.noLoop);
    t.Hear(r.skip);
    if (r.hz == 0) {
        EXPECT_LT(t.LevelOf(2205), 1.0);
        EXPECT_FALSE(m.IsPlaying(1));
    } else {
        EXPECT_NEAR(t.PitchOf(4410), r.hz, r.hz * 0.02);
        EXPECT_TRUE(m.IsPlaying(1));
    }
    m.StopMusic(1);
}

TEST_F(Music, ModulesStartAtTheirOrderAndLoopThroughTheFirstLibrary) {
    plat::SetMusicDevice(&device);
    {
        BassMusicInterface m(nullptr);
        m.SetVolume(1.0);
        ASSERT_TRUE(m.LoadMusic(1, files().mod));  // no stream extension: a module
        for (const auto& r : kModuleRows) CheckModule(*this, m, r);
        // An order the song does not have plays nothing.
        m.PlayMusic(1, 7, true);
        EXPECT_FALSE(m.IsPlaying(1));
        // The global music volume and the module's amplification (50 as written).
        m.PlayMusic(1, 0, false);
        // The reference level at full music volume; the later checks expect half of it, within 6%
        // of it.
        const double full = LevelOf(4410);
        EXPECT_GT(full, 500);
        m.SetVolume(0.5);
        EXPECT_NEAR(LevelOf(4410), full / 2, full * 0.06);
        m.SetVolume(1.0);
        // Amplify 0.25 is expected to halve the level, the same as a music volume of 0.5.
        m.SetMusicAmplify(1, 0.25);
        Hear(2205);  // what was decoded ahead
        EXPECT_NEAR(LevelOf(4410), full / 2, full * 0.06);
        m.UnloadAllMusic();
    }
    plat::SetMusicDevice(nullptr);
}

TEST_F(Music, ModulesStartAtTheirOrderAndLoopThroughTheSecondLibrary) {
    // Declared before m, so the sound manager exists when the second library's interface is built
    // and is destroyed after it. Passing true asks for the second library; without it, as the last
    // test shows, .mp3 effects are refused.
    Vant::DSoundManager sound(&device, true);
    FModMusicInterface m;
    ASSERT_TRUE(m.LoadMusic(1, files().mod));
    for (const auto& r : kModuleRows) CheckModule(*this, m, r);
}

struct SampleRow {
    const char* name;
    std::string Files::*file;
    int start, end;  // loop points, first and last frame
    std::size_t skip;
    double hz;
};

TEST_F(Music, SampleLoopPointsRepeatFromTheFirstToTheLast) {
    const int half = kRate / 2;
    // half is 22050 frames. Each skip lands after the loop has come round. kRate + half/2 is 55125
    // frames, past the 44100-frame sample, so the second-half loop is heard at 880 Hz. The
    // inverted row keeps the whole sample looping, and 46305 frames is 2205 frames into its second
    // pass, at 440 Hz.
    const std::vector<SampleRow> rows = {
        {"ogg loop over the second half", &Files::ogg, half, kRate - 1, kRate + half / 2, 880},
        {"ogg loop over the first half", &Files::ogg, 0, half - 1, half + half / 4, 440},
        {"ogg loop inside the first half", &Files::ogg, half / 2, half - 1, kRate * 2, 440},
        {"ogg end before start keeps the whole", &Files::ogg, half, half / 2, kRate + 2205, 440},
        {"mp3 loop over the second half", &Files::mp3, half, kRate - 1, kRate + half / 2, 880},
        {"mp3 loop over the first half", &Files::mp3, 0, half - 1, half + half / 4, 440},
    };
    Vant::DSoundManager sound(&device, true);
    // Acquire is paired with the Release at the end of the test.
    Vant::FMOD_INSTANCE* t = Vant::FMOD_INSTANCE::Acquire();
    ASSERT_NE(t, nullptr);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        plat::fmod::Sample* s = t->FSOUND_Sample_Load(-1, (files().*r.file).c_str(), 0, 0);
        ASSERT_NE(s, nullptr);
        // One second of mono, 44100 frames, from both the Ogg and the MP3 decode.
        EXPECT_EQ(t->FSOUND_Sample_GetLength(s), static_cast<unsigned>(kRate));
        // Setting loop points succeeds exactly when start does not exceed end; a refused pair
        // leaves the loop over the whole sample.
        EXPECT_EQ(t->FSOUND_Sample_SetLoopPoints(s, r.start, r.end) != 0, r.start <= r.end);
        t->FSOUND_PlaySound(3, s);
        t->FSOUND_SetLoopMode(3, 2);
        Hear(r.skip);
        EXPECT_NEAR(PitchOf(4410), r.hz, r.hz * 0.02);
        EXPECT_TRUE(t->FSOUND_IsPlaying(3));
        t->FSOUND_StopSound(3);
        t->FSOUND_Sample_Free(s);
    }
    Vant::FMOD_INSTANCE::Release();
}

// The intro plays once and the loop part repeats whole, however the two
// lengths compare.
TEST_F(Music, IntroThenLoopSampleMusicRepeatsTheLoopPart) {
    // The intro and loop are named without a path or extension, so they are found in the files'
    // directory. cached_intro.wav and cached_loop.wav are written there too, and removed at the
    // end.
    testsupport::in_directory(files().dir.path(), [&] {
        Vant::DSoundManager sound(&device, true);
        FModMusicInterface m;
        ASSERT_TRUE(m.LoadMusicFromSamples(1, "intro", "loop", true));
        m.PlayMusic(1, 0, false);
        EXPECT_NEAR(PitchOf(4410), 440, 9);
        // Together with the 4410 frames already measured, this lands past the 11025-frame intro.
        Hear(kRate / 4);
        // Six eighths of a second, 33075 frames, span three whole 11025-frame loop passes, and
        // each check must still hear 880 Hz.
        for (int pass = 0; pass < 6; ++pass) EXPECT_NEAR(PitchOf(kRate / 8), 880, 18) << pass;
        EXPECT_TRUE(m.IsPlaying(1));
        std::filesystem::remove("cached_intro.wav");
        std::filesystem::remove("cached_loop.wav");
    });
}

// ------------------------------------------------------------ MP3 and modules at large

TEST_F(Music, Mp3StreamFadesPausesAndTakesItsVolume) {
    plat::SetMusicDevice(&device);
    {
        BassMusicInterface m(nullptr);
        m.SetVolume(1.0);
        ASSERT_TRUE(m.LoadMusic(1, files().mp3));
        m.PlayMusic(1, 0, false);
        const double full = LevelOf(4410);
        EXPECT_GT(full, 5000);
        m.SetSongVolume(1, 0.5);
        EXPECT_NEAR(LevelOf(4410), full / 2, full * 0.06);
        // Paused output is silent over 441 frames (10 ms); resuming brings back more than a
        // quarter of full.
        m.PauseMusic(1);
        EXPECT_LT(LevelOf(441), 1.0);
        m.ResumeMusic(1);
        EXPECT_GT(LevelOf(441), full / 4);
        // One Update of 0.25 from song volume 0.5 gives 0.25, a quarter of full. The next Update
        // reaches 0 and, with stop set, ends the song.
        m.FadeOut(1, true, 0.25);  // from 0.5
        m.Update();
        EXPECT_NEAR(LevelOf(4410), full / 4, full * 0.06);
        m.Update();
        m.Update();
        EXPECT_LT(LevelOf(441), 1.0);
        EXPECT_FALSE(m.IsPlaying(1));
        m.UnloadAllMusic();
    }
    plat::SetMusicDevice(nullptr);
}

TEST_F(Music, ModuleSongFadesPausesAndTakesItsVolume) {
    Vant::DSoundManager sound(&device, true);
    FModMusicInterface m;
    ASSERT_TRUE(m.LoadMusic(1, files().mod));
    m.PlayMusic(1, 0, false);
    const double full = LevelOf(4410);
    EXPECT_GT(full, 500);
    m.SetSongVolume(1, 0.5);
    EXPECT_NEAR(LevelOf(4410), full / 2, full * 0.06);
    // Song volume 0.5 times global volume 0.5 leaves a quarter.
    m.SetVolume(0.5);  // the global music volume on top
    EXPECT_NEAR(LevelOf(4410), full / 4, full * 0.06);
    m.SetVolume(1.0);
    m.PauseMusic(1);
    EXPECT_FALSE(m.IsPlaying(1));
    EXPECT_LT(LevelOf(441), 1.0);
    m.ResumeMusic(1);
    EXPECT_TRUE(m.IsPlaying(1));
    m.FadeIn(1, -1, 0.25, false);  // from 0.5: two steps to full
    m.Update();
    m.Update();
    EXPECT_NEAR(LevelOf(4410), full, full * 0.08);
    // Steps of 0.5 from 1.0 go to 0.5, then to 0, which stops the song; three updates are enough
    // for that.
    m.FadeOut(1, true, 0.5);
    m.Update();
    m.Update();
    m.Update();
    EXPECT_FALSE(m.IsPlaying(1));
}

TEST_F(Music, DamagedMp3AndModuleFilesAreRefused) {
    testsupport::TempDir dir;
    const std::string mp3 = testsupport::read_file(files().mp3);
    // Two header bytes followed by 3000 zero bytes.
    testsupport::write_file(dir.file("bad.mp3"), "\xFF\xFB" + std::string(3000, '\0'));
    testsupport::write_file(dir.file("bad.mod"), std::string(3000, 'Z'));
    // A valid module cut to its first 600 bytes.
    testsupport::write_file(dir.file("short.mod"), musicfiles::TwoPatternMod().substr(0, 600));
    plat::SetMusicDevice(&device);
    {
        BassMusicInterface m(nullptr);
        EXPECT_FALSE(m.LoadMusic(1, dir.file("bad.mp3")));
        EXPECT_FALSE(m.LoadMusic(2, dir.file("bad.mod")));
        EXPECT_FALSE(m.LoadMusic(3, dir.file("short.mod")));
        EXPECT_FALSE(m.LoadMusic(4, dir.file("missing.xm")));
    }
    plat::SetMusicDevice(nullptr);
    // The second library is checked on the module and the MP3 that the first refused.
    Vant::DSoundManager sound(&device, true);
    FModMusicInterface m;
    EXPECT_FALSE(m.LoadMusic(1, dir.file("bad.mod")));
    EXPECT_FALSE(m.LoadMusic(2, dir.file("bad.mp3")));
}

// With the second library, the sound manager decodes ".mp3" effects and
// keeps a decoded copy.
TEST_F(Music, SoundManagerLoadsMp3EffectsThroughTheSecondLibrary) {
    testsupport::TempDir dir;
    testsupport::in_directory(dir.path(), [&] {
        testsupport::write_file("tone.mp3", testsupport::read_file(files().mp3));
        Vant::DSoundManager sound(&device, true);
        // Named without an extension: the .mp3 is found and decoded through the second library.
        const int id = sound.LoadSound("tone");
        ASSERT_GE(id, 0);
        // One second of 16-bit mono: 2 × 44100 = 88200 bytes of decoded data.
        EXPECT_EQ(sound.sourceDataSizes[id], 2u * kRate);
        EXPECT_TRUE(std::filesystem::exists("cached/tone.wav"));
        Vant::SoundInstance* i = sound.GetSoundInstance(id);
        ASSERT_NE(i, nullptr);
        i->Play(false, false);
        EXPECT_NEAR(PitchOf(4410), 440, 9);

        // Without the second library, and with the decoded copy removed, the same name cannot be
        // loaded, and a negative id says so.
        Vant::DSoundManager without(&device, false);
        std::filesystem::remove_all("cached");
        EXPECT_LT(without.LoadSound("tone"), 0);
    });
}

}  // namespace
