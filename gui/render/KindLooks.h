#pragma once
// How the kinds of the logic's objects are drawn: one row per falling-bonus
// kind and per special ball kind, keyed by the logic's codes. The renderer
// factory, the object renderers, the tests and the data lint all read these
// rows, so a new kind is one row here.
#include <cstdint>
#include <span>

#include "logic/game/Ball.h"
#include "logic/game/BonusFall.h"

namespace orvek::trelm::gui {

// The value of a falling bonus its image is named by.
enum class BonusParameter { none, colour, jewel, letter };
// What a falling bonus draws besides its image.
enum class BonusExtra { none, glow, shining };

struct BonusLook {
    logic::BonusFallKind kind;
    // The image; for a kind with a parameter, the stem its text follows
    // ("colorbomb-" + "blue", "jewel" + "2", "letter_" + "3").
    const char* image;
    BonusParameter parameter;
    // The shadow image; null for the image's name + "_shadow".
    const char* shadow;
    // The debug label; null for none. A jewel's number follows it.
    const char* debug_name;
    BonusExtra extra;
};

// Every falling-bonus kind's row, in code order.
std::span<const BonusLook> bonus_looks();
// Null for a code that names no kind.
const BonusLook* bonus_look(std::int32_t kind);

// A special ball is "ball-" + name (+ "_intensive" when intensified), and
// "platform_ball_" + name on the platform's preview.
struct SpecialBallLook {
    logic::BallKindCode kind;
    const char* name;
    // Drawn with the glow of a loaded special ball.
    bool glowing;
};

// Every special ball kind's row, in code order.
std::span<const SpecialBallLook> special_ball_looks();
// Null for the plain ball and for a code that names no kind.
const SpecialBallLook* special_ball_look(std::int32_t kind);

}  // namespace orvek::trelm::gui
