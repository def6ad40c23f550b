// Image files: finding them, the alpha companion, our TGA and GIF readers,
// and PNG and JPEG through the libraries.
#include "framework/graphics/image/ImageLib.h"

#include "framework/graphics/support/ImageBytes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using graphicstest::Gif;
using graphicstest::GifColor;
using graphicstest::GifOptions;
using graphicstest::Tga;
using ImageLib::ImagePtr;

// Copies width * height words from bits; the size_t cast keeps the product from overflowing int.
// bits must be set, so palette-form results go through ExpandPalette first.
std::vector<uint32_t> Pixels(const ImageLib::Image& img) {
    return std::vector<uint32_t>(img.bits.get(), img.bits.get() + static_cast<size_t>(img.width) * img.height);
}

// Adapts a string of bytes to a decoder's pointer-and-size entry.
ImagePtr Decode(ImagePtr (*decode)(const uint8_t*, size_t), const std::string& bytes) {
    return decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Fills a w by h image from px, which must hold no more than w * h words.
ImageLib::Image Made(int w, int h, const std::vector<uint32_t>& px) {
    ImageLib::Image img(w, h);
    std::copy(px.begin(), px.end(), img.bits.get());
    return img;
}

// Gives each test its own temporary folder: Put writes bytes under it and Path names a file in it.
class ImageFiles : public ::testing::Test {
protected:
    void Put(const std::string& name, const std::string& bytes) { testsupport::write_file(dir.path() / name, bytes); }
    std::string Path(const std::string& name) { return dir.file(name); }
    testsupport::TempDir dir;
};

// Plain 2 by 2 32-bit data reads back word for word. Going by the case labels, the refused files
// are: another depth, a bottom-left origin, run-length and colour-mapped types, zero width, a size
// with no data after it, one byte of pixel data missing, and a header cut to 10 bytes.
TEST(Tga, ReadsTopLeft32BitAndRefusesTheRest) {
    const std::vector<uint32_t> px = {0x80112233, 0xFF445566, 0x00778899, 0x12ABCDEF};
    const auto plain = Decode(ImageLib::DecodeTGA, Tga(2, 2, px));
    ASSERT_TRUE(plain);
    EXPECT_EQ(Pixels(*plain), px);
    const auto skipped = Decode(ImageLib::DecodeTGA, Tga(2, 2, px, 2, 32, 0x28, "an id", 3));
    ASSERT_TRUE(skipped) << "identification field and colour map are skipped";
    EXPECT_EQ(Pixels(*skipped), px);
    struct Refused {
        std::string why, bytes;
    };
    std::string shortData = Tga(2, 2, px);
    // Drops the last byte, so the data is one byte short of 2 * 2 * 4.
    shortData.pop_back();
    const Refused refused[] = {
        {"24-bit", Tga(2, 2, px, 2, 24)},
        {"bottom-left origin", Tga(2, 2, px, 2, 32, 0x08)},
        {"run-length type 10", Tga(2, 2, px, 10)},
        {"colour-mapped type 1", Tga(2, 2, px, 1)},
        {"zero width", Tga(0, 2, {})},
        {"huge size, no data", Tga(65535, 65535, {})},
        {"short pixel data", shortData},
        {"short header", std::string(10, '\0')},
    };
    for (const auto& r : refused) EXPECT_FALSE(Decode(ImageLib::DecodeTGA, r.bytes)) << r.why;
}

// Index 2 is marked transparent and comes out as word 0; every other index maps to its GifColor.
// The comment extension is passed over.
TEST(Gif, DecodesWithTransparencyAndExtensions) {
    std::vector<uint8_t> idx;
    for (int i = 0; i < 12; ++i) idx.push_back(static_cast<uint8_t>(i % 4));
    GifOptions o;
    o.transparent = 2;
    o.comment = true;
    const auto img = Decode(ImageLib::DecodeGIF, Gif(4, 3, idx, o));
    ASSERT_TRUE(img);
    ASSERT_EQ(img->width, 4);
    ASSERT_EQ(img->height, 3);
    const auto px = Pixels(*img);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(px[i], idx[i] == 2 ? 0u : GifColor(idx[i])) << i;
}

TEST(Gif, LongDataGrowsTheCodeWidthAndClears) {
    // 128 x 64 literals run the decoder's table past 4000 entries twice.
    std::vector<uint8_t> idx;
    for (int i = 0; i < 128 * 64; ++i) idx.push_back(static_cast<uint8_t>((i * 7 + i / 13) % 256));
    GifOptions o;
    o.minCodeSize = 8;
    o.tableBits = 8;
    const auto img = Decode(ImageLib::DecodeGIF, Gif(128, 64, idx, o));
    ASSERT_TRUE(img);
    const auto px = Pixels(*img);
    // ASSERT stops at the first mismatch rather than reporting thousands.
    for (size_t i = 0; i < idx.size(); ++i) ASSERT_EQ(px[i], GifColor(idx[i])) << i;
}

TEST(Gif, AFullTableWithoutAClearKeepsDecoding) {
    // The encoder may go on with a full table and no clear code; every
    // pixel after the table fills must still arrive.
    std::vector<uint8_t> idx;
    for (int i = 0; i < 100 * 100; ++i) idx.push_back(static_cast<uint8_t>((i * 5 + i / 7) % 4));
    GifOptions o;
    // deferredClear makes the encoder keep writing with a full table instead of clearing it.
    o.deferredClear = true;
    const auto img = Decode(ImageLib::DecodeGIF, Gif(100, 100, idx, o));
    ASSERT_TRUE(img);
    const auto px = Pixels(*img);
    for (size_t i = 0; i < idx.size(); ++i) ASSERT_EQ(px[i], GifColor(idx[i])) << i;
}

TEST(Gif, InterlacedRowsComeInFourPasses) {
    // Row r of the file's order holds the index (pass order) r % 4 ... so
    // tag each stored row with its own colour: 10 rows, 1 pixel each.
    std::vector<uint8_t> idx = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1};
    GifOptions o;
    o.interlaced = true;
    const auto img = Decode(ImageLib::DecodeGIF, Gif(1, 10, idx, o));
    ASSERT_TRUE(img);
    // Stored order: rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    const int rowOf[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
    const auto px = Pixels(*img);
    // Interlaced rows arrive in four passes: every eighth row from 0, every eighth from 4, every
    // fourth from 2, then every odd row. Stored row k, coloured by idx[k], must therefore land at
    // row rowOf[k]. For example, stored row 1 is the second of the first pass and lands at row 8.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(px[rowOf[k]], GifColor(idx[k])) << "stored row " << k;
}

TEST(Gif, TruncatedDataGivesThePartialImage) {
    std::vector<uint8_t> idx(64, 1);
    std::string bytes = Gif(8, 8, idx);
    // Keep the header, the table and the first data sub-block's first bytes.
    const size_t dataStart = bytes.find(',') + 11;
    bytes.resize(dataStart + 1 + 6);
    const auto img = Decode(ImageLib::DecodeGIF, bytes);
    ASSERT_TRUE(img);
    const auto px = Pixels(*img);
    // The codes that did arrive still decode, and pixels after them stay 0.
    EXPECT_EQ(px[0], GifColor(1));
    EXPECT_EQ(px[63], 0u) << "the rest is left empty";
}

TEST(Gif, RefusedAndMendedCases) {
    const std::vector<uint8_t> idx = {0, 1, 2, 3};
    GifOptions badSize;
    badSize.minCodeSize = 12;
    // Minimum code sizes of 12 and 1 are refused, as are an unknown signature and a zero width.
    EXPECT_FALSE(Decode(ImageLib::DecodeGIF, Gif(2, 2, idx, badSize))) << "minimum code size 12";
    badSize.minCodeSize = 1;
    EXPECT_FALSE(Decode(ImageLib::DecodeGIF, Gif(2, 2, idx, badSize))) << "minimum code size 1";
    EXPECT_FALSE(Decode(ImageLib::DecodeGIF, std::string("GIF90a") + Gif(2, 2, idx).substr(6)));
    EXPECT_FALSE(Decode(ImageLib::DecodeGIF, Gif(0, 2, {})));
    // This keeps 13 bytes of header and screen descriptor plus the 12-byte, 4-entry global table,
    // then adds the trailer, so the file holds no image and is refused.
    std::string trailerOnly = Gif(2, 2, idx).substr(0, 13 + 12);
    EXPECT_FALSE(Decode(ImageLib::DecodeGIF, trailerOnly + ";"));

    // Index 5 beyond a 4-entry table, and no table at all: transparent.
    GifOptions wide;
    // Code size 3 lets index 5 be written even though the table has 4 entries; that index comes
    // out as 0.
    wide.minCodeSize = 3;
    const auto beyond = Decode(ImageLib::DecodeGIF, Gif(2, 1, {5, 1}, wide));
    ASSERT_TRUE(beyond);
    EXPECT_EQ(Pixels(*beyond), (std::vector<uint32_t>{0, GifColor(1)}));
    GifOptions none;
    // With no global table, any index (here 200 and 0) comes out as 0.
    none.globalTable = false;
    none.minCodeSize = 8;
    const auto tableless = Decode(ImageLib::DecodeGIF, Gif(2, 1, {200, 0}, none));
    ASSERT_TRUE(tableless);
    EXPECT_EQ(Pixels(*tableless), (std::vector<uint32_t>{0, 0}));
}

TEST_F(ImageFiles, PngAndJpegRoundTrips) {
    std::vector<uint32_t> px;
    // Alpha differs per word (i * 4), so the PNG round trip checks that alpha survives exactly.
    for (uint32_t i = 0; i < 64; ++i) px.push_back((i * 4) << 24 | (i * 3) << 16 | (255 - i * 2) << 8 | (i * 4));
    const auto src = Made(8, 8, px);
    ASSERT_TRUE(ImageLib::WritePNGImage(Path("a.png"), src));
    const auto png = ImageLib::GetPNGImage(Path("a.png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(Pixels(*png), px);

    // A smooth picture keeps close to itself at quality 80.
    std::vector<uint32_t> smooth;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) smooth.push_back(0x7F000000u | (x * 16) << 16 | (y * 16) << 8 | 128);
    ASSERT_TRUE(ImageLib::WriteJPEGImage(Path("a.jpg"), Made(16, 16, smooth)));
    const auto jpg = ImageLib::GetJPEGImage(Path("a.jpg"));
    ASSERT_TRUE(jpg);
    ASSERT_EQ(jpg->width, 16);
    const auto got = Pixels(*jpg);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i] >> 24, 0xFFu) << "alpha dropped";
        for (int sh : {0, 8, 16}) EXPECT_NEAR(static_cast<int>((got[i] >> sh) & 0xFF), static_cast<int>((smooth[i] >> sh) & 0xFF), 12) << i;
    }
    // Writing into a folder that does not exist fails for both writers, and reading a missing PNG
    // gives null.
    EXPECT_FALSE(ImageLib::WritePNGImage(Path("missing/dir/a.png"), src));
    EXPECT_FALSE(ImageLib::WriteJPEGImage(Path("missing/dir/a.jpg"), src));
    EXPECT_FALSE(ImageLib::GetPNGImage(Path("nothing.png")));
}

// Writes a PNG through libpng with the given depth, colour type and
// interlace, from 16-bit samples (the top byte used at depth 8).
bool WriteTestPng(const std::string& path, int w, int h, int depth, int colorType, bool interlaced,
                  const std::vector<uint16_t>& samples, int channels) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, depth, colorType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Bytes per sample: 2 at depth 16, 1 at depth 8.
    const int bytes = depth / 8;
    std::vector<uint8_t> rows(static_cast<size_t>(w) * h * channels * bytes);
    for (size_t i = 0; i < samples.size(); ++i) {
        if (bytes == 2) {
            // 16-bit samples are stored high byte first, as PNG requires.
            rows[i * 2] = static_cast<uint8_t>(samples[i] >> 8);
            rows[i * 2 + 1] = static_cast<uint8_t>(samples[i]);
        } else {
            // At depth 8 only the top byte of each sample is written.
            rows[i] = static_cast<uint8_t>(samples[i] >> 8);
        }
    }
    std::vector<png_bytep> ptrs(h);
    // Each row is w * channels * bytes bytes long.
    for (int y = 0; y < h; ++y) ptrs[y] = rows.data() + static_cast<size_t>(y) * w * channels * bytes;
    png_write_image(png, ptrs.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

TEST_F(ImageFiles, InterlacedSixteenBitAndGreyPngs) {
    const int w = 9, h = 7;
    std::vector<uint16_t> rgb16, grey;
    std::vector<uint32_t> want, wantGrey;
    for (int i = 0; i < w * h; ++i) {
        // The reader is expected to keep the top byte of each 16-bit sample. At i = 1, r = 1000, g
        // = 64635 and b = 9472 give 0x03, 0xFC and 0x25, so the word is 0xFF03FC25. The blue
        // product passes 16 bits for large i and is truncated by the cast, but want uses the same
        // truncated value.
        const uint16_t r = static_cast<uint16_t>(i * 1000), g = static_cast<uint16_t>(65535 - i * 900),
                       b = static_cast<uint16_t>(i * 37 * 256);
        rgb16.insert(rgb16.end(), {r, g, b});
        want.push_back(0xFF000000u | (r >> 8) << 16 | (g >> 8) << 8 | (b >> 8));
        grey.push_back(static_cast<uint16_t>(i * 4 * 256));
        // Grey sample i * 1024 comes back as i * 4 in all three colour channels.
        wantGrey.push_back(0xFF000000u | 0x010101u * (i * 4));
    }
    ASSERT_TRUE(WriteTestPng(Path("i16.png"), w, h, 16, PNG_COLOR_TYPE_RGB, true, rgb16, 3));
    const auto img = ImageLib::GetPNGImage(Path("i16.png"));
    ASSERT_TRUE(img) << "16-bit interlaced";
    EXPECT_EQ(Pixels(*img), want);
    ASSERT_TRUE(WriteTestPng(Path("g.png"), w, h, 8, PNG_COLOR_TYPE_GRAY, true, grey, 1));
    const auto g = ImageLib::GetPNGImage(Path("g.png"));
    ASSERT_TRUE(g);
    EXPECT_EQ(Pixels(*g), wantGrey);
}

// The reader writes each row once, where it stays: into the words, or,
// asked for the palette form, as slots while the colours fit 256 (a 257th,
// even in the last row, turns what was read into words), noting the alpha
// flags on the way. Each case is checked against its own words read
// without a palette, which equal what was written.
TEST_F(ImageFiles, PngRowsGoStraightToWordsOrPaletteSlots) {
    const int w = 40, h = 9;
    const auto pixels = [&](int colours, bool newInLastRow) {
        std::vector<uint32_t> px;
        for (int i = 0; i < w * h; ++i) {
            // Colour k cycles with the pixel index; its alpha is 0xFF, 0x80 or 0 by k % 3, and its
            // RGB is k * 0x010203 kept to 24 bits.
            const uint32_t k = static_cast<uint32_t>(i % colours);
            // Alpha 0, 128 or 255 by the colour's number.
            const uint32_t alpha = k % 3 == 0 ? 0xFFu : k % 3 == 1 ? 0x80u : 0x00u;
            px.push_back(alpha << 24 | (k * 0x010203u & 0xFFFFFF));
        }
        // Word w * h - 3 = 357 lies in row 357 / 40 = 8, the last of the 9 rows.
        if (newInLastRow) px[static_cast<size_t>(w) * h - 3] = 0xFF123457u;
        return px;
    };
    struct Case {
        const char* name;
        int colours;
        bool newInLastRow, interlaced, askPalette, wantPalette;
    };
    // With 360 pixels, all 256 colours of the second case appear. wantPalette gives the form each
    // read should take; the interlaced file comes back as words even though a palette was asked
    // for.
    const Case cases[] = {
        {"few colours", 5, false, false, true, true},
        {"256 colours", 256, false, false, true, true},
        {"a 257th colour in the last row", 256, true, false, true, false},
        {"no palette asked", 5, false, false, false, false},
        {"interlaced: every pass spans the picture", 5, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> px = pixels(c.colours, c.newInLastRow);
        // File names join the first three characters of the case name with the colour count, e.g.
        // few5.png and 256256.png, so each case writes its own file.
        const std::string file = Path(std::string(c.name).substr(0, 3) + std::to_string(c.colours) + ".png");
        if (c.interlaced) {
            std::vector<uint16_t> samples;
            for (uint32_t p : px)
                for (int sh : {16, 8, 0, 24}) samples.push_back(static_cast<uint16_t>(((p >> sh) & 0xFF) << 8));
            ASSERT_TRUE(WriteTestPng(file, w, h, 8, PNG_COLOR_TYPE_RGBA, true, samples, 4));
        } else {
            ASSERT_TRUE(ImageLib::WritePNGImage(file, Made(w, h, px)));
        }
        const auto words = ImageLib::GetPNGImage(file);
        ASSERT_TRUE(words);
        ASSERT_EQ(Pixels(*words), px);
        // The expected flags come from the words themselves: any alpha 0 for trans, any alpha
        // other than 0 and 255 for partial.
        bool trans = false, partial = false;
        for (uint32_t p : px) {
            trans |= (p >> 24) == 0;
            partial |= (p >> 24) != 0 && (p >> 24) != 255;
        }
        const auto read = ImageLib::GetPNGImage(file, c.askPalette);
        ASSERT_TRUE(read);
        EXPECT_TRUE(read->alphaKnown);
        EXPECT_EQ(read->hasTrans, trans);
        EXPECT_EQ(read->hasAlpha, partial);
        if (!c.wantPalette) {
            ASSERT_TRUE(read->bits);
            EXPECT_FALSE(read->indices);
            EXPECT_EQ(Pixels(*read), px);
            // Of these cases, only the one with a 257th colour reports manyColours.
            EXPECT_EQ(read->manyColours, c.newInLastRow);
            continue;
        }
        ASSERT_FALSE(read->bits);
        ASSERT_TRUE(read->indices && read->palette);
        EXPECT_FALSE(read->manyColours);
        // The expected table lists colours by first appearance, padded with 0 to 256 entries.
        std::vector<uint32_t> firstMet;
        for (uint32_t p : px)
            if (std::find(firstMet.begin(), firstMet.end(), p) == firstMet.end()) firstMet.push_back(p);
        firstMet.resize(256, 0u);
        EXPECT_EQ(std::vector<uint32_t>(read->palette.get(), read->palette.get() + 256), firstMet);
        std::vector<uint32_t> looked;
        for (int i = 0; i < w * h; ++i) looked.push_back(read->palette[read->indices[i]]);
        EXPECT_EQ(looked, px);
        // ExpandPalette turns the palette form back into the same words.
        read->ExpandPalette();
        EXPECT_EQ(Pixels(*read), px);
    }
}

// A damaged byte of the pixel stream fails its chunk's check and refuses
// the file; the stream's own sum, which checks the same bytes again, is
// not needed for that.
TEST_F(ImageFiles, APngWithADamagedPixelChunkIsRefused) {
    std::vector<uint32_t> px(64);
    for (size_t i = 0; i < px.size(); ++i) px[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x030507u);
    ASSERT_TRUE(ImageLib::WritePNGImage(Path("p.png"), Made(8, 8, px)));
    std::ifstream in(Path("p.png"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // find gives the chunk type's position, and the data starts 4 bytes later. So idat + 8 is the
    // fifth data byte, and XOR 0x10 flips one bit of it.
    const size_t idat = bytes.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    const auto decode = [](const std::string& b) {
        return ImageLib::DecodePNG(reinterpret_cast<const uint8_t*>(b.data()), b.size());
    };
    ASSERT_TRUE(decode(bytes));
    std::string damaged = bytes;
    damaged[idat + 8] = static_cast<char>(damaged[idat + 8] ^ 0x10);
    EXPECT_FALSE(decode(damaged));
}

TEST_F(ImageFiles, JpegOfFourComponentsIsRefused) {
    // Writes a real four-component CMYK JPEG through libjpeg: 4 by 2 pixels with every sample 100,
    // so a 16-byte row holds 4 pixels of 4 components.
    std::FILE* f = std::fopen(Path("cmyk.jpg").c_str(), "wb");
    ASSERT_TRUE(f);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = 4;
    c.image_height = 2;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(16, 100);
    while (c.next_scanline < c.image_height) {
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
    // The reader refuses it, and a missing file and a short junk file are refused too.
    EXPECT_FALSE(ImageLib::GetJPEGImage(Path("cmyk.jpg")));
    EXPECT_FALSE(ImageLib::GetJPEGImage(Path("nothing.jpg")));
    testsupport::write_file(dir.path() / "junk.jpg", "\xFF\xD8\xFF junk");
    EXPECT_FALSE(ImageLib::GetJPEGImage(Path("junk.jpg")));
}

// A file that is there but gives no image is named with what is wrong with
// it, where it read as a missing one did: cut short, empty, of another kind,
// not a file. A missing file has no words of its own (the caller says "not
// found"), nor has a name other than the last asked for, or one that gave
// an image.
TEST_F(ImageFiles, WhyAFileThatIsThereGaveNoImage) {
    std::vector<uint32_t> px(64, 0xFF336699u);
    ASSERT_TRUE(ImageLib::WritePNGImage(Path("whole.png"), Made(8, 8, px)));
    ASSERT_TRUE(ImageLib::WriteJPEGImage(Path("whole.jpg"), Made(8, 8, px)));
    const std::string png = testsupport::read_file(dir.path() / "whole.png");
    const std::string jpg = testsupport::read_file(dir.path() / "whole.jpg");
    // The damaged inputs are half a PNG, the first 20 bytes of a JPEG, an empty file, TGA bytes
    // under a PNG name, and a folder with a PNG name.
    Put("cut.png", png.substr(0, png.size() / 2));
    Put("header.jpg", jpg.substr(0, 20));
    Put("empty.png", "");
    Put("tga.png", Tga(1, 1, {0xFF000000}));
    std::filesystem::create_directory(dir.path() / "folder.png");
    struct Case {
        const char* asked;
        std::string why;  // what it begins with; "": nothing to say
    };
    const Case cases[] = {
        {"missing.png", ""},
        {"whole.png", ""},
        {"cut.png", Path("cut.png") + " is damaged: the file ends early"},
        {"empty.png", Path("empty.png") + " is damaged: the file is empty"},
        {"tga.png", Path("tga.png") + " is damaged: Not a PNG file"},
        {"header.jpg", Path("header.jpg") + " is damaged: "},
        // Without an extension: the first file there, by the readers' order.
        {"header", Path("header.jpg") + " is damaged: "},
        {"folder.png", Path("folder.png") + " cannot be read: is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        // Each case asks GetImage first and then WhyUnread for the same path, so the reason always
        // belongs to the latest request; only whole.png yields an image.
        const ImagePtr img = ImageLib::GetImage(Path(c.asked));
        EXPECT_EQ(img != nullptr, std::string(c.asked) == "whole.png");
        const std::string why = ImageLib::WhyUnread(Path(c.asked));
        EXPECT_EQ(why.substr(0, c.why.size()), c.why) << why;
        EXPECT_EQ(why.empty(), c.why.empty()) << why;
    }
    ASSERT_FALSE(ImageLib::GetImage(Path("cut.png")));
    ASSERT_FALSE(ImageLib::GetImage(Path("missing.png")));
    // Once another path has been asked for, the earlier reason for cut.png is gone.
    EXPECT_EQ(ImageLib::WhyUnread(Path("cut.png")), "") << "asked for before another";
}

TEST_F(ImageFiles, ExtensionOrderAndCase) {
    const auto red = Made(1, 1, {0xFFFF0000});
    const auto green = Made(1, 1, {0xFF00FF00});
    ASSERT_TRUE(ImageLib::WriteJPEGImage(Path("pic.jpg"), red));
    ASSERT_TRUE(ImageLib::WritePNGImage(Path("pic.png"), green));
    Put("pic.gif", Gif(1, 1, {1}));
    // The false second argument turns off the alpha companion lookup, as the AlphaCompanion test
    // shows. With no extension, the JPEG is found before the PNG and the GIF.
    const auto found = ImageLib::GetImage(Path("pic"), false);
    ASSERT_TRUE(found);
    // JPEG is lossy, so red is checked as above 200 rather than exactly.
    EXPECT_GT((found->bits[0] >> 16) & 0xFF, 200u) << "the JPEG comes before the PNG";

    ASSERT_TRUE(ImageLib::WritePNGImage(Path("shout.PNG"), green));
    const auto upper = ImageLib::GetImage(Path("shout.PNG"), false);
    ASSERT_TRUE(upper) << "the PNG reader finds the file whatever its case";
    EXPECT_EQ(upper->bits[0], 0xFF00FF00u);
    // An upper-case .PNG goes to the PNG reader alone, so TGA bytes under that name fail, as does
    // the unknown .bmp extension.
    Put("fake.PNG", Tga(1, 1, {0xFF000000}));
    EXPECT_FALSE(ImageLib::GetImage(Path("fake.PNG"), false)) << "only the PNG reader";
    Put("other.bmp", Tga(1, 1, {0xFF000000}));
    EXPECT_FALSE(ImageLib::GetImage(Path("other.bmp"), false));
    // With no extension, the TGA reader also gets its turn.
    Put("tga.tga", Tga(1, 1, {0xFF123456}));
    EXPECT_EQ(ImageLib::GetImage(Path("tga"), false)->bits[0], 0xFF123456u);
    EXPECT_EQ(ImageLib::GetImage(Path("pic.gif"), false)->bits[0], GifColor(1));
    // The dot in the folder name is not taken as an extension.
    EXPECT_FALSE(ImageLib::GetImage(Path("dir.with.dot/none"), false));
}

TEST_F(ImageFiles, AlphaCompanion) {
    Put("c.tga", Tga(2, 1, {0xFF112233, 0x80445566}));
    // The file with a leading underscore supplies alpha: its blue bytes, 0xF0 and 0x0F, replace
    // the alpha of c.tga's words.
    Put("_c.tga", Tga(2, 1, {0xFF0000F0, 0xFF00000F}));
    const auto merged = ImageLib::GetImage(Path("c.tga"));
    ASSERT_TRUE(merged);
    EXPECT_EQ(Pixels(*merged), (std::vector<uint32_t>{0xF0112233, 0x0F445566})) << "alpha from the blue channel";

    Put("d.tga", Tga(2, 1, {0xFF112233, 0x80445566}));
    // A 1 by 1 file named d.tga_ beside the 2 by 1 image leaves the pixels as read.
    Put("d.tga_", Tga(1, 1, {0xFF0000F0}));
    const auto other = ImageLib::GetImage(Path("d.tga"));
    ASSERT_TRUE(other);
    EXPECT_EQ(Pixels(*other), (std::vector<uint32_t>{0xFF112233, 0x80445566})) << "another size is ignored";

    // With only the companion present, the image is the alpha-only colour (white by default), with
    // the companion's blue as alpha.
    Put("_e.tga", Tga(2, 1, {0xFF0000F0, 0x0000000F}));
    const auto alone = ImageLib::GetImage(Path("e.tga"));
    ASSERT_TRUE(alone);
    EXPECT_EQ(Pixels(*alone), (std::vector<uint32_t>{0xF0FFFFFF, 0x0FFFFFFF}));
    ImageLib::SetAlphaOnlyColor(0x123456);
    const auto tinted = ImageLib::GetImage(Path("e.tga"));
    // The alpha-only colour is global, so it is put back to white straight after the read, before
    // any check.
    ImageLib::SetAlphaOnlyColor(0xFFFFFF);
    EXPECT_EQ(tinted->bits[0], 0xF0123456u);
    EXPECT_FALSE(ImageLib::GetImage(Path("e.tga"), false)) << "without the companion there is nothing";
}

// The alpha flags come out the same wherever in a long run of words the
// first transparent or translucent one lies, and once set stay set.
TEST(AlphaScan, FindsEitherKindAnywhere) {
    struct Case {
        const char* name;
        size_t zeroAt, partialAt;
    };
    const size_t none = static_cast<size_t>(-1);
    // Across 3000 words, each case places at most one word of alpha 0 and one of alpha 0xFE, and
    // the flags must match exactly what was placed.
    const Case cases[] = {
        {"all opaque", none, none},
        {"alpha 0 past the first block", 1500, none},
        {"translucent in the last word", none, 2999},
        {"both, one in each block", 0, 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> px(3000, 0xFF336699u);
        if (c.zeroAt != none) px[c.zeroAt] = 0x00336699u;
        if (c.partialAt != none) px[c.partialAt] = 0xFE336699u;
        bool trans = false, alpha = false;
        ImageLib::ScanAlpha(px.data(), px.size(), trans, alpha);
        EXPECT_EQ(trans, c.zeroAt != none);
        EXPECT_EQ(alpha, c.partialAt != none);
        // ScanAlpha only raises flags: started both true, they stay true.
        trans = alpha = true;
        ImageLib::ScanAlpha(px.data(), px.size(), trans, alpha);
        EXPECT_TRUE(trans && alpha);
    }
}

// Slots in the order the colours are first met, whatever the colours and
// however they repeat, up to the 256th; a 257th is refused with the slots
// before it written.
TEST(PaletteBuilder, SlotsInOrderOfFirstMeetingUpTo256) {
    std::vector<uint32_t> colours;
    uint32_t seed = 12345;
    for (int i = 0; i < 257; ++i) {
        // A linear congruential step makes 257 arbitrary colours from a fixed seed, so every run
        // builds the same data.
        seed = seed * 1103515245u + 12345u;
        colours.push_back(seed ^ (seed << 7));
    }
    // Each colour comes once in order, then repeats at random among those
    // met, the 257th last.
    std::vector<uint32_t> words;
    // Each round adds the next new colour, then one already met, twice: 768 words holding 256
    // distinct colours.
    for (int i = 0; i < 256; ++i) {
        words.push_back(colours[i]);
        seed = seed * 1103515245u + 12345u;
        words.push_back(colours[(seed >> 8) % (i + 1)]);
        words.push_back(words.back());
    }
    ImageLib::PaletteBuilder builder;
    std::vector<uint8_t> slots(words.size() + 1, 0xEE);
    ASSERT_TRUE(builder.Add(words.data(), words.size(), slots.data()));
    EXPECT_EQ(builder.Colours(), 256u);
    const auto table = builder.Table();
    for (int i = 0; i < 256; ++i) EXPECT_EQ(table[i], colours[i]) << i;
    for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(table[slots[i]], words[i]) << i;
    // colours[3] maps to its existing slot 3 before colours[256] is refused, and the count stays
    // 256.
    const uint32_t more[] = {colours[3], colours[256], colours[5]};
    uint8_t out[3] = {0, 0, 0};
    EXPECT_FALSE(builder.Add(more, 3, out));
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(builder.Colours(), 256u);

    ImageLib::PaletteBuilder few;
    // Slots follow first meeting: 7 gets slot 0 and 9 gets slot 1.
    const uint32_t two[] = {7, 7, 9, 7};
    uint8_t twoSlots[4];
    ASSERT_TRUE(few.Add(two, 4, twoSlots));
    const auto small = few.Table();
    EXPECT_EQ(small[0], 7u);
    EXPECT_EQ(small[1], 9u);
    EXPECT_EQ(small[2], 0u) << "unused slots are 0";
    EXPECT_EQ(small[255], 0u);
    EXPECT_EQ(std::vector<uint8_t>(twoSlots, twoSlots + 4), (std::vector<uint8_t>{0, 0, 1, 0}));
}

TEST(ImageLimits, SizesAreCheckedBeforeAllocation) {
    const size_t old = ImageLib::GetPixelLimit();
    // At a limit of 100 pixels, both decoders accept 10 by 10 and refuse 11 by 10. The checks are
    // non-fatal, so the old limit is always restored.
    ImageLib::SetPixelLimit(100);
    EXPECT_FALSE(Decode(ImageLib::DecodeGIF, Gif(11, 10, std::vector<uint8_t>(110, 1))));
    EXPECT_TRUE(Decode(ImageLib::DecodeGIF, Gif(10, 10, std::vector<uint8_t>(100, 1))));
    EXPECT_FALSE(Decode(ImageLib::DecodeTGA, Tga(11, 10, std::vector<uint32_t>(110))));
    ImageLib::SetPixelLimit(old);
}

// Writes the fuzz target's seed files when asked (ZELKOR_WRITE_IMAGE_SEEDS
// names the folder); the seeds are this test's own bytes.
TEST(ImageSeeds, WriteWhenAsked) {
    const char* dir = std::getenv("ZELKOR_WRITE_IMAGE_SEEDS");
    // Seeds are written only when the environment variable names a folder; otherwise the test is
    // skipped.
    if (!dir) GTEST_SKIP() << "writes the fuzz seeds only when ZELKOR_WRITE_IMAGE_SEEDS names their folder";
    auto put = [dir](const std::string& name, const std::string& bytes) {
        testsupport::write_file(std::filesystem::path(dir) / name, bytes);
    };
    GifOptions o;
    o.transparent = 1;
    o.interlaced = true;
    o.comment = true;
    put("interlaced.gif", Gif(3, 9, std::vector<uint8_t>(27, 2), o));
    put("plain.gif", Gif(4, 2, {0, 1, 2, 3, 3, 2, 1, 0}));
    GifOptions full;
    full.deferredClear = true;
    std::vector<uint8_t> many;
    for (int i = 0; i < 72 * 64; ++i) many.push_back(static_cast<uint8_t>((i * 5 + i / 7) % 4));
    put("fulltable.gif", Gif(72, 64, many, full));
    put("skipped.tga", Tga(2, 2, {1, 2, 3, 4}, 2, 32, 0x28, "id", 2));
    // The PNG and JPEG seeds are written into a temporary folder first and then copied to the seed
    // folder; the write results are not checked.
    testsupport::TempDir tmp;
    ImageLib::WritePNGImage(tmp.file("s.png"), Made(3, 2, {1, 0x80FFFFFF, 3, 4, 5, 6}));
    ImageLib::WriteJPEGImage(tmp.file("s.jpg"), Made(3, 2, {1, 0x80FFFFFF, 3, 4, 5, 6}));
    put("plain.png", testsupport::read_file(tmp.file("s.png")));
    put("plain.jpg", testsupport::read_file(tmp.file("s.jpg")));
}

}  // namespace
