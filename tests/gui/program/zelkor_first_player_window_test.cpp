// The program in a real window under Xvfb, beside the look fixture: a first
// player goes through the map and the options, and a second start keeps
// what she chose. The level she starts cannot be played: where the X
// server has no core fonts, the game says so on the standard error. The
// captures stay in the build tree; the kept picture of the map is
// rewritten with ZELKOR_WRITE_EXPECTED=1.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <string>

#include "core/CampaignPlayer.h"
#include "core/LevelPosition.h"
#include "core/Profiles.h"
#include "orvek/config/XmlAttributes.h"
#include "gui/support/ZelkorWindow.h"
#include "support/XWindow.h"

namespace {

using namespace zelkorwindow;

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
await "waiting for a window to fill the screen" full_screen || fail "$AWAIT_WHY"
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

}  // namespace
