#pragma once
#include <cstdint>

#include "orvek/io/Object.h"

namespace orvek::trelm::gui {

// The score and coins a sub-level began with: a restart after a failed
// attempt starts from them, whether the sub-level was started or restored.
class StageStart : public io::Object {
public:
    static constexpr const char* type_key = "class orvek::trelm::gui::StageStart";
    StageStart() = default;
    StageStart(std::uint32_t p, std::uint32_t c) : points(p), coins(c) {}
    // u8 version 0, u32 points, u32 coins.
    void save(io::OStream& out) const override;
    void load(io::IStream& in) override;

    std::uint32_t points = 0, coins = 0;
};

}  // namespace orvek::trelm::gui
