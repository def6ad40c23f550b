// The surface image's rotated draw (also every software sub-pixel draw,
// which arrives here at angle 0).
#include "framework/graphics/display/DDImage.h"
#include "framework/graphics/display/DDImageSurfaceTarget.h"
#include "framework/graphics/display/DDInterface.h"
#include "framework/graphics/draw/SurfaceBlit.h"

namespace Vant {

void DDImage::BlitRotated(Image* source, float x, float y, const Rect& srcRect, const Rect& clipRect,
                          const Color& color, int drawMode, double angle, float centreX, float centreY) {
    // The screen image drawing into video memory may not be locked.
    if (surfaceInVideoMemory) return;
    // Pending changes to the bits are committed before any path reads or replaces them.
    CommitBits();
    if (Is3DScreen()) {
        lastPath = Path::Direct3D;
        Forward3DBlitRotated(source, x, y, srcRect, clipRect, color, drawMode, angle, centreX, centreY);
        return;
    }
    // The bits take the draw when this image must stay in memory, has translucent pixels, has
    // transparent pixels not carried by a colour key, or the display draws in 3D while this image
    // is not its 3D screen.
    if (memoryOnly || hasAlpha || (hasTrans && !colorKeyed) || ddInterface->Is3D()) {
        lastPath = Path::Memory;
        MemoryImage::BlitRotated(source, x, y, srcRect, clipRect, color, drawMode, angle, centreX, centreY);
        return;
    }
    // The caller's clip is first cut to the image's own area, and nothing is drawn when no rotated
    // bounds come out of it.
    const Rect clip = clipRect.Intersection(Rect(0, 0, width, height));
    FRect bounds;
    if (!GetRotatedBounds(x, y, srcRect, clip, angle, bounds, centreX, centreY)) return;
    auto* src = dynamic_cast<MemoryImage*>(source);
    // A source that is not a memory image draws nothing, yet the memory forms are still dropped.
    if (!src) {
        DropMemoryForms();
        return;
    }
    src->CommitBits();
    const TexelSource texels = ArgbTexels(*src);
    if (!texels.words && !texels.indices) return;
    if (!LockSurface()) return;
    lastPath = Path::SurfaceLoop;
    // Only 16- and 32-bit surfaces are drawn on; any other depth is locked and unlocked untouched,
    // and its memory forms are still dropped.
    if (surfaceDesc.bpp == 16 || surfaceDesc.bpp == 32)
        RotatedSurfaceBlit(LockedSurfaceTarget(*this), texels, srcRect, x, y, clip, color, drawMode, angle, centreX,
                           centreY);
    UnlockSurface();
    DropMemoryForms();
}

// Like the other forwarders, this draws only when the source is a memory image.
void DDImage::Forward3DBlitRotated(Image* source, float x, float y, const Rect& srcRect, const Rect& clipRect,
                                   const Color& color, int drawMode, double angle, float centreX, float centreY) {
    if (auto* m = dynamic_cast<MemoryImage*>(source))
        ddInterface->d3d.BltRotated(m, x, y, srcRect, clipRect, color, drawMode, angle, centreX, centreY);
}

}  // namespace Vant
