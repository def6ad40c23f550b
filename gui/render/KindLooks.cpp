/*
 * Holds the two look tables in the logic's code order and answers lookups by indexing them with
 * the kind minus the first code, after a range check that gives null outside the range. The
 * compile-time checks below require one row per kind, with row i holding code first + i. That is
 * what lets the lookups index without searching, so a row added out of place stops the build
 * instead of drawing the wrong bonus.
 */
#include "gui/render/KindLooks.h"

#include <iterator>

namespace orvek::trelm::gui {

namespace {

namespace lg = logic;
using P = BonusParameter;
using E = BonusExtra;

// Row i must hold kind bonus_fall_kind_first + i. Only the colour bomb names its shadow; the other
// rows use the image name + "_shadow".
constexpr BonusLook bonus_rows[] = {
    {lg::bonus_wild_ball, "wild_ball", P::none, nullptr, "WildBall", E::none},
    {lg::bonus_slowing, "slowing", P::none, nullptr, "Slowing", E::none},
    {lg::bonus_go_back, "go_back", P::none, nullptr, "GoBack", E::none},
    {lg::bonus_stop, "stop", P::none, nullptr, "Stop", E::none},
    {lg::bonus_bomb, "bomb", P::none, nullptr, "Bomb", E::none},
    {lg::bonus_lightning, "lightning", P::none, nullptr, "Lightning", E::none},
    {lg::bonus_color_bomb, "colorbomb-", P::colour, "colorbomb_shadow", "ColorBomb", E::none},
    {lg::bonus_pull_in, "pull_in", P::none, nullptr, "PullIn", E::none},
    {lg::bonus_intensifier, "intensifier", P::none, nullptr, "Intensifier", E::none},
    {lg::bonus_progress, "progress", P::none, nullptr, "Progress", E::none},
    {lg::bonus_jewel, "jewel", P::jewel, nullptr, "Jewel", E::glow},
    {lg::bonus_coin, "coin", P::none, nullptr, nullptr, E::shining},
    {lg::bonus_letter, "letter_", P::letter, nullptr, nullptr, E::none},
    {lg::bonus_aiming_hit, "aiming_hit", P::none, nullptr, "AimingHit", E::none},
    {lg::bonus_sequence_acceleration, "sequence_acceleration", P::none, nullptr, "SequenceAcceleration", E::none},
};

constexpr SpecialBallLook ball_rows[] = {
    {lg::ball_bomb, "bomb", true},
    {lg::ball_lightning, "lightning", true},
    {lg::ball_aiming_hit, "aiming_hit", false},
};

// Row 0 must hold `first`, row 1 `first + 1`, and so on. In ball_rows, bomb is ball_bomb and
// lightning is ball_bomb + 1.
template <class Row, std::size_t N>
constexpr bool in_code_order(const Row (&rows)[N], std::int32_t first) {
    for (std::size_t i = 0; i < N; ++i)
        if (rows[i].kind != first + std::int32_t(i)) return false;
    return true;
}

// Together with the order check, this makes bonus_rows[kind - first] the row of that very kind.
static_assert(std::size(bonus_rows) == lg::bonus_fall_kind_count, "one look for each falling-bonus kind");
static_assert(in_code_order(bonus_rows, lg::bonus_fall_kind_first), "the bonus looks run in code order");
// Ties the table length to the span that special_ball_look accepts, so its index stays inside
// ball_rows.
static_assert(std::size(ball_rows) == std::size_t(lg::ball_kind_end - lg::ball_bomb),
              "one look for each special ball kind");
static_assert(in_code_order(ball_rows, lg::ball_bomb), "the ball looks run in code order");

}  // namespace

std::span<const BonusLook> bonus_looks() { return bonus_rows; }

const BonusLook* bonus_look(std::int32_t kind) {
    // The range is half-open: bonus_fall_kind_end itself is rejected. For example, code first + 2
    // gives index 2, the go_back row.
    if (kind < lg::bonus_fall_kind_first || kind >= lg::bonus_fall_kind_end) return nullptr;
    return &bonus_rows[std::size_t(kind - lg::bonus_fall_kind_first)];
}

std::span<const SpecialBallLook> special_ball_looks() { return ball_rows; }

const SpecialBallLook* special_ball_look(std::int32_t kind) {
    // Codes below ball_bomb are rejected. ball_lightning gives index 1.
    if (kind < lg::ball_bomb || kind >= lg::ball_kind_end) return nullptr;
    return &ball_rows[std::size_t(kind - lg::ball_bomb)];
}

}  // namespace orvek::trelm::gui
