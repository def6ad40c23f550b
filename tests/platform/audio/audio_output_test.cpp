// The device's output runs only while something can be heard: stopped, it
// mixes nothing (and a game that rests holds it stopped), while the sounds
// that play unheard move on with the clock and music keeps its place.
#include "platform/audio/Audio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/headless/ManualClock.h"

namespace {

using namespace plat;

// A second of a rising ramp at the mixing rate: the left channel tells the
// frame the voice was at (half its number).
std::unique_ptr<SoundBuffer> ramp(AudioDevice& d, int frames = kMixRate) {
    auto b = SoundBuffer::Create(d, {1, kMixRate, 16}, static_cast<std::uint32_t>(frames * 2));
    EXPECT_NE(b, nullptr);
    auto* p = reinterpret_cast<std::int16_t*>(b->Lock());
    for (int i = 0; i < frames; ++i) p[i] = static_cast<std::int16_t>(i / 2);
    b->Unlock();
    return b;
}

// A stream that counts what was read of it.
class CountingStream : public SoundStream {
public:
    explicit CountingStream(std::size_t length, std::size_t* read) : length_(length), read_(read) {}
    int channels() const override { return 1; }
    int rate() const override { return kMixRate; }
    std::size_t Read(std::int16_t* out, std::size_t frames) override {
        const std::size_t n = std::min(frames, length_ - at_);
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::int16_t>(1000 + (at_ + i) % 1000);
        at_ += n;
        *read_ += n;
        return n;
    }
    bool Rewind() override {
        at_ = 0;
        return true;
    }

private:
    std::size_t length_, at_ = 0;
    std::size_t* read_;
};

struct Counts {
    int starts, stops;
};

Counts counts(const HeadlessAudioDevice& d) { return {d.starts, d.stops}; }

TEST(AudioOutput, RunsOnlyWhileSomethingIsHeardAndNotWhileHeld) {
    HeadlessAudioDevice d;
    EXPECT_FALSE(d.Running());
    auto b = ramp(d);
    EXPECT_FALSE(d.Running()) << "loaded is not playing";
    b->Play(true);
    EXPECT_TRUE(d.Running());
    d.Render(20);
    struct Step {
        const char* what;
        std::function<void()> change;
        bool running;
    } steps[] = {
        {"the sound at silence", [&] { b->SetVolume(kSilence); }, false},
        {"heard again", [&] { b->SetVolume(-600); }, true},
        {"the music's level at 0", [&] { b->SetLevel(0.0); }, false},
        {"its level back", [&] { b->SetLevel(1.0); }, true},
        {"our master gain at 0", [&] { d.mixer().SetMasterGain(0.0); }, false},
        {"the master gain back", [&] { d.mixer().SetMasterGain(1.0); }, true},
        {"held (the game rests)", [&] { d.Hold(true); }, false},
        {"still held when another sound starts", [&] { ramp(d)->Play(false); }, false},
        {"let go", [&] { d.Hold(false); }, true},
        {"stopped", [&] { b->Stop(); }, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change();
        EXPECT_EQ(d.Running(), s.running);
    }
    EXPECT_EQ(d.starts, 5);
    EXPECT_EQ(d.stops, 5);
    // A stopped output gives silence and moves nothing on.
    b->SetVolume(kSilence);
    b->Play(true);
    const Counts before = counts(d);
    EXPECT_EQ(d.Render(4), std::vector<std::int16_t>(8, 0));
    b->SetVolume(0);
    const std::vector<std::int16_t> heard = d.Render(1);
    EXPECT_EQ(heard[0], 10) << "without a clock, the unheard voice kept its place";
    EXPECT_EQ(d.starts, before.starts + 1);
}

TEST(AudioOutput, AVoiceEndingInTheMixStopsTheOutputThere) {
    HeadlessAudioDevice d;
    auto b = ramp(d, 100);
    b->Play(false);
    ASSERT_TRUE(d.Running());
    d.Render(99);
    EXPECT_TRUE(d.Running());
    d.Render(2);
    EXPECT_FALSE(b->IsPlaying());
    EXPECT_EQ(d.stops, 1);
}

TEST(AudioOutput, UnheardSoundsRunTheirCourseOnTheClockAndMusicKeepsItsPlace) {
    HeadlessAudioDevice d;
    headless::ManualClock clock;
    d.SetClock(&clock);
    auto once = ramp(d, kMixRate / 10);  // 0.1 s
    auto loop = ramp(d, kMixRate);      // 1 s
    std::size_t read = 0;
    auto music = SoundBuffer::CreateStream(d, std::make_unique<CountingStream>(kMixRate * 10, &read));
    ASSERT_NE(music, nullptr);
    for (SoundBuffer* v : {once.get(), loop.get(), music.get()}) v->SetVolume(kSilence);
    once->Play(false);
    loop->Play(true);
    music->Play(false);
    ASSERT_FALSE(d.Running());

    clock.Advance(99);
    EXPECT_TRUE(once->IsPlaying());
    clock.Advance(2);
    EXPECT_FALSE(once->IsPlaying()) << "a one-shot sound ends when it would have";
    // The looping one goes round: 2.25 s later it is a quarter in.
    clock.Advance(2250 - 101);
    EXPECT_TRUE(loop->IsPlaying());
    // The music was never read while nobody heard it: heard now, it starts
    // from its beginning.
    EXPECT_EQ(read, 0u);
    loop->Stop();
    music->SetVolume(0);
    ASSERT_TRUE(d.Running());
    EXPECT_EQ(d.Render(1)[0], 1000);
    music->Stop();
    // The looping one went round: 2.25 s on it is a quarter in.
    loop->SetVolume(0);
    loop->Play(true);
    EXPECT_NEAR(d.Render(1)[0], kMixRate / 8, 1);
    // Days unheard move it on without overflow.
    loop->SetVolume(kSilence);
    clock.Advance(5u * 24 * 3600 * 1000 + 500);
    loop->SetVolume(0);
    EXPECT_NEAR(d.Render(1)[0], kMixRate * 3 / 8, 1);
    d.SetClock(nullptr);
}

TEST(AudioOutput, MusicComingToItsEndWakesWhoeverWaits) {
    HeadlessAudioDevice d;
    int woken = 0;
    d.SetStreamEndWake([&] { ++woken; });
    std::size_t read = 0;
    auto music = SoundBuffer::CreateStream(d, std::make_unique<CountingStream>(300, &read));
    auto sound = ramp(d, 100);
    sound->Play(false);
    music->Play(false);
    d.Render(200);
    EXPECT_EQ(woken, 0) << "a sound's end wakes nobody";
    d.Render(200);
    EXPECT_EQ(woken, 1);
    EXPECT_FALSE(music->IsPlaying());
    EXPECT_FALSE(d.Running());
}

// A device that takes time to open on the spot.
class SlowToOpen : public HeadlessAudioDevice {
public:
    explicit SlowToOpen(headless::ManualClock& clock) : clock_(clock) { SetClock(&clock); }

protected:
    Opening OpenOutput() override {
        clock_.Advance(40);
        return HeadlessAudioDevice::OpenOutput();
    }

private:
    headless::ManualClock& clock_;
};

std::vector<std::int16_t> stereo(std::initializer_list<std::int16_t> mono) {
    std::vector<std::int16_t> v;
    for (std::int16_t s : mono) v.insert(v.end(), {s, s});
    return v;
}

// Quiet for a few seconds, the device closes (its thread would wake for
// every buffer of silence); the next sound opens it and is heard from its
// first frame, however long the opening took.
TEST(AudioOutput, AQuietDeviceClosesAndTheNextSoundOpensItFromItsFirstFrame) {
    headless::ManualClock clock;
    SlowToOpen d(clock);
    auto b = ramp(d, kMixRate / 10);
    EXPECT_TRUE(d.IsOpen());
    EXPECT_EQ(d.CloseWhenQuiet(), static_cast<int>(kQuietCloseMs)) << "quiet from the start";
    b->Play(false);
    EXPECT_EQ(d.CloseWhenQuiet(), -1) << "heard";
    d.Render(kMixRate / 10 + 1);
    ASSERT_FALSE(d.Running());
    clock.Advance(kQuietCloseMs - 1);
    EXPECT_EQ(d.CloseWhenQuiet(), 1);
    EXPECT_TRUE(d.IsOpen());
    clock.Advance(1);
    EXPECT_EQ(d.CloseWhenQuiet(), -1) << "closed now";
    EXPECT_FALSE(d.IsOpen());
    EXPECT_EQ(d.closes, 1);
    EXPECT_EQ(d.Render(2), stereo({0, 0})) << "a closed device gives silence";

    b->SetPosition(0);
    b->Play(false);
    EXPECT_EQ(d.opens, 1);
    EXPECT_TRUE(d.Running());
    EXPECT_EQ(d.Render(3), stereo({0, 0, 1})) << "none of it lost to the 40 ms the opening took";
}

// A device whose close and open each take 50 ms, as a real one's do (a
// close waits for the device's thread to end, an open for the system and
// its sound server), and then, off the caller's thread, hold on until the
// test lets them end. It records where each ran and whether the device was
// opened while it was still closing.
class SlowDevice : public HeadlessAudioDevice {
public:
    // One of the two slow calls.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        std::thread::id caller = std::this_thread::get_id(), on;
        bool begun = false, ended = false, letGo = false;

        void LetGo() {
            std::lock_guard<std::mutex> lock(m);
            letGo = true;
            cv.notify_all();
        }
        // Waits for the call to begin, or to end; false after a minute.
        bool Await(bool Gate::*what) {
            std::unique_lock<std::mutex> lock(m);
            return cv.wait_for(lock, std::chrono::minutes(1), [&] { return this->*what; });
        }
        bool Is(bool Gate::*what) {
            std::lock_guard<std::mutex> lock(m);
            return this->*what;
        }
        void Arm() {
            std::lock_guard<std::mutex> lock(m);
            begun = ended = false;
        }
        void Run() {
            std::unique_lock<std::mutex> lock(m);
            begun = true;
            on = std::this_thread::get_id();
            cv.notify_all();
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            lock.lock();
            // A caller that waits for it is let go after 10 s.
            if (on != caller) cv.wait_for(lock, std::chrono::seconds(10), [&] { return letGo; });
            letGo = false;
            ended = true;
            cv.notify_all();
        }
    };

    explicit SlowDevice(headless::ManualClock& clock) { SetClock(&clock); }
    ~SlowDevice() override {
        closing->LetGo();
        opening->LetGo();
        FinishOpenOrClose();
    }
    std::shared_ptr<Gate> closing = std::make_shared<Gate>(), opening = std::make_shared<Gate>();
    std::atomic<bool> openedWhileClosing{false};

protected:
    Opening OpenOutput() override {
        const bool open = HeadlessAudioDevice::OpenOutput().open;
        opening->Arm();
        return {false, [this, open] {
                    if (closing->Is(&Gate::begun) && !closing->Is(&Gate::ended)) openedWhileClosing = true;
                    opening->Run();
                    return open;
                }};
    }
    std::function<void()> CloseOutput() override {
        HeadlessAudioDevice::CloseOutput();
        closing->Arm();
        return [c = closing] { c->Run(); };
    }
};

// Polls the device until it opens again; false after a minute.
bool AwaitOpen(AudioDevice& d) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!d.IsOpen())
        if (std::chrono::steady_clock::now() > limit) return false;
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// Counts the ready wakes, and waits for the next.
struct ReadyWakes {
    void Wake() {
        std::lock_guard<std::mutex> lock(m);
        ++count;
        cv.notify_all();
    }
    bool Await(int n) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::minutes(1), [&] { return count >= n; });
    }
    int Count() {
        std::lock_guard<std::mutex> lock(m);
        return count;
    }
    std::mutex m;
    std::condition_variable cv;
    int count = 0;
};

// The quiet device's close is left to a thread of its own, and so is the
// open for the next sound: the caller (the game's loop) goes on at once.
// The sound does not wait for the caller either: it waits where it is
// until the device is open, woken then, and the first look after that has
// it heard from its first frame. Come while the close is still under way,
// its open follows the close on that thread: never is the device opened
// while it closes, nor is anyone asked to look before it is open.
TEST(AudioOutput, ClosingAndOpeningHoldUpNeitherTheCallerNorTheSound) {
    headless::ManualClock clock;
    ReadyWakes wakes;
    SlowDevice d(clock);
    d.SetReadyWake([&] { wakes.Wake(); });
    auto b = ramp(d, kMixRate / 10);
    b->Play(false);
    d.Render(kMixRate / 10 + 1);
    clock.Advance(kQuietCloseMs);
    EXPECT_EQ(d.CloseWhenQuiet(), -1);
    EXPECT_FALSE(d.IsOpen());
    EXPECT_EQ(d.closes, 1);
    ASSERT_TRUE(d.closing->Await(&SlowDevice::Gate::begun));
    EXPECT_NE(d.closing->on, d.closing->caller) << "closed on the caller's thread";
    EXPECT_FALSE(d.closing->Is(&SlowDevice::Gate::ended)) << "the caller waited for the close";
    d.closing->LetGo();
    ASSERT_TRUE(d.closing->Await(&SlowDevice::Gate::ended));

    struct Round {
        const char* what;
        bool duringClose;
    } rounds[] = {{"the device closed", false}, {"the device still closing", true}};
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.what);
        if (r.duringClose) {
            b->Stop();
            d.Hold(true);
            d.Hold(false);
            ASSERT_TRUE(d.closing->Await(&SlowDevice::Gate::begun));
        }
        const int woken = wakes.Count();
        b->SetPosition(0);
        b->Play(false);
        EXPECT_FALSE(d.opening->Is(&SlowDevice::Gate::ended)) << "the sound waited for the open";
        EXPECT_FALSE(d.IsOpen());
        EXPECT_FALSE(d.Running());
        EXPECT_EQ(d.CloseWhenQuiet(), -1) << "no look asked for while the device opens";
        clock.Advance(500);
        EXPECT_TRUE(b->IsPlaying()) << "the sound waits where it is";
        if (r.duringClose) {
            EXPECT_FALSE(d.closing->Is(&SlowDevice::Gate::ended)) << "the sound waited for the close";
            d.closing->LetGo();
        }
        ASSERT_TRUE(d.opening->Await(&SlowDevice::Gate::begun));
        EXPECT_NE(d.opening->on, d.opening->caller) << "opened on the caller's thread";
        EXPECT_FALSE(d.Running()) << "taken into use before it opened";
        d.opening->LetGo();
        ASSERT_TRUE(wakes.Await(woken + 1));
        EXPECT_TRUE(d.Running()) << "the first look after the open";
        EXPECT_EQ(d.Render(3), stereo({0, 0, 1})) << "heard from its first frame";
        EXPECT_EQ(wakes.Count(), woken + 1);
    }
    EXPECT_EQ(d.opens, 2);

    // Closed and opened again many times, the next sound often within the
    // close's 50 ms; no thread is left behind.
    const auto threads = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator());
    };
    const auto before = threads();
    for (int i = 0; i < 20; ++i) {
        d.Hold(true);
        ASSERT_TRUE(d.closing->Await(&SlowDevice::Gate::begun));
        d.closing->LetGo();
        d.Hold(false);
        d.opening->LetGo();
        ASSERT_TRUE(AwaitOpen(d));
    }
    EXPECT_EQ(threads(), before);
    EXPECT_EQ(d.opens, 22);
    EXPECT_EQ(d.closes, 22);
    EXPECT_FALSE(d.openedWhileClosing);
    // A sound that stops while it waits for the device waits no more: what
    // plays unheard moves on with the clock again.
    d.Hold(true);
    ASSERT_TRUE(d.closing->Await(&SlowDevice::Gate::begun));
    d.Hold(false);
    b->SetVolume(kSilence);
    EXPECT_EQ(d.CloseWhenQuiet(), -1);
    clock.Advance(200);
    EXPECT_FALSE(b->IsPlaying()) << "ended unheard, in its time";
}

// A device whose first open is left to a thread of its own, held there
// until the test lets it end, opening or failing as the test says.
class FirstOpenLater : public HeadlessAudioDevice {
public:
    FirstOpenLater(headless::ManualClock& clock, bool opens) {
        SetClock(&clock);
        OpenLater([gate = gate, opens] {
            gate->Run();
            return opens;
        });
    }
    ~FirstOpenLater() override {
        gate->LetGo();
        FinishOpenOrClose();
    }
    std::shared_ptr<SlowDevice::Gate> gate = std::make_shared<SlowDevice::Gate>();
};

// The first open may wait long on a sound server: it holds up neither the
// caller nor the sounds. Until it ends the device is as one with nowhere
// to play: a sound runs its course unheard, music keeps its place, no look
// is asked for. Opened, the first look takes the device into use, woken
// for, and what plays is heard, the music from its beginning; failed, the
// device stays silent and is not asked again.
TEST(AudioOutput, TheFirstOpenHoldsUpNeitherTheCallerNorTheSounds) {
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "opened" : "failed");
        headless::ManualClock clock;
        ReadyWakes wakes;
        FirstOpenLater d(clock, opens);
        d.SetReadyWake([&] { wakes.Wake(); });
        ASSERT_TRUE(d.gate->Await(&SlowDevice::Gate::begun));
        EXPECT_NE(d.gate->on, d.gate->caller) << "opened on the caller's thread";
        auto once = ramp(d, kMixRate / 10);
        std::size_t read = 0;
        auto music = SoundBuffer::CreateStream(d, std::make_unique<CountingStream>(kMixRate * 10, &read));
        ASSERT_NE(music, nullptr);
        once->Play(false);
        music->Play(false);
        EXPECT_FALSE(d.Running());
        EXPECT_FALSE(d.IsOpen());
        EXPECT_EQ(d.CloseWhenQuiet(), -1);
        clock.Advance(101);
        EXPECT_FALSE(once->IsPlaying()) << "the sound waited for the open";
        EXPECT_FALSE(d.gate->Is(&SlowDevice::Gate::ended)) << "the caller waited for the open";

        d.gate->LetGo();
        ASSERT_TRUE(wakes.Await(1));
        EXPECT_EQ(d.Running(), opens);
        EXPECT_EQ(d.IsOpen(), opens);
        EXPECT_EQ(read, 0u);
        EXPECT_EQ(d.Render(1)[0], opens ? 1000 : 0);
        EXPECT_EQ(d.opens, 0) << "the first open is not asked again";
        once->SetPosition(0);
        once->Play(false);
        clock.Advance(kQuietCloseMs);
        EXPECT_EQ(d.Running(), opens);
        EXPECT_EQ(d.opens, 0);
        music->Stop();
        once->Stop();
        EXPECT_EQ(d.CloseWhenQuiet(), opens ? static_cast<int>(kQuietCloseMs) : -1) << "quiet from now";
    }
}

// Music that nobody hears (at volume 0 here; paused or ended it plays not
// at all) is quiet too: the device closes, and the song goes on from its
// place once it is heard again. Held (the game rests), the device closes at
// once.
TEST(AudioOutput, UnheardMusicAndAHeldOutputCloseTheDeviceAndTheSongGoesOn) {
    headless::ManualClock clock;
    SlowToOpen d(clock);
    std::size_t read = 0;
    auto song = SoundBuffer::CreateStream(d, std::make_unique<CountingStream>(kMixRate * 10, &read));
    ASSERT_NE(song, nullptr);
    song->Play(false);
    EXPECT_EQ(d.Render(100)[0], 1000);
    song->SetLevel(0.0);
    EXPECT_FALSE(d.Running());
    clock.Advance(kQuietCloseMs);
    d.CloseWhenQuiet();
    EXPECT_FALSE(d.IsOpen());
    song->SetLevel(1.0);
    EXPECT_TRUE(d.Running());
    EXPECT_EQ(d.Render(1)[0], 1100) << "on from its place";

    d.Hold(true);
    EXPECT_FALSE(d.IsOpen()) << "held: closed at once";
    EXPECT_EQ(d.closes, 2);
    clock.Advance(60000);
    d.Hold(false);
    EXPECT_TRUE(d.IsOpen());
    EXPECT_TRUE(d.Running());
    EXPECT_EQ(d.opens, 2);
    EXPECT_EQ(d.Render(1)[0], 1101);
}

// A device that will not open again: what plays runs its course unheard,
// and the device is asked again only a while later, not at every change.
TEST(AudioOutput, ADeviceThatWillNotOpenAgainIsAskedAgainLater) {
    headless::ManualClock clock;
    HeadlessAudioDevice d;
    d.SetClock(&clock);
    d.Hold(true);
    d.canOpen = false;
    auto b = ramp(d, kMixRate / 10);
    b->Play(false);
    d.Hold(false);
    EXPECT_EQ(d.opens, 1);
    EXPECT_FALSE(d.Running());
    clock.Advance(101);
    EXPECT_FALSE(b->IsPlaying()) << "ended unheard, in its time";
    b->Play(false);
    b->SetVolume(-100);
    EXPECT_EQ(d.opens, 1);
    d.canOpen = true;
    clock.Advance(kQuietCloseMs);
    b->Play(false);
    EXPECT_EQ(d.opens, 2);
    EXPECT_TRUE(d.Running());
}

// Nowhere to play: nothing is ever heard, so nothing is mixed, and the
// sounds still end in their time.
TEST(AudioOutput, ASilentDeviceNeverRunsItsOutput) {
    SilentAudioDevice d;
    headless::ManualClock clock;
    d.SetClock(&clock);
    auto b = ramp(d, 64);
    b->Play(false);
    EXPECT_FALSE(d.Running());
    EXPECT_FALSE(d.IsOpen());
    EXPECT_EQ(d.CloseWhenQuiet(), -1);
    EXPECT_TRUE(b->IsPlaying());
    clock.Advance(2);
    EXPECT_FALSE(b->IsPlaying());
}

}  // namespace
