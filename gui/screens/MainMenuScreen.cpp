/*
 * Runs the main menu. On construction it builds the buttons, the welcome text and the logos from
 * the skin, and merges the saved best records into the session's statistics. Each showing resets
 * the one-choice guard, makes sure a player is logged in, tells of damaged files and greets the
 * player. Play asks for the game mode when the campaign is completed, then reads any autosave and
 * either opens the campaign or offers the continue dialog. The other buttons push their screens or
 * dialogs, and decide lets only one button act per showing.
 */
#include "gui/screens/MainMenuScreen.h"

#include <exception>

#include "core/CampaignPlayer.h"
#include "core/LevelPosition.h"
#include "core/Profiles.h"
#include "core/Session.h"
#include "core/StatisticsRecord.h"
#include "gui/play/Autosave.h"
#include "gui/play/LevelBuilder.h"
#include "gui/screens/CampaignScreen.h"
#include "gui/screens/HelpScreen.h"
#include "gui/screens/OptionsScreen.h"
#include "gui/screens/PlayerScreens.h"
#include "gui/screens/ResultsScreens.h"
#include "gui/screens/TrophyScreen.h"
#include "gui/session/Dialogs.h"
#include "gui/session/ScreenSystem.h"
#include "gui/session/SessionController.h"
#include "orvek/File.h"
#include "orvek/Log.h"
#include "orvek/Names.h"
#include "orvek/io/SafeWrite.h"
#include "orvek/config/ConfigValue.h"
#include "orvek/config/XmlAttributes.h"
#include "ostrel/gui/Buttons.h"
#include "ostrel/gui/Skin.h"

namespace orvek::trelm::gui {

namespace {

using orvek::ostrel::ConfigValueReadOnly;
using orvek::ostrel::Skin;
using orvek::trelm::core::CampaignPlayer;
using orvek::trelm::core::LevelPosition;

const std::string kMain = "menu/main";

// Debug switches read from the config. A false usual_start moves the player to the zero-based
// start_level and start_sublevel, and open_single_mode marks the campaign completed.
ConfigValueReadOnly<bool> usual_start("debug/@usual_start", true);
ConfigValueReadOnly<unsigned> start_level("debug/@start_level", 0u);
ConfigValueReadOnly<unsigned> start_sublevel("debug/@start_sublevel", 0u);
ConfigValueReadOnly<bool> open_single_mode("debug/@open_single_mode", false);

// One warning channel, made on first use, for record problems and saved-stage problems.
const LogChannel& menu_warnings() {
    static const LogChannel channel("Trelm.MainMenu", log_warning_flag);
    return channel;
}

void set_up_logo(orvek::ostrel::ImageSpot& logo, const std::string& path) {
    Skin* skin = Skin::instance();
    if (!skin) return;
    logo.set_image(skin->get_image(path));
    const auto [x, y] = skin->get_position(path);
    logo.set_position({x, y});
    const orvek::ostrel::Size s = logo.image_size();
    // The spot takes its image's own size.
    logo.set_size(s.width, s.height);
    // Without a scale the logo is drawn as it is, not shrunk to nothing.
    logo.set_scale(skin->has_attribute(path, "scale") ? skin->get_float(path, "scale") : 1.0f);
}

}  // namespace

MainMenuScreen::MainMenuScreen(ScreenSystem& system) : BasicScreen(system, kMain) {
    // Makes a button on the skin path kMain + suffix; a null action leaves the button without one.
    auto button = [this](const char* suffix, void (MainMenuScreen::*action)()) {
        auto b = std::make_unique<orvek::ostrel::ImagePushButton>(control(), kMain + suffix);
        if (action) b->set_action([this, action] { (this->*action)(); });
        return b;
    };
    play_ = button("/play", &MainMenuScreen::on_play);
    options_ = button("/options", &MainMenuScreen::on_options);
    results_ = button("/results", &MainMenuScreen::on_results);
    exit_ = button("/exit", &MainMenuScreen::on_exit);
    // The help and the trophy room have no screens yet.
    help_ = button("/help", &MainMenuScreen::on_help);
    logoff_ = button("/logoff", &MainMenuScreen::on_log_off);
    trophy_ = button("/trophy_room", &MainMenuScreen::on_trophy_room);

    // The welcome text's font and colour are set here; its text and place wait for a logged-in
    // player in greet.
    if (Skin* skin = Skin::instance()) {
        welcome_.set_font(skin->get_font(kMain + "/welcome/font"));
        const Vant::Color c = skin->get_color(kMain + "/welcome");
        welcome_.set_color(c.r, c.g, c.b, c.a);
        welcome_.set_angle(0.0f);
    }
    set_up_logo(publisher_, kMain + "/publisher");
    set_up_logo(developer_, kMain + "/developer");

    merge_records();
}

// The buttons are released in the reverse order of their creation.
MainMenuScreen::~MainMenuScreen() {
    trophy_.reset();
    logoff_.reset();
    help_.reset();
    exit_.reset();
    results_.reset();
    options_.reset();
    play_.reset();
}

bool MainMenuScreen::decide() {
    // One flag guards all the buttons: the first to act wins until on_shown resets it.
    if (decided_) return false;
    decided_ = true;
    return true;
}

// ---------------------------------------------------------------- records

void MainMenuScreen::merge_records() {
    // Reads the records file once. For every sub-level of every level, it loads that sub-level's
    // record and merges it into both the session-wide best statistics and the sub-level's own
    // statistics.
    SessionControllerBase* c = controller();
    if (!c) return;
    orvek::ostrel::XmlAttributes table;
    // A missing file is silent. A file that exists but fails to load is logged with its error
    // line, and what was read of it is still used.
    if (!table.load(records_file) && orvek::file_exists(records_file)) {
        // What was read before the error still counts.
        menu_warnings().stream() << records_file << ":" << table.error_line << ": " << table.error_text
                                 << std::endl;
    }
    const Skin* skin = Skin::instance();
    const orvek::trelm::core::StatisticsRecord::TextLookup text = [skin](const std::string& key) {
        // Without a skin, a text key stands for itself.
        return skin ? skin->get_text(key) : key;
    };
    orvek::trelm::core::Session& session = c->session();
    orvek::trelm::core::Levels& levels = session.levels();
    for (unsigned i = 0; i < levels.size(); ++i) {
        const orvek::trelm::core::LevelDescriptor& level = levels.get(i);
        for (unsigned j = 0; j < level.size(); ++j) {
            orvek::trelm::core::StatisticsRecord record;
            try {
                // Positions are zero-based: the first sub-level of the second level is (1, 0).
                record.load_record(table, LevelPosition(i, j), text);
            } catch (const std::exception& e) {
                // A value that does not convert: this sub-level keeps the
                // seed of an unlisted one.
                menu_warnings().stream() << records_file << ": sub-level " << i << "-" << j << ": " << e.what()
                                         << std::endl;
                // The record is rebuilt from an empty table, so no half-loaded value is merged.
                record = orvek::trelm::core::StatisticsRecord();
                record.load_record(orvek::ostrel::XmlAttributes(), LevelPosition(i, j), text);
            }
            session.best_statistics().merge_best(record);
            session.sub_level_statistics(level.get(j).id()).merge_best(record);
        }
    }
}

// ---------------------------------------------------------------- show and draw

void MainMenuScreen::on_shown() {
    BasicScreen::on_shown();
    decided_ = false;
    // When check_login only pushes a dialog, no profile is set yet, so the greeting and the
    // switches wait for a later showing.
    check_login();
    // Over the login prompt: a player whose profiles were damaged learns why.
    if (ScreenSystem* ss = screen_system()) tell_damaged_files(*ss);
    if (CampaignPlayer* p = player()) {
        greet();
        apply_debug_switches(*p);
    }
}

CampaignPlayer* MainMenuScreen::player() const {
    SessionControllerBase* c = controller();
    if (!c || !c->session().has_profile()) return nullptr;
    return c->session().profile()->property<CampaignPlayer>().get();
}

void MainMenuScreen::check_login() {
    ScreenSystem* ss = screen_system();
    SessionControllerBase* c = controller();
    if (!ss || !c || c->session().has_profile()) return;
    orvek::trelm::core::Profiles& profiles = c->profiles();
    // With no profiles at all, a new-player dialog opens; its callback pops it, adds a profile
    // under the given name and logs that profile in.
    if (profiles.empty()) {
        NewPlayerScreen* screen = c->new_player_screen(false);
        screen->set_callback([ss, c](const std::string& name) {
            ss->pop_screen();
            c->profiles().add(std::make_shared<orvek::trelm::core::Profile>(name));
            c->log_in(c->profiles().find(name));
        });
        ss->push_modal_screen(screen);
        return;
    }
    const std::string last = c->session().last_logged_profile();
    // The last player logged in is reused without a dialog when that profile still exists;
    // otherwise the player is chosen from the list.
    if (profiles.contains(last)) {
        c->log_in(profiles.find(last));
        return;
    }
    ss->push_modal_screen(c->select_player_screen());
}

void MainMenuScreen::greet() {
    SessionControllerBase* c = controller();
    const Skin* skin = Skin::instance();
    if (!c || !skin) return;
    TextParams params;
    params.set("%name%", c->session().profile()->name().c_str());
    welcome_.set_text(skin->get_formatted_text(kMain + "/welcome", params));
    const orvek::ostrel::Size s = welcome_.text_size();
    welcome_.set_size(s.width, s.height);
    // The text is centred across the screen: an 800-pixel screen and a 200-pixel text put it at x
    // = 300. The y position comes from the skin.
    welcome_.set_position({(orvek::ostrel::screen_size().first - s.width) / 2, skin->get_position(kMain + "/welcome").second});
}

// The switches move the player and open the mode, but mark no statistics
// record: those records are saved, and made-up times would stay for good.
void MainMenuScreen::apply_debug_switches(CampaignPlayer& player) {
    if (open_single_mode.get()) player.set_campaign_completed(true);
    if (!usual_start.get()) player.set_position(LevelPosition(start_level.get(), start_sublevel.get()));
}

void MainMenuScreen::draw(Vant::Graphics* g) {
    if (!g) return;
    welcome_.draw(*g);
    publisher_.draw(*g);
    developer_.draw(*g);
}

// ---------------------------------------------------------------- buttons

void MainMenuScreen::on_play() {
    ScreenSystem* ss = screen_system();
    SessionControllerBase* c = controller();
    CampaignPlayer* p = player();
    // Ignored once any button has acted this showing.
    if (!ss || !c || !p || decided_) return;
    // A completed campaign first asks for the game mode; otherwise mode 0 is set and the start
    // goes on at once.
    if (p->campaign_completed()) {
        decide();
        SelectGameModeScreen* mode = c->select_game_mode_screen();
        // The chosen mode comes back through start, which pops the mode dialog first.
        mode->set_callback([this](int result) { start(true, result); });
        ss->push_modal_screen(mode);
        return;
    }
    p->set_game_mode(0);
    start_in_mode();
}

void MainMenuScreen::start(bool pop_first, int result) {
    ScreenSystem* ss = screen_system();
    CampaignPlayer* p = player();
    if (!ss) return;
    if (pop_first) ss->pop_screen();
    // Any result other than 0 or 1 only closes the dialog.
    if (!p || result < 0 || result > 1) return;
    p->set_game_mode(static_cast<std::uint32_t>(result));
    start_in_mode();
}

void MainMenuScreen::start_in_mode() {
    ScreenSystem* ss = screen_system();
    SessionControllerBase* c = controller();
    CampaignPlayer* p = player();
    if (!ss || !c || !p) return;
    // Set here as well, because the mode 0 path of on_play reaches this point without calling
    // decide.
    decided_ = true;
    orvek::trelm::core::Session& session = c->session();
    // A saved game is read before it is offered: a damaged one is kept
    // aside and told over what Play shows, with it where it was read past
    // its damage, without it otherwise.
    const bool autosave = session.has_autosave() && saved_game_loads(session);
    // With no usable save and either a mode other than 0 or the very first sub-level, the campaign
    // opens fresh with no dialog. Mode 0 at (2, 3) offers the dialog instead.
    if (!autosave && (p->game_mode() != 0 || p->position() == LevelPosition(0, 0))) {
        open_campaign(false, false);
        tell_damaged_files(*ss);
        return;
    }
    ContinueSavedGameScreen* dialog = c->continue_saved_game_screen();
    dialog->set_callback([this](int result) { continue_game(result); });
    if (autosave) {
        dialog->set_score(static_cast<int>(p->resume_score()));
        dialog->set_stage(p->resume_position());
    } else {
        // A failed mission drops what it carried: the sub-level starts
        // from nothing, whatever the record still holds.
        dialog->set_nothing_saved();
        dialog->set_score(p->has_carried_state() ? p->carried_state().points : 0);
        // Shown one-based: position (2, 3) is offered as stage 3-4.
        dialog->set_stage(LevelPosition(p->position().level() + 1, p->position().sub_level() + 1));
    }
    ss->push_modal_screen(dialog);
    tell_damaged_files(*ss);
}

bool MainMenuScreen::saved_game_loads(orvek::trelm::core::Session& session) {
    // A check set from outside replaces the file reading entirely.
    if (saved_game_check_) return saved_game_check_(session);
    const std::string path = session.autosave_path();
    orvek::io::remove_leftover(path);
    std::string bytes, why, damage, mended;
    RestoredStage restored;
    if (read_autosave(path, bytes, why) && autosave_restores(session, bytes, why, &damage, &mended, &restored)) {
        mend_autosave(path, damage, mended);
        // The players' file is saved after the game, so a save killed
        // between the two leaves the profile offering an older stage: the
        // offer follows the game that will load.
        if (CampaignPlayer* p = player()) {
            p->resume_score() = restored.points;
            // Stored one-based, like the dialog's stage; restore_saved_position turns it back.
            p->resume_position() = LevelPosition(restored.stage.level() + 1, restored.stage.sub_level() + 1);
        }
        return true;
    }
    // Any read or restore failure refuses the save with its reason, and start_in_mode then treats
    // the game as having no save.
    refuse_autosave(path, why);
    return false;
}

void MainMenuScreen::continue_game(int result) {
    ScreenSystem* ss = screen_system();
    SessionControllerBase* c = controller();
    if (!ss || !c) return;
    // The continue dialog is popped first, whatever was chosen.
    ss->pop_screen();
    CampaignPlayer* p = player();
    if (!p) return;
    // Result 1 resumes: with an autosave the position moves to the saved stage and the campaign
    // starts at once. Result 2 opens the campaign fresh, and any other result leaves the menu.
    if (result == 1) {
        const bool autosave = c->session().has_autosave();
        if (autosave) restore_saved_position(*p);
        open_campaign(autosave, true);
    } else if (result == 2) {
        open_campaign(false, false);
    }
}

void MainMenuScreen::restore_saved_position(CampaignPlayer& player) {
    SessionControllerBase* c = controller();
    if (!c) return;
    const LevelPosition saved = player.resume_position();
    orvek::trelm::core::Levels& levels = c->session().levels();
    const std::uint32_t level = saved.level(), sub_level = saved.sub_level();
    const char* why = nullptr;
    // resume_position is one-based, so (3, 4) becomes position (2, 3); a zero part cannot be
    // converted.
    if (level < 1 || sub_level < 1)
        why = "is not one-based";
    else if (level - 1 >= levels.size() || sub_level - 1 >= levels.get(level - 1).size())
        why = "lies beyond the levels";
    // A refused stage is logged, and the player's current position is kept.
    if (why) {
        menu_warnings().stream() << "saved stage " << saved.to_string() << " of " << c->session().profile()->name()
                                 << " " << why << "; the position stays " << player.position().to_string()
                                 << std::endl;
        return;
    }
    player.set_position(LevelPosition(level - 1, sub_level - 1));
}

void MainMenuScreen::open_campaign(bool start_at_once, bool resume) {
    if (campaign_opener_) {
        // A copy is called, so the function stays alive even if the call replaces
        // campaign_opener_.
        const auto opener = campaign_opener_;
        opener(start_at_once, resume);
        return;
    }
    ScreenSystem* ss = screen_system();
    SessionControllerBase* c = controller();
    // Pushed as a full screen, not a modal one.
    if (ss && c) ss->push_screen(c->campaign_screen(start_at_once, resume));
}

void MainMenuScreen::on_options() {
    ScreenSystem* ss = screen_system();
    SessionControllerBase* c = controller();
    if (!ss || !c || !decide()) return;
    OptionsScreen* options = c->options_screen();
    // The options dialog's result is ignored; closing only pops it.
    options->set_close_callback([ss](int) { ss->pop_screen(); });
    ss->push_modal_screen(options);
}

void MainMenuScreen::on_help() {
    ScreenSystem* ss = screen_system();
    SessionControllerBase* c = controller();
    if (!ss || !c || !decide()) return;
    HelpScreen* help = c->help_screen();
    help->set_callback([ss] { ss->pop_screen(); });
    ss->push_modal_screen(help);
}

void MainMenuScreen::on_trophy_room() {
    ScreenSystem* ss = screen_system();
    SessionControllerBase* c = controller();
    if (!ss || !c || !decide()) return;
    ss->push_screen(c->trophy_screen());
}

void MainMenuScreen::on_results() {
    ScreenSystem* ss = screen_system();
    SessionControllerBase* c = controller();
    if (!ss || !c || !decide()) return;
    ss->push_screen(c->best_results_screen());
}

void MainMenuScreen::on_exit() {
    ScreenSystem* ss = screen_system();
    SessionControllerBase* c = controller();
    if (!ss || !c || !decide()) return;
    ConfirmCloseGameScreen* confirm = c->confirm_close_game_screen();
    // After the dialog has popped itself the main menu is on top: popping
    // it empties the stack, and the game ends.
    confirm->set_callback([ss] {
        ss->note_quit_chosen();
        ss->pop_screen();
    });
    ss->push_modal_screen(confirm);
}

void MainMenuScreen::on_log_off() {
    ScreenSystem* ss = screen_system();
    SessionControllerBase* c = controller();
    if (!ss || !c || !decide()) return;
    // Logging off only pushes the player list as a modal dialog.
    ss->push_modal_screen(c->select_player_screen());
}

// Builds the controller's main menu through make in main_menu_slot.
MainMenuScreen* SessionControllerBase::main_menu_screen() { return make<MainMenuScreen>(main_menu_slot); }

}  // namespace orvek::trelm::gui
