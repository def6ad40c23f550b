/*
 * Counts loop wakes for each pair of kind and what in a short list searched in order, and writes
 * the counts as text with the most frequent reason first.
 */
#include "framework/app/shell/LoopWakes.h"

#include <algorithm>
#include <cstring>

namespace Vant {

namespace {
// Matching pointers end the test early when the same literal is passed again; strcmp still matches
// equal text held at two different addresses.
bool Same(const char* a, const char* b) { return a == b || std::strcmp(a, b) == 0; }
}  // namespace

void LoopWakes::Count(const char* kind, const char* what) {
    ++total_;
    for (Row& r : rows_)
        if (Same(r.kind, kind) && Same(r.what, what)) {
            ++r.count;
            return;
        }
    // A new pair starts at one. Only the pointers are stored, so the strings must outlive the
    // counter.
    rows_.push_back({kind, what, 1});
}

std::uint64_t LoopWakes::Of(const char* kind, const char* what) const {
    for (const Row& r : rows_)
        if (Same(r.kind, kind) && Same(r.what, what)) return r.count;
    return 0;
}

std::string LoopWakes::Summary() const {
    std::string text = "Wakes         = " + std::to_string(total_) + "\n";
    std::vector<Row> sorted = rows_;
    // stable_sort keeps reasons with equal counts in the order they were first seen.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Row& a, const Row& b) { return a.count > b.count; });
    for (const Row& r : sorted)
        text += "  " + std::string(r.kind) + ": " + r.what + " = " + std::to_string(r.count) + "\n";
    return text;
}

}  // namespace Vant
