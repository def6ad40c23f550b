#pragma once
// Over the generator of orvek/LegacyRand.h this adds the game's one
// process-wide instance.
// The game's one pseudo-random generator (the base library's copy of the
// classic one), as a process-wide instance.
// The logic draws only from the process-wide instance and only on the
// primary thread; tests seed it to replay a game exactly.
#include <cstdint>
#include <functional>

#include "orvek/LegacyRand.h"

namespace orvek::trelm::logic {

class LegacyRand : public ::orvek::LegacyRand {
public:
    using ::orvek::LegacyRand::LegacyRand;

    static LegacyRand& instance();
};

// Shorthands over the process-wide instance.
int random();                             // 0..32767
void seed_random(std::uint32_t seed);
// Seeds from the low 32 bits of a high-resolution clock.
void seed_random_from_clock();
// What a new game seeds from: the clock, unless a source is set. A demo
// sets one, so a replay deals every game the balls its recording dealt;
// an empty source gives the clock back.
void set_new_game_seed_source(std::function<std::uint32_t()> source);
// Seeds as a new game does.
void seed_random_for_new_game();
// random() / 32767: 1.0 can occur.
float random_fraction();
// a + (b - a) * random() / 32767.
float random_in(float a, float b);
// random() mod n; 0 for n <= 0 so that an empty choice never divides by zero.
int random_pick(int n);

}  // namespace orvek::trelm::logic
