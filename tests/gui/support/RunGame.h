#pragma once
// What the tests that run the whole program in-process share: a folder of
// its own with the fixture tree, the run's options, and keys, text, clicks
// and window events sent as SDL sends them.
#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui/app/GameApp.h"
#include "orvek/config/ConfigRegistry.h"
#include "ostrel/gui/Buttons.h"
#include "platform/headless/ManualClock.h"
#include "support/TestSupport.h"
#include "testkit/Fixture.h"

namespace gametest {

// A folder of its own with a copy of the fixture tree; the test runs in it.
struct Folder {
    testsupport::TempDir dir;
    std::filesystem::path old = std::filesystem::current_path();
    Folder() {
        std::filesystem::copy(testsupport::fixture_dir() / "data", dir.path() / "data",
                              std::filesystem::copy_options::recursive);
        std::filesystem::current_path(dir.path());
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        orvek::ostrel::ConfigRegistry::instance().elements().clear();
    }
    ~Folder() { std::filesystem::current_path(old); }
};

// An in-process run on a manual clock, in the test's folder, beside any
// other copy; start-up errors are collected in `errors`. The program is
// taken to lie in that folder, whose config/ holds its settings: the test
// program's own folder in the build tree is shared and never written.
inline orvek::trelm::RunOptions headless_run(plat::headless::ManualClock& clock, std::string& errors) {
    orvek::trelm::RunOptions options;
    options.clock = &clock;
    options.keep_directory = true;
    options.program_file = (std::filesystem::current_path() / "zelkor").string();
    options.single_instance = false;
    options.error_sink = [&errors](const std::string& text, const std::string&) { errors += text; };
    return options;
}

inline void push_key(orvek::trelm::GameApp& app, SDL_Keycode sym, SDL_Scancode code) {
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = static_cast<Uint32>(app.mHWnd);
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = code;
        SDL_PushEvent(&e);
    }
}

inline void push_window_event(orvek::trelm::GameApp& app, Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = static_cast<Uint32>(app.mHWnd);
    e.window.event = what;
    SDL_PushEvent(&e);
}

inline void push_text(orvek::trelm::GameApp& app, const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = static_cast<Uint32>(app.mHWnd);
    SDL_strlcpy(e.text.text, text, sizeof e.text.text);
    SDL_PushEvent(&e);
}

// A left click at (x, y), after a move there, as the mouse sends it.
inline void push_click_at(orvek::trelm::GameApp& app, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = static_cast<Uint32>(app.mHWnd);
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event c{};
        c.type = type;
        c.button.windowID = static_cast<Uint32>(app.mHWnd);
        c.button.button = SDL_BUTTON_LEFT;
        c.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        c.button.clicks = 1;
        c.button.x = x;
        c.button.y = y;
        SDL_PushEvent(&c);
    }
}

// A left click a little inside the button.
inline void push_click(orvek::trelm::GameApp& app, const orvek::ostrel::BasicButton& b) {
    const orvek::ostrel::Point p = b.screen_position();
    push_click_at(app, p.x + 4, p.y + 4);
}

}  // namespace gametest
