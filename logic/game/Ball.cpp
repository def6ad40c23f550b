/*
 * Implements the balls: colour matching, movement of a chain ball along its sequence's way with
 * heading correction and rolling spin, the stream form, the contact tests and the special bonus
 * balls. A chain ball moves through move_along, which lets the way advance a copy of its place and
 * hands the result to take_place; on_update then keeps turning the heading while the turning flag
 * is set. BallEmpty holds a chain place for a flying ball and drops that flying ball from the game
 * when the placeholder is destroyed. The special balls differ in their effect size and in how
 * intensify() changes it; the bomb consumes the balls around it when it explodes.
 */
#include "logic/game/Ball.h"

#include <cmath>
#include <limits>

#include "logic/game/FindBalls.h"
#include "logic/basis/FlyingBall.h"
#include "logic/game/Game.h"
#include "logic/game/Sequence.h"
#include "orvek/config/ConfigValue.h"
#include "orvek/io/SharedRefs.h"
#include "orvek/io/Stream.h"

namespace orvek::trelm::logic {

namespace {

// speed_turning is radians of heading per path unit moved (see take_place); speed_correction_dir
// is radians per unit of dt while the turning flag is set (see on_update).
ostrel::ConfigValueReadOnly<float> radius_value("ball/@radius", 12.5f);
ostrel::ConfigValueReadOnly<float> speed_turning("ball/@speed_turning", 0.04f);
ostrel::ConfigValueReadOnly<float> speed_correction_dir("ball/@speed_correction_dir", 0.1f);
ostrel::ConfigValueReadOnly<float> radius_explosion("special_balls/@radius_explosion", 100.0f);
ostrel::ConfigValueReadOnly<float> radius_explosion_intensive("special_balls/@radius_explosion_intensive",
                                                              200.0f);
ostrel::ConfigValueReadOnly<float> width_lightning("special_balls/@width_lightning", 50.0f);
ostrel::ConfigValueReadOnly<float> width_lightning_intensive("special_balls/@width_lightning_intensive",
                                                             100.0f);
ostrel::ConfigValueReadOnly<float> radius_aiming_hit("special_balls/@radius_aiming_hit", 100.0f);
ostrel::ConfigValueReadOnly<float> radius_aiming_hit_intensive("special_balls/@radius_aiming_hit_intensive",
                                                               200.0f);

// Float forms of pi, two pi and a quarter turn, used to wrap headings into [-pi, pi].
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kQuarterTurn = 1.5707964f;

}  // namespace

// Example: (0, 0) is false, (9, 0) is false, (9, 3) is true, (3, 3) is true and (3, 4) is false.
bool colors_match(std::int32_t a, std::int32_t b) {
    if (a == color_none || b == color_none) return false;
    return a == color_wild || b == color_wild || a == b;
}

float ball_radius() { return radius_value.get(); }

// ---------------------------------------------------------------- Ball

Ball::Ball() : Obj() {}

// For the special balls; the roll direction keeps its default of 0.
Ball::Ball(std::int32_t kind, std::int32_t color) : Obj(), kind_(kind), color_(color) {}

Ball::Ball(const Vector2& position, std::int32_t draw_order, BallKind kc)
    : Obj(position, draw_order), kind_(kc.kind), color_(kc.color), roll_direction_(1.0f) {}

Ball::Ball(const Vector2& position, std::int32_t draw_order, Sequence* sequence, BallKind kc)
    : Obj(position, draw_order), sequence_(sequence), kind_(kc.kind), color_(kc.color), roll_direction_(1.0f) {}

Ball::Ball(const Ball& other) = default;

Ball::~Ball() = default;

std::shared_ptr<Obj> Ball::clone() const { return std::make_shared<Ball>(*this); }

Way* Ball::way() const { return sequence_ ? sequence_->way() : nullptr; }

// Works on a copy of the ball's way position: the way advances it by d and reports any jump
// crossed in link, then take_place commits the place; the returned flag is the way's own.
bool Ball::move_along(float d) {
    Way* w = way();
    if (!w) return false;
    WayPosition p = way_position();
    float moved = 0.0f;
    std::int32_t link = -1;
    const bool whole = w->advance(p, d, moved, link);
    take_place(p, d, link);
    return whole;
}

// The teleport action for a crossed link is reported before the ball moves, and on_way_link runs
// last so the hook sees the new place.
void Ball::take_place(const WayPosition& p, float moved, std::int32_t link) {
    Game* g = game();
    if (link >= 0 && g) {
        if (auto a = teleportation_action(link)) g->add_action(*a);
    }
    if (sequence_) {
        segment_ = p.index;
        // segment_ is set first so the turn reads the new segment's direction; crossing a jump
        // gives an infinite step, which snaps the heading to the path at once.
        turn_toward_path(link >= 0 ? std::numeric_limits<float>::infinity() : std::fabs(moved) * speed_turning.get());
    }
    set_way_position(p);
    // Rolling spin: e.g. 25 units moved with radius 12.5 adds 2 radians, negated when rolling
    // backward.
    set_rotation(rotation() + roll_direction_ * moved / ball_radius());
    if (link >= 0) on_way_link();
}

// Without a way this counts as arrived. Example: heading 0 and target 3.0: diff 3.0 exceeds a
// quarter turn, so the roll direction flips, the target becomes about -0.14 and with step 0.04 the
// heading moves to -0.04, not yet arrived.
bool Ball::turn_toward_path(float step) {
    Way* w = way();
    if (!w) return true;
    float target = w->direction(segment_);
    // A ball rolling backward faces opposite to the way's direction.
    if (roll_direction_ < 0.0f) target += target <= 0.0f ? kPi : -kPi;
    float diff = target - direction();
    if (std::fabs(diff) > kPi) diff += diff <= 0.0f ? kTwoPi : -kTwoPi;
    if (std::fabs(diff) > kQuarterTurn) {
        roll_direction_ = -roll_direction_;
        target += target <= 0.0f ? kPi : -kPi;
        diff += diff <= 0.0f ? kPi : -kPi;
    }
    bool arrived;
    float heading;
    if (std::fabs(diff) <= step) {
        heading = target;
        arrived = true;
    } else {
        heading = direction() + (diff > 0.0f ? step : -step);
        arrived = false;
    }
    // Keeps the new heading within [-pi, pi].
    if (std::fabs(heading) > kPi) heading += heading > 0.0f ? -kTwoPi : kTwoPi;
    set_direction(heading);
    return arrived;
}

// Only chain balls: the draw order follows their segment, and the turning flag clears once the
// heading reaches the path.
void Ball::on_update(float dt) {
    if (!sequence_) return;
    if (Way* w = way()) set_draw_order(w->segment_order(segment_));
    if (turning_ && turn_toward_path(speed_correction_dir.get() * dt)) turning_ = 0;
}

namespace {

// Writes its own version byte, then colour, then kind; Ball::load reads them back in this order.
void save_kind(io::OStream& out, std::int32_t kind, std::int32_t color) {
    out << std::uint8_t(0) << std::uint32_t(color) << std::uint32_t(kind);
}

}  // namespace

// The owning sequence is written as the shared reference the game returns for the raw pointer, or
// null without a sequence or game.
void Ball::save(io::OStream& out) const {
    out << std::uint8_t(0);
    Obj::save(out);
    std::shared_ptr<Sequence> owner;
    if (sequence_ && game()) owner = game()->sequence_ref(sequence_);
    io::save_shared(out, owner);
    out << std::uint32_t(segment_);
    save_kind(out, kind_, color_);
    out << roll_direction_ << turning_;
}

// Mirrors save field for field; the version bytes, including the kind block's, are read in place.
void Ball::load(io::IStream& in) {
    std::uint8_t version = 0;
    in >> version;
    Obj::load(in);
    std::shared_ptr<Sequence> owner;
    io::load_shared(in, owner);
    sequence_ = owner.get();
    // Only the raw pointer is kept here, so the loaded sequence is registered with the stream's
    // shared objects.
    if (owner) in.shared_objects().insert(owner);
    std::uint32_t segment = 0, color = 0, kind = 0;
    std::uint8_t kind_version = 0;
    in >> segment >> kind_version >> color >> kind >> roll_direction_ >> turning_;
    segment_ = std::int32_t(segment);
    color_ = std::int32_t(color);
    kind_ = std::int32_t(kind);
}

// Example with radius 12.5: centres 20 apart give 5; 30 apart give 0.
float ball_overlap(const Ball& a, const Ball& b) {
    const float v = 2.0f * ball_radius() - distance(a.position(), b.position());
    return v > 0.0f ? v : 0.0f;
}

// on_way is a when a lies in a sequence, else b; when both lie in sequences the plain overlap is
// returned.
float flying_contact(const Ball& a, const Ball& b) {
    const Ball* on_way = a.sequence() ? &a : &b;
    const Ball* other = a.sequence() ? &b : &a;
    if (!other->sequence()) {
        Way* w = on_way->way();
        if (!w || !w->segment_open(on_way->segment())) return 0.0f;
    }
    return ball_overlap(a, b);
}

// ---------------------------------------------------------------- BallEmpty

BallEmpty::BallEmpty() : Ball(ball_plain, -1) {}

// A colourless plain ball at draw order 0.
BallEmpty::BallEmpty(const Vector2& position, std::weak_ptr<FlyingBall> flying)
    : Ball(position, 0, {ball_plain, color_none}), flying_(std::move(flying)) {}

BallEmpty::~BallEmpty() {
    // The flying ball lost its gap: it leaves the game too. Its game is gone
    // when the whole game is being torn down.
    if (auto f = flying_.lock()) {
        // The link is cleared before the drop, as detach_flying does, and the check keeps a flying
        // ball from being dropped twice.
        flying_.reset();
        if (Game* g = f->game(); g && !g->is_flying_ball_dropped(f.get())) g->drop_flying_ball(f.get());
    }
}

std::shared_ptr<Obj> BallEmpty::clone() const { return std::make_shared<BallEmpty>(*this); }

// Reaching a jump of the way completes the flying ball's connection into this place.
void BallEmpty::on_way_link() {
    if (auto f = flying_.lock()) f->complete_connection();
}

// An expired flying ball is written as null.
void BallEmpty::save(io::OStream& out) const {
    out << std::uint8_t(0);
    Ball::save(out);
    io::save_shared(out, std::dynamic_pointer_cast<io::Object>(flying_.lock()));
}

void BallEmpty::load(io::IStream& in) {
    std::uint8_t version = 0;
    in >> version;
    Ball::load(in);
    std::weak_ptr<io::Object> flying;
    io::load_weak(in, flying);
    // An object that is not a FlyingBall leaves the link empty.
    flying_ = std::dynamic_pointer_cast<FlyingBall>(flying.lock());
}

// ---------------------------------------------------------------- special balls

BallBonus::BallBonus(std::int32_t kind, std::int32_t draw_order, float effect_size)
    : Ball(Vector2(), draw_order, {kind, color_none}), effect_size_(effect_size) {}

BallBonus::~BallBonus() = default;

// The intensified flag follows the Ball part; the aiming hit keeps this form because its size
// derives from the flag.
void BallBonus::save(io::OStream& out) const {
    out << std::uint8_t(0);
    Ball::save(out);
    out << intensified_;
}

void BallBonus::load(io::IStream& in) {
    std::uint8_t version = 0;
    in >> version;
    Ball::load(in);
    in >> intensified_;
}

// The effect size is appended after the plain bonus form; load_sized reads it in the same order.
void BallBonus::save_sized(io::OStream& out) const {
    out << std::uint8_t(0);
    BallBonus::save(out);
    out << effect_size_;
}

void BallBonus::load_sized(io::IStream& in) {
    std::uint8_t version = 0;
    in >> version;
    BallBonus::load(in);
    in >> effect_size_;
}

BallBomb::BallBomb(std::int32_t draw_order) : BallBonus(ball_bomb, draw_order, radius_explosion.get()) {}

// Works once: a second call returns false and keeps the 200 radius default.
bool BallBomb::do_intensify() {
    if (intensified()) return false;
    set_effect_size(radius_explosion_intensive.get());
    return true;
}

std::shared_ptr<Obj> BallBomb::clone() const { return std::make_shared<BallBomb>(*this); }

void BallBomb::explode() {
    Game* g = game();
    if (!g) return;
    g->add_action(make_game_action<GameActionExplosion>(action_explosion, position(), intensified()));
    // The explosion action is queued before the balls within effect_size are collected and
    // consumed.
    FindBallsInCircle_WithOutEntryWay reach(g, position(), effect_size());
    reach.collect();
    reach.consume_found();
}

BallLightning::BallLightning(std::int32_t draw_order)
    : BallBonus(ball_lightning, draw_order, width_lightning.get()) {}

bool BallLightning::do_intensify() {
    if (intensified()) return false;
    set_effect_size(width_lightning_intensive.get());
    return true;
}

std::shared_ptr<Obj> BallLightning::clone() const { return std::make_shared<BallLightning>(*this); }

// Stores no size (0); effect_size derives 100 or 200 from the flag.
BallAimingHit::BallAimingHit(std::int32_t draw_order) : BallBonus(ball_aiming_hit, draw_order, 0.0f) {}

bool BallAimingHit::do_intensify() { return !intensified(); }

float BallAimingHit::effect_size() const {
    return intensified() ? radius_aiming_hit_intensive.get() : radius_aiming_hit.get();
}

std::shared_ptr<Obj> BallAimingHit::clone() const { return std::make_shared<BallAimingHit>(*this); }

// do_intensify runs before the flag is set, so each kind sees its old state; without a game the
// change is made but not reported.
bool intensify(BallBonus& ball) {
    const bool changed = ball.do_intensify();
    if (changed) {
        ball.set_intensified();
        if (Game* g = ball.game()) {
            g->object_changed(&ball);
            g->add_action(make_game_action<GameActionIntensify>(action_intensify, ball.position()));
        }
    }
    return changed;
}

}  // namespace orvek::trelm::logic
