#pragma once
// The one way a whole file is saved: a temporary file beside the target,
// hidden, under a name made afresh for each save with the game's mark
// (temp_path) and made new, so that nothing standing at any name can stop a
// save, is written, flushed to the disk, closed and renamed over the target,
// then the folder is flushed so that the rename survives a crash. What the
// game saves is the user's alone to write, whatever the umask. A link the
// user owns at the target stays: the save goes where it leads. Any failure leaves
// the target as it was and removes the temporary file; the failure names its
// step, the system's reason and the file being saved, and also what stood
// in its way when that was another path: where a link leads to nothing, or
// a folder on the way that is missing or no folder.
//
// Also here: keeping a damaged file aside before anything is saved over it,
// and collecting what the program's user is to be told of either.
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvek/Exception.h"
#include "orvek/File.h"

namespace orvek::io {

enum class SafeWriteStep { none, directories, create, write, flush, close, rename };

// "create directories", "create", "write", "flush", "close", "rename".
const char* safe_write_step_text(SafeWriteStep step);

// What a failed save reports to its caller: the system's error code (0 when
// the failure has none) and the whole message (step, reason, file).
struct SaveError {
    SaveError() = default;
    SaveError(int code, std::string message, std::string failed_path = {})
        : code(code), message(std::move(message)), failed_path(std::move(failed_path)) {}
    int code = 0;
    std::string message;
    // What stood in the file's way (SafeWriter::failed_path); empty when
    // nothing did.
    std::string failed_path;
};

// For tests: asked before each step of every save with the resolved target;
// a nonzero answer fails that step with that system error code, as a full
// disk or a read-only folder would. Set it only while no other thread
// saves. Returns the hook it replaces; an empty one removes it.
using SafeWriteFault = std::function<int(const std::string& target, SafeWriteStep step)>;
SafeWriteFault set_safe_write_fault(SafeWriteFault fault);

// For tests: the numbers the temporary files' names are made of, one per
// name tried; an empty one restores the random ones. Returns the one it
// replaces.
using TempNameSource = std::function<std::uint64_t()>;
TempNameSource set_temp_name_source(TempNameSource source);

// The temporary file a save of destination writes for number (its low 48
// bits): "dir/.name.zelkor-<12 hex digits>.tmp", a name no person gives a
// file. Only such names are cleared as leftovers (remove_leftover).
std::string temp_path(const std::string& destination, std::uint64_t number);

class SafeWriter {
public:
    SafeWriter() = default;
    // Removes the temporary file unless committed.
    ~SafeWriter();
    SafeWriter(const SafeWriter&) = delete;
    SafeWriter& operator=(const SafeWriter&) = delete;

    // Creates the target's missing folders and opens its temporary file on
    // file (out|trunc|binary), made new under a fresh name. The file takes
    // permissions (its mode bits) where given, else those of the file it
    // replaces, else 0600, whatever the umask; never the group's or others'
    // write. Without log_open the file layer's
    // "opened" line is left out. In a folder withheld this run
    // (orvek/Withheld.h) it fails at once, its failed path naming that folder
    // and its message why the folder is withheld.
    bool begin(File& file, const std::string& target, bool log_open = true, int permissions = -1);
    // Writes through the file opened by begin.
    bool write(std::string_view bytes);
    // Marks the write step failed with the system's code, 0 for the file's
    // own (for writers that write through a buffer of their own); the
    // temporary file is removed.
    void fail_write(int code = 0);
    // Flushes the file to the disk, closes it, renames it over the target
    // and flushes the folder.
    bool commit();
    // Closes and removes the temporary file; the target stays as it was.
    void discard();

    // True between a successful begin and commit or discard.
    bool active() const { return pending_; }
    // The resolved target, where the save goes (where the target's link
    // leads, else the target) and its temporary; empty before begin.
    const std::string& target() const { return target_; }
    const std::string& destination() const { return destination_; }
    const std::string& temp() const { return temp_; }
    SafeWriteStep failed_step() const { return step_; }
    int error_code() const { return code_; }
    // The path whose operation failed where that is not the target: where
    // the target's link leads, when nothing is there; another user's link
    // on the way there; the first folder on the way that is missing or no
    // folder. Empty when the failure was the target's own, or the disk's
    // (full, read-only).
    const std::string& failed_path() const { return failed_path_; }
    // "<step> failed: <reason> ('<target>')", with the failed path after
    // the reason when there is one; empty without a failure.
    std::string message() const;
    TextualErrorInfo error_info() const;
    SaveError error() const { return {step_ == SafeWriteStep::none ? 0 : code_, message(), failed_path_}; }

    // Fails the step when the test hook asks for it; false then. For
    // writers that write through a buffer of their own, before commit.
    bool check_fault(SafeWriteStep step);

private:
    bool fail(SafeWriteStep step, int code, std::string in_the_way = {});
    int file_code() const;
    bool make_temp(int permissions, bool log_open);
    void release_temp();

    File* file_ = nullptr;
    std::string target_;
    std::string destination_;
    std::string temp_;
    bool pending_ = false;  // a temporary file exists that commit has not renamed
    SafeWriteStep step_ = SafeWriteStep::none;
    int code_ = 0;
    std::string failed_path_;
    std::string withheld_why_;  // why the run itself refused, said instead of the system's words
};

// Removes what saves of target killed before their rename left beside it
// (or beside where the user's link leads): files at its temporaries' names
// (temp_path) alone, each the user's own plain file with no second name,
// that no save of this process is writing; each is logged. Any other name
// is the user's: older builds' temporaries ("<target>.tmp", "<target>.<6
// letters or digits>.tmp") cannot be told from a copy he keeps, and stay.
// The target holds the last complete save; nothing reads a temporary file,
// so the readers and writers of saved files clear them away.
void remove_leftover(const std::string& target);

// Where the user's own link at path leads when nothing stands there (its
// disk not mounted, say); empty when path is no such link, or keep_copy
// set aside what stood there this run, for a save to make anew. Nothing is
// written over it or saved through it: a save of it fails naming where it
// leads, and the link stays for the day its end is back.
std::string link_to_nothing(const std::string& path);

// For a reader of a saved file that finds none at path: where path is such
// a link, it is logged naming both its ends, told to the collector of kept
// copies (KeptCopy::leads_to), and the answer is true.
bool note_link_to_nothing(const std::string& path);

// How many kept copies of one file there may be: "name.prev.ext",
// "name.prev2.ext" ... "name.prev5.ext".
inline constexpr int kept_copy_slots = 5;

// The name of the kept copy in slot n (1 is "dir/name.prev.ext", n > 1
// "dir/name.prev<n>.ext").
std::string kept_copy_path(const std::string& path, int slot = 1);

// Where the next copy of a damaged file goes: the first slot whose name is
// free; when every one is taken, the slot holding the oldest copy. A kept
// copy is never overwritten while a free slot is left.
std::string next_kept_copy_path(const std::string& path);

// One damaged file keep_copy met: where its copy went, or why it could not
// be kept (kept_as then names the copy it tried).
struct KeptCopy {
    std::string file;
    std::string kept_as;
    std::string why;  // empty when the copy is complete
    // The file itself was set aside: the program goes on without it, not
    // with what it could read of it.
    bool set_aside = false;
    // What stood at the file's name where it was no file (a folder, a
    // FIFO, a device, a socket, or a link to one, another user's link), or
    // a file the program may not read: set aside whole, never read. A file
    // otherwise.
    FileKind kind = FileKind::file;
    bool no_permission = false;
    // The user's link at the file's name leads here, where nothing is: it
    // stays, and nothing is read or saved through it.
    std::string leads_to;
    // The user's link at the file's name led here, to what could not be
    // set aside there: the link itself was set aside (kept_as), and a save
    // makes a file in its place.
    std::string link_led_to;
    // Neither damage nor a copy: what stood there is no file, or no file
    // of the program's to read.
    bool no_readable_file() const { return kind != FileKind::file || no_permission || !leads_to.empty(); }
};

// Copies the file at path to next_kept_copy_path through the safe writer,
// the copy taking the file's permissions. A file larger than copy_at_most
// bytes is moved there instead, by a rename, so that it is never read
// whole; nothing is left at path then. So is what is no file (a folder, a
// FIFO, a device, a socket), another user's link, or a file the program may
// not read: it is never read, and the next start does not meet it again.
// The user's own link counts as what it leads to, and stays: where what it
// leads to moves, it moves beside itself (next_kept_copy_path of the link's
// end, kept_as naming it) and a save makes the end anew, the user's own
// file or FIFO only; anything else, or one that cannot move, stays, and the
// link itself is moved (KeptCopy::link_led_to). A link that leads to
// nothing stays, and there is nothing to keep.
// True when there is no file at path (nothing to keep) or the copy is
// complete; kept_as then names the copy (empty when nothing was kept).
// False with the reason in why when the copy could not be made, or when
// path lies in a folder withheld this run, which is left as it is. With
// met, what was met is told there as well.
bool keep_copy(const std::string& path, std::string& kept_as, std::string& why,
               std::uint64_t copy_at_most = std::numeric_limits<std::uint64_t>::max(), KeptCopy* met = nullptr);

// What a program collects while the collector lives, whoever meets it, so
// that it can tell its user once; the newest collector of the process takes
// it (one per program; tests may nest them). Without one, nothing is kept.
// A loading thread may add while the main one takes.
template <class Log, class Item>
class Collector {
public:
    Collector();
    ~Collector();
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // The collector to add to; null when there is none.
    static Log* current();
    void add(Item item);
    // What came since the last take, oldest first; the log is empty after.
    std::vector<Item> take();
    bool empty() const;

protected:
    static std::mutex mutex_;
    std::vector<Item> items_;

private:
    static Log* newest_;
    Log* outer_ = nullptr;
};

// What keep_copy met, so a program can tell its user once what was damaged.
class KeptCopyLog : public Collector<KeptCopyLog, KeptCopy> {
public:
    // Marks what was met of the file as set aside whole.
    void set_aside(const std::string& file);
};

// One save that failed: the file it was to write, as the writer named it,
// and why.
struct FailedSave {
    std::string file;
    SaveError error;
};

// The saves that failed, whoever made them, so that a program can tell its
// user of every one, not only of those its callers report.
class SaveFailureLog : public Collector<SaveFailureLog, FailedSave> {
public:
    // The file (as resolved) was written: its failures not yet taken go.
    void saved(const std::string& file);
};

extern template class Collector<KeptCopyLog, KeptCopy>;
extern template class Collector<SaveFailureLog, FailedSave>;

}  // namespace orvek::io
