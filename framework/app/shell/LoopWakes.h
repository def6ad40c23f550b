#pragma once
// The main loop's wakes over a run, counted by what ended each wait: input
// of one kind or another, a wake-up from another thread, or the time the
// loop chose, with what chose it. A loop that does not sleep says why in
// the run's summary.
#include <cstdint>
#include <string>
#include <vector>

namespace Vant {

class LoopWakes {
public:
    // What ended a wait, in two parts ("input", "the desktop"); both live
    // as long as the program (literals).
    void Count(const char* kind, const char* what);
    std::uint64_t Total() const { return total_; }
    std::uint64_t Of(const char* kind, const char* what) const;
    // "Wakes         = N" and a line for each reason, the most first.
    std::string Summary() const;

private:
    struct Row {
        const char* kind;
        const char* what;
        std::uint64_t count;
    };
    std::vector<Row> rows_;
    std::uint64_t total_ = 0;
};

}  // namespace Vant
