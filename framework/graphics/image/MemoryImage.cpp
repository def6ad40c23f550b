/*
 * Keeps an image's pixels in memory and draws into them in software. At any time the pixels are
 * held in one or more of three forms: 0xAARRGGBB words with a guard word after the last, a palette
 * form of one byte a pixel indexing 256 words, or words premultiplied into a display's native
 * format. GetBits rebuilds words from whichever form is present, and Palletize and PurgeBits turn
 * words into the smaller forms. Every drawing method writes words through GetBits and ends with
 * BitsChanged, which drops the caches built from the pixels (native words, run tables) and marks
 * the alpha flags stale until CommitBits rescans them. Construction and destruction register the
 * image with its GraphicsApp, whose 3D data GetBits can read back and Delete3DBuffers removes.
 */
#include "framework/graphics/image/MemoryImage.h"

#include "framework/graphics/image/ImageLib.h"

#include "framework/graphics/draw/BlendRows.h"
#include "framework/graphics/image/GraphicsApp.h"
#include "framework/graphics/draw/LineWalk.h"
#include "framework/graphics/draw/PixelBlend.h"
#include "framework/graphics/image/Transform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "raster/Raster.h"

namespace Vant {

namespace {

// White is the untinted colour: the drawing methods test it to choose the paths that take source
// pixels unchanged.
bool IsWhite(const Color& c) { return c == Color::White; }

// Colour channels are held to a byte before any product: 300 reads as 255 and -5 as 0.
int ClampChannel(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// A double as an int, with NaN as 0 and far values held to a range that
// every later sum of a few of them still fits in.
int SafeTrunc(double v) {
    // Only NaN compares unequal to itself.
    if (!(v == v)) return 0;
    // With both ends at most 1e8 in size, a width such as b - a + 1 is at most 200000001, well
    // inside an int.
    if (v > 1e8) return 100000000;
    if (v < -1e8) return -100000000;
    return static_cast<int>(v);
}

// Clips the copy of src to (dx, dy): to the source's w x h and to the
// destination's dw x dh. False when nothing is left.
bool ClipCopy(long long& dx, long long& dy, Rect& src, int sw, int sh, int dw, int dh) {
    // The clipping is done in long long, so sums such as sw - sx or w + sx cannot overflow an int.
    // Example: src (-3, 0, 10, 5) drawn at dx 2 becomes src (0, 0, 7, 5) drawn at dx 5.
    long long sx = src.x, sy = src.y, w = src.width, h = src.height;
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    w = std::min(w, sw - sx);
    h = std::min(h, sh - sy);
    // A destination start left of 0 moves the source start right by the same amount, so each
    // source column still lands on the same destination column.
    if (dx < 0) { sx -= dx; w += dx; dx = 0; }
    if (dy < 0) { sy -= dy; h += dy; dy = 0; }
    w = std::min(w, dw - dx);
    h = std::min(h, dh - dy);
    if (w <= 0 || h <= 0) return false;
    src = Rect(static_cast<int>(sx), static_cast<int>(sy), static_cast<int>(w), static_cast<int>(h));
    return true;
}

// Saturates a channel sum to a byte: 200 + 100 gives 255.
uint32_t Sat(uint32_t v) { return v > 255 ? 255 : v; }

}  // namespace

// An image made without an owner takes the global graphics app.
MemoryImage::MemoryImage() : MemoryImage(GetGraphicsApp()) {}

MemoryImage::MemoryImage(GraphicsApp* owner) : app(owner) {
    kind_ = ImageKind::Memory;
    // Registered with the app for as long as the image lives; the destructor unregisters it.
    if (app) app->RegisterMemoryImage(this);
}

MemoryImage::MemoryImage(const MemoryImage& other)
    : Image(other), nativeFormat(other.nativeFormat), bitsChangedCount(other.bitsChangedCount),
      d3dFlags(other.d3dFlags), forcedMode(other.forcedMode), hasTrans(other.hasTrans), hasAlpha(other.hasAlpha),
      isVolatile(other.isVolatile), purgeBits(other.purgeBits), wantPalletize(other.wantPalletize),
      bitsChangedPending(other.bitsChangedPending), app(other.app) {
    kind_ = ImageKind::Memory;  // a copy of a surface image is a memory image
    // The source is changed for a moment: when it has no words, GetBits builds them so they can be
    // copied.
    MemoryImage& src = const_cast<MemoryImage&>(other);
    // The source has neither words nor a palette when its pixels exist only as native data or in
    // the app's 3D copy. The words built from them are dropped again at the end, so the source is
    // left in the form it had.
    const bool madeBits = !src.bits && !src.palette;
    if (madeBits) src.GetBits();
    const size_t n = PixelCount();
    auto copyWords = [](const std::unique_ptr<uint32_t[]>& from, size_t count) {
        std::unique_ptr<uint32_t[]> to;
        if (from) {
            to.reset(new uint32_t[count]);
            std::memcpy(to.get(), from.get(), count * sizeof(uint32_t));
        }
        return to;
    };
    auto copyBytes = [](const std::unique_ptr<uint8_t[]>& from, size_t count) {
        std::unique_ptr<uint8_t[]> to;
        if (from) {
            to.reset(new uint8_t[count]);
            std::memcpy(to.get(), from.get(), count);
        }
        return to;
    };
    // n + 1 words: the guard word after the last pixel is copied too.
    bits = copyWords(src.bits, n + 1);
    palette = copyWords(src.palette, 256);
    colorIndices = copyBytes(src.colorIndices, n);
    // Native data has one word per palette slot (256) for a palette image, and one per pixel
    // otherwise, as GetNativeAlphaData builds it.
    nativeAlphaData = copyWords(src.nativeAlphaData, src.palette ? 256 : n);
    rlAlphaData = copyBytes(src.rlAlphaData, n);
    rlAdditiveData = copyBytes(src.rlAdditiveData, n);
    if (madeBits) src.bits.reset();
    // The copy has its own registration with the same app.
    if (app) app->RegisterMemoryImage(this);
}

MemoryImage::~MemoryImage() {
    if (app) app->UnregisterMemoryImage(this);
}

// The count is 0 when either side is 0 or negative, so an empty image allocates only its guard
// word. The product is taken in size_t, so 50000 x 50000 gives 2500000000 rather than overflowing
// an int.
size_t MemoryImage::PixelCount() const {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// Call this after writing pixels. It bumps the change count, marks the alpha flags stale for
// CommitBits, and drops every cache built from the old pixels. manyColours is cleared because the
// new pixels may fit a palette again.
void MemoryImage::BitsChanged() {
    ++bitsChangedCount;
    bitsChangedPending = true;
    manyColours = false;
    nativeAlphaData.reset();
    nativeWords.reset();
    rlAlphaData.reset();
    rlAdditiveData.reset();
}

void MemoryImage::CommitBits() {
    // Flags set through SetImageMode are never rescanned.
    if (!bitsChangedPending || forcedMode) return;
    // ScanAlpha only sets flags, so each flag is cleared here before its scan.
    hasAlpha = false;
    const auto scan = [this](const uint32_t* words, size_t n) { ImageLib::ScanAlpha(words, n, hasTrans, hasAlpha); };
    if (bits) {
        hasTrans = false;
        scan(bits.get(), PixelCount());
    } else if (palette) {
        hasTrans = false;
        // In the palette form the 256 palette words are scanned instead of each pixel.
        scan(palette.get(), 256);
    } else {
        // No pixels at all: nothing can be shown through.
        hasTrans = true;
    }
    bitsChangedPending = false;
}

// Returns the words, building them on first use. The palette form is expanded and then dropped.
// Native data is divided back out of its premultiplication. Failing both, the app's ReadBack3DData
// is called on the zero-filled words.
uint32_t* MemoryImage::GetBits() {
    if (bits) return bits.get();
    const size_t n = PixelCount();
    // Zero-filled, so words made from nothing are transparent black.
    bits.reset(new uint32_t[n + 1]());
    // The guard word sits at index n, right after the last pixel.
    bits[n] = GuardWord;
    if (palette && colorIndices) {
        for (size_t i = 0; i < n; ++i) bits[i] = palette[colorIndices[i]];
        colorIndices.reset();
        palette.reset();
        // The native caches belonged to the palette form; GetNativeAlphaData rebuilds them from
        // the words when they are next asked for.
        nativeAlphaData.reset();
        nativeWords.reset();
    } else if (nativeAlphaData) {
        const NativeFormat& f = nativeFormat;
        const auto channel = [](uint32_t w, uint32_t d, uint32_t mask, int shift, int nbits) {
            // This undoes the premultiplication of GetNativeAlphaData. The field is scaled by 256
            // / (alpha + 1), masked back to its place, and then shifted up to 8 bits. Example for
            // an 8-bit blue at shift 0: alpha 127 (d 128) and stored blue 100 give 100 * 256 / 128
            // = 200. With alpha 0 the stored channel is 0, so the colour comes back as 0.
            return ((((w & mask) << 8) / d) & mask) << 8 >> (shift + nbits);
        };
        for (size_t i = 0; i < n; ++i) {
            const uint32_t w = nativeAlphaData[i];
            const uint32_t d = (w >> 24) + 1;
            bits[i] = (w & 0xFF000000u) | (channel(w, d, f.redMask, f.redShift, f.redBits) << 16) |
                      (channel(w, d, f.greenMask, f.greenShift, f.greenBits) << 8) |
                      channel(w, d, f.blueMask, f.blueShift, f.blueBits);
        }
    } else if (app) {
        app->ReadBack3DData(this);
    }
    return bits.get();
}

// Copies w x h words from source; a null source leaves them zeroed. With commit, the alpha flags
// are rescanned now rather than on the next CommitBits.
void MemoryImage::SetBits(const uint32_t* source, int w, int h, bool commit) {
    colorIndices.reset();
    palette.reset();
    width = w;
    height = h;
    const size_t n = PixelCount();
    bits.reset(new uint32_t[n + 1]());
    if (n && source) std::memcpy(bits.get(), source, n * sizeof(uint32_t));
    bits[n] = GuardWord;
    BitsChanged();
    if (commit) CommitBits();
}

// Takes ownership of words. The array must hold w * h words plus one, since the guard word is
// written at index w * h; ImageLib images allocate that spare word.
void MemoryImage::TakeBits(std::unique_ptr<uint32_t[]> words, int w, int h, bool commit) {
    colorIndices.reset();
    palette.reset();
    width = w;
    height = h;
    bits = std::move(words);
    // A null array is replaced by one word, room for the guard word of an empty image.
    if (!bits) bits.reset(new uint32_t[1]);
    bits[PixelCount()] = GuardWord;
    BitsChanged();
    if (commit) CommitBits();
}

void MemoryImage::TakeDecoded(ImageLib::Image& decoded, bool commit) {
    // The palette form is kept as the decoder gave it, without expanding. wantPalletize makes
    // ApplyMemoryFlags keep the image in that form, and Palletize returns at once because a
    // palette exists.
    if (decoded.indices && decoded.palette) {
        bits.reset();
        width = decoded.width;
        height = decoded.height;
        colorIndices = std::move(decoded.indices);
        palette = std::move(decoded.palette);
        BitsChanged();
        wantPalletize = true;
    } else {
        // commit is false here so that the alpha flags are settled once, below.
        TakeBits(std::move(decoded.bits), decoded.width, decoded.height, false);
        // Carried over so that Palletize can give up without a search the decoder already made.
        manyColours = decoded.manyColours;
    }
    // A decoder that saw every alpha spares the scan. Flags forced by SetImageMode win over the
    // decoder's.
    if (decoded.alphaKnown && !forcedMode) {
        // The reader looked at every alpha already.
        hasTrans = decoded.hasTrans;
        hasAlpha = decoded.hasAlpha;
        bitsChangedPending = false;
    } else if (commit) {
        CommitBits();
    }
}

void MemoryImage::Create(int w, int h) {
    // No pixel array is kept; GetBits allocates zeroed words on first use.
    bits.reset();
    colorIndices.reset();
    palette.reset();
    width = w;
    height = h;
    // The image starts out counted as transparent, as its zeroed pixels are.
    hasTrans = true;
    hasAlpha = true;
    BitsChanged();
}

void MemoryImage::SetImageMode(bool trans, bool alpha) {
    // Nothing in this file clears forcedMode, so from here on CommitBits and TakeDecoded leave the
    // two flags as set. DestFormat reads them too.
    forcedMode = true;
    hasTrans = trans;
    hasAlpha = alpha;
}

void MemoryImage::Clear() {
    // GetBits first, so the array exists even for an image made by Create.
    uint32_t* p = GetBits();
    std::fill(p, p + PixelCount(), 0u);
    BitsChanged();
}

void MemoryImage::DeleteSWBuffers() {
    // Pixels held only as native data are first turned back into words, so dropping the native
    // caches loses nothing.
    if (!bits && !colorIndices) GetBits();
    nativeAlphaData.reset();
    nativeWords.reset();
    rlAdditiveData.reset();
    rlAlphaData.reset();
}

// After this no form of the pixels is left in memory. A later GetBits can get them back only
// through the app's ReadBack3DData.
void MemoryImage::DropPixelsForTextures() {
    bits.reset();
    colorIndices.reset();
    palette.reset();
    nativeAlphaData.reset();
    nativeWords.reset();
    rlAlphaData.reset();
    rlAdditiveData.reset();
}

void MemoryImage::PurgeBits() {
    // The wish is recorded even when nothing can be done now, so ApplyMemoryFlags asks again.
    purgeBits = true;
    if (!app) return;
    if (app->Is3DAccelerated()) {
        app->DropPixelsToTextures(this);
        return;
    }
    NativeFormat format;
    // Purging needs pixels and a display format to convert them to.
    if ((!bits && !colorIndices) || !app->GetDisplayFormat(&format)) return;
    GetNativeAlphaData(format);
    // The native data stays as the pixels. A palette form, if any, is kept, because only the words
    // are dropped.
    bits.reset();
}

void MemoryImage::ApplyMemoryFlags() {
    // Palletizing first means the purge converts the 256 palette words instead of every pixel.
    if (wantPalletize) Palletize();
    if (purgeBits) PurgeBits();
}

void MemoryImage::Delete3DBuffers() {
    if (app) app->Remove3DData(this);
}

void MemoryImage::DeleteExtraBuffers() {
    DeleteSWBuffers();
    Delete3DBuffers();
}

void MemoryImage::DeleteNativeData() {
    // Unlike DeleteSWBuffers this keeps rlAlphaData, whose alpha classes do not depend on the
    // native format.
    if (!bits && !colorIndices) GetBits();
    nativeAlphaData.reset();
    nativeWords.reset();
    rlAdditiveData.reset();
}

uint32_t* MemoryImage::GetNativeAlphaData(const NativeFormat& f) {
    // The cache holds for one format; a request in another format rebuilds it.
    if (nativeAlphaData && nativeFormat == f) return nativeAlphaData.get();
    // The alpha flags are settled before the converted data is made.
    CommitBits();
    nativeFormat = f;
    nativeWords.reset();
    const auto convert = [&f](uint32_t c) {
        // Each channel is multiplied by (alpha + 1) / 256 and its top bits are placed at the
        // format's shift, with alpha kept whole in the top byte. Example for an 8-bit blue at
        // shift 0: 0x7F0000C8 (alpha 127, blue 200) gives blue 200 * 128 >> 8 = 100.
        const uint32_t a = c >> 24, m = a + 1;
        const uint32_t b = (((c & 0xFF) * m >> 8) >> (8 - f.blueBits) << f.blueShift) & f.blueMask;
        const uint32_t g = (((c & 0xFF00) * m >> 8) >> (16 - f.greenBits) << f.greenShift) & f.greenMask;
        const uint32_t r = (((static_cast<uint64_t>(c & 0xFF0000) * m) >> 8) >> (24 - f.redBits) << f.redShift) &
                           f.redMask;
        return r | g | b | (a << 24);
    };
    if (palette) {
        // The palette form converts its 256 slots only; GetNativeWords maps pixels through them.
        nativeAlphaData.reset(new uint32_t[256]);
        for (int i = 0; i < 256; ++i) nativeAlphaData[i] = convert(palette[i]);
    } else {
        const size_t n = PixelCount();
        const uint32_t* src = GetBits();
        // At least one word, so an empty image still gets a non-null array, which the check above
        // takes as cached.
        nativeAlphaData.reset(new uint32_t[std::max<size_t>(n, 1)]);
        for (size_t i = 0; i < n; ++i) nativeAlphaData[i] = convert(src[i]);
    }
    return nativeAlphaData.get();
}

namespace {

// Writes, for each row, every maximal run of equal class as L, L-1, ..., 1
// (each capped at 255).
template <typename ClassOf>
void BuildRuns(uint8_t* out, int w, int h, ClassOf classOf) {
    // Each entry tells how many pixels from here to the run's end share the class, so a reader can
    // skip or copy that many at once. Classes A A A B give 3 2 1 1. A run of 300 gives 255 in its
    // first 46 entries, then 254 down to 1.
    for (int y = 0; y < h; ++y) {
        uint8_t* row = out + static_cast<size_t>(y) * w;
        int x = w;
        while (x > 0) {
            // Walk back from the row's end: the count since the run's end.
            const int cls = classOf(static_cast<size_t>(y) * w + (x - 1));
            int len = 0;
            while (x > 0 && classOf(static_cast<size_t>(y) * w + (x - 1)) == cls) {
                ++len;
                row[x - 1] = static_cast<uint8_t>(std::min(len, 255));
                --x;
            }
        }
    }
}

// Class 0 is clear, 1 is opaque, and 2 is partly transparent.
int AlphaClass(uint32_t c) {
    const uint32_t a = c >> 24;
    return a == 0 ? 0 : a == 255 ? 1 : 2;
}

}  // namespace

// Runs of the alpha classes, one byte a pixel, indexed like the source's pixels.
uint8_t* MemoryImage::GetRLAlphaData() {
    CommitBits();
    if (rlAlphaData) return rlAlphaData.get();
    const size_t n = PixelCount();
    rlAlphaData.reset(new uint8_t[std::max<size_t>(n, 1)]);
    if (bits) {
        const uint32_t* p = bits.get();
        BuildRuns(rlAlphaData.get(), width, height, [p](size_t i) { return AlphaClass(p[i]); });
    } else if (palette) {
        const uint32_t* pal = palette.get();
        const uint8_t* idx = colorIndices.get();
        BuildRuns(rlAlphaData.get(), width, height, [pal, idx](size_t i) { return AlphaClass(pal[idx[i]]); });
    } else if (nativeAlphaData) {
        const uint32_t* p = nativeAlphaData.get();
        BuildRuns(rlAlphaData.get(), width, height, [p](size_t i) { return AlphaClass(p[i]); });
    } else {
        // No pixels in any form: GetBits makes zeroed words, or reads them back through the app.
        const uint32_t* p = GetBits();
        BuildRuns(rlAlphaData.get(), width, height, [p](size_t i) { return AlphaClass(p[i]); });
    }
    return rlAlphaData.get();
}

// The native data, per pixel. For the palette form, the 256 native slots are expanded through the
// indices once and cached in nativeWords until BitsChanged or a new native conversion drops them.
const uint32_t* MemoryImage::GetNativeWords(const NativeFormat& format) {
    const uint32_t* native = GetNativeAlphaData(format);
    if (!palette || !colorIndices) return native;
    if (nativeWords) return nativeWords.get();
    const size_t n = PixelCount();
    nativeWords.reset(new uint32_t[std::max<size_t>(n, 1)]);
    const uint8_t* idx = colorIndices.get();
    for (size_t i = 0; i < n; ++i) nativeWords[i] = native[idx[i]];
    return nativeWords.get();
}

uint8_t* MemoryImage::GetRLAdditiveData(const NativeFormat& format) {
    // The runs come from native words, so a request in another format rebuilds them.
    if (rlAdditiveData && nativeFormat == format) return rlAdditiveData.get();
    const uint32_t* native = GetNativeAlphaData(format);
    const size_t n = PixelCount();
    rlAdditiveData.reset(new uint8_t[std::max<size_t>(n, 1)]);
    if (palette) {
        const uint8_t* idx = colorIndices.get();
        BuildRuns(rlAdditiveData.get(), width, height,
                  [native, idx](size_t i) { return (native[idx[i]] & 0xFFFFFF) != 0; });
    } else {
        BuildRuns(rlAdditiveData.get(), width, height, [native](size_t i) { return (native[i] & 0xFFFFFF) != 0; });
    }
    return rlAdditiveData.get();
}

bool MemoryImage::Palletize() {
    CommitBits();
    // An image already in the palette form succeeds at once.
    if (palette) return true;
    // Words or native data are needed to read colours from; GetBits turns native data into words.
    if (!bits && !nativeAlphaData) return false;
    // Its reader found more colours than a palette holds.
    if (manyColours) {
        wantPalletize = false;
        return false;
    }
    const uint32_t* p = GetBits();
    const size_t n = PixelCount();
    // Every index is written before it is kept.
    std::unique_ptr<uint8_t[]> indices(new uint8_t[std::max<size_t>(n, 1)]);
    ImageLib::PaletteBuilder colours;
    // At a 257th colour the words stay as they were, and wantPalletize is cleared so that
    // ApplyMemoryFlags does not search again.
    if (!colours.Add(p, n, indices.get())) {
        wantPalletize = false;
        return false;
    }
    colorIndices = std::move(indices);
    palette = colours.Table();
    // The palette form becomes the only form. The per-pixel native data is dropped because, for a
    // palette image, it is 256 slot words.
    bits.reset();
    nativeAlphaData.reset();
    nativeWords.reset();
    // Kept set so that a later ApplyMemoryFlags palletizes again after drawing has turned the
    // image back into words.
    wantPalletize = true;
    return true;
}

// Returns n source pixels from (x, y). A palette image is expanded into scratch, which must hold n
// words, without making the whole words array. Otherwise the result points into the words and
// scratch is unused.
const uint32_t* MemoryImage::SourceRow(int x, int y, int n, uint32_t* scratch) {
    if (!bits && palette && colorIndices) {
        const uint8_t* idx = colorIndices.get() + static_cast<size_t>(y) * width + x;
        for (int i = 0; i < n; ++i) scratch[i] = palette[idx[i]];
        return scratch;
    }
    return GetBits() + static_cast<size_t>(y) * width + x;
}

int MemoryImage::DestFormat() const {
    // 888 only when SetImageMode forced both transparency and alpha off; every other image is
    // drawn into as 8888.
    return forcedMode && !hasAlpha && !hasTrans ? SWRaster::Format888 : SWRaster::Format8888;
}

// ---------------------------------------------------------------------------
// Primitives

void MemoryImage::FillRect(const Rect& rect, const Color& color, int drawMode) {
    // Any other draw mode draws nothing.
    if (drawMode != DrawModeNormal && drawMode != DrawModeAdditive) return;
    const Rect r = rect.Intersection(Rect(0, 0, width, height));
    if (r.width <= 0 || r.height <= 0) return;
    uint32_t* p = GetBits();
    const uint32_t packed = color.ToInt();
    const uint32_t sa = static_cast<uint32_t>(ClampChannel(color.a));
    // Example: colour (200, 100, 0) at alpha 128 adds about 100, 50 and 0. A channel of 180 then
    // saturates at 255, and the pixel's alpha is unchanged.
    if (drawMode == DrawModeAdditive) {
        // As the additive blit: the colour times its alpha is added, and
        // the pixel keeps its alpha.
        const uint32_t add[3] = {blend::Div255(static_cast<uint32_t>(ClampChannel(color.r)) * sa),
                                 blend::Div255(static_cast<uint32_t>(ClampChannel(color.g)) * sa),
                                 blend::Div255(static_cast<uint32_t>(ClampChannel(color.b)) * sa)};
        for (int y = r.y; y < r.y + r.height; ++y) {
            uint32_t* row = p + static_cast<size_t>(y) * width + r.x;
            for (int i = 0; i < r.width; ++i) {
                uint32_t out = row[i] & 0xFF000000u;
                for (int c = 0; c < 3; ++c) {
                    const int sh = 16 - 8 * c;
                    out |= Sat(((row[i] >> sh) & 0xFF) + add[c]) << sh;
                }
                row[i] = out;
            }
        }
        BitsChanged();
        return;
    }
    for (int y = r.y; y < r.y + r.height; ++y) {
        uint32_t* row = p + static_cast<size_t>(y) * width + r.x;
        // An opaque colour replaces the pixels; any other is blended by its alpha.
        if (color.a == 255) {
            std::fill(row, row + r.width, packed);
        } else {
            for (int i = 0; i < r.width; ++i) row[i] = blend::Normal(row[i], packed, sa);
        }
    }
    BitsChanged();
}

void MemoryImage::ClearRect(const Rect& rect) {
    const Rect r = rect.Intersection(Rect(0, 0, width, height));
    if (r.width <= 0 || r.height <= 0) return;
    uint32_t* p = GetBits();
    for (int y = r.y; y < r.y + r.height; ++y) {
        uint32_t* row = p + static_cast<size_t>(y) * width + r.x;
        // Cleared to 0, transparent black, rather than blended.
        std::fill(row, row + r.width, 0u);
    }
    BitsChanged();
}

void MemoryImage::DrawLine(double x1, double y1, double x2, double y2, const Color& color, int drawMode) {
    // Horizontal and vertical lines become one-pixel rectangles that include both ends. x from 2.7
    // to 5.2 truncates to 2 and 5 and fills 4 pixels. SafeTrunc keeps b - a + 1 inside an int.
    if (y1 == y2) {
        const int a = SafeTrunc(std::min(x1, x2)), b = SafeTrunc(std::max(x1, x2));
        FillRect(Rect(a, SafeTrunc(y1), b - a + 1, 1), color, drawMode);
    } else if (x1 == x2) {
        const int a = SafeTrunc(std::min(y1, y2)), b = SafeTrunc(std::max(y1, y2));
        FillRect(Rect(SafeTrunc(x1), a, 1, b - a + 1), color, drawMode);
    } else if (drawMode == DrawModeNormal || drawMode == DrawModeAdditive) {
        NormalLine(x1, y1, x2, y2, color, drawMode);
    }
}

void MemoryImage::NormalLine(double x1, double y1, double x2, double y2, const Color& color, int drawMode) {
    const uint32_t a = static_cast<uint32_t>(ClampChannel(color.a));
    const uint32_t ch[3] = {static_cast<uint32_t>(ClampChannel(color.r)), static_cast<uint32_t>(ClampChannel(color.g)),
                            static_cast<uint32_t>(ClampChannel(color.b))};
    // The per-channel terms are worked out once for the whole line: solid for an opaque colour,
    // part for the blend, add for the additive mode.
    uint32_t solid = 0xFF000000u, part[3] = {0, 0, 0}, add[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        solid |= ((ch[i] * 255 + 127) >> 8) << (16 - 8 * i);
        part[i] = ((((ch[i] * a + 128) >> 8) * 255 + 127) >> 8);
        add[i] = blend::Div255(ch[i] * a);
    }

    uint32_t* p = GetBits();
    // The lambda writes p at (px, py) without a bounds check; the points come from WalkLine, which
    // is given the image's size. Every pixel it touches ends with alpha 255, in both modes.
    WalkLine(x1, y1, x2, y2, width, height, [&](int px, int py) {
        uint32_t& d = p[static_cast<size_t>(py) * width + static_cast<size_t>(px)];
        if (drawMode == DrawModeAdditive) {
            uint32_t out = 0xFF000000u;
            for (int i = 0; i < 3; ++i) {
                const int s = 16 - 8 * i;
                out |= Sat(((d >> s) & 0xFF) + add[i]) << s;
            }
            d = out;
        } else if (a == 255) {
            d = solid;
        } else {
            uint32_t out = 0xFF000000u;
            for (int i = 0; i < 3; ++i) {
                const int s = 16 - 8 * i;
                out |= ((((((d >> s) & 0xFF) * (256 - a) + 127) >> 8) + part[i]) & 0xFF) << s;
            }
            d = out;
        }
    });
    BitsChanged();
}

void MemoryImage::Blit(Image* source, int x, int y, const Rect& srcRect, const Color& color, int drawMode) {
    // A source that is not a memory image draws nothing.
    auto* src = AsMemoryImage(source);
    if (!src) return;
    if (drawMode == DrawModeNormal)
        NormalBlit(src, x, y, srcRect, color);
    else if (drawMode == DrawModeAdditive)
        AdditiveBlit(src, x, y, srcRect, color);
}

bool MemoryImage::ClipBlit(MemoryImage* src, int x, int y, const Rect& srcRect, bool mirror, long long& dx,
                           long long& dy, Rect& s) {
    dx = x;
    dy = y;
    s = srcRect;
    // Example for the mirror: source width 100 and srcRect x 10, width 20 turn into x 70. If the
    // left 5 destination columns are clipped (dx -5), the clip gives x 75, width 15, which turns
    // back into x 10, width 15. So source columns 25 to 29, drawn leftmost in a mirror, are the
    // ones dropped.
    if (!mirror) return ClipCopy(dx, dy, s, src->width, src->height, width, height);
    // Clip as an ordinary copy from the source turned over, then turn the
    // columns back.
    s.x = src->width - srcRect.x - srcRect.width;
    if (!ClipCopy(dx, dy, s, src->width, src->height, width, height)) return false;
    s.x = src->width - s.x - s.width;
    return true;
}

const uint32_t* MemoryImage::BlitRow(MemoryImage* src, int x, int y, int n, bool mirror,
                                     std::vector<uint32_t>& scratch, std::vector<uint32_t>& reversed) {
    // scratch is used only by a palette source; reversed must hold n words when mirroring.
    const uint32_t* row = src->SourceRow(x, y, n, scratch.data());
    if (!mirror) return row;
    std::reverse_copy(row, row + n, reversed.data());
    return reversed.data();
}

void MemoryImage::BlitMirror(Image* source, int x, int y, const Rect& srcRect, const Color& color, int drawMode) {
    auto* src = AsMemoryImage(source);
    if (!src) return;
    if (drawMode == DrawModeNormal)
        NormalBlit(src, x, y, srcRect, color, true);
    else if (drawMode == DrawModeAdditive)
        AdditiveBlit(src, x, y, srcRect, color, true);
}

void MemoryImage::NormalBlit(MemoryImage* src, int x, int y, const Rect& srcRect, const Color& color, bool mirror) {
    long long dx, dy;
    Rect s;
    if (!ClipBlit(src, x, y, srcRect, mirror, dx, dy, s)) return;
    const bool white = IsWhite(color);
    // Untinted rows go through a row kernel that skips groups of clear
    // pixels, copies groups of opaque ones and blends the rest (either blend
    // is exact for clear and opaque pixels too). Onto a destination with
    // alpha, whose blend costs several times more, rows go by the source's
    // runs at the levels below AVX2, translucent runs blended in vector
    // steps from their first pixel: fewer pixels blended than by groups, for
    // a branch per run. The runs count towards the row's end, so a mirrored
    // row goes by groups.
    const blendrows::Kernels& kernels = blendrows::Current();
    // Read from the destination's current flags, without a CommitBits.
    const bool opaqueDest = !hasAlpha && !hasTrans;
    const auto blendRow = opaqueDest ? kernels.ontoOpaque : kernels.normal;
    uint32_t* dest = GetBits();
    // A source with its own words is read in place, without a call a row.
    const uint32_t* srcBits = !mirror && src->HasBits() ? src->GetBits() + static_cast<size_t>(s.y) * src->width + s.x
                                                        : nullptr;
    // One kernel call for the whole rectangle when the kernel level has one for this case.
    if (white && srcBits && !opaqueDest && kernels.normalRect) {
        kernels.normalRect(dest + static_cast<size_t>(dy) * width + dx, width, srcBits, src->width, s.width, s.height);
        BitsChanged();
        return;
    }
    const uint8_t* rl = white && !mirror && !opaqueDest ? src->GetRLAlphaData() : nullptr;
    // Scratch rows are needed only by sources without words, which are expanded a row at a time.
    std::vector<uint32_t> scratch(src->HasBits() ? 0 : static_cast<size_t>(s.width));
    std::vector<uint32_t> reversed(mirror ? static_cast<size_t>(s.width) : 0);
    const blend::Tint tint(color);
    for (int row = 0; row < s.height; ++row) {
        const uint32_t* sp = srcBits ? srcBits + static_cast<size_t>(row) * src->width
                                     : BlitRow(src, s.x, s.y + row, s.width, mirror, scratch, reversed);
        uint32_t* dp = dest + static_cast<size_t>(dy + row) * width + dx;
        // A blend waits on its destination: ask for the row two below now,
        // so that it is in cache by then.
        if (row + 2 < s.height) {
            const uint32_t* ahead = dp + 2 * static_cast<size_t>(width);
            // One prefetch every 16 words (64 bytes), plus the row's last word; the second
            // argument asks for the data for writing.
            for (int k = 0; k < s.width; k += 16) __builtin_prefetch(ahead + k, 1);
            __builtin_prefetch(ahead + s.width - 1, 1);
        }
        if (rl)
            kernels.normalRuns(dp, sp, rl + static_cast<size_t>(s.y + row) * src->width + s.x, s.width);
        else if (white)
            blendRow(dp, sp, s.width);
        else
            for (int i = 0; i < s.width; ++i) dp[i] = blend::Colored(dp[i], sp[i], tint);
    }
    BitsChanged();
}

void MemoryImage::AdditiveBlit(MemoryImage* src, int x, int y, const Rect& srcRect, const Color& color,
                               bool mirror) {
    long long dx, dy;
    Rect s;
    if (!ClipBlit(src, x, y, srcRect, mirror, dx, dy, s)) return;
    // The source's flags are settled first, since its hasAlpha chooses whether alpha weighs the
    // sum.
    src->CommitBits();
    const bool srcAlpha = src->hasAlpha;
    const bool white = IsWhite(color);
    uint32_t k[3] = {256, 256, 256};
    if (!white) {
        const uint32_t ca = static_cast<uint32_t>(ClampChannel(color.a));
        // The tint is the colour times its alpha: (255, 128, 0) at alpha 255 gives 255, 128 and 0,
        // and a channel of 200 then adds 200 * 255 >> 8 = 199 on red.
        k[0] = static_cast<uint32_t>(ClampChannel(color.r)) * ca / 255;
        k[1] = static_cast<uint32_t>(ClampChannel(color.g)) * ca / 255;
        k[2] = static_cast<uint32_t>(ClampChannel(color.b)) * ca / 255;
    }
    uint32_t* dest = GetBits();
    std::vector<uint32_t> scratch(src->HasBits() ? 0 : static_cast<size_t>(s.width));
    std::vector<uint32_t> reversed(mirror ? static_cast<size_t>(s.width) : 0);
    // Untinted, the sum is a saturating byte add of the source weighed by
    // its alpha, several pixels a step where the kernel level has a row.
    const auto vectorRow = white ? blendrows::Current().additive : nullptr;
    for (int row = 0; row < s.height; ++row) {
        const uint32_t* sp = BlitRow(src, s.x, s.y + row, s.width, mirror, scratch, reversed);
        uint32_t* dp = dest + static_cast<size_t>(dy + row) * width + dx;
        // The kernel returns how many leading pixels it did, and the loop below does the rest, or
        // the whole row when there is no kernel.
        const int done = vectorRow ? vectorRow(dp, sp, s.width, srcAlpha) : 0;
        for (int i = done; i < s.width; ++i) {
            const uint32_t sv = sp[i], dv = dp[i], sa = sv >> 24;
            if (srcAlpha && sa == 0) continue;  // adds nothing
            // The destination keeps its alpha. Example: a source channel of 200 at alpha 128 adds
            // 200 * 128 >> 8 = 100.
            uint32_t out = dv & 0xFF000000u;
            for (int c = 0; c < 3; ++c) {
                const int sh = 16 - 8 * c;
                uint32_t add = (sv >> sh) & 0xFF;
                if (!white) add = add * k[c] >> 8;
                if (srcAlpha) add = add * sa >> 8;
                out |= Sat(((dv >> sh) & 0xFF) + add) << sh;
            }
            dp[i] = out;
        }
    }
    BitsChanged();
}

void MemoryImage::BlitF(Image* source, float x, float y, const Rect& srcRect, const Rect& clipRect,
                        const Color& color, int drawMode) {
    // An unturned draw at a fractional position goes through the turned path, so it is sampled
    // between texels.
    BlitRotated(source, x, y, srcRect, clipRect, color, drawMode, 0.0, 0.0f, 0.0f);
}

void MemoryImage::BlitRotated(Image* source, float x, float y, const Rect& srcRect, const Rect& clipRect,
                              const Color& color, int drawMode, double angle, float centreX, float centreY) {
    auto* src = AsMemoryImage(source);
    if (!src || (drawMode != DrawModeNormal && drawMode != DrawModeAdditive)) return;
    // A non-finite position or angle draws nothing.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(angle) || !std::isfinite(centreX) ||
        !std::isfinite(centreY))
        return;
    const double c = std::cos(angle), s = std::sin(angle);
    const double cx = centreX, cy = centreY;
    double l = 10000000, t = 10000000, r = -10000000, b = -10000000;
    // The four corners of srcRect are turned about (cx, cy) and moved to (x, y). Their box, cut to
    // the clip, bounds the pixels visited.
    for (int i = 0; i < 4; ++i) {
        const double px = ((i & 1) ? srcRect.width : 0) - cx, py = ((i & 2) ? srcRect.height : 0) - cy;
        const double X = px * c + py * s + cx + x, Y = py * c - px * s + cy + y;
        l = std::min(l, X);
        r = std::max(r, X);
        t = std::min(t, Y);
        b = std::max(b, Y);
    }
    const Rect clip = clipRect.Intersection(Rect(0, 0, width, height));
    const FRect box = FRect(l, t, r - l, b - t).Intersection(FRect(clip.x, clip.y, clip.width, clip.height));
    if (box.width <= 0 || box.height <= 0) return;

    // The source pixels the sampling may read.
    const Rect usable = srcRect.Intersection(Rect(0, 0, src->width, src->height));
    if (usable.width <= 0 || usable.height <= 0) return;
    const bool white = IsWhite(color);
    const bool tinted = drawMode == DrawModeNormal && !white;
    uint32_t k[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const int ch = i == 0 ? color.r : i == 1 ? color.g : color.b;
        k[i] = static_cast<uint32_t>(ClampChannel(ch)) * static_cast<uint32_t>(ClampChannel(color.a)) / 255;
    }
    const blend::Tint tint(color);
    const uint32_t* sp = src->GetBits();
    const int sw = src->width;
    uint32_t* dest = GetBits();

    // A neighbour outside the source reads as transparent, so the edges of
    // a sub-pixel draw fade out instead of being cut off.
    const long long ux0 = static_cast<long long>(usable.x) - 1, uy0 = static_cast<long long>(usable.y) - 1;
    const long long ux1 = static_cast<long long>(usable.x) + usable.width;
    const long long uy1 = static_cast<long long>(usable.y) + usable.height;
    const auto texel = [&](long long u, long long v) -> uint32_t {
        if (u < usable.x || v < usable.y || u >= static_cast<long long>(usable.x) + usable.width ||
            v >= static_cast<long long>(usable.y) + usable.height)
            return 0;
        return sp[static_cast<size_t>(v) * sw + static_cast<size_t>(u)];
    };

    const int X0 = static_cast<int>(std::floor(box.x)), X1 = static_cast<int>(std::ceil(box.x + box.width));
    const int Y0 = static_cast<int>(std::floor(box.y)), Y1 = static_cast<int>(std::ceil(box.y + box.height));
    // Pixel centres map to texel centres; rounding to the nearest 1/65536
    // keeps exact turns exact.
    const auto toFixed = [](double v) { return static_cast<long long>(std::llround(v * 65536.0)); };
    const long long stepU = toFixed(c), stepV = toFixed(s);
    // One pixel of the turned blit.
    const auto pixel = [&](uint32_t* dp, int X, long long u, long long v) {
        // The arithmetic shift floors, so -0.25 texel gives index -1.
        const long long iu = u >> 16, iv = v >> 16;
        // A sample wholly outside the widened source leaves the pixel as it is.
        if (iu < ux0 || iu >= ux1 || iv < uy0 || iv >= uy1) return;
        if (tinted) {
            const uint32_t fx = static_cast<uint32_t>(u & 0xFFFF), fy = static_cast<uint32_t>(v & 0xFFFF);
            uint32_t sample;
            if (fx == 0 && fy == 0)
                sample = texel(iu, iv);
            else
                sample = blend::Bilinear(texel(iu, iv), texel(iu + 1, iv), texel(iu, iv + 1), texel(iu + 1, iv + 1),
                                         fx, fy);
            dp[X] = blend::Colored(dp[X], sample, tint);
            return;
        }
        uint32_t p00, p10, p01, p11;
        // Inside the usable area the four neighbours are read directly; at its edge through texel,
        // which gives 0 outside.
        if (iu > ux0 && iu + 1 < ux1 && iv > uy0 && iv + 1 < uy1) {
            const uint32_t* q = sp + static_cast<size_t>(iv) * sw + static_cast<size_t>(iu);
            p00 = q[0], p10 = q[1], p01 = q[sw], p11 = q[sw + 1];
        } else {
            p00 = texel(iu, iv), p10 = texel(iu + 1, iv), p01 = texel(iu, iv + 1), p11 = texel(iu + 1, iv + 1);
        }
        // Clearing the low bit and adding 1 keeps each fraction between 1 and 0xFFFF, never 0 or a
        // whole texel.
        const uint32_t fx = (static_cast<uint32_t>(u) & 0xFFFE) + 1, fy = (static_cast<uint32_t>(v) & 0xFFFE) + 1;
        // Each weight is the bilinear share times the texel's alpha, so A is the sample's alpha on
        // a 0 to 255 scale. Four opaque texels at a half step give 63 each, A = 252. At an exact
        // texel A is 254, because of the shifts.
        const uint32_t w00 = (((0x10000 - fx) * (0x10000 - fy)) >> 16) * (p00 >> 24) >> 16;
        const uint32_t w10 = (((0x10000 - fy) * fx) >> 16) * (p10 >> 24) >> 16;
        const uint32_t w01 = (((0x10000 - fx) * fy) >> 16) * (p01 >> 24) >> 16;
        const uint32_t w11 = ((fx * fy) >> 16) * (p11 >> 24) >> 16;
        const uint32_t A = w00 + w10 + w01 + w11;
        if (A == 0) return;
        uint32_t S[3];
        // S holds each channel weighted by alpha, that is premultiplied, scaled by 256.
        for (int i = 0; i < 3; ++i) {
            const int sh = 16 - 8 * i;
            S[i] = ((p00 >> sh) & 0xFF) * w00 + ((p10 >> sh) & 0xFF) * w10 + ((p01 >> sh) & 0xFF) * w01 +
                   ((p11 >> sh) & 0xFF) * w11;
        }
        const uint32_t d = dp[X];
        if (drawMode == DrawModeAdditive) {
            uint32_t out = d & 0xFF000000u;
            for (int i = 0; i < 3; ++i) {
                const int sh = 16 - 8 * i;
                const uint32_t add = white ? S[i] >> 8 : ((S[i] >> 8) * k[i]) >> 8;
                out |= Sat(((d >> sh) & 0xFF) + add) << sh;
            }
            dp[X] = out;
        } else if (A >= 251) {
            dp[X] = 0xFF000000u | (Sat(S[0] >> 8) << 16) | (Sat(S[1] >> 8) << 8) | Sat(S[2] >> 8);
        } else {
            const uint32_t da = d >> 24, inv = 256 - A;
            // n is the resulting alpha plus one, by source-over. Onto an opaque pixel (da 255) n
            // stays 256. Onto a clear pixel (da 0) n equals A, and the channels become S / A, the
            // source's own colour.
            const uint32_t n = 256 - (((256 - da) * inv) >> 8);
            uint32_t out = (n - 1) << 24;
            if (n == 256) {
                // An opaque pixel stays opaque: the quotients are shifts.
                for (int i = 0; i < 3; ++i) {
                    const int sh = 16 - 8 * i;
                    out |= Sat(((((d >> sh) & 0xFF) * da >> 8) * inv + S[i]) >> 8) << sh;
                }
            } else {
                for (int i = 0; i < 3; ++i) {
                    const int sh = 16 - 8 * i;
                    out |= Sat(((((d >> sh) & 0xFF) * da >> 8) * inv + S[i]) / n) << sh;
                }
            }
            dp[X] = out;
        }
    };
    // Untinted rows go several pixels a step where the kernel level has a
    // row for them and every position of the row fits 32 bits.
    const auto vectorRow = blendrows::Current().turned;
    // The kernel is not used when the source is the destination itself, or for tinted draws. It is
    // also skipped when source offsets reach 2^31 or a step reaches 2^24 (256 texels a pixel).
    const bool vector = vectorRow && !tinted && src != this &&
                        (static_cast<long long>(usable.y) + usable.height) * sw < (1LL << 31) &&
                        std::llabs(stepU) < (1LL << 24) && std::llabs(stepV) < (1LL << 24);
    const blendrows::TurnRow turn{sp, sw, usable, drawMode == DrawModeAdditive, white, {k[0], k[1], k[2]}};
    const auto fits = [](long long first, long long last) {
        // The end positions must stay 2^27 below 2^31, as the 32-bit arguments of the kernel need.
        constexpr long long Limit = (1LL << 31) - (1LL << 27);
        return std::llabs(first) < Limit && std::llabs(last) < Limit;
    };
    for (int Y = std::max(Y0, clip.y); Y < std::min(Y1, clip.y + clip.height); ++Y) {
        const int Xs = std::max(X0, clip.x), Xe = std::min(X1, clip.x + clip.width);
        if (Xs >= Xe) continue;
        // The centre of each destination pixel is turned back into the source, and the 0.5 makes
        // texel centres whole. At angle 0 with x 10 and centre 0, pixel 10 maps to u = srcRect.x
        // exactly.
        const double dX = Xs + 0.5 - x - cx, dY = Y + 0.5 - y - cy;
        long long u = toFixed(srcRect.x + cx + dX * c - dY * s - 0.5);
        long long v = toFixed(srcRect.y + cy + dX * s + dY * c - 0.5);
        uint32_t* dp = dest + static_cast<size_t>(Y) * width;
        int X = Xs;
        const long long last = Xe - Xs - 1;
        if (vector && fits(u, u + last * stepU) && fits(v, v + last * stepV)) {
            const long long u0 = u, v0 = v;
            // Gives the kernel the scalar pixel code for position i of the row.
            const auto divide = [&](int i) { pixel(dp, Xs + i, u0 + i * stepU, v0 + i * stepV); };
            const int done = vectorRow(dp + Xs, Xe - Xs, static_cast<int32_t>(u), static_cast<int32_t>(v),
                                       static_cast<int32_t>(stepU), static_cast<int32_t>(stepV), turn,
                                       blendrows::PixelCall(divide));
            // The kernel reports how many pixels it did; the scalar loop carries on from there
            // with u and v advanced to match.
            X += done;
            u += done * stepU;
            v += done * stepV;
        }
        for (; X < Xe; ++X, u += stepU, v += stepV) pixel(dp, X, u, v);
    }
    BitsChanged();
}

bool MemoryImage::ClipStretch(const Rect& D, const Rect& srcRect, const Rect& clipRect, bool mirrored, Rect& C,
                              FRect& srcOut) {
    // kx and ky are source pixels per destination pixel. Example: D x 0, width 100 over srcRect x
    // 0, width 50 (kx 0.5), clipped to x 20, width 80. Unmirrored, the source part is x 10, width
    // 40. Mirrored, the cut on the left removes source on the right, so the part is x 0, width 40.
    if (D.width <= 0 || D.height <= 0) return false;
    C = D.Intersection(clipRect);
    if (C.width <= 0 || C.height <= 0) return false;
    const double kx = static_cast<double>(srcRect.width) / D.width;
    const double ky = static_cast<double>(srcRect.height) / D.height;
    const double sx = mirrored ? srcRect.x + ((static_cast<double>(D.x) + D.width) - (static_cast<double>(C.x) + C.width)) * kx
                               : srcRect.x + (static_cast<double>(C.x) - D.x) * kx;
    srcOut = FRect(sx, srcRect.y + (static_cast<double>(C.y) - D.y) * ky,
                   srcRect.width + (static_cast<double>(C.width) - D.width) * kx,
                   srcRect.height + (static_cast<double>(C.height) - D.height) * ky);
    return srcOut.width > 0 && srcOut.height > 0;
}

void MemoryImage::StretchBlit(Image* source, const Rect& destRect, const Rect& srcRect, const Rect& clipRect,
                              const Color& color, int, bool fastStretch) {
    auto* src = AsMemoryImage(source);
    if (!src) return;
    Rect dest;
    FRect s;
    // The clip is cut to this image first, so every destination pixel written lies inside it.
    if (!ClipStretch(destRect, srcRect, clipRect.Intersection(Rect(0, 0, width, height)), false, dest, s)) return;
    if (fastStretch)
        FastStretch(src, dest, s, color);
    else
        SlowStretch(src, dest, s, srcRect);
}

void MemoryImage::StretchBlitMirror(Image* source, const Rect& destRect, const Rect& srcRect, const Rect& clipRect,
                                    const Color& color, int, bool fastStretch) {
    auto* src = AsMemoryImage(source);
    if (!src) return;
    Rect dest;
    FRect s;
    if (!ClipStretch(destRect, srcRect, clipRect.Intersection(Rect(0, 0, width, height)), true, dest, s)) return;
    if (fastStretch)
        FastStretch(src, dest, s, color, true);
    else
        SlowStretch(src, dest, s, srcRect, true);
}

void MemoryImage::FastStretch(MemoryImage* src, const Rect& dest, const FRect& s, const Color& color, bool mirror) {
    // Samples never leave the source rect nor the source.
    const long long cx0 = std::max(0.0, std::floor(s.x)), cy0 = std::max(0.0, std::floor(s.y));
    const long long cx1 = std::min<double>(src->width, std::ceil(s.x + s.width)) - 1;
    const long long cy1 = std::min<double>(src->height, std::ceil(s.y + s.height)) - 1;
    if (cx1 < cx0 || cy1 < cy0) return;
    const double stepX = s.width / dest.width, stepY = s.height / dest.height;
    const bool white = IsWhite(color);
    const blend::Tint tint(color);
    const uint32_t* sp = src->GetBits();
    uint32_t* dp = GetBits();
    // The source column of each destination column is computed once for all rows. A mirror fills
    // the table from the right.
    std::vector<long long> cols(static_cast<size_t>(dest.width));
    for (int i = 0; i < dest.width; ++i)
        cols[mirror ? dest.width - 1 - i : i] = std::clamp<long long>(static_cast<long long>(s.x + i * stepX), cx0, cx1);
    for (int j = 0; j < dest.height; ++j) {
        const long long sy = std::clamp<long long>(static_cast<long long>(s.y + j * stepY), cy0, cy1);
        const uint32_t* srow = sp + static_cast<size_t>(sy) * src->width;
        uint32_t* drow = dp + static_cast<size_t>(dest.y + j) * width + dest.x;
        for (int i = 0; i < dest.width; ++i) {
            const uint32_t v = srow[cols[i]];
            // Untinted, each sample is blended by its own alpha.
            drow[i] = white ? blend::Normal(drow[i], v, v >> 24) : blend::Colored(drow[i], v, tint);
        }
    }
    BitsChanged();
}

namespace {

// One axis of the filtered stretch: for each destination cell, the source
// cells it reads and their weights, which add up to `one` for a cell that
// lies wholly over the source.
struct Tap {
    int first = 0;  // index into the widened source range
    std::vector<int> weights;
};

// Builds, for each cell, its weights over source indices lo to hi, with one as the total weight.
std::vector<Tap> AxisTaps(double start, double size, int lo, int hi, int cells, int one) {
    std::vector<Tap> taps(static_cast<size_t>(cells));
    const int count = hi - lo;
    const double k = size / cells;  // source pixels per destination cell
    if (k < 1.0) {
        // Enlarging: between the two nearest source pixels.
        for (int i = 0; i < cells; ++i) {
            // Example for enlarging 2 pixels to 4 cells: k is 0.5. Cell 1 maps to p 0.25, giving j
            // 0 and weights 192 and 64 for one 256. Cell 0 maps to p -0.25, which is held to j 0
            // with the whole weight.
            const double p = start + (i + 0.5) * k - 0.5 - lo;
            const double fl = std::floor(p);
            int j = static_cast<int>(std::clamp(fl, -1.0, static_cast<double>(count)));
            const int w = static_cast<int>((p - fl) * one);
            int w0 = one - w, w1 = w;
            if (j < 0) { j = 0; w0 = one; w1 = 0; }
            // The last source index has no right neighbour, so it takes the whole weight.
            if (j >= count - 1) { j = count - 1; w0 = one; w1 = 0; }
            taps[i].first = j;
            taps[i].weights = {w0, w1};
        }
    } else {
        // Shrinking or equal: each source pixel over the cells it covers,
        // by coverage, the weights cut from one cumulative rounding.
        for (int i = 0; i < cells; ++i) {
            const double a = start + i * k, b = start + (i + 1) * k;  // source span of cell i
            const int j0 = std::max(lo, static_cast<int>(std::floor(a)));
            const int j1 = std::min(hi, static_cast<int>(std::ceil(b)));
            taps[i].first = j0 - lo;
            int prev = 0;
            for (int j = j0; j < j1; ++j) {
                const double covEnd = std::min<double>(j + 1, b) - a;
                // Weights are differences of one rounding of the running coverage, so a cell
                // wholly over the source adds up exactly to one. Example: k 1.5, one 256 gives 171
                // for the first pixel and 256 - 171 = 85 for the second.
                const int cum = static_cast<int>(std::lround(covEnd / k * one));
                const double covStart = std::max<double>(j, a) - a;
                const int begin = j == j0 ? static_cast<int>(std::lround(covStart / k * one)) : prev;
                taps[i].weights.push_back(std::max(0, cum - begin));
                prev = cum;
            }
        }
    }
    return taps;
}

// AxisTaps as the row kernels take it: per cell the first source index
// (held to the count, where a cell reads nothing) and `taps` weights, an
// even number, zero past the cell's own and for indices outside the source
// range, which the passes never read with a weight.
struct AxisTable {
    double start = 0, size = 0;
    int lo = 0, hi = 0, cells = 0, one = 0;
    bool mirror = false;
    int taps = 0;
    std::vector<int32_t> first;
    std::vector<uint16_t> weights;
};

// The last few tables of one axis: a game stretches the same few images to
// the same few sizes again and again.
class AxisCache {
public:
    const AxisTable& Get(double start, double size, int lo, int hi, int cells, int one, bool mirror) {
        // Compared exactly, including the doubles. A slot with taps 0 was never filled and never
        // matches.
        for (const AxisTable& t : tables_)
            if (t.taps && t.start == start && t.size == size && t.lo == lo && t.hi == hi && t.cells == cells &&
                t.one == one && t.mirror == mirror)
                return t;
        // On a miss, slots are refilled in turn. The returned reference stays valid until eight
        // more misses in the same cache have come round to its slot.
        AxisTable& t = tables_[next_];
        next_ = (next_ + 1) % tables_.size();
        const std::vector<Tap> taps = AxisTaps(start, size, lo, hi, cells, one);
        size_t most = 1;
        for (const Tap& tap : taps) most = std::max(most, tap.weights.size());
        // The tap count is rounded up to an even number: 3 becomes 4.
        t.taps = static_cast<int>((most + 1) & ~size_t{1});
        t.first.assign(static_cast<size_t>(cells), 0);
        t.weights.assign(static_cast<size_t>(cells) * t.taps, 0);
        const int count = hi - lo;
        for (int i = 0; i < cells; ++i) {
            // A mirror reverses the order of the cells, not the weights within a cell.
            const Tap& tap = taps[static_cast<size_t>(mirror ? cells - 1 - i : i)];
            t.first[i] = std::min(tap.first, count);
            for (size_t n = 0; n < tap.weights.size(); ++n) {
                const int at = tap.first + static_cast<int>(n);
                // Weights for indices outside the source range stay 0.
                if (at >= 0 && at < count) t.weights[static_cast<size_t>(i) * t.taps + n] = static_cast<uint16_t>(tap.weights[n]);
            }
        }
        t.start = start, t.size = size, t.lo = lo, t.hi = hi, t.cells = cells, t.one = one, t.mirror = mirror;
        return t;
    }

private:
    std::array<AxisTable, 8> tables_;
    size_t next_ = 0;
};

}  // namespace

void MemoryImage::SlowStretch(MemoryImage* src, const Rect& dest, const FRect& s, const Rect& within, bool mirror) {
    // A clipped stretch filters its edge pixels with their neighbours of the
    // whole stretch, one source pixel past the clipped part: held to the
    // part, a partial redraw of a stretched picture left a seam along it.
    const Rect whole = within.Intersection(Rect(0, 0, src->width, src->height));
    // The part is widened by one source pixel each side, but never beyond the whole stretched area
    // or the source.
    const int x0 = static_cast<int>(std::max<double>(whole.x, std::floor(s.x) - 1));
    const int y0 = static_cast<int>(std::max<double>(whole.y, std::floor(s.y) - 1));
    const int x1 = static_cast<int>(std::min<double>(whole.x + whole.width, std::ceil(s.x + s.width) + 1));
    const int y1 = static_cast<int>(std::min<double>(whole.y + whole.height, std::ceil(s.y + s.height) + 1));
    if (x1 - x0 < 1 || y1 - y0 < 1) return;
    // Kept between blits, so a blit allocates and clears nothing.
    thread_local AxisCache across, down;
    thread_local std::vector<uint16_t> columns;
    thread_local std::vector<uint32_t> samples, ownRows;
    thread_local std::vector<const uint32_t*> rows;
    const AxisTable& h = across.Get(s.x, s.width, x0, x1, dest.width, 257, mirror);
    const AxisTable& v = down.Get(s.y, s.height, y0, y1, dest.height, 256, false);
    const int count = x1 - x0, srcRows = y1 - y0;
    // Each row is filtered straight into its place: the vertical pass over
    // the source columns, the horizontal one into the samples, which are
    // blended with their own alpha (a clear sample leaves its pixel). The
    // sums are those of a horizontal pass first, in another order.
    const size_t used = static_cast<size_t>(count) * 4, need = used + static_cast<size_t>(h.taps) * 4;
    if (columns.size() < need) columns.resize(need);
    // Cells at the end read a few columns past the source with weight 0.
    std::fill(columns.begin() + static_cast<std::ptrdiff_t>(used), columns.begin() + static_cast<std::ptrdiff_t>(need),
              uint16_t{0});
    if (samples.size() < static_cast<size_t>(dest.width)) samples.resize(static_cast<size_t>(dest.width));
    rows.resize(static_cast<size_t>(v.taps));
    size_t pitch = static_cast<size_t>(src->width);
    const uint32_t* sp = src->GetBits() + static_cast<size_t>(y0) * pitch + x0;  // the first used row
    if (src == this) {
        // Rows written early must not be read again: filter from a copy.
        ownRows.resize(static_cast<size_t>(srcRows) * count);
        for (int r = 0; r < srcRows; ++r)
            std::memcpy(ownRows.data() + static_cast<size_t>(r) * count, sp + static_cast<size_t>(r) * pitch,
                        static_cast<size_t>(count) * sizeof(uint32_t));
        sp = ownRows.data();
        pitch = static_cast<size_t>(count);
    }
    uint32_t* dp = GetBits();
    const blendrows::Kernels& kernels = blendrows::Current();
    for (int j = 0; j < dest.height; ++j) {
        for (int t = 0; t < v.taps; ++t) {
            // Taps past the rows are held to the last row; their weights are 0, so this only keeps
            // the pointers inside the rows.
            const int r = std::clamp(v.first[j] + t, 0, srcRows - 1);
            rows[t] = sp + static_cast<size_t>(r) * pitch;
        }
        kernels.columns(columns.data(), rows.data(), v.weights.data() + static_cast<size_t>(j) * v.taps, v.taps, count);
        kernels.cells(samples.data(), columns.data(), h.first.data(), h.weights.data(), h.taps, dest.width);
        kernels.normal(dp + static_cast<size_t>(dest.y + j) * width + dest.x, samples.data(), dest.width);
    }
    BitsChanged();
}

void MemoryImage::BlitMatrix(Image* source, float x, float y, const Matrix3& matrix, const Rect& clipRect,
                             const Color& color, int drawMode, const Rect& srcRect, bool blend) {
    auto* src = AsMemoryImage(source);
    // An empty source or destination draws nothing, and the texture coordinates below never divide
    // by 0.
    if (!src || src->width <= 0 || src->height <= 0 || width <= 0 || height <= 0) return;
    const float w = static_cast<float>(srcRect.width), h = static_cast<float>(srcRect.height);
    const float u0 = srcRect.x / static_cast<float>(src->width), u1 = (srcRect.x + w) / src->width;
    const float v0 = srcRect.y / static_cast<float>(src->height), v1 = (srcRect.y + h) / src->height;
    // A quad of the part's size, centred on the origin, with texture coordinates as fractions of
    // the source's size. Vertex order makes a strip of two triangles.
    TriVertex strip[4] = {{-w / 2, -h / 2, u0, v0, 0xFFFFFFFF},
                          {w / 2, -h / 2, u1, v0, 0xFFFFFFFF},
                          {-w / 2, h / 2, u0, v1, 0xFFFFFFFF},
                          {w / 2, h / 2, u1, v1, 0xFFFFFFFF}};
    for (TriVertex& vtx : strip) {
        const Vector3 p = matrix * Vector3{vtx.x, vtx.y, 1.0f};
        // After the matrix, the quad is moved to (x, y), less half a pixel so that pixel centres
        // line up with the rasterizer's.
        vtx.x = p.x + x - 0.5f;
        vtx.y = p.y + y - 0.5f;
    }
    const Rect clip = clipRect.Intersection(Rect(0, 0, width, height));
    // The rasterizer writes straight into the words, with a pitch of width * 4 bytes.
    SWRaster::DrawTriangleStrip(strip, 4, src, &color, drawMode, &clip, reinterpret_cast<uint8_t*>(GetBits()),
                                static_cast<std::ptrdiff_t>(width) * 4, width, height, DestFormat(), blend, false);
    BitsChanged();
}

void MemoryImage::BlitTrianglesTextured(Image* source, const TriVertex (*triangles)[3], int triangleCount,
                                        const Rect& clipRect, const Color& color, int drawMode, float offsetX,
                                        float offsetY, bool blend) {
    if (!triangles || triangleCount <= 0 || width <= 0 || height <= 0) return;
    // A source that is not a memory image gives a null texture, passed on as such.
    auto* src = AsMemoryImage(source);
    const Rect clip = clipRect.Intersection(Rect(0, 0, width, height));
    uint8_t* dest = reinterpret_cast<uint8_t*>(GetBits());
    for (int t = 0; t < triangleCount; ++t) {
        TriVertex tri[3];
        bool colors = false;
        for (int i = 0; i < 3; ++i) {
            tri[i] = triangles[t][i];
            tri[i].x += offsetX;
            tri[i].y += offsetY;
            // Vertex colours are used only when one of the three has a non-zero colour.
            colors = colors || tri[i].color != 0;
        }
        SWRaster::DrawTriangleStrip(tri, 3, src, &color, drawMode, &clip, dest,
                                    static_cast<std::ptrdiff_t>(width) * 4, width, height, DestFormat(), blend,
                                    colors);
    }
    BitsChanged();
}

namespace SWRaster {

void DrawTriangleStrip(const TriVertex* vertices, int count, MemoryImage* texture, const Color* color,
                       int drawMode, const Rect* clipRect, uint8_t* destBits, std::ptrdiff_t destPitch,
                       int destWidth, int destHeight, int format, bool linearBlend, bool vertexColors) {
    // A null colour draws white, and a null clip rect passes no clip.
    const Color& c = color ? *color : Color::White;
    const DrawColor drawColor{c.r, c.g, c.b, c.a};
    ClipRect clip;
    if (clipRect) clip = ClipRect{clipRect->x, clipRect->y, clipRect->width, clipRect->height};
    std::optional<MemoryImageTexture> tex;
    // The texture adapter exists only for the span of this call, and only when there is a texture.
    if (texture) tex.emplace(*texture);
    DrawTriangleStrip(vertices, count, tex ? &*tex : static_cast<TextureSource*>(nullptr), &drawColor, drawMode,
                      clipRect ? &clip : nullptr, destBits, destPitch, destWidth, destHeight, format, linearBlend,
                      vertexColors);
}

}  // namespace SWRaster

}  // namespace Vant
