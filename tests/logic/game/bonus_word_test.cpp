/*
 * Tests the bonus words: offering a letter marks the matching unmarked letter and reports its
 * index. Completing a word pays out and clears all its marks. BonusBench takes the word as its
 * argument, and its word pays an extra life. A plain BonusWordBonus pays 5000 points instead. The
 * tests also cover repeated letters, an empty word, the fallback when the skin text is missing,
 * the word's stream bytes, and marked letters carried into the next game through its statistics.
 */
#include <gtest/gtest.h>

#include "logic/game/BonusWord.h"
#include "logic/support/BonusHarness.h"

namespace lg = orvek::trelm::logic;
using namespace logictest;

namespace {

// Renders one digit per letter: "001" after 'C' has been offered to ABC.
std::string marks(const lg::BonusWord& w) {
    std::string s;
    for (const auto& l : w.letters()) s += l.marked ? '1' : '0';
    return s;
}

}  // namespace

TEST(BonusWord, LettersOfAbcMarkThenThePayoutUnmarksAll) {
    BonusBench b("ABC");
    const auto& word = *b.holder->words().at(0);
    const int lives = b.game.lives();

    b.holder->offer_letter('C');
    // 'C' is the third letter, so the index reported is 2.
    EXPECT_EQ(marks(word), "001");
    ASSERT_NE(b.rec.last_payload<lg::GameActionLetterActivate>(lg::action_letter_activate), nullptr);
    EXPECT_EQ(b.rec.last_payload<lg::GameActionLetterActivate>(lg::action_letter_activate)->letter, 2);
    b.holder->offer_letter('A');
    b.rec.clear();

    b.holder->offer_letter('B');
    // The completing 'B' reports its own activation before the completion. Then the life is paid
    // and every mark is cleared.
    EXPECT_EQ(b.rec.action_types(), (std::vector<std::int32_t>{lg::action_letter_activate,
                                                               lg::action_bonus_word_complete}));
    EXPECT_EQ(b.rec.last_payload<lg::GameActionLetterActivate>(lg::action_letter_activate)->letter, 1);
    EXPECT_EQ(b.game.lives(), lives + 1);
    EXPECT_EQ(marks(word), "000");
    EXPECT_TRUE(b.rec.payload_faults().empty());
}

TEST(BonusWord, ALetterOutsideTheWordOrAlreadyMarkedIsIgnored) {
    BonusBench b("ABC");
    // 'Z' is not in the word, and the second 'A' finds no unmarked 'A', so only one activation is
    // recorded.
    b.holder->offer_letter('Z');
    b.holder->offer_letter('A');
    b.holder->offer_letter('A');
    EXPECT_EQ(marks(*b.holder->words()[0]), "100");
    EXPECT_EQ(b.rec.count(lg::action_letter_activate), 1);
}

TEST(BonusWord, AWordWithARepeatedLetterCompletesFromTheOfferedLetters) {
    BonusBench b("LEVEL");
    const int lives = b.game.lives();
    // Offer what the letter draw offers: the unmarked letters only.
    for (int i = 0; i < 5; ++i) {
        const auto offered = b.holder->unmarked_letters();
        ASSERT_FALSE(offered.empty());
        // Five random picks from the unmarked letters complete LEVEL exactly once, and all five
        // letters end unmarked again.
        b.holder->offer_letter(offered[std::size_t(lg::random_pick(int(offered.size())))]);
    }
    EXPECT_EQ(b.rec.count(lg::action_letter_activate), 5);
    EXPECT_EQ(b.rec.count(lg::action_bonus_word_complete), 1);
    EXPECT_EQ(b.game.lives(), lives + 1);
    EXPECT_EQ(b.holder->unmarked_letters().size(), 5u);
}

TEST(BonusWord, RepeatedLetterMarksTheLastUnmarkedOccurrence) {
    BonusBench b("LEVEL");
    b.holder->offer_letter('L');
    // The first 'L' marks index 4, the last occurrence. The next one marks index 0.
    EXPECT_EQ(marks(*b.holder->words()[0]), "00001");
    b.holder->offer_letter('L');
    EXPECT_EQ(marks(*b.holder->words()[0]), "10001");
    EXPECT_EQ(b.rec.last_payload<lg::GameActionLetterActivate>(lg::action_letter_activate)->letter, 0);
}

TEST(BonusWord, EmptyWordAcceptsNothingAndMakesNoLetterBonus) {
    BonusBench b("");
    EXPECT_TRUE(b.holder->words()[0]->letters().empty());
    b.holder->offer_letter('A');
    EXPECT_EQ(b.rec.count(lg::action_letter_activate), 0);
    // An empty word has nothing to offer, so no letter bonus is created.
    EXPECT_EQ(b.holder->create_kind(lg::bonus_letter, Vector2(100, 100)), nullptr);
    EXPECT_TRUE(b.holder->falling().empty());
}

TEST(BonusWord, MissingSkinTextMakesTheKeyTheWord) {
    ensure_config_defaults();
    FakeSkin skin;
    // A holder with no game reads its word from FakeSkin. With no text found, the key itself
    // becomes the word.
    lg::ActiveBonuses holder(nullptr);
    std::string text;
    for (const auto& l : holder.words()[0]->letters()) text += l.letter;
    EXPECT_EQ(text, "menu/bonus_word");
}

TEST(BonusWord, BonusKindPaysPointsAndCollectedLettersAreMarkedSilently) {
    BonusBench b;
    lg::BonusWordBonus word(&b.game, "AB");
    // collect marks the letter without an activation action, but activate on the completing letter
    // pays 5000 points.
    EXPECT_TRUE(word.collect('A'));
    EXPECT_EQ(b.rec.count(lg::action_letter_activate), 0);
    const int points = b.game.points();
    EXPECT_TRUE(word.activate('B'));
    EXPECT_EQ(b.game.points(), points + 5000);
    EXPECT_EQ(b.rec.count(lg::action_bonus_word_complete), 1);

    // Letters carried over from an earlier sub-level (the game's statistics).
    b.holder->collect_letter('B');
    EXPECT_EQ(b.holder->marked_letters(), (std::vector<std::uint8_t>{'B'}));
    // Marking through the holder adds no activation: the single one counted is still the only one.
    EXPECT_EQ(b.rec.count(lg::action_letter_activate), 1);
}

TEST(BonusWord, StreamFormRoundTrips) {
    BonusBench b("LEVEL");
    lg::BonusWordLife word(&b.game, "LEVEL");
    word.activate('E');
    const std::string bytes = save_plain(word);
    // version, count, then {version, letter, marked} per letter.
    EXPECT_EQ(bytes.substr(0, 8), u8(0) + u32(5) + u8(0) + "L" + u8(0));
    lg::BonusWordLife back;
    load_plain(bytes, back);
    EXPECT_EQ(back.letters(), word.letters());
    // Loading restores the letters but leaves the word with no game.
    EXPECT_EQ(back.game(), nullptr);
}

TEST(BonusWord, MarkedLettersTravelWithTheStatistics) {
    BonusBench b("ABC");
    b.holder->offer_letter('A');
    b.holder->offer_letter('C');
    const auto stats = b.game.stats();
    // Letters are stored in word order, 'A' then 'C'.
    EXPECT_EQ(stats->letters, (std::vector<std::uint8_t>{'A', 'C'}));

    BonusBench next("ABC");
    // The next game takes the statistics through its setup. The letters it carries are marked on
    // the new word without any activation action, leaving only 'B' unmarked.
    next.creator.extra = [&](lg::GameSetup& s) {
        s.set_platform_line(550.0f, 0.0f, 800.0f);
        s.set_stats(*stats);
    };
    next.start_quiet();
    EXPECT_EQ(next.holder->marked_letters(), (std::vector<std::uint8_t>{'A', 'C'}));
    EXPECT_EQ(next.holder->unmarked_letters(), (std::vector<char>{'B'}));
    EXPECT_EQ(next.rec.count(lg::action_letter_activate), 0);
}
