/*
 * Builds the trophy room from the logged-in player's medal counts and the session's best-results
 * table, along with its controller getter. The constructor makes one medal control per kind and
 * grade, then one per prize place, and reads every count at that point; on_shown only resets the
 * once-per-showing flag. A debug config value shows every medal with fixed counts instead. OK and
 * Escape both pop through on_cancel, at most once per showing.
 */
#include "gui/screens/TrophyScreen.h"

#include <string>

#include "core/CampaignPlayer.h"
#include "core/LevelResult.h"
#include "core/Session.h"
#include "gui/render/TrophyRoomMedalControl.h"
#include "gui/session/ScreenSystem.h"
#include "gui/session/SessionController.h"
#include "orvek/config/ConfigValue.h"
#include "ostrel/gui/Buttons.h"

namespace orvek::trelm::gui {

namespace {

// When true, the counts ignore the player and use fixed values.
ostrel::ConfigValueReadOnly<bool> show_all_medals("debug/@show_all_medals", false);

const std::string kTrophy = "menu/trophy-room";

}  // namespace

TrophyScreen::TrophyScreen(ScreenSystem& system) : BasicScreen(system, kTrophy) {
    ok_ = std::make_unique<orvek::ostrel::ImageTextPushButton>(control(), kTrophy + "/ok");
    ok_->set_action([this] { on_cancel(); });
    SessionControllerBase* c = controller();
    if (!c) return;
    core::Session& session = c->session();
    const auto profile = session.profile();
    // With no profile, or a profile without campaign data, every graded count is 0.
    const auto player = profile ? profile->property<core::CampaignPlayer>() : nullptr;
    const bool all = show_all_medals.get();
    medals_.reserve(logic::medal_count * 3);
    // Kinds below medal_prize_place are the graded medals; the prize places are added after these
    // loops.
    for (int kind = 0; kind < logic::medal_prize_place; ++kind) {
        for (int grade = 0; grade < 3; ++grade) {
            const logic::MedalAward medal(kind, grade);
            std::uint32_t count = player ? player->medal_count(medal) : 0;
            if (all) {
                // With the debug value on, kinds from medal_game_complete upward get count 2 only
                // at grade 0 and 0 at other grades; earlier kinds get 2 at every grade.
                const bool once_only = kind >= logic::medal_game_complete;
                count = once_only && grade > 0 ? 0 : 2;
            }
            medals_.push_back(std::make_shared<TrophyRoomMedalControl>(control(), session, medal, count));
        }
    }
    // The places of the table Results shows.
    session.fill_default_best_results();
    const auto places = session.best_results(3);
    for (int place = 0; place < 3; ++place) {
        // The holder's name must match byte for byte.
        const bool held = profile && std::size_t(place) < places.size() && places[place].name() == profile->name();
        // A prize place gets count 1 when the player holds it or the debug value is on, and 0
        // otherwise.
        const std::uint32_t count = all || held ? 1 : 0;
        medals_.push_back(std::make_shared<TrophyRoomMedalControl>(
            control(), session, logic::MedalAward(logic::medal_prize_place, place), count));
    }
}

TrophyScreen::~TrophyScreen() {
    medals_.clear();
    ok_.reset();
}

void TrophyScreen::on_shown() {
    BasicScreen::on_shown();
    decided_ = false;
}

void TrophyScreen::on_cancel() {
    ScreenSystem* ss = screen_system();
    // Once-per-showing guard: a second Escape or click in the same step returns here without
    // popping.
    if (!ss || decided_) return;
    decided_ = true;
    ss->pop_screen();
}

TrophyScreen* SessionControllerBase::trophy_screen() { return make<TrophyScreen>(trophy_slot); }

}  // namespace orvek::trelm::gui
