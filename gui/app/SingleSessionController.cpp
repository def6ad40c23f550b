/*
 * Runs the start sequence of a one-player session. The constructor creates the session and hands
 * it to the base. start pushes the logo screen, whose callback pushes a loading screen. When
 * loading finishes, the logo is retired and the main menu pushed.
 */
#include "gui/app/SingleSessionController.h"

#include "core/Session.h"
#include "gui/screens/LoadingScreen.h"
#include "gui/screens/MainMenuScreen.h"
#include "gui/session/ScreenSystem.h"

namespace orvek::trelm::gui {

SingleSessionController::SingleSessionController(ScreenSystem& system, orvek::trelm::core::Profiles& profiles)
    : SessionControllerBase(system, profiles),
      session_(std::make_unique<orvek::trelm::core::SingleSession>(&profiles)) {
    set_session(session_.get());
}

SingleSessionController::~SingleSessionController() {
    session_.reset();
    set_session(nullptr);
    delete_screens();
    logo_.reset();
}

void SingleSessionController::start() {
    // The callbacks name the controller, which outlives every screen it makes.
    logo_ = make_logo_screen(screen_system(), [this] { load_screens(); });
    screen_system().push_screen(logo_.get());
}

void SingleSessionController::load_screens() {
    LoadingScreen* loading = loading_screen("menu/loading", 1);
    loading->set_on_finished([this] { on_loading_finished(); });
    screen_system().push_screen(loading);
}

void SingleSessionController::on_loading_finished() {
    // Moving logo_ out here is what makes logo_screen() answer null from now on.
    retire(std::move(logo_));
    screen_system().push_screen(main_menu_screen());
}

}  // namespace orvek::trelm::gui
