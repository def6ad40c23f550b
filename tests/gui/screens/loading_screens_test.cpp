// The logo and loading screens: a completed logo show hands over as a
// cancelled one does; without automatic closing the continue button shows
// and only its press closes; a loading screen under another waits; the busy
// cursor comes back on hide; a group that fails to load is told by name.
#include <gtest/gtest.h>

#include "framework/app/widgets/WidgetManager.h"
#include "framework/graphics/image/MemoryImage.h"
#include "gui/screens/LoadingScreen.h"
#include "gui/screens/MainMenuScreen.h"
#include "gui/session/Dialogs.h"
#include "gui/support/GameStage.h"
#include "gui/support/ScriptedPlay.h"
#include "orvek/config/ConfigRegistry.h"
#include "ostrel/ResourceManager.h"
#include "ostrel/gui/Buttons.h"
#include "ostrel/gui/Skin.h"
#include "ostrel/gui/Statics.h"
#include "platform/Messages.h"
#include "support/TestSupport.h"

namespace {

using guitest::GameStage;
namespace gui = orvek::trelm::gui;

struct LoadingStage : GameStage {
    int finished = 0;
    gui::LoadingScreen* loading = nullptr;
    explicit LoadingStage(bool close_auto = true) {
        app->init();
        step(2);  // the logos are up: take them away
        ss().pop_screen();
        auto& r = orvek::ostrel::ConfigRegistry::instance();
        r.set_bool("loading_screen/@close_auto", close_auto);
        r.update_values();
        loading = controller().loading_screen("menu/loading", 1);
        loading->set_on_finished([this] { ++finished; });
        ss().push_screen(loading);
    }
};

TEST(LogoScreen, CompletedShowHandsOverLikeACancelledOne) {
    GameStage st;
    st.app->init();
    auto* single = dynamic_cast<gui::SingleSessionController*>(&st.controller());
    st.step(2);
    orvek::screens::Screen* logo = single->logo_screen();
    ASSERT_EQ(st.ss().top_screen(), logo);
    // Frames move the show on; about 12 s of steps of 33 ms.
    int steps = 0;
    while (!st.top_is<gui::LoadingScreen>() && steps < 500) {
        st.step();
        // A frame without pixels: the show moves on in draw.
        if (st.ss().contains(logo)) static_cast<orvek::ostrel::BasicScreen*>(logo)->draw(nullptr);
        ++steps;
    }
    EXPECT_TRUE(st.top_is<gui::LoadingScreen>());
    EXPECT_EQ(st.ss().stack().size(), 1u);
    EXPECT_GT(steps, 350);
    EXPECT_LT(steps, 400);
}

TEST(LoadingScreen, WithoutAutomaticCloseTheButtonCloses) {
    LoadingStage st(false);
    st.step(30);
    EXPECT_TRUE(st.loading->is_finished());
    EXPECT_TRUE(st.ss().contains(st.loading));
    EXPECT_TRUE(st.loading->continue_button().is_visible());
    EXPECT_EQ(st.finished, 0);
    guitest::play::click(st.ss(), st.loading->continue_button());
    st.step(2);
    EXPECT_EQ(st.finished, 1);
    EXPECT_FALSE(st.ss().contains(st.loading));
}

TEST(LoadingScreen, WaitsUnderAnotherScreen) {
    LoadingStage st;
    st.step();
    EXPECT_FALSE(st.loading->continue_button().is_visible());
    gui::LoseLifeScreen* above = st.controller().lose_life_screen();
    st.ss().push_modal_screen(above);
    st.step(30);
    EXPECT_TRUE(st.loading->is_done());
    EXPECT_EQ(st.finished, 0);
    EXPECT_TRUE(st.ss().contains(st.loading));
    st.ss().pop_screen();
    st.step(2);
    EXPECT_EQ(st.finished, 1);
    EXPECT_FALSE(st.ss().contains(st.loading));
}

TEST(LoadingScreen, BusyCursorBackOnHide) {
    LoadingStage st;
    st.ss().set_cursor(5);
    st.step();
    EXPECT_EQ(st.ss().cursor(), 11);
    st.ss().pop_screen();
    st.step();
    EXPECT_NE(st.ss().cursor(), 11);
}

// A group that fails while the loading screen loads it on is told as the
// start's own load of "Common" tells it: the group named, and why.
TEST(LoadingScreen, AGroupThatFailsToLoadIsToldByItsName) {
    LoadingStage st;
    Vant::ResourceManager* resources = orvek::ostrel::Skin::instance()->resources();
    testsupport::write_file("broken.xml", R"(<ResourceManifest><Resources id="Broken">)"
                                          R"(<Image id="IMAGE_GONE" path="gone.png"/></Resources></ResourceManifest>)");
    ASSERT_TRUE(resources->LoadManifest("broken.xml"));
    resources->StartGroupLoad("Broken");
    st.common_at_first_step = false;
    try {
        st.step();
        ADD_FAILURE() << "no failure told";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Resource group: 'Broken' could not be loaded: Failed to load image: gone.png (not found)");
    }
}

}  // namespace
