/*
 * Runs the campaign map. A button for each level and each sub-level is built from the session's
 * level list, and the buttons are opened, lit and selected from the logged-in campaign player's
 * position, game mode and highest level. refresh picks one of three layouts: every button open in
 * the other game modes, open up to the highest level for a new game, or open up to the saved
 * position when resuming. Clicks move the selection, and a second click on the selected sub-level
 * starts the game. The start, statistics and back actions go through decide, so only one of them
 * takes effect per showing of the screen.
 */
#include "gui/screens/CampaignScreen.h"

#include <algorithm>

#include "core/CampaignPlayer.h"
#include "core/LevelDescriptor.h"
#include "core/Levels.h"
#include "core/Profile.h"
#include "core/Session.h"
#include "core/SubLevelDescriptor.h"
#include "framework/graphics/context/Graphics.h"
#include "gui/screens/GameScreen.h"
#include "gui/screens/HelpScreen.h"
#include "gui/screens/StatsScreen.h"
#include "gui/session/ScreenSystem.h"
#include "gui/session/SessionController.h"
#include "orvek/Log.h"
#include "orvek/config/ConfigValue.h"
#include "ostrel/gui/Skin.h"
#include "ostrel/gui/Statics.h"

namespace orvek::trelm::gui {

namespace {

using orvek::ostrel::ConfigValueReadOnly;
using orvek::ostrel::Skin;
using orvek::trelm::core::CampaignPlayer;
using orvek::trelm::core::LevelPosition;

const std::string kSection = "menu/campaign";

// Warnings are written here when the player's saved position has to be clamped to the map.
orvek::LogChannel map_warnings("Trelm.Campaign", orvek::log_warning_flag);

ConfigValueReadOnly<bool> open_all_levels("debug/@open_all_levels", false);
ConfigValueReadOnly<bool> draw_control_rect("debug/@draw_control_rect", false);
ConfigValueReadOnly<bool> draw_level_dynamic_shine("campaign_screen/@draw_level_dynamic_shine", false);

Vant::SharedImageRef image_of(const std::string& id) {
    const Skin* skin = Skin::instance();
    // Each skin helper has a fallback for when no skin exists: an empty image, point (0, 0), 0.0,
    // or the key itself as the text.
    return skin ? skin->get_image_if_any(id) : Vant::SharedImageRef();
}

orvek::ostrel::Point position_of(const std::string& node) {
    const Skin* skin = Skin::instance();
    if (!skin) return {0, 0};
    const auto [x, y] = skin->get_position(node);
    return {x, y};
}

float float_of(const std::string& node, const char* name) {
    const Skin* skin = Skin::instance();
    return skin ? skin->get_float(node, name) : 0.0f;
}

std::string text_of(const std::string& key) {
    const Skin* skin = Skin::instance();
    return skin ? skin->get_text(key) : key;
}

// The session's record of a sub-level, looked up without inserting one:
// showing the map adds nothing to the statistics file.
const orvek::trelm::core::StatisticsRecord& session_record(orvek::trelm::core::Session& session,
                                                           const std::string& id) {
    // An id with no record gets this shared, default-built record, so callers can always read it.
    static const orvek::trelm::core::StatisticsRecord none;
    const orvek::trelm::core::StatisticsRecord* found = session.find_sub_level_statistics(id);
    return found ? *found : none;
}

// A looping, additive strip at a skin position.
void set_up_animation(orvek::ostrel::AnimationSpot& spot, const std::string& image_id, float seconds,
                      orvek::ostrel::Point at) {
    spot.set_image(image_of(image_id));
    spot.set_duration(seconds);
    spot.set_looped(true);
    spot.set_additive(true);
    spot.set_position(at);
}

}  // namespace

// ---------------------------------------------------------------- MapButton

MapButton::MapButton(orvek::ostrel::Control& parent, const std::string& skin_path, std::uint32_t game_mode)
    : BasicButton(parent, skin_path), game_mode_(game_mode) {
    // All of the button's pictures are drawn at the position of its skin "image" node.
    const std::string image = skin_path + "/image";
    position_ = position_of(image);
    shine_static_ = image_of(skin_path + "/shine_static");
    // The dynamic shine's play time is an attribute of the image node, not of the shine node.
    set_up_animation(dynamic_shine_, skin_path + "/shine_dynamic", float_of(image, "shine_dynamic_play_time"),
                     position_);
}

void MapButton::redraw() {
    mark_dirty();
    // The parent is marked too, because the screen draws the buttons as part of its own drawing.
    if (orvek::ostrel::Control* p = parent()) p->mark_dirty();
}

void MapButton::select() {
    if (selected_) return;
    selected_ = true;
    // Selecting restarts the shine from its first frame. Selecting again changes nothing, because
    // of the early return.
    dynamic_shine_.set_time(0);
    dynamic_shine_.play();
    redraw();
}

void MapButton::deselect() {
    if (!selected_) return;
    selected_ = false;
    dynamic_shine_.stop();
    redraw();
}

void MapButton::update(float seconds) {
    // A redraw is requested only when the animation reports a change.
    if (dynamic_shine_.update(seconds)) redraw();
}

void MapButton::draw_debug_outline(Vant::Graphics& g) {
    if (!draw_control_rect.get()) return;
    const orvek::ostrel::Point p = position();
    const orvek::ostrel::Size s = size();
    g.SetColor(Vant::Color(255, 255, 255));
    // The outline uses the button's position and size, because it is drawn in the screen's
    // coordinates.
    g.DrawRect(p.x, p.y, s.width, s.height);
}

// ---------------------------------------------------------------- LevelButton

LevelButton::LevelButton(orvek::ostrel::Control& parent, const std::string& skin_path, std::uint32_t game_mode)
    : MapButton(parent, skin_path, game_mode), light_(image_of(skin_path + "/light_on")) {}

void LevelButton::set_open(bool open) {
    if (open_ == open) return;
    open_ = open;
    redraw();
}

void LevelButton::set_passive(bool passive) {
    if (passive_ == passive) return;
    passive_ = passive;
    redraw();
}

void LevelButton::on_selected() {
    if (hooks_run()) MapButton::on_selected();
}

void LevelButton::on_deselected() {
    if (hooks_run()) MapButton::on_deselected();
}

void LevelButton::on_activated() {
    // An activation on the selected button skips the base handler, but the button is still
    // redrawn.
    if (hooks_run() && !selected_) MapButton::on_activated();
    redraw();
}

void LevelButton::on_deactivated() {
    if (hooks_run()) MapButton::on_deactivated();
    redraw();
}

void LevelButton::draw(Vant::Graphics& g) {
    draw_debug_outline(g);
    // Outside the campaign, the light is always drawn and nothing else is.
    if (!campaign()) {
        if (Vant::Image* light = light_.GetImage()) g.DrawImage(light, position_.x, position_.y);
        return;
    }
    // Within the campaign, an open level is lit when it is active, selected or passive.
    if (open_ && (is_active() || selected_ || passive_))
        if (Vant::Image* light = light_.GetImage()) g.DrawImage(light, position_.x, position_.y);
    if (!open_) return;
    const bool dynamic = draw_level_dynamic_shine.get();
    // The selected level shows the animated shine or the still one, depending on the config flag.
    if (selected_) {
        if (dynamic) dynamic_shine_.draw(g);
        else if (Vant::Image* shine = shine_static_.GetImage()) g.DrawImage(shine, position_.x, position_.y);
        return;
    }
    // Passive levels that are not selected show no shine.
    if (passive_) return;
    if (!dynamic) {
        if (Vant::Image* strip = dynamic_shine_.image().GetImage()) {
            const int mode = g.GetDrawMode();
            g.SetDrawMode(Vant::DrawModeAdditive);
            g.DrawImage(strip, position_.x, position_.y, strip->GetCelRect(0));
            g.SetDrawMode(mode);
        }
    } else if (Vant::Image* shine = shine_static_.GetImage()) {
        g.DrawImage(shine, position_.x, position_.y);
    }
}

// ---------------------------------------------------------------- SubLevelButton

SubLevelButton::SubLevelButton(orvek::ostrel::Control& parent, const std::string& skin_path,
                               std::uint32_t game_mode)
    : MapButton(parent, skin_path, game_mode),
      normal_(image_of(skin_path + "/image")),
      record_image_(image_of(skin_path + "/image_record")) {
    const std::string animation = skin_path + "/animation";
    // The hover strip loops additively at the position and play time of its own "animation" node.
    set_up_animation(hover_, animation, float_of(animation, "play_time"), position_of(animation));
}

void SubLevelButton::set_open(bool open) {
    if (open_ == open) return;
    open_ = open;
    // Closing a button stops both animations, so a closed button shows no motion.
    if (!open) {
        hover_.stop();
        dynamic_shine_.stop();
    }
    redraw();
}

void SubLevelButton::set_record(bool record) {
    if (record_ == record) return;
    record_ = record;
    redraw();
}

void SubLevelButton::on_selected() {
    if (!campaign()) MapButton::on_selected();
}

void SubLevelButton::on_deselected() {
    if (!campaign()) MapButton::on_deselected();
}

void SubLevelButton::on_activated() {
    // Closed sub-levels do not react to the pointer.
    if (!open_) return;
    if (!campaign()) MapButton::on_activated();
    hover_.set_looped(true);
    // An animation that is still playing carries on, so moving quickly out of the button and back
    // in does not restart it.
    if (!hover_.is_playing()) {
        hover_.set_time(0);
        hover_.play();
    }
    redraw();
}

void SubLevelButton::on_deactivated() {
    if (open_ && !campaign()) MapButton::on_deactivated();
    // The hover animation ends at the close of its current run.
    hover_.set_looped(false);
}

void SubLevelButton::update(float seconds) {
    // Both animations are advanced before the test. Combining them in one || would skip the
    // hover's update whenever the shine had changed.
    const bool shine = dynamic_shine_.update(seconds);
    const bool hover = hover_.update(seconds);
    if (shine || hover) redraw();
}

void SubLevelButton::draw(Vant::Graphics& g) {
    draw_debug_outline(g);
    // A sub-level whose record the player holds uses the record image.
    Vant::Image* image = (record_ ? record_image_ : normal_).GetImage();
    // Outside the campaign, the image is always drawn, with the still shine when the button is not
    // selected. Inside it, only open sub-levels show their image.
    if (!campaign()) {
        if (image) g.DrawImage(image, position_.x, position_.y);
        if (!selected_)
            if (Vant::Image* shine = shine_static_.GetImage()) g.DrawImage(shine, position_.x, position_.y);
    } else if (open_ && image) {
        g.DrawImage(image, position_.x, position_.y);
    }
    if (selected_) dynamic_shine_.draw(g);
    // The hover is drawn last, so it lies on top of the image and the shine.
    hover_.draw(g);
}

// ---------------------------------------------------------------- CampaignScreen

CampaignScreen::CampaignScreen(ScreenSystem& system, bool start_at_once, bool resume)
    : BasicScreen(system, kSection), start_at_once_(start_at_once), resume_(resume) {
    start_ = std::make_unique<orvek::ostrel::ImageTextPushButton>(control(), kSection + "/start");
    start_->set_action([this] { on_start(); });
    back_ = std::make_unique<orvek::ostrel::ImageTextPushButton>(control(), kSection + "/back");
    back_->set_action([this] { on_cancel(); });
    stats_ = std::make_unique<orvek::ostrel::ImageTextPushButton>(control(), kSection + "/stats");
    stats_->set_action([this] { on_stats(); });
    // Captions of another language may need wider buttons.
    ButtonRow row;
    for (orvek::ostrel::ImageTextPushButton* b : {start_.get(), back_.get(), stats_.get()}) row.add(*b);
    row.place(size().width, size().width, 0, skin_padding(kSection));
    // The map buttons are built after the push buttons. The destructor releases them in the
    // opposite order.
    build_buttons();
}

CampaignScreen::~CampaignScreen() {
    // Releases the buttons in the reverse of the order the constructor made them.
    subs_.clear();
    levels_.clear();
    stats_.reset();
    back_.reset();
    start_.reset();
}

CampaignPlayer* CampaignScreen::player() const {
    SessionControllerBase* c = controller();
    if (!c) return nullptr;
    const auto profile = c->session().profile();
    return profile ? profile->property<CampaignPlayer>().get() : nullptr;
}

std::string CampaignScreen::profile_name() const {
    SessionControllerBase* c = controller();
    // Without a controller or profile the name is empty. holds_record then compares record holders
    // with an empty name.
    const auto profile = c ? c->session().profile() : nullptr;
    return profile ? profile->name() : std::string();
}

std::uint32_t CampaignScreen::game_mode() const {
    const CampaignPlayer* p = player();
    // Without a player, the screen behaves as game mode 0.
    return p ? p->game_mode() : 0;
}

void CampaignScreen::build_buttons() {
    SessionControllerBase* c = controller();
    if (!c) return;
    orvek::trelm::core::Levels& levels = c->session().levels();
    const std::uint32_t mode = game_mode();
    // The two vectors always have one entry per level, and subs_[i] has one per sub-level of level
    // i. Other methods index them on that basis.
    levels_.resize(levels.size());
    subs_.resize(levels.size());
    for (unsigned i = 0; i < levels.size(); ++i) {
        const std::string index = std::to_string(i);
        levels_[i] = std::make_shared<LevelButton>(control(), kSection + "/level-button/stage" + index, mode);
        // Each action captures its indices by value, so every button reports its own level.
        levels_[i]->set_action([this, i] { on_level_button(i); });
        const unsigned count = levels.get(i).size();
        subs_[i].resize(count);
        for (unsigned j = 0; j < count; ++j) {
            subs_[i][j] = std::make_shared<SubLevelButton>(
                control(), kSection + "/sublevel-button/stage" + index + "-" + std::to_string(j), mode);
            subs_[i][j]->set_action([this, i, j] { on_sub_level_button(i, j); });
        }
    }
}

LevelPosition CampaignScreen::clamped_position() const {
    const CampaignPlayer* p = player();
    // Game mode 0 reads the player's position slot 0, and every other mode reads slot 1.
    const LevelPosition pos = p ? p->position_of(p->game_mode() == 0 ? 0 : 1) : LevelPosition();
    if (levels_.empty()) return LevelPosition();
    unsigned level = pos.level(), sub = pos.sub_level();
    // For example, with 5 levels, a position at level 7, sub 2 becomes level 4 at its last
    // sub-level. Level 2, sub 5, on a level with 3 sub-levels becomes level 2, sub 2.
    if (level >= levels_.size()) {
        level = static_cast<unsigned>(levels_.size() - 1);
        sub = static_cast<unsigned>(subs_[level].empty() ? 0 : subs_[level].size() - 1);
    } else if (!subs_[level].empty() && sub >= subs_[level].size()) {
        sub = static_cast<unsigned>(subs_[level].size() - 1);
    }
    if (level != pos.level() || sub != pos.sub_level())
        map_warnings << "Campaign map: the position " << pos.to_string() << " lies outside the "
                              << levels_.size() << " levels; " << LevelPosition(level, sub).to_string()
                              << " is shown" << std::endl;
    return LevelPosition(level, sub);
}

unsigned CampaignScreen::clamped_highest_level() const {
    const CampaignPlayer* p = player();
    const unsigned highest = p ? p->highest_level() : 0;
    if (levels_.empty()) return 0;
    // For example, a highest level of 9 on a map of 5 levels gives 4.
    return std::min(highest, static_cast<unsigned>(levels_.size() - 1));
}

bool CampaignScreen::decide() {
    // Only the first action after each showing gets through. Later clicks do nothing until
    // on_shown clears the flag.
    if (decided_) return false;
    decided_ = true;
    return true;
}

void CampaignScreen::on_shown() {
    BasicScreen::on_shown();
    decided_ = false;
    if (start_at_once_) {
        // The flag is cleared, so only the first showing skips the map. The map is not refreshed
        // then, because the game screen covers it at once.
        start_at_once_ = false;
        ScreenSystem* ss = screen_system();
        SessionControllerBase* c = controller();
        if (ss && c && decide()) ss->push_screen(c->game_screen());
        return;
    }
    refresh();
}

void CampaignScreen::refresh() {
    SessionControllerBase* c = controller();
    CampaignPlayer* p = player();
    if (!c || !p) return;
    // The debug flag skips a resumed game and does nothing on an empty map.
    if (open_all_levels.get() && !resume_ && !levels_.empty()) {
        // Only the position moves: fake play times would stay in the saved
        // statistics for good.
        p->set_position(LevelPosition(static_cast<unsigned>(levels_.size() - 1), 0));
    }
    const LevelPosition pos = clamped_position();
    if (p->game_mode() != 0) {
        open_all(pos);
        return;
    }
    if (!resume_) {
        open_to_level(clamped_highest_level());
        return;
    }
    const unsigned pl = pos.level(), ps = pos.sub_level();
    for (unsigned i = 0; i < levels_.size(); ++i) {
        // When resuming, levels are passive and open up to the saved level. Sub-levels are open up
        // to and including the saved one, and count as completed only before it. For example, at
        // (1, 2), level 1 has sub-levels 0 to 2 open and 0 to 1 completed, and level 2 is closed.
        levels_[i]->set_passive(true);
        levels_[i]->set_open(i <= pl);
        for (unsigned j = 0; j < subs_[i].size(); ++j) {
            subs_[i][j]->set_open(i < pl || (i == pl && j <= ps));
            subs_[i][j]->set_record(holds_record(i, j));
            // This follows set_open, because the tooltip reads the button's open state.
            set_sub_level_tooltip(i, j, i < pl || (i == pl && j < ps));
        }
    }
    selection_ = pos;
    update_highlight();
}

void CampaignScreen::open_to_level(unsigned k) {
    // The selection moves to the first sub-level of level k, which may lie below the highest
    // level.
    selection_ = LevelPosition(k, 0);
    const unsigned highest = clamped_highest_level();
    for (unsigned i = 0; i < levels_.size(); ++i) {
        levels_[i]->set_passive(false);
        // Levels open up to the highest one reached, but sub-levels open only in the levels before
        // k and as the first of k. For example, with highest 3 and k = 1, levels 0 to 3 are lit,
        // level 0's sub-levels are all open, and only sub-level 0 of level 1 is open.
        levels_[i]->set_open(i <= highest);
        for (unsigned j = 0; j < subs_[i].size(); ++j) {
            subs_[i][j]->set_open(i < k || (i == k && j == 0));
            subs_[i][j]->set_record(holds_record(i, j));
            set_sub_level_tooltip(i, j, i < k);
        }
    }
    update_highlight();
}

void CampaignScreen::open_all(const LevelPosition& position) {
    selection_ = position;
    for (unsigned i = 0; i < levels_.size(); ++i) {
        levels_[i]->set_passive(true);
        levels_[i]->set_open(true);
        for (unsigned j = 0; j < subs_[i].size(); ++j) {
            subs_[i][j]->set_open(true);
            subs_[i][j]->set_record(holds_record(i, j));
            set_sub_level_tooltip(i, j, true);
        }
    }
    update_highlight();
}

void CampaignScreen::update_highlight() {
    const unsigned sl = selection_.level(), ss = selection_.sub_level();
    for (unsigned i = 0; i < levels_.size(); ++i) {
        // Exactly one level and at most one sub-level end up selected. select and deselect do
        // nothing when the state is unchanged, so only the changed buttons are redrawn.
        if (i == sl) levels_[i]->select();
        else levels_[i]->deselect();
        for (unsigned j = 0; j < subs_[i].size(); ++j) {
            if (i == sl && j == ss) subs_[i][j]->select();
            else subs_[i][j]->deselect();
        }
    }
}

bool CampaignScreen::holds_record(unsigned level, unsigned sub_level) {
    SessionControllerBase* c = controller();
    if (!c) return false;
    // Records are looked up by the sub-level's id from the session's level list, not by its
    // position on the map.
    const std::string& id = c->session().level(level).get(sub_level).id();
    const orvek::trelm::core::StatisticsRecord& record = session_record(c->session(), id);
    // Byte for byte: a name that differs only in case is another player.
    return record.is_set() && record.score().holder == profile_name();
}

void CampaignScreen::set_sub_level_tooltip(unsigned level, unsigned sub_level, bool completed) {
    SubLevelButton& button = *subs_[level][sub_level];
    SessionControllerBase* c = controller();
    CampaignPlayer* p = player();
    const std::string tooltip_path = kSection + "/sublevel-button/tooltip";
    // Closed buttons, and screens without a player, show no tooltip.
    if (!c || !p || !button.is_open()) {
        button.set_tooltip(nullptr);
        return;
    }
    if (!completed) {
        // Not played yet: the tooltip's own word and the stage it names.
        auto tooltip = std::make_shared<orvek::ostrel::TextTooltip>(tooltip_path);
        tooltip->set_text(text_of(tooltip_path + "/text") + " " +
                          LevelPosition(level + 1, sub_level + 1).to_string());
        button.set_tooltip(tooltip);
        return;
    }
    const std::string& id = c->session().level(level).get(sub_level).id();
    // Looked up without inserting: showing the map adds nothing to the profile.
    const auto& own = p->all_sub_level_statistics();
    const auto found = own.find(id);
    // A sub-level the player has no statistics for shows a score of 0.
    const std::uint32_t own_score = found == own.end() ? 0 : found->second.score().value;
    const orvek::trelm::core::StatisticsRecord& best = session_record(c->session(), id);
    // The result is two lines: the player's own score, then the best score and its holder.
    const std::string text = text_of(kSection + "/your") + " " + std::to_string(own_score) + "\n" +
                             text_of(kSection + "/best") + " " + std::to_string(best.score().value) + " (" +
                             best.score().holder + ")";
    auto tooltip = std::make_shared<orvek::ostrel::TextTooltip>(tooltip_path);
    tooltip->set_text(text);
    button.set_tooltip(tooltip);
}

void CampaignScreen::on_level_button(unsigned level) {
    // Level buttons only react in a new game of mode 0, and only for levels up to the highest one
    // reached.
    if (resume_ || game_mode() != 0 || level >= levels_.size() || level > clamped_highest_level()) return;
    if (!player()) return;
    open_to_level(level);
}

void CampaignScreen::on_sub_level_button(unsigned level, unsigned sub_level) {
    if (level >= subs_.size() || sub_level >= subs_[level].size() || !player()) return;
    // A second click on the selected sub-level starts the game. The code below still runs after
    // on_start.
    if (selection_ == LevelPosition(level, sub_level)) on_start();
    // In game mode 0, clicking a sub-level of an earlier level reopens that level. Clicks on the
    // same or a later level change nothing.
    if (game_mode() != 0) open_all(LevelPosition(level, sub_level));
    else if (selection_.level() > level) on_level_button(level);
}

void CampaignScreen::on_start() {
    ScreenSystem* ss = screen_system();
    SessionControllerBase* c = controller();
    CampaignPlayer* p = player();
    if (!ss || !c || !p || levels_.empty() || !decide()) return;
    // The autosave is removed before the start, and the player's position becomes the selection.
    c->session().remove_autosave();
    p->set_position(selection_);
    if (!resume_) {
        // A new game clears the carried state and the medal statistics. The medal flags are kept
        // only for a start at the very first sub-level.
        p->set_has_carried_state(false);
        p->medals_stats().reset();
        if (!(selection_ == LevelPosition(0, 0))) p->medals_stats().clear_flags();
    }
    // From here on the screen counts as resumed, so the next refresh opens the map up to the new
    // position.
    resume_ = true;
    if (!p->show_help()) {
        ss->push_screen(c->game_screen());
        return;
    }
    HelpScreen* help = c->help_screen();
    // The callback captures the two pointers, not the screen. It replaces the help screen with the
    // game screen.
    help->set_callback([ss, c] {
        ss->pop_screen();
        ss->push_screen(c->game_screen());
    });
    ss->push_modal_screen(help);
}

void CampaignScreen::on_stats() {
    ScreenSystem* ss = screen_system();
    SessionControllerBase* c = controller();
    CampaignPlayer* p = player();
    if (!ss || !c || !p || !decide()) return;
    StatsScreen* stats = c->stats_screen();
    // The stats screen's callback only closes it, whatever value it reports.
    stats->set_callback([ss](int) { ss->pop_screen(); });
    stats->set_header(true, LevelPosition());
    stats->fill_table(true, p->best_statistics(), c->session().best_statistics());
    ss->push_modal_screen(stats);
}

void CampaignScreen::on_cancel() {
    ScreenSystem* ss = screen_system();
    if (!ss || !decide()) return;
    ss->pop_screen();
}

void CampaignScreen::update() {
    ScreenSystem* ss = screen_system();
    // The interval is in milliseconds. Without a screen system the fallback of 33 ms gives dt =
    // 0.033 s.
    const float dt = static_cast<float>(ss ? ss->update_interval() : 33) * 0.001f;
    for (const auto& b : levels_) b->update(dt);
    for (const auto& level : subs_)
        for (const auto& b : level) b->update(dt);
}

void CampaignScreen::draw(Vant::Graphics* g) {
    if (!g) return;
    // Level buttons are drawn first, so sub-level buttons appear over them.
    for (const auto& b : levels_) b->draw(*g);
    for (const auto& level : subs_)
        for (const auto& b : level) b->draw(*g);
}

CampaignScreen* SessionControllerBase::campaign_screen(bool start_at_once, bool resume) {
    return make<CampaignScreen>(campaign_slot, start_at_once, resume);
}

}  // namespace orvek::trelm::gui
