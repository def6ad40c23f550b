/*
 * Raises ordered balls up the shaft and lets them out past a door. LiftSystem owns one Lift and
 * one Door, links them to each other through weak pointers in start, and updates the door before
 * the lift. send builds a Sequence on the shaft below the field and opens the door. The lift
 * pushes the column up and hands each ball that reaches the shaft top to Game::receive_ball. Once
 * the column is empty it sinks back to idle, and an open door starts closing only when the lift
 * allows it.
 */
#include "logic/game/Lift.h"

#include <utility>

#include "logic/game/Ball.h"
#include "logic/game/Game.h"
#include "logic/game/Sequence.h"
#include "logic/basis/Way.h"
#include "orvek/config/ConfigValue.h"
#include "orvek/io/SharedRefs.h"
#include "orvek/io/Stream.h"

namespace orvek::trelm::logic {

namespace {

ostrel::ConfigValueReadOnly<float> lift_speed("lift_system/@lift_speed", 50.0f);
ostrel::ConfigValueReadOnly<float> door_height("lift_system/@door_height", 7.0f);
ostrel::ConfigValueReadOnly<float> door_speed("lift_system/@door_speed", 50.0f);

}  // namespace

// ---------------------------------------------------------------- door

Door::Door() : Obj(Vector2(), 0) {}

Door::~Door() = default;

void Door::close_now() {
    fraction_ = 1.0f;
    state_ = closed;
}

void Door::set_lift(std::weak_ptr<Lift> lift) {
    close_now();
    lift_ = std::move(lift);
}

// fraction_ runs from 1 (closed) to 0 (open) at door_speed per second. An open door that the lift
// lets close switches to closing here, but its fraction only starts moving on the next update.
void Door::on_update(float dt) {
    if (state_ == opening) {
        fraction_ -= door_speed.get() * dt;
        if (fraction_ <= 0.0f) {
            fraction_ = 0.0f;
            state_ = open;
        }
    } else if (state_ == closing) {
        fraction_ += door_speed.get() * dt;
        if (fraction_ >= 1.0f) {
            fraction_ = 1.0f;
            state_ = closed;
        }
    }
    if (state_ == open)
        if (const auto l = lift_.lock(); l && l->lets_door_close()) state_ = closing;
}

// The layout is a version byte, the base object, the fraction, the state, then the lift as a
// shared reference; load reads them back in this order.
void Door::save(io::OStream& out) const {
    out << std::uint8_t(0);
    Obj::save(out);
    out << fraction_ << state_;
    io::save_shared(out, lift_.lock());
}

void Door::load(io::IStream& in) {
    std::uint8_t version = 0;
    in >> version;
    Obj::load(in);
    in >> fraction_ >> state_;
    // A damaged save must not leave a door that never closes again.
    if (state_ > closing || !(fraction_ >= 0.0f && fraction_ <= 1.0f)) close_now();
    io::load_weak(in, lift_);
}

// ---------------------------------------------------------------- lift

Lift::Lift() : Obj(Vector2(), 0) {}

Lift::~Lift() = default;

std::shared_ptr<Sequence> Lift::chain() const {
    auto c = chain_.lock();
    // A chain the game has let go of (a restart, a reset) is no column any more.
    if (c && (!c->game() || c->game()->is_sequence_dropped(c.get()))) return {};
    return c;
}

void Lift::set_door(std::weak_ptr<Door> door) {
    door_ = std::move(door);
    state_ = idle;
}

// y grows downward, since the lift rises by lowering y. The door line lies ball_radius plus
// door_height below the top: with a radius of 10 and the default height of 7, a top at y 100 puts
// it at y 117.
void Lift::set_top(const Vector2& top) {
    top_ = top;
    door_line_ = Vector2(top.x, top.y + ball_radius() + door_height.get());
}

// The door may close while the lift is idle, or once the returning lift is at or below the door
// line, so it never shuts on a rising column.
bool Lift::lets_door_close() const {
    if (state_ == idle) return true;
    return state_ == returning && position().y >= door_line_.y;
}

// Any earlier column is dropped first. The lift stands at the column's lower end: for 3 balls of
// radius 10 and a desktop_height of 600, the balls sit at y 610, 630 and 650, and the lift at y
// 660.
void Lift::load(const std::vector<std::int32_t>& colors) {
    Game* g = game();
    if (!g || colors.empty() || !g->shaft_way()) return;
    const float r = ball_radius();
    const float desktop = g->params().desktop_height;
    const int n = int(colors.size());
    drop_chain();
    state_ = raising;
    set_position(Vector2(door_line_.x, desktop + 2.0f * r * float(n)));
    Way* shaft = g->shaft_way().get();
    auto c = std::make_shared<Sequence>(g, shaft, Float3());
    // The column's front starts one radius below the field. A field whose
    // lower edge lies outside the shaft (or a top not over it) starts it at
    // the shaft's nearest place instead: a ball must stand on its way.
    WayPosition start(0, Vector2(top_.x, desktop + r));
    if (!shaft->holds(start)) {
        // The wanted start is projected onto the shaft's first tangent, and the column starts that
        // far along from the shaft's start. A start lying before the shaft's start stays at its
        // first position.
        const float along = (start.point - shaft->point(0)).dot(shaft->tangent(0));
        start = shaft->first_position();
        if (along > 0.0f) shaft->advance(start, along);
    }
    std::size_t next = 0;
    // The column is filled backwards from the front, so colors[0] becomes the front ball, the
    // highest one.
    c->fill(n, 1, start, -1,
            [&colors, &next] { return next < colors.size() ? colors[next++] : color_none; }, false);
    chain_ = c;
    g->insert_sequence(std::move(c));
}

void Lift::drop_chain() {
    const auto c = chain();
    chain_.reset();
    if (!c) return;
    // Still listed in the game: take it out with its balls.
    if (Game* g = c->game(); g && g->sequence_ref(c.get())) g->drop_sequence(c.get());
}

// While returning, the lift sinks at lift_speed until it reaches desktop_height, then goes idle;
// without a game it goes idle at once.
void Lift::on_update(float dt) {
    if (state_ == returning) {
        position().y += lift_speed.get() * dt;
        if (const Game* g = game(); !g || position().y >= g->params().desktop_height) state_ = idle;
    } else if (state_ == raising) {
        raise(dt);
    }
}

// While the door is not open, the column's top is held at the door line. With 3 balls of radius 10
// (height 60), a door line at 117 and the lift at 170, back is 7: the lift returns to 177 and the
// chain moves back 7.
void Lift::raise(float dt) {
    Game* g = game();
    auto c = chain();
    if (g && c && !c->empty()) {
        const float d = lift_speed.get() * dt;
        position().y -= d;
        c->move_by(d);
        const auto door = door_.lock();
        if (!door || !door->is_open()) {
            // The whole column waits below the door line, however long it is.
            const float height = 2.0f * ball_radius() * float(c->balls().size());
            if (position().y - height < door_line_.y) {
                const float back = door_line_.y + height - position().y;
                position() = Vector2(door_line_.x, door_line_.y + height);
                c->move_by(-back);
            }
        }
        // Every ball whose centre has reached the shaft top goes to the game's supply; one long
        // step can pass several.
        while (!c->empty() && c->front_ball()->position().y <= top_.y) {
            std::shared_ptr<Ball> b = c->remove_ball(*c->front_ball());
            g->receive_ball(std::move(b));
        }
        if (!c->empty()) return;
    }
    // This is reached without a game, without a chain, or with an emptied column. The lift then
    // starts down from one radius below the top.
    chain_.reset();
    state_ = returning;
    set_position(Vector2(top_.x, top_.y + ball_radius()));
}

void Lift::save(io::OStream& out) const {
    out << std::uint8_t(0);
    Obj::save(out);
    out << state_;
    out.write_point(top_);
    out.write_point(door_line_);
    io::save_shared(out, chain_.lock());
    io::save_shared(out, door_.lock());
}

void Lift::load(io::IStream& in) {
    std::uint8_t version = 0;
    in >> version;
    Obj::load(in);
    in >> state_;
    if (state_ > returning) state_ = returning;  // a damaged save: bring the lift down
    in.read_point(top_);
    in.read_point(door_line_);
    io::load_weak(in, chain_);
    io::load_weak(in, door_);
}

// ---------------------------------------------------------------- lift system

LiftSystem::LiftSystem(Game* game)
    : game_(game), lift_(std::make_shared<Lift>()), door_(std::make_shared<Door>()) {}

LiftSystem::~LiftSystem() = default;

void LiftSystem::start() {
    door_->set_lift(lift_);
    lift_->set_door(door_);
    if (!game_) return;
    game_->on_object_added(lift_);
    game_->on_object_added(door_);
}

void LiftSystem::withdraw() {
    if (!game_) return;
    game_->remove_object(door_);
    game_->remove_object(lift_);
}

void LiftSystem::set_position(const Vector2& p) {
    // The door is centred halfway through its height below the lowest edge of a ball at the top,
    // so it spans down to the lift's door line.
    door_->set_position(Vector2(p.x, p.y + ball_radius() + door_height.get() * 0.5f));
    lift_->set_top(p);
}

void LiftSystem::reset() {
    door_->close_now();
    lift_->go_idle();
    lift_->drop_chain();
}

void LiftSystem::send(const std::vector<std::int32_t>& colors) {
    if (colors.empty()) return;
    lift_->load(colors);
    door_->start_opening();
}

// The system is busy from an order until the door has shut behind the returned lift.
bool LiftSystem::is_busy() const { return !door_->is_closed() || lift_->state() != Lift::idle; }

int LiftSystem::ball_count() const {
    const auto c = lift_->chain();
    return c ? int(c->balls().size()) : 0;
}

Ball* LiftSystem::top_ball() const {
    const auto c = lift_->chain();
    return c ? c->front_ball() : nullptr;
}

void LiftSystem::update(float dt) {
    door_->update(dt);
    lift_->update(dt);
}

void LiftSystem::save(io::OStream& out) const {
    out << std::uint8_t(0);
    io::save_shared(out, lift_);
    io::save_shared(out, door_);
}

// Lift and door are replaced only if the stream stayed good and each one was read. Both are then
// relinked to this game and announced again.
void LiftSystem::load(io::IStream& in) {
    std::uint8_t version = 0;
    in >> version;
    std::shared_ptr<Lift> lift;
    std::shared_ptr<Door> door;
    io::load_shared(in, lift);
    io::load_shared(in, door);
    if (!in.good()) return;
    if (lift) lift_ = std::move(lift);
    if (door) door_ = std::move(door);
    if (!game_) return;
    for (const std::shared_ptr<Obj>& o : {std::shared_ptr<Obj>(lift_), std::shared_ptr<Obj>(door_)}) {
        o->relink_game(game_);
        game_->on_object_added(o);
    }
}

}  // namespace orvek::trelm::logic
