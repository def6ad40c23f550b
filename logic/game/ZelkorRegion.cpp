/*
 * Moves one end of a creature along its chain's way each frame. While the followed ball is still
 * the chain's end for its side, follow keeps the region a fixed chord distance beyond it;
 * otherwise walk moves it at its own speed until it comes within the offset of the current end
 * ball and adopts that ball again. Both paths finish in place, which turns the region by at most
 * speed_rotation per unit moved. Each way link crossed is reported to the game as a teleportation
 * action.
 */
#include "logic/game/ZelkorRegion.h"

#include <cmath>

#include "logic/game/Ball.h"
#include "logic/game/Game.h"
#include "logic/game/Sequence.h"
#include "orvek/config/ConfigValue.h"
#include "orvek/io/SharedRefs.h"
#include "orvek/io/Stream.h"

namespace orvek::trelm::logic {

namespace {

ostrel::ConfigValueReadOnly<float> speed_rotation("zelkor/@speed_rotation", 0.04f);
ostrel::ConfigValueReadOnly<float> head_offset("zelkor/@head_offset", 3.0f);
ostrel::ConfigValueReadOnly<float> tail_offset("zelkor/@tail_offset", 3.0f);

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

}  // namespace

ZelkorRegion::ZelkorRegion() : Obj(Vector2(), -1) {}

ZelkorRegion::ZelkorRegion(std::uint32_t side, Sequence* chain) : Obj(Vector2(), -1), side_(side) {
    attach(chain);
}

ZelkorRegion::~ZelkorRegion() = default;

Ball* ZelkorRegion::end_ball() const {
    if (!chain_ || chain_->balls().empty()) return nullptr;
    // The head follows the last ball of the list, the tail the first.
    return side_ == head_side ? chain_->balls().back().get() : chain_->balls().front().get();
}

float ZelkorRegion::offset() const {
    // Distance kept from the end ball: the ball radius plus the configured offset for this side,
    // 3.0 by default.
    return ball_radius() + (side_ == head_side ? head_offset.get() : tail_offset.get());
}

void ZelkorRegion::attach(Sequence* chain) {
    chain_ = chain;
    if (!chain_ || chain_->balls().empty()) return;
    const auto& end = side_ == head_side ? chain_->balls().back() : chain_->balls().front();
    ball_ = end;
    index_ = end->segment();
    set_position(end->position());
    follow();
    // Takes the way's direction at once, with no limited turn.
    if (Way* w = chain_->way()) set_direction(w->direction(index_));
}

bool ZelkorRegion::is_attached() const {
    const auto b = ball_.lock();
    return b && b.get() == end_ball();
}

void ZelkorRegion::report_link(std::int32_t link) {
    if (Game* g = game())
        if (auto a = teleportation_action(link)) g->add_action(*a);
}

void ZelkorRegion::on_update(float dt) {
    Way* w = chain_ ? chain_->way() : nullptr;
    if (!w) return;
    const std::int32_t order = w->segment_order(index_);
    // Drawn one order above its segment, e.g. order 4 gives 5; -1 stays -1.
    set_draw_order(order == -1 ? -1 : order + 1);
    if (is_attached()) {
        follow();
        // Copies the chain's speed, so a region that comes loose carries on at the speed it had.
        speed_.speed = chain_->motion().speed;
    } else {
        // With no ball, place aims along the way until walk finds the end ball again.
        ball_.reset();
        walk(dt);
    }
}

void ZelkorRegion::follow() {
    const auto b = ball_.lock();
    Way* w = chain_ ? chain_->way() : nullptr;
    if (!b || !w) return;
    WayPosition p = b->way_position();
    float moved = 0.0f;
    std::int32_t link = -1;
    // Head measures forward from the ball, tail backward.
    w->advance_by_chord(b->position(), side_ == head_side ? offset() : -offset(), p, moved, link);
    report_link(link);
    // The turn is bounded by how far the region itself moved: measured from
    // the ball it would always be the follow distance, and a region at rest
    // would keep turning.
    place(p, std::fabs(w->distance(way_position(), p)));
}

void ZelkorRegion::walk(float dt) {
    Way* w = chain_->way();
    const float d = speed_.step(dt);
    WayPosition p = way_position();
    float moved = 0.0f;
    std::int32_t link = -1;
    w->advance(p, d, moved, link);
    report_link(link);
    if (Ball* e = end_ball()) {
        const float ahead = w->path_length(p) - w->path_length(e->way_position());
        // The gap is measured in the region's direction: a head at path length 50 with its end
        // ball at 47 and offset 5 has gap 3, so it follows that ball again.
        const float gap = side_ == head_side ? ahead : -ahead;
        if (gap < offset()) ball_ = side_ == head_side ? chain_->balls().back() : chain_->balls().front();
    }
    place(p, std::fabs(d));
}

void ZelkorRegion::place(const WayPosition& p, float moved) {
    Way* w = chain_->way();
    float target;
    if (const auto b = ball_.lock()) {
        const Vector2 v = side_ == head_side ? p.point - b->position() : b->position() - p.point;
        target = std::atan2(v.x, v.y);
    } else {
        target = w->direction(index_);
    }
    // The turn is capped by distance moved: 0.04 × 10 units allows 0.4 radians.
    const float largest = speed_rotation.get() * moved;
    float diff = target - direction();
    // Wraps the difference into [-pi, pi] so the region turns the short way: target 3.0 against
    // direction -3.0 gives 6.0, then -0.28.
    if (diff > kPi)
        diff -= kTwoPi;
    else if (diff < -kPi)
        diff += kTwoPi;
    if (std::fabs(diff) <= largest)
        set_direction(target);
    else
        set_direction(direction() + (diff > 0.0f ? largest : -largest));
    index_ = p.index;
    set_position(p.point);
}

void ZelkorRegion::on_added() {
    Game* g = game();
    if (!g || !chain_) return;
    const WaySettings* ws = g->way_settings(chain_->way());
    if (!ws) return;
    speed_.max_speed = ws->speed_zelkor_region.max_speed;
    // Acceleration has opposite signs for the two sides, positive for the tail and negative for
    // the head.
    speed_.acceleration = side_ == tail_side ? ws->speed_zelkor_region.acceleration
                                             : -ws->speed_zelkor_region.acceleration;
}

void ZelkorRegion::on_removal() {
    if (Game* g = game()) g->forget_creature(this);
}

void ZelkorRegion::save(io::OStream& out) const {
    out << std::uint8_t(0);
    Obj::save(out);
    std::shared_ptr<Sequence> owner;
    // The chain goes through the game's shared reference, so a load restores the pointer to the
    // same chain object; with no chain or game a null is written.
    if (chain_ && game()) owner = game()->sequence_ref(chain_);
    io::save_shared(out, owner);
    out << side_ << index_;
    io::save_shared(out, ball_.lock());
    speed_.save(out);
}

void ZelkorRegion::load(io::IStream& in) {
    std::uint8_t version = 0;
    in >> version;
    Obj::load(in);
    std::shared_ptr<Sequence> owner;
    io::load_shared(in, owner);
    chain_ = owner.get();
    in >> side_ >> index_;
    std::weak_ptr<Ball> b;
    // Only a weak reference is read, so the region never keeps its ball alive.
    io::load_weak(in, b);
    ball_ = b;
    speed_.load(in);
}

}  // namespace orvek::trelm::logic
