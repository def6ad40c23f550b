// The level part of the data lint: the generated levels, ways, records and
// configuration, read with the game's own loaders, keep the rules that make
// a sub-level playable. Runs once with the shipped settings and once with
// the program's defaults.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Levels.h"
#include "core/SubLevelDescriptor.h"
#include "core/SubLevelGraphics.h"
#include "core/SubLevelSettings.h"
#include "logic/game/BonusFall.h"
#include "logic/basis/Way.h"
#include "orvek/config/ConfigRegistry.h"
#include "orvek/config/XmlAttributes.h"
#include "support/DataTree.h"
#include "tools/waypack/WayText.h"

namespace fs = std::filesystem;
using datalint::Config;
using datalint::DataTree;
using namespace orvek::trelm;

namespace {

// Multiplies way and contour coordinates into the window-pixel units in which the background size,
// the portal ends and the platform position are compared below.
constexpr float kLintScale = 0.78125f;
constexpr float kFriction = 130.0f;
// The background's size in window pixels (drawn at (14, 10) inside the frame).
constexpr float kBackgroundWidth = 772.0f;
constexpr float kBackgroundHeight = 580.0f;

// Each TEST_P below runs once for every Config value given to INSTANTIATE_TEST_SUITE_P at the end.
class LevelsLint : public ::testing::TestWithParam<Config> {};

// Walks the folder and its subfolders, keeping the paths of regular files ending in .xml, in the
// order the iterator yields them; a missing folder throws from the iterator.
std::vector<std::string> xml_files(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().extension() == ".xml") out.push_back(e.path().string());
    return out;
}

// Whether text is `count` decimal numbers joined by ";" and nothing else;
// integers only when `integers`.
bool number_list(const std::string& text, int count, bool integers) {
    // i is the read position, shared by all numbers. "-3.5;7" with count 2 and fractions allowed
    // passes. A lone "-", "1." or a leading "+" fails, because each needs at least one digit where
    // the loop looks for one.
    std::size_t i = 0;
    for (int n = 0; n < count; ++n) {
        // Every number after the first must be preceded by ";", which is consumed here; "10 20"
        // stops at the blank.
        if (n > 0 && (i >= text.size() || text[i++] != ';')) return false;
        if (i < text.size() && text[i] == '-') ++i;
        const std::size_t digits = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        if (i == digits) return false;
        if (!integers && i < text.size() && text[i] == '.') {
            const std::size_t fraction = ++i;
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
            if (i == fraction) return false;
        }
    }
    // Anything left after the last number fails the check. For "0;40;300;" with count 3, i stops
    // at the trailing ";" (index 8 of 9).
    return i == text.size();
}

// Level files separate numbers with ";" only: a blank would silently read
// as a shorter list.
TEST_P(LevelsLint, NumberListsUseSemicolons) {
    DataTree tree(GetParam());
    // These two lines show that number_list itself rejects a blank separator and a trailing ";".
    EXPECT_FALSE(number_list("10 20", 2, true));
    EXPECT_FALSE(number_list("0;40;300;", 3, false));
    int positions = 0, triples = 0;
    for (const auto& file : xml_files("data/levels-xml")) {
        orvek::ostrel::XmlAttributes map;
        ASSERT_TRUE(map.load(file.c_str())) << file << ": " << map.error_text;
        for (const auto& [key, value] : map.attributes) {
            // Keeps the part after the last "@". With no "@", rfind gives npos, npos + 1 wraps to
            // 0, and the whole key is used.
            const std::string name = key.substr(key.rfind('@') + 1);
            if (name == "position") {
                EXPECT_TRUE(number_list(value, 2, true)) << file << " " << key << "=" << value;
                ++positions;
            } else if (name.rfind("speed", 0) == 0) {
                EXPECT_TRUE(number_list(value, 3, false)) << file << " " << key << "=" << value;
                ++triples;
            }
        }
    }
    // The counts keep the test from passing vacuously when no file or no matching attribute is
    // found.
    EXPECT_GT(positions, 0);
    EXPECT_GT(triples, 0);
}

// The core reads the weights of the words it knows and passes over any
// other: a word the generator writes and the core lacks would never draw.
TEST_P(LevelsLint, BonusWeightsNameKindsTheCoreKnows) {
    DataTree tree(GetParam());
    const std::string probability = "bonus-manager/probability/@";
    int weights = 0;
    for (const auto& file : xml_files("data/levels-xml")) {
        orvek::ostrel::XmlAttributes map;
        ASSERT_TRUE(map.load(file.c_str())) << file << ": " << map.error_text;
        for (const auto& [key, value] : map.attributes) {
            // find rather than a prefix match, so the probability element is recognised at any
            // depth of the key; the rest of the key after "@" is the bonus word.
            const std::size_t at = key.find(probability);
            if (at == std::string::npos) continue;
            const std::string word = key.substr(at + probability.size());
            // An unknown word is expected to make string_to_bonus_type throw, and the throw fails
            // the check.
            EXPECT_NO_THROW(core::string_to_bonus_type(word)) << file << " " << key;
            ++weights;
        }
    }
    EXPECT_GT(weights, 0);
}

// Segment lengths are measured in unscaled way units, so neighbouring points must be at least 1
// apart there. Point bounds, by contrast, are checked after scaling.
void check_way(const std::string& where, const logic::WayGeometry& g) {
    ASSERT_GE(g.points.size(), 2u) << where;
    for (std::size_t i = 0; i + 1 < g.points.size(); ++i) {
        const float len = std::hypot(g.points[i + 1].x - g.points[i].x, g.points[i + 1].y - g.points[i].y);
        EXPECT_GE(len, 1.0f) << where << ": segment " << i;
    }
    const int last = int(g.points.size()) - 1;
    const auto& start = g.marks[logic::WayGeometry::start_mark];
    const auto& finish = g.marks[logic::WayGeometry::finish_mark];
    EXPECT_TRUE(g.has_mark(logic::WayGeometry::start_mark)) << where;
    EXPECT_TRUE(g.has_mark(logic::WayGeometry::finish_mark)) << where;
    EXPECT_TRUE(g.has_mark(logic::WayGeometry::explosion_mark)) << where;
    EXPECT_LT(start.index, finish.index) << where << ": start mark after the finish mark";
    // At least one point must follow the finish mark.
    EXPECT_LT(finish.index, last) << where << ": no run-out after the finish mark";
    EXPECT_EQ(g.points.front().open, 1) << where << ": the entry is closed";
    for (const auto& p : g.points) {
        // At the right edge, x = 988 scales to 771.875 and passes, while x = 989 scales to 772.656
        // and fails.
        EXPECT_TRUE(p.x * kLintScale >= 0 && p.x * kLintScale <= kBackgroundWidth) << where << ": x " << p.x;
        EXPECT_TRUE(p.y * kLintScale >= 0 && p.y * kLintScale <= kBackgroundHeight) << where << ": y " << p.y;
    }
    EXPECT_NO_THROW(logic::Way{g}) << where;
}

void check_acceleration(const std::string& where, const char* key, const logic::Float3& speed) {
    // fabs makes the sign irrelevant. An acceleration of 200 scales to 156.25 and passes; 166
    // scales to 129.6875 and fails.
    EXPECT_GT(std::fabs(speed.acceleration) * kLintScale, kFriction)
        << where << ": " << key << " never overcomes friction";
}

TEST_P(LevelsLint, EverySubLevelIsPlayable) {
    DataTree tree(GetParam());
    core::Levels levels("data/levels-xml");
    // The campaign shape is fixed here and at the level's sub-level count: three levels of three
    // sub-levels each. Adding a level or sub-level needs these assertions changed.
    ASSERT_EQ(levels.size(), 3u);
    std::set<std::string> ids;
    std::set<std::string> named_way_files;
    for (unsigned l = 0; l < levels.size(); ++l) {
        auto& level = levels.get(l);
        EXPECT_EQ(level.id(), "level" + std::to_string(l + 1));  // campaign order
        // One set holds both level ids and sub-level ids, so a sub-level may not reuse any level's
        // id either.
        EXPECT_TRUE(ids.insert(level.id()).second) << level.id();
        ASSERT_EQ(level.size(), 3u) << level.id();
        for (unsigned s = 0; s < level.size(); ++s) {
            auto& sub = level.get(s);
            const std::string& id = sub.id();
            EXPECT_TRUE(!id.empty() && ids.insert(id).second) << "id '" << id << "'";
            const auto& settings = sub.settings();
            const auto& graphics = sub.graphics();

            // Both names are collected for the final loop, which fails for any file in data/ways
            // that no sub-level names.
            named_way_files.insert(graphics.way_file());
            named_way_files.insert(graphics.contour_file());
            // The flag is false here for ways and true at the contour load below.
            const auto ways = zelkor_tools::load_way_file(false, tree.data_path() + graphics.way_file());
            ASSERT_EQ(ways.size(), settings.ways_count()) << id << ": way count and num_ways differ";
            // Starts at -1, so a sub-level with no links passes the portal-count check.
            int max_link = -1;
            for (std::size_t w = 0; w < ways.size(); ++w) {
                check_way(id + " way " + std::to_string(w), ways[w]);
                const auto& pts = ways[w].points;
                for (std::size_t i = 0; i < pts.size(); ++i) {
                    const int link = pts[i].link;
                    max_link = std::max(max_link, link);
                    // A jump leaves at its portal's first end and lands at its second.
                    if (link < 0 || unsigned(link) >= graphics.portals_count() || i + 1 >= pts.size()) continue;
                    const auto& portal = graphics.portal_descriptor(unsigned(link));
                    // Portal ends are in scaled pixels; each coordinate may differ by up to 2.
                    EXPECT_NEAR(portal.first.x, pts[i].x * kLintScale, 2.0f) << id << ": link " << link;
                    EXPECT_NEAR(portal.first.y, pts[i].y * kLintScale, 2.0f) << id << ": link " << link;
                    EXPECT_NEAR(portal.second.x, pts[i + 1].x * kLintScale, 2.0f) << id << ": link " << link;
                    EXPECT_NEAR(portal.second.y, pts[i + 1].y * kLintScale, 2.0f) << id << ": link " << link;
                }
                // The index is in range because the way count was asserted equal to ways_count
                // above.
                const auto& ws = settings.way_settings(unsigned(w));
                check_acceleration(id, "speed_forward", ws.speed_forward);
                check_acceleration(id, "speed_roll_in", ws.speed_roll_in);
                check_acceleration(id, "speed_roll_out", ws.speed_roll_out);
                EXPECT_GT(ws.sequences_size, 0) << id;
                EXPECT_GT(ws.speed_forward.max_speed, 0.0f) << id;
            }
            // For example, with 2 portals a link of 2 fails.
            EXPECT_LT(max_link, int(graphics.portals_count())) << id << ": a link without its portal pair";
            check_acceleration(id, "contour speed", settings.contour_settings());

            const auto contour = zelkor_tools::load_way_file(true, tree.data_path() + graphics.contour_file());
            ASSERT_EQ(contour.size(), 1u);
            const auto& c = contour[0].points;
            ASSERT_GE(c.size(), 2u);
            // The scaled y of the contour ends is compared with the platform's y, and the ends
            // must match exactly.
            EXPECT_EQ(c.front().y, c.back().y) << id << ": contour ends not level";
            EXPECT_GT(c.front().y * kLintScale, graphics.platform_position_y()) << id << ": contour ends above the platform";
            for (const auto& p : c) EXPECT_EQ(p.open, 1) << id << ": contour point closed";

            std::uint32_t colors[16];
            // colors fills at most 16 entries and returns how many it wrote; every entry must lie
            // in 1 to 8.
            const unsigned n = settings.colors(colors, 16);
            EXPECT_GE(n, 1u) << id;
            for (unsigned i = 0; i < n; ++i) EXPECT_TRUE(colors[i] >= 1 && colors[i] <= 8) << id << ": colour " << colors[i];

            core::SubLevelSettings::BonusProbability weights[32];
            // Each entry pairs a kind with its weight. Kind 0 is rejected outright. At least one
            // kind must be known to bonus_fall_kind, marked drawn and carry a positive weight.
            const unsigned k = settings.bonus_probabilities(weights, 32);
            bool usable = false;
            for (unsigned i = 0; i < k; ++i) {
                EXPECT_NE(weights[i].first, 0u) << id << ": empty_type weight";
                const logic::BonusFallKindInfo* kind = logic::bonus_fall_kind(std::int32_t(weights[i].first));
                if (kind && kind->drawn && weights[i].second > 0) usable = true;
            }
            EXPECT_TRUE(usable) << id << ": no bonus kind the draw offers has a weight";
            EXPECT_GE(settings.num_coins_for_life(), 1) << id;
            EXPECT_GE(settings.storage(), 1) << id;
            EXPECT_GT(settings.num_balls_for_complete_level(), 0) << id;
            // Both ranges may be a single value, since first equal to second passes.
            EXPECT_LE(settings.num_balls_for_bonus().first, settings.num_balls_for_bonus().second) << id;
            EXPECT_LE(settings.num_balls_for_coin().first, settings.num_balls_for_coin().second) << id;
            EXPECT_EQ(graphics.desktop_lx(), 800.0f) << id;
            EXPECT_EQ(graphics.desktop_ly(), 600.0f) << id;
            EXPECT_LT(graphics.platform_limit_left(), graphics.platform_limit_right()) << id;
            EXPECT_GE(graphics.frame_sprites_count(), 1u) << id;
        }
    }
    for (const auto& e : fs::directory_iterator("data/ways"))
        EXPECT_TRUE(named_way_files.count("ways/" + e.path().filename().string()))
            << e.path() << " is named by no sub-level";
}

TEST_P(LevelsLint, RecordsCoverEverySubLevelWithEveryValue) {
    DataTree tree(GetParam());
    core::Levels levels("data/levels-xml");
    orvek::ostrel::XmlAttributes records;
    ASSERT_TRUE(records.load("data/records.xml")) << records.error_text;
    static const char* kNames[] = {"chain_num", "combo_num", "indirect_num", "sniper_num",
                                   "coins_num", "words_num", "chain_max",    "combo_max",
                                   "indirect_max", "score",  "lifes_expend", "time_expend"};
    std::set<std::string> elements;
    // Collects the first path element of every attribute key, so any other top-level element is
    // counted as well.
    for (const auto& [key, value] : records.attributes) elements.insert(key.substr(0, key.find('/')));
    unsigned expected = 0;
    for (unsigned l = 0; l < levels.size(); ++l) {
        for (unsigned s = 0; s < levels.get(l).size(); ++s, ++expected) {
            // Indices are zero-based: the third sub-level of the second level is "sub_level_1_2".
            const std::string key = "sub_level_" + std::to_string(l) + "_" + std::to_string(s);
            EXPECT_TRUE(elements.count(key)) << "records.xml: no " << key;
            const auto name = records.attributes.find(key + "/@name");
            EXPECT_TRUE(name != records.attributes.end() && !name->second.empty()) << key << "/@name";
            for (const char* attr : kNames) {
                const auto it = records.attributes.find(key + "/@" + attr);
                // A missing attribute stops the test, because ASSERT aborts it.
                ASSERT_TRUE(it != records.attributes.end()) << key << "/@" << attr;
                if (std::string(attr) == "time_expend")
                    EXPECT_GT(float(it->second), 0.0f) << key << "/@" << attr;  // a 0 best is never beaten
                else
                    EXPECT_NO_THROW((void)unsigned(it->second)) << key << "/@" << attr;
            }
        }
    }
    // Each expected element was already looked up, so a larger set means records.xml has elements
    // beyond the sub-levels.
    EXPECT_EQ(elements.size(), expected) << "records.xml names sub-levels that do not exist";
}

TEST_P(LevelsLint, ShippedSettingsSwitchTheOverlaysOff) {
    DataTree tree(GetParam());
    auto& registry = orvek::ostrel::ConfigRegistry::instance();
    // With the defaults only the data path is checked: "Data/", capitalised.
    if (GetParam() == Config::defaults) {
        EXPECT_EQ(tree.data_path(), "Data/");
        return;
    }
    EXPECT_EQ(tree.data_path(), "data/");
    EXPECT_EQ(tree.playlist(), "data/Music/playlist.txt");
    for (const char* key : {"debug/@draw_stats", "debug/@draw_ways", "debug/@draw_medals_stats",
                            "debug/@draw_bonus_name", "debug/@draw_medal_name", "debug/@draw_control_rect"})
        EXPECT_FALSE(registry.get_bool(key, true)) << key;
}

INSTANTIATE_TEST_SUITE_P(Configs, LevelsLint, ::testing::Values(Config::shipped, Config::defaults),
                         [](const auto& info) { return std::string(info.param == Config::shipped ? "Shipped" : "Defaults"); });

}  // namespace
