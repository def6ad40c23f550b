#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/CampaignPlayer.h"
#include "core/LevelResult.h"
#include "core/Profiles.h"
#include "orvek/Log.h"
#include "orvek/io/ArcStream.h"
#include "orvek/io/FileStream.h"
#include "orvek/io/SafeWrite.h"
#include "orvek/io/SharedRefs.h"
#include "logic/basis/Medals.h"
#include "orvek/support/FullDisk.h"
#include "support/SaveStreams.h"
#include "support/TestSupport.h"

using namespace orvek::trelm::core;
using savetest::contains;
using savetest::MemIn;
using savetest::MemOut;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;
namespace fs = std::filesystem;

namespace {

std::shared_ptr<Profile> player(const std::string& name, std::uint32_t level = 0) {
    auto p = std::make_shared<Profile>(name);
    auto progress = std::make_shared<CampaignPlayer>();
    progress->set_position(LevelPosition(level, 1));
    p->set_property(progress);
    return p;
}

std::vector<std::string> names(const Profiles& store) {
    std::vector<std::string> out;
    for (unsigned i = 0; i < store.size(); ++i) out.push_back(store.get(i)->name());
    return out;
}

const std::string header("orvek::io::Stream\2\0\0\0", 21);

class Store : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("saves/profiles.dat");
    std::string backup = dir.file("saves/profiles.prev.dat");

    // A profiles file written field by field: the version word, the count
    // words as given, then the profiles.
    void write_raw(const std::vector<std::uint32_t>& words, const std::vector<std::shared_ptr<Profile>>& profiles) {
        orvek::io::SafeOFStream out(path);
        for (std::uint32_t w : words) out << w;
        for (const auto& p : profiles) orvek::io::save_shared(out, p);
        ASSERT_TRUE(out.commit());
    }
};

}  // namespace

TEST(Profile, RoundTripKeepsNameAndProgressUnderFixedNames) {
    auto p = player("Ann", 4);
    MemOut out;
    orvek::io::save_shared(out.os, p);
    ASSERT_TRUE(out.os.good());
    EXPECT_TRUE(contains(out.bytes(), "class orvek::trelm::core::Profile"));
    // The property's key and the class name of its record.
    const std::string key = "class orvek::trelm::core::CampaignPlayer";
    EXPECT_NE(out.bytes().find(key), out.bytes().rfind(key));

    MemIn in(out.bytes());
    std::shared_ptr<Profile> q;
    orvek::io::load_shared(in.is, q);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->name(), "Ann");
    ASSERT_TRUE(q->property<CampaignPlayer>());
    EXPECT_EQ(q->property<CampaignPlayer>()->highest_level(), 4u);
}

TEST(Profile, NoPropertiesLoadsWithNone) {
    MemOut out;
    orvek::io::save_shared(out.os, std::make_shared<Profile>("Bo"));
    MemIn in(out.bytes());
    std::shared_ptr<Profile> q;
    orvek::io::load_shared(in.is, q);
    ASSERT_TRUE(q);
    EXPECT_TRUE(q->properties().empty());
    EXPECT_FALSE(q->has_property<CampaignPlayer>());
    EXPECT_FALSE(q->property<CampaignPlayer>());
}

TEST(Profile, RepeatedKeyReplacesTheStoredProperty) {
    MemOut out;
    auto first = std::make_shared<CampaignPlayer>();
    first->set_position(LevelPosition(1, 0));
    auto second = std::make_shared<CampaignPlayer>();
    second->set_position(LevelPosition(2, 0));
    out.os << std::uint32_t{0};
    out.os.write_sized_block("Cy");
    out.os << std::uint32_t{2};
    for (const auto& p : {first, second}) {
        out.os.write_sized_block(CampaignPlayer::type_key);
        orvek::io::save_shared(out.os, std::shared_ptr<ProfileProperty>(p));
    }
    MemIn in(out.bytes());
    Profile q;
    q.load(in.is);
    ASSERT_TRUE(in.is.good());
    ASSERT_EQ(q.properties().size(), 1u);
    EXPECT_EQ(q.property<CampaignPlayer>()->highest_level(), 2u);
}

TEST_F(Store, ListOperations) {
    Profiles store(path);
    auto a = player("A");
    store.add(a);
    store.add(player("B"));
    store.add(player("C"));
    store.add(player("A"));  // same name: ignored
    store.add(player("a"));  // names are compared byte by byte
    EXPECT_EQ(names(store), (std::vector<std::string>{"A", "B", "C", "a"}));
    EXPECT_EQ(store.find("A"), a);
    EXPECT_FALSE(store.get(store.size()));
    EXPECT_FALSE(store.find("nobody"));
    EXPECT_EQ(store.index_of("nobody"), store.size());
    store.remove(3);
    store.remove(0);
    EXPECT_EQ(names(store), (std::vector<std::string>{"C", "B"}));
    store.remove(0);
    store.remove(0);
    EXPECT_TRUE(store.empty());
}

TEST_F(Store, SaveAndLoadRoundTrip) {
    {
        Profiles store(path);
        store.add(player("A", 1));
        store.add(player("B", 2));
    }  // the destructor saves
    Profiles store(path);
    EXPECT_TRUE(store.loaded_completely());
    EXPECT_EQ(names(store), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(store.find("B")->property<CampaignPlayer>()->highest_level(), 2u);
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(Store, EmptyStoreWritesHeaderVersionAndZeroCount) {
    { Profiles store(path); }
    EXPECT_EQ(read_file(path), header + std::string(8, '\0'));
    Profiles store(path);
    EXPECT_TRUE(store.empty());
    EXPECT_TRUE(store.loaded_completely());
}

TEST_F(Store, CountEscapeAndAnyVersionWord) {
    write_raw({7, 0xFFFFFFFE, 2}, {player("A"), player("B")});
    Profiles store(path);
    EXPECT_TRUE(store.loaded_completely());
    EXPECT_EQ(names(store), (std::vector<std::string>{"A", "B"}));
}

TEST_F(Store, HugeCountReservesNothingAndKeepsWhatIsThere) {
    write_raw({0, 0xFFFFFF00}, {player("A")});
    const std::size_t logged = read_file(orvek::log_file_name()).size();
    Profiles store(path);
    EXPECT_EQ(names(store), (std::vector<std::string>{"A"}));
    EXPECT_FALSE(store.loaded_completely());
    EXPECT_NE(read_file(orvek::log_file_name()).find("; 1 profile could be read", logged), std::string::npos);
}

TEST_F(Store, TruncatedFileKeepsEarlierProfilesAndTheWholeFileAside) {
    write_raw({0, 3}, {player("A"), player("B"), player("C")});
    const std::string whole = read_file(path);
    const std::string cut = whole.substr(0, whole.size() - 10);
    write_file(path, cut);
    {
        Profiles store(path);
        EXPECT_FALSE(store.loaded_completely());
        EXPECT_EQ(names(store), (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(read_file(backup), cut);
    }
    // The save at exit wrote what was read; the damaged file stays aside.
    EXPECT_EQ(names(Profiles(path)), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(read_file(backup), cut);
}

TEST_F(Store, NewerProgressRecordIsNotReadAsDefaults) {
    struct Future : CampaignPlayer {
        void save(orvek::io::OStream& o) const override { o << std::uint32_t{14} << std::uint32_t{1}; }
    };
    auto later = std::make_shared<Profile>("Later");
    later->set_property<CampaignPlayer>(std::make_shared<Future>());
    {
        // Written under the real class name, as a newer game would.
        orvek::Factory<Future> as_newer_game(CampaignPlayer::type_key);
        write_raw({0, 2}, {player("A", 3), later});
    }
    const std::string bytes = read_file(path);
    Profiles store(path);
    EXPECT_FALSE(store.loaded_completely());
    // "Later" is not there with empty progress: it is not there at all, and
    // the file that holds it is kept.
    EXPECT_EQ(names(store), (std::vector<std::string>{"A"}));
    EXPECT_EQ(read_file(backup), bytes);
}

TEST_F(Store, FailedSaveRaisesAndKeepsTheFileButTheDestructorOnlyLogs) {
    {
        Profiles store(path);
        store.add(player("A"));
        store.save();
    }
    const std::string before = read_file(path);
    const std::size_t logged = read_file(orvek::log_file_name()).size();
    const orvek::io::SafeWriteFault old = orvek::io::set_safe_write_fault(
        [&](const std::string& target, orvek::io::SafeWriteStep at) {
            return target == path && at == orvek::io::SafeWriteStep::write ? ENOSPC : 0;
        });
    {
        Profiles store(path);
        store.add(player("B"));
        EXPECT_THROW(store.save(), orvek::io::Failure);
        EXPECT_EQ(read_file(path), before);
    }  // must not terminate
    orvek::io::set_safe_write_fault(old);
    EXPECT_EQ(read_file(path), before);
    // Worded as the game's other ends word a failed save of the players.
    EXPECT_NE(read_file(orvek::log_file_name()).find("Cannot save the players (" + path + "): ", logged),
              std::string::npos);
}

TEST_F(Store, UnbackedDamagedFileIsNeverOverwritten) {
    write_raw({0, 2}, {player("A")});  // one profile short
    const std::string bytes = read_file(path);
    // The backup cannot be written: the disk is full.
    const orvek::io::SafeWriteFault old = orvek::io::set_safe_write_fault(
        [&](const std::string& target, orvek::io::SafeWriteStep at) {
            return target == backup && at == orvek::io::SafeWriteStep::write ? ENOSPC : 0;
        });
    {
        Profiles store(path);
        EXPECT_FALSE(store.loaded_completely());
        EXPECT_THROW(store.save(), orvek::io::Failure);
    }
    orvek::io::set_safe_write_fault(old);
    EXPECT_EQ(read_file(path), bytes);
    Profiles store(path);
    store.save();  // the backup can be made now
    EXPECT_EQ(read_file(backup), bytes);
}

TEST_F(Store, EachDamagedFileIsKeptBesideTheEarlierOnes) {
    std::vector<std::string> damaged;
    for (int round = 0; round < 2; ++round) {
        write_raw({0, 3}, {player("A" + std::to_string(round))});  // two profiles short
        damaged.push_back(read_file(path));
        Profiles store(path);
        EXPECT_FALSE(store.loaded_completely());
    }
    EXPECT_EQ(read_file(backup), damaged[0]);
    EXPECT_EQ(read_file(dir.file("saves/profiles.prev2.dat")), damaged[1]);
}

// A damaged profile costs that profile alone where its record's length
// leads past it; damage before the body (the record's type or length) or a
// cut file ends the reading there. Either way the file is kept aside once
// and rewritten with what was read, so the next start reads it whole.
TEST_F(Store, DamagedProfileCostsThatProfileWhereItsLengthLeadsPast) {
    struct Case {
        const char* what;
        int at;  // offset from the second profile's name
        std::uint32_t word;  // written there; 0 cuts the file there instead
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"name length past the end", -4, 0xFFFFFF00u, {"Ann", "Cid"}},
        {"property count", 7, 0x00010001u, {"Ann", "Cid"}},
        {"body length", -12, 0x7FFFFFF0u, {"Ann"}},
        {"type id", -16, 999u, {"Ann"}},
        {"cut in the body", 3, 0, {"Ann"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.file("saves"));
        write_raw({0, 3}, {player("Ann", 1), player("Bertram", 2), player("Cid", 3)});
        std::string bytes = read_file(path);
        const std::size_t name = bytes.find("Bertram");
        ASSERT_NE(name, std::string::npos);
        const std::size_t at = name + c.at;
        if (c.word == 0) {
            bytes.resize(at);
        } else {
            for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(c.word >> (8 * i));
        }
        write_file(path, bytes);
        {
            Profiles store(path);
            EXPECT_FALSE(store.loaded_completely());
            EXPECT_EQ(names(store), c.kept);
            EXPECT_EQ(read_file(backup), bytes);
        }
        Profiles next(path);
        EXPECT_TRUE(next.loaded_completely());
        EXPECT_EQ(names(next), c.kept);
        EXPECT_FALSE(fs::exists(dir.file("saves/profiles.prev2.dat")));
        if (c.kept.size() == 2) {
            EXPECT_EQ(next.get(1)->property<CampaignPlayer>()->position(), LevelPosition(3, 1));
        }
    }
}

// What a damaged file lost is told by the players read around it: none
// read, the players before the first one read, between two, or after the
// last; several stretches lost are told as some. A file that lost no
// player (bytes after its last) tells no loss, nor does what is no file
// at all, which is told once, as what it is, not as a damaged file.
TEST_F(Store, WhatADamagedFileLostIsToldByThePlayersAroundIt) {
    // The word after a player's name (its property count), made one that
    // costs that player alone.
    const auto damage = [](std::string& bytes, const std::string& name) {
        const std::size_t at = bytes.find(name) + name.size();
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(0x00010001u >> (8 * i));
    };
    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
        Profiles::Lost lost;
    };
    const Case cases[] = {
        {"empty", [](std::string& b) { b.clear(); }, {true, "", "", false}},
        {"cut in the first", [](std::string& b) { b.resize(b.find("Ann") + 2); }, {true, "", "", false}},
        {"the first damaged", [&](std::string& b) { damage(b, "Ann"); }, {true, "", "Bertram", false}},
        {"one between", [&](std::string& b) { damage(b, "Bertram"); }, {true, "Ann", "Cid", false}},
        {"cut after the first", [](std::string& b) { b.resize(b.find("Bertram") + 3); }, {true, "Ann", "", false}},
        {"two stretches", [&](std::string& b) { damage(b, "Bertram"), damage(b, "Dora"); }, {true, "Ann", "Cid", true}},
        {"bytes after the last", [](std::string& b) { b += std::string(8, '\0'); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.file("saves"));
        write_raw({0, 4}, {player("Ann"), player("Bertram"), player("Cid"), player("Dora")});
        std::string bytes = read_file(path);
        c.change(bytes);
        write_file(path, bytes);
        Profiles store(path);
        EXPECT_FALSE(store.loaded_completely());
        EXPECT_EQ(store.lost().any, c.lost.any);
        EXPECT_EQ(store.lost().read_before, c.lost.read_before);
        EXPECT_EQ(store.lost().read_after, c.lost.read_after);
        EXPECT_EQ(store.lost().more, c.lost.more);
    }

    fs::remove_all(dir.file("saves"));
    fs::create_directories(dir.file("saves"));
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::size_t logged = read_file(orvek::log_file_name()).size();
    {
        Profiles store(path);
        EXPECT_TRUE(store.empty());
        EXPECT_FALSE(store.lost().any);
    }
    const std::string log = read_file(orvek::log_file_name()).substr(logged);
    EXPECT_NE(log.find(path + " is a FIFO, not a file; it is set aside as " + backup), std::string::npos) << log;
    EXPECT_EQ(log.find("damaged"), std::string::npos) << log;
    EXPECT_EQ(log.find("annot read"), std::string::npos) << log;
    EXPECT_EQ(log.find("open failed"), std::string::npos) << log;
    EXPECT_TRUE(fs::is_fifo(backup));
}

TEST_F(Store, AFullDiskSaysWhyAndNamesTheProfilesFile) {
    {
        Profiles store(path);
        store.add(player("A"));
    }
    const std::string before = read_file(path);
    const std::string got = fulldisk::run(before.size() + 16, [&]() -> std::string {
        try {
            Profiles store(path);
            for (int i = 0; i < 50; ++i) store.add(player("P" + std::to_string(i), 9));
            store.save();
            return "saved";
        } catch (const orvek::io::Failure& e) {
            return e.what();
        }
    });
    EXPECT_NE(got.find("File too large ('" + path + "')"), std::string::npos) << got;
    EXPECT_EQ(got.find(".tmp"), std::string::npos) << got;
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(testsupport::temps_beside(path), "");
}

namespace {

// A player as a few sessions leave one: progress, results of several
// sub-levels, statistics and a medal.
std::shared_ptr<Profile> seasoned(const std::string& name, std::uint32_t seed) {
    auto p = player(name, seed);
    auto progress = p->property<CampaignPlayer>();
    for (std::uint32_t s = 0; s < 4; ++s)
        progress->store_result("sub-" + std::to_string(s),
                               std::make_shared<ScoreLevelResult>(int(seed * 1000 + s * 37), LevelPosition(1, s + 1)));
    progress->statistics().set_score(seed * 321);
    progress->sub_level_statistics("sub-1").update_time(12.5f + float(seed));
    progress->add_medal(orvek::trelm::logic::MedalAward(seed % 5, 0));
    progress->save_id();
    return p;
}

// A profile's own record, as a stream of its own writes it.
std::string record_of(const Profile& p) {
    MemOut out;
    p.save(out.os);
    return out.bytes();
}

}  // namespace

// One flipped bit anywhere in a record of a file this store wrote costs that
// record at most: each record names its types in full, so the records after
// a damaged first one still read, and a record that does not end with its
// counter is found out. Each record's opening (key, type, length, name,
// first properties) and its end (counter) byte by byte, the values between
// every fourth byte; the bit moves with the offset.
TEST_F(Store, AFlippedBitInAnyRecordCostsThatRecordOnly) {
    const std::unique_ptr<TempDir> shm = testsupport::memory_dir();
    const std::string path = shm ? shm->file("saves/profiles.dat") : this->path;
    const std::string saves = fs::path(path).parent_path().string();
    const std::vector<std::string> who = {"Alice", "Bob", "Carol"};
    std::vector<std::string> records;
    std::vector<std::size_t> ends;
    {
        Profiles store(path);
        for (std::size_t i = 0; i < who.size(); ++i) {
            store.add(seasoned(who[i], std::uint32_t(i + 1)));
            records.push_back(record_of(*store.get(unsigned(i))));
            // Each prefix of the list ends where its last record ends.
            store.save();
            ends.push_back(read_file(path).size());
        }
    }
    const std::string sound = read_file(path);
    ASSERT_EQ(sound.size(), ends.back());
    std::size_t begin = header.size() + 8;
    int cases = 0;
    for (std::size_t r = 0; r < who.size(); ++r) {
        for (std::size_t at = begin; at < ends[r]; ++at) {
            if (at >= begin + 160 && at + 48 < ends[r] && at % 4 != 0) continue;
            std::string bytes = sound;
            bytes[at] = char(bytes[at] ^ (1 << ((at + at / 8) % 8)));
            fs::remove_all(saves);
            fs::create_directories(saves);
            write_file(path, bytes);
            Profiles store(path);
            ++cases;
            for (std::size_t o = 0; o < who.size(); ++o) {
                if (o == r) continue;
                const std::shared_ptr<Profile> kept = store.find(who[o]);
                ASSERT_TRUE(kept) << who[o] << " lost to a flip at " << at << " in " << who[r] << "'s record";
                ASSERT_EQ(record_of(*kept), records[o]) << who[o] << " changed by a flip at " << at;
            }
            EXPECT_LE(store.size(), who.size());
        }
        begin = ends[r];
    }
    EXPECT_GT(cases, 3 * (160 + 48));
}

// One flipped bit before the records costs no player. A magic that no
// longer matches would have the file read as one from before the header, a
// flag word without the length flag as one without body lengths; neither
// reads, so the records are read past the header as the store writes them.
// A count that says less than the file holds must not end the reading early.
// Each is damage: told, the file kept aside and rewritten whole. The flag
// word's other bits and the version word are no one's: the file reads as it
// is. Every bit of the header, the version and the count.
TEST_F(Store, AFlippedBitBeforeTheRecordsCostsNoPlayer) {
    const std::unique_ptr<TempDir> shm = testsupport::memory_dir();
    const std::string path = shm ? shm->file("saves/profiles.dat") : this->path;
    const std::string backup = shm ? shm->file("saves/profiles.prev.dat") : this->backup;
    const std::string saves = fs::path(path).parent_path().string();
    const std::vector<std::string> who = {"Alice", "Bob", "Carol"};
    std::vector<std::string> records;
    {
        Profiles store(path);
        for (std::size_t i = 0; i < who.size(); ++i) {
            store.add(seasoned(who[i], std::uint32_t(i + 1)));
            records.push_back(record_of(*store.get(unsigned(i))));
        }
    }
    const std::string sound = read_file(path);
    ASSERT_EQ(sound.substr(0, header.size()), header);
    const std::size_t flags_at = orvek::io::Stream::magic_size, count_at = header.size() + 4;
    for (std::size_t at = 0; at < count_at + 4; ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            SCOPED_TRACE("byte " + std::to_string(at) + " bit " + std::to_string(bit));
            std::string bytes = sound;
            bytes[at] = char(bytes[at] ^ (1 << bit));
            fs::remove_all(saves);
            fs::create_directories(saves);
            write_file(path, bytes);
            const bool damage = at < flags_at || (at == flags_at && bit == 1) || at >= count_at;
            {
                Profiles store(path);
                ASSERT_EQ(store.size(), who.size());
                for (std::size_t o = 0; o < who.size(); ++o) {
                    const std::shared_ptr<Profile> kept = store.find(who[o]);
                    ASSERT_TRUE(kept) << who[o];
                    ASSERT_EQ(record_of(*kept), records[o]) << who[o];
                }
                EXPECT_EQ(store.loaded_completely(), !damage);
                ASSERT_EQ(fs::exists(backup), damage);
                if (damage) {
                    EXPECT_EQ(read_file(backup), bytes);
                }
            }
            ASSERT_EQ(read_file(path), sound);
        }
    }
}

// A file from before the header reads as one: whole when it is whole, and
// when damaged, what its own reading got; its bytes past where a header
// would end are not taken for today's records.
TEST_F(Store, AFileFromBeforeTheHeaderReadsAsOne) {
    orvek::io::Registry1 legacy;
    std::stringbuf buffer;
    {
        orvek::io::OStream out(&buffer, &legacy);
        out.flags(0);
        out << std::uint32_t{0};
        orvek::io::write_count(out, 2);
        orvek::io::save_shared(out, player("Ann", 1));
        orvek::io::save_shared(out, player("Bertram", 2));
        ASSERT_TRUE(out.good());
    }
    const std::string whole = buffer.str();
    ASSERT_NE(whole.substr(0, header.size()), header);
    const std::string cut = whole.substr(0, whole.find("Bertram") + 3);
    const std::vector<std::string> one = {"Ann"}, both = {"Ann", "Bertram"};
    for (const std::string& bytes : {whole, cut}) {
        const bool is_whole = bytes == whole;
        SCOPED_TRACE(is_whole ? "whole" : "cut");
        fs::remove_all(dir.file("saves"));
        fs::create_directories(dir.file("saves"));
        write_file(path, bytes);
        Profiles store(path);
        EXPECT_EQ(store.loaded_completely(), is_whole);
        ASSERT_EQ(names(store), is_whole ? both : one);
        EXPECT_EQ(store.find("Ann")->property<CampaignPlayer>()->position(), LevelPosition(1, 1));
        EXPECT_EQ(fs::exists(backup), !is_whole);
    }
}

// A player who has played every stage of the game's nine in both modes,
// holding every record and medal: 250 of them fit the bound.
TEST_F(Store, TwoHundredFiftyPlayersWhoPlayedEverythingFitTheBound) {
    const std::string name(12, 'n');  // the longest name a player types
    auto progress = std::make_shared<CampaignPlayer>();
    StatisticsRecord record;
    record.set_holder(name);
    record.set_position(LevelPosition(2, 2));
    record.add_chain();
    record.set_score(100000);
    record.update_time(60);
    for (unsigned mode = 0; mode < 2; ++mode) {
        progress->set_game_mode(mode);
        progress->statistics().merge_best(record);
        progress->medals_stats().add_quick_complete(CampaignPlayer::grades - 1);
    }
    progress->best_statistics().merge_best(record);
    (void)progress->save_id();
    for (unsigned s = 0; s < 9; ++s) {
        const std::string stage = "1D3A9C5E-0000-4000-8000-00000000000" + std::to_string(s);
        progress->store_result(stage, std::make_shared<ScoreLevelResult>(100000, LevelPosition(s / 3, s % 3)));
        progress->sub_level_statistics(stage).merge_best(record);
    }
    {
        Profiles store(path);
        auto profile = std::make_shared<Profile>(name);
        profile->set_property(progress);
        store.add(profile);
    }
    EXPECT_LE(250 * fs::file_size(path), Profiles::largest_file) << fs::file_size(path);
}

namespace {

// The log's text from `from` on.
std::string log_from(std::size_t from) {
    const std::string log = read_file(orvek::log_file_name());
    return log.size() > from ? log.substr(from) : std::string();
}

std::size_t log_size() { return read_file(orvek::log_file_name()).size(); }

}  // namespace

// A file larger than the game writes is read no further than that: the
// players past the bound are not read, whatever they hold, and the file is
// told as too large, moved aside whole and written again with the players
// read. Where the bound falls at a record's end, the records before it
// read whole and as many as the file counts: still damage. Where it cuts a
// record, that one is lost too.
TEST_F(Store, AFileOverTheBoundIsReadToItAndMovedAside) {
    const std::size_t bound = Profiles::largest_file;
    // Players of long names, few records to the bound; `pad` lengthens the
    // last one's name.
    constexpr int players = 118;
    constexpr std::size_t length = 16000;
    const auto name_of = [&](int i, std::size_t pad) {
        std::string name = "P" + std::to_string(i);
        name.resize(length + (i + 1 == players ? pad : 0), '.');
        return name;
    };
    // The file with the players and "Tail" after them, and where Tail's
    // record begins; the count is the players', as the game wrote it
    // before Tail.
    const auto make = [&](std::size_t pad, std::size_t& tail_at) {
        fs::remove_all(dir.file("saves"));
        {
            Profiles store(path);
            for (int i = 0; i < players; ++i) store.add(player(name_of(i, pad), 1));
            store.add(player("Tail", 2));
        }
        std::string bytes = read_file(path);
        const std::size_t name_in_record = bytes.find(name_of(0, pad)) - (header.size() + 8);
        tail_at = bytes.find("Tail") - name_in_record;
        bytes[header.size() + 4] = char(players);
        return bytes;
    };
    std::size_t unpadded = 0;
    make(0, unpadded);
    ASSERT_LT(unpadded, bound);
    struct Case {
        const char* what;
        std::size_t pad;
        int kept;  // the first players kept
    };
    const std::vector<Case> cases = {
        {"the bound at a record's end", bound - unpadded, players},
        {"the bound inside a record", bound - unpadded + 100, players - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t tail_at = 0;
        const std::string bytes = make(c.pad, tail_at);
        ASSERT_EQ(tail_at, bound + (c.kept == players ? 0 : 100));
        ASSERT_NE(bytes.find("Tail", bound), std::string::npos);
        write_file(path, bytes);
        std::vector<std::string> kept;
        for (int i = 0; i < c.kept; ++i) kept.push_back(name_of(i, c.pad));
        const std::size_t logged = log_size();
        {
            Profiles store(path);
            EXPECT_FALSE(store.loaded_completely());
            EXPECT_EQ(names(store), kept);
            EXPECT_FALSE(store.contains("Tail"));
        }
        EXPECT_NE(log_from(logged).find("The profiles file " + path + " is damaged: it is " +
                                        std::to_string(bytes.size()) + " bytes, more than the game writes"),
                  std::string::npos)
            << log_from(logged);
        ASSERT_TRUE(fs::exists(backup));
        EXPECT_EQ(fs::file_size(backup), bytes.size());
        Profiles next(path);
        EXPECT_TRUE(next.loaded_completely());
        EXPECT_EQ(names(next), kept);
    }
}

// An empty file is none the game leaves: damage, told as empty, kept aside.
TEST_F(Store, AnEmptyFileIsToldAsEmpty) {
    fs::create_directories(dir.file("saves"));
    write_file(path, "");
    const std::size_t logged = log_size();
    {
        Profiles store(path);
        EXPECT_TRUE(store.empty());
        EXPECT_FALSE(store.loaded_completely());
    }
    const std::string log = log_from(logged);
    EXPECT_NE(log.find("The profiles file " + path + " is damaged: it is empty\n"), std::string::npos) << log;
    EXPECT_NE(log.find("The profiles file " + path + " is damaged; 0 profiles could be read\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("i/o error"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(backup));
}

namespace {

// A property that counts its objects alive, the most at once, and all made.
struct CountedProperty : ProfileProperty {
    static constexpr const char* type_key = "class CountedProperty";
    inline static int alive = 0, most = 0, made = 0;
    CountedProperty() {
        ++made;
        most = std::max(most, ++alive);
    }
    ~CountedProperty() override { --alive; }
    void save(orvek::io::OStream& out) const override { out << std::uint32_t{7}; }
    void load(orvek::io::IStream& in) override {
        std::uint32_t value = 0;
        in >> value;
    }
};
const orvek::Factory<CountedProperty> counted_property_factory(CountedProperty::type_key);

}  // namespace

// Each damaged record is tried and left out, and what the try made goes
// with it, not with the reading's end: 300 records, each whose property
// reads and whose property count says one more, are all lost with no more
// than a few of their properties alive at once. Their loss is told in a
// few lines, not a line (and the stream's lines) for each.
TEST_F(Store, ManyDamagedRecordsCostAFewTriesWorthAndAFewLines) {
    constexpr int records = 300;
    {
        Profiles store(path);
        for (int i = 0; i < records; ++i) {
            auto p = std::make_shared<Profile>("P" + std::to_string(1000 + i));
            p->set_property(std::make_shared<CountedProperty>());
            store.add(p);
        }
    }
    std::string bytes = read_file(path);
    for (int i = 0; i < records; ++i) {
        const std::string name = "P" + std::to_string(1000 + i);
        const std::size_t count_at = bytes.find(name) + name.size();
        ASSERT_EQ(bytes[count_at], 1);
        bytes[count_at] = 2;
    }
    write_file(path, bytes);
    CountedProperty::alive = CountedProperty::most = CountedProperty::made = 0;
    const std::size_t logged = log_size();
    {
        Profiles store(path);
        EXPECT_TRUE(store.empty());
        EXPECT_GE(CountedProperty::made, records);
        EXPECT_LE(CountedProperty::most, 4) << "of " << CountedProperty::made << " made";
    }
    const std::string log = log_from(logged);
    EXPECT_NE(log.find(std::to_string(records - 4) + " more profiles of " + path + " are damaged and left out\n"),
              std::string::npos)
        << log.substr(0, 2000);
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 12) << log.substr(0, 2000);
    // None of the stream's own lines for each try.
    EXPECT_EQ(log.find("[exception]"), std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(log.find("[orvek.io] error"), std::string::npos) << log.substr(0, 2000);
}

namespace {

// A property that reads on as far as it is let, and keeps how far that was.
struct GreedyProperty : ProfileProperty {
    static constexpr const char* type_key = "class GreedyProperty";
    inline static std::size_t seen = 0;
    void save(orvek::io::OStream& out) const override { out << std::uint32_t{7}; }
    void load(orvek::io::IStream& in) override {
        seen = 0;
        for (std::uint8_t byte = 0; (in >> byte).good();) ++seen;
    }
};
const orvek::Factory<GreedyProperty> greedy_property_factory(GreedyProperty::type_key);

}  // namespace

// A try at a damaged record reads no further than where that record can
// end (the next record's start, or its own length and its counter), not on
// to the file's end: a file of many damaged records costs a reading of its
// size. Bob's property reads on; Ann and Cid around him are kept. In a file
// as the store writes it, and in one that names each type once.
TEST_F(Store, ATryAtADamagedRecordReadsNoFurtherThanItsRecord) {
    auto bob = std::make_shared<Profile>("Bob");
    bob->set_property(std::make_shared<GreedyProperty>());
    for (const bool in_full : {true, false}) {
        SCOPED_TRACE(in_full ? "types named in full" : "types named once");
        fs::remove_all(dir.file("saves"));
        fs::create_directories(dir.file("saves"));
        if (in_full) {
            Profiles store(path);
            for (const auto& p : {player("Ann", 1), bob, player("Cid", 3)}) store.add(p);
        } else {
            write_raw({0, 3}, {player("Ann", 1), bob, player("Cid", 3)});
        }
        const std::string bytes = read_file(path);
        GreedyProperty::seen = 0;
        Profiles store(path);
        EXPECT_EQ(names(store), (std::vector<std::string>{"Ann", "Cid"}));
        EXPECT_GT(GreedyProperty::seen, 0u);
        EXPECT_LT(GreedyProperty::seen, bytes.find("Cid") - bytes.find("Bob"));
    }
}
