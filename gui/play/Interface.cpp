/*
 * Lays out and draws the play screen's heads-up display from the skin's nodes under kSection. Each
 * spot takes its look and place from the skin once, in the constructor; after that the setters
 * only change a spot's text, its width or the letter flags. Impl_ holds the spots, the bonus word
 * with one active flag per letter, and the menu button with its callback. The stage line is fitted
 * again whenever its text or the bonus word changes. draw paints the spots first and the word's
 * letters last.
 */
#include "gui/play/Interface.h"

#include <algorithm>

#include "core/LevelPosition.h"
#include "framework/graphics/context/Font.h"
#include "framework/graphics/context/Graphics.h"
#include "gui/session/BasicScreen.h"
#include "orvek/Names.h"
#include "ostrel/gui/Buttons.h"
#include "ostrel/gui/Skin.h"
#include "ostrel/gui/Spots.h"

namespace orvek::trelm::gui {

using orvek::ostrel::Skin;

namespace {

const std::string kSection = "menu/game/interface";

// Without a skin the spot keeps its defaults; with one, its look, position and centring all come
// from the same node.
void set_up_text(orvek::ostrel::StringSpot& spot, const std::string& node, bool centred) {
    Skin* skin = Skin::instance();
    if (!skin) return;
    set_text_look(spot, *skin, node);
    const auto [x, y] = skin->get_position(node);
    spot.set_position({x, y});
    spot.set_centered(centred);
}

// A sized spot takes its image's full size. An unsized one starts at zero size, as the progress
// bar does until set_progress gives it a width.
void set_up_image(orvek::ostrel::ImageSpot& spot, const std::string& node, bool sized) {
    Skin* skin = Skin::instance();
    if (!skin) return;
    spot.set_image(skin->get_image(node));
    const auto [x, y] = skin->get_position(node);
    spot.set_position({x, y});
    const orvek::ostrel::Size s = sized ? spot.image_size() : orvek::ostrel::Size{};
    spot.set_size(s.width, s.height);
}

// The text, with the spot sized to it so a centred spot stays centred.
void show(orvek::ostrel::StringSpot& spot, const std::string& text) {
    spot.set_text(text);
    const orvek::ostrel::Size s = spot.text_size();
    spot.set_size(s.width, s.height);
}

// A string spot's rendering keeps this much blank either side of its text.
constexpr int rendering_margin = 10;
// The room kept between the stage's text and what bounds its place.
constexpr int stage_gap = 8;

// The stage's line, centred: a size narrower than its rendering draws the
// text narrower, not cut off.
class StageSpot : public orvek::ostrel::StringSpot {
protected:
    // When the spot is narrower than its rendering, only the text part between the two margins is
    // drawn, squeezed into the spot's width less both margins and centred on left(). Example: a
    // 220-pixel rendering in a 164-pixel spot draws its middle 200 pixels into 144, from left()-72
    // to left()+72.
    void draw_rendering(Vant::Graphics& g, Vant::Image* rendering, const Vant::Rect& src) override {
        const int width = size().width;
        if (width >= rendering->width) {
            StringSpot::draw_rendering(g, rendering, src);
            return;
        }
        const int text = rendering->width - 2 * rendering_margin;
        g.DrawImage(rendering,
                    Vant::Rect(left() - width / 2 + rendering_margin, top(), width - 2 * rendering_margin,
                               rendering->height),
                    Vant::Rect(rendering_margin, 0, text, rendering->height));
    }
};

}  // namespace

// Every spot is a member, so each lives exactly as long as the Interface; the header needs no spot
// types.
struct Interface::Impl_ {
    explicit Impl_(Interface& o) : owner(o) {}

    // The stage's text keeps to its place, centred on its x: up to the
    // bar's left edge, and up to the bonus word where the two lines meet
    // in height. A longer text (a translation's) is drawn narrower.
    void fit_stage();

    Interface& owner;
    StageSpot stage;
    orvek::ostrel::StringSpot score;
    orvek::ostrel::ImageSpot life_icon;
    orvek::ostrel::StringSpot lives;
    orvek::ostrel::ImageSpot coin_icon;
    orvek::ostrel::StringSpot coins;
    orvek::ostrel::ImageSpot progress;
    std::string word;
    // Always as long as word: set_word resizes both together, and draw indexes letters by the
    // word's positions.
    std::vector<bool> letters;
    std::unique_ptr<orvek::ostrel::ImageTextPushButton> menu;
    std::function<void()> on_menu;
};

Interface::Interface(orvek::ostrel::Control& parent) : Control(parent, kSection), impl_(std::make_unique<Impl_>(*this)) {
    Impl_& m = *impl_;
    set_up_text(m.stage, kSection + "/stage", true);
    set_up_image(m.life_icon, kSection + "/life-image", true);
    set_up_text(m.lives, kSection + "/lives", true);
    set_up_text(m.score, kSection + "/score", true);
    // The score shows 0 from the start, before the desktop pushes any value.
    set_score(0);
    set_up_image(m.coin_icon, kSection + "/coin-image", true);
    set_up_text(m.coins, kSection + "/coins", false);
    set_up_image(m.progress, kSection + "/level-progress", false);
    m.menu = std::make_unique<orvek::ostrel::ImageTextPushButton>(*this, kSection + "/menu");
    // A click calls whatever callback set_on_menu stored last; with none stored, it does nothing.
    m.menu->set_action([this] {
        // A copy: the callback may replace itself.
        if (auto callback = impl_->on_menu) callback();
    });
    // A caption of another language may need a wider button: it grows
    // leftwards, its right end staying where the skin put it, by the bar's.
    const orvek::ostrel::Size skin_size = m.menu->size();
    const int width = caption_width(*m.menu);
    // Example: a skin width of 120 and a caption of 150 make the button 150 wide and move it 30
    // pixels left.
    if (width > skin_size.width) {
        const orvek::ostrel::Point at = m.menu->position();
        m.menu->set_size({width, skin_size.height});
        m.menu->set_position({at.x - (width - skin_size.width), at.y});
    }
}

Interface::~Interface() {
    // The button leaves this control while it still exists.
    impl_->menu.reset();
}

void Interface::set_stage(const orvek::trelm::core::LevelPosition& stage) {
    // Without a skin the raw position string is shown; with one, it fills %stage% in the skin's
    // text for the stage node.
    std::string text = stage.to_string();
    if (const Skin* skin = Skin::instance()) {
        orvek::TextParams params;
        params.set("%stage%", text.c_str());
        text = skin->get_formatted_text(kSection + "/stage", params);
    }
    // show sizes the spot to the full text; fit_stage may then narrow it.
    show(impl_->stage, text);
    impl_->fit_stage();
}

void Interface::Impl_::fit_stage() {
    const Skin* skin = Skin::instance();
    // Each fit starts again from the full text width, so a narrowing made for an earlier text or
    // word never lingers.
    const orvek::ostrel::Size drawn = stage.text_size();
    stage.set_size(drawn.width, drawn.height);
    if (!skin || stage.text().empty()) return;
    const int x = stage.left();
    // half is the widest room on either side of the stage's centre x. It starts as x itself, the
    // distance to the bar's left edge.
    int half = x;
    Vant::Font* font = word.empty() ? nullptr : skin->get_font(kSection + "/word/font");
    if (font) {
        const auto [word_x, word_y] = skin->get_position(kSection + "/word");
        // The word's y is its baseline, as draw uses it, so its top lies one ascent above.
        const int word_top = word_y - font->GetAscent();
        int word_right = word_x;
        for (const char c : word) word_right += font->CharWidth(c);
        // The word only limits the stage when their vertical spans overlap. A word that straddles
        // x sets neither limit.
        const bool level = word_top < stage.top() + drawn.height && stage.top() < word_top + font->GetHeight();
        if (level && word_x >= x) half = std::min(half, word_x - x);
        if (level && word_right <= x) half = std::min(half, x - word_right);
    }
    // Example: x 300 with the word starting at 380 gives half 80 and room 144. A 200-wide drawing
    // holds 180 pixels of text, more than 144, so the spot becomes 164 wide and StageSpot squeezes
    // the text. With room 0 or less, nothing is narrowed.
    const int room = 2 * (half - stage_gap);
    if (room > 0 && drawn.width - 2 * rendering_margin > room)
        stage.set_size(room + 2 * rendering_margin, drawn.height);
}

void Interface::set_score(std::uint32_t score) { show(impl_->score, std::to_string(score)); }
void Interface::set_lives(std::uint32_t lives) { show(impl_->lives, std::to_string(lives)); }
void Interface::set_coins(std::uint32_t coins) { show(impl_->coins, std::to_string(coins)); }

void Interface::set_progress(std::uint32_t percent) {
    percent = std::min<std::uint32_t>(percent, 100);
    const orvek::ostrel::Size s = impl_->progress.image_size();
    // Truncated: 37 percent of a 250-pixel image gives 92 pixels. The height stays the image's.
    impl_->progress.set_size(int(s.width * double(percent) * 0.01), s.height);
}

void Interface::set_word(const std::string& word) {
    impl_->word = word;
    // A new word also moves the stage's limits, so the stage is fitted again.
    impl_->letters.assign(word.size(), false);
    impl_->fit_stage();
}

void Interface::activate_letter(std::size_t index) {
    if (index < impl_->letters.size()) impl_->letters[index] = true;
}

void Interface::clear_letters() { std::fill(impl_->letters.begin(), impl_->letters.end(), false); }

void Interface::set_on_menu(std::function<void()> callback) { impl_->on_menu = std::move(callback); }

void Interface::draw(Vant::Graphics* g) {
    if (!g) return;
    Impl_& m = *impl_;
    // Spots first, in this order, so the bonus word is painted over them.
    for (orvek::ostrel::BasicSpot* spot : std::initializer_list<orvek::ostrel::BasicSpot*>{
             &m.stage, &m.score, &m.life_icon, &m.lives, &m.coin_icon, &m.coins, &m.progress})
        spot->draw(*g);
    if (m.word.empty()) return;
    const Skin* skin = Skin::instance();
    if (!skin) return;
    Vant::Font* font = skin->get_font(kSection + "/word/font");
    if (!font) return;
    g->SetFont(font);
    auto [x, y] = skin->get_position(kSection + "/word");
    const Vant::Color active = skin->get_color(kSection + "/word/active-color");
    const Vant::Color inactive = skin->get_color(kSection + "/word/inactive-color");
    for (std::size_t i = 0; i < m.word.size(); ++i) {
        // Letters advance by each character's own width from the skin's word position, the same
        // baseline that fit_stage measures from.
        g->SetColor(m.letters[i] ? active : inactive);
        const char c = m.word[i];
        g->DrawString(std::string(1, c), x, y);
        x += font->CharWidth(c);
    }
}

const orvek::ostrel::StringSpot& Interface::stage_spot() const { return impl_->stage; }
const orvek::ostrel::StringSpot& Interface::score_spot() const { return impl_->score; }
const orvek::ostrel::StringSpot& Interface::lives_spot() const { return impl_->lives; }
const orvek::ostrel::StringSpot& Interface::coins_spot() const { return impl_->coins; }
const orvek::ostrel::ImageSpot& Interface::progress_spot() const { return impl_->progress; }
const orvek::ostrel::ImageSpot& Interface::life_icon() const { return impl_->life_icon; }
const orvek::ostrel::ImageSpot& Interface::coin_icon() const { return impl_->coin_icon; }
const std::string& Interface::word() const { return impl_->word; }
const std::vector<bool>& Interface::letter_states() const { return impl_->letters; }
orvek::ostrel::ImageTextPushButton& Interface::menu_button() const { return *impl_->menu; }

}  // namespace orvek::trelm::gui
