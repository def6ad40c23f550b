/*
 * Builds the best-results and credits screens and the controller's getters for them. On each
 * showing, the results screen asks the session to add its default entries and reads up to max_rows
 * of the table. It turns each entry into a name spot and a score spot, placed from the skin, and
 * draw only paints those spots. Both screens keep a decided_ flag that on_shown clears, and every
 * leaving path checks it, so one showing pops at most once. Clearing pushes the controller's
 * confirmation screen, whose callback empties the session's table.
 */
#include "gui/screens/ResultsScreens.h"

#include <string>

#include "core/LevelResult.h"
#include "core/Session.h"
#include "gui/session/Dialogs.h"
#include "gui/session/ScreenSystem.h"
#include "gui/session/SessionController.h"
#include "ostrel/gui/Buttons.h"
#include "ostrel/gui/Skin.h"
#include "ostrel/gui/Spots.h"

namespace orvek::trelm::gui {

namespace {

using orvek::ostrel::Skin;

// Root skin node of the results screen; the button and column nodes are paths below it.
const std::string kBest = "menu/best-results";

enum class Align { left, right };

// A right-aligned spot ends at its skin x, so numbers of any length line
// up by their last digit.
std::shared_ptr<orvek::ostrel::StringSpot> row_spot(const Skin& skin, const std::string& node,
                                                    const std::string& text, int row, Align align) {
    auto spot = std::make_shared<orvek::ostrel::StringSpot>();
    set_text_look(*spot, skin, node);
    set_sized_text(*spot, text);
    const auto [x, y] = skin.get_position(node);
    const auto [dx, dy] = skin.get_offset(node);
    // Example: with skin x 300 and a score 40 wide, left is 260, so the last digit ends at 300,
    // while a name simply starts at 300.
    const int left = align == Align::right ? x - spot->size().width : x;
    // Each row moves by the node's offset: row 2 with offset (0, 24) sits 48 below the skin y.
    spot->set_position({left + row * dx, y + row * dy});
    return spot;
}

std::string score_text(const orvek::trelm::core::ResultEntry& entry) {
    // An entry whose result is not a ScoreLevelResult, or that holds no result, shows 0.
    const auto* score = dynamic_cast<const orvek::trelm::core::ScoreLevelResult*>(entry.result().get());
    return std::to_string(score ? score->score() : 0);
}

}  // namespace

BestResultsScreen::BestResultsScreen(ScreenSystem& system) : BasicScreen(system, kBest) {
    cancel_ = std::make_unique<orvek::ostrel::ImageTextPushButton>(control(), kBest + "/cancel");
    cancel_->set_action([this] { on_cancel(); });
    clear_ = std::make_unique<orvek::ostrel::ImageTextPushButton>(control(), kBest + "/clear");
    clear_->set_action([this] { on_clear(); });
}

BestResultsScreen::~BestResultsScreen() {
    spots_.clear();
    clear_.reset();
    cancel_.reset();
}

// Returns true only for the first call per showing, so whichever of cancel and clear comes first
// acts, and the other does nothing until on_shown clears the flag.
bool BestResultsScreen::decide() {
    if (decided_) return false;
    decided_ = true;
    return true;
}

void BestResultsScreen::on_shown() {
    BasicScreen::on_shown();
    decided_ = false;
    spots_.clear();
    SessionControllerBase* c = controller();
    if (!c) return;
    orvek::trelm::core::Session& session = c->session();
    // The defaults stand in the table whenever it is shown, not only when
    // it was empty: a table read past damage, or kept from a build that put
    // them in only here, may hold results without them.
    session.fill_default_best_results();
    const auto entries = session.best_results(max_rows);
    const Skin* skin = Skin::instance();
    // Clear is enabled only when there is something to remove; without a skin the button state is
    // still set, but no rows are built.
    clear_->set_enabled(!entries.empty());
    if (entries.empty() || !skin) return;
    // The stage column is described by the look but not drawn.
    int row = 0;
    for (const auto& entry : entries) {
        spots_.push_back(row_spot(*skin, kBest + "/name", entry.name(), row, Align::left));
        spots_.push_back(row_spot(*skin, kBest + "/score", score_text(entry), row, Align::right));
        ++row;
    }
}

void BestResultsScreen::on_cancel() {
    ScreenSystem* ss = screen_system();
    // The screen system is checked before decide(), so a missing system does not use up the one
    // decision.
    if (!ss || !decide()) return;
    ss->pop_screen();
}

void BestResultsScreen::draw(Vant::Graphics* g) {
    if (!g) return;
    for (const auto& spot : spots_) spot->draw(*g);
}

void BestResultsScreen::on_clear() {
    ScreenSystem* ss = screen_system();
    SessionControllerBase* c = controller();
    // After this, cancel and clear do nothing until on_shown runs again; the rows are not rebuilt
    // here, so a cleared table appears only on the next showing.
    if (!ss || !c || !decide()) return;
    ConfirmRemoveResultsScreen* confirm = c->confirm_remove_results_screen();
    // The callback captures the controller, not this screen, and empties the session's table, not
    // this screen's spots.
    confirm->set_callback([c] { c->session().clear_results(); });
    ss->push_modal_screen(confirm);
}

CreditsScreen::CreditsScreen(ScreenSystem& system) : BasicScreen(system, "menu/credits") {
    ok_ = std::make_unique<orvek::ostrel::ImageTextPushButton>(control(), "menu/credits/ok");
    ok_->set_action([this] { on_cancel(); });
}

CreditsScreen::~CreditsScreen() { ok_.reset(); }

void CreditsScreen::on_shown() {
    BasicScreen::on_shown();
    decided_ = false;
}

void CreditsScreen::on_cancel() {
    ScreenSystem* ss = screen_system();
    // Same once-per-showing guard as the results screen; the OK button also ends up here.
    if (!ss || decided_) return;
    decided_ = true;
    ss->pop_screen();
}

// Each getter returns the screen of its controller slot through make.
BestResultsScreen* SessionControllerBase::best_results_screen() {
    return make<BestResultsScreen>(best_results_slot);
}
CreditsScreen* SessionControllerBase::credits_screen() { return make<CreditsScreen>(credits_slot); }

}  // namespace orvek::trelm::gui
