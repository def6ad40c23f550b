/*
 * Finds the campaign record of the session's logged-in player through its profile, and throws a
 * runtime error when there is no profile or the profile carries no such record.
 */
#include "gui/session/LoggedInPlayer.h"

#include <memory>
#include <stdexcept>

#include "core/CampaignPlayer.h"
#include "core/Session.h"

namespace orvek::trelm::gui {

core::CampaignPlayer& campaign_player(core::Session& session) {
    auto profile = session.profile();
    std::shared_ptr<core::CampaignPlayer> player = profile ? profile->property<core::CampaignPlayer>() : nullptr;
    if (!player) throw std::runtime_error("No player with campaign progress is logged in.");
    return *player;
}

}  // namespace orvek::trelm::gui
