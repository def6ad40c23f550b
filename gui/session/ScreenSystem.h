#pragma once
// The last of three ScreenSystem classes (ostrel/screens/ScreenSystem.h
// names them all), and the one the game's code means.
// The game's screen system: the adapter's, plus the session controller that
// owns the game's screens and the session, the focus flag, and whether the
// first controller has started (which the quit check reads).
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ostrel/ScreenSystem.h"

namespace orvek::trelm::core {
class Profiles;
}

namespace orvek::trelm::gui {

class ScreenSystem;
class SaveFailedScreen;
class SessionControllerBase;
enum class SavedData;

// What the game's screen system needs of the program around it: the
// pointer, the step length, an error box, and the session controller to
// start with. The game application implements it.
class ScreenSystemHost {
public:
    // False when the pointer's place is unknown.
    virtual bool pointer_position(int* x, int* y) const = 0;
    // Milliseconds per fixed step.
    virtual std::uint64_t update_interval() const = 0;
    virtual void show_error(const std::string& text) = 0;
    // Writes the session's statistics file now; a failure is reported
    // (gui/session/SaveFailures.h). False when it was not written.
    virtual bool save_statistics() = 0;
    // Which of the player's files file is (what it keeps, and its name as
    // the game names it); false for any other file.
    virtual bool saved_data_of(const std::string& file, SavedData& what, std::string& named) const = 0;
    virtual std::shared_ptr<SessionControllerBase> make_session_controller(ScreenSystem& system,
                                                                           orvek::trelm::core::Profiles& profiles) = 0;

protected:
    ~ScreenSystemHost() = default;
};

class ScreenSystem : public orvek::ostrel::ScreenSystem {
public:
    // Without a controller: for screens tried on their own.
    ScreenSystem(Vant::WidgetManager* widget_manager, Vant::ResourceManager* resources);
    // Makes the host's session controller, whose start waits for the first
    // step. None is owned; host may be null (then there is no controller).
    ScreenSystem(Vant::WidgetManager* widget_manager, Vant::ResourceManager* resources,
                 orvek::trelm::core::Profiles& profiles, ScreenSystemHost* host);
    // The current controller's game screen first, then the controllers,
    // then the stack.
    ~ScreenSystem() override;

    // The current session controller; null while there is none.
    SessionControllerBase* controller() const { return controller_; }
    // The host's session controller, made on first use.
    std::shared_ptr<SessionControllerBase> get_controller();
    // Makes it current; it starts at the next step.
    void switch_controller(const std::shared_ptr<SessionControllerBase>& controller);

    bool has_started() const { return started_; }
    bool is_active() const { return !inactive_; }
    void set_inactive() {
        inactive_ = true;
        release_keys();
    }
    void set_active() { inactive_ = false; }

    // The pointer in the game's coordinates; (0, 0) when unknown.
    orvek::ostrel::Point cursor_position() const;
    // Milliseconds per fixed step; 33 without an application.
    std::uint64_t update_interval() const;
    ScreenSystemHost* host() const { return host_; }

    // Tells the player in the game's message dialog that a file could not
    // be saved, once for each file until it is written again. The dialog
    // goes up at the start of the next step, after what this step asked of
    // the stack; later failures join a dialog not yet answered.
    void tell_save_failure(const std::string& file, const std::string& text);
    // The file was written: its next failure is told again.
    void save_succeeded(const std::string& file);
    // Failures told before are told again: all (the saves at the end of a
    // run), or the file's (a save the player asks for by leaving).
    void forget_told_failures() { told_failures_.clear(); }
    void forget_told_failure(const std::string& file);
    // A failure waits to be told, or its dialog is still open.
    bool telling_save_failures() const;
    // The last save of some file failed, and none of it went through
    // since: leaving now may lose what it holds.
    bool has_unsaved_files() const { return !unsaved_files_.empty(); }
    // Those files, resolved.
    const std::set<std::string>& unsaved_files() const { return unsaved_files_; }
    // Runs ask (which puts a question up) once no failed save is being
    // told: at once when none is, else at the start of the step after the
    // notice is answered. A question asked while a notice is up comes after
    // it, not over it, so its answer is the last word. One waits at a time.
    void ask_after_save_notices(std::function<void()> ask);
    bool question_waiting() const { return bool(waiting_question_); }
    // Warned of it, the player chose to quit anyway: a save that fails
    // from now on is logged only, and nothing waits to be told, so no
    // dialog holds the program's end.
    void note_quit_anyway();
    bool quitting_anyway() const { return quit_anyway_; }

    // The player chose to leave (the main menu's Exit): an empty stack then
    // ends the run as asked, not by surprise.
    void note_quit_chosen() { quit_chosen_ = true; }
    bool quit_chosen() const { return quit_chosen_; }

protected:
    void on_update_begins() override;
    // The failures' dialog while it waits for its answer; null otherwise.
    SaveFailedScreen* open_save_failed_screen() const;
    // Whether failed saves that nothing told yet are told now.
    bool failed_saves_told_now() const;
    void on_update() override;
    int quiet_hooks() const override;

private:
    ScreenSystemHost* host_ = nullptr;
    orvek::trelm::core::Profiles* profiles_ = nullptr;
    std::map<std::string, std::shared_ptr<SessionControllerBase>> registry_;
    std::shared_ptr<SessionControllerBase> current_;
    SessionControllerBase* controller_ = nullptr;
    bool start_pending_ = false;
    bool started_ = false;
    bool inactive_ = false;
    bool quit_chosen_ = false;
    bool quit_anyway_ = false;
    std::set<std::string> told_failures_;
    // Told or not: forgetting what was told does not save it.
    std::set<std::string> unsaved_files_;
    std::vector<std::string> untold_failures_;
    std::function<void()> waiting_question_;
};

}  // namespace orvek::trelm::gui
