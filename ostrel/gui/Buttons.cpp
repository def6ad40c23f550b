/*
 * BasicButton turns the screen system's cursor events into two flags: active while the cursor is
 * over it, and pressed between a press and its end. It calls one of four hooks at each change.
 * Each hook plays a sound built from the skin's sound path and sets the application cursor. The
 * three subclasses override the hooks, call the base first, then pick the image or look to draw
 * and mark the control dirty. The click action runs only when a press ends over the button, after
 * the hooks have run.
 */
#include "ostrel/gui/Buttons.h"

#include "framework/app/resources/ResourceManager.h"
#include "framework/app/shell/VantAppBase.h"
#include "framework/graphics/context/Font.h"
#include "framework/graphics/context/Graphics.h"
#include "framework/graphics/image/MemoryImage.h"
#include "orvek/Names.h"
#include "ostrel/Sound.h"
#include "ostrel/gui/Skin.h"
#include "ostrel/gui/Spots.h"

namespace orvek::ostrel {

namespace {

// Does nothing when there is no application object.
void set_app_cursor(int number) {
    if (auto* app = Vant::VantAppBase::gApp) app->SetCursor(number);
}

}  // namespace

// ---------------------------------------------------------------- BasicButton

BasicButton::BasicButton(Control& parent, const std::string& skin_path) : Control(parent, skin_path) {
    // Most buttons have no input mask: asking for one is no error.
    if (const Skin* skin = Skin::instance()) {
        // get_image_if_any neither throws nor records a miss, so a missing mask is not an error.
        const Vant::SharedImageRef mask = skin->get_image_if_any(skin_path + "/input_mask");
        if (Vant::Image* image = mask.GetImage(); image && image->width > 0 && image->height > 0) {
            // The mask is drawn into a MemoryImage of its own so hits can read its raw pixels
            // through GetBits, whatever kind of image the skin returned.
            auto copy = std::make_unique<Vant::MemoryImage>();
            copy->Create(image->width, image->height);
            Vant::Graphics pen(copy.get());
            pen.DrawImage(image, 0, 0);
            mask_ = std::move(copy);
        }
    }
    // get_path puts the data path in front of the sound node's path attribute; without that
    // attribute the button stays silent.
    if (const Skin* skin = Skin::instance(); skin && skin->has_attribute(skin_path + "/sound", "path"))
        sound_path_ = skin->get_path(skin_path + "/sound");
}

BasicButton::~BasicButton() = default;

void BasicButton::set_action(std::function<void()> action) { action_ = std::move(action); }
void BasicButton::set_sound_path(const char* path) { sound_path_ = path ? path : ""; }

// The rectangle test comes first, so a mask never widens the area; p becomes mask coordinates by
// taking off the control's screen position.
bool BasicButton::hits(Point p) const {
    if (!contains_point(p)) return false;
    if (!mask_) return true;
    // The mask is read with its own row length, and a point past its edge
    // is no hit: the control's size is set apart from the mask's.
    const Point s = screen_position();
    const int x = p.x - s.x, y = p.y - s.y;
    if (x < 0 || y < 0 || x >= mask_->width || y >= mask_->height) return false;
    const std::uint32_t pixel = mask_->GetBits()[static_cast<std::size_t>(y) * mask_->width + x];
    return pixel > 0x00FFFFFFu;
}

EventResult BasicButton::accepts(const events::Event& event) {
    return EventResult(dynamic_cast<const CursorEvent*>(&event) != nullptr);
}

EventResult BasicButton::handle(const events::Event& event) {
    // The position is stored on every move, even a miss, because on_deselected later tests it to
    // choose the cursor.
    if (const auto* move = dynamic_cast<const PositionEvent*>(&event)) {
        last_cursor_ = move->position();
        // A move already handled by another control counts as a miss, so with overlapping controls
        // only the one that took it hovers; returning true claims the move.
        if (hits(last_cursor_) && !event.handled_by()) {
            if (!active_) {
                active_ = true;
                on_activated();
            }
            return EventResult(true);
        }
        if (active_) {
            active_ = false;
            on_deactivated();
        }
        return EventResult(false);
    }
    if (const auto* press = dynamic_cast<const SelectPressEvent*>(&event)) {
        if (event.handled_by() || !hits(press->position())) return EventResult(false);
        // A press flips pressed_: the first starts a press and records its step, and a second one
        // ends it as if released over the button.
        pressed_ = !pressed_;
        if (pressed_) {
            press_step_ = press->step();
            on_selected();
        } else {
            ended_over_ = true;
            on_deselected();
        }
        return EventResult(true);
    }
    if (const auto* release = dynamic_cast<const SelectReleaseEvent*>(&event)) {
        // A release is ignored unless this button saw the press, so a press begun elsewhere and
        // dragged onto it does not fire it.
        if (!pressed_) return EventResult(false);
        // The press ends before the action runs: an action that closes the
        // screen destroys this button, so nothing of it is touched after.
        pressed_ = false;
        // Set before on_deselected so an override, such as the check box's toggle, can read it.
        ended_over_ = hits(release->position());
        on_deselected();
        if (ended_over_ && action_) {
            // The local copy keeps the callable alive through the call even if the action destroys
            // this button and action_ with it.
            const std::function<void()> action = action_;
            action();
        }
        return EventResult(true);
    }
    return EventResult(false);
}

// %state% is set to the state's name and applied to a copy of the path, so
// sounds/button_%state%.ogg would play sounds/button_selected.ogg on a press.
void BasicButton::play_state_sound(const char* state) const {
    if (sound_path_.empty()) return;
    TextParams params;
    params.set("%state%", state);
    std::string name = sound_path_;
    params.apply(name);
    play_sound(name, false);
}

void BasicButton::on_selected() { play_state_sound("selected"); }

void BasicButton::on_deselected() {
    play_state_sound("deselected");
    // The cursor goes back to 0 only when the last position is off the button; a release over it
    // keeps the hover cursor.
    if (!hits(last_cursor_)) set_app_cursor(0);
}

void BasicButton::on_activated() {
    play_state_sound("activated");
    if (hand_cursor_) set_app_cursor(1);
}

void BasicButton::on_deactivated() {
    play_state_sound("deactivated");
    // While a press is held, leaving keeps the cursor; on_deselected resets it when the press ends
    // off the button.
    if (!pressed_) set_app_cursor(0);
}

// ---------------------------------------------------------------- ImagePushButton

ImagePushButton::ImagePushButton(Control& parent, const std::string& skin_path) : BasicButton(parent, skin_path) {
    // Images load in the order normal, active, selected, disabled; a missing one throws and those
    // after it stay empty. A missing skin throws the same exception type, leaving all four empty.
    try {
        Skin& skin = skin_or_throw();
        normal_ = skin.get_image(skin_path + "/normal");
        active_image_ = skin.get_image(skin_path + "/active");
        selected_ = skin.get_image(skin_path + "/selected");
        disabled_ = skin.get_image(skin_path + "/disabled");
    } catch (const Vant::ResourceManagerException&) {
        // The images before the missing one are kept.
    }
    // If the normal image is missing this is null and draw shows nothing until a hook picks
    // another.
    current_ = normal_.GetImage();
}

void ImagePushButton::on_selected() {
    BasicButton::on_selected();
    current_ = selected_.GetImage();
    mark_dirty();
}

void ImagePushButton::on_deselected() {
    BasicButton::on_deselected();
    current_ = is_active() ? active_image_.GetImage() : normal_.GetImage();
    mark_dirty();
}

void ImagePushButton::on_activated() {
    BasicButton::on_activated();
    current_ = is_pressed() ? selected_.GetImage() : active_image_.GetImage();
    mark_dirty();
}

void ImagePushButton::on_deactivated() {
    BasicButton::on_deactivated();
    current_ = normal_.GetImage();
    mark_dirty();
}

void ImagePushButton::draw(Vant::Graphics* g) {
    if (!g) return;
    // The disabled image is used only while disabled and when it exists; the image is scaled to
    // the control's size.
    Vant::Image* image = !is_enabled() && disabled_.GetImage() ? disabled_.GetImage() : current_;
    if (image) g->DrawImage(image, 0, 0, size().width, size().height);
}

// ---------------------------------------------------------------- ImageTextPushButton

ImageTextPushButton::ImageTextPushButton(Control& parent, const std::string& skin_path)
    : BasicButton(parent, skin_path) {
    // Unlike ImagePushButton, a missing skin throws out of this constructor.
    Skin& skin = skin_or_throw();
    const std::string type = "menu/buttons/" + skin.get_attribute(skin_path, "type");
    const auto dim = skin.get_dimensions(type);
    set_size({dim.first, dim.second});
    // This sound path is used as written, without the data path that get_path adds.
    if (skin.has_attribute(type, "sound_path")) set_sound_path(skin.get_attribute(type, "sound_path").c_str());
    static const char* const names[4] = {"/normal", "/active", "/selected", "/disabled"};
    // A missing image ends the loop, so that look and every later one keep an empty image and
    // default opaque black; get_color never throws.
    try {
        for (int i = 0; i < 4; ++i) {
            looks_[i].image = skin.get_image(type + names[i]);
            looks_[i].color = skin.get_color(type + names[i]);
        }
    } catch (const Vant::ResourceManagerException&) {
        // The looks before the missing one are kept.
    }
    font_ = skin.get_font(type + "/font");
    // A missing text shows its key, since get_text returns the key.
    caption_ = skin.get_text("menu/buttons/" + skin.get_attribute(skin_path, "text_path"));
}

void ImageTextPushButton::set_caption(const std::string& caption) {
    caption_ = caption;
    mark_dirty();
}

void ImageTextPushButton::on_selected() {
    BasicButton::on_selected();
    current_ = selected;
    mark_dirty();
}

void ImageTextPushButton::on_deselected() {
    BasicButton::on_deselected();
    current_ = is_active() ? active : normal;
    mark_dirty();
}

void ImageTextPushButton::on_activated() {
    BasicButton::on_activated();
    current_ = is_pressed() ? selected : active;
    mark_dirty();
}

void ImageTextPushButton::on_deactivated() {
    BasicButton::on_deactivated();
    current_ = normal;
    mark_dirty();
}

void ImageTextPushButton::draw(Vant::Graphics* g) {
    if (!g) return;
    const Look* look = &looks_[current_];
    if (!is_enabled() && looks_[disabled].image.GetImage()) look = &looks_[disabled];
    Vant::Image* image = look->image.GetImage();
    if (!image) return;
    const Size s = size();
    // Widened for a long caption, it keeps its rounded ends.
    draw_sized(*g, *image, s);
    if (caption_.empty() || !font_) return;
    // Centred: a 200 by 40 button, caption 120 wide, font 20 high with ascent 16 draws at x 40 and
    // baseline y 10 + 16 = 26.
    const int x = (s.width - font_->StringWidth(caption_)) / 2;
    const int y = (s.height - font_->GetHeight()) / 2 + font_->GetAscent();
    g->SetFont(font_);
    g->SetColor(look->color);
    g->DrawString(caption_, x, y);
}

// ---------------------------------------------------------------- ImageCheckButton

ImageCheckButton::ImageCheckButton(Control& parent, const std::string& skin_path)
    : BasicButton(parent, skin_path) {
    static const char* const names[8] = {"/normal", "/active", "/selected", "/disabled", "/checked-normal",
                                         "/checked-active", "/checked-selected", "/checked-disabled"};
    Skin* skin = Skin::instance();
    // Each image is fetched on its own, so a missing one empties only its slot; with no skin every
    // slot stays empty.
    for (int i = 0; i < 8 && skin; ++i) {
        try {
            images_[i] = skin->get_image(skin_path + names[i]);
        } catch (const Vant::ResourceManagerException&) {
            // Only this one is missing.
        }
    }
    update_image();
}

ImageCheckButton::ImageIndex ImageCheckButton::choose(bool checked, bool disabled, bool pressed, bool active) {
    // Disabled beats pressed, which beats hover; checked, enabled, unpressed and hovered gives 1,
    // plus 4 for checked, so checked_active.
    int index = disabled ? 3 : pressed ? 2 : !active ? 0 : 1;
    return static_cast<ImageIndex>(checked ? index + 4 : index);
}

void ImageCheckButton::update_image() {
    current_ = choose(checked_, !is_enabled(), is_pressed(), is_active());
    mark_dirty();
}

void ImageCheckButton::set_checked(bool checked) {
    if (checked == checked_) return;
    checked_ = checked;
    update_image();
    if (on_change_) on_change_(checked_);
}

void ImageCheckButton::set_on_change(std::function<void(bool)> on_change) { on_change_ = std::move(on_change); }

void ImageCheckButton::on_selected() {
    BasicButton::on_selected();
    update_image();
}

void ImageCheckButton::on_deselected() {
    BasicButton::on_deselected();
    update_image();
    // Only a press that ends over the box toggles it, as any button fires
    // only then.
    if (!ended_over()) return;
    // Unlike set_checked, a click always changes the value, so on-change fires on every click that
    // ends over the box.
    checked_ = !checked_;
    update_image();
    if (on_change_) on_change_(checked_);
}

void ImageCheckButton::on_activated() {
    BasicButton::on_activated();
    update_image();
}

void ImageCheckButton::on_deactivated() {
    BasicButton::on_deactivated();
    update_image();
}

void ImageCheckButton::draw(Vant::Graphics* g) {
    if (!g) return;
    Vant::Image* image = images_[current_].GetImage();
    // A disabled box shows the disabled image of its own checked state.
    if (!is_enabled()) {
        // Enabled state is read here because current_ was chosen at the last state change; with no
        // matching disabled image the current one stays.
        if (Vant::Image* d = images_[checked_ ? checked_disabled : disabled].GetImage()) image = d;
    }
    if (image) g->DrawImage(image, 0, 0);
}

}  // namespace orvek::ostrel
