/*
 * Tests how CampaignPlayer saves and loads its progress record and keeps its per-mode state. A
 * generator writes the record as each version from 0 to 13 laid it out, and a parameterised test
 * loads every layout and checks that each field appears from its version on and is reset before.
 * Other tests round-trip a version 13 save, reject a newer version and a truncated huge count, and
 * cover the rules of positions, best results, carried state, save ids and the id filter, best
 * time, medal tables and MedalsStats. Mode 0 is campaign mode; every other mode uses the second,
 * single-mode slot.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>

#include "core/CampaignPlayer.h"
#include "orvek/io/SharedRefs.h"
#include "support/SaveStreams.h"

using namespace orvek::trelm::core;
using orvek::trelm::logic::MedalAward;
using savetest::MemIn;
using savetest::MemOut;

namespace {

// Gives each saved statistics record its own chain count, so a test can tell which record landed
// in which slot.
StatisticsRecord stats_with_chain(std::uint32_t n) {
    StatisticsRecord r;
    r.chain_num().value = n;
    r.set_holder("holder" + std::to_string(n));
    return r;
}

// A campaign-progress record of the given version, laid out field by field
// as that version of the game wrote it, every field with a value that
// differs from a new object's.
std::string record_of_version(std::uint32_t v) {
    MemOut m;
    auto& o = m.os;
    // One best result: a count of 1, the key "arbor-1", and a ScoreLevelResult of 77 at (1, 2)
    // saved through its interface pointer.
    auto best_results = [&] {
        o << std::uint32_t{1};
        o.write_sized_block("arbor-1");
        orvek::io::save_shared(o, std::shared_ptr<LevelResultI>(std::make_shared<ScoreLevelResult>(77, LevelPosition(1, 2))));
    };
    auto text = [&](const std::string& s) { o.write_sized_block(s); };
    // Two bytes, three words and a letter list of length 2; the loader must turn the first word
    // into 3 lives, the last into 500 points and the list into two letters.
    auto carried = [&] {
        o << std::uint8_t{1} << std::uint8_t{0} << std::uint32_t{3} << std::uint32_t{40} << std::uint32_t{500}
          << std::uint32_t{2};
        o.write("AB", 2);
    };
    o << v;
    // Versions up to 8 add their fields one at a time at the end, so each guard adds exactly what
    // that version introduced.
    if (v <= 8) {
        if (v >= 2) best_results();
        // A string the loader must read and throw away, since no field checked below takes it.
        text("dropped");
        // A show-help byte of 0: from version 1 on, show_help() turns false; version 0 keeps its
        // default of true.
        if (v >= 1) o << std::uint8_t{0};
        if (v >= 3) text("ID3");
        if (v >= 4) {
            o << std::uint32_t{11};
            LevelPosition(2, 3).save(o);
        }
        if (v >= 5) carried();
        if (v >= 6) stats_with_chain(5).save(o);
        if (v >= 7) stats_with_chain(6).save(o);
        if (v >= 8) text("dropped too");
        return m.bytes();
    }
    // Version 9 drops both discarded strings and adds the campaign position (4, 1) and the highest
    // level 4 after the statistics.
    if (v == 9) {
        best_results();
        o << std::uint8_t{0};
        text("ID3");
        o << std::uint32_t{11};
        LevelPosition(2, 3).save(o);
        carried();
        stats_with_chain(5).save(o);
        stats_with_chain(6).save(o);
        LevelPosition(4, 1).save(o);
        o << std::uint32_t{4};
        return m.bytes();
    }
    // From version 10 the order changes: each mode's resume score, resume position, statistics and
    // position follow in turn, mode 0 first (11, (2, 3), 5, (4, 1)) and then mode 1 (22, (5, 6),
    // 7, (6, 0)), before the carried state.
    best_results();
    o << std::uint8_t{0};
    text("ID3");
    o << std::uint32_t{11};
    LevelPosition(2, 3).save(o);
    stats_with_chain(5).save(o);
    LevelPosition(4, 1).save(o);
    o << std::uint32_t{22};
    LevelPosition(5, 6).save(o);
    stats_with_chain(7).save(o);
    LevelPosition(6, 0).save(o);
    carried();
    stats_with_chain(6).save(o);
    // The highest level 4, then a sub-level statistics map of one entry, "dune-2" with chain count
    // 8.
    o << std::uint32_t{4};
    o << std::uint32_t{1};
    o.write_sized_block("dune-2");
    stats_with_chain(8).save(o);
    // The word and byte that make game_mode() 1 and campaign_completed() true from version 10 on.
    o << std::uint32_t{1} << std::uint8_t{1};
    // 72 medal counts in order, kind by kind then grade: award (5, 1) gets word 5 × 3 + 1 = 16 and
    // award (23, 2) word 71, as the expectations below check.
    if (v >= 11)
        for (std::uint32_t i = 0; i < 72; ++i) o << i;
    // One MedalsStats per mode, in the byte order the stream test at the end fixes: mode 0 gets b
    // 1, a 2, one quick-complete count of 4; mode 1 gets a 9, its first flag set and its second
    // clear.
    if (v >= 12) {
        // counter b, counter a, counter c, the flags, quick-complete counts
        o << std::uint8_t{0} << std::uint32_t{1} << std::uint32_t{2} << std::uint32_t{3} << std::uint8_t{0}
          << std::uint8_t{1} << std::uint32_t{1} << std::uint32_t{4};
        o << std::uint8_t{0} << std::uint32_t{8} << std::uint32_t{9} << std::uint32_t{10} << std::uint8_t{1}
          << std::uint8_t{0} << std::uint32_t{0};
    }
    // 24 medal progress words (kind 23 reads 123), a best time of 12.5 and three grade records
    // (grade_record(2) reads 3).
    if (v >= 13) {
        for (std::uint32_t k = 0; k < 24; ++k) o << (100 + k);
        o << 12.5f;
        o << std::uint32_t{1} << std::uint32_t{2} << std::uint32_t{3};
    }
    return m.bytes();
}

}  // namespace

class CampaignVersions : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(CampaignVersions, ReadsEachLayoutWholeAndSetsItsFields) {
    const std::uint32_t v = GetParam();
    MemIn in(record_of_version(v));
    // Cleared so a failed read sets the stream's flags instead of throwing, as the default does in
    // the newer-version test.
    in.is.exceptions(0);
    CampaignPlayer p;
    // Values an older layout must not leave behind.
    p.set_game_mode(1);
    p.resume_score() = 99;
    p.resume_position() = LevelPosition(9, 9);
    // Back in campaign mode before loading, so the stale 99 and (9, 9) sit only in the single-mode
    // slot that layouts before 10 must reset.
    p.set_game_mode(0);
    p.load(in.is);
    ASSERT_TRUE(in.is.good()) << "version " << v;
    // Checks that each layout is consumed exactly, neither reading short nor past its end.
    EXPECT_TRUE(in.at_end()) << "version " << v << " left bytes unread";

    const bool has_best = v >= 2;
    ASSERT_EQ(p.best_results().size(), has_best ? 1u : 0u);
    if (has_best) {
        auto r = std::dynamic_pointer_cast<ScoreLevelResult>(p.best_results().at("arbor-1"));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->score(), 77);
        EXPECT_EQ(r->position(), LevelPosition(1, 2));
    }
    EXPECT_EQ(p.show_help(), v < 1);
    EXPECT_EQ(p.stored_save_id(), v >= 3 ? "ID3" : "");
    EXPECT_EQ(p.resume_score_of(0), v >= 4 ? 11u : 0u);
    EXPECT_EQ(p.resume_position_of(0), v >= 4 ? LevelPosition(2, 3) : LevelPosition());
    EXPECT_EQ(p.carried_state().lives, v >= 5 ? 3 : 0);
    EXPECT_EQ(p.carried_state().points, v >= 5 ? 500 : 0);
    EXPECT_EQ(p.carried_state().letters.size(), v >= 5 ? 2u : 0u);
    EXPECT_EQ(p.statistics_of(0).chain_num().value, v >= 6 ? 5u : 0u);
    EXPECT_EQ(p.best_statistics().chain_num().value, v >= 7 ? 6u : 0u);
    EXPECT_EQ(p.position_of(0), v >= 9 ? LevelPosition(4, 1) : LevelPosition());
    EXPECT_EQ(p.highest_level(), v >= 9 ? 4u : 0u);
    // Single-mode resume values exist from version 10 on; before, they are reset.
    EXPECT_EQ(p.resume_score_of(1), v >= 10 ? 22u : 0u);
    EXPECT_EQ(p.resume_position_of(1), v >= 10 ? LevelPosition(5, 6) : LevelPosition());
    EXPECT_EQ(p.statistics_of(1).chain_num().value, v >= 10 ? 7u : 0u);
    EXPECT_EQ(p.position_of(1), v >= 10 ? LevelPosition(6, 0) : LevelPosition());
    EXPECT_EQ(p.all_sub_level_statistics().size(), v >= 10 ? 1u : 0u);
    EXPECT_EQ(p.game_mode(), v >= 10 ? 1u : 0u);
    EXPECT_EQ(p.campaign_completed(), v >= 10);
    EXPECT_EQ(p.medal_count(MedalAward(5, 1)), v >= 11 ? 16u : 0u);
    EXPECT_EQ(p.medal_count(MedalAward(23, 2)), v >= 11 ? 71u : 0u);
    EXPECT_EQ(p.medals_stats_of(0).counter_b(), v >= 12 ? 1u : 0u);
    EXPECT_EQ(p.medals_stats_of(0).counter_a(), v >= 12 ? 2u : 0u);
    EXPECT_EQ(p.medals_stats_of(0).quick_complete_count(0), v >= 12 ? 4u : 0u);
    EXPECT_EQ(p.medals_stats_of(1).counter_a(), v >= 12 ? 9u : 0u);
    EXPECT_EQ(p.medals_stats_of(1).without_lose_life(), true);
    EXPECT_EQ(p.medals_stats_of(1).without_continue(), v < 12);
    EXPECT_EQ(p.medal_progress(23), v >= 13 ? 123u : 0u);
    EXPECT_EQ(p.best_time(), v >= 13 ? 12.5f : 0.0f);
    EXPECT_EQ(p.grade_record(2), v >= 13 ? 3u : 0u);
}

// One run for every layout the loader accepts; 14 is rejected below.
INSTANTIATE_TEST_SUITE_P(AllLayouts, CampaignVersions,
                         ::testing::Values(0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u));

// Builds state in both modes and saves while in mode 1, so the reloaded save id carries the "S"
// mark and each mode's resume score and medal stats must come back in their own slot.
TEST(CampaignPlayer, SaveWritesVersion13AndReadsBackEverything) {
    CampaignPlayer p;
    p.set_position(LevelPosition(3, 1));
    p.store_result("arbor-2", std::make_shared<ScoreLevelResult>(500, LevelPosition(0, 1)));
    p.set_show_help(false);
    const std::string id = p.save_id();
    p.resume_score() = 1234;
    p.set_has_carried_state(true);
    p.set_carried_state({2, 3, 4, {'Z', 'E'}});
    p.sub_level_statistics("arbor-1").add_chain();
    p.set_campaign_completed(true);
    p.add_medal(MedalAward(7, 2));
    p.medals_stats().add_quick_complete(2);
    p.update_medal_progress(16, 40);
    p.update_best_time(81.25f);
    p.update_grade_record(1, 9);
    p.set_game_mode(1);
    p.resume_score() = 55;
    p.medals_stats().increment_counter_b();

    MemOut out;
    p.save(out.os);
    ASSERT_TRUE(out.os.good());
    // The version word is written first, little-endian: 13.
    EXPECT_EQ(out.bytes().substr(0, 4), std::string("\x0d\0\0\0", 4));

    MemIn in(out.bytes());
    CampaignPlayer q;
    q.load(in.is);
    ASSERT_TRUE(in.is.good());
    EXPECT_TRUE(in.at_end());
    MemOut again;
    q.save(again.os);
    // A second save of the loaded player has the same length, so nothing is lost or added in the
    // round trip.
    EXPECT_EQ(again.bytes().size(), out.bytes().size());
    EXPECT_EQ(q.game_mode(), 1u);
    EXPECT_EQ(q.save_id(), id + "S");
    EXPECT_EQ(q.resume_score_of(0), 1234u);
    EXPECT_EQ(q.resume_score_of(1), 55u);
    EXPECT_EQ(q.medals_stats_of(1).counter_b(), 1u);
    EXPECT_EQ(q.medals_stats_of(0).quick_complete_count(2), 1u);
    EXPECT_EQ(q.highest_level(), 3u);
    EXPECT_EQ(q.carried_state().letters, (std::vector<std::uint8_t>{'Z', 'E'}));
    EXPECT_EQ(q.medal_count(MedalAward(7, 2)), 1u);
    EXPECT_EQ(q.best_time(), 81.25f);
    EXPECT_EQ(q.grade_record(1), 9u);
    EXPECT_EQ(q.sub_level_statistics("arbor-1").chain_num().value, 1u);
    EXPECT_FALSE(q.show_help());
}

TEST(CampaignPlayer, NewerVersionFailsTheStreamInsteadOfReadingDefaults) {
    MemOut out;
    // A version one past the newest, followed by bytes that must not be read as any layout.
    out.os << std::uint32_t{14} << std::uint32_t{0xDEAD};
    MemIn in(out.bytes());
    in.is.exceptions(0);
    CampaignPlayer p;
    p.load(in.is);
    EXPECT_TRUE(in.is.fail());

    // With its default exception mask the stream makes load throw orvek::io::Failure instead.
    MemIn thrown(out.bytes());
    EXPECT_THROW(p.load(thrown.is), orvek::io::Failure);
}

TEST(CampaignPlayer, HugeCountsAllocateNothingBeyondTheBytesPresent) {
    // Version 13 with a best-results count of 4 billion and nothing after it.
    MemOut out;
    // The count is followed by no entries, so load must fail on the first missing entry rather
    // than reserve room for the count.
    out.os << std::uint32_t{13} << std::uint32_t{0xFFFFFFF0};
    MemIn in(out.bytes());
    in.is.exceptions(0);
    CampaignPlayer p;
    p.load(in.is);
    EXPECT_TRUE(in.is.fail());
    EXPECT_TRUE(p.best_results().empty());
}

// The highest level only rises, and only in campaign mode, while each mode keeps its own position:
// (2, 1) comes back on returning to mode 0.
TEST(CampaignPlayer, PositionRaisesTheHighestLevelOnlyInCampaignMode) {
    CampaignPlayer p;
    p.set_position(LevelPosition(5, 0));
    EXPECT_EQ(p.highest_level(), 5u);
    p.set_position(LevelPosition(2, 1));
    EXPECT_EQ(p.highest_level(), 5u);
    EXPECT_EQ(p.position(), LevelPosition(2, 1));
    p.set_game_mode(1);
    p.set_position(LevelPosition(9, 0));
    EXPECT_EQ(p.highest_level(), 5u);
    EXPECT_EQ(p.position(), LevelPosition(9, 0));
    p.set_game_mode(0);
    EXPECT_EQ(p.position(), LevelPosition(2, 1));
}

TEST(CampaignPlayer, StoreResultKeepsEqualAndTakesBetter) {
    CampaignPlayer p;
    auto first = std::make_shared<ScoreLevelResult>(100, LevelPosition());
    p.store_result("k", first);
    // An equal score keeps the stored pointer, and so does a lower one; only a strictly higher
    // score replaces it.
    p.store_result("k", std::make_shared<ScoreLevelResult>(100, LevelPosition(1, 1)));
    EXPECT_EQ(p.best_results().at("k"), first);
    p.store_result("k", std::make_shared<ScoreLevelResult>(99, LevelPosition()));
    EXPECT_EQ(p.best_results().at("k"), first);
    auto better = std::make_shared<ScoreLevelResult>(101, LevelPosition());
    p.store_result("k", better);
    EXPECT_EQ(p.best_results().at("k"), better);
}

// In mode 1 both setters have no effect, and the flag set in mode 0 reads false again once the
// mode is 1.
TEST(CampaignPlayer, CarriedStateBelongsToCampaignModeOnly) {
    CampaignPlayer p;
    p.set_game_mode(1);
    p.set_has_carried_state(true);
    p.set_carried_state({5, 5, 5, {}});
    EXPECT_FALSE(p.has_carried_state());
    EXPECT_EQ(p.carried_state().lives, 0);
    p.set_game_mode(0);
    p.set_has_carried_state(true);
    EXPECT_TRUE(p.has_carried_state());
    p.set_game_mode(1);
    EXPECT_FALSE(p.has_carried_state());
}

// An id is 32 uppercase hex digits, fixed for the player; mode 1 appends "S" to what save_id()
// returns but not to stored_save_id().
TEST(CampaignPlayer, SaveIdIsStableAndMarksSingleMode) {
    CampaignPlayer p;
    const std::string id = p.save_id();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("1234567890ABCDEF"), std::string::npos);
    EXPECT_EQ(p.save_id(), id);
    p.set_game_mode(1);
    EXPECT_EQ(p.save_id(), id + "S");
    EXPECT_EQ(p.stored_save_id(), id);
    // Two players never share an id.
    EXPECT_NE(CampaignPlayer().save_id(), id);
}

TEST(CampaignPlayer, SaveIdDigitOrder) {
    // Words are little-endian, digits from the lowest up, digit d is table[d].
    std::array<std::uint8_t, 16> guid{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                      0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    // Expected digits for the bytes above, fixing the order in which format_save_id reads the
    // sixteen bytes.
    EXPECT_EQ(format_save_id(guid), "1234567890ABCDEF11111111FFFFFFFF");
}

// A replay's filter hands back the ids its recording made; taken away, ids
// come from the system again.
TEST(CampaignPlayer, NewIdsPassThroughTheFilterWhileOneIsSet) {
    std::array<std::uint8_t, 16> seen{};
    // The filter sees the bytes the system made first and may overwrite them; the id is then
    // formed from the overwritten bytes.
    set_new_guid_filter([&](std::array<std::uint8_t, 16>& bytes) {
        seen = bytes;
        bytes.fill(0x11);
    });
    const std::string id = CampaignPlayer().save_id();
    set_new_guid_filter(nullptr);
    EXPECT_EQ(id, "22222222222222222222222222222222");
    EXPECT_NE(seen, (std::array<std::uint8_t, 16>{}));  // the system's bytes came first
    // With the filter removed, a new player gets system bytes again and so a different id.
    EXPECT_NE(CampaignPlayer().save_id(), id);
}

TEST(CampaignPlayer, BestTimeIgnoresEqualAndNaN) {
    CampaignPlayer p;
    p.update_best_time(10.0f);
    p.update_best_time(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(p.best_time(), 10.0f);
    // A lower time leaves the stored 10 in place, as a NaN does; a higher one would replace it.
    p.update_best_time(9.0f);
    EXPECT_EQ(p.best_time(), 10.0f);
}

TEST(CampaignPlayer, MedalTablesIgnoreOutOfRangeAwards) {
    CampaignPlayer p;
    p.add_medal(MedalAward());  // "no award"
    // Kind 24 and grade 3 are past the 24 kinds and 3 grades, so these and the default "no award"
    // are dropped without counting.
    p.add_medal(MedalAward(24, 0));
    p.add_medal(MedalAward(0, 3));
    for (int k = 0; k < 24; ++k)
        for (int g = 0; g < 3; ++g) EXPECT_EQ(p.medal_count(MedalAward(k, g)), 0u);
    p.update_medal_progress(3, 7);
    // Progress keeps the largest value given, so 5 after 7 leaves 7.
    p.update_medal_progress(3, 5);
    EXPECT_EQ(p.medal_progress(3), 7u);
}

TEST(MedalsStats, QuickCompleteGrowsOnDemand) {
    MedalsStats m;
    // The list grows to index + 1 entries, zero-filled, and the call returns the new count; an
    // index past the end reads 0.
    EXPECT_EQ(m.add_quick_complete(2), 1u);
    EXPECT_EQ(m.quick_complete_counts(), (std::vector<std::uint32_t>{0, 0, 1}));
    EXPECT_EQ(m.quick_complete_count(5), 0u);
}

TEST(MedalsStats, RunAndResetRules) {
    MedalsStats m;
    EXPECT_TRUE(m.without_lose_life());
    EXPECT_TRUE(m.without_continue());
    m.increment_counter_a();
    m.increment_counter_c();
    m.add_quick_complete(0);
    // Ends a run: counters a and c drop to 0 and without_lose_life turns false, while
    // without_continue and the quick-complete counts stay.
    m.clear_run();
    EXPECT_EQ(m.counter_a(), 0u);
    EXPECT_EQ(m.counter_c(), 0u);
    EXPECT_FALSE(m.without_lose_life());
    EXPECT_TRUE(m.without_continue());
    EXPECT_EQ(m.quick_complete_count(0), 1u);
    // A full reset sets the flags true again and empties the quick-complete list.
    m.reset();
    EXPECT_TRUE(m.without_lose_life());
    EXPECT_TRUE(m.quick_complete_counts().empty());
}

TEST(MedalsStats, StreamWritesCounterBBeforeCounterA) {
    MedalsStats m;
    m.increment_counter_a();  // a = 1
    m.increment_counter_b();
    m.increment_counter_b();  // b = 2
    MemOut out;
    m.save(out.os);
    // Byte 0, counter b (2), counter a (1), counter c (0), the two flags set, and a quick-complete
    // count of 0: 1 + 4 × 3 + 2 + 4 = 19 bytes.
    const std::string expected("\0\2\0\0\0\1\0\0\0\0\0\0\0\1\1\0\0\0\0", 19);
    EXPECT_EQ(out.bytes(), expected);
}

TEST(CampaignPlayer, AnyModeOtherThanCampaignUsesTheSingleModeSlots) {
    // A stored mode of 7 must not index past the two per-mode entries.
    CampaignPlayer p;
    p.set_game_mode(7);
    p.resume_score() = 5;
    p.medals_stats().increment_counter_a();
    EXPECT_EQ(p.resume_score_of(1), 5u);
    EXPECT_EQ(p.medals_stats_of(1).counter_a(), 1u);
    // Mode 7 gets the "S" mark too, and since it is not mode 0 the position does not raise the
    // highest level.
    EXPECT_EQ(p.save_id().back(), 'S');
    p.set_position(LevelPosition(8, 0));
    EXPECT_EQ(p.highest_level(), 0u);
}
