#pragma once
// The campaign record of the session's logged-in player, which the game's
// building, saving and desktop all start from.
namespace orvek::trelm::core {
class CampaignPlayer;
class Session;
}  // namespace orvek::trelm::core

namespace orvek::trelm::gui {

// Throws when nobody is logged in.
core::CampaignPlayer& campaign_player(core::Session& session);

}  // namespace orvek::trelm::gui
