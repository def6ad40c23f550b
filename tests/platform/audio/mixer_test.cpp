// The mixer heard through the headless device: exact samples for known PCM.
#include "platform/audio/Audio.h"
#include "platform/audio/SdlAudio.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <glob.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <cstdlib>
#include <cstring>

#include "orvek/Log.h"
#include "orvek/support/LogCapture.h"
#include "testkit/Await.h"

namespace {

using namespace plat;

std::unique_ptr<SoundBuffer> make16(AudioDevice& d, const std::vector<std::int16_t>& pcm, int channels = 1,
                                    int rate = kMixRate) {
    auto b = SoundBuffer::Create(d, {channels, rate, 16}, static_cast<std::uint32_t>(pcm.size() * 2));
    EXPECT_NE(b, nullptr);
    std::memcpy(b->Lock(), pcm.data(), pcm.size() * 2);
    b->Unlock();
    return b;
}

std::vector<std::int16_t> left(const std::vector<std::int16_t>& st) {
    std::vector<std::int16_t> l;
    for (std::size_t i = 0; i < st.size(); i += 2) l.push_back(st[i]);
    return l;
}
std::vector<std::int16_t> right(const std::vector<std::int16_t>& st) {
    std::vector<std::int16_t> r;
    for (std::size_t i = 1; i < st.size(); i += 2) r.push_back(st[i]);
    return r;
}

struct Case {
    const char* name;
    int volume, pan, frequency;
    std::vector<std::int16_t> l, r;
};

TEST(Mixer, KnownPcmAtVolumePanAndFrequency) {
    const std::vector<std::int16_t> pcm = {1000, -2000, 3000, -4000};
    const std::vector<Case> cases = {
        {"plain", 0, 0, 44100, {1000, -2000, 3000, -4000, 0, 0}, {1000, -2000, 3000, -4000, 0, 0}},
        {"minus 6 dB", -600, 0, 44100, {501, -1002, 1504, -2005, 0, 0}, {501, -1002, 1504, -2005, 0, 0}},
        {"pan right attenuates left", 1000, 1000, 44100, {316, -632, 949, -1265, 0, 0}, {1000, -2000, 3000, -4000, 0, 0}},
        {"pan full left silences right", 0, -10000, 44100, {1000, -2000, 3000, -4000, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {"silence", -10000, 0, 44100, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {"half rate interpolates", 0, 0, 22050,
         {1000, -500, -2000, 500, 3000, -500, -4000, -4000, 0}, {1000, -500, -2000, 500, 3000, -500, -4000, -4000, 0}},
        {"double rate skips", 0, 0, 88200, {1000, 3000, 0, 0}, {1000, 3000, 0, 0}},
        {"below the lowest frequency clamps to 100", 0, 0, 1, {1000, 993, 986}, {1000, 993, 986}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessAudioDevice d;
        auto b = make16(d, pcm);
        // Volumes above 0 are full volume.
        b->SetVolume(c.volume);
        b->SetPan(c.pan);
        b->SetFrequency(c.frequency);
        ASSERT_TRUE(b->Play(false));
        const auto out = d.Render(c.l.size());
        EXPECT_EQ(left(out), c.l);
        EXPECT_EQ(right(out), c.r);
    }
}

TEST(Mixer, LoopingVoiceWrapsAndOneShotEnds) {
    HeadlessAudioDevice d;
    auto loop = make16(d, {10, 20, 30});
    loop->Play(true);
    EXPECT_EQ(left(d.Render(7)), (std::vector<std::int16_t>{10, 20, 30, 10, 20, 30, 10}));
    // Interpolation at the seam reads the first frame again.
    loop->SetFrequency(22050);
    loop->SetPosition(2);
    EXPECT_EQ(left(d.Render(3)), (std::vector<std::int16_t>{30, 20, 10}));
    EXPECT_TRUE(loop->IsPlaying());

    auto once = make16(d, {5, 6});
    loop->Stop();
    once->Play(false);
    EXPECT_EQ(left(d.Render(4)), (std::vector<std::int16_t>{5, 6, 0, 0}));
    EXPECT_FALSE(once->IsPlaying());
    // Played again from its start.
    once->Play(false);
    EXPECT_EQ(left(d.Render(1)), (std::vector<std::int16_t>{5}));
}

TEST(Mixer, LoopRangeRepeatsItsFramesOnlyAndAOneShotPlaysOnPastIt) {
    const std::vector<std::int16_t> pcm = {0, 1, 2, 3, 4, 5, 6, 7};
    struct Range {
        const char* name;
        std::uint32_t start, end;
        bool loop;
        std::vector<std::int16_t> heard;
    };
    const std::vector<Range> cases = {
        {"middle", 2, 5, true, {0, 1, 2, 3, 4, 2, 3, 4, 2, 3}},
        {"to the end", 5, 0, true, {0, 1, 2, 3, 4, 5, 6, 7, 5, 6}},
        {"one frame", 3, 4, true, {0, 1, 2, 3, 3, 3, 3, 3, 3, 3}},
        {"empty range loops the whole", 4, 4, true, {0, 1, 2, 3, 4, 5, 6, 7, 0, 1}},
        {"end past the buffer loops the whole", 1, 9, true, {0, 1, 2, 3, 4, 5, 6, 7, 0, 1}},
        {"not looping ignores the range", 2, 5, false, {0, 1, 2, 3, 4, 5, 6, 7, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessAudioDevice d;
        auto b = make16(d, pcm);
        b->SetLoopRange(c.start, c.end);
        b->Play(c.loop);
        EXPECT_EQ(left(d.Render(c.heard.size())), c.heard);
    }
    // A place past the loop's end comes back into the loop.
    HeadlessAudioDevice d;
    auto b = make16(d, pcm);
    b->SetLoopRange(1, 3);
    EXPECT_TRUE(b->SetPosition(6));
    EXPECT_FALSE(b->SetPosition(9));  // past the buffer: at its end
    b->SetPosition(6);
    b->Play(true);
    EXPECT_EQ(left(d.Render(4)), (std::vector<std::int16_t>{2, 1, 2, 1}));
}

TEST(Mixer, EightBitAndChannelConversions) {
    HeadlessAudioDevice d;
    auto b8 = SoundBuffer::Create(d, {1, kMixRate, 8}, 4);
    const std::uint8_t bytes[] = {128, 255, 0, 192};
    std::memcpy(b8->Lock(), bytes, 4);
    b8->Unlock();
    b8->Play(false);
    auto out = d.Render(4);
    EXPECT_EQ(left(out), (std::vector<std::int16_t>{0, 32512, -32768, 16384}));
    EXPECT_EQ(right(out), left(out));

    auto st = make16(d, {100, -100, 200, -200}, 2);
    st->Play(false);
    out = d.Render(2);
    EXPECT_EQ(out, (std::vector<std::int16_t>{100, -100, 200, -200}));

    auto st8 = SoundBuffer::Create(d, {2, kMixRate, 8}, 2);
    st8->Lock()[0] = 129;
    st8->Lock()[1] = 127;
    st8->Play(false);
    EXPECT_EQ(d.Render(1), (std::vector<std::int16_t>{256, -256}));
}

TEST(Mixer, SumSaturatesAndMasterGainApplies) {
    HeadlessAudioDevice d;
    auto a = make16(d, {30000, -30000, 1000});
    auto b = a->Duplicate();
    a->Play(false);
    b->Play(false);
    EXPECT_EQ(left(d.Render(3)), (std::vector<std::int16_t>{32767, -32768, 2000}));

    EXPECT_DOUBLE_EQ(d.mixer().MasterGain(), 1.0);
    d.mixer().SetMasterGain(0.5);
    a->Play(false);
    EXPECT_EQ(left(d.Render(3)), (std::vector<std::int16_t>{15000, -15000, 500}));
    d.mixer().SetMasterGain(7.0);
    EXPECT_DOUBLE_EQ(d.mixer().MasterGain(), 1.0);
    d.mixer().SetMasterGain(-1.0);
    EXPECT_DOUBLE_EQ(d.mixer().MasterGain(), 0.0);
}

TEST(Mixer, DuplicatesShareThePcmButNotTheSettings) {
    HeadlessAudioDevice d;
    auto a = make16(d, {100, 200}, 1, 22050);
    a->SetVolume(-10000);
    a->SetFrequency(5000);
    auto b = a->Duplicate();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetVolume(), 0);
    EXPECT_EQ(b->GetFrequency(), 22050);
    EXPECT_EQ(b->format().rate, 22050);
    // Written through the original after duplication: the copy hears it.
    reinterpret_cast<std::int16_t*>(a->Lock())[0] = 7;
    a->Unlock();
    b->SetFrequency(kMixRate);
    b->Play(false);
    EXPECT_EQ(left(d.Render(2)), (std::vector<std::int16_t>{7, 200}));
    // The original going away leaves the copy's PCM alive.
    a.reset();
    b->Play(false);
    EXPECT_EQ(left(d.Render(1)), (std::vector<std::int16_t>{7}));
}

TEST(Mixer, CreationRefusesBadFormatsAndTooManyVoices) {
    HeadlessAudioDevice d;
    EXPECT_EQ(SoundBuffer::Create(d, {3, 22050, 16}, 6), nullptr);
    EXPECT_EQ(SoundBuffer::Create(d, {1, 22050, 12}, 6), nullptr);
    EXPECT_EQ(SoundBuffer::Create(d, {1, 0, 16}, 6), nullptr);
    EXPECT_EQ(SoundBuffer::Create(d, {1, 22050, 16}, 0), nullptr);
    auto base = make16(d, {1});
    std::vector<std::unique_ptr<SoundBuffer>> copies;
    while (auto c = base->Duplicate()) copies.push_back(std::move(c));
    EXPECT_EQ(d.mixer().voice_count(), kMaxVoices);
    copies.clear();
    EXPECT_EQ(d.mixer().voice_count(), 1u);
    EXPECT_NE(base->Duplicate(), nullptr);
}

// A ramp 0, 1, 2, ... of n frames, handed out in pieces of 700 frames.
class Ramp : public SoundStream {
public:
    Ramp(int n, int rate) : n_(n), rate_(rate) {}
    int channels() const override { return 1; }
    int rate() const override { return rate_; }
    std::size_t Read(std::int16_t* out, std::size_t frames) override {
        std::size_t k = 0;
        while (k < frames && k < 700 && at_ < n_) out[k++] = static_cast<std::int16_t>(at_++);
        return k;
    }
    bool Rewind() override {
        ++rewinds;
        at_ = 0;
        return true;
    }
    int rewinds = 0;

private:
    int n_, rate_, at_ = 0;
};

TEST(Mixer, StreamVoiceInterpolatesAcrossChunksLoopsAndEnds) {
    HeadlessAudioDevice d;
    auto s = SoundBuffer::CreateStream(d, std::make_unique<Ramp>(3000, 22050));
    ASSERT_NE(s, nullptr);
    s->Play(false);
    // Half rate: every frame of the ramp, then the midpoint, across the
    // stream's pieces and the mixer's chunks alike.
    auto out = left(d.Render(5998));
    for (int i = 0; i < 5998; ++i) ASSERT_EQ(out[i], i / 2 + i % 2) << i;  // x.5 rounds away from 0
    EXPECT_TRUE(s->IsPlaying());
    out = left(d.Render(4));
    EXPECT_EQ(out[0], 2999);
    EXPECT_FALSE(s->IsPlaying());

    s->SetFrequency(kMixRate);
    s->Play(true);
    out = left(d.Render(3002));
    EXPECT_EQ(out[2999], 2999);
    EXPECT_EQ(out[3000], 0);
    EXPECT_EQ(out[3001], 1);
    EXPECT_TRUE(s->IsPlaying());
    s->Stop();
    EXPECT_EQ(left(d.Render(1)), (std::vector<std::int16_t>{0}));
    // Stop pauses: play resumes where it was.
    s->Play(true);
    EXPECT_EQ(left(d.Render(1)), (std::vector<std::int16_t>{2}));
    s->SetPosition(0);
    EXPECT_EQ(left(d.Render(1)), (std::vector<std::int16_t>{0}));
}

// SDL's threads of the audio device ("SDLAudioP2", say) in this process.
int sdl_audio_threads() {
    glob_t tasks{};
    int n = 0;
    if (::glob("/proc/self/task/*/comm", 0, nullptr, &tasks) == 0)
        for (std::size_t i = 0; i < tasks.gl_pathc; ++i) {
            std::ifstream in(tasks.gl_pathv[i]);
            std::string name;
            std::getline(in, name);
            n += name.rfind("SDLAudio", 0) == 0;
        }
    ::globfree(&tasks);
    return n;
}

// The threads and the open files of this process.
int tasks() {
    glob_t g{};
    const int n = ::glob("/proc/self/task/*", 0, nullptr, &g) == 0 ? static_cast<int>(g.gl_pathc) : 0;
    ::globfree(&g);
    return n;
}
int descriptors() {
    glob_t g{};
    const int n = ::glob("/proc/self/fd/*", 0, nullptr, &g) == 0 ? static_cast<int>(g.gl_pathc) : 0;
    ::globfree(&g);
    return n;
}

// The dummy driver stands for a sound device: its thread plays, and it
// ends with the device's close, when the game rests (on a thread of its
// own: the caller does not wait for it); the next sound opens the device
// again, at once or, come while the close is under way, once it is over
// (the driver holds one device at a time). Round after round, no thread or
// file is left behind. A device that does not open again fails once
// nothing else in the process has moved for a few seconds.
TEST(Mixer, SdlDummyDriverOpensAndPlaysToTheEndAndItsThreadEndsWhenHeld) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto d = OpenAudioDevice();
    ASSERT_NE(d, nullptr);
    auto b = SoundBuffer::Create(*d, {1, 22050, 16}, 2 * 2205);  // 0.1 s
    ASSERT_NE(b, nullptr);
    const auto stall = std::chrono::seconds(10);
    const auto every = std::chrono::milliseconds(20);
    const auto await = [&](const std::function<bool()>& done, std::string* why) {
        return apptest::Await(done, apptest::OtherThreadsPasses, why, every, stall);
    };
    // Ours alone, the driver's thread aside (it names itself once it runs),
    // once the first open has ended and its thread with it.
    std::string why;
    ASSERT_TRUE(await([&] { return d->IsOpen(); }, &why)) << why;
    ASSERT_TRUE(await([&] { return sdl_audio_threads() == 1; }, &why)) << why;
    const int threads = tasks() - 1, files = descriptors();
    const auto nothingLeft = [&] {
        EXPECT_TRUE(await([&] { return sdl_audio_threads() == 0; }, &why)) << why;
        // The thread that closed the device may still be on its way out.
        EXPECT_TRUE(await([&] { return tasks() == threads; }, &why))
            << why << ": " << tasks() << " threads, " << threads << " before";
        EXPECT_EQ(descriptors(), files);
    };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        b->Play(false);
        ASSERT_TRUE(await([&] { return d->IsOpen(); }, &why)) << "the sound did not open the device: " << why;
        // The driver's thread mixes at its own pace: on while it goes round.
        EXPECT_TRUE(await([&] { return sdl_audio_threads() == 1; }, &why)) << why;
        EXPECT_TRUE(await([&] { return !b->IsPlaying(); }, &why)) << why;
        d->Hold(true);
        EXPECT_FALSE(d->IsOpen());
        // Every other round the next sound comes at once, while the device closes.
        if (round % 2 == 0) nothingLeft();
        d->Hold(false);
        EXPECT_FALSE(d->IsOpen()) << "nothing to hear";
    }
    nothingLeft();
}

// The SDL device's calls on the dummy driver, counted; the one the test
// names holds on until let go: SDL's audio start ("init", with the first
// open after it), a later open, or a close.
struct HeldCalls {
    std::mutex m;
    std::condition_variable cv;
    std::string hold;
    bool holding = false, letGo = false, quit = false, quitWhileHolding = false;
    int inits = 0, opens = 0, closes = 0, openAtQuit = -1;

    SdlAudioCalls Calls(const std::shared_ptr<HeldCalls>& self) {
        const auto held = [self](const char* what, int* count, const SdlAudioCalls::Call& real) {
            {
                std::unique_lock<std::mutex> lock(self->m);
                if (self->hold == what) {
                    self->hold.clear();
                    self->holding = true;
                    self->cv.notify_all();
                    self->cv.wait_for(lock, std::chrono::minutes(1), [&] { return self->letGo; });
                    self->holding = false;
                }
            }
            real();
            std::lock_guard<std::mutex> lock(self->m);
            ++*count;
            self->cv.notify_all();
        };
        SdlAudioCalls calls;
        calls.init = [held, self](const SdlAudioCalls::Call& real) { held("init", &self->inits, real); };
        calls.open = [held, self](const SdlAudioCalls::Call& real) { held("open", &self->opens, real); };
        calls.close = [held, self](const SdlAudioCalls::Call& real) { held("close", &self->closes, real); };
        calls.quit = [self](const SdlAudioCalls::Call& real) {
            {
                std::lock_guard<std::mutex> lock(self->m);
                self->quit = true;
                self->quitWhileHolding = self->holding;
                self->openAtQuit = self->opens - self->closes;
                self->cv.notify_all();
                // Left now, SDL would close the device under way on two
                // threads, and the test would hang there.
                if (self->quitWhileHolding) return;
            }
            real();
        };
        return calls;
    }

    void Hold(const std::string& what) {
        std::lock_guard<std::mutex> lock(m);
        hold = what;
    }
    void LetGo() {
        std::lock_guard<std::mutex> lock(m);
        letGo = true;
        cv.notify_all();
    }
    // Waits for the call named to be held; false after a minute.
    bool AwaitHolding() {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::minutes(1), [&] { return holding; });
    }
    // Waits for a count to reach n; false after a minute. Whatever that
    // call did in SDL is over once this returns.
    bool AwaitCount(int HeldCalls::*count, int n) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::minutes(1), [&] { return this->*count >= n; });
    }
    int Count(int HeldCalls::*count) {
        std::lock_guard<std::mutex> lock(m);
        return this->*count;
    }

    // A device on such calls that ends within endWait, with a sound
    // playing, brought into the call the test names: SDL's audio start,
    // made at once; or, once the device is open, its close, which holding
    // the device brings, or its next open, which letting it go then brings.
    // No device (a failure said) when it cannot be brought there.
    struct Device {
        std::unique_ptr<AudioDevice> device;
        std::unique_ptr<SoundBuffer> sound;
    };
    static Device InHeldCall(const std::shared_ptr<HeldCalls>& self, const std::string& what,
                             std::chrono::milliseconds endWait) {
        SdlAudioCalls calls = self->Calls(self);
        calls.endWait = endWait;
        const bool start = what == "init";
        if (start) self->Hold(what);
        Device d{OpenSdlAudioDevice(calls), nullptr};
        d.sound = SoundBuffer::Create(*d.device, {1, 22050, 16}, 2 * 22050);
        if (!d.sound) {
            ADD_FAILURE() << "no sound on the dummy driver";
            return {};
        }
        d.sound->Play(true);
        if (!start) {
            std::string why;
            if (!apptest::Await([&] { return d.device->IsOpen(); }, apptest::OtherThreadsPasses, &why)) {
                ADD_FAILURE() << "the device never opened: " << why;
                return {};
            }
            self->Hold(what);
            d.device->Hold(true);
            if (what == "open") d.device->Hold(false);
        }
        if (!self->AwaitHolding()) {
            ADD_FAILURE() << "the " << what << " never came";
            return {};
        }
        return d;
    }
};

// A sound server that takes the connection and never answers holds SDL's
// audio start (its driver connects to the server) for half a minute, and
// the first open after it: both are made on the device's thread. The
// caller goes on at once, the log saying the device is awaited, and what
// plays meanwhile runs its course unheard. Once the device has opened,
// the sound is heard, woken for, and the log says so.
TEST(Mixer, TheFirstOpenHoldsNeitherTheCallerNorTheSounds) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto held = std::make_shared<HeldCalls>();
    logcapture::LogMark mark;
    held->Hold("init");
    auto d = OpenSdlAudioDevice(held->Calls(held));
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(held->AwaitHolding()) << "SDL's audio was never started";
    std::atomic<bool> woken{false};
    d->SetReadyWake([&woken] { woken = true; });
    EXPECT_EQ(held->Count(&HeldCalls::inits), 0) << "the caller waited for SDL's audio to start";
    EXPECT_NE(mark.text().find("[platform.audio] waiting for the sound device to open; sound is off until then"),
              std::string::npos)
        << mark.text();
    auto b = SoundBuffer::Create(*d, {1, 22050, 16}, 2 * 2205);  // 0.1 s
    ASSERT_NE(b, nullptr);
    b->Play(false);
    EXPECT_FALSE(d->Running());
    EXPECT_FALSE(d->IsOpen());
    EXPECT_EQ(d->CloseWhenQuiet(), -1);
    std::string why;
    // Nothing of it moves while SDL's audio is held: the clock is the only
    // progress.
    EXPECT_TRUE(apptest::Await([&] { return !b->IsPlaying(); }, nullptr, &why)) << "the sound waited: " << why;
    EXPECT_EQ(held->Count(&HeldCalls::opens), 0);

    held->LetGo();
    b->Play(true);
    EXPECT_TRUE(apptest::Await([&] { return d->Running(); }, apptest::OtherThreadsPasses, &why)) << why;
    EXPECT_TRUE(apptest::Await([&] { return woken.load(); }, nullptr, &why)) << why;
    EXPECT_EQ(held->Count(&HeldCalls::inits), 1);
    EXPECT_EQ(held->Count(&HeldCalls::opens), 1);
    EXPECT_TRUE(apptest::Await([] { return sdl_audio_threads() == 1; }, apptest::OtherThreadsPasses, &why)) << why;
    EXPECT_NE(mark.text().find("[platform.audio] audio device open on dummy; sound is on"), std::string::npos)
        << mark.text();
    b.reset();
    d.reset();
    EXPECT_TRUE(held->quit);
    EXPECT_TRUE(apptest::Await([] { return sdl_audio_threads() == 0; }, apptest::OtherThreadsPasses, &why)) << why;
}

// A driver named that SDL does not have: the device has nowhere to play,
// and the log says why, SDL's words; nobody asks for it again, and SDL's
// audio, never started, is not left either.
TEST(Mixer, ANamedDriverThatDoesNotOpenLeavesTheSoundsUnheardAndSaysWhy) {
    setenv("SDL_AUDIODRIVER", "nonesuch", 1);
    auto held = std::make_shared<HeldCalls>();
    logcapture::LogMark mark;
    auto d = OpenSdlAudioDevice(held->Calls(held));
    ASSERT_NE(d, nullptr);
    const std::string said = "[platform.audio] warning: no audio device, sound is off: Audio target 'nonesuch' not available";
    std::string why;
    EXPECT_TRUE(apptest::Await(
        [&] {
            d->IsOpen();  // the first look after the open ended tells how
            return mark.text().find(said) != std::string::npos;
        },
        nullptr, &why))
        << why << "\n" << mark.text();
    auto b = SoundBuffer::Create(*d, {1, 22050, 16}, 2 * 2205);  // 0.1 s
    ASSERT_NE(b, nullptr);
    b->Play(false);
    EXPECT_FALSE(d->Running());
    EXPECT_FALSE(d->IsOpen());
    EXPECT_TRUE(apptest::Await([&] { return !b->IsPlaying(); }, nullptr, &why)) << "the sound waited: " << why;
    EXPECT_EQ(held->Count(&HeldCalls::inits), 1);
    EXPECT_EQ(held->Count(&HeldCalls::opens), 0);
    b.reset();
    d.reset();
    EXPECT_FALSE(held->quit);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
}

// The device ends in the middle of SDL's audio start, a slow close, or a
// slow open: it waits for it (within its wait for the sound server), then
// closes what is open (a start opens nothing more), and only then leaves
// SDL's audio, whose end closes every device still open: left during a
// close, the device under way would be closed on two threads at once.
TEST(Mixer, TheSdlDeviceEndsOnlyOnceItsCloseOrOpenIsOver) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (const char* what : {"init", "close", "open"}) {
        SCOPED_TRACE(what);
        auto held = std::make_shared<HeldCalls>();
        // Its wait longer than any let-go can take: this end always waits.
        HeldCalls::Device run = HeldCalls::InHeldCall(held, what, std::chrono::minutes(1));
        ASSERT_NE(run.device, nullptr);
        // Let go once SDL's audio is left, or a while after the device's
        // end has begun: all the while, it must wait.
        std::thread letGo([held] {
            std::unique_lock<std::mutex> lock(held->m);
            held->cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return held->quit; });
            held->letGo = true;
            held->cv.notify_all();
        });
        run.sound.reset();
        run.device.reset();
        letGo.join();
        std::lock_guard<std::mutex> lock(held->m);
        EXPECT_TRUE(held->quit) << "SDL's audio was not left";
        EXPECT_FALSE(held->quitWhileHolding) << "SDL's audio left during the " << what;
        EXPECT_EQ(held->openAtQuit, 0) << "devices left for SDL's end to close";
        std::string why;
        EXPECT_TRUE(apptest::Await([] { return sdl_audio_threads() == 0; }, apptest::OtherThreadsPasses, &why))
            << why;
    }
}

// A first open that ends while the device's end waits for it, before
// anyone looked (a sound server that gave up just then, or answered at
// last): the end says how it ended, as play would have.
TEST(Mixer, AFirstOpenThatEndsDuringTheEndIsToldByTheEnd) {
    struct Case {
        const char* driver;
        const char* hold;
        const char* said;
    } cases[] = {
        {"nonesuch", "init",
         "[platform.audio] warning: the sound device had not opened by the end, sound was off: "
         "Audio target 'nonesuch' not available"},
        {"dummy", "open", "[platform.audio] audio device open on dummy only at the end; nothing was heard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        auto held = std::make_shared<HeldCalls>();
        held->Hold(c.hold);
        SdlAudioCalls calls = held->Calls(held);
        calls.endWait = std::chrono::minutes(1);
        logcapture::LogMark mark;
        auto d = OpenSdlAudioDevice(calls);
        ASSERT_TRUE(held->AwaitHolding()) << "the first open never came";
        // Let go a while after the end has begun (or before: nobody looks).
        std::thread letGo([held] {
            std::unique_lock<std::mutex> lock(held->m);
            held->cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return held->quit; });
            held->letGo = true;
            held->cv.notify_all();
        });
        d.reset();
        letGo.join();
        const std::string text = mark.text();
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
        EXPECT_EQ(text.find("did not close within"), std::string::npos) << text;
        EXPECT_EQ(text.find("no audio device"), std::string::npos) << text;
        std::string why;
        EXPECT_TRUE(apptest::Await([] { return sdl_audio_threads() == 0; }, apptest::OtherThreadsPasses, &why))
            << why;
    }
}

// A sound server that no longer answers holds the device's end no longer
// than its wait, whether SDL's audio start, a close or an open hangs: the
// end says so in the log and leaves SDL's audio alone (its end would close
// the device under way on two threads at once). When the call returns at
// last, its thread touches nothing of the device that is gone (the address
// checker would tell), nor runs anything more: no open follows a late
// start, no close a late open.
TEST(Mixer, TheSdlDeviceEndsWithoutWaitingForACloseOrOpenThatHangs) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    struct Hang {
        const char* what;
        int HeldCalls::*count;
    } hangs[] = {{"init", &HeldCalls::inits}, {"close", &HeldCalls::closes}, {"open", &HeldCalls::opens}};
    for (const Hang& hang : hangs) {
        SCOPED_TRACE(hang.what);
        auto held = std::make_shared<HeldCalls>();
        // Its wait short, as the hang is endless: it lasts until the test
        // lets go.
        HeldCalls::Device run = HeldCalls::InHeldCall(held, hang.what, std::chrono::milliseconds(50));
        ASSERT_NE(run.device, nullptr);
        std::atomic<bool> woken{false};
        run.device->SetReadyWake([&woken] { woken = true; });
        logcapture::LogMark mark;
        run.sound.reset();
        run.device.reset();
        int inits = 0, opens = 0, closes = 0, before = 0;
        {
            std::lock_guard<std::mutex> lock(held->m);
            EXPECT_TRUE(held->holding) << "the end waited for the " << hang.what << " to return";
            EXPECT_FALSE(held->quit) << "SDL's audio left during the " << hang.what;
            inits = held->inits;
            opens = held->opens;
            closes = held->closes;
            before = held.get()->*hang.count;
            held->letGo = true;
            held->cv.notify_all();
        }
        EXPECT_NE(mark.text().find("[platform.audio] warning: the sound device did not close within 50 ms"),
                  std::string::npos)
            << mark.text();
        // The call returns, and the thread left to itself ends and lets go
        // of what it held.
        EXPECT_TRUE(held->AwaitCount(hang.count, before + 1));
        std::string why;
        EXPECT_TRUE(apptest::Await([&] { return held.use_count() == 1; }, apptest::OtherThreadsPasses, &why)) << why;
        {
            std::lock_guard<std::mutex> lock(held->m);
            EXPECT_EQ(held->inits, inits + (hang.count == &HeldCalls::inits));
            EXPECT_EQ(held->opens, opens + (hang.count == &HeldCalls::opens));
            EXPECT_EQ(held->closes, closes + (hang.count == &HeldCalls::closes));
            EXPECT_FALSE(held->quit);
        }
        EXPECT_FALSE(woken) << "the ready wake of a device that is gone";
        // What SDL's audio still holds goes with it, for the cases after.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        EXPECT_TRUE(apptest::Await([] { return sdl_audio_threads() == 0; }, apptest::OtherThreadsPasses, &why))
            << why;
    }
}

// A machine without a sound card or server starts quietly: no driver is
// asked to look for hardware (the sound libraries' complaints would fill
// standard error), and the sounds run on a silent device with no thread
// mixing for nobody.
TEST(Mixer, WithoutSoundOutputTheSilentDriverOpensQuietly) {
    glob_t cards{};
    const bool hasCards = ::glob("/dev/snd/pcmC*", 0, nullptr, &cards) == 0 && cards.gl_pathc > 0;
    ::globfree(&cards);
    if (hasCards) GTEST_SKIP() << "this machine has a sound card";
    char folder[] = "/tmp/mixer_quietXXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("PULSE_SERVER");
    setenv("XDG_RUNTIME_DIR", folder, 1);
    const std::string errPath = std::string(folder) + "/stderr.txt";
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    auto d = OpenAudioDevice();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(err);
    std::ifstream in(errPath);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u);
    EXPECT_EQ(said.find("ALSA"), std::string::npos) << said;
    d.reset();
    std::remove(errPath.c_str());
    ::rmdir(folder);
}

}  // namespace
