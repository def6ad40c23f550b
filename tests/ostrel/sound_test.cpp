// Sound effects by name under handles, the silent stand-in file, volumes
// and music ids.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "framework/app/sound/DSoundManager.h"
#include "orvek/support/LogCapture.h"
#include "ostrel/Sound.h"
#include "platform/audio/Audio.h"
#include "support/AdapterHarness.h"
#include "testkit/Await.h"

namespace {

namespace fs = std::filesystem;
using namespace orvek::ostrel;

// The fixtures move from folder to folder: the log stays in one.
const bool log_opened = logcapture::open_log_in_private_dir();

// A mono 16-bit WAV of count frames of a square wave.
std::string wav(std::uint32_t rate, std::uint32_t count) {
    std::string s;
    auto u32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) s += char(v >> (8 * i)); };
    auto u16 = [&](unsigned v) { s += char(v), s += char(v >> 8); };
    s += "RIFF";
    u32(36 + count * 2);
    s += "WAVEfmt ";
    u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    s += "data";
    u32(count * 2);
    for (std::uint32_t i = 0; i < count; ++i) u16((i / 20) % 2 ? 0x2000 : 0xE000);
    return s;
}

struct SoundRecordingMusic : Vant::MusicInterface {
    bool load_ok = true;
    std::vector<std::string> loads;
    bool LoadMusic(int id, const std::string& name) override {
        loads.push_back(std::to_string(id) + " " + name);
        return load_ok;
    }
};

// One instance that keeps playing, recording its volume.
struct VolumeInstance : apptest::SilentInstance {
    double volume = 1.0;
    int releases = 0;
    void Release() override { ++releases; }
    void SetVolume(double v) override { volume = v; }
    bool IsPlaying() override { return true; }
    double GetVolume() override { return volume; }
};

using VolumeManager = apptest::SilentSounds<VolumeInstance>;

// An application whose sound manager plays on a headless device, its
// current directory the scratch folder.
struct SoundFixture : ::testing::Test {
    adaptertest::Platform p;
    std::unique_ptr<adaptertest::TestApp> app;
    plat::HeadlessAudioDevice device;
    fs::path old_dir = fs::current_path();

    void SetUp() override {
        fs::current_path(p.dir.str());
        app = std::make_unique<adaptertest::TestApp>(&p.host, p.program);
        app->mSoundManager.reset(new Vant::DSoundManager(&device, false));
        app->mMusicInterface.reset(new SoundRecordingMusic);
        fs::create_directories("data/sounds");
        testsupport::write_file("data/sounds/beep.wav", wav(22050, 2205));
    }
    void TearDown() override {
        app.reset();
        fs::current_path(old_dir);
    }
    SoundRecordingMusic& music() { return static_cast<SoundRecordingMusic&>(*app->mMusicInterface); }
};

TEST(SoundPath, SlashesBecomeBackslashesAndTheExtensionGoes) {
    const std::pair<const char*, const char*> cases[] = {
        {"data/sounds/click.ogg", "data\\sounds\\click"},
        {"data\\a.b/c", "data\\a.b\\c"},  // a dot in a folder is no extension
        {"click.wav", "click"},
        {"noext", "noext"},
        {"a/b.c.d", "a\\b.c"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(sound_detail::sound_path(in), out) << in;
}

// Told once, named with forward slashes as the log names every file, with
// the silent file that stands in for it from then on.
TEST_F(SoundFixture, MissingSoundWritesOneSilentFileThenPlaysIt) {
    logcapture::LogMark mark;
    EXPECT_EQ(play_sound("data/sounds/click.ogg"), 0u);
    EXPECT_NE(mark.text().find("[ostrel.Sound] warning: Sound data/sounds/click not found; a silent "
                               "data/sounds/click.wav stands in for it\n"),
              std::string::npos)
        << mark.text();
    const std::string bytes = testsupport::read_file("data/sounds/click.wav");
    const unsigned char expected[50] = {'R', 'I', 'F', 'F', 42, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 18,
                                        0, 0, 0, 1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x44, 0xAC, 0, 0, 2, 0, 16, 0, 0, 0,
                                        'd', 'a', 't', 'a', 4, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(bytes.size(), 50u);
    EXPECT_EQ(std::memcmp(bytes.data(), expected, 50), 0);
    EXPECT_NE(play_sound("data/sounds/click.ogg"), 0u);
}

// A sound file that is there but damaged is told as such, once, naming
// the file and what is wrong with it; nothing is written beside it that
// would be read in its place.
TEST_F(SoundFixture, ADamagedSoundIsToldAsDamagedAndLeftAsItIs) {
    const std::string tone = testsupport::read_file(std::string(ZELKOR_TEST_DATA_DIR) + "/sound/tone440.ogg");
    const std::string beep = testsupport::read_file("data/sounds/beep.wav");  // 44 bytes, then 4410 of data
    struct Case {
        const char* name;
        const char* file;
        std::string bytes, said;
    } cases[] = {
        {"data/sounds/half", "half.ogg", tone.substr(0, tone.size() / 2),
         "Sound data/sounds/half.ogg is damaged: the file ends early"},
        {"data/sounds/short", "short.wav", beep.substr(0, beep.size() / 2),
         "Sound data/sounds/short.wav is damaged: the file ends early: its \"data\" chunk of 4410 bytes has 2183"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path file = fs::path("data/sounds") / c.file;
        testsupport::write_file(file, c.bytes);
        logcapture::LogMark mark;
        EXPECT_EQ(play_sound(c.name), 0u);
        EXPECT_EQ(play_sound(c.name), 0u);
        const std::string log = mark.text();
        const std::size_t at = log.find("[ostrel.Sound] warning: " + c.said + "\n");
        EXPECT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find("[ostrel.Sound]", at + 1), std::string::npos) << "told twice: " << log;
        EXPECT_EQ(testsupport::read_file(file), c.bytes);
        EXPECT_EQ(std::distance(fs::directory_iterator("data/sounds"), fs::directory_iterator()), 2)
            << "written beside it";
        fs::remove(file);
    }
}

TEST_F(SoundFixture, SilentFileNeverOverwritesAndStaysBelowTheProgramFolder) {
    fs::create_directories("work");
    const fs::path outside = fs::path(p.dir.str()) / "outside.wav";
    // An existing file the manager can not read is kept as it is.
    testsupport::write_file("data/sounds/odd.wav", "not a sound");
    EXPECT_EQ(play_sound("data/sounds/odd"), 0u);
    EXPECT_EQ(testsupport::read_file("data/sounds/odd.wav"), "not a sound");
    fs::current_path("work");
    EXPECT_EQ(play_sound("../outside.ogg"), 0u);
    EXPECT_EQ(play_sound("sub/../../outside"), 0u);
    EXPECT_EQ(play_sound((fs::path(p.dir.str()) / "outside").string()), 0u);
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists("sub"));
    EXPECT_FALSE(sound_detail::write_silent_wav("C:\\x.wav"));
}

TEST_F(SoundFixture, FinishedSoundIsSweptAndItsHandleIgnored) {
    const auto once = play_sound("data/sounds/beep.wav");
    const auto loop = play_sound("data/sounds/beep", true);
    ASSERT_NE(once, 0u);
    ASSERT_NE(loop, 0u);
    EXPECT_NE(once, loop);
    device.Render(22050);  // well past the tenth of a second
    EXPECT_EQ(sound_detail::sound_count(), 2u);
    const auto third = play_sound("data/sounds/beep");
    EXPECT_EQ(sound_detail::sound_count(), 2u);  // the looping one and the new one
    stop_sound(once);                            // ignored
    set_sound_volume(once, 0.5);
    EXPECT_EQ(sound_detail::sound_count(), 2u);
    stop_sound(loop);
    stop_sound(third);
    EXPECT_EQ(sound_detail::sound_count(), 0u);
}

TEST_F(SoundFixture, HandleCounterSkipsZeroAndHandlesInUse) {
    sound_detail::handle_counter() = 2;
    const auto two = play_sound("data/sounds/beep", true);
    ASSERT_EQ(two, 2u);
    sound_detail::handle_counter() = 0xFFFFFFFFu;
    EXPECT_EQ(play_sound("data/sounds/beep", true), 0xFFFFFFFFu);
    EXPECT_EQ(play_sound("data/sounds/beep", true), 1u);
    EXPECT_EQ(play_sound("data/sounds/beep", true), 3u);  // 2 still plays
    release_sounds();
    EXPECT_EQ(sound_detail::sound_count(), 0u);
}

TEST_F(SoundFixture, VolumesAreClamped) {
    set_effects_volume(5000);
    EXPECT_DOUBLE_EQ(app->GetSfxVolume(), 1.0);
    set_effects_volume(-3);
    EXPECT_DOUBLE_EQ(app->GetSfxVolume(), 0.0);
    set_music_volume(40);
    EXPECT_DOUBLE_EQ(app->GetMusicVolume(), 0.4);
    set_music_volume(101);
    EXPECT_DOUBLE_EQ(app->GetMusicVolume(), 1.0);
    release_sounds();
    auto* manager = new VolumeManager;
    app->mSoundManager.reset(manager);
    const auto h = play_sound("x", true);
    ASSERT_NE(h, 0u);
    for (const auto& [in, out] : {std::pair{5.0, 1.0}, {-1.0, 0.0}, {0.25, 0.25}}) {
        set_sound_volume(h, in);
        EXPECT_DOUBLE_EQ(manager->instance.volume, out) << in;
    }
    for (const auto& [in, out] : {std::pair{5000, 1.0}, {-7, 0.0}, {30, 0.3}}) {
        set_sound_volume_percent(h, in);
        EXPECT_DOUBLE_EQ(manager->instance.volume, out) << in;
    }
    stop_sound(h);
    EXPECT_EQ(manager->instance.releases, 1);
}

TEST_F(SoundFixture, MusicIdsAndFailedLoads) {
    const int first = load_music("a.ogg");
    EXPECT_GE(first, 0);
    EXPECT_EQ(load_music("b.ogg"), first + 1);
    music().load_ok = false;
    EXPECT_EQ(load_music("c.ogg"), -1);
    app->mMusicInterface.reset();
    EXPECT_EQ(load_music("d.ogg"), -1);
    EXPECT_FALSE(is_music_playing(first));
    play_music(first, 0, true);  // nothing to do, nothing to crash
    stop_music(first);
    unload_music(first);
}

// The SDL device on its dummy driver: the mixer runs at its own pace, so
// the test waits for the sweep rather than for a time.
TEST(SoundOnTheDevice, DummyDriverPlaysToTheEndAndIsSwept) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    adaptertest::Platform p;
    auto device = plat::OpenAudioDevice();
    if (!device) GTEST_SKIP() << "no dummy audio driver";
    {
        adaptertest::TestApp app(&p.host, p.program);
        app.mSoundManager.reset(new Vant::DSoundManager(device.get(), false));
        testsupport::write_file(p.dir.file("beep.wav"), wav(22050, 1102));
        ASSERT_NE(play_sound(p.dir.file("beep")), 0u);
        EXPECT_EQ(sound_detail::sound_count(), 1u);
        // On while the driver's thread goes round.
        std::string why;
        EXPECT_TRUE(apptest::Await(
            [&] {
                play_sound("../never");  // sweeps; a name out of the folder writes nothing
                return sound_detail::sound_count() == 0;
            },
            apptest::OtherThreadsPasses, &why, std::chrono::milliseconds(10)))
            << why;
        EXPECT_EQ(sound_detail::sound_count(), 0u);
    }
    device.reset();
}

TEST(SoundWithoutApplication, EverythingIsQuiet) {
    ASSERT_EQ(Vant::VantAppBase::gApp, nullptr);
    EXPECT_EQ(play_sound("data/sounds/click"), 0u);
    EXPECT_EQ(load_music("a.ogg"), -1);
    EXPECT_FALSE(is_music_playing(0));
    set_effects_volume(50);
    stop_music(0);
}

}  // namespace
