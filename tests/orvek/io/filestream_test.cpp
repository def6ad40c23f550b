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
#include "support/SecondUser.h"
#include "support/TestSupport.h"

using namespace orvek;
using namespace orvek::io;
using streamkit::Bytes;
using streamkit::Leaf;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::temps_beside;
using testsupport::write_file;

namespace {

namespace filestream_test { const bool in_private_dir = logcapture::enter_private_dir(); }
namespace filestream_test { const bool kit = (streamkit::register_kit(), true); }

// Saves part of itself, then fails, as a save that meets a bug would.
struct Breaks : Object {
    void save(OStream& os) const override {
        os << std::uint32_t(0xBAD);
        throw std::runtime_error("save broke");
    }
    void load(IStream&) override {}
};
Factory<Breaks> breaks_factory("class t::Breaks");

struct Stat {
    bool there = false;
    struct stat st {};
};

Stat lstat_of(const std::string& path) {
    Stat s;
    s.there = ::lstat(path.c_str(), &s.st) == 0;
    return s;
}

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

// Each save writes a temporary file of its own beside the file, under a
// name made afresh, and renames it over the file.
TEST(SafeFileWriting, ACommittedSaveReplacesTheFile) {
    TempDir dir;
    const std::string path = dir.file("saves/profiles.dat");
    std::string last_temp;
    for (std::uint32_t round = 1; round <= 2; ++round) {
        SafeOFStream os(path);
        const std::string temp = os.temp_path();
        EXPECT_EQ(temps_beside(path), std::filesystem::path(temp).filename().string());
        EXPECT_NE(temp, last_temp);
        last_temp = temp;
        Leaf leaf(round, "p");
        os.write_object(&leaf, type_name_of(&leaf));
        EXPECT_TRUE(os.commit());
        EXPECT_EQ(read_file(path), saved_leaf(round, "p"));
        EXPECT_EQ(temps_beside(path), "");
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
    EXPECT_EQ(temps_beside(path), "");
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
    EXPECT_EQ(temps_beside(path), "");

    // The rename cannot happen: the target is a directory with content.
    const std::string taken = dir.file("taken");
    std::filesystem::create_directories(taken + "/inside");
    SafeOFStream os(taken);
    EXPECT_THROW(os.commit(), Failure);
    EXPECT_TRUE(std::filesystem::is_directory(taken + "/inside"));
    EXPECT_EQ(temps_beside(taken), "");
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
    EXPECT_EQ(temps_beside(dir.file("busy")), "");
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
        EXPECT_EQ(temps_beside(path), "");
    }
}

// Each failed step is named, and what stood in the file's way where that
// was another path: a folder on the way that is a file or cannot be made,
// where a link leads when nothing is there. Streams' failures carry it too.
TEST(SafeFileWriting, TheFailedStepIsNamed) {
    TempDir dir;
    write_file(dir.file("blocker"), "x");
    std::filesystem::create_directories(dir.file("busy/inside"));
    std::filesystem::create_symlink(dir.file("unmounted/held"), dir.file("held"));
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
         "create failed: No such file or directory ('" + dir.file("unmounted/held") + "') ('" + dir.file("held") +
             "')",
         dir.file("unmounted/held")},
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
    EXPECT_EQ(temps_beside(dir.file("busy")), "");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("held")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("unmounted")));

    // Without its open line, when asked.
    logcapture::LogMark mark;
    EXPECT_TRUE(write_file_safely(dir.file("quiet.xml"), "<root/>", nullptr, false));
    EXPECT_EQ(mark.text().find("quiet.xml"), std::string::npos) << mark.text();
    EXPECT_TRUE(write_file_safely(dir.file("loud.xml"), "<root/>"));
    const std::string text = mark.text();
    const std::string temp = "/.loud.xml.zelkor-";
    const std::size_t loud = text.find(temp);
    ASSERT_NE(loud, std::string::npos) << text;
    EXPECT_EQ(text.compare(loud + temp.size() + 12, 18, ".tmp' file opened."), 0) << text;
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
            EXPECT_EQ(temps_beside(path), "");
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
    // A killed save's temporary file goes even when nothing is written.
    write_file(temp_path(path, 0xdeadbeef), "half a save");
    EXPECT_FALSE(save(2));
    EXPECT_EQ(temps_beside(path), "");
}

// What saves killed before their rename left is cleared away by the next
// read or write of the file (remove_leftover, and every save), beside the
// file and beside where its link leads, each removal logged: the player's
// own plain files at a temporary's name, hidden and with the game's mark.
// The player's own files at any other name stay, older builds' temporaries'
// names among them ("stats.dat.backup.tmp" is a name a person gives a copy);
// so do a second name of a file (a hard link) at a temporary's name, what
// is no plain file there, and the temporary of a save still being written.
TEST(SafeFileWriting, OnlyWhatKilledSavesLeftIsClearedAway) {
    TempDir dir;
    const std::string path = dir.file("saves/stats.dat"), away = dir.file("elsewhere/stats.dat");
    std::filesystem::create_directories(dir.file("saves"));
    std::filesystem::create_directories(dir.file("elsewhere"));
    write_file(away, "stats");
    std::filesystem::create_symlink(away, path);
    const std::vector<std::string> cleared = {temp_path(path, 1), temp_path(path, 0xfedcba987654),
                                              temp_path(away, 2)};
    const std::string hidden = dir.file("saves/.stats.dat.zelkor-");
    const std::vector<std::string> kept = {
        path + ".tmp",          path + ".backup.tmp",      path + ".before.tmp",         path + ".oldest.tmp",
        path + ".a1b2c3.tmp",   away + ".backup.tmp",      hidden + "backup.tmp",        hidden + "0123456789AB.tmp",
        hidden + "0123456789a.tmp", temp_path(path, 3) + ".x", temp_path(dir.file("saves/other.dat"), 4),
        dir.file("saves/stats.dat.zelkor-000000000005.tmp")};
    // Second names of the player's files: one at an older build's
    // temporary's name, one at this game's.
    const std::vector<std::pair<std::string, std::string>> second_names = {
        {dir.file("saves/notes.txt"), path + ".qwerty.tmp"}, {dir.file("saves/notes2.txt"), temp_path(path, 6)}};
    for (const bool by_save : {false, true}) {
        SCOPED_TRACE(by_save ? "a save" : "a read");
        // A save under way, begun before the kill's leftovers are there.
        SafeOFStream writing(path);
        ASSERT_TRUE(writing.good());
        for (const std::string& name : cleared) write_file(name, "half a save");
        for (const std::string& name : kept) write_file(name, "the player's");
        for (const auto& [file, second] : second_names) {
            write_file(file, "the player's");
            ASSERT_EQ(::link(file.c_str(), second.c_str()), 0) << second;
        }
        std::filesystem::create_directory(temp_path(away, 7));
        ASSERT_EQ(::mkfifo(temp_path(path, 8).c_str(), 0600), 0);
        std::filesystem::create_symlink(away, temp_path(path, 9));
        const logcapture::LogMark mark;
        if (by_save)
            EXPECT_TRUE(write_file_safely(path, "saved"));
        else
            remove_leftover(path);
        for (const std::string& name : cleared) {
            EXPECT_FALSE(lstat_of(name).there) << name;
            EXPECT_NE(mark.text().find("'" + name + "': the temporary file of a save cut short is removed"),
                      std::string::npos)
                << mark.text();
        }
        for (const std::string& name : kept) EXPECT_EQ(read_file(name), "the player's") << name;
        for (const auto& [file, second] : second_names) {
            EXPECT_EQ(read_file(second), "the player's") << second;
            EXPECT_EQ(lstat_of(file).st.st_nlink, 2u) << file;
            std::filesystem::remove(second);
        }
        EXPECT_TRUE(std::filesystem::is_directory(temp_path(away, 7)));
        EXPECT_TRUE(S_ISFIFO(lstat_of(temp_path(path, 8)).st.st_mode));
        EXPECT_TRUE(std::filesystem::is_symlink(temp_path(path, 9)));
        EXPECT_TRUE(lstat_of(writing.temp_path()).there);
        Leaf leaf(1, "written");
        writing.write_object(&leaf, type_name_of(&leaf));
        EXPECT_TRUE(writing.commit());
        EXPECT_EQ(read_file(away), saved_leaf(1, "written"));
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        std::filesystem::remove(temp_path(away, 7));
        std::filesystem::remove(temp_path(path, 8));
        std::filesystem::remove(temp_path(path, 9));
    }
}

// Another user's file at a temporary's name is his, whatever its name says:
// never removed, though the game could (run as root, it could remove any).
TEST(SafeFileWriting, AnotherUsersFileAtATemporarysNameStays) {
    if (!testsupport::can_switch_users()) GTEST_SKIP() << testsupport::kNeedsRoot;
    TempDir dir;
    const std::string path = dir.file("saves/profiles.dat"), his = temp_path(path, 1), mine = temp_path(path, 2);
    std::filesystem::create_directories(dir.file("saves"));
    write_file(his, "his");
    write_file(mine, "half a save");
    ASSERT_EQ(::chown(his.c_str(), testsupport::kOtherUser, testsupport::kOtherUser), 0);
    for (const bool by_save : {false, true}) {
        SCOPED_TRACE(by_save ? "a save" : "a read");
        if (by_save)
            EXPECT_TRUE(write_file_safely(path, "saved"));
        else
            remove_leftover(path);
        EXPECT_EQ(read_file(his), "his");
        EXPECT_FALSE(lstat_of(mine).there);
    }
}

namespace {

// A leaf saved through a committing stream; its failure, if any.
template <class Stream>
SaveError leaf_saved_through(const std::string& target, std::uint32_t value) {
    try {
        Stream os(target);
        Leaf leaf(value, "w");
        os.write_object(&leaf, type_name_of(&leaf));
        os.commit();
    } catch (const Failure& f) {
        return SaveError{f.code(), f.what(), f.failed_path()};
    }
    return SaveError{};
}

// Every writer of whole files, each answering its failure (empty when it
// saved): a stream, plain bytes, a stream made in memory.
using Writer = std::function<SaveError(const std::string& target, std::uint32_t value)>;
const std::pair<const char*, Writer> every_writer[] = {
    {"stream", leaf_saved_through<SafeOFStream>},
    {"bytes",
     [](const std::string& target, std::uint32_t value) {
         SaveError error;
         write_file_safely(target, saved_leaf(value, "w"), error);
         return error;
     }},
    {"stream in memory", leaf_saved_through<ChangedFileOStream>},
};

unsigned mode_of(const std::string& path) { return unsigned(lstat_of(path).st.st_mode & 07777); }

// keep_copy of path (a bound of 1 KiB) in a child, as what is no file may
// hold an open for ever: what went otherwise than kept there, told once
// as such, and then as `more` says of what it met; empty when all did.
std::string kept_in_child(const std::string& path, const std::string& kept,
                          const std::function<std::string(const KeptCopy&)>& more) {
    return testsupport::in_child_within(20, [&]() -> std::string {
        KeptCopyLog told;
        std::string kept_as, why;
        KeptCopy met;
        if (!keep_copy(path, kept_as, why, 1024, &met)) return "not kept: " + why;
        if (kept_as != kept) return "kept as " + kept_as;
        const std::vector<KeptCopy> log = told.take();
        if (log.size() != 1 || log[0].kind != met.kind || log[0].kept_as != kept) return "told otherwise";
        return more(met);
    });
}

}  // namespace

// The player's own link at a saved file's name stays a link, every link of
// its chain too, and each save goes where it leads: its temporary file is
// made beside the file there, and renamed over it, which keeps its
// permissions; nothing is left in either folder.
TEST(SafeFileWriting, ThePlayersLinkStaysAndTheSaveGoesWhereItLeads) {
    TempDir dir;
    const std::string path = dir.file("saves/profiles.dat"), far = dir.file("disk/zelkor/profiles.dat");
    std::filesystem::create_directories(dir.file("saves"));
    std::filesystem::create_directories(dir.file("disk/zelkor"));
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // (link, what it names), the first at path
    };
    const Case cases[] = {
        {"whole path", {{path, far}}},
        {"relative", {{path, "../disk/zelkor/profiles.dat"}}},
        {"a chain of two", {{path, dir.file("disk/current")}, {dir.file("disk/current"), "zelkor/profiles.dat"}}},
    };
    for (const auto& [writer, save] : every_writer) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(writer) + ", " + c.name);
            write_file(far, "before");
            ::chmod(far.c_str(), 0640);
            for (const auto& [link, to] : c.links) std::filesystem::create_symlink(to, link);
            const SaveError error = save(path, 7);
            EXPECT_EQ(error.message, "");
            for (const auto& [link, to] : c.links) {
                EXPECT_TRUE(std::filesystem::is_symlink(link)) << link;
                EXPECT_EQ(std::filesystem::read_symlink(link), to);
            }
            EXPECT_EQ(read_file(far), saved_leaf(7, "w"));
            EXPECT_EQ(mode_of(far), 0640u);
            EXPECT_EQ(temps_beside(path), "");
            EXPECT_EQ(temps_beside(far), "");
            for (const auto& [link, to] : c.links) std::filesystem::remove(link);
        }
    }
}

// A link whose end is missing (the other disk not mounted) is told, naming
// both its ends, and nothing is saved through it: the save fails naming
// where it leads, the link stays, and nothing is made there; no kept copy
// is made of it either.
TEST(SafeFileWriting, ALinkToNothingIsNeitherWrittenOverNorFollowed) {
    TempDir dir;
    const std::string path = dir.file("saves/profiles.dat");
    std::filesystem::create_directories(dir.file("saves"));
    std::filesystem::create_directories(dir.file("mounted"));
    for (const std::string& far : {dir.file("unmounted/zelkor/profiles.dat"), dir.file("mounted/profiles.dat")}) {
        std::filesystem::create_symlink(far, path);
        for (const auto& [writer, save] : every_writer) {
            SCOPED_TRACE(std::string(writer) + ", " + far);
            const SaveError error = save(path, 8);
            EXPECT_EQ(error.code, ENOENT);
            EXPECT_EQ(error.failed_path, far);
            EXPECT_NE(error.message.find("create failed: No such file or directory ('" + far + "') ('" + path + "')"),
                      std::string::npos)
                << error.message;
            EXPECT_EQ(std::filesystem::read_symlink(path), far);
            EXPECT_FALSE(std::filesystem::exists(far));
            EXPECT_FALSE(std::filesystem::exists(dir.file("unmounted")));
            EXPECT_EQ(temps_beside(path), "");
        }
        EXPECT_EQ(link_to_nothing(path), far);
        const logcapture::LogMark mark;
        KeptCopyLog told;
        EXPECT_TRUE(note_link_to_nothing(path));
        const std::vector<KeptCopy> notes = told.take();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].leads_to, far);
        EXPECT_TRUE(notes[0].no_readable_file());
        EXPECT_NE(mark.text().find("'" + path + "' is a link to '" + far + "', where nothing is"), std::string::npos)
            << mark.text();
        std::string kept_as, why;
        EXPECT_TRUE(keep_copy(path, kept_as, why));
        EXPECT_EQ(kept_as, "");
        EXPECT_TRUE(told.empty());
        EXPECT_EQ(std::filesystem::read_symlink(path), far);
        std::filesystem::remove(path);
    }
    // Not a link, or one that leads to a file: nothing to tell.
    EXPECT_FALSE(note_link_to_nothing(path));
    write_file(dir.file("mounted/profiles.dat"), "there");
    std::filesystem::create_symlink(dir.file("mounted/profiles.dat"), path);
    EXPECT_EQ(link_to_nothing(path), "");
}

// What the game saves is the player's alone to write, whatever the umask
// lets a group or others do: a new file is 0600, a save over a file keeps
// the permissions the player gave it less the group's and others' write,
// and a kept copy of a damaged file takes the file's own, so narrowed.
TEST(SafeFileWriting, NobodyElseMayWriteWhatIsSaved) {
    TempDir dir;
    const std::string path = dir.file("saves/profiles.dat");
    const std::pair<unsigned, unsigned> saved_over[] = {{0600, 0600}, {0664, 0644}, {0666, 0644}, {0400, 0400}};
    for (const mode_t umask : {0000, 0002, 0022}) {
        const mode_t before = ::umask(umask);
        for (const auto& [writer, save] : every_writer) {
            SCOPED_TRACE(std::string(writer) + ", umask " + std::to_string(umask));
            std::filesystem::remove_all(dir.file("saves"));
            EXPECT_EQ(save(path, 1).message, "");
            EXPECT_EQ(mode_of(path), 0600u);
            for (const auto& [mode, after] : saved_over) {
                ::chmod(path.c_str(), mode);
                EXPECT_EQ(save(path, mode).message, "");
                EXPECT_EQ(mode_of(path), after) << std::oct << mode;
            }
        }
        for (const auto& [mode, copy] : {std::pair{0600u, 0600u}, {0660u, 0640u}, {0666u, 0644u}}) {
            ::chmod(path.c_str(), mode);
            std::string kept_as, why;
            ASSERT_TRUE(keep_copy(path, kept_as, why)) << why;
            EXPECT_EQ(mode_of(kept_as), copy) << kept_as;
        }
        ::umask(before);
    }
}

// Every save that fails is collected while a collector lives, whichever
// writer made it, until the file is saved: the program tells its user of
// failures its callers only logged.
TEST(SafeFileWriting, FailedSavesAreCollectedUntilTheFileIsSaved) {
    TempDir dir;
    const std::string path = dir.file("saves/results.bin"), other = dir.file("saves/stats.dat");
    SaveFailureLog failed;
    EXPECT_TRUE(write_file_safely(path, "first"));
    const SafeWriteFault old = set_safe_write_fault([&](const std::string& target, SafeWriteStep at) {
        return target == path && at == SafeWriteStep::write ? ENOSPC : 0;
    });
    for (const auto& [writer, save] : every_writer) save(path, 2);
    EXPECT_TRUE(write_file_safely(other, "other"));
    std::vector<FailedSave> got = failed.take();
    ASSERT_EQ(got.size(), 3u);
    for (const FailedSave& f : got) {
        EXPECT_EQ(f.file, path);
        EXPECT_EQ(f.error.code, ENOSPC);
        EXPECT_NE(f.error.message.find("write failed: No space left on device"), std::string::npos) << f.error.message;
    }
    EXPECT_TRUE(failed.empty());
    for (const auto& [writer, save] : every_writer) save(path, 3);
    set_safe_write_fault(old);
    EXPECT_EQ(failed.take().size(), 3u);
    // Saved since, or holding what would be saved: none is left to tell.
    for (const auto& [writer, save] : every_writer) {
        SCOPED_TRACE(writer);
        write_file(path, saved_leaf(4, "w"));
        const SafeWriteFault before = set_safe_write_fault([&](const std::string& target, SafeWriteStep at) {
            return target == path && at == SafeWriteStep::rename ? EIO : 0;
        });
        write_file_safely(path, "fails");
        set_safe_write_fault(before);
        EXPECT_EQ(save(path, 4).message, "");
        EXPECT_TRUE(failed.empty());
    }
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

// What stands at a saved file's name but is no file (a folder with the
// player's files in it, a FIFO, a socket, a device behind a link) is set
// aside whole by a rename, never read or copied: the same thing stands at
// the kept copy's name, nothing at the file's, and keep_copy answers at
// once what it met. A link to a device cannot take what it leads to along:
// the link itself goes, told as a link, and where it led.
TEST(KeptCopies, WhatIsNoFileIsSetAsideByRenameNeverRead) {
    TempDir dir;
    const std::string path = dir.file("saves/profiles.dat"), kept = dir.file("saves/profiles.prev.dat");
    struct Case {
        const char* name;
        std::function<bool()> make;
        FileKind kind;
        std::string link_led_to;
    };
    const Case cases[] = {
        {"folder",
         [&] {
             std::filesystem::create_directories(path);
             write_file(path + "/inside.txt", "kept");
             return true;
         },
         FileKind::folder, ""},
        {"FIFO", [&] { return ::mkfifo(path.c_str(), 0600) == 0; }, FileKind::fifo, ""},
        {"socket", [&] { return testsupport::make_socket(path); }, FileKind::socket, ""},
        {"device behind a link",
         [&] {
             std::filesystem::create_symlink("/dev/zero", path);
             return true;
         },
         FileKind::device, "/dev/zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.file("saves"));
        std::filesystem::create_directories(dir.file("saves"));
        ASSERT_TRUE(c.make());
        const Stat before = lstat_of(path);
        const std::string said = kept_in_child(path, kept, [&](const KeptCopy& met) -> std::string {
            if (met.kind != c.kind || !met.set_aside || met.no_permission || met.link_led_to != c.link_led_to)
                return "met as something else";
            return {};
        });
        EXPECT_EQ(said, "");
        EXPECT_FALSE(lstat_of(path).there);
        const Stat after = lstat_of(kept);
        ASSERT_TRUE(after.there);
        EXPECT_EQ(after.st.st_ino, before.st.st_ino) << "not the same thing";
        EXPECT_EQ(after.st.st_mode, before.st.st_mode);
    }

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
    std::filesystem::create_directories(dir.file("elsewhere"));
    write_file(dir.file("elsewhere/small.bin"), "small");
    std::filesystem::create_symlink(dir.file("elsewhere/small.bin"), path);
    EXPECT_TRUE(keep_copy(path, kept_as, why, 1024)) << why;
    EXPECT_EQ(read_file(kept), "small");
    EXPECT_TRUE(std::filesystem::is_symlink(path));
}

// The player's link to his file far past the bound, or to his FIFO, stays
// where he put it: what it leads to is set aside beside itself, whole and
// never read, and the next save makes a new file there, through the link.
// A save through a link that led nowhere before is still refused.
TEST(KeptCopies, WhatThePlayersLinkLeadsToIsSetAsideBesideItself) {
    TempDir dir;
    const std::string path = dir.file("saves/profiles.dat");
    const std::string far = dir.file("elsewhere/mine.bin"), beside = dir.file("elsewhere/mine.prev.bin");
    struct Case {
        const char* name;
        std::function<bool()> make;
        FileKind kind;
    };
    const Case cases[] = {
        {"a file past the bound",
         [&] {
             write_file(far, "the player's own");
             std::filesystem::resize_file(far, std::uintmax_t(4) << 30);  // a hole: no room taken
             return true;
         },
         FileKind::file},
        {"a FIFO", [&] { return ::mkfifo(far.c_str(), 0600) == 0; }, FileKind::fifo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* folder : {"saves", "elsewhere"}) {
            std::filesystem::remove_all(dir.file(folder));
            std::filesystem::create_directories(dir.file(folder));
        }
        ASSERT_TRUE(c.make());
        std::filesystem::create_symlink(far, path);
        const Stat before = lstat_of(far);
        const std::string said = kept_in_child(path, beside, [&](const KeptCopy& met) -> std::string {
            if (met.kind != c.kind || !met.link_led_to.empty()) return "met as something else";
            // Set aside for a new file to take its place: not a link to nothing.
            if (link_to_nothing(path) != "") return "told as a link to nothing";
            std::string error;
            if (!write_file_safely(path, "fresh", &error)) return "not saved: " + error;
            return {};
        });
        EXPECT_EQ(said, "");
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        EXPECT_EQ(std::filesystem::read_symlink(path), far);
        EXPECT_EQ(read_file(far), "fresh");
        EXPECT_EQ(mode_of(far), 0600u);
        const Stat after = lstat_of(beside);
        ASSERT_TRUE(after.there);
        EXPECT_EQ(after.st.st_ino, before.st.st_ino) << "not the same thing";
        EXPECT_FALSE(lstat_of(kept_copy_path(path)).there);
        EXPECT_EQ(temps_beside(far), "");
        if (c.kind == FileKind::fifo) {
            EXPECT_TRUE(S_ISFIFO(after.st.st_mode));
        } else {
            std::ifstream head(beside, std::ios::binary);
            std::string first(16, '\0');
            head.read(first.data(), 16);
            EXPECT_EQ(first, "the player's own");
            EXPECT_EQ(after.st.st_size, off_t(4) << 30);
        }
    }

    // A link that led nowhere before this run is no end set aside.
    std::filesystem::remove(path);
    std::filesystem::create_symlink(dir.file("elsewhere/never.bin"), path);
    std::string error;
    EXPECT_FALSE(write_file_safely(path, "fresh", &error));
    EXPECT_FALSE(lstat_of(dir.file("elsewhere/never.bin")).there);
}

// In a shared game folder (mode 1777) with no saves folder, another user
// makes one (his, mode 777) and links the saved files' names to the
// player's private file. Nothing reads through his links: an open refuses
// each naming what it is, a comparison finds nothing, a kept copy moves
// the link itself aside and copies nothing, and a save replaces the link
// rather than writing into the file it leads to.
TEST(KeptCopies, AnotherUsersLinkIsNeverReadThroughNorCopied) {
    if (!testsupport::can_switch_users()) GTEST_SKIP() << testsupport::kNeedsRoot;
    TempDir shared("/tmp");
    std::filesystem::permissions(shared.path(), std::filesystem::perms(0755));
    const std::string home = shared.file("home"), secret = shared.file("home/secret.dat");
    const std::string game = shared.file("game"), saves = shared.file("game/saves");
    const std::string the_secret = "the player's own";
    std::filesystem::create_directories(home);
    write_file(secret, the_secret);
    std::filesystem::create_directories(game);
    ASSERT_EQ(::chown(home.c_str(), testsupport::kPlayer, testsupport::kPlayer), 0);
    ASSERT_EQ(::chown(secret.c_str(), testsupport::kPlayer, testsupport::kPlayer), 0);
    ::chmod(home.c_str(), 0700);
    ::chmod(secret.c_str(), 0600);
    ::chmod(game.c_str(), 01777);
    const std::vector<std::string> names = {"profiles.dat", "stats.dat", "results.bin"};
    const std::string laid = testsupport::in_child_within(20, [&]() -> std::string {
        if (!testsupport::become_user(testsupport::kOtherUser)) return "cannot become the other user";
        if (::mkdir(saves.c_str(), 0777) != 0 || ::chmod(saves.c_str(), 0777) != 0) return "no saves folder";
        for (const std::string& name : names)
            if (::symlink(secret.c_str(), (saves + "/" + name).c_str()) != 0) return "no link";
        return {};
    });
    ASSERT_EQ(laid, "");
    const std::string said = testsupport::in_child_within(20, [&]() -> std::string {
        if (!testsupport::become_user(testsupport::kPlayer)) return "cannot become the player";
        std::string out;
        for (const std::string& name : names) {
            const std::string path = saves + "/" + name;
            File file;
            if (file.open(path, open_mode::in | open_mode::binary) ||
                file.error_info()->message().find("it is another user's link, not a file") == std::string::npos)
                out += name + " opened; ";
            if (file_holds(path, the_secret)) out += name + " compared; ";
            if (file_kind(path) != FileKind::others_link) out += name + " not known as another's link; ";
            KeptCopyLog told;
            std::string kept_as, why;
            KeptCopy met;
            if (!keep_copy(path, kept_as, why, 1024, &met)) out += name + " not set aside: " + why + "; ";
            if (met.kind != FileKind::others_link || !met.set_aside || !met.no_readable_file())
                out += name + " met as something else; ";
            if (kept_as != kept_copy_path(path) || !std::filesystem::is_symlink(kept_as))
                out += name + " set aside as " + kept_as + "; ";
        }
        // The player's own link to the same file is the player's to follow.
        if (::symlink(secret.c_str(), (saves + "/mine").c_str()) != 0 || file_kind(saves + "/mine") != FileKind::file ||
            !file_holds(saves + "/mine", the_secret))
            out += "the player's own link not followed; ";
        return out;
    });
    EXPECT_EQ(said, "");
    // Put down again, his link is saved over, not written through.
    const std::string again = testsupport::in_child_within(20, [&]() -> std::string {
        if (!testsupport::become_user(testsupport::kOtherUser)) return "cannot become the other user";
        return ::symlink(secret.c_str(), (saves + "/profiles.dat").c_str()) == 0 ? "" : "no link";
    });
    ASSERT_EQ(again, "");
    const std::string saved = testsupport::in_child_within(20, [&]() -> std::string {
        if (!testsupport::become_user(testsupport::kPlayer)) return "cannot become the player";
        std::string error;
        return write_file_safely(saves + "/profiles.dat", "fresh", &error) ? "" : error;
    });
    EXPECT_EQ(saved, "");
    EXPECT_FALSE(std::filesystem::is_symlink(saves + "/profiles.dat"));
    EXPECT_EQ(read_file(saves + "/profiles.dat"), "fresh");
    EXPECT_EQ(read_file(secret), the_secret);
    for (const auto& entry : std::filesystem::directory_iterator(saves)) {
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        EXPECT_NE(read_file(entry.path()), the_secret) << entry.path() << " is a copy";
    }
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

// Whatever stands at a temporary's name (a folder, a FIFO, a link to the
// player's file, a device) stops no save: the temporary file is
// made new, under the next name where one is taken, and what stood there
// stays as it was, never opened, written into or followed.
TEST(SafeFileWriting, NothingAtATemporarysNameStopsASave) {
    TempDir dir;
    const std::string target = dir.file("saves/results.bin"), first = temp_path(target, 0);
    const std::string other = dir.file("other.txt");
    std::filesystem::create_directories(dir.file("saves"));
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"folder", [&](const std::string& at) { std::filesystem::create_directories(at + "/inside"); }},
        {"FIFO", [&](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"link to a file", [&](const std::string& at) { std::filesystem::create_symlink(other, at); }},
        {"device behind a link", [&](const std::string& at) { std::filesystem::create_symlink("/dev/null", at); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(other, "not the game's");
        // At the first two names this save tries.
        c.make(first);
        std::vector<std::uint64_t> numbers = {0, 0, 1};
        const TempNameSource old = set_temp_name_source([&] {
            const std::uint64_t n = numbers.empty() ? 2 : numbers.front();
            if (!numbers.empty()) numbers.erase(numbers.begin());
            return n;
        });
        const std::string said = testsupport::in_child_within(20, [&]() -> std::string {
            SaveError error;
            return write_file_safely(target, "saved", error) ? std::string() : error.message;
        });
        set_temp_name_source(old);
        EXPECT_EQ(said, "");
        EXPECT_EQ(read_file(target), "saved");
        EXPECT_TRUE(lstat_of(first).there);
        std::filesystem::remove_all(first);
        EXPECT_EQ(temps_beside(target), "");
        EXPECT_EQ(read_file(other), "not the game's");
    }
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
