#include "ostrel/ScreenSystem.h"

#include <algorithm>

#include "framework/app/shell/VantAppBase.h"
#include "framework/app/widgets/WidgetManager.h"
#include "orvek/ScopeExit.h"
#include "ostrel/Control.h"
#include "platform/Messages.h"

namespace orvek::ostrel {

namespace {

// The control of a widget, or null for a widget that is not a control's.
Control* control_of(Vant::Widget* w) {
    auto* impl = dynamic_cast<Control_Impl_*>(w);
    return impl ? &impl->owner() : nullptr;
}

// The modal flags of a modal screen's control: remove 48 (mouse and focus)
// below it. What lies below is not marked dirty every update: it is drawn
// when it changes, and a modal control, drawn over it in part, has it drawn
// again with itself (see-through, as the shade is).
const Vant::FlagsMod kModalFlags{0, 48};

constexpr int kBusyCursor = 11;

}  // namespace

ScreenSystem::ScreenSystem(Vant::WidgetManager* widget_manager, Vant::ResourceManager* resources)
    : widget_manager_(widget_manager), resources_(resources) {}

ScreenSystem::~ScreenSystem() {
    if (tooltip_ && widget_manager_) widget_manager_->RemovePopupWidget();
}

void ScreenSystem::post_message(std::uint32_t message, std::uint32_t wparam, std::int32_t lparam) {
    handle_message(message, wparam, lparam);
}

std::uint64_t ScreenSystem::picture_marks() const { return widget_manager_ ? widget_manager_->mDirtyMarks : 0; }

int ScreenSystem::cursor() const { return widget_manager_->mApp->GetCursor(); }

void ScreenSystem::set_cursor(int number) {
    if (number == cursor()) return;
    widget_manager_->mApp->SetCursor(number);
}

void ScreenSystem::swap_cursor(bool restore) {
    if (restore) {
        set_cursor(remembered_cursor_);
    } else {
        remembered_cursor_ = cursor();
        set_cursor(kBusyCursor);
    }
}

void ScreenSystem::handle_message(std::uint32_t message, std::uint32_t wparam, std::int32_t lparam) {
    using namespace plat::msg;
    const Point p{plat::PointParamX(lparam), plat::PointParamY(lparam)};
    input_.step = input_step();
    // A button acts where it was pressed, also without a move before it.
    auto at_button = [&] {
        input_.x = p.x;
        input_.y = p.y;
    };
    auto send = [&](auto&& event) { dispatch(event); };
    switch (message) {
    case kMouseMove: {
        hide_tooltip_outside(p);
        const Point delta{p.x - input_.x, p.y - input_.y};
        input_.x = p.x;
        input_.y = p.y;
        send(PositionEvent(input_, delta));
        return;
    }
    case 160:  // the pointer over the frame, or gone from the window
        hide_tooltip_outside(p);
        return;
    case kLButtonDown: at_button(); send(SelectPressEvent(input_)); return;
    case kLButtonUp: at_button(); send(SelectReleaseEvent(input_)); return;
    case kLButtonDblClk:
        at_button();
        send(SelectPressEvent(input_));
        send(OpenEvent_(input_));
        return;
    case kRButtonDown: at_button(); send(ContextPressEvent(input_)); return;
    case kRButtonUp: at_button(); send(ContextReleaseEvent(input_)); return;
    case kRButtonDblClk:
        at_button();
        send(ContextPressEvent(input_));
        send(ContextOpenEvent(input_));
        return;
    case kMButtonDown: at_button(); send(MiddlePressEvent(input_)); return;
    case kMButtonUp: at_button(); send(MiddleReleaseEvent(input_)); return;
    case kMouseWheel: send(WheelEvent(input_, plat::WheelDelta(wparam))); return;
    case kKeyDown:
    case kSysKeyDown:
        send(KeyPressEvent(input_, wparam, (lparam & kKeyWasDown) != 0));
        // Handlers saw the state before the key.
        if (wparam < input_.keys.size()) input_.keys[wparam] = true;
        return;
    case kKeyUp:
    case kSysKeyUp:
        send(KeyReleaseEvent(input_, wparam));
        if (wparam < input_.keys.size()) input_.keys[wparam] = false;
        return;
    case kChar:
    case kSysChar:
        send(CharEvent(input_, static_cast<unsigned char>(wparam & 0xFF), (lparam & kKeyWasDown) != 0));
        return;
    case kMouseHover: {
        if (tooltip_ && !widget_manager_->mPopupCommandWidget) tooltip_.reset();
        if (tooltip_ && tooltip_->contains_point(p)) return;
        const auto [owner, found] = find_tooltip_of(p);
        if (found) show_tooltip(found, p, owner);
        else hide_tooltip();
        return;
    }
    default:
        return;
    }
}

void ScreenSystem::hide_tooltip_outside(Point p) {
    if (tooltip_ && !tooltip_->contains_point(p)) hide_tooltip();
}

void ScreenSystem::hide_tooltip() {
    tooltip_.reset();
    widget_manager_->RemovePopupWidget();
}

void ScreenSystem::drop_tooltip() {
    if (tooltip_ && widget_manager_) hide_tooltip();
}

void ScreenSystem::dispatch(events::Event& event) {
    events::Event* outer = current_event_;
    current_event_ = &event;
    orvek::ScopeExit restore_event([&] { current_event_ = outer; });
    std::vector<Control*> candidates;
    for (auto it = widget_manager_->mWidgets.rbegin(); it != widget_manager_->mWidgets.rend(); ++it)
        if (Control* c = control_of(*it)) collect(c, event, candidates);
    event.set_handled_by(nullptr);
    // A handler that throws must not leave the list behind: a control
    // destroyed later would be struck from a vector that is gone.
    const Delivery delivery(candidates);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        Control* c = candidates[i];
        if (!c) continue;  // destroyed by an earlier handler
        const EventResult r = c->handle(event);
        // The handler may have destroyed its own control.
        if (r.handled() && !event.handled_by() && candidates[i]) event.set_handled_by(c);
    }
}

std::optional<std::uint64_t> ScreenSystem::frame_awaited() const {
    std::optional<std::uint64_t> after;
    for (const orvek::screens::Screen* s : stack())
        if (const auto* cs = dynamic_cast<const ControlScreen*>(s))
            if (const auto awaited = cs->awaits_frame(); awaited && (!after || *awaited > *after)) after = awaited;
    return after;
}

void ScreenSystem::frame_shown() {
    // A screen that hears of it may change the stack: the stack as it was.
    const std::vector<orvek::screens::Screen*> shown = stack();
    for (orvek::screens::Screen* s : shown)
        if (auto* cs = dynamic_cast<ControlScreen*>(s); cs && contains(cs) && cs->awaits_frame())
            cs->on_frame_shown(steps_run());
}

void ScreenSystem::collect(Control* control, const events::Event& event, std::vector<Control*>& candidates) {
    if (!control->is_visible() || !control->is_enabled()) return;
    Control_Impl_* w = control->widget();
    for (auto it = w->mWidgets.rbegin(); it != w->mWidgets.rend(); ++it)
        if (Control* c = control_of(*it)) collect(c, event, candidates);
    if (control->accepts(event).handled()) candidates.push_back(control);
}

namespace {

// The deepest control under the point that has a tooltip, and the tooltip.
std::pair<Control*, std::shared_ptr<Control>> search_tooltip(Control* control, Point p) {
    if (!control->is_visible() || !control->is_enabled() || !control->contains_point(p)) return {};
    Control_Impl_* w = control->widget();
    for (auto it = w->mWidgets.rbegin(); it != w->mWidgets.rend(); ++it)
        if (Control* c = control_of(*it))
            if (auto found = search_tooltip(c, p); found.second) return found;
    return {control, control->tooltip()};
}

}  // namespace

std::pair<Control*, std::shared_ptr<Control>> ScreenSystem::find_tooltip_of(Point p) const {
    for (auto it = widget_manager_->mWidgets.rbegin(); it != widget_manager_->mWidgets.rend(); ++it) {
        if (Control* c = control_of(*it))
            if (auto found = search_tooltip(c, p); found.second) return found;
        // Nothing below the current modal widget shows a tooltip.
        if (*it == widget_manager_->mBaseModalWidget) break;
    }
    return {};
}

std::shared_ptr<Control> ScreenSystem::find_tooltip(Point p) const { return find_tooltip_of(p).second; }

void ScreenSystem::show_tooltip(const std::shared_ptr<Control>& tooltip, Point p, const Control* owner) {
    tooltip_ = tooltip;
    widget_manager_->RemovePopupWidget();
    widget_manager_->SetPopupWidget(tooltip->widget());
    // Centred above the pointer, kept off the window's edges; a tooltip too
    // wide for the window keeps its left end past the edge, not its right.
    const Size s = tooltip->size();
    const int m = tooltip_margin, window_height = widget_manager_->mHeight;
    int left = std::max(p.x - s.width / 2, m);
    if (left + s.width > widget_manager_->mWidth - m) left = widget_manager_->mWidth - m - s.width;
    int top = std::max(std::min(p.y, window_height - m) - s.height, m);
    if (owner) {
        // Clear of what it explains (a stage's badge and its name, a medal
        // and its group's title): above it, or below it where the window
        // has no room above.
        const Point at = owner->screen_position();
        const int above = at.y - std::max(owner->tooltip_clear_above(), 0);
        const int bottom = at.y + owner->size().height;
        if (above - tooltip_gap - s.height >= m) top = above - tooltip_gap - s.height;
        else if (bottom + tooltip_gap + s.height <= window_height - m) top = bottom + tooltip_gap;
    }
    tooltip->set_position({left, top});
}

void ScreenSystem::on_screen_added(orvek::screens::Screen* screen) {
    // A hover reaches us ahead of the input queued for the next step, so a
    // tooltip may be up when that input brings a screen over it.
    drop_tooltip();
    auto* bs = dynamic_cast<ControlScreen*>(screen);
    if (!bs) return;
    Vant::Widget* w = bs->control().widget();
    w->mHasAlpha = false;
    widget_manager_->PushModalDefault(w);
    widget_manager_->AddWidget(w);
}

void ScreenSystem::on_modal_screen_added(orvek::screens::Screen* screen) {
    drop_tooltip();
    auto* bs = dynamic_cast<ControlScreen*>(screen);
    if (!bs) return;
    Vant::Widget* w = bs->control().widget();
    w->mHasAlpha = true;
    widget_manager_->PushModal(w, kModalFlags);
    widget_manager_->AddWidget(w);
    ++modal_count_;
}

void ScreenSystem::on_screen_removed() { take_out(top_screen()); }

void ScreenSystem::on_screen_withdrawn(orvek::screens::Screen* screen) { take_out(screen); }

void ScreenSystem::take_out(orvek::screens::Screen* screen) {
    drop_tooltip();
    auto* bs = dynamic_cast<ControlScreen*>(screen);
    if (!bs || !bs->has_control()) return;
    Vant::Widget* w = bs->control().widget();
    // A screen leaving from lower down the stack (pushed again, or
    // destroyed) has its record taken out from there.
    widget_manager_->PopModal(w);
    widget_manager_->RemoveWidget(w);
    if (screen->is_modal()) --modal_count_;
}

}  // namespace orvek::ostrel
