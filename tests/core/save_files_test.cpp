// What the save files' readers share: a file read no further than the game
// writes and kept aside by a move when it is larger, and the damage told
// in words that take the count's number.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "core/MessageText.h"
#include "core/Profiles.h"
#include "core/ResultsManager.h"
#include "core/SaveFiles.h"
#include "orvek/Log.h"
#include "orvek/io/SafeWrite.h"
#include "orvek/support/LogCapture.h"
#include "support/SecondUser.h"
#include "support/TestSupport.h"

using namespace orvek::trelm::core;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;
namespace fs = std::filesystem;

namespace {

ino_t inode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

const bool in_private_dir = logcapture::open_log_in_private_dir();
orvek::LogChannel errors("Test.SaveFiles", 1);

}  // namespace

// A file of any size costs a read of the first bytes the game could have
// written, and a move aside: a file of a terabyte (a hole, no disk) is
// read to its bound, told as such, and kept whole under the kept copy's
// name, the same file; one no larger than the bound is read whole and
// copied, as every damaged file is.
TEST(SaveFiles, AFileLargerThanTheGameWritesIsReadToTheBoundAndMovedAside) {
    TempDir dir;
    const std::string path = dir.file("results.bin"), kept = dir.file("results.prev.bin");
    constexpr std::size_t largest = 100;
    const std::string head(largest, 'h');
    write_file(path, head);
    const std::uint64_t huge = std::uint64_t(1) << 40;
    if (::truncate(path.c_str(), off_t(huge)) != 0) GTEST_SKIP() << "no file of a terabyte here";

    SaveBytes read;
    ASSERT_TRUE(read_save_file(path, largest, read));
    EXPECT_EQ(read.bytes, head);
    EXPECT_EQ(read.size, huge);
    EXPECT_TRUE(read.too_large());
    EXPECT_EQ(read.too_large_text(),
              "it is 1099511627776 bytes, more than the game writes (at most 100): only its first 100 are read");

    orvek::io::KeptCopyLog told;
    const ino_t file = inode_of(path);
    logcapture::LogMark mark;
    EXPECT_TRUE(keep_aside(path, errors, largest));
    EXPECT_NE(mark.text().find("The file " + path + " is too large to copy; it is set aside whole as " + kept + "\n"),
              std::string::npos)
        << mark.text();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(inode_of(kept), file);
    EXPECT_EQ(fs::file_size(kept), huge);
    const std::vector<orvek::io::KeptCopy> copies = told.take();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].kept_as, kept);
    EXPECT_TRUE(copies[0].why.empty()) << copies[0].why;
    fs::remove(kept);

    // At the bound: read whole, and copied.
    write_file(path, head);
    ASSERT_TRUE(read_save_file(path, largest, read));
    EXPECT_EQ(read.bytes, head);
    EXPECT_FALSE(read.too_large());
    const logcapture::LogMark copied;
    EXPECT_TRUE(keep_aside(path, errors, largest));
    EXPECT_NE(copied.text().find("The unreadable file " + path + " is kept as " + kept + "\n"), std::string::npos)
        << copied.text();
    EXPECT_EQ(read_file(path), head);
    EXPECT_EQ(read_file(kept), head);
    EXPECT_NE(inode_of(kept), inode_of(path));
}

// A file that cannot be moved aside is told so, in one sentence, and stays
// where it is.
TEST(SaveFiles, ALargeFileThatCannotBeMovedAsideStays) {
    TempDir dir;
    const std::string path = dir.file("saves/stats.dat");
    fs::create_directories(dir.file("saves"));
    write_file(path, std::string(200, 's'));
    // Every kept copy's name is a folder, which gives way to nothing.
    for (int slot = 1; slot <= orvek::io::kept_copy_slots; ++slot)
        fs::create_directories(orvek::io::kept_copy_path(path, slot) + "/x");
    orvek::io::KeptCopyLog told;
    const logcapture::LogMark mark;
    EXPECT_FALSE(keep_aside(path, errors, 100));
    EXPECT_NE(mark.text().find("The file " + path + " is too large to copy, and cannot be set aside as " +
                               orvek::io::kept_copy_path(path) + ": rename failed"),
              std::string::npos)
        << mark.text();
    EXPECT_EQ(read_file(path), std::string(200, 's'));
    const std::vector<orvek::io::KeptCopy> copies = told.take();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(copies[0].why.find("rename failed"), std::string::npos) << copies[0].why;
}

// What stands at a saved file's name but is no file is never waited on or
// read: read_save_file refuses it at once, naming what it is, and
// keep_aside sets it aside whole, told as what it is, not as damage. A link
// to a file counts as that file: one to a file of a terabyte (a hole) is
// read to the bound, and the file it leads to moved aside beside itself,
// the link kept. A link to a device goes itself, told with where it led.
TEST(SaveFiles, WhatIsNoFileIsNeverReadAndIsToldAsWhatItIs) {
    TempDir dir;
    const std::string path = dir.file("saves/profiles.dat"), kept = dir.file("saves/profiles.prev.dat");
    const std::string huge_file = dir.file("huge.bin");
    write_file(huge_file, std::string(100, 'h'));
    const std::uint64_t huge = std::uint64_t(1) << 40;
    const bool holes = ::truncate(huge_file.c_str(), off_t(huge)) == 0;
    struct Case {
        const char* name;
        const char* why;   // read_save_file's reason; none where it reads
        const char* told;  // keep_aside's line
        const char* also = "";
    };
    const Case cases[] = {
        {"FIFO", "it is a FIFO, not a file", " is a FIFO, not a file; it is set aside as "},
        {"device", "it is a device, not a file", " is a device, not a file; it is set aside as ",
         "profiles.prev.dat (it was a link to /dev/urandom: the link is set aside, and a new file takes its place)"},
        {"folder", "Is a directory", " is a folder, not a file; it is set aside as "},
        {"link to a huge file", nullptr, " is too large to copy; it is set aside whole as "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir.file("saves"));
        fs::create_directories(dir.file("saves"));
        const std::string name = c.name;
        if (name == "FIFO") {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
        if (name == "device") fs::create_symlink("/dev/urandom", path);
        if (name == "folder") fs::create_directories(path + "/inside");
        if (name == "link to a huge file") {
            if (!holes) continue;
            fs::create_symlink(huge_file, path);
        }
        const std::string said = testsupport::in_child_within(20, [&]() -> std::string {
            SaveBytes read;
            const bool opened = read_save_file(path, 100, read);
            if (c.why && (opened || read.why.find(c.why) == std::string::npos || !read.bytes.empty()))
                return "read as: " + read.why;
            if (!c.why && (!opened || read.bytes != std::string(100, 'h') || read.size != huge))
                return "not read to the bound";
            logcapture::LogMark mark;
            orvek::io::KeptCopyLog told;
            if (!keep_aside(path, errors, 100)) return "not set aside";
            if (mark.text().find(c.told) == std::string::npos || mark.text().find(c.also) == std::string::npos)
                return "told as: " + mark.text();
            if (told.take().size() != 1) return "not told once";
            return {};
        });
        EXPECT_EQ(said, "");
        if (name == "link to a huge file") {
            EXPECT_TRUE(fs::is_symlink(path));
            EXPECT_FALSE(fs::exists(fs::symlink_status(kept)));
            EXPECT_FALSE(fs::exists(huge_file));
            EXPECT_EQ(fs::file_size(dir.file("huge.prev.bin")), huge);
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
            EXPECT_TRUE(fs::exists(fs::symlink_status(kept)));
        }
    }
}

// A private players' file the start cannot read (far past the bound, or a
// FIFO at its name) is set aside whole, and the new file written in its
// place is as private, whatever the umask. Where the name is the player's
// link, the link stays: what it leads to is set aside beside itself, and
// the new file is written where it leads.
TEST(SaveFiles, WhatTheStartSetsAsideKeepsThePlayersLinkAndPrivacy) {
    TempDir dir;
    const std::string saves = dir.file("saves"), disk = dir.file("disk"), path = saves + "/profiles.dat";
    struct Case {
        const char* name;
        bool link, fifo;
    };
    const Case cases[] = {
        {"a file past the bound", false, false},
        {"a FIFO", false, true},
        {"a link to a file past the bound", true, false},
        {"a link to a FIFO", true, true},
    };
    const mode_t umask = ::umask(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& folder : {saves, disk}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        const std::string at = c.link ? disk + "/players.dat" : path;
        const std::string kept = c.link ? disk + "/players.prev.dat" : saves + "/profiles.prev.dat";
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
        } else {
            write_file(at, "not the game's");
            fs::resize_file(at, Profiles::largest_file + 1);
            fs::permissions(at, fs::perms::owner_read | fs::perms::owner_write);
        }
        if (c.link) fs::create_symlink(at, path);
        const ino_t was = inode_of(at);
        const std::string said = testsupport::in_child_within(60, [&]() -> std::string {
            Profiles store(path);
            return store.empty() ? "" : "players read";
        });
        EXPECT_EQ(said, "");
        struct stat st {};
        ASSERT_EQ(::lstat(kept.c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, was);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        if (c.link) {
            EXPECT_TRUE(fs::is_symlink(path));
            EXPECT_EQ(fs::read_symlink(path), at);
        }
        ASSERT_EQ(::lstat(at.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_TRUE(Profiles(path).loaded_completely());
    }
    ::umask(umask);
}

// The words of a damaged file's report take their count's number, and a
// damaged key is worded by how it was read.
TEST(SaveFiles, TheDamageIsWordedByItsCount) {
    const auto report = [](std::size_t stretches, std::size_t findings) {
        DamageReport r;
        for (std::size_t i = 0; i < stretches; ++i) r.stretch(10 * i, 10 * i + 5, 1000);
        for (std::size_t i = 0; i < findings; ++i) r.finding("finding " + std::to_string(i));
        return r.lines();
    };
    const std::vector<std::string> one = report(DamageReport::stretches_named + 1, DamageReport::findings_named + 1);
    const std::vector<std::string> two = report(DamageReport::stretches_named + 2, DamageReport::findings_named + 2);
    EXPECT_EQ(one[one.size() - 2], "1 more stretch is damaged, the last from byte 30");
    EXPECT_EQ(one.back(), "and 1 more finding");
    EXPECT_EQ(two[two.size() - 2], "2 more stretches are damaged, the last from byte 40");
    EXPECT_EQ(two.back(), "and 2 more findings");

    DamageReport keys;
    for (KeyReading how : {KeyReading::as_written, KeyReading::length_bit_off, KeyReading::length_untrusted,
                           KeyReading::bytes_untrusted})
        keys.key(how, "table 'k'");
    EXPECT_EQ(keys.lines(), (std::vector<std::string>{"the key length of table 'k' is damaged",
                                                      "the key length of table 'k' is damaged",
                                                      "the key of table 'k' is damaged"}));

    // None read is as many as two: "0 results could be read".
    for (const auto& [n, words] : std::vector<std::pair<std::size_t, std::string>>{
             {0, "0 results"}, {1, "1 result"}, {2, "2 results"}})
        EXPECT_EQ(counted(n, "result", "results"), words);
}

// In a shared game folder (mode 1777) with no saves folder, another user
// makes one (his, mode 777) and links the players' and the results' files
// to the player's private file. The player's start reads neither through
// his links: each is set aside as the link, told as another user's link,
// and the private file is neither changed nor copied where he could read it.
TEST(SaveFiles, AnotherUsersLinkAtASavedFileIsSetAsideUnread) {
    if (!testsupport::can_switch_users()) GTEST_SKIP() << testsupport::kNeedsRoot;
    TempDir shared("/tmp");
    fs::permissions(shared.path(), fs::perms(0755));
    const std::string home = shared.file("home"), secret = shared.file("home/secret.dat");
    const std::string saves = shared.file("game/saves");
    const std::string the_secret = "the player's own, not a saved file";
    fs::create_directories(home);
    fs::create_directories(shared.file("game"));
    write_file(secret, the_secret);
    for (const std::string& mine : {home, secret})
        ASSERT_EQ(::chown(mine.c_str(), testsupport::kPlayer, testsupport::kPlayer), 0);
    ::chmod(home.c_str(), 0700);
    ::chmod(secret.c_str(), 0600);
    ::chmod(shared.file("game").c_str(), 01777);
    const std::string laid = testsupport::in_child_within(20, [&]() -> std::string {
        if (!testsupport::become_user(testsupport::kOtherUser)) return "cannot become the other user";
        if (::mkdir(saves.c_str(), 0777) != 0 || ::chmod(saves.c_str(), 0777) != 0) return "no saves folder";
        for (const char* name : {"profiles.dat", "results.bin"})
            if (::symlink(secret.c_str(), (saves + "/" + name).c_str()) != 0) return "no link";
        return {};
    });
    ASSERT_EQ(laid, "");
    const std::string said = testsupport::in_child_within(20, [&]() -> std::string {
        if (!testsupport::become_user(testsupport::kPlayer)) return "cannot become the player";
        orvek::io::KeptCopyLog told;
        std::string out;
        {
            Profiles profiles(saves + "/profiles.dat");
            if (!profiles.empty()) out += "players read; ";
            ResultsManager results(saves + "/results.bin", 10);
            if (!results.tables().empty()) out += "results read; ";
        }
        const std::vector<orvek::io::KeptCopy> met = told.take();
        if (met.size() != 2) out += std::to_string(met.size()) + " told; ";
        for (const orvek::io::KeptCopy& copy : met)
            if (copy.kind != orvek::FileKind::others_link || !copy.why.empty()) out += copy.file + " told otherwise; ";
        return out;
    });
    EXPECT_EQ(said, "");
    EXPECT_TRUE(fs::is_symlink(saves + "/profiles.prev.dat"));
    EXPECT_TRUE(fs::is_symlink(saves + "/results.prev.bin"));
    EXPECT_EQ(read_file(secret), the_secret);
    for (const auto& entry : fs::directory_iterator(saves)) {
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        EXPECT_EQ(read_file(entry.path()).find(the_secret), std::string::npos) << entry.path() << " holds a copy";
    }
}
