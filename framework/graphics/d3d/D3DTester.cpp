/*
 * Checks whether a 3D device is usable: it reads the device's identity and video memory against
 * minimum and recommended thresholds, consults the card lists and the driver file's year, then
 * draws blend and clip tests into a small render surface and compares the pixels it reads back.
 * Run drives the sequence. MainTest builds the surface and textures, RenderTests runs only if that
 * setup passed, and WriteResults stores the verdict through the readValue and writeValue
 * callbacks. A matching cached verdict from ReadCachedResults stops MainTest before any render
 * test. Errors travel as TestException thrown by Check and become failureReason in the try blocks,
 * and Cleanup releases the device objects after each Run and in the destructor.
 */
#include "framework/graphics/d3d/D3DTester.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#include "framework/graphics/d3d/DirectXErrors.h"
#include "orvek/Ascii.h"

namespace Vant {

// The image is cleared first, so a zero or negative size leaves an empty 0x0 image rather than a
// stale one; new pixels start as 0, which is transparent black in ARGB.
void D3DTestImage::Create(int w, int h) {
    bits.clear();
    width = height = 0;
    if (w <= 0 || h <= 0) return;
    // The product is taken in size_t so that large sizes do not overflow int.
    bits.assign(std::size_t(w) * h, 0);
    width = w;
    height = h;
}

D3DTester::~D3DTester() { Cleanup(); }

// The lambdas hold the store by reference and the key path by copy, so the store must outlive any
// later call through readValue or writeValue.
void D3DTester::UseSettings(plat::SettingsStore& store, const std::string& keyPath) {
    readValue = [&store, keyPath](const std::string& name, std::uint32_t* type, void* data, std::uint32_t* size) {
        return store.Read(keyPath, name, type, data, size);
    };
    writeValue = [&store, keyPath](const std::string& name, std::uint32_t type, const void* data,
                                   std::uint32_t size) { return store.Write(keyPath, name, type, data, size); };
}

// The callbacks are left bound; only keyOpen_ is dropped, which makes WriteResults a no-op until
// MainTest opens the key again.
void D3DTester::Cleanup() {
    texture1_.reset();
    texture2_.reset();
    renderSurface_.reset();
    keyOpen_ = false;
}

// Turns a failed result into a TestException carrying the operation label and the decoded error
// text; MainTest, BlendTest and ClipTest catch it and copy the text into failureReason.
void D3DTester::Check(plat::HResult r, const std::string& operation) {
    if (plat::Failed(r)) throw TestException("DXError - " + operation + ": " + GetDirectXErrorString(std::uint32_t(r)));
}

// While a demo is playing nothing is tested; demoExchange is called either way, so a demo can
// record or replace failureReason, warning and resultIsNew.
void D3DTester::Run(plat::WindowHandle window) {
    if (!(isPlayingDemo && isPlayingDemo())) {
        // Reset so that only this run's MainTest decides whether results get written.
        resultsNeedWriting_ = false;
        if (MainTest(window)) {
            // The result of RenderTests is not needed here: a failed test has already set
            // failureReason, and MainTest has set resultsNeedWriting_ on this path, so the verdict
            // is still stored.
            RenderTests();
        } else if (keyOpen_ && !resultsNeedWriting_) {
            std::vector<char> buf(4096);
            std::uint32_t type = 0, size = std::uint32_t(buf.size());
            // The read only checks whether a failure reason is already stored; if none is, the
            // verdict counts as new. The buffer's contents are not used.
            resultIsNew = !readValue("FailureReason", &type, buf.data(), &size);
            resultsNeedWriting_ = true;
        }
        if (resultsNeedWriting_) WriteResults();
        // Device objects live only for the duration of one Run.
        Cleanup();
    }
    if (demoExchange) demoExchange(failureReason, warning, resultIsNew);
}

// Returns true only when the surface and textures are ready for RenderTests. False means either
// failureReason is set or a cached verdict was adopted.
bool D3DTester::MainTest(plat::WindowHandle /*window*/) {
    Cleanup();
    driverYear = 0;
    try {
        // Caching requires the flag and both callbacks; keyOpen_ gates ReadCachedResults,
        // WriteResults and the branch in Run.
        keyOpen_ = useRegistry && readValue && writeValue;
        if (!device) {
            failureReason = "No DirectDrawCreateEx";
            return false;
        }
        plat::AdapterIdentity id;
        Check(device->GetIdentity(&id), "GetDeviceIdentifier");
        displayGuid = id.guid;
        driver = id.driver;
        description = id.description;

        std::uint32_t total = 0, free = 0;
        const plat::HResult r = device->GetAvailableVidMem(&total, &free);
        if (plat::Failed(r)) {
            warning = "GetAvailableVidMem failed: " + GetDirectXErrorString(std::uint32_t(r));
        } else {
            // The desktop frame is added back onto the reported total. For example, 32 bpp at
            // 1024x768 is 4*1024*768 = 3,145,728 bytes, so a reported 13,631,488 gives 16,777,216
            // bytes, or 16 after the shift. Negative desktop sizes count as 0.
            const std::uint64_t frame =
                std::uint64_t(desktopFormat.bpp / 8) * std::uint64_t(std::max(desktopWidth, 0)) *
                std::uint64_t(std::max(desktopHeight, 0));
            const std::uint64_t megabytes = (std::uint64_t(total) + frame) >> 20;
            // Both thresholds are in megabytes; falling below the recommended amount only warns.
            if (megabytes < minVidMemory) {
                failureReason = "Not enough video memory.";
                return false;
            }
            if (megabytes < recVidMemory) warning = "Low video memory.";
        }

        if (keyOpen_) {
            // The cache is consulted after the memory check but before the card lists and render
            // tests, so a hit skips all of the work below.
            if (ReadCachedResults()) return false;
            // From here on, every outcome, pass or fail, is stored by Run.
            resultsNeedWriting_ = true;
        }

        // The driver's date: its file's modification year.
        struct stat st {};
        // An empty driver path or a failed stat leaves driverYear at 0, which never satisfies the
        // year condition in IsSupportedCard; tm_year counts from 1900.
        if (!driver.empty() && stat(driver.c_str(), &st) == 0) {
            const std::time_t t = st.st_mtime;
            std::tm tm{};
            if (gmtime_r(&t, &tm)) driverYear = tm.tm_year + 1900;
        }

        // An unlisted card only warns; it does not fail the test.
        if (!IsSupportedCard(description)) warning = "Unsupported video card: " + description;

        // The 100x100 surface uses the desktop format and matches testImage's size, so CopyPrimary
        // fills the whole image.
        renderSurface_ = std::make_shared<plat::Surface>(100, 100, desktopFormat, plat::MemoryKind::Video);
        testImage.Create(100, 100);
        Check(device->SetRenderTarget(renderSurface_), "CreateDevice");
        device->SetViewport(0, 0, 100, 100);

        std::vector<plat::TexturePixelFormat> formats;
        Check(device->EnumTextureFormats(&formats), "EnumTextureFormats");
        // Each enumerated format is compared with the full description of the two ARGB formats.
        bool has8888 = false, has4444 = false;
        for (const auto& f : formats) {
            has8888 = has8888 || f == plat::DescribeTextureFormat(plat::kTexArgb8888);
            has4444 = has4444 || f == plat::DescribeTextureFormat(plat::kTexArgb4444);
        }
        if (!has8888) {
            warning = "A8R8G8B8 texture format not supported.";
            if (!has4444) {
                failureReason = "A4R4G4B4 and A8R8G8B8 texture formats not supported.";
                return false;
            }
        }
        // 8888 is preferred. 4444 is accepted, but the warning set above remains.
        textureFormat_ = has8888 ? plat::kTexArgb8888 : plat::kTexArgb4444;
        // The 64x64 size matches the tile size that DrawTestImage uploads.
        Check(device->CreateTexture(64, 64, textureFormat_, &texture1_), "CreateSurface (TextureSurface1)");
        Check(device->CreateTexture(64, 64, textureFormat_, &texture2_), "CreateSurface (TextureSurfacd2)");
        return true;
    } catch (const TestException& e) {
        failureReason = e.what();
        return false;
    }
}

// Adopts the stored verdict only if the test version, both thresholds and the 16-byte display
// identifier all equal the current ones and both strings can be read; any mismatch leaves
// resultIsNew true and returns false.
bool D3DTester::ReadCachedResults() {
    resultIsNew = true;
    if (!useRegistry || !readValue) return false;
    auto dword = [&](const char* name, std::uint32_t* out) {
        std::uint32_t type = 0, size = 4;
        // A value counts only if it has DWORD type and exactly 4 bytes came back.
        return readValue(name, &type, out, &size) && type == plat::kSettingsDword && size == 4;
    };
    auto text = [&](const char* name, std::string* out) {
        std::vector<char> buf(4096);
        std::uint32_t type = 0, size = std::uint32_t(buf.size());
        if (!readValue(name, &type, buf.data(), &size) || type != plat::kSettingsSz) return false;
        // Up to the first terminating zero, if any.
        out->assign(buf.data(), strnlen(buf.data(), size));
        return true;
    };
    std::uint32_t version = 0, minMem = 0, recMem = 0;
    if (!dword("Version", &version) || version != kVersion) return false;
    if (!dword("MinVidMemory", &minMem) || minMem != minVidMemory) return false;
    if (!dword("RecVidMemory", &recMem) || recMem != recVidMemory) return false;
    std::array<std::uint8_t, 16> guid{};
    std::uint32_t type = 0, size = 16;
    // A different adapter has a different identifier, so changing the adapter invalidates the
    // cache.
    if (!readValue("DisplayGUID", &type, guid.data(), &size) || type != plat::kSettingsBinary ||
        size != 16 || guid != displayGuid)
        return false;
    std::string failure, warn;
    if (!text("FailureReason", &failure) || !text("Warning", &warn)) return false;
    failureReason = failure;
    warning = warn;
    resultIsNew = false;
    return true;
}

// Strings are written with their terminating zero (size + 1), which is what strnlen trims on the
// next read.
void D3DTester::WriteResults() {
    if (!keyOpen_) return;
    writeValue("Version", plat::kSettingsDword, &kVersion, 4);
    writeValue("MinVidMemory", plat::kSettingsDword, &minVidMemory, 4);
    writeValue("RecVidMemory", plat::kSettingsDword, &recVidMemory, 4);
    writeValue("DisplayGUID", plat::kSettingsBinary, displayGuid.data(), 16);
    writeValue("FailureReason", plat::kSettingsSz, failureReason.c_str(),
                    std::uint32_t(failureReason.size() + 1));
    writeValue("Warning", plat::kSettingsSz, warning.c_str(), std::uint32_t(warning.size() + 1));
}

namespace {

// Strips whitespace at both ends, including the newline that fgets keeps; the unsigned char cast
// keeps isspace defined for bytes above 127.
std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Whether the file exists; if so, whether one of its patterns occurs in
// the description, ignoring case.
bool MatchCardList(const std::string& path, const std::string& description, bool* matched) {
    // An unopenable file returns false and leaves *matched untouched, so the caller can tell a
    // missing list from one with no match.
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    *matched = false;
    const std::string desc = orvek::lower_copy(description);
    // fgets splits a line longer than 3999 characters, and each part is then treated as a separate
    // pattern.
    char line[4000];
    while (std::fgets(line, sizeof line, f)) {
        const std::string pattern = orvek::lower_copy(Trim(line));
        if (pattern.empty()) continue;
        // This is a substring test after lowering both sides, so the pattern "abc 12" matches the
        // description "Foo ABC 1200".
        if (desc.find(pattern) != std::string::npos) {
            *matched = true;
            break;
        }
    }
    std::fclose(f);
    return true;
}

}  // namespace

// A match in vhwb.dat rules the card out. Otherwise, if vhw.dat exists, its result decides on its
// own. Only when neither list gives a verdict does the heuristic below apply.
bool D3DTester::IsSupportedCard(const std::string& desc) {
    // A trailing slash is added unless one is already there; an empty directory leaves the names
    // relative to the working directory.
    const std::string dir = cardListDir.empty() || cardListDir.back() == '/' ? cardListDir : cardListDir + "/";
    bool matched = false;
    // A blacklist file that exists but does not match falls through to the next check.
    if (MatchCardList(dir + "vhwb.dat", desc, &matched) && matched) return false;
    if (MatchCardList(dir + "vhw.dat", desc, &matched)) return matched;
    const std::string lower = orvek::lower_copy(desc);
    // The heuristic accepts a driver year at or after the threshold, or one of three name
    // substrings. The trailing space in "ati " stops it matching inside words such as "station".
    return driverYear >= 2002 || lower.find("nvidia") != std::string::npos ||
           lower.find("radeon") != std::string::npos || lower.find("ati ") != std::string::npos;
}

// Turns on blending with the given source and destination factors and disables culling. When
// modulate is set, the texture's alpha is multiplied by the vertex alpha. The states are not reset
// between tests.
void D3DTester::SetStates(std::uint32_t src, std::uint32_t dest, bool modulate) {
    using plat::RenderState;
    Check(device->SetRenderState(RenderState::AlphaBlendEnable, 1), "D3DRENDERSTATE_ALPHABLENDENABLE, TRUE");
    Check(device->SetRenderState(RenderState::SrcBlend, src),
          src == plat::kBlendOne ? "D3DRENDERSTATE_SRCBLEND, D3DBLEND_ONE" : "D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA");
    Check(device->SetRenderState(RenderState::DestBlend, dest),
          dest == plat::kBlendOne ? "D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE"
                                  : "D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA");
    Check(device->SetRenderState(RenderState::CullMode, 1), "D3DRENDERSTATE_CULLMODE, D3DCULL_NONE");
    if (modulate)
        Check(device->SetTextureStageState(plat::StageState::AlphaOp, plat::kTopModulate),
              "D3DTSS_ALPHAOP, D3DTOP_MODULATE");
}

// Splits the image into 64x64 tiles. Each tile is uploaded into texture1_ and drawn as a
// screen-space quad at (x, y) plus the tile offset, tinted by vertexColor.
void D3DTester::DrawTestImage(const D3DTestImage& image, int x, int y, std::uint32_t vertexColor) {
    for (int ty = 0; ty < image.height; ty += 64)
        for (int tx = 0; tx < image.width; tx += 64) {
            const int w = std::min(64, image.width - tx), h = std::min(64, image.height - ty);
            plat::LockInfo li;
            Check(texture1_->Lock(&li), "Lock Texture");
            auto* base = static_cast<std::uint8_t*>(li.bits);
            // A partial tile clears the whole texture so that the texels outside w by h are zero.
            if (w < 64 || h < 64) std::memset(base, 0, std::size_t(li.pitch) * 64);
            for (int row = 0; row < h; ++row) {
                std::uint8_t* out = base + std::ptrdiff_t(row) * li.pitch;
                const std::uint32_t* in = &image.bits[std::size_t(ty + row) * image.width + tx];
                for (int col = 0; col < w; ++col) {
                    const std::uint32_t c = in[col];
                    if (textureFormat_ == plat::kTexArgb8888) {
                        std::memcpy(out + 4 * col, &c, 4);
                    } else {
                        // Keeps the top four bits of each channel; for example, 0x80FF0000 becomes
                        // 0x8F00.
                        const std::uint16_t t = std::uint16_t(((c >> 16) & 0xF000) | ((c >> 12) & 0x0F00) |
                                                              ((c >> 8) & 0x00F0) | ((c >> 4) & 0x000F));
                        std::memcpy(out + 2 * col, &t, 2);
                    }
                }
            }
            Check(texture1_->Unlock(), "Texture Unlock");
            // The half-pixel shift lines texel centres up with pixel centres, as Direct3D's
            // rasterisation rules require.
            const float px = float(x + tx) - 0.5f, py = float(y + ty) - 0.5f;
            // The texture coordinates cover only the filled part of the texture; a tile 36 wide
            // gives u = 36/64 = 0.5625.
            const float u = float(w) / 64, v = float(h) / 64;
            // The four corners are in strip order: top-left, top-right, bottom-left, bottom-right.
            const plat::Vertex3D quad[4] = {{px, py, 0, 1, vertexColor, 0, 0, 0},
                                            {px + float(w), py, 0, 1, vertexColor, 0, u, 0},
                                            {px, py + float(h), 0, 1, vertexColor, 0, 0, v},
                                            {px + float(w), py + float(h), 0, 1, vertexColor, 0, u, v}};
            Check(device->SetTexture(texture1_), "SetTexture theTexture");
            Check(device->DrawPrimitive(plat::Primitive::TriangleStrip, quad, 4), "DrawPrimitive");
            // The texture is unbound before the next tile locks it again.
            Check(device->SetTexture(nullptr), "SetTexture NULL");
        }
}

// Reads the render surface back into testImage as opaque 0xFFRRGGBB, whatever the surface's
// channel masks are. Only 16- and 32-bit surfaces are handled.
void D3DTester::CopyPrimary() {
    plat::LockInfo li;
    Check(renderSurface_->Lock(&li), "CopyPrimary Lock");
    if (li.bpp != 16 && li.bpp != 32) {
        // The surface is unlocked before the throw so that it is not left locked.
        renderSurface_->Unlock();
        throw TestException(li.bpp == 24 ? "Can't test 24-bit mode." : "Invalid Color Depth");
    }
    // Each channel's top mask bit moved to bit 23, 15 or 7.
    auto shiftFor = [](std::uint32_t mask, int top) { return mask ? top - (31 - __builtin_clz(mask)) : 0; };
    auto move = [](std::uint32_t v, int shift) { return shift >= 0 ? v << shift : v >> -shift; };
    // For 565, red 0xF800 has its top bit at 15, so it shifts by 8 to 0xF80000; green 0x07E0
    // shifts by 5 and blue 0x1F by 3. Low bits stay zero, so white reads back as 0xF8FCF8, which
    // Differs tolerates.
    const int rs = shiftFor(li.rMask, 23), gs = shiftFor(li.gMask, 15), bs = shiftFor(li.bMask, 7);
    // The copy is clamped to both the image and the surface.
    const int w = std::min(testImage.width, renderSurface_->Width());
    const int h = std::min(testImage.height, renderSurface_->Height());
    for (int y = 0; y < h; ++y) {
        const auto* row = static_cast<const std::uint8_t*>(li.bits) + std::ptrdiff_t(y) * li.pitch;
        for (int x = 0; x < w; ++x) {
            std::uint32_t p = 0;
            if (li.bpp == 16) {
                std::uint16_t s;
                std::memcpy(&s, row + 2 * x, 2);
                p = s;
            } else {
                std::memcpy(&p, row + 4 * x, 4);
            }
            testImage.bits[std::size_t(y) * testImage.width + x] =
                0xFF000000u | (move(p & li.rMask, rs) & 0xFF0000) | (move(p & li.gMask, gs) & 0xFF00) |
                (move(p & li.bMask, bs) & 0xFF);
        }
    }
    renderSurface_->Unlock();
}

namespace {

// Compares only red, green and blue, by the sum of squared channel differences. An error of 16 on
// every channel (3*256 = 768) still counts as equal; 17 on one channel alone (289) passes, while
// 28 on one channel (784) fails.
bool Differs(std::uint32_t got, std::uint32_t want) {
    int sum = 0;
    for (int sh : {16, 8, 0}) {
        const int d = int((got >> sh) & 255) - int((want >> sh) & 255);
        sum += d * d;
    }
    return sum > 768;
}

}  // namespace

// Clears to black, then draws a 64x64 fill of first with an opaque white vertex colour, then a
// fill of second tinted by secondVertex, and reads the result back. The top-left 10x10 pixels must
// match expected within the Differs tolerance.
bool D3DTester::BlendTest(std::uint32_t src, std::uint32_t dest, bool modulate, std::uint32_t first,
                          std::uint32_t second, std::uint32_t secondVertex, std::uint32_t expected,
                          const char* failure, const char* notUniform) {
    // The count goes up even when the test fails.
    ++renderTestsRun;
    try {
        Check(device->BeginScene(), "");
        Check(device->Clear(0xFF000000u), "Clear");
        SetStates(src, dest, modulate);
        D3DTestImage img;
        img.Create(64, 64);
        std::fill(img.bits.begin(), img.bits.end(), first);
        DrawTestImage(img, 0, 0, 0xFFFFFFFFu);
        std::fill(img.bits.begin(), img.bits.end(), second);
        DrawTestImage(img, 0, 0, secondVertex);
        Check(device->EndScene(), "EndScene");
        CopyPrimary();
    } catch (const TestException& e) {
        // A scene that an exception left open is closed so the device is not left mid-scene.
        if (device->InScene()) device->EndScene();
        failureReason = e.what();
        return false;
    }
    bool differs = false, uniform = true;
    // Uniformity is exact equality with pixel (0, 0) and only produces a warning; a mismatch with
    // expected is a failure.
    const std::uint32_t first00 = testImage.bits[0];
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const std::uint32_t p = testImage.bits[std::size_t(y) * testImage.width + x];
            differs = differs || Differs(p, expected);
            uniform = uniform && p == first00;
        }
    if (differs) {
        failureReason = failure;
        return false;
    }
    if (!uniform) warning = notUniform;
    return true;
}

// Draws a 64x64 image of alternating black and white columns at (-2, -2), so two rows and two
// columns fall off screen. Screen column x then shows source column x + 2, which has the same
// parity. A mismatch only warns, and the result is true unless an error was thrown.
bool D3DTester::ClipTest() {
    ++renderTestsRun;
    try {
        Check(device->BeginScene(), "");
        Check(device->Clear(0xFF000000u), "Clear");
        SetStates(plat::kBlendSrcAlpha, plat::kBlendInvSrcAlpha, false);
        D3DTestImage img;
        img.Create(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) img.bits[std::size_t(y) * 64 + x] = x % 2 ? 0xFFFFFFFFu : 0xFF000000u;
        DrawTestImage(img, -2, -2, 0xFFFFFFFFu);
        Check(device->EndScene(), "EndScene");
        CopyPrimary();
    } catch (const TestException& e) {
        if (device->InScene()) device->EndScene();
        failureReason = e.what();
        return false;
    }
    for (int y = 0; y < 62; ++y)
        for (int x = 0; x < 62; ++x)
            if (Differs(testImage.bits[std::size_t(y) * testImage.width + x], x % 2 ? 0xFFFFFFu : 0u)) {
                warning = "Clip problem detected.";
                return true;
            }
    return true;
}

// The tests run in order, and && stops at the first failure, so failureReason names that test. In
// the first test, red at alpha 0x80 over opaque blue leaves about half of each, 0x7F007F. The
// second adds 0x40 + 0x40 = 0x80 per channel. The third adds 0x40 + 0x80*128/255, which is about
// 0x80. The fourth takes its 0x80 alpha from the vertex colour through modulation, so it expects
// the same result as the first.
bool D3DTester::RenderTests() {
    using plat::kBlendInvSrcAlpha, plat::kBlendOne, plat::kBlendSrcAlpha;
    return BlendTest(kBlendSrcAlpha, kBlendInvSrcAlpha, false, 0xFF0000FF, 0x80FF0000, 0xFFFFFFFF, 0x7F007F,
                     "Alpha blend Not Supported", "Alpha blend test not uniform.") &&
           BlendTest(kBlendOne, kBlendOne, false, 0xFF404040, 0xFF404040, 0xFFFFFFFF, 0x808080,
                     "Additive blend not supported.", "Additive blend test not uniform.") &&
           BlendTest(kBlendSrcAlpha, kBlendOne, false, 0xFF404040, 0x80808080, 0xFFFFFFFF, 0x808080,
                     "AlphaAdd blend not supported.", "AlphaAdd blend test not uniform.") &&
           BlendTest(kBlendSrcAlpha, kBlendInvSrcAlpha, true, 0xFF0000FF, 0xFFFF0000, 0x80FFFFFF, 0x7F007F,
                     "AlphaModulated blend not supported.", "AlphaModulated blend test not uniform.") &&
           ClipTest();
}

}  // namespace Vant
