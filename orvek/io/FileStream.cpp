/*
 * Implements the file object streams and the safe-save helpers. IFStream and OFStream open through
 * open_fresh, which resets keys, clears the state and installs the exception mask before opening,
 * then read or write the header unless no_header is set. SafeOFStream writes into a temporary file
 * that its SafeWriter opens, and only commit renames that file over the target; failures after the
 * first check in commit go through give_up, which removes the temporary. ChangedFileOStream
 * collects its bytes in memory and hands them to a SafeWriter only when file_holds finds that the
 * target differs.
 */
#include "orvek/io/FileStream.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "orvek/Path.h"

namespace orvek::io {

namespace {

// Starts a fresh opening (keys and names afresh, state good, the given mask)
// and opens the file; when it cannot be opened the stream gets fail with the
// system's reason and the path.
template <class S>
bool open_fresh(S& stream, FileBuf& buf, const std::string& path, OpenMode mode, std::uint32_t exception_mask) {
    // The state is cleared before the new mask is installed, so a fail left by an earlier file is
    // gone before the mask can act on it.
    stream.reset();
    stream.clear();
    stream.exceptions(exception_mask);
    // Binary is always added, whatever mode the caller passes.
    if (buf.open(path.c_str(), mode | open_mode::binary)) return true;
    // The message joins the path with the buffer's system reason; setstate may raise under the
    // mask.
    ErrorInfo info(path, buf.error_info());
    stream.setstate(Stream::failbit, &info);
    return false;
}

}  // namespace

// ---------------------------------------------------------------- FileBuf

FileBuf::FileBuf() { attach(&file_, ""); }

FileBuf::FileBuf(const char* path, OpenMode mode) {
    attach(&file_, "");
    open(path, mode);
}

FileBuf::~FileBuf() {
    if (is_open()) close();
}

FileBuf* FileBuf::open(const char* path, OpenMode mode) {
    // The buffer is named before the open is tried, so a failure still names the path; a null path
    // leaves the name empty and answers null.
    attach(&file_, path ? path : "");
    if (!path || !file_.open(path, mode)) return nullptr;
    return this;
}

// ---------------------------------------------------------------- IFStream

IFStream::IFStream() { attach(&buf_, nullptr); }

IFStream::IFStream(const std::string& path, OpenMode mode, std::uint32_t exception_mask) {
    attach(&buf_, nullptr);
    open(path, mode, exception_mask);
}

IFStream::~IFStream() = default;

void IFStream::open(const std::string& path, OpenMode mode, std::uint32_t exception_mask) {
    // A file open before is closed first, and a failed close is not reported on input.
    if (buf_.is_open()) buf_.close();
    if (!open_fresh(*this, buf_, path, mode | open_mode::in, exception_mask)) return;
    if (!(flags() & no_header)) read_header();
}

void IFStream::close() {
    if (buf_.is_open()) buf_.close();
    reset();
}

// ---------------------------------------------------------------- OFStream

OFStream::OFStream() { attach(&buf_, nullptr); }

OFStream::OFStream(const std::string& path, OpenMode mode, std::uint32_t exception_mask) {
    attach(&buf_, nullptr);
    open(path, mode, exception_mask);
}

OFStream::~OFStream() = default;

void OFStream::open(const std::string& path, OpenMode mode, std::uint32_t exception_mask) {
    if (buf_.is_open() && !buf_.close()) {
        // The previous file did not reach the disk whole: say so.
        ErrorInfo info(buf_.file_name(), buf_.error_info());
        setstate(failbit, &info);
    }
    if (!open_fresh(*this, buf_, path, mode | open_mode::out, exception_mask)) return;
    if (!(flags() & no_header)) write_header();
}

bool OFStream::close() {
    // With nothing open, the answer is the current state and no error is added.
    if (!buf_.is_open()) return good();
    const std::string name = buf_.file_name();
    if (!buf_.close()) {
        ErrorInfo info(name, buf_.error_info());
        setstate(failbit, &info);
        return false;
    }
    return good();
}

// ---------------------------------------------------------------- SafeOFStream

SafeOFStream::SafeOFStream() = default;

SafeOFStream::SafeOFStream(const std::string& target, std::uint32_t exception_mask) { open(target, exception_mask); }

SafeOFStream::~SafeOFStream() { discard(); }

void SafeOFStream::open(const std::string& target, std::uint32_t exception_mask) {
    // A temporary that was never committed is removed before a new one is begun.
    discard();
    if (filebuf().is_open() && !filebuf().close()) {
        ErrorInfo info(filebuf().file_name(), filebuf().error_info());
        setstate(failbit, &info);
    }
    reset();
    clear();
    exceptions(exception_mask);
    // The writer opens the temporary into the buffer's own File; its message names the target.
    if (!writer_.begin(filebuf().file(), target)) {
        TextualErrorInfo info = writer_.error_info();
        setstate(failbit, &info);
        return;
    }
    // Messages name the file being saved; its temporary means nothing to a user.
    filebuf().attach(&filebuf().file(), writer_.target().c_str());
    if (!(flags() & no_header)) write_header();
}

void SafeOFStream::discard() {
    // Without an active writer there is no temporary file to remove.
    if (!writer_.active()) return;
    filebuf().close();
    writer_.discard();
}

bool SafeOFStream::give_up(const ErrorInfo& info) {
    discard();
    filebuf().close();  // the buffer lets go of the file the writer closed
    setstate(failbit, &info);
    return false;
}

bool SafeOFStream::commit() {
    // Here nothing is removed, since no temporary is active (never opened, or already committed or
    // discarded).
    if (!writer_.active() || !is_open()) {
        Error info("Nothing to save", 0, writer_.target());
        setstate(failbit, &info);
        return false;
    }
    // Any bit, eof included, gives up the save, because the state is compared with goodbit itself.
    if (rdstate() != goodbit) return give_up(Error("Save not completed", 0, writer_.target()));
    if (!writer_.check_fault(SafeWriteStep::write)) return give_up(writer_.error_info());
    // A failed flush is recorded in the writer, so the check below reports it with the writer's
    // message and removes the temporary.
    if (filebuf().pubsync() != 0) writer_.fail_write();
    if (!writer_.active() || !writer_.commit()) return give_up(writer_.error_info());
    // The buffer lets go of the file only after the rename has succeeded.
    filebuf().close();
    return true;
}

// ---------------------------------------------------------------- ChangedFileOStream

ChangedFileOStream::ChangedFileOStream(const std::string& target, std::uint32_t exception_mask) : target_(target) {
    attach(&buffer_, nullptr);
    set_name(target);
    exceptions(exception_mask);
    if (!(flags() & no_header)) write_header();
}

ChangedFileOStream::~ChangedFileOStream() = default;

bool ChangedFileOStream::commit() {
    // Reset first, so a failed commit, or one that changes nothing, answers false from written.
    written_ = false;
    if (rdstate() != goodbit) {
        Error info("Save not completed", 0, target_);
        setstate(failbit, &info);
        return false;
    }
    const std::string text = buffer_.str();
    // Equal bytes write nothing: a leftover temporary is cleared, and the current failure log, if
    // any, hears that the file is saved.
    if (file_holds(target_, text)) {
        remove_leftover(target_);
        if (SaveFailureLog* log = SaveFailureLog::current()) log->saved(resolve_path(target_));
        return true;
    }
    SafeWriter writer;
    File file;
    // The steps run in order and stop at the first failure; the target is replaced only by commit.
    if (!(writer.begin(file, target_) && writer.write(text) && writer.commit())) {
        TextualErrorInfo info = writer.error_info();
        setstate(failbit, &info);
        return false;
    }
    written_ = true;
    return true;
}

bool write_file_safely(const std::string& target, std::string_view bytes, SaveError& error, bool log_open) {
    SafeWriter writer;
    File file;
    // log_open goes to begin, which leaves out the "opened" line when it is false.
    if (writer.begin(file, target, log_open) && writer.write(bytes) && writer.commit()) return true;
    error = writer.error();
    return false;
}

bool write_file_safely(const std::string& target, std::string_view bytes, std::string* error, bool log_open) {
    SaveError failure;
    if (write_file_safely(target, bytes, failure, log_open)) return true;
    // Only the message is passed on; the error code is dropped.
    if (error) *error = failure.message;
    return false;
}

bool file_holds(const std::string& path, std::string_view bytes) {
    const std::string resolved = resolve_path(path);
    if (!file_exists(resolved)) return false;
    File file;
    file.set_open_logged(false);
    // A size that differs answers false before any byte is read, and the open is not logged.
    if (!file.open(resolved, open_mode::in | open_mode::binary) || file.size() != bytes.size()) return false;
    char chunk[65536];
    std::size_t at = 0;
    for (;;) {
        const std::size_t n = file.read(chunk, sizeof chunk);
        if (n == 0) break;
        // Bytes past the expected size, or a chunk that differs, answer false; the final check
        // catches a file that came up short.
        if (at + n > bytes.size() || bytes.compare(at, n, std::string_view(chunk, n)) != 0) return false;
        at += n;
    }
    return at == bytes.size();
}

}  // namespace orvek::io

namespace orvek {

bool create_directories(io::OFStream& stream, const std::string& path) {
    if (create_directories(path)) {
        // Once the directories exist, the stream is opened with mask 13, and is_open gives the
        // answer.
        stream.open(path, open_mode::out | open_mode::trunc, io::Stream::default_exceptions);
        return stream.is_open();
    }
    if (stream.is_open()) stream.close();
    // The mask is lifted while the state is cleared and put back before fail is set, so only the
    // fail set below can raise.
    stream.exceptions(0);
    stream.clear();
    stream.exceptions(io::Stream::default_exceptions);
    io::Stream::Error info("Failed to create directories", 0, path);
    stream.setstate(io::Stream::failbit, &info);
    return false;
}

}  // namespace orvek
