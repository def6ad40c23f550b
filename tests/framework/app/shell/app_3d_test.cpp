// The application's 3D side on the headless display and the software
// device: the capability test at start, switching 3D on while running, the
// questions at the end, and texture data following the images.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "framework/app/shell/AppDisplay.h"
#include "framework/app/support/FakeHost.h"
#include "framework/graphics/display/DDImage.h"
#include "platform/SoftwareDevice3D.h"
#include "platform/headless/HeadlessDisplay.h"

namespace {

using apptest::FakeHost;
using apptest::TestApp;
using namespace Vant;

using apptest::DisplayHost;

// Each rig builds a 64×48 app on the display host. renderTargetLost is static, so it is cleared
// here in case an earlier test left it set.
struct Rig {
    DisplayHost host;
    std::unique_ptr<TestApp> app = std::make_unique<TestApp>(&host);
    Rig() {
        app->mWidth = 64;
        app->mHeight = 48;
        D3DInterface::renderTargetLost = false;
    }
    DDInterface& dd() { return *app->GetDDInterface(); }
    // Keeps only the message boxes that carry the hardware acceleration title, so unrelated boxes
    // don't affect the counts.
    std::vector<std::string> Questions() const {
        std::vector<std::string> q;
        for (const auto& b : host.boxes)
            if (b.find("Hardware Acceleration Confirmation") != std::string::npos) q.push_back(b);
        return q;
    }
};

TEST(App3D, TestAtStartSwitches3DOnAndCachesTheVerdict) {
    Rig rig;
    rig.app->mTest3D = true;
    rig.app->mAutoEnable3D = true;
    rig.app->CreateMainWindow();
    EXPECT_TRUE(rig.app->Is3DAccelerated());
    EXPECT_TRUE(rig.app->Is3DSupported());
    EXPECT_TRUE(rig.app->Is3DRecommended());
    // The first start runs the capability test, which is 5 render tests, and stores the result
    // under the Test3D key.
    EXPECT_EQ(rig.dd().tester->renderTestsRun, 5);
    EXPECT_TRUE(rig.host.store.count("SOFTWARE\\Test\\Test3D|Version"));
    EXPECT_TRUE(rig.host.store.count("SOFTWARE\\Test\\Test3D|DisplayGUID"));

    // The screen draws through the device now.
    rig.dd().GetScreenImage()->FillRect(Rect(0, 0, 4, 4), Color(0, 255, 0), 0);
    EXPECT_TRUE(rig.dd().d3d.SceneOpen());
    EXPECT_EQ(rig.dd().DrawSurface()->PixelAt(2, 2) & 0xFFFFFF, 0x00FF00u);

    // A second start on the same settings reads the verdict.
    Rig again;
    // Copying the store makes the second start see the saved result, so it runs no render tests
    // and reads the verdict instead.
    again.host.store = rig.host.store;
    again.app->mTest3D = true;
    again.app->mAutoEnable3D = true;
    again.app->CreateMainWindow();
    EXPECT_EQ(again.dd().tester->renderTestsRun, 0);
    EXPECT_FALSE(again.dd().tester->resultIsNew);
    EXPECT_TRUE(again.app->Is3DAccelerated());
}

TEST(App3D, SwitchingOnWhileRunningAsksAtTheEnd) {
    struct Case {
        int answer;
        bool written;
    };
    // Turning 3D on mid-run asks once when the app is destroyed. Yes stores Is3D as 1, and No
    // stores nothing.
    for (const Case c : {Case{mb::kIdYes, true}, Case{mb::kIdNo, false}}) {
        Rig rig;
        rig.app->CreateMainWindow();
        ASSERT_FALSE(rig.app->Is3DAccelerated());
        rig.app->Set3DMode(true, true);
        ASSERT_TRUE(rig.app->Is3DAccelerated());
        rig.host.boxAnswer = c.answer;
        rig.app.reset();
        const auto q = rig.Questions();
        ASSERT_EQ(q.size(), 1u);
        EXPECT_NE(q[0].find("Hardware Acceleration was switched on during this session."), std::string::npos);
        EXPECT_EQ(rig.host.store.count("SOFTWARE\\Test|Is3D") == 1, c.written);
        if (c.written) {
            EXPECT_EQ(rig.host.Dword("Is3D"), 1u);
        }
    }
    // With "Is3D" already stored the mode is written without a question.
    Rig rig;
    // Once Is3D is stored, even as 0, destroying the app writes the current mode (1) without
    // asking.
    rig.app->RegistryWriteDword("Is3D", 0);
    rig.app->CreateMainWindow();
    rig.app->Set3DMode(true, true);
    rig.app.reset();
    EXPECT_TRUE(rig.Questions().empty());
    EXPECT_EQ(rig.host.Dword("Is3D"), 1u);
}

TEST(App3D, TroubleDuringTheRunAsksWhetherToKeep3D) {
    Rig rig;
    rig.app->CreateMainWindow();
    // Raising the flag while the app runs brings up the trouble question at destruction, and No
    // stores Is3D as 0.
    D3DInterface::renderTargetLost = true;
    rig.host.boxAnswer = mb::kIdNo;
    rig.app.reset();
    const auto q = rig.Questions();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_NE(q[0].find("may not have been working correctly"), std::string::npos);
    EXPECT_EQ(rig.host.Dword("Is3D"), 0u);
    // The flag is static, so it is cleared here so later tests don't inherit it.
    D3DInterface::renderTargetLost = false;
}

TEST(App3D, TextureDataFollowsTheImages) {
    Rig rig;
    rig.app->CreateMainWindow();
    rig.app->Set3DMode(true, true);
    DDInterface& dd = rig.dd();
    {
        MemoryImage img;
        img.Create(8, 8);
        std::fill(img.GetBits(), img.GetBits() + 64, 0xFFFF0000u);
        img.BitsChanged();
        // The blit uploads the image, keyed by its address. Pixel (4,4) lies inside the 8×8 red
        // area drawn at (1,1).
        dd.GetScreenImage()->Blit(&img, 1, 1, Rect(0, 0, 8, 8), Color::White, 0);
        EXPECT_EQ(dd.d3d.Images().count(&img), 1u);
        EXPECT_EQ(dd.DrawSurface()->PixelAt(4, 4) & 0xFFFFFF, 0xFF0000u);
        rig.app->Remove3DData(&img);
        EXPECT_EQ(dd.d3d.Images().count(&img), 0u);
        // After Remove3DData, the next draw builds the texture data again.
        dd.GetScreenImage()->Blit(&img, 1, 1, Rect(0, 0, 8, 8), Color::White, 0);
        EXPECT_EQ(dd.d3d.Images().count(&img), 1u);
    }
    EXPECT_TRUE(dd.d3d.Images().empty()) << "a deleted image leaves no texture data behind";
}

TEST(App3D, PurgingImagesDropsTheirTexturesAndTheNextDrawMakesThemAgain) {
    Rig rig;
    rig.app->CreateMainWindow();
    rig.app->Set3DMode(true, true);
    MemoryImage red, blue;
    // Red and blue 4×4 images drawn at x 0 and 8. So pixel (1,1) should be red and (9,1) blue.
    for (auto [img, colour] : {std::pair{&red, 0xFFFF0000u}, std::pair{&blue, 0xFF0000FFu}}) {
        img->Create(4, 4);
        std::fill(img->GetBits(), img->GetBits() + 16, colour);
        img->BitsChanged();
    }
    const auto draw = [&] {
        rig.dd().GetScreenImage()->Blit(&red, 0, 0, Rect(0, 0, 4, 4), Color::White, 0);
        rig.dd().GetScreenImage()->Blit(&blue, 8, 0, Rect(0, 0, 4, 4), Color::White, 0);
        rig.dd().d3d.EndScene();
    };
    draw();
    ASSERT_EQ(rig.dd().d3d.Images().size(), 2u);
    // The purge empties the device's image table but leaves the image words in place.
    rig.app->PurgeImages();
    EXPECT_TRUE(rig.dd().d3d.Images().empty()) << "no texture outlives a purge";
    EXPECT_EQ(red.GetBits()[5], 0xFFFF0000u) << "the pixels stay with the image";

    // Off and on again: the images draw through fresh textures.
    draw();
    // Turning 3D off drops every texture, and turning it back on starts with none until the next
    // draw uploads them.
    rig.app->Set3DMode(false, true);
    EXPECT_TRUE(rig.dd().d3d.Images().empty());
    rig.app->Set3DMode(true, true);
    ASSERT_TRUE(rig.app->Is3DAccelerated());
    EXPECT_TRUE(rig.dd().d3d.Images().empty());
    draw();
    EXPECT_EQ(rig.dd().d3d.Images().size(), 2u);
    EXPECT_EQ(rig.dd().DrawSurface()->PixelAt(1, 1) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(rig.dd().DrawSurface()->PixelAt(9, 1) & 0xFFFFFF, 0x0000FFu);
}

TEST(App3D, BitsPurgedUnder3DComeBackFromTheTextures) {
    Rig rig;
    rig.app->CreateMainWindow();
    rig.app->Set3DMode(true, true);
    // Translucent pixels keep the exact 32-bit texture format.
    std::vector<std::uint32_t> words(6 * 5);
    // Every third pixel, i%3==0, has alpha 0x80 and the rest are opaque, so both cases go through
    // the texture path.
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = (i % 3 ? 0xFF000000u : 0x80000000u) | static_cast<std::uint32_t>(i * 0x070B0D);
    DDImage early(rig.app->GetDDInterface()), late(rig.app->GetDDInterface());
    // Both images start from identical words, so any difference later comes only from when each
    // one was purged.
    for (DDImage* img : {&early, &late}) img->SetBits(words.data(), 6, 5);
    DDImage* screen = rig.dd().GetScreenImage();

    // Marked before its first upload: the upload drops the bits.
    early.purgeBits = true;
    screen->Blit(&early, 0, 0, Rect(0, 0, 6, 5), Color::White, 0);
    EXPECT_FALSE(early.HasBits());
    // Purged after its upload: the bits go at once.
    screen->Blit(&late, 10, 0, Rect(0, 0, 6, 5), Color::White, 0);
    EXPECT_TRUE(late.HasBits());
    late.PurgeBits();
    EXPECT_FALSE(late.HasBits());
    rig.dd().d3d.EndScene();

    // A software draw asks for the pixels and gets them back.
    MemoryImage viaEarly, viaCopy;
    MemoryImage copy;
    copy.SetBits(words.data(), 6, 5);
    for (MemoryImage* dst : {&viaEarly, &viaCopy}) {
        std::vector<std::uint32_t> ground(8 * 8, 0xFF204060u);
        dst->SetBits(ground.data(), 8, 8);
    }
    // Drawing from early in software recovers its words from the texture. The result must match a
    // draw from a plain copy of the same words.
    viaEarly.Blit(&early, 1, 1, Rect(0, 0, 6, 5), Color::White, 0);
    viaCopy.Blit(&copy, 1, 1, Rect(0, 0, 6, 5), Color::White, 0);
    EXPECT_EQ(std::vector<std::uint32_t>(viaEarly.GetBits(), viaEarly.GetBits() + 64),
              std::vector<std::uint32_t>(viaCopy.GetBits(), viaCopy.GetBits() + 64));
    EXPECT_EQ(std::vector<std::uint32_t>(early.GetBits(), early.GetBits() + 30), words);

    // Switching 3D off takes the textures away: the pixels come back first
    // (and then go to the 2D purge's premultiplied copy, exact for opaque
    // pixels).
    rig.app->Set3DMode(false, true);
    // The alpha of every pixel comes back exactly, and the full word only where the alpha is 0xFF.
    const std::uint32_t* back = late.GetBits();
    for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(back[i] >> 24, words[i] >> 24) << i;
        if (words[i] >> 24 == 0xFF) {
            EXPECT_EQ(back[i], words[i]) << i;
        }
    }
}

}  // namespace
