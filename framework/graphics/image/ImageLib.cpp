/*
 * Reads TGA, GIF, PNG and JPEG pictures into images of 32-bit 0xAARRGGBB words, and writes PNG and
 * JPEG files. Every reader loads the whole file into one buffer and hands it to a decoder. TGA and
 * GIF are parsed here, the latter with its own LZW decoder, while PNG and JPEG go through libpng
 * and libjpeg, whose errors long-jump back and leave their text in a thread-local string. PNG can
 * keep a picture of at most 256 colours as indices and a palette. GetImage picks a file by
 * extension, can merge in a separate alpha file, and records why a name gave no image for
 * WhyUnread.
 */
#include "framework/graphics/image/ImageLib.h"

#include "orvek/File.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ImageLib {

namespace {

// RGB given to every pixel of an image built from an alpha file alone; the setter keeps only the
// low 24 bits.
uint32_t gAlphaOnlyColor = 0xFFFFFF;
// Largest pixel count a decoder accepts: 2^26 = 67,108,864, so 8192 by 8192 just passes.
size_t gPixelLimit = size_t{1} << 26;

// What the last decode on this thread found wrong; GetImage's last failure.
thread_local std::string tDecodeWhy;
// Written by GetImage and read by WhyUnread. Being thread_local, each thread sees only its own
// last call.
thread_local std::string tUnreadName, tUnreadWhy;

// The product is taken in 64 bits, so 65535 by 65535 cannot wrap. A zero side is refused.
bool SizeAllowed(uint64_t w, uint64_t h) { return w > 0 && h > 0 && w * h <= gPixelLimit; }

// A file's bytes, read straight into one buffer of the file's size: no
// growing copies and no clearing of what the read fills anyway.
struct FileBytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
};

// With error, the system's error code of a failure (EISDIR for a file
// that is not a plain file).
bool ReadWholeFile(const std::string& name, FileBytes& out, int* error = nullptr) {
    // The name goes through orvek::resolve_path before it is opened.
    const std::string path = orvek::resolve_path(name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errno;
        return false;
    }
    struct stat st;
    // Anything that is not a regular file, such as a directory or a pipe, is refused and reported
    // as EISDIR.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok && error) *error = EISDIR;
    // The size from fstat is only a first guess; an empty file or a size of 0 starts with no room
    // and grows in the loop.
    size_t room = ok && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
    // The extra byte keeps the buffer from ever being zero-sized.
    out.data.reset(new uint8_t[room + 1]);
    out.size = 0;
    while (ok) {
        // Growth example: room 0 becomes 65,536 and room 100 becomes 65,736. The bytes already
        // read are copied over.
        if (out.size == room) {
            // The file grew since the size was taken: read on in steps.
            room = room * 2 + 65536;
            std::unique_ptr<uint8_t[]> bigger(new uint8_t[room + 1]);
            if (out.size) std::memcpy(bigger.get(), out.data.get(), out.size);
            out.data = std::move(bigger);
        }
        const ssize_t n = ::read(fd, out.data.get() + out.size, room - out.size);
        // A read interrupted by a signal is simply retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            if (error) *error = errno;
        }
        // n == 0 is end of file. Any bytes read before an error stay in out, but ok is false.
        if (n <= 0) break;
        out.size += static_cast<size_t>(n);
    }
    ::close(fd);
    return ok;
}

// Reads the named file, then decodes it; any read failure gives nullptr without trying to decode.
template <ImagePtr (*Decode)(const uint8_t*, size_t)>
ImagePtr ReadFile(const std::string& name) {
    FileBytes bytes;
    if (!ReadWholeFile(name, bytes)) return nullptr;
    return Decode(bytes.data.get(), bytes.size);
}

// Negative sides count as 0, and one spare word keeps the array non-empty; for example -3 by 5
// gives 1 word.
size_t WordCount(int w, int h) {
    return static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0)) + 1;
}

// Little-endian reads that report running out of data.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;

    bool byte(uint8_t& v) {
        if (pos >= size) return false;
        v = data[pos++];
        return true;
    }
    bool word(uint16_t& v) {
        // pos > size is tested too, so the unsigned subtraction is never relied on once the
        // position has overrun.
        if (size - pos < 2 || pos > size) return false;
        v = static_cast<uint16_t>(data[pos] | (data[pos + 1] << 8));
        pos += 2;
        return true;
    }
    bool bytes(uint8_t* out, size_t n) {
        if (pos > size || size - pos < n) return false;
        std::memcpy(out, data + pos, n);
        pos += n;
        return true;
    }
    bool skip(size_t n) {
        if (pos > size || size - pos < n) return false;
        pos += n;
        return true;
    }
};

}  // namespace

// The trailing () zero-fills every word, so an image that is only partly decoded reads as
// transparent black.
Image::Image(int w, int h) : width(w), height(h) { bits.reset(new uint32_t[WordCount(w, h)]()); }

// Leaves the words uninitialised; only for decoders that write every pixel or clear what they do
// not reach.
std::unique_ptr<Image> Image::Uncleared(int w, int h) {
    auto img = std::make_unique<Image>();
    img->width = w;
    img->height = h;
    img->bits.reset(new uint32_t[WordCount(w, h)]);
    return img;
}

// Runs only for an image still in palette form: each index looks up its 32-bit colour, then the
// index and palette arrays are freed.
void Image::ExpandPalette() {
    if (bits || !indices || !palette) return;
    const size_t n = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0));
    bits.reset(new uint32_t[n + 1]);
    for (size_t i = 0; i < n; ++i) bits[i] = palette[indices[i]];
    indices.reset();
    palette.reset();
}

// trans becomes true for any alpha of 0 and alpha for any alpha from 1 to 254. In unsigned
// arithmetic, a - 1 for a = 0 wraps to a huge value and a = 255 gives 254, so both fail the test.
// Flags are only ever set, never cleared, so callers can scan row by row into the same pair.
void ScanAlpha(const uint32_t* words, size_t n, bool& trans, bool& alpha) {
    // In blocks without branches, which the compiler vectorises; done as
    // soon as both are found, which most sprites show in their first rows.
    constexpr size_t kBlock = 1024;
    // The early exit is checked only between blocks of 1024 words.
    for (size_t at = 0; at < n && !(trans && alpha); at += kBlock) {
        const size_t end = std::min(n, at + kBlock);
        uint32_t zero = 0, partial = 0;
        for (size_t i = at; i < end; ++i) {
            const uint32_t a = words[i] >> 24;
            zero |= a == 0;
            partial |= a - 1u < 254u;
        }
        trans = trans || zero;
        alpha = alpha || partial;
    }
}

// Writes each word's palette slot into out and returns false on a 257th distinct colour, leaving
// that word and the rest unwritten. Runs of one colour skip the hash through the remembered last
// colour.
bool PaletteBuilder::Add(const uint32_t* words, size_t n, uint8_t* out) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t c = words[i];
        if (haveLast_ && c == last_) {
            out[i] = lastSlot_;
            continue;
        }
        // Multiplicative hash that keeps the top kHashBits bits, then linear probing. The wrap
        // masks with kHashSize - 1, so kHashSize must be a power of two.
        size_t at = (c * 2654435761u) >> (32 - kHashBits);
        while (slotPlusOne_[at] != 0 && keys_[at] != c) at = (at + 1) & (kHashSize - 1);
        // slotPlusOne_ of 0 marks a free bucket, so the first colour, slot 0, is stored as 1.
        if (slotPlusOne_[at] == 0) {
            if (count_ == 256) return false;
            keys_[at] = c;
            colours_[count_] = c;
            slotPlusOne_[at] = static_cast<uint16_t>(++count_);
        }
        last_ = c;
        lastSlot_ = static_cast<uint8_t>(slotPlusOne_[at] - 1);
        haveLast_ = true;
        out[i] = lastSlot_;
    }
    return true;
}

// The first count_ entries are the colours in order of first appearance, and the rest are 0, so
// every uint8_t index has an entry.
std::unique_ptr<uint32_t[]> PaletteBuilder::Table() const {
    std::unique_ptr<uint32_t[]> table(new uint32_t[256]);
    std::copy(colours_, colours_ + count_, table.get());
    std::fill(table.get() + count_, table.get() + 256, 0u);
    return table;
}

uint32_t GetAlphaOnlyColor() { return gAlphaOnlyColor; }
void SetAlphaOnlyColor(uint32_t rgb) { gAlphaOnlyColor = rgb & 0xFFFFFF; }
size_t GetPixelLimit() { return gPixelLimit; }
void SetPixelLimit(size_t pixels) { gPixelLimit = pixels; }

// ---------------------------------------------------------------------------
// TGA: uncompressed 32-bit true colour, top-left origin, 8 attribute bits.

ImagePtr DecodeTGA(const uint8_t* data, size_t size) {
    // The 18-byte header is read field by field in file order; a file shorter than that fails.
    Reader r{data, size};
    uint8_t idLength, mapType, imageType, mapEntrySize, depth, descriptor;
    uint16_t mapFirst, mapLength, xOrigin, yOrigin, w, h;
    if (!r.byte(idLength) || !r.byte(mapType) || !r.byte(imageType) || !r.word(mapFirst) || !r.word(mapLength) ||
        !r.byte(mapEntrySize) || !r.word(xOrigin) || !r.word(yOrigin) || !r.word(w) || !r.word(h) ||
        !r.byte(depth) || !r.byte(descriptor))
        return nullptr;
    // Only uncompressed true colour of 32 bits with this exact descriptor byte is accepted;
    // anything else gives nullptr.
    if (imageType != 2 || depth != 32 || descriptor != 0x28) return nullptr;
    // A colour map is skipped whole: entries times bytes per entry, rounded up. For example, 256
    // entries of 24 bits come to 768 bytes.
    const size_t mapBytes = mapType ? static_cast<size_t>(mapLength) * ((mapEntrySize + 7u) / 8u) : 0;
    if (!r.skip(idLength) || !r.skip(mapBytes)) return nullptr;
    const uint64_t pixels = uint64_t{w} * h;
    // All w * h pixels of 4 bytes must be present; a short file gives nullptr rather than a
    // partial image.
    if (!SizeAllowed(w, h) || size - r.pos < pixels * 4) return nullptr;
    auto img = Image::Uncleared(w, h);
    for (uint64_t i = 0; i < pixels; ++i) {
        const uint8_t* p = data + r.pos + i * 4;
        // The four stored bytes form the word low byte first, so the fourth byte becomes the alpha
        // in the top byte.
        img->bits[i] = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    }
    return img;
}

// ---------------------------------------------------------------------------
// GIF: the first image, with its own LZW decoder.

namespace {

// Reads a sequence of data sub-blocks to the empty one; false when the data
// ends first.
bool ReadSubBlocks(Reader& r, std::vector<uint8_t>* out) {
    // Passing null for out skips the blocks, which is how unused extensions are stepped over.
    for (;;) {
        uint8_t n;
        if (!r.byte(n)) return false;
        if (n == 0) return true;
        if (out) {
            const size_t at = out->size();
            out->resize(at + n);
            if (!r.bytes(out->data() + at, n)) return false;
        } else if (!r.skip(n)) {
            return false;
        }
    }
}

// The entry count is 2 to the power (low three flag bits + 1): 7 gives 256 and 1 gives 4. Every
// entry is opaque.
bool ReadColorTable(Reader& r, uint8_t flags, uint32_t* table, int& count) {
    count = 1 << ((flags & 7) + 1);
    for (int i = 0; i < count; ++i) {
        uint8_t rgb[3];
        if (!r.bytes(rgb, 3)) return false;
        table[i] = 0xFF000000u | (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
    }
    return true;
}

// Turns the GIF's variable-width codes into colour indices, one per next() call, reading its
// sub-blocks straight from the shared Reader.
class LzwDecoder {
public:
    // Codes below clear_ are the roots, each standing for its own index.
    LzwDecoder(Reader& r, int minSize) : r_(r), minSize_(minSize) {
        clear_ = 1 << minSize;
        for (int i = 0; i < clear_; ++i) {
            suffix_[i] = static_cast<uint8_t>(i);
            prefix_[i] = 0;
        }
        reset();
    }

    // The next colour index, or -1 when the data ends or goes wrong.
    int next() {
        // Decodes codes until the stack holds output; the stack is emptied one index per call.
        while (sp_ == 0) {
            int code;
            if (!fetch(code)) return -1;
            // A code beyond the next free entry is invalid. The end code clear_ + 1 also ends
            // decoding with -1.
            if (code > avail_ || code == clear_ + 1) return -1;
            if (code == clear_) {
                reset();
                continue;
            }
            // The first code after a clear has no predecessor: it is output as a root and adds no
            // entry.
            if (old_ < 0) {
                stack_[sp_++] = suffix_[code];
                old_ = code;
                first_ = suffix_[code];
                continue;
            }
            const int in = code;
            // A code equal to avail_ is not yet in the table: its string is the previous one plus
            // that string's first index, pushed first because the stack is read in reverse.
            if (code >= avail_) {
                stack_[sp_++] = first_;
                code = old_;
            }
            // Follows the prefix chain back to a root, pushing suffixes last to first. The guard
            // stops a cyclic or overlong chain from overrunning the stack.
            while (code >= clear_) {
                if (sp_ >= StackSize - 1) return -1;
                stack_[sp_++] = suffix_[code];
                code = prefix_[code];
            }
            first_ = suffix_[code];
            stack_[sp_++] = first_;
            // A full table stays as it is until the encoder sends a clear
            // code; decoding goes on with 12-bit codes meanwhile.
            if (avail_ < 4096) {
                // The new entry is the previous string plus the first index of the current one.
                prefix_[avail_] = static_cast<uint16_t>(old_);
                suffix_[avail_] = first_;
                ++avail_;
                // Widths grow when the next free code reaches a power of two. With minSize 2,
                // clear_ is 4, codes start at width 3, and when avail_ reaches 8 the width becomes
                // 4. The width never passes 12.
                if ((avail_ & mask_) == 0 && avail_ < 4096) {
                    ++width_;
                    mask_ = (mask_ << 1) | 1;
                }
            }
            // old_ takes the code as received, not the substitute used in the not-yet-in-table
            // case.
            old_ = in;
        }
        // Popping from the top gives the string in order, first index first.
        return stack_[--sp_];
    }

private:
    // One more than the 4096 table entries, enough for the longest chain plus the extra first
    // index.
    static constexpr int StackSize = 4097;

    // Restores the starting width and empties the table back to the roots, the clear and end
    // codes.
    void reset() {
        width_ = minSize_ + 1;
        mask_ = (1 << width_) - 1;
        avail_ = clear_ + 2;
        old_ = -1;
    }

    // Codes are packed least-significant bit first across sub-blocks; datum_ buffers the bits not
    // yet used.
    bool fetch(int& code) {
        while (bits_ < width_) {
            if (blockPos_ >= blockLen_) {
                uint8_t n;
                // A zero-length block is the terminator, so a request for more bits there means
                // the data has ended.
                if (!r_.byte(n) || n < 1) return false;
                // A block cut short by the end of the file still gives what it has.
                const size_t have = std::min<size_t>(n, r_.size - r_.pos);
                if (have == 0 || !r_.bytes(block_, have)) return false;
                blockLen_ = static_cast<int>(have);
                blockPos_ = 0;
            }
            datum_ |= static_cast<uint32_t>(block_[blockPos_++]) << bits_;
            bits_ += 8;
        }
        // The low width_ bits are the code; the buffer then shifts them out.
        code = static_cast<int>(datum_ & static_cast<uint32_t>(mask_));
        datum_ >>= width_;
        bits_ -= width_;
        return true;
    }

    Reader& r_;
    int minSize_;
    int clear_ = 0, avail_ = 0, width_ = 0, mask_ = 0, old_ = -1;
    uint8_t first_ = 0;
    uint16_t prefix_[4096] = {};
    uint8_t suffix_[4096] = {};
    uint8_t stack_[StackSize] = {};
    int sp_ = 0;
    uint8_t block_[256] = {};
    int blockLen_ = 0, blockPos_ = 0;
    // Bit buffer of at most 7 leftover bits plus one new byte, well within 32 bits at 12-bit
    // codes.
    uint32_t datum_ = 0;
    int bits_ = 0;
};

}  // namespace

// Decodes only the first image of the file into a picture of that image's own size; the logical
// screen size is read and ignored.
ImagePtr DecodeGIF(const uint8_t* data, size_t size) {
    Reader r{data, size};
    uint8_t sig[6];
    // Only the first five bytes are compared; the sixth is not checked.
    if (!r.bytes(sig, 6) || (std::memcmp(sig, "GIF87", 5) != 0 && std::memcmp(sig, "GIF89", 5) != 0)) return nullptr;
    uint16_t screenW, screenH;
    uint8_t flags, background, aspect;
    if (!r.word(screenW) || !r.word(screenH) || !r.byte(flags) || !r.byte(background) || !r.byte(aspect))
        return nullptr;
    // Indices beyond the table read as transparent; no table at all means
    // every index does.
    uint32_t table[256] = {};
    int tableCount = 0;
    if ((flags & 0x80) && !ReadColorTable(r, flags, table, tableCount)) return nullptr;

    int transparent = -1;
    // ';' before any image means there is none, ',' starts the image, and '!' starts an extension.
    // Any other byte is stepped over one at a time.
    for (;;) {
        uint8_t type;
        if (!r.byte(type)) return nullptr;
        if (type == ';') return nullptr;
        if (type == ',') break;
        if (type != '!') continue;
        uint8_t label;
        if (!r.byte(label)) return nullptr;
        if (label == 0xF9) {
            std::vector<uint8_t> ext;
            if (!ReadSubBlocks(r, &ext)) return nullptr;
            // Of the graphic control extension, bit 0 of its first byte flags transparency and its
            // fourth byte is the index.
            if (ext.size() >= 4 && (ext[0] & 1)) transparent = ext[3];
        } else if (!ReadSubBlocks(r, nullptr)) {
            return nullptr;
        }
    }
    uint16_t left, top, w, h;
    uint8_t imageFlags;
    if (!r.word(left) || !r.word(top) || !r.word(w) || !r.word(h) || !r.byte(imageFlags)) return nullptr;
    if (w == 0 || h == 0 || !SizeAllowed(w, h)) return nullptr;
    // A local table replaces the global one. Clearing first makes entries past the local count
    // transparent.
    if ((imageFlags & 0x80)) {
        std::fill(std::begin(table), std::end(table), 0u);
        if (!ReadColorTable(r, imageFlags, table, tableCount)) return nullptr;
    }
    // The transparent index becomes word 0; an index beyond the table is ignored.
    if (transparent >= 0 && transparent < tableCount) table[transparent] = 0;

    uint8_t minSize;
    // Minimum code sizes from 2 to 8 are accepted; anything else gives nullptr.
    if (!r.byte(minSize) || minSize < 2 || minSize > 8) return nullptr;

    // The zero-filled image leaves rows that decoding never reaches transparent.
    auto img = std::make_unique<Image>(w, h);
    // The decoder's tables come to about 16 KB, so it lives on the heap.
    auto lzw = std::make_unique<LzwDecoder>(r, minSize);
    const bool interlaced = (imageFlags & 0x40) != 0;
    // Interlaced rows come in four passes: every 8th from 0, every 8th from 4, every 4th from 2,
    // then every 2nd from 1. For h = 10 the order is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    static constexpr int PassStart[4] = {0, 4, 2, 1}, PassStep[4] = {8, 8, 4, 2};
    int pass = 0, row = 0;
    for (int done = 0; done < h; ++done) {
        uint32_t* out = img->bits.get() + static_cast<size_t>(row) * w;
        for (int x = 0; x < w; ++x) {
            const int index = lzw->next();
            if (index < 0) return img;  // the image as far as it was filled
            // Indices past the table come out transparent.
            out[x] = index < tableCount ? table[index] : 0;
        }
        if (!interlaced) {
            ++row;
        } else {
            // On running past the bottom, the next pass starts; the pass < 3 bound stops the loop
            // after the last pass.
            row += PassStep[pass];
            while (row >= h && pass < 3) row = PassStart[++pass];
        }
    }
    return img;
}

// ---------------------------------------------------------------------------
// PNG through libpng.

namespace {

struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

// A read past the end calls png_error, which goes through PngError and long-jumps out of the
// decode.
void PngRead(png_structp png, png_bytep out, png_size_t n) {
    auto* src = static_cast<PngSource*>(png_get_io_ptr(png));
    if (src->pos > src->size || src->size - src->pos < n) png_error(png, "the file ends early");
    std::memcpy(out, src->data + src->pos, n);
    src->pos += n;
}

void PngWarning(png_structp, png_const_charp) {}
// Keeps libpng's message for GetImage's reason and returns to the setjmp point in PngDecodeInto or
// PngWriteTo.
void PngError(png_structp png, png_const_charp why) {
    tDecodeWhy = why ? why : "";
    png_longjmp(png, 1);
}

// Filled before the jump point and only read after it, so a long jump back
// leaves them as they were.
struct PngDecodeState {
    PngSource src;
    bool palette;
    ImagePtr img;
    std::vector<png_bytep> rows;
    // While the colours fit a palette: the slots, and the row just read.
    std::unique_ptr<uint8_t[]> indices;
    std::unique_ptr<uint32_t[]> row;
    PaletteBuilder colours;
};

// From the palette form to words at row y, which the row buffer holds.
void LeavePaletteForm(PngDecodeState& st, size_t y) {
    Image& img = *st.img;
    const size_t w = static_cast<size_t>(img.width);
    img.bits.reset(new uint32_t[WordCount(img.width, img.height)]);
    const auto table = st.colours.Table();
    for (size_t i = 0; i < y * w; ++i) img.bits[i] = table[st.indices[i]];
    std::memcpy(img.bits.get() + y * w, st.row.get(), w * sizeof(uint32_t));
    // Once indices is reset, every later row takes the plain word path in the decode loop.
    img.manyColours = true;
    st.indices.reset();
    st.row.reset();
}

// Decodes into st and returns false on any libpng error. png and info are not changed after
// setjmp, so they can still be used once the jump lands.
bool PngDecodeInto(PngDecodeState& st) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &st.src, PngRead);
#ifdef PNG_IGNORE_ADLER32
    // Every byte of the pixel stream is checked already by the CRC of the
    // chunk that holds it: the stream's own sum would check them again.
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // Each side must also fit an int, since the image keeps them as int.
    if (!SizeAllowed(w, h) || w > 0x7FFFFFFF || h > 0x7FFFFFFF) {
        png_destroy_read_struct(&png, &info, nullptr);
        tDecodeWhy = "its size is beyond what the game reads";
        return false;
    }
    // The transforms expand palettes, low-depth grey and tRNS to 8 bits, reduce 16-bit channels to
    // 8, turn grey into RGB, and add an opaque alpha where none exists. With BGR order, each pixel
    // is B, G, R, A in memory, which a little-endian uint32_t reads as 0xAARRGGBB.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    // Returns 7 for an Adam7 file and 1 otherwise.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Any layout other than 4 bytes per pixel would not fit the word rows, so it is refused.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    st.img = std::make_unique<Image>();
    Image& img = *st.img;
    img.width = static_cast<int>(w);
    img.height = static_cast<int>(h);
    const size_t n = static_cast<size_t>(w) * h;
    if (passes > 1) {
        // Every pass of an interlaced file writes across the whole picture,
        // and libpng writes every row in each.
        img.bits.reset(new uint32_t[WordCount(img.width, img.height)]);
        st.rows.resize(h);
        for (png_uint_32 y = 0; y < h; ++y)
            st.rows[y] = reinterpret_cast<png_bytep>(img.bits.get() + static_cast<size_t>(y) * w);
        png_read_image(png, st.rows.data());
        // Here the alpha flags come from one scan after the whole picture is read.
        ScanAlpha(img.bits.get(), n, img.hasTrans, img.hasAlpha);
    } else {
        // Each row is written once, where it stays, and looked at while it
        // is at hand: no second pass over fresh memory for the alpha flags
        // or the palette.
        if (st.palette) {
            st.indices.reset(new uint8_t[n]);
            st.row.reset(new uint32_t[w]);
        } else {
            img.bits.reset(new uint32_t[WordCount(img.width, img.height)]);
        }
        for (png_uint_32 y = 0; y < h; ++y) {
            if (st.indices) {
                png_read_row(png, reinterpret_cast<png_bytep>(st.row.get()), nullptr);
                ScanAlpha(st.row.get(), w, img.hasTrans, img.hasAlpha);
                if (!st.colours.Add(st.row.get(), w, st.indices.get() + static_cast<size_t>(y) * w))
                    LeavePaletteForm(st, y);
            } else {
                uint32_t* out = img.bits.get() + static_cast<size_t>(y) * w;
                png_read_row(png, reinterpret_cast<png_bytep>(out), nullptr);
                ScanAlpha(out, w, img.hasTrans, img.hasAlpha);
            }
        }
        // Every colour fit: the image keeps indices and a 256-entry palette and has no words until
        // ExpandPalette.
        if (st.indices) {
            img.indices = std::move(st.indices);
            img.palette = st.colours.Table();
        }
    }
    img.alphaKnown = true;
    // Trailing chunks are still read; an error there long-jumps and fails the whole decode.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

ImagePtr DecodePNG(const uint8_t* data, size_t size, bool palette) {
    // Reading starts at position 0 of the buffer; the image and the palette buffers start empty.
    PngDecodeState st{{data, size, 0}, palette, nullptr, {}, nullptr, nullptr, {}};
    if (!PngDecodeInto(st)) return nullptr;
    return std::move(st.img);
}

namespace {

// A short write reports the system's error text through png_error, which PngError keeps for
// FinishWriting.
void PngWriteData(png_structp png, png_bytep data, png_size_t n) {
    auto* f = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, n, f) != n) png_error(png, std::strerror(errno));
}
// No flush is needed here; FinishWriting's fclose writes the buffered bytes.
void PngFlush(png_structp) {}

// rows point into the image's own words, one per row.
bool PngWriteTo(std::FILE* f, const Image& image, std::vector<png_bytep>& rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, f, PngWriteData, PngFlush);
    // Declares 8 significant bits in each of the four channels.
    png_color_8 sig{8, 8, 8, 8, 8};
    png_set_sBIT(png, info, &sig);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The words are B, G, R, A in memory, and this swap writes them as the RGBA the header
    // declares.
    png_set_bgr(png);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// A picture's file, made fresh or the player's own replaced: a screenshot
// or a dump lands where anyone who may write the folder could have put a
// link to another file first.
std::FILE* OpenForWriting(const std::string& fileName, std::string& why) {
    orvek::OwnRefusal refused;
    const int fd = orvek::open_own_file(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, &refused);
    if (fd < 0) {
        why = refused.what != orvek::OwnRefusal::none ? orvek::own_refusal_text(refused) : std::strerror(errno);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        why = std::strerror(errno);
        ::close(fd);
    }
    return f;
}

// Closes what an encoder wrote; the last of the buffered bytes may fail
// only here (a full disk).
bool FinishWriting(std::FILE* f, bool encoded, std::string& why) {
    const bool closed = std::fclose(f) == 0;
    if (!encoded) why = tDecodeWhy.empty() ? std::string("the encoder failed") : tDecodeWhy;
    else if (!closed) why = std::strerror(errno);
    return encoded && closed;
}

}  // namespace

// because points at the caller's string or a local one, so the helpers can always write a reason.
bool WritePNGImage(const std::string& fileName, const Image& image, std::string* why) {
    std::string ignored;
    std::string& because = why ? *why : ignored;
    // The comma expression sets the reason and then returns false.
    if (image.width <= 0 || image.height <= 0 || !image.bits) return because = "the picture is empty", false;
    std::FILE* f = OpenForWriting(fileName, because);
    if (!f) return false;
    std::vector<png_bytep> rows(static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(image.bits.get() + static_cast<size_t>(y) * image.width);
    // Clearing the thread's last message keeps an older decode's text out of this write's reason.
    tDecodeWhy.clear();
    const bool ok = PngWriteTo(f, image, rows);
    return FinishWriting(f, ok, because);
}

// ---------------------------------------------------------------------------
// JPEG through libjpeg.

namespace {

// mgr must stay the first member: JpegErrorExit casts libjpeg's err pointer back to the whole
// struct.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// Replaces libjpeg's exit on error: the message is kept in tDecodeWhy and control long-jumps back
// to the caller's setjmp.
void JpegErrorExit(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX] = {};
    cinfo->err->format_message(cinfo, text);
    tDecodeWhy = text;
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}
// Keeps libjpeg's warnings quiet.
void JpegOutputMessage(j_common_ptr) {}

// The image and row buffer live in the caller's state rather than in locals of the function that
// calls setjmp, so a long jump leaves them intact.
struct JpegDecodeState {
    const uint8_t* data;
    size_t size;
    ImagePtr img;
    std::vector<uint8_t> row;
};

bool JpegDecodeInto(JpegDecodeState& st) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.output_message = JpegOutputMessage;
    jpeg_create_decompress(&cinfo);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_mem_src(&cinfo, st.data, static_cast<unsigned long>(st.size));
    // TRUE makes a file without an image an error.
    jpeg_read_header(&cinfo, TRUE);
    // Only grey and three-component colour fit the row buffer.
    if ((cinfo.num_components != 1 && cinfo.num_components != 3) ||
        !SizeAllowed(cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_start_decompress(&cinfo);
    const int comps = cinfo.output_components;
    if (comps != 1 && comps != 3) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
    // Uncleared is enough: every row is either decoded or zero-filled below.
    st.img = Image::Uncleared(w, h);
    st.row.resize(static_cast<size_t>(w) * comps);
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = static_cast<int>(cinfo.output_scanline);
        JSAMPROW rowp = st.row.data();
        if (jpeg_read_scanlines(&cinfo, &rowp, 1) != 1) {
            // Rows the file did not give are black, not what memory held.
            std::fill(st.img->bits.get() + static_cast<size_t>(y) * w,
                      st.img->bits.get() + static_cast<size_t>(h) * w, 0u);
            break;
        }
        uint32_t* out = st.img->bits.get() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = st.row.data() + static_cast<size_t>(x) * comps;
            // Grey is copied into all three channels, so 0x80 becomes 0xFF808080.
            out[x] = comps == 1 ? 0xFF000000u | (p[0] << 16) | (p[0] << 8) | p[0]
                                : 0xFF000000u | (p[0] << 16) | (p[1] << 8) | p[2];
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Writes RGB at quality 80; the alpha byte of each word is dropped.
bool JpegEncodeTo(std::FILE* f, const Image& image, std::vector<uint8_t>& row) {
    jpeg_compress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegErrorExit;
    err.mgr.output_message = JpegOutputMessage;
    jpeg_create_compress(&cinfo);
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 80, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint32_t* in = image.bits.get() + static_cast<size_t>(cinfo.next_scanline) * image.width;
        for (int x = 0; x < image.width; ++x) {
            // Red is taken from bits 16 to 23, green from 8 to 15 and blue from 0 to 7.
            row[x * 3] = static_cast<uint8_t>(in[x] >> 16);
            row[x * 3 + 1] = static_cast<uint8_t>(in[x] >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(in[x]);
        }
        JSAMPROW rowp = row.data();
        jpeg_write_scanlines(&cinfo, &rowp, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

ImagePtr DecodeJPEG(const uint8_t* data, size_t size) {
    // Empty input is refused before libjpeg is started.
    if (size == 0) return nullptr;
    JpegDecodeState st{data, size, nullptr, {}};
    if (!JpegDecodeInto(st)) return nullptr;
    return std::move(st.img);
}

bool WriteJPEGImage(const std::string& fileName, const Image& image, std::string* why) {
    std::string ignored;
    std::string& because = why ? *why : ignored;
    if (image.width <= 0 || image.height <= 0 || !image.bits) return because = "the picture is empty", false;
    std::FILE* f = OpenForWriting(fileName, because);
    if (!f) return false;
    // One RGB row of 3 bytes per pixel, reused for every scanline.
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * 3);
    tDecodeWhy.clear();
    const bool ok = JpegEncodeTo(f, image, row);
    return FinishWriting(f, ok, because);
}

// ---------------------------------------------------------------------------

ImagePtr GetTGAImage(const std::string& fileName) { return ReadFile<DecodeTGA>(fileName); }
ImagePtr GetGIFImage(const std::string& fileName) { return ReadFile<DecodeGIF>(fileName); }
// Read directly rather than through ReadFile, since its decoder also takes the palette flag.
ImagePtr GetPNGImage(const std::string& fileName, bool palette) {
    FileBytes bytes;
    if (!ReadWholeFile(fileName, bytes)) return nullptr;
    return DecodePNG(bytes.data.get(), bytes.size, palette);
}
ImagePtr GetJPEGImage(const std::string& fileName) { return ReadFile<DecodeJPEG>(fileName); }

namespace {

// GetImage's reading; `unread` says why the first file there of the name
// gave no image.
ImagePtr ReadImage(const std::string& fileName, bool lookForAlpha, bool palette, std::string& unread) {
    const size_t sep = fileName.find_last_of("\\/");
    const size_t dot = fileName.find_last_of('.');
    // Only a dot after the last separator starts an extension, so dir.v2/file has none.
    const bool hasExt = dot != std::string::npos && (sep == std::string::npos || dot > sep);
    const std::string ext = hasExt ? fileName.substr(dot) : std::string();
    const std::string base = hasExt ? fileName.substr(0, dot) : fileName;

    struct Reader {
        const char* ext;
        const char* kind;
        ImagePtr (*decode)(const uint8_t*, size_t, bool palette);
    };
    static const Reader readers[] = {
        {".tga", "TGA", [](const uint8_t* data, size_t size, bool) { return DecodeTGA(data, size); }},
        {".jpg", "JPEG", [](const uint8_t* data, size_t size, bool) { return DecodeJPEG(data, size); }},
        {".png", "PNG", DecodePNG},
        {".gif", "GIF", [](const uint8_t* data, size_t size, bool) { return DecodeGIF(data, size); }}};
    ImagePtr img;
    for (const Reader& rd : readers) {
        if (!ext.empty() && strcasecmp(ext.c_str(), rd.ext) != 0) continue;
        const std::string name = base + rd.ext;
        FileBytes bytes;
        int error = 0;
        if (!ReadWholeFile(name, bytes, &error)) {
            // Missing files are expected while extensions are being tried; only the first other
            // failure is recorded, with its first letter lowered, so Permission denied becomes
            // permission denied.
            if (unread.empty() && error != ENOENT && error != ENOTDIR) {
                std::string why = std::strerror(error);
                if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
                unread = name + " cannot be read: " + why;
            }
            continue;
        }
        tDecodeWhy.clear();
        img = rd.decode(bytes.data.get(), bytes.size, palette);
        if (img) break;
        // Only the first reason is kept; later damaged files do not overwrite it.
        if (!unread.empty()) continue;
        std::string why = tDecodeWhy;
        // An empty file gets its own reason over whatever the decoder reported.
        if (bytes.size == 0) why = "the file is empty";
        if (why.empty()) why = std::string("not a readable ") + rd.kind + " image";
        unread = name + " is damaged: " + why;
    }
    if (!lookForAlpha) return img;

    // The alpha file is looked for first as the name with _ before the file part, then with _
    // appended: pics/hero.png tries pics/_hero.png, then pics/hero.png_. These reads pass false,
    // so they look for no alpha of their own.
    const size_t cut = sep == std::string::npos ? 0 : sep + 1;
    ImagePtr alpha = GetImage(fileName.substr(0, cut) + "_" + fileName.substr(cut), false);
    if (!alpha) alpha = GetImage(fileName + "_", false);
    if (!alpha) return img;
    const size_t n = static_cast<size_t>(alpha->width) * static_cast<size_t>(alpha->height);
    if (img) {
        // An alpha file of another size is ignored, and the colour image is returned unchanged.
        if (img->width == alpha->width && img->height == alpha->height) {
            // New alphas: what the reader saw of the old ones and of the
            // colours no longer holds.
            img->ExpandPalette();
            img->alphaKnown = img->hasTrans = img->hasAlpha = img->manyColours = false;
            // Alpha comes from the alpha file's low byte: an alpha pixel of 0xFF404040 over colour
            // 0x12AB34 gives 0x4012AB34.
            for (size_t i = 0; i < n; ++i) img->bits[i] = (img->bits[i] & 0xFFFFFF) | (alpha->bits[i] << 24);
        }
        return img;
    }
    // With no colour file, the alpha file alone gives the shape, painted in gAlphaOnlyColor.
    for (size_t i = 0; i < n; ++i) alpha->bits[i] = (alpha->bits[i] << 24) | gAlphaOnlyColor;
    alpha->alphaKnown = alpha->hasTrans = alpha->hasAlpha = alpha->manyColours = false;
    return alpha;
}

}  // namespace

// Returns the picture or nullptr; either way, it leaves the reason for WhyUnread under this name.
ImagePtr GetImage(const std::string& fileName, bool lookForAlpha, bool palette) {
    std::string unread;
    ImagePtr img = ReadImage(fileName, lookForAlpha, palette, unread);
    // Set after the alpha companions' own reads, which miss as a rule.
    tUnreadName = fileName;
    // The reason is cleared when the read succeeds.
    tUnreadWhy = img ? std::string() : unread;
    return img;
}

// Gives an empty string unless fileName was the last name this thread passed to GetImage.
std::string WhyUnread(const std::string& fileName) { return fileName == tUnreadName ? tUnreadWhy : std::string(); }

// Gives a message for a name with no extension, one of the four read extensions, or any other
// extension.
std::string NotFound(const std::string& fileName) {
    const size_t sep = fileName.find_last_of("\\/");
    const size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep))
        return "not found: no " + fileName + ".tga, .jpg, .png or .gif";
    for (const char* ext : {".tga", ".jpg", ".png", ".gif"})
        if (strcasecmp(fileName.c_str() + dot, ext) == 0) return "not found";
    return "not read: pictures are .tga, .jpg, .png or .gif files";
}

}  // namespace ImageLib
