/*
 * Keeps the program's log. Thresholds are read once from a settings file named after the program,
 * and stored per section in a process-wide LogSettingsTable. A LogChannel checks its severity and
 * level against the global "!" record and then against its own record or the "*" one, and returns
 * a LogLine whose shared Sentry gathers that line's text. On commit the text goes into a LogStream
 * whose LogFileBuf does several things: it prefixes each message with "[name] " and a severity
 * word, indents continuation lines, escapes non-text bytes and turns Windows-1251 into UTF-8. The
 * result goes to a lazily opened file, to standard error, or into held text. The log lock, the
 * table and a thread-local suspend count are shared across all of this.
 */
#include "orvek/Log.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "orvek/Cp1251.h"
#include "orvek/Path.h"
#include "orvek/io/BasicFileBuf.h"

namespace orvek {

namespace {

// Lines opened by this thread while the log itself is opening or writing
// its file are dropped, so the file layer's own lines cannot recurse.
thread_local int t_suppress = 0;

using Suppress = ThreadLogSuspend;

// The process-wide log lock: taken while the settings are read and while a
// channel first looks up its stream; never taken under a buffer's lock.
std::recursive_mutex& log_lock() {
    // Allocated and never freed, so the lock stays usable while other static objects are being
    // destroyed.
    static auto* m = new std::recursive_mutex;
    return *m;
}

// Set by log_stream() when the stream is first built, and read only by ExitFlush.
LogStream* g_log_stream = nullptr;

// The global stream lives until the process ends (channels in other static
// objects may log late); its pending text is written out at exit.
struct ExitFlush {
    // Nothing to do if no channel ever asked for the global stream.
    ~ExitFlush() {
        if (!g_log_stream) return;
        g_log_stream->flush();
        // Writes out text that hold() kept back, if any.
        g_log_stream->buffer()->release();
    }
} g_exit_flush;

// The log is read with grep and less in a UTF-8 terminal and read back into
// error reports: the game's Windows-1251 letters and signs (0x80..0xFF but
// for the unassigned 0x98) go out in UTF-8. Control bytes other than tab
// and line feed, DEL and 0x98 are no text, and with a NUL grep takes the
// whole file for binary: they go out as "\x01", whoever wrote them (a name
// read from a damaged file, say).
bool is_log_text(unsigned char c) {
    // Example: tab (0x09) passes, while NUL (0x00) and ESC (0x1B) do not.
    if (c < 0x20) return c == '\t' || c == '\n';
    return c != 0x7F && c != 0x98;
}

// Example: 0x1B becomes the four characters "\x1B".
void append_log_escape(std::string& out, unsigned char c) {
    static const char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 15];
}

// Each byte is handled alone: ASCII text is copied as is, and other text bytes are converted one
// at a time to UTF-8.
void append_log_text(std::string& out, char text) {
    const auto c = static_cast<unsigned char>(text);
    if (c < 0x80 && is_log_text(c)) out += text;
    else if (is_log_text(c)) out += cp1251::to_utf8(std::string_view(&text, 1));
    else append_log_escape(out, c);
}

}  // namespace

// A counter rather than a flag, so nested suspends on one thread stay in force until the outermost
// ends.
ThreadLogSuspend::ThreadLogSuspend() { ++t_suppress; }
ThreadLogSuspend::~ThreadLogSuspend() { --t_suppress; }

// ---------------------------------------------------------------- settings

LogSettings& LogSettings::operator=(const LogSettings& other) {
    // The atomic count is loaded and stored by hand, because atomics have no copy assignment.
    suspend.store(other.suspend.load());
    std::copy(std::begin(other.thresholds), std::end(other.thresholds), thresholds);
    return *this;
}

// Severity must be 0..2 because it indexes thresholds, and any positive suspend count blocks
// everything. Example: thresholds[severity] = 2 lets levels up to 2 through and drops level 3.
bool LogSettings::passes(int severity, int level) const {
    return suspend.load(std::memory_order_relaxed) <= 0 && severity >= 0 && severity < 3 &&
           level <= thresholds[severity];
}

// A name seen for the first time starts as a copy of the "*" record.
LogSettings& LogSettingsTable::record(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = named_.find(name);
    if (it == named_.end()) it = named_.emplace(name, all_).first;
    return it->second;
}

// "!" is the global record that every channel must also pass; "*" holds the defaults.
LogSettings& LogSettingsTable::section(const std::string& name) {
    if (name == "!") return global_;
    if (name == "*") return all_;
    return record(name);
}

// Whole records are replaced, so settings made earlier in a named section are lost.
void LogSettingsTable::copy_all_over_named() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto& [name, settings] : named_) settings = all_;
}

LogSettingsTable& LogSettingsTable::instance() {
    static auto* table = new LogSettingsTable;
    return *table;
}

namespace {

// Makes one pass over the text. The state is the current section, plus a pending severity set by a
// word starting with e, w or i; -1 means the value applies to all three severities.
class SettingsParser {
public:
    SettingsParser(std::string text, LogSettingsTable& table) : s_(std::move(text)), table_(table) {}

    std::vector<std::string> run() {
        while (i_ < s_.size()) token();
        return std::move(warnings_);
    }

private:
    bool at_end() const { return i_ >= s_.size(); }
    char peek() const { return at_end() ? '\0' : s_[i_]; }
    static bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    void skip_space() {
        while (!at_end() && space(s_[i_])) ++i_;
    }
    void skip_line() {
        while (!at_end() && s_[i_] != '\n') ++i_;
    }

    // Every branch advances i_ by at least one character, so run() always ends.
    void token() {
        char c = s_[i_];
        if (space(c)) {
            ++i_;
            return;
        }
        if (c == ';') {
            skip_line();
            return;
        }
        if (c == '/') {
            if (i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
                skip_line();
                return;
            }
            // This may step past the end, which at_end() tolerates because it compares with >=.
            i_ += 2;  // "/" and the character after it are ignored
            keyword_ = -1;
            return;
        }
        if (c == '[') {
            ++i_;
            section();
            keyword_ = -1;
            return;
        }
        // Only the first letter counts: the whole run of letters is skipped, so "err" and "errors"
        // both select errors.
        if (c == 'e' || c == 'w' || c == 'i') {
            while (!at_end() && std::isalpha(static_cast<unsigned char>(s_[i_]))) ++i_;
            keyword_ = c == 'e' ? log_error : c == 'w' ? log_warning : log_info;
            return;
        }
        if (c == '#') {
            skip_line();
            keyword_ = -1;
            return;
        }
        // "=5" works like "+5" and "=-2" like "-2". A bare "=" applies 0, "=+" applies all_on and
        // "=-" applies all_off.
        if (c == '=') {
            ++i_;
            skip_space();
            char sign = 0;
            if (peek() == '+' || peek() == '-') {
                sign = peek();
                ++i_;
                skip_space();
            }
            std::int32_t v;
            if (!value_after_sign(sign, v)) v = sign ? (sign == '-' ? LogSettings::all_off : LogSettings::all_on) : 0;
            apply(v);
            return;
        }
        // A bare "+" means all_on and a bare "-" means all_off.
        if (c == '+' || c == '-') {
            ++i_;
            skip_space();
            if (peek() == '=') {
                ++i_;
                warnings_.push_back(std::string("log settings: \"") + c +
                                    "=\" is not supported and was ignored");
                keyword_ = -1;
                return;
            }
            std::int32_t v;
            if (!value_after_sign(c, v)) v = c == '-' ? LogSettings::all_off : LogSettings::all_on;
            apply(v);
            return;
        }
        if (c == '*') {
            ++i_;
            apply(LogSettings::all_on);
            return;
        }
        // Also clears a pending severity, so it does not reach a later value.
        ++i_;  // anything else, bare digits included, is ignored
        keyword_ = -1;
    }

    // "*" or digits after an optional sign.
    bool value_after_sign(char sign, std::int32_t& v) {
        if (peek() == '*') {
            ++i_;
            v = sign == '-' ? LogSettings::all_off : LogSettings::all_on;
            return true;
        }
        if (!digit(peek())) return false;
        std::int64_t n = 0;
        while (digit(peek())) {
            // Clamped at all_on at every digit, so a long run of digits cannot overflow.
            n = std::min<std::int64_t>(n * 10 + (s_[i_] - '0'), LogSettings::all_on);
            ++i_;
        }
        v = static_cast<std::int32_t>(sign == '-' ? -n : n);
        return true;
    }

    // Unknown escapes stand for the character itself, so "\]" puts "]" into a name.
    char escaped() {
        char c = s_[i_++];
        switch (c) {
        case 'a': return 7;
        case 'b': return 8;
        case 'f': return 12;
        case 'n': return 10;
        case 'r': return 13;
        case 't': return 9;
        case 'v': return 11;
        default: return c;
        }
    }

    // A quoted name ends at its quote or at "]". An unquoted name runs to "]" and keeps its
    // spaces. The section's record is created even if no value follows.
    void section() {
        skip_space();
        std::string name;
        char quote = peek();
        if (quote == '"' || quote == '\'') {
            ++i_;
            while (!at_end() && s_[i_] != quote && s_[i_] != ']') {
                if (s_[i_] == '\\' && i_ + 1 < s_.size()) {
                    ++i_;
                    name += escaped();
                } else {
                    name += s_[i_++];
                }
            }
            if (!at_end() && s_[i_] == quote) ++i_;
            skip_space();
            // Exactly one character is consumed here, whatever it is.
            if (!at_end()) ++i_;  // the closing "]"
        } else {
            while (!at_end() && s_[i_] != ']') {
                if (s_[i_] == '\\' && i_ + 1 < s_.size()) {
                    ++i_;
                    name += escaped();
                } else {
                    name += s_[i_++];
                }
            }
            if (!at_end()) ++i_;
        }
        section_ = name;
        table_.section(section_);
    }

    // Positive values raise the threshold, all_off lowers it to at most -1, and other values cap
    // it at -v-1. Example: threshold 3 becomes 1 after "-2" and 5 after "+5". Zero pins it at
    // exactly 0.
    void apply(std::int32_t v) {
        LogSettings& r = table_.section(section_);
        int first = keyword_ >= 0 ? keyword_ : 0;
        int last = keyword_ >= 0 ? keyword_ : 2;
        for (int s = first; s <= last; ++s) {
            std::int32_t& t = r.thresholds[s];
            if (v >= 1) {
                t = std::max(t, v);
            } else if (v == LogSettings::all_off) {
                t = std::min(t, -1);
            } else {
                t = std::min(t, -v - 1);
                if (v == 0) t = std::max(t, 0);
            }
        }
        // Changes to "*" are pushed to every named record at once.
        if (section_ == "*") table_.copy_all_over_named();
        keyword_ = -1;
    }

    std::string s_;
    std::size_t i_ = 0;
    LogSettingsTable& table_;
    std::string section_;
    int keyword_ = -1;
    std::vector<std::string> warnings_;
};

}  // namespace

// Reads the whole stream before parsing.
std::vector<std::string> read_log_settings(std::istream& in, LogSettingsTable& table) {
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return SettingsParser(std::move(text), table).run();
}

// Runs once per process and is checked twice: once without the lock and once under it. The reading
// flag stops a re-entry by the same thread, since the mutex is recursive. While reading, the
// global suspend count silences every channel. A failed read is not retried, because done is set
// regardless.
void load_log_settings() {
    static std::atomic<bool> done{false};
    static bool reading = false;
    if (done.load(std::memory_order_acquire)) return;
    std::vector<std::string> warnings;
    {
        std::lock_guard<std::recursive_mutex> lock(log_lock());
        // Another thread may have finished loading while this one waited for the lock.
        if (done.load() || reading) return;
        reading = true;
        LogSettingsTable& table = LogSettingsTable::instance();
        struct Suspend {
            LogSettings& g;
            explicit Suspend(LogSettings& s) : g(s) { ++g.suspend; }
            ~Suspend() { --g.suspend; }
        } suspend(table.global());
        try {
            File file;
            const std::string& name = log_settings_file_name();
            if (file.open(name, open_mode::in)) {
                io::BasicFileBuf buf;
                buf.attach(&file, name.c_str());
                std::istream in(&buf);
                warnings = read_log_settings(in, table);
                buf.close();
            }
        } catch (...) {
        }
        done.store(true, std::memory_order_release);
    }
    // Printed after the lock is dropped; the channel's own call to load_log_settings returns at
    // once because done is set.
    for (const std::string& w : warnings) default_warning_channel() << w << std::endl;
}

// ---------------------------------------------------------------- names

namespace {
// Falls back to "_orvek" when the module name cannot be read or has no base name.
std::string program_base_name() {
    PathString exe;
    if (get_module_file_name(exe)) {
        std::string base(split_path(exe.str()).name);
        if (!base.empty()) return base;
    }
    return "_orvek";
}
}  // namespace

const std::string& log_file_name() {
    static const std::string name = program_base_name() + ".log";
    return name;
}

const std::string& log_settings_file_name() {
    static const std::string name = program_base_name() + ".log.ini";
    return name;
}

// Reads the Linux process status. A missing file or a TracerPid of 0 both give false; the 10
// skipped characters are the length of "TracerPid:".
bool debugger_attached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0) return std::atoi(line.c_str() + 10) != 0;
    }
    return false;
}

// ---------------------------------------------------------------- LogFileBuf

LogFileBuf::LogFileBuf() : debugger_(debugger_attached()), fallback_(false) {
    // No put area yet, so the first character goes through overflow(), which allocates one.
    setp(nullptr, nullptr);
}

LogFileBuf::LogFileBuf(std::string file_name, OpenMode mode, bool fallback)
    : debugger_(debugger_attached()), mode_(mode), fallback_(fallback), file_name_(std::move(file_name)) {
    setp(nullptr, nullptr);
    // Anyone who may write the log's folder could have put something at its name first.
    file_.set_own_only(true);
}

// Exceptions are swallowed because a destructor must not throw.
LogFileBuf::~LogFileBuf() {
    try {
        sync();
        release();
    } catch (...) {
    }
}

// Empty while text is held or diverted. After opening, this is the absolute path that was actually
// opened.
std::string LogFileBuf::file_name() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return held_ || diverted_ ? std::string() : file_name_;
}

// Takes effect only before the file opens, and never once the log is diverted.
void LogFileBuf::hold() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!diverted_ && !file_.is_open()) held_ = true;
}

// If opening fails without a fallback, the held text is dropped.
void LogFileBuf::release() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!held_) return;
    held_ = false;
    if (held_text_.empty()) return;
    Suppress quiet;
    open_file();
    if (file_.is_open()) {
        file_.write(held_text_.data(), held_text_.size());
    } else if (diverted_) {
        std::fwrite(held_text_.data(), 1, held_text_.size(), stderr);
        std::fflush(stderr);
    }
    held_text_.clear();
}

// This change is permanent: held text and all later text go to standard error.
void LogFileBuf::divert_to_stderr() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    held_ = false;
    diverted_ = true;
    std::fwrite(held_text_.data(), 1, held_text_.size(), stderr);
    std::fflush(stderr);
    held_text_.clear();
}

bool LogFileBuf::is_open() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return file_.is_open();
}

// Pending text is flushed first only when the name or severity changes. The returned counter lets
// a Sentry tell whether another message started in between.
std::uint64_t LogFileBuf::begin_message(const std::string& name, int severity, int level) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (pptr() != pbase() && (severity != severity_ || name != name_)) sync();
    name_ = name;
    severity_ = severity;
    level_ = level;
    prefix_ = "[" + name + "] ";
    if (severity == log_error) prefix_ += "error: ";
    else if (severity == log_warning) prefix_ += "warning: ";
    prefix_pending_ = true;
    indent_pending_ = false;
    return ++message_;
}

LogFileBuf::int_type LogFileBuf::overflow(int_type c) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // With no name and no mode there is nowhere to write, so every character is refused.
    if (file_name_.empty() && mode_ == 0) return traits_type::eof();
    if (!area_) {
        area_.reset(new char[put_area_size]);
        setp(area_.get(), area_.get() + put_area_size - 2);
    } else if (pptr() == epptr()) {
        char extra = traits_type::to_char_type(c);
        bool has_extra = !traits_type::eq_int_type(c, traits_type::eof());
        // When the area is full, its text and c are formatted and written together.
        return flush_text(&extra, has_extra ? 1 : 0) ? traits_type::not_eof(c) : traits_type::eof();
    }
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

int LogFileBuf::sync() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return flush_text(nullptr, 0) ? 0 : -1;
}

// Example: with prefix "[net] warning: " (15 characters), "a\nb\n" becomes "[net] warning: a\n",
// then 15 spaces and "b\n". The trailing newline makes the next flush start with 15 spaces.
bool LogFileBuf::flush_text(const char* extra, std::size_t extra_count) {
    std::size_t n = pbase() ? static_cast<std::size_t>(pptr() - pbase()) : 0;
    // A non-empty text is guaranteed from here on, which the back() call below relies on.
    if (n == 0 && extra_count == 0) return true;
    std::string text(pbase() ? pbase() : "", n);
    text.append(extra ? extra : "", extra_count);
    setp(area_.get(), area_.get() + put_area_size - 2);

    Suppress quiet;  // the file layer's own lines must not come back here
    // The file opens lazily at the first flush, unless text is held or diverted.
    if (!held_ && !diverted_) open_file();

    std::string out;
    out.reserve(text.size() + prefix_.size() + 16);
    if (prefix_pending_) {
        out = prefix_;
        prefix_pending_ = false;
    } else if (indent_pending_) {
        out.append(prefix_.size(), ' ');
        indent_pending_ = false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        append_log_text(out, text[i]);
        if (text[i] == '\n' && i + 1 < text.size()) out.append(prefix_.size(), ' ');
    }
    if (text.back() == '\n') indent_pending_ = true;

    if (diverted_) {
        std::fwrite(out.data(), 1, out.size(), stderr);
        std::fflush(stderr);
        return true;
    }
    bool ok = false;
    // With a debugger attached, errors and warnings are echoed to standard error, and the flush
    // counts as written even if the file write fails.
    if (debugger_) {
        if (severity_ != log_info) {
            std::fwrite(out.data(), 1, out.size(), stderr);
            std::fflush(stderr);
        }
        ok = true;
    }
    // The held text is kept already formatted, so release() writes it unchanged.
    if (held_) {
        held_text_ += out;
        return true;
    }
    if (file_.is_open() && file_.write(out.data(), out.size()) == out.size()) ok = true;
    return ok;
}

void LogFileBuf::open_file() {
    if (file_.is_open() || file_name_.empty()) return;
    std::string name = file_name_;
    // A bare name is opened relative to the current directory.
    if (split_path(name).directory.empty() && name[0] != '/') name = "./" + name;  // the current directory first
    std::string opened = name;
    std::string note;
    bool ok = fallback_ ? open_with_fallback(file_, name, mode_, &opened, &note) : file_.open(name, mode_);
    // Why the log is not at its own name goes first, in it or where its lines go now.
    std::string told;
    // Splits the note into lines. Example: the note "a\nb" becomes two "[orvek.io] warning: "
    // lines.
    for (std::size_t at = 0; at < note.size();) {
        const std::size_t end = note.find('\n', at);
        told += "[orvek.io] warning: ";
        for (std::size_t i = at; i < std::min(end, note.size()); ++i) append_log_text(told, note[i]);
        told += '\n';
        at = end == std::string::npos ? note.size() : end + 1;
    }
    if (!ok) {
        if (fallback_) {
            // A log is not lost silently: its lines go to the standard error.
            told += "[orvek.io] warning: no folder takes the log '" + file_name_ + "'; its lines go to the standard error\n";
            std::fwrite(told.data(), 1, told.size(), stderr);
            std::fflush(stderr);
            diverted_ = true;
        }
        // An empty name makes later calls return at once instead of retrying the open.
        file_name_.clear();
        return;
    }
    if (!told.empty()) file_.write(told.data(), told.size());
    // Makes the reported name absolute, dropping a leading "./" before joining it to the current
    // directory.
    if (opened[0] != '/') {
        PathString cwd;
        if (get_current_directory(cwd)) {
            if (opened.rfind("./", 0) == 0) opened.erase(0, 2);
            opened = cwd.str() + "/" + opened;
        }
    }
    file_name_ = opened;
}

// ---------------------------------------------------------------- LogStream

LogStream::LogStream() : std::ostream(nullptr) { init(&buf_); }

LogStream::LogStream(std::string file_name, OpenMode mode, bool fallback)
    : std::ostream(nullptr), buf_(std::move(file_name), mode, fallback) {
    init(&buf_);
}

LogStream::~LogStream() = default;

LogStream* log_stream() {
    // The static's own guard serialises the construction; taking the log
    // lock here as well could deadlock against a channel that holds it.
    static LogStream* stream = [] {
        // Also kept in g_log_stream so ExitFlush can write out its pending text.
        g_log_stream = new LogStream(log_file_name());
        return g_log_stream;
    }();
    return stream;
}

// Gathers one line's text in its own collector; the text reaches the shared stream only on commit.
LogStream::Sentry::Sentry(LogStream* stream, const std::string* name, int severity, int level)
    : stream_(stream), name_(name), severity_(severity), level_(level), collector_(this), out_(&collector_) {}

// The shared stream is flushed here only when unitbuf is set.
LogStream::Sentry::~Sentry() {
    commit(false);
    try {
        if (stream_->flags() & std::ios_base::unitbuf) stream_->flush();
    } catch (...) {
    }
}

// Holds the buffer's lock so that starting a message and writing its text cannot interleave with
// another thread. On an exception the line's text is dropped.
void LogStream::Sentry::commit(bool flush) noexcept {
    try {
        if (collector_.text.empty() && !flush) return;
        LogFileBuf* buf = stream_->buffer();
        std::lock_guard<std::recursive_mutex> lock(buf->mutex());
        if (!collector_.text.empty()) {
            // Later text of this line continues its message unless another
            // message came in between.
            if (message_ == 0 || buf->current_message() != message_)
                message_ = buf->begin_message(*name_, severity_, level_);
            stream_->write(collector_.text.data(), static_cast<std::streamsize>(collector_.text.size()));
            collector_.text.clear();
        }
        if (flush) stream_->flush();
    } catch (...) {
        collector_.text.clear();
    }
}

// The collector has no put area, so each character arrives here or through xsputn.
LogStream::Sentry::Collector::int_type LogStream::Sentry::Collector::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) text.push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
}

std::streamsize LogStream::Sentry::Collector::xsputn(const char* s, std::streamsize n) {
    text.append(s, static_cast<std::size_t>(n));
    return n;
}

// std::flush or std::endl on a line ends up here, committing the text and flushing the stream.
int LogStream::Sentry::Collector::sync() {
    owner_->commit(true);
    return 0;
}

// ---------------------------------------------------------------- lines and channels

const LogLine& LogLine::operator<<(std::ostream& (*manip)(std::ostream&)) const {
    // A disabled line has no sentry, so manipulators do nothing.
    if (sentry_) {
        try {
            manip(sentry_->out());
        } catch (...) {
        }
    }
    return *this;
}

const LogLine& LogLine::operator<<(std::ios_base& (*manip)(std::ios_base&)) const {
    if (sentry_) {
        try {
            manip(sentry_->out());
        } catch (...) {
        }
    }
    return *this;
}

namespace {
// When several flags are set, error wins over warning, and warning wins over info.
int severity_of(int flags) {
    if (flags & log_error_flag) return log_error;
    if (flags & log_warning_flag) return log_warning;
    return log_info;
}
}  // namespace

// The record is looked up when the channel is built, and is read again on every enabled() check.
LogChannel::LogChannel(const char* name, int severity_flags, int level)
    : source_(&log_stream), name_(name ? name : ""), severity_(severity_of(severity_flags)), level_(level) {
    settings_ = &LogSettingsTable::instance().record(name_);
}

// Has no record of its own, so the "*" record decides.
LogChannel::LogChannel(LogStream* stream, int severity_flags, int level)
    : stream_(stream), severity_(severity_of(severity_flags)), level_(level) {}

LogChannel::LogChannel(StreamSource source, int severity_flags, int level)
    : source_(source), severity_(severity_of(severity_flags)), level_(level) {}

// Checks three things in order: this thread's suspend count, the "!" record, and then the
// channel's own record or "*".
bool LogChannel::enabled() const {
    if (t_suppress > 0) return false;
    LogSettingsTable& table = LogSettingsTable::instance();
    if (!table.global().passes(severity_, level_)) return false;
    const LogSettings& own = settings_ ? *settings_ : table.all();
    return own.passes(severity_, level_);
}

// Loads the settings before the first check. The stream is resolved once from source_ under the
// log lock, with a second check after taking it. A disabled channel, a missing stream or any
// exception gives an empty line.
LogLine LogChannel::stream() const {
    try {
        load_log_settings();
        if (!enabled()) return LogLine();
        LogStream* s = stream_.load(std::memory_order_acquire);
        if (!s && source_) {
            std::lock_guard<std::recursive_mutex> lock(log_lock());
            s = stream_.load();
            if (!s) {
                s = source_();
                stream_.store(s, std::memory_order_release);
            }
        }
        if (!s) return LogLine();
        // Shared so that copies of the line write into one sentry, which commits when the last
        // copy is destroyed.
        return LogLine(std::make_shared<LogStream::Sentry>(s, &name_, severity_, level_));
    } catch (...) {
        return LogLine();
    }
}

LogLine operator<<(const LogChannel& channel, std::ostream& (*manip)(std::ostream&)) {
    LogLine line = channel.stream();
    line << manip;
    return line;
}

// The default channels take the stream from log_stream and have no record of their own, so the "*"
// record decides for them.
const LogChannel& default_error_channel() {
    static const LogChannel channel(&log_stream, log_error_flag);
    return channel;
}

const LogChannel& default_warning_channel() {
    static const LogChannel channel(&log_stream, log_warning_flag);
    return channel;
}

const LogChannel& default_info_channel() {
    static const LogChannel channel(&log_stream, log_info_flag);
    return channel;
}

}  // namespace orvek
