#pragma once
// Runs a cleanup when the scope ends, however it ends: a pushed record is
// popped and a flag put back also when a handler throws.
#include <utility>

namespace orvek {

template <class F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : f_(std::move(f)) {}
    ~ScopeExit() { f_(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F f_;
};

}  // namespace orvek
