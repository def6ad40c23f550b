#include "gui/session/SessionController.h"

#include "core/Profiles.h"
#include "core/Session.h"
#include "gui/session/SaveFailures.h"
#include "gui/session/ScreenSystem.h"

namespace orvek::trelm::gui {

SessionControllerBase::SessionControllerBase(ScreenSystem& system, orvek::trelm::core::Profiles& profiles)
    : system_(system), profiles_(profiles) {}

SessionControllerBase::~SessionControllerBase() { delete_screens(); }

void SessionControllerBase::log_in(const std::shared_ptr<orvek::trelm::core::Profile>& profile) {
    orvek::trelm::core::Session& s = session();
    const std::string last = s.last_logged_profile();
    save_or_report(&system_, SavedData::players, profiles_.path(), [&] { s.set_profile(profile); });
    if (s.last_logged_profile() != last) save_configuration(&system_);
}

void SessionControllerBase::delete_screens() {
    for (int s = slot_count - 1; s >= 0; --s) slots_[static_cast<std::size_t>(s)].reset();
    retired_.clear();
}

void SessionControllerBase::fill_slot(Slot s, std::unique_ptr<orvek::screens::Screen> screen) {
    std::unique_ptr<orvek::screens::Screen> old = std::move(slots_[s]);
    slots_[s] = std::move(screen);
    retire(std::move(old));
}

void SessionControllerBase::retire(std::unique_ptr<orvek::screens::Screen> screen) {
    if (screen) retired_.push_back(std::move(screen));
}

void SessionControllerBase::collect_retired() {
    // Deleting one screen may retire none other, but keep it simple: take
    // the survivors out first, then let the rest go.
    std::vector<std::unique_ptr<orvek::screens::Screen>> keep, drop;
    for (auto& s : retired_) {
        if (system_.contains(s.get()) || system_.requested(s.get()))
            keep.push_back(std::move(s));
        else
            drop.push_back(std::move(s));
    }
    retired_ = std::move(keep);
    drop.clear();
}

int SessionControllerBase::quiet_steps() const {
    for (const auto& s : retired_)
        if (!system_.contains(s.get()) && !system_.requested(s.get())) return 0;
    return orvek::screens::Screen::quiet_forever;
}

// Deleted at once, not retired: the game screen's destructor writes the
// autosave through the session, which the controller deletes first.
void SessionControllerBase::destroy_game_screen() { slots_[game_slot].reset(); }

}  // namespace orvek::trelm::gui
