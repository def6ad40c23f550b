/*
 * Keeps an image's picture either in the memory forms it inherits from MemoryImage or on a display
 * surface. Each drawing call is sent down one of three paths: to the 3D layer when the image is
 * the display's 3D draw surface, to software loops over the locked surface, or to the memory
 * forms. The code tries to keep only one of the surface and the memory forms: drawing on the
 * surface drops the memory forms, and BitsChanged drops a surface the image owns. Surface access
 * nests through LockSurface and UnlockSurface, and surfaceDesc is valid while lockCount is above
 * zero. A surface handed in through SetSurface is adopted, and the purge and delete calls leave it
 * in place.
 */
#include "framework/graphics/display/DDImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "framework/graphics/display/DDInterface.h"
#include "framework/graphics/draw/LineWalk.h"
#include "framework/graphics/draw/PixelBlend.h"
#include "framework/graphics/draw/SurfaceRows.h"
#include "orvek/Log.h"

namespace Vant {

namespace {

// An ARGB word's colour in the display's layout, alpha dropped.
std::uint32_t ToDisplay(const DDInterface& d, std::uint32_t c) {
    // Each channel is shifted so that its top n bits land at the field's shift, then masked. On a
    // 5-6-5 display, 0xFF8040 gives red 0xF800, green 0x400 (0x80 >> 2 = 32 at shift 5) and blue
    // 0x08, so the result is 0xFC08.
    return ((c >> (8 - d.blueBits)) << d.blueShift & d.blueMask) |
           ((c >> (16 - d.greenBits)) << d.greenShift & d.greenMask) |
           ((c >> (24 - d.redBits)) << d.redShift & d.redMask);
}

// Receives the message written when a surface cannot be locked again after a surface copy.
orvek::LogChannel image_error("graphics.image", 1);

bool IsWhite(const Color& c) { return c == Color::White; }

// Colour channels may hold values outside 0..255, so every blend clamps them first to keep the
// 8-bit arithmetic in range.
int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Rows and columns of a rect inside 0,0,w,h.
Rect ClipToImage(const Rect& r, int w, int h) { return r.Intersection(Rect(0, 0, w, h)); }

// One pixel of a locked surface.
struct PixelRef {
    // The start of one surface row and its bytes per pixel. A value of 2 reads and writes 16-bit
    // words; any other value reads and writes 32-bit words.
    std::uint8_t* row;
    int bytes;
    std::uint32_t Get(int x) const {
        if (bytes == 2) {
            std::uint16_t v;
            // memcpy reads the word without assuming that the row pointer is aligned for uint16_t
            // or uint32_t.
            std::memcpy(&v, row + x * 2, 2);
            return v;
        }
        std::uint32_t v;
        std::memcpy(&v, row + x * 4, 4);
        return v;
    }
    void Set(int x, std::uint32_t v) const {
        if (bytes == 2) {
            // Only the low 16 bits of a value survive on a 16-bit surface.
            const std::uint16_t s = static_cast<std::uint16_t>(v);
            std::memcpy(row + x * 2, &s, 2);
        } else {
            std::memcpy(row + x * 4, &v, 4);
        }
    }
};

PixelRef Row(const plat::LockInfo& l, int y) {
    // Rows are found through pitch, which can be larger than width times bytes per pixel. The
    // size_t cast makes y times pitch be computed in size_t.
    return {static_cast<std::uint8_t*>(l.bits) + static_cast<std::size_t>(y) * l.pitch, l.bpp / 8};
}

}  // namespace

// Without a display interface, the application comes from GetGraphicsApp. With one, the image
// registers itself, and the destructor undoes this with RemoveDDImage.
DDImage::DDImage(DDInterface* dd) : MemoryImage(dd ? dd->App() : GetGraphicsApp()), ddInterface(dd) {
    kind_ = ImageKind::Surface;
    if (ddInterface) ddInterface->AddDDImage(this);
}

DDImage::~DDImage() {
    // A lock that is still held is released before the surface is dropped, and only then does the
    // image unregister.
    if (surface && lockCount > 0) surface->Unlock();
    surface.reset();
    if (ddInterface) ddInterface->RemoveDDImage(this);
}

NativeFormat DDImage::DisplayFormat() const {
    // Needs a display interface, because the masks, bit counts and shifts are copied straight from
    // it.
    const DDInterface& d = *ddInterface;
    return NativeFormat{d.redMask, d.greenMask, d.blueMask, d.redBits, d.greenBits,
                        d.blueBits, d.redShift, d.greenShift, d.blueShift};
}

bool DDImage::Is3DScreen() const {
    // True only when the display runs 3D and this image holds the very surface the display draws
    // to. Such an image is drawn by the 3D layer and is never locked here.
    return ddInterface && ddInterface->Is3D() && surface && surface == ddInterface->DrawSurface();
}

bool DDImage::SurfaceUsable() const {
    // Before the display is up (or after it went) a surface of its own is
    // out of reach, while one already held stays usable.
    return surface || (ddInterface && ddInterface->IsInitialised());
}

bool DDImage::IsCursorArea() const {
    // True for either of the two cursor images the display keeps. SoftwareSurfaceTarget lets these
    // use the surface loops even on a 3D display.
    return ddInterface && (this == ddInterface->OldCursorImage() || this == ddInterface->NewCursorImage());
}

// ---- memory forms ----

void DDImage::BitsChanged() {
    // The base class records the change first. Then an owned surface is unlocked and dropped, so
    // GetBits answers from the bits and the next GenerateDDSurface rebuilds the surface from them.
    MemoryImage::BitsChanged();
    // The bits are now the newest copy. A surface lent by the display stays:
    // it is the display's own picture.
    if (surface && !surfaceAdopted) {
        if (lockCount > 0) surface->Unlock();
        lockCount = 0;
        surface.reset();
        // A new surface gets its colour key set again, so the flag is cleared along with the old
        // surface.
        colorKeyed = false;
    }
}

void DDImage::CommitBits() {
    if (surface) return;
    MemoryImage::CommitBits();
}

void DDImage::DeleteExtraBuffers() {
    // An adopted surface belongs to the display, so neither the memory forms nor the surface are
    // freed.
    if (surfaceAdopted) return;
    MemoryImage::DeleteExtraBuffers();
    // When no palette or bits remain, DeleteDDSurface first reads the surface back into bits.
    DeleteDDSurface();
}

void DDImage::DeleteNativeData() {
    if (surfaceAdopted) return;
    MemoryImage::DeleteNativeData();
    DeleteDDSurface();
}

void DDImage::Create(int w, int h) {
    // Clears every memory form and sets the size. BitsChanged then drops an owned surface, which
    // leaves a w by h image with no pixels in any form until one is made.
    bits.reset();
    colorIndices.reset();
    palette.reset();
    width = w;
    height = h;
    BitsChanged();
}

// When no bits exist, the surface is read back into bits. GetBits gives null for a video-memory
// surface or one that fails to lock, and the call then returns false without making a palette.
bool DDImage::Palletize() {
    // A surface holds the pixels in the display's format; palette form
    // comes from the bits.
    if (surface && !bits && !GetBits()) return false;
    return MemoryImage::Palletize();
}

void DDImage::ApplyMemoryFlags() {
    // The order matters: the palette form is made before the bits are purged, and the surface is
    // built last from what remains.
    if (wantPalletize) Palletize();
    if (purgeBits) PurgeBits();
    if (wantDDSurface) GenerateDDSurface();
}

void DDImage::PurgeBits() {
    // There are three outcomes. On a 3D display the pixels go to textures. When a surface is
    // wanted and can be built, the pixels end up on it. Otherwise they move to native alpha data
    // in the display's format and the ARGB bits are freed.
    if (surfaceAdopted) return;
    purgeBits = true;
    CommitBits();
    if (ddInterface && ddInterface->Is3D()) {
        if (surface) {
            // The surface is read back into bits before it is dropped, so the pixels outlive it.
            if (!bits) GetBits();
            surface.reset();
            lockCount = 0;
        }
        // Textures up to date with the pixels hold them; without any, the
        // bits stay until the first upload drops them.
        ddInterface->d3d.DropPixelsToTextures(this);
        return;
    }
    // When the surface can be built, it holds the whole picture, so every memory form is freed.
    // GenerateDDSurface gives false for alpha images, and those fall through to the native-data
    // step.
    if (wantDDSurface && GenerateDDSurface()) {
        bits.reset();
        colorIndices.reset();
        palette.reset();
        return;
    }
    // Without bits or colour indices there is nothing to convert, so nothing is purged.
    if (!bits && !colorIndices) return;
    // Native alpha data is built from the current pixels before the ARGB bits are released. The
    // colour indices and the palette are kept.
    GetNativeAlphaData(DisplayFormat());
    bits.reset();
}

uint32_t* DDImage::GetBits() {
    // Existing bits are returned first. Without a surface, the base class supplies the bits, for
    // example by expanding a palette.
    if (bits) return bits.get();
    if (!surface) return MemoryImage::GetBits();
    // A video-memory surface is not read back, and neither is one that fails to lock; null comes
    // out instead.
    if (surfaceInVideoMemory || !LockSurface()) return nullptr;
    const size_t n = PixelCount();
    // One extra word past the picture holds GuardWord. The array starts zeroed, so pixels the
    // surface does not cover stay 0.
    std::unique_ptr<uint32_t[]> out(new uint32_t[n + 1]());
    out[n] = GuardWord;
    SurfaceToArgb(surfaceDesc, out.get());
    UnlockSurface();
    bits = std::move(out);
    return bits.get();
}

bool DDImage::SurfaceToArgb(const plat::LockInfo& l, std::uint32_t* out) const {
    // Only 16- and 32-bit layouts are converted. Rows and columns stop at the smaller of the image
    // and the surface, and the rest of out is left unchanged.
    if (l.bpp != 16 && l.bpp != 32) return false;
    for (int y = 0; y < height && y < surface->Height(); ++y) {
        const PixelRef row = Row(l, y);
        uint32_t* dst = out + static_cast<size_t>(y) * width;
        for (int x = 0; x < width && x < surface->Width(); ++x) dst[x] = SurfaceWordToArgb(row.Get(x));
    }
    return true;
}

bool DDImage::CopyPixels(std::uint32_t* out) {
    // An empty image reports failure without writing anything.
    if (width <= 0 || height <= 0) return false;
    std::unique_lock<std::recursive_mutex> guard;
    // When a display interface exists, its recursive lock is held for the whole read. Because it
    // is recursive, this thread may already hold it.
    if (ddInterface) guard = std::unique_lock<std::recursive_mutex>(ddInterface->Lock());
    // The 3D screen's bits, if any, are older than what the 3D layer drew.
    if (surface && ddInterface && (!bits || Is3DScreen())) {
        // out is zeroed first because the surface may be smaller than the image, and SurfaceToArgb
        // leaves such parts untouched.
        std::fill(out, out + PixelCount(), 0u);
        // An outstanding LockSurface has already filled surfaceDesc, so that lock is reused
        // instead of locking a second time.
        if (lockCount > 0) return SurfaceToArgb(surfaceDesc, out);
        plat::LockInfo l;
        if (plat::Failed(surface->Lock(&l))) return false;
        const bool read = SurfaceToArgb(l, out);
        surface->Unlock();
        return read;
    }
    // Otherwise GetBits may build the bits from the surface or from a palette. A null result
    // reports failure.
    const uint32_t* from = GetBits();
    if (!from) return false;
    std::copy(from, from + PixelCount(), out);
    return true;
}

std::uint32_t DDImage::SurfaceWordToArgb(std::uint32_t p) const {
    // Each field is moved down by its shift, scaled up to 8 bits by 8 minus its bit count, and cut
    // to one byte, which also drops the fields above it. Alpha is set to 255. On 5-6-5 input
    // 0xFFFF, red gives 0x1F << 3 = 0xF8, and green gives 0x7FF << 2 = 0x1FFC, cut to 0xFC.
    const DDInterface& d = *ddInterface;
    const auto channel = [p](int shift, int nbits) { return ((p >> shift) << (8 - nbits)) & 0xFF; };
    return 0xFF000000u | channel(d.redShift, d.redBits) << 16 | channel(d.greenShift, d.greenBits) << 8 |
           channel(d.blueShift, d.blueBits);
}

// ---- surface ----

void DDImage::SetSurface(std::shared_ptr<plat::Surface> s) {
    // Adopts a surface that the display provides. Any lock on the old surface is released, and the
    // size is taken from the new one; a null surface keeps the old size. The adopted flag makes
    // the purge and delete calls leave the surface in place.
    if (surface && lockCount > 0) surface->Unlock();
    lockCount = 0;
    surface = std::move(s);
    surfaceAdopted = true;
    surfaceInVideoMemory = false;
    if (surface) {
        width = surface->Width();
        height = surface->Height();
    }
}

plat::Surface* DDImage::GetSurface() {
    // Builds the surface on first use. Null comes back when building fails, for example for alpha
    // images.
    if (!surface) GenerateDDSurface();
    return surface.get();
}

void DDImage::SetVideoMemory(bool flag) {
    // The pixels are read back into bits before the surface goes, so the next GenerateDDSurface
    // rebuilds it in the requested kind of memory.
    if (flag == wantVideoMemory) return;
    wantVideoMemory = flag;
    GetBits();
    DeleteDDSurface();
}

void DDImage::DeleteDDSurface() {
    // Adopted surfaces stay. An owned surface is first read back into bits, unless a palette or
    // bits already hold the picture.
    if (!surface || surfaceAdopted) return;
    if (!palette && !bits) GetBits();
    if (lockCount > 0) surface->Unlock();
    lockCount = 0;
    surface.reset();
    colorKeyed = false;
}

bool DDImage::GenerateDDSurface() {
    // Builds an owned surface from the ARGB pixels. Alpha images get no surface, and pictures with
    // clear pixels get a colour key that no opaque pixel uses.
    if (surface) return true;
    if (!ddInterface) return false;
    // Pending changes reach the bits before they are read.
    CommitBits();
    if (hasAlpha) return false;
    // Set before the attempt, so later purge and flag passes keep asking for a surface. It is
    // cleared again only when no key colour can be found.
    wantDDSurface = true;
    const uint32_t* src = MemoryImage::GetBits();  // expands a palette
    if (!src) return false;

    // Held from surface creation until the pixels are written.
    std::lock_guard<std::recursive_mutex> guard(ddInterface->Lock());
    std::shared_ptr<plat::Surface> s;
    const plat::MemoryKind kind = wantVideoMemory ? plat::MemoryKind::Video : plat::MemoryKind::System;
    if (plat::Failed(ddInterface->CreateSurface(width, height, kind, &s)) || !s) return false;
    const DDInterface& d = *ddInterface;
    // For comparing against the key, pixels are taken in the display's converted form on 16 bits
    // and as the raw low 24 bits on 32 bits.
    const bool sixteen = s->Format().bpp == 16;
    const auto convert = [&d](std::uint32_t c) { return ToDisplay(d, c); };
    const size_t n = PixelCount();
    std::uint32_t key = 0;
    // The key starts as the value of the first pixel that is not fully opaque. If an opaque pixel
    // has the same value, the key becomes the lowest value that no visible pixel uses. On 5-6-5, a
    // first clear pixel 0x00FF00FF gives 0xF81F, which is kept unless an opaque magenta pixel
    // exists.
    if (hasTrans) {
        size_t first = 0;
        while (first < n && (src[first] >> 24) == 255) ++first;
        if (first < n) key = sixteen ? convert(src[first]) : (src[first] & 0xFFFFFF);
        const auto native = [&](std::uint32_t c) { return sixteen ? convert(c) : (c & 0xFFFFFF); };
        bool clash = false;
        for (size_t i = 0; i < n && !clash; ++i)
            if ((src[i] >> 24) == 255 && native(src[i]) == key) clash = true;
        if (clash) {
            // One flag per possible value: 65536 on 16 bits and about 16.7 million on 32. Every
            // pixel whose alpha is above zero counts as used.
            std::vector<bool> used(sixteen ? (1u << 16) : (1u << 24));
            for (size_t i = 0; i < n; ++i)
                if ((src[i] >> 24) != 0) used[native(src[i])] = true;
            const auto freeKey = std::find(used.begin(), used.end(), false);
            if (freeKey == used.end()) {
                // Every colour is shown somewhere: no key can mark the holes,
                // so this picture stays in memory.
                wantDDSurface = false;
                return false;
            }
            key = static_cast<std::uint32_t>(freeKey - used.begin());
        }
    }
    // From here on the surface is owned, so the purge and delete calls may drop it.
    surface = std::move(s);
    surfaceAdopted = false;
    lockCount = 0;
    plat::LockInfo l;
    if (plat::Failed(surface->Lock(&l))) return false;
    for (int y = 0; y < height; ++y) {
        const PixelRef row = Row(l, y);
        const uint32_t* p = src + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x)
            row.Set(x, !hasTrans || (p[x] >> 24) == 255 ? convert(p[x]) : key);
    }
    surface->Unlock();
    colorKeyed = hasTrans;
    // SurfaceToSurface copies sources that have transparency with kBltKeySrc, and this key is what
    // that copy uses.
    if (hasTrans) surface->SetColorKey(key, key);
    return true;
}

bool DDImage::LockSurface() {
    // The 3D screen's surface is drawn by the 3D layer, so no software lock is taken on it.
    if (Is3DScreen()) return false;
    // Locks nest. Only the first call locks the surface, creating it if needed, and fills
    // surfaceDesc. Every success must be matched by UnlockSurface, and the last of those unlocks.
    if (lockCount == 0) {
        surfaceDesc = plat::LockInfo();
        if (!GetSurface()) return false;
        if (plat::Failed(surface->Lock(&surfaceDesc))) return false;
    }
    ++lockCount;
    return true;
}

bool DDImage::UnlockSurface() {
    // Returns false when no lock is held, so an unmatched call cannot push the count below zero.
    if (Is3DScreen() || lockCount <= 0) return false;
    if (--lockCount == 0) surface->Unlock();
    return true;
}

void DDImage::DropMemoryForms() {
    // Without a surface the memory forms are the only copy of the picture:
    // it moves to a surface first, or the forms stay.
    if (!surface && !GenerateDDSurface()) return;
    // Every memory form goes, including the native and run-length data, so later reads come from
    // the surface.
    bits.reset();
    nativeAlphaData.reset();
    nativeWords.reset();
    rlAdditiveData.reset();
    rlAlphaData.reset();
    palette.reset();
    colorIndices.reset();
}

// ---- dispatch ----

bool DDImage::FillPolygon3D(const int* points, int pointCount, const Rect* clipRect, const Color& color,
                            int drawMode, int offsetX, int offsetY, bool flag) {
    // Returns false when the image is not the 3D screen, and then draws nothing.
    if (!Is3DScreen()) return false;
    return Forward3DFillPolygon(points, pointCount, clipRect, color, drawMode, offsetX, offsetY, flag);
}

void DDImage::FillRect(const Rect& rect, const Color& color, int drawMode) {
    if (Is3DScreen()) {
        // lastPath records which of the three paths the latest call took.
        lastPath = Path::Direct3D;
        Forward3DFillRect(rect, color, drawMode);
        return;
    }
    CommitBits();
    // Surface loops run only for opaque images without clear pixels on a 2D display. Afterwards
    // the memory forms are dropped, even for draw modes other than normal and additive, which
    // write nothing here.
    if (!memoryOnly && !hasAlpha && !hasTrans && SurfaceUsable() && !ddInterface->Is3D()) {
        lastPath = Path::SurfaceLoop;
        if (drawMode == DrawModeNormal)
            NormalFillRect(rect, color);
        else if (drawMode == DrawModeAdditive)
            AdditiveFillRect(rect, color);
        DropMemoryForms();
        return;
    }
    lastPath = Path::Memory;
    MemoryImage::FillRect(rect, color, drawMode);
}

void DDImage::DrawLine(double x1, double y1, double x2, double y2, const Color& color, int drawMode) {
    if (Is3DScreen()) {
        lastPath = Path::Direct3D;
        Forward3DDrawLine(x1, y1, x2, y2, color, drawMode);
        return;
    }
    if (!memoryOnly && !hasAlpha && !hasTrans && SurfaceUsable() && !ddInterface->Is3D()) {
        // Coordinates are clamped to ±1e8, and non-finite values become 0, before the conversion
        // to int, which would otherwise be undefined.
        const auto trunc = [](double v) { return std::isfinite(v) ? static_cast<int>(std::clamp(v, -1e8, 1e8)) : 0; };
        // Horizontal and vertical lines become one-pixel FillRects that cover both ends. From
        // (2.7, 5) to (9.2, 5) gives x 2, y 5, width 8 and height 1.
        if (y1 == y2) {
            const int a = trunc(std::min(x1, x2)), b = trunc(std::max(x1, x2));
            FillRect(Rect(a, trunc(y1), b - a + 1, 1), color, drawMode);
            return;
        }
        if (x1 == x2) {
            const int a = trunc(std::min(y1, y2)), b = trunc(std::max(y1, y2));
            FillRect(Rect(trunc(x1), a, 1, b - a + 1), color, drawMode);
            return;
        }
        // Only slanted lines commit here, because the FillRect route commits on its own.
        CommitBits();
        lastPath = Path::SurfaceLoop;
        if (drawMode == DrawModeNormal)
            NormalDrawLine(x1, y1, x2, y2, color);
        else if (drawMode == DrawModeAdditive)
            AdditiveDrawLine(x1, y1, x2, y2, color);
        DropMemoryForms();
        return;
    }
    lastPath = Path::Memory;
    MemoryImage::DrawLine(x1, y1, x2, y2, color, drawMode);
}

void DDImage::Blit(Image* source, int x, int y, const Rect& srcRect, const Color& color, int drawMode) {
    CommitBits();
    // A plain copy onto the 3D screen goes surface to surface. That needs a white colour, normal
    // mode, no transforms, and a source without alpha that has a surface. Everything else goes to
    // the 3D layer.
    if (Is3DScreen()) {
        auto* src = AsSurfaceImage(source);
        if (src && src->HasSurface() && !Has3DTransforms() && drawMode == DrawModeNormal && IsWhite(color) &&
            !src->hasAlpha) {
            lastPath = Path::SurfaceBlt;
            SurfaceToSurface(src, x, y, srcRect);
        } else {
            lastPath = Path::Direct3D;
            Forward3DBlit(source, static_cast<float>(x), static_cast<float>(y), srcRect, color, drawMode, false);
        }
        return;
    }
    // Unlike the FillRect test, this also admits colour-keyed images and, on a 3D display, the
    // cursor images.
    if (SoftwareSurfaceTarget()) {
        lastPath = Path::SurfaceLoop;
        if (drawMode == DrawModeNormal)
            NormalBlt(source, x, y, srcRect, color, false);
        else if (drawMode == DrawModeAdditive)
            AdditiveBlt(source, x, y, srcRect, color, false);
        // Every mode drops the memory copies here, drawn or not.
        DropMemoryForms();
        return;
    }
    lastPath = Path::Memory;
    // The memory path draws nothing for other modes.
    if (drawMode == DrawModeNormal || drawMode == DrawModeAdditive)
        MemoryImage::Blit(source, x, y, srcRect, color, drawMode);
}

void DDImage::BlitF(Image* source, float x, float y, const Rect& srcRect, const Rect& clipRect, const Color& color,
                    int drawMode) {
    // On the 3D screen the float position goes to the 3D layer unchanged. Elsewhere the rotated
    // blitter runs with an angle and centre of zero.
    if (Is3DScreen()) {
        lastPath = Path::Direct3D;
        Forward3DBlitF(source, x, y, srcRect, clipRect, color, drawMode);
        return;
    }
    // A fractional position needs the rotated blitter's sampling.
    BlitRotated(source, x, y, srcRect, clipRect, color, drawMode, 0.0, 0.0f, 0.0f);
}

void DDImage::BlitMirror(Image* source, int x, int y, const Rect& srcRect, const Color& color, int drawMode) {
    // Pending changes reach the bits before any path reads or replaces them.
    CommitBits();
    if (Is3DScreen()) {
        lastPath = Path::Direct3D;
        Forward3DBlitMirror(source, static_cast<float>(x), static_cast<float>(y), srcRect, color, drawMode);
        return;
    }
    // The same choice as Blit: an image whose pixels cannot live on a
    // surface gets the mirrored copy in its bits instead of nothing.
    if (!SoftwareSurfaceTarget()) {
        lastPath = Path::Memory;
        MemoryImage::BlitMirror(source, x, y, srcRect, color, drawMode);
        return;
    }
    lastPath = Path::SurfaceLoop;
    if (drawMode == DrawModeNormal)
        NormalBlt(source, x, y, srcRect, color, true);
    else if (drawMode == DrawModeAdditive)
        AdditiveBlt(source, x, y, srcRect, color, true);
    DropMemoryForms();
}

bool DDImage::SoftwareSurfaceTarget() const {
    // Clear pixels are allowed once a colour key marks them.
    return !memoryOnly && !hasAlpha && (!hasTrans || colorKeyed) && SurfaceUsable() &&
           (!ddInterface->Is3D() || IsCursorArea());
}

void DDImage::SurfaceToSurface(DDImage* src, int x, int y, const Rect& srcRect) {
    // Both surfaces may be built here. If either cannot be built, nothing is drawn.
    plat::Surface* from = src->GetSurface();
    if (!from || !GetSurface()) return;
    // A lock this image holds is released for the copy and taken again afterwards, so a caller
    // counting on lockCount gets a fresh surfaceDesc.
    const bool locked = lockCount > 0;
    if (locked) surface->Unlock();
    // The destination size comes from srcRect. No clipping happens here, and the platform copy
    // receives the rectangles as given.
    const plat::Rect d{x, y, srcRect.width, srcRect.height};
    const plat::Rect s{srcRect.x, srcRect.y, srcRect.width, srcRect.height};
    // A refused copy leaves the frame without this picture; nothing to undo.
    surface->Blt(&d, *from, &s, src->hasTrans ? plat::kBltKeySrc : 0);
    if (locked) {
        const plat::HResult r = surface->Lock(&surfaceDesc);
        if (plat::Failed(r)) {
            // The old pixel pointer is gone: no later write may use it, and
            // the memory copies no longer match the surface.
            lockCount = 0;
            surfaceDesc = plat::LockInfo();
            bitsChangedPending = true;
            bits.reset();
            nativeAlphaData.reset();
            nativeWords.reset();
            rlAlphaData.reset();
            rlAdditiveData.reset();
            image_error.stream() << "relock after surface copy failed: "
                                 << (plat::ResultName(r) ? plat::ResultName(r) : "?") << std::endl;
        }
    }
}

// ---- surface loops ----

void DDImage::NormalFillRect(const Rect& rect, const Color& color) {
    // Fills the clipped rectangle on the locked surface with the colour weighed by its alpha, in
    // the surface's own masks. An empty clip, a video-memory surface or a failed lock draws
    // nothing, and only 16- and 32-bit layouts are written.
    const Rect r = ClipToImage(rect, width, height);
    if (r.width <= 0 || r.height <= 0 || surfaceInVideoMemory || !LockSurface()) return;
    const plat::LockInfo& l = surfaceDesc;
    if (l.bpp == 16 || l.bpp == 32) {
        const std::uint64_t a = static_cast<std::uint64_t>(Clamp255(color.a));
        const std::uint64_t ch[3] = {static_cast<std::uint64_t>(Clamp255(color.r)),
                                     static_cast<std::uint64_t>(Clamp255(color.g)),
                                     static_cast<std::uint64_t>(Clamp255(color.b))};
        const std::uint64_t masks[3] = {l.rMask, l.gMask, l.bMask};
        const std::uint64_t round = l.bpp == 32 ? 127 : 128;
        // solid is the colour's part of each pixel in native layout, where an 8-bit value v maps
        // to (v+1)*mask >> 8 within the mask. On 5-6-5 red, 255 gives 0xF800, and 128 gives
        // 129*0xF800 >> 8 = 0x7CF8, masked to 0x7800. Below full alpha, each channel is first
        // scaled by alpha with a rounding term.
        std::uint64_t solid = 0;
        for (int i = 0; i < 3; ++i) {
            if (a == 255)
                solid += ((ch[i] + 1) * masks[i] >> 8) & masks[i];
            else
                solid += ((((ch[i] * a + round) >> 8) + 1) * masks[i] >> 8) & masks[i];
        }
        for (int y = r.y; y < r.y + r.height; ++y) {
            const PixelRef row = Row(l, y);
            for (int x = r.x; x < r.x + r.width; ++x) {
                // An opaque colour simply overwrites the pixel. Otherwise each destination field
                // keeps (256 - a)/256 of itself, with 16-bit fields adding the mask for rounding.
                // The masks are disjoint, so the masked sums never reach into each other's fields.
                if (a == 255) {
                    row.Set(x, static_cast<std::uint32_t>(solid));
                    continue;
                }
                const std::uint64_t d = row.Get(x);
                std::uint64_t out = solid;
                for (int i = 0; i < 3; ++i) {
                    if (l.bpp == 32)
                        out += ((d & masks[i]) * (256 - a) >> 8) & masks[i];
                    else
                        out += (((d & masks[i]) * (256 - a) + masks[i]) >> 8) & masks[i];
                }
                row.Set(x, static_cast<std::uint32_t>(out));
            }
        }
    }
    UnlockSurface();
}

namespace {

// A colour added to surface pixels through the display's saturating channel
// tables, its channels weighed by its alpha once.
struct AddedColour {
    // For each channel: the field shift, the amount to add, the field mask and the display's add
    // table.
    int shifts[3], add[3];
    std::uint32_t masks[3];
    const std::vector<int>* tables[3];
    AddedColour(const DDInterface& d, const Color& color)
        : shifts{d.redShift, d.greenShift, d.blueShift},
          masks{d.redMask, d.greenMask, d.blueMask},
          tables{&d.RedAddTable(), &d.GreenAddTable(), &d.BlueAddTable()} {
        const int nbits[3] = {d.redBits, d.greenBits, d.blueBits};
        const int a = Clamp255(color.a);
        const int ch[3] = {Clamp255(color.r), Clamp255(color.g), Clamp255(color.b)};
        // Each channel is weighed by alpha and cut to the field width. Red 200 at alpha 255 on a
        // 5-bit field gives 200 >> 3 = 25.
        for (int i = 0; i < 3; ++i) add[i] = (ch[i] * a / 255) >> (8 - nbits[i]);
    }
    std::uint32_t To(std::uint32_t p) const {
        std::uint32_t out = 0;
        for (int i = 0; i < 3; ++i) {
            const int f = static_cast<int>((p & masks[i]) >> shifts[i]);
            // The field value plus add indexes the table, so each table must reach up to twice the
            // field's largest value. A 5-bit field of 20 plus 25 reads entry 45. Bits outside the
            // three masks come out zero.
            out |= static_cast<std::uint32_t>((*tables[i])[f + add[i]]) << shifts[i];
        }
        return out;
    }
};

}  // namespace

void DDImage::AdditiveFillRect(const Rect& rect, const Color& color) {
    // Uses the same clipping and lock rules as NormalFillRect, and each pixel passes through the
    // add tables.
    const Rect r = ClipToImage(rect, width, height);
    if (r.width <= 0 || r.height <= 0 || surfaceInVideoMemory || !LockSurface()) return;
    const plat::LockInfo& l = surfaceDesc;
    if (l.bpp == 16 || l.bpp == 32) {
        const AddedColour added(*ddInterface, color);
        for (int y = r.y; y < r.y + r.height; ++y) {
            const PixelRef row = Row(l, y);
            for (int x = r.x; x < r.x + r.width; ++x) row.Set(x, added.To(row.Get(x)));
        }
    }
    UnlockSurface();
}

namespace {

// The columns i of a w-wide copy from source column sx to destination
// column x (mirrored: written right to left) that land inside both images.
bool ColumnRange(int x, int sx, int w, int srcW, int dstW, bool mirror, int* i0, int* i1) {
    // Works in long long so that offsets near the int limits cannot overflow. Unmirrored example:
    // x -3, sx 0 and w 10, with a source 10 wide and a destination 5 wide, gives columns 3 to 7,
    // landing on 0 to 4. Mirrored, column i lands on x + w - 1 - i, which gives the bounds x + w -
    // dstW and x + w.
    long long lo = std::max<long long>(0, -static_cast<long long>(sx));
    long long hi = std::min<long long>(w, static_cast<long long>(srcW) - sx);
    if (mirror) {
        lo = std::max<long long>(lo, static_cast<long long>(x) + w - dstW);
        hi = std::min<long long>(hi, static_cast<long long>(x) + w);
    } else {
        lo = std::max<long long>(lo, -static_cast<long long>(x));
        hi = std::min<long long>(hi, static_cast<long long>(dstW) - x);
    }
    *i0 = static_cast<int>(lo);
    *i1 = static_cast<int>(hi);
    return lo < hi;
}

}  // namespace

namespace {

// One 16-bit row of the opaque copy: the colour bits of each pixel that is
// not clear (every one when the source has no clear pixel).
template <bool Holes>
void CopyRow16(std::uint16_t* d, const std::uint32_t* s, int n, std::uint32_t colourBits) {
    // Holes is a template flag, so the clear-pixel test is compiled out for pictures that have no
    // clear pixels. colourBits strips the word's alpha.
    for (int i = 0; i < n; ++i) {
        if (Holes && (s[i] >> 24) == 0) continue;
        d[i] = static_cast<std::uint16_t>(s[i] & colourBits);
    }
}

// The opaque copy from the source's native words (a palette's looked up
// once for the whole picture); x8-8-8 rows go by the source's alpha runs,
// whole runs a step.
void CopyRows(const plat::LockInfo& l, MemoryImage& src, const NativeFormat& format, int x, int y,
              const Rect& srcRect, int i0, int i1, int j0, int j1) {
    // colourBits keeps only the surface's colour fields from each native word.
    const std::uint32_t colourBits = l.rMask | l.gMask | l.bMask;
    const std::uint32_t* words = src.GetNativeWords(format);
    // A forced mode may say "no clear pixel" of words that have alpha 0.
    const bool holes = src.hasTrans || src.forcedMode;
    // Run-length alpha data is fetched only for 32-bit rows of a picture that can have holes.
    // 16-bit rows test each pixel's alpha instead.
    const std::uint8_t* rl = holes && l.bpp == 32 ? src.GetRLAlphaData() : nullptr;
    const auto copy32 = surfacerows::Current().copy32;
    for (int j = j0; j < j1; ++j) {
        auto* row = static_cast<std::uint8_t*>(l.bits) + static_cast<std::size_t>(y + j) * l.pitch;
        // Source offsets use the source width. The caller's i0..i1 and j0..j1 already keep both
        // images in range.
        const std::size_t base = static_cast<std::size_t>(srcRect.y + j) * src.width + srcRect.x + i0;
        if (l.bpp == 32)
            copy32(reinterpret_cast<std::uint32_t*>(row) + x + i0, words + base, rl ? rl + base : nullptr, i1 - i0,
                   colourBits);
        else if (holes)
            CopyRow16<true>(reinterpret_cast<std::uint16_t*>(row) + x + i0, words + base, i1 - i0, colourBits);
        else
            CopyRow16<false>(reinterpret_cast<std::uint16_t*>(row) + x + i0, words + base, i1 - i0, colourBits);
    }
}

}  // namespace

void DDImage::NormalBlt(Image* source, int x, int y, const Rect& srcRect, const Color& color, bool mirror) {
    auto* src = AsMemoryImage(source);
    // Drawing an image onto itself is refused.
    if (!src || src == this) return;
    src->CommitBits();
    auto* srcDD = AsSurfaceImage(src);
    const bool srcHasSurface = srcDD && srcDD->HasSurface();

    // Nothing is drawn unless some columns and rows land inside both images.
    int i0 = 0, i1 = 0;
    if (!ColumnRange(x, srcRect.x, srcRect.width, src->width, width, mirror, &i0, &i1)) return;
    // Example for rows: a source rect at y -2, 8 rows tall, from a 20-high source, drawn at y 5
    // into a 10-high image, gives j from 2 to 5.
    const int j0 = std::max({0, -srcRect.y, -y});
    const int j1 = std::min({srcRect.height, src->height - srcRect.y, height - y});
    if (j0 >= j1) return;
    // Mirrored copies write column i counting back from the far end of the destination span.
    const auto destX = [&](int i) { return mirror ? x + srcRect.width - 1 - i : x + i; };

    const bool white = IsWhite(color);
    // A picture that changes every frame is blended straight from its ARGB
    // words: making native data each time would cost more than it saves.
    if (src->isVolatile && !srcHasSurface && !surfaceInVideoMemory && white) {
        // Partial alpha is blended field by field. The 8-bit source channel times alpha is mapped
        // into the mask, half the mask is added for rounding, and the destination is added weighed
        // by 256 minus alpha.
        if (!LockSurface()) return;
        const plat::LockInfo& l = surfaceDesc;
        const std::uint64_t masks[3] = {l.rMask, l.gMask, l.bMask};
        // Palette pictures are read through the palette and indices pixel by pixel, so no bits are
        // built for them.
        const uint32_t* words = (src->palette && src->colorIndices) ? nullptr : src->GetBits();
        for (int j = j0; j < j1; ++j) {
            const PixelRef row = Row(l, y + j);
            const size_t base = static_cast<size_t>(srcRect.y + j) * src->width + srcRect.x;
            for (int i = i0; i < i1; ++i) {
                const std::uint32_t c = words ? words[base + i] : src->palette[src->colorIndices[base + i]];
                const std::uint64_t a = c >> 24;
                if (a == 0) continue;
                // A whole weight copies the colour, as the opaque copy does.
                if (a == 255) {
                    row.Set(destX(i), ToDisplay(*ddInterface, c));
                    continue;
                }
                const std::uint64_t s8[3] = {(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF};
                const std::uint64_t d = row.Get(destX(i));
                std::uint64_t out = 0;
                for (int k = 0; k < 3; ++k)
                    out |= (((s8[k] * a >> 8) * masks[k] + (masks[k] >> 1) + (d & masks[k]) * (256 - a)) >> 8) &
                           masks[k];
                row.Set(destX(i), static_cast<std::uint32_t>(out));
            }
        }
        UnlockSurface();
        return;
    }

    if (!src->hasAlpha && white) {
        // The surface-to-surface copy is used only for unmirrored copies, and not from a
        // video-memory source into a system-memory destination.
        if (srcHasSurface && !(srcDD->wantVideoMemory && !wantVideoMemory) && !mirror) {
            // The copy between surfaces needs no lock: one held by the caller
            // is let go around it and taken again.
            if (lockCount == 0) {
                // With no lock held, the copy runs directly, except onto the 3D screen, which is
                // left alone.
                if (!Is3DScreen()) SurfaceToSurface(srcDD, x, y, srcRect);
                return;
            }
            // When the caller holds a lock, one more level is taken so the count stays matched.
            // SurfaceToSurface sets lockCount to zero if relocking fails, and the check below
            // respects that.
            if (!LockSurface()) return;
            SurfaceToSurface(srcDD, x, y, srcRect);
            if (lockCount > 0) UnlockSurface();
            return;
        }
        // This is the opaque copy onto the locked surface. Video-memory surfaces are not written.
        if (surfaceInVideoMemory || !LockSurface()) return;
        const plat::LockInfo& l = surfaceDesc;
        const std::uint32_t colourBits = l.rMask | l.gMask | l.bMask;
        if (!mirror && (l.bpp == 16 || l.bpp == 32)) {
            // Unmirrored 16- and 32-bit copies go row by row through CopyRows.
            CopyRows(l, *src, DisplayFormat(), x, y, srcRect, i0, i1, j0, j1);
            UnlockSurface();
            return;
        }
        // The remaining cases go pixel by pixel. For palette pictures, the native table is indexed
        // through the colour indices, and pixels with alpha 0 are skipped.
        const uint32_t* native = src->GetNativeAlphaData(DisplayFormat());
        for (int j = j0; j < j1; ++j) {
            const PixelRef row = Row(l, y + j);
            const size_t base = static_cast<size_t>(srcRect.y + j) * src->width + srcRect.x;
            for (int i = i0; i < i1; ++i) {
                const std::uint32_t s = src->palette ? native[src->colorIndices[base + i]] : native[base + i];
                if ((s >> 24) == 0) continue;
                row.Set(destX(i), s & colourBits);
            }
        }
        UnlockSurface();
        return;
    }

    // Alpha path.
    if (surfaceInVideoMemory || !LockSurface()) return;
    // This path serves pictures with alpha, and any colour other than white.
    const plat::LockInfo& l = surfaceDesc;
    const std::uint64_t masks[3] = {l.rMask, l.gMask, l.bMask};
    const int ca = Clamp255(color.a);
    // The colour's weights, 255 as the whole: an opaque pixel drawn white
    // keeps its colour.
    const std::uint64_t k[3] = {blend::Weight256(static_cast<std::uint32_t>(Clamp255(color.r) * ca / 255)),
                                blend::Weight256(static_cast<std::uint32_t>(Clamp255(color.g) * ca / 255)),
                                blend::Weight256(static_cast<std::uint32_t>(Clamp255(color.b) * ca / 255))};
    const uint32_t* native = src->GetNativeAlphaData(DisplayFormat());
    if (!mirror && (l.bpp == 16 || l.bpp == 32)) {
        // Straight rows from the native words (a palette's looked up once
        // for the picture): the source's runs skip its clear pixels and take
        // its opaque ones without a test each.
        const uint8_t* rl = src->GetRLAlphaData();
        const std::uint32_t* all = src->GetNativeWords(DisplayFormat());
        // At colour alpha 255 the blend goes several 16-bit or 8-8-8 pixels
        // a step where the kernel level has rows for them.
        const surfacerows::Kernels& rows = surfacerows::Current();
        // The 888 kernel needs red at bits 16 to 23, green at 8 to 15 and blue at 0 to 7.
        const bool layout888 = l.bpp == 32 && l.rMask == 0xFF0000 && l.gMask == 0xFF00 && l.bMask == 0xFF;
        const bool vector = ca == 255 && (l.bpp == 16 || layout888);
        const size_t first = static_cast<size_t>(srcRect.y + j0) * src->width + srcRect.x + i0;
        auto* const top = static_cast<std::uint8_t*>(l.bits) + static_cast<std::size_t>(y + j0) * l.pitch +
                          static_cast<std::size_t>(x + i0) * (l.bpp / 8);
        // A kernel returns how many leading columns it finished in every row. The loop below does
        // the rest of each row and is skipped when the kernel did them all.
        int done = 0;
        if (vector && l.bpp == 16 && rows.alpha16)
            done = rows.alpha16(top, l.pitch, all + first, src->width, j1 - j0, i1 - i0, masks, k);
        else if (vector && l.bpp == 32 && rows.alpha888)
            done = rows.alpha888(top, l.pitch, all + first, src->width, j1 - j0, i1 - i0, k);
        for (int j = j0; j < j1 && done < i1 - i0; ++j) {
            const size_t base = static_cast<size_t>(srcRect.y + j) * src->width + srcRect.x + i0;
            const std::uint32_t* words = all + base;
            auto* row = static_cast<std::uint8_t*>(l.bits) + static_cast<std::size_t>(y + j) * l.pitch;
            if (l.bpp == 16)
                surfacerows::AlphaRow(reinterpret_cast<std::uint16_t*>(row) + x + i0 + done, words + done,
                                      rl + base + done, i1 - i0 - done, masks, k, ca);
            else
                surfacerows::AlphaRow(reinterpret_cast<std::uint32_t*>(row) + x + i0 + done, words + done,
                                      rl + base + done, i1 - i0 - done, masks, k, ca);
        }
        UnlockSurface();
        return;
    }
    // The remaining cases go pixel by pixel from the native alpha data. An opaque source at full
    // colour alpha is the source scaled by k. Otherwise the source alpha times the colour alpha
    // over 255 weighs the destination.
    for (int j = j0; j < j1; ++j) {
        const PixelRef row = Row(l, y + j);
        const size_t base = static_cast<size_t>(srcRect.y + j) * src->width + srcRect.x;
        for (int i = i0; i < i1; ++i) {
            const std::uint32_t s = src->palette ? native[src->colorIndices[base + i]] : native[base + i];
            const std::uint64_t a = s >> 24;
            if (a == 0) continue;
            std::uint64_t out = 0;
            if (a == 255 && ca == 255) {
                for (int c = 0; c < 3; ++c) out |= (((s & masks[c]) * k[c]) >> 8) & masks[c];
            } else {
                // Source alpha 128 under colour alpha 255 gives a2 = 128, so the destination keeps
                // 128/256 of each field.
                const std::uint64_t a2 = a * static_cast<std::uint64_t>(ca) / 255;
                const std::uint64_t d = row.Get(destX(i));
                for (int c = 0; c < 3; ++c)
                    out |= (((d & masks[c]) * (256 - a2) + (s & masks[c]) * k[c]) >> 8) & masks[c];
            }
            row.Set(destX(i), static_cast<std::uint32_t>(out));
        }
    }
    UnlockSurface();
}

void DDImage::AdditiveBlt(Image* source, int x, int y, const Rect& srcRect, const Color& color, bool mirror) {
    // Adds the source's colour fields to the destination through the display's add tables. A
    // non-white colour first scales each field by its alpha-weighted channel.
    auto* src = AsMemoryImage(source);
    if (!src || src == this) return;
    src->CommitBits();
    int i0 = 0, i1 = 0;
    if (!ColumnRange(x, srcRect.x, srcRect.width, src->width, width, mirror, &i0, &i1)) return;
    const int j0 = std::max({0, -srcRect.y, -y});
    const int j1 = std::min({srcRect.height, src->height - srcRect.y, height - y});
    // Uses the same clipping as NormalBlt. Video-memory surfaces and failed locks draw nothing.
    if (j0 >= j1 || surfaceInVideoMemory || !LockSurface()) return;
    const auto destX = [&](int i) { return mirror ? x + srcRect.width - 1 - i : x + i; };
    const DDInterface& d = *ddInterface;
    const int shifts[3] = {d.redShift, d.greenShift, d.blueShift};
    const std::uint32_t masks[3] = {d.redMask, d.greenMask, d.blueMask};
    const std::vector<int>* tables[3] = {&d.RedAddTable(), &d.GreenAddTable(), &d.BlueAddTable()};
    const bool white = IsWhite(color);
    const int ca = Clamp255(color.a);
    // k holds each tint channel times alpha over 255. Red 200 at alpha 128 gives 100.
    const int k[3] = {Clamp255(color.r) * ca / 255, Clamp255(color.g) * ca / 255, Clamp255(color.b) * ca / 255};
    const uint32_t* native = src->GetNativeAlphaData(DisplayFormat());
    const plat::LockInfo& l = surfaceDesc;
    if (white && !mirror && (l.bpp == 16 || l.bpp == 32)) {
        // Straight rows from the native words (a palette's looked up once
        // for the picture), the source's black runs skipped. The sums go
        // several 16-bit or x8-8-8 pixels a step where the kernel level has
        // rows for them, the plain loop finishing each row.
        const uint8_t* rl = src->GetRLAdditiveData(DisplayFormat());
        // Raw table pointers for the row routines.
        const int* t[3] = {tables[0]->data(), tables[1]->data(), tables[2]->data()};
        const std::uint32_t* all = src->GetNativeWords(DisplayFormat());
        const surfacerows::Kernels& rows = surfacerows::Current();
        const bool layout888 = l.bpp == 32 && l.rMask == 0xFF0000 && l.gMask == 0xFF00 && l.bMask == 0xFF;
        const bool vector = l.bpp == 16 || layout888;
        for (int j = j0; j < j1; ++j) {
            const size_t base = static_cast<size_t>(srcRect.y + j) * src->width + srcRect.x + i0;
            const std::uint32_t* words = all + base;
            auto* row = static_cast<std::uint8_t*>(l.bits) + static_cast<std::size_t>(y + j) * l.pitch;
            // done counts the leading pixels that the kernel summed. AddRow finishes the row from
            // there, and its run data skips stretches of black.
            int done = 0;
            if (l.bpp == 16) {
                auto* out = reinterpret_cast<std::uint16_t*>(row) + x + i0;
                if (vector && rows.add16) done = rows.add16(out, words, i1 - i0, masks);
                surfacerows::AddRow(out + done, words + done, rl + base + done, i1 - i0 - done, shifts, masks, t);
            } else {
                auto* out = reinterpret_cast<std::uint32_t*>(row) + x + i0;
                if (vector && rows.add888) done = rows.add888(out, words, i1 - i0);
                surfacerows::AddRow(out + done, words + done, rl + base + done, i1 - i0 - done, shifts, masks, t);
            }
        }
        UnlockSurface();
        return;
    }
    for (int j = j0; j < j1; ++j) {
        const PixelRef row = Row(l, y + j);
        const size_t base = static_cast<size_t>(srcRect.y + j) * src->width + srcRect.x;
        for (int i = i0; i < i1; ++i) {
            const std::uint32_t s = src->palette ? native[src->colorIndices[base + i]] : native[base + i];
            if ((s & 0xFFFFFF) == 0) continue;  // black adds nothing
            const std::uint32_t p = row.Get(destX(i));
            std::uint32_t out = 0;
            for (int c = 0; c < 3; ++c) {
                int f = static_cast<int>((s & masks[c]) >> shifts[c]);
                // A tint scales the source field: 31 with k 100 gives 31*100 >> 8 = 12.
                if (!white) f = f * k[c] >> 8;
                const int df = static_cast<int>((p & masks[c]) >> shifts[c]);
                // The destination field plus the source field indexes the add table, as in
                // AddedColour::To.
                out |= static_cast<std::uint32_t>((*tables[c])[df + f]) << shifts[c];
            }
            row.Set(destX(i), out);
        }
    }
    UnlockSurface();
}

void DDImage::NormalDrawLine(double x1, double y1, double x2, double y2, const Color& color) {
    // Blends the colour into each pixel the walk visits, and the walk is given the image's width
    // and height. Video memory, a failed lock or another depth draws nothing.
    if (surfaceInVideoMemory || !LockSurface()) return;
    const plat::LockInfo& l = surfaceDesc;
    if (l.bpp == 16 || l.bpp == 32) {
        const std::uint64_t masks[3] = {l.rMask, l.gMask, l.bMask};
        const std::uint64_t a = static_cast<std::uint64_t>(Clamp255(color.a));
        const std::uint64_t ch[3] = {static_cast<std::uint64_t>(Clamp255(color.r)),
                                     static_cast<std::uint64_t>(Clamp255(color.g)),
                                     static_cast<std::uint64_t>(Clamp255(color.b))};
        // part is the colour weighed by alpha in the surface's fields, rounded by half a mask.
        // Each pixel then adds its own fields weighed by 256 minus alpha.
        std::uint64_t part = 0;
        for (int i = 0; i < 3; ++i) part += ((((ch[i] * a + 128) >> 8) * masks[i] + (masks[i] >> 1)) >> 8) & masks[i];
        WalkLine(x1, y1, x2, y2, width, height, [&](int px, int py) {
            const PixelRef row = Row(l, py);
            const std::uint64_t d = row.Get(px);
            std::uint64_t out = part;
            for (int i = 0; i < 3; ++i) out += (((d & masks[i]) * (256 - a) + (masks[i] >> 1)) >> 8) & masks[i];
            row.Set(px, static_cast<std::uint32_t>(out));
        });
    }
    UnlockSurface();
}

void DDImage::AdditiveDrawLine(double x1, double y1, double x2, double y2, const Color& color) {
    if (surfaceInVideoMemory || !LockSurface()) return;
    const plat::LockInfo& l = surfaceDesc;
    if (l.bpp == 16 || l.bpp == 32) {
        // The added colour is worked out once and applied at every pixel the walk visits.
        const AddedColour added(*ddInterface, color);
        WalkLine(x1, y1, x2, y2, width, height, [&](int px, int py) {
            const PixelRef row = Row(l, py);
            row.Set(px, added.To(row.Get(px)));
        });
    }
    UnlockSurface();
}

}  // namespace Vant
