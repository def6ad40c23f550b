#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/ResultsManager.h"
#include "core/Session.h"
#include "orvek/AbstractFactory.h"
#include "orvek/Log.h"
#include "orvek/io/FileStream.h"
#include "orvek/io/SafeWrite.h"
#include "orvek/io/SharedRefs.h"
#include "support/TestSupport.h"
#include "testkit/DamagedSaves.h"

using namespace orvek::trelm::core;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;
namespace fs = std::filesystem;

namespace {

ResultEntry entry(const std::string& name, int score) {
    return ResultEntry(name, std::make_shared<ScoreLevelResult>(score, LevelPosition(1, 0)));
}

int score_of(const ResultEntry& e) { return std::dynamic_pointer_cast<ScoreLevelResult>(e.result())->score(); }

std::vector<std::string> names(const std::vector<ResultEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.name());
    return out;
}

// The file's bytes with one bit flipped, alone in a fresh folder (no kept
// copy of an earlier case); answers them.
std::string put_flipped(const std::string& file, const std::string& sound, std::size_t at, int bit) {
    std::string bytes = sound;
    bytes[at] = char(bytes[at] ^ (1 << bit));
    fs::remove_all(fs::path(file).parent_path());
    fs::create_directories(fs::path(file).parent_path());
    write_file(file, bytes);
    return bytes;
}

// Each entry of a results file by where its bytes begin, in file order;
// an entry's span runs to where the next entry begins (a table's header
// between them is the earlier one's).
struct Span {
    std::string key, name;
    int score;
    std::size_t from, to;
};

std::vector<Span> spans_of(const std::string& sound, const std::string& file) {
    std::vector<Span> spans;
    const ResultsManager written(file, 10);
    for (const auto& [key, table] : written.tables())
        for (const ResultEntry& e : table) {
            const std::string mark = std::string(1, char(e.name().size())) + std::string(3, '\0') + e.name();
            spans.push_back({key, e.name(), score_of(e), sound.find(mark) - 4, 0});
        }
    for (std::size_t i = 0; i < spans.size(); ++i)
        spans[i].to = i + 1 < spans.size() ? spans[i + 1].from : sound.size();
    return spans;
}

class Results : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("saves/results.bin");
};

}  // namespace

TEST_F(Results, AddKeepsTheBestAndAnswersTheNewEntrysOwnPlace) {
    ResultsManager r(path, 10);
    struct Step {
        const char* name;
        int score;
        int place;
    };
    // Ten distinct scores, then one below all of them, then ties.
    const std::vector<Step> steps = {
        {"s50", 50, 1}, {"s90", 90, 1}, {"s70", 70, 2}, {"s10", 10, 4}, {"s30", 30, 4},
        {"s80", 80, 2}, {"s60", 60, 4}, {"s20", 20, 7}, {"s40", 40, 6}, {"s100", 100, 1},
        {"s5", 5, 0},   // below all ten: cut
        {"tie100", 100, 2},  // ties the first: goes after it
        {"tie20", 20, 0},    // ties the 10th of a full table: cut, not "10th"
    };
    for (const Step& s : steps) EXPECT_EQ(r.add("k", entry(s.name, s.score)), s.place) << s.name;
    EXPECT_EQ(names(r.results("k", 20)), (std::vector<std::string>{"s100", "tie100", "s90", "s80", "s70", "s60",
                                                                    "s50", "s40", "s30", "s20"}));
}

TEST_F(Results, ResultsCopiesTheFirstEntries) {
    ResultsManager r(path, 10);
    for (int i = 0; i < 10; ++i) r.add("k", entry("p" + std::to_string(i), i));
    EXPECT_EQ(names(r.results("k", 3)), (std::vector<std::string>{"p9", "p8", "p7"}));
    EXPECT_EQ(r.results("k", 20).size(), 10u);
    EXPECT_TRUE(r.results("other", 5).empty());
}

TEST_F(Results, FileRoundTripKeepsOrderTiesAndUncutTables) {
    {
        ResultsManager r(path, 12);
        for (int i = 0; i < 12; ++i) r.add("a", entry("a" + std::to_string(i), i % 3));
        r.add("b", entry("only", -7));
    }
    ResultsManager r(path, 10);
    // Not cut on loading.
    auto a = r.results("a", 20);
    ASSERT_EQ(a.size(), 12u);
    EXPECT_EQ(a[0].name(), "a2");
    EXPECT_EQ(a[1].name(), "a5");  // equal results keep their order
    EXPECT_EQ(score_of(r.results("b", 1).at(0)), -7);
    // The next add cuts the table.
    EXPECT_EQ(r.add("a", entry("new", 2)), 5);
    EXPECT_EQ(r.results("a", 20).size(), 10u);
    ResultsManager again(path, 10);
    EXPECT_EQ(again.results("a", 20).size(), 10u);
}

TEST_F(Results, ClearWritesAnEmptyTableFile) {
    ResultsManager r(path, 10);
    r.add("k", entry("x", 1));
    ASSERT_TRUE(r.clear());
    const std::string bytes = read_file(path);
    EXPECT_EQ(bytes, std::string("orvek::io::Stream\2\0\0\0", 21) + std::string(8, '\0'));
    EXPECT_TRUE(ResultsManager(path, 10).tables().empty());
}

TEST_F(Results, FailedSaveKeepsTheOldFileAndSaysSo) {
    ResultsManager r(path, 10);
    r.add("k", entry("kept", 5));
    const std::string before = read_file(path);
    // The temporary file cannot be created.
    const orvek::io::SafeWriteFault old = orvek::io::set_safe_write_fault(
        [&](const std::string& target, orvek::io::SafeWriteStep at) {
            return target == path && at == orvek::io::SafeWriteStep::create ? EACCES : 0;
        });
    EXPECT_EQ(r.add("k", entry("lost", 9)), 1);  // the place is still answered
    EXPECT_FALSE(r.save());
    orvek::io::set_safe_write_fault(old);
    EXPECT_EQ(read_file(path), before);
    // Temporary files a killed save left behind go.
    write_file(orvek::io::temp_path(path, 0x9ff9ff), "leftover garbage");
    write_file(orvek::io::temp_path(path, 1), "leftover garbage");
    ASSERT_TRUE(r.save());
    EXPECT_EQ(testsupport::temps_beside(path), "");
    EXPECT_EQ(names(ResultsManager(path, 10).results("k", 10)), (std::vector<std::string>{"lost", "kept"}));
}

TEST_F(Results, DamagedFileIsKeptAsidePartlyReadAndNeverLost) {
    {
        ResultsManager r(path, 10);
        r.add("a", entry("a1", 1));
        r.add("b", entry("b1", 1));
        r.add("b", entry("b2", 2));
    }
    const std::string whole = read_file(path);
    write_file(path, whole.substr(0, whole.size() - 3));
    const std::size_t logged = read_file(orvek::log_file_name()).size();
    ResultsManager r(path, 10);
    EXPECT_NE(read_file(orvek::log_file_name()).find("; 2 results could be read", logged), std::string::npos);
    // Kept aside and rewritten at once with what was read: loading again
    // finds a whole file.
    EXPECT_TRUE(r.load());
    // Table "a" was complete; "b" broke off in its second entry and keeps
    // its first.
    EXPECT_EQ(r.results("a", 10).size(), 1u);
    EXPECT_EQ(names(r.results("b", 10)), std::vector<std::string>{"b2"});
    const std::string backup = dir.file("saves/results.prev.bin");
    EXPECT_EQ(read_file(backup), whole.substr(0, whole.size() - 3));
    // Saving writes what was read; the backup stays.
    r.add("c", entry("c1", 3));
    EXPECT_TRUE(fs::exists(backup));
    EXPECT_EQ(ResultsManager(path, 10).tables().size(), 3u);
}

// A table read past damage longer than the game keeps one (the table
// repeated, say) is cut as the game cuts it, the best kept: the file
// written back is no larger than one the game writes.
TEST_F(Results, PastDamageATableIsCutToTheGamesLength) {
    {
        ResultsManager r(path, 1000);
        for (int i = 0; i < 300; ++i) r.add("a", entry("p" + std::to_string(i), i));
    }
    const std::string whole = read_file(path);
    write_file(path, whole.substr(0, whole.size() - 3));
    ResultsManager r(path, 10);
    const auto kept = r.results("a", 1000);
    ASSERT_EQ(kept.size(), 10u);
    EXPECT_EQ(score_of(kept.front()), 299);
    EXPECT_EQ(score_of(kept.back()), 290);
    EXPECT_TRUE(ResultsManager(path, 10).load());
    EXPECT_EQ(ResultsManager(path, 1000).results("a", 1000).size(), 10u);
}

TEST_F(Results, NewerResultVersionFailsTheLoad) {
    // A file whose one result is of a version this game does not know.
    {
        orvek::io::SafeOFStream out(path);
        out << std::uint32_t{0} << std::uint32_t{1};
        out.write_sized_block("k");
        out << std::uint32_t{1} << std::uint32_t{0};
        out.write_sized_block("future");
        struct Future : ScoreLevelResult {
            void save(orvek::io::OStream& o) const override { o << std::uint32_t{1} << std::uint32_t{42}; }
        };
        // Written under the real type name, as a newer game would.
        out.write_object(std::make_shared<Future>().get(), ScoreLevelResult::type_key);
        out.write_shared_datum(nullptr, 4, "long");
        ASSERT_TRUE(out.commit());
    }
    const std::string bytes = read_file(path);
    ResultsManager r(path, 10);
    EXPECT_TRUE(r.tables().empty());
    EXPECT_EQ(read_file(dir.file("saves/results.prev.bin")), bytes);
}

TEST_F(Results, GarbageAndHugeCountsLoadNothingAndCrashNothing) {
    fs::create_directories(dir.file("saves"));
    std::string huge("orvek::io::Stream\2\0\0\0", 21);
    huge += std::string("\0\0\0\0\xff\xff\xff\xff\1\0\0\0k\xff\xff\xff\x7f", 17);
    for (const std::string& bytes : {std::string(), std::string("garbage"), huge}) {
        write_file(path, bytes);
        ResultsManager r(path, 10);
        EXPECT_TRUE(r.tables().empty() || r.tables().begin()->second.empty());
        EXPECT_TRUE(r.load());
    }
}

// One flipped bit before the tables costs no result. A magic that no longer
// matches would have the file read as one from before the header, a flag
// word without the length flag as one without body lengths; neither reads,
// so the tables are read past the header as the manager writes them. A
// table count that lost or gained a bit must not end the reading early or
// lose what was read. Each is damage: told (a copy kept) and the file
// rewritten whole. The flag word's other bits and the version word are no
// one's: the file reads as it is. Every bit of the header, the version and
// the count.
TEST_F(Results, AFlippedBitBeforeTheTablesCostsNoResult) {
    const std::unique_ptr<TempDir> shm = testsupport::memory_dir();
    const std::string file = shm ? shm->file("saves/results.bin") : path;
    const std::string backup = fs::path(file).parent_path() / "results.prev.bin";
    const auto all = [](const ResultsManager& r) {
        std::string text;
        for (const auto& [key, table] : r.tables()) {
            text += key + ":";
            for (const ResultEntry& e : table) text += " " + e.name() + "=" + std::to_string(score_of(e));
            text += "\n";
        }
        return text;
    };
    {
        ResultsManager r(file, 10);
        r.add("best", entry("Ann", 1200));
        r.add("best", entry("Bob", 900));
        r.add("level1-1", entry("Ann", 300));
        r.add("level1-2", entry("Cid", 410));
        r.add("level1-2", entry("Bob", 205));
    }
    const std::string sound = read_file(file);
    const std::string expected = all(ResultsManager(file, 10));
    ASSERT_EQ(sound.substr(0, orvek::io::Stream::magic_size), orvek::io::Stream::magic);
    const std::size_t flags_at = orvek::io::Stream::magic_size, count_at = orvek::io::Stream::header_bytes + 4;
    std::vector<std::string> lost, emptied, untold;
    for (std::size_t at = 0; at < count_at + 4; ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            const std::string where = std::to_string(at) + "." + std::to_string(bit);
            SCOPED_TRACE("byte " + where);
            const std::string bytes = put_flipped(file, sound, at, bit);
            const bool damage = at < flags_at || (at == flags_at && bit == 1) || at >= count_at;
            {
                ResultsManager r(file, 10);
                const std::string got = all(r);
                if (got != expected) lost.push_back(where);
                if (r.tables().empty()) emptied.push_back(where);
                if (fs::exists(backup) != damage) untold.push_back(where);
                if (damage && fs::exists(backup)) {
                    EXPECT_EQ(read_file(backup), bytes);
                }
            }
            EXPECT_EQ(read_file(file), damage ? sound : bytes);
        }
    }
    const auto list = [](const std::vector<std::string>& v) {
        std::string s;
        for (const std::string& w : v) s += " " + w;
        return s;
    };
    EXPECT_TRUE(lost.empty()) << lost.size() << " of 232 flips lose results (" << emptied.size()
                              << " the whole file):" << list(lost);
    EXPECT_TRUE(untold.empty()) << untold.size() << " flips told wrongly:" << list(untold);
}

// Damage past the header costs no more than it hits: the entries before a
// damaged one stay, reading goes on at the next entry or table that reads
// whole, and a table's header whose key length or count is damaged costs
// no entry. Whatever is lost is told: a copy is kept. The file: the best
// results as the game ships them with a player's record among them, and a
// table after it. First two flips that once cost every result: byte 169,
// the type word of the first entry's reference count, which then names a
// type the file never named, and byte 241, the size of the second entry's
// reference count, which then is no count's; then a hundred single-bit
// flips at random past the header (a fixed seed).
TEST_F(Results, DamageCostsNoMoreThanTheEntryItHits) {
    const std::unique_ptr<TempDir> shm = testsupport::memory_dir();
    const std::string file = shm ? shm->file("saves/results.bin") : path;
    const std::string backup = fs::path(file).parent_path() / "results.prev.bin";
    const std::string best = best_results_key;
    const std::string sound = savestest::results_fixture(file);
    const std::vector<Span> spans = spans_of(sound, file);
    ASSERT_EQ(spans.size(), 8u);
    ASSERT_EQ(spans[4].name, "Alice");
    ASSERT_LT(spans[0].from, 169u);
    ASSERT_LT(241u, spans[4].from);

    std::vector<std::pair<std::size_t, int>> flips = {{169, 0}, {241, 0}};
    std::uint32_t x = 70;
    const auto next = [&x] { return x = x * 1103515245u + 12345u, x >> 8; };
    const std::size_t header = orvek::io::Stream::header_bytes;
    for (int i = 0; i < 100; ++i) {
        const std::size_t at = header + next() % (sound.size() - header);
        flips.emplace_back(at, int(next() % 8));
    }
    // Over the random flips: how many lose an entry, the player's record
    // (gone or changed), every entry.
    int lose_any = 0, lose_record = 0, lose_all = 0;
    std::size_t lost = 0;
    for (std::size_t f = 0; f < flips.size(); ++f) {
        const auto [at, bit] = flips[f];
        const std::string where = std::to_string(at) + "." + std::to_string(bit);
        SCOPED_TRACE("byte " + where);
        const std::string bytes = put_flipped(file, sound, at, bit);
        // Under its own key: a flipped bit in a table's key reads whole as
        // a table of another key, which the keys the game asks for mend.
        ResultsManager r(file, 10, {best, "zeta"});
        std::vector<std::tuple<std::string, std::string, int>> kept;
        for (const auto& [key, table] : r.tables())
            for (const ResultEntry& e : table) kept.emplace_back(key, e.name(), score_of(e));
        EXPECT_LE(kept.size(), spans.size());
        bool record = true;
        for (const Span& s : spans) {
            if (std::find(kept.begin(), kept.end(), std::make_tuple(s.key, s.name, s.score)) != kept.end()) continue;
            EXPECT_TRUE(s.from <= at && at < s.to) << s.name << " " << s.score << " is lost or changed";
            if (s.name == "Alice") record = false;
        }
        if (kept.size() < spans.size()) {
            EXPECT_EQ(read_file(backup), bytes) << "a loss is told";
        }
        if (f < 2) continue;
        lose_any += kept.size() < spans.size();
        lose_record += !record;
        lose_all += kept.empty();
        lost += spans.size() - std::min(spans.size(), kept.size());
    }
    std::cout << flips.size() - 2 << " random flips past the header: " << lose_any << " lose a result, " << lose_record
              << " the player's record, " << lose_all << " every result; " << lost << " of their "
              << 100 * spans.size() << " results are lost\n";
}

// A bit of each byte of the best results' key flipped in turn: the table
// is read back under its key, and the damage is told (the file kept aside).
TEST_F(Results, ATableWhoseKeyLostABitIsReadUnderItsKey) {
    const std::string best = "A7CCE641-3829-4cbb-B7FA-0FEA98260907";
    const std::string backup = fs::path(path).parent_path() / "results.prev.bin";
    {
        ResultsManager r(path, 10);
        r.add(best, entry("Alice", 4100));
        r.add("zeta", entry("Zed", 70));
    }
    const std::string sound = read_file(path);
    const std::size_t at = sound.find(best);
    ASSERT_NE(at, std::string::npos);
    for (std::size_t i = 0; i < best.size(); ++i) {
        SCOPED_TRACE("key byte " + std::to_string(i));
        fs::remove(backup);
        const std::string bytes = put_flipped(path, sound, at + i, int(i % 8));
        ResultsManager r(path, 10, {best});
        ASSERT_EQ(names(r.results(best, 10)).size(), 1u);
        EXPECT_EQ(names(r.results(best, 10))[0], "Alice");
        EXPECT_EQ(names(r.results("zeta", 10)), std::vector<std::string>{"Zed"});
        EXPECT_EQ(r.tables().size(), 2u);
        EXPECT_EQ(read_file(backup), bytes);
    }
}

// A table whose key is one bit from each of two keys the game asks for,
// neither read, or two tables each one bit from the one key it asks for:
// taking either for a key may put results under one they are not of. Each
// stays under the key it was read with, and the damage is told.
TEST_F(Results, AKeyThatCouldBeEitherOfTwoIsTakenForNone) {
    const std::string best = "A7CCE641-3829-4cbb-B7FA-0FEA98260907";
    const std::string backup = fs::path(path).parent_path() / "results.prev.bin";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> tables;  // key, the one entry's name
        std::vector<std::string> known;
    };
    const std::vector<Case> cases = {
        {"two tables one bit from the best results' key",
         {{"a" + best.substr(1), "Ann"}, {"C" + best.substr(1), "Bob"}, {"zeta", "Zed"}},
         {best, "zeta"}},
        {"a table one bit from two keys", {{"key-3", "Ann"}, {"zeta", "Zed"}}, {"key-1", "key-2", "zeta"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(fs::path(path).parent_path());
        {
            ResultsManager r(path, 10);
            for (const auto& [key, name] : c.tables) r.add(key, entry(name, 100));
        }
        ResultsManager r(path, 10, c.known);
        EXPECT_EQ(r.tables().size(), c.tables.size());
        for (const auto& [key, name] : c.tables) EXPECT_EQ(names(r.results(key, 10)), std::vector<std::string>{name});
        EXPECT_TRUE(fs::exists(backup));
    }
}

namespace {

// A results file read after damage, entry by entry against the spans of
// the file it was: the names of those not read as written, how many were
// read under another table's key and how many read changed (a flipped
// score or name), and whether the damage was told (the file kept aside,
// byte for byte).
struct Outcome {
    std::vector<std::string> missing;
    int moved = 0, changed = 0;
    bool told = false, emptied = false;
    // Not read at all.
    int lost() const { return int(missing.size()) - changed - moved; }
};

Outcome read_damaged(const std::string& file, const std::string& bytes, const std::vector<Span>& spans,
                     const std::vector<std::string>& known) {
    fs::remove_all(fs::path(file).parent_path());
    fs::create_directories(fs::path(file).parent_path());
    write_file(file, bytes);
    const std::string backup = fs::path(file).parent_path() / "results.prev.bin";
    Outcome o;
    std::vector<std::tuple<std::string, std::string, int>> kept;
    {
        ResultsManager r(file, 10, known);
        for (const auto& [key, table] : r.tables())
            for (const ResultEntry& e : table) kept.emplace_back(key, e.name(), score_of(e));
    }
    o.emptied = kept.empty();
    o.told = fs::exists(backup) && read_file(backup) == bytes;
    for (const Span& s : spans)
        if (std::find(kept.begin(), kept.end(), std::make_tuple(s.key, s.name, s.score)) == kept.end())
            o.missing.push_back(s.name);
    for (const auto& row : kept) {
        const auto& key = std::get<0>(row);
        const auto& name = std::get<1>(row);
        const auto& score = std::get<2>(row);
        const bool as_written = std::any_of(spans.begin(), spans.end(), [&](const Span& s) {
            return s.key == key && s.name == name && s.score == score;
        });
        const bool elsewhere = std::any_of(spans.begin(), spans.end(), [&](const Span& s) {
            return s.key != key && s.name == name && s.score == score;
        });
        o.moved += !as_written && elsewhere;
        o.changed += !as_written && !elsewhere;
    }
    return o;
}

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += " " + name;
    return text;
}

}  // namespace

// A flipped bit in every byte of the results file, bit (byte + byte / 8)
// mod 8 so that each bit falls on every kind of field in turn: it costs no
// more than the entry it falls in (one in the header, the version word,
// the table count or a table's header costs nothing), reads no entry under
// another table's key, and every loss is told. Prints the counts.
TEST_F(Results, AFlippedBitInEveryByteCostsNoMoreThanItsEntry) {
    const std::unique_ptr<TempDir> shm = testsupport::memory_dir();
    const std::string file = shm ? shm->file("saves/results.bin") : path;
    const std::string sound = savestest::results_fixture(file);
    const std::vector<Span> spans = spans_of(sound, file);
    ASSERT_EQ(spans.size(), 8u);
    // The second table's header, which lies in the span of the entry before it.
    const std::size_t zeta_from = sound.find(std::string("\4\0\0\0zeta", 8));
    ASSERT_LT(spans[5].from, zeta_from);
    int all = 0, any = 0, lost = 0, changed = 0, moved = 0, untold = 0;
    for (std::size_t at = 0; at < sound.size(); ++at) {
        const int bit = int((at + at / 8) % 8);
        SCOPED_TRACE("byte " + std::to_string(at) + " bit " + std::to_string(bit));
        std::string bytes = sound;
        bytes[at] = char(bytes[at] ^ (1 << bit));
        const Outcome o = read_damaged(file, bytes, spans, {best_results_key, "zeta"});
        const bool in_header = at < spans[0].from || (zeta_from <= at && at < zeta_from + 12);
        const Span* hit = nullptr;
        for (const Span& s : spans)
            if (!in_header && s.from <= at && at < s.to) hit = &s;
        for (const std::string& name : o.missing)
            EXPECT_TRUE(hit && hit->name == name) << name << " is lost or changed";
        EXPECT_EQ(o.moved, 0) << "entries read under another table's key";
        EXPECT_TRUE(o.lost() == 0 || o.told) << "lost untold:" << listed(o.missing);
        all += o.emptied;
        any += o.lost() > 0;
        lost += o.lost();
        changed += o.changed > 0;
        moved += o.moved > 0;
        untold += o.lost() > 0 && !o.told;
    }
    std::cout << "a flipped bit in each of the " << sound.size() << " bytes of a file of " << spans.size()
              << " entries: " << all << " lose every entry, " << any << " lose an entry, " << lost
              << " entries lost in all, " << changed << " read an entry with changed values; " << moved
              << " read an entry under another table's key; " << untold << " lose an entry untold\n";
}

// An entry that reads whole between two damaged ones is kept, whatever
// damage follows it. The entry before it has its name's length damaged;
// the one after it, in turn, its name's length, its version, its result's
// body length, its result's counter's size. Each entry of the best results
// with an entry on either side.
TEST_F(Results, AnEntryBetweenTwoDamagedOnesIsKept) {
    const std::unique_ptr<TempDir> shm = testsupport::memory_dir();
    const std::string file = shm ? shm->file("saves/results.bin") : path;
    const std::string sound = savestest::results_fixture(file);
    const std::vector<Span> spans = spans_of(sound, file);
    // Where each kind of damage falls in an entry that names its result's
    // type by number (every one but the file's first), and the bit.
    struct Damage {
        const char* name;
        std::size_t (*at)(const Span&);
        int bit;
    };
    const std::vector<Damage> after = {
        {"its name's length", [](const Span& s) { return s.from + 4; }, 7},
        {"its version", [](const Span& s) { return s.from; }, 0},
        {"its result's body length", [](const Span& s) { return s.from + 8 + s.name.size() + 8; }, 2},
        {"its result's counter's size", [](const Span& s) { return s.from + 8 + s.name.size() + 40; }, 3},
    };
    for (std::size_t middle = 1; middle + 1 < 6; ++middle) {
        for (const Damage& d : after) {
            const Span &before = spans[middle - 1], &kept = spans[middle], &next = spans[middle + 1];
            SCOPED_TRACE(kept.name + " between two damaged entries, the second at " + d.name);
            std::string bytes = sound;
            bytes[before.from + 4] ^= char(0x80);
            bytes[d.at(next)] = char(bytes[d.at(next)] ^ (1 << d.bit));
            const Outcome o = read_damaged(file, bytes, spans, {best_results_key, "zeta"});
            for (const std::string& name : o.missing)
                EXPECT_TRUE(name == before.name || name == next.name) << name << " is lost";
            EXPECT_EQ(o.moved + o.changed, 0);
            EXPECT_TRUE(o.told);
        }
    }
}

// The counts are not trusted: the table count, or the best results' entry
// count, set to 0 or lowered by one costs no entry, and it is told.
TEST_F(Results, ACountThatLostABitCostsNoEntry) {
    const std::string sound = savestest::results_fixture(path);
    const std::vector<Span> spans = spans_of(sound, path);
    const std::size_t tables_at = orvek::io::Stream::header_bytes + 4, entries_at = spans[0].from - 4;
    ASSERT_EQ(sound[tables_at], 2);
    ASSERT_EQ(sound[entries_at], 6);
    const std::vector<std::pair<std::size_t, char>> cases = {{tables_at, 0}, {tables_at, 1}, {entries_at, 0},
                                                             {entries_at, 5}};
    for (const auto& [at, count] : cases) {
        SCOPED_TRACE((at == tables_at ? "tables counted: " : "entries counted: ") + std::to_string(int(count)));
        std::string bytes = sound;
        bytes[at] = count;
        const Outcome o = read_damaged(path, bytes, spans, {best_results_key, "zeta"});
        EXPECT_TRUE(o.missing.empty()) << listed(o.missing);
        EXPECT_TRUE(o.told);
    }
}

// Past damage an entry is read with a name no longer than the game writes
// (255 bytes), so that each try at a byte reads a bounded stretch: of two
// entries past a damaged one, the one named with 255 bytes is read, the one
// named with 256 is not.
TEST_F(Results, PastDamageANameIsReadNoLongerThanTheGameWrites) {
    {
        ResultsManager r(path, 10);
        r.add("k", entry("first", 30));
        r.add("k", entry(std::string(255, 'a'), 20));
        r.add("k", entry(std::string(256, 'b'), 10));
    }
    std::string bytes = read_file(path);
    const std::size_t first = bytes.find("first") - 4;
    bytes[first] = char(0x85);
    write_file(path, bytes);
    ResultsManager r(path, 10);
    std::vector<std::size_t> read;
    for (const ResultEntry& e : r.results("k", 10)) read.push_back(e.name().size());
    EXPECT_EQ(read, std::vector<std::size_t>{255});
    EXPECT_EQ(read_file(dir.file("saves/results.prev.bin")), bytes);
}

// A large damaged file is logged in a few lines: the first damaged
// stretches and how many more, not a line for each try that failed. The
// fixture's tables repeated to 64 KiB, one byte in 97 replaced.
TEST_F(Results, ALargeDamagedFileIsLoggedInAFewLines) {
    const std::string sound = savestest::results_fixture(path);
    const std::string bytes =
        savestest::repeated_with_damage(sound, orvek::io::Stream::header_bytes + 8, 64 << 10, 97);
    write_file(path, bytes);
    const std::string log = orvek::log_file_name();
    const std::size_t before = read_file(log).size();
    ResultsManager r(path, 10, {best_results_key, "zeta"});
    const std::string added = read_file(log).substr(before);
    EXPECT_LE(std::count(added.begin(), added.end(), '\n'), 8) << added.substr(0, 2000);
    EXPECT_LE(added.size(), 3000u) << added.substr(0, 2000);
    EXPECT_NE(added.find("more stretches are damaged"), std::string::npos) << added.substr(0, 2000);
    // Hundreds read, the table then cut to the game's length.
    const std::size_t told = added.find(" results could be read");
    ASSERT_NE(told, std::string::npos) << added.substr(0, 2000);
    const std::size_t count = added.rfind("; ", told) + 2;
    EXPECT_GT(std::stoul(added.substr(count, told - count)), 100u) << added.substr(0, 2000);
    EXPECT_EQ(r.tables().at(best_results_key).size(), 10u);
}

namespace {

// A results file of `tables` tables ("t0000" on) of one entry each, the
// last one's name `pad` bytes longer, then a table "tail" that reads as
// well: its bytes, and where the tail table begins. The table count is the
// others'.
std::string tables_then_a_tail(int tables, std::size_t pad, std::size_t& tail_at) {
    std::stringbuf buffer;
    {
        orvek::io::OStream out(&buffer);
        out.write_header();
        out << std::uint32_t{0} << std::uint32_t(tables);
        for (int t = 0; t <= tables; ++t) {
            const std::string number = std::to_string(10000 + t).substr(1);
            std::string key = "t" + number, name = "e" + number;
            if (t == tables) key = "tail", name = "Tail";
            if (t + 1 == tables) name += std::string(pad, 'x');
            out.write_sized_block(key);
            out << std::uint32_t{1} << std::uint32_t{0};
            out.write_sized_block(name);
            orvek::io::save_shared(
                out, std::shared_ptr<LevelResultI>(std::make_shared<ScoreLevelResult>(t + 1, LevelPosition(1, 0))));
        }
    }
    const std::string bytes = buffer.str();
    tail_at = bytes.find(std::string("\4\0\0\0tail", 8));
    return bytes;
}

}  // namespace

// A file larger than the game writes is read no further than that: a table
// past the bound is not read, whatever it holds, and the file is told as
// too large, moved aside whole and written again with the tables read.
// Where the bound falls at a table's end, the tables before it read whole
// and as many as the file counts: still damage. Where it cuts a table's
// entry, that table is lost too.
TEST_F(Results, AFileOverTheBoundIsReadToItAndMovedAside) {
    const std::size_t bound = ResultsManager::largest_file;
    std::size_t one = 0, two = 0;
    tables_then_a_tail(1, 0, one);
    tables_then_a_tail(2, 0, two);
    // The first table names the result's type in full, the later ones by number.
    const int tables = int((bound - one) / (two - one)) + 1;
    std::size_t unpadded = 0;
    tables_then_a_tail(tables, 0, unpadded);
    ASSERT_LE(unpadded, bound);
    fs::create_directories(dir.file("saves"));
    for (const std::size_t past : {std::size_t{0}, std::size_t{10}}) {
        SCOPED_TRACE(past == 0 ? "the bound at a table's end" : "the bound inside an entry");
        std::size_t tail_at = 0;
        const std::string bytes = tables_then_a_tail(tables, bound - unpadded + past, tail_at);
        ASSERT_EQ(tail_at, bound + past);
        fs::remove(dir.file("saves/results.prev.bin"));
        write_file(path, bytes);
        const std::size_t logged = read_file(orvek::log_file_name()).size();
        const ResultsManager r(path, 10);
        EXPECT_EQ(r.tables().size(), std::size_t(past == 0 ? tables : tables - 1));
        EXPECT_FALSE(r.tables().count("tail"));
        EXPECT_TRUE(r.tables().count("t0000"));
        EXPECT_NE(read_file(orvek::log_file_name()).find("The results file " + path + " is damaged (it is " +
                                                             std::to_string(bytes.size()) +
                                                             " bytes, more than the game writes",
                                                         logged),
                  std::string::npos);
        ASSERT_TRUE(fs::exists(dir.file("saves/results.prev.bin")));
        EXPECT_EQ(fs::file_size(dir.file("saves/results.prev.bin")), bytes.size());
        ResultsManager next(path, 10);
        EXPECT_TRUE(next.load());
        EXPECT_EQ(next.tables().size(), r.tables().size());
    }
}

// An empty file is none the game leaves: damage, told as empty.
TEST_F(Results, AnEmptyFileIsToldAsEmpty) {
    fs::create_directories(dir.file("saves"));
    write_file(path, "");
    const std::size_t logged = read_file(orvek::log_file_name()).size();
    const ResultsManager r(path, 10);
    EXPECT_TRUE(r.tables().empty());
    EXPECT_NE(read_file(orvek::log_file_name())
                  .find("The results file " + path + " is damaged (it is empty); 0 results could be read\n", logged),
              std::string::npos);
    EXPECT_TRUE(fs::exists(dir.file("saves/results.prev.bin")));
}

// The largest file the game writes, ten entries in its one table each with
// a name of 255 bytes (the longest read past damage), reads whole, sixteen
// times over within the bound.
TEST_F(Results, TheLargestFileTheGameWritesIsFarWithinTheBound) {
    {
        ResultsManager r(path, 10);
        for (int i = 0; i < 10; ++i) r.add(best_results_key, entry(std::string(255, char('a' + i)), -i - 1));
    }
    EXPECT_LE(16 * fs::file_size(path), ResultsManager::largest_file) << fs::file_size(path);
    EXPECT_TRUE(ResultsManager(path, 10).load());
}

namespace {

// A result that counts its objects alive, the most at once, and all made.
struct CountedResult : ScoreLevelResult {
    inline static int alive = 0, most = 0, made = 0;
    CountedResult() { count(); }
    explicit CountedResult(int score) : ScoreLevelResult(score, LevelPosition(1, 0)) { count(); }
    CountedResult(const CountedResult& other) : ScoreLevelResult(other) { count(); }
    ~CountedResult() override { --alive; }
    static void count() {
        ++made;
        most = std::max(most, ++alive);
    }
};
const orvek::Factory<CountedResult> counted_result_factory("class CountedResult");

}  // namespace

// Past damage every entry is read on its own, by a stream that keeps what
// it reads until it starts afresh: it does every few tries, or it would
// hold every entry it tried to the file's end. 500 entries after a table
// header that does not read, each read and lost with it: no more than a
// few tries' worth are alive at once.
TEST_F(Results, PastDamageTheReaderHoldsAFewTriesWorthOfEntries) {
    constexpr int entries = 500;
    std::stringbuf buffer;
    {
        orvek::io::OStream out(&buffer);
        out.write_header();
        // Each entry names its result's type itself: one read on its own
        // knows no type from before it.
        out.set_type_names_in_full(true);
        out << std::uint32_t{0} << std::uint32_t{1} << std::uint32_t{0xFFFFFFFF};
        for (int i = 0; i < entries; ++i) {
            out << std::uint32_t{0};
            out.write_sized_block("n" + std::to_string(i));
            orvek::io::save_shared(out, std::shared_ptr<LevelResultI>(std::make_shared<CountedResult>(i)));
        }
    }
    const std::string bytes = buffer.str();
    ASSERT_LE(bytes.size(), ResultsManager::largest_file);
    fs::create_directories(dir.file("saves"));
    write_file(path, bytes);
    CountedResult::alive = CountedResult::most = CountedResult::made = 0;
    ResultsManager r(path, 10);
    EXPECT_TRUE(r.tables().empty());
    EXPECT_GE(CountedResult::made, entries);
    EXPECT_LE(CountedResult::most, 100) << "of " << CountedResult::made << " read";
}
