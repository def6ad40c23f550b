/*
 * Runs and stores the timed bonus effects. Each effect writes a version byte, then the base's
 * version byte and kind, then its own fields, and load reads them in the same order. A speed
 * effect ends at a fixed game time that each prolong pushes back by one duration. The pull-in
 * steers falling bonuses until its end time. The intensifier repeats its prolonging and
 * intensifying count times per step.
 */
#include "logic/game/Bonus.h"

#include <cmath>
#include <cstring>

#include "logic/game/ActiveBonuses.h"
#include "logic/game/Ball.h"
#include "logic/game/BonusFall.h"
#include "logic/game/Game.h"
#include "logic/game/Platform.h"
#include "logic/game/SpeedChanger.h"
#include "orvek/config/ConfigValue.h"
#include "orvek/io/Stream.h"

namespace orvek::trelm::logic {

namespace {

ostrel::ConfigValueReadOnly<float> time_pull_in("bonuses/@time_pull_in", 30.0f);
ostrel::ConfigValueReadOnly<float> gravitation("bonuses/@gravitation", 30.0f);

// Limit on the sideways steering acceleration, in either direction.
constexpr float max_pull_in_acceleration = 200.0f;
// Upper bound for a loaded intensifier count.
constexpr std::uint32_t max_intensifier_count = 64;

// Without a game the time is 0, so the end time is just the duration.
float game_time(const Game* g) { return g ? g->time() : 0.0f; }

}  // namespace

float bonus_gravitation() { return gravitation.get(); }
float pull_in_time() { return time_pull_in.get(); }

// ---------------------------------------------------------------- base

BonusBase::~BonusBase() = default;

void BonusBase::save(io::OStream& out) const { out << std::uint8_t(0) << std::uint32_t(kind_); }

void BonusBase::load(io::IStream& in) {
    std::uint8_t version = 0;
    std::uint32_t kind = 0;
    in >> version >> kind;
    kind_ = std::int32_t(kind);
}

// ---------------------------------------------------------------- speed

BonusSpeed::BonusSpeed(Game* game, std::int32_t kind, float duration)
    : BonusBase(game, kind), end_time_(game_time(game) + duration), duration_(duration) {}

void BonusSpeed::save(io::OStream& out) const {
    out << std::uint8_t(0);
    BonusBase::save(out);
    out << duration_ << end_time_;
}

void BonusSpeed::load(io::IStream& in) {
    std::uint8_t version = 0;
    in >> version;
    BonusBase::load(in);
    in >> duration_ >> end_time_;
}

// Ends once the game time reaches the end time. For example, duration 10 ending at 25 ends at 35
// after one prolong.
bool BonusSpeed::update(float) { return game_time(game()) >= end_time_; }

bool BonusSpeed::prolong() {
    end_time_ += duration_;
    return true;
}

// ---------------------------------------------------------------- pull-in

float pull_in_acceleration(float dx, float vx, float vy, float dy, float g) {
    // t must be a positive time at which g/2*t^2 + vy*t + dy = 0. ax then solves dx = vx*t +
    // ax*t^2/2; for example, dx=10, vx=0 and t=1 give 20.
    float t0 = 0.0f, t = 0.0f;
    // dy is the body's height over the target line (negative: above it).
    if (!solve_quadratic(g * 0.5f, vy, dy, t0, t) || !(t > 0.0f)) return 0.0f;
    float ax = 2.0f * (dx - vx * t) / (t * t);
    if (std::fabs(ax) > max_pull_in_acceleration) ax = std::copysign(max_pull_in_acceleration, ax);
    return std::isfinite(ax) ? ax : 0.0f;
}

void BonusPullInApplier::save(io::OStream& out) const {
    out << std::uint8_t(0);
    BonusBase::save(out);
    out << end_time_;
}

void BonusPullInApplier::load(io::IStream& in) {
    std::uint8_t version = 0;
    in >> version;
    BonusBase::load(in);
    in >> end_time_;
}

bool BonusPullInApplier::update(float dt) {
    Game* g = game();
    // Ends at its end time or without a game. Without a platform it keeps waiting.
    if (!g || g->time() >= end_time_) return true;
    auto* holder = dynamic_cast<ActiveBonuses*>(g->bonuses());
    const Platform* platform = holder ? holder->platform() : nullptr;
    if (!platform) return false;
    const Vector2 target = platform->position();
    // A copy: steering never changes the list, but the list must not be
    // walked while anything else might.
    const auto falling = holder->falling();
    for (const auto& b : falling) {
        const Vector2 p = b->position();
        // Only bodies with y less than the platform's are steered, so dy below is negative.
        if (!(target.y > p.y)) continue;
        Vector2 v = b->velocity();
        // The acceleration is recomputed from the current state every step and applied for dt.
        v.x += pull_in_acceleration(target.x - p.x, v.x, v.y, p.y - target.y, gravitation.get()) * dt;
        b->set_velocity(v);
    }
    return false;
}

bool BonusPullInApplier::prolong() {
    // Each catch adds one pull-in time to the end time.
    end_time_ += time_pull_in.get();
    return true;
}

// ---------------------------------------------------------------- intensifier

void BonusIntensifierApplier::save(io::OStream& out) const {
    out << std::uint8_t(0);
    BonusBase::save(out);
    out << count_;
}

void BonusIntensifierApplier::load(io::IStream& in) {
    std::uint8_t version = 0;
    in >> version;
    BonusBase::load(in);
    in >> count_;
    // The count repeats every prolonging: a damaged save must not stall the step.
    if (count_ > max_intensifier_count) count_ = max_intensifier_count;
}

bool BonusIntensifierApplier::update(float) {
    Game* g = game();
    auto* holder = g ? dynamic_cast<ActiveBonuses*>(g->bonuses()) : nullptr;
    if (!holder) return false;
    bool applied = false;
    // A copy: prolonging never empties a slot, but the slots are the
    // holder's to change.
    const auto effects = holder->effects();
    // Each running effect is prolonged count times, and one success is enough to count as applied.
    for (const auto& e : effects) {
        if (!e) continue;
        for (std::uint32_t i = 0; i < count_; ++i)
            if (e->prolong()) applied = true;
    }
    if (Platform* platform = holder->platform()) {
        // Only a BallBonus loaded on the platform is intensified, count times.
        if (const auto special = std::dynamic_pointer_cast<BallBonus>(platform->ball())) {
            for (std::uint32_t i = 0; i < count_; ++i)
                if (intensify(*special)) applied = true;
        }
    }
    // False keeps the applier, so it tries again next step.
    return applied;
}

}  // namespace orvek::trelm::logic
