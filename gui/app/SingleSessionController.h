#pragma once
// The game's one session controller: the session of one player at a time,
// and the start sequence logos, loading, main menu.
#include <memory>

#include "gui/session/SessionController.h"

namespace orvek::trelm::gui {

class SingleSessionController : public SessionControllerBase {
public:
    SingleSessionController(ScreenSystem& system, orvek::trelm::core::Profiles& profiles);
    // The session first, then the screens.
    ~SingleSessionController() override;

    void start() override;

    // The logo screen of the start sequence; null once loading is done.
    orvek::screens::Screen* logo_screen() const { return logo_.get(); }

private:
    void load_screens();
    void on_loading_finished();

    std::unique_ptr<orvek::trelm::core::SingleSession> session_;
    std::unique_ptr<orvek::screens::Screen> logo_;
};

}  // namespace orvek::trelm::gui
