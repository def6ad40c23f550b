#pragma once
// What the tests that run the whole program in-process share: a folder of
// its own with the fixture tree, the run's options, and keys sent as the
// keyboard sends them.
#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui/app/GameApp.h"
#include "orvek/config/ConfigRegistry.h"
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
// other copy; start-up errors are collected in `errors`.
inline orvek::trelm::RunOptions headless_run(plat::headless::ManualClock& clock, std::string& errors) {
    orvek::trelm::RunOptions options;
    options.clock = &clock;
    options.keep_directory = true;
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

}  // namespace gametest
