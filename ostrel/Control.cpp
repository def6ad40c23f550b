/*
 * Implements controls over their framework widgets. The widget turns the framework's mouse
 * callbacks into the control's virtual handlers, and position, size, visibility and parenting are
 * read from and written to that widget. A process-wide stack of candidate lists lets a control
 * being destroyed null itself out of every delivery under way, so dispatch loops must skip null
 * entries. Parent links exist both in the widget tree and as the control's own parent pointer, and
 * add_child and the destructor keep the two in step.
 */
#include "ostrel/Control.h"

#include <algorithm>
#include <vector>

#include "ostrel/gui/Skin.h"

namespace orvek::ostrel {

namespace {

// The candidate lists of the deliveries under way, innermost last.
std::vector<std::vector<Control*>*>& deliveries() {
    // A function-local static, so the list exists before the first Delivery uses it, whatever the
    // order of static initialisation.
    static std::vector<std::vector<Control*>*> list;
    return list;
}

}  // namespace

// Keeps only a pointer to the caller's vector, which must outlive the Delivery; the destructor's
// pop_back relies on Deliveries ending in reverse order of creation.
Delivery::Delivery(std::vector<Control*>& candidates) { deliveries().push_back(&candidates); }

Delivery::~Delivery() { deliveries().pop_back(); }

void Control_Impl_::Draw(Vant::Graphics* g) { owner_.draw(g); }
void Control_Impl_::MouseEnter() {
    Widget::MouseEnter();
    owner_.on_mouse_enter();
}
void Control_Impl_::MouseLeave() {
    Widget::MouseLeave();
    owner_.on_mouse_leave();
}
void Control_Impl_::MouseMove(int x, int y) {
    Widget::MouseMove(x, y);
    owner_.on_mouse_move(x, y);
}

// Only single and double clicks of buttons 0 and 1 reach the control; for example, button 0 with
// clicks 2 calls on_left_double_click, while any other button or click count stops at the
// framework widget.
void Control_Impl_::MouseDownButton(int x, int y, int button, int clicks) {
    Widget::MouseDownButton(x, y, button, clicks);
    if (button == 0 && clicks == 1) owner_.on_left_press(x, y);
    else if (button == 0 && clicks == 2) owner_.on_left_double_click(x, y);
    else if (button == 1 && clicks == 1) owner_.on_right_press(x, y);
    else if (button == 1 && clicks == 2) owner_.on_right_double_click(x, y);
}

// A release reaches the control only when clicks is 1; any other count calls neither handler.
void Control_Impl_::MouseUpButton(int x, int y, int button, int clicks) {
    Widget::MouseUpButton(x, y, button, clicks);
    if (button == 0 && clicks == 1) owner_.on_left_release(x, y);
    else if (button == 1 && clicks == 1) owner_.on_right_release(x, y);
}

// The widget keeps a reference to this control and is deleted with it through the unique_ptr.
Control::Control() : impl_(std::make_unique<Control_Impl_>(*this)) {}

Control::Control(const std::string& skin_path) : Control() {
    impl_->skin_path = skin_path;
    apply_skin_geometry();
}

Control::Control(Control& parent, const std::string& skin_path) : Control(skin_path) {
    parent.impl_->AddWidget(impl_.get());
    impl_->parent = &parent;
}

Control::~Control() {
    // Every delivery list still naming this control gets null in its place, so no dispatch calls
    // it after destruction.
    for (std::vector<Control*>* list : deliveries()) std::replace(list->begin(), list->end(), this, (Control*)nullptr);
    // Children outlive their parent's widget: they forget it, and their
    // widgets leave it.
    std::vector<Vant::Widget*> children(impl_->mWidgets.begin(), impl_->mWidgets.end());
    // Walks a copy because RemoveWidget changes the widget list.
    for (Vant::Widget* w : children) {
        if (auto* child = dynamic_cast<Control_Impl_*>(w); child && child->parent == this) child->parent = nullptr;
        impl_->RemoveWidget(w);
    }
    // Whatever holds the widget now (the parent's widget, the widget
    // manager) lets it go before it is deleted.
    if (impl_->mParent) impl_->mParent->RemoveWidget(impl_.get());
    impl_->parent = nullptr;
}

void Control::apply_skin_geometry() {
    if (impl_->skin_path.empty()) return;
    const Skin* skin = Skin::instance();
    // With no skin instance, position 0,0 and size 0 by 0 are still applied through the setters.
    const auto pos = skin ? skin->get_position(impl_->skin_path) : std::pair<int, int>{0, 0};
    const auto dim = skin ? skin->get_dimensions(impl_->skin_path) : std::pair<int, int>{0, 0};
    set_position({pos.first, pos.second});
    set_size({dim.first, dim.second});
}

std::shared_ptr<Control> Control::tooltip() const { return impl_->tooltip; }
EventResult Control::accepts(const events::Event&) { return EventResult(false); }
EventResult Control::handle(const events::Event&) { return EventResult(false); }
void Control::draw(Vant::Graphics*) {}
void Control::on_moving(Point&) {}
void Control::on_moved() {}
void Control::on_resizing(Size&) {}
void Control::on_resized() {}
void Control::on_mouse_move(int, int) {}
void Control::on_mouse_enter() {}
void Control::on_mouse_leave() {}
void Control::on_left_press(int, int) {}
void Control::on_left_release(int, int) {}
void Control::on_left_double_click(int, int) {}
void Control::on_right_press(int, int) {}
void Control::on_right_release(int, int) {}
void Control::on_right_double_click(int, int) {}

Point Control::position() const { return {impl_->mX, impl_->mY}; }

Point Control::screen_position() const {
    Point p;
    impl_->GetScreenPos(&p.x, &p.y);
    return p;
}

Size Control::size() const { return {impl_->mWidth, impl_->mHeight}; }

void Control::set_position(Point p) {
    // on_moving may rewrite p, so the check repeats: from 10,10, a request for 20,20 that the
    // handler resets to 10,10 skips Move and on_moved.
    if (p == position()) return;
    on_moving(p);
    if (p == position()) return;
    impl_->Move(p.x, p.y);
    on_moved();
}

void Control::set_size(Size s) {
    // Clamped before comparing: a request of -5 by 30 on a 0 by 30 control is already equal and
    // calls no handler.
    s.width = std::max(s.width, 0);
    s.height = std::max(s.height, 0);
    if (s == size()) return;
    on_resizing(s);
    if (s == size()) return;
    impl_->Resize(impl_->mX, impl_->mY, s.width, s.height);
    on_resized();
}

bool Control::contains_point(Point p) const {
    const Point s = screen_position();
    const Size z = size();
    // Half-open in screen coordinates: at 100,100 with size 50 by 20, x 100 to 149 and y 100 to
    // 119 are inside.
    return s.x <= p.x && p.x < s.x + z.width && s.y <= p.y && p.y < s.y + z.height;
}

void Control::set_visible(bool visible) { impl_->SetVisible(visible); }
bool Control::is_visible() const { return impl_->mVisible; }
void Control::set_enabled(bool enabled) { impl_->SetDisabled(!enabled); }
bool Control::is_enabled() const { return !impl_->mDisabled; }
void Control::mark_dirty() { impl_->MarkDirty(); }

void Control::add_child(Control& child) {
    // The old parent control's widget lets the child's widget go first.
    if (child.impl_->parent) child.impl_->parent->impl_->RemoveWidget(child.impl_.get());
    // A widget held elsewhere (the widget manager) leaves that place too.
    if (child.impl_->mParent) child.impl_->mParent->RemoveWidget(child.impl_.get());
    impl_->AddWidget(child.impl_.get());
    child.impl_->parent = this;
}

void Control::set_tooltip(std::shared_ptr<Control> tooltip) { impl_->tooltip = std::move(tooltip); }

}  // namespace orvek::ostrel
