/*
 * Measures nested named scopes into a tree of ProfileEntry records held in one process-wide State.
 * A ProfileScope, on start, links to the current scope through previous_, becomes current and adds
 * to the child entry of its name under the parent's entry; stop folds its timer into that entry's
 * total and hands current back, so scopes must end in reverse order of start. The profiler's own
 * bookkeeping is charged per entry as overhead and taken off parents when a report is built.
 */
#include "orvek/Profiler.h"

#include "orvek/CpuInfo.h"
#include "orvek/File.h"
#include "orvek/Timer.h"

#include <cstdio>
#include <limits>
#include <sstream>

namespace orvek {

namespace {

// One string, so that every calibration run lands in the same entry.
const char calibration_name[] = "one_profile_time_measure";

struct State {
    ProfileClock clock;
    ProfileEntry root;
    ProfileScope* current = nullptr;
    std::uint64_t cost = 0;  // calibrated profiler cost per start
    bool calibrated = false;
};

ProfileClock default_clock() {
    static const CpuInfo cpu(0, CpuInfo::read_record | CpuInfo::measure_clock);
    return ProfileClock::for_cpu(cpu);
}

State& state() {
    static State s{default_clock(), {}, nullptr, 0, false};
    return s;
}

std::uint64_t now() { return state().clock.now(); }

// Keeps a tick difference at 0 instead of wrapping when the later reading is the smaller.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Whole milliseconds, then seconds; split so that long runs cannot overflow.
double seconds(std::uint64_t ticks, std::uint64_t freq) {
    // Truncates to whole milliseconds: 2500 ticks at 1000 per second give 2*1000 + 500*1000/1000 =
    // 2500 ms, so 2.5 s; freq must not be 0.
    std::uint64_t ms = ticks / freq * 1000 + ticks % freq * 1000 / freq;
    return static_cast<double>(ms) * 0.001;
}

void correct_overhead(ProfileEntry& e) {
    std::uint64_t children = 0;
    for (auto& [key, child] : e.children) {
        correct_overhead(child);
        children += child.subtree_overhead;
    }
    // A parent's timer also ran through its children's bookkeeping, so their whole subtree
    // overhead comes off its total: a child with 50 ticks of overhead leaves a 5000-tick parent at
    // 4950.
    e.subtree_overhead = e.own_overhead + children;
    e.total = saturating_sub(e.total, children);
}

void set_percent(ProfileEntry& e, std::uint64_t root_total) {
    e.percent = root_total ? static_cast<double>(e.total) * 100.0 / static_cast<double>(root_total) : 0.0;
    for (auto& [key, child] : e.children) set_percent(child, root_total);
}

void append(std::string& out, const char* format, auto... args) {
    char buf[128];
    int n = std::snprintf(buf, sizeof buf, format, args...);
    // snprintf returns the untruncated length, so the copy is clipped to what the 128-byte buffer
    // holds.
    if (n > 0) out.append(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
}

void write_entry(std::string& out, const ProfileEntry& e, const char* name, const std::string& indent,
                 double threshold, std::uint64_t freq) {
    // An entry under the threshold is left out together with all its children.
    if (threshold > e.percent) return;
    double time = seconds(e.total, freq);
    out += indent;
    out += name;
    out += ": ";
    if (e.children.empty()) {
        append(out, "%0.2f%%. time: %0.2f", e.percent, time);
    } else {
        double children = 0.0;
        for (const auto& [key, child] : e.children) children += seconds(child.total, freq);
        double share = time > 0.0 ? children / time * 100.0 : 0.0;
        append(out, "%0.2f%%[%0.2f]. time: %0.2f", e.percent, share, time);
    }
    if (e.count > 0) append(out, ". n: %d. average: %0.2f", static_cast<int>(e.count), time * 1000.0 / e.count);
    out += '\n';
    std::string inner = indent + "  ";
    for (const auto& [key, child] : e.children) write_entry(out, child, key, inner, threshold, freq);
}

}  // namespace

ProfileClock ProfileClock::for_cpu(const CpuInfo& cpu) {
    // The time-stamp counter is used only when the CPU reports it and a measured clock above 0;
    // otherwise the performance counter.
    if ((cpu.features() & CpuInfo::tsc) && cpu.clock() > 0) return ProfileClock{read_tsc, cpu.clock()};
    return performance();
}

ProfileClock ProfileClock::performance() { return ProfileClock{orvek::performance_counter, Timer::frequency()}; }

void ProfileTimer::start(std::uint64_t offset) { start_ = now() + offset; }

void ProfileTimer::restart() { start_ = now(); }

std::uint64_t ProfileTimer::elapsed() const { return saturating_sub(now(), start_); }

ProfileScope::ProfileScope(const char* name, bool at_root) : name_(name), at_root_(at_root) {
    timer_.start();
    start();
}

ProfileScope::~ProfileScope() { stop(); }

void ProfileScope::start() {
    if (running_) return;
    State& s = state();
    ProfileTimer local;
    local.start();
    previous_ = s.current;
    s.current = this;
    ProfileEntry& parent = (!previous_ || at_root_) ? s.root : *previous_->entry_;
    entry_ = &parent.children[name_];
    entry_->active = this;
    // The first start of a run times 100 probe scopes nested under this entry, whose entry then
    // stays in the tree; calibrated is set first so probes do not recurse, and cost is 0
    // meanwhile. Elapsed time the probes did not record as overhead, over 100, becomes the cost
    // charged per start: 5000 ticks elapsed minus 3000 measured gives 20.
    if (!s.calibrated) {
        s.calibrated = true;
        s.cost = 0;
        ProfileTimer t;
        t.start();
        for (int i = 0; i < 100; ++i) ProfileScope probe(calibration_name);
        std::uint64_t measured = entry_->children[calibration_name].own_overhead;
        s.cost = saturating_sub(t.elapsed(), measured) / 100;
    }
    if (entry_->count < std::numeric_limits<std::int32_t>::max()) ++entry_->count;
    running_ = true;
    entry_->own_overhead += s.cost + local.elapsed();
    // Restarted last so the setup above, counted as overhead, stays out of the scope's total.
    timer_.restart();
}

void ProfileScope::stop() {
    if (!running_) return;
    ProfileTimer local;
    local.start();
    entry_->total += timer_.elapsed();
    entry_->active = nullptr;
    state().current = previous_;
    running_ = false;
    entry_->own_overhead += local.elapsed();
}

void ProfileScope::checkpoint() {
    if (!running_) return;
    ProfileTimer local;
    local.start();
    entry_->total += timer_.elapsed();
    // Running children fold their time in too, so a report made mid-run sees scopes still open.
    for (auto& [key, child] : entry_->children)
        if (child.active) child.active->checkpoint();
    timer_.restart();
    entry_->own_overhead += local.elapsed();
}

std::string Profiler::report(float threshold) {
    State& s = state();
    for (auto& [key, entry] : s.root.children)
        if (entry.active) entry.active->checkpoint();

    // The correction runs on a copy, so that every report starts from the
    // measured numbers and a second report does not subtract twice.
    ProfileEntry root = s.root;
    // The root's total is the sum of its children's, taken before the correction, which then trims
    // it like any parent.
    for (const auto& [key, entry] : root.children) root.total += entry.total;
    correct_overhead(root);
    set_percent(root, root.total);

    const std::uint64_t freq = s.clock.frequency;
    std::ostringstream header;
    header << "Time lost on profile: " << seconds(root.subtree_overhead, freq) << '\n';
    std::string out = header.str();
    write_entry(out, root, "all", "", threshold, freq);
    return out;
}

bool Profiler::write_report(float threshold) {
    std::string text = report(threshold);
    // Through the file layer: a FIFO in its place would hold the end for
    // ever, and a device take the report. Only the player's own file is
    // replaced: anyone who may write the folder could have put a link there.
    File file;
    file.set_open_logged(false);
    file.set_own_only(true);
    if (!file.open("profile.log", open_mode::out | open_mode::trunc | open_mode::binary)) return false;
    const bool written = file.write(text.data(), text.size()) == text.size();
    // True only when every byte was written and the close succeeded; the file is closed either
    // way.
    return file.close() && written;
}

bool Profiler::reset(ProfileClock clock) {
    State& s = state();
    // A running scope points into the entries that clearing root destroys, so reset is refused
    // while a scope is current.
    if (s.current) return false;
    if (!clock.now) clock = ProfileClock::performance();
    // A zero frequency would divide by zero in seconds, so 1000 takes its place; calibration runs
    // again at the next start.
    if (clock.frequency == 0) clock.frequency = 1000;
    s.clock = std::move(clock);
    s.root = ProfileEntry{};
    s.cost = 0;
    s.calibrated = false;
    return true;
}

const ProfileEntry& Profiler::root() { return state().root; }

}  // namespace orvek
