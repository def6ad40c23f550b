// The game's look on the generated tree, in a real window under Xvfb: the
// screens and dialogs a player meets, each captured and kept in the build
// tree to be looked at. Four starts of the program in one folder, a case
// each: the first names a player and quits; renamed to Cyrillic in the
// saved files, the player is greeted by the second (after the
// damaged-files notice for a best-results file spoilt between the runs),
// which opens the help page, the player list, a second player's dialog,
// the remove and clear-results questions, best results, options and the
// trophy room with a medal's tooltip; the third shows the campaign map
// (every level opened, the second player holding records) with a
// sub-level's score tooltip, a stage with its pause and break dialogs, the
// same stage with four medals resting in the fly-in grid (planted in its
// autosave and loaded with F3), and the saved-game question. The fourth,
// with two lives, the single stages open and the first stage's chain
// running to its pit in seconds, meets the dialogs that need a failure:
// settings that cannot be written, the mode choice and the saved-game
// question after it (shaded as when Play opens it alone), the statistics
// of a stage completed (its progress planted in the autosave), a life lost
// and the game over. Each start is a case, with a budget of its own: the
// four in one took longer than one budget on a busy machine. A case run
// alone makes the starts before it first, in its own budget.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/image/ImageLib.h"
#include "ostrel/gui/Skin.h"
#include "support/DataTree.h"
#include "support/TestSupport.h"
#include "support/XWindow.h"

namespace fs = std::filesystem;

namespace {

// Shared by the four runs: the places and colours the waits look for. The
// logos are skipped, as a player may: the program's own test watches them.
// Every start keeps a state log, whose lines give the stage's own time.
constexpr const char* kHelpers = R"SH(
read NX NY NEWC MX MY MAINC CX CY MAPC TX TY TROPHYC DX DY DAMAGEDC BUTTONC PLACES < look.txt
export ZELKOR_KEY_ON_LOGO=1
export ZELKOR_STATE_LOG="$PWD/state.log"
# `shot NAME [SECONDS]`: a capture once what the last input asked for is
# drawn (settle); SECONDS where the picture needs time of its own.
shot() {
  settle ${2:-}
  xwd -silent -id "$WID" -out "$1.xwd" || fail "no capture of $1"
}
home() { wait_pix $MAINC $MX $MY "the main menu ($1)"; }
# `played SECONDS`: the stage in play has run that long by its own clock.
stage_time() {
  t=$(grep -o ' time [^ ]*' state.log 2>/dev/null | tail -n 1)
  t=${t# time }
  [ -n "$t" ] || return 1
  t=$(printf '%.3f' "$t")
  [ "${t/./}" -ge $(($1 * 1000)) ]
}
played() { await "waiting for $1 s of the stage" stage_time "$1" || fail "$AWAIT_WHY"; }
# F2 writes the stage's autosave: $SAVED names it once it is on disk, put
# in place whole (the writer's temporary file is not it).
save_game() {
  touch f2.mark
  xdotool key F2
  await "waiting for the autosave F2 writes" new_autosave || fail "$AWAIT_WHY"
}
new_autosave() {
  SAVED=$(ls -t saves/autosave/* 2>/dev/null | grep -v '\.tmp$' | head -n 1)
  [ -n "$SAVED" ] && [ "$SAVED" -nt f2.mark ]
}
answered() { ended && return 0; xdotool key Return; return 1; }
quit() {
  xdotool windowfocus --sync "$WID"
  xdotool key alt+F4; shot "$1"
  AWAIT_EVERY=0.5 await "waiting for the game to end" answered || fail "$AWAIT_WHY"
  wait_end
}
)SH";

// A first player, named in ASCII: the X server under test types no
// Cyrillic, so the test renames the player in the saved files afterwards.
constexpr const char* kFirstStart = R"SH(
start_game zelkor.out Zelkor
wait_pix $NEWC $NX $NY "the first new-player dialog"
shot new_player
xdotool windowfocus --sync "$WID"
xdotool type Qzx
shot new_player_typed
xdotool key Return
home "first player"
quit first_quit
)SH";

constexpr const char* kMenus = R"SH(
start_game zelkor.out Zelkor
# The best results were damaged between the runs: the game says so first.
wait_pix $DAMAGEDC $DX $DY "the damaged-files dialog"
shot damaged_files
xdotool windowfocus --sync "$WID"
# It takes no key in its first half second: Return until it goes.
read_notice() { shows $MAINC $MX $MY && return 0; xdotool key Return; return 1; }
AWAIT_EVERY=0.3 await "waiting for the damaged-files dialog to close" read_notice || fail "$AWAIT_WHY"
shot main_menu_cyrillic
click 400 437; shot help                    # help
click 655 508; home "after help"
click 400 493; shot select_player           # change player
click 400 452; shot new_player_cancellable  # new player
xdotool windowfocus --sync "$WID"
xdotool type Ayla; xdotool key Return
home "second player"
click 400 493; settle
click 545 452; shot remove_player           # remove: asks first
click 473 362; settle                       # cancel
xdotool key Escape
home "after the player list"
click 400 325; shot best_results
click 520 542; shot clear_results
click 473 352; settle                       # cancel
click 280 542; home "after best results"
click 400 269; shot options
click 400 458; home "after options"
click 400 381; wait_pix $TROPHYC $TX $TY "trophy room"
shot trophy_room
xdotool mousemove --window "$WID" 707 130; shot trophy_tooltip 2
click 400 552; home "after the trophy room"
quit quit
)SH";

constexpr const char* kPlay = R"SH(
start_game zelkor.out Zelkor
home "second player again"
click 400 213; wait_pix $MAPC $CX $CY "campaign map"
shot campaign_map
xdotool mousemove --window "$WID" 68 268; shot campaign_tooltip 2
click 150 552; shot help_before_stage       # start: the help page comes first
click 104 508; shot help_ticked
click 655 508; played 5; shot stage
xdotool key space; shot pause
xdotool key space; settle
xdotool key Escape; shot game_break
click 255 352; settle                       # continue
# Four medals planted in the autosave's fly-in record: chain, combo,
# jewels (won twice) and completed stages, in the grid's first four cells.
save_game
python3 - "$SAVED" $PLACES <<'PY' || fail "the autosave has no fly-in record"
import struct, sys
path, xy = sys.argv[1], [int(v) for v in sys.argv[2:]]
data = bytearray(open(path, "rb").read())
size = 1 + 4 + 72 * 12
at = len(data) - size
assert at > 0 and data[at] == 0
assert all(struct.unpack_from("<I", data, at + 5 + 12 * s)[0] < 1000 for s in range(72))
slots = {3 * 3: (1, 0), 11 * 3: (1, 1), 12 * 3 + 1: (2, 2), 17 * 3 + 2: (1, 3)}
out = bytearray([0]) + struct.pack("<I", len(slots))
for s in range(72):
    awards, k = slots.get(s, (0, None))
    out += struct.pack("<Iii", awards, xy[2 * k] if k is not None else 0, xy[2 * k + 1] if k is not None else 0)
data[at:] = out
open(path, "wb").write(data)
PY
xdotool key F3; shot medals_paused 3
xdotool key space; shot medals 2
xdotool key Escape; settle
click 545 352; home "after leaving the stage" # exit from the break menu
shot left_the_stage
# The question is waited for by its first button, as after the mode
# choice: a capture taken as soon as the loop seemed idle showed the main
# menu before the question came, unshaded.
click 400 213; wait_pix $BUTTONC 200 382 "the saved-game question"
shot saved_game
xdotool key Escape; settle
quit quit_from_menu
)SH";

// Each dialog is waited for by its first button, unhovered, at (10, 18) of
// the button: $BUTTONC.
constexpr const char* kEnds = R"SH(
start_game zelkor.out Zelkor
home "the fourth start"
click 400 213; wait_pix $BUTTONC 200 352 "the mode choice"
shot mode_choice
# The campaign: the third start left its saved game, and the question
# comes in place of the mode choice. Escape answers it.
click 255 352; wait_pix $BUTTONC 200 382 "the saved-game question after the mode choice"
shot saved_game_from_mode
xdotool key Escape
home "after the saved-game question"
click 400 213; wait_pix $BUTTONC 200 352 "the mode choice again"
click 400 352; settle                       # a single stage
# The third start left a saved game: the question comes, and a new game
# opens the map.
click 400 382; wait_pix $MAPC $CX $CY "the map of single stages"
click 130 328; settle; click 130 328        # 1-2: selected, then started
played 4
# The autosave F2 writes: each game mode keeps its own.
save_game
python3 - "$SAVED" <<'PY' || fail "the autosave has no mission record"
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
name = b"class orvek::trelm::logic::Mission"
at = data.find(name)
assert at > 0, "no mission"
# Version 0, state 0 (playing), progress, step: the progress made 100.
for j in range(at + len(name), at + len(name) + 16):
    state, progress, step = struct.unpack_from("<Iff", data, j + 1)
    if data[j] == 0 and state == 0 and 0 <= progress < 100 and 0.1 < step <= 100.001:
        struct.pack_into("<f", data, j + 5, 100.0)
        break
else:
    raise SystemExit("no mission record after its name: " + data[at:at + len(name) + 32].hex())
open(path, "wb").write(data)
PY
xdotool key F3; settle
xdotool key space
wait_pix $BUTTONC 345 478 "the stage-complete statistics"
shot stage_complete
click 400 478; wait_pix $MAPC $CX $CY "the map after the stage"
click 68 268; settle; click 68 268          # 1-1, its chain fast
wait_pix $BUTTONC 345 352 "the life-lost dialog"
shot life_lost
click 400 352
wait_pix $BUTTONC 272 352 "the game-over dialog"
shot game_over
click 473 352; home "after the game over"
# The settings behind a link to a disk that is not there: the options'
# OK, enabled by a change (custom cursors), cannot write them.
click 400 269; settle
click 364 394; settle
mv config/Trelm.cfg.xml settings.away
ln -s "$PWD/unmounted/Trelm.cfg.xml" config/Trelm.cfg.xml
click 245 458; wait_pix $BUTTONC 345 352 "the not-saved dialog"
shot not_saved
xdotool key Return; settle
rm config/Trelm.cfg.xml; mv settings.away config/Trelm.cfg.xml
home "after the not-saved dialog"
quit quit_at_the_end
)SH";

// What each start captures, in order.
const std::vector<std::vector<const char*>> kShots = {
    {"new_player", "new_player_typed", "first_quit"},
    {"damaged_files", "main_menu_cyrillic", "help", "select_player", "new_player_cancellable", "remove_player",
     "best_results", "clear_results", "options", "trophy_room", "trophy_tooltip", "quit"},
    {"campaign_map", "campaign_tooltip", "help_before_stage", "help_ticked", "stage", "pause", "game_break",
     "medals_paused", "medals", "left_the_stage", "saved_game", "quit_from_menu"},
    {"mode_choice", "saved_game_from_mode", "stage_complete", "life_lost", "game_over", "not_saved",
     "quit_at_the_end"}};

// Renames the player everywhere the game keeps the name: ASCII "Qzx" to
// "Anya" in Windows-1251 Cyrillic, three bytes as well.
int Rename(const fs::path& work) {
    int files = 0;
    for (const char* dir : {"saves", "config"}) {
        if (!fs::exists(work / dir)) continue;
        for (const auto& e : fs::recursive_directory_iterator(work / dir)) {
            if (!e.is_regular_file()) continue;
            std::string bytes = testsupport::read_file(e.path());
            bool changed = false;
            for (size_t at = bytes.find("Qzx"); at != std::string::npos; at = bytes.find("Qzx", at + 3)) {
                bytes.replace(at, 3, "\xC0\xED\xFF");
                changed = true;
            }
            if (changed) {
                testsupport::write_file(e.path(), bytes);
                ++files;
            }
        }
    }
    return files;
}

// Gives the first attribute of that name in an XML text a new value.
bool SetAttribute(std::string& xml, const std::string& name, const std::string& value) {
    const size_t at = xml.find(" " + name + "=\"");
    if (at == std::string::npos) return false;
    const size_t from = at + name.size() + 3, to = xml.find('"', from);
    if (to == std::string::npos) return false;
    xml.replace(from, to - from, value);
    return true;
}

std::uint32_t PngAt(const fs::path& file, int x, int y) {
    auto img = ImageLib::GetPNGImage(file.string());
    if (!img || x >= img->width || y >= img->height) return 0;
    return img->bits[std::size_t(y) * img->width + x];
}

std::string Point(const fs::path& file, int x, int y) {
    return std::to_string(x) + " " + std::to_string(y) + " " + apptest::CaptureBytes(PngAt(file, x, y)) + " ";
}

// The four starts' folder, shared by the cases, and what the waits look
// for in it.
struct Walk {
    enum class Ran { no, passed, failed };

    apptest::WindowRun run{ARTEFACT_DIR, "look_window_"};
    // The fly-in grid's first cell and its size, and its cells a row.
    int x0 = 0, y0 = 0, w = 0, h = 0, n = 0;
    Ran ran[4] = {};

    // Runs the start `k` (0 to 3) once the starts before it ran; those not
    // yet run (a case run alone) first.
    testing::AssertionResult Reach(int k) {
        for (int i = 0; i < k; ++i) {
            if (ran[i] == Ran::no) {
                testing::AssertionResult before = Start(i);
                if (!before) return before << "\n(start " << i + 1 << ", run first for this one)";
            }
            if (ran[i] == Ran::failed)
                return testing::AssertionFailure() << "start " << i + 1 << ", which this one follows, failed";
        }
        const testing::AssertionResult result = Start(k);
        if (result) {
            EXPECT_TRUE(apptest::Said(run, "exit 0"));
        }
        return result;
    }

    // Keeps the start's captures as pictures, whatever went wrong: they show
    // where. Their number; *why says what of the last one missing.
    int Keep(int k, std::string* why) const {
        int kept = 0;
        for (const char* shot : kShots[k]) {
            apptest::Capture c;
            if (run.KeepCapture(shot, &c, why)) ++kept;
        }
        return kept;
    }

private:
    testing::AssertionResult Start(int k) {
        const char* const starts[] = {kFirstStart, kMenus, kPlay, kEnds};
        const int rc = run.RunGame("1024x768x24", std::string(kHelpers) + starts[k], ZELKOR_EXE);
        run.Keep({"run.out", "zelkor.out"});
        testing::AssertionResult result = apptest::RanThrough(run, rc, {"zelkor.out"});
        if (result) result = After(k);
        ran[k] = result ? Ran::passed : Ran::failed;
        return result;
    }

    // What the folder takes between the start `k` and the next.
    testing::AssertionResult After(int k) {
        if (k == 0) {
            if (Rename(run.path()) == 0)
                return testing::AssertionFailure() << "the first player's name is in no saved file";
            testsupport::write_file(run.path() / "saves" / "results.bin", "not a results table");
        } else if (k == 2) {
            // Two lives, the single stages open, and the first stage's chain
            // fast; the game wrote every setting it read when it closed.
            std::string config = testsupport::read_file(run.file("config/Trelm.cfg.xml"));
            if (!SetAttribute(config, "num_lifes", "2") || !SetAttribute(config, "open_single_mode", "true"))
                return testing::AssertionFailure() << "no lives or single mode in the settings: " << config;
            testsupport::write_file(run.file("config/Trelm.cfg.xml"), config);
            const fs::path first = run.path() / "data/levels-xml/level1/sub-level1.xml";
            std::string level = testsupport::read_file(first);
            if (!SetAttribute(level, "speed_forward", "0;700;900"))
                return testing::AssertionFailure() << "no forward speed in the first stage: " << level;
            testsupport::write_file(first, level);
        }
        return testing::AssertionSuccess();
    }
};

class LookWindow : public testing::Test {
protected:
    static void TearDownTestSuite() { walk_.reset(); }

    void SetUp() override {
        ZELKOR_NEED_TOOLS("Xvfb", "xdotool", "xwd", "od", "python3");
        if (!fs::exists(datalint::built_data() / "images/menu/backgrounds/main.png"))
            GTEST_SKIP() << "the minimum picture set has no screen backgrounds";
        if (!walk_) {
            walk_ = std::make_unique<Walk>();
            Prepare(*walk_);
            if (HasFatalFailure()) prepared_ = false;
        }
        ASSERT_TRUE(prepared_) << "the first case could not lay out the work folder";
    }

    Walk& walk() { return *walk_; }

    // Plays start k, after any before it not yet played, and keeps every
    // capture it lists.
    void Play(int k) {
        const testing::AssertionResult ran = walk().Reach(k);
        std::string why;
        const int kept = walk().Keep(k, &why);
        ASSERT_TRUE(ran);
        EXPECT_EQ(kept, int(kShots[k].size())) << why;
    }

private:
    // The data, the settings and the places the scripts look at.
    static void Prepare(Walk& walk) {
        const fs::path data = datalint::built_data();
        const fs::path backgrounds = data / "images/menu/backgrounds";
        orvek::ostrel::Skin::Map skin;
        ASSERT_TRUE(orvek::ostrel::Skin::read_keys((data / "Skin.xml").string(), skin));
        // The fly-in grid's first four places, as the game computes them.
        ASSERT_EQ(std::sscanf(skin["menu/game/medals/game-screen/@position"].c_str(), "%d, %d", &walk.x0, &walk.y0), 2);
        ASSERT_EQ(std::sscanf(skin["menu/game/medals/game-screen/@dimensions"].c_str(), "%d, %d", &walk.w, &walk.h), 2);
        walk.n = std::atoi(skin["menu/game/medals/game-screen/@num_at_row"].c_str());
        ASSERT_GT(walk.n, 0);
        std::string places;
        for (int k = 0; k < 4; ++k)
            places += " " + std::to_string(walk.x0 + (k % walk.n) * walk.w) + " " +
                      std::to_string(walk.y0 + (k / walk.n) * walk.h);

        // The disabled OK of the first new-player dialog, alone and centred;
        // the three screens by a corner of their backgrounds, unshaded.
        const fs::path disabled = data / "images/menu/buttons/dialog-disabled.png";
        const std::uint32_t ok = PngAt(disabled, 10, 18);
        ASSERT_EQ(ok >> 24, 0xFFu);
        std::string look = std::to_string(400 - 65 + 10) + " " + std::to_string(340 + 18) + " " +
                           apptest::CaptureBytes(ok) + " ";
        look += Point(backgrounds / "main.png", 6, 6) + Point(backgrounds / "campaign.png", 6, 6) +
                Point(backgrounds / "trophy-room.png", 6, 6);
        // The damaged-files dialog's panel beside its text, centred on the
        // screen: its type's picture, a line higher for the one file named.
        const std::string panel = Point(data / "images/menu/dialogs/wide.png", 10, 90);
        look += "170 300 " + panel.substr(panel.find(' ', panel.find(' ') + 1) + 1);
        const std::uint32_t button = PngAt(data / "images/menu/buttons/dialog-normal.png", 10, 18);
        ASSERT_EQ(button >> 24, 0xFFu);
        look += apptest::CaptureBytes(button) + " ";

        fs::copy(data, walk.run.path() / "data", fs::copy_options::recursive);
        fs::create_directories(walk.run.path() / "config");
        // Every level opened, so the map shows completed sub-levels, their
        // tooltips and the records of the second player (a record holder).
        std::string config = testsupport::read_file(fs::path(ZELKOR_BUILD_DIR) / "config" / "Trelm.cfg.xml");
        const size_t debug = config.find("<debug ");
        ASSERT_NE(debug, std::string::npos) << "the shipped settings have no debug switches";
        config.insert(debug + 7, "open_all_levels=\"true\" ");
        testsupport::write_file(walk.run.file("config/Trelm.cfg.xml"), config);
        testsupport::write_file(walk.run.file("look.txt"), look + places + "\n");
    }

    static inline std::unique_ptr<Walk> walk_;
    static inline bool prepared_ = true;
};

TEST_F(LookWindow, AFirstPlayerIsNamedAndQuitsUnderXvfb) {
    ASSERT_NO_FATAL_FAILURE(Play(0));
}

TEST_F(LookWindow, TheMenusAndTheirDialogsUnderXvfb) {
    ASSERT_NO_FATAL_FAILURE(Play(1));
}

TEST_F(LookWindow, TheMapAStageItsDialogsAndPlantedMedalsUnderXvfb) {
    ASSERT_NO_FATAL_FAILURE(Play(2));
    std::string why;
    // Each planted medal rests on its place: the rim at the top of its cell
    // has the medal's colour.
    apptest::Capture medals;
    ASSERT_TRUE(apptest::ReadDump(walk().run.file("medals.xwd"), &medals, &why)) << why;
    const int medal[4][2] = {{3, 0}, {11, 0}, {12, 1}, {17, 2}};
    const char* names[] = {"chain", "combo", "jewels", "completing_sublevels"};
    const Walk& at = walk();
    for (int k = 0; k < 4; ++k) {
        const fs::path png =
            datalint::built_data() / ("images/medals/" + std::string(names[k]) + std::to_string(medal[k][1]) + ".png");
        const std::uint32_t rim = PngAt(png, 20, 3) & 0xFFFFFF;
        const int x = at.x0 + (k % at.n) * at.w, y = at.y0 + (k / at.n) * at.h - 17;
        EXPECT_TRUE(apptest::NearColour(medals.At(x, y), rim, 24)) << names[k] << " at " << x << ", " << y;
    }
}

TEST_F(LookWindow, TheDialogsAFailureBringsUnderXvfb) {
    ASSERT_NO_FATAL_FAILURE(Play(3));
    std::string why;
    // The saved-game question reached from the mode choice is shaded as
    // when Play opens it alone (the third start's): the mode choice, gone,
    // leaves no shade.
    apptest::Capture fromMode, alone;
    ASSERT_TRUE(apptest::ReadDump(walk().run.file("saved_game_from_mode.xwd"), &fromMode, &why)) << why;
    ASSERT_TRUE(apptest::ReadDump(walk().run.file("saved_game.xwd"), &alone, &why)) << why;
    EXPECT_TRUE(apptest::NearColour(fromMode.At(20, 300), alone.At(20, 300), 6))
        << std::hex << fromMode.At(20, 300) << " against " << alone.At(20, 300);
}

}  // namespace
