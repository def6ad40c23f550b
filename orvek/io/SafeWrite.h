#pragma once
// The one way a whole file is saved: a temporary file "<target>.tmp" beside
// the target is written, flushed to the disk, closed and renamed over the
// target, then the folder is flushed so that the rename survives a crash.
// Any failure leaves the target as it was and removes the temporary file;
// the failure names its step, the system's reason and the file being saved,
// and also what stood in its way when that was another path: the
// temporary's place taken (by a directory, say), or a folder on the way
// that is missing or no folder.
//
// Also here: keeping a damaged file aside before anything is saved over it.
#include <cstdint>
#include <functional>
#include <limits>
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

class SafeWriter {
public:
    SafeWriter() = default;
    // Removes the temporary file unless committed.
    ~SafeWriter();
    SafeWriter(const SafeWriter&) = delete;
    SafeWriter& operator=(const SafeWriter&) = delete;

    // Creates the target's missing folders and opens its temporary file on
    // file (out|trunc|binary). Without log_open the file layer's "opened"
    // line is left out. In a folder withheld this run (orvek/Withheld.h) it
    // fails at once, its failed path naming that folder.
    bool begin(File& file, const std::string& target, bool log_open = true);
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
    // The resolved target and its temporary; empty before begin.
    const std::string& target() const { return target_; }
    const std::string& temp() const { return temp_; }
    SafeWriteStep failed_step() const { return step_; }
    int error_code() const { return code_; }
    // The path whose operation failed where that is not the target: the
    // temporary's place, taken; the first folder on the way that is
    // missing or no folder. Empty when the failure was the target's own,
    // or the disk's (full, read-only).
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
    bool fail(SafeWriteStep step, int code);
    int file_code() const;

    File* file_ = nullptr;
    std::string target_;
    std::string temp_;
    bool pending_ = false;  // a temporary file exists that commit has not renamed
    SafeWriteStep step_ = SafeWriteStep::none;
    int code_ = 0;
    std::string failed_path_;
};

// Removes what a save of target killed before its rename left beside it:
// the temporary file "<target>.tmp", when it is a plain file. The target
// holds the last complete save; nothing reads the temporary file, so the
// readers and writers of saved files clear it away.
void remove_leftover(const std::string& target);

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
    // FIFO, a device, a socket, or a link to one), or a file the program
    // may not read: set aside whole, never read. A file otherwise.
    FileKind kind = FileKind::file;
    bool no_permission = false;
    // Neither damage nor a copy: what stood there is no file, or no file
    // of the program's to read.
    bool unread() const { return kind != FileKind::file || no_permission; }
};

// Copies the file at path to next_kept_copy_path through the safe writer.
// A file larger than copy_at_most bytes is moved there instead, by a rename,
// so that it is never read whole; nothing is left at path then. So is what
// is no file (a folder, a FIFO, a device, a socket) or a file the program
// may not read: it is never read, and the next start does not meet it
// again. A link counts as what it leads to, and is what moves.
// True when there is no file at path (nothing to keep) or the copy is
// complete; kept_as then names the copy (empty when nothing was kept).
// False with the reason in why when the copy could not be made, or when
// path lies in a folder withheld this run, which is left as it is. With
// met, what was met is told there as well.
bool keep_copy(const std::string& path, std::string& kept_as, std::string& why,
               std::uint64_t copy_at_most = std::numeric_limits<std::uint64_t>::max(), KeptCopy* met = nullptr);

// Collects what keep_copy meets while it lives, so a program can tell its
// user once what was damaged; the newest collector of the process takes it
// (one per program; tests may nest them). Without one, nothing is kept.
class KeptCopyLog {
public:
    KeptCopyLog();
    ~KeptCopyLog();
    KeptCopyLog(const KeptCopyLog&) = delete;
    KeptCopyLog& operator=(const KeptCopyLog&) = delete;

    // The collector keep_copy adds to; null when there is none.
    static KeptCopyLog* current();
    void add(KeptCopy copy);
    // Marks what was met of the file as set aside whole.
    void set_aside(const std::string& file);
    // What was met since the last take, oldest first; the log is empty after.
    std::vector<KeptCopy> take();
    bool empty() const;

private:
    KeptCopyLog* outer_;
    std::vector<KeptCopy> copies_;
};

}  // namespace orvek::io
