// The look part of the data lint that runs the game: every dialog, and
// every screen that shows a text of the language file, as the game lays it
// out on the generated tree, with the longest values its placeholders take,
// in English and in the lengthened stand-in for a translation that
// tools/longtext writes (every text about 40% longer, in Cyrillic,
// windows-1251). Both are held to the same rules:
// - the panel lies on the screen;
// - its title, its body's lines and its own lines of text lie inside its
//   inner area (inside the frame a panel's picture draws, and inside its
//   padding), and no word of the body is broken (a path may break after a
//   separator);
// - every button and field lies inside that inner area too;
// - every caption lies inside its button with the margin its button type
//   keeps;
// - buttons lie under the body by at least the type's text gap, and
//   nothing overlaps anything else.
// Each rule is shown to fail on a planted fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/LevelPosition.h"
#include "core/Session.h"
#include "core/StatisticsRecord.h"
#include "framework/graphics/context/Font.h"
#include "gui/screens/CampaignScreen.h"
#include "gui/play/Interface.h"
#include "gui/screens/GameScreen.h"
#include "gui/screens/HelpScreen.h"
#include "gui/screens/MainMenuScreen.h"
#include "gui/screens/OptionsScreen.h"
#include "gui/screens/PlayerScreens.h"
#include "gui/screens/ResultsScreens.h"
#include "gui/screens/StatsScreen.h"
#include "gui/screens/TrophyScreen.h"
#include "gui/session/Dialogs.h"
#include "gui/session/SaveFailures.h"
#include "orvek/Names.h"
#include "gui/support/GameStage.h"
#include "logic/basis/LegacyRand.h"
#include "ostrel/gui/Buttons.h"
#include "ostrel/gui/Skin.h"
#include "ostrel/gui/WidgetBridges.h"
#include "support/DataTree.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
namespace gui = orvek::trelm::gui;
using datalint::Config;
using datalint::DataTree;
using orvek::ostrel::Skin;

namespace {

// The frame a panel's picture draws is a 2-pixel line, its corners rounded
// by up to 14 pixels: what a panel holds keeps this far from its edges.
constexpr int kFrame = 16;
// The least room a caption keeps to its button's edges where the button
// type gives no padding.
constexpr int kCaptionMargin = 12;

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

// A button's caption as drawn: centred in its button, and the room its
// button type keeps either side of it.
struct Caption {
    Box box;
    std::size_t button = 0;
    int margin = 0;
};

// What one dialog or screen shows, in its own coordinates, as the rules
// read it.
struct Laid {
    std::string name;
    Box panel, inner;   // the panel, and the part inside its frame and padding
    int gap = 0;        // the least room under the body
    std::vector<Box> texts;    // title, body, the dialog's own lines
    Box body;           // empty when the dialog has no body
    std::vector<std::string> body_words, line_words;
    std::vector<Box> buttons;  // every control that takes input, and the fields
    std::vector<Caption> captions;
};

std::string Text(const Box& b) {
    std::ostringstream s;
    s << b;
    return s.str();
}

// The body's words as its lines show them, a path broken after a separator
// joined again.
std::vector<std::string> LineWords(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    bool broken = false;  // the line before ended inside a path
    for (const std::string& line : lines) {
        const std::vector<std::string> words = Words(line);
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (i == 0 && broken && !out.empty()) out.back() += words[i];
            else out.push_back(words[i]);
        }
        broken = !line.empty() && (line.back() == '/' || line.back() == '\\');
    }
    return out;
}

// The rules; each problem names the dialog and what is wrong.
std::vector<std::string> Problems(const Laid& d) {
    std::vector<std::string> out;
    auto say = [&](const std::string& what) { out.push_back(d.name + ": " + what); };
    if (!d.panel.inside({"the screen", 0, 0, 800, 600})) say(Text(d.panel) + " is not on the screen");
    const std::string inner = " " + Text(d.inner);
    for (const Box& t : d.texts)
        if (!t.inside(d.inner)) say(Text(t) + " runs outside" + inner);
    if (d.line_words != d.body_words) say("its body breaks a word to wrap");
    for (const Box& b : d.buttons) {
        if (!b.inside(d.inner)) say(Text(b) + " is outside" + inner);
        if (d.body.h > 0 && b.y < d.body.y + d.body.h + d.gap)
            say(Text(b) + " is less than " + std::to_string(d.gap) + " px under the body " + Text(d.body));
    }
    for (const Caption& c : d.captions) {
        const Box& b = d.buttons[c.button];
        const int sides = std::min(c.box.x - b.x, b.x + b.w - c.box.x - c.box.w);
        if (!c.box.inside(b)) say(Text(b) + ": " + Text(c.box) + " runs outside it");
        else if (sides < c.margin)
            say(Text(b) + ": " + Text(c.box) + " keeps " + std::to_string(sides) + " px to its sides, " +
                std::to_string(c.margin) + " wanted");
    }
    std::vector<Box> all = d.texts;
    all.insert(all.end(), d.buttons.begin(), d.buttons.end());
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j)
            if (all[i].overlaps(all[j])) say(Text(all[i]) + " overlaps " + Text(all[j]));
    return out;
}

// A panel's inner area: inside its frame, and inside its padding where that
// is wider; a screen's, the whole screen.
Box InnerArea(const orvek::ostrel::Size& size, const gui::Padding& pad) {
    if (size.width >= 800 && size.height >= 600) return {"the inner area", 0, 0, size.width, size.height};
    const int left = std::max(pad.left, kFrame), right = std::max(pad.right, kFrame);
    return {"the inner area", left, kFrame, size.width - left - right, size.height - 2 * kFrame};
}

// A button, and its caption as ImageTextPushButton draws it.
void AddButton(Laid& out, const std::string& what, const orvek::ostrel::BasicButton& b, orvek::ostrel::Point at) {
    out.buttons.push_back({what, at.x, at.y, b.size().width, b.size().height});
    const auto* t = dynamic_cast<const orvek::ostrel::ImageTextPushButton*>(&b);
    if (!t || !t->font() || t->caption().empty()) return;
    const Skin& skin = *Skin::instance();
    const std::string type = "menu/buttons/" + skin.get_attribute(b.skin_path(), "type");
    const gui::Padding room = gui::skin_padding(skin, type);
    const int margin = skin.has_attribute(type + "/padding", "left") || skin.has_attribute(type + "/padding", "right")
                           ? std::max(room.left, room.right)
                           : kCaptionMargin;
    const int w = t->font()->StringWidth(t->caption()), h = t->font()->GetHeight();
    const Box& box = out.buttons.back();
    out.captions.push_back({{"its caption", box.x + (box.w - w) / 2, box.y + (box.h - h) / 2, w, h},
                            out.buttons.size() - 1, margin});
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
    out.panel = {"the panel", 0, 0, size.width, size.height};
    out.inner = InnerArea(size, d.padding());
    out.gap = d.text_gap();
    out.texts.push_back(LineBox("the title", d.title()));
    orvek::ostrel::TextSpot& body = d.body();
    if (body.font() && !body.text().empty()) {
        int widest = 0;
        for (const std::string& line : body.lines())
            widest = std::max(widest, body.font()->StringWidth(line.substr(0, line.find('\n'))));
        out.line_words = LineWords(body.lines());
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
    for (const auto& [suffix, b] : d.buttons()) AddButton(out, "button " + suffix, *b, b->position());
    return out;
}

// What a widget of the framework is, for a problem's text.
std::string WidgetName(Vant::Widget& w) {
    if (auto* e = dynamic_cast<orvek::ostrel::EditBox*>(&w)) return e->skin_path();
    if (auto* l = dynamic_cast<orvek::ostrel::ListBox*>(&w)) return l->skin_path();
    if (dynamic_cast<orvek::ostrel::Slidebar*>(&w)) return "a slider";
    return "a widget";
}

// Every visible button under a control, and every field of the framework
// (an edit field, a list, a slider), at its place in the screen's control;
// controls that are neither (the heads-up display, the play field, the
// tooltips' hover areas) are looked into, not measured.
void AddControls(Laid& out, Vant::WidgetContainer& parent, orvek::ostrel::Point origin) {
    for (Vant::Widget* w : parent.mWidgets) {
        if (!w->mVisible) continue;
        const orvek::ostrel::Point at{origin.x + w->mX, origin.y + w->mY};
        auto* impl = dynamic_cast<orvek::ostrel::Control_Impl_*>(w);
        if (!impl) {
            out.buttons.push_back({WidgetName(*w), at.x, at.y, w->mWidth, w->mHeight});
            continue;
        }
        if (auto* b = dynamic_cast<orvek::ostrel::BasicButton*>(&impl->owner())) AddButton(out, b->skin_path(), *b, at);
        else AddControls(out, *w, at);
    }
}

// A screen that is not a game dialog: its buttons and fields, with the
// room kept inside the panel its section names.
Laid MeasureScreen(const std::string& name, orvek::ostrel::BasicScreen& s) {
    Laid out;
    out.name = name;
    const orvek::ostrel::Size size = s.size();
    out.panel = {"the panel", 0, 0, size.width, size.height};
    out.inner = InnerArea(size, gui::skin_padding(s.skin_path()));
    AddControls(out, *s.control().widget(), {0, 0});
    return out;
}

// A panel drawn from a picture of its own: its buttons, inside the padding
// of the section they belong to.
Laid MeasurePanel(const std::string& name, const orvek::ostrel::Size& size,
                  const std::vector<const orvek::ostrel::BasicButton*>& buttons) {
    Laid out;
    out.name = name;
    out.panel = {"the panel", 0, 0, size.width, size.height};
    const std::string section =
        buttons.empty() ? std::string() : buttons.front()->skin_path().substr(0, buttons.front()->skin_path().rfind('/'));
    out.inner = InnerArea(size, gui::skin_padding(section));
    for (const auto* b : buttons)
        if (b->is_visible()) AddButton(out, "button " + b->skin_path(), *b, b->position());
    return out;
}

// The game screen with what its heads-up display shows beside its menu
// button, at the widest values they take (a 7-digit score, 88 lives, 888
// coins), so that a button grown for its caption is seen to cover none,
// and the bonus word beside the stage.
Laid MeasureGame(gui::GameScreen& game) {
    Laid out = MeasureScreen("game", game);
    gui::Interface& hud = game.hud();
    hud.set_stage(orvek::trelm::core::LevelPosition(3, 3));
    hud.set_score(8888888);
    hud.set_lives(88);
    hud.set_coins(888);
    const orvek::ostrel::Point at = hud.screen_position();  // the game screen fills the screen
    // A centred spot is drawn around its x, as wide as its size (the
    // stage's may be narrower than its text's rendering).
    const auto text = [&](const std::string& what, const orvek::ostrel::StringSpot& s, bool centred) {
        Box b = LineBox(what, s);
        b.x += at.x - (centred ? s.size().width / 2 : 0);
        b.y += at.y;
        b.w = s.size().width - 20;
        out.texts.push_back(b);
    };
    text("the stage", hud.stage_spot(), true);
    text("the score", hud.score_spot(), true);
    text("the lives", hud.lives_spot(), true);
    text("the coins", hud.coins_spot(), false);
    for (const auto& [what, icon] : {std::pair{"the life icon", &hud.life_icon()}, {"the coin icon", &hud.coin_icon()}})
        out.texts.push_back({what, at.x + icon->left(), at.y + icon->top(), icon->size().width, icon->size().height});
    // The word's letters one after another from its baseline's start.
    const Skin& skin = *Skin::instance();
    if (Vant::Font* font = skin.get_font("menu/game/interface/word/font"); font && !hud.word().empty()) {
        const auto [x, y] = skin.get_position("menu/game/interface/word");
        int w = 0;
        for (const char c : hud.word()) w += font->CharWidth(c);
        out.texts.push_back({"the bonus word", at.x + x, at.y + y - font->GetAscent(), w, font->GetHeight()});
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
    template <class T>
    T* show_plain(T* screen) {
        ss().push_screen(screen);
        step(2);
        return screen;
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

// A damaged file's line, for a file of the saves or the saved game (whose
// copy is named by its folder, as the game names it).
std::string Filled(std::string key, bool game = false) {
    const std::string file = game ? Skin::instance()->get_text("menu/damaged-files/game") : "saves\\statistics.dat";
    if (game && key == "menu/damaged-files/kept") key = "menu/damaged-files/game-kept";
    orvek::TextParams params;
    params.set("%file%", file.c_str()).set("%copy%", "saves\\statistics.prev.dat");
    params.set("%why%", "no space left on the disk").set("%folder%", "saves\\autosave");
    params.set("%target%", "/media/player/Backup disk/Zelkor/saves/statistics.dat");
    const std::string what = Skin::instance()->get_text("menu/damaged-files/fifo");
    params.set("%what%", what.c_str());
    return Skin::instance()->get_formatted_text(key, params);
}

// What a damaged players' file lost, told between the widest two names.
std::string PlayersLost() {
    const std::string name = LongestName();
    orvek::TextParams params;
    params.set("%last%", name.c_str()).set("%next%", name.c_str());
    return Skin::instance()->get_formatted_text("menu/damaged-files/players/between", params);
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
    for (const bool nothing_saved : {false, true}) {
        gui::ContinueSavedGameScreen* saved = c().continue_saved_game_screen();
        if (nothing_saved) saved->set_nothing_saved();
        saved->set_score(8888888);
        saved->set_stage(orvek::trelm::core::LevelPosition(3, 3));
        dialog(nothing_saved ? "continue-saved-game (nothing saved)" : "continue-saved-game", saved);
    }
    dialog("damaged-files", c().damaged_files_screen(Filled("menu/damaged-files/kept") + "\n" + PlayersLost() +
                                                     "\n" + Filled("menu/damaged-files/unkept") + "\n" +
                                                     Filled("menu/damaged-files/kept", true) + "\n" +
                                                     Filled("menu/damaged-files/set-aside-kept", true)));
    dialog("damaged-files (the saved game set aside)",
           c().damaged_files_screen(Filled("menu/damaged-files/set-aside-unkept", true), false));
    dialog("damaged-files (no file, none to read)",
           c().damaged_files_screen(Filled("menu/damaged-files/not-a-file") + "\n" +
                                        Filled("menu/damaged-files/not-a-file-stays", true) + "\n" +
                                        Filled("menu/damaged-files/no-permission") + "\n" +
                                        Filled("menu/damaged-files/no-permission-stays", true) + "\n" +
                                        Filled("menu/damaged-files/link-to-nothing") + "\n" +
                                        Filled("menu/damaged-files/link-replaced"),
                                    false, false));
    dialog("game-break", c().game_break_screen());
    dialog("game-pause", c().game_pause_screen());
    dialog("lose-life", c().lose_life_screen());
    dialog("mission-failed", c().mission_failed_screen());
    dialog("select-gamemode", c().select_game_mode_screen());
    for (const auto& [what, name] : {std::pair{gui::SavedData::players, "players"},
                                     {gui::SavedData::settings, "settings"}, {gui::SavedData::game, "game"},
                                     {gui::SavedData::statistics, "statistics"},
                                     {gui::SavedData::results, "results"}}) {
        gui::SaveFailedScreen* failed = c().save_failed_screen();
        failed->add_line(gui::save_failure_text({what, "./saves/statistics.dat", 0, "no space left on the disk"}));
        dialog(std::string("save-failed (") + name + ")", failed);
    }
    // A players' panel's title and line are the language file's.
    const auto heading = [&](const gui::PanelHeading& h) {
        out.back().texts.push_back(LineBox("the title", h.title()));
        out.back().texts.push_back(LineBox("the line", h.line()));
    };
    for (const bool cancellable : {true, false}) {
        gui::NewPlayerScreen* n = st.show(c().new_player_screen(cancellable));
        out.push_back(MeasurePanel(cancellable ? "new-player" : "new-player (first)", n->size(),
                                   {&n->ok_button(), &n->cancel_button()}));
        heading(n->heading());
        st.hide();
    }
    gui::SelectPlayerScreen* s = st.show(c().select_player_screen());
    out.push_back(MeasurePanel("select-player", s->size(),
                               {&s->ok_button(), &s->new_player_button(), &s->remove_player_button()}));
    heading(s->heading());
    st.hide();
    return out;
}

// Every screen that shows a text of the language file and is no game
// dialog, laid out as the game shows it: with its buttons and fields, and
// the main menu with its greeting.
std::vector<Laid> EveryScreen(Stage& st) {
    std::vector<Laid> out;
    gui::SessionControllerBase& c = st.c();
    auto* menu = dynamic_cast<gui::MainMenuScreen*>(st.ss().top_screen());
    if (!menu) return out;
    out.push_back(MeasureScreen("main", *menu));
    out.back().texts.push_back(LineBox("the greeting", menu->welcome()));
    auto screen = [&](const std::string& name, orvek::ostrel::BasicScreen* s) {
        out.push_back(MeasureScreen(name, *s));
        st.hide();
    };
    screen("campaign", st.show_plain(c.campaign_screen(false, false)));
    screen("options", st.show(c.options_screen()));
    screen("best-results", st.show_plain(c.best_results_screen()));
    screen("credits", st.show(c.credits_screen()));
    screen("help", st.show(c.help_screen()));
    screen("trophy-room", st.show_plain(c.trophy_screen()));
    for (const bool overall : {false, true}) {
        gui::StatsScreen* stats = c.stats_screen();
        stats->set_header(overall, orvek::trelm::core::LevelPosition(2, 2));
        stats->fill_table(overall, orvek::trelm::core::StatisticsRecord(), orvek::trelm::core::StatisticsRecord());
        screen(overall ? "statistics" : "statistics (a stage complete)", st.show(stats));
    }
    // The heads-up display over the first stage.
    orvek::trelm::logic::seed_random(1);
    gui::GameScreen* game = st.show_plain(c.game_screen());
    if (game->started()) out.push_back(MeasureGame(*game));
    while (st.ss().top_screen() != menu && st.ss().top_screen()) st.hide();
    c.destroy_game_screen();
    st.step();
    fs::remove(c.session().autosave_path());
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
    EXPECT_EQ(dialogs.size(), 22u);
    std::vector<std::string> problems;
    for (const Laid& d : dialogs) {
        EXPECT_GT(d.buttons.size() + d.texts.size(), 0u) << d.name;
        for (const std::string& p : Problems(d)) problems.push_back(p);
    }
    EXPECT_EQ(Joined(problems), "");
}

// Every screen's problems, one a line; a screen measured without a button
// is one too.
std::string AllProblems(const std::vector<Laid>& screens) {
    std::vector<std::string> problems;
    for (const Laid& d : screens) {
        if (d.buttons.empty()) problems.push_back(d.name + ": no button measured");
        for (const std::string& p : Problems(d)) problems.push_back(p);
    }
    return Joined(problems);
}

TEST_P(DialogLayout, EveryScreenKeepsEveryRule) {
    Stage st(GetParam());
    ASSERT_TRUE(st.top_is<gui::MainMenuScreen>());
    const std::vector<Laid> screens = EveryScreen(st);
    EXPECT_EQ(screens.size(), 10u);
    EXPECT_EQ(AllProblems(screens), "");
}

INSTANTIATE_TEST_SUITE_P(Languages, DialogLayout, ::testing::Values("en", "xx"),
                         [](const auto& info) { return std::string(info.param) == "en" ? "English" : "Lengthened"; });

// A caption longer than the stand-in's, in a language file of its own: the
// options' row widens its button, narrows its gaps, and keeps inside the
// panel's inner area.
TEST(ScreenLayout, TheOptionsRowMakesRoomForALongCaption) {
    DataTree tree(Config::shipped);
    const fs::path data = tree.root() / "data";
    std::string texts = testsupport::read_file(data / "en.xml");
    const std::string credits = "<credits>Credits</credits>";
    ASSERT_NE(texts.find(credits), std::string::npos);
    texts.replace(texts.find(credits), credits.size(), "<credits>Game credits</credits>");
    testsupport::write_file(data / "xy.xml", texts);
    Stage st("xy");
    gui::OptionsScreen* options = st.show(st.c().options_screen());
    const orvek::ostrel::ImageTextPushButton& b = options->credits_button();
    const int caption = b.font()->StringWidth(b.caption());
    ASSERT_EQ(b.caption(), "Game credits");
    // Wider than its button (130, with 8 a side kept), and its row than the
    // panel inside its padding (440) at the skin's gaps (25).
    ASSERT_GT(caption + 16, 130);
    ASSERT_GT(2 * 130 + caption + 16 + 2 * 25, 440);
    EXPECT_EQ(b.size().width, caption + 16);
    EXPECT_EQ(AllProblems({MeasureScreen("options", *options)}), "");
}

// A caption longer than its button in the heads-up display, where no row
// lays the button out (in Cyrillic, as wide as a translation 40% longer
// than the stand-in's may be): the menu button grows leftwards, its right
// end at the bar's, keeps its caption inside with the room its type keeps,
// and covers nothing the bar shows.
TEST(ScreenLayout, TheMenuButtonOfTheBarMakesRoomForALongCaption) {
    DataTree tree(Config::shipped);
    const fs::path data = tree.root() / "data";
    std::string texts = testsupport::read_file(data / "en.xml");
    const std::string menu = "<menu>Menu</menu>";
    ASSERT_NE(texts.find(menu), std::string::npos);
    const std::string caption = "\xCC\xE5\xED\xF3\xEC\xE5\xED";  // windows-1251
    texts.replace(texts.find(menu), menu.size(), "<menu>" + caption + "</menu>");
    testsupport::write_file(data / "xy.xml", texts);
    Stage st("xy");
    orvek::trelm::logic::seed_random(1);
    gui::GameScreen* game = st.show_plain(st.c().game_screen());
    ASSERT_TRUE(game->started());
    const orvek::ostrel::ImageTextPushButton& b = game->hud().menu_button();
    ASSERT_EQ(b.caption(), caption);
    const int width = b.font()->StringWidth(b.caption());
    // Wider than its button (84, with 6 a side kept), which the skin puts at
    // 706.
    ASSERT_GT(width + 12, 84);
    EXPECT_EQ(b.size().width, width + 12);
    EXPECT_EQ(b.position().x + b.size().width, 706 + 84);
    EXPECT_EQ(AllProblems({MeasureGame(*game)}), "");
    while (st.ss().top_screen() && !st.top_is<gui::MainMenuScreen>()) st.hide();
    st.c().destroy_game_screen();
    st.step();
}

// Each rule names a fault planted into a laid-out dialog.
TEST(DialogRules, EachNamesItsFault) {
    Laid good;
    good.name = "planted";
    good.panel = {"the panel", 0, 0, 400, 200};
    good.inner = {"the inner area", 20, 16, 360, 168};
    good.gap = 10;
    good.body = {"the body", 40, 60, 300, 40};
    good.texts = {{"the title", 150, 16, 100, 30}, good.body};
    good.body_words = good.line_words = {"one", "two"};
    good.buttons = {{"button /ok", 40, 140, 130, 36}, {"button /cancel", 230, 140, 130, 36}};
    good.captions = {{{"its caption", 90, 149, 30, 18}, 0, 8}, {{"its caption", 260, 149, 70, 18}, 1, 8}};
    ASSERT_EQ(Joined(Problems(good)), "");
    struct Plant {
        std::function<void(Laid&)> plant;
        const char* named;
    };
    const std::vector<Plant> plants = {
        {[](Laid& d) { d.panel = {"the panel", 0, 0, 820, 200}; }, "is not on the screen"},
        {[](Laid& d) { d.texts[0].x = 10; }, "the title (10, 16, 100x30) runs outside the inner area"},
        {[](Laid& d) { d.texts[1].w = 350; }, "the body (40, 60, 350x40) runs outside the inner area"},
        {[](Laid& d) { d.line_words = {"on", "e", "two"}; }, "breaks a word"},
        // On the frame: inside the panel's box, not inside its frame.
        {[](Laid& d) { d.buttons[1].x = 270; }, "button /cancel (270, 140, 130x36) is outside the inner area"},
        {[](Laid& d) { d.buttons[0].y = 160; }, "button /ok (40, 160, 130x36) is outside the inner area"},
        {[](Laid& d) { d.captions[0].box = {"its caption", 43, 149, 124, 18}; },
         "button /ok (40, 140, 130x36): its caption (43, 149, 124x18) keeps 3 px to its sides, 8 wanted"},
        {[](Laid& d) { d.captions[1].box = {"its caption", 225, 149, 140, 18}; },
         "button /cancel (230, 140, 130x36): its caption (225, 149, 140x18) runs outside it"},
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
    // A path broken after a separator is no word broken; one broken
    // anywhere else is.
    const std::vector<std::string> words = Words("kept in saves\\autosave now");
    EXPECT_EQ(LineWords({"kept in saves\\", "autosave now"}), words);
    EXPECT_NE(LineWords({"kept in sav", "es\\autosave now"}), words);
}

}  // namespace
