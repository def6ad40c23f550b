/*
 * Checks the framework's helpers for hex parsing, case folding and trimming of high bytes, number
 * and list formatting, path splitting, folder creation and deletion, and file times.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "framework/app/common/Common.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

// Decimal numbers are the base library's (tests/orvek); hex without a
// prefix is the framework's own.
TEST(Common, ParseHex) {
    // h starts at 5, so the empty-string case shows that ParseHex writes 0 rather than leaving h
    // alone.
    unsigned h = 5;
    EXPECT_TRUE(Vant::ParseHex("fF10", &h));
    EXPECT_EQ(h, 0xFF10u);
    EXPECT_TRUE(Vant::ParseHex("", &h));
    EXPECT_EQ(h, 0u);
    EXPECT_FALSE(Vant::ParseHex("0x1", &h));
}

// Windows-1251 letters are bytes above 0x7F: folding and trimming them must
// neither crash (sanitizers) nor change them in the C locale.
TEST(Common, HighBytesAreFoldedAsUnsigned) {
    // Only the ASCII letters change case. The bytes above 0x7F come back unchanged.
    const std::string cyr = "\xC0\xE1\xA8 aZ";
    EXPECT_EQ(Vant::ToUpperCopy(cyr), "\xC0\xE1\xA8 AZ");
    EXPECT_EQ(Vant::ToLowerCopy(cyr), "\xC0\xE1\xA8 az");
    // Space, tab and newline are trimmed, but 0xFF counts as a letter and stays.
    EXPECT_EQ(Vant::TrimWhitespace(" \t\xFF x \xFF\n "), "\xFF x \xFF");
    // The match starts at byte 3, after the high byte 0xE0. An empty needle gives -1, and so does
    // a needle longer than the text.
    EXPECT_EQ(Vant::FindNoCase("ab\xE0XyZ", "xYz"), 3);
    EXPECT_EQ(Vant::FindNoCase("", ""), -1);
    EXPECT_EQ(Vant::FindNoCase("abc", "abcd"), -1);
}

TEST(Common, NumbersAndListsAsText) {
    EXPECT_EQ(Vant::CommaSeparate(1234567), "1,234,567");
    EXPECT_EQ(Vant::CommaSeparate(0), "0");
    EXPECT_EQ(Vant::CommaSeparate(999), "999");
    EXPECT_EQ(Vant::CommaSeparate(1000), "1,000");
    std::vector<int> list;
    // The empty field reads as 0 and "7x" reads as 7. The second call shows that earlier contents
    // are replaced, and that an empty string gives a single 0.
    Vant::ParseIntList("3,-4,,7x", &list);
    EXPECT_EQ(list, (std::vector<int>{3, -4, 0, 7}));
    Vant::ParseIntList("", &list);
    EXPECT_EQ(list, (std::vector<int>{0}));
    EXPECT_EQ(Vant::FormatString("%d-%s", 5, "x"), "5-x");
    // The 5000-character argument checks that the formatted result is not cut to a fixed buffer.
    const std::string big(5000, 'q');
    EXPECT_EQ(Vant::FormatString("<%s>", big.c_str()), "<" + big + ">");
}

TEST(Common, PathPieces) {
    // Both slash kinds separate path parts. The dot in "a.b" is a folder's, so stripping the
    // extension leaves "c".
    EXPECT_EQ(Vant::GetFileName("a.b/c", true), "c");
    EXPECT_EQ(Vant::GetFileName("dir\\name.ext", true), "name");
    EXPECT_EQ(Vant::GetFileName("dir/x\\name.ext"), "name.ext");
    EXPECT_EQ(Vant::GetFileName("plain"), "plain");
    // The split comes at the last separator of either kind. Passing true keeps that separator, and
    // a path without one gives an empty string.
    EXPECT_EQ(Vant::DirectoryOfPath("a\\b/c.txt"), "a\\b");
    EXPECT_EQ(Vant::DirectoryOfPath("a\\b/c.txt", true), "a\\b/");
    EXPECT_EQ(Vant::DirectoryOfPath("c.txt"), "");
    EXPECT_EQ(Vant::StripTrailingSlash("a\\"), "a");
    EXPECT_EQ(Vant::StripTrailingSlash("a"), "a");
}

TEST(Common, FoldersAndFileTimes) {
    testsupport::TempDir tmp;
    // Mixed separators still create every nested folder.
    Vant::MakeDirectories(tmp.str() + "\\one/two\\three");
    EXPECT_TRUE(fs::is_directory(tmp.path() / "one/two/three"));

    // A link to a folder outside the tree: the link goes, the target stays.
    fs::create_directories(tmp.path() / "outside");
    testsupport::write_file(tmp.path() / "outside/keep.txt", "k");
    testsupport::write_file(tmp.path() / "one/two/f.txt", "f");
    // A folder symlink inside the tree is removed as a link, and its target's contents survive
    // DeleteTree.
    fs::create_directory_symlink(tmp.path() / "outside", tmp.path() / "one/two/link");
    EXPECT_TRUE(Vant::DeleteTree(tmp.str() + "\\one"));
    EXPECT_FALSE(fs::exists(tmp.path() / "one"));
    EXPECT_TRUE(fs::exists(tmp.path() / "outside/keep.txt"));

    // A missing folder, or the bare relative name "x", makes DeleteTree return false.
    EXPECT_FALSE(Vant::DeleteTree(tmp.str() + "/missing"));
    EXPECT_FALSE(Vant::DeleteTree("x"));

    testsupport::write_file(tmp.path() / "t.txt", "t");
    // GetFileTime must equal the write time converted to whole seconds since the system clock's
    // epoch. A missing file gives 0.
    const auto stamp = std::chrono::file_clock::to_sys(fs::last_write_time(tmp.path() / "t.txt"));
    EXPECT_EQ(Vant::GetFileTime(tmp.file("t.txt")),
              std::chrono::duration_cast<std::chrono::seconds>(stamp.time_since_epoch()).count());
    EXPECT_EQ(Vant::GetFileTime(tmp.file("none.txt")), 0);
}
