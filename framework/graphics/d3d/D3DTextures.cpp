// Images as texture pieces: sizes, layout, format choice, upload and
// read-back.
#include <algorithm>
#include <array>
#include <cstring>

#include "framework/graphics/d3d/D3DInterface.h"
#include "framework/graphics/image/MemoryImage.h"

namespace Vant {

namespace {

// The v > 0 test excludes 0 and negative values, which the bit trick would otherwise accept.
bool IsPow2(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Smallest power of two not below v; any v of 1 or less gives 1.
int NextPow2(int v) {
    int p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Sizes up to 1023 -> the piece size: the next power of two unless that
// wastes more than 64 texels, then a smaller one with the rest split off.
const std::array<int, 1024>& PieceSizeTable() {
    // Built once, on the first call, by a function-local static.
    static const std::array<int, 1024> table = [] {
        std::array<int, 1024> t{};
        for (int s = 0; s < 1024; ++s) {
            int p = NextPow2(s);
            // For example, s = 200 gives 256 (56 wasted). s = 300 wastes 212, so p drops to 256
            // and 300 % 256 = 44 is under 64, giving 256. s = 400 drops to 256, leaves 144, then
            // drops to 128 with 16 left over, giving 128.
            if (p - s > 64) {
                p >>= 1;
                while (s % p >= 64 && !IsPow2(s % p)) p >>= 1;
            }
            t[std::size_t(s)] = p;
        }
        return t;
    }();
    return table;
}

// Code 8 takes 1 byte per texel, codes 2 and 4 take 2, and every other code takes 4; this sizes
// the memory estimate in CreateTextures.
int BytesPerTexel(int code) { return code == 8 ? 1 : (code == 2 || code == 4) ? 2 : 4; }

}  // namespace

// Returns the first of codes 1, 2, 4 and 8 whose description matches, or 0 if none does. Code 8 is
// compared on flags and bit depth only.
int D3DInterface::ClassifyPixelFormat(const plat::TexturePixelFormat& f) {
    for (const int code : {1, 2, 4, 8}) {
        const plat::TexturePixelFormat want = MakePixelFormat(code);
        if (code == 8 ? (f.flags == want.flags && f.bpp == want.bpp) : f == want) return code;
    }
    return 0;
}

plat::TexturePixelFormat D3DInterface::MakePixelFormat(int code) {
    return plat::DescribeTextureFormat(plat::TextureFormat(code));
}

// Flag bit 2 forces 64x64. With usePow2, a size at or above the device maximum becomes the
// maximum. Edge pieces and flag bit 1 round up to a power of two; anything else goes through the
// piece table. Minimum sizes and then the aspect limit are applied last.
void D3DInterface::GetBestTextureDimensions(int& width, int& height, bool isEdge, bool usePow2, int flags) {
    if (flags & 2) {
        width = height = 64;
        return;
    }
    const auto& table = PieceSizeTable();
    if (usePow2) {
        const bool pow2Only = isEdge || (flags & 1);
        auto fit = [&](int s, int max) {
            if (s >= max) return max;
            if (pow2Only) return s <= 1 ? 1 : NextPow2(s);
            // Sizes from 1024 up to the maximum use the entry for 1023, which is 1024.
            return table[std::size_t(std::clamp(s, 0, 1023))];
        };
        width = fit(width, maxTextureWidth);
        height = fit(height, maxTextureHeight);
    }
    width = std::max(width, minTextureWidth);
    height = std::max(height, minTextureHeight);
    // The limit is widened to long long so that ratio * height cannot overflow. With a limit of 8,
    // 512x8 doubles its height to 16, 32, then 64, where 512 <= 8*64.
    const long long ratio = maxTextureAspect;
    if (width > height) {
        while (width > ratio * height) height *= 2;
    } else {
        while (height > ratio * width) width *= 2;
    }
}

// The interior piece size comes from the whole image. The right column, the bottom row and the
// corner get their own power-of-two sizes for the remainder. For example, 300x200 gives 256x256
// pieces; the 44 columns left over become a 64-wide right piece, and the single row's height of
// 200 rounds up to 256.
void D3DInterface::LayoutTextures(MemoryImage* image, TextureData& d) {
    int pw = image->width, ph = image->height;
    GetBestTextureDimensions(pw, ph, false, true, d.flags);
    const int remW = image->width % pw, remH = image->height % ph;
    int rightW = pw, rightH = ph, bottomW = pw, bottomH = ph;
    // The comma operator stores the remainder first, then sizes that piece.
    if (remW) rightW = remW, GetBestTextureDimensions(rightW, rightH, true, true, d.flags);
    if (remH) bottomH = remH, GetBestTextureDimensions(bottomW, bottomH, true, true, d.flags);
    int cornerW = remW ? rightW : pw, cornerH = remH ? bottomH : ph;
    if (remW || remH) GetBestTextureDimensions(cornerW, cornerH, true, true, d.flags);
    d.pieceWidth = pw;
    d.pieceHeight = ph;
    d.columns = (image->width + pw - 1) / pw;
    d.rows = (image->height + ph - 1) / ph;
    d.pieces.assign(std::size_t(d.columns) * d.rows, {});
    for (int row = 0; row < d.rows; ++row)
        for (int col = 0; col < d.columns; ++col) {
            TexturePiece& p = d.pieces[std::size_t(row) * d.columns + col];
            const bool lastCol = col == d.columns - 1, lastRow = row == d.rows - 1;
            if (lastCol && lastRow) p.width = cornerW, p.height = cornerH;
            else if (lastCol) p.width = rightW, p.height = rightH;
            else if (lastRow) p.width = bottomW, p.height = bottomH;
            else p.width = pw, p.height = ph;
        }
    // These limits are in units of the interior piece size, so 300 wide with 256-wide pieces gives
    // 1.17.
    d.maxU = float(image->width) / float(pw);
    d.maxV = float(image->height) / float(ph);
}

TextureData* D3DInterface::GetTextureData(MemoryImage* image) {
    auto it = data_.find(image);
    return it == data_.end() ? nullptr : it->second.get();
}

// The first call inserts an empty entry and registers the image. Textures are rebuilt when there
// is no format yet, or when the size, the bits' change stamp or the flags differ. The result tells
// whether a usable format exists; after a failure the entry stays, with format 0.
bool D3DInterface::CreateImageTexture(MemoryImage* image) {
    if (!image || image->width <= 0 || image->height <= 0 || !device_) return false;
    std::unique_ptr<TextureData>& d = data_[image];
    const bool fresh = !d;
    if (fresh) {
        images_.insert(image);
        d = std::make_unique<TextureData>();
    }
    if (!d->format || d->width != image->width || d->height != image->height ||
        d->changeStamp != image->bitsChangedCount || d->flags != image->d3dFlags)
        CreateTextures(image, *d);
    // An image that asks to drop its bits keeps its pixels in the textures
    // alone from its first upload on; they come back whenever the textures go.
    if (fresh && image->purgeBits) DropPixelsToTextures(image);
    return d->format != 0;
}

// Pixels are dropped only while the textures hold exactly the current bits, because the textures
// are then the only copy; the image is recorded in textureOnly_ so it can be read back later.
bool D3DInterface::DropPixelsToTextures(MemoryImage* image) {
    const TextureData* d = GetTextureData(image);
    if (!d || !d->format || d->changeStamp != image->bitsChangedCount || d->width != image->width ||
        d->height != image->height)
        return false;
    image->DropPixelsForTextures();
    textureOnly_.insert(image);
    return true;
}

void D3DInterface::KeepPixels(MemoryImage* image) {
    // The pixels are read back only when the image was texture-only and now has neither bits nor a
    // palette.
    if (textureOnly_.erase(image) && !image->HasBits() && !image->palette) ReadBackTextures(image);
}

void D3DInterface::Remove3DData(MemoryImage* image, bool keepPixels) {
    // This must come before data_.erase, because ReadBackTextures needs the texture data.
    if (keepPixels) KeepPixels(image);
    textureOnly_.erase(image);
    data_.erase(image);
    images_.erase(image);
}

// The texture is unbound before creation; a failure returns null so that the caller can discard
// the layout.
std::shared_ptr<plat::Texture3D> D3DInterface::CreateTexture(int width, int height, int code) {
    CheckD3DError(device_->SetTexture(nullptr), "SetTexture NULL");
    std::shared_ptr<plat::Texture3D> t;
    if (plat::Failed(device_->CreateTexture(width, height, plat::TextureFormat(code), &t))) return nullptr;
    return t;
}

// The format defaults to 8888. It becomes 565 for an image with no alpha or transparency when the
// device allows it and flag bit 8 is clear, and palette 8 for an indexed image with a palette.
// 8888 gives way to 4444 when flag bit 4 asks for it or 8888 is unavailable.
bool D3DInterface::CreateTextures(MemoryImage* image, TextureData& d) {
    image->DeleteSWBuffers();
    image->CommitBits();
    const std::uint32_t mask = textureFormatMask;
    const int flags = image->d3dFlags;
    int code = FormatA8R8G8B8;
    if (!image->hasAlpha && !image->hasTrans && (mask & FormatR5G6B5) && !(flags & 8)) code = FormatR5G6B5;
    bool palette = false;
    std::uint32_t entries[256] = {};
    if (image->colorIndices && image->palette && (mask & FormatPalette8)) {
        // Our device takes ARGB entries as they are; the swap of red and
        // blue belongs to other palette layouts.
        std::memcpy(entries, image->palette.get(), sizeof entries);
        code = FormatPalette8;
        palette = true;
    }
    if (code == FormatA8R8G8B8) {
        if ((flags & 4) && (mask & FormatA4R4G4B4)) code = FormatA4R4G4B4;
        if (!(mask & FormatA8R8G8B8)) code = FormatA4R4G4B4;
    }
    bool create = false;
    // The layout is redone only when geometry, format or flags change; otherwise the existing
    // pieces are reused and only re-uploaded.
    if (!d.laidOut || d.width != image->width || d.height != image->height || d.format != code ||
        d.flags != flags) {
        d.pieces.clear();
        d.format = code;
        d.flags = flags;
        LayoutTextures(image, d);
        d.laidOut = true;
        create = true;
    }
    d.hasPalette = palette;
    if (palette) std::memcpy(d.palette, entries, sizeof entries);
    // The estimate starts at 1024 bytes for a 256-entry palette, then adds texels times bytes; a
    // 256x256 piece at 565 adds 131,072.
    d.memory = palette ? 1024 : 0;
    for (int row = 0; row < d.rows; ++row)
        for (int col = 0; col < d.columns; ++col) {
            TexturePiece& p = d.pieces[std::size_t(row) * d.columns + col];
            if (create || !p.texture) {
                p.texture = CreateTexture(p.width, p.height, code);
                if (!p.texture) {
                    // The layout is reset so that the next CreateImageTexture call starts over.
                    d.format = 0;
                    d.laidOut = false;
                    d.pieces.clear();
                    return false;
                }
            }
            if (palette && plat::Failed(p.texture->SetPalette(d.palette))) {
                // No palette to be had: the image, and every image after
                // it until the device is set up again, goes without one.
                textureFormatMask &= ~std::uint32_t(FormatPalette8);
                d.format = 0;
                d.laidOut = false;
                d.pieces.clear();
                // With the palette bit cleared, the second pass cannot pick the palette format
                // again, so the recursion is at most one level deep.
                return CreateTextures(image, d);
            }
            d.memory += std::size_t(p.width) * p.height * BytesPerTexel(code);
            // Piece origins step by the interior size, because only the last column and the last
            // row differ in size.
            if (!UploadPiece(p.texture.get(), image, col * d.pieceWidth, row * d.pieceHeight, p.width, p.height,
                             code)) {
                d.format = 0;
                d.laidOut = false;
                d.pieces.clear();
                return false;
            }
        }
    d.width = image->width;
    d.height = image->height;
    d.format = code;
    d.changeStamp = image->bitsChangedCount;
    return true;
}

bool D3DInterface::UploadPiece(plat::Texture3D* texture, MemoryImage* image, int x, int y, int width, int height,
                               int code) {
    plat::LockInfo li;
    // A true result from CheckD3DError is treated as failure, both here and at the unlock.
    if (CheckD3DError(texture->Lock(&li), "Lock Texture")) return false;
    const int w = std::min(width, image->width - x), h = std::min(height, image->height - y);
    auto* base = static_cast<std::uint8_t*>(li.bits);
    // A piece that runs past the image edge is cleared in full, so its padding texels are zero.
    if (w < width || h < height) std::memset(base, 0, std::size_t(li.pitch) * texture->Height());
    const bool indexed = image->colorIndices && image->palette;
    // Indexed images are read through their palette. Other images are read from GetBits, and if
    // that returns none the pixels are zeros.
    const std::uint32_t* bits = indexed ? nullptr : image->GetBits();
    for (int row = 0; row < h; ++row) {
        std::uint8_t* out = base + std::ptrdiff_t(row) * li.pitch;
        const std::size_t first = std::size_t(y + row) * image->width + x;
        for (int col = 0; col < w; ++col) {
            const std::size_t i = first + col;
            if (code == FormatPalette8) {
                out[col] = indexed ? image->colorIndices[i] : 0;
                continue;
            }
            const std::uint32_t c = indexed ? image->palette[image->colorIndices[i]] : bits ? bits[i] : 0;
            if (code == FormatA8R8G8B8) {
                std::memcpy(out + 4 * col, &c, 4);
                continue;
            }
            const std::uint16_t t =
                code == FormatA4R4G4B4
                    ? std::uint16_t(((c >> 16) & 0xF000) | ((c >> 12) & 0x0F00) | ((c >> 8) & 0x00F0) |
                                    ((c >> 4) & 0x000F))
                    : std::uint16_t(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F));
            std::memcpy(out + 2 * col, &t, 2);
        }
    }
    return !CheckD3DError(texture->Unlock(), "Texture Unlock");
}

bool D3DInterface::ReadBackTextures(MemoryImage* image) {
    TextureData* d = GetTextureData(image);
    if (!d || !d->format) return false;
    // Missing bits are allocated zero-filled with one extra word, which holds
    // MemoryImage::GuardWord.
    if (!image->bits) {
        image->bits.reset(new uint32_t[image->PixelCount() + 1]());
        image->bits[image->PixelCount()] = MemoryImage::GuardWord;
    }
    std::uint32_t* bits = image->bits.get();
    for (int row = 0; row < d->rows; ++row)
        for (int col = 0; col < d->columns; ++col) {
            const TexturePiece& p = d->pieces[std::size_t(row) * d->columns + col];
            plat::LockInfo li;
            // A failed lock stops the read partway, leaving earlier pieces already written.
            if (CheckD3DError(p.texture->Lock(&li), "Lock Texture")) return false;
            std::uint32_t pal[256] = {};
            if (d->format == FormatPalette8) p.texture->GetPalette(pal);
            const int x0 = col * d->pieceWidth, y0 = row * d->pieceHeight;
            const int w = std::min(p.width, image->width - x0), h = std::min(p.height, image->height - y0);
            for (int y = 0; y < h; ++y) {
                const auto* in = static_cast<const std::uint8_t*>(li.bits) + std::ptrdiff_t(y) * li.pitch;
                std::uint32_t* out = bits + std::size_t(y0 + y) * image->width + x0;
                for (int x = 0; x < w; ++x) {
                    std::uint32_t c = 0;
                    std::uint16_t t = 0;
                    switch (d->format) {
                        case FormatA8R8G8B8: std::memcpy(&c, in + 4 * x, 4); break;
                        case FormatA4R4G4B4:
                            // Alpha comes back from its own four bits, and
                            // every channel as n * 17 so that 15 is 255.
                            std::memcpy(&t, in + 2 * x, 2);
                            c = (((t >> 12) & 15) * 17u) << 24 | (((t >> 8) & 15) * 17u) << 16 |
                                (((t >> 4) & 15) * 17u) << 8 | (t & 15) * 17u;
                            break;
                        case FormatR5G6B5:
                            std::memcpy(&t, in + 2 * x, 2);
                            // Scaling by 8 and 4 maps 31 to 248 and 63 to 252, so white reads back
                            // as 0xFFF8FCF8.
                            c = 0xFF000000u | ((t >> 11) * 8u) << 16 | (((t >> 5) & 63) * 4u) << 8 | (t & 31) * 8u;
                            break;
                        // Palette-8 texels are looked up in the palette fetched from the piece.
                        default: c = pal[in[x]]; break;
                    }
                    out[x] = c;
                }
            }
            p.texture->Unlock();
        }
    return true;
}

// Finds the piece that contains (x, y) and clips the requested size to that piece. The coordinates
// are relative to the piece's full size: with 256-wide pieces, x = 300 gives column 1 and offset
// 44, and a 64-wide piece gives u0 = 44/64 = 0.6875 and a width of at most 20.
bool D3DInterface::GetTexture(MemoryImage* image, int x, int y, int width, int height, TextureRef* out) {
    TextureData* d = GetTextureData(image);
    if (!d || !d->format || d->pieceWidth <= 0 || d->pieceHeight <= 0) return false;
    const int col = x / d->pieceWidth, row = y / d->pieceHeight;
    // Negative x and y are rejected separately, because integer division truncates -1/256 to
    // column 0.
    if (x < 0 || y < 0 || col >= d->columns || row >= d->rows) return false;
    const TexturePiece& p = d->pieces[std::size_t(row) * d->columns + col];
    const int ox = x - col * d->pieceWidth, oy = y - row * d->pieceHeight;
    out->texture = p.texture;
    out->width = std::min(width, p.width - ox);
    out->height = std::min(height, p.height - oy);
    if (out->width <= 0 || out->height <= 0) return false;
    out->u0 = float(ox) / float(p.width);
    out->v0 = float(oy) / float(p.height);
    out->u1 = float(ox + out->width) / float(p.width);
    out->v1 = float(oy + out->height) / float(p.height);
    return true;
}

}  // namespace Vant
