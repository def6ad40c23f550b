/*
 * A software 3D device that rasterises into whatever surface is set as the render target. Textures
 * keep the texels they were given and an ARGB copy, which is rebuilt on each Unlock or SetPalette;
 * the rasteriser reads that copy through the TextureSource interface. One Shared object, held by
 * the device and by every texture it made, carries the fault plan that the faultable steps consult
 * first, and the running count of texture bytes that CreateTexture and GetAvailableVidMem check.
 * Clear and DrawPrimitive lock the target for one call and pick a rasteriser format from its
 * masks, doing nothing when none matches. They then clip to the viewport within the surface and
 * fill, rasterise triangles or plot lines here through Target.
 */
#include "platform/SoftwareDevice3D.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/ZeroedBuffer.h"
#include "raster/Raster.h"

namespace plat {

namespace SWRaster = Vant::SWRaster;

TexturePixelFormat DescribeTextureFormat(TextureFormat format) {
    switch (format) {
        case kTexArgb8888: return {kPfRgb | kPfAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000};
        case kTexArgb4444: return {kPfRgb | kPfAlphaPixels, 16, 0xF00, 0xF0, 0xF, 0xF000};
        case kTexRgb565: return {kPfRgb, 16, 0xF800, 0x7E0, 0x1F, 0};
        case kTexPal8: return {kPfRgb | kPfPaletteIndexed8, 8, 0, 0, 0, 0};
    }
    // Reached for a value that is none of the four formats, such as two flags combined;
    // CreateTexture rejects those before any texture is described.
    return {};
}

// Each SwTexture holds a shared_ptr to it, so a texture that outlives the device still updates a
// live byte count.
struct SoftwareDevice3D::Shared {
    struct Pending {
        int skip;
        HResult result;
    };
    // At most one plan per step; FailStep replaces an earlier one.
    std::map<Step, Pending> faults;
    std::size_t textureBytes = 0;

    // With skip 2, the first two calls return DD_OK, the third returns the planned result and
    // drops the plan, and later calls succeed again.
    HResult Fault(Step step) {
        auto it = faults.find(step);
        if (it == faults.end()) return res::DD_OK;
        if (it->second.skip > 0) {
            --it->second.skip;
            return res::DD_OK;
        }
        const HResult r = it->second.result;
        faults.erase(it);
        return r;
    }
};

namespace {

// Any value other than these three formats counts as 2 bytes, but CreateTexture lets only single
// known formats through.
int BytesPerTexel(TextureFormat f) { return f == kTexArgb8888 ? 4 : f == kTexPal8 ? 1 : 2; }

// A 4-, 5- or 6-bit channel widened to 8 bits by repeating its top bits, so
// that the largest value becomes 255.
inline std::uint32_t Widen(std::uint32_t v, int bits) {
    // 5-bit 31 gives 248|7 = 255 and 6-bit 63 gives 252|3 = 255; for 4 bits the shift is 0, so v
    // becomes v*17 (15 gives 255). A zero-width channel stays 0.
    return bits >= 8 ? v : (v << (8 - bits)) | (v >> (2 * bits - 8 > 0 ? 2 * bits - 8 : 0));
}

// raw_ holds the texels that Lock hands out in the texture's own format; argb_ holds the expanded
// copy that the rasteriser reads.
class SwTexture final : public Texture3D, public SWRaster::TextureSource {
public:
    SwTexture(int w, int h, TextureFormat f, std::shared_ptr<SoftwareDevice3D::Shared> shared)
        : w_(w), h_(h), f_(f), raw_(std::size_t(w) * h * BytesPerTexel(f)), argb_(std::size_t(w) * h),
          shared_(std::move(shared)) {
        // Memory() depends only on size and format, neither of which changes, so the destructor
        // takes back exactly what is added here.
        shared_->textureBytes += Memory();
    }
    ~SwTexture() override { shared_->textureBytes -= Memory(); }

    int Width() const override { return w_; }
    int Height() const override { return h_; }
    TextureFormat Format() const override { return f_; }
    // Pal8 also counts its 256 four-byte palette entries.
    std::size_t Memory() const override { return raw_.size() + (f_ == kTexPal8 ? 1024 : 0); }

    HResult Lock(LockInfo* out) override {
        if (!out) return res::DDERR_INVALIDPARAMS;
        // The fault is checked before the busy check, so a planned fault is used up even on a
        // texture that is already locked.
        if (const HResult r = shared_->Fault(SoftwareDevice3D::Step::Lock); Failed(r)) return r;
        if (locked_) return res::DDERR_SURFACEBUSY;
        locked_ = true;
        const TexturePixelFormat pf = DescribeTextureFormat(f_);
        out->bits = raw_.data();
        // Rows are packed with no padding; no alpha mask is reported.
        out->pitch = w_ * BytesPerTexel(f_);
        out->bpp = pf.bpp;
        out->rMask = pf.rMask;
        out->gMask = pf.gMask;
        out->bMask = pf.bMask;
        return res::DD_OK;
    }
    // Consults no fault. Writes made through the locked pointer reach the rasteriser only here,
    // through the full re-expansion.
    HResult Unlock() override {
        if (!locked_) return res::DDERR_NOTLOCKED;
        locked_ = false;
        Expand();
        return res::DD_OK;
    }
    HResult SetPalette(const std::uint32_t* entries) override {
        // The fault is used up even when the call would then fail as invalid.
        if (const HResult r = shared_->Fault(SoftwareDevice3D::Step::SetPalette); Failed(r)) return r;
        if (f_ != kTexPal8 || !entries) return res::DDERR_INVALIDPARAMS;
        std::memcpy(palette_, entries, sizeof palette_);
        // Re-expanding at once lets a new palette take effect without a lock.
        Expand();
        return res::DD_OK;
    }
    HResult GetPalette(std::uint32_t* entries) const override {
        if (f_ != kTexPal8 || !entries) return res::DDERR_INVALIDPARAMS;
        std::memcpy(entries, palette_, sizeof palette_);
        return res::DD_OK;
    }

    // TextureSource.
    void commitBits() override {}
    // Reflects the texels as of the last Unlock or SetPalette.
    const std::uint32_t* bits() override { return argb_.data(); }
    int width() const override { return w_; }
    int height() const override { return h_; }
    // trans_: some texel has alpha 0; alpha_: some texel has alpha strictly between 0 and 255.
    bool hasTrans() const override { return trans_; }
    bool hasAlpha() const override { return alpha_; }

private:
    // Texels are read in native byte order. For 4444, 0xF80A becomes 0xFF8800AA; 565 is always
    // opaque (0xF800 gives 0xFFFF0000); Pal8 copies the palette entry, alpha included.
    void Expand() {
        const std::size_t n = argb_.size();
        const std::uint8_t* p = raw_.data();
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t c;
            switch (f_) {
                case kTexArgb8888: std::memcpy(&c, p + 4 * i, 4); break;
                case kTexArgb4444: {
                    std::uint16_t t;
                    std::memcpy(&t, p + 2 * i, 2);
                    c = ((t >> 12) & 15) * 17u << 24 | ((t >> 8) & 15) * 17u << 16 | ((t >> 4) & 15) * 17u << 8 |
                        (t & 15) * 17u;
                    break;
                }
                case kTexRgb565: {
                    std::uint16_t t;
                    std::memcpy(&t, p + 2 * i, 2);
                    c = 0xFF000000u | Widen(t >> 11, 5) << 16 | Widen((t >> 5) & 63, 6) << 8 | Widen(t & 31, 5);
                    break;
                }
                // Before any SetPalette every entry is 0, so each texel expands to 0 and trans_
                // ends up set.
                default: c = palette_[p[i]]; break;
            }
            argb_[i] = c;
        }
        // Both flags are recomputed from the whole copy, never kept from an earlier expansion.
        trans_ = alpha_ = false;
        for (const std::uint32_t c : argb_) {
            const std::uint32_t a = c >> 24;
            if (a == 0) trans_ = true;
            else if (a != 255) alpha_ = true;
        }
    }

    int w_, h_;
    TextureFormat f_;
    ZeroedBuffer<std::uint8_t> raw_;
    ZeroedBuffer<std::uint32_t> argb_;
    std::uint32_t palette_[256] = {};
    bool locked_ = false, trans_ = false, alpha_ = false;
    std::shared_ptr<SoftwareDevice3D::Shared> shared_;
};

// A texture whose alpha is not looked at: the one-onto-one blend adds the
// texel's colour whatever its alpha.
class OpaqueView final : public SWRaster::TextureSource {
public:
    // Holds a reference, so the wrapped texture must outlive the view; DrawTriangles keeps the
    // view only for the length of one draw.
    explicit OpaqueView(SWRaster::TextureSource& t) : t_(t) {}
    void commitBits() override { t_.commitBits(); }
    const std::uint32_t* bits() override { return t_.bits(); }
    int width() const override { return t_.width(); }
    int height() const override { return t_.height(); }
    bool hasTrans() const override { return false; }
    bool hasAlpha() const override { return false; }

private:
    SWRaster::TextureSource& t_;
};

// One channel of a packed pixel.
struct Channel {
    std::uint32_t mask;
    int shift, bits;
    // shift is the lowest set bit and bits the number of set bits: 0x7E0 gives shift 5, bits 6,
    // Max 63. A mask of 0 gives 0 and 0.
    explicit Channel(std::uint32_t m) : mask(m), shift(m ? std::countr_zero(m) : 0), bits(std::popcount(m)) {}
    std::uint32_t Get8(std::uint32_t p) const { return Widen((p & mask) >> shift, bits); }
    std::uint32_t GetRaw(std::uint32_t p) const { return (p & mask) >> shift; }
    // Truncates rather than rounds: 200 into 5 bits is 25, and 255 is 31.
    std::uint32_t Put8(std::uint32_t c8) const { return (c8 >> (8 - bits)) << shift; }
    std::uint32_t PutRaw(std::uint32_t v) const { return (v << shift) & mask; }
    std::uint32_t Max() const { return mask >> shift; }
};

}  // namespace

// The render target while one primitive is drawn: locked, with its format.
struct SoftwareDevice3D::Target {
    LockInfo li;
    // Set only by DrawPrimitive; Clear checks RasterFormat itself.
    int format = 0;  // rasteriser format, 0 when it cannot be drawn
    int width = 0, height = 0;
    SWRaster::ClipRect clip;
    Channel r{0}, g{0}, b{0};

    // Anything other than 16 bpp is read as 32 bits; callers reach here only after RasterFormat
    // has accepted 16 or 32.
    std::uint32_t Read(int x, int y) const {
        const std::uint8_t* p = static_cast<const std::uint8_t*>(li.bits) + std::ptrdiff_t(y) * li.pitch;
        if (li.bpp == 16) {
            std::uint16_t v;
            std::memcpy(&v, p + 2 * x, 2);
            return v;
        }
        std::uint32_t v;
        std::memcpy(&v, p + 4 * x, 4);
        return v;
    }
    void Write(int x, int y, std::uint32_t v) {
        std::uint8_t* p = static_cast<std::uint8_t*>(li.bits) + std::ptrdiff_t(y) * li.pitch;
        if (li.bpp == 16) {
            const std::uint16_t s = std::uint16_t(v);
            std::memcpy(p + 2 * x, &s, 2);
        } else {
            std::memcpy(p + 4 * x, &v, 4);
        }
    }
    // The colour's own alpha is dropped. On 565, 0xFF8040C0 packs to 0x8000|0x200|0x18 = 0x8218.
    std::uint32_t Pack(std::uint32_t argb) const {
        return r.Put8((argb >> 16) & 255) | g.Put8((argb >> 8) & 255) | b.Put8(argb & 255) |
               (li.bpp == 32 ? 0xFF000000u : 0);
    }
    // Adds 0x00RRGGBB to the pixel, channel by channel, saturating at the
    // target's own precision.
    void Add(int x, int y, std::uint32_t rgb) {
        const std::uint32_t d = Read(x, y);
        auto one = [&](const Channel& c, std::uint32_t s8) {
            // The source is first cut to the channel's precision and then added raw: red 30 in 565
            // plus 0x20 (4 after the shift) gives min(31, 34) = 31.
            return c.PutRaw(std::min(c.Max(), c.GetRaw(d) + (s8 >> (8 - c.bits))));
        };
        std::uint32_t v = one(r, (rgb >> 16) & 255) | one(g, (rgb >> 8) & 255) | one(b, rgb & 255);
        if (li.bpp == 32) v |= 0xFF000000u;
        Write(x, y, v);
    }
    // Lays colour c over the pixel with weight a (0..255).
    void Over(int x, int y, std::uint32_t c, std::uint32_t a) {
        const std::uint32_t d = Read(x, y);
        auto one = [&](const Channel& ch, std::uint32_t s8) {
            // Integer division truncates: a = 128 over white with black gives 255*127/255 = 127.
            // With a = 0 the widen-and-cut round trip leaves the pixel unchanged.
            return ch.Put8((ch.Get8(d) * (255 - a) + s8 * a) / 255);
        };
        std::uint32_t v = one(r, (c >> 16) & 255) | one(g, (c >> 8) & 255) | one(b, c & 255);
        if (li.bpp == 32) v |= 0xFF000000u;
        Write(x, y, v);
    }
};

// The filler table is set up before any draw can use it; every state is then zeroed before the
// defaults are set.
SoftwareDevice3D::SoftwareDevice3D() : shared_(std::make_shared<Shared>()) {
    SWRaster::InitFillerTable();
    renderStates_.fill(0);
    stageStates_.fill(0);
    SetRenderState(RenderState::AlphaBlendEnable, 0);
    SetRenderState(RenderState::SrcBlend, kBlendOne);
    SetRenderState(RenderState::DestBlend, kBlendZero);
    SetRenderState(RenderState::CullMode, 2);
    SetTextureStageState(StageState::MinFilter, kFilterPoint);
    SetTextureStageState(StageState::MagFilter, kFilterPoint);
    SetTextureStageState(StageState::MipFilter, kFilterNone);
    // Because this is not modulate, a textured draw under the defaults forces vertex alpha to
    // opaque.
    SetTextureStageState(StageState::AlphaOp, kTopSelectArg1);
    SetTextureStageState(StageState::ColorOp, kTopModulate);
    SetTextureStageState(StageState::AddressU, 1);
    SetTextureStageState(StageState::AddressV, 1);
}

SoftwareDevice3D::~SoftwareDevice3D() = default;

void SoftwareDevice3D::FailStep(Step step, HResult result, int callsToSkip) {
    // callsToSkip counts calls that still succeed before the one that fails.
    shared_->faults[step] = {callsToSkip, result};
}

HResult SoftwareDevice3D::GetIdentity(AdapterIdentity* out) {
    if (!out) return res::DDERR_INVALIDPARAMS;
    out->description = kDescription;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Left empty when the link cannot be read.
    out->driver = ec ? std::string() : exe.string();
    // Two FNV-1a passes over the description and the version.
    const std::string key = std::string(kDescription) + "#" + std::to_string(kVersion);
    for (int half = 0; half < 2; ++half) {
        // The two halves differ only in the seed, so the 16 bytes change whenever kDescription or
        // kVersion does. Each half is stored low byte first.
        std::uint64_t h = 0xcbf29ce484222325ull ^ std::uint64_t(half);
        for (const char ch : key) h = (h ^ std::uint8_t(ch)) * 0x100000001b3ull;
        for (int i = 0; i < 8; ++i) out->guid[half * 8 + i] = std::uint8_t(h >> (8 * i));
    }
    return res::DD_OK;
}

HResult SoftwareDevice3D::GetAvailableVidMem(std::uint32_t* total, std::uint32_t* free) {
    if (total) *total = videoMemory;
    if (free) {
        const std::size_t used = shared_->textureBytes;
        *free = used >= videoMemory ? 0 : std::uint32_t(videoMemory - used);
    }
    return res::DD_OK;
}

HResult SoftwareDevice3D::GetCaps(Device3DCaps* out) {
    if (!out) return res::DDERR_INVALIDPARAMS;
    *out = caps;
    return res::DD_OK;
}

HResult SoftwareDevice3D::EnumTextureFormats(std::vector<TexturePixelFormat>* out) {
    if (!out) return res::DDERR_INVALIDPARAMS;
    out->clear();
    // The order is fixed, and only formats in formatMask are listed, so a mask of 0 gives an empty
    // list.
    for (const TextureFormat f : {kTexArgb8888, kTexArgb4444, kTexRgb565, kTexPal8})
        if (formatMask & f) out->push_back(DescribeTextureFormat(f));
    return res::DD_OK;
}

HResult SoftwareDevice3D::CreateTexture(int width, int height, TextureFormat format,
                                        std::shared_ptr<Texture3D>* out) {
    if (!out) return res::DDERR_INVALIDPARAMS;
    // Reset first, so every failure leaves out null.
    out->reset();
    if (const HResult r = shared_->Fault(Step::CreateTexture); Failed(r)) return r;
    // The single-bit test rejects a combination of flags even when each of them is in the mask.
    // The 8192 limits keep bytes at most 8192*8192*4.
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192 || !(formatMask & format) ||
        std::popcount(std::uint32_t(format)) != 1)
        return res::DDERR_INVALIDPARAMS;
    const std::size_t bytes = std::size_t(width) * height * BytesPerTexel(format);
    // Only the texel bytes are checked here, e.g. 256x256 ARGB8888 needs 262144.
    if (shared_->textureBytes + bytes > videoMemory) return res::DDERR_OUTOFVIDEOMEMORY;
    *out = std::make_shared<SwTexture>(width, height, format, shared_);
    return res::DD_OK;
}

HResult SoftwareDevice3D::SetRenderTarget(const std::shared_ptr<Surface>& target) {
    if (const HResult r = shared_->Fault(Step::SetRenderTarget); Failed(r)) return r;
    if (!target) return res::DDERR_INVALIDPARAMS;
    if (Failed(target->IsLost())) return res::DDERR_SURFACELOST;
    target_ = target;
    // The viewport follows the target's size only until SetViewport has been called once; after
    // that it is kept across target changes.
    if (!viewportSet_) vpX_ = 0, vpY_ = 0, vpW_ = target->Width(), vpH_ = target->Height();
    return res::DD_OK;
}

HResult SoftwareDevice3D::SetViewport(int x, int y, int width, int height) {
    // Negative or oversized origins and extents are accepted and clipped at draw time; a zero size
    // draws nothing.
    if (width < 0 || height < 0) return res::DDERR_INVALIDPARAMS;
    vpX_ = x, vpY_ = y, vpW_ = width, vpH_ = height;
    viewportSet_ = true;
    return res::DD_OK;
}

HResult SoftwareDevice3D::BeginScene() {
    if (const HResult r = shared_->Fault(Step::BeginScene); Failed(r)) return r;
    // Nested scenes are refused. Neither Clear nor DrawPrimitive looks at inScene_.
    if (inScene_) return res::DDERR_INVALIDPARAMS;
    inScene_ = true;
    ++scenesBegun;
    return res::DD_OK;
}

HResult SoftwareDevice3D::EndScene() {
    if (!inScene_) return res::DDERR_INVALIDPARAMS;
    inScene_ = false;
    return res::DD_OK;
}

// States outside the known ones are kept nowhere and read as 0.
HResult SoftwareDevice3D::SetRenderState(RenderState state, std::uint32_t value) {
    const auto i = static_cast<std::size_t>(state);
    // Unknown states are ignored but still return DD_OK.
    if (i < renderStates_.size()) renderStates_[i] = value;
    return res::DD_OK;
}

HResult SoftwareDevice3D::SetTextureStageState(StageState state, std::uint32_t value) {
    const auto i = static_cast<std::size_t>(state);
    if (i < stageStates_.size()) stageStates_[i] = value;
    return res::DD_OK;
}

std::uint32_t SoftwareDevice3D::RenderStateValue(RenderState state) const {
    const auto i = static_cast<std::size_t>(state);
    return i < renderStates_.size() ? renderStates_[i] : 0;
}

std::uint32_t SoftwareDevice3D::StageStateValue(StageState state) const {
    const auto i = static_cast<std::size_t>(state);
    return i < stageStates_.size() ? stageStates_[i] : 0;
}

HResult SoftwareDevice3D::SetTexture(const std::shared_ptr<Texture3D>& texture) {
    if (const HResult r = shared_->Fault(Step::SetTexture); Failed(r)) return r;
    // Null unbinds. A texture that is not a SwTexture is held but drawn as untextured, because the
    // cast in DrawTriangles yields null.
    texture_ = texture;
    return res::DD_OK;
}

namespace {

// Locks the surface for one operation and unlocks it on the way out.
class TargetLock {
public:
    explicit TargetLock(Surface& s) : s_(s) {}
    ~TargetLock() {
        // Unlocks only after a successful Lock, on every return path.
        if (locked_) s_.Unlock();
    }
    HResult Lock(LockInfo* li) {
        const HResult r = s_.Lock(li);
        locked_ = !Failed(r);
        return r;
    }

private:
    Surface& s_;
    bool locked_ = false;
};

int RasterFormat(const LockInfo& li) {
    // Only these exact masks are drawn; a 32-bit target with red in the low byte returns 0, and
    // the draw silently does nothing.
    if (li.bpp == 32 && li.rMask == 0xFF0000 && li.gMask == 0xFF00 && li.bMask == 0xFF) return SWRaster::Format888;
    if (li.bpp == 16 && li.rMask == 0xF800 && li.gMask == 0x7E0 && li.bMask == 0x1F) return SWRaster::Format565;
    if (li.bpp == 16 && li.rMask == 0x7C00 && li.gMask == 0x3E0 && li.bMask == 0x1F) return SWRaster::Format555;
    return 0;
}

}  // namespace

HResult SoftwareDevice3D::Clear(std::uint32_t color) {
    if (const HResult r = shared_->Fault(Step::Clear); Failed(r)) return r;
    if (!target_) return res::DDERR_NOTINITIALIZED;
    TargetLock lock(*target_);
    Target t;
    if (const HResult r = lock.Lock(&t.li); Failed(r)) return r;
    // An unsupported format counts as success with nothing written.
    if (!RasterFormat(t.li)) return res::DD_OK;
    t.r = Channel(t.li.rMask), t.g = Channel(t.li.gMask), t.b = Channel(t.li.bMask);
    const std::uint32_t v = t.Pack(color);
    // Fills the viewport within the surface with the packed colour, with no blending; an empty
    // intersection skips both loops.
    const int x0 = std::max(vpX_, 0), y0 = std::max(vpY_, 0);
    const int x1 = std::min(vpX_ + vpW_, target_->Width()), y1 = std::min(vpY_ + vpH_, target_->Height());
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) t.Write(x, y, v);
    return res::DD_OK;
}

HResult SoftwareDevice3D::DrawPrimitive(Primitive type, const Vertex3D* vertices, int count) {
    if (const HResult r = shared_->Fault(Step::DrawPrimitive); Failed(r)) return r;
    if (!vertices || count < 0) return res::DDERR_INVALIDPARAMS;
    if (!target_) return res::DDERR_NOTINITIALIZED;
    // Recording happens before the lock, so calls are recorded even when the lock fails, the
    // format is unsupported or the viewport clips everything away.
    if (record) calls.push_back({type, std::vector<Vertex3D>(vertices, vertices + count), texture_ != nullptr});
    TargetLock lock(*target_);
    Target t;
    if (const HResult r = lock.Lock(&t.li); Failed(r)) return r;
    t.format = RasterFormat(t.li);
    if (!t.format) return res::DD_OK;
    t.width = target_->Width();
    t.height = target_->Height();
    t.r = Channel(t.li.rMask), t.g = Channel(t.li.gMask), t.b = Channel(t.li.bMask);
    const int x0 = std::max(vpX_, 0), y0 = std::max(vpY_, 0);
    const int x1 = std::min(vpX_ + vpW_, t.width), y1 = std::min(vpY_ + vpH_, t.height);
    if (x1 <= x0 || y1 <= y0) return res::DD_OK;
    // The clip rectangle holds an origin and a size, not two corners.
    t.clip = {x0, y0, x1 - x0, y1 - y0};
    if (type == Primitive::LineStrip) DrawLines(t, vertices, count);
    else DrawTriangles(t, vertices, count, type);
    return res::DD_OK;
}

void SoftwareDevice3D::DrawTriangles(Target& t, const Vertex3D* v, int count, Primitive type) {
    // The triangles as strips of three (or the strip itself), in a buffer
    // kept between draws.
    std::vector<SWRaster::TriVertex>& tv = vertices_;
    // The buffer is reused between draws to avoid reallocating.
    tv.resize(static_cast<std::size_t>(count));
    const bool modulateAlpha = StageStateValue(StageState::AlphaOp) == kTopModulate;
    const std::uint32_t srcBlend = forceSrcBlend ? forceSrcBlend : RenderStateValue(RenderState::SrcBlend);
    const std::uint32_t destBlend = forceDestBlend ? forceDestBlend : RenderStateValue(RenderState::DestBlend);
    const bool additive = destBlend == kBlendOne;
    const bool ignoreAlpha = srcBlend == kBlendOne;
    auto* tex = dynamic_cast<SwTexture*>(texture_.get());
    for (int i = 0; i < count; ++i) {
        std::uint32_t c = v[i].diffuse;
        // Without the modulate operation the texture's alpha passes alone.
        if ((tex && !modulateAlpha) || ignoreAlpha) c |= 0xFF000000u;
        tv[i] = {v[i].x, v[i].y, v[i].u, v[i].v, c};
    }
    bool uniform = true;
    for (int i = 1; i < count; ++i) uniform = uniform && tv[i].color == tv[0].color;
    // The rasteriser draws untextured triangles only from vertex colours.
    if (!tex) uniform = false;
    SWRaster::DrawColor color;
    // When not uniform, color stays default-constructed and the vertex colours are used.
    if (uniform && count > 0) {
        const std::uint32_t c = tv[0].color;
        color = {int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255), int(c >> 24)};
    }
    const bool vertexColors = !uniform;
    // Either filter set to linear turns on linear sampling; the mip filter is not read.
    const bool linear = StageStateValue(StageState::MagFilter) == kFilterLinear ||
                        StageStateValue(StageState::MinFilter) == kFilterLinear;
    std::optional<OpaqueView> opaque;
    SWRaster::TextureSource* source = tex;
    if (tex && ignoreAlpha) source = &opaque.emplace(*tex);

    // Additive draws go straight into the target through the rasteriser's
    // additive fillers: what the primitive leaves over black, added.
    int format = t.format;
    // Any format other than 888 or 565 maps to the 555 filler; RasterFormat leaves only 555 there.
    if (additive)
        format = format == SWRaster::Format888   ? SWRaster::FormatAdd888
                 : format == SWRaster::Format565 ? SWRaster::FormatAdd565
                                                 : SWRaster::FormatAdd555;
    auto* const bits = static_cast<std::uint8_t*>(t.li.bits);
    auto strip = [&](const SWRaster::TriVertex* s, int n) {
        SWRaster::DrawTriangleStrip(s, n, source, &color, 0, &t.clip, bits, t.li.pitch, t.width, t.height, format,
                                    linear, vertexColors);
    };
    if (type == Primitive::TriangleStrip) {
        strip(tv.data(), count);
    } else if (type == Primitive::TriangleList) {
        // Leftover vertices are dropped: 7 vertices draw two triangles and leave vertex 6 unused.
        for (int i = 0; i + 2 < count; i += 3) strip(&tv[i], 3);
    } else {
        // Every type other than a strip, a list or a line strip is drawn as a fan: 5 vertices give
        // (0,1,2), (0,2,3) and (0,3,4).
        for (int i = 1; i + 1 < count; ++i) {
            const SWRaster::TriVertex tri[3] = {tv[0], tv[i], tv[i + 1]};
            strip(tri, 3);
        }
    }
}

void SoftwareDevice3D::DrawLines(Target& t, const Vertex3D* v, int count) {
    const std::uint32_t srcBlend = forceSrcBlend ? forceSrcBlend : RenderStateValue(RenderState::SrcBlend);
    const std::uint32_t destBlend = forceDestBlend ? forceDestBlend : RenderStateValue(RenderState::DestBlend);
    // A forced destination blend alone does not turn on blending; a forced source blend does.
    const bool blend = RenderStateValue(RenderState::AlphaBlendEnable) != 0 || forceSrcBlend;
    auto plot = [&](int x, int y, std::uint32_t c) {
        if (x < t.clip.x || y < t.clip.y || x >= t.clip.x + t.clip.width || y >= t.clip.y + t.clip.height) return;
        const std::uint32_t a = srcBlend == kBlendOne || !blend ? 255 : c >> 24;
        // Additive: the colour is weighted by alpha and added, so 0x80FF0000 adds red 255*128/255
        // = 128.
        if (blend && destBlend == kBlendOne) {
            auto w = [&](int sh) { return (((c >> sh) & 255) * a / 255) << sh; };
            t.Add(x, y, w(16) | w(8) | w(0));
        } else if (a == 255) {
            t.Write(x, y, t.Pack(c));
        } else {
            t.Over(x, y, c, a);
        }
    };
    // Each segment lights the pixels from its start up to, not including,
    // its end; a segment shorter than a pixel lights its start, which is how
    // the caller's half-pixel tail reaches the last pixel.
    for (int i = 0; i + 1 < count; ++i) {
        const float x1 = v[i].x, y1 = v[i].y, x2 = v[i + 1].x, y2 = v[i + 1].y;
        if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) continue;
        const float dx = x2 - x1, dy = y2 - y1;
        const float len = std::max(std::fabs(dx), std::fabs(dy));
        // A segment whose ends coincide lights nothing.
        if (len == 0) continue;
        // Rounds the length, at least 1 step and capped at 100000: a length of 0.3 gives one step,
        // at the start.
        const int n = std::max(1, int(std::min(len, 1e5f) + 0.5f));
        for (int k = 0; k < n; ++k) {
            const float f = float(k) / float(n);
            // Each segment takes the colour of its first vertex, with no interpolation.
            // floor(x+0.5) rounds to nearest: from (0,0) to (3.4,1), n = 3 lights (0,0), (1,0) and
            // (2,1).
            plot(int(std::floor(x1 + dx * f + 0.5f)), int(std::floor(y1 + dy * f + 0.5f)), v[i].diffuse);
        }
    }
}

}  // namespace plat
