/*
 * Reads a dialog's or button's look from the skin, lays out a row of text buttons around their
 * captions, and provides the game's screen bases up to a modal dialog with a title and a wrapping
 * body. ButtonRow keeps each button's skin place and width from add(), remeasures on
 * caption_changed(), and place() either shifts the skin layout or respaces the row.
 * ModalScreenWithText works with two skin paths: the look path "menu/dialogs/<type>" goes to the
 * base, and the given screen path is kept for texts and the body's position. set_panel_width()
 * must follow any change of title, body position or width.
 */
#include "gui/session/BasicScreen.h"

#include <algorithm>
#include <climits>

#include "framework/graphics/context/Font.h"
#include "framework/graphics/context/Graphics.h"
#include "gui/session/ScreenSystem.h"
#include "ostrel/gui/Buttons.h"
#include "ostrel/gui/Skin.h"

namespace orvek::trelm::gui {

using orvek::ostrel::Skin;

void set_text_look(orvek::ostrel::StringSpot& spot, const Skin& skin, const std::string& node) {
    spot.set_font(skin.get_font(node + "/font"));
    const Vant::Color c = skin.get_color(node);
    spot.set_color(c.r, c.g, c.b, c.a);
}

void set_sized_text(orvek::ostrel::StringSpot& spot, const std::string& text) {
    spot.set_text(text);
    // Sized after the text is set, since text_size measures the current text.
    const orvek::ostrel::Size s = spot.text_size();
    spot.set_size(s.width, s.height);
}

namespace {

// A missing attribute reads as 0 and never reaches get_int.
int optional_int(const Skin& skin, const std::string& node, const char* name) {
    return skin.has_attribute(node, name) ? skin.get_int(node, name) : 0;
}

}  // namespace

Padding skin_padding(const Skin& skin, const std::string& node) {
    const std::string at = node + "/padding";
    return {optional_int(skin, at, "left"), optional_int(skin, at, "top"), optional_int(skin, at, "right"),
            optional_int(skin, at, "bottom")};
}

Padding skin_padding(const std::string& node) {
    const Skin* skin = Skin::instance();
    return skin ? skin_padding(*skin, node) : Padding{};
}

// ---------------------------------------------------------------- button row

int caption_width(const orvek::ostrel::ImageTextPushButton& button) {
    int width = button.size().width;
    const Skin* skin = Skin::instance();
    // Without a skin, font or caption the current width stands.
    if (skin && button.font() && !button.caption().empty()) {
        // The type is read from the button's own node; e.g. type "small" reads
        // "menu/buttons/small/padding".
        const Padding room = skin_padding(*skin, "menu/buttons/" + skin->get_attribute(button.skin_path(), "type"));
        width = std::max(width, button.font()->StringWidth(button.caption()) + room.left + room.right);
    }
    return width;
}

void ButtonRow::add(orvek::ostrel::ImageTextPushButton& button) {
    // The skin place and width are taken before any place() resizes the button.
    buttons_.push_back({&button, button.position(), button.size().width, caption_width(button)});
    // Ordered by skin x so width() and place() walk neighbours left to right; stable, so buttons
    // at one x keep their order of adding.
    std::stable_sort(buttons_.begin(), buttons_.end(), [](const Entry& a, const Entry& b) { return a.skin.x < b.skin.x; });
}

void ButtonRow::caption_changed(orvek::ostrel::ImageTextPushButton& button) {
    for (Entry& e : buttons_) {
        if (e.button != &button) continue;
        // Widened for the old caption, it would stay so for a shorter one.
        button.set_size({e.skin_width, button.size().height});
        // Measured after the reset, so it never falls below the skin's width and a shorter caption
        // returns to it.
        e.width = caption_width(button);
    }
}

bool ButtonRow::widened() const {
    return std::any_of(buttons_.begin(), buttons_.end(), [](const Entry& e) { return e.width != e.skin_width; });
}

int ButtonRow::width() const {
    if (buttons_.empty()) return 0;
    int gap = INT_MAX, total = 0;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        total += buttons_[i].width;
        // The narrowest skin gap between neighbours is used: buttons at x 10 and 100, each 80 wide
        // in the skin, leave 10; widened to 100 and 80 the row is 190.
        if (i > 0) gap = std::min(gap, buttons_[i].skin.x - buttons_[i - 1].skin.x - buttons_[i - 1].skin_width);
    }
    // Overlapping skin places give a negative gap, counted as 0.
    return total + (buttons_.size() > 1 ? std::max(gap, 0) * int(buttons_.size() - 1) : 0);
}

int ButtonRow::skin_top() const {
    // INT_MAX for an empty row, so check empty() first.
    int top = INT_MAX;
    for (const Entry& e : buttons_) top = std::min(top, e.skin.y);
    return top;
}

void ButtonRow::place(int panel, int skin_panel, int lower, const Padding& room) {
    if (!widened()) {
        // The skin places move by half the panel's growth to stay centred: 300 over 260 shifts
        // them by 20.
        const int shift = (panel - skin_panel) / 2;
        for (const Entry& e : buttons_) e.button->set_position({e.skin.x + shift, e.skin.y + lower});
        return;
    }
    int widths = 0;
    for (const Entry& e : buttons_) widths += e.width;
    const int gaps = int(buttons_.size()) - 1;
    const int inner = panel - room.left - room.right;
    // The skin's gap, recovered as width() minus the buttons' widths.
    int gap = gaps > 0 ? (width() - widths) / gaps : 0;
    // Only an overflow shrinks it, to what fits but not below min(gap, least_gap): inner 260,
    // widths 255, gap 10 gives max(5, 10) = 10.
    if (gaps > 0 && widths + gap * gaps > inner) gap = std::max((inner - widths) / gaps, std::min(gap, least_gap));
    const int total = widths + gap * gaps;
    // An overflowing row gets a negative offset: 20 + (260 - 265) / 2 = 18.
    int x = room.left + (inner - total) / 2;
    for (const Entry& e : buttons_) {
        e.button->set_size({e.width, e.button->size().height});
        e.button->set_position({x, e.skin.y + lower});
        x += e.width + gap;
    }
}

// ---------------------------------------------------------------- screens

BasicScreen::BasicScreen(ScreenSystem& system, const std::string& skin_path)
    : orvek::ostrel::BasicScreen(system, skin_path) {}

ScreenSystem* BasicScreen::screen_system() const {
    // The cast holds because the constructor only accepts a ScreenSystem.
    return static_cast<ScreenSystem*>(orvek::ostrel::BasicScreen::screen_system());
}

SessionControllerBase* BasicScreen::controller() const {
    ScreenSystem* s = screen_system();
    return s ? s->controller() : nullptr;
}

BasicModalScreen::BasicModalScreen(ScreenSystem& system, const std::string& skin_path)
    : BasicScreen(system, skin_path) {}

std::string ModalScreenWithText::look_path(const std::string& skin_path) {
    const Skin* skin = Skin::instance();
    return "menu/dialogs/" + (skin ? skin->get_attribute(skin_path, "type") : std::string());
}

ModalScreenWithText::ModalScreenWithText(ScreenSystem& system, const std::string& skin_path)
    : BasicModalScreen(system, look_path(skin_path)), screen_path_(skin_path) {
    Skin* skin = Skin::instance();
    // Without a skin the spots stay unset and padding and gap stay 0.
    if (!skin) return;
    const std::string look = orvek::ostrel::BasicScreen::skin_path();
    // A missing font fails as the resource manager does.
    title_.set_font(skin->get_font(look + "/title/font"));
    body_.set_font(skin->get_font(look + "/text/font"));
    title_.set_text(skin->get_text(screen_path_ + "/@title"));
    body_.set_text(skin->get_text(screen_path_ + "/@text"));
    const Vant::Color tc = skin->get_color(look + "/title"), bc = skin->get_color(look + "/text");
    title_.set_color(tc.r, tc.g, tc.b, tc.a);
    body_.set_color(bc.r, bc.g, bc.b, bc.a);

    padding_ = skin_padding(*skin, look);
    text_gap_ = optional_int(*skin, look + "/text", "gap");

    const orvek::ostrel::Size text = title_.text_size();
    title_.set_size(text.width, text.height);
    // Only y comes from the skin; set_panel_width sets x.
    title_.set_position({0, skin->get_position(look + "/title").second});
    const auto [bx, by] = skin->get_position(screen_path_ + "/text");
    body_.set_position({bx + padding_.left, by});
    body_.set_centered(true);
    // Last, since it reads padding_ and the body's left.
    set_panel_width(size().width);
}

void ModalScreenWithText::set_panel_width(int width) {
    const orvek::ostrel::Size text = title_.text_size();
    // Width 400 and title 120 give x 140.
    title_.set_position({(width - text.width) / 2, title_.top()});
    // Panel width 400, body left 30 and right padding 20 give 350; never below 0.
    body_.set_size(std::max(width - body_.left() - padding_.right, 0), size().height);
}

void ModalScreenWithText::set_title(const std::string& text) {
    title_.set_text(text);
    const orvek::ostrel::Size drawn = title_.text_size();
    title_.set_size(drawn.width, drawn.height);
    set_panel_width(size().width);
}

int ModalScreenWithText::body_bottom() {
    const Vant::Font* font = body_.font();
    // Wrapped lines times font height; with no font or text the bottom is the body's top.
    return body_.top() + (font && !body_.text().empty() ? int(body_.lines().size()) * font->GetHeight() : 0);
}

void ModalScreenWithText::draw(Vant::Graphics* g) {
    // The texts are drawn over the base; the base draws even for null g.
    BasicModalScreen::draw(g);
    if (!g) return;
    title_.draw(*g);
    body_.draw(*g);
}

}  // namespace orvek::trelm::gui
