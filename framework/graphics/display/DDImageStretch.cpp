// The surface image's stretched and mirrored-stretched draws.
#include "framework/graphics/display/DDImage.h"

#include <cstring>

#include "framework/graphics/display/DDImageSurfaceTarget.h"
#include "framework/graphics/display/DDInterface.h"
#include "framework/graphics/draw/SurfaceBlit.h"

#include "orvek/Log.h"

namespace Vant {

namespace {

orvek::LogChannel stretch_error("graphics.image", 1);

bool InsideImage(const Rect& r, const Image& image) {
    return r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 &&
           static_cast<long long>(r.x) + r.width <= image.width &&
           static_cast<long long>(r.y) + r.height <= image.height;
}

// The whole-pixel source rect the surface copy stretches from.
plat::Rect WholeSourceRect(const FRect& s) {
    const int sx = static_cast<int>(s.x), sy = static_cast<int>(s.y);
    return {sx, sy, static_cast<int>(s.width + s.x) - sx, static_cast<int>(s.height + s.y) - sy};
}

}  // namespace

// A picture with translucent pixels can have no surface, so the keyed
// surface stretch goes onto a scratch surface of the clipped size filled
// with the key first: what the copy left at the key is a hole, and every
// other pixel lands in the bits opaque (the whole sample is taken, its alpha
// with it), as on a surface.
static void KeyedStretchIntoBits(DDImage& dest, DDImage& src, const FRect& s, const Rect& clipped) {
    plat::Surface& from = *src.surface;
    plat::SurfaceDesc desc;
    from.GetDesc(&desc);
    const bool keyed = src.hasTrans && desc.hasColorKey;
    plat::Surface scratch(clipped.width, clipped.height, from.Format(), plat::MemoryKind::System);
    if (keyed) scratch.Fill(nullptr, desc.keyLo);
    const plat::Rect d{0, 0, clipped.width, clipped.height};
    const plat::Rect r = WholeSourceRect(s);
    if (plat::Failed(scratch.Blt(&d, from, &r, keyed ? plat::kBltKeySrc : 0))) return;
    uint32_t* bits = dest.GetBits();
    plat::LockInfo l;
    if (!bits || plat::Failed(scratch.Lock(&l))) return;
    dest.lastPath = DDImage::Path::SurfaceBlt;
    if (l.bpp == 16 || l.bpp == 32) {
        for (int y = 0; y < clipped.height; ++y) {
            const auto* row = static_cast<const uint8_t*>(l.bits) + static_cast<size_t>(y) * l.pitch;
            uint32_t* out = bits + static_cast<size_t>(clipped.y + y) * dest.width + clipped.x;
            for (int x = 0; x < clipped.width; ++x) {
                uint32_t p;
                if (l.bpp == 16) {
                    uint16_t v;
                    std::memcpy(&v, row + 2 * x, 2);
                    p = v;
                } else {
                    std::memcpy(&p, row + 4 * x, 4);
                }
                if (keyed && p - desc.keyLo <= desc.keyHi - desc.keyLo) continue;
                out[x] = dest.SurfaceWordToArgb(p);
            }
        }
    }
    scratch.Unlock();
    dest.BitsChanged();
}

// The nearest-texel loops straight into the locked surface.
static void FastSoftwareStretch(DDImage& dest, Image* source, const FRect& s,
                                const Rect& clipped, const Color& color, int drawMode, bool mirror) {
    auto* src = AsMemoryImage(source);
    if (!src) {
        dest.DropMemoryForms();
        return;
    }
    src->CommitBits();
    if (!src->palette && !src->GetBits()) return;
    TexelSource texels;
    texels.words = src->GetNativeAlphaData(dest.ddInterface->Format());
    if (src->palette && src->colorIndices) {
        texels.indices = src->colorIndices.get();
        texels.table = texels.words;
        texels.words = nullptr;
    }
    texels.stride = texels.width = src->width;
    texels.height = src->height;
    if (!dest.LockSurface()) return;
    dest.lastPath = DDImage::Path::SurfaceLoop;
    if (dest.surfaceDesc.bpp == 16 || dest.surfaceDesc.bpp == 32)
        StretchSurfaceBlit(LockedSurfaceTarget(dest), texels, s, clipped, color, drawMode, mirror);
    dest.UnlockSurface();
    dest.DropMemoryForms();
}

void DDImage::StretchBlit(Image* source, const Rect& destRect, const Rect& srcRect, const Rect& clipRect,
                          const Color& color, int drawMode, bool fastStretch) {
    CommitBits();
    if (Is3DScreen()) {
        lastPath = Path::Direct3D;
        Forward3DStretchBlit(source, destRect, srcRect, clipRect, color, drawMode, fastStretch, false);
        return;
    }
    // Every path reads inside the source rect, so it is checked once here.
    if (!source || !InsideImage(srcRect, *source)) return;
    FRect s;
    Rect clipped;
    if (!GetStretchClip(srcRect, clipRect.Intersection(Rect(0, 0, width, height)), destRect, s, clipped)) return;

    if (!fastStretch) {
        auto* src = AsMemoryImage(source);
        if (!memoryOnly && !hasAlpha && !hasTrans && !ddInterface->Is3D() && src) {
            // Filtered into a picture of the clipped size, then blitted.
            MemoryImage scaled(ddInterface->App());
            scaled.Create(clipped.width, clipped.height);
            scaled.SlowStretchBlit(src, Rect(0, 0, clipped.width, clipped.height), s, srcRect);
            Blit(&scaled, clipped.x, clipped.y, Rect(0, 0, clipped.width, clipped.height), color, drawMode);
            DropMemoryForms();
        } else {
            lastPath = Path::Memory;
            MemoryImage::StretchBlit(source, destRect, srcRect, clipRect, color, drawMode, false);
        }
        return;
    }

    auto* src = AsSurfaceImage(source);
    const bool surfaceStretch = src && color == Color::White && drawMode == DrawModeNormal && !src->hasAlpha;
    if (!SoftwareSurfaceTarget()) {
        // Translucent pixels keep a picture in its bits; the surface stretch
        // still draws there, with the source's colour key.
        if (surfaceStretch && hasAlpha && !memoryOnly && !surface && !ddInterface->Is3D() && src->GetSurface()) {
            KeyedStretchIntoBits(*this, *src, s, clipped);
            return;
        }
        // No surface to draw on: the stretch goes into the bits.
        lastPath = Path::Memory;
        MemoryImage::StretchBlit(source, destRect, srcRect, clipRect, color, drawMode, true);
        return;
    }
    if (surfaceStretch && src->GetSurface() && GetSurface()) {
        // A surface stretch with the source's colour key.
        lastPath = Path::SurfaceBlt;
        const bool locked = lockCount > 0;
        if (locked) surface->Unlock();
        const plat::Rect d{clipped.x, clipped.y, clipped.width, clipped.height};
        const plat::Rect r = WholeSourceRect(s);
        surface->Blt(&d, *src->surface, &r, src->hasTrans ? plat::kBltKeySrc : 0);
        if (locked) {
            const plat::HResult result = surface->Lock(&surfaceDesc);
            if (plat::Failed(result)) {
                // The old pixel pointer is gone: nothing may write through it,
                // and the memory copies no longer match the surface.
                lockCount = 0;
                surfaceDesc = plat::LockInfo();
                bitsChangedPending = true;
                DropMemoryForms();
                stretch_error.stream() << "relock after surface stretch failed: "
                                       << (plat::ResultName(result) ? plat::ResultName(result) : "?") << std::endl;
                return;
            }
        }
        DropMemoryForms();
        return;
    }
    FastSoftwareStretch(*this, source, s, clipped, color, drawMode, false);
}

void DDImage::StretchBlitMirror(Image* source, const Rect& destRect, const Rect& srcRect, const Rect& clipRect,
                                const Color& color, int drawMode, bool fastStretch) {
    CommitBits();
    if (Is3DScreen()) {
        lastPath = Path::Direct3D;
        Forward3DStretchBlit(source, destRect, srcRect, clipRect, color, drawMode, fastStretch, true);
        return;
    }
    if (!source || !InsideImage(srcRect, *source)) return;
    if (!SoftwareSurfaceTarget()) {
        // No surface to draw on: the mirrored stretch goes into the bits,
        // nearest-texel as on the surface.
        lastPath = Path::Memory;
        MemoryImage::StretchBlitMirror(source, destRect, srcRect, clipRect, color, drawMode, true);
        return;
    }
    FRect s;
    Rect clipped;
    if (!GetStretchMirrorClip(srcRect, clipRect.Intersection(Rect(0, 0, width, height)), destRect, s, clipped))
        return;
    FastSoftwareStretch(*this, source, s, clipped, color, drawMode, true);
}

void DDImage::Forward3DStretchBlit(Image* source, const Rect& destRect, const Rect& srcRect, const Rect& clipRect,
                                   const Color& color, int drawMode, bool fastStretch, bool mirror) {
    if (auto* m = AsMemoryImage(source))
        ddInterface->d3d.StretchBlt(m, destRect, srcRect, clipRect, color, drawMode, fastStretch, mirror);
}

}  // namespace Vant
