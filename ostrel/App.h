#pragma once
// The adapter's application: on top of the framework's it keeps the
// configuration file, takes the window procedure to queue mouse and
// keyboard messages, and runs a fixed-step clock that hands the queued
// messages to the screen system and updates the screen stack, then asks
// whether to quit.
#include <cstdint>
#include <memory>
#include <string>

#include "framework/app/shell/VantAppBase.h"

namespace orvek::ostrel {

class ScreenSystem;

class App : public Vant::VantAppBase {
public:
    // The host is not owned; it outlives the application.
    explicit App(Vant::AppHost* host);
    // Puts the framework's window procedure back, destroys the screen
    // system, takes every widget out of the widget manager (deleting those
    // no control owns) and saves the configuration.
    ~App() override;

    // Before init.
    void set_config_name(const std::string& name);
    // The configuration file: fixed on first use.
    const std::string& config_path();
    // The path for a program file and a configuration name.
    static std::string make_config_path(const std::string& program_file, const std::string& name);
    // The folder of the program's file, ending in its separator; empty when
    // the file is unknown.
    std::string program_folder() const;

    // The framework's start-up, window creation and main-loop pass.
    void Init() override { init(); }
    void CreateMainWindow() override { on_window_created(); }
    bool UpdateApp() override { return update_app(); }

    // Configuration, the step interval, the framework's start-up, then the
    // screen system.
    virtual void init();
    // The framework's window creation, then the window procedure, mouse
    // tracking and a centred window.
    virtual void on_window_created();
    // The framework's pass, then the fixed-step clock.
    virtual bool update_app();
    // While a demo is recorded or played the fixed steps count the
    // framework's updates, and the input the steps hand on is the demo's
    // (DemoInput), so a replay gives every step the input it had.
    void UpdateFrames() override;
    void DemoInput(const plat::MsgRecord& m) override;
    // The framework's draw. A frame that reached the window is told to the
    // screens waiting to be seen (ScreenSystem::frame_shown) at the first
    // step after those whose time had come when it was drawn, through the
    // demo while one is recorded or played.
    bool DrawDirtyStuff() override;
    // The fixed steps': until the update that runs the first step that may
    // change something, the next step when the screens say any may (as in
    // play) or input waits for it.
    int AppMsUntilDue() override;
    bool demo_paced() const { return mRecordingDemo || mPlayingDemo; }

    virtual bool quit_now() { return false; }
    virtual std::unique_ptr<ScreenSystem> create_screen_system();
    // True lets the window close.
    virtual bool on_close_request() { return true; }

    // Milliseconds per fixed step.
    std::uint64_t update_interval() const;
    // Milliseconds left over after the last pass's steps.
    std::uint64_t accumulated() const;
    Vant::ResourceManager* resource_manager() const { return mResourceManager.get(); }
    ScreenSystem* screen_system() const;

    // The App's window procedure (in the framework's slot once the window
    // exists).
    std::intptr_t window_proc(const plat::MsgRecord& m);
    // The fixed-step clock; once per main-loop pass.
    void step_clock();
    // Milliseconds since construction.
    std::uint64_t clock_ms() const;
    // Messages waiting for the next step.
    std::size_t queued_messages() const;

protected:
    // After each fixed step.
    virtual void on_step() {}
    // The program's own file; empty when unknown.
    virtual std::string program_file() const;
    // For a derived application that must destroy the screen system at a
    // point of its own teardown.
    void destroy_screen_system();

private:
    // One fixed step: the closes asked for, a frame shown, the queued
    // messages, then the screens.
    void run_step();
    // The frames drawn since, told at a step's start.
    void tell_frame_shown();
    // What the clock adds to the steps' time now (0 while that is less
    // than a step), and the time it runs up to.
    std::uint64_t clock_delta(std::uint64_t* now) const;
    // Asks whether the window may close, and closes it when so (true).
    bool ask_close();
    // Keeps an input message for the next step (the pointer leaving as the
    // frame message 160 at -1, -1).
    void queue_input(const plat::MsgRecord& m);

    struct Impl_;
    std::unique_ptr<Impl_> impl_;
};

// Milliseconds in counts of a counter running at frequency per second,
// without the overflow of counts x 1000.
std::uint64_t counts_to_ms(std::uint64_t counts, std::uint64_t frequency);

}  // namespace orvek::ostrel
