#pragma once
// The screen a sub-level is played on. It owns the play field, starts the
// sub-level on its first update, keeps the game paused while anything
// covers it or the window has lost the focus, and runs the dialogs of play:
// the break menu, the pause, the options, the end of a won sub-level and
// the failed mission. The break menu, the pause and a lost focus are safe
// points: the autosave is written there.
#include <memory>

#include "gui/session/BasicScreen.h"

namespace orvek::trelm::gui {

class GameDesktop;
class Interface;

class GameScreen : public BasicScreen {
public:
    explicit GameScreen(ScreenSystem& system);
    // Writes the autosave while a sub-level runs; a failure is logged.
    ~GameScreen() override;

    void update() override;
    // Still while the game stands still, as drawn, with nothing to tell.
    int quiet_steps() const override;
    // A safe point now, its failure told at once (the window is closing).
    void safe_point_now();
    // The run is ending (the window closed, the program's end): the
    // autosave rule now, its failure told when tell is set, the players
    // left to the end's own save that follows; then the game halts
    // (GameDesktop::halt): it steps no more, so nothing writes it again,
    // and a closing sweep in play is left, so that the statistics and
    // players the end saves are what its win recorded.
    void save_and_halt(bool tell);

    GameDesktop& desktop() const;
    Interface& hud() const;
    bool started() const;

    struct Impl_;

private:
    std::unique_ptr<Impl_> impl_;
};

}  // namespace orvek::trelm::gui
