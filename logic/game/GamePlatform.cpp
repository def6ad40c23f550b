// The platform's side of the ball supply: which waiting ball it loads next
// and how it takes it out of its chain.
#include <limits>

#include "logic/game/Ball.h"
#include "logic/game/Game.h"
#include "logic/game/Platform.h"
#include "logic/game/Sequence.h"
#include "orvek/Profiler.h"

namespace orvek::trelm::logic {

// Picks the live chain ball nearest the platform, but only on the contour or either branch. It
// compares squared distances, which rank the same as distances without a square root. A tie keeps
// the first ball found; with no platform or no such ball the result is null.
Ball* Game::next_ball_for_platform() const {
    ProfileScope scope("Game::next_ball_for_platform()");
    if (!platform_) return nullptr;
    const Vector2 at = platform_->position();
    Ball* best = nullptr;
    float best_d = std::numeric_limits<float>::infinity();
    for (const auto& s : sequences_) {
        if (!live(*s) || !s->way()) continue;
        const Way* w = s->way();
        if (w != contour_.get() && w != first_branch_.get() && w != second_branch_.get()) continue;
        for (const auto& b : s->balls()) {
            const Vector2 d = b->position() - at;
            const float d2 = d.dot(d);
            if (d2 < best_d) {
                best_d = d2;
                best = b.get();
            }
        }
    }
    return best;
}

// If slot holds a ball, that ball goes into the chain in place of the picked one; otherwise the
// picked ball is just taken out. Either way slot keeps what the chain hands back. Nothing changes
// when no ball is found.
void Game::exchange_platform_ball(std::shared_ptr<Ball>& slot) {
    Ball* b = next_ball_for_platform();
    if (!b || !b->sequence()) return;
    Sequence* s = b->sequence();
    if (slot)
        slot = s->replace_ball(*b, slot);
    else
        slot = s->remove_ball(*b);
}

}  // namespace orvek::trelm::logic
