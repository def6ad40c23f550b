/*
 * Tests a stream buffer that joins standard iostreams to an abstract file, mostly over an
 * in-memory fake whose max_read, max_write and write_budget limit what each call moves. Each test
 * opens the file, attaches it to a BasicFileBuf, then drives the buffer through an istream,
 * ostream or iostream and checks bytes, positions or the error state. The cases cover short reads
 * and writes, putback across refills, text-mode positions, reads after writes on one buffer, a
 * sticky write error that close clears, calls with no file attached, and the buffer size rule.
 */
#include "orvek/io/BasicFileBuf.h"

#include <gtest/gtest.h>

#include <istream>
#include <iterator>
#include <ostream>
#include <string>

#include "orvek/support/FakeFile.h"
#include "orvek/support/LogCapture.h"
#include "support/TestSupport.h"

constexpr orvek::OpenMode in = orvek::open_mode::in, out = orvek::open_mode::out,
                          binary = orvek::open_mode::binary, trunc = orvek::open_mode::trunc;
using orvek::io::BasicFileBuf;
using testsupport::FakeFile;

namespace {

// Runs enter_private_dir during static initialization, so it takes effect before any test in this
// file starts.
const bool in_private_dir = logcapture::enter_private_dir();

// Bytes vary with their index and include zero: i=0 gives 0, i=1 gives 131, and i=7 gives
// (917+1)&0xff = 150.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return s;
}

TEST(BasicFileBuf, RoundTripsLargeDataThroughShortReads) {
    FakeFile file;
    const std::string data = pattern(100000);
    {
        ASSERT_TRUE(file.open("f", out | binary));
        BasicFileBuf buf;
        buf.attach(&file, "f");
        std::ostream os(&buf);
        // The first 5000 bytes go in one block write and the rest one put at a time, so both the
        // bulk and the per-character paths fill the buffer.
        os.write(data.data(), 5000);
        for (std::size_t i = 5000; i < data.size(); ++i) os.put(data[i]);
        ASSERT_TRUE(os.good());
        EXPECT_EQ(buf.close(), &buf);
    }
    EXPECT_EQ(file.data, data);

    ASSERT_TRUE(file.open("f", in | binary));
    // Each refill now gets at most 7 bytes, so reading 100000 bytes takes many short underflows.
    file.max_read = 7;
    BasicFileBuf buf;
    buf.attach(&file, "f");
    std::istream in(&buf);
    std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(back, data);
}

TEST(BasicFileBuf, PutsBackAcrossRefills) {
    FakeFile file;
    file.data = "abcdefgh";
    file.max_read = 3;
    ASSERT_TRUE(file.open("f", in | binary));
    BasicFileBuf buf;
    buf.attach(&file);
    std::istream in(&buf);
    char c[4] = {};
    in.read(c, 3);  // "abc": the get area is now used up
    ASSERT_EQ(std::string(c, 3), "abc");
    EXPECT_EQ(in.get(), 'd');  // refill
    in.unget();
    in.unget();
    EXPECT_EQ(in.get(), 'c');
    EXPECT_TRUE(in.putback('c'));
    EXPECT_TRUE(in.putback('X'));  // another character replaces it in the buffer
    EXPECT_EQ(in.get(), 'X');
    // Putback of 'X' landed at offset 1, replacing 'b' in the buffer, so reading it leaves the
    // position at 2 and the next character is the buffered 'c'.
    EXPECT_EQ(in.tellg(), 2);
    EXPECT_EQ(in.get(), 'c');
}

TEST(BasicFileBuf, TextModePositionsCountLineFeedsTwice) {
    testsupport::TempDir dir;
    std::string path = dir.file("t.txt");
    orvek::File file;
    {
        ASSERT_TRUE(file.open(path, out | trunc));
        BasicFileBuf buf;
        buf.attach(&file, path.c_str());
        std::ostream os(&buf);
        os << "ab\ncd\n";
        // Six characters were written, but each '\n' counts as "\r\n" on disk, so the put position
        // is 8.
        EXPECT_EQ(os.tellp(), 8);
        os << "e";
        EXPECT_EQ(buf.close(), &buf);
    }
    EXPECT_EQ(testsupport::read_file(path), "ab\r\ncd\r\ne");

    ASSERT_TRUE(file.open(path, in));
    BasicFileBuf buf;
    buf.attach(&file, path.c_str());
    std::istream in(&buf);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "ab");
    // "ab" plus its "\r\n" is 4 bytes; seeking 2 on from there skips "cd" and lands on the next
    // line end, read back as '\n'.
    EXPECT_EQ(in.tellg(), 4);
    in.seekg(2, std::ios::cur);
    EXPECT_EQ(in.tellg(), 6);
    EXPECT_EQ(in.get(), '\n');
    in.seekg(0, std::ios::beg);
    std::getline(in, line);
    EXPECT_EQ(line, "ab");
    in.seekg(-1, std::ios::end);
    EXPECT_EQ(in.get(), 'e');
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
}

TEST(BasicFileBuf, ReadsAndWritesOneFileAfterSeeks) {
    FakeFile file;
    file.data = "0123456789";
    ASSERT_TRUE(file.open("f", in | out | binary));
    BasicFileBuf buf;
    buf.attach(&file);
    std::iostream io(&buf);
    EXPECT_EQ(io.get(), '0');
    // Get and put share one buffer: after seekp the write covers offsets 5 and 6, and the later
    // seekg read must see those unflushed bytes.
    io.seekp(5);
    io << "ab";
    io.seekg(4);
    char c[4] = {};
    io.read(c, 4);
    EXPECT_EQ(std::string(c, 4), "4ab7");
    EXPECT_EQ(buf.close(), &buf);
    EXPECT_EQ(file.data, "01234ab789");
}

TEST(BasicFileBuf, ShortWriteFailsUntilClose) {
    FakeFile file;
    ASSERT_TRUE(file.open("data.bin", out | binary));
    // The fake stops writing after 10 bytes and reports "disk full".
    file.write_budget = 10;
    BasicFileBuf buf;
    buf.attach(&file, "data.bin");
    std::ostream os(&buf);
    std::string big(10000, 'x');
    os.write(big.data(), static_cast<std::streamsize>(big.size()));
    EXPECT_TRUE(os.bad());
    EXPECT_TRUE(buf.in_error());
    ASSERT_NE(buf.error_info(), nullptr);
    EXPECT_EQ(buf.error_info()->message(), "disk full");
    EXPECT_STREQ(buf.file_name(), "data.bin");
    EXPECT_EQ(buf.pubsync(), -1);
    EXPECT_EQ(buf.sputc('y'), std::char_traits<char>::eof());  // still failed
    EXPECT_EQ(buf.close(), nullptr);
    EXPECT_FALSE(buf.in_error());

    // A fresh open starts clean.
    file.write_budget = SIZE_MAX;
    // The buffer was not attached again: it still points at the same file object, so reopening
    // that object is enough.
    ASSERT_TRUE(file.open("data.bin", out | trunc | binary));
    std::ostream again(&buf);
    again << "ok";
    EXPECT_EQ(buf.close(), &buf);
    EXPECT_EQ(file.data, "ok");
}

TEST(BasicFileBuf, ShortWriteAtCloseMakesCloseFail) {
    FakeFile file;
    ASSERT_TRUE(file.open("f", out | binary));
    file.max_write = 1;  // the file layer would loop; this fake does not
    BasicFileBuf buf;
    buf.attach(&file);
    std::ostream os(&buf);
    os << "abc";
    // Flushing "abc" at close gets a one-byte write, and close reports that as failure.
    EXPECT_EQ(buf.close(), nullptr);
}

TEST(BasicFileBuf, WithoutFileEverythingFails) {
    BasicFileBuf buf;
    EXPECT_EQ(buf.close(), nullptr);
    EXPECT_FALSE(buf.is_open());
    EXPECT_EQ(buf.error_info(), nullptr);
    EXPECT_EQ(buf.sgetc(), std::char_traits<char>::eof());
    EXPECT_EQ(buf.sputc('a'), std::char_traits<char>::eof());
    // With no file, reads, writes, seeks and close all fail.
    EXPECT_EQ(buf.pubseekoff(0, std::ios::cur), std::streampos(-1));

    FakeFile file;
    ASSERT_TRUE(file.open("f", in | binary));
    buf.attach(&file);
    EXPECT_EQ(buf.sputc('a'), std::char_traits<char>::eof());  // not opened for writing
}

TEST(BasicFileBuf, BufferIsAPageMultipleOfAtLeast4096) {
    EXPECT_EQ(BasicFileBuf::default_buffer_size(4096), 4096u);
    EXPECT_EQ(BasicFileBuf::default_buffer_size(65536), 65536u);
    // 1000 is below 4096, so its smallest multiple at or above 4096 is taken: 5 times 1000 gives
    // 5000. A size of 0 falls back to 4096.
    EXPECT_EQ(BasicFileBuf::default_buffer_size(1000), 5000u);
    EXPECT_EQ(BasicFileBuf::default_buffer_size(0), 4096u);

    FakeFile file;
    file.data = std::string(20000, 'z');
    file.max_read = SIZE_MAX;
    ASSERT_TRUE(file.open("f", in | binary));
    BasicFileBuf buf;
    buf.attach(&file);
    // The first sgetc makes the initial fill; with max_read unlimited one read can fill the
    // buffer, so in_avail shows its length.
    buf.sgetc();
    EXPECT_EQ(static_cast<std::size_t>(buf.in_avail()),
              BasicFileBuf::default_buffer_size(orvek::AbstractFile::page_size()));
}

}  // namespace
