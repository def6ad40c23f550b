// The look part of the data lint that runs the game: every dialog as the
// game lays it out on the generated tree, with the longest values its
// placeholders take, in English and in the lengthened stand-in for a
// translation that tools/longtext writes (every text about 40% longer, in
// Cyrillic, windows-1251). Both are held to the same rules:
// - the dialog lies on the screen;
// - its title, its body's lines and its own lines of text lie inside the
//   panel's padding, and no word of the body is broken;
// - every caption fits its button with the room the button type keeps;
// - buttons lie inside the panel, under the body by at least the type's
//   text gap, and nothing overlaps anything else.
// Each rule is shown to fail on a planted fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/LevelPosition.h"
#include "framework/graphics/context/Font.h"
#include "gui/screens/MainMenuScreen.h"
#include "gui/screens/PlayerScreens.h"
#include "gui/session/Dialogs.h"
#include "gui/session/SaveFailures.h"
#include "orvek/Names.h"
#include "gui/support/GameStage.h"
#include "ostrel/gui/Buttons.h"
#include "ostrel/gui/Skin.h"
#include "support/DataTree.h"

namespace fs = std::filesystem;
namespace gui = orvek::trelm::gui;
using datalint::Config;
using datalint::DataTree;
using orvek::ostrel::Skin;

namespace {

struct Box {
    std::string what;
    int x = 0, y = 0, w = 0, h = 0;
    bool inside(const Box& o) const { return x >= o.x && y >= o.y && x + w <= o.x + o.w && y + h <= o.y + o.h; }
    bool overlaps(const Box& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

std::ostream& operator<<(std::ostream& os, const Box& b) {
    return os << b.what << " (" << b.x << ", " << b.y << ", " << b.w << "x" << b.h << ")";
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream s(text);
    for (std::string w; s >> w;) out.push_back(w);
    return out;
}

// What one dialog shows, in its own coordinates, as the rules read it.
struct Laid {
    std::string name;
    Box panel, inner;   // the panel, and the part inside its padding
    int gap = 0;        // the least room under the body
    std::vector<Box> texts;    // title, body, the dialog's own lines
    Box body;           // empty when the dialog has no body
    std::vector<std::string> body_words, line_words;
    std::vector<Box> buttons;  // each with its caption's need in `need`
    std::vector<int> need;
};

std::string Text(const Box& b) {
    std::ostringstream s;
    s << b;
    return s.str();
}

// The rules; each problem names the dialog and what is wrong.
std::vector<std::string> Problems(const Laid& d) {
    std::vector<std::string> out;
    auto say = [&](const std::string& what) { out.push_back(d.name + ": " + what); };
    if (!d.panel.inside({"the screen", 0, 0, 800, 600})) say(Text(d.panel) + " is not on the screen");
    for (const Box& t : d.texts)
        if (!t.inside(d.inner)) say(Text(t) + " runs outside the padding " + Text(d.inner));
    if (d.line_words != d.body_words) say("its body breaks a word to wrap");
    for (std::size_t i = 0; i < d.buttons.size(); ++i) {
        const Box& b = d.buttons[i];
        if (!b.inside(d.panel)) say(Text(b) + " is outside the panel");
        if (d.need[i] > b.w) say(Text(b) + ": its caption needs " + std::to_string(d.need[i]));
        if (d.body.h > 0 && b.y < d.body.y + d.body.h + d.gap)
            say(Text(b) + " is less than " + std::to_string(d.gap) + " px under the body " + Text(d.body));
    }
    std::vector<Box> all = d.texts;
    all.insert(all.end(), d.buttons.begin(), d.buttons.end());
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j)
            if (all[i].overlaps(all[j])) say(Text(all[i]) + " overlaps " + Text(all[j]));
    return out;
}

Box ButtonBox(const std::string& what, const orvek::ostrel::BasicButton& b) {
    return {what, b.position().x, b.position().y, b.size().width, b.size().height};
}

// The room a caption needs in its button: its width and its type's padding.
int CaptionNeed(const orvek::ostrel::BasicButton& b) {
    const auto* t = dynamic_cast<const orvek::ostrel::ImageTextPushButton*>(&b);
    if (!t || !t->font()) return 0;
    const gui::Padding room =
        gui::skin_padding(*Skin::instance(), "menu/buttons/" + Skin::instance()->get_attribute(b.skin_path(), "type"));
    return t->font()->StringWidth(t->caption()) + room.left + room.right;
}

// A line of text drawn by a string spot: its rendering keeps 10 pixels
// either side of the text.
Box LineBox(const std::string& what, const orvek::ostrel::StringSpot& s) {
    return {what, s.left() + 10, s.top(), s.text_size().width - 20, s.text_size().height};
}

Laid Measure(const std::string& name, gui::GameDialog& d) {
    Laid out;
    out.name = name;
    const orvek::ostrel::Size size = d.size();
    const gui::Padding& pad = d.padding();
    out.panel = {"the panel", 0, 0, size.width, size.height};
    out.inner = {"", pad.left, 0, size.width - pad.left - pad.right, size.height};
    out.gap = d.text_gap();
    out.texts.push_back(LineBox("the title", d.title()));
    orvek::ostrel::TextSpot& body = d.body();
    if (body.font() && !body.text().empty()) {
        int widest = 0;
        for (const std::string& line : body.lines()) {
            widest = std::max(widest, body.font()->StringWidth(line.substr(0, line.find('\n'))));
            for (const std::string& w : Words(line)) out.line_words.push_back(w);
        }
        out.body_words = Words(body.text());
        const int w = body.size().width;
        out.body = {"the body", body.left() + (w - widest) / 2, body.top(), widest, d.body_bottom() - body.top()};
        out.texts.push_back(out.body);
        // Its box, too: the lines are centred in it.
        out.texts.push_back({"the body's box", body.left(), body.top(), w, 0});
    }
    if (auto* r = dynamic_cast<gui::ConfirmRemovePlayerScreen*>(&d)) out.texts.push_back(LineBox("the name", r->name_spot()));
    if (auto* c = dynamic_cast<gui::ContinueSavedGameScreen*>(&d)) {
        out.texts.push_back(LineBox("the score", c->score_spot()));
        out.texts.push_back(LineBox("the stage", c->stage_spot()));
    }
    for (const auto& [suffix, b] : d.buttons()) {
        out.buttons.push_back(ButtonBox("button " + suffix, *b));
        out.need.push_back(CaptionNeed(*b));
    }
    return out;
}

// A dialog drawn from a fixed picture (its title is part of it): its buttons.
Laid MeasurePanel(const std::string& name, const orvek::ostrel::Size& size,
                  const std::vector<const orvek::ostrel::BasicButton*>& buttons) {
    Laid out;
    out.name = name;
    out.panel = out.inner = {"the panel", 0, 0, size.width, size.height};
    for (const auto* b : buttons) {
        if (!b->is_visible()) continue;
        out.buttons.push_back(ButtonBox("button " + b->skin_path(), *b));
        out.need.push_back(CaptionNeed(*b));
    }
    return out;
}

// The game on a copy of the generated tree speaking `lang`, standing on
// its main menu with a player logged in.
struct Stage : guitest::GameStage {
    explicit Stage(const std::string& lang)
        : GameStage([lang](GameStage& s) {
              fs::create_directories(fs::path(s.config_file()).parent_path());
              fs::copy_file(fs::path(ZELKOR_BUILD_DIR) / "config" / "Trelm.cfg.xml", s.config_file());
              orvek::ostrel::ConfigRegistry::instance().load(s.config_file().c_str());
              s.write_config({{"app/@lang", lang}});
          }) {
        app->init();
        add_player("Ana");
        step(2);
        ss().post_message(256, 'A', 0);  // skips the logos
        for (int i = 0; i < 20000 && !top_is<gui::MainMenuScreen>(); ++i) step();
    }
    gui::SessionControllerBase& c() const { return controller(); }
    template <class T>
    T* show(T* screen) {
        ss().push_modal_screen(screen);
        step(2);
        return screen;
    }
    void hide() {
        ss().pop_screen();
        step(2);
    }
};

// The widest name the name field admits: 12 of its widest letter.
std::string LongestName() {
    Vant::Font* font = Skin::instance()->get_font("menu/confirm-remove-player/name/font");
    std::string best;
    for (const char c : {'W', 'M', '\xC6', '\xD8', '\xD9', '\xDE'})  // W, M, Zhe, Sha, Shcha, Yu
        if (best.empty() || font->StringWidth(std::string(12, c)) > font->StringWidth(best)) best = std::string(12, c);
    return best;
}

// A damaged file's line, for a file of the saves or the saved game.
std::string Filled(const std::string& key, bool game = false) {
    const std::string file = game ? Skin::instance()->get_text("menu/damaged-files/game") : "saves\\statistics.dat";
    orvek::TextParams params;
    params.set("%file%", file.c_str()).set("%copy%", "saves\\statistics.prev.dat");
    params.set("%why%", "no space left on the disk").set("%folder%", "saves\\autosave");
    return Skin::instance()->get_formatted_text(key, params);
}

// Every dialog of the game, laid out as the game shows it.
std::vector<Laid> EveryDialog(Stage& st) {
    std::vector<Laid> out;
    auto c = [&]() -> gui::SessionControllerBase& { return st.c(); };
    auto dialog = [&](const std::string& name, gui::GameDialog* d) {
        st.show(d);
        out.push_back(Measure(name, *d));
        st.hide();
    };
    dialog("confirm-close-game", c().confirm_close_game_screen());
    st.ss().tell_save_failure("saves/autosave/game", "not saved");
    st.step(2);
    st.hide();  // the failure's own dialog
    dialog("confirm-close-game (unsaved)", c().confirm_close_game_screen());
    dialog("confirm-remove-player", c().confirm_remove_player_screen(LongestName()));
    dialog("confirm-remove-results", c().confirm_remove_results_screen());
    gui::ContinueSavedGameScreen* saved = c().continue_saved_game_screen();
    saved->set_score(8888888);
    saved->set_stage(orvek::trelm::core::LevelPosition(3, 3));
    dialog("continue-saved-game", saved);
    dialog("damaged-files", c().damaged_files_screen(Filled("menu/damaged-files/kept") + "\n" +
                                                     Filled("menu/damaged-files/unkept") + "\n" +
                                                     Filled("menu/damaged-files/kept", true) + "\n" +
                                                     Filled("menu/damaged-files/set-aside-kept", true)));
    dialog("damaged-files (the saved game set aside)",
           c().damaged_files_screen(Filled("menu/damaged-files/set-aside-unkept", true), false));
    dialog("game-break", c().game_break_screen());
    dialog("game-pause", c().game_pause_screen());
    dialog("lose-life", c().lose_life_screen());
    dialog("mission-failed", c().mission_failed_screen());
    dialog("select-gamemode", c().select_game_mode_screen());
    for (const auto& [what, name] : {std::pair{gui::SavedData::players, "players"},
                                     {gui::SavedData::settings, "settings"}, {gui::SavedData::game, "game"},
                                     {gui::SavedData::statistics, "statistics"}}) {
        gui::SaveFailedScreen* failed = c().save_failed_screen();
        failed->add_line(gui::save_failure_text({what, "./saves/statistics.dat", 0, "no space left on the disk"}));
        dialog(std::string("save-failed (") + name + ")", failed);
    }
    for (const bool cancellable : {true, false}) {
        gui::NewPlayerScreen* n = st.show(c().new_player_screen(cancellable));
        out.push_back(MeasurePanel(cancellable ? "new-player" : "new-player (first)", n->size(),
                                   {&n->ok_button(), &n->cancel_button()}));
        st.hide();
    }
    gui::SelectPlayerScreen* s = st.show(c().select_player_screen());
    out.push_back(MeasurePanel("select-player", s->size(),
                               {&s->ok_button(), &s->new_player_button(), &s->remove_player_button()}));
    st.hide();
    return out;
}

std::string Joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += "\n  " + s;
    return out;
}

// The generated tree with the lengthened texts beside the English, as a
// language "xx" of its own.
class DialogLayout : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        tree = std::make_unique<DataTree>(Config::shipped);
        fs::copy_file(fs::path(ZELKOR_BUILD_DIR) / "data-work" / "lengthened" / "xx.xml",
                      tree->root() / "data" / "xx.xml");
    }
    std::unique_ptr<DataTree> tree;
};

TEST_P(DialogLayout, EveryDialogKeepsEveryRule) {
    Stage st(GetParam());
    ASSERT_TRUE(st.top_is<gui::MainMenuScreen>());
    ASSERT_EQ(Skin::instance()->language(), GetParam());
    const std::vector<Laid> dialogs = EveryDialog(st);
    EXPECT_EQ(dialogs.size(), 19u);
    std::vector<std::string> problems;
    for (const Laid& d : dialogs) {
        EXPECT_GT(d.buttons.size() + d.texts.size(), 0u) << d.name;
        for (const std::string& p : Problems(d)) problems.push_back(p);
    }
    EXPECT_EQ(Joined(problems), "");
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogLayout, ::testing::Values("en", "xx"),
                         [](const auto& info) { return std::string(info.param) == "en" ? "English" : "Lengthened"; });

// Each rule names a fault planted into a laid-out dialog.
TEST(DialogRules, EachNamesItsFault) {
    Laid good;
    good.name = "planted";
    good.panel = {"the panel", 0, 0, 400, 200};
    good.inner = {"", 20, 0, 360, 200};
    good.gap = 10;
    good.body = {"the body", 40, 60, 300, 40};
    good.texts = {{"the title", 150, 16, 100, 30}, good.body};
    good.body_words = good.line_words = {"one", "two"};
    good.buttons = {{"button /ok", 40, 140, 130, 36}, {"button /cancel", 230, 140, 130, 36}};
    good.need = {60, 90};
    ASSERT_EQ(Joined(Problems(good)), "");
    struct Plant {
        std::function<void(Laid&)> plant;
        const char* named;
    };
    const std::vector<Plant> plants = {
        {[](Laid& d) { d.panel = {"the panel", 0, 0, 820, 200}; }, "is not on the screen"},
        {[](Laid& d) { d.texts[0].x = 10; }, "the title (10, 16, 100x30) runs outside the padding"},
        {[](Laid& d) { d.texts[1].w = 350; }, "the body (40, 60, 350x40) runs outside the padding"},
        {[](Laid& d) { d.line_words = {"on", "e", "two"}; }, "breaks a word"},
        {[](Laid& d) { d.buttons[1].x = 300; }, "button /cancel (300, 140, 130x36) is outside the panel"},
        {[](Laid& d) { d.need[0] = 140; }, "button /ok (40, 140, 130x36): its caption needs 140"},
        {[](Laid& d) { d.buttons[0].y = d.buttons[1].y = 105; }, "is less than 10 px under the body"},
        {[](Laid& d) { d.buttons[1].x = 150; }, "button /ok (40, 140, 130x36) overlaps button /cancel"},
        {[](Laid& d) { d.texts[0].y = 50; }, "the title (150, 50, 100x30) overlaps the body"},
    };
    for (const Plant& p : plants) {
        Laid bad = good;
        p.plant(bad);
        const std::string problems = Joined(Problems(bad));
        EXPECT_NE(problems.find(p.named), std::string::npos) << "expected " << p.named << " in:" << problems;
    }
}

}  // namespace
