/*
 * Tests the log: the settings text that fills a table of per-channel thresholds, the line format a
 * LogStream writes, escaping of bytes that are no text, file handling when the file cannot be
 * opened or is held, whole lines under two threads, and the enabled test of LogChannel. The format
 * and file tests write straight to a LogStream on a temporary file, opening each line through
 * open_line just as a channel would. The channel tests use the process-wide settings table and
 * global log, so they restore whatever they change. The process first moves into a private folder,
 * so the global log starts empty.
 */
#include "orvek/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>

#include "orvek/Cp1251.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using orvek::LogLine;
using orvek::LogSettings;
using orvek::LogSettingsTable;
using orvek::LogStream;

namespace {

namespace log_test { const bool in_private_dir = logcapture::enter_private_dir(); }

// The value every threshold of a record holds until the settings switch something off, as the
// "empty" case shows.
constexpr std::int32_t ON = LogSettings::all_on;

// ---------------------------------------------------------------- settings file

struct SettingsCase {
    const char* name;
    std::string text;
    // The record looked up with section() after reading; "" is the record filled by text before
    // the first section.
    std::string record;  // "!" global, "*" all channels, else a name
    // Expected thresholds[0], [1] and [2], in that order.
    std::int32_t error, warning, info;
    // Expected number of warnings returned by read_log_settings; most cases expect none.
    std::size_t warnings = 0;
};

// Found by gtest through argument lookup, so a failing case is reported by its name rather than as
// raw bytes.
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class SettingsText : public ::testing::TestWithParam<SettingsCase> {};

// Each case reads its text into a fresh table, so no case sees another's records.
TEST_P(SettingsText, SetsThresholds) {
    const SettingsCase& c = GetParam();
    LogSettingsTable table;
    std::istringstream in(c.text);
    auto warnings = orvek::read_log_settings(in, table);
    const LogSettings& r = table.section(c.record);
    EXPECT_EQ(r.thresholds[0], c.error);
    EXPECT_EQ(r.thresholds[1], c.warning);
    EXPECT_EQ(r.thresholds[2], c.info);
    EXPECT_EQ(warnings.size(), c.warnings);
}

// Order matters: a later "[*]" overrides an earlier named record ("named_then_star") but not a
// later one ("star_then_named"). Negative numbers shift by one: e=-1 gives 0 and i=-3 gives 2.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsText,
    ::testing::Values(
        SettingsCase{"empty", "", "x", ON, ON, ON},
        SettingsCase{"star_then_named", "[*] i=-*\n[Core.Profiles] i=+*\n", "Core.Profiles", ON, ON, ON},
        SettingsCase{"star_then_named_other", "[*] i=-*\n[Core.Profiles] i=+*\n", "Other", ON, ON, -1},
        SettingsCase{"named_then_star", "[Core.Profiles] i=+*\n[*] i=-*\n", "Core.Profiles", ON, ON, -1},
        SettingsCase{"global_bare_off", "[!] -*\n[x] +*\n", "!", -1, -1, -1},
        SettingsCase{"keyword_then_value", "[x] -* e=3\n", "x", 3, -1, -1},
        // the second value follows a value, not a keyword: all three
        SettingsCase{"value_after_value", "[x] -* e=3 +4\n", "x", 4, 4, 4},
        SettingsCase{"stray_char_before_value", "[x] -* e:=2\n", "x", 2, 2, 2},
        SettingsCase{"bare_digits_ignored", "[x] -* e 5\n", "x", -1, -1, -1},
        SettingsCase{"whole_word_keyword", "[x] -* warning = 7", "x", -1, 7, -1},
        SettingsCase{"upper_case_not_keyword", "[x] -* Error=5\n", "x", 5, 5, 5},
        SettingsCase{"equals_zero", "[x] i=0\n", "x", ON, ON, 0},
        SettingsCase{"equals_nothing_is_zero", "[x] -* i=\n", "x", -1, -1, 0},
        SettingsCase{"negative_number", "[x] i=-3\n", "x", ON, ON, 2},
        SettingsCase{"lone_star", "[x] -* i *\n", "x", -1, -1, ON},
        SettingsCase{"lone_minus", "[x] e -\n", "x", -1, ON, ON},
        SettingsCase{"spaces_after_sign", "[x] -* w = + 9\n", "x", -1, 9, -1},
        SettingsCase{"comments", "[x] ; -*\n// e -*\ne=-1 /- w-*", "x", 0, -1, ON},
        SettingsCase{"directive", "[x]\n#pragma -*\ne-*", "x", -1, ON, ON},
        SettingsCase{"before_first_section", "-*\n[x] e=-1", "", -1, -1, -1},
        SettingsCase{"before_first_section_other", "-*\n[x] e=-1", "x", 0, ON, ON},
        SettingsCase{"quoted_name", "[ \"a b\" ] -*", "a b", -1, -1, -1},
        SettingsCase{"single_quoted_escape", "['q\\tx'] e-*", "q\tx", -1, ON, ON},
        SettingsCase{"escaped_bracket", "[a\\]b] w-*", "a]b", ON, -1, ON},
        SettingsCase{"quote_stops_at_bracket", "[\"a]b\"] i-*", "a", ON, ON, -1},
        // "+=" is not supported: skipped with a warning, the rest still applies
        SettingsCase{"plus_equals_ignored", "[x] -* e+=5 i=+*\n", "x", -1, -1, ON, 1},
        SettingsCase{"minus_equals_ignored", "[x] e -= 5", "x", ON, ON, ON, 1},
        // the last token counts even without a line break after it
        SettingsCase{"last_token_applied", "[x] e=-*", "x", -1, ON, ON},
        SettingsCase{"last_sign_applied", "[x] w-", "x", ON, -1, ON}),
    [](const auto& info) { return std::string(info.param.name); });

// The reference to "early" is taken before reading, so the test fails if reading a "[*]" section
// replaced or moved the records already made.
TEST(SettingsText, StarIsCopiedOverEarlierRecordsAndNewOnes) {
    LogSettingsTable table;
    LogSettings& early = table.record("early");
    std::istringstream in("[early] i=+*\n[*] w-*\n");
    orvek::read_log_settings(in, table);
    EXPECT_EQ(early.thresholds[1], -1);
    EXPECT_EQ(table.record("late").thresholds[1], -1);
    EXPECT_EQ(&table.record("early"), &early);  // records never move
}

// ---------------------------------------------------------------- the buffer

// A line on stream as a channel named name would open it.
LogLine open_line(LogStream& stream, const std::string& name, int severity) {
    // The Sentry keeps a pointer to name, not a copy, so the caller's string must outlive the
    // line; this is why the fixture keeps x and y as members and the tests pass named strings.
    return LogLine(std::make_shared<LogStream::Sentry>(&stream, &name, severity, 0));
}

class LogFormat : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::string path = dir.file("t.log");
    // Members are built in declaration order, so dir exists before path is formed and path before
    // the stream opens it.
    LogStream stream{path, orvek::open_mode::out | orvek::open_mode::trunc, false};
    std::string x = "x", y = "y";

    std::string contents() {
        // Text stays in the buffer until flushed, so the file is read only after this.
        stream.flush();
        return testsupport::read_file(path);
    }
};

TEST_F(LogFormat, IndentsContinuationLinesUnderThePrefix) {
    open_line(stream, x, orvek::log_warning) << "a\nb" << std::endl;
    // The prefix "[x] warning: " is 13 characters, so the continuation line is indented 13 spaces;
    // with the four-character "[y] " the next case indents "d" by four.
    EXPECT_EQ(contents(), "[x] warning: a\n" + std::string(13, ' ') + "b\n");
    open_line(stream, y, orvek::log_info) << "c" << std::endl << "d" << std::endl;
    EXPECT_EQ(contents(), "[x] warning: a\n" + std::string(13, ' ') + "b\n[y] c\n    d\n");
}

TEST_F(LogFormat, TextWithoutLineEndMergesIntoOneMessage) {
    // No line end here, so the text waits in the buffer and the next line of the same channel and
    // severity continues it.
    open_line(stream, x, orvek::log_error) << "a";
    open_line(stream, x, orvek::log_error) << "b" << 42 << std::endl;
    EXPECT_EQ(contents(), "[x] error: ab42\n");
}

TEST_F(LogFormat, ChangeOfChannelOrSeverityFlushes) {
    // Each change of severity or channel writes the pending text without a line feed and starts a
    // new prefix.
    open_line(stream, x, orvek::log_warning) << "a";
    open_line(stream, x, orvek::log_error) << "b";
    open_line(stream, y, orvek::log_error) << "c" << std::endl;
    open_line(stream, std::string(), orvek::log_info) << "d" << std::endl;
    EXPECT_EQ(contents(), "[x] warning: a[x] error: b[y] error: c\n[] d\n");
}

TEST_F(LogFormat, LongMessagesPassThroughThePutArea) {
    // 10000 bytes do not fit in the put area, so this checks that a message larger than it is
    // written whole.
    std::string big(10000, 'q');
    open_line(stream, x, orvek::log_info) << big << std::endl;
    EXPECT_EQ(contents(), "[x] " + big + "\n");
}

TEST_F(LogFormat, DebuggerGetsErrorsAndWarningsOnly) {
    // With the debugger output on, stderr receives only the error line, while the file still gets
    // both lines.
    stream.buffer()->set_debugger(true);
    testing::internal::CaptureStderr();
    open_line(stream, x, orvek::log_info) << "quiet" << std::endl;
    open_line(stream, x, orvek::log_error) << "loud" << std::endl;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[x] error: loud\n");
    EXPECT_EQ(contents(), "[x] quiet\n[x] error: loud\n");
}

// A name read from a damaged file may hold any byte: the file stays text,
// the game's Windows-1251 letters and signs in UTF-8 (grep and a terminal
// read it), with tab and line feed, and every other byte that is no text
// written as "\xNN", also across the put area's end.
TEST_F(LogFormat, LettersGoOutInUtf8AndBytesThatAreNoTextEscaped) {
    // Each pair is the text written and the text expected in the file; a backslash already in the
    // text is not escaped, so the last pair comes out unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {std::string("'cl") + '\0' + "s\x01\x1F\x7F' factory not found.", "'cl\\x00s\\x01\\x1F\\x7F' factory not found."},
        {"a\tb\rc\x1B[31m\x98", "a\tb\\x0Dc\\x1B[31m\\x98"},
        // Anya, Yo yo, euro numero, Dje ya.
        {"\xC0\xED\xFF \xA8\xB8 \x88\xB9 \x80\xFF",
         "\xD0\x90\xD0\xBD\xD1\x8F \xD0\x81\xD1\x91 \xE2\x82\xAC\xE2\x84\x96 \xD0\x82\xD1\x8F"},
        {"C:\\x01\\data", "C:\\x01\\data"},  // backslashes stay as they are
    };
    std::string expected;
    for (const auto& [written, logged] : cases) {
        open_line(stream, x, orvek::log_warning) << written << std::endl;
        expected += "[x] warning: " + logged + "\n";
    }
    EXPECT_EQ(contents(), expected);

    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // Every byte value appears twice, after a run of q long enough that the escaping must carry on
    // past the end of the put area.
    const std::string many = std::string(4090, 'q') + all + all;
    open_line(stream, y, orvek::log_info) << many << std::endl;
    const std::string file = contents();
    // The whole file must pass as UTF-8, including the parts converted from single bytes.
    EXPECT_EQ(orvek::cp1251::utf8_prefix(file), file.size());
    std::size_t escapes = 0;
    for (std::size_t i = 0; i < file.size(); ++i) {
        const auto c = static_cast<unsigned char>(file[i]);
        // Bytes of 0x80 and above pass here because in UTF-8 they appear only inside multibyte
        // letters.
        EXPECT_TRUE(c == '\t' || c == '\n' || (c >= 0x20 && c != 0x7F)) << "byte " << int(c) << " at " << i;
        if (file.compare(i, 2, "\\x") == 0) ++escapes;
    }
    // The 30 bytes below 0x20 but tab and line feed, DEL and 0x98, twice;
    // and the eight "\x" of the lines before.
    EXPECT_EQ(escapes, 2u * 32 + 8);
    // Four lines above, and the line feed written in each copy of all.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 4 + 1 + 2);
}

// The folder does not exist, so the open fails; writing must neither throw nor end the program,
// the file name stays empty and the stream ends up bad.
TEST(LogFile, UnopenableFileNeverStopsTheProgram) {
    testsupport::TempDir dir;
    LogStream stream(dir.file("no/such/dir/t.log"), orvek::open_mode::out | orvek::open_mode::trunc, false);
    std::string x = "x";
    EXPECT_NO_THROW(open_line(stream, x, orvek::log_error) << "lost" << std::endl);
    EXPECT_EQ(stream.buffer()->file_name(), "");
    EXPECT_NO_THROW(open_line(stream, x, orvek::log_error) << "lost too" << std::endl);
    EXPECT_TRUE(stream.bad());

    // A default-built stream has no file at all, yet still accepts lines.
    LogStream nowhere;  // a stream without a file discards
    EXPECT_NO_THROW(open_line(nowhere, x, orvek::log_info) << "gone" << std::endl);
    EXPECT_EQ(nowhere.buffer()->file_name(), "");
}

// A start that may yet give way to a running copy holds its lines: the
// file of its name and the one kept before it stay as they are until the
// hold ends. Diverted, the lines go to the standard error, never there.
TEST(LogFile, HeldOrDivertedLinesLeaveTheFileOfTheirNameAlone) {
    testsupport::TempDir dir;
    const std::string path = dir.file("t.log"), prev = dir.file("t.prev.log");
    std::string x = "x";
    // Both branches start from the same two files written again, so each sees "running" as the
    // current log and "before" as the previous one.
    for (const bool divert : {false, true}) {
        SCOPED_TRACE(divert ? "diverted" : "released");
        testsupport::write_file(path, "running\n");
        testsupport::write_file(prev, "before\n");
        LogStream stream(path);
        // The hold starts before the first line, so no file is opened or renamed while it lasts.
        stream.buffer()->hold();
        open_line(stream, x, orvek::log_info) << "held" << std::endl;
        EXPECT_EQ(stream.buffer()->file_name(), "");
        EXPECT_EQ(testsupport::read_file(path), "running\n");
        EXPECT_EQ(testsupport::read_file(prev), "before\n");

        testing::internal::CaptureStderr();
        if (divert)
            stream.buffer()->divert_to_stderr();
        else
            stream.buffer()->release();
        open_line(stream, x, orvek::log_warning) << "after" << std::endl;
        const std::string err = testing::internal::GetCapturedStderr();
        if (divert) {
            EXPECT_EQ(err, "[x] held\n[x] warning: after\n");
            EXPECT_EQ(stream.buffer()->file_name(), "");
            EXPECT_EQ(testsupport::read_file(path), "running\n");
            EXPECT_EQ(testsupport::read_file(prev), "before\n");
        } else {
            EXPECT_EQ(err, "");
            // On release the stream opens its file: the old contents become the previous log,
            // replacing "before", and the held line comes first, ahead of the new one.
            EXPECT_EQ(stream.buffer()->file_name(), path);
            EXPECT_EQ(testsupport::read_file(path), "[x] held\n[x] warning: after\n");
            EXPECT_EQ(testsupport::read_file(prev), "running\n");
        }
    }
}

TEST(LogFile, LinesFromTwoThreadsStayWhole) {
    testsupport::TempDir dir;
    std::string path = dir.file("t.log");
    LogStream stream(path, orvek::open_mode::out | orvek::open_mode::trunc, false);
    const int lines = 10000;
    // Name is taken by value, so each thread owns the string its lines point to for the whole
    // loop.
    auto writer = [&](std::string name) {
        for (int i = 0; i < lines; ++i) open_line(stream, name, orvek::log_info) << "line " << i << " end" << std::endl;
    };
    std::thread a(writer, "a"), b(writer, "b");
    a.join();
    b.join();
    stream.flush();
    std::istringstream in(testsupport::read_file(path));
    std::string line;
    int count[2] = {0, 0};
    while (std::getline(in, line)) {
        // Every line must be whole and each writer's numbers must run in order, which fails if
        // lines from the threads are mixed or lost.
        ASSERT_TRUE(line.rfind("[a] line ", 0) == 0 || line.rfind("[b] line ", 0) == 0) << line;
        // line[1] is 'a' or 'b', giving index 0 or 1 into count.
        int who = line[1] - 'a';
        ASSERT_EQ(line, "[" + std::string(1, line[1]) + "] line " + std::to_string(count[who]) + " end");
        ++count[who];
    }
    EXPECT_EQ(count[0], lines);
    EXPECT_EQ(count[1], lines);
}

// ---------------------------------------------------------------- channels

// A severity given where flags belong made info channels log as warnings.
static_assert(!std::is_constructible_v<orvek::LogChannel, const char*, orvek::LogSeverity>);
// Checked at compile time, so passing a LogSeverity where flags belong stops the build.
static_assert(std::is_constructible_v<orvek::LogChannel, const char*, orvek::LogSeverityFlag>);

TEST(LogChannel, EnabledTestFollowsItsRecordAndTheGlobalOne) {
    orvek::LogChannel info("test.channel", orvek::log_info_flag);
    orvek::LogChannel warn("test.channel", orvek::log_warning_flag | orvek::log_info_flag);
    // Raw flags are accepted too; 7 yields the error severity, as warning plus info yields
    // warning.
    orvek::LogChannel err("test.channel", 7);
    EXPECT_EQ(info.severity(), orvek::log_info);
    EXPECT_EQ(warn.severity(), orvek::log_warning);
    EXPECT_EQ(err.severity(), orvek::log_error);
    // Channels of the same name share one settings record, so a change made through info also
    // reaches err.
    EXPECT_EQ(info.settings(), err.settings());
    EXPECT_TRUE(info.enabled());

    // Thresholds are indexed by severity, so switching off info leaves the error channel of the
    // same record enabled.
    info.settings()->thresholds[orvek::log_info] = -1;
    EXPECT_FALSE(info.enabled());
    EXPECT_FALSE(info.stream().active());
    EXPECT_TRUE(err.enabled());

    LogSettings& global = LogSettingsTable::instance().global();
    // A nonzero suspend count on the global record disables every channel, even one its own record
    // enables.
    ++global.suspend;
    EXPECT_FALSE(err.enabled());
    --global.suspend;
    EXPECT_TRUE(err.enabled());
    // The record is shared by the whole process, so the test puts the threshold back for the tests
    // after it.
    info.settings()->thresholds[orvek::log_info] = LogSettings::all_on;
}

TEST(LogChannel, WritesPrefixedLinesToTheGlobalLog) {
    static orvek::LogChannel channel("test.global", orvek::log_warning_flag);
    logcapture::LogMark mark;
    channel << "value " << 7 << std::endl;
    // The channel finds its stream on its first write, after which known_stream is set.
    EXPECT_NE(channel.known_stream(), nullptr);
    EXPECT_EQ(mark.text(), "[test.global] warning: value 7\n");
    // A default-built line has no sentry; writing to it must be a harmless no-op.
    const LogLine off;
    EXPECT_NO_THROW(off << "nothing" << std::endl);
}

}  // namespace
