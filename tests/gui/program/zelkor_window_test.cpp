// The program in a real window under Xvfb, beside the look fixture: the
// frames the game reports show the publisher's logo and the developer's,
// each at full brightness for its hold, then the loading screen and the main
// menu, also when a busy process shares the game's processor; captures
// every 100 ms see the loading screen and the main menu in that order; a
// click during the first logo skips to the loading screen; the first start asks for a name, typed in; the main
// menu then greets the player and equals a kept picture, and the second
// start asks nothing; Alt+F4 and Return end the program with 0. A first
// player then goes through the map and the options, and a second start
// keeps what she chose. The level she starts cannot be played: the game
// says so in SDL's box where the X server has core fonts, on the standard
// error where it has none. The captures stay in the build tree; the kept
// picture of the map is rewritten with ZELKOR_WRITE_EXPECTED=1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/CampaignPlayer.h"
#include "core/LevelPosition.h"
#include "core/Profiles.h"
#include "orvek/config/XmlAttributes.h"
#include "support/XWindow.h"
#include "testkit/Fixture.h"

namespace {

// The colour of a flat fixture picture as the script reads it from a
// capture: blue, green, red bytes.
std::string capture_bytes(const std::string& image) {
    return apptest::CaptureColour((testsupport::fixture_dir() / image).string());
}

// Where a list of captured colours, one a line, first holds one within 8
// of colour in each byte.
std::size_t find_colour(const std::string& text, const std::string& colour) {
    for (std::size_t at = 0; at + 6 <= text.size(); at = text.find('\n', at) + 1) {
        bool near = true;
        for (int k = 0; k < 6 && near; k += 2) {
            const int got = std::stoi(text.substr(at + k, 2), nullptr, 16);
            const int want = std::stoi(colour.substr(k, 2), nullptr, 16);
            near = got - want <= 8 && want - got <= 8;
        }
        if (near) return at;
        if (text.find('\n', at) == std::string::npos) break;
    }
    return std::string::npos;
}

// A frame as the game reported it (ZELKOR_FRAME_REPORT): when, in
// milliseconds of the steady clock, and what it showed ("logo 0 255",
// "loading", "menu" ...).
struct Frame {
    double ms;
    std::string screen;
};

std::vector<Frame> reported_frames(const std::string& text) {
    std::vector<Frame> frames;
    for (const std::string& line : apptest::Lines(text)) {
        std::istringstream in(line);
        std::string kind, rest;
        long long count = 0;
        unsigned long long steady = 0, cpu = 0;
        if (!(in >> kind >> count >> steady >> cpu) || kind != "frame") continue;
        std::getline(in >> std::ws, rest);
        frames.push_back({static_cast<double>(steady) * 1e-6, rest});
    }
    return frames;
}

// What is wrong with the frames of a start that showed both logos in full,
// then the loading screen and the main menu; "" when nothing. Each logo
// must stay at full brightness on the screen for most of its 2 s hold.
std::string logos_then_menu(const std::vector<Frame>& frames) {
    std::size_t at = 0;
    for (const char* logo : {"logo 0 255", "logo 1 255"}) {
        while (at < frames.size() && frames[at].screen != logo) ++at;
        if (at == frames.size()) return std::string("no frame showed ") + logo;
        const double from = frames[at].ms;
        while (at < frames.size() && frames[at].screen == logo) ++at;
        if (at == frames.size()) return std::string("nothing followed ") + logo;
        if (frames[at].ms - from < 1500)
            return std::string(logo) + " stayed only " + std::to_string(frames[at].ms - from) + " ms";
    }
    for (const char* screen : {"loading", "menu"}) {
        while (at < frames.size() && frames[at].screen != screen) ++at;
        if (at == frames.size()) return std::string("no ") + screen + " frame after the logos";
    }
    return "";
}

std::string frames_text(const std::vector<Frame>& frames) {
    std::string text;
    for (const Frame& f : frames) text += std::to_string(static_cast<long long>(f.ms)) + " " + f.screen + "\n";
    return text;
}

// The shell tools of every script here (after the capture and game tools):
// skipping the logos, the loading screen's button, and watching the screens
// go by.
constexpr const char* kWindowTools = R"SH(
# A click skips the logos once the first is on the screen: as the game
# reports it, or (without a report) as a capture shows it.
on_logo() {
  if [ -n "${ZELKOR_FRAME_REPORT-}" ]; then
    grep -q "^frame .* logo 0 [0-9]" "$ZELKOR_FRAME_REPORT" 2>/dev/null
  else
    xwd -silent -id "$WID" -out c.xwd 2>/dev/null && [ "$(pix c.xwd)" != "000000" ]
  fi
}
skip_logos() {
  await "never saw the first logo" on_logo || fail "$AWAIT_WHY"
  click 400 300
  # A custom cursor would show where the captures are read.
  xdotool mousemove --window "$WID" 1 1
}
# The continue button shows only once the bar is full: a click before that
# is ignored, so wait until it is drawn.
continue_shown() { xwd -silent -id "$WID" -out b.xwd 2>/dev/null && ! near "$(pix b.xwd 400 480)" "$loading"; }
press_continue() {
  await "never saw the continue button" continue_shown || fail "$AWAIT_WHY"
  xdotool mousemove --window "$WID" 400 480 click 1
}
# Captures every 100 ms into seq.txt (each new colour once) until $1 shows;
# the first capture of each colour NAMED is kept as <name>.xwd.
seen() {
  xwd -silent -id "$WID" -out c.xwd 2>/dev/null || return 1
  p=$(pix c.xwd)
  if [ "$p" != "$prev" ]; then echo "$p" >> seq.txt; prev=$p; fi
  for n in ${NAMED-publisher developer loading main}; do
    eval "want=\$$n"
    near "$p" "$want" && [ ! -f "$RUN$n.xwd" ] && cp c.xwd "$RUN$n.xwd"
  done
  near "$p" "$1"
}
watch() {
  prev=""
  await "never saw $1" seen "$1" || fail "$AWAIT_WHY"
}
)SH";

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

// A first player's start up to the error told on sub-level 1-1, and back
// on the map.
constexpr const char* kToTheLevelError = R"SH(
main=$3; newplayer=$4; map=$5; options=$6; help=$7; checked=$8
NAMED=""
mkdir -p config
printf '<?xml version="1.0" encoding="windows-1251"?>\n<root><levels dir="data/levels-campaign" sublevels_graphics_settings_dir="data/levels-campaign/GraphicsSettings"/></root>\n' > config/Trelm.cfg.xml

export ZELKOR_FRAME_REPORT="$PWD/frames1.txt"
start_game zelkor1.out "Zelkor fixture"
skip_logos
watch "$newplayer"
xdotool windowfocus --sync "$WID"
xdotool type Ana
xdotool key Return
watch "$main"
xwd -silent -id "$WID" -out menu1.xwd
click 100 120
watch "$map"
# No pointer over a button: the map as it rests.
xdotool mousemove --window "$WID" 790 400
settle 0.5
xwd -silent -id "$WID" -out map.xwd
# Sub-level 1-1 is selected on a fresh map: a click starts it. The
# fixture's levels cannot be played: the game screen says so in an error
# box (on standard error where no box can be shown) and goes back to the
# map.
click 55 225
# A new player reads the help page first; its OK starts the game.
watch "$help"
click 570 450
# SDL's box is a dialog window of its own titled with the game's name. Its
# WM_NAME is typed "UTF-8", which xdotool's name search never matches: the
# server's windows are listed, and their standard title read, with the X
# tools.
box_shown() {
  for b in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-fA-F]*\) .*/\1/p'); do
    [ $((b)) -ne "$WID" ] || continue
    xwininfo -id "$b" 2>/dev/null | grep -q "Map State: IsViewable" || continue
    props=$(xprop -notype -id "$b" _NET_WM_NAME _NET_WM_WINDOW_TYPE 2>/dev/null)
    if grep -qx '_NET_WM_NAME = "Zelkor fixture"' <<< "$props" &&
       grep -qx "_NET_WM_WINDOW_TYPE = _NET_WM_WINDOW_TYPE_DIALOG" <<< "$props"; then
      B=$((b)); return 0
    fi
  done
  return 1
}
error_told() {
  if grep -q "^Zelkor fixture: " zelkor1.out; then echo "error on stderr"; return 0; fi
  box_shown || return 1
  xwd -silent -id "$B" -out box.xwd
  xdotool windowfocus --sync "$B" key Return
  echo "error box"
}
await "no error told" error_told || fail "$AWAIT_WHY"
watch "$map"
)SH";

constexpr const char* kMapAndOptions = R"SH(
xdotool key Escape
watch "$main"
click 100 170
watch "$options"
# The music thumb (at 50 of 100 over 180 pixels of travel) dragged right.
xdotool mousemove --window "$WID" 460 172 mousedown 1
for x in 480 500 520 540; do xdotool mousemove --window "$WID" $x 172; sleep 0.05; done
xdotool mouseup 1
click 372 282
click 372 382
xdotool mousemove --window "$WID" 790 590
# A loaded machine draws the ticks late: 0.3 s was not always enough.
wait_pix "$checked" 372 282 "the full-screen box ticked"
settle 0.3
xwd -silent -id "$WID" -out options1.xwd
click 240 465
# Full screen may bring a new window, and a loaded machine takes its time:
# the window watched is the one that covers the screen.
full_screen() {
  visible "Zelkor fixture" &&
    [ "$(xdotool getwindowgeometry "$WID" 2>/dev/null | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')" = 1024 ]
}
await "no window filled the screen" full_screen || fail "$AWAIT_WHY"
watch "$main"
close_game "$main"
wait_end exit1

echo "--" >> seq.txt
export ZELKOR_FRAME_REPORT="$PWD/frames2.txt"
start_game zelkor2.out "Zelkor fixture"
skip_logos
watch "$main"
xdotool getwindowgeometry "$WID" | sed -n 's/.*Geometry: /geometry /p'
settle 0.3
xwd -silent -id "$WID" -out menu2.xwd
click 100 170
watch "$options"
xdotool mousemove --window "$WID" 2 2
settle 0.3
xwd -silent -id "$WID" -out options2.xwd
xdotool key Escape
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

// Whether a capture holds a pixel within 8 of colour (0xRRGGBB) in each
// channel.
int pixels_near(const apptest::Capture& c, std::uint32_t colour) {
    int n = 0;
    for (const std::uint32_t p : c.pixels) n += apptest::NearColour(p, colour);
    return n;
}

// The colour of a point of the game in a capture, scaled as a full-screen
// window shows the game.
std::uint32_t at_game(const apptest::Capture& c, int x, int y) {
    return c.At(x * c.width / 800, y * c.width / 800);
}


// The screens' colours, as kToTheLevelError and kMapAndOptions take them.
std::string first_player_colours() {
    std::string args;
    for (const char* image : {"main/background", "new-player/background", "campaign/background",
                              "options/background", "help/background", "options/full-screen/checked-normal"})
        args += (args.empty() ? "" : " ") + capture_bytes("data/images/menu/" + std::string(image) + ".png");
    return args;
}

// The first player's way: a name typed, the map (equal to a kept picture)
// and sub-level 1-1 started; then the options: the music slider dragged,
// full screen and custom cursors ticked, OK. The second start keeps them:
// the configuration file, a window filling the screen, a greeting with no
// dialog, and the options screen showing the stored values. The server
// has no font SDL's boxes can use: the level's error goes to the standard
// error.
TEST(ZelkorWindow, FirstPlayerMapAndOptionsKeptForTheSecondStartUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "xwd", "od");
    apptest::WindowRun run(ARTEFACT_DIR, "zelkor_options_");
    ASSERT_TRUE(run.LinkData(testsupport::fixture_dir() / "data"));
    run.SetServerFonts("built-ins");
    const std::string new_player = capture_bytes("data/images/menu/new-player/background.png");
    const int rc = run.RunGame("1024x768x24", std::string(kWindowTools) + kToTheLevelError + kMapAndOptions,
                               ZELKOR_EXE, first_player_colours());
    run.Keep({"seq.txt", "run.out", "zelkor1.out", "zelkor2.out", "config/Trelm.cfg.xml"});
    std::string why;
    std::map<std::string, apptest::Capture> shots;
    // c: the last capture taken while waiting, to see where a failed run stood.
    for (const char* shot : {"menu1", "map", "box", "options1", "menu2", "options2", "c"}) {
        apptest::Capture c;
        if (run.KeepCapture(shot, &c, &why)) shots[shot] = std::move(c);
    }
    const std::string out = run.read("run.out");
    ASSERT_TRUE(apptest::RanThrough(run, rc));
    EXPECT_TRUE(apptest::Said(run, "exit1 0"));
    EXPECT_TRUE(apptest::Said(run, "exit2 0"));

    // The map as the first player finds it.
    ASSERT_TRUE(shots.count("map")) << out;
    const apptest::Capture& m = shots["map"];
    const std::string kept_map = ZELKOR_SOURCE_DIR "/tests/gui/data/zelkor_campaign_map.png";
    if (const char* write = std::getenv("ZELKOR_WRITE_EXPECTED"); write && *write == '1') {
        apptest::WriteCapturePNG(m, kept_map);
    } else {
        EXPECT_EQ(apptest::ComparePicture(m, kept_map), "") << "kept as " << run.Artefact("map.png");
    }
    // The start reached the game screen, whose error (the fixture's levels
    // cannot be played) led back to the map; the player was stored at
    // sub-level 1-1.
    EXPECT_TRUE(apptest::Said(run, "error on stderr"));
    {
        orvek::trelm::core::Profiles profiles(run.file("saves/profiles.dat"));
        const auto ana = profiles.find("Ana");
        ASSERT_TRUE(ana);
        const auto player = ana->property<orvek::trelm::core::CampaignPlayer>();
        ASSERT_TRUE(player);
        EXPECT_EQ(player->position(), orvek::trelm::core::LevelPosition(0, 0));
    }

    // The configuration file holds the new values.
    orvek::ostrel::XmlAttributes config;
    ASSERT_TRUE(config.load(run.file("config/Trelm.cfg.xml").c_str())) << config.error_text;
    const auto value = [&](const std::string& key) -> std::string {
        const auto it = config.attributes.find(key);
        return it == config.attributes.end() ? "(none)" : it->second.str();
    };
    EXPECT_TRUE(value("screen/@full_screen") == "1" || value("screen/@full_screen") == "true") << value("screen/@full_screen");
    EXPECT_TRUE(value("screen/@custom_cursors") == "1" || value("screen/@custom_cursors") == "true") << value("screen/@custom_cursors");
    EXPECT_EQ(value("sound/@volume"), "50");
    const std::string music = value("music/@volume");
    ASSERT_TRUE(!music.empty() && std::isdigit(static_cast<unsigned char>(music[0]))) << music;
    const int volume = std::stoi(music);
    EXPECT_GT(volume, 70);

    // The second start fills the screen and greets the player at once.
    EXPECT_NE(out.find("geometry 1024x768"), std::string::npos) << out;
    const std::string seq = run.read("seq.txt");
    const std::size_t cut = seq.find("--");
    ASSERT_NE(cut, std::string::npos) << seq;
    EXPECT_NE(find_colour(seq.substr(0, cut), new_player), std::string::npos) << seq;
    EXPECT_EQ(find_colour(seq.substr(cut + 3), new_player), std::string::npos) << seq;
    ASSERT_TRUE(shots.count("menu1") && shots.count("menu2"));
    const std::uint32_t welcome = 0xFF8000;  // the fixture's greeting colour
    EXPECT_GT(pixels_near(shots["menu1"], welcome), 0);
    EXPECT_GT(pixels_near(shots["menu2"], welcome), 0);
    EXPECT_EQ(shots["menu2"].width, 1024);

    // The options screen shows the stored values: both boxes ticked and the
    // music thumb where the volume puts it, no longer at the middle.
    ASSERT_TRUE(shots.count("options2"));
    const apptest::Capture& o = shots["options2"];
    const auto image = [](const std::string& id) { return apptest::CapturedColour(capture_bytes("data/images/menu/options/" + id + ".png")); };
    EXPECT_TRUE(apptest::NearColour(at_game(o, 372, 282), image("full-screen/checked-normal")));
    EXPECT_TRUE(apptest::NearColour(at_game(o, 372, 382), image("custom-cursors/checked-normal")));
    const std::uint32_t thumb = image("music/thumb");
    EXPECT_TRUE(apptest::NearColour(at_game(o, 360 + volume * 180 / 100 + 10, 172), thumb));
    EXPECT_FALSE(apptest::NearColour(at_game(o, 462, 172), thumb));
    // As the first start showed them before OK.
    ASSERT_TRUE(shots.count("options1"));
    const apptest::Capture& before = shots["options1"];
    EXPECT_TRUE(apptest::NearColour(before.At(372, 282), image("full-screen/checked-normal")));
    EXPECT_TRUE(apptest::NearColour(before.At(360 + volume * 180 / 100 + 10, 172), thumb));
}

// Where the server has X core fonts, SDL draws the level's error in a box
// of its own titled with the game's name; Return closes it and the game
// goes back to the map, the standard error and the log untouched.
TEST(ZelkorWindow, ALevelsErrorIsToldInABoxWhereTheServerHasCoreFontsUnderXvfb) {
    ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "xwd", "od", "xwininfo", "xprop");
    const std::string fonts = apptest::CoreFontPath();
    if (fonts.empty()) GTEST_SKIP() << "no X core fonts (xfonts-base) installed";
    apptest::WindowRun run(ARTEFACT_DIR, "zelkor_error_box_");
    ASSERT_TRUE(run.LinkData(testsupport::fixture_dir() / "data"));
    run.SetServerFonts(fonts);
    const int rc = run.RunGame("1024x768x24", std::string(kWindowTools) + kToTheLevelError + R"SH(
xdotool key Escape
watch "$main"
close_game "$main"
wait_end exit1
)SH", ZELKOR_EXE, first_player_colours());
    run.Keep({"run.out", "zelkor1.out", "zelkor.log"});
    apptest::Capture box;
    std::string why;
    const bool captured = run.KeepCapture("box", &box, &why);
    ASSERT_TRUE(apptest::RanThrough(run, rc));
    EXPECT_TRUE(apptest::Said(run, "error box"));
    EXPECT_TRUE(apptest::Said(run, "exit1 0"));
    ASSERT_TRUE(captured) << why;
    EXPECT_LT(box.width, 800);
    EXPECT_EQ(run.read("zelkor1.out").find("Zelkor fixture: "), std::string::npos) << run.read("zelkor1.out");
    EXPECT_EQ(run.read("zelkor.log").find("showed no message box"), std::string::npos);
}

}  // namespace
