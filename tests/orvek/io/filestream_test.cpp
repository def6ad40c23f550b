// Object streams on files, the safe whole-file writers and archive streams.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <functional>
#include <unistd.h>
#include <vector>

#include "orvek/io/ArcStream.h"
#include "orvek/io/FileStream.h"
#include "orvek/io/SafeWrite.h"
#include "orvek/io/SharedRefs.h"
#include "orvek/support/FullDisk.h"
#include "orvek/support/LogCapture.h"
#include "orvek/support/StreamTestKit.h"
#include "support/TestSupport.h"

using namespace orvek;
using namespace orvek::io;
using streamkit::Bytes;
using streamkit::Leaf;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

const bool in_private_dir = logcapture::enter_private_dir();
const bool kit = (streamkit::register_kit(), true);

// Saves part of itself, then fails, as a save that meets a bug would.
struct Breaks : Object {
    void save(OStream& os) const override {
        os << std::uint32_t(0xBAD);
        throw std::runtime_error("save broke");
    }
    void load(IStream&) override {}
};
Factory<Breaks> breaks_factory("class t::Breaks");

std::string saved_leaf(std::uint32_t value, const std::string& text) {
    std::stringbuf buf;
    OStream os(&buf);
    os.write_header();
    Leaf leaf(value, text);
    os.write_object(&leaf, type_name_of(&leaf));
    return buf.str();
}

}  // namespace

TEST(FileStreams, AMissingInputFileFailsWithItsPathAndReason) {
    TempDir dir;
    const std::string path = dir.file("absent.dat");
    try {
        IFStream is(path, open_mode::in, 13);
        FAIL();
    } catch (const Failure& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("No such file or directory"), std::string::npos) << text;
        EXPECT_NE(text.find("('" + path + "')"), std::string::npos) << text;
    }
    IFStream quiet(path, open_mode::in, 0);
    EXPECT_TRUE(quiet.fail());
    EXPECT_FALSE(quiet.is_open());
    EXPECT_EQ(quiet.header_size(), 0);
    EXPECT_FALSE(quiet.is_legacy());
}

TEST(FileStreams, OutputStartsWithTheHeaderAndReopeningCompletesTheFirstFile) {
    TempDir dir;
    const std::string first = dir.file("first.dat"), second = dir.file("second.dat");
    {
        OFStream os(first);
        Leaf leaf(1, "one");
        os.write_object(&leaf, type_name_of(&leaf));
        os.open(second);
        os.write_object(&leaf, type_name_of(&leaf));  // keys start afresh
    }
    EXPECT_EQ(read_file(first), saved_leaf(1, "one"));
    EXPECT_EQ(read_file(second), saved_leaf(1, "one"));

    IFStream is(first);
    EXPECT_EQ(is.header_size(), 21);
    auto* leaf = dynamic_cast<Leaf*>(is.read_object_or_skip());
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->text, "one");
    is.open(second);
    auto* again = dynamic_cast<Leaf*>(is.read_object_or_skip());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text, "one");
}

TEST(FileStreams, AFileWithoutTheMagicIsReadAsLegacyFromItsFirstByte) {
    TempDir dir;
    const std::string path = dir.file("old.dat");
    write_file(path, Bytes().u32(2).str(streamkit::leaf_name).u8(0).u32(6).str("six").s);
    IFStream is(path);
    EXPECT_TRUE(is.is_legacy());
    auto* leaf = dynamic_cast<Leaf*>(is.read_object_or_skip());
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->value, 6u);
}

TEST(FileStreams, CreatingDirectoriesOpensTheStreamOrFailsIt) {
    TempDir dir;
    const std::string path = dir.file("a/b/c/save.dat");
    OFStream os;
    EXPECT_TRUE(create_directories(os, path));
    EXPECT_TRUE(os.is_open());
    EXPECT_TRUE(os.close());
    EXPECT_EQ(read_file(path), Bytes().header().s);

    write_file(dir.file("blocker"), "x");
    OFStream blocked;
    try {
        create_directories(blocked, dir.file("blocker/sub/save.dat"));
        FAIL() << "the save would go nowhere";
    } catch (const Failure& e) {
        EXPECT_NE(std::string(e.what()).find("Failed to create directories"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(blocked.is_open());
    EXPECT_TRUE(blocked.fail());
}

TEST(SafeFileWriting, ACommittedSaveReplacesTheFile) {
    TempDir dir;
    const std::string path = dir.file("saves/profiles.dat");
    for (std::uint32_t round = 1; round <= 2; ++round) {
        SafeOFStream os(path);
        EXPECT_EQ(os.temp_path(), path + ".tmp");
        Leaf leaf(round, "p");
        os.write_object(&leaf, type_name_of(&leaf));
        EXPECT_TRUE(os.commit());
        EXPECT_EQ(read_file(path), saved_leaf(round, "p"));
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    }
}

TEST(SafeFileWriting, ASaveThatThrowsHalfwayLeavesThePreviousFile) {
    TempDir dir;
    const std::string path = dir.file("stats.dat");
    const std::string good = saved_leaf(7, "good");
    write_file(path, good);
    try {
        SafeOFStream os(path);
        Breaks breaks;
        os.write_object(&breaks, type_name_of(&breaks));
        os.commit();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "save broke");
    }
    EXPECT_EQ(read_file(path), good);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(SafeFileWriting, FailuresBeforeOrDuringCommitAreReportedAndKeepTheOldFile) {
    TempDir dir;
    const std::string path = dir.file("results.dat");
    const std::string good = saved_leaf(3, "old");
    write_file(path, good);
    {
        // A stream that failed on the way (mask 0: no exception).
        SafeOFStream os(path, 0);
        os << std::uint32_t(1);
        os.setstate(Stream::failbit);
        EXPECT_FALSE(os.commit());
        EXPECT_TRUE(os.fail());
    }
    EXPECT_EQ(read_file(path), good);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // The rename cannot happen: the target is a directory with content.
    const std::string taken = dir.file("taken");
    std::filesystem::create_directories(taken + "/inside");
    SafeOFStream os(taken);
    EXPECT_THROW(os.commit(), Failure);
    EXPECT_TRUE(std::filesystem::is_directory(taken + "/inside"));
    EXPECT_FALSE(std::filesystem::exists(taken + ".tmp"));
}

TEST(SafeFileWriting, PlainBytesAreWrittenTheSameWay) {
    TempDir dir;
    const std::string path = dir.file("config/Trelm.cfg.xml");
    EXPECT_TRUE(write_file_safely(path, "<root/>"));
    EXPECT_EQ(read_file(path), "<root/>");
    EXPECT_TRUE(write_file_safely(path, "<root a=\"1\"/>"));
    EXPECT_EQ(read_file(path), "<root a=\"1\"/>");

    std::filesystem::create_directories(dir.file("busy/inside"));
    std::string error;
    EXPECT_FALSE(write_file_safely(dir.file("busy"), "x", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.file("busy.tmp")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("busy/inside")));
}

TEST(SafeFileWriting, AFullDiskFailsWithTheReasonAndTheTargetsName) {
    // Every writer through the safe routine: the failure says why, names the
    // file being saved (not its temporary) and leaves the old file whole.
    TempDir dir;
    const std::string path = dir.file("profiles.dat");
    const std::string good = saved_leaf(1, "old");
    write_file(path, good);
    const std::string big(20000, 'x');
    struct Case {
        const char* name;
        std::function<std::string()> save;
    } cases[] = {
        {"stream",
         [&]() -> std::string {
             try {
                 SafeOFStream os(path);
                 Leaf leaf(2, big);
                 os.write_object(&leaf, type_name_of(&leaf));
                 os.commit();
                 return "saved";
             } catch (const Failure& e) {
                 return e.what();
             }
         }},
        {"stream, quiet mask",
         [&]() -> std::string {
             SafeOFStream os(path, 0);
             os.write(big.data(), 1000);  // fits the buffer: the commit meets the limit
             return os.commit() ? "saved" : "refused";
         }},
        {"bytes",
         [&]() -> std::string {
             std::string error;
             return write_file_safely(path, big, &error) ? "saved" : error;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = fulldisk::run(512, c.save);
        if (std::string(c.name) == "stream, quiet mask") {
            EXPECT_EQ(got, "refused");
        } else {
            EXPECT_NE(got.find("write failed: File too large ('" + path + "')"), std::string::npos) << got;
            EXPECT_EQ(got.find(".tmp"), std::string::npos) << got;
        }
        EXPECT_EQ(read_file(path), good);
        EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    }
}

// Each failed step is named, and what stood in the file's way where that
// was another path: the temporary's place taken, a folder on the way that
// is a file or cannot be made. Streams' failures carry it too.
TEST(SafeFileWriting, TheFailedStepIsNamed) {
    TempDir dir;
    write_file(dir.file("blocker"), "x");
    std::filesystem::create_directories(dir.file("busy/inside"));
    std::filesystem::create_directories(dir.file("held.tmp"));
    std::filesystem::create_directories(dir.file("shut"));
    ::chmod(dir.file("shut").c_str(), 0555);
    // Root writes into a folder whatever its mode says.
    const bool shut = ::access(dir.file("shut").c_str(), W_OK) != 0;
    struct Case {
        std::string target;
        SafeWriteStep step;
        std::string message;
        std::string failed_path;
    } cases[] = {
        {dir.file("blocker/sub/x"), SafeWriteStep::directories, "create directories failed: ", dir.file("blocker")},
        {dir.file("blocker/x"), SafeWriteStep::create, "create failed: Not a directory ('" + dir.file("blocker") + "')",
         dir.file("blocker")},
        {dir.file("held"), SafeWriteStep::create,
         "create failed: Is a directory ('" + dir.file("held.tmp") + "') ('" + dir.file("held") + "')",
         dir.file("held.tmp")},
        {dir.file("busy"), SafeWriteStep::rename, "rename failed: Is a directory ('" + dir.file("busy") + "')", ""},
        {dir.file("shut/new/x"), SafeWriteStep::directories, "create directories failed: ", dir.file("shut/new")},
        {dir.file("shut/x"), SafeWriteStep::create, "create failed: Permission denied ('" + dir.file("shut/x") + "')",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        if (!shut && c.target.find("/shut/") != std::string::npos) continue;
        SafeWriter writer;
        File file;
        const bool ok = writer.begin(file, c.target) && writer.write("abc") && writer.commit();
        EXPECT_FALSE(ok);
        EXPECT_EQ(writer.failed_step(), c.step);
        EXPECT_EQ(writer.message().substr(0, c.message.size()), c.message);
        EXPECT_EQ(writer.failed_path(), c.failed_path);
        EXPECT_EQ(writer.error().failed_path, c.failed_path);
        try {
            SafeOFStream os(c.target);
            os.commit();
            ADD_FAILURE() << "saved";
        } catch (const Failure& f) {
            EXPECT_EQ(std::string(f.file()), c.target);
            EXPECT_EQ(std::string(f.failed_path()), c.failed_path);
        }
    }
    ::chmod(dir.file("shut").c_str(), 0755);
    EXPECT_FALSE(std::filesystem::exists(dir.file("busy.tmp")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("held.tmp")));

    // Without its open line, when asked.
    logcapture::LogMark mark;
    EXPECT_TRUE(write_file_safely(dir.file("quiet.xml"), "<root/>", nullptr, false));
    EXPECT_EQ(mark.text().find("quiet.xml"), std::string::npos) << mark.text();
    EXPECT_TRUE(write_file_safely(dir.file("loud.xml"), "<root/>"));
    EXPECT_NE(mark.text().find("loud.xml.tmp' file opened."), std::string::npos) << mark.text();
}

// The test hook fails any step of any writer as a full disk would: the old
// file stays, no temporary is left, and the failure carries the system's
// code and the file, while other files still save.
TEST(SafeFileWriting, FailingOnDemand) {
    TempDir dir;
    const std::string path = dir.file("saves/profiles.dat");
    const std::string good = saved_leaf(5, "kept");
    std::filesystem::create_directories(dir.file("saves"));
    write_file(path, good);
    using Save = std::function<SaveError()>;
    // A leaf written through a committing stream; its failure as a save error.
    auto leaf_through = [&]<class Stream>() -> SaveError {
        try {
            Stream os(path);
            Leaf leaf(6, "new");
            os.write_object(&leaf, type_name_of(&leaf));
            os.commit();
        } catch (const Failure& f) {
            EXPECT_EQ(std::string(f.file()), path);
            return SaveError{f.code(), f.what()};
        }
        return SaveError{};
    };
    const std::pair<const char*, Save> writers[] = {
        {"stream", [&] { return leaf_through.template operator()<SafeOFStream>(); }},
        {"bytes",
         [&] {
             SaveError error;
             write_file_safely(path, "new bytes", error);
             return error;
         }},
        {"stream in memory", [&] { return leaf_through.template operator()<ChangedFileOStream>(); }},
    };
    for (const SafeWriteStep step : {SafeWriteStep::directories, SafeWriteStep::create, SafeWriteStep::write,
                                     SafeWriteStep::flush, SafeWriteStep::close, SafeWriteStep::rename}) {
        for (const auto& [name, save] : writers) {
            SCOPED_TRACE(std::string(name) + ", " + safe_write_step_text(step));
            std::vector<SafeWriteStep> asked;
            const SafeWriteFault old = set_safe_write_fault([&](const std::string& target, SafeWriteStep at) {
                if (target != path) return 0;
                asked.push_back(at);
                return at == step ? ENOSPC : 0;
            });
            const SaveError error = save();
            EXPECT_TRUE(write_file_safely(dir.file("saves/other.dat"), "other"));
            set_safe_write_fault(old);
            EXPECT_EQ(error.code, ENOSPC);
            EXPECT_NE(error.message.find(std::string(safe_write_step_text(step)) + " failed: No space left on device"),
                      std::string::npos)
                << error.message;
            EXPECT_EQ(asked.back(), step);
            EXPECT_EQ(read_file(path), good);
            EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
        }
    }
    EXPECT_EQ(read_file(dir.file("saves/other.dat")), "other");
}

// A stream made in memory writes its file only when the bytes differ from
// what the file holds: the same save again touches nothing, not even a
// temporary file, and a failing disk has nothing to fail.
TEST(SafeFileWriting, ASaveOfWhatTheFileHoldsWritesNothing) {
    TempDir dir;
    const std::string path = dir.file("saves/leaf.dat");
    const auto save = [&](std::uint32_t value) {
        ChangedFileOStream os(path);
        Leaf leaf(value, "leaf");
        os.write_object(&leaf, type_name_of(&leaf));
        EXPECT_EQ(os.bytes(), saved_leaf(value, "leaf"));
        EXPECT_TRUE(os.commit());
        return os.written();
    };
    EXPECT_TRUE(save(1));
    EXPECT_EQ(read_file(path), saved_leaf(1, "leaf"));
    const auto inode = [&] {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_ino;
    };
    const auto first = inode();
    std::vector<SafeWriteStep> asked;
    const SafeWriteFault old = set_safe_write_fault([&](const std::string&, SafeWriteStep at) {
        asked.push_back(at);
        return ENOSPC;
    });
    EXPECT_FALSE(save(1));
    set_safe_write_fault(old);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(inode(), first);
    EXPECT_TRUE(save(2));
    EXPECT_EQ(read_file(path), saved_leaf(2, "leaf"));
    EXPECT_NE(inode(), first);
    // A killed save's temporary file goes even when nothing is written; a
    // folder in its place is no save's and stays.
    write_file(path + ".tmp", "half a save");
    EXPECT_FALSE(save(2));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    std::filesystem::create_directory(path + ".tmp");
    EXPECT_FALSE(save(2));
    EXPECT_TRUE(std::filesystem::is_directory(path + ".tmp"));
}

TEST(KeptCopies, AKeptCopyIsNeverOverwrittenWhileASlotIsFree) {
    TempDir dir;
    const std::string path = dir.file("saves/results.bin");
    std::filesystem::create_directories(dir.file("saves"));
    // A folder in the first slot is passed over, never replaced.
    std::filesystem::create_directories(dir.file("saves/results.prev.bin"));
    std::vector<std::string> kept;
    // Copies made in one instant can share a time stamp: give each its own.
    const auto start = std::filesystem::file_time_type::clock::now();
    for (int damage = 1; damage <= kept_copy_slots + 1; ++damage) {
        SCOPED_TRACE(damage);
        write_file(path, "damage " + std::to_string(damage));
        std::string kept_as, why;
        ASSERT_TRUE(keep_copy(path, kept_as, why)) << why;
        kept.push_back(kept_as);
        EXPECT_EQ(read_file(kept_as), "damage " + std::to_string(damage));
        std::filesystem::last_write_time(kept_as, start + std::chrono::seconds(damage));
    }
    // Slots 2..5 took the first four; the fifth and sixth took the oldest.
    EXPECT_EQ(kept[0], dir.file("saves/results.prev2.bin"));
    EXPECT_EQ(kept[3], dir.file("saves/results.prev5.bin"));
    EXPECT_EQ(kept[4], kept[0]);
    EXPECT_EQ(kept[5], kept[1]);
    EXPECT_EQ(read_file(dir.file("saves/results.prev3.bin")), "damage 6");
    EXPECT_EQ(read_file(dir.file("saves/results.prev4.bin")), "damage 3");
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("saves/results.prev.bin")));

    // Nothing at the path: nothing to keep.
    std::string kept_as, why;
    EXPECT_TRUE(keep_copy(dir.file("none.bin"), kept_as, why));
    EXPECT_EQ(kept_as, "");
}

struct Stat {
    bool there = false;
    struct stat st {};
};

Stat lstat_of(const std::string& path) {
    Stat s;
    s.there = ::lstat(path.c_str(), &s.st) == 0;
    return s;
}

// What stands at a saved file's name but is no file (a folder with the
// player's files in it, a FIFO, a socket, a device behind a link), and a
// link to a file far past the bound, is set aside whole by a rename, never
// read or copied: the same thing (the link itself) stands at the kept
// copy's name, nothing at the file's, and keep_copy answers at once what it
// met. A link to a small file is copied as that file is.
TEST(KeptCopies, WhatIsNoFileIsSetAsideByRenameNeverRead) {
    TempDir dir;
    const std::string path = dir.file("saves/profiles.dat"), kept = dir.file("saves/profiles.prev.dat");
    const std::string big = dir.file("elsewhere/big.bin");
    std::filesystem::create_directories(dir.file("elsewhere"));
    write_file(big, "the player's own");
    std::filesystem::resize_file(big, std::uintmax_t(4) << 30);  // a hole: no room taken
    struct Case {
        const char* name;
        std::function<bool()> make;
        FileKind kind;
        bool set_aside;
    };
    const Case cases[] = {
        {"folder",
         [&] {
             std::filesystem::create_directories(path);
             write_file(path + "/inside.txt", "kept");
             return true;
         },
         FileKind::folder, true},
        {"FIFO", [&] { return ::mkfifo(path.c_str(), 0600) == 0; }, FileKind::fifo, true},
        {"socket", [&] { return testsupport::make_socket(path); }, FileKind::socket, true},
        {"device behind a link",
         [&] {
             std::filesystem::create_symlink("/dev/zero", path);
             return true;
         },
         FileKind::device, true},
        {"link to a file past the bound",
         [&] {
             std::filesystem::create_symlink(big, path);
             return true;
         },
         FileKind::file, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.file("saves"));
        std::filesystem::create_directories(dir.file("saves"));
        ASSERT_TRUE(c.make());
        const Stat before = lstat_of(path);
        const std::string said = testsupport::in_child_within(20, [&]() -> std::string {
            KeptCopyLog told;
            std::string kept_as, why;
            KeptCopy met;
            if (!keep_copy(path, kept_as, why, 1024, &met)) return "not kept: " + why;
            if (kept_as != kept) return "kept as " + kept_as;
            if (met.kind != c.kind || met.set_aside != c.set_aside || met.no_permission) return "met as something else";
            const std::vector<KeptCopy> log = told.take();
            if (log.size() != 1 || log[0].kind != c.kind || log[0].kept_as != kept) return "told otherwise";
            return {};
        });
        EXPECT_EQ(said, "");
        EXPECT_FALSE(lstat_of(path).there);
        const Stat after = lstat_of(kept);
        ASSERT_TRUE(after.there);
        EXPECT_EQ(after.st.st_ino, before.st.st_ino) << "not the same thing";
        EXPECT_EQ(after.st.st_mode, before.st.st_mode);
    }
    // What the link led to is as it was.
    std::ifstream head(big, std::ios::binary);
    std::string first(16, '\0');
    head.read(first.data(), 16);
    EXPECT_EQ(first, "the player's own");
    EXPECT_EQ(std::filesystem::file_size(big), std::uintmax_t(4) << 30);

    // A folder meets every slot taken by a copy: the oldest copy gives way.
    std::filesystem::remove_all(dir.file("saves"));
    std::filesystem::create_directories(path);
    for (int slot = 1; slot <= kept_copy_slots; ++slot) write_file(kept_copy_path(path, slot), "copy");
    std::string kept_as, why;
    EXPECT_TRUE(keep_copy(path, kept_as, why)) << why;
    EXPECT_TRUE(std::filesystem::is_directory(kept_as)) << kept_as;

    // A link to a small file is copied as that file; the link stays.
    std::filesystem::remove_all(dir.file("saves"));
    std::filesystem::create_directories(dir.file("saves"));
    write_file(dir.file("elsewhere/small.bin"), "small");
    std::filesystem::create_symlink(dir.file("elsewhere/small.bin"), path);
    EXPECT_TRUE(keep_copy(path, kept_as, why, 1024)) << why;
    EXPECT_EQ(read_file(kept), "small");
    EXPECT_TRUE(std::filesystem::is_symlink(path));
}

// A file the program may not read is set aside as well (permissions bind
// a player, not the root: the child gives the root's rights up), and told
// as such; a copy of it is never tried.
TEST(KeptCopies, AFileTheProgramMayNotReadIsSetAside) {
    const auto reached = testsupport::dir_a_user_reaches();
    if (!reached) GTEST_SKIP() << "no folder here that the user the child becomes can reach";
    const TempDir& dir = *reached;
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    const std::string path = dir.file("stats.dat");
    write_file(path, "the player's");
    std::filesystem::permissions(path, std::filesystem::perms::none);
    const std::string said = testsupport::in_child_within(20, [&]() -> std::string {
        if (!testsupport::as_a_user()) return "skip";
        KeptCopyLog told;
        std::string kept_as, why;
        KeptCopy met;
        if (!keep_copy(path, kept_as, why, 1024, &met)) return "not kept: " + why;
        if (!met.no_permission || !met.set_aside || met.kind != FileKind::file) return "met as something else";
        return {};
    });
    if (said == "skip") GTEST_SKIP() << "no user to give the root's rights to";
    EXPECT_EQ(said, "");
    EXPECT_FALSE(std::filesystem::exists(path));
    std::filesystem::permissions(dir.file("stats.prev.dat"), std::filesystem::perms::owner_read);
    EXPECT_EQ(read_file(dir.file("stats.prev.dat")), "the player's");
}

// A FIFO, a link or a device at a save's temporary name is no save's: it
// goes, and the save is made (the FIFO never waited on, the link's file
// never written into); a folder there stays, and the save fails naming it.
TEST(SafeFileWriting, WhatStandsAtTheTemporarysNameGoesUnlessAFolder) {
    TempDir dir;
    const std::string target = dir.file("saves/results.bin"), temp = target + ".tmp";
    const std::string other = dir.file("other.txt");
    std::filesystem::create_directories(dir.file("saves"));
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0); }},
        {"link to a file", [&] { std::filesystem::create_symlink(other, temp); }},
        {"device behind a link", [&] { std::filesystem::create_symlink("/dev/null", temp); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(other, "not the game's");
        c.make();
        const std::string said = testsupport::in_child_within(20, [&]() -> std::string {
            std::string error;
            return write_file_safely(target, "saved", &error) ? std::string() : error;
        });
        EXPECT_EQ(said, "");
        EXPECT_EQ(read_file(target), "saved");
        EXPECT_FALSE(lstat_of(temp).there);
        EXPECT_EQ(read_file(other), "not the game's");
    }
    std::filesystem::create_directories(temp + "/inside");
    SaveError error;
    EXPECT_FALSE(write_file_safely(target, "again", error));
    EXPECT_EQ(error.failed_path, temp);
    EXPECT_TRUE(std::filesystem::is_directory(temp + "/inside"));
    EXPECT_EQ(read_file(target), "saved");
}

TEST(ArchiveStreams, AnExistingFileOpensAndItsHeaderIsRead) {
    TempDir dir;
    const std::string path = dir.file("profiles.dat");
    write_file(path, saved_leaf(9, "arc"));
    IArcStream is;
    is.open(path, open_mode::in, 13);
    EXPECT_TRUE(is.is_open());
    EXPECT_EQ(is.header_size(), 21);
    auto* leaf = dynamic_cast<Leaf*>(is.read_object_or_skip());
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->text, "arc");
}

TEST(ArchiveStreams, AMissingFileFailsWithTheFileLayersReasonAndThePath) {
    TempDir dir;
    const std::string path = dir.file("none.dat");
    IArcStream is;
    try {
        is.open(path);
        FAIL();
    } catch (const Failure& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("No such file or directory ('" + path + "')"), std::string::npos) << text;
    }
    IArcStream quiet;
    quiet.open(path, 0);
    EXPECT_TRUE(quiet.fail());
    EXPECT_FALSE(quiet.is_open());
}

TEST(ArchiveStreams, ZipErrorCodesHaveTheirTexts) {
    const char* texts[] = {"",
                           "reading rw1 header failed",
                           "g1rw streams packed with dkpack are not supported",
                           "Encrypted g1rw streams are not supported",
                           "Unknown g1rw stream packer type",
                           "z_uncompress() failed while opening g1rw stream"};
    for (std::uint32_t code = 0; code < 6; ++code) {
        SCOPED_TRACE(code);
        EXPECT_STREQ(Stream::Error::code_text(code), texts[code]);
        const std::string expected = std::string(texts[code]) + " ('x.arc')";
        EXPECT_EQ(ZipError(code, "x.arc").message(), expected);
        EXPECT_EQ(Stream::Error("Opening failed", code).message(),
                  code ? std::string("Opening failed: ") + texts[code] : std::string("Opening failed"));
    }
}

TEST(FileStreams, ManyObjectsRoundTripThroughAFile) {
    // Bodies longer than the file buffer, and lengths patched across it.
    TempDir dir;
    const std::string path = dir.file("big.dat");
    {
        SafeOFStream os(path);
        std::vector<Refs<Leaf>> leaves;
        for (std::uint32_t i = 0; i < 300; ++i) leaves.emplace_back(new Leaf(i, std::string(i * 37, char('a' + i % 26))));
        os << static_cast<std::uint32_t>(leaves.size() * 2);
        for (const auto& h : leaves) save_refs(os, h);
        for (auto it = leaves.rbegin(); it != leaves.rend(); ++it) save_refs(os, *it);
        ASSERT_TRUE(os.commit());
    }
    IFStream is(path);
    std::uint32_t count = 0;
    is >> count;
    ASSERT_EQ(count, 600u);
    std::vector<Refs<Leaf>> loaded(count);
    for (auto& h : loaded) load_refs(is, h);
    for (std::uint32_t i = 0; i < 300; ++i) {
        ASSERT_TRUE(loaded[i]);
        EXPECT_EQ(loaded[i]->value, i);
        EXPECT_EQ(loaded[i]->text.size(), i * 37u);
        EXPECT_EQ(loaded[i].get(), loaded[599 - i].get());
        EXPECT_EQ(loaded[i].use_count(), 2);
    }
    std::uint8_t extra;
    is.exceptions(0);
    is >> extra;
    EXPECT_TRUE(is.eof());
}
