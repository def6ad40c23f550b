/*
 * Drives a ScreenSystem through short text scripts and checks both the exact order of hook calls
 * and the stack left behind. TraceSystem and TraceScreen write every hook into one shared Log, and
 * a TraceScreen can run a one-shot script command inside a named hook, so requests and
 * destructions can happen in the middle of an update. Stage owns the log, the system and screens
 * A, B and C. It parses scripts and renders the stack bottom first, with destroyed entries shown
 * as "null". Each table case runs its setup, clears the log, runs its script and compares log and
 * stack; the separate tests cover request queries, modal and activation flags, destruction order,
 * a throwing hook and quiet-step counting.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ostrel/screens/ScreenSystem.h"

using orvek::screens::Screen;
using orvek::screens::ScreenSystem;

namespace {

using Log = std::vector<std::string>;

class TraceSystem : public ScreenSystem {
public:
    explicit TraceSystem(Log& log) : log_(log) {}
    // Turns a screen into its printable name for the log; every hook calls it, so it must be set
    // before the first request is made.
    std::function<std::string(const Screen*)> name;

protected:
    void on_push_requested(Screen* s) override { log_.push_back("sys.push(" + name(s) + ")"); }
    void on_push_modal_requested(Screen* s) override { log_.push_back("sys.modal(" + name(s) + ")"); }
    void on_pop_requested() override { log_.push_back("sys.pop"); }
    void on_screen_added(Screen* s) override { log_.push_back("sys.added(" + name(s) + ")"); }
    void on_modal_screen_added(Screen* s) override { log_.push_back("sys.modal_added(" + name(s) + ")"); }
    // This hook receives no screen, so it names whatever top_screen() holds when it fires; the
    // expected traces show the entry being popped, or "null" for an entry whose screen was
    // destroyed.
    void on_screen_removed() override { log_.push_back("sys.removed(" + name(top_screen()) + ")"); }
    void on_update() override { log_.push_back("sys.update"); }
    void on_screen_withdrawn(Screen* s) override { log_.push_back("sys.withdrawn(" + name(s) + ")"); }

private:
    Log& log_;
};

class TraceScreen : public Screen {
public:
    TraceScreen(ScreenSystem& system, std::string name, Log& log) : Screen(system), name_(std::move(name)), log_(log) {}
    // Logging destruction shows in the traces where a kill falls relative to the system's hooks.
    ~TraceScreen() override { log_.push_back(name_ + ".destroyed"); }
    const std::string& name() const { return name_; }
    // Scripts run inside a hook: "shown" -> "push B".
    std::map<std::string, std::function<void()>> actions;

    void on_activated() override { hook("activated"); }
    void on_deactivated() override { hook("deactivated"); }
    void on_request_noticed() override { hook("noticed"); }
    void on_shown() override { hook("shown"); }
    void on_hidden() override { hook("hidden"); }
    void on_request_queued() override { hook("queued"); }
    void update() override { hook("update"); }
    int quiet_steps() const override { return quiet; }
    // Returned by quiet_steps(); tests lower it to say how many coming updates this screen allows
    // to be skipped.
    int quiet = quiet_forever;

private:
    // Logs "name.what", then runs at most one action per hook name. The action is copied out and
    // erased before it runs, so a hook re-entered by its own command does not repeat it. The copy
    // also keeps the callable alive when the command destroys this screen, as "kill B" inside
    // B.shown does; nothing touches members after action() returns.
    void hook(const std::string& what) {
        log_.push_back(name_ + "." + what);
        auto it = actions.find(what);
        if (it != actions.end()) {
            auto action = it->second;
            actions.erase(it);  // once
            action();
        }
    }
    std::string name_;
    Log& log_;
};

// Screens A, B and C on one system, driven by a small script:
// "push A", "modal B", "pop", "update", "kill B" (destroy the screen),
// "on A.shown <command>" (run the command once inside that hook).
struct Stage {
    // Declared first so it outlives the system and the screens, whose destructors still write to
    // it.
    Log log;
    std::unique_ptr<TraceSystem> system = std::make_unique<TraceSystem>(log);
    // By address, so a screen being destroyed still has its name.
    std::map<const Screen*, std::string> names;
    // Declared after system and names, so screens are destroyed first: their destructors can still
    // reach the system, and the system's hooks can still look up their names.
    std::map<std::string, std::unique_ptr<TraceScreen>> screens;

    Stage() {
        for (const char* n : {"A", "B", "C"}) {
            screens[n] = std::make_unique<TraceScreen>(*system, n, log);
            names[screens[n].get()] = n;
        }
        // A non-null screen missing from names makes at() throw; null, which the system reports
        // for destroyed entries, prints as "null".
        system->name = [this](const Screen* s) { return s ? names.at(s) : std::string("null"); };
    }

    // After "kill", the stored pointer is null and so is the result.
    Screen* at(const std::string& n) { return screens.at(n).get(); }

    // Reads a verb and one argument; unknown verbs fail the current test instead of throwing.
    void command(const std::string& text) {
        std::istringstream in(text);
        std::string verb, arg;
        in >> verb >> arg;
        if (verb == "push") system->push_screen(at(arg));
        else if (verb == "modal") system->push_modal_screen(at(arg));
        else if (verb == "pop") system->pop_screen();
        else if (verb == "update") system->update();
        else if (verb == "kill") screens.at(arg).reset();
        else if (verb == "on") {
            std::string rest;
            std::getline(in >> std::ws, rest);
            // Example: "on A.shown push B" gives arg "A.shown" and rest "push B"; splitting at the
            // dot stores, under A's "shown" hook, a closure that runs command("push B") the first
            // time A.shown fires.
            const auto dot = arg.find('.');
            screens.at(arg.substr(0, dot))->actions[arg.substr(dot + 1)] = [this, rest] { command(rest); };
        } else FAIL() << "bad command " << text;
    }

    void run(const std::string& script) {
        std::istringstream in(script);
        std::string one;
        // Splits on semicolons and strips leading spaces, skipping blank pieces such as the whole
        // of an empty setup. "push A; pop" runs "push A", then "pop".
        while (std::getline(in, one, ';')) {
            const auto b = one.find_first_not_of(' ');
            if (b != std::string::npos) command(one.substr(b));
        }
    }

    // Joins names bottom first with single spaces, for example "null B" once A below B has been
    // destroyed.
    std::string stack() const {
        std::string s;
        for (Screen* e : system->stack()) s += (s.empty() ? "" : " ") + system->name(e);
        return s;
    }
};

struct Case {
    const char* name;
    const char* setup;   // its trace is not checked
    const char* script;
    // Expected log of the script alone, in call order.
    Log trace;
    const char* stack;   // bottom first
};

// Read each trace as requests queued until an update carries them out in order. In the first case,
// push A and pop both wait; update adds, shows and activates A, then deactivates, hides and
// removes it, and only then logs sys.update.
const Case kCases[] = {
    {"push and pop in one step", "", "push A; pop; update",
     {"sys.push(A)", "sys.pop", "sys.added(A)", "A.shown", "A.activated", "A.deactivated", "A.hidden",
      "sys.removed(A)", "sys.update"},
     ""},
    {"re-push of the top", "push A; update", "push A; update",
     {"sys.push(A)", "A.noticed", "A.queued", "A.deactivated", "A.hidden", "sys.withdrawn(A)", "sys.added(A)",
      "A.shown", "A.activated", "sys.update", "A.update"},
     "A"},
    {"re-push from lower down", "push A; push B; update", "push A; update",
     {"sys.push(A)", "B.noticed", "B.queued", "B.deactivated", "B.hidden", "sys.withdrawn(A)", "sys.added(A)",
      "A.shown", "A.activated", "sys.update", "A.update"},
     "B A"},
    {"a modal push keeps the lower screen active and updated", "push A; update", "modal B; update; update",
     {"sys.modal(B)", "A.noticed", "A.queued", "A.hidden", "sys.modal_added(B)", "B.shown", "B.activated",
      "sys.update", "A.update", "B.update", "sys.update", "A.update", "B.update"},
     "A B"},
    {"a modal top hears of requests but never notices them", "push A; modal B; update", "pop; push C; update",
     {"sys.pop", "B.queued", "sys.push(C)", "B.queued", "B.deactivated", "B.hidden", "sys.removed(B)", "A.shown",
      "A.deactivated", "A.hidden", "sys.added(C)", "C.shown", "C.activated", "sys.update", "C.update"},
     "A C"},
    {"destroying the active top queues one pop", "push A; push B; update", "kill B; update; update",
     {"B.destroyed", "sys.pop", "sys.withdrawn(B)", "sys.removed(null)", "A.shown", "A.activated", "sys.update",
      "A.update", "sys.update", "A.update"},
     "A"},
    {"destroying the active top with a pop queued queues none", "push A; push B; update",
     "pop; kill B; update; update",
     {"sys.pop", "B.noticed", "B.queued", "B.destroyed", "sys.withdrawn(B)", "sys.removed(null)", "A.shown",
      "A.activated", "sys.update", "A.update", "sys.update", "A.update"},
     "A"},
    {"destroying a covered screen queues nothing", "push A; push B; update", "kill A; update",
     {"A.destroyed", "sys.withdrawn(A)", "sys.update", "B.update"}, "null B"},
    {"a pop drops the null entries below", "push A; push B; push C; update; kill B", "pop; update",
     {"sys.pop", "C.noticed", "C.queued", "C.deactivated", "C.hidden", "sys.removed(C)", "sys.removed(null)",
      "A.shown", "A.activated", "sys.update", "A.update"},
     "A"},
    {"a pop of the last screen over null entries empties the stack", "push A; push B; update; kill A", "pop; update",
     {"sys.pop", "B.noticed", "B.queued", "B.deactivated", "B.hidden", "sys.removed(B)", "sys.removed(null)",
      "sys.update"},
     ""},
    {"requests made inside hooks wait for the next update", "", "on A.shown push B; push A; update; update",
     {"sys.push(A)", "sys.added(A)", "A.shown", "sys.push(B)", "A.noticed", "A.queued", "A.activated",
      "sys.update", "A.update", "A.deactivated", "A.hidden", "sys.added(B)", "B.shown", "B.activated",
      "sys.update", "B.update"},
     "A B"},
    {"an update with nothing queued only updates", "", "update", {"sys.update"}, ""},
    {"popping an empty stack does nothing", "", "pop; update", {"sys.pop", "sys.update"}, ""},
    {"a screen destroyed while its push waits is never pushed", "push A; update", "push B; kill B; update",
     {"sys.push(B)", "A.noticed", "A.queued", "B.destroyed", "sys.update", "A.update"}, "A"},
    {"a screen destroyed by a hook while its push is carried out", "",
     "on A.activated kill B; push A; push B; update",
     {"sys.push(A)", "sys.push(B)", "sys.added(A)", "A.shown", "A.activated", "B.destroyed", "sys.update",
      "A.update"},
     "A"},
    {"a screen that destroys itself in on_shown is not activated", "push A; update", "on B.shown kill B; push B; update",
     {"sys.push(B)", "A.noticed", "A.queued", "A.deactivated", "A.hidden", "sys.added(B)", "B.shown",
      "B.destroyed", "sys.withdrawn(B)", "sys.update"},
     "A null"},
};

class ScreenStackTrace : public ::testing::TestWithParam<Case> {};

TEST_P(ScreenStackTrace, HookCalls) {
    const Case& c = GetParam();
    Stage stage;
    stage.run(c.setup);
    // Setup hooks are dropped so that only the script's calls are compared.
    stage.log.clear();
    stage.run(c.script);
    EXPECT_EQ(stage.log, c.trace);
    EXPECT_EQ(stage.stack(), c.stack);
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_':
// "push and pop in one step" becomes "push_and_pop_in_one_step". The cast keeps isalnum defined
// for bytes above 127.
INSTANTIATE_TEST_SUITE_P(Table, ScreenStackTrace, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

// A queued screen counts as requested but not yet contained until an update carries out its
// request. Destroying B drops its request while A's remains, so the queue is not empty until the
// update.
TEST(ScreenStack, RequestedNamesQueuedScreensUntilCarriedOutOrDestroyed) {
    Stage stage;
    Screen* a = stage.at("A");
    Screen* b = stage.at("B");
    stage.run("push A; modal B");
    EXPECT_TRUE(stage.system->requested(a));
    EXPECT_TRUE(stage.system->requested(b));
    EXPECT_FALSE(stage.system->contains(a));
    stage.run("kill B");
    EXPECT_FALSE(stage.system->requested(b));
    EXPECT_FALSE(stage.system->requests_empty());
    stage.run("update");
    EXPECT_FALSE(stage.system->requested(a));
    EXPECT_TRUE(stage.system->contains(a));
    EXPECT_TRUE(stage.system->requests_empty());
    EXPECT_EQ(stage.system->top_screen(), a);
}

// C stays active under the modal A; after a pop and a plain push of A, A is no longer modal and C,
// now covered, is inactive.
TEST(ScreenStack, ModalFlagFollowsTheLastPush) {
    Stage stage;
    Screen* a = stage.at("A");
    stage.run("push C; modal A; update");
    EXPECT_TRUE(a->is_modal());
    EXPECT_TRUE(stage.at("C")->is_active());
    stage.run("pop; push A; update");
    EXPECT_FALSE(a->is_modal());
    EXPECT_FALSE(stage.at("C")->is_active());
}

// Screens may outlive their system: destroying the system detaches them, leaving system() null,
// and the later destruction of b must not touch the destroyed system.
TEST(ScreenStack, SystemDestroyedBeforeItsScreens) {
    Log log;
    auto system = std::make_unique<TraceSystem>(log);
    system->name = [](const Screen*) { return std::string("s"); };
    TraceScreen a(*system, "A", log);
    auto b = std::make_unique<TraceScreen>(*system, "B", log);
    system->push_screen(&a);
    system->push_screen(b.get());
    system->update();
    system.reset();
    EXPECT_EQ(a.system(), nullptr);
    b.reset();  // no use of the destroyed system (sanitizers)
}

// A hook that throws in the middle of an update leaves the system working:
// the next update runs, and the requests not yet carried out still are.
TEST(ScreenStack, AThrowingHookLeavesTheRestQueued) {
    Log log;
    TraceSystem system(log);
    system.name = [](const Screen*) { return std::string("s"); };
    TraceScreen a(system, "A", log), b(system, "B", log);
    // A's shown hook throws during the first update. A is still contained afterwards, while B's
    // modal push stays queued and is carried out by the next update.
    a.actions["shown"] = [] { throw std::runtime_error("hook broke"); };
    system.push_screen(&a);
    system.push_modal_screen(&b);
    EXPECT_THROW(system.update(), std::runtime_error);
    EXPECT_FALSE(system.requests_empty());
    EXPECT_TRUE(system.requested(&b));
    system.update();
    EXPECT_EQ(system.top_screen(), &b);
    EXPECT_TRUE(system.contains(&a));
    EXPECT_TRUE(system.requests_empty());
}

// The screen starts inactive, since the first deactivate logs nothing. The repeated
// set_active(true) and the set_active(false) after a deactivate log nothing either, leaving two
// entries.
TEST(ScreenStack, ActivationHooksOnlyOnChange) {
    Log log;
    TraceSystem system(log);
    TraceScreen a(system, "A", log);
    a.deactivate();
    a.set_active(true);
    a.set_active(true);
    a.deactivate();
    a.set_active(false);
    EXPECT_EQ(log, (Log{"A.activated", "A.deactivated"}));
}

// Nothing is due while no request waits and the active screens say so;
// otherwise the fewest coming updates any of them leaves alone.
TEST(ScreenStack, QuietStepsAreTheFewestAnActiveScreenAllows) {
    Stage st;
    EXPECT_EQ(st.system->quiet_steps(), Screen::quiet_forever);
    st.run("push A; modal B");
    // Waiting requests make anything other than 0 wrong.
    EXPECT_EQ(st.system->quiet_steps(), 0) << "requests wait";
    st.run("update");
    st.screens.at("A")->quiet = 7;
    st.screens.at("B")->quiet = 3;
    // Both screens are active, so the smaller of 7 and 3 is the result.
    EXPECT_EQ(st.system->quiet_steps(), 3);
    st.screens.at("B")->quiet = Screen::quiet_forever;
    EXPECT_EQ(st.system->quiet_steps(), 7);
    st.run("pop");
    EXPECT_EQ(st.system->quiet_steps(), 0);
    st.run("update");
    st.screens.at("B")->quiet = 0;
    // B was popped, so its 0 no longer counts and A's 7 is left.
    EXPECT_EQ(st.system->quiet_steps(), 7) << "a screen off the stack counts no more";
}

// A screen whose update changed the picture is not quiet at the next
// update, whatever it says; nor are the hooks after an update in which
// they changed it.
TEST(ScreenStack, AnUpdateThatChangedThePictureIsNotQuietAtTheNext) {
    // Counts picture changes in marks; a bool added to it adds 0 or 1, so each update either
    // changes the picture or leaves it unchanged.
    struct Marking : ScreenSystem {
        std::uint64_t marks = 0;
        bool hooks_mark = false;
        std::uint64_t picture_marks() const override { return marks; }
        void on_update() override { marks += hooks_mark; }
    };
    struct Spinner : Screen {
        explicit Spinner(Marking& system) : Screen(system), system(system) {}
        void update() override { system.marks += spinning; }
        Marking& system;
        bool spinning = true;
    };
    Marking system;
    Spinner spinner(system);
    system.push_screen(&spinner);
    system.update();
    // The first update pushed the spinner and its update raised marks, so the next update is due.
    EXPECT_EQ(system.quiet_steps(), 0);
    system.update();
    EXPECT_EQ(system.quiet_steps(), 0) << "still spinning";
    spinner.spinning = false;
    system.update();
    // Marks did not change during the last update, so nothing forces the next one; the test
    // expects quiet_forever.
    EXPECT_EQ(system.quiet_steps(), Screen::quiet_forever);
    system.hooks_mark = true;
    system.update();
    // Here the system's own on_update changed the picture, which again makes the next update due.
    EXPECT_EQ(system.quiet_steps(), 0);
    system.hooks_mark = false;
    system.update();
    EXPECT_EQ(system.quiet_steps(), Screen::quiet_forever);
}

}  // namespace
