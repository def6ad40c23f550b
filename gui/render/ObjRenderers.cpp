/*
 * Draws logic objects every frame by following each one through a weak pointer: generic objects as
 * rotating or animated sprites with an optional sliding shadow and attached spots, glowing
 * objects, the platform with its ball preview and random lightnings, creature head and tail
 * regions, the door and the lift. BasicObjRenderer owns the shadow slide and the attached spot.
 * ObjRenderer and AnimatedObjRenderer run its update before their own, and GlowingObjRenderer
 * builds on ObjRenderer the same way. Images and shadow settings are read from the object's
 * properties and from the skin once, at construction. Each update or draw fetches the object again
 * and does nothing once it is gone.
 */
#include "gui/render/ObjRenderers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framework/graphics/context/Graphics.h"
#include "gui/render/KindLooks.h"
#include "gui/render/ObjectProperties.h"
#include "logic/game/Ball.h"
#include "logic/game/BonusFall.h"
#include "logic/game/Lift.h"
#include "logic/game/Platform.h"
#include "logic/game/ZelkorRegion.h"
#include "orvek/Log.h"
#include "orvek/config/ConfigValue.h"
#include "ostrel/Display3D.h"
#include "ostrel/gui/ColorNames.h"
#include "ostrel/gui/Skin.h"

namespace orvek::trelm::gui {

namespace {


constexpr float two_pi = 6.2831855f;

// Read-only settings with defaults. The platform ball offsets are pixels from the top-left corner
// of the platform image, the region offsets are pixels along the region's direction, and the
// region times are seconds per full turn of spin.
ostrel::ConfigValueReadOnly<bool> draw_bonus_name("debug/@draw_bonus_name", true);
ostrel::ConfigValueReadOnly<float> platform_ball0_x("render/@platform_ball0_x", 35.0f);
ostrel::ConfigValueReadOnly<float> platform_ball0_y("render/@platform_ball0_y", 13.0f);
ostrel::ConfigValueReadOnly<float> platform_ball1_x("render/@platform_ball1_x", 100.0f);
ostrel::ConfigValueReadOnly<float> platform_ball1_y("render/@platform_ball1_y", 13.0f);
ostrel::ConfigValueReadOnly<float> zelkor_head_offset("render/@zelkor_head_offset", 1.0f);
ostrel::ConfigValueReadOnly<float> zelkor_tail_offset("render/@zelkor_tail_offset", -20.0f);
ostrel::ConfigValueReadOnly<float> zelkor_head_time("render/@zelkor_head_time_animation", 1.0f);
ostrel::ConfigValueReadOnly<float> zelkor_tail_time("render/@zelkor_tail_time_animation", 1.0f);

// The channel is built on the first call and shared by every renderer in this file.
const LogChannel& renderer_log() {
    static const LogChannel channel("Trelm.ObjRenderer", log_info_flag);
    return channel;
}

// Logged by the constructors whose object has no image property; that renderer still runs but
// draws no sprite.
void log_missing_image() { renderer_log() << "Object does not contain image property. No image to load." << std::endl; }

// A null image gives 0. A column or row count below 1 counts as 1, so 4 columns and 0 rows give 4
// cels, and a plain image gives 1.
int cel_count(const Vant::Image* image) {
    return image ? std::max(1, image->numCols) * std::max(1, image->numRows) : 0;
}

// The debug label of a falling bonus; coins and letters have none.
std::string bonus_debug_name(const logic::BonusFall& bonus) {
    // No look, or a look without a debug name, gives an empty string, which ObjRenderer::draw
    // skips. Jewels get their index appended, or 0 when the object is not a BonusJewel, so a jewel
    // with index 3 gets a 3 after its name.
    const BonusLook* look = bonus_look(bonus.kind());
    if (!look || !look->debug_name) return {};
    std::string name = look->debug_name;
    if (look->parameter == BonusParameter::jewel) {
        const auto* jewel = dynamic_cast<const logic::BonusJewel*>(&bonus);
        name += std::to_string(jewel ? jewel->index() : 0u);
    }
    return name;
}

// A spin of one turn per `seconds`; none for a period that is not positive.
float spin_for_period(float seconds) { return seconds > 0.0f ? two_pi / seconds : 0.0f; }

}  // namespace

// A cel count below 1 or a NaN rotation gives cel 0. The angle is shifted by at most one turn, so
// a rotation beyond one turn on either side stays out of range and the clamp pins it to an end
// cel; a rotation of -7, for example, stays negative and gives cel 0.
int rotation_cel(float rotation, int cels) {
    if (cels < 1 || std::isnan(rotation)) return 0;
    float a = rotation;
    if (a < 0.0f) a += two_pi;
    if (a >= two_pi) a -= two_pi;
    // In single precision a tiny negative rotation lands on exactly 2 pi.
    return std::clamp(to_int(float(cels) * a * 0.15915494f), 0, cels - 1);
}

// Adds dt times speed and wraps the result into 0..2 pi. fmod keeps the sign, so a negative result
// gets one turn added: angle 0.2, speed -1 and dt 0.5 give -0.3, then about 5.98. An infinite or
// NaN result resets the spin to 0.
float advance_spin(float angle, float speed, float dt) {
    const float a = std::fmod(angle + dt * speed, two_pi);
    if (!std::isfinite(a)) return 0.0f;
    return a < 0.0f ? a + two_pi : a;
}

// With 4 cels, fraction 1 gives cel 0, 0.25 gives 0.75 * 4 = 3, and 0 gives 4, which is clamped to
// the last cel, 3. NaN counts as closed.
int door_cel(float fraction, int cels) {
    if (cels < 1) return 0;
    const float f = std::isnan(fraction) ? 1.0f : std::clamp(fraction, 0.0f, 1.0f);
    return std::clamp(to_int((1.0f - f) * float(cels)), 0, cels - 1);
}

// BasicObjRenderer

BasicObjRenderer::BasicObjRenderer(RendererOwner* owner, std::weak_ptr<logic::Obj> object)
    : FollowingRenderer(owner, -1, std::move(object)) {
    // The renderer starts on layer -1. If the object is already gone it keeps that layer, and
    // run_renderers never draws it.
    const auto obj = target();
    if (!obj) return;
    set_layer(obj->draw_order());
    // The shadow settings are copied once. The shadow starts at its offset and slides to the
    // second offset at its speed; when the two offsets are equal, it never moves.
    if (const auto shadow = shadow_property(*obj)) {
        shadow_image_ = skin_image(shadow->name());
        shadow_offset_ = shadow->offset();
        shadow_target_ = shadow->second_offset();
        shadow_speed_ = shadow->speed();
    }
}

int BasicObjRenderer::shadow_cels() const { return cel_count(shadow_image_.GetImage()); }

void BasicObjRenderer::update(float dt) {
    const auto obj = target();
    if (!obj) return;
    set_layer(obj->draw_order());
    // Example: offset (0, 0), target (3, 4), speed 10 and dt 0.1 give length 5 and step 1, so the
    // shadow moves to (0.6, 0.8). Once the remaining length is within one step, it lands on the
    // target. With zero speed it stays put unless it is already within 1e-4.
    if (shadow_image_.GetImage() && !(shadow_offset_ == shadow_target_)) {
        const Vector2 d = shadow_target_ - shadow_offset_;
        const float length = d.length();
        const float step = std::max(0.0f, shadow_speed_ * dt);
        // Within a rounding error of the last step the shadow lands on its
        // target instead of stopping a hair short.
        if (length > step + 1e-4f && std::isfinite(length))
            shadow_offset_ += d * (step / length);
        else if (step > 0.0f || length <= 1e-4f)
            shadow_offset_ = shadow_target_;
    }
    // The spot runs its own animation first and is then moved to the object, so it follows the
    // object every frame.
    if (spot_) {
        spot_->update(dt);
        spot_->set_centre(obj->position());
    }
}

void BasicObjRenderer::draw_under(Vant::Graphics& g) {
    const auto obj = target();
    if (!obj) return;
    Vant::Image* shadow = shadow_image_.GetImage();
    // The shadow is drawn only with 3D acceleration. shadow_cel_ is set by the subclasses, and a
    // cel out of range draws the whole image through cel_rect.
    if (shadow && ostrel::is_3d_accelerated()) {
        const Vant::Rect r = cel_rect(*shadow, shadow_cel_);
        const Vector2& p = obj->position();
        // Centred on the object using integer half sizes, then shifted by the current slide
        // offset.
        g.DrawImageF(shadow, p.x - float(r.width / 2) + shadow_offset_.x, p.y - float(r.height / 2) + shadow_offset_.y,
                     r);
    }
    // The attached spot is drawn here, so it lies under every sprite of the same layer.
    if (spot_) spot_->draw(g);
}

// Replaces any earlier spot. The new spot loops and plays at once, centred on the object, or on
// the origin when the object is gone; update moves it from then on.
void BasicObjRenderer::attach_spot(const Vant::SharedImageRef& image, bool additive, float duration) {
    const auto obj = target();
    spot_ = std::make_shared<MovableAnimationSpot>(image, obj ? obj->position() : Vector2(), duration, true, additive,
                                                   true);
}

// ObjRenderer

ObjRenderer::ObjRenderer(RendererOwner* owner, std::weak_ptr<logic::Obj> object, bool additive, float spin_speed)
    : BasicObjRenderer(owner, std::move(object)), spin_speed_(spin_speed), additive_(additive) {
    const auto obj = target();
    if (!obj) return;
    // Without an image property the renderer logs, draws no sprite and still runs its shadow and
    // spot.
    if (const auto property = image_property(*obj)) {
        image_ = skin_image(property->name());
        cel_from_rotation_ = property->cel_from_rotation();
    } else {
        log_missing_image();
    }
    // The config value is read once here, so turning it on later adds no labels to existing
    // renderers. draw checks it again, so turning it off hides them.
    if (draw_bonus_name.get())
        if (const auto* bonus = dynamic_cast<const logic::BonusFall*>(obj.get())) debug_name_ = bonus_debug_name(*bonus);
}

void ObjRenderer::update(float dt) {
    // The base update runs first, so the layer, the shadow slide and the attached spot are current
    // before the cel is chosen.
    BasicObjRenderer::update(dt);
    const auto obj = target();
    if (!obj) return;
    if (spin_speed_ != 0.0f) spin_ = advance_spin(spin_, spin_speed_, dt);
    // The object's rotation plus the extra spin picks the cel; without cel_from_rotation the first
    // cel is always used. A shadow strip with more than one cel then follows the same cel.
    cel_ = cel_from_rotation_ ? rotation_cel(obj->rotation() + spin_, cel_count(image_.GetImage())) : 0;
    if (shadow_cels() > 1) shadow_cel_ = cel_;
}

void ObjRenderer::draw(Vant::Graphics& g) {
    const auto obj = target();
    if (!obj) return;
    // The current draw mode is saved. Additive objects switch to mode 1 for this sprite and
    // restore the saved mode at the end, so later renderers draw in their expected mode.
    const int mode = g.GetDrawMode();
    if (additive_) g.SetDrawMode(1);
    const Vector2& p = obj->position();
    if (Vant::Image* image = image_.GetImage()) {
        const Vant::Rect r = cel_rect(*image, cel_);
        const int hw = r.width / 2, hh = r.height / 2;
        // With 3D the sprite is drawn at a float position and rotated by the object's direction.
        // Without 3D it is drawn unrotated, at a position rounded by adding 0.5 before to_int.
        if (ostrel::is_3d_accelerated())
            g.DrawImageRotated(image, p.x - float(hw), p.y - float(hh), double(obj->direction()), &r);
        else
            g.DrawImage(image, to_int(p.x - float(hw) + 0.5f), to_int(p.y - float(hh) + 0.5f), r);
    }
    // The label is drawn in black at the object's position, using the skin's debug font.
    if (draw_bonus_name.get() && !debug_name_.empty()) {
        g.SetFont(skin().get_font("DebugFont"));
        g.SetColor(Vant::Color(0, 0, 0));
        g.DrawString(debug_name_, to_int(p.x), to_int(p.y));
    }
    if (additive_) g.SetDrawMode(mode);
}

// GlowingObjRenderer

GlowingObjRenderer::GlowingObjRenderer(RendererOwner* owner, std::weak_ptr<logic::Obj> object, float spin_speed,
                                       const Vant::SharedImageRef& platform_glow, const Vant::SharedImageRef& glow,
                                       float glow_duration, bool additive)
    : ObjRenderer(owner, object, additive, spin_speed),
      platform_glow_(platform_glow, Vector2(), glow_duration, true, true, true),
      glow_(glow, Vector2(), glow_duration, true, true, true) {
    // Both glows loop, draw additively and play from the start; here they are placed on the
    // object.
    if (const auto obj = target()) {
        platform_glow_.set_centre(obj->position());
        glow_.set_centre(obj->position());
    }
}

void GlowingObjRenderer::update(float dt) {
    ObjRenderer::update(dt);
    const auto obj = target();
    if (!obj) return;
    // Both glows move and animate every frame, even though draw shows only one, so each keeps its
    // animation running while hidden.
    for (MovableAnimationSpot* glow : {&platform_glow_, &glow_}) {
        glow->set_centre(obj->position());
        glow->update(dt);
    }
}

void GlowingObjRenderer::draw(Vant::Graphics& g) {
    ObjRenderer::draw(g);
    const auto obj = target();
    if (!obj) return;
    // A draw order equal to loaded_draw_order shows the platform glow, and any other order shows
    // the other glow. Either is drawn after the sprite, on top of it.
    if (obj->draw_order() == loaded_draw_order)
        platform_glow_.draw(g);
    else
        glow_.draw(g);
}

void GlowingObjRenderer::draw_under(Vant::Graphics& g) {
    const auto obj = target();
    // On the loaded draw order, neither the shadow nor the base attached spot is drawn.
    if (obj && obj->draw_order() != loaded_draw_order) ObjRenderer::draw_under(g);
}

// AnimatedObjRenderer

AnimatedObjRenderer::AnimatedObjRenderer(RendererOwner* owner, std::weak_ptr<logic::Obj> object,
                                         const Vant::SharedImageRef& image, bool additive, float duration)
    : BasicObjRenderer(owner, object), spot_(image, Vector2(), duration, true, additive, true) {
    // The main animation loops, plays from the start and is centred on the object.
    if (const auto obj = target()) spot_.set_centre(obj->position());
}

void AnimatedObjRenderer::update(float dt) {
    BasicObjRenderer::update(dt);
    const auto obj = target();
    if (!obj) return;
    spot_.update(dt);
    // A shadow strip with more than one cel follows the animation's current frame.
    if (shadow_cels() > 1) shadow_cel_ = spot_.current_frame();
    spot_.set_centre(obj->position());
    if (second_) {
        second_->update(dt);
        second_->set_centre(obj->position());
    }
}

void AnimatedObjRenderer::draw(Vant::Graphics& g) {
    // The main animation and the second spot are drawn here. The shadow and the base class's
    // attached spot are drawn in draw_under.
    if (!target()) return;
    spot_.draw(g);
    if (second_) second_->draw(g);
}

// This hides BasicObjRenderer::attach_spot instead of overriding it, so a call through a
// BasicObjRenderer reference sets the base spot, which is drawn under the object.
void AnimatedObjRenderer::attach_spot(const Vant::SharedImageRef& image, bool additive, float duration) {
    const auto obj = target();
    second_ = std::make_shared<MovableAnimationSpot>(image, obj ? obj->position() : Vector2(), duration, true, additive,
                                                     true);
}

// PlatformRenderer

PlatformRenderer::PlatformRenderer(RendererOwner* owner, std::weak_ptr<logic::Platform> platform)
    : FollowingRenderer(owner, layer_platform, std::move(platform)),
      next_lightning_time_(std::numeric_limits<float>::infinity()) {
    const auto p = target_as<logic::Platform>();
    if (!p) return;
    if (const auto property = image_property(*p))
        image_ = skin_image(property->name());
    else
        log_missing_image();
    // The platform shadow has only a fixed offset and never slides.
    if (const auto shadow = shadow_property(*p)) {
        shadow_image_ = skin_image(shadow->name());
        shadow_offset_ = shadow->offset();
    }
    ostrel::Skin& s = skin();
    // Lightning timing and count come from this skin node. Lightning i reads its time and offset
    // from the child named lightning followed by i, and uses the image platform_lightning followed
    // by i.
    const std::string node = "menu/game/platform_lightnings";
    dtime_min_ = s.get_float(node, "dtime_min");
    dtime_max_ = s.get_float(node, "dtime_max");
    const int count = s.get_int(node, "num_lightnings");
    // A count of zero or less makes no lightnings. Each spot plays once per start, draws
    // additively and starts stopped.
    for (int i = count - 1; i >= 0; --i) {
        const std::string n = std::to_string(i);
        const std::string sub = node + "/lightning" + n;
        lightning_spots_.push_back(std::make_shared<MovableAnimationSpot>(
            skin_image("platform_lightning" + n), Vector2(), s.get_float(sub, "time"), false, true, false));
        // Skin offsets are integers. They are kept as floats relative to the top-left corner of
        // the platform image.
        const auto offset = s.get_offset(sub);
        lightning_offsets_.emplace_back(float(offset.first), float(offset.second));
    }
}

void PlatformRenderer::update(float dt) {
    const auto p = target_as<logic::Platform>();
    if (!p) return;
    // The preview image is looked up again only when the ball's kind or colour changes.
    if (const logic::Ball* ball = p->ball_to_take()) {
        if (ball->kind() != ball_kind_ || ball->color() != ball_colour_) {
            ball_kind_ = ball->kind();
            ball_colour_ = ball->color();
            const char* suffix = nullptr;
            // A plain ball picks its image by colour name and a special ball by its look's name; a
            // kind with neither shows no preview.
            if (ball_kind_ == logic::ball_plain)
                suffix = ostrel::color_name(ball_colour_);
            else if (const SpecialBallLook* look = special_ball_look(ball_kind_))
                suffix = look->name;
            ball_image_ = suffix ? skin_image(std::string("platform_ball_") + suffix) : Vant::SharedImageRef();
        }
    } else {
        // Without a ball the preview is cleared and the kind reset to -1, so the next ball of any
        // other kind reloads its image.
        ball_image_ = Vant::SharedImageRef();
        ball_kind_ = -1;
    }

    // Lightnings are placed relative to the top-left corner of the platform image's cel, converted
    // by to_int. Without an image, that corner is the platform's position.
    const Vant::Image* image = image_.GetImage();
    const float cw = image ? float(image->GetCelWidth()) : 0.0f, ch = image ? float(image->GetCelHeight()) : 0.0f;
    const Vector2& pos = p->position();
    const Vector2 base(float(to_int(pos.x - cw * 0.5f)), float(to_int(pos.y - ch * 0.5f)));
    // Every spot moves and updates each frame, intensified or not, so a running lightning finishes
    // after intensity ends.
    for (std::size_t i = 0; i < lightning_spots_.size(); ++i) {
        const Vector2& off = lightning_offsets_[i];
        lightning_spots_[i]->set_centre(Vector2(float(to_int(base.x + off.x)), float(to_int(base.y + off.y))));
        lightning_spots_[i]->update(dt);
    }

    // Leaving the intensified state makes the timer infinite again, so the next intensified frame
    // starts a lightning at once.
    if (!p->is_intensified()) {
        next_lightning_time_ = std::numeric_limits<float>::infinity();
        return;
    }
    // Game time comes from the owner, or is 0 without one.
    const float now = owner() ? owner()->game_time() : 0.0f;
    if (std::isfinite(next_lightning_time_) && now < next_lightning_time_) return;
    if (lightning_spots_.empty()) return;
    // k random idle spots are skipped and the next idle one plays. If fewer than k + 1 spots are
    // idle, none plays and the timer is unchanged, so the choice is tried again next frame.
    int k = effects_random().next() % int(lightning_spots_.size());
    for (const auto& spot : lightning_spots_) {
        if (spot->is_playing()) continue;
        if (k > 0) {
            --k;
            continue;
        }
        spot->play();
        // The next lightning waits a random gap between dtime_min and dtime_max. For example, 1
        // and 3 with a draw of half max_value give now + 2.
        next_lightning_time_ = now + dtime_min_ +
                               float(effects_random().next()) * (dtime_max_ - dtime_min_) /
                                   float(orvek::LegacyRand::max_value);
        break;
    }
}

void PlatformRenderer::draw(Vant::Graphics& g) {
    const auto p = target_as<logic::Platform>();
    if (!p) return;
    const Vector2& pos = p->position();
    // The platform is placed by its full image size, not its cel, with its top-left corner half
    // the image away from its position. The ball preview is drawn twice, at the configured offsets
    // from that corner, and only when the platform image exists.
    if (Vant::Image* image = image_.GetImage()) {
        const float left = pos.x - float(image->width / 2), top = pos.y - float(image->height / 2);
        g.DrawImageF(image, left, top);
        if (Vant::Image* ball = ball_image_.GetImage()) {
            g.DrawImageF(ball, left + platform_ball0_x.get(), top + platform_ball0_y.get());
            g.DrawImageF(ball, left + platform_ball1_x.get(), top + platform_ball1_y.get());
        }
    }
    // Lightnings are drawn on top, with or without the platform image.
    for (const auto& spot : lightning_spots_) spot->draw(g);
}

void PlatformRenderer::draw_under(Vant::Graphics& g) {
    const auto p = target_as<logic::Platform>();
    if (!p) return;
    // Unlike BasicObjRenderer, this places the shadow's top-left corner at position plus offset
    // instead of centring it, and draws it without 3D too.
    if (Vant::Image* shadow = shadow_image_.GetImage())
        g.DrawImageF(shadow, p->position().x + shadow_offset_.x, p->position().y + shadow_offset_.y);
}

// ZelkorRegionRenderer

ZelkorRegionRenderer::ZelkorRegionRenderer(RendererOwner* owner, std::weak_ptr<logic::ZelkorRegion> region)
    : FollowingRenderer(owner, -1, std::move(region)) {
    const auto r = target_as<logic::ZelkorRegion>();
    if (!r) return;
    // The tail side uses the tail image, offset and period; every other side uses the head's.
    if (r->side() == logic::ZelkorRegion::tail_side) {
        image_ = skin_image("zelkor_tail");
        offset_ = zelkor_tail_offset.get();
        // A period of 1 second gives two_pi radians per second; a period of 0 or less gives no
        // spin.
        spin_speed_ = spin_for_period(zelkor_tail_time.get());
    } else {
        image_ = skin_image("zelkor_head");
        offset_ = zelkor_head_offset.get();
        spin_speed_ = spin_for_period(zelkor_head_time.get());
    }
}

void ZelkorRegionRenderer::update(float dt) {
    const auto r = target_as<logic::ZelkorRegion>();
    if (!r) return;
    if (spin_speed_ != 0.0f) spin_ = advance_spin(spin_, spin_speed_, dt);
    // The layer follows the region's draw order each frame. Until the first update it is -1, which
    // is never drawn.
    set_layer(r->draw_order());
}

void ZelkorRegionRenderer::draw(Vant::Graphics& g) {
    const auto r = target_as<logic::ZelkorRegion>();
    Vant::Image* image = image_.GetImage();
    if (!r || !image) return;
    const Vant::Rect cel = cel_rect(*image, rotation_cel(r->rotation() + spin_, cel_count(image)));
    const float d = r->direction();
    const Vector2& p = r->position();
    // The image moves offset_ pixels along the direction: direction 0 with offset -20 moves it 20
    // pixels to smaller y. It is then centred there and rotated by the direction, with or without
    // 3D.
    const float cx = p.x + std::sin(d) * offset_, cy = p.y + std::cos(d) * offset_;
    g.DrawImageRotated(image, cx - float(cel.width / 2), cy - float(cel.height / 2), double(d), &cel);
}

// DoorRenderer

DoorRenderer::DoorRenderer(RendererOwner* owner, std::weak_ptr<logic::Door> door)
    : FollowingRenderer(owner, layer_doors, std::move(door)), image_(skin_image("door")) {}

void DoorRenderer::draw(Vant::Graphics& g) {
    const auto door = target_as<logic::Door>();
    Vant::Image* image = image_.GetImage();
    if (!door || !image) return;
    // door_cel picks the cel from the open fraction. The cel is centred on the door at a rounded
    // integer position.
    const Vant::Rect cel = cel_rect(*image, door_cel(door->fraction(), cel_count(image)));
    const Vector2& p = door->position();
    g.DrawImage(image, to_int(p.x - float(cel.width / 2) + 0.5f), to_int(p.y - float(cel.height / 2) + 0.5f), cel);
}

// LiftRenderer

LiftRenderer::LiftRenderer(RendererOwner* owner, std::weak_ptr<logic::Lift> lift)
    : FollowingRenderer(owner, layer_doors, std::move(lift)), image_(skin_image("lift")) {}

void LiftRenderer::draw(Vant::Graphics& g) {
    const auto lift = target_as<logic::Lift>();
    Vant::Image* image = image_.GetImage();
    if (!lift || !image) return;
    // A lift without a door is always drawn; a lift whose door is open is hidden.
    if (const auto door = lift->door(); door && door->is_open()) return;
    const Vector2& p = lift->position();
    // Centred horizontally by the full image width, with its top edge at the lift's y, so it hangs
    // below its position.
    g.DrawImage(image, to_int(p.x - float(image->width / 2) + 0.5f), to_int(p.y + 0.5f));
}

}  // namespace orvek::trelm::gui
