// The game's start-up on the headless window: the data path, the start
// sequence logos, loading, main menu with screens retired and deleted only
// when nothing names them, the window's icon, title and custom cursors, the
// quit and close answers, and the settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "framework/app/resources/ResourceManager.h"
#include "framework/graphics/display/DDInterface.h"
#include "framework/graphics/image/ImageLib.h"
#include "gui/screens/LoadingScreen.h"
#include "gui/screens/MainMenuScreen.h"
#include "gui/session/DataPath.h"
#include "gui/session/Dialogs.h"
#include "gui/support/GameStage.h"
#include "orvek/Exception.h"
#include "orvek/config/ConfigRegistry.h"
#include "orvek/io/SafeWrite.h"
#include "orvek/support/LogCapture.h"
#include "ostrel/gui/Buttons.h"
#include "ostrel/gui/Skin.h"
#include "ostrel/gui/Statics.h"

namespace {

const bool log_opened = logcapture::open_log_in_private_dir();

using guitest::GameStage;
using orvek::trelm::normalise_data_path;
namespace gui = orvek::trelm::gui;

TEST(DataPath, NormalisationTable) {
    struct Case {
        const char* in;
        const char* cwd;
        const char* out;
    };
    for (const Case& c : {
             Case{"Data\\Levels\\..\\", "/w", "data/"},
             Case{"./Data", "/home/Game", "/home/game/./data/"},
             Case{"a/../", "/w", "."},
             Case{"", "/w", ""},
             Case{"Data/", "/w", "data/"},
             Case{"data", "/w", "data/"},
             Case{"C:\\..\\Data", "/w", "c:data/"},
             Case{"c:/x/../../y", "/w", "c:y/"},
             Case{"a/b/../../c", "/w", "c/"},
             Case{"../data", "/w", "/data/"},
             Case{"a/..b/c", "/w", "a/..b/c/"},
             Case{"a/../../b", "/w", "../b/"},
             Case{"/..", "/w", "."},
         }) {
        EXPECT_EQ(normalise_data_path(c.in, c.cwd), c.out) << c.in;
    }
}

TEST(StartSequence, LogosLoadingMainMenu) {
    GameStage st;
    st.app->init();
    gui::ScreenSystem& ss = st.ss();
    EXPECT_TRUE(ss.empty());
    EXPECT_FALSE(ss.has_started());
    EXPECT_FALSE(st.app->quit_now());

    st.step();  // starts the controller: the logo push is queued
    EXPECT_TRUE(ss.has_started());
    auto* single = dynamic_cast<gui::SingleSessionController*>(&st.controller());
    ASSERT_NE(single, nullptr);
    orvek::screens::Screen* logo = single->logo_screen();
    ASSERT_NE(logo, nullptr);
    st.step();
    EXPECT_EQ(ss.top_screen(), logo);
    ASSERT_EQ(ss.stack().size(), 1u);

    // A key cancels the logos; the logo screen hands over in its update.
    ss.post_message(256, 'A', 0);
    st.step(2);
    ASSERT_EQ(ss.stack().size(), 1u);
    ASSERT_TRUE(st.top_is<gui::LoadingScreen>());
    auto* loading = static_cast<gui::LoadingScreen*>(ss.top_screen());
    // While it fills, the busy cursor; 33 ms a step: full on update 16.
    EXPECT_EQ(ss.cursor(), 11);
    // Its first update came with its push.
    int updates = 1;
    while (!loading->is_finished() && updates < 100) {
        EXPECT_EQ(ss.cursor(), 11);
        st.step();
        ++updates;
    }
    EXPECT_EQ(updates, 16);
    EXPECT_EQ(loading->elapsed(), 16u * 33u);
    EXPECT_EQ(ss.cursor(), 0);
    EXPECT_EQ(loading->progress().size(), loading->progress().image_size());
    EXPECT_TRUE(ss.contains(loading));
    st.step();  // update 17: pops itself and asks for the main menu
    st.step();  // both requests carried out
    ASSERT_EQ(ss.stack().size(), 1u);
    EXPECT_TRUE(st.top_is<gui::MainMenuScreen>());
    EXPECT_EQ(single->logo_screen(), nullptr);
    st.step();
    EXPECT_EQ(st.controller().retired_count(), 0u);  // the logo screen is gone
    EXPECT_FALSE(st.app->quit_now());
}

TEST(StartSequence, ReplacedScreensLiveWhileNamed) {
    GameStage st;
    st.app->init();
    gui::ScreenSystem& ss = st.ss();
    st.step(2);
    gui::ConfirmCloseGameScreen* first = st.controller().confirm_close_game_screen();
    ss.push_modal_screen(first);
    gui::ConfirmCloseGameScreen* second = st.controller().confirm_close_game_screen();
    EXPECT_NE(first, second);
    EXPECT_EQ(st.controller().retired_count(), 1u);
    st.step();  // the push of the first is carried out: it stays
    EXPECT_EQ(ss.top_screen(), first);
    EXPECT_EQ(st.controller().retired_count(), 1u);
    st.step(3);
    EXPECT_EQ(st.controller().retired_count(), 1u);
    ss.pop_screen();
    st.step();  // off the stack now; deleted at the next step
    st.step();
    EXPECT_EQ(st.controller().retired_count(), 0u);
    EXPECT_EQ(st.controller().slot(gui::SessionControllerBase::confirm_close_game_slot), second);
}

int confirm_dialogs(const gui::ScreenSystem& ss) {
    int n = 0;
    for (auto* s : ss.stack()) n += dynamic_cast<gui::ConfirmCloseGameScreen*>(s) != nullptr;
    return n;
}

// After start-up the window shows the program's icon and the language's
// title; without the icon file it keeps no icon and still gets its title.
TEST(StartSequence, WindowIconAndTitle) {
    for (const bool icon_there : {true, false}) {
        SCOPED_TRACE(icon_there ? "icon" : "no icon file");
        GameStage st;
        st.app->init();
        // Without the file: from a folder that has none.
        testsupport::TempDir elsewhere;
        const std::filesystem::path here = std::filesystem::current_path();
        if (!icon_there) std::filesystem::current_path(elsewhere.path());
        orvek::trelm::set_icon_and_title(*st.app);
        std::filesystem::current_path(here);
        ASSERT_EQ(st.p.window.windows.count(st.app->mHWnd), 1u);
        const auto& w = st.p.window.windows.at(st.app->mHWnd);
        EXPECT_EQ(w.title, "Zelkor fixture");
        EXPECT_EQ(st.app->mTitle, "Zelkor fixture");
        if (icon_there) {
            EXPECT_EQ(w.iconWidth, 32);
            EXPECT_EQ(w.iconHeight, 32);
            ASSERT_EQ(w.icon.size(), 32u * 32u);
            EXPECT_EQ(w.icon.front(), 0xFFFAC800u);
            EXPECT_EQ(w.icon.back(), 0xFFFAC800u);
        } else {
            EXPECT_TRUE(w.icon.empty());
        }
    }
}

// Custom cursors on: each of the game's cursor pictures, as the skin keeps
// it, becomes the window's own cursor when the screen asks for its number,
// with the hot spot where the game's centred cursor stood; a window that
// refuses colour cursors leaves the game drawing them.
TEST(StartSequence, CustomCursorsAreTheWindowsOwnOrDrawnWhereRefused) {
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "made");
        GameStage st;
        st.attach_display();
        st.write_config({{"screen/@custom_cursors", "1"}});
        st.p.window.refuseColorCursors = refused;
        st.app->init();
        st.app->mMouseIn = true;
        for (const auto& [number, name] : {std::pair{0, "pointer"}, {1, "hand"}, {2, "dragging"}, {5, "aiming"}}) {
            SCOPED_TRACE(name);
            st.app->SetCursor(number);
            if (refused) {
                EXPECT_EQ(st.app->GetDDInterface()->CursorImage(), st.app->mCursorImages[number]);
                EXPECT_EQ(st.p.window.currentCursor, 0) << "the window's pointer hides over the picture";
                continue;
            }
            EXPECT_EQ(st.app->GetDDInterface()->CursorImage(), nullptr);
            ASSERT_FALSE(st.p.window.colorCursors.empty());
            const auto& made = st.p.window.colorCursors.back();
            EXPECT_EQ(st.p.window.currentCursor, made.id);
            ImageLib::ImagePtr png = ImageLib::GetPNGImage(
                (testsupport::fixture_dir() / "data/images/cursor" / (std::string(name) + ".png")).string());
            ASSERT_NE(png, nullptr);
            ASSERT_EQ(made.w, png->width);
            ASSERT_EQ(made.h, png->height);
            EXPECT_EQ(made.hotX, png->width / 2);
            EXPECT_EQ(made.hotY, png->height / 2);
            EXPECT_EQ(made.argb, std::vector<std::uint32_t>(png->bits.get(), png->bits.get() + png->width * png->height));
        }
        EXPECT_EQ(st.p.window.colorCursors.size(), refused ? 0u : 4u);
    }
}

TEST(QuitAndClose, Table) {
    // No screen system yet: a close goes through, nothing quits.
    {
        GameStage st;
        EXPECT_TRUE(st.app->on_close_request());
        EXPECT_FALSE(st.app->quit_now());
    }
    // Before the first step: the dialog is queued, and a second close adds nothing.
    {
        GameStage st;
        st.app->init();
        EXPECT_FALSE(st.app->on_close_request());
        EXPECT_FALSE(st.app->on_close_request());
        st.step(3);
        EXPECT_EQ(confirm_dialogs(st.ss()), 1);
    }
    GameStage st;
    st.app->init();
    gui::ScreenSystem& ss = st.ss();
    st.step(2);  // the logos are up
    EXPECT_FALSE(st.app->on_close_request());
    st.step();
    ASSERT_TRUE(st.top_is<gui::ConfirmCloseGameScreen>());
    // On top: nothing more.
    auto* shown = ss.top_screen();
    EXPECT_FALSE(st.app->on_close_request());
    st.step();
    EXPECT_EQ(ss.top_screen(), shown);
    // Escape dismisses it.
    ss.post_message(256, 27, 0);
    st.step(2);
    EXPECT_EQ(confirm_dialogs(ss), 0);
    EXPECT_FALSE(st.app->close_confirmed());
    // Two closes in one step give one dialog; Enter confirms.
    EXPECT_FALSE(st.app->on_close_request());
    EXPECT_FALSE(st.app->on_close_request());
    st.step();
    EXPECT_EQ(confirm_dialogs(ss), 1);
    EXPECT_FALSE(st.app->quit_now());
    ss.post_message(256, 13, 0);
    EXPECT_TRUE(st.app->close_confirmed());
    EXPECT_TRUE(st.app->quit_now());
}

TEST(QuitAndClose, EmptyStackAfterStartQuits) {
    GameStage st;
    st.app->init();
    st.step(2);  // the logo screen is up
    st.ss().pop_screen();
    EXPECT_FALSE(st.app->quit_now());  // the pop waits in the queue
    EXPECT_TRUE(st.step());
}

TEST(Settings, MissingFileWrittenWithEveryKey) {
    const char* keys[] = {"app/@dt", "app/@lang", "screen/@full_screen", "screen/@acceleration_3d", "screen/@lx",
                          "screen/@ly", "screen/@custom_cursors", "sound/@volume", "music/@volume", "data/@path",
                          "data/@music_playlist", "data/@stats_file", "loading_screen/@close_auto"};
    GameStage st;
    st.app->init();
    auto& r = orvek::ostrel::ConfigRegistry::instance();
    // The headless display has no 3D: start-up stores false.
    ASSERT_FALSE(st.app->Is3DSupported());
    EXPECT_FALSE(r.get_bool("screen/@acceleration_3d", true));
    EXPECT_EQ(orvek::trelm::data_path(), "data/");
    // Written at once with every key and its default.
    orvek::ostrel::ConfigRegistry written;
    ASSERT_TRUE(written.load(st.config_file().c_str()));
    for (const char* key : keys) EXPECT_TRUE(written.has(key)) << key;
    EXPECT_TRUE(written.get_bool("screen/@acceleration_3d", false));
    EXPECT_EQ(written.get_string("data/@path"), "Data/");
    // At the end with what start-up found.
    st.app.reset();
    orvek::ostrel::ConfigRegistry ended;
    ASSERT_TRUE(ended.load(st.config_file().c_str()));
    for (const char* key : keys) EXPECT_TRUE(ended.has(key)) << key;
    EXPECT_FALSE(ended.get_bool("screen/@acceleration_3d", true));
}

// A data folder of its own: the fixture's files, one of them written anew.
struct DataFolder {
    testsupport::TempDir work;
    std::filesystem::path here = std::filesystem::current_path();
    DataFolder(const std::string& file, const std::string& text) {
        std::filesystem::current_path(work.path());
        std::filesystem::create_directory("data");
        for (const auto& e : std::filesystem::directory_iterator(testsupport::fixture_dir() / "data"))
            if ("data/" + e.path().filename().string() != file)
                std::filesystem::create_symlink(e.path(), std::filesystem::path("data") / e.path().filename());
        testsupport::write_file(file, text);
    }
    ~DataFolder() { std::filesystem::current_path(here); }
};

std::string fixture_text(const char* name) { return testsupport::read_file(testsupport::fixture_dir() / "data" / name); }

// The language "app/@lang" names is read from its file when that is
// windows-1251 (by any of its names, or none) or UTF-8, converted; one in
// another encoding, holding a character windows-1251 cannot write,
// breaking off at an XML error, or empty, is refused, said in the log by
// its name, the reason and its line, and the game goes on in English.
TEST(Settings, ALanguageFileInUtf8IsReadOneWindows1251CannotHoldIsRefusedForTheDefault) {
    struct Case {
        const char* name;
        std::string text;
        const char* language;
        const char* title;
        const char* why;  // in the log line of a refused file
    };
    const std::string body = "<menu><window_name>Zelkor \xC4</window_name></menu>\n";
    const std::string utf8 = "<menu><window_name>Zelkor \xD0\x94</window_name></menu>\n";
    const Case cases[] = {
        {"windows-1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n" + body, "de", "Zelkor \xC4", ""},
        {"CP1251", "<?xml version=\"1.0\" encoding=\"CP1251\"?>\n" + body, "de", "Zelkor \xC4", ""},
        {"no declaration", body, "de", "Zelkor \xC4", ""},
        {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + utf8, "de", "Zelkor \xC4", ""},
        {"UTF-8 undeclared", utf8, "de", "Zelkor \xC4", ""},
        {"a character windows-1251 has none for",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<menu>\n<window_name>Zelkor \xE4\xB8\xAD</window_name></menu>",
         "en", "Zelkor fixture",
         "its encoding is UTF-8, and windows-1251 has no place for the character U+4E2D on line 3"},
        {"KOI8-R", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?>\n" + body, "en", "Zelkor fixture",
         "its encoding is KOI8-R, not windows-1251"},
        {"an end tag that does not match", "<menu>\n<window_name>Zelkor \xC4</title></menu>\n", "en",
         "Zelkor fixture", "End 'title' Doesn't Match Start 'window_name' on line 2"},
        {"a raw control byte", "<menu>\n\n<window_name>Zelkor\x01</window_name></menu>\n", "en", "Zelkor fixture",
         "Illegal Character on line 3"},
        {"empty", "", "en", "Zelkor fixture", "the file is empty"},
        {"blanks alone", " \r\n\t\n", "en", "Zelkor fixture", "the file is empty"},
        {"a declaration alone", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n", "en", "Zelkor fixture",
         "the file holds no element"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DataFolder folder("data/de.xml", c.text);
        GameStage st([](GameStage& g) { g.write_config({{"app/@lang", "de"}}); });
        const logcapture::LogMark mark;
        st.app->init();
        const orvek::ostrel::Skin* skin = orvek::ostrel::Skin::instance();
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(skin->language(), c.language);
        EXPECT_EQ(skin->get_text("menu/window_name"), c.title);
        EXPECT_TRUE(skin->language_status().ok);
        const std::string line = "[Trelm.GameApp] error: The language file Data/de.xml cannot be read: " +
                                 std::string(c.why) +
                                 "; the game goes on in its default language, from Data/en.xml\n";
        EXPECT_EQ(mark.text().find(line) != std::string::npos, *c.why != 0) << mark.text();
        // The player's choice stays in the settings.
        EXPECT_EQ(orvek::ostrel::ConfigRegistry::instance().get_string("app/@lang"), "de");
        // Nothing the game cannot do without was refused.
        EXPECT_TRUE(st.p.shell.boxes.empty());
    }
    // A language chosen that has no file goes on in English too.
    GameStage st([](GameStage& g) { g.write_config({{"app/@lang", "fr"}}); });
    const logcapture::LogMark mark;
    st.app->init();
    ASSERT_NE(orvek::ostrel::Skin::instance(), nullptr);
    EXPECT_EQ(orvek::ostrel::Skin::instance()->language(), "en");
    EXPECT_EQ(orvek::ostrel::Skin::instance()->get_text("menu/window_name"), "Zelkor fixture");
    EXPECT_NE(mark.text().find("The language file Data/fr.xml cannot be read: Cannot open file Data/fr.xml; "
                               "the game goes on in its default language, from Data/en.xml\n"),
              std::string::npos)
        << mark.text();
    EXPECT_TRUE(st.p.shell.boxes.empty());
}

// The default language file and the skin the game cannot start without: a
// refused one (an empty one too) ends the start, named with why in the log
// and in a message box; one in UTF-8 or under another name of windows-1251
// starts.
TEST(Settings, ARefusedSkinOrDefaultLanguageEndsTheStartWithABox) {
    const auto declared = [](const char* file, const char* encoding) {
        std::string text = fixture_text(file);
        const std::string old = "encoding=\"windows-1251\"";
        const std::size_t at = text.find(old);
        if (at == std::string::npos) std::abort();
        return text.replace(at, old.size(), std::string("encoding=\"") + encoding + "\"");
    };
    struct Case {
        const char* name;
        std::string file;
        std::string text;
        const char* error;  // "": it starts
    };
    const Case cases[] = {
        {"English as cp1251", "data/en.xml", declared("en.xml", "cp1251"), ""},
        {"the skin as X-CP1251", "data/Skin.xml", declared("Skin.xml", "X-CP1251"), ""},
        {"English in UTF-8 with a mark", "data/en.xml", "\xEF\xBB\xBF" + declared("en.xml", "UTF-8"), ""},
        {"English in KOI8-R", "data/en.xml", declared("en.xml", "KOI8-R"),
         "Cannot read data file 'Data/en.xml': its encoding is KOI8-R, not windows-1251"},
        {"the skin in ISO-8859-1", "data/Skin.xml", declared("Skin.xml", "ISO-8859-1"),
         "Cannot read data file 'data/Skin.xml': its encoding is ISO-8859-1, not windows-1251"},
        {"the manifest in UTF-16", "data/resources.xml", declared("resources.xml", "UTF-16"),
         "Cannot read data file 'data/resources.xml': its encoding is UTF-16, not windows-1251"},
        {"English with an emoji", "data/en.xml",
         declared("en.xml", "UTF-8") + "<menu><x>\xF0\x9F\x98\x80</x></menu>\n",
         "Cannot read data file 'Data/en.xml': its encoding is UTF-8, and windows-1251 has no place for the "
         "character U+1F600"},
        {"English with an XML error", "data/en.xml", fixture_text("en.xml") + "</stray>\n",
         "Cannot read data file 'Data/en.xml': Unexpected End on line "},
        {"English empty", "data/en.xml", "", "Cannot read data file 'Data/en.xml': the file is empty"},
        {"English of blanks", "data/en.xml", "\n  \n", "Cannot read data file 'Data/en.xml': the file is empty"},
        {"the skin empty", "data/Skin.xml", "", "Cannot read data file 'data/Skin.xml': the file is empty"},
        {"the manifest empty", "data/resources.xml", "",
         "Cannot read data file 'data/resources.xml': Expecting ResourceManifest tag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DataFolder folder(c.file, c.text);
        GameStage st;
        const logcapture::LogMark mark;
        std::string error;
        try {
            st.app->init();
        } catch (const std::exception& e) {
            error = e.what();
            // As the program's entry reports what ends its start.
            orvek::report_error(e.what(), orvek::trelm::kProductName);
        }
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        if (!*c.error) {
            EXPECT_TRUE(error.empty());
            EXPECT_TRUE(st.p.shell.boxes.empty());
            EXPECT_EQ(orvek::ostrel::Skin::instance()->get_text("menu/window_name"), "Zelkor fixture");
            continue;
        }
        ASSERT_EQ(st.p.shell.boxes.size(), 1u);
        EXPECT_EQ(st.p.shell.boxes[0].text.rfind(error, 0), 0u) << st.p.shell.boxes[0].text;
        EXPECT_NE(st.p.shell.boxes[0].flags & plat::mb::kIconError, 0u);
        const std::string why = error.substr(error.find("': ") + 3);
        EXPECT_NE(mark.text().find(why), std::string::npos) << mark.text();
    }
}

TEST(Settings, FocusChangesOnlyTheFlag) {
    GameStage st;
    st.app->init();
    st.step(2);
    const auto stack = st.ss().stack();
    st.app->LostFocus();
    EXPECT_FALSE(st.ss().is_active());
    st.step();
    EXPECT_EQ(st.ss().stack(), stack);
    st.app->GotFocus();
    EXPECT_TRUE(st.ss().is_active());
    EXPECT_EQ(st.ss().stack(), stack);
}

// The logo screen's images come first: after the start-up the rest of the
// resource group "Common" is still to load. A key on the logos goes to the
// loading screen at once; with one record an update, its bar shows how far
// the group is, holds back until it is loaded, and the main menu follows.
TEST(StartSequence, LogosFirstAndTheLoadingBarShowsTheGroup) {
    GameStage st;
    st.common_at_first_step = false;
    const double slice = gui::LoadingScreen::load_slice_ms;
    gui::LoadingScreen::load_slice_ms = 0;
    st.app->init();
    Vant::ResourceManager& resources = *st.app->mResourceManager;
    ASSERT_TRUE(resources.IsGroupLoadPending());
    EXPECT_FALSE(resources.IsGroupLoaded("Common"));
    EXPECT_LT(resources.GroupLoadProgress(), 0.25) << "only what the start-up itself asked for";
    gui::ScreenSystem& ss = st.ss();
    st.step(2);
    ASSERT_NE(ss.top_screen(), nullptr) << "the logos, drawn from images already loaded";
    ss.post_message(256, 'A', 0);
    st.step(2);
    ASSERT_TRUE(st.top_is<gui::LoadingScreen>());
    auto* loading = static_cast<gui::LoadingScreen*>(ss.top_screen());
    int updates = 1, held_back = 0;
    while (resources.IsGroupLoadPending() && updates < 5000) {
        EXPECT_LE(loading->fill(), resources.GroupLoadProgress() + 1e-9);
        EXPECT_FALSE(loading->is_finished());
        held_back += loading->fill() < loading->elapsed() * 0.002;
        st.step();
        ++updates;
    }
    EXPECT_TRUE(resources.IsGroupLoaded("Common"));
    EXPECT_GT(held_back, 0) << "one record an update is slower than the bar";
    for (int i = 0; i < 40 && !st.top_is<gui::MainMenuScreen>(); ++i) st.step();
    EXPECT_TRUE(st.top_is<gui::MainMenuScreen>());
    gui::LoadingScreen::load_slice_ms = slice;
}

// Behind the logos the program loads the group a slice of each pass; by the
// time the logos would end by themselves it is long done.
TEST(StartSequence, CommonLoadsBehindTheLogos) {
    GameStage st;
    st.common_at_first_step = false;
    st.app->init();
    Vant::ResourceManager& resources = *st.app->mResourceManager;
    ASSERT_TRUE(resources.IsGroupLoadPending());
    st.step(2);  // the logo screen is pushed
    for (int pass = 0; pass < 2000 && resources.IsGroupLoadPending(); ++pass) {
        EXPECT_FALSE(st.app->mLoadingThreadCompleted) << "the framework's loading is not over yet";
        st.app->continue_common_load(orvek::trelm::GameApp::kCommonLoadSliceMs);
        st.step();
        ASSERT_NE(st.ss().top_screen(), nullptr);
        EXPECT_FALSE(st.top_is<gui::LoadingScreen>()) << "the logos stay up";
    }
    EXPECT_TRUE(resources.IsGroupLoaded("Common"));
    // As a loading thread would have said it: the framework sees it at its next update.
    EXPECT_TRUE(st.app->mLoadingThreadCompleted);
}

// The start-up's settings (the 3D test's results among them) are one write
// of the settings file, when the main loop starts; the end is one more.
TEST(Settings, StartUpWritesTheSettingsFileOnce) {
    GameStage st([](GameStage& s) { s.attach_display(); });
    st.app->init();
    plat::SettingsStore& store = st.p.host.Settings();
    EXPECT_EQ(store.file_writes(), 0u);
    EXPECT_TRUE(store.unsaved());
    std::size_t at_first_pass = 99;
    st.app->on_pass_hook = [&](orvek::trelm::GameApp& a) {
        if (at_first_pass == 99) at_first_pass = store.file_writes();
        a.mShutdown = true;
    };
    st.app->Start();
    EXPECT_EQ(at_first_pass, 1u);
    EXPECT_EQ(store.file_writes(), 2u) << "the end's values together";
    plat::SettingsStore again(store.path());
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.Serialise(), store.Serialise());
    EXPECT_NE(again.Serialise().find("dword InProgress=0"), std::string::npos) << again.Serialise();
    EXPECT_TRUE(again.KeyExists("SOFTWARE\\Orvek\\Zelkor\\Test3D"));
}

// A second start with nothing changed leaves the configuration file as it
// was, unwritten, and writes the framework's settings only for its run
// marker ("InProgress" 1 while it runs, 0 at its clean end): the file ends
// as the first start left it.
TEST(Settings, ASecondStartWithNothingChangedWritesNoSettingsFile) {
    std::map<std::string, int> writes;
    std::string written;  // what each write of the settings wrote, to show a failure
    const orvek::io::SafeWriteFault old =
        orvek::io::set_safe_write_fault([&](const std::string& target, orvek::io::SafeWriteStep step) {
            if (step != orvek::io::SafeWriteStep::rename) return 0;
            const std::string name = std::filesystem::path(target).filename().string();
            ++writes[name];
            if (name == "Trelm.cfg.xml" || name == "registry.txt") {
                const std::string temps = testsupport::temps_beside(target);
                written += testsupport::read_file(std::filesystem::path(target).parent_path() /
                                                  temps.substr(0, temps.find(' '))) +
                           "--\n";
            }
            return 0;
        });
    const auto run = [](GameStage& st) {
        st.app->init();
        int passes = 0;
        st.app->on_pass_hook = [&](orvek::trelm::GameApp& a) { a.mShutdown = ++passes == 20; };
        st.app->Start();
        st.app.reset();
    };
    std::string first_settings, first_config;
    {
        GameStage st([](GameStage& s) { s.attach_display(); });
        run(st);
        first_settings = testsupport::read_file(st.p.host.Settings().path());
        first_config = testsupport::read_file(st.config_file());
    }
    EXPECT_EQ(writes["Trelm.cfg.xml"], 1) << written;
    writes.clear();
    written.clear();
    {
        // The same program folder, as the first start left it.
        GameStage st([&](GameStage& s) {
            s.attach_display();
            std::filesystem::create_directories(std::filesystem::path(s.config_file()).parent_path());
            std::ofstream(s.config_file(), std::ios::binary) << first_config;
            std::ofstream(s.p.dir.file("registry.txt"), std::ios::binary) << first_settings;
        });
        run(st);
        EXPECT_EQ(testsupport::read_file(st.p.host.Settings().path()), first_settings);
        EXPECT_EQ(testsupport::read_file(st.config_file()), first_config);
    }
    orvek::io::set_safe_write_fault(old);
    EXPECT_EQ(writes["Trelm.cfg.xml"], 0) << written;
    EXPECT_EQ(writes["registry.txt"], 2) << "the run marker's 1 and 0:\n" << written;
}

}  // namespace
