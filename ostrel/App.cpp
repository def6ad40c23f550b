#include "ostrel/App.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <deque>
#include <optional>
#include <utility>

#include "framework/app/widgets/WidgetManager.h"
#include "orvek/File.h"
#include "orvek/Log.h"
#include "orvek/Path.h"
#include "orvek/Withheld.h"
#include "orvek/config/ConfigRegistry.h"
#include "orvek/config/ConfigValue.h"
#include "ostrel/Control.h"
#include "ostrel/ResourceManager.h"
#include "ostrel/ScreenSystem.h"
#include "ostrel/Sound.h"
#include "platform/SingleInstance.h"
#include "platform/Window.h"

namespace orvek::ostrel {

namespace {

LogChannel app_errors("ostrel.App", log_error_flag);
LogChannel app_info("ostrel.App", log_info_flag);

ConfigValue<float> step_seconds("app/@dt", 0.032f);

constexpr std::uint64_t kCounterFrequency = 1000000000;  // the steady clock counts nanoseconds
constexpr std::uint64_t kMaxStepsPerPass = 5;
// A demo's record of a close asked for.
const char* const kCloseEvent = "close asked";
// A demo's record of a frame that showed a screen waiting to be seen.
const char* const kFrameEvent = "frame shown";

struct Record {
    std::uint32_t message;
    std::uint32_t wparam;
    std::int32_t lparam;
    // The first input after a close question was asked: it and what follows
    // wait for the step after, when the question is on the screen. Handed
    // on at once, a key meant as the answer went to the screen beneath, and
    // a screen that pops itself took the question with it.
    bool after_close = false;
};

// Copied for the screen system: the pointer over the frame, keys, mouse
// buttons and wheel, and the application's own messages.
bool queued(std::uint32_t m) {
    return m == 160 || (m >= 256 && m <= 264) || (m >= 512 && m <= 522) || m >= 32768;
}

// Takes every widget out of a container; deletes those no control owns,
// after taking the controls' widgets out of them.
void release_widgets(Vant::WidgetContainer& container) {
    while (!container.mWidgets.empty()) {
        Vant::Widget* w = container.mWidgets.front();
        container.RemoveWidget(w);
        if (!dynamic_cast<Control_Impl_*>(w)) {
            release_widgets(*w);
            delete w;
        }
    }
}

}  // namespace

std::uint64_t counts_to_ms(std::uint64_t counts, std::uint64_t frequency) {
    return counts / frequency * 1000 + counts % frequency * 1000 / frequency;
}

struct App::Impl_ {
    std::unique_ptr<ScreenSystem> screen_system;
    std::uint64_t start_counts = 0;
    std::uint64_t interval = 10;
    std::uint64_t accumulator = 0;
    std::uint64_t last_time = 0;
    std::string config_name;
    std::string config_path;
    bool config_path_fixed = false;
    std::deque<Record> queue;
    int closes_asked = 0;  // while recording, until the next step
    // A close question was asked since the last step: the next input queued
    // waits a step.
    bool hold_next = false;
    // Frames that reached the window, not yet told: the steps run before
    // each was drawn, and the step whose time had come at its draw. On a
    // busy machine the steps a pass owes run after its draw, and they count
    // before the frame, not after it.
    struct Frame {
        std::uint64_t drawn_after, seen_at;
    };
    std::deque<Frame> frames;
};

App::App(Vant::AppHost* host) : Vant::VantAppBase(host), impl_(std::make_unique<Impl_>()) {
    impl_->start_counts = mHost->Clock().SteadyNs();
    // The adapter's resource manager replaces the framework's; nothing holds the old one yet.
    mResourceManager = std::make_unique<ResourceManager>(this);
}

App::~App() {
    windowProcSlot = nullptr;
    // Sound handles: their instances go with the sound manager.
    release_sounds();
    impl_->screen_system.reset();
    if (mWidgetManager) {
        mWidgetManager->RemovePopupWidget();
        release_widgets(*mWidgetManager);
    }
    // A start that failed keeps the file its start-up wrote; a withheld
    // folder was told at the start.
    if (impl_->config_path_fixed && !StartAbandoned() && !withheld(impl_->config_path, false) &&
        !ConfigRegistry::instance().save(impl_->config_path.c_str()))
        app_errors << "Cannot save configuration file " << impl_->config_path << std::endl;
}

void App::set_config_name(const std::string& name) { impl_->config_name = name; }

std::string App::program_file() const {
    PathString exe;
    get_module_file_name(exe);
    return exe.str();
}

namespace {

std::string folder_of(const std::string& file) {
    const PathParts parts = split_path(file);
    return std::string(file, 0, file.size() - parts.name.size() - parts.extension.size());
}

}  // namespace

std::string App::program_folder() const {
    const std::string file = program_file();
    return file.empty() ? std::string() : folder_of(file);
}

std::string App::make_config_path(const std::string& program_file, const std::string& name) {
    if (program_file.empty()) return "_orvek.cfg.xml";
    const PathParts parts = split_path(program_file);
    return folder_of(program_file) + "config/" + (name.empty() ? std::string(parts.name) : name) + ".cfg.xml";
}

const std::string& App::config_path() {
    if (!impl_->config_path_fixed) {
        impl_->config_path = make_config_path(program_file(), impl_->config_name);
        impl_->config_path_fixed = true;
        app_info << "configuration file " << impl_->config_path << std::endl;
    }
    return impl_->config_path;
}

void App::init() {
    ConfigRegistry& registry = ConfigRegistry::instance();
    const std::string path = config_path();
    // Settings another user could have put there, or could read the
    // player's from, are neither read nor written: the defaults hold.
    const std::string folder = folder_of(path).empty() ? std::string(".") : folder_of(path);
    if (const std::string why = plat::UntrustedFolder(folder); !why.empty()) {
        orvek::withhold_folder(folder, why, true);
        app_errors << "Configuration file " << path << " not read: " << why << std::endl;
    } else {
        // Read, but told at the start rather than at each save.
        if (const std::string unwritable = plat::UnwritableFolder(folder); !unwritable.empty())
            orvek::withhold_folder(folder, unwritable, false);
        if (!registry.load(path.c_str())) app_errors << "Cannot load configuration file" << std::endl;
    }
    registry.update_values();

    const double ms = static_cast<double>(registry.get_float(step_seconds.key().c_str(), step_seconds.default_value())) *
                      1000.0;
    if (ms >= 0.0 && ms < 86400000.0) {
        impl_->interval = static_cast<std::uint64_t>(ms) + 1;
    } else {
        app_errors << "app/@dt out of range; using " << step_seconds.default_value() << std::endl;
        impl_->interval = static_cast<std::uint64_t>(static_cast<double>(step_seconds.default_value()) * 1000.0) + 1;
    }

    Vant::VantAppBase::Init();
    // Only the copy that runs writes: a second copy (or one without a
    // display) leaves the running copy's file alone, and so does one
    // without the lock on the player's files.
    if (mShutdown) return;
    if (!PlayerFilesUnsaved().empty()) orvek::withhold_folder(folder, PlayerFilesUnsaved(), false);
    if (!withheld(path, false)) {
        // Made for the player alone, as saves/ is: a folder others may
        // write would hold none of the player's settings.
        create_directories(path);
        if (!registry.save(path.c_str())) app_errors << "Cannot save configuration file " << path << std::endl;
    }
    impl_->screen_system = create_screen_system();
}

std::unique_ptr<ScreenSystem> App::create_screen_system() {
    return std::make_unique<ScreenSystem>(mWidgetManager.get(), mResourceManager.get());
}

void App::destroy_screen_system() { impl_->screen_system.reset(); }

ScreenSystem* App::screen_system() const { return impl_->screen_system.get(); }

void App::on_window_created() {
    Vant::VantAppBase::CreateMainWindow();
    if (!mHWnd) return;
    windowProcSlot = [this](const plat::MsgRecord& m) { return window_proc(m); };
    mHost->TrackMouse(mHWnd, plat::kTrackLeave | plat::kTrackHover);
    if (mIsPhysWindowed) {
        int left = 0, top = 0, right = 0, bottom = 0;
        mHost->BorderSizes(&left, &top, &right, &bottom);
        const Vant::HostRect desktop = mHost->WorkArea();
        const int x = (desktop.right - (mWidth + left + right)) / 2;
        const int y = (desktop.bottom - (mHeight + top + bottom)) / 2;
        mHost->MoveWindow(mHWnd, x, y);
    }
}

std::intptr_t App::window_proc(const plat::MsgRecord& m) {
    using namespace plat::msg;
    // Alt+F4 is a close as well: the framework turns it into one. A replay
    // asks nothing: the framework ends it.
    const bool close = (m.msg == kClose && m.wParam == 0) ||
                       (m.msg == kSysKeyDown && m.wParam == static_cast<std::uintptr_t>(plat::vk::kF1 + 3));
    if (close && mRecordingDemo) {
        // Asked at the next step, through the demo, so the replay asks
        // there too.
        ++impl_->closes_asked;
        return 0;
    }
    if (close && !mPlayingDemo && !on_close_request()) {
        impl_->hold_next = true;
        return 0;
    }
    // Alt+Enter is the window's: the screens no more see it than a demo
    // records it (the pause would end on it, a question take it for OK).
    const bool window_own = SwitchesScreenMode(m);
    const std::intptr_t result = WindowProc(m);
    ScreenSystem* ss = impl_->screen_system.get();
    // During a demo the steps take their input from it (DemoInput).
    const bool live = !demo_paced() && !window_own;
    if (m.msg == kMouseMove) {
        // The leave report is armed while the pointer is inside; armed
        // outside it would report at once.
        mHost->TrackMouse(mHWnd, plat::kTrackHover | plat::kTrackLeave);
    } else if (m.msg == kMouseLeave) {
        mHost->TrackMouse(mHWnd, plat::kTrackHover);
        if (live) queue_input(m);
    } else if (m.msg == kMouseHover) {
        // Tooltips only; a replay has no pointer of its own to show them at.
        if (ss && !mPlayingDemo)
            ss->post_message(m.msg, static_cast<std::uint32_t>(m.wParam), static_cast<std::int32_t>(m.lParam));
    }
    if (live && m.msg != kMouseLeave) queue_input(m);
    return result;
}

void App::DemoInput(const plat::MsgRecord& m) { queue_input(m); }

bool App::ask_close() {
    if (on_close_request()) {
        WindowProc({mHWnd, plat::msg::kClose, 0, 0});
        return true;
    }
    return false;
}

void App::queue_input(const plat::MsgRecord& m) {
    if (!impl_->screen_system) return;
    if (m.msg == plat::msg::kMouseLeave) {
        // As when the pointer crosses a window frame: a tooltip goes away.
        impl_->queue.push_back({160, 0, static_cast<std::int32_t>(plat::MakePointParam(-1, -1)),
                                std::exchange(impl_->hold_next, false)});
    } else if (queued(m.msg)) {
        impl_->queue.push_back({m.msg, static_cast<std::uint32_t>(m.wParam), static_cast<std::int32_t>(m.lParam),
                                std::exchange(impl_->hold_next, false)});
    }
}

bool App::update_app() {
    Vant::VantAppBase::UpdateApp();
    step_clock();
    return true;
}

bool App::DrawDirtyStuff() {
    const bool drew = Vant::VantAppBase::DrawDirtyStuff();
    Impl_& d = *impl_;
    if (drew && !mDisplayLost && !mMinimized && d.screen_system) {
        const std::uint64_t run = d.screen_system->steps_run();
        // A demo's steps run with the updates: none is owed between them.
        std::uint64_t now = 0;
        const std::uint64_t owed = demo_paced() ? 0 : (d.accumulator + clock_delta(&now)) / d.interval;
        d.frames.push_back({run, run + owed});
    }
    return drew;
}

void App::tell_frame_shown() {
    Impl_& d = *impl_;
    ScreenSystem* ss = d.screen_system.get();
    const std::uint64_t run = ss ? ss->steps_run() : 0;
    const std::optional<std::uint64_t> after = ss ? ss->frame_awaited() : std::nullopt;
    bool shown = false;
    for (const Impl_::Frame& f : d.frames) shown = shown || (after && f.drawn_after >= *after && f.seen_at <= run);
    std::erase_if(d.frames, [run](const Impl_::Frame& f) { return f.seen_at <= run; });
    if (!after) return;
    // A draw's time is the machine's: the replay sees the frame where the
    // recording did.
    if (mPlayingDemo) shown = TakeDemoEvent(kFrameEvent);
    else if (shown && mRecordingDemo) RecordDemoEvent(kFrameEvent);
    if (shown) ss->frame_shown();
}

std::uint64_t App::clock_delta(std::uint64_t* now_out) const {
    const Impl_& d = *impl_;
    // While the loop runs updates it slept through, the steps keep in step
    // with them rather than with the clock.
    const std::uint64_t lag = static_cast<std::uint64_t>(CatchUpLagMs());
    std::uint64_t now = clock_ms();
    now = now > lag ? now - lag : 0;
    if (now < d.last_time) now = d.last_time;
    *now_out = now;
    const std::uint64_t delta = now - d.last_time;
    if (d.accumulator + delta < d.interval) return 0;
    // A long stall adds at most a few steps of game time.
    return std::min(delta, kMaxStepsPerPass * d.interval);
}

std::uint64_t App::clock_ms() const {
    return counts_to_ms(mHost->Clock().SteadyNs() - impl_->start_counts, kCounterFrequency);
}

std::uint64_t App::update_interval() const { return impl_->interval; }
std::uint64_t App::accumulated() const { return impl_->accumulator; }
std::size_t App::queued_messages() const { return impl_->queue.size(); }

int App::AppMsUntilDue() {
    const Impl_& d = *impl_;
    // Queued input and closes asked are handed on at the next step.
    int steps = 0;
    if (d.queue.empty() && d.closes_asked == 0)
        steps = d.screen_system ? d.screen_system->quiet_steps() : orvek::screens::Screen::quiet_forever;
    if (steps == orvek::screens::Screen::quiet_forever) return Vant::kNeverDue;
    // The step after the quiet ones: its interval runs from the last
    // accepted time, and it runs after the first update at or past that
    // time.
    const std::uint64_t since = clock_ms() - d.last_time;
    const std::uint64_t at = (static_cast<std::uint64_t>(std::max(steps, 0)) + 1) * d.interval;
    const std::uint64_t done = d.accumulator + since;
    const double step = at > done ? static_cast<double>(at - done) : 0.0;
    const double frame = mFrameTime;
    const double next = frame - mUpdateFTimeAcc;
    const double update = next + std::ceil(std::max(step - next, 0.0) / frame) * frame;
    return static_cast<int>(std::min(std::max(update, 0.0), static_cast<double>(Vant::kNeverDue)));
}

void App::step_clock() {
    Impl_& d = *impl_;
    if (!demo_paced()) {
        std::uint64_t now = 0;
        if (const std::uint64_t delta = clock_delta(&now)) {
            d.accumulator += delta;
            d.last_time = now;
        }
        while (d.accumulator >= d.interval) {
            d.accumulator -= d.interval;
            run_step();
        }
    }
    if (quit_now()) mShutdown = true;
}

void App::UpdateFrames() {
    Vant::VantAppBase::UpdateFrames();
    if (!demo_paced()) return;
    // A demo's time is its updates: the machine's pace, fast or starved,
    // never moves a step against the input.
    Impl_& d = *impl_;
    d.accumulator += static_cast<std::uint64_t>(std::max(mFrameTime, 1));
    while (d.accumulator >= d.interval && !mShutdown) {
        d.accumulator -= d.interval;
        run_step();
        // The run ends at the step that ends it, however the passes fall.
        if (quit_now()) mShutdown = true;
    }
}

void App::run_step() {
    Impl_& d = *impl_;
    // A demo's closes are asked here, before the step's input, which then
    // waits a step as live input after a close does.
    bool asked = false;
    if (mRecordingDemo) {
        for (; d.closes_asked > 0; --d.closes_asked) {
            RecordDemoEvent(kCloseEvent);
            asked = !ask_close() || asked;
        }
    } else if (mPlayingDemo) {
        while (TakeDemoEvent(kCloseEvent)) asked = !ask_close() || asked;
    }
    if (asked && !d.queue.empty()) d.queue.front().after_close = true;
    tell_frame_shown();
    // Each step starts from round-to-nearest with exceptions masked,
    // whatever the previous one left behind.
    std::fesetenv(FE_DFL_ENV);
    std::deque<Record> records;
    records.swap(d.queue);
    const auto held = std::find_if(records.begin(), records.end(), [](const Record& r) { return r.after_close; });
    if (held != records.end()) {
        held->after_close = false;
        d.queue.assign(held, records.end());
        records.erase(held, records.end());
    }
    // A close with no input behind it yet puts its question up in this
    // step: later input need not wait.
    d.hold_next = false;
    for (const Record& r : records)
        if (d.screen_system) d.screen_system->post_message(r.message, r.wparam, r.lparam);
    if (d.screen_system) d.screen_system->update();
    on_step();
}

}  // namespace orvek::ostrel
