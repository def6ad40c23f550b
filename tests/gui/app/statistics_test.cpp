// The statistics file: no file, an empty one, a round trip, a file cut at
// every byte, a save that cannot be written, the bytes it holds, damage to
// its header, version byte and values, a file with a checksum as builds
// wrote it for a while, the whole run's end, and a writer killed at many
// moments.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "core/Profiles.h"
#include "core/SaveFiles.h"
#include "core/Session.h"
#include "gui/app/StatisticsFile.h"
#include "gui/support/GameStage.h"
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
    // A zero-byte file counts as none.
    put(t.path, "");
    EXPECT_EQ(load_statistics_file(*s, t.path), StatisticsLoad::none);
    EXPECT_FALSE(fs::exists(t.dir.file("stats.prev.dat")));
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
    // Cut at every byte (a file of one record and one entry keeps it
    // short): nothing taken, the file kept aside.
    auto small = t.make();
    fill(*small, 1);
    ASSERT_TRUE(save_statistics_file(*small, t.path));
    const std::string whole = bytes_of(t.path);
    for (std::size_t n = 1; n < whole.size(); ++n) {
        put(t.path, whole.substr(0, n));
        fs::remove(t.dir.file("stats.prev.dat"));
        auto cut = t.make();
        ASSERT_EQ(load_statistics_file(*cut, t.path), StatisticsLoad::damaged) << n;
        EXPECT_EQ(cut->best_statistics().chain_max().value, 0u) << n;
        EXPECT_EQ(cut->sub_level_statistics("key-0").combo_num().value, 0u) << n;
        EXPECT_EQ(bytes_of(t.dir.file("stats.prev.dat")), whole.substr(0, n)) << n;
    }
    // A save that cannot be written leaves the old file and reports false.
    put(t.path, good);
    fs::create_directory(t.path + ".tmp");
    EXPECT_FALSE(save_statistics_file(*t.make(), t.path));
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

// A flipped bit further in has nothing to check it against: a changed
// value is read as it is; a flip that breaks the statistics' shape is told,
// the file kept aside. No flip loses statistics untold.
TEST(StatisticsFile, AFlippedBitFurtherInIsReadAsItIsOrTold) {
    FlipStage f;
    Sessions& t = f.t;
    const std::string &path = f.path, &kept = f.kept;
    const std::unique_ptr<SingleSession>& s = f.played;
    const std::string sound = plain_file(*s);
    const std::string nothing = statistics_of(*t.make());
    int flips = 0, changed = 0, told = 0;
    std::vector<std::string> lost_untold;
    for (std::size_t at = orvek::io::Stream::header_bytes + 1; at < sound.size(); ++at) {
        const int bit = int((at + at / 8) % 8);
        std::string bytes = sound;
        bytes[at] = char(bytes[at] ^ (1 << bit));
        put(path, bytes);
        fs::remove(kept);
        auto back = t.make();
        const StatisticsLoad got = load_statistics_file(*back, path);
        ++flips;
        if (got == StatisticsLoad::loaded) {
            changed += statistics_of(*back) != statistics_of(*s);
            EXPECT_FALSE(fs::exists(kept)) << at;
            continue;
        }
        ++told;
        if (!fs::exists(kept)) lost_untold.push_back(std::to_string(at));
        else EXPECT_EQ(bytes_of(kept), bytes) << at;
        EXPECT_EQ(statistics_of(*back), nothing) << "taken whole or not at all, byte " << at;
    }
    std::string list;
    for (const std::string& w : lost_untold) list += " " + w;
    EXPECT_TRUE(lost_untold.empty()) << "statistics lost untold in bytes" << list;
    EXPECT_GT(flips, 500);
    std::cout << flips << " flips past the version byte: " << changed << " read with a changed value, " << told
              << " told and kept aside\n";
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
        fs::create_directories("saves/stats.dat.tmp");
        EXPECT_NO_THROW(st.app.reset());
        EXPECT_FALSE(fs::exists("saves/stats.dat"));
        fs::remove_all("saves/stats.dat.tmp");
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
        if (fs::exists(t.path + ".tmp")) ++interrupted;
        ASSERT_EQ(load_statistics_file(*reader, t.path), StatisticsLoad::loaded) << "round " << round;
        const unsigned n = reader->best_statistics().chain_max().value;
        // Whole: every record up to the one its best chain names.
        ASSERT_GT(n, 0u);
        EXPECT_GE(reader->sub_level_statistics("key-" + std::to_string(n - 1)).combo_num().value, 1u);
    }
    EXPECT_GE(interrupted, caught);
}

}  // namespace
