#pragma once
// An array of trivial elements that starts as zero bytes without a pass of
// zeroes: a large one is mapped from the system, whose fresh pages read as
// zero until first written, so a screen-sized surface or texture costs
// nothing before its first picture is written into it; a small one comes
// from calloc.
#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

namespace plat {

template <class T>
class ZeroedBuffer {
    static_assert(std::is_trivial_v<T>);

public:
    explicit ZeroedBuffer(std::size_t n = 0) : size_(n), bytes_((n ? n : 1) * sizeof(T)) {
        if (bytes_ >= kMapped) {
            void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED) throw std::bad_alloc();
            data_ = static_cast<T*>(p);
        } else {
            data_ = static_cast<T*>(std::calloc(1, bytes_));
            if (!data_) throw std::bad_alloc();
        }
    }
    ZeroedBuffer(ZeroedBuffer&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(other.size_), bytes_(other.bytes_) {}
    ZeroedBuffer& operator=(ZeroedBuffer&& other) noexcept {
        if (this != &other) {
            Release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = other.size_;
            bytes_ = other.bytes_;
        }
        return *this;
    }
    ZeroedBuffer(const ZeroedBuffer&) = delete;
    ZeroedBuffer& operator=(const ZeroedBuffer&) = delete;
    ~ZeroedBuffer() { Release(); }

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }

private:
    static constexpr std::size_t kMapped = 256 * 1024;

    void Release() {
        if (!data_) return;
        if (bytes_ >= kMapped)
            ::munmap(data_, bytes_);
        else
            std::free(data_);
        data_ = nullptr;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t bytes_ = 0;
};

}  // namespace plat
