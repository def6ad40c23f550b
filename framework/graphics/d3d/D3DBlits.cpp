// The surface image's positioned, mirrored, rotated and stretched blits in
// 3D: each builds its matrix step by step (every step acting after the ones
// before) and draws the source rect through BltTransformed.
#include "framework/graphics/d3d/D3DInterface.h"
#include "framework/graphics/image/MemoryImage.h"

namespace Vant {

namespace {

// Each method returns *this, so a chain reads left to right in the order its steps apply. Matrix()
// reads the matrix built so far.
struct Steps {
    Transform t;
    Steps& Translate(float x, float y) { return t.TranslateMatrix(x, y), *this; }
    Steps& Scale(float x, float y) { return t.ScaleMatrix(x, y), *this; }
    Steps& Rotate(float a) { return t.RotateMatrix(a), *this; }
    const Matrix3& Matrix() const { return t.matrix; }
};

}  // namespace

void D3DInterface::BltClipF(MemoryImage* image, float x, float y, const Rect& srcRect, const Rect& clipRect,
                            const Color& color, int drawMode) {
    Steps s;
    s.Translate(x, y);
    BltTransformed(image, &clipRect, color, drawMode, srcRect, s.Matrix(), true, 0, 0, false);
}

void D3DInterface::BltMirror(MemoryImage* image, float x, float y, const Rect& srcRect, const Color& color,
                             int drawMode, const Rect* clipRect) {
    Steps s;
    // The source is first shifted left by its width and then flipped in x, so it lands mirrored
    // inside [0, width] before being placed. For width 10, column 0 goes to -10, then 10, then x +
    // 10, and column 10 goes to 0, 0, x. The filter flag passed is false.
    s.Translate(-float(srcRect.width), 0).Scale(-1, 1).Translate(x, y);
    BltTransformed(image, clipRect, color, drawMode, srcRect, s.Matrix(), false, 0, 0, false);
}

void D3DInterface::BltRotated(MemoryImage* image, float x, float y, const Rect& srcRect, const Rect& clipRect,
                              const Color& color, int drawMode, double angle, float centreX, float centreY) {
    Steps s;
    // Rotating about the centre: the centre is moved to the origin, rotated, then moved to (x +
    // centreX, y + centreY). With centre (8, 8), that point maps to (0, 0) and ends at (x + 8, y +
    // 8), so the centre stays put.
    s.Translate(-centreX, -centreY).Rotate(float(angle)).Translate(x + centreX, y + centreY);
    BltTransformed(image, &clipRect, color, drawMode, srcRect, s.Matrix(), true, 0, 0, false);
}

void D3DInterface::StretchBlt(MemoryImage* image, const Rect& destRect, const Rect& srcRect, const Rect& clipRect,
                              const Color& color, int drawMode, bool fastStretch, bool mirror) {
    // An empty or negative source size returns here, before it could be divided by.
    if (srcRect.width <= 0 || srcRect.height <= 0) return;
    // A 64-wide destination drawn from a 32-wide source gives sx = 2.
    const float sx = float(destRect.width) / float(srcRect.width), sy = float(destRect.height) / float(srcRect.height);
    Steps s;
    // When mirrored, the x scale is negated after a shift by the source width. For width 32 and sx
    // 2, column 0 goes to -32 and then 64, and column 32 goes to 0 and then 0.
    if (mirror) s.Translate(-float(srcRect.width), 0).Scale(-sx, sy);
    else s.Scale(sx, sy);
    s.Translate(float(destRect.x), float(destRect.y));
    // fastStretch turns the filter flag off.
    BltTransformed(image, &clipRect, color, drawMode, srcRect, s.Matrix(), !fastStretch, 0, 0, false);
}

}  // namespace Vant
