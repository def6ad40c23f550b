/*
 * Image fonts over shared, reference-counted FontData: construction loads the data and builds the
 * active layers, setters only mark them stale, and Prepare rebuilds them before any measuring or
 * drawing. Each active layer either borrows its FontLayer's image and rectangles or, when point
 * size or scale differ, owns a newly packed atlas of rescaled glyphs. Measuring takes, per
 * character, the widest advance plus kerning over the active layers. Drawing places every layer's
 * glyph for every character in a local buffer, sorts it by draw order and draws with colourised
 * images. Copies share the FontData and duplicate owned atlases.
 */
#include "framework/graphics/fonts/ImageFont.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "framework/graphics/context/Graphics.h"
#include "framework/graphics/image/GraphicsApp.h"
#include "framework/graphics/image/MemoryImage.h"
#include "orvek/Ascii.h"

namespace Vant {

namespace {

// Rescaled glyph atlases larger than this are not built: the layer then
// draws nothing rather than exhausting memory on an absurd size.
constexpr long long kMaxAtlasPixels = 1LL << 22;

// Truncation toward zero that stays inside int.
int Trunc(double v) {
    // NaN compares unequal to itself, so it maps to 0; values beyond int's range saturate at its
    // limits.
    if (!(v == v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

// Saturates a 64-bit sum, so pen positions and widths past int's range stop at the limit instead
// of wrapping.
int Clamp(long long v) { return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, v))); }

// Also used for draw order, so orders become small non-negative ints.
int Channel(long long v) { return static_cast<int>(std::max<long long>(0, std::min<long long>(255, v))); }

// Duplicates through the given application, else the process-wide one; with neither, only a memory
// image's bits are copied and any other source gives an empty image.
Image* CopyImage(GraphicsApp* app, Image* image) {
    if (!app) app = GetGraphicsApp();
    if (app) return app->DuplicateImage(image);
    auto* copy = new MemoryImage(static_cast<GraphicsApp*>(nullptr));
    if (auto* mem = dynamic_cast<MemoryImage*>(image)) copy->SetBits(mem->GetBits(), image->width, image->height);
    return copy;
}

// One glyph placed by DrawStringEx.
struct Glyph {
    // Null when the layer's atlas was not built; such glyphs are skipped when drawing but still
    // count in width and rectangles.
    Image* image;
    int x, y;
    Rect src;
    int drawMode;
    Color color;
    // 0..255 after the shift by 128 and clamping; the only sort key.
    int order;
};

}  // namespace

// ---- active layers ----

ActiveFontLayer::ActiveFontLayer(const ActiveFontLayer& other)
    : mBaseFontLayer(other.mBaseFontLayer), mScaledImage(other.mScaledImage), mOwnsImage(other.mOwnsImage) {
    // A borrowed image is shared as is; an owned atlas is duplicated so each copy deletes only its
    // own.
    if (mOwnsImage && mScaledImage)
        mScaledImage = CopyImage(mBaseFontLayer ? mBaseFontLayer->mFontData->mApp : nullptr, other.mScaledImage);
    std::copy(std::begin(other.mScaledCharImageRects), std::end(other.mScaledCharImageRects), mScaledCharImageRects);
}

// Assignment copies as construction does: two layers sharing an owned image
// would delete it twice.
ActiveFontLayer& ActiveFontLayer::operator=(const ActiveFontLayer& other) {
    // Self-assignment returns early; otherwise the old owned image ends up in the temporary, whose
    // destructor frees it.
    if (this == &other) return *this;
    ActiveFontLayer copy(other);
    std::swap(mBaseFontLayer, copy.mBaseFontLayer);
    std::swap(mScaledImage, copy.mScaledImage);
    std::swap(mOwnsImage, copy.mOwnsImage);
    std::swap(mScaledCharImageRects, copy.mScaledCharImageRects);
    return *this;
}

ActiveFontLayer::~ActiveFontLayer() {
    // A borrowed layer image is left alone; only an atlas built or duplicated for this layer is
    // freed.
    if (mOwnsImage) delete mScaledImage;
}

// ---- construction ----

ImageFont::ImageFont(GraphicsApp* app, const std::string& fontDescFileName) : mFontData(new FontData) {
    // The font starts as the data's only holder; copies raise the count and the last destructor
    // deletes the data.
    mFontData->mRefCount = 1;
    // The result is ignored: a failed load leaves mInitialized false and GenerateActiveFontLayers
    // builds no layers.
    mFontData->Load(app, fontDescFileName);
    mPointSize = mFontData->mDefaultPointSize;
    GenerateActiveFontLayers();
    mActiveListValid = true;
}

ImageFont::ImageFont(Image* fontImage, const std::string& metricsFileName) : mFontData(new FontData) {
    mFontData->mRefCount = 1;
    // The strip image stays the caller's; the load result is ignored as with a descriptor.
    mFontData->LoadLegacy(fontImage, metricsFileName);
    mPointSize = mFontData->mDefaultPointSize;
    GenerateActiveFontLayers();
    mActiveListValid = true;
}

ImageFont::ImageFont(const ImageFont& other)
    : Font(other),
      mFontData(other.mFontData),
      mPointSize(other.mPointSize),
      mTagVector(other.mTagVector),
      mActiveListValid(other.mActiveListValid),
      mScale(other.mScale),
      mForceScaledImagesWhite(other.mForceScaledImagesWhite) {
    // The count must rise here, since either font may be destroyed first.
    ++mFontData->mRefCount;
    // A stale list is not copied; Prepare rebuilds it on first use.
    if (mActiveListValid) mActiveLayerList = other.mActiveLayerList;
}

ImageFont::~ImageFont() {
    // Owned atlases are freed while the FontData their layers point into still exists.
    mActiveLayerList.clear();
    if (--mFontData->mRefCount == 0) delete mFontData;
}

Font* ImageFont::Duplicate() { return new ImageFont(*this); }

// ---- settings ----

void ImageFont::SetPointSize(int pointSize) {
    // Setters only mark the active layers stale; the rebuild waits for the next Prepare.
    mPointSize = pointSize;
    mActiveListValid = false;
}
int ImageFont::GetPointSize() { return mPointSize; }
void ImageFont::SetScale(double scale) {
    mScale = scale;
    mActiveListValid = false;
}
int ImageFont::GetDefaultPointSize() { return mFontData->mDefaultPointSize; }

bool ImageFont::HasTag(const std::string& tag) {
    // Tags are stored upper-cased, so the argument is upper-cased too: "shadow" matches a stored
    // "SHADOW".
    return std::find(mTagVector.begin(), mTagVector.end(), orvek::upper_copy(tag)) != mTagVector.end();
}

bool ImageFont::AddTag(const std::string& tag) {
    // A duplicate is refused and leaves the active layers valid.
    if (HasTag(tag)) return false;
    mTagVector.push_back(orvek::upper_copy(tag));
    mActiveListValid = false;
    return true;
}

bool ImageFont::RemoveTag(const std::string& tag) {
    const auto it = std::find(mTagVector.begin(), mTagVector.end(), orvek::upper_copy(tag));
    if (it == mTagVector.end()) return false;
    mTagVector.erase(it);
    mActiveListValid = false;
    return true;
}

std::string ImageFont::GetDefine(const std::string& name) {
    // An unknown name gives an empty string.
    const DataElement* e = mFontData->FindDefine(name);
    return e ? DescParser::DataElementToString(*e) : std::string();
}

void ImageFont::Prepare() {
    // Every measuring and drawing call passes through here, so a rebuild happens at most once per
    // change.
    if (mActiveListValid) return;
    GenerateActiveFontLayers();
    mActiveListValid = true;
}

// ---- active layer generation ----

void ImageFont::GenerateActiveFontLayers() {
    // Returns before clearing, so with failed data the list and metrics are not rebuilt.
    if (!mFontData->mInitialized) return;
    mActiveLayerList.clear();
    // With no layer selected all four metrics stay 0.
    ascent = ascentPadding = height = lineSpacingOffset = 0;
    bool first = true;
    for (FontLayer& layer : mFontData->mFontLayerList) {
        // A layer applies only inside its size range; a minimum of -1 admits any non-negative
        // size. E.g. range 10..20 skips size 24.
        if (mPointSize < layer.mMinPointSize) continue;
        if (layer.mMaxPointSize != -1 && mPointSize > layer.mMaxPointSize) continue;
        // Every required tag must be on the font and no font tag among the excluded ones; layer
        // tags are compared exactly with the upper-cased font tags.
        bool ok = true;
        for (const std::string& t : layer.mRequiredTags)
            if (std::find(mTagVector.begin(), mTagVector.end(), t) == mTagVector.end()) ok = false;
        for (const std::string& t : mTagVector)
            if (std::find(layer.mExcludedTags.begin(), layer.mExcludedTags.end(), t) != layer.mExcludedTags.end())
                ok = false;
        if (!ok) continue;

        // The element is added before its image is set, so a layer whose atlas is not built stays
        // with a null image and still counts in metrics and widths.
        mActiveLayerList.emplace_back();
        ActiveFontLayer& active = mActiveLayerList.back();
        active.mBaseFontLayer = &layer;
        double f = 1.0;
        // Borrowed when nothing rescales it: scale 1 and either no native size or the native size
        // equal to the font's.
        if (mScale == 1.0 && (layer.mPointSize == 0 || layer.mPointSize == mPointSize)) {
            active.mScaledImage = layer.mImage.GetImage();
            active.mOwnsImage = false;
            for (int c = 0; c < 256; ++c) active.mScaledCharImageRects[c] = layer.mCharData[c].mImageRect;
        } else {
            // Requested size times scale over the native size, e.g. size 24, scale 1, native 12
            // gives 2; a layer with no native size scales by mScale alone.
            f = layer.mPointSize != 0 ? mPointSize * mScale / layer.mPointSize : mScale;
            long long totalWidth = 0;
            int maxHeight = 0;
            // Glyphs are packed left to right in one row, sizes truncated and kept non-negative:
            // rects 10x12 and 6x12 at factor 1.5 land at x 0 and 15 with widths 15 and 9.
            for (int c = 0; c < 256; ++c) {
                const Rect& r = layer.mCharData[c].mImageRect;
                const int w = std::max(0, Trunc(r.width * f)), h = std::max(0, Trunc(r.height * f));
                active.mScaledCharImageRects[c] = Rect(Clamp(totalWidth), 0, w, h);
                totalWidth += w;
                maxHeight = std::max(maxHeight, h);
            }
            Image* source = layer.mImage.GetImage();
            // No atlas without a source or above 2^22 pixels (e.g. 4096 by 1024 is still allowed);
            // the layer then keeps a null image.
            if (source && totalWidth * maxHeight <= kMaxAtlasPixels) {
                auto* atlas = new MemoryImage(mFontData->mApp ? mFontData->mApp : GetGraphicsApp());
                atlas->Create(static_cast<int>(totalWidth), maxHeight);
                // Rows below glyphs shorter than maxHeight are never drawn, so the clear decides
                // what they hold.
                atlas->Clear();
                {
                    // The context lives in its own block so it is destroyed before the bits are
                    // changed or palettised.
                    Graphics g(atlas);
                    for (int c = 0; c < 256; ++c) {
                        const Rect& d = active.mScaledCharImageRects[c];
                        // Each glyph is stretched from its source rectangle to its packed place;
                        // empty ones are skipped.
                        if (d.width > 0 && d.height > 0) g.DrawImage(source, d, layer.mCharData[c].mImageRect);
                    }
                }
                // Sets the low three bytes of every pixel, keeping only the top byte as drawn, so
                // the glyph takes its hue from the draw colour.
                if (mForceScaledImagesWhite) {
                    uint32_t* bits = atlas->GetBits();
                    for (size_t i = 0; i < atlas->PixelCount(); ++i) bits[i] |= 0x00FFFFFFu;
                    atlas->BitsChanged();
                }
                atlas->Palletize();
                active.mScaledImage = atlas;
                active.mOwnsImage = true;
            }
        }
        // Metrics use the atlas's factor, 1 for a borrowed layer; a height of 0 falls back to the
        // layer's default height.
        const int layerAscent = Trunc(layer.mAscent * f);
        const int layerHeight = Trunc((layer.mHeight != 0 ? layer.mHeight : layer.mDefaultHeight) * f);
        const int layerPadding = Trunc(layer.mAscentPadding * f);
        const int layerSpacing = Trunc(layer.mLineSpacingOffset * f);
        ascent = std::max(ascent, layerAscent);
        height = std::max(height, layerHeight);
        // The first selected layer seeds padding and spacing; after it padding keeps the smallest
        // and spacing the largest, while ascent and height never drop below 0.
        ascentPadding = first ? layerPadding : std::min(ascentPadding, layerPadding);
        lineSpacingOffset = first ? layerSpacing : std::max(lineSpacingOffset, layerSpacing);
        first = false;
    }
}

// ---- measuring ----

int ImageFont::CharWidthKern(char c, char previous) {
    // Per layer, the scaled advance plus the scaled kerning of the previous character toward this
    // one plus spacing; the widest layer wins.
    Prepare();
    const double s = mPointSize * mScale;
    // Both characters go through the font's character map, so kerning tables are indexed by mapped
    // bytes.
    const uint8_t ch = mFontData->mCharMap[static_cast<unsigned char>(c)];
    const uint8_t prev = mFontData->mCharMap[static_cast<unsigned char>(previous)];
    int best = 0;
    for (const ActiveFontLayer& active : mActiveLayerList) {
        const FontLayer& layer = *active.mBaseFontLayer;
        const double f = layer.mPointSize != 0 ? s / layer.mPointSize : mScale;
        const int width = Trunc(layer.mCharData[ch].mWidth * f);
        int kern = 0;
        // With no previous character (0) neither kerning nor spacing is added; CharWidth relies on
        // this.
        if (previous != 0)
            kern = Trunc((static_cast<double>(layer.mCharData[prev].mKerningOffsets[ch]) + layer.mSpacing) * f);
        // best starts at 0, so a negative total from strong kerning gives 0, as does a font
        // without layers.
        best = std::max(best, Clamp(static_cast<long long>(kern) + width));
    }
    return best;
}

int ImageFont::CharWidth(char c) { return CharWidthKern(c, 0); }

// Each character is kerned against the one before; e.g. "AV" is CharWidth('A') plus
// CharWidthKern('V', 'A').
int ImageFont::StringWidth(const std::string& text) {
    long long width = 0;
    char previous = 0;
    for (char c : text) {
        width += CharWidthKern(c, previous);
        previous = c;
    }
    return Clamp(width);
}

// ---- drawing ----

void ImageFont::DrawString(Graphics* g, int x, int y, const std::string& text, const Color& color,
                           const Rect& clipRect) {
    DrawStringEx(g, x, y, text, color, clipRect, nullptr, nullptr);
}

// The glyphs go into a buffer of this call, so any length draws whole and
// no lock is needed; a stable sort by order keeps text order within one
// order, and layer order within one character.
void ImageFont::DrawStringEx(Graphics* g, int x, int y, const std::string& text, const Color& color,
                             const Rect&, std::list<Rect>* drawnRects, int* width) {
    // The list is emptied even when nothing is drawn.
    if (drawnRects) drawnRects->clear();
    if (!mFontData->mInitialized) {
        if (width) *width = 0;
        return;
    }
    Prepare();
    std::vector<Glyph> glyphs;
    // One glyph per character per active layer.
    glyphs.reserve(text.size() * mActiveLayerList.size());
    long long pen = x;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const uint8_t c = mFontData->mCharMap[static_cast<unsigned char>(text[i])];
        // 0 at the end of the text, so the last character gets no kerning or spacing; a following
        // character that maps to 0 gets none either.
        const uint8_t next = i + 1 < text.size() ? mFontData->mCharMap[static_cast<unsigned char>(text[i + 1])] : 0;
        // The pen moves by the widest layer's advance plus kerning and never left: layers giving
        // 10 and 12 move it 12; a negative total keeps it in place.
        long long nextPen = pen;
        for (const ActiveFontLayer& active : mActiveLayerList) {
            const FontLayer& layer = *active.mBaseFontLayer;
            const CharData& cd = layer.mCharData[c];
            const double s = layer.mPointSize != 0 ? mScale * mPointSize / layer.mPointSize : mScale;
            long long gx, gy, advance, kern = 0;
            // y is the baseline: the top is y minus ascent plus the offsets, e.g. y 100, ascent
            // 20, offset 2 gives 82. When scaled, offsets and ascent are scaled together and
            // truncated once.
            if (s == 1.0) {
                gx = static_cast<long long>(cd.mOffsetX) + layer.mOffsetX + pen;
                gy = static_cast<long long>(cd.mOffsetY) - layer.mAscent + layer.mOffsetY + y;
                advance = cd.mWidth;
                if (next != 0) kern = static_cast<long long>(cd.mKerningOffsets[next]) + layer.mSpacing;
            } else {
                gx = Trunc((static_cast<double>(cd.mOffsetX) + layer.mOffsetX) * s) + pen;
                gy = y - static_cast<long long>(
                             Trunc((static_cast<double>(layer.mAscent) - cd.mOffsetY - layer.mOffsetY) * s));
                advance = Trunc(cd.mWidth * s);
                if (next != 0) kern = Trunc((static_cast<double>(cd.mKerningOffsets[next]) + layer.mSpacing) * s);
            }
            Glyph glyph;
            glyph.image = active.mScaledImage;
            glyph.x = Clamp(gx);
            glyph.y = Clamp(gy);
            // The glyph's rectangle in the borrowed image, or its packed place in the atlas.
            glyph.src = active.mScaledCharImageRects[c];
            glyph.drawMode = layer.mDrawMode;
            // Below 0 a channel would spill into its neighbour when packed.
            auto channel = [](int mult, int col, int add) {
                // The draw colour is scaled by the multiplier, then offset: multiplier 128 with
                // colour 255 gives 128; adding 200 to 255 stops at 255.
                return Channel(static_cast<long long>(mult) * col / 255 + add);
            };
            glyph.color = Color(channel(layer.mColorMult.r, color.r, layer.mColorAdd.r),
                                channel(layer.mColorMult.g, color.g, layer.mColorAdd.g),
                                channel(layer.mColorMult.b, color.b, layer.mColorAdd.b),
                                channel(layer.mColorMult.a, color.a, layer.mColorAdd.a));
            // Character plus layer order, shifted by 128: orders -1 and 0 give 127, drawn before
            // 128.
            glyph.order = Channel(static_cast<long long>(cd.mOrder) + layer.mBaseOrder + 128);
            glyphs.push_back(glyph);
            // Recorded in placement order, text then layer, including glyphs without an image.
            if (drawnRects) drawnRects->push_back(Rect(glyph.x, glyph.y, glyph.src.width, glyph.src.height));
            nextPen = std::max(nextPen, pen + advance + kern);
        }
        pen = std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, nextPen));
    }
    // From x to the final pen: includes the last advance but no kerning after it.
    if (width) *width = Clamp(pen - x);

    std::stable_sort(glyphs.begin(), glyphs.end(), [](const Glyph& a, const Glyph& b) { return a.order < b.order; });
    // Colourising lets each glyph's computed colour tint it; colour and flag are restored at the
    // end.
    const bool colorize = g->GetColorizeImages();
    const Color oldColor = g->GetColor();
    g->SetColorizeImages(true);
    for (const Glyph& glyph : glyphs) {
        if (!glyph.image) continue;
        // Restored after every glyph so a layer's mode does not reach the next glyph or the
        // caller; -1 keeps the current mode.
        const int oldMode = g->GetDrawMode();
        if (glyph.drawMode != -1) g->SetDrawMode(glyph.drawMode);
        g->SetColor(glyph.color);
        g->DrawImage(glyph.image, glyph.x, glyph.y, glyph.src);
        g->SetDrawMode(oldMode);
    }
    g->SetColor(oldColor);
    g->SetColorizeImages(colorize);
}

}  // namespace Vant
