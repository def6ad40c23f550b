// Every saved file the game reads at start, damaged four ways, or no file
// at all: the game starts, keeps the damaged bytes aside (what is no file
// moved there whole), tells the player once in one dialog naming the file
// and its copy, and rewrites the file sound, so a second start keeps no
// second copy and tells nothing.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "core/LevelPosition.h"
#include "core/LevelResult.h"
#include "core/Profiles.h"
#include "core/ResultsManager.h"
#include "core/Session.h"
#include "gui/app/GameApp.h"
#include "gui/app/StatisticsFile.h"
#include "gui/session/Dialogs.h"
#include "gui/session/ScreenSystem.h"
#include "gui/session/SessionController.h"
#include "gui/support/RunGame.h"
#include "gui/support/ScriptedPlay.h"
#include "orvek/io/SafeWrite.h"
#include "ostrel/gui/LogoFaderScreen.h"
#include "platform/Settings.h"
#include "platform/headless/ManualClock.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
namespace core = orvek::trelm::core;
namespace gui = orvek::trelm::gui;
using orvek::trelm::GameApp;
using testsupport::read_file;
using testsupport::write_file;

using gametest::Folder;

// Sound copies of every saved file; the configuration is the folder's own,
// as if the program lay there.
void write_sound_files() {
    std::filesystem::create_directories("config");
    write_file("config/Trelm.cfg.xml",
               "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<root>\n  <app\n    lang=\"en\"/>\n</root>\n");
    {
        core::Profiles profiles("saves/profiles.dat");
        for (const char* name : {"Ann", "Bob", "Cid"}) profiles.add(std::make_shared<core::Profile>(name));
        profiles.save();
    }
    core::ResultsManager results("saves/results.bin", 10);
    results.add("best", core::ResultEntry("Ann", std::make_shared<core::ScoreLevelResult>(1200, core::LevelPosition(1, 0))));
    {
        core::Profiles other("saves/other.dat");
        core::SingleSession session(&other);
        session.best_statistics().update_chain_max(7);
        ASSERT_TRUE(orvek::trelm::save_statistics_file(session, "saves/stats.dat"));
    }
    fs::remove("saves/other.dat");
    plat::SettingsStore settings;
    const std::uint32_t one = 1;
    ASSERT_TRUE(settings.Write("Orvek\\Zelkor", "Volume", plat::kSettingsDword, &one, 4));
}

// A start on which the key that skips the logos is pressed again as the
// dialog comes up, as an impatient player does: how long after the first
// (-1: never), and whether the dialog stayed until the game's own Enter.
struct SecondPress {
    int after_first = -1;
    bool held = false;
};

// Starts the game up to its main menu, closes the damage dialog when one is
// shown (once it takes keys: half a second after it showed), and ends.
// Answers what the dialogs told, one text each. With `twice`, presses the
// skipping key again and tells what it met there. A notice of a failed
// save is answered, its text kept in not_saved; without it, one fails.
std::vector<std::string> start_game(SecondPress* twice = nullptr, std::vector<std::string>* titles = nullptr,
                                    std::vector<std::string>* not_saved = nullptr) {
    const bool skip_twice = twice != nullptr;
    plat::headless::ManualClock clock;
    std::string errors;
    orvek::trelm::RunOptions options = gametest::headless_run(clock, errors);
    options.program_file = (fs::current_path() / "zelkor").string();
    std::vector<std::string> told;
    const gui::DamagedFilesScreen* seen = nullptr;
    const gui::SaveFailedScreen* failed_seen = nullptr;
    std::uint32_t seen_at = 0, skipped_at = 0, entered_at = 0;
    bool closing = false, again = false;
    int passes = 0;
    bool skipped = false;
    options.on_pass = [&](GameApp& app) {
        clock.Advance(1);
        if (++passes > 200000) {
            ADD_FAILURE() << "the main menu never settled";
            app.mShutdown = true;
        }
        gui::ScreenSystem* ss = app.game_screen_system();
        gui::SessionControllerBase* c = ss ? ss->controller() : nullptr;
        if (!c) return;
        if (auto* notice = dynamic_cast<gui::SaveFailedScreen*>(ss->top_screen())) {
            if (notice != failed_seen) {
                if (not_saved) not_saved->push_back(notice->text());
                else ADD_FAILURE() << "not saved: " << notice->text();
                failed_seen = notice;
            }
            if (clock.TickMs() % 100 == 0) gametest::push_key(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
            return;
        }
        if (!skipped && dynamic_cast<orvek::ostrel::LogoFaderScreen*>(ss->top_screen())) {
            skipped = true;
            skipped_at = clock.TickMs();
            gametest::push_key(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        }
        const auto* menu = c->slot(gui::SessionControllerBase::main_menu_slot);
        if (!menu || !ss->contains(menu) || !ss->requests_empty()) return;
        if (auto* dialog = dynamic_cast<gui::DamagedFilesScreen*>(ss->top_screen())) {
            if (dialog != seen) {
                told.push_back(dialog->body().text());
                if (titles) titles->push_back(dialog->title().text());
                seen = dialog;
                seen_at = clock.TickMs();
                closing = false;
            }
            if (skip_twice && !again) {
                again = true;
                gametest::push_key(app, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
                twice->after_first = int(clock.TickMs() - skipped_at);
            }
            // Its time is the steps', which may lag the clock by a step:
            // Enter again until it goes.
            if (clock.TickMs() - seen_at >= gui::DamagedFilesScreen::settle_ms &&
                (!closing || clock.TickMs() - entered_at >= 100)) {
                gametest::push_key(app, SDLK_RETURN, SDL_SCANCODE_RETURN);
                closing = true;
                entered_at = clock.TickMs();
            }
            return;
        }
        if (skip_twice && !again) return;
        // Gone on the game's own Enter, or on something before it.
        if (twice) twice->held = seen != nullptr && closing;
        app.mShutdown = true;
    };
    EXPECT_EQ(orvek::trelm::run_game(0, nullptr, options), 0) << errors;
    return told;
}

// `flip_at` is the byte whose bit the bit flip changes.
std::string damaged(const std::string& bytes, const std::string& how, std::size_t flip_at) {
    std::string out = bytes;
    if (how == "truncated") return out.substr(0, out.size() / 2);
    if (how == "zeroed") return std::string(out.size(), '\0');
    if (how == "random") {
        // A fixed byte sequence of the file's length, no file's format.
        std::uint32_t x = 0x9E3779B9u;
        for (char& b : out) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<char>(x >> 24);
        }
        return out;
    }
    out[flip_at] = static_cast<char>(out[flip_at] ^ 0x08);
    return out;
}

TEST(DamagedFiles, EachIsKeptOnceToldOnceAndRewrittenSound) {
    // The bit flip hits the stream's or the text's header; in the XML
    // file it turns the root element's "<" into "4". (In its declaration,
    // "<?xml" became "<?xel": an instruction of no meaning to the reader, a
    // sound file as far as anyone can tell, and the save at start writes
    // the declaration anew.)
    struct File {
        const char* path;
        const char* copy;
        const char* flip_before = nullptr;  // the text whose first byte is flipped; the 4th byte when null
    };
    const File files[] = {
        {"saves/profiles.dat", "saves/profiles.prev.dat"},
        {"saves/results.bin", "saves/results.prev.bin"},
        {"saves/stats.dat", "saves/stats.prev.dat"},
        {"config/registry.txt", "config/registry.prev.txt"},
        {"config/Trelm.cfg.xml", "config/Trelm.cfg.prev.xml", "<root>"},
    };
    for (const File& file : files) {
        for (const char* how : {"truncated", "zeroed", "random", "bit flip"}) {
            SCOPED_TRACE(std::string(file.path) + " " + how);
            Folder f;
            write_sound_files();
            const std::string sound = read_file(file.path);
            const std::string bad =
                damaged(sound, how, file.flip_before ? sound.find(file.flip_before) : std::size_t{3});
            write_file(file.path, bad);

            const std::vector<std::string> told = start_game();
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told[0].find(fs::path(file.path).filename().string()), std::string::npos) << told[0];
            EXPECT_NE(told[0].find(fs::path(file.copy).filename().string()), std::string::npos) << told[0];
            // Every placeholder filled, and the words around them kept.
            EXPECT_EQ(told[0].find('%'), std::string::npos) << told[0];
            EXPECT_NE(told[0].find(" kept as "), std::string::npos) << told[0];
            // Named from the program's folder, as the player knows it.
            EXPECT_EQ(told[0].find("./"), std::string::npos) << told[0];
            EXPECT_EQ(read_file(file.copy), bad);
            // Only the damaged file was kept.
            for (const File& other : files) {
                if (&other == &file) continue;
                EXPECT_FALSE(fs::exists(other.copy)) << other.copy;
            }

            EXPECT_TRUE(start_game().empty());
            EXPECT_EQ(read_file(file.copy), bad);
            const std::string second = fs::path(file.copy).replace_extension().string() + "2" +
                                       fs::path(file.copy).extension().string();
            EXPECT_FALSE(fs::exists(second)) << second;
        }
    }
}

// What a saved file holds, as the game reads it: the players or the best
// results. (The statistics a start writes hold more than it read: the
// stages' records from the records table.)
std::string held(const std::string& path) {
    std::string text;
    if (path == "saves/profiles.dat") {
        core::Profiles profiles(path);
        profiles.skip_save_at_end();
        for (unsigned i = 0; i < profiles.size(); ++i) text += profiles.get(i)->name() + " ";
    } else if (path == "saves/results.bin") {
        const core::ResultsManager results(path, 10);
        for (const auto& [key, table] : results.tables())
            for (const core::ResultEntry& e : table) text += key + ":" + e.name() + " ";
    }
    return text;
}

// A saved file emptied (none of the game's: it writes through a temporary
// file and a rename) or far larger than the game writes (its sound bytes
// followed by a hole) is damage as any other: told once, kept aside whole
// (the larger one moved, not copied), and written again sound, no larger
// than the game writes; what the larger one held before its bound is kept
// (the statistics' tests show theirs).
TEST(DamagedFiles, AnEmptiedOrFarLargerSavedFileIsKeptAsideAndToldOnce) {
    struct File {
        const char* path;
        const char* copy;
        std::size_t largest;
    };
    const File files[] = {
        {"saves/profiles.dat", "saves/profiles.prev.dat", core::Profiles::largest_file},
        {"saves/results.bin", "saves/results.prev.bin", core::ResultsManager::largest_file},
        {"saves/stats.dat", "saves/stats.prev.dat", orvek::trelm::largest_statistics_file},
    };
    for (const File& file : files) {
        for (const bool emptied : {true, false}) {
            SCOPED_TRACE(std::string(file.path) + (emptied ? " emptied" : " far larger"));
            Folder f;
            write_sound_files();
            const std::string sound = held(file.path);
            const std::uintmax_t size = emptied ? 0 : 2 * file.largest;
            if (emptied) write_file(file.path, "");
            fs::resize_file(file.path, size);
            struct stat before {};
            ASSERT_EQ(::stat(file.path, &before), 0);

            const std::vector<std::string> told = start_game();
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told[0].find(fs::path(file.copy).filename().string()), std::string::npos) << told[0];
            struct stat kept {};
            ASSERT_EQ(::stat(file.copy, &kept), 0);
            EXPECT_EQ(std::uintmax_t(kept.st_size), size);
            if (!emptied) {
                EXPECT_EQ(kept.st_ino, before.st_ino) << "copied, not moved";
            }
            EXPECT_GT(fs::file_size(file.path), 0u);
            EXPECT_LE(fs::file_size(file.path), file.largest);
            if (!emptied) {
                EXPECT_EQ(held(file.path), sound);
            }

            EXPECT_TRUE(start_game().empty());
            EXPECT_FALSE(fs::exists(fs::path(file.copy).replace_extension().string() + "2" +
                                    fs::path(file.copy).extension().string()));
        }
    }
}

// The key that skipped the logos, pressed again about a second later as
// the notice comes up, is no answer to it: the notice stays until a key
// pressed after its first half second closes it.
TEST(DamagedFiles, TheNoticeOutlastsTheKeyThatSkippedTheLogosPressedAgain) {
    Folder f;
    write_sound_files();
    const std::string whole = read_file("saves/results.bin");
    write_file("saves/results.bin", whole.substr(0, whole.size() / 2));
    SecondPress twice;
    EXPECT_EQ(start_game(&twice).size(), 1u);
    ASSERT_GE(twice.after_first, 0) << "the key was not pressed again";
    EXPECT_TRUE(twice.held) << "pressed again " << twice.after_first << " ms after the first";
}

// What stands at a saved file's name but is no file (a folder holding the
// player's own files, a FIFO, a device behind a link) never holds the start
// or its end: each is set aside whole under the kept copy's name, told once
// as what it is under a title that calls nothing damaged, and a sound file
// is written in its place, so the second start tells nothing. The link to a
// device is what was set aside, told with where it led. (The alarm ends a
// start that would wait for ever.)
TEST(DamagedFiles, WhatIsNoFileIsSetAsideAndToldOnceAsWhatItIs) {
    struct Case {
        const char* path;
        const char* copy;
        const char* kind;
    };
    const Case cases[] = {
        {"saves/profiles.dat", "saves/profiles.prev.dat", "a FIFO"},
        {"saves/results.bin", "saves/results.prev.bin", "a FIFO"},
        {"saves/stats.dat", "saves/stats.prev.dat", "a FIFO"},
        {"config/registry.txt", "config/registry.prev.txt", "a FIFO"},
        {"config/Trelm.cfg.xml", "config/Trelm.cfg.prev.xml", "a FIFO"},
        {"saves/profiles.dat", "saves/profiles.prev.dat", "a folder"},
        {"saves/stats.dat", "saves/stats.prev.dat", "a folder"},
        {"config/Trelm.cfg.xml", "config/Trelm.cfg.prev.xml", "a folder"},
        {"saves/results.bin", "saves/results.prev.bin", "a device"},
        {"config/registry.txt", "config/registry.prev.txt", "a device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + ", " + c.kind);
        Folder f;
        write_sound_files();
        fs::remove(c.path);
        const std::string kind = c.kind;
        if (kind == "a FIFO") {
            ASSERT_EQ(::mkfifo(c.path, 0600), 0);
        } else if (kind == "a folder") {
            fs::create_directories(std::string(c.path) + "/mine");
            write_file(std::string(c.path) + "/mine/notes.txt", "the player's");
        } else {
            fs::create_symlink("/dev/zero", c.path);
        }
        struct stat before {};
        ASSERT_EQ(::lstat(c.path, &before), 0);

        std::vector<std::string> titles;
        ::alarm(300);
        const std::vector<std::string> told = start_game(nullptr, &titles);
        ::alarm(0);
        ASSERT_EQ(told.size(), 1u);
        const std::string link =
            kind == "a device" ? "\n" + std::string(c.path) + " linked to /dev/zero, the link set aside as " + c.copy : "";
        EXPECT_EQ(told[0], std::string(c.path) + " is " + c.kind + ", set aside as " + c.copy + link);
        EXPECT_EQ(titles[0], "Unread");
        struct stat kept {};
        ASSERT_EQ(::lstat(c.copy, &kept), 0);
        EXPECT_EQ(kept.st_ino, before.st_ino) << "moved whole";
        if (kind == "a folder") {
            EXPECT_EQ(read_file(std::string(c.copy) + "/mine/notes.txt"), "the player's");
        }
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.path))) << "no sound file in its place";

        ::alarm(300);
        EXPECT_TRUE(start_game().empty());
        ::alarm(0);
    }
}

// The player keeps each saved file behind a link, on a disk that is not
// mounted: the start tells each link once naming both its ends, writes
// nothing over it and nothing where it leads, and tells that the settings
// it writes at every start are not saved; once the disk is back, the files
// are there as they were, and the start tells nothing.
TEST(DamagedFiles, ThePlayersLinksToNothingAreToldAndKept) {
    Folder f;
    write_sound_files();
    const std::vector<std::string> files = {"saves/profiles.dat", "saves/results.bin", "saves/stats.dat",
                                            "config/registry.txt", "config/Trelm.cfg.xml"};
    std::map<std::string, std::string> kept;
    fs::create_directories("disk/saves");
    fs::create_directories("disk/config");
    for (const std::string& file : files) {
        kept[file] = read_file(file);
        fs::rename(file, "disk/" + file);
        fs::create_symlink(fs::absolute("disk/" + file), file);
    }
    fs::rename("disk", "unmounted");
    std::vector<std::string> titles, not_saved;
    const std::vector<std::string> told = start_game(nullptr, &titles, &not_saved);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(titles[0], "Unread");
    for (const std::string& file : files) {
        // Named from the program's folder, as the player knows it.
        EXPECT_NE(told[0].find(file + " links to disk/" + file + ", where nothing is"), std::string::npos) << told[0];
        EXPECT_EQ(fs::read_symlink(file), fs::absolute("disk/" + file));
    }
    // The settings the start writes are not saved, and told so after it.
    EXPECT_EQ(not_saved, std::vector<std::string>{"Could not save the settings (config/Trelm.cfg.xml): it links to "
                                                  "disk/config/Trelm.cfg.xml, where nothing is"});
    EXPECT_FALSE(fs::exists("disk"));
    fs::rename("unmounted", "disk");
    EXPECT_TRUE(start_game().empty());
    EXPECT_TRUE(core::Profiles("saves/profiles.dat").contains("Cid"));
    for (const std::string& file : files) EXPECT_TRUE(fs::is_symlink(file)) << file;
    EXPECT_EQ(read_file("saves/results.bin"), kept["saves/results.bin"]);
}

// What survives the damage: the profiles before it, and nothing of a file
// the reader could not make sense of. The notice says which players are
// gone: those after the last read, or every one.
TEST(DamagedFiles, ACutProfilesFileKeepsThePlayersBeforeTheCutAndSaysWhichAreGone) {
    for (const bool emptied : {false, true}) {
        SCOPED_TRACE(emptied ? "emptied" : "cut");
        Folder f;
        write_sound_files();
        const std::string whole = read_file("saves/profiles.dat");
        write_file("saves/profiles.dat", emptied ? std::string() : whole.substr(0, whole.size() - 8));
        const std::vector<std::string> told = start_game();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], std::string("Files were damaged\nsaves/profiles.dat kept as saves/profiles.prev.dat\n") +
                               (emptied ? "none read" : "lost after Bob"));
        core::Profiles profiles("saves/profiles.dat");
        EXPECT_TRUE(profiles.loaded_completely());
        EXPECT_EQ(profiles.contains("Ann"), !emptied);
        EXPECT_EQ(profiles.contains("Bob"), !emptied);
        EXPECT_FALSE(profiles.contains("Cid"));
    }
}

// A save killed before its rename leaves its temporary file beside the
// sound file; the start that reads the file clears it away, and tells
// nothing. The player's own copy beside it, under a name an older build
// gave its temporaries, is his, and stays.
TEST(DamagedFiles, ASavesLeftoverGoesWhenItsFileIsRead) {
    Folder f;
    write_sound_files();
    const std::vector<std::string> files = {"saves/profiles.dat", "saves/results.bin", "saves/stats.dat"};
    for (const std::string& file : files) {
        write_file(orvek::io::temp_path(file, 0x7c2e9), read_file(file).substr(0, 20));
        write_file(file + ".backup.tmp", "the player's copy");
    }
    EXPECT_TRUE(start_game().empty());
    for (const std::string& file : files) {
        EXPECT_EQ(testsupport::temps_beside(file), "") << file;
        EXPECT_EQ(read_file(file + ".backup.tmp"), "the player's copy") << file;
    }
}

}  // namespace
