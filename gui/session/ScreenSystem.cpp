/*
 * Runs the game's session controller on top of the adapter's screen system and holds the notices
 * of failed saves. The full constructor gets the host's controller, but that controller's start
 * waits for the first on_update. At the start of each step, on_update_begins gathers failed saves
 * from the log, puts untold lines into one SaveFailedScreen (joining one still open), and then
 * runs a waiting question once no notice is being told. quiet_hooks returns 0 while any of this is
 * pending, so the system keeps stepping.
 */
#include "gui/session/ScreenSystem.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "gui/session/Dialogs.h"
#include "gui/session/SaveFailures.h"
#include "gui/session/SessionController.h"
#include "orvek/File.h"
#include "orvek/io/SafeWrite.h"

namespace orvek::trelm::gui {

// No host or profiles: get_controller returns null and nothing starts.
ScreenSystem::ScreenSystem(Vant::WidgetManager* widget_manager, Vant::ResourceManager* resources)
    : orvek::ostrel::ScreenSystem(widget_manager, resources) {}

ScreenSystem::ScreenSystem(Vant::WidgetManager* widget_manager, Vant::ResourceManager* resources,
                           orvek::trelm::core::Profiles& profiles, ScreenSystemHost* host)
    : orvek::ostrel::ScreenSystem(widget_manager, resources), host_(host), profiles_(&profiles) {
    // A null controller leaves start_pending_ false, so on_update does nothing.
    switch_controller(get_controller());
}

ScreenSystem::~ScreenSystem() {
    // The game screen goes while its controller is still alive; the raw pointer is cleared before
    // the shared references drop.
    if (controller_) controller_->destroy_game_screen();
    controller_ = nullptr;
    current_.reset();
    registry_.clear();
}

std::shared_ptr<SessionControllerBase> ScreenSystem::get_controller() {
    const std::string name = "single";
    auto it = registry_.find(name);
    if (it != registry_.end()) return it->second;
    if (!profiles_ || !host_) return nullptr;
    auto controller = host_->make_session_controller(*this, *profiles_);
    // Whatever the host made is stored, even null, and returned on every later call.
    registry_[name] = controller;
    return controller;
}

void ScreenSystem::switch_controller(const std::shared_ptr<SessionControllerBase>& controller) {
    current_ = controller;
    controller_ = controller.get();
    start_pending_ = controller_ != nullptr;
}

void ScreenSystem::on_update() {
    if (!controller_) return;
    // Screens replaced since the last step go once nothing names them.
    controller_->collect_retired();
    if (start_pending_) {
        start_pending_ = false;
        started_ = true;
        controller_->start();
    }
    controller_->update();
}

int ScreenSystem::quiet_hooks() const {
    if (!controller_) return orvek::screens::Screen::quiet_forever;
    // 0 forces a step: a start pending, lines to push, a waiting question that could run now, or
    // logged failures that would be told now.
    if (start_pending_ || !untold_failures_.empty() || (waiting_question_ && !telling_save_failures())) return 0;
    if (failed_saves_told_now() && orvek::io::SaveFailureLog::current() &&
        !orvek::io::SaveFailureLog::current()->empty())
        return 0;
    return controller_->quiet_steps();
}

bool ScreenSystem::failed_saves_told_now() const {
    if (!controller_) return false;
    // Not over the opening, nor before the damaged files are told, which
    // say why a file is not saved.
    const orvek::screens::Screen* menu = controller_->slot(SessionControllerBase::main_menu_slot);
    if (!menu || !contains(menu)) return false;
    // While kept copies are still untold, failed saves wait, whatever the top screen.
    if (const orvek::io::KeptCopyLog* kept = orvek::io::KeptCopyLog::current(); kept && !kept->empty()) return false;
    // In play the game tells its own failures when it next stands still,
    // never under the player's aim; the others wait with them.
    const orvek::screens::Screen* top = top_screen();
    return top != controller_->slot(SessionControllerBase::game_slot) &&
           top != controller_->slot(SessionControllerBase::damaged_files_slot);
}

void ScreenSystem::tell_save_failure(const std::string& file, const std::string& text) {
    // Marked unsaved even when quitting anyway or already told; only has_unsaved_files and
    // save_succeeded read this set.
    unsaved_files_.insert(orvek::resolve_path(file));
    if (quit_anyway_) return;
    // Paths are resolved, so two spellings of one file are told once; the file counts as told even
    // if its text is then found already queued.
    if (!told_failures_.insert(orvek::resolve_path(file)).second) return;
    // Said already in a dialog not yet answered, or about to be.
    if (std::find(untold_failures_.begin(), untold_failures_.end(), text) != untold_failures_.end()) return;
    if (const SaveFailedScreen* open = open_save_failed_screen()) {
        std::istringstream lines(open->text());
        // A line already in the open dialog is not added twice.
        for (std::string line; std::getline(lines, line);)
            if (line == text) return;
    }
    untold_failures_.push_back(text);
}

void ScreenSystem::note_quit_anyway() {
    quit_anyway_ = true;
    // Pending lines are dropped; unsaved_files_ keeps them, so the quit check still sees them.
    untold_failures_.clear();
}

SaveFailedScreen* ScreenSystem::open_save_failed_screen() const {
    if (!controller_) return nullptr;
    auto* open = dynamic_cast<SaveFailedScreen*>(controller_->slot(SessionControllerBase::save_failed_slot));
    // A dialog already answered, or neither on the stack nor asked for, is not open, so new lines
    // start a fresh dialog.
    return open && !open->decided() && (contains(open) || requested(open)) ? open : nullptr;
}

void ScreenSystem::save_succeeded(const std::string& file) {
    unsaved_files_.erase(orvek::resolve_path(file));
    forget_told_failure(file);
}

void ScreenSystem::forget_told_failure(const std::string& file) { told_failures_.erase(orvek::resolve_path(file)); }

bool ScreenSystem::telling_save_failures() const {
    return !untold_failures_.empty() || open_save_failed_screen() != nullptr;
}

void ScreenSystem::ask_after_save_notices(std::function<void()> ask) {
    waiting_question_ = std::move(ask);
    // exchange empties the slot before the call, so ask may set a new question; a second call
    // before the first runs replaces it.
    if (!telling_save_failures()) std::exchange(waiting_question_, nullptr)();
}

void ScreenSystem::on_update_begins() {
    if (failed_saves_told_now()) tell_failed_saves(*this);
    if (!untold_failures_.empty() && controller_) {
        SaveFailedScreen* open = open_save_failed_screen();
        const bool waiting = open != nullptr;
        // Lines join the open dialog, which is then not pushed again; otherwise the controller's
        // dialog is filled and pushed.
        SaveFailedScreen* dialog = waiting ? open : controller_->save_failed_screen();
        for (const std::string& line : untold_failures_) dialog->add_line(line);
        untold_failures_.clear();
        if (!waiting) push_modal_screen(dialog);
    }
    // Once pushed, the dialog counts as open, so a question set earlier waits until the dialog is
    // answered.
    if (waiting_question_ && !telling_save_failures()) std::exchange(waiting_question_, nullptr)();
}

orvek::ostrel::Point ScreenSystem::cursor_position() const {
    int x = 0, y = 0;
    // (0, 0) when there is no host or the host does not know where the pointer is.
    if (host_ && host_->pointer_position(&x, &y)) return {x, y};
    return {0, 0};
}

// 33 ms per step when there is no host.
std::uint64_t ScreenSystem::update_interval() const { return host_ ? host_->update_interval() : 33; }

}  // namespace orvek::trelm::gui
