/*
 * Keeps a chain of balls in a list ordered rear to front along one way, and moves it each frame.
 * step lets the game's speed-changer chain set the motion limits, advances the motion, moves the
 * end ball in the direction of travel and re-lays the others one diameter apart from it. split and
 * remove_balls cut the list into pieces, each registered with the game as a sequence of its own;
 * try_join and join splice a piece ahead back on and look for a run at the junction. Head and tail
 * regions ride with the chain and are handed over, or removed from the game, as pieces split, join
 * or clear. After load, attach_to_game must restore the game pointer and announce every ball and
 * region.
 */
#include "logic/game/Sequence.h"

#include <cmath>
#include <iterator>

#include "logic/game/Ball.h"
#include "logic/basis/FlyingBall.h"
#include "logic/game/Game.h"
#include "logic/basis/LegacyRand.h"
#include "logic/game/SpeedChanger.h"
#include "logic/game/ZelkorRegion.h"
#include "orvek/config/ConfigValue.h"
#include "orvek/io/SharedRefs.h"
#include "orvek/io/Stream.h"

namespace orvek::trelm::logic {

namespace {

// Speed taken from the rear piece and given to the new front piece when consume_run removes a run.
ostrel::ConfigValueReadOnly<float> impulse_consume("sequence/@impulse_consume", 30.0f);
// step posts the rolling action only at or above this speed.
ostrel::ConfigValueReadOnly<float> speed_for_sound_rolling("sequence/@speed_for_sound_rolling", 100.0f);
// With the minimum below, this caps the joined speed in join: cap = (connections - 1) * increment
// + min, so the defaults give -30 for one connection and -40 for two.
ostrel::ConfigValueReadOnly<float> speed_after_connect_increment("sequence/@speed_after_connect_increment",
                                                                 -10.0f);
ostrel::ConfigValueReadOnly<float> speed_after_connect_min("sequence/@speed_after_connect_min", -30.0f);
// In try_join, a head and a tail closer than this along the way are both destroyed.
ostrel::ConfigValueReadOnly<float> connect_path("zelkor/@connect_path", 60.0f);
// When set, fill ignores both the colour source and the run bound.
ostrel::ConfigValueReadOnly<bool> color_in_2_colors("debug/@color_in_2_colors", false);

// The debug two-colour mode alternates runs of red and black across the program.
std::int32_t last_debug_color = 0;

// The chord between neighbouring balls; every laying step advances by this.
float diameter() { return 2.0f * ball_radius(); }

}  // namespace

Sequence::Sequence() = default;

// way_ref_ stays empty without both a game and a way; attach_to_game fills it in later.
Sequence::Sequence(Game* game, Way* way, const Float3& motion) : game_(game), way_(way), motion_(motion) {
    if (game_ && way_) way_ref_ = game_->way_ref(way_);
}

Sequence::~Sequence() {
    // A region kept alive elsewhere must not point at a chain that is gone.
    for (auto* r : {&head_, &tail_})
        if (*r && (*r)->chain() == this) (*r)->set_chain(nullptr);
}

// relink_game(nullptr) reaches every ball and both regions, so none of them keeps the pointer.
void Sequence::detach_game() {
    game_ = nullptr;
    for (auto& b : balls_) b->relink_game(nullptr);
    if (head_) head_->relink_game(nullptr);
    if (tail_) tail_->relink_game(nullptr);
}

void Sequence::attach_to_game(Game* game) {
    game_ = game;
    // way_ref_ is fetched only when missing; load has already restored it from the stream.
    if (!way_ref_ && game_ && way_) way_ref_ = game_->way_ref(way_);
    // game must not be null: every ball and region is announced through it unconditionally.
    for (auto& b : balls_) {
        b->set_sequence(this);
        game_->on_object_added(b);
    }
    for (auto* r : {&head_, &tail_}) {
        if (!*r) continue;
        (*r)->set_chain(this);
        game_->on_object_added(*r);
    }
}

// Sets the back-pointer only; the ball is not announced to the game.
void Sequence::own(Ball& ball) { ball.set_sequence(this); }

// ---------------------------------------------------------------- motion

void Sequence::step(float dt) {
    // Rules, connection bookkeeping and sounds apply only on the game's own ways.
    const bool known = game_ && game_->is_game_way(way_);
    // The connection count falls back to 0 once no same-coloured piece is waiting behind.
    if (known && !same_color_connection(*game_, *this)) connections_ = 0;
    // The rules write max speed and acceleration before motion_.step turns them into a distance.
    if (game_) game_->speed_changers().apply_first(*this);
    const float d = motion_.step(dt);
    // When an end of the way clips the move, the speed is zeroed so the chain rests against that
    // end.
    if (!move_by(d)) motion_.speed = 0.0f;
    if (head_) head_->update(dt);
    if (tail_) tail_->update(dt);
    for (auto& b : balls_) b->update(dt);
    if (known && motion_.speed >= speed_for_sound_rolling.get())
        game_->add_action(make_game_action<GameActionSequenceRoll>(action_sequence_roll, motion_.speed));
}

// Moving back (d < 0) shifts the rear ball, moving forward the front ball, and the rest are laid
// from it. For example, with 5 units of room and d = -8, d becomes -5 and the result is false.
bool Sequence::move_by(float d) {
    if (d == 0.0f || balls_.empty() || !way_) return true;
    Ball& ref = d < 0.0f ? *balls_.front() : *balls_.back();
    float room = d < 0.0f ? way_->distance_from_start(ref.way_position()) : way_->distance_to_end(ref.way_position());
    // A negative or NaN room counts as 0, so a chain already at an end stays put.
    if (!(room > 0.0f)) room = 0.0f;
    bool whole = true;
    if (std::fabs(d) > room) {
        d = std::copysign(room, d);
        whole = false;
    }
    ref.move_along(d);
    // After moving back the chain is laid forward from the rear ball; after moving forward it is
    // laid backward from the front ball.
    relay(d < 0.0f ? +1 : -1);
    return whole;
}

// Places each ball one chord from its already placed neighbour, walking toward the front
// (direction > 0) or the rear; the ball at from never moves. snap_heading sets the place and
// heading at once, otherwise take_place gets the target, the distance to it and the link from
// advance_by_chord.
void Sequence::lay(Node from, int direction, bool snap_heading) {
    if (balls_.empty() || !way_) return;
    const float chord = direction > 0 ? diameter() : -diameter();
    auto place_one = [&](Ball& b, const Ball& neighbour) {
        WayPosition p = neighbour.way_position();
        float moved = 0.0f;
        std::int32_t link = -1;
        way_->advance_by_chord(neighbour.position(), chord, p, moved, link);
        if (snap_heading) {
            b.set_way_position(p);
            b.set_direction(way_->direction(p.index));
        } else {
            b.take_place(p, way_->distance(b.way_position(), p), link);
        }
    };
    if (direction > 0) {
        for (auto it = std::next(from); it != balls_.end(); ++it) place_one(**it, **std::prev(it));
    } else {
        // it is decremented before use, so the first ball placed is the one behind from, and the
        // walk stops once the rear ball is placed.
        for (auto it = from; it != balls_.begin();) {
            auto succ = it;
            --it;
            place_one(**it, **succ);
        }
    }
}

void Sequence::relay(int direction) {
    if (balls_.empty()) return;
    if (direction > 0)
        lay(balls_.begin(), +1, false);
    else
        lay(std::prev(balls_.end()), -1, false);
}

// The front ball is snapped to p with the way's heading, and the others are snapped behind it.
void Sequence::place_at(const WayPosition& p) {
    if (balls_.empty() || !way_) return;
    Ball& front = *balls_.back();
    front.set_way_position(p);
    front.set_direction(way_->direction(p.index));
    lay(std::prev(balls_.end()), -1, true);
}

// The result is whatever advance_by_chord reports for the step; an empty chain reports true.
bool Sequence::place_next_to(const Ball& ball, int direction) {
    if (balls_.empty() || !way_) return true;
    Ball& end = direction > 0 ? *balls_.front() : *balls_.back();
    // A ball on another way (a branch ball at the contour's end) has a place
    // that means nothing on this one: the search starts from the end ball.
    WayPosition p = ball.way() == way_ ? ball.way_position() : end.way_position();
    float moved = 0.0f;
    std::int32_t link = -1;
    const bool flag = way_->advance_by_chord(ball.position(), direction > 0 ? diameter() : -diameter(), p, moved, link);
    end.take_place(p, way_->distance(end.way_position(), p), link);
    relay(direction > 0 ? +1 : -1);
    return flag;
}

void Sequence::fill(int count, int run_bound, const WayPosition& start, int direction, const ColorSource& colors,
                    bool no_repeat) {
    if (!way_ || count <= 0) return;
    if (run_bound < 1) run_bound = 1;  // the level check refuses such a bound; never divide by it
    int counter = 0;
    bool have_run = false;
    std::int32_t run_color = 0;
    Ball* previous = nullptr;
    // counter holds the balls left in the current run; at zero a new colour and a length of
    // 1..run_bound are drawn, e.g. 1..3 for a bound of 3.
    for (int i = 0; i < count; ++i) {
        if (counter == 0) {
            // Without a colour source every ball gets color_none.
            std::int32_t c = colors ? colors() : color_none;
            // Up to ten redraws avoid repeating the previous run's colour; after ten the repeat
            // stands.
            if (no_repeat && have_run && colors)
                for (int k = 0; k < 10 && c == run_color; ++k) c = colors();
            counter = random() % run_bound + 1;
            // The debug mode forces runs of two, alternating red and black.
            if (color_in_2_colors.get()) {
                counter = 2;
                c = last_debug_color == color_red ? color_black : color_red;
                last_debug_color = c;
            }
            run_color = c;
            have_run = true;
        }
        auto ball = std::make_shared<Ball>(start.point, 0, this, BallKind{ball_plain, run_color});
        // Random starting rotation.
        ball->set_rotation(float(2 * random()) * 9.587673e-5f);
        WayPosition p = start;
        // The first ball sits at start; each later one is a chord from the previous in the fill
        // direction. Only direction == 1 fills forward.
        if (previous) {
            p = previous->way_position();
            way_->advance_by_chord(previous->position(), direction == 1 ? diameter() : -diameter(), p);
        }
        ball->set_way_position(p);
        ball->set_direction(way_->direction(p.index));
        // Forward fills append at the front end and others at the rear, so the list stays ordered
        // rear to front.
        if (direction == 1)
            balls_.push_back(ball);
        else
            balls_.push_front(ball);
        previous = ball.get();
        if (game_) game_->on_object_added(ball);
        --counter;
    }
}

// ---------------------------------------------------------------- ball list

void Sequence::push_back(BallPtr ball) {
    // Ownership only: the game is not told, unlike fill.
    own(*ball);
    balls_.push_back(std::move(ball));
}

void Sequence::push_front(BallPtr ball) {
    own(*ball);
    balls_.push_front(std::move(ball));
}

// A ball behind the reference goes to the rear end; without a way it always goes to the front end.
void Sequence::attach_ball(BallPtr ball, const Ball& reference) {
    if (way_ && way_->is_ahead(reference.way_position(), ball->way_position()))
        push_front(std::move(ball));
    else
        push_back(std::move(ball));
}

// Linear search; end() when the ball is not in this chain.
Sequence::Node Sequence::find(const Ball& ball) {
    for (auto it = balls_.begin(); it != balls_.end(); ++it)
        if (it->get() == &ball) return it;
    return balls_.end();
}

// The pointer addresses the list's own handle, valid while that node stays in the list. For
// example, k = 2 with only one ball ahead gives null.
Sequence::BallPtr* Sequence::neighbour(const Ball& ball, int k) {
    Node it = find(ball);
    if (it == balls_.end()) return nullptr;
    for (; k > 0; --k)
        if (++it == balls_.end()) return nullptr;
    for (; k < 0; ++k) {
        if (it == balls_.begin()) return nullptr;
        --it;
    }
    return &*it;
}

// True in either order; only the first node holding a is checked.
bool Sequence::are_adjacent(const Ball& a, const Ball& b) const {
    for (auto it = balls_.begin(); it != balls_.end(); ++it) {
        if (it->get() != &a) continue;
        const auto next = std::next(it);
        if (next != balls_.end() && next->get() == &b) return true;
        return it != balls_.begin() && std::prev(it)->get() == &b;
    }
    return false;
}

// A ball not in this chain gives an empty handle. The new ball takes the old one's way position;
// neither ball is added to or removed from the game here.
Sequence::BallPtr Sequence::replace_ball(Ball& old_ball, BallPtr new_ball) {
    Node it = find(old_ball);
    if (it == balls_.end()) return {};
    new_ball->set_sequence(this);
    new_ball->set_way_position(old_ball.way_position());
    BallPtr old = std::move(*it);
    *it = std::move(new_ball);
    old->set_sequence(nullptr);
    return old;
}

Sequence::BallPtr Sequence::replace_with_placeholder(Ball& old_ball, std::weak_ptr<FlyingBall> flying) {
    // The placeholder sits where the old ball is and is linked to the flying ball only weakly; the
    // old ball is returned to the caller.
    auto placeholder = std::make_shared<BallEmpty>(old_ball.position(), std::move(flying));
    if (game_) game_->on_object_added(placeholder);
    return replace_ball(old_ball, placeholder);
}

void Sequence::substitute_ball(Ball& old_ball, BallPtr new_ball) {
    BallPtr old = replace_ball(old_ball, std::move(new_ball));
    if (old && game_) game_->remove_object(old);
}

// ---------------------------------------------------------------- split and removal

Sequence* Sequence::split_between(Ball& a, Ball& b) {
    Node na = find(a);
    if (na == balls_.end()) return nullptr;
    Node next = std::next(na);
    if (next != balls_.end() && next->get() == &b) return split(next);
    return split(na);
}

Sequence* Sequence::split(Node at) {
    // Splitting at the rear ball would leave nothing behind, so it is refused, as is splitting
    // without a game.
    if (at == balls_.begin() || at == balls_.end() || !game_) return nullptr;
    // The piece starts with a copy of this chain's motion, and splice moves the nodes across
    // without copying the balls.
    auto piece = std::make_shared<Sequence>(game_, way_, motion_);
    piece->balls_.splice(piece->balls_.end(), balls_, at, balls_.end());
    for (auto& b : piece->balls_) b->set_sequence(piece.get());
    game_->insert_sequence(piece);
    // The head goes with the front piece; the tail stays behind.
    if (head_) piece->set_head(take_head());
    // The piece that would drive against the chain's motion stops dead.
    const bool going_back = motion_.acceleration < 0.0f || (motion_.acceleration == 0.0f && motion_.speed < 0.0f);
    if (going_back)
        motion_ = Float3();
    else
        piece->motion_ = Float3();
    return piece.get();
}

Sequence::BallPtr Sequence::remove_ball(Ball& ball) {
    Node it = find(ball);
    if (it == balls_.end()) return {};
    // The handle keeps the ball alive after erasure; the ball is not removed from the game here.
    BallPtr handle = *it;
    BallVector removed;
    Sequence* front = nullptr;
    remove_balls(it, 1, removed, front);
    return handle;
}

void Sequence::remove_balls(Node first, int count, BallVector& removed, Sequence*& front_piece,
                            BallVector* detached) {
    removed.clear();
    front_piece = nullptr;
    Node it = first;
    // Stops early at the front end when fewer than count balls follow first.
    for (int i = 0; i < count && it != balls_.end(); ++i) {
        BallPtr b = *it;
        b->set_sequence(nullptr);
        // Colourless balls are left out of removed.
        if (b->color() != color_none) removed.push_back(b);
        if (detached) detached->push_back(b);
        it = balls_.erase(it);
    }
    if (!balls_.empty()) {
        // A split happens only when balls remain on both sides of the gap; a gap at either end
        // leaves one chain.
        if (it != balls_.end() && it != balls_.begin()) front_piece = split(it);
    } else if (game_) {
        // An emptied chain is handed to the game to drop.
        game_->drop_sequence(this);
    }
}

Sequence* Sequence::consume_run(Node first, int count, BallVector& removed) {
    BallVector detached;
    Sequence* front = nullptr;
    remove_balls(first, count, removed, front, &detached);
    // Colourless balls of the run go too: left in the game they would stay
    // on show with no chain.
    if (game_)
        for (auto& b : detached) game_->remove_object(b);
    // With the default impulse of 30, a rear piece at speed 50 goes on at 20, and the front piece
    // gains 30 and a connection count of 1.
    motion_.speed -= impulse_consume.get();
    if (front) {
        front->motion_.speed += impulse_consume.get();
        front->connections_ = 1;
    }
    return front;
}

Sequence::Run Sequence::find_run(Node ball) {
    Run run;
    run.first = ball;
    if (ball == balls_.end()) return run;
    // Each ball is matched against its neighbour, not the starting colour, as current moves along.
    const std::int32_t c = (*ball)->color();
    std::int32_t current = c;
    // Example: colours A A [A] A B give behind 2 and ahead 1, a length of 4. For end(), first
    // stays end() with length 1, so callers test first.
    for (auto it = std::next(ball); it != balls_.end() && colors_match(current, (*it)->color()); ++it) {
        ++run.ahead;
        current = (*it)->color();
    }
    current = c;
    for (auto it = ball; it != balls_.begin();) {
        --it;
        if (!colors_match(current, (*it)->color())) break;
        ++run.behind;
        current = (*it)->color();
        run.first = it;
    }
    return run;
}

void Sequence::match_at(Ball& ball, BallVector& removed) {
    removed.clear();
    const Run run = find_run(find(ball));
    // A run needs at least three balls.
    if (run.first != balls_.end() && run.length() >= 3) consume_run(run.first, run.length(), removed);
}

Sequence* Sequence::match_at_junction(Ball& ball, BallVector& removed) {
    removed.clear();
    const Run run = find_run(find(ball));
    // The run must also reach past the junction ball into the joined balls (ahead >= 1).
    if (run.first == balls_.end() || run.length() < 3 || run.ahead < 1) return nullptr;
    return consume_run(run.first, run.length(), removed);
}

// ---------------------------------------------------------------- joining

void Sequence::try_join(Sequence& ahead) {
    if (balls_.empty() || ahead.balls_.empty() || !way_ || !game_) return;
    const Ball& front = *balls_.back();
    // A head here and a tail ahead that come within connect_path are removed together with an
    // action, and medal stats are sent.
    if (head_ && ahead.tail_ &&
        way_->distance(front.way_position(), ahead.rear_ball()->way_position()) < connect_path.get()) {
        auto h = take_head();
        auto t = ahead.take_tail();
        game_->remove_object(h);
        game_->remove_object(t);
        game_->add_action(make_game_action<GameActionHeadAndTailDestroing>(action_head_and_tail_destroing,
                                                                           h->position(), t->position()));
        game_->send_medals_stats();
    }
    const float gap = way_->distance(front.way_position(), ahead.rear_ball()->way_position());
    // More than a diameter apart, the join waits until the rear ball ahead is no longer beyond the
    // place one chord ahead of the front ball.
    if (gap > diameter()) {
        WayPosition place = front.way_position();
        way_->advance_by_chord(front.position(), diameter(), place);
        if (way_->is_ahead(ahead.rear_ball()->way_position(), place)) return;
    }
    join(ahead);
}

void Sequence::join(Sequence& ahead) {
    if (!game_ || ahead.balls_.empty() || balls_.empty()) return;
    game_->add_action(GameAction(action_sequences_connection));

    bool other_wins;
    // On the contour this chain takes the piece's limits when its own acceleration is zero;
    // elsewhere only when both accelerate forward and its own is not greater.
    if (way_ && way_ == game_->contour().get())
        other_wins = motion_.acceleration == 0.0f;
    else
        other_wins = motion_.acceleration > 0.0f && ahead.motion_.acceleration > 0.0f &&
                     motion_.acceleration <= ahead.motion_.acceleration;
    if (other_wins) motion_.set_limits(ahead.motion_);

    const bool known = game_->is_game_way(way_);
    // The joined speed is the average, capped when the piece ahead had connections. With defaults
    // and 2 connections the cap is -40, so an average of -10 becomes -40.
    float speed = (motion_.speed + ahead.motion_.speed) * 0.5f;
    if (known && ahead.connections_ != 0) {
        const float cap =
            float(ahead.connections_ - 1) * speed_after_connect_increment.get() + speed_after_connect_min.get();
        if (speed > cap) speed = cap;
    }
    motion_.speed = speed;

    // The junction is this chain's front ball before the splice.
    const Node junction_node = std::prev(balls_.end());
    Ball* junction = junction_node->get();
    // A piece that overlaps this one past its front ball (a ball that landed
    // where this chain had just rolled) is laid ahead of it: the balls stay
    // in order from rear to front.
    const bool overlapping = way_ && !way_->is_ahead(ahead.balls_.front()->way_position(), junction->way_position());
    for (auto& b : ahead.balls_) b->set_sequence(this);
    // The balls ahead keep their order and land at the front end.
    balls_.splice(balls_.end(), ahead.balls_);
    if (overlapping) lay(junction_node, +1, false);
    if (ahead.head_) {
        // The creature's front is the head ahead; a second head here would leak.
        if (head_) game_->remove_object(take_head());
        set_head(ahead.take_head());
    }

    // Matching happens only while playing, on a game way, and when the piece ahead had
    // connections.
    if (game_->state() == Game::playing && known && ahead.connections_ != 0) {
        // Both values are taken before matching, which may empty or split this chain.
        const bool held_both = head_ && tail_;
        const int creatures_ahead = game_->tails_ahead(this);
        BallVector removed;
        Sequence* front = match_at_junction(*junction, removed);
        if (!removed.empty())
            game_->consume_balls(removed, {.mission = true,
                                           .score = true,
                                           .give_points = true,
                                           .creature_destroyed = balls_.empty() && held_both,
                                           .creatures_ahead = creatures_ahead,
                                           .way = way_});
        // The connection counts add up on the new front piece, so a further join gets a lower cap.
        if (front) front->connections_ += ahead.connections_;
    }
    ahead.balls_.clear();
    // ahead is now empty, and the game drops it.
    game_->drop_sequence(&ahead);
}

// ---------------------------------------------------------------- regions

void Sequence::set_head(std::shared_ptr<ZelkorRegion> head) {
    head_ = std::move(head);
    if (head_) head_->set_chain(this);
}

void Sequence::set_tail(std::shared_ptr<ZelkorRegion> tail) {
    tail_ = std::move(tail);
    if (tail_) tail_->set_chain(this);
}

// The region's chain link is cleared before it is handed back.
std::shared_ptr<ZelkorRegion> Sequence::take_head() {
    auto h = std::move(head_);
    head_.reset();
    if (h) h->set_chain(nullptr);
    return h;
}

std::shared_ptr<ZelkorRegion> Sequence::take_tail() {
    auto t = std::move(tail_);
    tail_.reset();
    if (t) t->set_chain(nullptr);
    return t;
}

void Sequence::create_regions() {
    // Regions already held are replaced without being removed from the game.
    head_ = std::make_shared<ZelkorRegion>(ZelkorRegion::head_side, this);
    tail_ = std::make_shared<ZelkorRegion>(ZelkorRegion::tail_side, this);
    if (game_) {
        game_->on_object_added(head_);
        game_->on_object_added(tail_);
    }
}

void Sequence::clear() {
    BallList balls;
    // balls_ is empty before any ball leaves the game, so the chain already reads as empty during
    // remove_object.
    balls.swap(balls_);
    for (auto& b : balls) {
        b->set_sequence(nullptr);
        if (game_) game_->remove_object(b);
    }
    // Without a game the regions stay on the chain.
    if (!game_) return;
    // Both ends here mean the whole creature is in this chain, so both regions leave.
    if (head_ && tail_) {
        game_->remove_object(take_head());
        game_->remove_object(take_tail());
        return;
    }
    // A lone end region goes to the neighbouring piece of its creature; with
    // no such piece free to take it, it leaves the game.
    if (head_) {
        Sequence* behind = game_->sequence_behind(this);
        if (behind && !behind->head_)
            behind->set_head(take_head());
        else
            game_->remove_object(take_head());
    } else if (tail_) {
        Sequence* ahead = game_->sequence_ahead(this);
        if (ahead && !ahead->tail_)
            ahead->set_tail(take_tail());
        else
            game_->remove_object(take_tail());
    }
}

// ---------------------------------------------------------------- stream form

void Sequence::save(io::OStream& out) const {
    // Version byte, read back but never checked by load; the field order must match load.
    out << std::uint8_t(0);
    io::save_shared(out, way_ref_);
    motion_.save(out);
    io::write_count(out, balls_.size());
    for (const auto& b : balls_) {
        // A failed stream stops the ball writes, though the count has already been written.
        if (!out.good()) break;
        io::save_shared(out, b);
    }
    io::save_shared(out, head_);
    io::save_shared(out, tail_);
    out << connections_;
}

void Sequence::load(io::IStream& in) {
    std::uint8_t version = 0;
    in >> version;
    // The game pointer stays null until attach_to_game.
    game_ = nullptr;
    io::load_shared(in, way_ref_);
    way_ = way_ref_.get();
    motion_.load(in);
    balls_.clear();
    const std::uint32_t count = io::read_count(in);
    // A count above most_balls fails the stream before any ball is read.
    if (count > most_balls) {
        orvek::TextualErrorInfo info("Sequence has too many balls");
        in.setstate(io::Stream::failbit, &info);
        return;
    }
    for (std::uint32_t i = 0; i < count && in.good(); ++i) {
        BallPtr b;
        io::load_shared(in, b);
        // Null or failed entries are skipped, so the list can hold fewer balls than count.
        if (in.good() && b) {
            b->set_sequence(this);
            balls_.push_back(std::move(b));
        }
    }
    io::load_shared(in, head_);
    io::load_shared(in, tail_);
    // Regions are relinked to this chain but not announced; attach_to_game does that.
    if (head_) head_->set_chain(this);
    if (tail_) tail_->set_chain(this);
    in >> connections_;
}

}  // namespace orvek::trelm::logic
