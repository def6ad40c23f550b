/*
 * Implements falling bonuses. The base constructor launches each bonus at a random upward angle,
 * with a speed that grows with the holder's launch count. Each update then moves it, applies
 * gravity and spins it. On a catch, the base on_caught posts the catch and medal-stats actions,
 * and each kind's override then applies its own effect through the ActiveBonuses holder, its
 * platform or the game. Save writes a version byte, the Obj state, velocity, kind and name, and
 * kinds with extra state append it after that block in the same order their load reads it.
 */
#include "logic/game/BonusFall.h"

#include <cmath>
#include <string>

#include "logic/game/ActiveBonuses.h"
#include "logic/game/Ball.h"
#include "logic/game/Bonus.h"
#include "logic/game/FindBalls.h"
#include "logic/game/Game.h"
#include "logic/basis/GameAction.h"
#include "logic/basis/LegacyRand.h"
#include "logic/game/Platform.h"
#include "logic/game/Sequence.h"
#include "logic/basis/SkinLookup.h"
#include "orvek/config/ConfigValue.h"
#include "orvek/io/Stream.h"

namespace orvek::trelm::logic {

namespace {

// Spin in radians per second; the default is one full turn per second.
ostrel::ConfigValueReadOnly<float> speed_rotation("bonuses/@speed_rotation", 6.2831855f);
// A launch speed is speed0 plus speed_inc times the holder's launch number, so with defaults the
// first bonus (n = 0) leaves at 30 and the third (n = 2) at 130.
ostrel::ConfigValueReadOnly<float> speed0("bonuses/@bonusfall_speed0", 30.0f);
ostrel::ConfigValueReadOnly<float> speed_inc("bonuses/@bonusfall_speed_inc", 50.0f);
ostrel::ConfigValueReadOnly<float> progress_increment("bonuses/@progress_increment", 10.0f);
ostrel::ConfigValueReadOnly<int> points_for_jewel("bonuses/@points_for_jewel", 1000);
ostrel::ConfigValueReadOnly<int> increment_points_for_jewel("bonuses/@increment_points_for_jewel", 1000);
ostrel::ConfigValueReadOnly<int> points_for_coin("bonuses/@points_for_coin", 250);
ostrel::ConfigValueReadOnly<int> points_for_letter("bonuses/@points_for_letter", 1000);
ostrel::ConfigValueReadOnly<float> sequence_acceleration_speed("bonuses/@sequence_acceleration_speed", 100.0f);
// Durations handed to BonusSpeed by the slowing, go back and stop kinds.
ostrel::ConfigValueReadOnly<float> time_slowing("bonus_speed/@time_slowing", 10.0f);
ostrel::ConfigValueReadOnly<float> time_go_back("bonus_speed/@time_go_back", 10.0f);
ostrel::ConfigValueReadOnly<float> time_stop("bonus_speed/@time_stop", 10.0f);

constexpr double pi = 3.14159265358979323846;
constexpr float two_pi = 6.2831855f;
// Draw order of the wild ball placed on the platform.
constexpr std::int32_t loaded_ball_order = 3000;

// Without a holder the effect is dropped; otherwise a BonusSpeed with this effect kind and
// duration joins the holder.
void add_speed_effect(ActiveBonuses* holder, std::int32_t kind, float duration) {
    if (holder) holder->add(std::make_shared<BonusSpeed>(holder->game(), kind, duration));
}

// The skin text of the kind's row.
std::string display_name(std::int32_t kind) {
    // An unknown kind, or a row with no name key, yields an empty name.
    const BonusFallKindInfo* row = bonus_fall_kind(kind);
    return row && row->name_key ? skin_text(std::string("menu/bonuses/") + row->name_key) : std::string();
}

// Quietly does nothing when there is no holder or the holder has no platform.
void set_special(ActiveBonuses* holder, std::int32_t kind) {
    if (Platform* p = holder ? holder->platform() : nullptr) p->set_special(kind);
}

}  // namespace

// ---------------------------------------------------------------- base

BonusFall::BonusFall() = default;

BonusFall::BonusFall(ActiveBonuses* bonuses, const Vector2& position, std::int32_t kind, std::string name)
    : Obj(position, fall_draw_order), bonuses_(bonuses), kind_(kind), name_(std::move(name)) {
    // A fraction of 0 gives -pi/4, 0.5 gives -pi/2 (straight along negative y, since sin is -1 and
    // cos 0), and 1 gives -3pi/4.
    const double a = -(pi / 2.0) * double(random_fraction()) - pi / 4.0;
    // Without a holder every bonus uses n = 0 and leaves at speed0.
    const std::uint32_t n = bonuses ? bonuses->next_launch_number() : 0;
    const float speed = speed0.get() + float(n) * speed_inc.get();
    velocity_ = Vector2(float(std::cos(a)) * speed, float(std::sin(a)) * speed);
}

BonusFall::~BonusFall() = default;

BonusFall::BonusFall(ActiveBonuses* bonuses, const Vector2& position, std::int32_t kind)
    : BonusFall(bonuses, position, kind, display_name(kind)) {}

// Prefers the game the object is linked into and falls back to the holder's game, so a bonus not
// yet linked can still report its catch.
Game* BonusFall::owner_game() const {
    if (game()) return game();
    return bonuses_ ? bonuses_->game() : nullptr;
}

// Position moves with the velocity from before this step's gravity. Subtracting one turn keeps
// rotation in [0, 2pi) as long as a single step adds less than a full turn.
void BonusFall::on_update(float dt) {
    position() += velocity_ * dt;
    velocity_.y += bonus_gravitation() * dt;
    float r = rotation() + speed_rotation.get() * dt;
    if (r >= two_pi) r -= two_pi;
    set_rotation(r);
}

// Rebuilds the holder from the game after relinking; the dynamic_cast leaves it null when the
// game's bonuses object is not an ActiveBonuses.
void BonusFall::on_relinked() {
    Game* g = game();
    bonuses_ = g ? dynamic_cast<ActiveBonuses*>(g->bonuses()) : nullptr;
}

// With no game to be found, nothing is reported. The catch action carries the position and name,
// which the user interface can show.
void BonusFall::on_caught() {
    Game* g = owner_game();
    if (!g) return;
    g->add_action(make_game_action<GameActionCatchBonus>(action_catch_bonus, position(), name_));
    g->add_action(make_game_action<GameActionMedalsStats>(action_medals_stats, medals_stats_bonus_caught));
}

// The leading zero byte is a version; the fields must stay in the order load reads them.
void BonusFall::save(io::OStream& out) const {
    out << std::uint8_t(0);
    Obj::save(out);
    out.write_point(velocity_);
    out << std::uint32_t(kind_);
    out.write_sized_block(name_);
}

void BonusFall::load(io::IStream& in) {
    std::uint8_t version = 0;
    in >> version;
    Obj::load(in);
    in.read_point(velocity_);
    std::uint32_t kind = 0;
    in >> kind;
    kind_ = std::int32_t(kind);
    in.read_string(name_);
}

// ---------------------------------------------------------------- kinds

BonusWildBall::BonusWildBall(ActiveBonuses* b, const Vector2& p) : BonusFallOf(b, p, bonus_wild_ball) {}

// Needs both a game and a platform. The ball is registered with the game before the platform takes
// it.
void BonusWildBall::on_caught() {
    BonusFall::on_caught();
    Game* g = owner_game();
    Platform* platform = bonuses() ? bonuses()->platform() : nullptr;
    if (!g || !platform) return;
    auto ball = std::make_shared<Ball>(Vector2(0.0f, 0.0f), loaded_ball_order, BallKind{ball_plain, color_wild});
    g->on_object_added(ball);
    platform->set_ball(ball);
}

BonusSlowing::BonusSlowing(ActiveBonuses* b, const Vector2& p) : BonusFallOf(b, p, bonus_slowing) {}

void BonusSlowing::on_caught() {
    BonusFall::on_caught();
    add_speed_effect(bonuses(), effect_slowing, time_slowing.get());
}

BonusGoBack::BonusGoBack(ActiveBonuses* b, const Vector2& p) : BonusFallOf(b, p, bonus_go_back) {}

void BonusGoBack::on_caught() {
    BonusFall::on_caught();
    add_speed_effect(bonuses(), effect_go_back, time_go_back.get());
}

BonusStop::BonusStop(ActiveBonuses* b, const Vector2& p) : BonusFallOf(b, p, bonus_stop) {}

void BonusStop::on_caught() {
    BonusFall::on_caught();
    add_speed_effect(bonuses(), effect_stop, time_stop.get());
}

BonusBomb::BonusBomb(ActiveBonuses* b, const Vector2& p) : BonusFallOf(b, p, bonus_bomb) {}

// Bomb, lightning and aiming hit only change the platform's special ball.
void BonusBomb::on_caught() {
    BonusFall::on_caught();
    set_special(bonuses(), ball_bomb);
}

BonusLightning::BonusLightning(ActiveBonuses* b, const Vector2& p) : BonusFallOf(b, p, bonus_lightning) {}

void BonusLightning::on_caught() {
    BonusFall::on_caught();
    set_special(bonuses(), ball_lightning);
}

BonusAimingHit::BonusAimingHit(ActiveBonuses* b, const Vector2& p) : BonusFallOf(b, p, bonus_aiming_hit) {}

void BonusAimingHit::on_caught() {
    BonusFall::on_caught();
    set_special(bonuses(), ball_aiming_hit);
}

BonusColorBomb::BonusColorBomb(ActiveBonuses* b, const Vector2& p, std::int32_t color)
    : BonusFallOf(b, p, bonus_color_bomb), color_(color) {}

// This version byte comes before the base block, and the colour comes after it.
void BonusColorBomb::save(io::OStream& out) const {
    out << std::uint8_t(0);
    BonusFall::save(out);
    out << std::uint32_t(color_);
}

void BonusColorBomb::load(io::IStream& in) {
    std::uint8_t version = 0;
    in >> version;
    BonusFall::load(in);
    std::uint32_t c = 0;
    in >> c;
    color_ = std::int32_t(c);
}

// Gathering every match first and consuming afterwards keeps the removal of one run from
// disturbing the search for the others.
void BonusColorBomb::on_caught() {
    BonusFall::on_caught();
    Game* g = owner_game();
    if (!g) return;
    FindBallsWithColorInRect_WithOutEntryWay found(g, color_bomb_field(*g), color_);
    found.collect();
    found.consume_found();
}

// With a radius of 16 on an 800 by 600 desktop this gives {-16, -16, 816, 616}.
FindRect color_bomb_field(const Game& game) {
    const float r = ball_radius();
    return FindRect{-r, -r, game.params().desktop_width + r, game.params().desktop_height + r};
}

BonusPullIn::BonusPullIn(ActiveBonuses* b, const Vector2& p) : BonusFallOf(b, p, bonus_pull_in) {}

void BonusPullIn::on_caught() {
    BonusFall::on_caught();
    ActiveBonuses* holder = bonuses();
    Game* g = owner_game();
    // The applier is added only when both holder and game exist, and it is given the game time
    // plus pull_in_time().
    if (holder && g) holder->add(std::make_shared<BonusPullInApplier>(g, g->time() + pull_in_time()));
}

BonusIntensifier::BonusIntensifier(ActiveBonuses* b, const Vector2& p) : BonusFallOf(b, p, bonus_intensifier) {}

void BonusIntensifier::on_caught() {
    BonusFall::on_caught();
    ActiveBonuses* holder = bonuses();
    Game* g = owner_game();
    if (!holder || !g) return;
    auto applier = std::make_shared<BonusIntensifierApplier>(g, 1u);
    // Applied at once; it waits in its slot only when it changed nothing.
    if (!applier->update(0.0f)) holder->add(applier);
}

BonusProgress::BonusProgress(ActiveBonuses* b, const Vector2& p) : BonusFallOf(b, p, bonus_progress) {}

void BonusProgress::on_caught() {
    BonusFall::on_caught();
    // Adds progress_increment (10 by default) to the mission.
    if (Game* g = owner_game()) g->add_mission_progress(progress_increment.get());
}

// With the defaults, index 0 is worth 1000 and index 2 is worth 2 * 1000 + 1000 = 3000.
std::int32_t BonusJewel::points_for(std::uint32_t index) {
    return std::int32_t(index) * increment_points_for_jewel.get() + points_for_jewel.get();
}

// The name is the points string, so the catch action shows what the jewel pays.
BonusJewel::BonusJewel(ActiveBonuses* b, const Vector2& p, std::uint32_t index)
    : BonusFallOf(b, p, bonus_jewel, std::to_string(points_for(index))), index_(index) {}

void BonusJewel::save(io::OStream& out) const {
    out << std::uint8_t(0);
    BonusFall::save(out);
    out << index_;
}

void BonusJewel::load(io::IStream& in) {
    std::uint8_t version = 0;
    in >> version;
    BonusFall::load(in);
    in >> index_;
}

void BonusJewel::on_caught() {
    BonusFall::on_caught();
    if (Game* g = owner_game()) g->add_points(points_for(index_));
}

BonusCoin::BonusCoin(ActiveBonuses* b, const Vector2& p)
    : BonusFallOf(b, p, bonus_coin, std::to_string(points_for_coin.get())) {}

// Gives the points first, then counts the coin.
void BonusCoin::on_caught() {
    BonusFall::on_caught();
    Game* g = owner_game();
    if (!g) return;
    g->add_points(points_for_coin.get());
    g->add_coin();
}

BonusLetter::BonusLetter(ActiveBonuses* b, const Vector2& p, char letter)
    : BonusFallOf(b, p, bonus_letter, std::to_string(points_for_letter.get())), letter_(letter) {}

void BonusLetter::save(io::OStream& out) const {
    out << std::uint8_t(0);
    BonusFall::save(out);
    out << std::uint8_t(letter_);
}

void BonusLetter::load(io::IStream& in) {
    std::uint8_t version = 0;
    in >> version;
    BonusFall::load(in);
    std::uint8_t l = 0;
    in >> l;
    letter_ = char(l);
}

void BonusLetter::on_caught() {
    BonusFall::on_caught();
    // The letter is offered to the holder, and the points are paid even when there is no holder.
    if (bonuses()) bonuses()->offer_letter(letter_);
    if (Game* g = owner_game()) g->add_points(points_for_letter.get());
}

BonusSequenceAcceleration::BonusSequenceAcceleration(ActiveBonuses* b, const Vector2& p)
    : BonusFallOf(b, p, bonus_sequence_acceleration) {}

// accelerated_ is reset first, so a catch with no game, or outside playing, leaves it false.
void BonusSequenceAcceleration::on_caught() {
    BonusFall::on_caught();
    accelerated_ = 0;
    Game* g = owner_game();
    if (!g || g->state() != Game::playing) return;
    const bool intensified = bonuses() && bonuses()->is_intensifier_active();
    // With the default of 100, an active intensifier doubles the push to 200.
    const float push = sequence_acceleration_speed.get() * (intensified ? 2.0f : 1.0f);
    for (const auto& s : g->sequences()) {
        // Dropped chains and chains on ways that are not game ways are left alone.
        if (g->is_sequence_dropped(s.get()) || !g->is_game_way(s->way())) continue;
        s->motion().speed += push;
        accelerated_ = 1;
    }
    // The intensifier is spent only when at least one chain was pushed.
    if (accelerated_ && bonuses()) bonuses()->cancel_intensifier();
}

}  // namespace orvek::trelm::logic
