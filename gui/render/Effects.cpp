/*
 * Builds the game's particle effects out of SpotRenderer stars. Most make_ functions fill an
 * EffectEntries list and wrap it in EffectRendererSimple, which updates an entry once its start
 * time has passed and drops it when it finishes. ExplosiveSpotRenderer flies one carrier star,
 * then swaps in a burst moved to where the carrier ended. EffectRendererTail and
 * EffectRendererShining keep spawning stars around a weakly held game object while it exists. The
 * level-complete, head-and-tail and medal effects take star counts, speeds and lifetimes from
 * configuration keys with built-in defaults; the other effects use fixed numbers, with directions
 * and speeds drawn through effects_angle and effects_uniform.
 */
#include "gui/render/Effects.h"

#include <algorithm>
#include <cmath>

#include "logic/basis/Obj.h"
#include "orvek/config/ConfigValue.h"
#include "ostrel/gui/ColorNames.h"
#include "ostrel/gui/Skin.h"

namespace orvek::trelm::gui {

namespace {

constexpr float pi = 3.1415927f;
constexpr float two_pi = 6.2831855f;

// A count from the configuration: n + 1 stars, none for a negative n, and
// never so many that a typing slip in the file stalls the game.
int star_count(int configured) { return configured < 0 ? 0 : std::min(configured, 9999) + 1; }

// The keys of one two-kind star explosion.
struct ExplosionKeys {
    // Kinds 0 and 1 each have a count, a speed and a lifetime, and speed_dispersion applies to
    // both.
    ostrel::ConfigValueReadOnly<int> num_stars0, num_stars1;
    ostrel::ConfigValueReadOnly<float> speed_star0, speed_star1, time_star0, time_star1, speed_dispersion;
};

// The default counts give 21 and 31 stars, because star_count adds one to each configured count.
ExplosionKeys level_complete_keys{{"level_complete_effect/@num_stars0", 20},
                                  {"level_complete_effect/@num_stars1", 30},
                                  {"level_complete_effect/@speed_star0", 100.0f},
                                  {"level_complete_effect/@speed_star1", 120.0f},
                                  {"level_complete_effect/@time_star0", 0.7f},
                                  {"level_complete_effect/@time_star1", 0.35f},
                                  {"level_complete_effect/@speed_dispersion", 0.4f}};
// Lifetime of the single star shown when the level-complete effect is not an explosion.
ostrel::ConfigValueReadOnly<float> time_usual_star("level_complete_effect/@time_usual_star", 0.5f);

// The default counts give 6 and 9 stars.
ExplosionKeys head_and_tail_keys{{"effect_head_and_tail_destroing/@num_stars0", 5},
                                 {"effect_head_and_tail_destroing/@num_stars1", 8},
                                 {"effect_head_and_tail_destroing/@speed_star0", 25.0f},
                                 {"effect_head_and_tail_destroing/@speed_star1", 30.0f},
                                 {"effect_head_and_tail_destroing/@time_star0", 0.46666667f},
                                 {"effect_head_and_tail_destroing/@time_star1", 0.23333333f},
                                 {"effect_head_and_tail_destroing/@speed_dispersion", 0.4f}};

// The default of 10 gives 11 stars through star_count.
ostrel::ConfigValueReadOnly<int> medal_num_stars("effect_medal/@num_stars", 10);
ostrel::ConfigValueReadOnly<float> medal_speed_star("effect_medal/@speed_star", 50.0f);
ostrel::ConfigValueReadOnly<float> medal_speed_dispersion("effect_medal/@speed_dispersion", 0.4f);
ostrel::ConfigValueReadOnly<float> medal_time_star("effect_medal/@time_star", 1.0f);

// Velocity of length speed pointing at angle radians: angle 0 with speed 100 gives (100, 0).
Vector2 heading(float angle, float speed) { return Vector2(std::cos(angle) * speed, std::sin(angle) * speed); }

// An additive, always drawn star that ends by time.
std::shared_ptr<SpotRenderer> star(RendererOwner* owner, const Vant::SharedImageRef& image, const Vector2& centre,
                                   const Vector2& velocity, const Vector2& acceleration, float duration,
                                   int layer = layer_effects, float start = 0.0f, float rotation = 0.0f) {
    return std::make_shared<SpotRenderer>(owner, image, centre, rotation, velocity, acceleration, start, duration, true,
                                          layer, false, true);
}

// Every entry added here starts at time 0, so EffectRendererSimple updates and draws it from the
// first frame.
void add(EffectEntries& entries, RendererPtr r) { entries.push_back({0.0f, std::move(r)}); }

// count stars of one image flying out in random directions at speed.
void spray(RendererOwner* owner, EffectEntries& entries, const char* image_name, int count, const Vector2& point,
           float speed, float duration) {
    // A count of zero or less adds nothing and does not look up the image.
    if (count <= 0) return;
    // One image reference is shared by every star in the spray.
    const Vant::SharedImageRef image = skin_image(image_name);
    for (int i = 0; i < count; ++i)
        add(entries, star(owner, image, point, heading(effects_angle(), speed), Vector2(), duration));
}

// Two kinds of stars with speeds spread around their keys' values.
RendererPtr two_kind_explosion(RendererOwner* owner, int layer, const Vector2& point, const ExplosionKeys& keys,
                               const std::string& image_prefix) {
    EffectEntries entries;
    // Each star's speed is drawn between (1 - d) and (1 + d) times its kind's speed: with d = 0.4
    // and speed 100, between 60 and 140.
    const float d = keys.speed_dispersion.get();
    const struct {
        int count;
        float speed, time;
    } kinds[] = {{star_count(keys.num_stars0.get()), keys.speed_star0.get(), keys.time_star0.get()},
                 {star_count(keys.num_stars1.get()), keys.speed_star1.get(), keys.time_star1.get()}};
    for (int k = 0; k < 2; ++k) {
        // star_count gives 0 only for a negative configured count; that kind is then skipped
        // without loading its image.
        if (kinds[k].count == 0) continue;
        // The two kinds use the images named prefix0 and prefix1.
        const Vant::SharedImageRef image = skin_image(image_prefix + std::to_string(k));
        for (int i = 0; i < kinds[k].count; ++i) {
            const float angle = effects_angle();
            const float speed = effects_uniform((1 - d) * kinds[k].speed, (1 + d) * kinds[k].speed);
            add(entries, star(owner, image, point, heading(angle, speed), Vector2(), kinds[k].time, layer));
        }
    }
    return std::make_shared<EffectRendererSimple>(owner, std::move(entries), layer);
}

}  // namespace

// EffectRendererSimple

EffectRendererSimple::EffectRendererSimple(RendererOwner* owner, EffectEntries entries, int layer)
    : EffectRenderer(owner, layer), entries_(std::move(entries)) {
    // Entries without a renderer are dropped at construction, so update and draw use every
    // renderer without a null check.
    entries_.remove_if([](const EffectEntry& e) { return !e.renderer; });
}

void EffectRendererSimple::update(float dt) {
    elapsed_ += dt;
    for (auto it = entries_.begin(); it != entries_.end();) {
        // An entry whose start lies ahead is neither updated nor drawn until the elapsed time
        // reaches it; its first update then gets the whole dt of that frame.
        if (it->start <= elapsed_) {
            it->renderer->update(dt);
            if (it->renderer->is_finished()) {
                // erase returns the following entry, so the loop moves on without skipping or
                // repeating one.
                it = entries_.erase(it);
                continue;
            }
        }
        ++it;
    }
}

void EffectRendererSimple::draw(Vant::Graphics& g) {
    for (const EffectEntry& e : entries_)
        if (e.start <= elapsed_) e.renderer->draw(g);
}

// ExplosiveSpotRenderer

ExplosiveSpotRenderer::ExplosiveSpotRenderer(RendererOwner* owner, std::shared_ptr<SpotRenderer> carrier,
                                             EffectEntries burst)
    : EffectRenderer(owner, layer_effects), carrier_(std::move(carrier)), burst_(owner, std::move(burst)) {}

void ExplosiveSpotRenderer::update(float dt) {
    // While the carrier flies, only the carrier updates. In the update where it finishes, the
    // burst is moved to the carrier's last position but not advanced. Every later update advances
    // only the burst. A carrier that is already finished on the first update is handled the same
    // way, with the burst placed without being advanced.
    if (!carrier_->is_finished()) {
        carrier_->update(dt);
        if (!carrier_->is_finished()) return;
        // The burst takes the carrier's place in this very frame, but starts
        // its clock only with the next update.
    } else {
        if (exploded_) burst_.update(dt);
    }
    if (!exploded_) {
        exploded_ = true;
        // Only SpotRenderer entries are moved; other renderer kinds in a burst keep their own
        // positions.
        for (const EffectEntry& e : burst_.entries())
            if (auto* s = dynamic_cast<SpotRenderer*>(e.renderer.get())) s->set_position(carrier_->position());
    }
}

void ExplosiveSpotRenderer::draw(Vant::Graphics& g) {
    // Drawing switches on the same condition as update, so the carrier and the burst never show
    // together.
    if (carrier_->is_finished())
        burst_.draw(g);
    else
        carrier_->draw(g);
}

// EffectRendererTail

EffectRendererTail::EffectRendererTail(RendererOwner* owner, std::weak_ptr<logic::Obj> object, float dispersion_x,
                                       float dispersion_y)
    : EffectRenderer(owner, layer_effects), target_(std::move(object)), dispersion_x_(dispersion_x),
      dispersion_y_(dispersion_y) {}

void EffectRendererTail::update(float dt) {
    // Existing stars keep updating and are removed when done even after the target is gone, so the
    // last sparkles play out.
    for (auto it = stars_.begin(); it != stars_.end();) {
        (*it)->update(dt);
        it = (*it)->is_finished() ? stars_.erase(it) : std::next(it);
    }
    const auto obj = target_.lock();
    if (!obj) return;
    // The timer is reset, not carried over, so at most one star spawns per update however long the
    // frame was.
    timer_ -= dt;
    if (timer_ <= 0.0f) {
        // One draw at a time, the height first: the order of a call's
        // arguments is the compiler's, and the sparkles should not be.
        const float dy = effects_uniform(-dispersion_y_, dispersion_y_);
        const float dx = effects_uniform(-dispersion_x_, dispersion_x_);
        const Vector2 centre = obj->position() + Vector2(dx, dy);
        // Each tail star starts somewhere in the dispersion box around the object and drifts with
        // velocity (0, -10) for 0.5 s.
        stars_.push_back(star(owner(), skin_image("star_tail"), centre, Vector2(0.0f, -10.0f), Vector2(), 0.5f));
        timer_ = 0.03f;
    }
}

void EffectRendererTail::draw(Vant::Graphics& g) {
    for (const auto& s : stars_) s->draw(g);
}

// EffectRendererShining

EffectRendererShining::EffectRendererShining(RendererOwner* owner, std::weak_ptr<logic::Obj> object, float dispersion,
                                             int max_stars)
    : EffectRenderer(owner, layer_effects), target_(std::move(object)), dispersion_(dispersion),
      max_stars_(max_stars) {
    // With the target already gone, update returns before it reads last_position_.
    if (const auto obj = target_.lock()) last_position_ = obj->position();
}

void EffectRendererShining::update(float dt) {
    // Once the target is gone, the stars stay as they are: they are neither moved, advanced nor
    // removed.
    const auto obj = target_.lock();
    if (!obj) return;
    // The stars follow the object: each is shifted by how far the object moved since the last
    // update, then advanced. Seeding last_position_ in the constructor makes the first shift the
    // object's real movement.
    const Vector2 d = obj->position() - last_position_;
    last_position_ = obj->position();
    for (auto it = stars_.begin(); it != stars_.end();) {
        if ((*it)->is_finished()) {
            it = stars_.erase(it);
            continue;
        }
        (*it)->set_position((*it)->position() + d);
        (*it)->update(dt);
        ++it;
    }
    timer_ -= dt;
    // At most max_stars_ stars live at once. The timer is advanced by 0.1 s rather than reset, so
    // after a long frame the following updates each add one star until the timer is positive again
    // or the cap is reached.
    if (int(stars_.size()) < max_stars_ && timer_ <= 0.0f) {
        timer_ += 0.1f;
        // As for the tail's stars, the height first.
        const float dy = effects_uniform(-dispersion_, dispersion_);
        const float dx = effects_uniform(-dispersion_, dispersion_);
        const Vector2 centre = obj->position() + Vector2(dx, dy);
        // Shining stars do not move on their own and last 0.2 s, apart from the shift they get
        // from the object.
        stars_.push_back(star(owner(), skin_image("star_shining"), centre, Vector2(), Vector2(), 0.2f));
    }
}

void EffectRendererShining::draw(Vant::Graphics& g) {
    for (const auto& s : stars_) s->draw(g);
}

// Builders

RendererPtr make_catch_bonus_effect(RendererOwner* owner, const Vector2& point) {
    EffectEntries entries;
    const Vant::SharedImageRef small = skin_image("catch_bonus_star_small"), big = skin_image("catch_bonus_star_big");
    // Eleven small stars leave at angles between pi and two_pi, where the sine is negative, so
    // their vertical velocity starts negative. They move at up to 200 units per second under a
    // constant (0, 300) acceleration.
    for (int i = 0; i < 11; ++i) {
        const float angle = effects_uniform(pi, two_pi);
        const float speed = effects_uniform(0.0f, 200.0f);
        add(entries, star(owner, small, point, heading(angle, speed), Vector2(0.0f, 300.0f), 2.0f));
    }
    // Two big stars fly at 400 without acceleration, one within pi / 12 above pi and one within pi
    // / 12 below two_pi.
    add(entries, star(owner, big, point, heading(effects_uniform(pi, pi + pi / 12), 400.0f), Vector2(), 2.0f));
    add(entries, star(owner, big, point, heading(effects_uniform(two_pi - pi / 12, two_pi), 400.0f), Vector2(), 2.0f));
    return std::make_shared<EffectRendererSimple>(owner, std::move(entries));
}

RendererPtr make_lightning_effect(RendererOwner* owner, const Vector2& point, bool intensive) {
    const Vant::SharedImageRef image = skin_image(intensive ? "lightning_intensive_effect" : "lightning_effect");
    const Vant::Image* i = image.GetImage();
    // Half the cel height is subtracted from the centre's y, so an edge of the image rather than
    // its middle sits on point; a missing image gives height 0 and a star centred on point.
    const float height = i ? float(i->GetCelHeight()) : 0.0f;
    EffectEntries entries;
    add(entries, star(owner, image, Vector2(point.x, point.y - height * 0.5f), Vector2(), Vector2(), 0.5f));
    return std::make_shared<EffectRendererSimple>(owner, std::move(entries));
}

RendererPtr make_explosion_effect(RendererOwner* owner, const Vector2& point, bool intensive) {
    EffectEntries entries;
    add(entries, star(owner, skin_image("explosion_center_star"), point, Vector2(), Vector2(), 0.7f));
    // Speeds are distance over lifetime: the plain effect's first kind covers 100 units in 0.7 s,
    // about 143 per second, and the intensive one covers 200.
    spray(owner, entries, "explosion_star0", intensive ? 31 : 21, point, (intensive ? 200.0f : 100.0f) / 0.7f, 0.7f);
    spray(owner, entries, "explosion_star1", intensive ? 46 : 31, point, (intensive ? 220.0f : 120.0f) / 0.35f, 0.35f);
    return std::make_shared<EffectRendererSimple>(owner, std::move(entries));
}

RendererPtr make_intensify_effect(RendererOwner* owner, const Vector2& point) {
    EffectEntries entries;
    add(entries, star(owner, skin_image("intensify_effect"), point, Vector2(), Vector2(), 0.5f));
    return std::make_shared<EffectRendererSimple>(owner, std::move(entries));
}

RendererPtr make_roll_in_effect(RendererOwner* owner, const Vector2& point) {
    EffectEntries entries;
    add(entries, star(owner, skin_image("roll_in_center_star"), point, Vector2(), Vector2(), 0.5f));
    const Vant::SharedImageRef spark = skin_image("roll_in_star0"), small = skin_image("roll_in_star1");
    for (int i = 0; i < 6; ++i) {
        // Six carriers each cover 150 units in 0.65 s. Where each one ends, six small stars burst
        // out and cover 75 units in 0.66 s. The burst stars are created at point and moved to the
        // carrier's end by ExplosiveSpotRenderer.
        auto carrier = star(owner, spark, point, heading(effects_angle(), 150.0f / 0.65f), Vector2(), 0.65f);
        EffectEntries burst;
        for (int j = 0; j < 6; ++j)
            add(burst, star(owner, small, point, heading(effects_angle(), 75.0f / 0.66f), Vector2(), 0.66f));
        add(entries, std::make_shared<ExplosiveSpotRenderer>(owner, std::move(carrier), std::move(burst)));
    }
    return std::make_shared<EffectRendererSimple>(owner, std::move(entries));
}

RendererPtr make_level_complete_effect(RendererOwner* owner, int layer, const Vector2& point, bool explosion) {
    // Without an explosion a single star is returned directly, not wrapped in an
    // EffectRendererSimple.
    if (!explosion)
        return star(owner, skin_image("effect_level_complete"), point, Vector2(), Vector2(), time_usual_star.get(), layer);
    return two_kind_explosion(owner, layer, point, level_complete_keys, "effect_level_complete_explosion_star");
}

RendererPtr make_head_and_tail_destroying_effect(RendererOwner* owner, const Vector2& point) {
    return two_kind_explosion(owner, layer_effects, point, head_and_tail_keys, "effect_head_and_tail_destroing_star");
}

RendererPtr make_medal_effect(RendererOwner* owner, const Vector2& point, const Vector2& base_velocity) {
    EffectEntries entries;
    // Every star's velocity adds base_velocity, so the whole cloud carries it, and a constant (0,
    // 300) acceleration acts on all of them.
    const int count = star_count(medal_num_stars.get());
    const float s = medal_speed_star.get(), d = medal_speed_dispersion.get();
    if (count > 0) {
        const Vant::SharedImageRef image = skin_image("effect_medal");
        for (int i = 0; i < count; ++i) {
            const float angle = effects_angle();
            const float speed = effects_uniform((1 - d) * s, (1 + d) * s);
            add(entries, star(owner, image, point, heading(angle, speed) + base_velocity, Vector2(0.0f, 300.0f),
                              medal_time_star.get()));
        }
    }
    return std::make_shared<EffectRendererSimple>(owner, std::move(entries));
}

RendererPtr make_ball_consuming_effect(RendererOwner* owner, const Vector2& point, int color) {
    const char* name = ostrel::color_name(color);
    // A colour with no name gives no effect, and the caller receives null.
    if (!name) return nullptr;
    // The duration is 0.52 s plus a random increment in proportion to the generator's next value.
    const float duration = 0.52f + float(effects_random().next()) * 7.934813e-06f;
    // The start is drawn from 0 to a fifth of the duration: for a duration of 0.6 s, up to 0.12 s.
    const float start = effects_uniform(0.0f, 0.2f * duration);
    const float rotation = effects_angle();
    EffectEntries entries;
    // The image is named consuming_ followed by the colour's name.
    add(entries, star(owner, skin_image(std::string("consuming_") + name), point, Vector2(), Vector2(), duration,
                      layer_effects, start, rotation));
    return std::make_shared<EffectRendererSimple>(owner, std::move(entries));
}

RendererPtr make_bonus_name_text(RendererOwner* owner, const Vector2& point, const std::string& text) {
    ostrel::Skin& s = skin();
    return std::make_shared<TextRenderer>(owner, std::vector<std::string>{text}, point, s.get_font("BonusName"),
                                          s.get_color("menu/game/text_colors/bonus_catch"));
}

// The points appear as their decimal digits, with 1500 shown as 1500, in the skin's level-complete
// font and colour.
RendererPtr make_level_complete_points_text(RendererOwner* owner, const Vector2& point, int points) {
    ostrel::Skin& s = skin();
    return std::make_shared<TextRenderer>(owner, std::vector<std::string>{std::to_string(points)}, point,
                                          s.get_font("level_complete_effect_points"),
                                          s.get_color("menu/game/text_colors/level_complete_effect_points"));
}

}  // namespace orvek::trelm::gui
