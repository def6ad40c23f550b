/*
 * Turns a logic object into what the game desktop draws of it. create_renderers picks a branch by
 * the object's dynamic type, and the ball and bonus helpers work out image names from the kind and
 * the skin. Each branch hangs the image and shadow properties on the object, then appends
 * renderers through add, which builds each one with the factory's owner and hands it to that
 * owner's list. rebuild_renderers takes the renderers that follow one object out of the list,
 * clears its image and shadow properties and runs the same creation again.
 */
#include "gui/render/RendererFactory.h"

#include <string>

#include "gui/render/Effects.h"
#include "gui/render/KindLooks.h"
#include "gui/render/ObjRenderers.h"
#include "gui/render/ObjectProperties.h"
#include "logic/game/Ball.h"
#include "logic/game/BonusFall.h"
#include "logic/game/Lift.h"
#include "logic/game/Platform.h"
#include "logic/game/ZelkorRegion.h"
#include "orvek/Log.h"
#include "orvek/config/ConfigValue.h"
#include "ostrel/gui/ColorNames.h"
#include "ostrel/gui/Skin.h"

namespace orvek::trelm::gui {

namespace {


// The bonus glow's period is two_pi / speed_rotation. With the default of 6.2831855 that gives one
// second per turn.
ostrel::ConfigValueReadOnly<float> speed_rotation("bonuses/@speed_rotation", 6.2831855f);
// Jewel images exist for indices below this count, so the default of 3 allows indices 0, 1 and 2.
ostrel::ConfigValueReadOnly<int> jewels_quantity("bonuses/@jewels_quantity", 3);
// The two shadow offsets and the speed below are passed together to each falling bonus's shadow
// property.
ostrel::ConfigValueReadOnly<float> shadow_offset0_x("render/@bonusfall_shadow_offset0_x", 1.0f);
ostrel::ConfigValueReadOnly<float> shadow_offset0_y("render/@bonusfall_shadow_offset0_y", 1.0f);
ostrel::ConfigValueReadOnly<float> shadow_offset1_x("render/@bonusfall_shadow_offset1_x", 10.0f);
ostrel::ConfigValueReadOnly<float> shadow_offset1_y("render/@bonusfall_shadow_offset1_y", 10.0f);
ostrel::ConfigValueReadOnly<float> shadow_speed("render/@bonusfall_shadow_speed", 10.0f);

const LogChannel& factory_warning() {
    static const LogChannel channel("Trelm.RendererFactory", log_warning_flag);
    return channel;
}

constexpr float two_pi = 6.2831855f;

// Converts the skin's integer offset pair to a Vector2 for the shadow properties.
Vector2 skin_offset(const char* node) {
    const auto o = skin().get_offset(node);
    return Vector2(float(o.first), float(o.second));
}

// The text of the value a bonus's image is named by; empty (with a
// warning) when that value has no image.
std::string parameter_text(const logic::BonusFall& bonus, BonusParameter parameter) {
    // Each case downcasts, so a bonus of an unexpected class reads as value 0 (or no letter) and
    // ends in the warning.
    switch (parameter) {
    case BonusParameter::none: break;
    case BonusParameter::colour: {
        const auto* bomb = dynamic_cast<const logic::BonusColorBomb*>(&bonus);
        const int colour = bomb ? bomb->color() : 0;
        // Colour 9 has a name but no colour bomb.
        if (const char* name = colour >= 1 && colour <= 8 ? ostrel::color_name(colour) : nullptr) return name;
        factory_warning() << "No image for a colour bomb of colour " << colour << std::endl;
        break;
    }
    case BonusParameter::jewel: {
        const auto* jewel = dynamic_cast<const logic::BonusJewel*>(&bonus);
        const long long index = jewel ? jewel->index() : 0;
        // For example, index 1 gives "1", and the image name becomes the look's image followed by
        // "1".
        if (index < jewels_quantity.get()) return std::to_string(index);
        factory_warning() << "No image for jewel " << index << std::endl;
        break;
    }
    case BonusParameter::letter: {
        const auto* letter = dynamic_cast<const logic::BonusLetter*>(&bonus);
        // A letter's text is its position in the skin's bonus word. With a word "ABC", the letter
        // 'C' gives "2".
        const std::string word = skin().get_text("menu/bonus_word");
        const std::size_t at = letter && letter->letter() ? word.find(letter->letter()) : std::string::npos;
        if (at != std::string::npos) return std::to_string(at);
        factory_warning() << "No image for the letter " << int(letter ? letter->letter() : 0)
                          << ": it is not in the bonus word" << std::endl;
        break;
    }
    }
    return {};
}

}  // namespace

// Every renderer gets owner_ as its first constructor argument. The shared pointer is returned so
// that callers can attach spots to it after it is already in the list.
template <class R, class... Args>
std::shared_ptr<R> RendererFactory::add(Args&&... args) {
    auto r = std::make_shared<R>(owner_, std::forward<Args>(args)...);
    owner_->add_renderer(r);
    return r;
}

void RendererFactory::create_renderers(const std::weak_ptr<logic::Obj>& object) {
    // An object that is already gone produces nothing. While the lock is held, the object stays
    // alive for the whole dispatch.
    const auto obj = object.lock();
    if (!obj) return;
    // The order of these type tests decides which renderer a type matching more than one of them
    // gets.
    if (auto platform = std::dynamic_pointer_cast<logic::Platform>(obj)) {
        attach_image_property(*platform, "platform", false);
        // The platform shadow's offset comes from the skin, not from the config values above.
        attach_shadow_property(*platform, "platform_shadow", skin_offset("menu/game/platform_shadow"));
        add<PlatformRenderer>(std::weak_ptr<logic::Platform>(platform));
    } else if (std::dynamic_pointer_cast<logic::Ball>(obj)) {
        create_ball(obj);
    } else if (std::dynamic_pointer_cast<logic::BonusFall>(obj)) {
        create_bonus(obj);
    } else if (auto region = std::dynamic_pointer_cast<logic::ZelkorRegion>(obj)) {
        add<ZelkorRegionRenderer>(std::weak_ptr<logic::ZelkorRegion>(region));
    } else if (auto door = std::dynamic_pointer_cast<logic::Door>(obj)) {
        add<DoorRenderer>(std::weak_ptr<logic::Door>(door));
    } else if (auto lift = std::dynamic_pointer_cast<logic::Lift>(obj)) {
        add<LiftRenderer>(std::weak_ptr<logic::Lift>(lift));
    }
}

void RendererFactory::create_ball(const std::shared_ptr<logic::Obj>& obj) {
    // create_renderers calls this only after a successful Ball cast, which is what makes the
    // static_cast valid.
    const auto& ball = static_cast<const logic::Ball&>(*obj);
    const int kind = ball.kind(), colour = ball.color();
    // A plain ball with no colour is empty and gets no renderer at all.
    if (kind == logic::ball_plain && colour == logic::color_none) return;
    const bool wild = kind == logic::ball_plain && colour == logic::color_wild;
    const SpecialBallLook* special = special_ball_look(kind);
    std::string name;
    float spin = 0.0f;
    if (wild) {
        // The wild ball's spin is twice that of a special ball.
        spin = 2 * two_pi;
    } else if (kind == logic::ball_plain) {
        const char* colour_name = ostrel::color_name(colour);
        if (!colour_name) {
            factory_warning() << "No image for a ball of colour " << colour << std::endl;
            return;
        }
        name = std::string("ball-") + colour_name;
    } else if (special) {
        const auto* bonus = dynamic_cast<const logic::BallBonus*>(&ball);
        const bool intensified = bonus && bonus->intensified();
        // For example, an intensified bonus ball whose look is named "x" uses "ball-x_intensive".
        name = std::string("ball-") + special->name + (intensified ? "_intensive" : "");
        spin = two_pi;
    } else {
        factory_warning() << "No image for a ball of kind " << kind << std::endl;
        return;
    }
    // The shadow is attached before the branch. The two early returns above leave a ball with no
    // image and no shadow.
    attach_shadow_property(*obj, "ball_shadow", skin_offset("menu/game/ball_shadow"));
    if (special && special->glowing) {
        attach_image_property(*obj, name, true);
        add<GlowingObjRenderer>(std::weak_ptr<logic::Obj>(obj), spin, skin_image("ball_glowing_active"),
                                skin_image("ball_glowing_passive"), 0.5f, false);
    } else if (wild) {
        // The wild ball takes its picture straight from the skin image rather than from an image
        // property, and carries a looping star spot on top.
        auto r = add<AnimatedObjRenderer>(std::weak_ptr<logic::Obj>(obj), skin_image("ball-wild"), false, 0.5f);
        r->attach_spot(skin_image("wild_ball_stars"), true, 1.5f);
    } else {
        attach_image_property(*obj, name, true);
        add<ObjRenderer>(std::weak_ptr<logic::Obj>(obj), false, spin);
    }
}

void RendererFactory::create_bonus(const std::shared_ptr<logic::Obj>& obj) {
    const auto& bonus = static_cast<const logic::BonusFall&>(*obj);
    // The tail is added before the look is checked, so a bonus of a kind with no look, or with a
    // missing parameter image, still draws its tail.
    add<EffectRendererTail>(std::weak_ptr<logic::Obj>(obj), 10.0f, 10.0f);
    const BonusLook* look = bonus_look(bonus.kind());
    if (!look) return;
    std::string name = look->image;
    if (look->parameter != BonusParameter::none) {
        const std::string text = parameter_text(bonus, look->parameter);
        if (text.empty()) return;
        name += text;
    }
    // A look without its own shadow name uses the image name plus "_shadow".
    const std::string shadow = look->shadow ? std::string(look->shadow) : name + "_shadow";
    attach_image_property(*obj, name, true);
    attach_shadow_property(*obj, shadow, Vector2(shadow_offset0_x.get(), shadow_offset0_y.get()),
                           Vector2(shadow_offset1_x.get(), shadow_offset1_y.get()), shadow_speed.get());
    auto r = add<ObjRenderer>(std::weak_ptr<logic::Obj>(obj), false, 0.0f);
    switch (look->extra) {
    case BonusExtra::none: break;
    case BonusExtra::glow: {
        const float speed = speed_rotation.get();
        // A non-positive speed falls back to a one-second period instead of dividing by zero or
        // going negative.
        r->attach_spot(skin_image(name + "_glowing"), true, speed > 0.0f ? two_pi / speed : 1.0f);
        break;
    }
    case BonusExtra::shining: add<EffectRendererShining>(std::weak_ptr<logic::Obj>(obj), 10.0f, 10); break;
    }
}

void RendererFactory::rebuild_renderers(logic::Obj* changed) {
    if (!changed) return;
    // Holding the object here keeps it alive after its renderers, which may hold the only
    // references the loop sees, are erased.
    std::shared_ptr<logic::Obj> object;  // kept alive through the rebuild
    RendererList& list = owner_->renderers();
    for (auto it = list.begin(); it != list.end();) {
        // Empty list entries are skipped. Every renderer following the changed object is removed,
        // not just the first one.
        auto followed = *it ? (*it)->object().lock() : nullptr;
        if (followed && followed.get() == changed) {
            object = std::move(followed);
            it = list.erase(it);
        } else {
            ++it;
        }
    }
    // An object with no renderers in this list is left untouched and gets none.
    if (!object) return;
    // The new kind may take no property of a class the old one had.
    object->set_property(ObjectPropertyImage::type_name, nullptr);
    object->set_property(ObjectPropertyShadow::type_name, nullptr);
    create_renderers(object);
}

}  // namespace orvek::trelm::gui
