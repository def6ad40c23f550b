/*
 * Builds error messages and reports errors. An ErrorInfo chains to another by copying that
 * description's message, system code and failed path, either when it is constructed or in
 * set_nested. Each subclass writes its own text into a caller's fixed buffer, then write_base
 * appends the nested text and " ('context')". Exception keeps its text in its own 2048-byte array,
 * so copying it does not allocate; when that array is empty, what() fills it on demand with the
 * dynamic type name. The throw helpers log to the "exception" channel before throwing,
 * report_error passes the message and the log's tail to the installed sink under a mutex, and
 * Allocator keeps the current allocator in an atomic pointer, falling back to a function-local
 * default.
 */
#include "orvek/Exception.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <memory>
#include <mutex>
#include <new>
#include <ostream>
#include <vector>

#include "orvek/Cp1251.h"
#include "orvek/File.h"
#include "orvek/Log.h"

namespace orvek {

namespace {

// Copies text into buffer at offset `used`, keeping a NUL within size.
std::size_t append_text(char* buffer, std::size_t size, std::size_t used, std::string_view text) {
    // Returns 0 when no room is left beyond the NUL, so callers can add the results together.
    // Example: size 8, used 5 and text "abcdef" copy 2 characters and put the NUL at index 7.
    if (used + 1 >= size) return 0;
    std::size_t n = std::min(text.size(), size - 1 - used);
    std::memcpy(buffer + used, text.data(), n);
    buffer[used + n] = '\0';
    return n;
}

// Both strerror_r variants: the GNU one returns the text, the POSIX one
// fills the buffer.
[[maybe_unused]] const char* strerror_result(int rc, const char* buf) { return rc == 0 ? buf : nullptr; }
[[maybe_unused]] const char* strerror_result(const char* text, const char*) { return text; }

std::string system_error_text(int code) {
    char buf[512] = {};
    // Overload resolution picks the strerror_result that fits whichever strerror_r the C library
    // declares. An int result means the text is in buf, but only when it is 0; a pointer result is
    // the text itself and need not point into buf.
    const char* text = strerror_result(strerror_r(code, buf, sizeof buf), buf);
    // An unknown code, or a failing call, gives null or empty text, which becomes "error N".
    if (!text || !*text) {
        std::snprintf(buf, sizeof buf, "error %d", code);
        text = buf;
    }
    // The text is copied into the returned string before buf goes out of scope.
    return text;
}

}  // namespace

std::string type_name(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle allocates with malloc, so the holder frees with std::free. Any nonzero
    // status, such as a name that is not mangled or an allocation failure, falls back to the raw
    // implementation name.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    if (status == 0 && demangled) return demangled.get();
    return type.name();
}

// ---------------------------------------------------------------- ErrorInfo

ErrorInfo::ErrorInfo(std::string_view context, const ErrorInfo* nested) : context_(context) {
    // Both the constructor and later calls go through set_nested, so they copy the same fields.
    set_nested(nested);
}

ErrorInfo::~ErrorInfo() = default;

void ErrorInfo::set_nested(const ErrorInfo* nested) {
    has_nested_ = nested != nullptr;
    // The nested description is flattened to its text now. The pointer is not kept, so the nested
    // object may be destroyed right after, and later changes to it are not seen.
    nested_ = nested ? nested->message() : std::string();
    nested_code_ = nested ? nested->system_code() : 0;
    // An empty nested failed path does not overwrite one this description already holds.
    if (nested && !nested->failed_path().empty()) failed_path_ = nested->failed_path();
}

std::size_t ErrorInfo::write_base(char* buffer, std::size_t size) const {
    // A NUL is written first, so an empty result still leaves a terminated buffer.
    if (!buffer || size == 0) return 0;
    buffer[0] = '\0';
    std::size_t used = append_text(buffer, size, 0, nested_);
    // Example: nested "No such file" and context "a.cfg" give "No such file ('a.cfg')".
    if (!context_.empty()) {
        used += append_text(buffer, size, used, " ('");
        used += append_text(buffer, size, used, context_);
        used += append_text(buffer, size, used, "')");
    }
    // Every append_text call clips at size, so the total never exceeds size - 1.
    return used;
}

std::size_t ErrorInfo::write_message(char* buffer, std::size_t size) const {
    return write_base(buffer, size);
}

std::string ErrorInfo::message() const {
    // Longer messages are cut at 4095 characters.
    char buf[4096];
    std::size_t n = write_message(buf, sizeof buf);
    return std::string(buf, n);
}

std::ostream& operator<<(std::ostream& out, const ErrorInfo& info) {
    return out << info.message();
}

TextualErrorInfo::TextualErrorInfo(std::string_view text, std::string_view context,
                                   const ErrorInfo* nested)
    : ErrorInfo(context, nested), text_(text) {}

std::size_t TextualErrorInfo::write_message(char* buffer, std::size_t size) const {
    if (!buffer || size == 0) return 0;
    buffer[0] = '\0';
    // The text goes first; write_base then gets only the room that is left, starting at the NUL
    // just written. Example: text "bad header", no nested text and context "x" give "bad header
    // ('x')".
    std::size_t used = append_text(buffer, size, 0, text_);
    return used + write_base(buffer + used, size - used);
}

SystemErrorInfo::SystemErrorInfo(int code, std::string_view context, const ErrorInfo* nested)
    : ErrorInfo(context, nested), code_(code ? code : errno) {}

void SystemErrorInfo::set_code(int code) { code_ = code ? code : errno; }

std::size_t SystemErrorInfo::write_message(char* buffer, std::size_t size) const {
    if (!buffer || size == 0) return 0;
    buffer[0] = '\0';
    std::size_t used = append_text(buffer, size, 0, system_error_text(code_));
    while (used > 1 && (buffer[used - 1] == '\r' || buffer[used - 1] == '\n')) buffer[--used] = '\0';
    return used + write_base(buffer + used, size - used);
}

// ---------------------------------------------------------------- Exception

Exception::Exception() noexcept { message_[0] = '\0'; }

Exception::Exception(const char* message) noexcept {
    message_[0] = '\0';
    // A null message leaves the buffer empty, so what() later prints the type name; longer
    // messages are cut at 2047 characters.
    if (message) append_text(message_, message_size, 0, message);
}

Exception::Exception(const std::string& message) noexcept : Exception(message.c_str()) {}

Exception::Exception(const ErrorInfo& info) noexcept {
    message_[0] = '\0';
    try {
        // write_message is virtual and may allocate, since system_error_text builds a std::string.
        // Its exceptions are caught to keep the constructor noexcept, and any partial text is
        // discarded.
        info.write_message(message_, message_size);
    } catch (...) {
        message_[0] = '\0';
    }
}

Exception::Exception(const Exception& other) noexcept : std::exception(other) {
    // The whole fixed array is copied, including the bytes after the NUL, so copying an exception
    // in flight allocates nothing.
    std::memcpy(message_, other.message_, message_size);
}

Exception& Exception::operator=(const Exception& other) noexcept {
    std::exception::operator=(other);
    // memmove is used because self-assignment makes source and destination overlap.
    std::memmove(message_, other.message_, message_size);
    return *this;
}

Exception::~Exception() = default;

const char* Exception::what() const noexcept {
    // Formatting happens on demand inside a const method, hence the mutable array. A subclass's
    // format_message is reached through the virtual call here, after construction has finished.
    if (message_[0] == '\0') {
        try {
            format_message(message_, message_size);
        } catch (...) {
            message_[0] = '\0';
        }
    }
    return message_;
}

void Exception::format_message(char* buffer, std::size_t size) const {
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    // typeid of *this gives the dynamic type, so a subclass with an empty message prints its own
    // name.
    append_text(buffer, size, 0, type_name(typeid(*this)));
}

io::Failure::Failure(const char* message) noexcept
    : Exception(message && *message ? message : "i/o error") {}

namespace {

template <std::size_t N>
void copy_cut(const std::string& text, char (&out)[N]) noexcept {
    // Example: N of 512 and a 600-character context keep 511 characters and a NUL.
    const std::size_t n = std::min(text.size(), N - 1);
    text.copy(out, n);
    out[n] = '\0';
}

}  // namespace

// The text, code, context and failed path all go into fixed arrays, so the exception holds no
// pointer back to the description.
io::Failure::Failure(const ErrorInfo& info) noexcept : Exception(info), code_(info.system_code()) {
    copy_cut(info.context(), file_);
    copy_cut(info.failed_path(), failed_path_);
}

// ---------------------------------------------------------------- throw sites

std::string format_location(const ThrowLocation& location) {
    std::string text;
    if (location.file && *location.file) {
        text += location.file;
        text += "(";
        text += std::to_string(location.line);
        text += ") : ";
    }
    if (location.function && *location.function) {
        text += location.function;
        text += " : ";
    }
    return text;
}

namespace {
const LogChannel& exception_channel() {
    // The channel is built on first use, whichever caller reports first.
    static const LogChannel channel("exception", log_error_flag);
    return channel;
}
}  // namespace

void report_throw(const ThrowLocation& location, const std::exception& e) noexcept {
    // Logging failures are swallowed, because the report comes just before a throw and must not
    // replace the exception being thrown.
    try {
        exception_channel() << type_name(typeid(e)) << "\n    " << format_location(location) << "\n    "
                            << e.what() << std::endl;
    } catch (...) {
    }
}

// Unlike the helpers below, this one does not log.
void throw_exception(const char* message) { throw Exception(message); }

void throw_logic_error(const ThrowLocation& location, const std::string& message) {
    // report_and_throw throws a copy of the static type it is given, so handlers catch a
    // std::logic_error here.
    report_and_throw(location, std::logic_error(message));
}

void throw_domain_error(const ThrowLocation& location, const std::string& message) {
    report_and_throw(location, std::domain_error(message));
}

void throw_runtime_error(const ThrowLocation& location, const std::string& message) {
    report_and_throw(location, std::runtime_error(message));
}

// ---------------------------------------------------------------- error report

namespace {

void default_sink(const std::string& text, const std::string& caption) {
    std::fprintf(stderr, "*** %s\n%s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

// Guards current_sink. Both are function-local statics, so they are ready however early
// set_error_sink or report_error first run.
std::mutex& sink_mutex() {
    static std::mutex m;
    return m;
}

ErrorSink& current_sink() {
    static ErrorSink sink = default_sink;
    return sink;
}

}  // namespace

ErrorSink set_error_sink(ErrorSink sink) {
    std::lock_guard<std::mutex> lock(sink_mutex());
    // The old sink is moved out so it can be returned. An empty replacement restores default_sink,
    // so the stored sink is never empty.
    ErrorSink previous = std::move(current_sink());
    current_sink() = sink ? std::move(sink) : ErrorSink(default_sink);
    return previous;
}

std::string read_log_tail(const std::string& path, std::size_t count) {
    constexpr std::size_t max_line = 258;
    // Enough for the last lines unless they are very long; long lines are
    // cut anyway, so a window from the end is all that is needed.
    constexpr std::size_t window = 64 * 1024;
    if (count == 0) return {};
    File file;
    if (!file.open(path, open_mode::in | open_mode::binary)) return {};
    std::uint64_t size = file.size();
    // Only the last window bytes are read. Example: a 100000-byte file starts reading at offset
    // 34464.
    std::uint64_t start = size > window ? size - window : 0;
    // size - start is at most window, so the cast to size_t loses nothing.
    std::string data(static_cast<std::size_t>(size - start), '\0');
    std::size_t got = 0;
    // A failed seek leaves got at 0, and the result is empty.
    if (file.seek(static_cast<std::int64_t>(start), AbstractFile::seek_begin) >= 0) {
        while (got < data.size()) {
            std::size_t n = file.read(data.data() + got, data.size() - got);
            // A return of 0 means the end or a failure; either one ends the loop, and data is
            // shrunk to what arrived.
            if (n == 0) break;
            got += n;
        }
    }
    data.resize(got);
    file.close();

    // The views point into data, which outlives them within this function.
    std::vector<std::string_view> lines;
    std::string_view rest(data);
    // When reading began mid-file, the first piece is dropped, even if the window happens to start
    // exactly at the beginning of a line.
    bool partial_first = start > 0;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (partial_first) {  // began in the middle of a line
            partial_first = false;
            continue;
        }
        // CRLF lines lose their \r. Empty lines are skipped, so count counts non-empty lines only.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) lines.push_back(line);
    }
    // Example: with 20 lines and count 9, first is 11, and indices 11 to 19 are kept.
    std::size_t first = lines.size() > count ? lines.size() - count : 0;
    std::string text;
    for (std::size_t i = first; i < lines.size(); ++i) {
        // The log is UTF-8; the report, as all the game's text, Windows-1251.
        text.append(cp1251::from_utf8_lossy(lines[i]).substr(0, max_line));
        text += '\n';
    }
    return text;
}

void report_error(const char* message, const char* caption) noexcept {
    try {
        std::string text;
        if (message) {
            text = message;
            text += "\n\n";
        }
        if (LogStream* stream = default_info_channel().known_stream()) {
            stream->flush();  // so the tail holds the latest lines
            std::string name = stream->buffer()->file_name();
            if (!name.empty()) {
                text += "Recent log entries (\"" + name + "\"):\n";
                // Reading the log must not add its own open line to it;
                // only this thread's lines pause, the others' are kept.
                ThreadLogSuspend quiet;
                // Uses read_log_tail's default of 9 lines.
                text += read_log_tail(name);
            }
        }
        // The sink is copied under the lock and called outside it. A sink that itself calls
        // set_error_sink therefore does not deadlock, and a replacement made meanwhile cannot
        // destroy the function while it runs.
        ErrorSink sink;
        {
            std::lock_guard<std::mutex> lock(sink_mutex());
            sink = current_sink();
        }
        // A null caption becomes an empty string, since a std::string cannot be built from null.
        sink(text, caption ? caption : "");
    } catch (const std::exception& e) {
        try {
            default_error_channel() << "o::report_error() failed with std::exception: " << e.what()
                                    << std::endl;
        } catch (...) {
        }
    } catch (...) {
        try {
            default_error_channel() << "o::report_error() failed" << std::endl;
        } catch (...) {
        }
    }
}

void report_exception(const std::exception& e) noexcept {
    std::string caption;
    try {
        // If getting the type name throws, the caption stays empty and the report still goes out.
        caption = type_name(typeid(e));
    } catch (...) {
    }
    report_error(e.what(), caption.c_str());
}

// ---------------------------------------------------------------- Allocator

namespace {

// Null until instance installs an allocator; atomic so installing and reading on different threads
// do not race.
std::atomic<Allocator*> g_allocator{nullptr};

class DefaultAllocator : public Allocator {
public:
    // Remembers whichever allocator was current when the default was built.
    DefaultAllocator() : previous_(g_allocator.load()) {}
    ~DefaultAllocator() override {
        Allocator* self = this;
        // On destruction, the global goes back to previous_ only while it still points at this
        // object, so an allocator installed later is left in place.
        g_allocator.compare_exchange_strong(self, previous_);
    }

protected:
    // The nothrow form returns null instead of throwing, so allocate can report the failure
    // itself.
    void* do_allocate(std::size_t size) override { return ::operator new(size, std::nothrow); }
    void do_deallocate(void* p) override { ::operator delete(p); }

private:
    Allocator* previous_;
};

}  // namespace

Allocator::~Allocator() = default;

Allocator* Allocator::instance(Allocator* allocator) {
    if (allocator) {
        // Installing replaces the current allocator without deleting it; the caller keeps
        // ownership.
        g_allocator.store(allocator);
        return allocator;
    }
    Allocator* current = g_allocator.load();
    if (!current) {
        // Built by the first query that finds no allocator installed.
        static DefaultAllocator default_allocator;
        Allocator* expected = nullptr;
        // If another thread installed an allocator meanwhile, the exchange fails and that one is
        // kept; the reload returns whichever won.
        g_allocator.compare_exchange_strong(expected, &default_allocator);
        current = g_allocator.load();
    }
    return current;
}

void* Allocator::allocate(std::size_t size) {
    void* p = instance()->do_allocate(size);
    if (!p) {
        // report_and_throw logs first, then throws the Exception by value.
        report_and_throw(ThrowLocation{"orvek/Allocator", 25, "orvek::Allocator::allocate"},
                         Exception("Allocator: Memory allocation failed."));
    }
    return p;
}

void Allocator::deallocate(void* p) {
    // Null is ignored; any other pointer goes to whichever allocator is current at this call.
    if (p) instance()->do_deallocate(p);
}

}  // namespace orvek
