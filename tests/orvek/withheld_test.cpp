// A folder of the player's files withheld for the run: the file layer and
// the safe writer leave it alone, however its files are named (through a
// link, in another case, with "." and ".."), and leave every other folder
// as it was. Withheld from writing only, it is still read.
#include "orvek/Withheld.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "orvek/File.h"
#include "orvek/io/FileStream.h"
#include "orvek/io/SafeWrite.h"
#include "support/FakeFile.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

const std::string kWhy = "'saves' is a folder of user ben (1001)";

// Each case sets up its own, and leaves nothing withheld behind.
struct Withholding {
    TempDir dir;
    Withholding() {
        orvek::forget_withheld();
        fs::create_directories(dir.file("saves/autosave"));
        fs::create_directories(dir.file("other"));
        write_file(dir.file("saves/profiles.dat"), "the player's");
        write_file(orvek::io::temp_path(dir.file("saves/profiles.dat"), 1), "a save cut short");
        write_file(dir.file("other/file.txt"), "read as ever");
        fs::create_directory_symlink(dir.file("saves"), dir.file("link"));
    }
    ~Withholding() { orvek::forget_withheld(); }
};

TEST(Withheld, NothingIsReadFromWrittenIntoOrRemovedFromAFolderWithheldWhole) {
    Withholding w;
    orvek::withhold_folder(w.dir.file("saves"), kWhy, true);
    for (const char* name : {"saves/profiles.dat", "saves/./profiles.dat", "other/../saves/profiles.dat",
                                    "link/profiles.dat", "Saves/Profiles.dat", "saves"}) {
        SCOPED_TRACE(name);
        const std::string path = w.dir.file(name);
        const std::optional<orvek::WithheldFolder> folder = orvek::withheld(path, true);
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder->why, kWhy);
        EXPECT_EQ(folder->folder, w.dir.file("saves"));
        EXPECT_FALSE(orvek::file_exists(path));
    }
    const std::string file = w.dir.file("saves/profiles.dat");
    orvek::File f;
    EXPECT_FALSE(f.open(file, orvek::open_mode::in));
    EXPECT_EQ(f.error_info()->system_code(), EACCES);

    std::string kept_as, why;
    EXPECT_FALSE(orvek::io::keep_copy(file, kept_as, why));
    EXPECT_EQ(why, kWhy);
    orvek::io::remove_leftover(file);
    EXPECT_FALSE(orvek::delete_file(file));
    EXPECT_FALSE(orvek::create_directories(w.dir.file("saves/autosave/new/game")));
    orvek::io::SaveError error;
    EXPECT_FALSE(orvek::io::write_file_safely(w.dir.file("link/profiles.dat"), "written", error));
    EXPECT_EQ(error.code, EACCES);
    EXPECT_EQ(error.failed_path, w.dir.file("saves"));
    // The game refused, not the system: its words say why.
    EXPECT_EQ(error.message, "create failed: " + kWhy + " ('" + w.dir.file("link/profiles.dat") + "')");
    EXPECT_EQ(f.error_info()->message(), kWhy);
    EXPECT_EQ(read_file(file), "the player's");
    EXPECT_EQ(read_file(orvek::io::temp_path(file, 1)), "a save cut short");
    EXPECT_EQ(fs::directory_iterator(w.dir.file("saves/autosave")), fs::directory_iterator());
    EXPECT_FALSE(fs::exists(w.dir.file("saves/profiles.prev.dat")));

    // Every other folder as ever.
    const std::string other = w.dir.file("other/file.txt");
    EXPECT_TRUE(orvek::file_exists(other));
    EXPECT_TRUE(orvek::io::write_file_safely(other, "written", error)) << error.message;
    EXPECT_EQ(read_file(other), "written");
}

// Nothing of the run's own (its log) goes into a withheld folder, and what
// stands there is not moved aside for it: the next folder takes it, the
// first one's reason said.
TEST(Withheld, TheLogGoesPastAWithheldFolder) {
    Withholding w;
    write_file(w.dir.file("saves/x.log"), "the one before");
    orvek::withhold_folder(w.dir.file("saves"), kWhy, false);
    testsupport::FakeFile f;
    std::string opened, note;
    ASSERT_TRUE(orvek::open_with_fallback(f, w.dir.file("saves/x.log"), orvek::open_mode::out, &opened, &note));
    EXPECT_EQ(f.opened_names.size(), 1u) << "a withheld folder is not tried";
    EXPECT_NE(opened, w.dir.file("saves/x.log"));
    EXPECT_EQ(note, "'" + w.dir.file("saves/x.log") + "' is not written: " + kWhy + "\n");
    EXPECT_EQ(read_file(w.dir.file("saves/x.log")), "the one before");
    EXPECT_FALSE(fs::exists(w.dir.file("saves/x.prev.log")));
    EXPECT_FALSE(fs::exists(w.dir.file("saves/x_1.log")));
}

// Withheld from writing (no lock on the player's files), the folder is
// read; naming it again with reading widens that, and a folder that could
// not be made is never made.
TEST(Withheld, AFolderWithheldFromWritingIsStillReadUntilReadingIsWithheldToo) {
    Withholding w;
    const std::string file = w.dir.file("saves/profiles.dat");
    orvek::withhold_folder(w.dir.file("saves"), kWhy, false);
    orvek::withhold_folder(w.dir.file("missing"), "'missing' cannot be made", false);
    EXPECT_TRUE(orvek::file_exists(file));
    std::string bytes;
    EXPECT_TRUE(orvek::read_file_bytes(file, bytes));
    EXPECT_EQ(bytes, "the player's");
    orvek::io::SaveError error;
    EXPECT_FALSE(orvek::io::write_file_safely(file, "written", error));
    EXPECT_FALSE(orvek::io::write_file_safely(w.dir.file("missing/settings.txt"), "written", error));
    EXPECT_FALSE(fs::exists(w.dir.file("missing")));
    orvek::File f;
    EXPECT_FALSE(f.open(file, orvek::open_mode::out));
    EXPECT_EQ(read_file(file), "the player's");

    orvek::withhold_folder(w.dir.file("saves"), kWhy, true);
    EXPECT_FALSE(orvek::file_exists(file));
    ASSERT_EQ(orvek::withheld_folders().size(), 2u);
    EXPECT_TRUE(orvek::withheld_folders()[0].reads);
    EXPECT_FALSE(orvek::withheld_folders()[1].reads);
}

}  // namespace
