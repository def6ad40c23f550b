// The statistics file: no file, an empty one, a round trip, one far
// larger than the game writes, a save that cannot be written, the bytes it
// holds, damage to its header and version byte, flips (at random, then in
// every byte) and cuts over a player's file, a record between two damaged
// ones, a count that lost a bit, a record found past damage that nothing
// follows, a best record made again from the stages', stages' keys that
// lost a bit, a file with a checksum as builds wrote it for a while, the
// whole run's end, a writer killed at many moments, and the largest file
// the game writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "core/Profiles.h"
#include "core/SaveFiles.h"
#include "core/Session_Impl_.h"
#include "core/Session.h"
#include "gui/app/StatisticsFile.h"
#include "gui/support/GameStage.h"
#include "orvek/Log.h"
#include "orvek/config/ConfigRegistry.h"
#include "orvek/io/SafeWrite.h"
#include "orvek/io/Stream.h"
#include "support/TestSupport.h"

namespace {

using orvek::trelm::StatisticsLoad;
using orvek::trelm::load_statistics_file;
using orvek::trelm::save_statistics_file;
using orvek::trelm::core::Profiles;
using orvek::trelm::core::SingleSession;
namespace fs = std::filesystem;

std::string bytes_of(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Sessions {
    Sessions() { testsupport::link_fixture_data(); }
    testsupport::TempDir dir;
    Profiles profiles{dir.file("profiles.dat")};
    std::string path = dir.file("stats.dat");
    std::unique_ptr<SingleSession> make() { return std::make_unique<SingleSession>(&profiles); }
};

void fill(SingleSession& s, unsigned n) {
    s.best_statistics().update_chain_max(n);
    for (unsigned i = 0; i < n; ++i) s.sub_level_statistics("key-" + std::to_string(i)).add_combo();
}

// The statistics as the session writes them, to compare two sessions.
std::string statistics_of(const SingleSession& s) {
    std::stringbuf buffer;
    orvek::io::OStream out(&buffer);
    s.save_statistics(out);
    return buffer.str();
}

// Bests over a few finished sub-levels, each with its holder.
void play(SingleSession& s) {
    for (unsigned i = 0; i < 3; ++i) {
        orvek::trelm::core::StatisticsRecord run;
        run.set_holder(i % 2 ? "Bob" : "Ann");
        run.set_position(orvek::trelm::core::LevelPosition(1, i + 1));
        for (unsigned k = 0; k <= i; ++k) run.add_chain();
        run.update_combo_max(4 + i);
        run.set_score(1000 * (i + 1));
        run.update_time(30.5f + float(i));
        s.best_statistics().merge_best(run);
        s.sub_level_statistics("level1-" + std::to_string(i + 1)).merge_best(run);
    }
}

TEST(StatisticsFile, Table) {
    Sessions t;
    // No file: nothing loaded, nothing kept.
    auto s = t.make();
    EXPECT_EQ(load_statistics_file(*s, t.path), StatisticsLoad::none);
    // A zero-byte file is none of the game's, which writes through a
    // temporary file and a rename: damage, kept aside.
    put(t.path, "");
    const std::size_t logged = bytes_of(orvek::log_file_name()).size();
    EXPECT_EQ(load_statistics_file(*s, t.path), StatisticsLoad::damaged);
    EXPECT_NE(bytes_of(orvek::log_file_name())
                  .find("The statistics file " + t.path + " is damaged (it is empty); starting with empty statistics\n",
                        logged),
              std::string::npos);
    EXPECT_TRUE(fs::exists(t.dir.file("stats.prev.dat")));
    fs::remove(t.dir.file("stats.prev.dat"));
    // A round trip.
    fill(*s, 3);
    ASSERT_TRUE(save_statistics_file(*s, t.path));
    const std::string good = bytes_of(t.path);
    auto back = t.make();
    EXPECT_EQ(load_statistics_file(*back, t.path), StatisticsLoad::loaded);
    EXPECT_EQ(back->best_statistics().chain_max().value, 3u);
    EXPECT_EQ(back->sub_level_statistics("key-2").combo_num().value, 1u);
    ASSERT_TRUE(save_statistics_file(*back, t.path));
    EXPECT_EQ(bytes_of(t.path), good);
    // A file far larger than the game writes, its statistics followed by
    // a hole: damage, read as far as the game writes, the statistics in it
    // kept, the file moved aside whole.
    fs::resize_file(t.path, 2 * orvek::trelm::largest_statistics_file);
    auto larger = t.make();
    EXPECT_EQ(load_statistics_file(*larger, t.path), StatisticsLoad::damaged);
    EXPECT_EQ(larger->best_statistics().chain_max().value, 3u);
    EXPECT_EQ(larger->sub_level_statistics("key-2").combo_num().value, 1u);
    EXPECT_FALSE(fs::exists(t.path));
    EXPECT_EQ(fs::file_size(t.dir.file("stats.prev.dat")), 2 * orvek::trelm::largest_statistics_file);
    // A save that cannot be written leaves the old file and reports false.
    put(t.path, good);
    const orvek::io::SafeWriteFault old =
        orvek::io::set_safe_write_fault([&](const std::string&, orvek::io::SafeWriteStep at) {
            return at == orvek::io::SafeWriteStep::write ? ENOSPC : 0;
        });
    EXPECT_FALSE(save_statistics_file(*t.make(), t.path));
    orvek::io::set_safe_write_fault(old);
    EXPECT_EQ(bytes_of(t.path), good);
}

// Sessions for many flipped files: the file in memory where the machine
// has a folder there, its kept copy, and a session of a few bests.
struct FlipStage {
    FlipStage() { play(*played); }
    const std::unique_ptr<testsupport::TempDir> shm = testsupport::memory_dir();
    Sessions t;
    const std::string path = shm ? shm->file("stats.dat") : t.path;
    const std::string kept = (fs::path(path).parent_path() / "stats.prev.dat").string();
    const std::unique_ptr<SingleSession> played = t.make();
};

// The file as builds before the checksum and after it write it: the
// header, the version byte 0 and the statistics, nothing after them.
std::string plain_file(const SingleSession& s) {
    std::stringbuf buffer;
    orvek::io::OStream out(&buffer);
    out.write_header();
    out << std::uint8_t{0};
    s.save_statistics(out);
    return buffer.str();
}

// The file as builds wrote it for a while: version 1, the statistics and
// the checksum of every byte before it.
std::string checked_file(const SingleSession& s) {
    std::string bytes = plain_file(s);
    bytes[orvek::io::Stream::header_bytes] = 1;
    const std::uint32_t sum = orvek::trelm::core::checksum(bytes);
    return bytes + std::string(reinterpret_cast<const char*>(&sum), 4);
}

// A file larger than the game writes is read no further than that: a
// stage's record past the bound is not read, whatever it holds, and the
// file is told as too large, with its size, and moved aside whole; so is
// one of which nothing reads.
TEST(StatisticsFile, AFileOverTheBoundIsReadToItAndMovedAside) {
    Sessions t;
    const std::size_t bound = orvek::trelm::largest_statistics_file;
    const std::string kept = t.dir.file("stats.prev.dat");
    orvek::trelm::core::StatisticsRecord record;
    record.set_holder(std::string(255, 'h'));
    record.set_position(orvek::trelm::core::LevelPosition(2, 2));
    record.add_chain();
    record.set_score(100000);
    // Stages' records ("s000" on) to past the bound, then one ("tail").
    auto written = t.make();
    written->best_statistics().merge_best(record);
    std::stringbuf one;
    {
        orvek::io::OStream out(&one);
        record.save(out);
    }
    const std::size_t stages = bound / one.str().size() + 2;
    for (std::size_t i = 0; i < stages; ++i)
        written->sub_level_statistics("s" + std::to_string(1000 + i).substr(1)).merge_best(record);
    written->sub_level_statistics("tail").merge_best(record);
    const std::string statistics = plain_file(*written);
    ASSERT_GT(statistics.find("tail"), bound);
    struct Case {
        const char* what;
        std::string bytes;
        StatisticsLoad got;
        const char* then;
    };
    const std::vector<Case> cases = {
        {"statistics, a stage past the bound", statistics, StatisticsLoad::damaged, "; its statistics are read"},
        {"nothing reads", std::string(2 * bound, '\xFF'), StatisticsLoad::damaged, "; starting with empty statistics"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(kept);
        put(t.path, c.bytes);
        const std::size_t logged = bytes_of(orvek::log_file_name()).size();
        auto back = t.make();
        EXPECT_EQ(load_statistics_file(*back, t.path), c.got);
        const std::string log = bytes_of(orvek::log_file_name()).substr(logged);
        EXPECT_NE(log.find("The statistics file " + t.path + " is damaged (it is " + std::to_string(c.bytes.size()) +
                           " bytes, more than the game writes (at most " + std::to_string(bound) + ")"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(c.then), std::string::npos) << log;
        EXPECT_FALSE(back->impl().sub_level_statistics.count("tail"));
        EXPECT_EQ(back->impl().sub_level_statistics.count("s000"), c.bytes == statistics ? 1u : 0u);
        EXPECT_FALSE(fs::exists(t.path));
        ASSERT_TRUE(fs::exists(kept));
        EXPECT_EQ(fs::file_size(kept), c.bytes.size());
    }
}

// The file holds the version byte 0 and the statistics alone, which a
// reader of that layout reads whole, with the stream header or without it.
// A flipped bit of the header or the version byte costs nothing and is
// told; a flipped flag bit is no one's.
TEST(StatisticsFile, ItHoldsAVersionByteAndTheStatisticsAlone) {
    Sessions t;
    auto s = t.make();
    play(*s);
    const std::string expected = statistics_of(*s);
    const std::string plain = plain_file(*s);
    ASSERT_TRUE(save_statistics_file(*s, t.path));
    EXPECT_EQ(bytes_of(t.path), plain);
    const std::string kept = t.dir.file("stats.prev.dat");
    const std::size_t header = orvek::io::Stream::header_bytes;
    for (const std::string& bytes : {plain, plain.substr(header)}) {
        SCOPED_TRACE(bytes.size() == plain.size() ? "with its header" : "from before the header");
        put(t.path, bytes);
        auto back = t.make();
        EXPECT_EQ(load_statistics_file(*back, t.path), StatisticsLoad::loaded);
        EXPECT_EQ(statistics_of(*back), expected);
        EXPECT_FALSE(fs::exists(kept));
        ASSERT_TRUE(save_statistics_file(*back, t.path));
        EXPECT_EQ(bytes_of(t.path), plain);
    }
    for (std::size_t at = 0; at <= header; ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            SCOPED_TRACE("byte " + std::to_string(at) + " bit " + std::to_string(bit));
            std::string bytes = plain;
            bytes[at] = char(bytes[at] ^ (1 << bit));
            put(t.path, bytes);
            fs::remove(kept);
            auto back = t.make();
            const bool damage = at < orvek::io::Stream::magic_size || at == header;
            const StatisticsLoad got = load_statistics_file(*back, t.path);
            EXPECT_EQ(got, damage ? StatisticsLoad::damaged : StatisticsLoad::loaded);
            EXPECT_EQ(statistics_of(*back), expected);
            EXPECT_EQ(fs::exists(kept), damage);
            // As the game does: a damaged file is written anew at once.
            if (got == StatisticsLoad::damaged) {
                ASSERT_TRUE(save_statistics_file(*back, t.path));
                EXPECT_EQ(bytes_of(t.path), plain);
            }
        }
    }
}

// The campaign's eight stages ("camp1-1" to "camp4-2") for the sessions
// made while it lives.
class CampaignLevels {
public:
    CampaignLevels() {
        for (const auto& [key, value] : settings) was_[key] = registry().get_string(key, "");
        use(settings);
    }
    ~CampaignLevels() { use(was_); }

private:
    static constexpr std::pair<const char*, const char*> settings[] = {
        {"levels/@dir", "data/levels-campaign"},
        {"levels/@sublevels_graphics_settings_dir", "data/levels-campaign/GraphicsSettings"}};
    static orvek::ostrel::ConfigRegistry& registry() { return orvek::ostrel::ConfigRegistry::instance(); }
    template <class Settings>
    static void use(const Settings& values) {
        for (const auto& [key, value] : values) registry().set_string(std::string(key).c_str(), value);
        registry().update_values();
    }
    std::map<std::string, std::string> was_;
};

// A player's statistics after the campaign, as the game keeps them: each
// stage's record as the records table seeds it, beaten by the player on
// some entries, and the best over all stages. About 3.3 KB.
void campaign(SingleSession& s) {
    using orvek::trelm::core::LevelPosition;
    using orvek::trelm::core::StatisticsRecord;
    const char* const seeded[] = {"Ayla", "Borin", "Cassi", "Dorran"};
    StatisticsRecord best;
    unsigned n = 0;
    for (unsigned i = 0; i < s.levels().size(); ++i) {
        for (unsigned j = 0; j < s.levels().get(i).size(); ++j, ++n) {
            StatisticsRecord stage, run;
            stage.set_holder(seeded[n % 4]);
            stage.set_position(LevelPosition(i + 1, j + 1));
            for (unsigned k = 0; k < 20 + n; ++k) stage.add_chain();
            stage.update_combo_max(3 + n % 4);
            stage.set_score(6000 + 500 * n);
            stage.update_time(240.0f + float(n));
            run.set_holder("Marguerite");
            run.set_position(LevelPosition(i + 1, j + 1));
            for (unsigned k = 0; k < 18 + 2 * n; ++k) run.add_chain();
            for (unsigned k = 0; k < n % 3; ++k) run.add_sniper();
            run.update_combo_max(4 + n % 3);
            run.update_chain_max(7 + n);
            run.set_coins(12 + n);
            run.set_score(n % 2 ? 5000 : 9000 + 1750 * n);
            run.update_time(200.0f + 7.5f * float(n));
            stage.merge_best(run);
            best.merge_best(stage);
            s.sub_level_statistics(s.levels().get(i).get(j).id()) = stage;
        }
    }
    s.best_statistics() = best;
}

std::string bytes_of(const orvek::trelm::core::StatisticsRecord& record) {
    std::stringbuf buffer;
    orvek::io::OStream out(&buffer);
    record.save(out);
    return buffer.str();
}

// The statistics a session holds, each record's bytes under its key ("" for
// the best record, left out while it is as a fresh session has it).
std::map<std::string, std::string> records_of(SingleSession& s) {
    std::map<std::string, std::string> records;
    const std::string best = bytes_of(s.best_statistics());
    if (best != bytes_of(orvek::trelm::core::StatisticsRecord())) records[""] = best;
    for (const auto& [key, record] : s.impl().sub_level_statistics) records[key] = bytes_of(record);
    return records;
}

// Where each record's bytes lie in the player's file (plain_file), its
// key's among them: the best record's ("" ) first, then the stages' in key
// order.
struct Span {
    std::string key;
    std::size_t from, to;
};

std::vector<Span> spans_of(SingleSession& s) {
    const std::map<std::string, std::string> written = records_of(s);
    std::vector<Span> spans;
    std::size_t at = orvek::io::Stream::header_bytes + 2;
    spans.push_back({"", at, at + written.at("").size()});
    at = spans.back().to + 4;
    for (const auto& [key, record] : s.impl().sub_level_statistics) {
        spans.push_back({key, at, at + 4 + key.size() + written.at(key).size()});
        at = spans.back().to;
    }
    return spans;
}

// Damage costs no more than the records it hits, as the results file reads:
// every record that reads whole is kept, a damaged stretch costs the record
// it hits, a cut keeps every record that ends before it, a stage's key that
// lost a bit is read under the stage's key, and every loss is told (the
// file kept aside); a lost best record is made again from the stages'. A
// flipped value has nothing to check it against: it changes the record it
// hits, untold. The table: single-bit flips of a player's file at random
// (a fixed seed), then cuts at 1/4, 1/2, 2/3 and 3/4 of its length and
// every 13th byte. Prints the counts over the flips and the four cuts.
TEST(StatisticsFile, DamageCostsNoMoreThanTheRecordItHits) {
    const CampaignLevels levels;
    FlipStage f;
    Sessions& t = f.t;
    const std::string &path = f.path, &kept = f.kept;
    auto player = t.make();
    campaign(*player);
    ASSERT_EQ(player->impl().sub_level_statistics.size(), 8u);
    const std::string sound = plain_file(*player);
    const std::map<std::string, std::string> written = records_of(*player);
    const std::vector<Span> spans = spans_of(*player);
    ASSERT_EQ(spans.back().to, sound.size());

    struct Row {
        std::string name;
        std::string bytes;
        std::size_t at;  // the flipped byte, or where the cut is
        bool cut;
    };
    std::vector<Row> rows;
    std::uint32_t x = 3394;
    const auto next = [&x] { return x = x * 1103515245u + 12345u, x >> 8; };
    for (int i = 0; i < 1249; ++i) {
        Row row{"", sound, next() % sound.size(), false};
        const int bit = int(next() % 8);
        row.bytes[row.at] = char(row.bytes[row.at] ^ (1 << bit));
        row.name = "flip " + std::to_string(row.at) + "." + std::to_string(bit);
        rows.push_back(row);
    }
    const std::size_t named_cuts = rows.size();
    for (std::size_t n : {sound.size() / 4, sound.size() / 2, sound.size() * 2 / 3, sound.size() * 3 / 4})
        rows.push_back({"cut at " + std::to_string(n), sound.substr(0, n), n, true});
    for (std::size_t n = 13; n < sound.size(); n += 13)
        rows.push_back({"cut at " + std::to_string(n), sound.substr(0, n), n, true});

    struct Counts {
        int all = 0, any = 0, lost = 0, changed = 0, moved = 0, silent = 0;
    } flips, cuts;
    auto reader = t.make();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        SCOPED_TRACE(row.name);
        put(path, row.bytes);
        fs::remove(kept);
        reader->best_statistics() = orvek::trelm::core::StatisticsRecord();
        reader->impl().sub_level_statistics.clear();
        const StatisticsLoad got = load_statistics_file(*reader, path);
        const bool told = got == StatisticsLoad::damaged;
        EXPECT_EQ(fs::exists(kept), told);
        if (told) {
            EXPECT_EQ(bytes_of(kept), row.bytes);
        }
        const std::map<std::string, std::string> read = records_of(*reader);
        int lost = 0, changed = 0, moved = 0;
        for (const Span& s : spans) {
            const auto found = read.find(s.key);
            if (found == read.end()) ++lost;
            if (found != read.end() && found->second == written.at(s.key)) continue;
            changed += found != read.end();
            // Only what the damage hits: the record a flip falls in, the
            // records a cut does not leave whole.
            EXPECT_TRUE(row.cut ? row.at < s.to : s.from <= row.at && row.at < s.to)
                << "the record of '" << s.key << "' is " << (found == read.end() ? "lost" : "changed");
            if (found == read.end()) {
                EXPECT_TRUE(told) << "the record of '" << s.key << "' is lost untold";
            }
        }
        for (const auto& [key, record] : read) {
            if (written.count(key)) continue;
            ++moved;
            ADD_FAILURE() << "a record is read under '" << key << "', a key the file does not hold";
        }
        if (r >= named_cuts + 4) continue;
        Counts& c = r < named_cuts ? flips : cuts;
        c.all += read.empty();
        c.any += lost > 0;
        c.lost += lost;
        c.changed += changed;
        c.moved += moved > 0;
        c.silent += moved > 0 && !told;
    }
    const auto line = [&](const Counts& c, std::size_t n, const char* what) {
        std::cout << n << " " << what << " of a " << sound.size() << "-byte file of " << spans.size()
                  << " records: " << c.all << " lose every statistic, " << c.any << " lose a record, " << c.lost
                  << " records lost in all, " << c.changed << " read with changed values; " << c.moved
                  << " read a record under a key the file does not hold, " << c.silent << " of them untold\n";
    };
    line(flips, named_cuts, "random flips");
    line(cuts, 4, "cuts at 1/4, 1/2, 2/3, 3/4");
}

// A player's file read after damage, record by record against what was
// written ("" the best record): the keys lost, those read with other
// values, those read that the file does not hold, and whether the damage
// was told (the file kept aside, byte for byte).
struct StatsOutcome {
    std::vector<std::string> lost, changed, moved;
    bool told = false;
    bool emptied = false;
};

StatsOutcome read_damaged(FlipStage& f, SingleSession& reader, const std::string& bytes,
                     const std::map<std::string, std::string>& written) {
    put(f.path, bytes);
    fs::remove(f.kept);
    reader.best_statistics() = orvek::trelm::core::StatisticsRecord();
    reader.impl().sub_level_statistics.clear();
    StatsOutcome o;
    o.told = load_statistics_file(reader, f.path) == StatisticsLoad::damaged;
    EXPECT_EQ(fs::exists(f.kept), o.told);
    if (o.told) {
        EXPECT_EQ(bytes_of(f.kept), bytes);
    }
    const std::map<std::string, std::string> read = records_of(reader);
    o.emptied = read.empty();
    for (const auto& [key, record] : written) {
        const auto found = read.find(key);
        if (found == read.end()) o.lost.push_back(key);
        else if (found->second != record) o.changed.push_back(key);
    }
    for (const auto& [key, record] : read)
        if (!written.count(key)) o.moved.push_back(key);
    return o;
}

std::string listed(const std::vector<std::string>& keys) {
    std::string text;
    for (const std::string& key : keys) text += " '" + key + "'";
    return text;
}

// Where the length of the first holder of a stage's record lies: after the
// key, the record's version and set flag, and the entry's version, value
// and position.
std::size_t first_holder_length(const Span& s) { return s.from + 4 + s.key.size() + 2 + 1 + 4 + 12; }

// A player's file after the campaign, what it holds record by record and
// where, and a session to read it back into.
struct PlayerFile {
    PlayerFile() {
        campaign(*player);
        sound = plain_file(*player);
        written = records_of(*player);
        spans = spans_of(*player);
    }
    StatsOutcome read(const std::string& bytes) { return read_damaged(f, *reader, bytes, written); }

    const CampaignLevels levels;
    FlipStage f;
    const std::unique_ptr<SingleSession> player = f.t.make(), reader = f.t.make();
    std::string sound;
    std::map<std::string, std::string> written;
    std::vector<Span> spans;
};

// A flipped bit in every byte of a player's file, bit (byte + byte / 8) mod
// 8 so that each bit falls on every kind of field in turn: it costs no more
// than the record it falls in (one of the header, the version byte or the
// count costs nothing), reads no record under a key the file does not hold,
// and every loss is told. Prints the counts.
TEST(StatisticsFile, AFlippedBitInEveryByteCostsNoMoreThanItsRecord) {
    PlayerFile p;
    const std::string& sound = p.sound;
    const std::vector<Span>& spans = p.spans;
    int all = 0, any = 0, lost = 0, changed = 0, moved = 0, untold = 0;
    for (std::size_t at = 0; at < sound.size(); ++at) {
        const int bit = int((at + at / 8) % 8);
        SCOPED_TRACE("byte " + std::to_string(at) + " bit " + std::to_string(bit));
        std::string bytes = sound;
        bytes[at] = char(bytes[at] ^ (1 << bit));
        const StatsOutcome o = p.read(bytes);
        changed += !o.changed.empty();
        const Span* hit = nullptr;
        for (const Span& span : spans)
            if (span.from <= at && at < span.to) hit = &span;
        for (const std::vector<std::string>* keys : {&o.lost, &o.changed})
            for (const std::string& key : *keys)
                EXPECT_TRUE(hit && hit->key == key) << "the record of '" << key << "' is lost or changed";
        EXPECT_TRUE(o.moved.empty()) << "records read under keys the file does not hold:" << listed(o.moved);
        EXPECT_TRUE(o.lost.empty() || o.told) << "lost untold:" << listed(o.lost);
        all += o.emptied;
        any += !o.lost.empty();
        lost += int(o.lost.size());
        moved += !o.moved.empty();
        untold += !o.lost.empty() && !o.told;
    }
    std::cout << "a flipped bit in each of the " << sound.size() << " bytes of a file of " << spans.size()
              << " records: " << all << " lose every statistic, " << any << " lose a record, " << lost
              << " records lost in all, " << changed << " read a record with changed values; " << moved
              << " read a record under a key the file does not hold; " << untold << " lose a record untold\n";
}

// A record that reads whole between two damaged ones is kept, whatever
// damage follows it: past the first, the search for where reading goes on
// finds it, and the damage after it must not cost it. The record before it
// has its first holder's length damaged; the one after it, in turn, its
// key's length, a digit of its key (read as a control byte), its first
// holder's length, its set flag. Each of the six stages with a stage on
// either side.
TEST(StatisticsFile, ARecordBetweenTwoDamagedOnesIsKept) {
    PlayerFile p;
    const std::vector<Span>& spans = p.spans;
    ASSERT_EQ(spans.size(), 9u);
    // Where each kind of damage falls in a stage's span, and the bit.
    struct Damage {
        const char* name;
        std::size_t (*at)(const Span&);
        int bit;
    };
    const std::vector<Damage> after = {
        {"its key's length", [](const Span& s) { return s.from; }, 3},
        {"a digit of its key", [](const Span& s) { return s.from + 4 + s.key.find_first_of("0123456789"); }, 5},
        {"its first holder's length", first_holder_length, 7},
        {"its set flag", [](const Span& s) { return s.from + 4 + s.key.size() + 1; }, 1},
    };
    for (std::size_t middle = 2; middle + 1 < spans.size(); ++middle) {
        for (const Damage& d : after) {
            const Span &before = spans[middle - 1], &kept = spans[middle], &next = spans[middle + 1];
            SCOPED_TRACE("'" + kept.key + "' between two damaged ones, the second at " + d.name);
            std::string bytes = p.sound;
            bytes[first_holder_length(before)] ^= char(0x80);
            bytes[d.at(next)] = char(bytes[d.at(next)] ^ (1 << d.bit));
            const StatsOutcome o = p.read(bytes);
            EXPECT_EQ(std::count(o.lost.begin(), o.lost.end(), kept.key), 0) << "it is lost";
            for (const std::string& key : o.lost) EXPECT_TRUE(key == before.key || key == next.key) << key;
            EXPECT_TRUE(o.moved.empty()) << listed(o.moved);
            EXPECT_TRUE(o.told);
        }
    }
}

// The record count is not trusted: set to 0, lowered or raised by one, it
// costs no record, and it is told.
TEST(StatisticsFile, ACountThatLostABitCostsNoRecord) {
    PlayerFile p;
    const std::size_t count_at = p.spans[0].to;
    for (const std::uint32_t count : {0u, 7u, 9u}) {
        SCOPED_TRACE("count " + std::to_string(count));
        std::string bytes = p.sound;
        ASSERT_EQ(bytes[count_at], 8);
        bytes[count_at] = char(count);
        const StatsOutcome o = p.read(bytes);
        EXPECT_TRUE(o.lost.empty()) << listed(o.lost);
        EXPECT_TRUE(o.changed.empty()) << listed(o.changed);
        EXPECT_TRUE(o.told);
    }
}

// Past damage, a record that reads whole is taken where the one after it
// reads too: here the damaged record's last bytes read as a record of their
// own (the key "forged"), whose last eight bytes, its start values, are the
// next record's key length and first letters. That reading ends inside the
// next record's key, where nothing reads: it is not taken, the next record
// that begins inside it, and is followed, is.
TEST(StatisticsFile, ARecordFoundPastDamageIsTakenWhereAnotherFollowsIt) {
    PlayerFile p;
    const Span &damaged = p.spans[3], &next = p.spans[4];
    std::stringbuf buffer;
    {
        orvek::io::OStream out(&buffer);
        out.write_sized_block("forged");
        orvek::trelm::core::StatisticsRecord forged;
        forged.update_time(1.0f);
        forged.save(out);
    }
    std::string forged = buffer.str();
    forged.replace(forged.size() - 8, 8, p.sound.substr(next.from, 8));
    ASSERT_GT(next.from + 8 - forged.size(), damaged.from + 4);
    std::string bytes = p.sound;
    bytes.replace(next.from + 8 - forged.size(), forged.size(), forged);
    ASSERT_EQ(bytes.size(), p.sound.size());
    const StatsOutcome o = p.read(bytes);
    EXPECT_EQ(o.lost, std::vector<std::string>{damaged.key});
    EXPECT_TRUE(o.changed.empty()) << listed(o.changed);
    EXPECT_TRUE(o.moved.empty()) << listed(o.moved);
    EXPECT_TRUE(o.told);
}

// The best record holds the best of every stage's record. Where it is
// damaged (the length of its first holder, one bit in either of two
// bytes), or its set flag reads 0 while the stages' records are set (the
// next merge into it would replace it whole with one stage's), the stages'
// records make it again, and the log says so.
TEST(StatisticsFile, ABestRecordDamagedOrReadUnsetIsMadeFromTheStages) {
    PlayerFile p;
    const Span& best = p.spans[0];
    orvek::trelm::core::StatisticsRecord made;
    for (const auto& [key, record] : p.player->impl().sub_level_statistics) made.merge_best(record);
    ASSERT_TRUE(made.is_set());
    struct Case {
        const char* name;
        std::size_t at;
        int bit;
        const char* told;
    };
    const std::size_t holder_length = best.from + 2 + 1 + 4 + 12;
    const char* damaged = "the best record is damaged: it is made again from the stages' records";
    const std::vector<Case> cases = {
        {"its set flag", best.from + 1, 0, "the best record reads unset: it is made again from the stages' records"},
        {"its holder's length", holder_length, 7, damaged},
        {"its holder's length, the second byte", holder_length + 1, 1, damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = p.sound;
        bytes[c.at] = char(bytes[c.at] ^ (1 << c.bit));
        const std::size_t logged = bytes_of(orvek::log_file_name()).size();
        const StatsOutcome o = p.read(bytes);
        EXPECT_EQ(bytes_of(p.reader->best_statistics()), bytes_of(made));
        EXPECT_TRUE(o.lost.empty()) << listed(o.lost);
        EXPECT_TRUE(o.changed.empty()) << listed(o.changed);
        EXPECT_TRUE(o.told);
        EXPECT_NE(bytes_of(orvek::log_file_name()).find(c.told, logged), std::string::npos);
    }
}

// A stage's key that lost a bit is read under the stage's key where it
// can be only that stage's, and the damage is told; where a key read can
// be either of two stages' keys not read, or two keys read one stage's,
// none is taken for any, and that is told too. Each row edits the keys of
// the player's file; the read keys name the record each holds.
TEST(StatisticsFile, AStagesKeyThatLostABitIsReadUnderIt) {
    const CampaignLevels levels;
    Sessions t;
    struct Case {
        const char* name;
        std::vector<std::string> dropped;                          // records not written
        std::vector<std::pair<std::string, std::string>> flipped;  // key, as the file holds it
        std::map<std::string, std::string> read;                   // key read, the record it holds
        // A stage whose record is damaged (its first holder's length), so
        // that the file is read past damage.
        const char* damaged = nullptr;
    };
    const std::vector<std::string> stages = {"camp1-1", "camp1-2", "camp2-1", "camp2-2",
                                             "camp3-1", "camp3-2", "camp4-1", "camp4-2"};
    const auto stages_but = [&](std::map<std::string, std::string> changed) {
        std::map<std::string, std::string> read;
        for (const std::string& key : stages) read[key] = key;
        for (const auto& [key, record] : changed) {
            if (record.empty()) read.erase(key);
            else read[key] = record;
        }
        return read;
    };
    const std::vector<Case> cases = {
        {"sound", {}, {}, stages_but({})},
        {"a letter", {}, {{"camp3-2", "camq3-2"}}, stages_but({})},
        {"a digit, to another stage's key read twice", {}, {{"camp1-1", "camp3-1"}}, stages_but({})},
        {"one bit from two stages not read", {"camp2-1"}, {{"camp1-1", "camp0-1"}},
         stages_but({{"camp1-1", ""}, {"camp2-1", ""}, {"camp0-1", "camp1-1"}})},
        {"two keys one bit from one stage not read", {}, {{"camp3-2", "camq3-2"}, {"camp4-2", "camp3-0"}},
         stages_but({{"camp3-2", ""}, {"camp4-2", ""}, {"camq3-2", "camp3-2"}, {"camp3-0", "camp4-2"}})},
        // Read where it is due, as long as its length says whatever its
        // bytes, and put back: the damage after it must not cost it.
        {"a digit read as a control byte, the file read past damage after it", {}, {{"camp1-1", "camp\x11-1"}},
         stages_but({{"camp4-2", ""}}), "camp4-2"},
    };
    auto player = t.make();
    campaign(*player);
    const std::string kept = t.dir.file("stats.prev.dat");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto written = t.make();
        written->best_statistics() = player->best_statistics();
        written->impl().sub_level_statistics = player->impl().sub_level_statistics;
        for (const std::string& key : c.dropped) written->impl().sub_level_statistics.erase(key);
        std::string bytes = plain_file(*written);
        for (const auto& [key, as] : c.flipped) {
            const std::size_t at = bytes.find(key);
            ASSERT_NE(at, std::string::npos);
            bytes.replace(at, key.size(), as);
        }
        if (c.damaged) {
            const std::size_t key_at = bytes.find(c.damaged);
            ASSERT_NE(key_at, std::string::npos);
            bytes[first_holder_length({c.damaged, key_at - 4, 0})] ^= char(0x80);
        }
        put(t.path, bytes);
        fs::remove(kept);
        auto back = t.make();
        const StatisticsLoad got = load_statistics_file(*back, t.path);
        EXPECT_EQ(got, c.flipped.empty() ? StatisticsLoad::loaded : StatisticsLoad::damaged);
        std::map<std::string, std::string> read;
        for (const auto& [key, record] : back->impl().sub_level_statistics) {
            for (const auto& [stage, original] : player->impl().sub_level_statistics)
                if (bytes_of(original) == bytes_of(record)) read[key] = stage;
        }
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(back->impl().sub_level_statistics.size(), c.read.size());
        EXPECT_EQ(bytes_of(back->best_statistics()), bytes_of(player->best_statistics()));
    }
}

// A file written with a checksum reads as it was written, and it is told
// nothing; its next save writes the version byte 0 and the statistics
// alone. One flipped bit in it costs no statistics and changes none, and
// it is told: the checksum finds it. Every bit of the header, the version
// byte and the first values; further in, every byte with its bit moving
// with the offset.
TEST(StatisticsFile, AFileWithAChecksumReadsAndIsWrittenWithout) {
    FlipStage f;
    Sessions& t = f.t;
    const std::string &path = f.path, &kept = f.kept;
    const std::unique_ptr<SingleSession>& s = f.played;
    const std::string checked = checked_file(*s), plain = plain_file(*s);
    const std::string expected = statistics_of(*s), nothing = statistics_of(*t.make());
    ASSERT_NE(expected, nothing);
    put(path, checked);
    {
        auto back = t.make();
        EXPECT_EQ(load_statistics_file(*back, path), StatisticsLoad::loaded);
        EXPECT_EQ(statistics_of(*back), expected);
        EXPECT_FALSE(fs::exists(kept));
        ASSERT_TRUE(save_statistics_file(*back, path));
        EXPECT_EQ(bytes_of(path), plain);
    }
    constexpr std::size_t head = 29;
    std::vector<std::string> emptied, changed, untold;
    int further = 0;
    for (std::size_t at = 0; at < checked.size(); ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            if (at >= head && bit != int((at + at / 8) % 8)) continue;
            const std::string where = std::to_string(at) + "." + std::to_string(bit);
            SCOPED_TRACE("byte " + where);
            std::string bytes = checked;
            bytes[at] = char(bytes[at] ^ (1 << bit));
            put(path, bytes);
            fs::remove(kept);
            auto back = t.make();
            const StatisticsLoad got = load_statistics_file(*back, path);
            const std::string read = statistics_of(*back);
            if (read == nothing) emptied.push_back(where);
            else if (read != expected) changed.push_back(where);
            if (!fs::exists(kept)) untold.push_back(where);
            else EXPECT_EQ(bytes_of(kept), bytes);
            if (got == StatisticsLoad::damaged) {
                ASSERT_TRUE(save_statistics_file(*back, path));
                if (read == expected) {
                    EXPECT_EQ(bytes_of(path), plain);
                }
            }
            if (at >= head) ++further;
        }
    }
    const auto list = [&](const std::vector<std::string>& v) {
        std::size_t in_head = 0;
        std::string text;
        for (const std::string& w : v) {
            if (std::stoul(w) < head) ++in_head;
            text += " " + w;
        }
        return std::to_string(in_head) + " of the 232 flips in the first 29 bytes and " +
               std::to_string(v.size() - in_head) + " of the " + std::to_string(further) + " further in:" + text;
    };
    EXPECT_TRUE(emptied.empty()) << "all statistics lost in " << list(emptied);
    EXPECT_TRUE(changed.empty()) << "statistics changed in " << list(changed);
    EXPECT_TRUE(untold.empty()) << "untold in " << list(untold);
    EXPECT_GT(further, 1000);
}

TEST(StatisticsFile, TheRunReadsAndWritesIt) {
    // No file: it exists after the end.
    {
        guitest::GameStage st;
        st.app->init();
        st.step(2);
        EXPECT_TRUE(st.app->statistics_writable());
        st.app.reset();
        EXPECT_GT(fs::file_size("saves/stats.dat"), 0u);
    }
    // Damaged: kept aside, empty statistics, a fresh file at the end.
    {
        const std::string good = bytes_of("saves/stats.dat");
        guitest::GameStage st;  // clears saves/
        fs::create_directories("saves");
        put("saves/stats.dat", good.substr(0, good.size() / 2));
        st.app->init();
        EXPECT_EQ(st.controller().session().best_statistics().chain_max().value, 0u);
        EXPECT_EQ(bytes_of("saves/stats.prev.dat"), good.substr(0, good.size() / 2));
        st.app.reset();
        EXPECT_EQ(bytes_of("saves/stats.dat"), good);
    }
    // A save that fails is logged and the run still ends.
    {
        guitest::GameStage st;
        st.app->init();
        const orvek::io::SafeWriteFault old = orvek::io::set_safe_write_fault(
            [&](const std::string& target, orvek::io::SafeWriteStep at) {
                return fs::path(target).filename() == "stats.dat" && at == orvek::io::SafeWriteStep::write ? ENOSPC
                                                                                                           : 0;
            });
        EXPECT_NO_THROW(st.app.reset());
        orvek::io::set_safe_write_fault(old);
        EXPECT_FALSE(fs::exists("saves/stats.dat"));
    }
}

TEST(StatisticsFile, KilledWriterLeavesOldOrNew) {
    Sessions t;
    {
        auto first = t.make();
        fill(*first, 1);
        ASSERT_TRUE(save_statistics_file(*first, t.path));
    }
    // Made before the children are forked: each starts saving at once.
    auto writer = t.make();
    auto reader = t.make();
    int interrupted = 0;
    int caught = 0;
    for (int round = 0; round < 40; ++round) {
        // Every other round the kill lands by design inside a save, before
        // its bytes or before their flush; the others at a moment the clock
        // picks, which on a busy disk is mostly inside the fsyncs.
        using orvek::io::SafeWriteStep;
        const SafeWriteStep catch_at =
            round % 4 == 0 ? SafeWriteStep::write : round % 4 == 2 ? SafeWriteStep::flush : SafeWriteStep::none;
        if (catch_at != SafeWriteStep::none) ++caught;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            unsigned n = 2;
            orvek::io::set_safe_write_fault([&](const std::string&, SafeWriteStep step) {
                if (n > 2 && step == catch_at) {
                    (void)!::write(ready[1], "w", 1);
                    ::pause();
                }
                return 0;
            });
            for (;; ++n) {
                fill(*writer, n % 300);
                save_statistics_file(*writer, t.path);
                if (n == 2) (void)!::write(ready[1], "x", 1);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        (void)!::read(ready[0], &byte, 1);
        if (catch_at != SafeWriteStep::none)
            (void)!::read(ready[0], &byte, 1);
        else
            ::usleep(static_cast<useconds_t>((round * 997) % 6000));
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!testsupport::temps_beside(t.path).empty()) ++interrupted;
        ASSERT_EQ(load_statistics_file(*reader, t.path), StatisticsLoad::loaded) << "round " << round;
        const unsigned n = reader->best_statistics().chain_max().value;
        // Whole: every record up to the one its best chain names.
        ASSERT_GT(n, 0u);
        EXPECT_GE(reader->sub_level_statistics("key-" + std::to_string(n - 1)).combo_num().value, 1u);
    }
    EXPECT_GE(interrupted, caught);
}

}  // namespace

// The largest file the game writes, a record for each of its nine stages
// and the best one with every holder's name 255 bytes long (the longest
// read past damage), reads whole, seven times over within the bound.
TEST(StatisticsFile, TheLargestFileTheGameWritesIsFarWithinTheBound) {
    Sessions t;
    auto s = t.make();
    orvek::trelm::core::StatisticsRecord record;
    record.set_holder(std::string(255, 'h'));
    record.set_position(orvek::trelm::core::LevelPosition(2, 2));
    record.add_chain();
    record.set_score(100000);
    record.update_time(60);
    s->best_statistics().merge_best(record);
    for (unsigned stage = 0; stage < 9; ++stage)
        s->sub_level_statistics("1D3A9C5E-0000-4000-8000-00000000000" + std::to_string(stage)).merge_best(record);
    ASSERT_TRUE(save_statistics_file(*s, t.path));
    EXPECT_LE(7 * fs::file_size(t.path), orvek::trelm::largest_statistics_file) << fs::file_size(t.path);
    EXPECT_EQ(load_statistics_file(*t.make(), t.path), StatisticsLoad::loaded);
}
