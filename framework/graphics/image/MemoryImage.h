#pragma once
// Image whose pixels live in memory as 32-bit ARGB words (0xAARRGGBB, not
// premultiplied), row after row, and the software drawing primitives for
// it. Besides the words it keeps buffers built on demand from them (palette
// form, premultiplied native data for the display, run-length tables) and
// the flags that say whether any pixel is transparent or translucent.
// Drawing always works on the words and ends with BitsChanged, which drops
// every derived buffer.
//
// Every primitive clips to the destination's and the source's bounds
// itself, whatever rectangles it is handed.
//
// Also here: the memory image as the software rasteriser's texture, and the
// rasteriser's drawing entry in the framework's own types.
#include "framework/graphics/image/Image.h"
#include "raster/Raster.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ImageLib {
class Image;
}

namespace Vant {

class GraphicsApp;

// The display's pixel layout: per channel its mask, bit count and shift.
struct NativeFormat {
    uint32_t redMask = 0xFF0000, greenMask = 0xFF00, blueMask = 0xFF;
    int redBits = 8, greenBits = 8, blueBits = 8;
    int redShift = 16, greenShift = 8, blueShift = 0;

    static NativeFormat Argb8888() { return NativeFormat(); }
    static NativeFormat Rgb565() { return NativeFormat{0xF800, 0x7E0, 0x1F, 5, 6, 5, 11, 5, 0}; }
    bool operator==(const NativeFormat&) const = default;
};

class MemoryImage : public Image {
public:
    static constexpr uint32_t GuardWord = 0x4BEEFADE;

    // Registers with the application given, or the process-wide one.
    MemoryImage();
    explicit MemoryImage(GraphicsApp* app);
    MemoryImage(const MemoryImage& other);
    MemoryImage& operator=(const MemoryImage&) = delete;
    ~MemoryImage() override;

    // Premultiplied words in the display's layout, alpha in the top byte
    // (256 entries, indexed by colour index, for a palettised image).
    virtual uint32_t* GetNativeAlphaData(const NativeFormat& format);
    // The native word of every pixel, row after row: the native data itself,
    // or for a palette image its table looked up once for all pixels.
    const uint32_t* GetNativeWords(const NativeFormat& format);
    // One byte a pixel: how many pixels from there to the end of its run of
    // equal alpha class (transparent, opaque, translucent), capped at 255.
    virtual uint8_t* GetRLAlphaData();
    // The same over black / not black of the native data.
    virtual uint8_t* GetRLAdditiveData(const NativeFormat& format);
    // Marks the image as one that keeps no bits, and lets them go: under 3D
    // to its textures, else to native data for the application's display
    // (kept while there is no display). GetBits brings them back.
    virtual void PurgeBits();
    // Palettises and purges as the image's flags ask; the application calls
    // it on every live image when its display starts.
    virtual void ApplyMemoryFlags();
    virtual void DeleteSWBuffers();
    // Asks the application to drop the image's textures.
    virtual void Delete3DBuffers();
    // Frees every pixel form but the textures, once they hold the pixels;
    // GetBits reads them back.
    void DropPixelsForTextures();
    virtual void DeleteExtraBuffers();
    virtual void BitsChanged();
    // Rescans the alpha flags when the pixels changed and the image mode is
    // not forced: alpha 0 sets hasTrans, 1..254 sets hasAlpha.
    virtual void CommitBits();
    virtual void DeleteNativeData();
    virtual void Clear();
    // Replaces the pixels with a copy of w * h words.
    virtual void SetBits(const uint32_t* source, int w, int h, bool commit = true);
    // Replaces the pixels with the w * h words given, kept as they are: the
    // array must hold one word more, which becomes the guard word.
    void TakeBits(std::unique_ptr<uint32_t[]> words, int w, int h, bool commit = true);
    // Takes what a reader decoded, words or palette form, with the alpha
    // flags it found (committed without a second look) and whether the
    // colours fit no palette; commit scans the pixels where it found none.
    void TakeDecoded(ImageLib::Image& decoded, bool commit = true);
    // New size with no pixels yet (they read as zeros); counts as
    // translucent until committed.
    virtual void Create(int w, int h);
    // width * height words followed by the guard word, rebuilt from the
    // palette, the native data or the textures when absent, else zeros.
    virtual uint32_t* GetBits();
    // Fixes the two flags; CommitBits no longer recomputes them.
    virtual void SetImageMode(bool trans, bool alpha);
    virtual void SetVolatile(bool flag) { isVolatile = flag; }
    // To palette form (at most 256 distinct ARGB values, slots in order of
    // first appearance); false, with the image unchanged, otherwise.
    virtual bool Palletize();

    // Software primitives.
    void FillRect(const Rect& rect, const Color& color, int drawMode) override;
    void ClearRect(const Rect& rect) override;
    void DrawLine(double x1, double y1, double x2, double y2, const Color& color, int drawMode) override;
    void Blit(Image* source, int x, int y, const Rect& srcRect, const Color& color, int drawMode) override;
    void BlitF(Image* source, float x, float y, const Rect& srcRect, const Rect& clipRect, const Color& color,
               int drawMode) override;
    void BlitRotated(Image* source, float x, float y, const Rect& srcRect, const Rect& clipRect, const Color& color,
                     int drawMode, double angle, float centreX, float centreY) override;
    void StretchBlit(Image* source, const Rect& destRect, const Rect& srcRect, const Rect& clipRect,
                     const Color& color, int drawMode, bool fastStretch) override;
    void BlitMatrix(Image* source, float x, float y, const Matrix3& matrix, const Rect& clipRect, const Color& color,
                    int drawMode, const Rect& srcRect, bool blend) override;
    void BlitTrianglesTextured(Image* source, const TriVertex (*triangles)[3], int triangleCount,
                               const Rect& clipRect, const Color& color, int drawMode, float offsetX, float offsetY,
                               bool blend) override;
    // The same draws as Blit and StretchBlit with the source's columns in
    // reverse order.
    void BlitMirror(Image* source, int x, int y, const Rect& srcRect, const Color& color, int drawMode) override;
    void StretchBlitMirror(Image* source, const Rect& destRect, const Rect& srcRect, const Rect& clipRect,
                           const Color& color, int drawMode, bool fastStretch) override;

    // The source rect of a stretch of destRect clipped to clipRect (doubles
    // in srcOut); false when nothing is left. `mirrored` trims the source's
    // left side for clipping on the right.
    static bool ClipStretch(const Rect& destRect, const Rect& srcRect, const Rect& clipRect, bool mirrored,
                            Rect& destOut, FRect& srcOut);

    // The filtered stretch of the double source rect into dest of this
    // image, on its own (the surface image's filtered stretch uses it).
    // `within` is the source rect of the whole stretch that srcRect was
    // clipped from: the filter reads past srcRect inside it, so a clipped
    // draw gives the pixels of the whole one.
    void SlowStretchBlit(MemoryImage* src, const Rect& dest, const FRect& srcRect, const Rect& within) {
        SlowStretch(src, dest, srcRect, within);
    }

    bool HasBits() const { return bits != nullptr; }
    size_t PixelCount() const;

    std::unique_ptr<uint32_t[]> bits;
    std::unique_ptr<uint32_t[]> palette;
    std::unique_ptr<uint8_t[]> colorIndices;
    std::unique_ptr<uint32_t[]> nativeAlphaData;
    // A palette image's native words pixel by pixel, so rows copy without a
    // look-up each; made and freed with nativeAlphaData.
    std::unique_ptr<uint32_t[]> nativeWords;
    std::unique_ptr<uint8_t[]> rlAlphaData;
    std::unique_ptr<uint8_t[]> rlAdditiveData;
    NativeFormat nativeFormat;  // the layout nativeAlphaData was built for

    int bitsChangedCount = 0;
    int d3dFlags = 0;
    bool forcedMode = false;
    bool hasTrans = false;
    bool hasAlpha = false;
    bool isVolatile = false;
    bool purgeBits = false;
    bool wantPalletize = false;
    bool bitsChangedPending = false;
    // Known to hold more than 256 colours since the pixels last changed.
    bool manyColours = false;
    GraphicsApp* app = nullptr;

private:
    // Row `y` of the pixels from column x, n words: the bits themselves, or
    // the palette's colours written into scratch.
    const uint32_t* SourceRow(int x, int y, int n, uint32_t* scratch);
    // Clips the copy of srcRect at (x, y), mirrored or not; false when
    // nothing is left. srcOut is the clipped source rect, (dx, dy) where
    // its first (mirrored: last) column lands.
    bool ClipBlit(MemoryImage* src, int x, int y, const Rect& srcRect, bool mirror, long long& dx, long long& dy,
                  Rect& srcOut);
    // Row `y` of src from column x, n words, reversed when mirroring.
    const uint32_t* BlitRow(MemoryImage* src, int x, int y, int n, bool mirror, std::vector<uint32_t>& scratch,
                            std::vector<uint32_t>& reversed);
    void NormalBlit(MemoryImage* src, int x, int y, const Rect& srcRect, const Color& color, bool mirror = false);
    void AdditiveBlit(MemoryImage* src, int x, int y, const Rect& srcRect, const Color& color, bool mirror = false);
    void NormalLine(double x1, double y1, double x2, double y2, const Color& color, int drawMode);
    void FastStretch(MemoryImage* src, const Rect& dest, const FRect& srcRect, const Color& color,
                     bool mirror = false);
    void SlowStretch(MemoryImage* src, const Rect& dest, const FRect& srcRect, const Rect& within, bool mirror = false);
    int DestFormat() const;
};

// The image as a memory image (a surface image is one), or null.
inline MemoryImage* AsMemoryImage(Image* image) {
    return image && image->Kind() != ImageKind::Plain ? static_cast<MemoryImage*>(image) : nullptr;
}

// The memory image as the software rasteriser's texture.
class MemoryImageTexture final : public SWRaster::TextureSource {
public:
    explicit MemoryImageTexture(MemoryImage& image) : image_(image) {}
    void commitBits() override { image_.CommitBits(); }
    const uint32_t* bits() override { return image_.GetBits(); }
    int width() const override { return image_.width; }
    int height() const override { return image_.height; }
    bool hasTrans() const override { return image_.hasTrans; }
    bool hasAlpha() const override { return image_.hasAlpha; }

private:
    MemoryImage& image_;
};

namespace SWRaster {

// DrawTriangleStrip with the framework's image, colour and rectangle; a null
// texture draws untextured.
void DrawTriangleStrip(const TriVertex* vertices, int count, MemoryImage* texture, const Color* color,
                       int drawMode, const Rect* clipRect, uint8_t* destBits, std::ptrdiff_t destPitch,
                       int destWidth, int destHeight, int format, bool linearBlend, bool vertexColors);

}  // namespace SWRaster

}  // namespace Vant
