/*
 * Reads one sub-level's game rules from an attribute map whose keys are paths under
 * "sub-level/settings/", keeps them in a private Impl, and hands them out through read-only
 * getters. Two word tables translate the file's colour and bonus words into codes, where a word's
 * position in its table is its code, and static checks hold that rule. load overwrites every field
 * in turn: scalar rules, the colour list, the positive bonus probabilities, the contour speed
 * triple and one record per described way. Copying duplicates the whole Impl, so copies never
 * share state.
 */
#include "core/SubLevelSettings.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "core/CoreError.h"
#include "core/LevelAttributes.h"
#include "core/LevelText.h"
#include "logic/game/Ball.h"
#include "logic/game/BonusFall.h"

namespace orvek::trelm::core {

namespace {

// The level files' words of the ball colours, by colour code.
const char* const color_words[] = {"empty", "red",    "green", "blue",  "yellow",
                                   "black", "grey",   "purple", "white", "wild"};
// The position of a word in this table is the colour code that string_to_color returns, so the
// table needs exactly one entry for each code from 0 through color_wild.
static_assert(std::size(color_words) == std::size_t(logic::color_wild + 1), "one word for each ball colour");

// The level files' words of the falling-bonus kinds; code 0 is the files'
// "no bonus".
struct BonusWord {
    // Code of the bonus kind; the checks below require it to equal the entry's position in
    // bonus_words.
    std::int32_t kind;
    const char* word;
};
// load walks this table in order, so every kind's word is also the name of its probability
// attribute under "bonus-manager/probability/".
constexpr BonusWord bonus_words[] = {
    {0, "empty_type"},
    {logic::bonus_wild_ball, "wild_ball"},
    {logic::bonus_slowing, "slowing"},
    {logic::bonus_go_back, "go_back"},
    {logic::bonus_stop, "stop"},
    {logic::bonus_bomb, "bomb"},
    {logic::bonus_lightning, "lightning"},
    {logic::bonus_color_bomb, "color_bomb"},
    {logic::bonus_pull_in, "pull_in"},
    {logic::bonus_intensifier, "intensifier"},
    {logic::bonus_progress, "progress"},
    {logic::bonus_jewel, "jewel"},
    {logic::bonus_coin, "coin"},
    {logic::bonus_letter, "letter"},
    {logic::bonus_aiming_hit, "aiming_hit"},
    {logic::bonus_sequence_acceleration, "sequence_acceleration"},
};

// Compile-time check that each entry's kind equals its index, which lets bonus_type_word and
// string_to_bonus_type use the index directly as the code.
constexpr bool words_in_code_order() {
    for (std::size_t i = 0; i < std::size(bonus_words); ++i)
        if (bonus_words[i].kind != std::int32_t(i)) return false;
    return true;
}
static_assert(std::size(bonus_words) == std::size_t(logic::bonus_fall_kind_end),
              "one word for each falling-bonus kind");
static_assert(words_in_code_order(), "the words run in code order");

const std::string settings_prefix = "sub-level/settings/";

// Parses the attribute's text with parse_triple and copies its three parts a, b and c, in that
// order, into a Float3.
logic::Float3 read_triple(const orvek::ostrel::XmlAttributes& map, const std::string& key) {
    FloatTriple t = parse_triple(attribute_string(map, key));
    return logic::Float3(t.a, t.b, t.c);
}

// Builds a way's key prefix, for example n = 2 gives "sub-level/settings/way2_settings/".
std::string way_prefix(unsigned n) {
    return settings_prefix + "way" + std::to_string(n) + "_settings/";
}

// Reads one way's record. The sequence and path values sit directly under the prefix, while the
// eight speed triples and roll_out_braking sit one level deeper, under "speeds_sequences/".
logic::WaySettings read_way(const orvek::ostrel::XmlAttributes& map, const std::string& prefix) {
    logic::WaySettings w;
    w.sequences_size = attribute_int(map, prefix + "@sequences_size");
    w.sequences_uniformity = attribute_int(map, prefix + "@sequences_uniformity");
    w.sequences_dtime = attribute_float(map, prefix + "@sequences_dtime");
    w.bonus_increment_for_seqs = attribute_float(map, prefix + "@bonus_increment_for_seqs");
    w.path_roll_out = attribute_float(map, prefix + "@path_roll_out");
    w.path_for_next_sequence = attribute_float(map, prefix + "@path_for_next_sequence");
    const std::string speeds = prefix + "speeds_sequences/";
    w.speed_roll_out = read_triple(map, speeds + "@speed_roll_out");
    w.speed_roll_in = read_triple(map, speeds + "@speed_roll_in");
    w.speed_forward = read_triple(map, speeds + "@speed_forward");
    w.speed_backward = read_triple(map, speeds + "@speed_backward");
    w.speed_go_back = read_triple(map, speeds + "@speed_go_back");
    w.speed_bonus_slowing = read_triple(map, speeds + "@speed_bonus_slowing");
    w.speed_bonus_go_back = read_triple(map, speeds + "@speed_bonus_go_back");
    w.speed_zelkor_region = read_triple(map, speeds + "@speed_zelkor_region");
    w.roll_out_braking = attribute_float(map, speeds + "@roll_out_braking");
    return w;
}

}  // namespace

// Searches the table linearly with an exact, case-sensitive comparison, so "Red" does not match. A
// word that is not in the table raises a core error instead of returning.
std::uint32_t string_to_color(const std::string& word) {
    for (std::uint32_t i = 0; i < std::size(color_words); ++i)
        if (word == color_words[i]) return i;
    raise_core_error("Core/SubLevelSettings", 86, "orvek::trelm::core::string_to_color",
                     "Invalid color '" + word + "'");
}

// Indexes the table directly, for example code 5 gives "bomb". Any code at or past the table's
// size gives nullptr.
const char* bonus_type_word(std::uint32_t code) {
    return code < std::size(bonus_words) ? bonus_words[code].word : nullptr;
}

// Returns the index of the matching word, which equals the bonus code, so "empty_type" gives 0. An
// unknown word raises a core error.
std::uint32_t string_to_bonus_type(const std::string& word) {
    for (std::uint32_t i = 0; i < std::size(bonus_words); ++i)
        if (word == bonus_words[i].word) return i;
    raise_core_error("Core/SubLevelSettings", 97, "orvek::trelm::core::string_to_bonus_type",
                     "Invalid bonus_type '" + word + "'");
}

// Every scalar starts at zero and every list starts empty, so a default-constructed object reports
// no colours, no bonuses and no ways until load runs.
struct SubLevelSettings::Impl {
    int storage = 0;
    // first is read from the "_min" attribute and second from the "_max" attribute.
    FloatPair num_balls_for_bonus{0.0f, 0.0f};
    FloatPair num_balls_for_coin{0.0f, 0.0f};
    int num_coins_for_life = 0;
    int num_balls_for_complete_level = 0;
    float time_block_shoot = 0.0f;
    // Colour codes in the order the file lists them; duplicates are kept.
    std::vector<std::uint32_t> colors;
    // Pairs of (bonus code, probability), in code order, holding only the kinds whose probability
    // is above zero.
    std::vector<BonusProbability> bonus_probabilities;
    logic::Float3 contour_settings;
    // Indexed by way number; a way that falls inside the count but is not described keeps the
    // value read for it.
    std::vector<logic::WaySettings> ways;
};

SubLevelSettings::SubLevelSettings() : impl_(std::make_unique<Impl>()) {}
SubLevelSettings::SubLevelSettings(const SubLevelSettings& other)
    : impl_(std::make_unique<Impl>(*other.impl_)) {}
// Copies into the existing Impl, so impl_ keeps its allocation. The self-check skips copying an
// object onto itself.
SubLevelSettings& SubLevelSettings::operator=(const SubLevelSettings& other) {
    if (this != &other) *impl_ = *other.impl_;
    return *this;
}
SubLevelSettings::~SubLevelSettings() = default;

// Writes straight into the live Impl, so an exception thrown partway through, such as one for a
// bad colour word, leaves the earlier fields already replaced. When it returns, it returns true.
bool SubLevelSettings::load(const orvek::ostrel::XmlAttributes& map, const std::string& source) {
    Impl& d = *impl_;
    d.storage = attribute_int(map, settings_prefix + "@storage");
    d.num_balls_for_bonus.first = attribute_float(map, settings_prefix + "@num_balls_for_bonus_min");
    d.num_balls_for_bonus.second = attribute_float(map, settings_prefix + "@num_balls_for_bonus_max");
    d.num_balls_for_coin.first = attribute_float(map, settings_prefix + "@num_balls_for_coin_min");
    d.num_balls_for_coin.second = attribute_float(map, settings_prefix + "@num_balls_for_coin_max");
    d.num_coins_for_life = attribute_int(map, settings_prefix + "@num_conis_for_life");
    d.num_balls_for_complete_level = attribute_int(map, settings_prefix + "@num_balls_for_complete_level");
    d.time_block_shoot = attribute_float(map, settings_prefix + "@time_block_shoot");

    d.colors.clear();
    // Each word of the space-separated list must be a colour word, since string_to_color raises a
    // core error on any other word.
    for (const std::string& word : split_words(attribute_string(map, settings_prefix + "sequence/@colors")))
        d.colors.push_back(string_to_color(word));

    d.bonus_probabilities.clear();
    // Includes code 0, "empty_type". For example, slowing = 0.2 with every other probability 0
    // leaves a single pair, (2, 0.2).
    for (std::uint32_t code = 0; code < std::size(bonus_words); ++code) {
        float p = attribute_float(map, settings_prefix + "bonus-manager/probability/@" + bonus_words[code].word);
        if (p > 0.0f) d.bonus_probabilities.emplace_back(code, p);
    }

    d.contour_settings = read_triple(map, settings_prefix + "contour_settings/@speed");

    // The count comes from the file; a typo must not allocate billions of
    // records, so only ways that are actually described (and at most
    // max_ways) are kept. Undescribed ways between described ones stay as
    // all-zero records so that way indexes keep their meaning.
    const unsigned declared = attribute_uint(map, settings_prefix + "@num_ways");
    // count ends up one past the highest described way below the limit. For example, num_ways 5
    // with only way0 and way2 described gives count 3.
    const unsigned limit = std::min(declared, max_ways);
    unsigned count = 0;
    for (unsigned n = 0; n < limit; ++n)
        if (has_attributes_under(map, way_prefix(n))) count = n + 1;
    // The log line appears only when fewer ways are read than declared. A file declaring 100 ways
    // with all 64 described still logs, because the limit stops at max_ways.
    if (count < declared) {
        log_level_error("num_ways is " + std::to_string(declared) + " but " + std::to_string(count) +
                        " way" + (count == 1 ? "" : "s") + " (at most " + std::to_string(max_ways) +
                        ") are described; only those are read" +
                        (source.empty() ? std::string() : " in " + source));
    }
    d.ways.clear();
    d.ways.reserve(count);
    for (unsigned n = 0; n < count; ++n) d.ways.push_back(read_way(map, way_prefix(n)));
    return true;
}

int SubLevelSettings::storage() const { return impl_->storage; }
const SubLevelSettings::FloatPair& SubLevelSettings::num_balls_for_bonus() const { return impl_->num_balls_for_bonus; }
const SubLevelSettings::FloatPair& SubLevelSettings::num_balls_for_coin() const { return impl_->num_balls_for_coin; }
int SubLevelSettings::num_coins_for_life() const { return impl_->num_coins_for_life; }
int SubLevelSettings::num_balls_for_complete_level() const { return impl_->num_balls_for_complete_level; }
float SubLevelSettings::time_block_shoot() const { return impl_->time_block_shoot; }

// Counts fit in unsigned, since colours come from one attribute's words and ways are capped at
// max_ways.
unsigned SubLevelSettings::colors_count() const { return static_cast<unsigned>(impl_->colors.size()); }

// out must have room for capacity entries. A capacity of 0 copies nothing and returns 0.
unsigned SubLevelSettings::colors(std::uint32_t* out, unsigned capacity) const {
    unsigned n = std::min(capacity, colors_count());
    std::copy_n(impl_->colors.begin(), n, out);
    return n;
}

unsigned SubLevelSettings::bonus_probabilities_count() const {
    return static_cast<unsigned>(impl_->bonus_probabilities.size());
}

// Same contract as colors(): copies the first min(capacity, count) pairs and returns how many were
// copied.
unsigned SubLevelSettings::bonus_probabilities(BonusProbability* out, unsigned capacity) const {
    unsigned n = std::min(capacity, bonus_probabilities_count());
    std::copy_n(impl_->bonus_probabilities.begin(), n, out);
    return n;
}

const logic::Float3& SubLevelSettings::contour_settings() const { return impl_->contour_settings; }
unsigned SubLevelSettings::ways_count() const { return static_cast<unsigned>(impl_->ways.size()); }
// vector::at throws std::out_of_range for an index at or past ways_count().
const logic::WaySettings& SubLevelSettings::way_settings(unsigned index) const { return impl_->ways.at(index); }

}  // namespace orvek::trelm::core
