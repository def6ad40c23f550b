#pragma once
// An array of trivial elements that starts as zero bytes, from the C
// library's calloc: a large one comes as fresh pages the system zeroes when
// first touched, so a screen-sized surface or texture costs no pass of its
// own before its first picture is written into it.
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace plat {

template <class T>
class ZeroedBuffer {
    static_assert(std::is_trivial_v<T>);

public:
    explicit ZeroedBuffer(std::size_t n = 0) : data_(Allocate(n)), size_(n) {}

    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    T& operator[](std::size_t i) { return data_.get()[i]; }
    const T& operator[](std::size_t i) const { return data_.get()[i]; }

private:
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    static T* Allocate(std::size_t n) {
        void* p = std::calloc(n ? n : 1, sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }

    std::unique_ptr<T, Free> data_;
    std::size_t size_;
};

}  // namespace plat
