#pragma once
// What the windowed program's tests share (gui_zelkor_*_window_test): the
// fixture's colours as the scripts read them from captures, the frames the
// game reports, and the scripts' tools and ways through the game.
#include <sstream>
#include <string>
#include <vector>

#include "support/XWindow.h"
#include "testkit/Fixture.h"

namespace zelkorwindow {

// The colour of a flat fixture picture as the script reads it from a
// capture: blue, green, red bytes.
inline std::string capture_bytes(const std::string& image) {
    return apptest::CaptureColour((testsupport::fixture_dir() / image).string());
}

// Where a list of captured colours, one a line, first holds one within 8
// of colour in each byte.
inline std::size_t find_colour(const std::string& text, const std::string& colour) {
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

inline std::vector<Frame> reported_frames(const std::string& text) {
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
inline std::string logos_then_menu(const std::vector<Frame>& frames) {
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

inline std::string frames_text(const std::vector<Frame>& frames) {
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
  await "waiting for the first logo" on_logo || fail "$AWAIT_WHY"
  click 400 300
  # A custom cursor would show where the captures are read.
  xdotool mousemove --window "$WID" 1 1
}
# The continue button shows only once the bar is full: a click before that
# is ignored, so wait until it is drawn.
continue_shown() { xwd -silent -id "$WID" -out b.xwd 2>/dev/null && ! near "$(pix b.xwd 400 480)" "$loading"; }
press_continue() {
  await "waiting for the continue button" continue_shown || fail "$AWAIT_WHY"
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
  await "waiting for $1" seen "$1" || fail "$AWAIT_WHY"
}
# SDL's box is a dialog window of its own titled as the game asks. Its
# WM_NAME is typed "UTF-8", which xdotool's name search never matches: the
# server's windows are listed, and their standard title read, with the X
# tools. `box_shown TITLE` sets B to the box titled TITLE that shows.
box_shown() {
  for b in $(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-fA-F]*\) .*/\1/p'); do
    [ $((b)) -ne "${WID:-0}" ] || continue
    xwininfo -id "$b" 2>/dev/null | grep -q "Map State: IsViewable" || continue
    props=$(xprop -notype -id "$b" _NET_WM_NAME _NET_WM_WINDOW_TYPE 2>/dev/null)
    if grep -qx "_NET_WM_NAME = \"$1\"" <<< "$props" &&
       grep -qx "_NET_WM_WINDOW_TYPE = _NET_WM_WINDOW_TYPE_DIALOG" <<< "$props"; then
      B=$((b)); return 0
    fi
  done
  return 1
}
)SH";

// A first player's start up to the help page's OK on sub-level 1-1, whose
// start fails.
constexpr const char* kToTheLevelStart = R"SH(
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
)SH";

// Then the error told, in SDL's box titled with the game's name (or on the
// standard error where no box can be shown) and answered, and back on the
// map.
constexpr const char* kAnswerTheLevelError = R"SH(
error_told() {
  if grep -q "^Zelkor fixture: " zelkor1.out; then echo "error on stderr"; return 0; fi
  box_shown "Zelkor fixture" || return 1
  xwd -silent -id "$B" -out box.xwd
  xdotool windowfocus --sync "$B" key Return
  echo "error box"
}
await "waiting for the level's error to be told" error_told || fail "$AWAIT_WHY"
watch "$map"
)SH";

inline const std::string kToTheLevelError = std::string(kToTheLevelStart) + kAnswerTheLevelError;

// The screens' colours, as kToTheLevelError and kMapAndOptions take them.
inline std::string first_player_colours() {
    std::string args;
    for (const char* image : {"main/background", "new-player/background", "campaign/background",
                              "options/background", "help/background", "options/full-screen/checked-normal"})
        args += (args.empty() ? "" : " ") + capture_bytes("data/images/menu/" + std::string(image) + ".png");
    return args;
}

}  // namespace zelkorwindow
