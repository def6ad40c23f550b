/*
 * Implements the statistics record: counting during a game, merging into a best record, seeding a
 * best from the records table, and a binary save and load. for_each_count visits the eleven
 * counted entries in one fixed order, and that order supplies the attribute names of load_record,
 * the byte layout of save and the read order of load alike, so save and load stay matched only
 * while it is unchanged. The start values and the time mark feed set_coins, set_score and
 * update_time, and set_ marks a record holding real data; merge_best takes an unset record over
 * wholesale.
 */
#include "core/StatisticsRecord.h"

#include <algorithm>
#include <optional>

#include "core/LevelAttributes.h"
#include "core/SaveFiles.h"
#include "orvek/config/XmlAttributes.h"
#include "orvek/io/Stream.h"

namespace orvek::trelm::core {

namespace {

// Counters stop at their largest value instead of wrapping to 0.
void add_one(std::uint32_t& v) {
    // Saturating increment: at the largest uint32 value the counter stays put, so a long run never
    // reads as 0.
    if (v != std::numeric_limits<std::uint32_t>::max()) ++v;
}

// A gain since the start; spending more than was gained is no gain at all
// (a wrapped difference would be an unbeatable best).
std::uint32_t gain(std::uint32_t current, std::uint32_t start) { return current > start ? current - start : 0; }

}  // namespace

// Templated on Self so one list serves const records (save) and mutable ones (load, set_position);
// moving, adding or removing an entry changes the file layout and the records-table names
// together.
template <class Self, class F>
void StatisticsRecord::for_each_count(Self& self, F&& f) {
    f(self.chain_num_, "chain_num");
    f(self.combo_num_, "combo_num");
    f(self.indirect_num_, "indirect_num");
    f(self.sniper_num_, "sniper_num");
    f(self.coins_num_, "coins_num");
    f(self.words_num_, "words_num");
    f(self.chain_max_, "chain_max");
    f(self.combo_max_, "combo_max");
    f(self.indirect_max_, "indirect_max");
    f(self.score_, "score");
    f(self.lifes_expend_, "lifes_expend");
}

// Resets everything, including set_, the start values and the time mark, not only the counted
// values.
void StatisticsRecord::clear() { *this = StatisticsRecord(); }

void StatisticsRecord::set_position(const LevelPosition& position) {
    // Each entry carries its own position and holder because merge_best copies whole entries, so a
    // best record can mix entries from different stages and players.
    for_each_count(*this, [&](Count& e, const char*) { e.position = position; });
    time_expend_.position = position;
}

void StatisticsRecord::set_holder(const std::string& name) {
    for_each_count(*this, [&](Count& e, const char*) { e.holder = name; });
    time_expend_.holder = name;
}

void StatisticsRecord::add_chain() { add_one(chain_num_.value); }
void StatisticsRecord::add_combo() { add_one(combo_num_.value); }
void StatisticsRecord::add_indirect() { add_one(indirect_num_.value); }
void StatisticsRecord::add_sniper() { add_one(sniper_num_.value); }
void StatisticsRecord::add_word() { add_one(words_num_.value); }
void StatisticsRecord::add_life_expend() { add_one(lifes_expend_.value); }

void StatisticsRecord::update_chain_max(std::uint32_t n) { chain_max_.value = std::max(chain_max_.value, n); }
void StatisticsRecord::update_combo_max(std::uint32_t n) { combo_max_.value = std::max(combo_max_.value, n); }
void StatisticsRecord::update_indirect_max(std::uint32_t n) {
    indirect_max_.value = std::max(indirect_max_.value, n);
}

// Example: coins at start 100, current 250 gives 150; current 80 gives 0 rather than a wrapped
// huge value.
void StatisticsRecord::set_coins(std::uint32_t current) { coins_num_.value = gain(current, coins_at_start_); }
void StatisticsRecord::set_score(std::uint32_t current) { score_.value = gain(current, score_at_start_); }

void StatisticsRecord::update_time(float now) {
    // Adds the time since the last mark, so set_time_mark must be called at the game's start or
    // the first call counts from 0; reaching here also marks the record set.
    time_expend_.value += now - time_mark_;
    time_mark_ = now;
    set_ = true;
}

// An unset record takes the other wholesale, including its set flag and start values; otherwise it
// goes entry by entry and keeps its own start values and time mark.
void StatisticsRecord::merge_best(const StatisticsRecord& other) {
    if (!set_) {
        *this = other;
        return;
    }
    auto larger = [](Count& mine, const Count& theirs) {
        // Strictly larger wins, so on a tie the entry already held, with its holder and position,
        // stays.
        if (theirs.value > mine.value) mine = theirs;
    };
    larger(chain_num_, other.chain_num_);
    larger(combo_num_, other.combo_num_);
    larger(indirect_num_, other.indirect_num_);
    larger(sniper_num_, other.sniper_num_);
    larger(coins_num_, other.coins_num_);
    larger(words_num_, other.words_num_);
    larger(chain_max_, other.chain_max_);
    larger(combo_max_, other.combo_max_);
    larger(indirect_max_, other.indirect_max_);
    larger(score_, other.score_);
    // Lives and time are better when smaller, so here the smaller wins; the no_lifes_best and
    // no_time_best values lose to any real result.
    if (other.lifes_expend_.value < lifes_expend_.value) lifes_expend_ = other.lifes_expend_;
    if (other.time_expend_.value < time_expend_.value) time_expend_ = other.time_expend_;
}

void StatisticsRecord::load_record(const orvek::ostrel::XmlAttributes& table, const LevelPosition& position,
                                   const TextLookup& text) {
    // Example: position level 0, sub-level 2 gives the key "sub_level_0_2".
    const std::string key = "sub_level_" + std::to_string(position.level()) + "_" +
                            std::to_string(position.sub_level());
    const std::string text_key = "menu/best-results/default/" + attribute_string(table, key + "/@name");
    set_ = true;
    // Without a lookup the holder is the language-file key itself.
    set_holder(text ? text(text_key) : text_key);
    // The table is addressed with 0-based indexes, but the stored position is 1-based: level 0,
    // sub-level 2 is kept as (1, 3).
    set_position(LevelPosition(position.level() + 1, position.sub_level() + 1));
    // Attribute names are the names for_each_count passes, e.g. "sub_level_0_2/@score".
    for_each_count(*this, [&](Count& e, const char* name) { e.value = attribute_uint(table, key + "/@" + name); });
    time_expend_.value = attribute_float(table, key + "/@time_expend");
    // A sub-level the table does not list has no best lives and time yet:
    // a seeded 0 could never be beaten.
    if (!has_attributes_under(table, key + "/@")) {
        lifes_expend_.value = no_lifes_best;
        time_expend_.value = no_time_best;
    }
}

namespace {

template <class T>
void save_entry(orvek::io::OStream& out, const StatisticsEntry<T>& e) {
    // Entry layout: version byte 0, the value, the position, then the holder as a sized block.
    out << std::uint8_t{0} << e.value;
    e.position.save(out);
    out.write_sized_block(e.holder);
}

// False where the entry did not read (strict: as written); a strict read
// stops before a holder longer than a name.
template <class T>
bool load_entry(orvek::io::IStream& in, StatisticsEntry<T>& e, bool strict) {
    std::uint8_t version = 0;
    in >> version >> e.value;
    const bool position = e.position.load(in);
    // The lenient path reads the holder in one call and checks neither the version nor the
    // position.
    if (!strict) return in.read_string(e.holder).good();
    // The strict path reads the length itself so it can refuse a holder longer than longest_name
    // before sizing the string.
    std::uint32_t length = 0;
    in >> length;
    if (!in.good() || version != 0 || !position || length > longest_name) return false;
    e.holder.resize(length);
    // A holder that reads fully must still pass name_text, or the entry counts as not read.
    return in.read_bytes(e.holder.data(), length) && name_text(e.holder);
}

}  // namespace

void StatisticsRecord::save(orvek::io::OStream& out) const {
    // Record layout: version byte, set flag, the eleven counts, the time, then the coins and score
    // start values and the time mark.
    out << std::uint8_t{0} << static_cast<std::uint8_t>(set_ ? 1 : 0);
    for_each_count(*this, [&](const Count& e, const char*) { save_entry(out, e); });
    save_entry(out, time_expend_);
    out << coins_at_start_ << score_at_start_ << time_mark_;
}

bool StatisticsRecord::load(orvek::io::IStream& in, Reading reading) {
    const bool strict = reading == Reading::as_written;
    std::optional<StatisticsRecord> scratch;
    // A strict read goes into a scratch record so any failure leaves this record untouched; a
    // lenient read writes straight into this one.
    StatisticsRecord& into = strict ? scratch.emplace() : *this;
    std::uint8_t version = 0, set = 0;
    in >> version >> set;
    // Once sound turns false the && short-circuits, so no later entry is read; the lenient check
    // rests on the stream state alone.
    bool sound = in.good() && (!strict || (version == 0 && set <= 1));
    into.set_ = set != 0;
    for_each_count(into, [&](Count& e, const char*) { sound = sound && load_entry(in, e, strict); });
    sound = sound && load_entry(in, into.time_expend_, strict);
    // The start values and time mark are read only after every entry read soundly.
    if (sound) in >> into.coins_at_start_ >> into.score_at_start_ >> into.time_mark_;
    sound = sound && in.good();
    // Only a strict read that succeeded whole replaces this record.
    if (strict && sound) *this = std::move(*scratch);
    return sound;
}

}  // namespace orvek::trelm::core
