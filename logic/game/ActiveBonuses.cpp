/*
 * Keeps a player's bonus state: timed effects, bonuses falling down the screen, bonus words, combo
 * counters, the weighted table that picks a new bonus's kind, and the level-complete walk. Each
 * step, update first advances the level-complete walk, then ticks the effects, then moves, catches
 * or drops the falling bonuses, then may clear the chain counter. The walk only runs after
 * start_level_complete_effect; until then each step records how far the chains reach. save and
 * load write and read the fields in one fixed order, and load changes nothing unless the whole
 * record was read. The table of falling-bonus kinds at the end is checked at compile time to run
 * in kind order, which is how bonus_fall_kind finds a row.
 */
#include "logic/game/ActiveBonuses.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "logic/game/Ball.h"
#include "logic/game/BonusFall.h"
#include "logic/game/BonusWord.h"
#include "logic/game/FindBalls.h"
#include "logic/basis/FlyingBall.h"
#include "logic/game/Game.h"
#include "logic/basis/GameAction.h"
#include "logic/basis/LegacyRand.h"
#include "logic/game/Platform.h"
#include "logic/game/Sequence.h"
#include "logic/basis/SkinLookup.h"
#include "orvek/config/ConfigValue.h"
#include "orvek/io/SharedRefs.h"
#include "orvek/io/Stream.h"

namespace orvek::trelm::logic {

namespace {

// The walk's speed is path over time: with these defaults 20 / 0.2 gives 100 units a second.
ostrel::ConfigValueReadOnly<float> time_after_last_explosion("level_complete_effect/@time_after_last_explosion",
                                                             1.5f);
ostrel::ConfigValueReadOnly<float> explosions_interval_time("level_complete_effect/@explosions_interval_time",
                                                            0.2f);
ostrel::ConfigValueReadOnly<float> explosions_interval_path("level_complete_effect/@explosions_interval_path",
                                                            20.0f);
ostrel::ConfigValueReadOnly<float> points_for_path("level_complete_effect/@points_for_path", 2.0f);
ostrel::ConfigValueReadOnly<float> bonusfall_radius("bonuses/@bonusfall_radius", 15.0f);
ostrel::ConfigValueReadOnly<int> jewels_quantity("bonuses/@jewels_quantity", 3);

// The mark is returned as a copy; a mark the geometry lacks keeps the default index -1.
WayPosition mark_of(const Way& w, int mark) { return w.geometry().marks[mark]; }

// A record of a damaged save may name a point the way does not have.
WayPosition within(const Way& w, WayPosition p) {
    // The index is pulled into [-1, count-1] and the point is left as it is. On a 5-point way,
    // index 7 becomes 4; on a way with no points the range is [-1, -1].
    p.index = std::clamp(p.index, -1, std::max(w.point_count() - 1, -1));
    return p;
}

// Loads a counted list of shared objects and hands on each one that arrived.
template <class T, class Take>
void load_shared_list(io::IStream& in, Take take) {
    // Reading stops once the stream fails, and null objects are skipped, so positions in the list
    // are not kept.
    const std::uint32_t n = io::read_count(in);
    for (std::uint32_t i = 0; i < n && in.good(); ++i) {
        std::shared_ptr<T> p;
        io::load_shared(in, p);
        if (p) take(std::move(p));
    }
}

void save_records(io::OStream& out, const std::vector<WayPosition>& records) {
    io::write_count(out, records.size());
    for (const WayPosition& r : records) {
        if (!out.good()) break;
        // The index is written unsigned, so -1 is stored as all ones and becomes -1 again when
        // load_records casts it back.
        out << std::uint32_t(r.index);
        out.write_point(r.point);
    }
}

// A record is kept only if the stream is still good after both of its fields, so a cut-off last
// record is dropped.
void load_records(io::IStream& in, std::vector<WayPosition>& records) {
    records.clear();
    const std::uint32_t n = io::read_count(in);
    for (std::uint32_t i = 0; i < n && in.good(); ++i) {
        std::uint32_t index = 0;
        WayPosition r;
        in >> index;
        in.read_point(r.point);
        r.index = std::int32_t(index);
        if (in.good()) records.push_back(r);
    }
}

}  // namespace

// The product is clamped so the cast fits int32. Then one is added and the result is rounded down
// to a multiple of 50, toward zero. For example, 300 units at 2 per unit gives 600, (601/50)*50 =
// 600; 649 gives 650; 648 gives 600; and -30 gives 0.
std::int32_t level_complete_points(float distance, float per_unit) {
    const float product = distance * per_unit;
    // A missing finish mark lies at infinity: the walk then earns nothing.
    if (!std::isfinite(product)) return 0;
    const float clamped = std::clamp(product, -2.0e9f, 2.0e9f);
    return (std::int32_t(clamped) + 1) / 50 * 50;
}

// ---------------------------------------------------------------- life cycle

ActiveBonuses::ActiveBonuses(Game* game) : game_(game), effects_(effect_slot_count) {
    // Each slot starts empty, and there is a single bonus word, whose text comes from the skin.
    words_.push_back(std::make_shared<BonusWordLife>(game, skin_text("menu/bonus_word")));
}

ActiveBonuses::~ActiveBonuses() = default;

// The words, the kind table and the step's creation count are left as they are.
void ActiveBonuses::reset() {
    combo_ = ComboCounters();
    effects_.assign(effect_slot_count, nullptr);
    front_.clear();
    walk_.clear();
    finished_.clear();
    next_explosion_ = never;
    finish_time_ = never;
    // The list is moved out and then cleared, because a moved-from list need not be empty. The
    // game is then told about each bonus while falling_ is already empty.
    const FallingList falling = std::move(falling_);
    falling_.clear();
    if (game_)
        for (const auto& b : falling) game_->remove_object(b);
}

// Null when there is no game.
Platform* ActiveBonuses::platform() const { return game_ ? game_->platform() : nullptr; }

// ---------------------------------------------------------------- effects

void ActiveBonuses::add(std::shared_ptr<BonusBase> e) {
    // Null effects and kinds outside the slots are ignored. If the kind's slot is already taken,
    // the existing effect is prolonged and e is discarded.
    if (!e || e->kind() < 0 || e->kind() >= effect_slot_count) return;
    auto& slot = effects_[std::size_t(e->kind())];
    if (!slot)
        slot = std::move(e);
    else
        slot->prolong();
}

void ActiveBonuses::cancel_go_back_and_stop() {
    effects_[effect_go_back].reset();
    effects_[effect_stop].reset();
}

void ActiveBonuses::drop_effects() { effects_.assign(effect_slot_count, nullptr); }

void ActiveBonuses::cancel_intensifier() { effects_[effect_intensifier].reset(); }

// ---------------------------------------------------------------- the draw

void ActiveBonuses::set_probabilities(const std::vector<std::pair<std::int32_t, float>>& weights) {
    // Builds a cumulative table keyed by each drawable kind's running share of the total. With
    // weights A=1 and B=3, the keys are 0.25 for A and 1.0 for B. Kinds with no row, rows that are
    // not drawn, and weights that are not positive or not finite are skipped. The sums are kept in
    // double.
    kind_table_.clear();
    const auto drawable = [](std::int32_t kind, float weight) {
        const BonusFallKindInfo* row = bonus_fall_kind(kind);
        return row && row->drawn && weight > 0.0f && std::isfinite(weight);
    };
    double total = 0.0;
    for (const auto& [kind, weight] : weights)
        if (drawable(kind, weight)) total += weight;
    // Weights that give nothing to draw leave the table empty: no bonus.
    if (!(total > 0.0) || !std::isfinite(total)) return;
    double c = 0.0;
    for (const auto& [kind, weight] : weights) {
        if (!drawable(kind, weight)) continue;
        c += weight;
        kind_table_[float(c / total)] = kind;
    }
}

// upper_bound finds the first key above r. With the table above, r=0.1 gives A, r=0.25 gives B,
// and r of 1.0 or more runs off the end and takes the last kind. An empty table gives -1.
std::int32_t ActiveBonuses::kind_for(float r) const {
    if (kind_table_.empty()) return -1;
    const auto it = kind_table_.upper_bound(r);
    return it == kind_table_.end() ? std::prev(it)->second : it->second;
}

void ActiveBonuses::create_bonus(const Vector2& position) {
    // Returns before any random draw when there are no weights.
    if (kind_table_.empty()) return;
    create_kind(kind_for(random_fraction()), position);
}

void ActiveBonuses::create_jewel(const Vector2& position) { create_kind(bonus_jewel, position); }

void ActiveBonuses::create_coin(const Vector2& position) { create_kind(bonus_coin, position); }

// An unknown kind, or a maker that builds nothing, launches nothing and returns null.
std::shared_ptr<BonusFall> ActiveBonuses::create_kind(std::int32_t kind, const Vector2& p) {
    const BonusFallKindInfo* row = bonus_fall_kind(kind);
    std::shared_ptr<BonusFall> b = row ? row->make(*this, p) : nullptr;
    if (b) launch(b);
    return b;
}

void ActiveBonuses::launch(const std::shared_ptr<BonusFall>& bonus) {
    // The bonus is added to the list before the game is told about it.
    falling_.push_back(bonus);
    if (game_) game_->on_object_added(bonus);
}

// ---------------------------------------------------------------- words

void ActiveBonuses::offer_letter(char c) {
    // Only the first word that accepts the letter takes it; the letters of later words are not
    // offered.
    for (const auto& w : words_)
        if (w && w->activate(c)) return;
}

void ActiveBonuses::collect_letter(std::uint8_t letter) {
    for (const auto& w : words_)
        if (w && w->collect(char(letter))) return;
}

// Letters are gathered word by word; make_letter draws from the unmarked ones.
std::vector<std::uint8_t> ActiveBonuses::marked_letters() const {
    std::vector<std::uint8_t> out;
    for (const auto& w : words_)
        if (w)
            for (const auto& l : w->letters())
                if (l.marked) out.push_back(std::uint8_t(l.letter));
    return out;
}

std::vector<char> ActiveBonuses::unmarked_letters() const {
    std::vector<char> out;
    for (const auto& w : words_)
        if (w)
            for (const auto& l : w->letters())
                if (!l.marked) out.push_back(l.letter);
    return out;
}

// ---------------------------------------------------------------- the step

void ActiveBonuses::update(float dt) {
    // The walk runs first, so its check of the fronts sees the chains as they were before this
    // step's effects. The per-step creation count is cleared last.
    update_level_complete();
    for (std::size_t i = 0; i < effects_.size(); ++i) {
        // Hold the effect: its update may change the slots.
        const std::shared_ptr<BonusBase> e = effects_[i];
        // A true return from update means the effect has ended. The slot is cleared only if it
        // still holds this same effect, so one put there during the update stays.
        if (e && e->update(dt) && effects_[i] == e) effects_[i].reset();
    }
    update_falling(dt);
    reset_chain();
    created_this_step_ = 0;
}

void ActiveBonuses::update_falling(float dt) {
    if (!game_) return;
    const float width = game_->params().desktop_width;
    const float height = game_->params().desktop_height;
    const float radius = bonusfall_radius.get();
    // A catch may make bonuses (a colour bomb's consumption drops new ones)
    // or reset the list: walk a snapshot and skip what has left the list.
    const std::vector<std::shared_ptr<BonusFall>> snapshot(falling_.begin(), falling_.end());
    for (const auto& b : snapshot) {
        const auto at = std::find(falling_.begin(), falling_.end(), b);
        if (at == falling_.end()) continue;
        const Vector2 p = b->position();
        Vector2 v = b->velocity();
        // At either side wall, only a velocity heading out is reversed and kept at 80 percent: v.x
        // = 10 at the right edge becomes -8. A bonus already heading back is not flipped again.
        if (p.x > 0.0f && p.x >= width - 1.0f) {
            if (v.x > 0.0f) v.x = -0.8f * v.x;
        } else if (p.x <= 0.0f) {
            if (v.x < 0.0f) v.x = -0.8f * v.x;
        }
        b->set_velocity(v);
        // The bonus is still in play while its top edge, its y minus the radius, has not passed
        // the field's height.
        if (p.y - radius <= height) {
            const Platform* platform = this->platform();
            if (platform && platform->contains(p)) {
                // The bonus is erased before on_caught, because the catch may add to falling_ and
                // make the iterator invalid.
                falling_.erase(at);
                b->on_caught();
                game_->remove_object(b);
            } else {
                b->update(dt);
            }
        } else {
            falling_.erase(at);
            game_->remove_object(b);
            // A missed bonus is counted in the medal statistics unless its row says it is never
            // drawn; a kind with no row is counted too.
            if (const BonusFallKindInfo* row = bonus_fall_kind(b->kind()); !row || row->drawn)
                game_->add_action(
                    make_game_action<GameActionMedalsStats>(action_medals_stats, medals_stats_bonus_missed));
        }
    }
}

// Counts the gaps where a sequence's rear ball meets the front ball of the sequence behind with a
// matching colour. A gap counts when the two touching balls plus the same-colour runs found from
// each of them reach three. Dropped sequences, sequences on other ways, tails and empty sequences
// are skipped. The chain counter is cleared only when no such gap is pending and no flying ball is
// still live.
void ActiveBonuses::reset_chain() {
    if (!game_) return;
    int joins = 0;
    for (const auto& s : game_->sequences()) {
        if (game_->is_sequence_dropped(s.get()) || !game_->is_game_way(s->way()) || s->tail() || s->empty())
            continue;
        Sequence* behind = game_->sequence_behind(s.get());
        if (!behind || behind->empty() || !colors_match(behind->front_ball()->color(), s->rear_ball()->color()))
            continue;
        const int ahead = s->find_run(s->balls().begin()).ahead;
        const int back = behind->find_run(std::prev(behind->balls().end())).behind;
        if (ahead + back + 2 >= 3) ++joins;
    }
    int flying = 0;
    for (const auto& f : game_->flying_balls())
        if (!game_->is_flying_ball_dropped(f.get())) ++flying;
    if (joins == 0 && flying == 0) combo_.chain = 0;
}

// ---------------------------------------------------------------- level-complete walk

void ActiveBonuses::track_fronts() {
    // For each way, the front is the front ball's place on the way's front sequence, or the start
    // mark when that way has no balls.
    const auto& ways = game_->ways();
    if (front_.size() != ways.size()) front_.resize(ways.size());
    for (std::size_t i = ways.size(); i-- > 0;) {
        const Way& w = *ways[i];
        const Sequence* s = game_->front_sequence_on_way(&w);
        front_[i] = s && !s->empty() ? s->front_ball()->way_position() : mark_of(w, WayGeometry::start_mark);
    }
}

void ActiveBonuses::start_level_complete_effect() {
    if (!game_) return;
    const auto& ways = game_->ways();
    // If the fronts were never tracked for this set of ways, every way's front is put at its start
    // mark.
    if (front_.size() != ways.size()) {
        front_.resize(ways.size());
        for (std::size_t i = 0; i < ways.size(); ++i) front_[i] = mark_of(*ways[i], WayGeometry::start_mark);
    }
    walk_.assign(ways.size(), WayPosition());
    const float speed = explosions_interval_path.get() / explosions_interval_time.get();
    float duration = 0.0f;
    // The effect lasts as long as the slowest way takes to walk from its explosion mark back to
    // its front. For example, 500 units at 100 units a second gives 5 seconds.
    for (std::size_t i = ways.size(); i-- > 0;) {
        const Way& w = *ways[i];
        walk_[i] = mark_of(w, WayGeometry::explosion_mark);
        const float d = w.distance(within(w, front_[i]), within(w, walk_[i])) / speed;
        if (d > duration) duration = d;
    }
    // Setting this to now starts the walk, and the first explosions go off on the next update.
    next_explosion_ = game_->time();
    game_->add_action(
        make_game_action<GameActionLevelCompleteEffectStart>(action_level_complete_effect_start, duration));
}

void ActiveBonuses::update_level_complete() {
    if (!game_) return;
    if (next_explosion_ == never) {
        // The walk has not started: follow how far the chains reach.
        track_fronts();
        return;
    }
    const auto& ways = game_->ways();
    const float time = game_->time();
    // Explosions happen once per interval, not once per step, and only after a walk has been
    // started.
    if (!walk_.empty() && time >= next_explosion_) {
        next_explosion_ = time + explosions_interval_time.get();
        // A save may hold fewer records than ways: the missing ones walk
        // from the start mark and from the explosion mark.
        for (std::size_t i = front_.size(); i < ways.size(); ++i)
            front_.push_back(mark_of(*ways[i], WayGeometry::start_mark));
        for (std::size_t i = walk_.size(); i < ways.size(); ++i)
            walk_.push_back(mark_of(*ways[i], WayGeometry::explosion_mark));
        for (std::size_t i = ways.size(); i-- > 0;) {
            const std::shared_ptr<Way>& w = ways[i];
            if (finished_.count(w)) continue;
            WayPosition& walk = walk_[i];
            walk = within(*w, walk);
            const WayPosition front = within(*w, front_[i]);
            // While the walk is still ahead of the chain's front, an explosion goes off at the
            // walk's place, drawn with that segment's order. The walk then steps back toward the
            // start by one interval of path.
            if (w->is_ahead(walk, front)) {
                game_->add_action(make_game_action<GameActionLevelCompleteEffect>(
                    action_level_complete_effect, w->segment_order(walk.index), walk.point, false, 0));
                const WayPosition before = walk;
                w->advance(walk, -explosions_interval_path.get());
                // A walk held at the end of a bounded way ends at the front.
                if (walk == before) walk = front;
            } else {
                // The walk has reached the front: the way is done. Its points come from the path
                // left from the front to the finish mark.
                finished_.insert(w);
                const float to_finish = w->geometry().has_mark(WayGeometry::finish_mark)
                                            ? w->distance_to_finish_mark(front)
                                            : never;
                const std::int32_t points = level_complete_points(to_finish, points_for_path.get());
                game_->add_points(points);
                game_->add_action(make_game_action<GameActionLevelCompleteEffect>(
                    action_level_complete_effect, w->segment_order(front.index), front.point, true, points));
            }
        }
    }
    // The finish time is set once, when every way is done, and it falls time_after_last_explosion
    // later, 1.5 seconds by default. With no ways, it is set on the first update after the walk
    // starts.
    if (finished_.size() >= ways.size() && finish_time_ == never)
        finish_time_ = time + time_after_last_explosion.get();
}

bool ActiveBonuses::level_complete_finished() const {
    // False when there is no game, or before the finish time has been set and reached.
    return game_ && finish_time_ != never && game_->time() >= finish_time_;
}

// ---------------------------------------------------------------- stream form

void ActiveBonuses::save(io::OStream& out) const {
    // The layout is fixed and load reads it back in the same order: a version byte, effects,
    // falling bonuses, words, combo counters, a table byte, the kind table, front and walk
    // records, the two times, the finished ways and the creation count.
    out << std::uint8_t(0);
    io::write_count(out, effects_.size());
    for (const auto& e : effects_) io::save_shared(out, e);
    io::write_count(out, falling_.size());
    for (const auto& b : falling_) io::save_shared(out, b);
    io::write_count(out, words_.size());
    for (const auto& w : words_) io::save_shared(out, w);
    out << std::uint32_t(combo_.chain) << std::uint32_t(combo_.combo) << std::uint8_t(combo_.match ? 1 : 0);
    out << std::uint8_t(0);
    io::write_count(out, kind_table_.size());
    for (const auto& [key, kind] : kind_table_) out << key << std::uint32_t(kind);
    save_records(out, front_);
    save_records(out, walk_);
    out << next_explosion_ << finish_time_;
    // In the game's order of ways: the set's own order is one of addresses,
    // which would make two runs of one game write different bytes.
    std::vector<std::shared_ptr<Way>> finished;
    if (game_)
        for (const auto& w : game_->ways())
            if (finished_.count(w)) finished.push_back(w);
    io::write_count(out, finished.size());
    for (const auto& w : finished) io::save_shared(out, w);
    out << created_this_step_;
}

void ActiveBonuses::load(io::IStream& in) {
    std::uint8_t version = 0;
    in >> version;

    // The effects are indexed by kind: whatever the file holds, there are
    // six slots, and an effect sits in its own kind's slot.
    std::vector<std::shared_ptr<BonusBase>> effects(effect_slot_count);
    load_shared_list<BonusBase>(in, [&effects](std::shared_ptr<BonusBase> e) {
        if (e->kind() >= 0 && e->kind() < effect_slot_count) effects[std::size_t(e->kind())] = std::move(e);
    });
    FallingList falling;
    load_shared_list<BonusFall>(in, [&falling](std::shared_ptr<BonusFall> b) { falling.push_back(std::move(b)); });
    std::vector<std::shared_ptr<BonusWord>> words;
    load_shared_list<BonusWord>(in, [&words](std::shared_ptr<BonusWord> w) { words.push_back(std::move(w)); });
    std::uint32_t chain = 0, combo = 0;
    std::uint8_t match = 0, table_version = 0;
    in >> chain >> combo >> match >> table_version;
    // Keys are read back exactly as they were saved, so a later draw gives the same kind as before
    // the save.
    std::map<float, std::int32_t> table;
    const std::uint32_t n = io::read_count(in);
    for (std::uint32_t i = 0; i < n && in.good(); ++i) {
        float key = 0.0f;
        std::uint32_t kind = 0;
        in >> key >> kind;
        if (in.good()) table[key] = std::int32_t(kind);
    }
    std::vector<WayPosition> front, walk;
    load_records(in, front);
    load_records(in, walk);
    float next_explosion = never, finish_time = never;
    in >> next_explosion >> finish_time;
    FinishedWays finished;
    load_shared_list<Way>(in, [&finished](std::shared_ptr<Way> w) { finished.insert(w); });
    std::uint32_t created = 0;
    in >> created;
    // Everything was read into locals, so a cut-off or failed read leaves every member as it was.
    if (!in.good()) return;

    effects_ = std::move(effects);
    falling_ = std::move(falling);
    words_ = std::move(words);
    combo_.chain = std::int32_t(chain);
    combo_.combo = std::int32_t(combo);
    combo_.match = match != 0;
    kind_table_ = std::move(table);
    front_ = std::move(front);
    walk_ = std::move(walk);
    next_explosion_ = next_explosion;
    finish_time_ = finish_time;
    finished_ = std::move(finished);
    created_this_step_ = created;

    // The loaded objects are linked to this game. Falling bonuses are announced to the game just
    // as launch does; words hold no nulls, because load_shared_list passes on only objects that
    // arrived.
    for (const auto& e : effects_)
        if (e) e->set_game(game_);
    for (const auto& w : words_) w->set_game(game_);
    for (const auto& b : falling_) {
        b->relink_game(game_);
        if (game_) game_->on_object_added(b);
    }
}

// ---------------------------------------------------------------- the kinds of falling bonus

namespace {

template <class Kind>
std::shared_ptr<BonusFall> make(ActiveBonuses& holder, const Vector2& p) {
    // Every kind whose maker needs nothing more than the holder and the place is built here.
    return std::make_shared<Kind>(&holder, p);
}

// Of a colour among the balls in the field, else of the sub-level's colours.
std::shared_ptr<BonusFall> make_color_bomb(ActiveBonuses& holder, const Vector2& p) {
    Game* game = holder.game();
    if (!game) return nullptr;
    // The colour comes from the balls within the colour bomb's field. If that field has none, the
    // sub-level's ball colours are used; if there are none of those either, no bomb is made.
    const std::vector<std::int32_t> colors = colors_in_rect(*game, color_bomb_field(*game));
    std::int32_t color;
    if (!colors.empty())
        color = colors[std::size_t(random_pick(int(colors.size())))];
    else if (!game->ball_colors().empty())
        color = game->random_ball_color();
    else
        return nullptr;
    return std::make_shared<BonusColorBomb>(&holder, p, color);
}

std::shared_ptr<BonusFall> make_jewel(ActiveBonuses& holder, const Vector2& p) {
    const int quantity = jewels_quantity.get();
    if (quantity < 1) return nullptr;
    // The jewel's variant is picked over the configured quantity, 3 by default; a quantity below 1
    // makes no jewel.
    return std::make_shared<BonusJewel>(&holder, p, std::uint32_t(random_pick(quantity)));
}

// One of the letters of the bonus words not yet marked.
std::shared_ptr<BonusFall> make_letter(ActiveBonuses& holder, const Vector2& p) {
    const std::vector<char> letters = holder.unmarked_letters();
    if (letters.empty()) return nullptr;
    return std::make_shared<BonusLetter>(&holder, p, letters[std::size_t(random_pick(int(letters.size())))]);
}

// Each row holds a kind, its name (null for jewel, coin and letter), whether the kind may be
// drawn, and its maker. Only sequence acceleration is not drawn, so it never enters the kind table
// and is not counted when missed.
constexpr BonusFallKindInfo kinds[] = {
    {bonus_wild_ball, "wild_ball", true, make<BonusWildBall>},
    {bonus_slowing, "slowing", true, make<BonusSlowing>},
    {bonus_go_back, "go_back", true, make<BonusGoBack>},
    {bonus_stop, "stop", true, make<BonusStop>},
    {bonus_bomb, "bomb", true, make<BonusBomb>},
    {bonus_lightning, "lightning", true, make<BonusLightning>},
    {bonus_color_bomb, "ColorBomb", true, make_color_bomb},
    {bonus_pull_in, "PullIn", true, make<BonusPullIn>},
    {bonus_intensifier, "Intensifier", true, make<BonusIntensifier>},
    {bonus_progress, "Progress", true, make<BonusProgress>},
    {bonus_jewel, nullptr, true, make_jewel},
    {bonus_coin, nullptr, true, make<BonusCoin>},
    {bonus_letter, nullptr, true, make_letter},
    {bonus_aiming_hit, "aiming_hit", true, make<BonusAimingHit>},
    {bonus_sequence_acceleration, "SequenceAcceleration", false, make<BonusSequenceAcceleration>},
};

// bonus_fall_kind reads the row at kind minus the first kind, so the rows must run in kind order
// with one row per kind.
constexpr bool in_code_order() {
    for (std::size_t i = 0; i < std::size(kinds); ++i)
        if (kinds[i].kind != bonus_fall_kind_first + std::int32_t(i)) return false;
    return true;
}
static_assert(std::size(kinds) == bonus_fall_kind_count, "one row for each falling-bonus kind");
static_assert(in_code_order(), "the rows run in code order");

}  // namespace

std::span<const BonusFallKindInfo> bonus_fall_kinds() { return kinds; }

const BonusFallKindInfo* bonus_fall_kind(std::int32_t kind) {
    // Kinds outside the range have no row.
    if (kind < bonus_fall_kind_first || kind >= bonus_fall_kind_end) return nullptr;
    return &kinds[std::size_t(kind - bonus_fall_kind_first)];
}

}  // namespace orvek::trelm::logic
