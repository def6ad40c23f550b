#pragma once
// Image files: TGA and GIF read by our own decoders, PNG and JPEG read and
// written through the installed libraries. Pixels are 0xAARRGGBB words, rows
// from the top.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ImageLib {

class Image {
public:
    Image() = default;
    Image(int w, int h);  // zeroed pixels
    // Pixels left as the allocator gives them, for a decoder that writes
    // every one.
    static std::unique_ptr<Image> Uncleared(int w, int h);
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    Image(Image&&) = default;
    virtual ~Image() = default;

    int width = 0;
    int height = 0;
    // width * height words and one spare word after them, so that a memory
    // image can keep the array as it is, its guard word in the spare. None
    // when the reader gave the palette form instead.
    std::unique_ptr<uint32_t[]> bits;
    // The palette form, which a reader asked for it gives where the image
    // has at most 256 colours: a byte a pixel (width * height), the slot of
    // its colour in 256 words (in the order first met, unused slots 0).
    std::unique_ptr<uint8_t[]> indices;
    std::unique_ptr<uint32_t[]> palette;
    // What the reader saw of the pixels while it wrote them: with
    // alphaKnown, whether an alpha is 0 (hasTrans) or between 0 and 255
    // (hasAlpha); manyColours, that no palette form holds them.
    bool alphaKnown = false;
    bool hasTrans = false;
    bool hasAlpha = false;
    bool manyColours = false;

    // The palette form turned into words.
    void ExpandPalette();
};

using ImagePtr = std::unique_ptr<Image>;

// Finds the file by its extension (".tga", ".jpg", ".png", ".gif" in this
// order when the name has none; one of them, in any case, reads only with
// its own reader; any other reads nothing). With lookForAlpha the alpha
// companion "_" + name (or name + "_") is merged: its blue channel becomes
// the alpha of a colour image of the same size, or, alone, the alpha of an
// image in the alpha-only colour.
// With palette, a PNG of at most 256 colours comes in the palette form
// (the companion's merge needs words, and gets them).
ImagePtr GetImage(const std::string& fileName, bool lookForAlpha = true, bool palette = false);

// Why GetImage on this thread last gave nothing for `fileName`, when a file
// of the name is there: "images/x.png is damaged: the file ends early", the
// file read and what is wrong with it. Empty when no file of the name was
// found, or when the last GetImage here asked for another name or found an
// image.
std::string WhyUnread(const std::string& fileName);
// Why GetImage gave nothing for `fileName` where WhyUnread has nothing to
// say: "not found", with the files looked for when the name has no
// extension; for an extension no reader takes, that it reads none.
std::string NotFound(const std::string& fileName);

ImagePtr GetTGAImage(const std::string& fileName);
ImagePtr GetGIFImage(const std::string& fileName);
ImagePtr GetPNGImage(const std::string& fileName, bool palette = false);
ImagePtr GetJPEGImage(const std::string& fileName);

// The same on bytes already in memory. The PNG reader writes each row once,
// where it stays: into the image's words, or, while the colours fit a
// palette, as slots; it notes the alpha flags on the way.
ImagePtr DecodeTGA(const uint8_t* data, size_t size);
ImagePtr DecodeGIF(const uint8_t* data, size_t size);
ImagePtr DecodePNG(const uint8_t* data, size_t size, bool palette = false);
ImagePtr DecodeJPEG(const uint8_t* data, size_t size);

// Sets trans when an alpha of the n words is 0 and alpha when one lies
// between 0 and 255; clears neither.
void ScanAlpha(const uint32_t* words, size_t n, bool& trans, bool& alpha);

// Colours in the order first met, up to 256, and each pixel's slot.
class PaletteBuilder {
public:
    // Writes the slots of n words to out, in order; false at a 257th colour
    // (out holds the slots before it).
    bool Add(const uint32_t* words, size_t n, uint8_t* out);
    size_t Colours() const { return count_; }
    // 256 words: the colours met in their slots, the rest 0.
    std::unique_ptr<uint32_t[]> Table() const;

private:
    // The colours met, by hash, with their slot plus one (0: empty), at
    // most a quarter full.
    static constexpr int kHashBits = 10;
    static constexpr size_t kHashSize = size_t{1} << kHashBits;
    uint32_t keys_[kHashSize];
    uint16_t slotPlusOne_[kHashSize] = {};
    uint32_t colours_[256];
    size_t count_ = 0;
    // Neighbouring pixels mostly repeat a colour: no search for those.
    uint32_t last_ = 0;
    uint8_t lastSlot_ = 0;
    bool haveLast_ = false;
};

// A PNG with alpha (8 bits a channel); a JPEG at quality 80, alpha dropped.
// Written only as the player's own file (never through another user's link
// or file). False when the file cannot be written or the library fails,
// with why, when given, saying which ("it is a link of another user (...)",
// "No space left on device").
bool WritePNGImage(const std::string& fileName, const Image& image, std::string* why = nullptr);
bool WriteJPEGImage(const std::string& fileName, const Image& image, std::string* why = nullptr);

// Colour (0xRRGGBB) of an image made from an alpha companion alone.
uint32_t GetAlphaOnlyColor();
void SetAlphaOnlyColor(uint32_t rgb);

// Files that declare more pixels than this are refused before anything is
// allocated.
size_t GetPixelLimit();
void SetPixelLimit(size_t pixels);

}  // namespace ImageLib
