#include "orvek/File.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "orvek/Log.h"
#include "orvek/Path.h"
#include "support/FakeFile.h"
#include "support/SecondUser.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace orvek::open_mode;
using logcapture::LogMark;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

namespace {

namespace file_test { const bool in_private_dir = logcapture::enter_private_dir(); }

std::string read_all(orvek::File& f, std::size_t chunk) {
    std::string out;
    std::string buf(chunk, '\0');
    for (;;) {
        std::size_t n = f.read(buf.data(), chunk);
        if (n == 0) return out;
        out.append(buf.data(), n);
    }
}

struct TextReadCase {
    const char* name;
    std::string bytes;
    std::size_t chunk;
    std::string expected;
};

void PrintTo(const TextReadCase& c, std::ostream* os) { *os << c.name; }

class TextRead : public ::testing::TestWithParam<TextReadCase> {};

TEST_P(TextRead, TranslatesLineEnds) {
    TempDir dir;
    const TextReadCase& c = GetParam();
    write_file(dir.file("t.txt"), c.bytes);
    orvek::File f;
    ASSERT_TRUE(f.open(dir.file("t.txt"), in));
    EXPECT_EQ(read_all(f, c.chunk), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TextRead,
    ::testing::Values(TextReadCase{"crlf", "a\r\nb\rc", 64, "a\nb\rc"},
                      TextReadCase{"cr_at_chunk_end", "ab\r\ncd", 3, "ab\ncd"},
                      TextReadCase{"cr_alone_at_chunk_end", "ab\rcd", 3, "ab\rcd"},
                      TextReadCase{"cr_at_file_end", "ab\r", 3, "ab\r"},
                      TextReadCase{"one_byte_reads", "a\r\n\r\nb", 1, "a\n\nb"},
                      TextReadCase{"ctrl_z_ends", std::string("ab\x1a" "cd", 5), 64, "ab"},
                      TextReadCase{"ctrl_z_first", std::string("\x1a" "cd", 3), 64, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileRead, CarriageReturnAtChunkEndLeavesLineFeedForNextRead) {
    TempDir dir;
    write_file(dir.file("t.txt"), "ab\r\ncd");
    orvek::File f;
    ASSERT_TRUE(f.open(dir.file("t.txt"), in));
    char buf[8];
    ASSERT_EQ(f.read(buf, 3), 2u);
    EXPECT_EQ(std::string(buf, 2), "ab");
    ASSERT_EQ(f.read(buf, 8), 3u);
    EXPECT_EQ(std::string(buf, 3), "\ncd");
}

TEST(FileRead, CtrlZStaysTheEndOnLaterReads) {
    TempDir dir;
    write_file(dir.file("t.txt"), std::string("ab\x1a" "cd", 5));
    orvek::File f;
    ASSERT_TRUE(f.open(dir.file("t.txt"), in));
    char buf[8];
    EXPECT_EQ(f.read(buf, 8), 2u);
    EXPECT_EQ(f.read(buf, 8), 0u);
    EXPECT_EQ(f.seek(0, orvek::AbstractFile::seek_current), 2);
}

TEST(FileRead, BinaryModeDeliversBytesUnchanged) {
    TempDir dir;
    std::string bytes("a\r\nb\r\x1a" "c", 7);
    write_file(dir.file("b.bin"), bytes);
    orvek::File f;
    ASSERT_TRUE(f.open(dir.file("b.bin"), in | binary));
    EXPECT_EQ(read_all(f, 2), bytes);
}

TEST(FileWrite, WriteTextDoublesLineEndsAndCountsSource) {
    TempDir dir;
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "x\n";  // spans many internal chunks
    orvek::File f;
    ASSERT_TRUE(f.open(dir.file("t.txt"), out | trunc));
    EXPECT_EQ(f.write_text(text.data(), text.size()), text.size());
    f.close();
    std::string expected;
    for (int i = 0; i < 3000; ++i) expected += "x\r\n";
    EXPECT_EQ(read_file(dir.file("t.txt")), expected);

    ASSERT_TRUE(f.open(dir.file("b.bin"), out | trunc | binary));
    EXPECT_EQ(f.write_text("a\nb", 3), 3u);
    f.close();
    EXPECT_EQ(read_file(dir.file("b.bin")), "a\nb");
}

TEST(FileWrite, ShortWriteReportsWholeSourceCharactersOnly) {
    testsupport::FakeFile f;
    ASSERT_TRUE(f.open("x", out));
    f.write_budget = 4;  // "ab\r\n" fits, then nothing more
    EXPECT_EQ(f.write_text("ab\ncd", 5), 3u);
    f.write_budget = 3;  // "\r" of "\r\n" fits, the line feed does not
    f.data.clear();
    f.pos = 0;
    EXPECT_EQ(f.write_text("ab\nc", 4), 2u);
    const char text[] = "a\nb\n";
    EXPECT_EQ(f.text_length(text, text + 4), 6u);
}

TEST(FileWrite, FailedWriteIsRecordedAndLogged) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    LogMark mark;
    orvek::File f;
    // A device opens only where the caller means one.
    EXPECT_FALSE(f.open("/dev/full", out | app));
    f.set_devices_allowed(true);
    ASSERT_TRUE(f.open("/dev/full", out | app));
    EXPECT_EQ(f.write("abc", 3), 0u);
    std::string why = f.error_info()->message();
    EXPECT_FALSE(why.empty());
    EXPECT_NE(mark.text().find("[orvek.io] error: writing failed: " + why), std::string::npos) << mark.text();
}

// A device the caller allows is read as it gives: a read waits for what
// the device brings (a terminal's line here), where the open, which never
// waits, would have it answered at once with nothing.
TEST(FileRead, ADeviceTheCallerAllowsIsWaitedOn) {
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) GTEST_SKIP() << "no terminal here";
    orvek::File f;
    f.set_devices_allowed(true);
    ASSERT_TRUE(f.open(::ptsname(terminal), in | binary));
    std::atomic<pid_t> reader{0};
    std::atomic<bool> done{false};
    std::string got;
    std::thread t([&] {
        reader = ::gettid();
        char buf[64];
        got.assign(buf, f.read(buf, sizeof buf));
        done = true;
    });
    // The line comes once the reader is seen waiting in its read (at once
    // where the system does not show it).
    std::ostringstream waiting;
    waiting << SYS_read << " 0x" << std::hex << f.handle() << ' ';
    auto in_read = [&] {
        std::ifstream call("/proc/self/task/" + std::to_string(reader.load()) + "/syscall");
        if (!call) return true;
        std::string line;
        std::getline(call, line);
        return line.rfind(waiting.str(), 0) == 0;
    };
    while (!done && !(reader && in_read())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!done) {
        EXPECT_EQ(::write(terminal, "line\n", 5), 5);
    }
    t.join();
    EXPECT_EQ(got, "line\n");
    ::close(terminal);
}

// Open modes against an existing file holding "0123456789".
struct ModeCase {
    const char* name;
    orvek::OpenMode mode;
    bool opens;
    const char* after_write;  // file content after writing "ab", or null
    const char* read_back;    // what a read right after opening gives, or null
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class OpenModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(OpenModes, BehaveAsDecided) {
    TempDir dir;
    const ModeCase& c = GetParam();
    std::string path = dir.file("m.txt");
    write_file(path, "0123456789");
    LogMark mark;
    orvek::File f;
    ASSERT_EQ(f.open(path, c.mode), c.opens);
    if (!c.opens) {
        EXPECT_EQ(f.mode(), 0u);
        EXPECT_EQ(mark.text(), "");  // refused modes are not logged
        return;
    }
    EXPECT_EQ(f.mode(), c.mode);
    if (c.read_back) {
        char buf[16];
        std::size_t n = f.read(buf, sizeof buf);
        EXPECT_EQ(std::string(buf, n), c.read_back);
    }
    if (c.after_write) {
        EXPECT_EQ(f.write("ab", 2), 2u);
        ASSERT_TRUE(f.close());
        EXPECT_EQ(read_file(path), c.after_write);
    }
    EXPECT_NE(mark.text().find("[orvek.io] '" + path + "' file opened."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenModes,
    ::testing::Values(ModeCase{"in", in, true, nullptr, "0123456789"},
                      ModeCase{"in_binary", in | binary, true, nullptr, "0123456789"},
                      // plain out truncates: no stale tail behind a shorter text
                      ModeCase{"out", out, true, "ab", nullptr},
                      ModeCase{"out_app", out | app, true, "0123456789ab", nullptr},
                      ModeCase{"in_out", in | out, true, "ab23456789", nullptr},
                      ModeCase{"out_trunc", out | trunc, true, "ab", nullptr},
                      ModeCase{"in_out_trunc", in | out | trunc, true, "ab", ""},
                      ModeCase{"in_out_ate", in | out | ate, true, "0123456789ab", ""},
                      ModeCase{"in_app", in | app, false, nullptr, nullptr},
                      ModeCase{"app_alone", app, false, nullptr, nullptr},
                      ModeCase{"trunc_alone", trunc, false, nullptr, nullptr},
                      ModeCase{"in_trunc", in | trunc, false, nullptr, nullptr},
                      ModeCase{"nothing", 0, false, nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileOpen, FailuresAreLoggedAtTheRightLevel) {
    TempDir dir;
    LogMark mark;
    orvek::File f;
    std::string missing = dir.file("missing.txt");
    EXPECT_FALSE(f.open(missing, in));
    std::string why = f.error_info()->message();
    EXPECT_NE(why.find("No such file"), std::string::npos) << why;
    std::string unwritable = dir.file("no/such/dir/x.txt");
    EXPECT_FALSE(f.open(unwritable, out | trunc));
    std::string log = mark.text();
    EXPECT_NE(log.find("[orvek.io] warning: '" + missing + "' open failed: " + why), std::string::npos) << log;
    EXPECT_NE(log.find("[orvek.io] error: '" + unwritable + "' open failed: "), std::string::npos) << log;
    EXPECT_FALSE(f.open(dir.str(), in));  // a directory is not a file
}

// What stands at a file's name but is no file never holds an open: a FIFO
// (read, or written with no program reading it and with one), a socket, a
// device behind a link. Each is refused at once, the reason naming it, and
// read_file_bytes gives nothing of it; a hang ends the child, not the run.
TEST(FileOpen, WhatIsNoFileIsRefusedAtOnceNamingWhatItIs) {
    TempDir dir;
    const std::string fifo = dir.file("fifo.dat"), link = dir.file("zero.dat"), socket = dir.file("s.dat");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", link);
    ASSERT_TRUE(testsupport::make_socket(socket));
    struct Case {
        const char* name;
        std::string path;
        orvek::OpenMode mode;
        const char* why;
        bool reader = false;  // a program holds the FIFO open to read
    };
    const Case cases[] = {
        {"FIFO read", fifo, in | binary, "it is a FIFO, not a file"},
        {"FIFO written, nobody reading", fifo, out | trunc | binary, "it is a FIFO, not a file"},
        {"FIFO written, read", fifo, out | trunc | binary, "it is a FIFO, not a file", true},
        {"FIFO appended", fifo, out | app, "it is a FIFO, not a file", true},
        {"socket", socket, in, "it is a socket, not a file"},
        {"device behind a link", link, in | binary, "it is a device, not a file"},
        {"device written", link, out | trunc, "it is a device, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string said = testsupport::in_child_within(20, [&]() -> std::string {
            const int reader = c.reader ? ::open(c.path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
            LogMark mark;
            orvek::File f;
            if (f.open(c.path, c.mode)) return "opened";
            const std::string why = f.error_info()->message();
            if (why.find(c.why) == std::string::npos) return "refused as: " + why;
            if (mark.text().find("'" + c.path + "' open failed: " + c.why) == std::string::npos)
                return "logged as: " + mark.text();
            std::string bytes = "left";
            if (orvek::read_file_bytes(c.path, bytes) || !bytes.empty()) return "read_file_bytes read it";
            if (reader >= 0) ::close(reader);
            return {};
        });
        EXPECT_EQ(said, "");
    }
    // A link to a file is that file.
    write_file(dir.file("real.dat"), "real");
    fs::create_symlink(dir.file("real.dat"), dir.file("link.dat"));
    std::string bytes;
    EXPECT_TRUE(orvek::read_file_bytes(dir.file("link.dat"), bytes));
    EXPECT_EQ(bytes, "real");
    EXPECT_EQ(orvek::file_kind(dir.file("link.dat")), orvek::FileKind::file);
    EXPECT_EQ(orvek::file_kind(link), orvek::FileKind::device);
    EXPECT_EQ(orvek::file_kind(dir.str()), orvek::FileKind::folder);
    EXPECT_EQ(orvek::file_kind(dir.file("none")), orvek::FileKind::none);
}

// A bounded read takes no more of a file than the bound, whatever its
// size (a terabyte, a hole, costs a read of the bound, or none), tells the
// file's size, and never waits on what is no file: it names what stands
// there and logs nothing, for each reader tells what it means.
TEST(ReadBounded, ReadsNoMoreThanTheBoundAndTellsWhatStandsThere) {
    TempDir dir;
    const std::string file = dir.file("file.dat"), huge = dir.file("huge.dat"), fifo = dir.file("fifo.dat");
    write_file(file, "0123456789");
    write_file(huge, "abcdefghij");
    const bool holes = ::truncate(huge.c_str(), off_t(1) << 40) == 0;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    using orvek::FileKind;
    using orvek::PastTheBound;
    struct Case {
        const char* name;
        std::string path;
        std::uint64_t largest;
        PastTheBound past;
        bool read;
        std::string bytes;
        std::uint64_t size;
        FileKind kind;
        const char* why;
    };
    const Case cases[] = {
        {"within", file, 20, PastTheBound::read_to_it, true, "0123456789", 10, FileKind::file, ""},
        {"at the bound", file, 10, PastTheBound::leave_unread, true, "0123456789", 10, FileKind::file, ""},
        {"past, read to it", file, 4, PastTheBound::read_to_it, true, "0123", 10, FileKind::file, ""},
        {"past, left unread", file, 4, PastTheBound::leave_unread, true, "", 10, FileKind::file, ""},
        {"a terabyte", huge, 4, PastTheBound::read_to_it, true, "abcd", std::uint64_t(1) << 40, FileKind::file, ""},
        {"a FIFO", fifo, 4, PastTheBound::read_to_it, false, "", 0, FileKind::fifo, "it is a FIFO, not a file"},
        {"a folder", dir.str(), 4, PastTheBound::read_to_it, false, "", 0, FileKind::folder, "directory"},
        {"nothing", dir.file("none"), 4, PastTheBound::read_to_it, false, "", 0, FileKind::none, "No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.path == huge && !holes) continue;
        const std::string said = testsupport::in_child_within(20, [&]() -> std::string {
            LogMark mark;
            orvek::BoundedBytes got;
            if (orvek::read_bounded(c.path, c.largest, got, c.past) != c.read) return "read: " + got.why;
            if (got.bytes != c.bytes || got.size != c.size || got.kind != c.kind) return "got " + got.bytes;
            if (got.why.find(c.why) == std::string::npos || got.why.empty() != c.read) return "why: " + got.why;
            if (got.too_large() != (c.size > c.largest)) return "too large?";
            if (got.no_file_to_read() != (c.kind != FileKind::file)) return "no file to read?";
            if (!mark.text().empty()) return "logged " + mark.text();
            return {};
        });
        EXPECT_EQ(said, "");
    }
    // A file the program may not read (a user's own file stays readable to
    // root, whatever its mode).
    if (::geteuid() != 0) {
        ::chmod(file.c_str(), 0);
        orvek::BoundedBytes got;
        EXPECT_FALSE(orvek::read_bounded(file, 20, got));
        EXPECT_EQ(got.code, EACCES);
        EXPECT_TRUE(got.no_file_to_read());
        ::chmod(file.c_str(), 0600);
    }
}

TEST(FileSeek, ChecksItsBounds) {
    TempDir dir;
    write_file(dir.file("s.bin"), "0123456789");
    orvek::File f;
    ASSERT_TRUE(f.open(dir.file("s.bin"), in | binary));
    using F = orvek::AbstractFile;
    EXPECT_EQ(f.size(), 10u);
    EXPECT_EQ(f.seek(-1, F::seek_begin), -1);
    EXPECT_EQ(f.seek(-11, F::seek_end), -1);
    EXPECT_EQ(f.seek(0, 3), -1);
    EXPECT_EQ(f.seek(-10, F::seek_end), 0);
    EXPECT_EQ(f.seek(4, F::seek_begin), 4);
    EXPECT_EQ(f.seek(2, F::seek_current), 6);
    char c;
    ASSERT_EQ(f.read(&c, 1), 1u);
    EXPECT_EQ(c, '6');
}

TEST(FileAttach, AdoptsWithoutOwning) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    orvek::File f;
    EXPECT_FALSE(f.attach(-1, out));
    ASSERT_TRUE(f.attach(fds[1], out | binary));
    EXPECT_FALSE(f.attach(fds[1], out));  // already open
    EXPECT_EQ(f.write("hi", 2), 2u);
    EXPECT_TRUE(f.close());
    EXPECT_FALSE(f.close());
    EXPECT_EQ(write(fds[1], "!", 1), 1);  // still open: attached handles are not closed
    char buf[4];
    EXPECT_EQ(read(fds[0], buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "hi!");
    close(fds[0]);
    close(fds[1]);
}

TEST(CaseInsensitivePaths, FindFilesWhateverTheCase) {
    TempDir dir;
    fs::create_directories(dir.path() / "data" / "gui");
    write_file(dir.path() / "data" / "skin.xml", "<skin/>");
    testsupport::in_directory(dir.path(), [] {
        orvek::File f;
        ASSERT_TRUE(f.open("Data/Skin.xml", in));
        char buf[16];
        EXPECT_EQ(std::string(buf, f.read(buf, sizeof buf)), "<skin/>");
        f.close();
        EXPECT_TRUE(f.open("DATA\\SKIN.XML", in));
        f.close();
        EXPECT_TRUE(orvek::file_exists("data\\Gui"));
        EXPECT_EQ(orvek::resolve_path("Data/Gui/New.png"), "data/gui/New.png");
        // A new file in a differently spelled folder lands in the existing one.
        ASSERT_TRUE(f.open("Data/Gui/new.txt", out | trunc));
        f.close();
        EXPECT_TRUE(fs::exists("data/gui/new.txt"));
        EXPECT_FALSE(fs::exists("Data"));
        EXPECT_TRUE(orvek::create_directories("DATA/Gui/Sub/x.png"));
        EXPECT_TRUE(fs::is_directory("data/gui/Sub"));
        EXPECT_TRUE(orvek::delete_file("data/GUI/NEW.TXT"));
        EXPECT_FALSE(orvek::file_exists("data/gui/new.txt"));
        EXPECT_FALSE(orvek::delete_file("data/gui/new.txt"));
    });
}

TEST(CreateDirectories, MakesEveryMissingLevel) {
    TempDir dir;
    std::string path = dir.file("a/b/c/file.txt");
    EXPECT_TRUE(orvek::create_directories(path));
    EXPECT_TRUE(fs::is_directory(dir.path() / "a/b/c"));
    EXPECT_FALSE(fs::exists(dir.path() / "a/b/c/file.txt"));
    EXPECT_TRUE(orvek::create_directories(path));  // all there: nothing to do
    EXPECT_TRUE(orvek::create_directories(dir.file("a\\b\\d\\.\\e\\f.txt")));
    EXPECT_TRUE(fs::is_directory(dir.path() / "a/b/d/e"));
    write_file(dir.file("plain"), "x");
    EXPECT_FALSE(orvek::create_directories(dir.file("plain/sub/f.txt")));
    EXPECT_TRUE(orvek::create_directories("nodir.txt"));
}

// Every folder the file layer makes (the saved games', the screenshots')
// is the player's alone whatever the umask, even one that would take the
// owner's own bits; a folder that stands keeps its mode.
TEST(CreateDirectories, TheFoldersItMakesAreThePlayersAloneWhateverTheUmask) {
    for (const mode_t mask : {mode_t(0), mode_t(002), mode_t(0777)}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        TempDir dir;
        fs::create_directory(dir.file("his"));
        fs::permissions(dir.file("his"), fs::perms(0751));
        const mode_t before = ::umask(mask);
        const bool made = orvek::create_directories(dir.file("his/saves/autosave/game.sav"));
        const bool again = orvek::make_own_folder(dir.file("his"));
        const int err = errno;
        ::umask(before);
        EXPECT_TRUE(made);
        EXPECT_FALSE(again);
        EXPECT_EQ(err, EEXIST);
        for (const auto& [folder, mode] : {std::pair{"his", 0751u}, std::pair{"his/saves", 0700u},
                                           std::pair{"his/saves/autosave", 0700u}}) {
            struct stat st;
            ASSERT_EQ(::stat(dir.file(folder).c_str(), &st), 0) << folder;
            EXPECT_EQ(st.st_mode & 07777, mode) << folder;
        }
    }
}

// One wording wherever another user is named.
TEST(AnotherUser, IsNamedByAccountAndNumberOrNumberAlone) {
    EXPECT_EQ(orvek::another_user(0), "another user (root, uid 0)");
    // An id no account has.
    EXPECT_EQ(orvek::another_user(3999999), "another user (uid 3999999)");
    orvek::OwnRefusal refused;
    refused.what = orvek::OwnRefusal::others_link;
    refused.owner = 0;
    EXPECT_EQ(orvek::own_refusal_text(refused), "it is a link of another user (root, uid 0)");
}

TEST(OpenWithFallback, KeepsThePreviousFileAsPrev) {
    TempDir dir;
    write_file(dir.file("x.log"), "old");
    write_file(dir.file("x.prev.log"), "older");
    orvek::File f;
    std::string opened;
    ASSERT_TRUE(orvek::open_with_fallback(f, dir.file("x.log"), out | trunc, &opened));
    EXPECT_EQ(opened, dir.file("x.log"));
    EXPECT_EQ(f.write("new", 3), 3u);
    f.close();
    EXPECT_EQ(read_file(dir.file("x.log")), "new");
    EXPECT_EQ(read_file(dir.file("x.prev.log")), "old");
}

TEST(OpenWithFallback, TriesUniqueNamesThenTheNextDirectories) {
    TempDir dir, runtime;
    orvek::PathString exe;
    orvek::get_module_file_name(exe);
    std::string exe_dir(orvek::split_path(exe.str()).directory);
    std::string own = dir.str();
    ::setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);

    testsupport::FakeFile f;
    f.accept = [&](const std::string& name) { return name == runtime.file("x.log"); };
    LogMark mark;
    std::string opened;
    ASSERT_TRUE(orvek::open_with_fallback(f, own + "\\x.log", out | trunc, &opened));
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(opened, runtime.file("x.log"));

    // own directory: the name, then 101 unique names; the same in the
    // program's directory; then the player's runtime folder.
    ASSERT_EQ(f.opened_names.size(), 2 * 102u + 1);
    EXPECT_EQ(f.opened_names[0], own + "/x.log");
    EXPECT_EQ(f.opened_names[1], own + "/x_1.log");
    EXPECT_EQ(f.opened_names[10], own + "/x_a.log");
    EXPECT_EQ(f.opened_names[36], own + "/x_10.log");
    EXPECT_EQ(f.opened_names[101], own + "/x_2t.log");
    EXPECT_EQ(f.opened_names[102], exe_dir + "/x.log");
    std::string log = mark.text();
    std::size_t retries = 0;
    for (auto p = log.find("can't create unique file, trying again"); p != std::string::npos;
         p = log.find("can't create unique file, trying again", p + 1))
        ++retries;
    EXPECT_EQ(retries, 200u);

    // Everything refused: the current directory is the last resort.
    testsupport::FakeFile g;
    g.accept = [](const std::string& name) { return name.rfind("./", 0) == 0; };
    ASSERT_TRUE(orvek::open_with_fallback(g, own + "/y.txt", out | trunc, &opened));
    EXPECT_EQ(opened, "./y.txt");
}

// The player's runtime folder, read one way for the log and the lock's
// socket: the log takes it only where it is one only he may write; a
// shared temporary folder, where anyone could take a fixed name first, is
// none.
TEST(OpenWithFallback, TheRuntimeFolderIsThePlayersOwnOrNone) {
    TempDir own;
    struct Case {
        const char* xdg;
        const char* tmp;
        std::string runtime, own;
    };
    const std::string mine = own.str();
    const Case cases[] = {
        {mine.c_str(), "/tmp", mine, mine},
        {nullptr, mine.c_str(), mine, mine},
        {"/tmp", "/tmp", "/tmp", ""},
        {"/tmp", mine.c_str(), "/tmp", ""},
        {nullptr, nullptr, "/tmp", ""},
        {"relative", nullptr, "/tmp", ""},
        {"relative", mine.c_str(), mine, mine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "-") + " " + (c.tmp ? c.tmp : "-"));
        c.xdg ? ::setenv("XDG_RUNTIME_DIR", c.xdg, 1) : ::unsetenv("XDG_RUNTIME_DIR");
        c.tmp ? ::setenv("TMPDIR", c.tmp, 1) : ::unsetenv("TMPDIR");
        EXPECT_EQ(orvek::runtime_folder(), c.runtime);
        EXPECT_EQ(orvek::own_runtime_folder(), c.own);
    }
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("TMPDIR");
    fs::permissions(own.path(), fs::perms::group_write, fs::perm_options::add);
    ::setenv("TMPDIR", mine.c_str(), 1);
    EXPECT_EQ(orvek::own_runtime_folder(), "");
    ::unsetenv("TMPDIR");
}

// A link of the player's own at the log's name stays a link: the log is
// written where it leads, and the one before is kept beside that; one that
// leads nowhere is left as it is and said to, the log taking a unique name.
TEST(OpenWithFallback, ThePlayersOwnLinkAtTheNameIsKept) {
    TempDir game, elsewhere;
    write_file(elsewhere.file("mine.txt"), "the run before");
    fs::create_symlink(elsewhere.file("mine.txt"), game.file("x.log"));
    orvek::File f;
    f.set_own_only(true);
    std::string opened, note;
    ASSERT_TRUE(orvek::open_with_fallback(f, game.file("x.log"), out | trunc, &opened, &note));
    EXPECT_EQ(opened, game.file("x.log"));
    EXPECT_EQ(note, "");
    EXPECT_EQ(f.write("this run", 8), 8u);
    f.close();
    EXPECT_TRUE(fs::is_symlink(game.file("x.log")));
    EXPECT_EQ(read_file(elsewhere.file("mine.txt")), "this run");
    EXPECT_EQ(read_file(elsewhere.file("mine.prev.txt")), "the run before");
    EXPECT_FALSE(fs::exists(fs::symlink_status(game.file("x.prev.log"))));

    fs::create_symlink(elsewhere.file("unmounted/gone.txt"), game.file("y.log"));
    ASSERT_TRUE(orvek::open_with_fallback(f, game.file("y.log"), out | trunc, &opened, &note));
    f.close();
    EXPECT_EQ(opened, game.file("y_1.log"));
    EXPECT_EQ(note, "'" + game.file("y.log") + "' is left as it is: it is a link that leads nowhere\n");
    EXPECT_TRUE(fs::is_symlink(game.file("y.log")));
    EXPECT_FALSE(fs::exists(elsewhere.file("unmounted")));
}

// Another user's things at a name the game writes by, in a folder every
// user may write, with the sticky bit and without: his link to the
// player's file, his link leading nowhere, his file, his FIFO, and a second
// name of the player's private file, which the system lets whoever may
// read and write a file make (here made as root: the system may keep
// another user from linking a file he cannot write). Opened as the
// player's own, none is written into, emptied, followed or waited on; the
// player's own file is, and what his own link leads to.
TEST(OwnFile, WhatAnotherUserPutsDownIsNeverWrittenThrough) {
    if (!testsupport::can_switch_users()) GTEST_SKIP() << testsupport::kNeedsRoot;
    using testsupport::as_user;
    using testsupport::kOtherUser;
    using testsupport::kPlayer;
    using Why = orvek::OwnRefusal;
    for (const mode_t mode : {01777, 0777}) {
        SCOPED_TRACE(mode == 01777 ? "1777" : "0777");
        testsupport::UsersDir shared(mode), own(0700, kPlayer);
        const std::string notes = own.file("notes.txt"), linked = own.file("linked.txt");
        ASSERT_EQ(as_user(kPlayer, [&] {
                      write_file(notes, "notes");
                      write_file(linked, "linked");
                      write_file(shared.file("mine"), "mine");
                      return testsupport::put_link(linked, shared.file("my link")) +
                             testsupport::put_link(own.file("gone"), shared.file("my dangling link"));
                  }),
                  "");
        ASSERT_EQ(as_user(kOtherUser, [&] {
                      write_file(shared.file("his"), "his");
                      return testsupport::put_link(notes, shared.file("link")) +
                             testsupport::put_link(own.file("new"), shared.file("dangling")) +
                             (::mkfifo(shared.file("fifo").c_str(), 0666) == 0 ? "" : "no FIFO");
                  }),
                  "");
        ASSERT_EQ(::link(notes.c_str(), shared.file("hard link").c_str()), 0);
        struct Case {
            const char* name;
            Why::What what;  // none: opened and written
            bool owner;      // the refusal names the other user
        };
        const Case cases[] = {
            {"link", Why::others_link, true},      {"dangling", Why::others_link, true},
            {"his", Why::others_file, true},       {"fifo", Why::no_file, false},
            {"mine", Why::none, false},            {"my link", Why::none, false},
            {"my dangling link", Why::dangling_link, false}, {"fresh", Why::none, false},
            {"hard link", Why::named_twice, false},
        };
        EXPECT_EQ(as_user(kPlayer, [&] {
                      std::string said;
                      for (const Case& c : cases) {
                          Why why;
                          const int fd = orvek::open_own_file(shared.file(c.name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, &why);
                          if ((fd >= 0) != (c.what == Why::none) || why.what != c.what ||
                              (c.owner && why.owner != kOtherUser))
                              said += std::string(c.name) + ": " + (fd >= 0 ? "opened" : orvek::own_refusal_text(why)) + "\n";
                          if (fd >= 0 && (::write(fd, "new", 3) != 3 || ::close(fd) != 0)) said += "not written\n";
                      }
                      return said;
                  }),
                  "");
        EXPECT_EQ(read_file(notes), "notes");
        EXPECT_EQ(read_file(shared.file("his")), "his");
        EXPECT_FALSE(fs::exists(own.file("new")));
        EXPECT_FALSE(fs::exists(own.file("gone")));
        EXPECT_EQ(read_file(shared.file("mine")), "new");
        EXPECT_EQ(read_file(linked), "new");
        EXPECT_EQ(read_file(shared.file("fresh")), "new");
    }
}

// What the game makes or writes by a name anyone could have taken is the
// player's alone to write, whatever the umask: a file made is 0600 (the
// log too), and his own file written loses the group's and others' write;
// one only read keeps its mode. A plain file the file layer makes is
// his alone as well.
TEST(OwnFile, NobodyElseMayWriteWhatItMakesOrWrites) {
    TempDir dir;
    const auto mode_of = [](const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 07777u;
    };
    for (const mode_t umask : {0000, 0002}) {
        SCOPED_TRACE("umask " + std::to_string(umask));
        const mode_t before = ::umask(umask);
        fs::remove_all(dir.file("game"));
        fs::create_directories(dir.file("game"));
        const std::string fresh = dir.file("game/fresh.png"), written = dir.file("game/profile.log");
        const std::string appended = dir.file("game/ScrError.txt"), read = dir.file("game/read.txt");
        for (const std::string& file : {written, appended, read}) {
            write_file(file, "before");
            ::chmod(file.c_str(), 0666);
        }
        struct Case {
            std::string path;
            int flags;
            unsigned mode;
        };
        const Case cases[] = {
            {fresh, O_WRONLY | O_CREAT | O_TRUNC, 0600},
            {written, O_WRONLY | O_CREAT | O_TRUNC, 0644},
            {appended, O_WRONLY | O_CREAT | O_APPEND, 0644},
            {read, O_RDONLY, 0666},
        };
        for (const Case& c : cases) {
            const int fd = orvek::open_own_file(c.path.c_str(), c.flags);
            EXPECT_GE(fd, 0) << c.path;
            if (fd >= 0) ::close(fd);
            EXPECT_EQ(mode_of(c.path), c.mode) << c.path;
        }
        {
            orvek::LogStream log(dir.file("game/x.log"));
            log << "the run's line" << std::endl;
        }
        EXPECT_EQ(mode_of(dir.file("game/x.log")), 0600u);
        orvek::File plain;
        ASSERT_TRUE(plain.open(dir.file("game/plain.bin"), out | trunc | binary));
        plain.close();
        EXPECT_EQ(mode_of(dir.file("game/plain.bin")), 0600u);
        ::umask(before);
    }
}

// The log in such a folder, another user's links at its name and at the
// name it keeps the one before as: never written through. Where the sticky
// bit keeps them there, the log takes a unique name beside them and its
// first line says why; elsewhere they are moved aside as the one before.
TEST(OwnFile, AnotherUsersLinksAtTheLogsNamesAreNeverWrittenThrough) {
    if (!testsupport::can_switch_users()) GTEST_SKIP() << testsupport::kNeedsRoot;
    using testsupport::as_user;
    for (const mode_t mode : {01777, 0777}) {
        SCOPED_TRACE(mode == 01777 ? "1777" : "0777");
        testsupport::UsersDir shared(mode), own(0700, testsupport::kPlayer);
        const std::string notes = own.file("notes.txt"), older = own.file("older.txt");
        ASSERT_EQ(as_user(testsupport::kPlayer, [&] {
                      write_file(notes, "notes");
                      write_file(older, "older");
                      return std::string();
                  }),
                  "");
        ASSERT_EQ(as_user(testsupport::kOtherUser, [&] {
                      return testsupport::put_link(notes, shared.file("x.log")) +
                             testsupport::put_link(older, shared.file("x.prev.log"));
                  }),
                  "");
        ASSERT_EQ(as_user(testsupport::kPlayer, [&] {
                      orvek::LogStream log(shared.file("x.log"));
                      log << "the run's line" << std::endl;
                      return log.buffer()->file_name();
                  }),
                  mode == 01777 ? shared.file("x_1.log") : shared.file("x.log"));
        EXPECT_EQ(read_file(notes), "notes");
        EXPECT_EQ(read_file(older), "older");
        const std::string log = read_file(mode == 01777 ? shared.file("x_1.log") : shared.file("x.log"));
        EXPECT_NE(log.find("the run's line\n"), std::string::npos) << log;
        if (mode == 01777) {
            const std::string why = "[orvek.io] warning: '" + shared.file("x.log") +
                                    "' is left as it is: it is a link of another user (";
            EXPECT_EQ(log.rfind(why, 0), 0u) << log;
            EXPECT_NE(log.find("uid 65533)\n"), std::string::npos) << log;
            EXPECT_TRUE(fs::is_symlink(shared.file("x.log")));
        } else {
            EXPECT_TRUE(fs::is_symlink(shared.file("x.prev.log")));
            EXPECT_EQ(fs::read_symlink(shared.file("x.prev.log")), notes);
        }
    }
}

// A folder the log cannot be written in, no runtime folder of the player's
// own: not the shared temporary folder, where another user's link could
// stand at the log's fixed name, but the standard error.
TEST(OwnFile, TheLogsLastPlaceIsThePlayersRuntimeFolderOrTheStandardError) {
    if (!testsupport::can_switch_users()) GTEST_SKIP() << testsupport::kNeedsRoot;
    testsupport::UsersDir game(0555), own(0700, testsupport::kPlayer);
    const std::string name = "zelkor-fallback-" + std::to_string(::getpid()) + ".log";
    for (const bool runtime : {false, true}) {
        SCOPED_TRACE(runtime ? "a runtime folder" : "none");
        const std::string said = testsupport::as_user(testsupport::kPlayer, [&]() -> std::string {
            ::unsetenv("TMPDIR");
            runtime ? ::setenv("XDG_RUNTIME_DIR", own.str().c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
            if (::chdir(game.str().c_str()) != 0) return "no game folder";
            const int err = ::open(own.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err < 0 || ::dup2(err, 2) < 0) return "no standard error";
            orvek::LogStream log(name);
            log << "the run's line" << std::endl;
            return log.buffer()->file_name();
        });
        EXPECT_FALSE(fs::exists(fs::symlink_status("/tmp/" + name)));
        fs::remove("/tmp/" + name);
        const std::string err = read_file(own.file("stderr.txt"));
        if (runtime) {
            EXPECT_EQ(said, own.file(name));
            EXPECT_NE(read_file(own.file(name)).find("the run's line\n"), std::string::npos);
        } else {
            EXPECT_EQ(said, "");
            EXPECT_NE(err.find("[orvek.io] warning: no folder takes the log '" + name +
                               "'; its lines go to the standard error\n"),
                      std::string::npos)
                << err;
            EXPECT_NE(err.find("the run's line\n"), std::string::npos) << err;
        }
    }
}

TEST(OpenWithFallback, ReadingTriesOnlyTheFirstDirectory) {
    TempDir dir;
    testsupport::FakeFile f;
    f.accept = [](const std::string&) { return false; };
    EXPECT_FALSE(orvek::open_with_fallback(f, dir.file("x.ini"), in));
    ASSERT_EQ(f.opened_names.size(), 1u);
    EXPECT_EQ(f.opened_names[0], dir.file("x.ini"));
    f.accept = [](const std::string&) { return true; };
    EXPECT_TRUE(f.open("x", in));
    EXPECT_FALSE(orvek::open_with_fallback(f, dir.file("x.ini"), in));  // already open
}

}  // namespace
