// The 3D screen's draws, handed to the display's 3D layer.
#include "framework/graphics/display/DDImage.h"
#include "framework/graphics/display/DDInterface.h"

namespace Vant {

namespace {

// Uses dynamic_cast, so a source that is not a memory image gives null, and each forwarding method
// below then draws nothing.
MemoryImage* AsMemory(Image* image) { return dynamic_cast<MemoryImage*>(image); }

}  // namespace

// Copies go through the 3D layer once at least one transform is on this stack; an empty stack
// means none are pushed.
bool DDImage::Has3DTransforms() const { return !ddInterface->d3d.transformStack.empty(); }

// The trailing flag is ignored, and the call always reports success whatever the 3D layer does.
bool DDImage::Forward3DFillPolygon(const int* points, int pointCount, const Rect* clipRect, const Color& color,
                                   int drawMode, int offsetX, int offsetY, bool) {
    // Only additive mode is told apart: every other draw mode reaches the 3D layer as the same
    // false flag.
    ddInterface->d3d.FillPolygon(points, pointCount, color, drawMode == DrawModeAdditive, clipRect, offsetX, offsetY);
    return true;
}

void DDImage::Forward3DFillRect(const Rect& rect, const Color& color, int drawMode) {
    ddInterface->d3d.FillRect(rect, color, drawMode == DrawModeAdditive);
}

void DDImage::Forward3DDrawLine(double x1, double y1, double x2, double y2, const Color& color, int drawMode) {
    ddInterface->d3d.DrawLine(x1, y1, x2, y2, color, drawMode == DrawModeAdditive);
}

// The caller chooses whether the 3D layer filters linearly; the draw mode goes through whole here,
// not reduced to an additive flag.
void DDImage::Forward3DBlit(Image* source, float x, float y, const Rect& srcRect, const Color& color, int drawMode,
                            bool linearFilter) {
    if (MemoryImage* m = AsMemory(source)) ddInterface->d3d.Blt(m, x, y, srcRect, color, drawMode, linearFilter);
}

void DDImage::Forward3DBlitF(Image* source, float x, float y, const Rect& srcRect, const Rect& clipRect,
                             const Color& color, int drawMode) {
    if (MemoryImage* m = AsMemory(source)) ddInterface->d3d.BltClipF(m, x, y, srcRect, clipRect, color, drawMode);
}

void DDImage::Forward3DBlitMirror(Image* source, float x, float y, const Rect& srcRect, const Color& color,
                                  int drawMode) {
    if (MemoryImage* m = AsMemory(source)) ddInterface->d3d.BltMirror(m, x, y, srcRect, color, drawMode);
}

// Only the 3D screen hands the matrix to the 3D layer; every other image takes the memory image's
// software path and leaves lastPath as it was.
void DDImage::BlitMatrix(Image* source, float x, float y, const Matrix3& matrix, const Rect& clipRect,
                         const Color& color, int drawMode, const Rect& srcRect, bool blend) {
    if (!Is3DScreen()) {
        MemoryImage::BlitMatrix(source, x, y, matrix, clipRect, color, drawMode, srcRect, blend);
        return;
    }
    // Set before the source is checked, so a source that is not a memory image still reports
    // Direct3D although nothing is drawn.
    lastPath = Path::Direct3D;
    // Centred on (x, y) as the software path draws it.
    if (MemoryImage* m = AsMemory(source))
        ddInterface->d3d.BltTransformed(m, &clipRect, color, drawMode, srcRect, matrix, blend, x, y, true);
}

// Built like BlitMatrix, but the draw mode reaches the 3D layer as a bool that is true only for
// DrawModeAdditive.
void DDImage::BlitTrianglesTextured(Image* source, const TriVertex (*triangles)[3], int triangleCount,
                                    const Rect& clipRect, const Color& color, int drawMode, float offsetX,
                                    float offsetY, bool blend) {
    if (!Is3DScreen()) {
        MemoryImage::BlitTrianglesTextured(source, triangles, triangleCount, clipRect, color, drawMode, offsetX,
                                           offsetY, blend);
        return;
    }
    lastPath = Path::Direct3D;
    if (MemoryImage* m = AsMemory(source))
        ddInterface->d3d.BlitTrianglesTextured(m, triangles, triangleCount, color, drawMode == DrawModeAdditive,
                                               offsetX, offsetY, blend, &clipRect);
}

}  // namespace Vant
