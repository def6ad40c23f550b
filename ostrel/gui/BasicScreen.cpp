#include "ostrel/gui/BasicScreen.h"

#include <algorithm>
#include <vector>

#include "framework/app/widgets/WidgetManager.h"
#include "framework/graphics/context/Graphics.h"
#include "framework/graphics/image/MemoryImage.h"
#include "orvek/Exception.h"
#include "ostrel/gui/Skin.h"
#include "ostrel/gui/Spots.h"
#include "ostrel/gui/Statics.h"

namespace orvek::ostrel {

namespace {

constexpr unsigned kEnter = 13;
constexpr unsigned kEscape = 27;

// Takes a widget out of the widget manager when it is one of its children.
void leave_manager(ScreenSystem* system, Vant::Widget* w) {
    Vant::WidgetManager* wm = system ? system->widget_manager() : nullptr;
    if (wm && wm->HasWidget(w)) wm->RemoveWidget(w);
}

}  // namespace

// ---------------------------------------------------------------- BasicScreen

BasicScreen::BasicScreen(ScreenSystem& system, const std::string& skin_path)
    : ControlScreen(system), skin_path_(skin_path), shade_alpha_(128 / (system.modal_count() + 1)) {
    shade_ = std::make_unique<StaticImage>("");
    // Drawn again only together with what it darkens.
    shade_->widget()->mHasAlpha = true;
    shade_->hide();
    if (Vant::WidgetManager* wm = system.widget_manager()) wm->AddWidget(shade_->widget());
    control_ = std::make_unique<ScreenControl>(skin_path, *this);
}

BasicScreen::~BasicScreen() {
    if (Screen::system()) Screen::system()->remove(this);
    leave_manager(screen_system(), shade_->widget());
    control_.reset();
    shade_.reset();
}

const Vant::MemoryImage& BasicScreen::shade_image() const {
    // Two screen-sized images a screen would make at once, and most
    // screens are never modal: the shade waits until it is needed.
    if (!shade_image_ || shade_image_alpha_ != shade_alpha_) {
        // The old picture goes once the static shows the new one.
        std::unique_ptr<Vant::MemoryImage> old = std::move(shade_image_);
        shade_image_ = std::make_unique<Vant::MemoryImage>();
        shade_image_alpha_ = shade_alpha_;
        const auto [width, height] = screen_size();
        const int w = std::max(width, 0), h = std::max(height, 0);
        shade_image_->Create(w, h);
        if (w > 0 && h > 0) {
            const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
            std::unique_ptr<std::uint32_t[]> bits(new std::uint32_t[n + 1]);
            std::fill_n(bits.get(), n, shade_alpha_ > 0 ? static_cast<std::uint32_t>(shade_alpha_) << 24 : 0u);
            shade_image_->TakeBits(std::move(bits), w, h);
        }
        Vant::SharedImageRef ref;
        ref.AssignUnshared(shade_image_.get(), false);
        shade_->set_image(ref);
    }
    return *shade_image_;
}

void BasicScreen::shade_as_alone() {
    shade_as_alone_ = true;
    shade_alpha_ = 128;
}

int BasicScreen::modal_screens_below() const {
    int n = 0;
    if (Screen::system())
        for (const orvek::screens::Screen* s : Screen::system()->stack()) {
            if (s == this) break;
            if (s && s->is_modal()) ++n;
        }
    return n;
}

void BasicScreen::on_activated() {
    if (!is_modal()) return;
    // The shades under it are those on the stack now, not when it was made:
    // a dialog made while the one it follows was still leaving would keep
    // the lighter shade of a second dialog over nothing.
    shade_alpha_ = shade_as_alone_ ? 128 : 128 / (modal_screens_below() + 1);
    shade_image();
    // So is its place: right under its control, over whatever came up after
    // it was made (the quit question asked as the game was on its way).
    if (ScreenSystem* s = screen_system(); s && s->widget_manager()) {
        Vant::WidgetManager& wm = *s->widget_manager();
        Vant::Widget* shade = shade_->widget();
        Vant::Widget* own = control().widget();
        if (wm.HasWidget(shade) && wm.HasWidget(own)) {
            wm.PlaceAbove(shade, own);
            wm.PlaceAbove(own, shade);
        }
    }
    shade_->set_visible(true);
}

void BasicScreen::on_deactivated() {
    if (is_modal()) shade_->set_visible(false);
}

void BasicScreen::on_shown() {
    if (ScreenSystem* s = screen_system()) s->set_cursor(0);
    if (auto* c = dynamic_cast<ScreenControl*>(control_.get())) c->set_centered(is_modal());
}

Control& BasicScreen::control() const {
    if (!control_) throw_logic_error(ORVEK_THROW_LOCATION, "There is no control installed.");
    return *control_;
}

ScreenSystem* BasicScreen::screen_system() const { return static_cast<ScreenSystem*>(Screen::system()); }

void BasicScreen::install_control(std::unique_ptr<Control> control) {
    if (Screen::system() && Screen::system()->contains(this))
        throw_logic_error(ORVEK_THROW_LOCATION, "A control is installed while the screen is shown.");
    control_ = std::move(control);
}

// ---------------------------------------------------------------- ScreenControl

ScreenControl::ScreenControl(const std::string& skin_path, BasicScreen& screen)
    : Control(skin_path), screen_(screen) {
    // A screen without a background is drawn without one; asking without
    // an exception keeps the miss out of the manager's error record, which
    // later failures would otherwise report.
    if (Skin* skin = Skin::instance()) background_ = skin->get_image_if_any(skin_path + "/background");
}

ScreenControl::~ScreenControl() { leave_manager(screen_.screen_system(), widget()); }

void ScreenControl::set_centered(bool centered) {
    centered_ = centered;
    if (!centered) return;
    const auto [width, height] = screen_size();
    const Size s = size();
    set_position({width / 2 - s.width / 2, height / 2 - s.height / 2});
}

EventResult ScreenControl::accepts(const events::Event&) { return EventResult(true); }

EventResult ScreenControl::handle(const events::Event& event) {
    EventResult result;
    if (screen_.is_modal()) result.set(true);
    ScreenSystem* system = screen_.screen_system();
    if (system && system->top_screen() == &screen_) {
        result.set(true);
        if (auto* key = dynamic_cast<const KeyPressEvent*>(&event)) {
            if (key->key() == kEnter) screen_.on_accept();
            else if (key->key() == kEscape) screen_.on_cancel();
        }
    }
    return result;
}

void ScreenControl::draw(Vant::Graphics* g) {
    if (!g) return;
    if (Vant::Image* image = background_.GetImage()) draw_sized(*g, *image, size());
    screen_.draw(g);
}

}  // namespace orvek::ostrel
