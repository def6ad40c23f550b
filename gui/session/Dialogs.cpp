#include "gui/session/Dialogs.h"

#include <algorithm>
#include <climits>

#include "core/LevelPosition.h"
#include "core/Profiles.h"
#include "core/Session.h"
#include "framework/graphics/context/Graphics.h"
#include "gui/session/SaveFailures.h"
#include "gui/session/ScreenSystem.h"
#include "gui/session/SessionController.h"
#include "orvek/Names.h"
#include "orvek/io/SafeWrite.h"
#include "ostrel/Events.h"
#include "ostrel/gui/Buttons.h"
#include "ostrel/gui/Skin.h"
#include "platform/Messages.h"

namespace orvek::trelm::gui {

using orvek::ostrel::EventResult;
using orvek::ostrel::Skin;

namespace {

// Font and colour of a spot from a node.
void set_up_spot(orvek::ostrel::StringSpot& spot, const std::string& node) {
    Skin* skin = Skin::instance();
    if (!skin) return;
    set_text_look(spot, *skin, node);
}

}  // namespace

// ---------------------------------------------------------------- any-key control

DummyAnyKeyScreenControl::DummyAnyKeyScreenControl(orvek::ostrel::Control& parent) : Control(parent, "") {}

namespace {

bool is_click(const orvek::ostrel::events::Event& event) {
    return dynamic_cast<const orvek::ostrel::SelectPressEvent*>(&event) ||
           dynamic_cast<const orvek::ostrel::ContextPressEvent*>(&event) ||
           dynamic_cast<const orvek::ostrel::MiddlePressEvent*>(&event);
}

}  // namespace

EventResult DummyAnyKeyScreenControl::accepts(const orvek::ostrel::events::Event& event) {
    return EventResult(is_click(event) || dynamic_cast<const orvek::ostrel::KeyEvent*>(&event) != nullptr);
}

namespace {

// Held for another key (Shift, Ctrl, Alt) or switching a lock: not a key
// pressed to go on.
bool is_modifier(std::uint32_t key) {
    switch (int(key)) {
    case plat::vk::kShift:
    case plat::vk::kControl:
    case plat::vk::kMenu:
    case plat::vk::kCapital:
    case plat::vk::kNumLock:
    case plat::vk::kScroll:
        return true;
    default:
        return false;
    }
}

}  // namespace

EventResult DummyAnyKeyScreenControl::handle(const orvek::ostrel::events::Event& event) {
    if (is_click(event)) {
        if (action_) action_();
        return EventResult(true);
    }
    const auto* key = dynamic_cast<const orvek::ostrel::KeyPressEvent*>(&event);
    if (!key) return EventResult(false);
    // A key held since before (its repeats), a modifier, or a key with Alt
    // held is taken, so that nothing below acts on it, but goes nowhere.
    // Alt's state is the screens' own, which a demo replays as recorded.
    const bool window_key = key->input().key_down(plat::vk::kMenu);
    if (!key->was_down() && !is_modifier(key->key()) && !window_key && action_) action_();
    return EventResult(true);
}

// ---------------------------------------------------------------- common part

GameDialog::GameDialog(ScreenSystem& system, const std::string& section)
    : ModalScreenWithText(system, section), skin_size_(size()) {}

GameDialog::~GameDialog() { buttons_.clear(); }

void GameDialog::on_shown() {
    fit_to_text();
    ModalScreenWithText::on_shown();
    decided_ = false;
}

void GameDialog::add_button(const std::string& suffix, std::function<void()> action) {
    auto b = std::make_unique<orvek::ostrel::ImageTextPushButton>(control(), screen_path() + suffix);
    b->set_action(std::move(action));
    row_.add(*b);
    buttons_.emplace_back(suffix, std::move(b));
}

void GameDialog::set_caption(const std::string& suffix, const std::string& caption_key) {
    auto* b = dynamic_cast<orvek::ostrel::ImageTextPushButton*>(button(suffix));
    const Skin* skin = Skin::instance();
    if (!b || !skin) return;
    b->set_caption(skin->get_text("menu/buttons/" + caption_key));
    row_.caption_changed(*b);
    fit_to_text();
}

void GameDialog::place_spot(orvek::ostrel::StringSpot& spot, const std::string& position_node) {
    const Skin* skin = Skin::instance();
    const int y = skin ? skin->get_position(position_node).second : 0;
    auto known = std::find_if(spots_.begin(), spots_.end(), [&](const Spot& s) { return s.spot == &spot; });
    if (known == spots_.end()) spots_.push_back({&spot, y});
    else known->skin_y = y;
    fit_to_text();
}

void GameDialog::fit_to_text() {
    const auto [screen_width, screen_height] = orvek::ostrel::screen_size();
    const Padding& pad = padding();
    // The title's rendering keeps 10 pixels either side of its text.
    const int title_width = std::max(title().text_size().width - 20, 0);
    int width = std::max(skin_size_.width, title_width + pad.left + pad.right);
    if (row_.widened()) width = std::max(width, row_.width() + pad.left + pad.right);
    width = std::min(width, std::max(skin_size_.width, screen_width));
    set_panel_width(width);

    // What lies under the body, as the skin places it; without anything,
    // the dialog's bottom edge.
    const int body_top = body().top();
    int under = row_.empty() ? INT_MAX : row_.skin_top();
    for (const Spot& s : spots_)
        if (s.skin_y >= body_top) under = std::min(under, s.skin_y);
    if (under == INT_MAX) under = skin_size_.height;
    const int wanted = std::max(body_bottom() + text_gap() - under, 0);
    const int height = std::min(skin_size_.height + wanted, std::max(skin_size_.height, screen_height));
    const int lower = height - skin_size_.height;

    row_.place(width, skin_size_.width, lower, pad);
    for (const Spot& s : spots_) {
        const orvek::ostrel::Size size = s.spot->size();
        s.spot->set_position({(width - size.width) / 2, s.skin_y + (s.skin_y >= body_top ? lower : 0)});
    }
    if (size() == orvek::ostrel::Size{width, height}) return;
    control().set_size({width, height});
    set_panel_width(width);
    // Shown already: centred again on its new size.
    if (auto* c = dynamic_cast<orvek::ostrel::ScreenControl*>(&control()); c && c->centered()) c->set_centered(true);
}

orvek::ostrel::BasicButton* GameDialog::button(const std::string& suffix) const {
    for (const auto& [s, b] : buttons_)
        if (s == suffix) return b.get();
    return nullptr;
}

bool GameDialog::decide() {
    if (decided_) return false;
    decided_ = true;
    return true;
}

void GameDialog::pop_self() {
    if (ScreenSystem* ss = screen_system()) ss->pop_screen();
}

// ---------------------------------------------------------------- confirm dialogs

ConfirmDialog::ConfirmDialog(ScreenSystem& system, const std::string& section) : GameDialog(system, section) {
    add_button("/ok", [this] { on_accept(); });
    add_button("/cancel", [this] { on_cancel(); });
}

void ConfirmDialog::on_accept() {
    if (!decide()) return;
    pop_self();
    if (callback_) callback_();
}

void ConfirmDialog::on_cancel() {
    if (!decide()) return;
    pop_self();
}

ConfirmCloseGameScreen::ConfirmCloseGameScreen(ScreenSystem& system)
    : ConfirmDialog(system, "menu/confirm-close-game") {
    // Asked over whatever is up, a wider dialog too (the break menu).
    shade_as_alone();
}

void ConfirmCloseGameScreen::on_shown() {
    const ScreenSystem* ss = screen_system();
    warned_ = ss && ss->has_unsaved_files();
    if (const Skin* skin = Skin::instance())
        body().set_text(skin->get_text(screen_path() + (warned_ ? "/unsaved" : "/@text")));
    ConfirmDialog::on_shown();
}

void ConfirmCloseGameScreen::on_accept() {
    if (warned_ && !decided())
        if (ScreenSystem* ss = screen_system()) ss->note_quit_anyway();
    ConfirmDialog::on_accept();
}

ConfirmRemovePlayerScreen::ConfirmRemovePlayerScreen(ScreenSystem& system, const std::string& name)
    : ConfirmDialog(system, "menu/confirm-remove-player"), name_text_(name) {
    set_up_spot(name_, "menu/confirm-remove-player/name");
    set_sized_text(name_, name);
    place_spot(name_, "menu/confirm-remove-player/name");
}

void ConfirmRemovePlayerScreen::draw(Vant::Graphics* g) {
    ConfirmDialog::draw(g);
    if (g) name_.draw(*g);
}

ConfirmRemoveResultsScreen::ConfirmRemoveResultsScreen(ScreenSystem& system)
    : ConfirmDialog(system, "menu/confirm-remove-results") {}

// ---------------------------------------------------------------- damaged files

namespace {

// The folder of a path as the game names it ("saves/autosave").
std::string folder_of(const std::string& path) {
    const std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

// The language file's word for what stands where a file should.
const char* kind_key(orvek::FileKind kind) {
    switch (kind) {
    case orvek::FileKind::folder: return "folder";
    case orvek::FileKind::fifo: return "fifo";
    case orvek::FileKind::socket: return "socket";
    case orvek::FileKind::device: return "device";
    case orvek::FileKind::others_link: return "link";
    case orvek::FileKind::none:
    case orvek::FileKind::file: break;
    }
    return "file";
}

// What a damaged players' file lost, named by the players the player
// knows: none could be read, or those around what could not.
std::string players_lost(const orvek::trelm::core::Profiles::Lost& lost, const Skin& skin) {
    if (!lost.any) return {};
    const bool first = lost.read_before.empty(), last = lost.read_after.empty();
    const char* key = lost.more ? "some" : first ? (last ? "none" : "before") : last ? "after" : "between";
    TextParams params;
    params.set("%last%", lost.read_before.c_str()).set("%next%", lost.read_after.c_str());
    return skin.get_formatted_text(std::string("menu/damaged-files/players/") + key, params);
}

}  // namespace

void tell_damaged_files(ScreenSystem& system) {
    orvek::io::KeptCopyLog* log = orvek::io::KeptCopyLog::current();
    SessionControllerBase* c = system.controller();
    const Skin* skin = Skin::instance();
    if (!log || !c || !skin || log->empty()) return;
    // The saved game is named as the player knows it, not by its file, a
    // number; one set aside whole is told so, not that the game goes on
    // with what it read of it.
    const std::string games = folder_of(c->session().autosave_path());
    std::string lines;
    bool read_in_part = false, damaged = false;
    for (const orvek::io::KeptCopy& copy : log->take()) {
        const bool game = !games.empty() && folder_of(copy.file) == games;
        read_in_part |= !copy.set_aside;
        const std::string file = game ? skin->get_text("menu/damaged-files/game") : shown_path(copy.file);
        const std::string kept_as = shown_path(copy.kept_as);
        TextParams params;
        params.set("%file%", file.c_str()).set("%copy%", kept_as.c_str()).set("%why%", copy.why.c_str());
        params.set("%folder%", folder_of(kept_as).c_str());
        const std::string leads_to = shown_path(copy.leads_to.empty() ? copy.link_led_to : copy.leads_to);
        params.set("%target%", leads_to.c_str());
        std::string key;
        std::string what, lost;
        if (!copy.leads_to.empty()) {
            // The player's link stays: told where it leads, for its end to
            // be put back.
            key = "menu/damaged-files/link-to-nothing";
        } else if (copy.no_readable_file()) {
            // No damage: what stands there is no file, or none the game may
            // read. It is told as what it is, and where it went.
            what = skin->get_text(std::string("menu/damaged-files/") + kind_key(copy.kind));
            params.set("%what%", what.c_str());
            key = std::string("menu/damaged-files/") + (copy.no_permission ? "no-permission" : "not-a-file") +
                  (copy.why.empty() ? "" : "-stays");
        } else {
            damaged = true;
            key = std::string("menu/damaged-files/") + (copy.set_aside ? "set-aside-" : "") +
                  (copy.why.empty() ? "kept" : "unkept");
            // Its copy is named by its folder as well: the copy's name is the
            // game's number too.
            if (game && key == "menu/damaged-files/kept") key = "menu/damaged-files/game-kept";
            // A damaged players' file says which players are gone.
            if (copy.file == c->profiles().path()) lost = players_lost(c->profiles().lost(), *skin);
        }
        if (!lines.empty()) lines += "\n";
        lines += skin->get_formatted_text(key, params);
        // What the player's link led to could not be set aside there: the
        // link went, and where it led is told for him to put it back.
        if (!copy.link_led_to.empty()) lines += "\n" + skin->get_formatted_text("menu/damaged-files/link-replaced", params);
        if (!lost.empty()) lines += "\n" + lost;
    }
    system.push_modal_screen(c->damaged_files_screen(lines, read_in_part, damaged));
}

// ---------------------------------------------------------------- result dialogs

void ResultDialog::answer(int result) {
    if (!decide()) return;
    if (callback_) callback_(result);
}

ContinueSavedGameScreen::ContinueSavedGameScreen(ScreenSystem& system)
    : ResultDialog(system, "menu/continue-saved-game") {
    add_button("/load-saved-game", [this] { answer(1); });
    add_button("/start-new-game", [this] { answer(2); });
    add_button("/cancel", [this] { answer(0); });
    set_up_spot(score_, "menu/continue-saved-game/score");
    set_up_spot(stage_, "menu/continue-saved-game/game-stage");
}

void ContinueSavedGameScreen::set_score(int score) {
    const Skin* skin = Skin::instance();
    const std::string label = skin ? skin->get_text("menu/continue-saved-game/score") : std::string();
    score_text_ = label + " " + std::to_string(score);
    set_sized_text(score_, score_text_);
    place_spot(score_, "menu/continue-saved-game/score");
}

void ContinueSavedGameScreen::set_stage(const orvek::trelm::core::LevelPosition& stage) {
    const Skin* skin = Skin::instance();
    const std::string label = skin ? skin->get_text("menu/continue-saved-game/stage") : std::string();
    stage_text_ = label + " " + stage.to_string();
    set_sized_text(stage_, stage_text_);
    place_spot(stage_, "menu/continue-saved-game/game-stage");
}

void ContinueSavedGameScreen::set_nothing_saved() {
    const Skin* skin = Skin::instance();
    if (!skin) return;
    const std::string texts = screen_path() + "/nothing-saved";
    set_title(skin->get_text(texts + "/@title"));
    body().set_text(skin->get_text(texts + "/@text"));
    set_caption("/load-saved-game", "continue");
}

void ContinueSavedGameScreen::draw(Vant::Graphics* g) {
    ResultDialog::draw(g);
    if (!g) return;
    score_.draw(*g);
    stage_.draw(*g);
}

GameBreakScreen::GameBreakScreen(ScreenSystem& system) : ResultDialog(system, "menu/game-break") {
    add_button("/continue", [this] { answer(1); });
    add_button("/options", [this] { answer(2); });
    add_button("/exit", [this] { answer(0); });
}

MissionFailedScreen::MissionFailedScreen(ScreenSystem& system) : ResultDialog(system, "menu/mission-failed") {
    add_button("/restart", [this] { answer(0); });
    add_button("/quit", [this] { answer(1); });
}

// ---------------------------------------------------------------- pause and lost life

GamePauseScreen::GamePauseScreen(ScreenSystem& system) : GameDialog(system, "menu/game-pause") {
    any_key_ = std::make_unique<DummyAnyKeyScreenControl>(control());
    any_key_->set_position({0, 0});
    any_key_->set_size(size());
    any_key_->set_action([this] {
        ScreenSystem* ss = screen_system();
        if (ss && ss->top_screen() == this) resume_ = true;
    });
}

GamePauseScreen::~GamePauseScreen() { any_key_.reset(); }

void GamePauseScreen::update() {
    GameDialog::update();
    if (!resume_) return;
    // A screen came over the pause since the key (a close asked for in the
    // same step): the pop would take that one, and the key was not its.
    ScreenSystem* ss = screen_system();
    if (!ss || ss->top_screen() != this) {
        resume_ = false;
        return;
    }
    if (!decide()) return;
    pop_self();
    if (callback_) callback_();
}

LoseLifeScreen::LoseLifeScreen(ScreenSystem& system) : GameDialog(system, "menu/lose-life") {
    add_button("/continue", [this] { go_on(); });
}

void LoseLifeScreen::go_on() {
    if (!decide()) return;
    if (callback_) callback_();
}

// ---------------------------------------------------------------- messages

MessageDialog::MessageDialog(ScreenSystem& system, const std::string& section) : GameDialog(system, section) {
    add_button("/ok", [this] { on_ok(); });
    body().set_text(std::string());
}

void MessageDialog::add_line(const std::string& line) {
    if (!text_.empty()) text_ += '\n';
    text_ += line;
    body().set_text(text_);
    fit_to_text();
}

void MessageDialog::close() {
    if (decide()) pop_self();
}

SaveFailedScreen::SaveFailedScreen(ScreenSystem& system) : MessageDialog(system, "menu/save-failed") {}

DamagedFilesScreen::DamagedFilesScreen(ScreenSystem& system, const std::string& lines, bool introduced,
                                       bool damaged)
    : MessageDialog(system, "menu/damaged-files") {
    const Skin* skin = Skin::instance();
    if (skin && introduced) add_line(skin->get_text("menu/damaged-files/@text"));
    // Nothing damaged: what was met is no file, or none the game may read.
    if (skin && !damaged) set_title(skin->get_text("menu/damaged-files/unread/@title"));
    add_line(lines);
}

void DamagedFilesScreen::on_shown() {
    MessageDialog::on_shown();
    // A press before the first frame that shows it was not this dialog's:
    // a button pressed then never pressed its OK, and a key held since
    // comes only as repeats.
    const ScreenSystem* ss = screen_system();
    shown_at_ = ss ? std::optional<std::uint64_t>(ss->steps_run()) : std::nullopt;
    answers_from_.reset();
}

// Covered before a frame showed it: its time starts when it shows again.
void DamagedFilesScreen::on_hidden() {
    MessageDialog::on_hidden();
    shown_at_.reset();
}

std::optional<std::uint64_t> DamagedFilesScreen::awaits_frame() const { return shown_at_; }

void DamagedFilesScreen::on_frame_shown(std::uint64_t step) {
    const ScreenSystem* ss = screen_system();
    const std::uint64_t interval = ss ? std::max<std::uint64_t>(ss->update_interval(), 1) : 33;
    answers_from_ = step + (settle_ms + interval - 1) / interval;
    shown_at_.reset();
}

bool DamagedFilesScreen::answers(std::uint64_t press_step) const {
    return answers_from_ && press_step >= *answers_from_;
}

void DamagedFilesScreen::key_answer() {
    const ScreenSystem* ss = screen_system();
    const auto* key = ss ? dynamic_cast<const orvek::ostrel::KeyPressEvent*>(ss->current_event()) : nullptr;
    if (key && !key->was_down() && answers(key->step())) close();
}

void DamagedFilesScreen::on_accept() { key_answer(); }

void DamagedFilesScreen::on_cancel() { key_answer(); }

// The click ends with the release; its press decides.
void DamagedFilesScreen::on_ok() {
    const orvek::ostrel::BasicButton* ok = button("/ok");
    if (ok && answers(ok->press_step())) close();
}

ConfirmCloseGameScreen* SessionControllerBase::confirm_close_game_screen() {
    return make<ConfirmCloseGameScreen>(confirm_close_game_slot);
}
ConfirmRemovePlayerScreen* SessionControllerBase::confirm_remove_player_screen(const std::string& name) {
    return make<ConfirmRemovePlayerScreen>(confirm_remove_player_slot, name);
}
ConfirmRemoveResultsScreen* SessionControllerBase::confirm_remove_results_screen() {
    return make<ConfirmRemoveResultsScreen>(confirm_remove_results_slot);
}
DamagedFilesScreen* SessionControllerBase::damaged_files_screen(const std::string& lines, bool introduced,
                                                                bool damaged) {
    return make<DamagedFilesScreen>(damaged_files_slot, lines, introduced, damaged);
}
ContinueSavedGameScreen* SessionControllerBase::continue_saved_game_screen() {
    return make<ContinueSavedGameScreen>(continue_saved_game_slot);
}
GameBreakScreen* SessionControllerBase::game_break_screen() { return make<GameBreakScreen>(game_break_slot); }
GamePauseScreen* SessionControllerBase::game_pause_screen() { return make<GamePauseScreen>(game_pause_slot); }
LoseLifeScreen* SessionControllerBase::lose_life_screen() { return make<LoseLifeScreen>(lose_life_slot); }
MissionFailedScreen* SessionControllerBase::mission_failed_screen() {
    return make<MissionFailedScreen>(mission_failed_slot);
}
SaveFailedScreen* SessionControllerBase::save_failed_screen() { return make<SaveFailedScreen>(save_failed_slot); }

}  // namespace orvek::trelm::gui
