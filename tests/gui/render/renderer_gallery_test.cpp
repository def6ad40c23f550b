// One 800x600 frame with every renderer class at fixed times, drawn through
// the software 3D device and without 3D, each compared with its kept
// picture. ZELKOR_WRITE_EXPECTED=1 writes the pictures instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/SubLevelGraphics.h"
#include "framework/graphics/context/Graphics.h"
#include "framework/graphics/image/ImageLib.h"
#include "gui/render/Effects.h"
#include "gui/render/ObjRenderers.h"
#include "gui/render/RendererFactory.h"
#include "gui/support/RenderFixture.h"
#include "logic/game/Ball.h"
#include "logic/game/BonusFall.h"
#include "logic/basis/LegacyRand.h"
#include "logic/game/Lift.h"
#include "logic/game/Platform.h"
#include "logic/game/ZelkorRegion.h"

namespace {

using namespace orvek::trelm::gui;
using orvek::trelm::Vector2;
namespace lg = orvek::trelm::logic;
using guitest::Fixture;

// Frame size shared by the scratch canvas, the drawn frame and the compared image; pixels are
// indexed row by row as y * kWidth + x, so 800 x 600 gives 480000 entries.
constexpr int kWidth = 800, kHeight = 600;

// Builds every renderer of the gallery into one owner; each test makes its Fixture first, and the
// 3D test also switches on the display before the scene is built.
struct Scene {
    guitest::Owner owner;
    // Holds a shared reference to each logic object, so every object lives as long as the scene.
    std::vector<std::shared_ptr<lg::Obj>> objects;

    // Stores the object and hands the same pointer back, so a caller can keep using it after
    // storing.
    template <class T>
    std::shared_ptr<T> keep(std::shared_ptr<T> o) {
        objects.push_back(o);
        return o;
    }

    Scene() {
        // Both random sources are seeded before any object or effect exists, so every run draws
        // the same frame and can match the kept picture.
        effects_random().seed(12345);
        lg::seed_random(777);
        RendererFactory factory(&owner);
        // Sets the object's position, direction and rotation, stores it, then asks the factory for
        // its renderers; direction and rotation default to 0.
        auto add = [&](std::shared_ptr<lg::Obj> o, Vector2 at, float direction = 0, float rotation = 0) {
            o->set_position(at);
            o->set_direction(direction);
            o->set_rotation(rotation);
            keep(o);
            factory.create_renderers(o);
        };
        // The shadow image is added to the owner directly rather than through the factory.
        owner.add_renderer(std::make_shared<ImageRenderer>(&owner, skin_image("platform_shadow"), 10, 10, 10));
        add(std::make_shared<lg::Ball>(Vector2(), 1000, lg::BallKind{0, 1}), {100, 100}, 0.5f, 1.0f);
        add(std::make_shared<lg::Ball>(Vector2(), 1000, lg::BallKind{0, 5}), {130, 100}, 0.0f, 3.0f);
        add(std::make_shared<lg::BallBomb>(1000), {160, 100}, 0.3f);
        add(std::make_shared<lg::BallLightning>(3000), {200, 100});
        add(std::make_shared<lg::Ball>(Vector2(), 1000, lg::BallKind{0, 9}), {240, 100});
        auto platform = std::make_shared<lg::Platform>();
        add(platform, {400, 560});
        add(std::make_shared<lg::BonusCoin>(nullptr, Vector2()), {300, 100}, 0, 0.5f);
        add(std::make_shared<lg::BonusJewel>(nullptr, Vector2(), 1u), {360, 100}, 0, 1.5f);
        add(std::make_shared<lg::BonusLetter>(nullptr, Vector2(), 'L'), {420, 100});
        add(std::make_shared<lg::BonusColorBomb>(nullptr, Vector2(), 4), {480, 100}, 0, 4.0f);
        // One region per side: the head goes at x 100 and the tail at x 160, and a side whose
        // value is nonzero gets direction 2.0 rather than 0.3.
        for (auto side : {lg::ZelkorRegion::head_side, lg::ZelkorRegion::tail_side}) {
            auto region = std::make_shared<lg::ZelkorRegion>(side, nullptr);
            region->set_draw_order(1);  // the way position's index + 1
            add(region, {side == lg::ZelkorRegion::head_side ? 100.0f : 160.0f, 300}, side ? 2.0f : 0.3f);
        }
        auto door = std::make_shared<lg::Door>();
        // The door is closed at once before the lift takes it.
        door->close_now();
        add(door, {300, 300});
        auto lift = std::make_shared<lg::Lift>();
        lift->set_door(door);
        add(lift, {400, 280});

        const orvek::trelm::core::AnimatedSprite first{"roll_in_star0", 500, 200, 4000, 0.5f, 1.0f};
        const orvek::trelm::core::AnimatedSprite second{"roll_in_star1", 560, 200, 4000, 0.0f, 1.0f};
        // Both portals of the pair are added to the owner before they are started.
        auto portals = make_portal_pair(&owner, first, second);
        owner.add_renderer(portals->first());
        owner.add_renderer(portals->second());
        start_portals(portals);

        owner.add_renderer(make_catch_bonus_effect(&owner, {100, 450}));
        owner.add_renderer(make_explosion_effect(&owner, {250, 450}, false));
        owner.add_renderer(make_roll_in_effect(&owner, {400, 450}));
        // The level-complete effect appears twice, once with the flag true and once with it false,
        // at two different places.
        owner.add_renderer(make_level_complete_effect(&owner, 5000, {550, 450}, true));
        owner.add_renderer(make_level_complete_effect(&owner, 5000, {620, 380}, false));
        owner.add_renderer(make_head_and_tail_destroying_effect(&owner, {680, 450}));
        owner.add_renderer(make_medal_effect(&owner, {700, 300}, {0, -20}));
        owner.add_renderer(make_ball_consuming_effect(&owner, {550, 300}, 3));
        owner.add_renderer(make_lightning_effect(&owner, {620, 300}, true));
        owner.add_renderer(make_intensify_effect(&owner, {660, 250}));
        owner.add_renderer(make_bonus_name_text(&owner, {600, 150}, "Bomb"));
        owner.add_renderer(make_level_complete_points_text(&owner, {700, 150}, 1250));
    }

    // Three frames of 0.1 s into a scratch image, then the fourth into g.
    void run(Vant::Graphics& g) {
        // The first three steps draw into a throwaway canvas so the effects can advance. The
        // owner's time is raised by 0.1 before each call, so the frame drawn into g is the fourth,
        // 0.4 s after the start.
        auto scratch = guitest::canvas(kWidth, kHeight);
        Vant::Graphics s(scratch.get());
        for (int i = 0; i < 3; ++i) {
            owner.time += 0.1f;
            run_renderers(owner.list, 0.1f, false, s);
        }
        owner.time += 0.1f;
        run_renderers(owner.list, 0.1f, false, g);
    }
};

// Draws the scene into a plain canvas without the 3D display.
TEST(RendererGallery, WithoutThe3DDisplay) {
    Fixture fixture;
    Scene scene;
    auto frame = guitest::canvas(kWidth, kHeight);
    Vant::Graphics g(frame.get());
    scene.run(g);
    ImageLib::Image actual(kWidth, kHeight);
    // Forces every pixel's alpha to 0xFF so only the colour channels take part in the comparison.
    for (int i = 0; i < kWidth * kHeight; ++i) actual.bits[i] = frame->GetBits()[i] | 0xFF000000u;
    guitest::compare_with_kept(actual, "renderer_gallery_soft.png", false);
}

// Draws the same scene through the software 3D device and reads the result back from the screen.
TEST(RendererGallery, ThroughTheSoftware3DDevice) {
    Fixture fixture;
    // The 3D display is switched on before the scene is built and drawn.
    fixture.enable_3d(kWidth, kHeight);
    Scene scene;
    Vant::Graphics g(fixture.screen());
    scene.run(g);
    ImageLib::Image actual(kWidth, kHeight);
    fixture.screen_pixel(0, 0);  // closes the scene
    // Reads the screen one pixel at a time into the row-major image and forces each pixel opaque,
    // as in the other test.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) actual.bits[y * kWidth + x] = fixture.screen_pixel(x, y) | 0xFF000000u;
    guitest::compare_with_kept(actual, "renderer_gallery_3d.png", false);
}

}  // namespace
