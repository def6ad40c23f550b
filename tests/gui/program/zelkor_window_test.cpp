// The program in a real window under Xvfb, beside the look fixture: the
// frames the game reports show the publisher's logo and the developer's,
// each at full brightness for its hold, then the loading screen and the main
// menu, also when a busy process shares the game's processor; captures
// every 100 ms see the loading screen and the main menu in that order; a
// click during the first logo skips to the loading screen; the first start
// asks for a name, typed in; the main menu then greets the player and
// equals a kept picture, and the second start asks nothing; Alt+F4 and
// Return end the program with 0. A sound server that never answers holds
// neither the window nor the end. Each window program has a test time of
// its own: the first player's way (gui_zelkor_first_player_window_test)
// and the level's error box (gui_zelkor_error_box_window_test) are apart.
// The captures stay in the build tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui/support/ZelkorWindow.h"
#include "support/XWindow.h"

namespace {

using namespace zelkorwindow;

constexpr const char* kFirstAndSecondStart = R"SH(
publisher=$3; developer=$4; loading=$5; main=$6; newplayer=$7

RUN=first_
# The loading screen waits for its button, so it is surely seen.
mkdir -p config
printf '<?xml version="1.0" encoding="windows-1251"?>\n<root><loading_screen close_auto="false"/></root>\n' > config/Trelm.cfg.xml
export ZELKOR_FRAME_REPORT="$PWD/frames1.txt"
start_game zelkor1.out "Zelkor fixture"
watch "$loading"
press_continue
# A first start asks for the player's name over the main menu.
watch "$newplayer"
xdotool windowfocus --sync "$WID"
xdotool type Ana
xdotool key Return
watch "$main"
echo "--" >> seq.txt
settle 0.3
xwd -silent -id "$WID" -out menu.xwd
close_game "$main"
wait_end exit1

RUN=second_
export ZELKOR_FRAME_REPORT="$PWD/frames2.txt"
start_game zelkor2.out "Zelkor fixture"
skip_logos
watch "$loading"
press_continue
watch "$main"
close_game "$main"
wait_end exit2
)SH";

TEST(ZelkorWindow, LogosLoadingMainMenuAndSkipUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "xwd", "od");
    apptest::WindowRun run(ARTEFACT_DIR, "zelkor_window_");
    ASSERT_TRUE(run.LinkData(testsupport::fixture_dir() / "data"));
    const std::string publisher = capture_bytes("data/gui/logo/publisher.png");
    const std::string developer = capture_bytes("data/gui/logo/developer.png");
    const std::string loading = capture_bytes("data/images/menu/loading/background.png");
    const std::string main = capture_bytes("data/images/menu/main/background.png");
    const std::string new_player = capture_bytes("data/images/menu/new-player/background.png");
    const int rc = run.RunGame("1024x768x24", std::string(kWindowTools) + kFirstAndSecondStart, ZELKOR_EXE,
                               publisher + " " + developer + " " + loading + " " + main + " " + new_player);
    run.Keep({"first_publisher.xwd", "first_loading.xwd", "menu.xwd", "seq.txt", "run.out", "zelkor1.out",
              "zelkor2.out", "frames1.txt", "frames2.txt"});
    ASSERT_TRUE(apptest::RanThrough(run, rc));
    EXPECT_TRUE(apptest::Said(run, "exit1 0"));
    EXPECT_TRUE(apptest::Said(run, "exit2 0"));

    // The first start shows both logos in full, then the loading screen
    // and the main menu; the second, skipped on its first logo, never the
    // developer's logo.
    const std::vector<Frame> first_frames = reported_frames(run.read("frames1.txt"));
    EXPECT_EQ(logos_then_menu(first_frames), "") << frames_text(first_frames);
    const std::vector<Frame> second_frames = reported_frames(run.read("frames2.txt"));
    for (const Frame& f : second_frames) EXPECT_EQ(f.screen.rfind("logo 1 ", 0), std::string::npos) << f.screen;
    // The captures see the loading screen, then the main menu, each time.
    const std::string seq = run.read("seq.txt");
    const std::size_t cut = seq.find("--");
    ASSERT_NE(cut, std::string::npos) << seq;
    const std::string first = seq.substr(0, cut), second = seq.substr(cut);
    const auto find = find_colour;
    const std::size_t c = find(first, loading), d = find(first, main);
    EXPECT_TRUE(c != std::string::npos && d != std::string::npos && c < d) << seq;
    const std::string after = second.substr(3);
    EXPECT_EQ(find(after, developer), std::string::npos) << seq;
    EXPECT_NE(find(after, loading), std::string::npos) << seq;

    std::string why;
    apptest::Capture menu;
    ASSERT_TRUE(run.KeepCapture("menu", &menu, &why)) << why;
    for (const char* shot : {"first_publisher", "first_loading"}) {
        apptest::Capture c;
        run.KeepCapture(shot, &c, &why);
    }
    EXPECT_EQ(apptest::ComparePicture(menu, ZELKOR_SOURCE_DIR "/tests/gui/data/zelkor_main_menu.png"), "")
        << "kept as " << run.Artefact("menu.png");
}

// Two busy processes share the game's one processor with it, so it gets a
// third of it at most: the logos still keep their pace, each shown in full
// for its hold, and the loading screen and the main menu follow.
constexpr const char* kStarved = R"SH(
cpu=$(taskset -pc $$ | sed 's/.*: *//; s/[,-].*//')
taskset -c "$cpu" bash -c 'while :; do :; done' & B1=$!
taskset -c "$cpu" bash -c 'while :; do :; done' & B2=$!
trap 'kill $B1 $B2 2>/dev/null' EXIT
export ZELKOR_FRAME_REPORT="$PWD/frames.txt"
taskset -c "$cpu" ./zelkor > zelkor.out 2>&1 &
P=$!
find_window "Zelkor fixture"
wait_line frames.txt " menu"
kill -TERM $P
wait_end
)SH";

TEST(ZelkorWindow, LogosKeepTheirPaceOnAStarvedProcessorUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "taskset");
    apptest::WindowRun run(ARTEFACT_DIR, "zelkor_starved_");
    ASSERT_TRUE(run.LinkData(testsupport::fixture_dir() / "data"));
    const int rc = run.RunGame("1024x768x24", std::string(kWindowTools) + kStarved, ZELKOR_EXE);
    run.Keep({"frames.txt", "run.out", "zelkor.out"});
    ASSERT_TRUE(apptest::RanThrough(run, rc));
    EXPECT_TRUE(apptest::Said(run, "exit 0"));
    const std::vector<Frame> frames = reported_frames(run.read("frames.txt"));
    EXPECT_EQ(logos_then_menu(frames), "") << frames_text(frames);
}

// A sound server that takes every connection and never answers, as a
// wedged one does: what a client says is read and left unanswered. It
// notes when each connection came and when its client let go of it, in
// nanoseconds of the steady clock (the frame report's), and makes the file
// letGo when one does.
class SilentSoundServer {
public:
    struct Connection {
        long long came, left = -1;
    };

    SilentSoundServer(const std::filesystem::path& socket, std::filesystem::path letGo) : letGo_(std::move(letGo)) {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::create_directories(socket.parent_path(), ec);
        fs::permissions(socket.parent_path(), fs::perms::owner_all, ec);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socket.string();
        if (path.size() >= sizeof address.sun_path || ::pipe2(stop_, O_CLOEXEC) != 0) return;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        listening_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listening_ < 0 || ::bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listening_, 8) != 0)
            return;
        thread_ = std::thread([this] { Serve(); });
    }
    ~SilentSoundServer() {
        if (thread_.joinable()) {
            [[maybe_unused]] const ssize_t n = ::write(stop_[1], "x", 1);
            thread_.join();
        }
        for (const int fd : {listening_, stop_[0], stop_[1]})
            if (fd >= 0) ::close(fd);
    }
    bool listening() const { return thread_.joinable(); }
    std::vector<Connection> connections() {
        std::lock_guard<std::mutex> lock(mutex_);
        return connections_;
    }

private:
    static long long now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void Serve() {
        std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listening_, POLLIN, 0}};
        std::vector<std::size_t> which;  // the connection of each fd past the first two
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) break;
            for (std::size_t i = 2; i < fds.size();) {
                char said[4096];
                if (fds[i].revents && ::read(fds[i].fd, said, sizeof said) <= 0) {
                    {
                        std::lock_guard<std::mutex> lock(mutex_);
                        connections_[which[i - 2]].left = now();
                    }
                    testsupport::write_file(letGo_, "");
                    ::close(fds[i].fd);
                    fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
                    which.erase(which.begin() + static_cast<std::ptrdiff_t>(i - 2));
                    continue;
                }
                ++i;
            }
            if (fds[1].revents & POLLIN) {
                const int c = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) continue;
                std::lock_guard<std::mutex> lock(mutex_);
                which.push_back(connections_.size());
                connections_.push_back({now()});
                fds.push_back({c, POLLIN, 0});
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) ::close(fds[i].fd);
    }

    const std::filesystem::path letGo_;
    int listening_ = -1, stop_[2] = {-1, -1};
    std::mutex mutex_;
    std::vector<Connection> connections_;
    std::thread thread_;
};

// The sound server takes the connection and never answers: SDL's audio
// start waits for it for half a minute, on the sound device's thread. The
// window, the logos and the main menu come meanwhile, the log saying the
// device is awaited, and the start asks the server only once. Ended by
// SIGTERM while the start still waits, the game waits 2 s for it and ends;
// a machine so slow that the sound library gave up first has the log say
// that sound is off, in play or at the end.
constexpr const char* kSilentSoundServer = R"SH(
export SDL_AUDIODRIVER=pulseaudio ZELKOR_FRAME_REPORT="$PWD/frames.txt" ZELKOR_KEY_ON_LOGO=1
start_game zelkor.out "Zelkor fixture"
wait_line frames.txt " menu"
if [ -e server.let-go ]; then echo "let go before the end"; else echo "held at the end"; fi
kill -TERM $P
wait_end
)SH";

TEST(ZelkorWindow, TheMainMenuComesWhileTheSoundServerDoesNotAnswerUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool");
    apptest::WindowRun run(ARTEFACT_DIR, "zelkor_silent_server_");
    ASSERT_TRUE(run.LinkData(testsupport::fixture_dir() / "data"));
    // Where the sound library looks for the server: the run's own runtime
    // folder.
    SilentSoundServer server(run.path() / "pulse/native", run.path() / "server.let-go");
    ASSERT_TRUE(server.listening()) << run.path();
    const int rc = run.RunGame("1024x768x24", kSilentSoundServer, ZELKOR_EXE);
    run.Keep({"frames.txt", "run.out", "zelkor.out", "zelkor.log"});
    ASSERT_TRUE(apptest::RanThrough(run, rc));
    EXPECT_TRUE(apptest::Said(run, "exit 0"));

    const std::vector<SilentSoundServer::Connection> asked = server.connections();
    ASSERT_FALSE(asked.empty()) << "the sound server was never asked";
    EXPECT_EQ(asked.size(), 1u) << "the start asks the sound server once";
    const std::vector<Frame> frames = reported_frames(run.read("frames.txt"));
    ASSERT_FALSE(frames.empty());
    EXPECT_NE(std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.screen == "menu"; }),
              frames.end())
        << frames_text(frames);
    // The client lets go when the sound library gives up, or at its end
    // (which the server may not have seen yet).
    if (asked[0].left >= 0) {
        EXPECT_LT(frames[0].ms, asked[0].left * 1e-6) << "the first frame waited for the sound server";
    }
    const std::string log = run.read("zelkor.log");
    EXPECT_NE(log.find("[platform.audio] waiting for the sound device to open; sound is off until then"),
              std::string::npos)
        << log;
    // How the start ended is told once: in play, at the end (the sound
    // library gave up while the end waited), or not at all (the end gave up
    // first).
    const bool in_play = log.find("[platform.audio] warning: no audio device, sound is off: ") != std::string::npos;
    const bool at_end =
        log.find("[platform.audio] warning: the sound device had not opened by the end, sound was off: ") !=
        std::string::npos;
    const bool gave_up =
        log.find("[platform.audio] warning: the sound device did not close within 2000 ms") != std::string::npos;
    EXPECT_EQ(in_play + at_end + gave_up, 1) << log;
    if (apptest::Said(run, "held at the end")) {
        // The end did not wait for the start long.
        EXPECT_FALSE(in_play) << log;
    } else {
        EXPECT_FALSE(gave_up) << log;
    }
}

}  // namespace
