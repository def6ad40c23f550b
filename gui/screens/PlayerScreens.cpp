/*
 * Three player dialogs and the heading they share. NewPlayerScreen edits a trimmed name, enables
 * OK only for a non-empty name that no stored player reads as, and hands the name to its callback,
 * or an empty string on cancel. SelectPlayerScreen lists the controller's profiles and logs in the
 * chosen one. It opens NewPlayerScreen with a callback that adds and logs in the new player, and
 * removes a player by name after a confirmation screen, then saves the players file.
 * SelectGameModeScreen turns its three buttons into answers 0, 1 and 2. The first two dialogs act
 * only on their first decision per showing, through decided_, which on_shown resets.
 */
#include "gui/screens/PlayerScreens.h"

#include <algorithm>
#include <utility>

#include "core/Profiles.h"
#include "core/Session.h"
#include "gui/session/SaveFailures.h"
#include "gui/session/ScreenSystem.h"
#include "gui/session/SessionController.h"
#include "ostrel/gui/Buttons.h"
#include "ostrel/gui/Skin.h"
#include "ostrel/gui/WidgetBridges.h"

namespace orvek::trelm::gui {

namespace {

using orvek::ostrel::ImageTextPushButton;

const std::string kNew = "menu/new-player";
const std::string kSelect = "menu/select-player";
const std::string kMode = "menu/select-gamemode";

// Adds a player of that name and logs it in.
void create_player(SessionControllerBase& c, const std::string& name) {
    c.profiles().add(std::make_shared<orvek::trelm::core::Profile>(name));
    // The profile is looked up again by the same name, and that result is what gets logged in.
    c.log_in(c.profiles().find(name));
}

// White space (the space, the tab, the no-break space) and control bytes:
// nothing that shows. Windows-1251 bytes.
bool is_blank(char c) {
    // The cast to unsigned char keeps bytes above 0x7F from comparing as negative, so 0xA0 can
    // match.
    const auto b = static_cast<unsigned char>(c);
    return b <= 0x20 || b == 0x7F || b == 0xA0;
}

// What the name reads as: "  Bea" and "Bea" would be two players listed
// and asked about alike.
std::string trimmed(const std::string& name) {
    const auto first = std::find_if_not(name.begin(), name.end(), is_blank);
    // base() turns the reverse iterator into one past the last shown byte: for "  Bea " first
    // points at 'B' and last just past 'a'.
    const auto last = std::find_if_not(name.rbegin(), name.rend(), is_blank).base();
    // An empty or all-blank name leaves first not before last and gives "", which name_is_valid
    // rejects.
    return first < last ? std::string(first, last) : std::string();
}

// A players file from before names were trimmed may hold "  Bea": a new
// "Bea" would read the same.
bool reads_as_stored(const orvek::trelm::core::Profiles& profiles, const std::string& name) {
    for (unsigned i = 0; i < profiles.size(); ++i)
        if (const auto p = profiles.get(i); p && trimmed(p->name()) == name) return true;
    return false;
}

}  // namespace

void PanelHeading::set_up(const std::string& section, int panel_width) {
    const orvek::ostrel::Skin* skin = orvek::ostrel::Skin::instance();
    if (!skin) return;
    // The title comes from the "title" node and the line from "text"; each takes its words from
    // the section's "@title" or "@text" attribute.
    for (auto [spot, part] : {std::pair{&title_, "title"}, {&line_, "text"}}) {
        const std::string node = section + "/" + part;
        set_text_look(*spot, *skin, node);
        set_sized_text(*spot, skin->get_text(section + "/@" + part));
        // Centred across the panel: a 400-wide panel and 120-wide text give x = 140, while y comes
        // from the skin.
        spot->set_position({(panel_width - spot->size().width) / 2, skin->get_position(node).second});
    }
}

void PanelHeading::draw(Vant::Graphics& g) {
    title_.draw(g);
    line_.draw(g);
}

// ---------------------------------------------------------------- new player

NewPlayerScreen::NewPlayerScreen(ScreenSystem& system, bool cancellable)
    : BasicModalScreen(system, kNew), cancellable_(cancellable) {
    heading_.set_up(kNew, size().width);
    edit_ = std::make_unique<orvek::ostrel::EditBox>(control().widget(), kNew + "/edit");
    edit_->set_max_chars(max_name_chars);
    edit_->set_on_char([this] { check_name(); });
    // The edit box's text event goes through the same accept path as OK, with the same checks.
    edit_->on_text = [this](const std::string&) { on_accept(); };
    ok_ = std::make_unique<ImageTextPushButton>(control(), kNew + "/ok");
    ok_->set_action([this] { on_accept(); });
    ok_->disable();
    cancel_ = std::make_unique<ImageTextPushButton>(control(), kNew + "/cancel");
    cancel_->set_action([this] { on_cancel(); });
    // Without cancel only OK is shown, centred, and only OK joins the button row below.
    if (!cancellable_) {
        cancel_->hide();
        // A 400-wide panel and a 100-wide button give x = 150, keeping the skin's y.
        ok_->set_position({(size().width - ok_->size().width) / 2, ok_->position().y});
    }
    // Captions of another language may need wider buttons.
    ButtonRow row;
    row.add(*ok_);
    if (cancellable_) row.add(*cancel_);
    row.place(size().width, size().width, 0, skin_padding(kNew));
}

NewPlayerScreen::~NewPlayerScreen() {
    cancel_.reset();
    ok_.reset();
    edit_.reset();
}

void NewPlayerScreen::draw(Vant::Graphics* g) {
    BasicModalScreen::draw(g);
    if (g) heading_.draw(*g);
}

void NewPlayerScreen::on_shown() {
    BasicModalScreen::on_shown();
    decided_ = false;
    edit_->set_focus();
}

std::string NewPlayerScreen::name() const { return trimmed(edit_->text()); }

bool NewPlayerScreen::name_is_valid() const {
    const std::string name = this->name();
    SessionControllerBase* c = controller();
    // With no controller, no name counts as valid, so OK stays disabled.
    return !name.empty() && c && !reads_as_stored(c->profiles(), name);
}

void NewPlayerScreen::check_name() { ok_->set_enabled(name_is_valid()); }

// Keys that change the text without a character (Delete) are caught here.
void NewPlayerScreen::update() {
    BasicModalScreen::update();
    // Runs every step, so OK follows the text even when no character event fired.
    check_name();
}

void NewPlayerScreen::on_accept() {
    // Checked again: the button may not have caught up with the text yet.
    if (decided_ || !callback_ || !name_is_valid()) return;
    decided_ = true;
    // Copied before the call so the function outlives any replacement made from inside it.
    const auto callback = callback_;
    callback(name());
}

void NewPlayerScreen::on_cancel() {
    // A non-cancellable dialog ignores cancel entirely, so a name must be entered before it can
    // close.
    if (decided_ || !cancellable_ || !callback_) return;
    decided_ = true;
    const auto callback = callback_;
    // The empty string is the cancel signal; on_player_created returns to the list on it.
    callback(std::string());
}

NewPlayerScreen* SessionControllerBase::new_player_screen(bool cancellable) {
    return make<NewPlayerScreen>(new_player_slot, cancellable);
}

// ---------------------------------------------------------------- select player

SelectPlayerScreen::SelectPlayerScreen(ScreenSystem& system) : BasicModalScreen(system, kSelect) {
    heading_.set_up(kSelect, size().width);
    ok_ = std::make_unique<ImageTextPushButton>(control(), kSelect + "/ok");
    ok_->set_action([this] { on_accept(); });
    new_player_ = std::make_unique<ImageTextPushButton>(control(), kSelect + "/new-player");
    new_player_->set_action([this] { on_new_player(); });
    remove_player_ = std::make_unique<ImageTextPushButton>(control(), kSelect + "/remove-player");
    remove_player_->set_action([this] { on_remove_player(); });
    ButtonRow row;
    for (ImageTextPushButton* b : {ok_.get(), new_player_.get(), remove_player_.get()}) row.add(*b);
    row.place(size().width, size().width, 0, skin_padding(kSelect));
    list_ = std::make_unique<orvek::ostrel::ListBox>(control().widget(), kSelect + "/list-box");
    list_->set_on_double_click([this](int line) { select(line); });
}

SelectPlayerScreen::~SelectPlayerScreen() {
    list_.reset();
    remove_player_.reset();
    new_player_.reset();
    ok_.reset();
}

bool SelectPlayerScreen::decide() {
    if (decided_) return false;
    decided_ = true;
    return true;
}

// A negative index means no line is selected, which is how every caller in this file tests it.
int SelectPlayerScreen::selected_line() const { return list_->mSelectIdx; }

void SelectPlayerScreen::draw(Vant::Graphics* g) {
    BasicModalScreen::draw(g);
    if (g) heading_.draw(*g);
}

void SelectPlayerScreen::on_shown() {
    BasicModalScreen::on_shown();
    decided_ = false;
    // Rebuilt on each showing, so players added or removed since the last showing appear
    // correctly.
    list_->clear();
    SessionControllerBase* c = controller();
    if (!c) return;
    const orvek::trelm::core::Profiles& profiles = c->profiles();
    for (unsigned i = 0; i < profiles.size(); ++i) list_->add_line(profiles.get(i)->name());
    // An index at or past size means the last profile is not listed: the first line is selected
    // instead, or none when the list is empty.
    const unsigned last = profiles.index_of(c->session().last_logged_profile());
    if (last < profiles.size())
        list_->select_line(static_cast<int>(last));
    else if (!profiles.empty())
        list_->select_line(0);
}

void SelectPlayerScreen::update() {
    BasicModalScreen::update();
    // OK and remove stay enabled only while a line is selected.
    const bool selected = selected_line() >= 0;
    ok_->set_enabled(selected);
    remove_player_->set_enabled(selected);
}

void SelectPlayerScreen::on_accept() {
    // No decide here; select spends the decision, only once a profile is found.
    if (selected_line() >= 0) select(selected_line());
}

void SelectPlayerScreen::on_cancel() {
    ScreenSystem* ss = screen_system();
    if (!ss || !decide()) return;
    ss->pop_screen();
}

void SelectPlayerScreen::select(int index) {
    ScreenSystem* ss = screen_system();
    SessionControllerBase* c = controller();
    if (index < 0 || !ss || !c) return;
    const auto profile = c->profiles().get(static_cast<unsigned>(index));
    // decide comes after the lookup, so an index with no profile does not use up the decision.
    if (!profile || !decide()) return;
    ss->pop_screen();
    // The old player is logged off before the new one is logged in, even when both are the same
    // profile.
    c->session().log_off();
    c->log_in(profile);
}

void SelectPlayerScreen::on_new_player() {
    ScreenSystem* ss = screen_system();
    SessionControllerBase* c = controller();
    if (!ss || !c || !decide()) return;
    NewPlayerScreen* screen = c->new_player_screen(true);
    screen->set_callback([this](const std::string& name) { on_player_created(name); });
    ss->push_modal_screen(screen);
}

void SelectPlayerScreen::on_player_created(const std::string& name) {
    ScreenSystem* ss = screen_system();
    SessionControllerBase* c = controller();
    if (!ss || !c) return;
    // Pops the new-player dialog. A created player also pops this list below, closing both; a
    // cancel leaves the list showing.
    ss->pop_screen();
    if (name.empty()) return;  // cancelled: back to the list
    create_player(*c, name);
    ss->pop_screen();
}

void SelectPlayerScreen::on_remove_player() {
    ScreenSystem* ss = screen_system();
    SessionControllerBase* c = controller();
    const int line = selected_line();
    if (!ss || !c || line < 0) return;
    const auto profile = c->profiles().get(static_cast<unsigned>(line));
    if (!profile || !decide()) return;
    // The confirmation names the player; the name, not the line, decides
    // what goes, whatever the list holds by then.
    const std::string name = profile->name();
    ConfirmRemovePlayerScreen* confirm = c->confirm_remove_player_screen(name);
    confirm->set_callback([this, name] { remove_player(name); });
    ss->push_modal_screen(confirm);
}

void SelectPlayerScreen::remove_player(const std::string& name) {
    SessionControllerBase* c = controller();
    if (!c) return;
    orvek::trelm::core::Profiles& profiles = c->profiles();
    const unsigned index = profiles.index_of(name);
    // Nothing happens if the name is no longer stored, for example after it was removed some other
    // way.
    if (index >= profiles.size()) return;
    // Progress must not go on into a profile the store no longer holds.
    orvek::trelm::core::Session& session = c->session();
    // Compared by pointer identity with the session's current profile.
    if (session.profile() == profiles.get(index)) session.log_off();
    profiles.remove(index);
    // save_or_report runs profiles.save and reports any failure against the players file's path.
    save_or_report(screen_system(), SavedData::players, profiles.path(), [&] { profiles.save(); });
}

SelectPlayerScreen* SessionControllerBase::select_player_screen() {
    return make<SelectPlayerScreen>(select_player_slot);
}

// ---------------------------------------------------------------- game mode

SelectGameModeScreen::SelectGameModeScreen(ScreenSystem& system) : ResultDialog(system, kMode) {
    // 0 campaign, 1 single and 2 back, the order MainMenuScreen's start expects.
    add_button("/campaign", [this] { answer(0); });
    add_button("/single", [this] { answer(1); });
    add_button("/back", [this] { answer(2); });
}

SelectGameModeScreen* SessionControllerBase::select_game_mode_screen() {
    return make<SelectGameModeScreen>(select_game_mode_slot);
}

}  // namespace orvek::trelm::gui
