/*
 * Keeps a picture of width by height pixels in packed rows and implements lock, blit, fill, colour
 * key, loss and changed-area tracking on it. The rows live either in the surface's own zeroed
 * buffer or in borrowed memory, and bits_ always points at whichever is current. Blt chooses
 * between a 1:1 copy and a nearest-pixel stretch. A keyed 1:1 copy uses cached runs of non-key
 * pixels, which are rebuilt lazily after Lock, Blt, Fill, SetColorKey or Restore call
 * PixelsChanged. Only the changed rectangle is guarded by a mutex, so a presenter on another
 * thread can take it.
 */
#include "platform/Surface.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/SurfaceRows.h"
#include "raster/Raster.h"

namespace plat {

namespace {

// Intersection of r with 0,0,w,h.
Rect Clip(const Rect& r, int w, int h) {
    // Example: r = {-5, 10, 20, 100} on a 64 x 48 surface gives x0 = 0, y0 = 10, x1 = 15, y1 = 48,
    // so the result is {0, 10, 15, 38}. A rectangle wholly outside the surface gets a width or
    // height of 0 through the max with 0.
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.w, w), y1 = std::min(r.y + r.h, h);
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

}  // namespace

// Negative sizes become 0. bytes_ is bpp/8 but at least 1, so 8, 16, 24 and 32 bpp give 1, 2, 3
// and 4 bytes. Example pitch: 5 pixels at 24 bpp is 15 bytes, and (15 + 3) & ~3 = 16.
Surface::Surface(int width, int height, const PixelFormat& format, MemoryKind kind)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      bytes_(std::max(format.bpp / 8, 1)),
      format_(format),
      video_(kind == MemoryKind::Video) {
    // Rows on 4-byte boundaries, as a display driver would lay them out.
    pitch_ = (width_ * bytes_ + 3) & ~3;
    // The buffer covers the padding at the end of each row too, so it starts wholly zero.
    pixels_ = ZeroedBuffer<std::uint8_t>(static_cast<std::size_t>(pitch_) * height_);
    // All pixel code goes through bits_, never pixels_, so that Borrow can redirect it.
    bits_ = pixels_.data();
}

void Surface::Borrow(std::uint8_t* pixels, int pitch) {
    // A null pointer, or a pitch too small to hold one row, leaves the surface unchanged without
    // reporting anything.
    if (!pixels || pitch < width_ * bytes_) return;
    // What the surface showed carries over to the memory it now uses.
    for (int y = 0; y < height_; ++y)
        std::memmove(pixels + static_cast<std::size_t>(y) * pitch, bits_ + static_cast<std::size_t>(y) * pitch_,
                     static_cast<std::size_t>(width_) * bytes_);
    // bits_ is switched only after the copy, because until now it points into pixels_, which the
    // next lines release.
    bits_ = pixels;
    pitch_ = pitch;
    pixels_ = ZeroedBuffer<std::uint8_t>();
    borrowed_ = true;
}

// Does nothing on a surface that owns its pixels.
void Surface::Own(bool keepPixels) {
    if (!borrowed_) return;
    // Uses the same 4-byte row rule as the constructor; it can differ from the borrowed pitch, so
    // rows are copied one at a time.
    const int pitch = (width_ * bytes_ + 3) & ~3;
    ZeroedBuffer<std::uint8_t> own(static_cast<std::size_t>(pitch) * height_);
    // Without keepPixels the loop never runs and the new buffer stays all zero.
    for (int y = 0; keepPixels && y < height_; ++y)
        std::memcpy(own.data() + static_cast<std::size_t>(y) * pitch, bits_ + static_cast<std::size_t>(y) * pitch_,
                    static_cast<std::size_t>(width_) * bytes_);
    pixels_ = std::move(own);
    bits_ = pixels_.data();
    pitch_ = pitch;
    borrowed_ = false;
}

// The checks run in this order: null output, lost, already locked, then the injected test failure.
// A failure never sets locked_.
HResult Surface::Lock(LockInfo* out) {
    if (!out) return res::DDERR_INVALIDPARAMS;
    if (lost_) return res::DDERR_SURFACELOST;
    if (locked_) return res::DDERR_SURFACEBUSY;
    // Example: FailLock(2, r) lets two locks pass (the count goes 2 to 1, then 1 to 0). The third
    // lock sees 0 and returns r, leaving -1, so later locks succeed again.
    if (failLockIn_ >= 0 && failLockIn_-- == 0) return failLockResult_;
    locked_ = true;
    PixelsChanged();  // written through the pointer, as far as we know
    out->bits = bits_;
    out->pitch = pitch_;
    out->bpp = format_.bpp;
    out->rMask = format_.rMask;
    out->gMask = format_.gMask;
    out->bMask = format_.bMask;
    return res::DD_OK;
}

// Does not check lost_, so a lock taken before MarkLost can still be released.
HResult Surface::Unlock() {
    if (!locked_) return res::DDERR_NOTLOCKED;
    locked_ = false;
    return res::DD_OK;
}

// memcpy reads 2- and 4-byte pixels at any alignment. 3-byte pixels are assembled low byte first,
// and every size above 3 is read as 4 bytes.
std::uint32_t Surface::Read(const std::uint8_t* p) const {
    switch (bytes_) {
        case 1: return p[0];
        case 2: { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
        case 3: return p[0] | (p[1] << 8) | (std::uint32_t(p[2]) << 16);
        default: { std::uint32_t v; std::memcpy(&v, p, 4); return v; }
    }
}

// Keeps only the low bytes_ bytes of v, in the same byte order that Read uses.
void Surface::Write(std::uint8_t* p, std::uint32_t v) const {
    switch (bytes_) {
        case 1: p[0] = std::uint8_t(v); break;
        case 2: { const std::uint16_t s = std::uint16_t(v); std::memcpy(p, &s, 2); break; }
        case 3: p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); p[2] = std::uint8_t(v >> 16); break;
        default: std::memcpy(p, &v, 4); break;
    }
}

std::uint32_t Surface::PixelAt(int x, int y) const {
    // A coordinate outside the surface reads as 0, the same as a zero pixel.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    return Read(bits_ + static_cast<std::size_t>(y) * pitch_ + x * bytes_);
}

namespace {

// A compile-time copy of Read, so the inner loops below carry no switch per pixel.
template <int B>
std::uint32_t Load(const std::uint8_t* p) {
    if constexpr (B == 1) {
        return p[0];
    } else if constexpr (B == 2) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else if constexpr (B == 3) {
        return p[0] | (p[1] << 8) | (std::uint32_t(p[2]) << 16);
    } else {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

template <int B>
void Store(std::uint8_t* p, std::uint32_t v) {
    if constexpr (B == 1) {
        p[0] = std::uint8_t(v);
    } else if constexpr (B == 2) {
        const std::uint16_t s = std::uint16_t(v);
        std::memcpy(p, &s, 2);
    } else if constexpr (B == 3) {
        p[0] = std::uint8_t(v);
        p[1] = std::uint8_t(v >> 8);
        p[2] = std::uint8_t(v >> 16);
    } else {
        std::memcpy(p, &v, 4);
    }
}

// Wraps the plain row template in the KeyedRowsFn signature, so Blt can swap it for the AVX2
// pointer.
void KeyedRowsPlain(std::uint8_t* drow, int dpitch, const std::uint8_t* srow, int spitch, const Surface::KeyRun* runs,
                    const int* rowRuns, int sy, int rows, int sx0, int sx1, int b, bool wholeRows) {
    surfacerows::KeyedRows<surfacerows::CopyRun>(drow, dpitch, srow, spitch, runs, rowRuns, sy, rows, sx0, sx1, b,
                                                 wholeRows);
}

// The pixels outside lo..hi of one row as runs; one unsigned compare tests
// the key whatever its range.
template <int B>
void FindRuns(const std::uint8_t* row, int w, std::uint32_t lo, std::uint32_t hi, std::vector<Surface::KeyRun>& out) {
    // Unsigned wrap-around turns lo <= v <= hi into one compare. Example with lo = 10 and hi = 20:
    // span is 10; v = 15 gives 5, inside the key; v = 5 wraps to a huge value, outside.
    const std::uint32_t span = hi - lo;
    int x = 0;
    while (x < w) {
        while (x < w && Load<B>(row + x * B) - lo <= span) ++x;
        const int begin = x;
        while (x < w && Load<B>(row + x * B) - lo > span) ++x;
        // Runs are half-open [begin, end). The test drops the empty run that appears when the row
        // ends on keyed pixels.
        if (x > begin) out.push_back({begin, x});
    }
}

// Nearest-pixel stretch through a table of source byte offsets per column.
template <int B, bool Keyed>
void StretchRow(std::uint8_t* drow, const std::uint8_t* srow, const int* cols, int n, std::uint32_t lo,
                std::uint32_t span) {
    for (int i = 0; i < n; ++i) {
        const std::uint32_t v = Load<B>(srow + cols[i]);
        // A keyed pixel is skipped, so the destination keeps what it already showed there.
        if (Keyed && v - lo <= span) continue;
        Store<B>(drow + i * B, v);
    }
}

template <int B>
void StretchRows(std::uint8_t* dst, int dpitch, const std::uint8_t* src, int spitch, const Rect& c, const Rect& d,
                 const Rect& s, bool keyed, std::uint32_t lo, std::uint32_t hi) {
    // Reused between blits: a stretch allocates nothing once warm.
    thread_local std::vector<int> cols;
    cols.resize(static_cast<std::size_t>(c.w));
    for (int i = 0; i < c.w; ++i)
        cols[i] = (s.x + static_cast<int>(static_cast<std::int64_t>(c.x + i - d.x) * s.w / d.w)) * B;
    for (int y = c.y; y < c.y + c.h; ++y) {
        // 64-bit products: a large stretch must not overflow.
        const int sy = s.y + static_cast<int>(static_cast<std::int64_t>(y - d.y) * s.h / d.h);
        std::uint8_t* drow = dst + static_cast<std::size_t>(y) * dpitch + c.x * B;
        const std::uint8_t* srow = src + static_cast<std::size_t>(sy) * spitch;
        // The span is passed rather than hi, to match the single compare in StretchRow.
        if (keyed)
            StretchRow<B, true>(drow, srow, cols.data(), c.w, lo, hi - lo);
        else
            StretchRow<B, false>(drow, srow, cols.data(), c.w, lo, hi - lo);
    }
}

}  // namespace

// runRow_ gets height + 1 entries, and the last one closes the final row. Every run is rebuilt
// from the current pixels and key.
void Surface::MakeKeyRuns() {
    runs_.clear();
    runRow_.assign(static_cast<std::size_t>(height_) + 1, 0);
    for (int r = 0; r < height_; ++r) {
        runRow_[r] = static_cast<int>(runs_.size());
        const std::uint8_t* row = bits_ + static_cast<std::size_t>(r) * pitch_;
        switch (bytes_) {
            case 1: FindRuns<1>(row, width_, keyLo_, keyHi_, runs_); break;
            case 2: FindRuns<2>(row, width_, keyLo_, keyHi_, runs_); break;
            case 3: FindRuns<3>(row, width_, keyLo_, keyHi_, runs_); break;
            default: FindRuns<4>(row, width_, keyLo_, keyHi_, runs_); break;
        }
    }
    // With this end entry, every row, including the last, reads its range as runRow_[r] to
    // runRow_[r + 1].
    runRow_[height_] = static_cast<int>(runs_.size());
    runsValid_ = true;
}

HResult Surface::Blt(const Rect* dstRect, Surface& src, const Rect* srcRect, unsigned flags) {
    if (lost_ || src.lost_) return res::DDERR_SURFACELOST;
    if (locked_ || src.locked_) return res::DDERR_SURFACEBUSY;
    // The whole format is compared, masks included, so 565 and 555 sources are refused even though
    // both use 16 bpp.
    if (src.format_ != format_) return res::DDERR_INVALIDPIXELFORMAT;
    const Rect s = srcRect ? *srcRect : Rect{0, 0, src.width_, src.height_};
    const Rect d = dstRect ? *dstRect : Rect{0, 0, width_, height_};
    // The source is never clipped; it must lie wholly inside src, while the destination may extend
    // past this surface.
    if (s.w <= 0 || s.h <= 0 || s.x < 0 || s.y < 0 || s.x + s.w > src.width_ || s.y + s.h > src.height_)
        return res::DDERR_INVALIDRECT;
    if (d.w <= 0 || d.h <= 0) return res::DDERR_INVALIDRECT;
    const Rect c = Clip(d, width_, height_);
    // A destination wholly off the surface succeeds without touching pixels or dropping the cached
    // runs.
    if (c.w == 0 || c.h == 0) return res::DD_OK;
    // The clipped destination is tested against the source, so a self-copy is refused only where
    // the pixels actually written would overlap.
    if (&src == this && s.x < c.x + c.w && c.x < s.x + s.w && s.y < c.y + c.h && c.y < s.y + s.h)
        return res::DDERR_INVALIDRECT;  // overlapping copy within one surface
    // The flag has no effect when the source has no colour key.
    const bool keyed = (flags & kBltKeySrc) && src.hasKey_;
    const int b = bytes_;
    if (s.w == d.w && s.h == d.h) {
        // 1:1: whole rows, or the runs outside the key.
        const int sx0 = s.x + c.x - d.x, sx1 = sx0 + c.w;
        std::uint8_t* drow = bits_ + static_cast<std::size_t>(c.y) * pitch_ + c.x * b;
        const std::uint8_t* srow = src.bits_ + static_cast<std::size_t>(s.y + (c.y - d.y)) * src.pitch_;
        const int sy = s.y + (c.y - d.y);
        if (keyed) {
            // Builds the source's runs on first use; this is why src is taken as non-const.
            if (!src.runsValid_) src.MakeKeyRuns();
            surfacerows::KeyedRowsFn rows = KeyedRowsPlain;
            // The AVX2 rows are used only when the raster kernel level allows them and this build
            // provides them; otherwise the plain rows are kept.
            if (Vant::SWRaster::CurrentKernelLevel() >= Vant::SWRaster::KernelLevel::Avx2 && surfacerows::KeyedRowsAvx2())
                rows = surfacerows::KeyedRowsAvx2();
            // wholeRows is true only when the copy spans the source's full width, which lets the
            // AVX2 rows skip clipping each run.
            rows(drow, pitch_, srow, src.pitch_, src.runs_.data(), src.runRow_.data(), sy, c.h, sx0, sx1, b,
                 sx0 == 0 && sx1 == src.width_);
        } else {
            for (int row = 0; row < c.h; ++row, drow += pitch_, srow += src.pitch_)
                std::memcpy(drow, srow + sx0 * b, static_cast<std::size_t>(c.w) * b);
        }
    } else {
        std::uint8_t* dst = bits_;
        const std::uint8_t* from = src.bits_;
        switch (b) {
            case 1: StretchRows<1>(dst, pitch_, from, src.pitch_, c, d, s, keyed, src.keyLo_, src.keyHi_); break;
            case 2: StretchRows<2>(dst, pitch_, from, src.pitch_, c, d, s, keyed, src.keyLo_, src.keyHi_); break;
            case 3: StretchRows<3>(dst, pitch_, from, src.pitch_, c, d, s, keyed, src.keyLo_, src.keyHi_); break;
            default: StretchRows<4>(dst, pitch_, from, src.pitch_, c, d, s, keyed, src.keyLo_, src.keyHi_); break;
        }
    }
    // Drops this surface's runs; the source is unchanged.
    PixelsChanged();
    return res::DD_OK;
}

// Write truncates pixel to the surface's byte size. An empty or wholly outside rectangle writes
// nothing but still drops the cached runs.
HResult Surface::Fill(const Rect* dstRect, std::uint32_t pixel) {
    if (lost_) return res::DDERR_SURFACELOST;
    if (locked_) return res::DDERR_SURFACEBUSY;
    const Rect c = Clip(dstRect ? *dstRect : Rect{0, 0, width_, height_}, width_, height_);
    PixelsChanged();
    for (int y = c.y; y < c.y + c.h; ++y) {
        std::uint8_t* row = bits_ + static_cast<std::size_t>(y) * pitch_;
        for (int x = c.x; x < c.x + c.w; ++x) Write(row + x * bytes_, pixel);
    }
    return res::DD_OK;
}

HResult Surface::SetColorKey(std::uint32_t lo, std::uint32_t hi) {
    // lo == hi is allowed and makes a single key value.
    if (hi < lo) return res::DDERR_INVALIDPARAMS;
    hasKey_ = true;
    keyLo_ = lo;
    keyHi_ = hi;
    // The runs depend on the key as well as the pixels, so they must be rebuilt.
    PixelsChanged();
    return res::DD_OK;
}

HResult Surface::ClearColorKey() {
    // keyLo_ and keyHi_ are kept, and Blt ignores them through hasKey_.
    hasKey_ = false;
    return res::DD_OK;
}

HResult Surface::GetDesc(SurfaceDesc* out) const {
    if (!out) return res::DDERR_INVALIDPARAMS;
    out->width = width_;
    out->height = height_;
    out->pitch = pitch_;
    out->format = format_;
    out->videoMemory = video_;
    out->primary = primary_;
    out->backBuffer = backBuffer_;
    out->hasColorKey = hasKey_;
    out->keyLo = keyLo_;
    out->keyHi = keyHi_;
    return res::DD_OK;
}

// Does nothing unless the surface is lost. It clears only the pixel bytes of each row, not the
// padding, and also drops a lock left over from before the loss.
HResult Surface::Restore() {
    if (lost_) {
        lost_ = false;
        locked_ = false;
        for (int y = 0; y < height_; ++y)
            std::memset(bits_ + static_cast<std::size_t>(y) * pitch_, 0, static_cast<std::size_t>(width_) * bytes_);
        PixelsChanged();
    }
    return res::DD_OK;
}

void Surface::MarkChanged(const Rect& r) {
    const Rect c = Clip(r, width_, height_);
    // A rectangle wholly outside the surface adds nothing.
    if (c.w == 0 || c.h == 0) return;
    std::lock_guard<std::mutex> lock(changedMutex_);
    if (!hasChanged_) {
        changed_ = c;
        hasChanged_ = true;
        return;
    }
    // Takes the bounding box of the old and new rectangles. Example: {0, 0, 10, 10} with {20, 5,
    // 5, 5} gives {0, 0, 25, 10}.
    const int x0 = std::min(changed_.x, c.x), y0 = std::min(changed_.y, c.y);
    const int x1 = std::max(changed_.x + changed_.w, c.x + c.w), y1 = std::max(changed_.y + changed_.h, c.y + c.h);
    changed_ = {x0, y0, x1 - x0, y1 - y0};
}

// Hands out the rectangle and resets it, so each change is reported once. A null out only clears
// the rectangle.
bool Surface::TakeChanged(Rect* out) {
    std::lock_guard<std::mutex> lock(changedMutex_);
    if (!hasChanged_) return false;
    if (out) *out = changed_;
    hasChanged_ = false;
    return true;
}

}  // namespace plat
