// The renderer factory: per object kind the properties it attaches and the
// renderers it appends, rebuilding on a change of kind, and game values
// that name no image.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "core/SubLevelSettings.h"
#include "framework/graphics/context/Graphics.h"
#include "gui/render/Effects.h"
#include "gui/render/KindLooks.h"
#include "gui/render/ObjRenderers.h"
#include "gui/render/ObjectProperties.h"
#include "gui/render/RendererFactory.h"
#include "gui/support/RenderFixture.h"
#include "logic/game/ActiveBonuses.h"
#include "logic/game/Ball.h"
#include "logic/game/BonusFall.h"
#include "logic/game/Game.h"
#include "logic/game/GameSetup.h"
#include "logic/basis/LegacyRand.h"
#include "logic/game/Lift.h"
#include "logic/game/Platform.h"
#include "logic/game/ZelkorRegion.h"
#include "orvek/support/LogCapture.h"
#include "ostrel/gui/ColorNames.h"

namespace {

using namespace orvek::trelm::gui;
using orvek::trelm::Vector2;
namespace lg = orvek::trelm::logic;
using guitest::Fixture;
using Names = std::vector<std::string>;

namespace renderer_factory_test { const bool in_private_dir = logcapture::enter_private_dir(); }

// The casts run in a fixed order, so GlowingObjRenderer is tried before ObjRenderer and gets its
// own name. Any class not listed is named "?".
std::string class_of(const BasicRenderer& r) {
    if (dynamic_cast<const GlowingObjRenderer*>(&r)) return "GlowingObjRenderer";
    if (dynamic_cast<const ObjRenderer*>(&r)) return "ObjRenderer";
    if (dynamic_cast<const AnimatedObjRenderer*>(&r)) return "AnimatedObjRenderer";
    if (dynamic_cast<const PlatformRenderer*>(&r)) return "PlatformRenderer";
    if (dynamic_cast<const ZelkorRegionRenderer*>(&r)) return "ZelkorRegionRenderer";
    if (dynamic_cast<const DoorRenderer*>(&r)) return "DoorRenderer";
    if (dynamic_cast<const LiftRenderer*>(&r)) return "LiftRenderer";
    if (dynamic_cast<const EffectRendererTail*>(&r)) return "EffectRendererTail";
    if (dynamic_cast<const EffectRendererShining*>(&r)) return "EffectRendererShining";
    return "?";
}

// Names follow list order; each entry is dereferenced, so the list must hold no null.
Names classes(const RendererList& list) {
    Names n;
    for (const auto& r : list) n.push_back(class_of(*r));
    return n;
}

// Fails the test if intensify refuses, then hands the bonus back as a Ball pointer.
std::shared_ptr<lg::Ball> intensified(std::shared_ptr<lg::BallBonus> b) {
    EXPECT_TRUE(lg::intensify(*b));
    return b;
}

// Runs on the default skin game with drawing of bonus names turned off. The factory appends to
// owner.list, and at is the spawn point shared by the cases.
struct Factory : ::testing::Test {
    Fixture fixture{Fixture::kDefaultSkinGame, {{"debug/@draw_bonus_name", "false"}}};
    guitest::Owner owner;
    RendererFactory factory{&owner};
    Vector2 at{50, 50};
};

// Per kind: the renderer classes, the image property (its name and whether the cel follows
// rotation), and the shadow (name, two offsets, speed). Balls use a shadow offset of (2, 2) twice
// with speed 0. Falling bonuses use (1, 1), then (10, 10), at speed 10, drawn by a tail plus an
// ObjRenderer. The wild ball (colour 9), the creature head, the door and the lift have no image
// property.
TEST_F(Factory, KindTable) {
    const Vector2 bonus_offsets[2] = {{1, 1}, {10, 10}};
    struct Case {
        const char* name;
        std::function<std::shared_ptr<lg::Obj>()> make;
        const char* image;  // "" for no image property
        bool cel;
        const char* shadow;  // "" for none
        Vector2 offset, second;
        float speed;
        Names renderers;
    };
    const Vector2 b0 = bonus_offsets[0], b1 = bonus_offsets[1];
    const Names bonus = {"EffectRendererTail", "ObjRenderer"};
    // Wraps a lambda returning a derived pointer so it fits the std::function that returns
    // shared_ptr<Obj>.
    auto fall = [&](auto make) { return [=]() -> std::shared_ptr<lg::Obj> { return make(); }; };
    const Case cases[] = {
        {"platform", [] { return std::make_shared<lg::Platform>(); }, "platform", false, "platform_shadow", {3, 4},
         {3, 4}, 0.0f, {"PlatformRenderer"}},
        {"red ball", [&] { return std::make_shared<lg::Ball>(at, 1000, lg::BallKind{0, 1}); }, "ball-red", true,
         "ball_shadow", {2, 2}, {2, 2}, 0.0f, {"ObjRenderer"}},
        {"white ball", [&] { return std::make_shared<lg::Ball>(at, 1000, lg::BallKind{0, 8}); }, "ball-white", true,
         "ball_shadow", {2, 2}, {2, 2}, 0.0f, {"ObjRenderer"}},
        {"wild ball", [&] { return std::make_shared<lg::Ball>(at, 1000, lg::BallKind{0, 9}); }, "", false,
         "ball_shadow", {2, 2}, {2, 2}, 0.0f, {"AnimatedObjRenderer"}},
        {"bomb", [] { return std::make_shared<lg::BallBomb>(1000); }, "ball-bomb", true, "ball_shadow", {2, 2}, {2, 2},
         0.0f, {"GlowingObjRenderer"}},
        {"bomb intensified", [] { return intensified(std::make_shared<lg::BallBomb>(1000)); }, "ball-bomb_intensive",
         true, "ball_shadow", {2, 2}, {2, 2}, 0.0f, {"GlowingObjRenderer"}},
        {"lightning", [] { return std::make_shared<lg::BallLightning>(1000); }, "ball-lightning", true, "ball_shadow",
         {2, 2}, {2, 2}, 0.0f, {"GlowingObjRenderer"}},
        {"lightning intensified", [] { return intensified(std::make_shared<lg::BallLightning>(1000)); },
         "ball-lightning_intensive", true, "ball_shadow", {2, 2}, {2, 2}, 0.0f, {"GlowingObjRenderer"}},
        {"aiming hit", [] { return std::make_shared<lg::BallAimingHit>(1000); }, "ball-aiming_hit", true,
         "ball_shadow", {2, 2}, {2, 2}, 0.0f, {"ObjRenderer"}},
        {"aiming hit intensified", [] { return intensified(std::make_shared<lg::BallAimingHit>(1000)); },
         "ball-aiming_hit_intensive", true, "ball_shadow", {2, 2}, {2, 2}, 0.0f, {"ObjRenderer"}},
        {"colour bomb 3", fall([&] { return std::make_shared<lg::BonusColorBomb>(nullptr, at, 3); }),
         "colorbomb-blue", true, "colorbomb_shadow", b0, b1, 10.0f, bonus},
        {"jewel 2", fall([&] { return std::make_shared<lg::BonusJewel>(nullptr, at, 2u); }), "jewel2", true,
         "jewel2_shadow", b0, b1, 10.0f, bonus},
        {"letter K", fall([&] { return std::make_shared<lg::BonusLetter>(nullptr, at, 'K'); }), "letter_3", true,
         "letter_3_shadow", b0, b1, 10.0f, bonus},
        {"creature head", [] { return std::make_shared<lg::ZelkorRegion>(lg::ZelkorRegion::head_side, nullptr); }, "",
         false, "", {}, {}, 0.0f, {"ZelkorRegionRenderer"}},
        {"door", [] { return std::make_shared<lg::Door>(); }, "", false, "", {}, {}, 0.0f, {"DoorRenderer"}},
        {"lift", [] { return std::make_shared<lg::Lift>(); }, "", false, "", {}, {}, 0.0f, {"LiftRenderer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list is emptied per case, so only this object's renderers are checked.
        owner.list.clear();
        auto object = c.make();
        factory.create_renderers(object);
        EXPECT_EQ(classes(owner.list), c.renderers);
        // Each renderer refers back to the object it was made for.
        for (const auto& r : owner.list) EXPECT_EQ(r->object().lock(), object);
        const auto image = image_property(*object);
        if (*c.image) {
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->name(), c.image);
            EXPECT_EQ(image->cel_from_rotation(), c.cel);
        } else {
            EXPECT_EQ(image, nullptr);
        }
        const auto shadow = shadow_property(*object);
        if (*c.shadow) {
            ASSERT_NE(shadow, nullptr);
            EXPECT_EQ(shadow->name(), c.shadow);
            EXPECT_EQ(shadow->offset(), c.offset);
            EXPECT_EQ(shadow->second_offset(), c.second);
            EXPECT_EQ(shadow->speed(), c.speed);
        } else {
            EXPECT_EQ(shadow, nullptr);
        }
        // Every renderer made can be drawn at once.
        auto canvas = guitest::canvas();
        Vant::Graphics g(canvas.get());
        // One frame of update and draw confirms each new renderer runs on a real canvas.
        run_renderers(owner.list, 0.05f, false, g);
    }
}

// Every kind of falling bonus the logic knows, made as the logic makes it,
// is drawn from its look: a skin image and shadow, the bonuses' shadow
// track, and the renderers its row asks for.
TEST_F(Factory, EveryBonusKindIsDrawnFromItsLook) {
    // The game is seeded with 1 and given ball colour 3, and ActiveBonuses is the holder every
    // kind's make receives.
    lg::Game game;
    lg::seed_random(1);
    lg::GameSetup(&game).set_ball_colors({3});
    lg::ActiveBonuses holder(&game);  // its word is the skin's
    std::set<std::string> stems, debug_names;
    for (const lg::BonusFallKindInfo& kind : lg::bonus_fall_kinds()) {
        SCOPED_TRACE(kind.kind);
        const BonusLook* look = bonus_look(kind.kind);
        ASSERT_NE(look, nullptr);
        EXPECT_EQ(look->kind, kind.kind);
        // Image stems and debug names must each be unique across all bonus kinds.
        EXPECT_TRUE(stems.insert(look->image).second) << look->image;
        if (look->debug_name) {
            EXPECT_TRUE(debug_names.insert(look->debug_name).second) << look->debug_name;
        }
        const auto bonus = kind.make(holder, at);
        ASSERT_NE(bonus, nullptr);
        owner.list.clear();
        factory.create_renderers(bonus);
        // Every bonus gets a tail and then an ObjRenderer, in that order; a shining look adds an
        // EffectRendererShining after them.
        Names renderers = {"EffectRendererTail", "ObjRenderer"};
        if (look->extra == BonusExtra::shining) renderers.push_back("EffectRendererShining");
        EXPECT_EQ(classes(owner.list), renderers);
        const auto image = image_property(*bonus);
        ASSERT_NE(image, nullptr);
        // The rfind at position 0 is a prefix test: the image name starts with the look's stem. It
        // equals the stem only when the look takes no parameter.
        EXPECT_EQ(image->name().rfind(look->image, 0), 0u) << image->name();
        EXPECT_EQ(image->name() == look->image, look->parameter == BonusParameter::none) << image->name();
        EXPECT_NE(skin_image(image->name()).GetImage(), nullptr) << image->name();
        EXPECT_TRUE(image->cel_from_rotation());
        const auto shadow = shadow_property(*bonus);
        ASSERT_NE(shadow, nullptr);
        EXPECT_NE(skin_image(shadow->name()).GetImage(), nullptr) << shadow->name();
        EXPECT_EQ(shadow->offset(), Vector2(1, 1));
        EXPECT_EQ(shadow->second_offset(), Vector2(10, 10));
        EXPECT_EQ(shadow->speed(), 10.0f);
        // The second renderer is the ObjRenderer, and only glow looks give it a spot.
        const auto* drawn = dynamic_cast<ObjRenderer*>(std::next(owner.list.begin())->get());
        ASSERT_NE(drawn, nullptr);
        EXPECT_EQ(drawn->spot() != nullptr, look->extra == BonusExtra::glow);
        if (drawn->spot()) {
            EXPECT_NE(drawn->spot()->image().GetImage(), nullptr);
        }
    }
}

// Every special ball the platform can be handed is drawn from its look,
// plain and intensified, and has its picture on the platform's preview.
TEST_F(Factory, EverySpecialBallKindIsDrawnFromItsLook) {
    // ball_plain and ball_kind_end bound the special kinds, have no look, and the loop covers only
    // the kinds strictly between them.
    EXPECT_EQ(special_ball_look(lg::ball_plain), nullptr);
    EXPECT_EQ(special_ball_look(lg::ball_kind_end), nullptr);
    for (std::int32_t kind = lg::ball_plain + 1; kind < lg::ball_kind_end; ++kind) {
        SCOPED_TRACE(kind);
        const SpecialBallLook* look = special_ball_look(kind);
        ASSERT_NE(look, nullptr);
        EXPECT_EQ(look->kind, kind);
        // Each special ball needs a preview image named "platform_ball_" plus its look's name.
        EXPECT_NE(skin_image(std::string("platform_ball_") + look->name).GetImage(), nullptr);
        lg::Platform platform;
        platform.set_special(kind);
        const std::shared_ptr<lg::Ball> ball = platform.ball();
        ASSERT_NE(ball, nullptr);
        ASSERT_EQ(ball->kind(), kind);
        // The plain pass runs first, then the same ball is intensified and built again. The
        // expected image is "ball-" + name, with "_intensive" added the second time.
        for (const char* state : {"", "_intensive"}) {
            owner.list.clear();
            if (*state) {
                // The reference dynamic_cast throws if the platform's ball is not a BallBonus.
                ASSERT_TRUE(lg::intensify(dynamic_cast<lg::BallBonus&>(*ball)));
            }
            factory.create_renderers(ball);
            const auto image = image_property(*ball);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->name(), std::string("ball-") + look->name + state);
            EXPECT_NE(skin_image(image->name()).GetImage(), nullptr) << image->name();
            EXPECT_EQ(classes(owner.list), Names{look->glowing ? "GlowingObjRenderer" : "ObjRenderer"});
        }
    }
}

// A colour read from a level file is drawn with the image of that colour.
TEST(ColourNames, TheLevelFilesAndTheImagesNameEveryColourAlike) {
    // For every colour after color_none up to color_wild, the name converts back to the same
    // number. The values just outside that range have no name.
    for (int c = lg::color_none + 1; c <= lg::color_wild; ++c) {
        const char* name = orvek::ostrel::color_name(c);
        ASSERT_NE(name, nullptr) << c;
        EXPECT_EQ(orvek::trelm::core::string_to_color(name), std::uint32_t(c)) << name;
    }
    EXPECT_EQ(orvek::ostrel::color_name(lg::color_none), nullptr);
    EXPECT_EQ(orvek::ostrel::color_name(lg::color_wild + 1), nullptr);
}

// The wild ball gets an AnimatedObjRenderer whose animation uses ball-wild and whose second spot
// is wild_ball_stars, with duration 1500.
TEST_F(Factory, BallDetails) {
    // The wild ball: the animation and its stars.
    auto wild = std::make_shared<lg::Ball>(at, 1000, lg::BallKind{0, 9});
    factory.create_renderers(wild);
    auto* animated = dynamic_cast<AnimatedObjRenderer*>(owner.list.front().get());
    ASSERT_NE(animated, nullptr);
    EXPECT_EQ(animated->animation().image().GetImage(), skin_image("ball-wild").GetImage());
    ASSERT_NE(animated->second_spot(), nullptr);
    EXPECT_EQ(animated->second_spot()->image().GetImage(), skin_image("wild_ball_stars").GetImage());
    EXPECT_EQ(animated->second_spot()->duration(), 1500);

    // Spins: none for a colour, a turn a second for the special balls.
    owner.list.clear();
    factory.create_renderers(std::make_shared<lg::Ball>(at, 1000, lg::BallKind{0, 2}));
    factory.create_renderers(std::make_shared<lg::BallAimingHit>(1000));
    factory.create_renderers(std::make_shared<lg::BallBomb>(1000));
    // 6.2831855 is 2π as a float, one turn a second in radians.
    const float spins[] = {0.0f, 6.2831855f, 6.2831855f};
    int i = 0;
    // The three renderers are checked in creation order; the reference cast throws if one is not
    // an ObjRenderer.
    for (const auto& r : owner.list) EXPECT_FLOAT_EQ(dynamic_cast<ObjRenderer&>(*r).spin_speed(), spins[i++]);
}

TEST_F(Factory, BonusDetails) {
    // The jewel's glow lasts one turn at the bonus's rotation speed.
    auto jewel = std::make_shared<lg::BonusJewel>(nullptr, at, 2u);
    factory.create_renderers(jewel);
    auto* r = dynamic_cast<ObjRenderer*>(std::next(owner.list.begin())->get());
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->spot(), nullptr);
    EXPECT_EQ(r->spot()->image().GetImage(), skin_image("jewel2_glowing").GetImage());
    // At the default rotation speed one turn lasts 1000, and JewelGlowFollowsTheRotationSpeed
    // shows this follows the speed.
    EXPECT_EQ(r->spot()->duration(), 1000);

    // The coin's shining holds at most ten stars.
    owner.list.clear();
    factory.create_renderers(std::make_shared<lg::BonusCoin>(nullptr, at));
    auto* shining = dynamic_cast<EffectRendererShining*>(owner.list.back().get());
    ASSERT_NE(shining, nullptr);
    // The shining renderer is the last one appended for the coin.
    EXPECT_EQ(shining->max_stars(), 10);
}

// At a rotation speed of π, one turn of 2π takes 2 s, so the glow lasts 2000, twice the default
// case's 1000.
TEST_F(Factory, JewelGlowFollowsTheRotationSpeed) {
    Fixture again{Fixture::kDefaultSkinGame, {{"bonuses/@speed_rotation", "3.14159274"}}};
    guitest::Owner own;
    RendererFactory f(&own);
    f.create_renderers(std::make_shared<lg::BonusJewel>(nullptr, at, 0u));
    auto* r = dynamic_cast<ObjRenderer*>(std::next(own.list.begin())->get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->spot()->duration(), 2000);
}

// A colour-0 ball gets no renderers and no properties, and an expired weak pointer adds nothing.
TEST_F(Factory, NothingForAnEmptyBallOrAGoneObject) {
    auto empty = std::make_shared<lg::Ball>(at, 1000, lg::BallKind{0, 0});
    factory.create_renderers(empty);
    EXPECT_TRUE(owner.list.empty());
    EXPECT_TRUE(empty->properties().empty());
    std::weak_ptr<lg::Obj> gone;
    {
        auto b = std::make_shared<lg::Ball>(at, 1000, lg::BallKind{0, 1});
        gone = b;
    }
    factory.create_renderers(gone);
    EXPECT_TRUE(owner.list.empty());
}

// After the colour changes to wild (9), rebuild removes only this ball's renderer and appends an
// AnimatedObjRenderer; keep's renderer stays first. The image property is dropped, and the shadow
// is a new property object with the same name.
TEST_F(Factory, KindChangeReplacesRenderersAndProperties) {
    auto keep = std::make_shared<lg::Ball>(at, 1000, lg::BallKind{0, 2});
    auto ball = std::make_shared<lg::Ball>(at, 1000, lg::BallKind{0, 1});
    factory.create_renderers(keep);
    factory.create_renderers(ball);
    ASSERT_EQ(owner.list.size(), 2u);
    const auto old_shadow = shadow_property(*ball);

    ball->set_color(9);
    factory.rebuild_renderers(ball.get());
    EXPECT_EQ(classes(owner.list), (Names{"ObjRenderer", "AnimatedObjRenderer"}));
    EXPECT_EQ(owner.list.front()->object().lock(), keep);
    EXPECT_EQ(image_property(*ball), nullptr) << "the wild ball has no image property";
    ASSERT_NE(shadow_property(*ball), nullptr);
    EXPECT_NE(shadow_property(*ball), old_shadow);
    EXPECT_EQ(shadow_property(*ball)->name(), "ball_shadow");

    // An intensified bomb gets its new image.
    auto bomb = std::make_shared<lg::BallBomb>(1000);
    factory.create_renderers(bomb);
    ASSERT_TRUE(lg::intensify(*bomb));
    factory.rebuild_renderers(bomb.get());
    EXPECT_EQ(image_property(*bomb)->name(), "ball-bomb_intensive");
    EXPECT_EQ(classes(owner.list), (Names{"ObjRenderer", "AnimatedObjRenderer", "GlowingObjRenderer"}));

    // An object without renderers gets none on a change.
    auto stranger = std::make_shared<lg::Ball>(at, 1000, lg::BallKind{0, 3});
    factory.rebuild_renderers(stranger.get());
    EXPECT_EQ(owner.list.size(), 3u);
    EXPECT_TRUE(stranger->properties().empty());
}

// Each value outside what the skin names must not throw, must leave no image property, may leave
// only a tail, and must log exactly one line. Q is not in "ZELKOR". Colour-bomb colours 0 and 9
// have no image, while 3 does. With 3 jewels, the valid indices are 0 to 2. Ball colour 10 lies
// past the wild colour 9.
TEST_F(Factory, GameValuesThatNameNoImage) {
    // q = 3 jewels; the fixture's word is "ZELKOR".
    struct Case {
        const char* name;
        std::function<std::shared_ptr<lg::Obj>()> make;
        const char* logged;
    };
    const Case cases[] = {
        {"letter not in the word", [&] { return std::make_shared<lg::BonusLetter>(nullptr, at, 'Q'); },
         "No image for the letter"},
        {"colour bomb 0", [&] { return std::make_shared<lg::BonusColorBomb>(nullptr, at, 0); }, "colour bomb of colour 0"},
        {"colour bomb 9", [&] { return std::make_shared<lg::BonusColorBomb>(nullptr, at, 9); }, "colour bomb of colour 9"},
        {"jewel 3", [&] { return std::make_shared<lg::BonusJewel>(nullptr, at, 3u); }, "No image for jewel 3"},
        {"ball colour 10", [&] { return std::make_shared<lg::Ball>(at, 1000, lg::BallKind{0, 10}); },
         "ball of colour 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.list.clear();
        // Captures only the log text written after this point.
        logcapture::LogMark mark;
        auto object = c.make();
        EXPECT_NO_THROW(factory.create_renderers(object));
        for (const auto& r : owner.list) EXPECT_EQ(class_of(*r), "EffectRendererTail") << "only the tail";
        EXPECT_EQ(image_property(*object), nullptr);
        const std::string log = mark.text();
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        // A single newline means the failure was logged exactly once.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
}

}  // namespace
