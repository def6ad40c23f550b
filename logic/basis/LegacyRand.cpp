/*
 * Wraps one process-wide generator with helpers for seeding and ranged draws. A new game seeds
 * from an installed source when one is set, and from the steady clock otherwise.
 */
#include "logic/basis/LegacyRand.h"

#include <chrono>

namespace orvek::trelm::logic {

LegacyRand& LegacyRand::instance() {
    static LegacyRand generator;
    return generator;
}

int random() { return LegacyRand::instance().next(); }

void seed_random(std::uint32_t seed) { LegacyRand::instance().seed(seed); }

void seed_random_from_clock() {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    seed_random(static_cast<std::uint32_t>(ticks));
}

namespace {
std::function<std::uint32_t()>& new_game_seed_source() {
    static std::function<std::uint32_t()> source;
    return source;
}
}  // namespace

void set_new_game_seed_source(std::function<std::uint32_t()> source) { new_game_seed_source() = std::move(source); }

void seed_random_for_new_game() {
    // An empty function falls back to the clock, so clearing the source restores clock seeding.
    if (const auto& source = new_game_seed_source()) seed_random(source());
    else seed_random_from_clock();
}

float random_fraction() { return float(random()) / 32767.0f; }

float random_in(float a, float b) { return a + (b - a) * float(random()) / 32767.0f; }

// A non-positive count yields 0 instead of dividing by zero.
int random_pick(int n) { return n > 0 ? random() % n : 0; }

}  // namespace orvek::trelm::logic
