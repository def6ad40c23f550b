/*
 * A ball flying free from the platform: it travels straight by its motion until it lands on the
 * game's contour way, connects into a chain place held by a BallEmpty placeholder, or explodes as
 * a bomb. The constructor chooses the landing place; step runs each update, resolving hits, then
 * the connection or contour stages, straight motion and the landing test. Landing a non-bomb ball
 * starts a new sequence on the contour holding this ball. The destructor removes the ball and
 * placeholder from the game unless detach_game cleared the game first, and the versioned stream
 * form reads newer fields only from newer versions.
 */
#include "logic/game/BallFree.h"

#include "logic/game/Ball.h"
#include "logic/game/FindBalls.h"
#include "logic/game/Game.h"
#include "logic/game/Sequence.h"
#include "logic/game/ZelkorRegion.h"
#include "orvek/io/SharedRefs.h"
#include "orvek/io/Stream.h"

namespace orvek::trelm::logic {

BallFree::BallFree() = default;

BallFree::BallFree(Game* game, std::shared_ptr<Ball> ball, const Float3& motion, const Vector2& direction,
                   bool can_hit, std::uint32_t indirect, std::weak_ptr<ZelkorRegion> head,
                   std::weak_ptr<ZelkorRegion> tail)
    : game_(game), ball_(std::move(ball)), motion_(motion), direction_(direction), can_hit_(can_hit ? 1 : 0),
      indirect_(indirect), head_(std::move(head)), tail_(std::move(tail)) {
    if (!ball_) return;
    ball_->set_draw_order(flying_draw_order);
    const Way* contour = game_ ? game_->contour().get() : nullptr;
    if (!contour) return;
    const Vector2 p = ball_->position();
    WayPosition crossing;
    // A ray along the flight direction that meets the contour lands at the crossing.
    if (direction_ != Vector2() && contour->intersect_ray(p, direction_, crossing)) {
        landing_ = crossing;
        return;
    }
    // With a zero direction or a miss, the ball redirects toward the contour end that lies closer
    // to its direction; example: direction (1, 0), first end straight left, last straight right
    // gives dots -1 and 1, so the last end wins. A tie picks the first end.
    const WayPosition first = contour->first_position();
    const WayPosition last = contour->last_position();
    const Vector2 a = normalize(first.point - p);
    const Vector2 b = normalize(last.point - p);
    if (b.dot(direction_) > a.dot(direction_)) {
        direction_ = b;
        landing_ = last;
    } else {
        direction_ = a;
        landing_ = first;
    }
}

// The placeholder is detached first so its own destructor does not drop this ball again, then it
// leaves its sequence and the game.
BallFree::~BallFree() {
    // A game being torn down has detached this ball first.
    if (!game_) return;
    if (ball_) game_->remove_object(ball_);
    if (auto placeholder = slot_.lock()) {
        placeholder->detach_flying();
        if (Sequence* s = placeholder->sequence()) s->remove_ball(*placeholder);
        game_->remove_object(placeholder);
    }
}

// The ball is unlinked as well so it keeps no pointer to the game being torn down.
void BallFree::detach_game() {
    game_ = nullptr;
    if (ball_) ball_->relink_game(nullptr);
}

// load leaves game_ null, so this hands the game back and registers the ball with it.
void BallFree::attach_to_game(Game* game) {
    game_ = game;
    if (!ball_ || !game_) return;
    ball_->relink_game(game_);
    game_->on_object_added(ball_);
}

// ball_ is empty before the removal, so anything the removal triggers finds no ball here.
void BallFree::drop_ball() {
    if (!ball_) return;
    auto ball = std::move(ball_);
    ball_.reset();
    if (game_) game_->remove_object(ball);
}

bool BallFree::reaches(const Vector2& point, float dt) const {
    return ball_ && reached_this_step(ball_->position(), direction_, motion_.speed, point, dt);
}

// Leaves both the connecting and contour modes and heads for the landing point again.
void BallFree::fly_on() {
    connecting_ = 0;
    on_contour_ = 0;
    if (ball_) direction_ = normalize(landing_.point - ball_->position());
}

// Each stage can drop the ball, so ball_ is checked again after resolving hits and after the
// connection and contour stages.
void BallFree::step(float dt) {
    if (complete_pending_) {
        complete_pending_ = false;
        if (connecting_) finish_connection();
    }
    resolve_hits();
    if (!ball_) return;
    if (connecting_) connection_step(dt);
    if (on_contour_ && ball_) contour_step(dt);
    if (!ball_) return;
    // Straight flight only outside both modes; the landing test then asks whether this step's
    // travel reaches the landing point.
    if (!connecting_ && !on_contour_) ball_->position() += direction_ * motion_.step(dt);
    // A game without a contour gives the ball nowhere to land.
    if (!connecting_ && !on_contour_ && landing_.index >= 0 && reaches(landing_.point, dt)) land();
    // A connecting ball finishes once this step reaches the placeholder's current position.
    if (connecting_ && ball_) {
        if (auto placeholder = slot_.lock(); placeholder && reaches(placeholder->position(), dt)) finish_connection();
    }
    // The touched list and anchor last only for one step.
    contour_touched_.clear();
    anchor_.reset();
    if (ball_) ball_->update(dt);
}

void BallFree::detonate() {
    auto* bomb = dynamic_cast<BallBomb*>(ball_.get());
    if (!bomb || !game_) return;
    // The explosion's area query takes this ball with the rest; should it
    // have missed it, it must not explode again next step.
    bomb->explode();
    // The check keeps the ball from being dropped twice when the explosion's query already dropped
    // it.
    if (!game_->is_flying_ball_dropped(this)) game_->drop_flying_ball(this);
}

void BallFree::land() {
    if (!ball_ || !game_) return;
    if (dynamic_cast<BallBomb*>(ball_.get())) {
        detonate();
        return;
    }
    // Reports the knock medal with the head and tail regions and the ball's colour.
    game_->send_knock_medal(head_, tail_, ball_->color());
    const std::shared_ptr<Way>& contour = game_->contour();
    if (!contour) return;
    // The new chain starts at rest and accelerates toward the nearer end.
    const Float3& cs = game_->contour_speed();
    // Example: contour length 1000, landing at 300: half is 500 > 300, so the chain starts with
    // speed 0 and acceleration -a, toward the first end.
    const bool first_half = contour->path_length(contour->last_position()) * 0.5f > contour->path_length(landing_);
    auto chain = std::make_shared<Sequence>(game_, contour.get(),
                                            Float3(0.0f, cs.max_speed, first_half ? -cs.acceleration : cs.acceleration));
    ball_->set_way_position(landing_);
    chain->push_back(ball_);
    game_->insert_sequence(chain);
    // The turning flag lets on_update align the heading with the contour.
    ball_->set_turning(true);
    // ball_ is emptied before the drop, so the destructor does not remove the ball the chain now
    // holds.
    ball_.reset();
    game_->drop_flying_ball(this);
}

// ---------------------------------------------------------------- stream form

namespace {

// The count is written first; expired entries are written as null.
void save_weak_list(io::OStream& out, const std::vector<std::weak_ptr<Ball>>& list) {
    io::write_count(out, list.size());
    for (const auto& w : list) {
        if (!out.good()) break;
        io::save_shared(out, w.lock());
    }
}

// Loads a counted list, bounded by what the stream can plausibly hold.
void load_weak_list(io::IStream& in, std::vector<std::weak_ptr<Ball>>& list) {
    list.clear();
    const std::uint32_t count = io::read_count(in);
    // A failing stream stops the loop, and an entry is kept only when its read succeeded.
    for (std::uint32_t i = 0; i < count && in.good(); ++i) {
        std::weak_ptr<Ball> w;
        io::load_weak(in, w);
        if (in.good()) list.push_back(std::move(w));
    }
}

template <class T>
void save_weak(io::OStream& out, const std::weak_ptr<T>& w) {
    io::save_shared(out, w.lock());
}

}  // namespace

// Version 4; load must read these fields in exactly this order.
void BallFree::save(io::OStream& out) const {
    out << std::uint8_t(4);
    io::save_shared(out, ball_);
    out << motion_.speed << motion_.max_speed << motion_.acceleration;
    out.write_point(direction_);
    out << can_hit_ << connecting_ << on_contour_;
    out << std::int32_t(landing_.index);
    out.write_point(landing_.point);
    save_weak_list(out, excluded_);
    save_weak(out, slot_);
    out.write_point(slot_last_position_);
    save_weak(out, anchor_);
    save_weak(out, previous_anchor_);
    out.write_point(anchor_last_position_);
    save_weak_list(out, contour_touched_);
    save_weak(out, contour_ball_);
    out.write_point(contour_ball_last_position_);
    io::write_count(out, candidates_.size());
    for (const auto& [key, ball] : candidates_) {
        if (!out.good()) break;
        out << key;
        save_weak(out, ball);
    }
    out << indirect_;
    save_weak(out, head_);
    save_weak(out, tail_);
    out << turn_rest_;
}

void BallFree::load(io::IStream& in) {
    std::uint8_t version = 0;
    in >> version;
    // The game stays null until attach_to_game.
    game_ = nullptr;
    io::load_shared(in, ball_);
    in >> motion_.speed >> motion_.max_speed >> motion_.acceleration;
    in.read_point(direction_);
    in >> can_hit_ >> connecting_ >> on_contour_;
    std::int32_t index = -1;
    in >> index;
    landing_.index = index;
    in.read_point(landing_.point);
    load_weak_list(in, excluded_);
    io::load_weak(in, slot_);
    in.read_point(slot_last_position_);
    io::load_weak(in, anchor_);
    io::load_weak(in, previous_anchor_);
    // Versions gate the later fields: anchor point from 3, indirect from 1, head and tail from 2,
    // turn rest from 4; the last three fall back to 0 or empty.
    if (version >= 3) in.read_point(anchor_last_position_);
    load_weak_list(in, contour_touched_);
    io::load_weak(in, contour_ball_);
    in.read_point(contour_ball_last_position_);
    candidates_.clear();
    const std::uint32_t count = io::read_count(in);
    for (std::uint32_t i = 0; i < count && in.good(); ++i) {
        float key = 0.0f;
        std::weak_ptr<Ball> ball;
        in >> key;
        io::load_weak(in, ball);
        // emplace keeps the first entry for a duplicate key.
        if (in.good()) candidates_.emplace(key, std::move(ball));
    }
    indirect_ = 0;
    if (version >= 1) in >> indirect_;
    head_.reset();
    tail_.reset();
    if (version >= 2) {
        io::load_weak(in, head_);
        io::load_weak(in, tail_);
    }
    turn_rest_ = 0.0f;
    if (version >= 4) in >> turn_rest_;
    // Both at once would leave the ball neither flying nor riding.
    if (connecting_ && on_contour_) on_contour_ = 0;
}

}  // namespace orvek::trelm::logic
