#pragma once
// The adapter's screen base; the game's gui/session/BasicScreen.h builds
// its screens on it.
// A screen the adapter can show: a screen of the stack with a skin path, one
// installed control that carries everything the screen shows, and a shade
// that darkens what lies below while the screen is an active modal one. While
// the screen is on the stack its control is a child of the widget manager.
#include <memory>
#include <string>

#include "framework/graphics/image/Image.h"
#include "ostrel/Control.h"
#include "ostrel/ScreenSystem.h"

namespace Vant {
class Graphics;
class MemoryImage;
}  // namespace Vant

namespace orvek::ostrel {

class StaticImage;

class BasicScreen : public ControlScreen {
public:
    // Places the shade (black, alpha 128 / (modal screens on the stack + 1),
    // counted again below it whenever it becomes active) above every widget
    // present, moved right under the control whenever it becomes active,
    // and installs a ScreenControl of the path.
    BasicScreen(ScreenSystem& system, const std::string& skin_path);
    // Leaves the stack while its control still exists, so the control's
    // widget leaves the widget manager at once.
    ~BasicScreen() override;

    virtual void on_cancel() {}
    virtual void on_accept() {}
    // Drawn by the screen control above its background.
    virtual void draw(Vant::Graphics*) {}

    void on_activated() override;
    void on_deactivated() override;
    // Cursor 0, and the control centred when the screen is modal.
    void on_shown() override;

    Control& control() const override;
    bool has_control() const override { return control_ != nullptr; }
    Size size() const { return control().size(); }
    const std::string& skin_path() const { return skin_path_; }
    // The screen system it was made for; null once that is gone.
    ScreenSystem* screen_system() const;
    const StaticImage& shade() const { return *shade_; }
    // Made when first shown (or asked for): only a modal screen shows it.
    const Vant::MemoryImage& shade_image() const;

protected:
    // Replaces the installed control (the old one is deleted). Only while
    // the screen is off the stack.
    void install_control(std::unique_ptr<Control> control);
    // The shade darkens what lies below as it does under a modal screen
    // alone (alpha 128), however many modal screens lie there: a narrow
    // dialog that may come over a wider one would leave its edges bright.
    void shade_as_alone();

private:
    int modal_screens_below() const;

    std::string skin_path_;
    bool shade_as_alone_ = false;
    int shade_alpha_ = 0;
    mutable int shade_image_alpha_ = 0;
    mutable std::unique_ptr<Vant::MemoryImage> shade_image_;
    std::unique_ptr<StaticImage> shade_;
    std::unique_ptr<Control> control_;
};

// The default control of a screen: the skin's "/background" under its path,
// then the screen's own drawing. It takes every event for its screen and
// turns Enter and Escape into the screen's accept and cancel.
class ScreenControl : public Control {
public:
    ScreenControl(const std::string& skin_path, BasicScreen& screen);
    ~ScreenControl() override;

    // When set, moves the control to the middle of the logical screen.
    void set_centered(bool centered);
    bool centered() const { return centered_; }
    bool has_background() const { return background_.GetImage() != nullptr; }

    EventResult accepts(const events::Event& event) override;
    // Handled when the screen is modal or on top; keys only on top.
    EventResult handle(const events::Event& event) override;
    void draw(Vant::Graphics* g) override;

private:
    BasicScreen& screen_;
    Vant::SharedImageRef background_;
    bool centered_ = false;
};

}  // namespace orvek::ostrel
