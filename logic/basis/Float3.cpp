/*
 * Advances a signed speed by one time step: friction pulls it toward zero, then acceleration adds
 * to it within the limit, and the mean of old and new speed gives the path covered. Saving writes
 * a zero byte before the three floats, and loading reads that byte and ignores it.
 */
#include "logic/basis/Float3.h"

#include <cmath>

#include "orvek/config/ConfigValue.h"
#include "orvek/io/Stream.h"

namespace orvek::trelm::logic {

namespace {

int sign_class(float v) { return v > 0.0f ? 1 : (v < 0.0f ? -1 : 0); }

ostrel::ConfigValueReadOnly<float> k_friction("speed/@k_friction", 130.0f);

}  // namespace

float friction() { return k_friction.get(); }

float Float3::step(float dt) { return step(dt, friction()); }

float Float3::step(float dt, float k) {
    const float s = speed;
    const float brake = k * dt;
    float v = 0.0f;
    // Friction stops at zero and never reverses the sign: speed 10, k 130 and dt 0.1 give brake
    // 13, so v is 0.
    if (!(brake >= std::fabs(s))) v = s - (s > 0.0f ? brake : -brake);

    float next = v;
    const bool pushing_past_limit =
        std::fabs(v) >= max_speed && sign_class(v) == sign_class(acceleration);
    if (!pushing_past_limit) {
        const float w = v + acceleration * dt;
        if (std::fabs(w) > max_speed && std::fabs(v) <= max_speed)
            next = w < 0.0f ? -max_speed : max_speed;
        else
            next = w;
    }
    speed = next;
    // Trapezoid rule: with acceleration 50 and max 40 the step above gives next 5, so the path is
    // (10 + 5) * 0.1 * 0.5 = 0.75.
    return (s + next) * dt * 0.5f;
}

void Float3::save(io::OStream& out) const {
    out << std::uint8_t(0) << speed << max_speed << acceleration;
}

void Float3::load(io::IStream& in) {
    std::uint8_t version = 0;
    in >> version >> speed >> max_speed >> acceleration;
}

}  // namespace orvek::trelm::logic
