/*
 * Adapts the framework's colour, clip rectangle and memory image to the rasteriser's own types,
 * then forwards them to the rasteriser's DrawTriangleStrip.
 */
#include "framework/graphics/image/RasterTexture.h"

#include <optional>

namespace Vant::SWRaster {

void DrawTriangleStrip(const TriVertex* vertices, int count, MemoryImage* texture, const Color* color,
                       int drawMode, const Rect* clipRect, uint8_t* destBits, std::ptrdiff_t destPitch,
                       int destWidth, int destHeight, int format, bool linearBlend, bool vertexColors) {
    // A null colour draws as white.
    const Color& c = color ? *color : Color::White;
    const DrawColor drawColor{c.r, c.g, c.b, c.a};
    ClipRect clip;
    if (clipRect) clip = ClipRect{clipRect->x, clipRect->y, clipRect->width, clipRect->height};
    // The wrapper is built only for a non-null texture and lives until the call returns; the cast
    // gives both arms the rasteriser's texture type, so the call resolves to the rasteriser's
    // overload rather than this one.
    std::optional<MemoryImageTexture> tex;
    if (texture) tex.emplace(*texture);
    DrawTriangleStrip(vertices, count, tex ? &*tex : static_cast<TextureSource*>(nullptr), &drawColor, drawMode,
                      clipRect ? &clip : nullptr, destBits, destPitch, destWidth, destHeight, format, linearBlend,
                      vertexColors);
}

}  // namespace Vant::SWRaster
