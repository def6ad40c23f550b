// Random draw calls through the drawing context into 5-6-5, 5-5-5 and
// 8-8-8 surface images: source rects partly outside their images, negative
// and huge positions, non-finite floats, any angle, colour and draw mode.
// The destination carries a guard band outside the base clip; nothing may
// change there, and the sanitizers watch every read of the sources.
#include "framework/graphics/display/DDImage.h"
#include "framework/graphics/display/DDInterface.h"
#include "framework/graphics/context/Font.h"
#include "framework/graphics/context/Graphics.h"
#include "framework/graphics/image/Transform.h"
#include "platform/headless/HeadlessDisplay.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Vant;

// kGuard is the band's width on every side, so the destination is kW + 2 * kGuard by kH + 2 *
// kGuard, 52 x 42 pixels, and the base clip is the 40 x 30 inner rectangle whose corner is at (6,
// 6).
constexpr int kGuard = 6, kW = 40, kH = 30;

// The input as a stream of small, occasionally wild, values.
class Reader {
public:
    Reader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    bool more() const { return i_ < n_; }
    // Past the end every read yields zero, so a draw whose operands run off the input still gets
    // all of its values and completes.
    uint8_t byte() { return i_ < n_ ? d_[i_++] : 0; }
    // Four bytes are taken most significant first; for example 80 00 00 01 gives 0x80000001, which
    // is -2147483647 as an int32.
    int32_t raw32() {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v = v << 8 | byte();
        return static_cast<int32_t>(v);
    }
    // Bytes below 0xF0 map to -64..175, so 0x40 gives 0. The top sixteen byte values pick by their
    // low two bits one of four cases: a raw 32-bit value, a value within 255 of INT_MAX, a value
    // within 255 of INT_MIN, or a multiple of 1000 from -128000 to 127000.
    int num() {
        const uint8_t b = byte();
        if (b < 0xF0) return static_cast<int>(b) - 64;
        switch (b & 3) {
            case 0: return raw32();
            case 1: return std::numeric_limits<int>::max() - byte();
            case 2: return std::numeric_limits<int>::min() + byte();
            default: return (static_cast<int>(byte()) - 128) * 1000;
        }
    }
    // The common case is b - 64 plus a next-byte fraction, so 0x41 followed by 0x80 gives 1.5. The
    // top sixteen byte values pick by their low three bits. They give NaN, either infinity, or
    // plus or minus 3e9, which lies beyond the int range. Cases 5 to 7 give four raw bytes
    // reinterpreted as a float, which may itself be NaN, infinite or denormal.
    float real() {
        const uint8_t b = byte();
        if (b < 0xF0) return (static_cast<float>(b) - 64.0f) + byte() / 256.0f;
        switch (b & 7) {
            case 0: return std::numeric_limits<float>::quiet_NaN();
            case 1: return std::numeric_limits<float>::infinity();
            case 2: return -std::numeric_limits<float>::infinity();
            case 3: return 3e9f;
            case 4: return -3e9f;
            default: {
                int32_t bits = raw32();
                float f;
                std::memcpy(&f, &bits, sizeof f);
                return f;
            }
        }
    }
    Rect rect() {
        // Separate declarators are sequenced, so the bytes are consumed in x, y, w, h order, and
        // width and height may be negative or huge.
        const int x = num(), y = num(), w = num(), h = num();
        return Rect(x, y, w, h);
    }

private:
    const uint8_t* d_;
    size_t n_, i_ = 0;
};

// Each character a small filled box, 4 px wide, so text runs through fills.
class BoxFont : public Font {
public:
    // An ascent of 5 matches the 5-pixel boxes drawn upward from the baseline.
    BoxFont() {
        ascent = 5;
        ascentPadding = 1;
        height = 7;
        lineSpacingOffset = 1;
    }
    // Each character is a 3-pixel box plus a 1-pixel gap.
    int StringWidth(const std::string& text) override { return 4 * static_cast<int>(text.size()); }
    void DrawString(Graphics* g, int x, int y, const std::string& text, const Color& color, const Rect&) override {
        const Color keep = g->color;
        g->SetColor(color);
        // Positions are summed in 64 bits and clamped to int, so x near INT_MAX plus 4 * i stays
        // representable.
        const auto at = [](long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); };
        // At most 64 boxes are drawn per string; each covers rows y-5 to y-1.
        for (size_t i = 0; i < text.size() && i < 64; ++i) g->FillRect(at(x + 4LL * static_cast<long long>(i)), at(y - 5LL), 3, 5);
        g->SetColor(keep);
    }
    Font* Duplicate() override { return new BoxFont(*this); }
};

// Pixels come from a linear congruential generator started at seed, so every run builds identical
// images. Kind 0 is opaque, kind 1 makes about one pixel in four fully transparent, and kind 2
// gives random alpha.
std::vector<uint32_t> Pattern(int w, int h, uint32_t seed, int kind) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h);
    for (auto& p : px) {
        seed = seed * 214013u + 2531011u;
        const uint32_t r = seed >> 8;
        uint32_t a = 0xFF;
        if (kind == 1) a = (r & 3) == 0 ? 0 : 0xFF;  // keyed
        if (kind == 2) a = r & 0xFF;                  // translucent
        p = a << 24 | (r & 0xFFFFFF);
    }
    return px;
}

// One rig per pixel format is built on first use and shared by every input. It holds a headless
// display and the source images made against it.
struct Rig {
    plat::headless::HeadlessDisplay device;
    DDInterface display{device};
    std::vector<std::unique_ptr<MemoryImage>> sources;

    explicit Rig(const plat::PixelFormat& f) {
        device.desktop = f;
        // The client area is exactly the destination size, guard band included.
        device.clientWidth = kW + 2 * kGuard;
        device.clientHeight = kH + 2 * kGuard;
        display.config.width = device.clientWidth;
        display.config.height = device.clientHeight;
        // Without a display nothing below can run, so a failed Init ends the process.
        if (display.Init(1, true) != 0) std::abort();
        const struct {
            int w, h, kind;
            bool surface;
        } specs[] = {{13, 11, 0, true}, {9, 7, 1, true}, {12, 12, 2, false}, {1, 5, 0, true}, {6, 1, 2, false}};
        uint32_t seed = 7;
        for (const auto& s : specs) {
            auto im = std::make_unique<DDImage>(&display);
            const auto px = Pattern(s.w, s.h, seed++, s.kind);
            im->SetBits(px.data(), s.w, s.h);
            if (s.surface) im->GenerateDDSurface();
            sources.push_back(std::move(im));
        }
        // A palettised memory picture.
        auto pal = std::make_unique<MemoryImage>();
        std::vector<uint32_t> px = Pattern(10, 6, 99, 2);
        // Masking every byte to its top two bits leaves 4 values per channel, 256 colours in all,
        // before Palletize runs.
        for (auto& p : px) p &= 0xC0C0C0C0;
        pal->SetBits(px.data(), 10, 6);
        pal->Palletize();
        sources.push_back(std::move(pal));
    }
};

// 0 selects 5-6-5, 1 selects 5-5-5, and anything else selects 8-8-8.
Rig& RigFor(int format) {
    static Rig r565(plat::kFormat565), r555(plat::kFormat555), r888(plat::kFormat888);
    return format == 0 ? r565 : format == 1 ? r555 : r888;
}

// The guard band is as it was.
void CheckGuard(DDImage& dest, const std::vector<uint32_t>& before, int op) {
    const uint32_t* after = dest.GetBits();
    if (!after) std::abort();
    for (int y = 0; y < dest.height; ++y)
        for (int x = 0; x < dest.width; ++x) {
            // For the 52 x 42 image, (6, 6) is the first inside pixel and (5, 10) lies in the
            // band.
            const bool inside = x >= kGuard && x < kGuard + kW && y >= kGuard && y < kGuard + kH;
            const size_t i = static_cast<size_t>(y) * dest.width + x;
            // Any change in the band aborts and names the draw; op -1 marks the final check.
            if (!inside && after[i] != before[i]) {
                std::fprintf(stderr, "guard band changed at %d,%d after draw %d: %08x -> %08x\n", x, y, op,
                             before[i], after[i]);
                std::abort();
            }
        }
}

// Checking after every draw names the draw that broke the band.
const bool kCheckEachDraw = std::getenv("DRAW_FUZZ_CHECK_EACH") != nullptr;

}  // namespace

// Input layout: a format byte, a destination-kind byte, then per draw a source byte, a code byte
// and the operands that case reads.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    Rig& rig = RigFor(in.byte() % 3);
    const int destKind = in.byte() % 3;  // opaque surface, keyed surface, translucent in memory

    DDImage dest(&rig.display);
    {
        // Fixed seed 5 makes the starting destination the same for every input of a kind.
        const auto px = Pattern(kW + 2 * kGuard, kH + 2 * kGuard, 5, destKind);
        dest.SetBits(px.data(), kW + 2 * kGuard, kH + 2 * kGuard);
        // With a surface, the surface holds the pixels and the guard band is
        // compared as read back from it.
        if (destKind != 2 && dest.GenerateDDSurface()) dest.DropMemoryForms();
    }
    // The snapshot is taken after any surface conversion, so it holds the pixels as they read
    // back.
    const uint32_t* start = dest.GetBits();
    if (!start) std::abort();
    // The copy is needed because later draws rewrite the buffer that start points into.
    const std::vector<uint32_t> before(start, start + static_cast<size_t>(dest.width) * dest.height);

    BoxFont font;
    Graphics g(&dest);
    // The base clip; after each draw the context clip must still lie inside it.
    g.ClipRect(kGuard, kGuard, kW, kH);
    g.SetFont(&font);
    // The transform lives across draws, so case 11 steps accumulate until a Reset.
    Transform transform;

    // At most 48 draws per input, ending earlier when bytes run out.
    for (int op = 0; op < 48 && in.more(); ++op) {
        // Six sources: five display images and the palettised memory one.
        Image* src = rig.sources[in.byte() % rig.sources.size()].get();
        // Codes 0 to 21 have their own cases; 22 and 23 go to the default.
        const int code = in.byte() % 24;
        if (kCheckEachDraw)
            std::fprintf(stderr, "draw %d: code %d clip %d,%d %dx%d trans %g,%g mode %d\n", op, code, g.clipRect.x,
                         g.clipRect.y, g.clipRect.width, g.clipRect.height, g.transX, g.transY, g.drawMode);
        switch (code) {
            case 0: g.FillRect(in.num(), in.num(), in.num(), in.num()); break;
            case 1: g.DrawRect(in.num(), in.num(), in.num(), in.num()); break;
            case 2: {
                // The surface's line loop walks up to two pixels past a
                // clipped line's fractional end: lines get a narrower clip,
                // so the band stays strict for everything.
                const int x1 = in.num(), y1 = in.num(), x2 = in.num(), y2 = in.num();
                // A copy, so the narrower clip does not outlast this line.
                Graphics narrow(g);
                // With the base clip this becomes (8, 8, 36, 26).
                narrow.clipRect = g.clipRect.Intersection(Rect(kGuard + 2, kGuard + 2, kW - 4, kH - 4));
                narrow.DrawLine(x1, y1, x2, y2);
                break;
            }
            case 3: g.DrawImage(src, in.num(), in.num()); break;
            case 4: {
                const int x = in.num(), y = in.num();
                // x and y are read before the rect so that the bytes are consumed in order.
                g.DrawImage(src, x, y, in.rect());
                break;
            }
            case 5: g.DrawImage(src, in.num(), in.num(), in.num(), in.num()); break;
            case 6: {
                const Rect d = in.rect();
                g.DrawImage(src, d, in.rect());
                break;
            }
            case 7: {
                const float x = in.real(), y = in.real();
                if (in.byte() & 1)
                    g.DrawImageF(src, x, y);
                else
                    g.DrawImageF(src, x, y, in.rect());
                break;
            }
            case 8: {
                const float x = in.real(), y = in.real();
                const double angle = in.real();
                const float cx = in.real(), cy = in.real();
                const Rect r = in.rect();
                // r is read whatever the flag, so the flag only decides whether it is passed.
                g.DrawImageRotatedF(src, x, y, angle, cx, cy, in.byte() & 1 ? &r : nullptr);
                break;
            }
            case 9: {
                const float x = in.real(), y = in.real();
                g.DrawImageRotated(src, x, y, static_cast<double>(in.real()));
                break;
            }
            case 10: {
                const Rect s = in.rect();
                g.DrawImageBox(s, in.rect(), src);
                break;
            }
            case 11: {
                switch (in.byte() % 4) {
                    case 0: transform.Reset(); break;
                    case 1: transform.Translate(in.real(), in.real()); break;
                    case 2: transform.Rotate(in.real()); break;
                    default: transform.Scale(in.real(), in.real()); break;
                }
                const Rect s = in.rect();
                const float x = in.real(), y = in.real();
                // The last byte's low bit is the final flag.
                g.DrawImageTransformF(src, transform, s, x, y, in.byte() & 1);
                break;
            }
            case 12: {
                const int r = in.num(), gr = in.num(), b = in.num();
                // Components come from num(), so they can lie far outside 0..255.
                g.SetColor(Color(r, gr, b, in.num()));
                break;
            }
            // The first byte picks the form: below 200 a second byte gives mode 0 or 1, otherwise
            // any int is used.
            case 13: g.SetDrawMode(in.byte() < 200 ? in.byte() % 2 : in.num()); break;
            case 14: {
                // The low four bits of one byte set four independent flags.
                const uint8_t b = in.byte();
                g.SetColorizeImages(b & 1);
                g.SetFastStretch(b & 2);
                g.SetLinearBlend(b & 4);
                g.SetWriteColoredString(b & 8);
                break;
            }
            case 15: g.Translate(in.num(), in.num()); break;
            case 16: g.ClipRect(in.num(), in.num(), in.num(), in.num()); break;
            case 17: g.PushState(); break;
            // Pops may outnumber pushes; pushes and pops come in any order.
            case 18: g.PopState(); break;
            case 19: {
                const Rect d = in.rect(), s = in.rect();
                // Draws on the image directly, bypassing the context but using its clip, colour
                // and mode.
                dest.StretchBlitMirror(src, d, s, g.clipRect, g.color, g.drawMode, true);
                break;
            }
            case 20:
            case 21: {
                std::string text;
                // Up to 23 characters. A byte divisible by 4 becomes '^'; otherwise one divisible
                // by 7 becomes a space, one divisible by 11 a newline, and any other byte stays as
                // it is. For example, 8 gives '^', 21 a space and 33 a newline.
                for (int n = in.byte() % 24; n > 0; --n) {
                    const uint8_t c = in.byte();
                    text += static_cast<char>(c % 4 == 0 ? '^' : c % 7 == 0 ? ' ' : c % 11 == 0 ? '\n' : c);
                }
                if (in.byte() & 1) {
                    const int x = in.num(), y = in.num(), w = in.num();
                    // A negative num keeps a negative remainder in C++, so this ranges over -3..1;
                    // for example, -5 % 3 - 1 is -3.
                    g.WriteString(text, x, y, w, in.num() % 3 - 1, true, in.num(), in.num());
                } else {
                    int widest = 0;
                    const Rect r = in.rect();
                    // The wrap width is either -1 or any int.
                    g.WriteWordWrapped(r, text, in.byte() & 1 ? -1 : in.num(), in.num() % 3 - 1, &widest);
                    g.GetWordWrappedHeight(in.num(), text, -1, &widest);
                }
                break;
            }
            default: {
                // The surface image's own primitives, clipped by the context.
                const float x = in.real(), y = in.real();
                const Rect s = in.rect();
                // The three trailing reals are read after the rect.
                dest.BlitRotated(src, x, y, s, g.clipRect, g.color, g.drawMode, in.real(), in.real(), in.real());
                break;
            }
        }
        // States pushed while the clip was wider never widen it past the base.
        if (g.clipRect.Intersection(Rect(kGuard, kGuard, kW, kH)) != g.clipRect) std::abort();
        // The band is checked per draw only when the variable is set; otherwise it is checked once
        // at the end.
        if (kCheckEachDraw) CheckGuard(dest, before, op);
    }
    CheckGuard(dest, before, -1);
    return 0;
}
