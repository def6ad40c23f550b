/*
 * Moves and places medal renderers from skin values under the appearance key. The flying renderer
 * reads its start point, speed, acceleration and starting scale in its constructor. Each update
 * then steps velocity and position and tells the handler once when the motion stops pointing at
 * the target. It also scales with the remaining distance and adds a medal effect at a skin
 * interval. The resting renderer centres its image, puts a tooltip control on the owner's control,
 * and in its destructor hides that tooltip if it is showing.
 */
#include "gui/render/MedalRenderers.h"

#include <cmath>
#include <limits>
#include <string>

#include "framework/graphics/context/Font.h"
#include "framework/graphics/context/Graphics.h"
#include "gui/render/Effects.h"
#include "gui/render/TrophyRoomMedalControl.h"
#include "gui/session/ScreenSystem.h"
#include "orvek/config/ConfigValue.h"
#include "ostrel/Control.h"
#include "ostrel/gui/Skin.h"
#include "ostrel/gui/Statics.h"

namespace orvek::trelm::gui {

namespace {

// Debug switch, on by default, that writes each resting medal's name and grade over it.
ostrel::ConfigValueReadOnly<bool> draw_medal_name("debug/@draw_medal_name", true);

const std::string kAppearance = "menu/trophy-room/medals/appearance_in_game";
const std::string kNum = "menu/trophy-room/medals/num";

// When a medal that starts at `speed` and gains `acceleration` each second
// along a way of `distance` is there: where it passes its target, or where
// it stops short and turns. One that starts still, or heading away, is
// there at its first update.
float flight_seconds(float distance, float speed, float acceleration) {
    // The negated comparisons also send NaN inputs to 0.
    if (!(distance > 0.0f) || !(speed >= 0.0f)) return 0.0f;
    // At constant speed: 300 px at 150 px/s gives 2 s.
    if (acceleration == 0.0f) return speed > 0.0f ? distance / speed : 0.0f;
    // Solves d = v·t + a·t²/2 as t = 2d / (v + √(v² + 2ad)). For d = 100, v = 0, a = 50: 200 / 100
    // = 2 s. A negative square means it stops short; for v = 100, a = -100, d = 100 that is v / -a
    // = 1 s.
    const float square = speed * speed + 2.0f * acceleration * distance;
    const float t = square < 0.0f ? speed / -acceleration : 2.0f * distance / (speed + std::sqrt(square));
    // An overflowing or NaN result counts as arriving at once.
    return std::isfinite(t) ? t : 0.0f;
}

}  // namespace

MedalArrivalHandler::~MedalArrivalHandler() = default;

// MedalDynamicRenderer

MedalDynamicRenderer::MedalDynamicRenderer(RendererOwner* owner, MedalArrivalHandler* handler,
                                           const logic::MedalAward& award, const Vector2& target)
    : BasicRenderer(owner, layer_medal_flying), handler_(handler), award_(award), target_(target) {
    ostrel::Skin& s = skin();
    const auto [x, y] = s.get_position(kAppearance);
    start_ = position_ = Vector2(float(x), float(y));
    const Vector2 way = target_ - start_;
    distance_ = way.length();
    // A target on the appearance point has no direction: such a medal
    // stands still and arrives at its first update.
    Vector2 direction;
    // The finite check also zeroes a distance that overflowed for far-apart points.
    if (distance_ > 0.0f && std::isfinite(distance_)) direction = Vector2(way.x / distance_, way.y / distance_);
    else distance_ = 0.0f;
    // Velocity and acceleration share one unit direction, so the flight is a straight line, and a
    // negative acceleration slows it.
    velocity_ = direction * s.get_float(kAppearance, "speed");
    acceleration_ = direction * s.get_float(kAppearance, "acceleration");
    // Uses the scalar skin values; since the direction has length 1, they match the vectors'
    // lengths.
    flight_time_ = flight_seconds(distance_, s.get_float(kAppearance, "speed"), s.get_float(kAppearance, "acceleration"));
    scale_start_ = s.get_float(kAppearance, "scale_start");
    spot_.set_image(skin_image(medal_image_id(award_)));
    // An infinite duration keeps the animation from ending mid-flight.
    spot_.set_duration(std::numeric_limits<float>::infinity());
    spot_.play();
}

void MedalDynamicRenderer::update(float dt) {
    // Velocity is updated before position, so each step moves with the new velocity. The steps
    // therefore drift from flight_time by up to one step.
    velocity_ += acceleration_ * dt;
    position_ += velocity_ * dt;
    if (!arrived_) {
        // Not heading for the target any more (or no number at all): there.
        const float ahead = velocity_.dot(target_ - position_);
        if (distance_ == 0.0f || !(ahead > 0.0f)) {
            // Setting the flag first keeps arrive to a single call.
            arrived_ = true;
            if (handler_) handler_->arrive(award_);
        }
    }
    scale_ = 1.0f;
    if (distance_ > 0.0f) {
        // Linear from scale_start at the start to 1 at the target. With scale_start 2, distance
        // 200 and 50 left: 1/200 · 50 + 1 = 1.25.
        const float s = (scale_start_ - 1.0f) / distance_ * distance(target_, position_) + 1.0f;
        if (std::isfinite(s)) scale_ = s;
    }
    const Vant::Image* image = spot_.image().GetImage();
    // Offsets by half the scaled cel so the image stays centred on position_. Without an image the
    // offsets are 0.
    const float half_w = image ? float(image->GetCelWidth()) * 0.5f * scale_ : 0.0f;
    const float half_h = image ? float(image->GetCelHeight()) * 0.5f * scale_ : 0.0f;
    spot_.set_exact_position(position_.x - half_w, position_.y - half_h);
    spot_.set_scale(scale_);
    // The timer starts at 0, so the first update already adds an effect. After that one comes
    // every dtime_effect seconds, carrying the current velocity.
    if (effect_timer_ <= 0.0f) {
        effect_timer_ = skin().get_float(kAppearance, "dtime_effect");
        if (owner()) owner()->add_renderer(make_medal_effect(owner(), position_, velocity_));
    }
    effect_timer_ -= dt;
}

// MedalStaticRenderer

MedalStaticRenderer::MedalStaticRenderer(RendererOwner* owner, const logic::MedalAward& award, int x, int y)
    : BasicRenderer(owner, layer_medal_resting), award_(award), image_(skin_image(medal_image_id(award))) {
    const Vant::Image* image = image_.GetImage();
    const int cel_w = image ? image->GetCelWidth() : 0, cel_h = image ? image->GetCelHeight() : 0;
    // Integer halves: a cel 33 wide starts 16 left of x.
    top_left_ = {x - cel_w / 2, y - cel_h / 2};
    ostrel::Control* parent = owner ? owner->owner_control() : nullptr;
    // Without an owner control there is no tooltip, and the destructor then has nothing to do.
    if (!parent) return;
    tooltip_control_ = std::make_shared<ostrel::Control>();
    parent->add_child(*tooltip_control_);
    tooltip_control_->set_position(top_left_);
    tooltip_control_->set_size({image ? image->width : 0, image ? image->height : 0});
    auto tip = std::make_shared<ostrel::TextTooltip>("menu/trophy-room/tooltip");
    // Without a session the tooltip keeps no text.
    if (const core::Session* session = owner->owner_session()) tip->set_text(medal_tooltip_text(*session, award_, true));
    tooltip_control_->set_tooltip(std::move(tip));
}

MedalStaticRenderer::~MedalStaticRenderer() {
    if (!tooltip_control_) return;
    // A tooltip shown for this medal goes with it.
    ScreenSystem* ss = owner() ? owner()->owner_screen_system() : nullptr;
    const auto tip = tooltip_control_->tooltip();
    // Hides only when the tooltip on screen is this medal's own.
    if (ss && ss->widget_manager() && tip && ss->shown_tooltip() == tip) ss->hide_tooltip();
    // Its destructor takes the area off the owner's control.
    tooltip_control_.reset();
}

void MedalStaticRenderer::draw(Vant::Graphics& g) {
    Vant::Image* image = image_.GetImage();
    if (!image) return;
    g.DrawImage(image, top_left_.x, top_left_.y);
    // The count shows only from 2 on, right-aligned to the image's right edge at its bottom edge.
    // With no font the text starts at that edge.
    if (count_ > 1) {
        ostrel::Skin& s = skin();
        Vant::Font* font = s.get_font("menu/game/medals/font");
        const std::string text = std::to_string(count_);
        g.SetFont(font);
        g.SetColor(s.get_color(kNum));
        g.DrawString(text, top_left_.x + image->width - (font ? font->StringWidth(text) : 0),
                     top_left_.y + image->height);
    }
    if (draw_medal_name.get()) {
        g.SetFont(skin().get_font("DebugFont"));
        g.SetColor(Vant::Color(0, 0, 0));
        // The grade is appended as digits, so grade 2 adds "2" to the name.
        g.DrawString(logic::medal_name(award_.medal) + std::to_string(award_.grade), top_left_.x, top_left_.y);
    }
}

}  // namespace orvek::trelm::gui
