#pragma once
// The second of three ScreenSystem classes: over the bare stack of
// ostrel/screens/ScreenSystem.h this adds the widget manager, input and
// tooltips; the game's, in gui/session/ScreenSystem.h, derives from it.
// The screen stack bound to the framework's widget manager: each pushed
// screen's control is shown as a child of the manager, window messages
// become input events offered to the controls, deepest first, and a mouse
// hover shows the tooltip under the pointer.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ostrel/Events.h"
#include "ostrel/screens/ScreenSystem.h"

namespace Vant {
class WidgetManager;
class ResourceManager;
}  // namespace Vant

namespace orvek::ostrel {

class Control;

// A screen this system shows: while it is on the stack, its control is a
// child of the widget manager. gui/BasicScreen.h builds the adapter's
// screens on it.
class ControlScreen : public orvek::screens::Screen {
public:
    using orvek::screens::Screen::Screen;
    // The installed control; raises an error when there is none.
    virtual Control& control() const = 0;
    virtual bool has_control() const = 0;

    // While it waits to hear that a frame showing it reached the window:
    // the last step after which a frame drawn shows it. None otherwise.
    virtual std::optional<std::uint64_t> awaits_frame() const { return std::nullopt; }
    // Such a frame reached the window; step is the last step run before
    // the news (ScreenSystem::frame_shown).
    virtual void on_frame_shown(std::uint64_t /*step*/) {}
};

class ScreenSystem : public orvek::screens::ScreenSystem {
public:
    // Neither is owned.
    ScreenSystem(Vant::WidgetManager* widget_manager, Vant::ResourceManager* resources);
    ~ScreenSystem() override;

    // The App's entry for every message it hands over.
    void post_message(std::uint32_t message, std::uint32_t wparam, std::int32_t lparam);

    Vant::WidgetManager* widget_manager() const { return widget_manager_; }
    Vant::ResourceManager* resource_manager() const { return resources_; }
    const Input& input() const { return input_; }
    // Forgets every key held: the window lost the focus, and keys let go
    // in another window never come back (Alt, after Alt+Tab).
    void release_keys() { input_.keys.fill(false); }

    // The framework's cursor number.
    int cursor() const;
    // Does nothing when the number is already current.
    void set_cursor(int number);
    // false: remember the current cursor and show the busy cursor (11);
    // true: go back to the remembered one.
    void swap_cursor(bool restore);

    // Modal screens on the stack.
    int modal_count() const { return modal_count_; }
    // The control whose tooltip is shown; empty when none.
    std::shared_ptr<Control> shown_tooltip() const { return tooltip_; }

    // The tooltip under a point (client coordinates); empty when none.
    std::shared_ptr<Control> find_tooltip(Point p) const;
    // Room a tooltip keeps from every edge of the window, and from the
    // control it explains.
    static constexpr int tooltip_margin = 8;
    static constexpr int tooltip_gap = 4;
    // Shows a tooltip control at a point: centred on it, above it, within
    // the window less the margin. Given the control it explains, above that
    // control and the room it keeps clear above itself, or below it where
    // there is no room above, so it never hides it (the point's rule holds
    // where neither fits).
    void show_tooltip(const std::shared_ptr<Control>& tooltip, Point p, const Control* owner = nullptr);
    // Takes a shown tooltip down.
    void hide_tooltip();

    // Offers an event to the controls (see the file comment).
    void dispatch(events::Event& event);
    // The event being offered; null between dispatches.
    const events::Event* current_event() const { return current_event_; }

    // The step after which a frame must have been drawn to show every
    // screen on the stack that waits to be seen; none when none waits.
    std::optional<std::uint64_t> frame_awaited() const;
    // Between updates: a frame drawn after that step reached the window;
    // each screen waiting for one hears of it. A draw's time is the
    // machine's, so the App hands it on through a demo.
    void frame_shown();

protected:
    virtual void handle_message(std::uint32_t message, std::uint32_t wparam, std::int32_t lparam);

    void on_screen_added(orvek::screens::Screen* screen) override;
    void on_modal_screen_added(orvek::screens::Screen* screen) override;
    void on_screen_removed() override;
    void on_screen_withdrawn(orvek::screens::Screen* screen) override;
    std::uint64_t picture_marks() const override;

private:
    void collect(Control* control, const events::Event& event, std::vector<Control*>& candidates);
    void take_out(orvek::screens::Screen* screen);
    void hide_tooltip_outside(Point p);
    // The control under a point whose tooltip shows there, and its tooltip.
    std::pair<Control*, std::shared_ptr<Control>> find_tooltip_of(Point p) const;
    // Takes a shown tooltip down when the stack changes under it.
    void drop_tooltip();

    Vant::WidgetManager* widget_manager_;
    Vant::ResourceManager* resources_;
    Input input_;
    events::Event* current_event_ = nullptr;
    int remembered_cursor_ = 0;
    int modal_count_ = 0;
    std::shared_ptr<Control> tooltip_;
};

}  // namespace orvek::ostrel
