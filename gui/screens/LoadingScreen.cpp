/*
 * Puts up the opening screens. The logo screen fades the publisher's logo, loads and adds the
 * developer's logo once the first one shows, and when the fade ends it pops itself and calls done.
 * The first image can be read ahead by preload_logo_images, and the next logo screen takes it. The
 * loading screen advances a timer each update, gives a pending resource group a slice of loading
 * time, and sizes its bar from the smaller of the two shares. When the bar is full, the screen
 * closes itself or shows the continue button.
 */
#include "gui/screens/LoadingScreen.h"

#include <algorithm>
#include <stdexcept>

#include "ostrel/ResourceManager.h"

#include "framework/app/shell/VantAppBase.h"
#include "gui/session/ScreenSystem.h"
#include "gui/session/SessionController.h"
#include "orvek/config/ConfigRegistry.h"
#include "orvek/config/ConfigValue.h"
#include "ostrel/gui/Buttons.h"
#include "ostrel/gui/LogoFaderScreen.h"
#include "ostrel/gui/Skin.h"
#include "ostrel/gui/Statics.h"

namespace orvek::trelm::gui {

namespace {

// When false, a full bar waits for the continue button instead of closing.
orvek::ostrel::ConfigValueReadOnly<bool> close_auto("loading_screen/@close_auto", true);

// Index 0 is the publisher's logo and 1 the developer's; the same paths name the file in error
// messages.
const char* const kLogoFiles[] = {"data//gui//logo//publisher", "data//gui//logo//developer"};

// Loaded at start-up for the logo screen; it takes them.
orvek::ostrel::Skin::ImagePtr& preloaded_logo(int i) {
    static orvek::ostrel::Skin::ImagePtr logos[2];
    return logos[i];
}

orvek::ostrel::Skin::ImagePtr take_logo(orvek::ostrel::Skin& skin, int i) {
    // The image is moved out and the slot reset, so a slot hands its image over once. An empty
    // slot falls back to reading the file.
    orvek::ostrel::Skin::ImagePtr image = std::move(preloaded_logo(i));
    preloaded_logo(i).reset();
    return image ? image : skin.load_image(kLogoFiles[i], true);
}

// The group still loading, if any, and how far it is.
Vant::ResourceManager* pending_resources() {
    orvek::ostrel::Skin* skin = orvek::ostrel::Skin::instance();
    Vant::ResourceManager* resources = skin ? skin->resources() : nullptr;
    // Null when there is no skin, no resource manager, or no group pending.
    return resources && resources->IsGroupLoadPending() ? resources : nullptr;
}

class LogoScreen : public orvek::ostrel::LogoFaderScreen {
public:
    LogoScreen(ScreenSystem& system, std::function<void()> done)
        : LogoFaderScreen(system), done_(std::move(done)) {
        // The fade speed follows the step length in seconds: 33 ms gives 0.033.
        set_fade_speed(static_cast<float>(system.update_interval()) * 0.001f);
        set_on_finished([this] { finished_ = true; });
        if (orvek::ostrel::Skin* skin = orvek::ostrel::Skin::instance()) publisher_ = take_logo(*skin, 0);
        // The members own the images, so the pointers given to add_logo live as long as the screen
        // does.
        add_logo(publisher_.get());
    }

    void update() override {
        LogoFaderScreen::update();
        // The developer's logo follows seconds later: it is decoded once the
        // first one shows, not before it (and not at all when the show is
        // skipped at once).
        if (!developer_added_ && drawn_alpha() >= 0 && current_logo() == 0) {
            developer_added_ = true;
            if (orvek::ostrel::Skin* skin = orvek::ostrel::Skin::instance()) developer_ = take_logo(*skin, 1);
            // A developer logo that cannot be read stops the run, naming the file and the skin's
            // reason.
            if (!developer_)
                throw std::runtime_error(std::string("Cannot read data file '") + kLogoFiles[1] +
                                         "': " + orvek::ostrel::Skin::why_not_loaded(kLogoFiles[1]));
            add_logo(developer_.get());
        }
        ScreenSystem* ss = static_cast<ScreenSystem*>(screen_system());
        // handed_over_ makes the pop and done happen once, and only while this screen is on top.
        if (finished_ && !handed_over_ && ss && ss->top_screen() == this) {
            handed_over_ = true;
            ss->pop_screen();
            if (done_) done_();
        }
    }

private:
    std::function<void()> done_;
    orvek::ostrel::Skin::ImagePtr publisher_, developer_;
    bool developer_added_ = false;
    bool finished_ = false;
    bool handed_over_ = false;
};

}  // namespace

std::unique_ptr<orvek::screens::Screen> make_logo_screen(ScreenSystem& system, std::function<void()> done) {
    return std::make_unique<LogoScreen>(system, std::move(done));
}

bool preload_logo_images(std::string* unreadable) {
    orvek::ostrel::Skin* skin = orvek::ostrel::Skin::instance();
    preloaded_logo(0) = skin ? skin->load_image(kLogoFiles[0], true) : nullptr;
    if (preloaded_logo(0)) return true;
    if (unreadable) *unreadable = kLogoFiles[0];
    return false;
}

void forget_logo_images() {
    for (int i = 0; i < 2; ++i) preloaded_logo(i).reset();
}

LoadingScreen::LoadingScreen(ScreenSystem& system, const std::string& skin_path, int)
    : BasicScreen(system, skin_path) {
    background_ = std::make_unique<orvek::ostrel::StaticImage>(control(), skin_path + "/progress-background");
    progress_ = std::make_unique<orvek::ostrel::StaticImage>(control(), skin_path + "/progress");
    continue_ = std::make_unique<orvek::ostrel::ImagePushButton>(control(), skin_path + "/continue");
    continue_->hide();
    // The button only flags done; update does the pop.
    continue_->set_action([this] { done_ = true; });
}

LoadingScreen::~LoadingScreen() {
    // Children before the control they hang on.
    continue_.reset();
    progress_.reset();
    background_.reset();
}

void LoadingScreen::on_shown() {
    BasicScreen::on_shown();
    if (auto* ss = screen_system()) ss->swap_cursor(false);
    // Restarts the half-second timer each time the screen is shown.
    elapsed_ = 0;
}

void LoadingScreen::on_hidden() {
    BasicScreen::on_hidden();
    if (auto* ss = screen_system()) ss->swap_cursor(true);
}

void LoadingScreen::update() {
    BasicScreen::update();
    ScreenSystem* ss = screen_system();
    if (done_ && ss && ss->top_screen() == this) {
        ss->pop_screen();
        // Once: the pop is carried out at the next step.
        done_ = false;
        if (finished_) finished_();
    }
    elapsed_ += static_cast<std::uint32_t>(ss ? ss->update_interval() : 33);
    // Half a second of steps fills the time share: at 33 ms a step, 16 steps give 528 ms and t =
    // 1.056.
    const double t = static_cast<double>(elapsed_) * 0.002;
    // A group still loading loads on here, and the bar waits for it.
    double f = t;
    if (Vant::ResourceManager* resources = pending_resources()) {
        // A failed slice throws, naming the group and the error the resource manager reports.
        if (!resources->ContinueGroupLoadFor(load_slice_ms))
            throw std::runtime_error(
                orvek::ostrel::Skin::group_not_loaded(resources->PendingGroup(), resources->PendingError()));
        // The bar is held back only while the group is still pending after this slice; once the
        // group finishes, the bar follows the time alone.
        if (resources->IsGroupLoadPending()) f = std::min(t, resources->GroupLoadProgress());
    }
    fill_ = std::min(f, 1.0);
    const orvek::ostrel::Size image = progress_->image_size();
    if (f < 1.0) {
        // The bar grows in width: a 400-pixel image at f = 0.5 is shown 200 pixels wide.
        progress_->set_size({static_cast<int>(image.width * f), image.height});
    } else if (f > 1.0 && !bar_full_) {
        progress_->set_size(image);
        bar_full_ = true;
        if (ss) ss->swap_cursor(true);
        if (close_auto.get())
            done_ = true;
        else
            continue_->set_visible(true);
    }
}

LoadingScreen* SessionControllerBase::loading_screen(const std::string& text_key, int flag) {
    return make<LoadingScreen>(loading_slot, text_key, flag);
}

}  // namespace orvek::trelm::gui
