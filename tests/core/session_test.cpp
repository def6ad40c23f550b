/*
 * Checks SingleSession against a private copy of the test levels: the level id check made when it
 * is built, logging a profile in and out, autosave paths, best-results tables with skin defaults,
 * and the statistics block's round trip. SetUp points the process-wide ConfigRegistry at the
 * scratch folder before any session is built, so sessions read the copied levels and write results
 * and autosaves only under the TempDir. FakeSkin answers skin lookups from two maps; a test
 * installs it with set_skin_lookup and puts the previous lookup back afterwards. Level edits go
 * through replace, and they must come before the session is constructed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/CampaignPlayer.h"
#include "core/Profiles.h"
#include "core/Session.h"
#include "core/Session_Impl_.h"
#include "logic/basis/SkinLookup.h"
#include "orvek/config/ConfigRegistry.h"
#include "support/SaveStreams.h"
#include "support/TestSupport.h"

using namespace orvek::trelm::core;
using savetest::MemIn;
using savetest::MemOut;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;
namespace fs = std::filesystem;

namespace {

class FakeSkin : public orvek::trelm::logic::ISkinLookup {
public:
    std::map<std::string, std::string> attributes;  // "path/@name" -> text
    std::map<std::string, std::string> texts;
    std::string get_text(const std::string& key) const override {
        auto it = texts.find(key);
        // A key with no text answers with the key itself, which is why a default player with no
        // text is later named by its own path.
        return it == texts.end() ? key : it->second;
    }
    std::string get_attribute(const std::string& path, const std::string& name) const override {
        auto it = attributes.find(path + "/@" + name);
        // A missing attribute reads as empty, while has_attribute tells it apart from one set to
        // an empty string.
        return it == attributes.end() ? "" : it->second;
    }
    bool has_attribute(const std::string& path, const std::string& name) const override {
        // The key is built the same way as in get_attribute, so the two always agree on which
        // attributes exist.
        return attributes.count(path + "/@" + name) != 0;
    }
};

// A session on a private copy of the test levels, with its results file,
// autosave folder and profiles file in a scratch folder.
class SessionTest : public ::testing::Test {
protected:
    // Every session built later reads these paths, so they must be set before a test constructs
    // one. update_values comes last so the values just set take effect together.
    void SetUp() override {
        levels = dir.path() / "levels";
        fs::copy(ZELKOR_TEST_DATA_DIR "/levels", levels, fs::copy_options::recursive);
        auto& config = orvek::ostrel::ConfigRegistry::instance();
        config.set_string("levels/@sublevels_graphics_settings_dir", (levels / "GraphicsSettings").string());
        config.set_string("levels/@dir", levels.string());
        config.set_string("saves/@results-manager-path", dir.file("saves/results.bin"));
        config.set_string("saves/@autosave", dir.file("saves/autosave"));
        config.update_values();
    }

public:
    // Only the first occurrence of from is replaced, and the edit fails the test when from is
    // absent, so each case's text must match the copied level file exactly.
    void replace(const std::string& relative, const std::string& from, const std::string& to) {
        std::string text = read_file(levels / relative);
        auto at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        write_file(levels / relative, text);
    }

protected:
    TempDir dir;
    fs::path levels;
    // This initializer may use dir because members are initialized in declaration order, and dir
    // is declared above it.
    std::string profiles_path = dir.file("saves/profiles.dat");
};

}  // namespace

TEST_F(SessionTest, LevelInvariantErrors) {
    struct Case {
        const char* what;
        std::function<void(SessionTest&)> edit;
        std::string message;
    };
    // Each message is the exact text of the runtime_error that SingleSession's constructor throws
    // for that edit.
    const std::vector<Case> cases = {
        {"sub-levels of two levels share an id",
         [](SessionTest& t) { t.replace("Dune/stages/dune_1.xml", "id=\"dune-1\"", "id=\"arbor-2\""); },
         "Guid arbor-2 duplicated"},
        {"a level shares its own sub-level's id",
         [](SessionTest& t) { t.replace("Dune/level_description.xml", "id=\"dune\"", "id=\"dune-2\""); },
         "Guid dune-2 duplicated"},
        {"a sub-level reuses another level's id",
         [](SessionTest& t) { t.replace("Dune/stages/dune_2.xml", "id=\"dune-2\"", "id=\"arbor\""); },
         "Guid arbor duplicated"},
        {"a level and two sub-levels without ids",
         [](SessionTest& t) {
             // Blanking the level's id and both of its sub-levels' ids gives the count of three
             // errors named in the expected message.
             t.replace("arbor/level_description.xml", "id=\"arbor\"", "id=\"\"");
             t.replace("arbor/arbor_1.xml", "id=\"arbor-1\"", "id=\"\"");
             t.replace("arbor/arbor_2.xml", "id=\"arbor-2\"", "id=\"\"");
         },
         "Found 3 error(s) during loading level: 0"},
        {"a named level with one sub-level without id",
         [](SessionTest& t) { t.replace("Dune/stages/dune_2.xml", "id=\"dune-2\"", "id=\"\""); },
         "Found 1 error(s) during loading level: dune"},
    };
    // The levels are copied afresh each time, so one case's edit never reaches the next case.
    for (const Case& c : cases) {
        // A fresh copy of the levels for each case.
        fs::remove_all(levels);
        fs::copy(ZELKOR_TEST_DATA_DIR "/levels", levels, fs::copy_options::recursive);
        c.edit(*this);
        Profiles store(profiles_path);
        try {
            SingleSession session(&store);
            // Reached only when construction did not throw, so a case that slips through the check
            // is reported by its description.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
    }
}

TEST_F(SessionTest, ValidLevelsPassTheCheck) {
    Profiles store(profiles_path);
    SingleSession session(&store);
    EXPECT_EQ(session.levels().size(), 2u);
    EXPECT_EQ(session.level(1).id(), "dune");
    EXPECT_EQ(session.profiles(), &store);
    // With two levels the valid indexes are 0 and 1, and index 2 throws rather than answering.
    EXPECT_THROW(session.level(2), std::runtime_error);
}

TEST_F(SessionTest, LoggingInAFreshProfileAttachesProgressAndSavesTheStore) {
    Profiles store(profiles_path);
    auto ann = std::make_shared<Profile>("Ann");
    store.add(ann);
    SingleSession session(&store);
    session.add_play_time(3.5f);
    // Play time accumulates across calls: 3.5 plus 1.0 answers 4.5.
    EXPECT_EQ(session.add_play_time(1.0f), 4.5f);

    // A profile without progress gets a CampaignPlayer, the play time restarts at zero, the name
    // is remembered, and the store is written to disk.
    session.set_profile(ann);
    EXPECT_EQ(session.play_time(), 0.0f);
    EXPECT_EQ(session.profile(), ann);
    EXPECT_EQ(session.last_logged_profile(), "Ann");
    auto progress = ann->property<CampaignPlayer>();
    ASSERT_TRUE(progress);
    ASSERT_TRUE(fs::exists(profiles_path));
    EXPECT_TRUE(Profiles(profiles_path).find("Ann")->has_property<CampaignPlayer>());
    fs::remove(profiles_path);  // Profiles above saved on its way out

    // Progress there: untouched, nothing saved.
    progress->set_position(LevelPosition(1, 1));
    // Progress that already exists is left as the same object, and the removed file staying absent
    // shows that nothing was saved.
    session.set_profile(ann);
    EXPECT_EQ(ann->property<CampaignPlayer>(), progress);
    EXPECT_FALSE(fs::exists(profiles_path));

    // Nobody: the configuration keeps the last name, the play time restarts.
    session.add_play_time(2.0f);
    session.set_profile(nullptr);
    EXPECT_FALSE(session.has_profile());
    EXPECT_EQ(session.play_time(), 0.0f);
    EXPECT_EQ(session.last_logged_profile(), "Ann");
    EXPECT_FALSE(fs::exists(profiles_path));

    session.set_profile(ann);
    session.log_off();
    EXPECT_FALSE(session.profile());
}

TEST_F(SessionTest, AutosavePathFollowsTheSaveIdAndMode) {
    Profiles store(profiles_path);
    SingleSession session(&store);
    EXPECT_FALSE(session.has_autosave());  // nobody logged in: no answer to crash on
    session.remove_autosave();

    auto bo = std::make_shared<Profile>("Bo");
    session.set_profile(bo);
    auto progress = bo->property<CampaignPlayer>();
    const std::string campaign = session.autosave_path();
    // The autosave path is the configured folder, then a slash, then the progress's save id.
    EXPECT_EQ(campaign, dir.file("saves/autosave") + "/" + progress->save_id());
    progress->set_game_mode(1);
    // Game mode 1 appends S to the same path, so the check below only sees a file written under
    // that name.
    EXPECT_EQ(session.autosave_path(), campaign + "S");

    EXPECT_FALSE(session.has_autosave());
    fs::create_directories(dir.file("saves/autosave"));
    write_file(campaign + "S", "saved game");
    EXPECT_TRUE(session.has_autosave());
    session.remove_autosave();
    EXPECT_FALSE(fs::exists(campaign + "S"));
}

TEST_F(SessionTest, BestResultsAndTheirDefaults) {
    Profiles store(profiles_path);
    SingleSession session(&store);
    FakeSkin skin;
    auto* previous = orvek::trelm::logic::set_skin_lookup(&skin);

    // No default in the skin: nothing added, nothing saved.
    session.fill_default_best_results();
    EXPECT_TRUE(session.best_results(10).empty());
    EXPECT_FALSE(fs::exists(dir.file("saves/results.bin")));

    const std::string base = "menu/best-results/default/player";
    skin.attributes[base + "1/@score"] = "300";
    skin.texts[base + "1"] = "Ivo";
    skin.attributes[base + "2/@score"] = "500";
    // Defaults are read from player1 upward and stop at the first number with no score, so player4
    // is never reached after the missing player3.
    skin.attributes[base + "4/@score"] = "900";  // after the gap: never read
    session.fill_default_best_results();
    auto list = session.best_results(10);
    ASSERT_EQ(list.size(), 2u);
    // The list is ordered by score, highest first: 500 comes before Ivo's 300.
    EXPECT_EQ(list[0].name(), base + "2");  // no text: the key itself
    EXPECT_EQ(list[1].name(), "Ivo");
    orvek::trelm::logic::set_skin_lookup(previous);

    // The answer is the 1-based place: 400 falls between 500 and 300, at place 2.
    EXPECT_EQ(session.add_best_result(ResultEntry("Ann", std::make_shared<ScoreLevelResult>(400, LevelPosition()))), 2);
    EXPECT_EQ(session.best_results(1).size(), 1u);
    {
        Profiles other(dir.file("other/profiles.dat"));
        // A session over other profiles still reads the same results file from the configuration,
        // so it sees all three entries.
        SingleSession reopened(&other);
        EXPECT_EQ(reopened.best_results(10).size(), 3u);
    }
    session.clear_results();
    EXPECT_TRUE(session.best_results(10).empty());
    Profiles other(dir.file("other/profiles.dat"));
    // clear_results empties the file too, not only the session's copy.
    EXPECT_TRUE(SingleSession(&other).best_results(10).empty());
}

// Results a player won before the defaults were put in (a table of an older
// build, or read past damage) keep their places below defaults of their
// score, as had the defaults been there first; one save writes them all.
TEST_F(SessionTest, DefaultsPutInLateStandAboveThePlayersEqualScores) {
    Profiles store(profiles_path);
    SingleSession session(&store);
    const auto add = [&](const std::string& name, int score) {
        return session.add_best_result(ResultEntry(name, std::make_shared<ScoreLevelResult>(score, LevelPosition())));
    };
    add("Cy", 300);
    add("Ann", 500);
    FakeSkin skin;
    auto* previous = orvek::trelm::logic::set_skin_lookup(&skin);
    const std::string base = "menu/best-results/default/player";
    skin.attributes[base + "1/@score"] = "500";
    skin.texts[base + "1"] = "Uma";
    skin.attributes[base + "2/@score"] = "300";
    skin.texts[base + "2"] = "Ivo";
    session.fill_default_best_results();
    session.fill_default_best_results();  // once each
    orvek::trelm::logic::set_skin_lookup(previous);
    const auto names = [](const std::vector<ResultEntry>& list) {
        std::vector<std::string> out;
        for (const auto& e : list) out.push_back(e.name());
        return out;
    };
    // The late defaults stand above players' results of the same score: Uma before Ann at 500, Ivo
    // before Cy at 300. The second fill above adds nothing.
    const std::vector<std::string> filled{"Uma", "Ann", "Ivo", "Cy"};
    EXPECT_EQ(names(session.best_results(10)), filled);
    Profiles other(dir.file("other/profiles.dat"));
    EXPECT_EQ(names(SingleSession(&other).best_results(10)), filled);
    // A later result of the same score goes after them all.
    EXPECT_EQ(add("Bo", 300), 5);
}

TEST_F(SessionTest, StatisticsBlockRoundTripAndShortBlock) {
    Profiles store(profiles_path);
    SingleSession session(&store);
    session.best_statistics().update_chain_max(12);
    session.sub_level_statistics("arbor-1").add_combo();
    session.sub_level_statistics("dune-2").set_holder("Ann");
    MemOut out;
    session.save_statistics(out.os);
    ASSERT_TRUE(out.os.good());
    // The test expects the block to begin with a zero byte.
    EXPECT_EQ(out.bytes()[0], '\0');

    SingleSession other(&store);
    // This entry is gone after the load, which shows that loading replaces the session's
    // statistics instead of merging into them.
    other.sub_level_statistics("stale");
    MemIn in(out.bytes());
    EXPECT_TRUE(other.load_statistics(in.is));
    // A full read consumes exactly the block, leaving the stream at its end.
    EXPECT_TRUE(in.at_end());
    EXPECT_EQ(other.sub_level_statistics("stale").combo_num().value, 0u);
    EXPECT_EQ(other.best_statistics().chain_max().value, 12u);
    EXPECT_EQ(other.sub_level_statistics("arbor-1").combo_num().value, 1u);
    EXPECT_EQ(other.sub_level_statistics("dune-2").chain_num().holder, "Ann");

    // Cut anywhere: nothing of the file is taken, what the session had stays.
    for (std::size_t size = 0; size < out.bytes().size(); ++size) {
        SingleSession third(&store);
        third.sub_level_statistics("kept").add_combo();
        MemIn short_in(out.bytes().substr(0, size));
        // With exceptions off, a short block makes load_statistics answer false instead of
        // throwing, so every cut length from 0 up to one byte short can be checked in turn.
        short_in.is.exceptions(0);
        EXPECT_FALSE(third.load_statistics(short_in.is)) << size;
        EXPECT_EQ(third.sub_level_statistics("kept").combo_num().value, 1u) << size;
        EXPECT_EQ(third.sub_level_statistics("arbor-1").combo_num().value, 0u) << size;
        EXPECT_EQ(third.best_statistics().chain_max().value, 0u) << size;
    }

    // With the stream's default mask the same read raises, and nothing is taken.
    std::string cut = out.bytes();
    cut.resize(cut.size() - 5);
    SingleSession raising_session(&store);
    MemIn raising(cut);
    // MemIn's default mask makes the same shortfall throw orvek::io::Failure, and the session
    // keeps none of the partial read.
    EXPECT_THROW(raising_session.load_statistics(raising.is), orvek::io::Failure);
    EXPECT_EQ(raising_session.sub_level_statistics("arbor-1").combo_num().value, 0u);
}
