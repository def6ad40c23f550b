// Bringing the display up on the headless display service: the pixel-format
// description and its tables, every result code of Init with the step that
// causes it, the refresh clamp, a re-Init, and the names of result codes.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "framework/graphics/display/DDInterface.h"
#include "framework/graphics/d3d/DirectXErrors.h"
#include "platform/SurfaceResults.h"
#include "platform/headless/HeadlessDisplay.h"

namespace {

using namespace Vant;
using plat::headless::HeadlessDisplay;
using Step = HeadlessDisplay::Step;
namespace res = plat::res;

// Each format's masks must give the listed shift and width per channel. The additive table must
// hold 2*max+1 entries and saturate at max, and the channel table must have 256 entries running
// from 0 to the whole mask.
TEST(PixelFormat, MasksGiveShiftsBitsAndTables) {
    struct Case {
        plat::PixelFormat f;
        int shifts[3], bits[3];
        // Expected additive-table lengths are 2*max+1: 63 for five bits (max 31), 127 for six bits
        // and 511 for eight.
        std::size_t addSizes[3];
        int half[3];  // channel table at 128
    };
    // Worked case: 565 red expects 0x7800, which is 15 shifted left by 11, so an 8-bit 128 lands
    // at 15 of the channel's 31. For 888, 128 stays 128 at each channel's shift.
    const Case cases[] = {
        {plat::kFormat565, {11, 5, 0}, {5, 6, 5}, {63, 127, 63}, {0x7800, 0x3E0, 0xF}},
        {plat::kFormat555, {10, 5, 0}, {5, 5, 5}, {63, 63, 63}, {0x3C00, 0x1E0, 0xF}},
        {plat::kFormat888, {16, 8, 0}, {8, 8, 8}, {511, 511, 511}, {0x800000, 0x8000, 0x80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f.rMask);
        NativeDisplay d;
        DerivePixelFormat(d, c.f.rMask, c.f.gMask, c.f.bMask);
        EXPECT_EQ(d.redShift, c.shifts[0]);
        EXPECT_EQ(d.greenShift, c.shifts[1]);
        EXPECT_EQ(d.blueShift, c.shifts[2]);
        EXPECT_EQ(d.redBits, c.bits[0]);
        EXPECT_EQ(d.greenBits, c.bits[1]);
        EXPECT_EQ(d.blueBits, c.bits[2]);
        const int bits[3] = {d.redBits, d.greenBits, d.blueBits};
        const std::uint32_t masks[3] = {c.f.rMask, c.f.gMask, c.f.bMask};
        for (int i = 0; i < 3; ++i) {
            // Entries above max are where two channel values summed would overflow. Checking
            // add.back() == max shows they clamp rather than wrap: for five bits, add[30] is 30,
            // add[31] is 31 and add[62] is still 31.
            const std::vector<int> add = BuildAdditiveTable(bits[i]);
            ASSERT_EQ(add.size(), c.addSizes[i]);
            const int max = (1 << bits[i]) - 1;
            EXPECT_EQ(add[max - 1], max - 1);
            EXPECT_EQ(add[max], max);
            EXPECT_EQ(add.back(), max);
            const std::vector<int> ch = BuildChannelTable(masks[i]);
            ASSERT_EQ(ch.size(), 256u);
            EXPECT_EQ(ch[0], 0);
            EXPECT_EQ(ch[128], c.half[i]);
            // Full intensity, 255, must set every bit of the channel in place.
            EXPECT_EQ(ch[255], static_cast<int>(masks[i]));
        }
    }
}

// Every Init test starts from this 320x240, 16-bit config. The depth governs only full screen,
// since a windowed Init takes the desktop's depth, which is 32 in the re-Init test.
struct InterfaceRig {
    HeadlessDisplay device;
    DDInterface display{device};
    InterfaceRig() {
        display.config.width = 320;
        display.config.height = 240;
        display.config.colorDepth = 16;
    }
};

TEST(DisplayInit, EachFailingStepGivesItsCode) {
    struct Case {
        const char* name;
        bool windowed;
        Step step;
        // Number of calls of the step that succeed before the fault fires. The cursor cases let
        // one or two Surface calls through so the fault reaches the old or new cursor area.
        int skip;
        plat::HResult fault;
        // Init's result, as named by ResultToString: 1 fail, 2 create, 3 surface, 4 exclusive, 5
        // mode change, 6 colour depth.
        int code;
        const char* text;  // error text, when checked
    };
    // An invalid pixel format on the primary gives 6 windowed but 3 full screen, and the
    // full-screen text is left unchecked.
    const Case cases[] = {
        {"create", true, Step::Create, 0, res::DSERR_GENERIC, 2, "DirectDrawCreateEx: DSERR_GENERIC"},
        {"query", false, Step::QueryLegacy, 0, res::DSERR_NOINTERFACE, 2, "QueryrInterface IID_IDirectDraw: DSERR_NOINTERFACE"},
        {"exclusive", false, Step::CooperativeLevel, 0, res::DSERR_GENERIC, 4, "SetCooperativeLevel FullScreen: DSERR_GENERIC"},
        {"mode", false, Step::DisplayMode, 0, res::DDERR_UNSUPPORTEDMODE, 5, "SetDisplayMode FullScreen: DDERR_UNSUPPORTEDMODE"},
        {"fs primary", false, Step::Primary, 0, res::E_OUTOFMEMORY, 3, "CreateSurface FullScreen Primary: E_OUTOFMEMORY"},
        {"fs primary format", false, Step::Primary, 0, res::DDERR_INVALIDPIXELFORMAT, 3, nullptr},
        {"back buffer", false, Step::BackBuffer, 0, res::DDERR_NOTFOUND, 3, "GetAttachedSurface: DDERR_NOTFOUND"},
        {"fs draw", false, Step::Surface, 0, res::DDERR_OUTOFVIDEOMEMORY, 3, "CreateSurface FullScreen DrawSurface: DDERR_OUTOFVIDEOMEMORY"},
        {"fs clipper", false, Step::Clipper, 0, res::DSERR_GENERIC, 1, "CreateClipper FullScreen: DSERR_GENERIC"},
        {"w primary format", true, Step::Primary, 0, res::DDERR_INVALIDPIXELFORMAT, 6, nullptr},
        {"w primary", true, Step::Primary, 0, res::E_OUTOFMEMORY, 3, "CreateSurface Windowed Primary: E_OUTOFMEMORY"},
        {"w draw", true, Step::Surface, 0, res::E_OUTOFMEMORY, 3, "CreateSurface Windowed DrawSurface: E_OUTOFMEMORY"},
        {"w clipper", true, Step::Clipper, 0, res::DSERR_GENERIC, 1, "CreateClipper Windowed: DSERR_GENERIC"},
        {"old cursor", true, Step::Surface, 1, res::E_OUTOFMEMORY, 3, "CreateSurface OldCursorArea: E_OUTOFMEMORY"},
        {"new cursor", false, Step::Surface, 2, res::E_OUTOFMEMORY, 3, "CreateSurface NewCursorArea: E_OUTOFMEMORY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InterfaceRig rig;
        rig.device.FailStep(c.step, c.fault, c.skip);
        // A failed Init leaves the display uninitialised and does not add to InitCount.
        EXPECT_EQ(rig.display.Init(1, c.windowed), c.code);
        EXPECT_FALSE(rig.display.IsInitialised());
        EXPECT_EQ(rig.display.InitCount(), 0u);
        if (c.text) {
            EXPECT_EQ(rig.display.ErrorText(), c.text);
        }
        // The fault was a single call: the next Init starts cleanly.
        EXPECT_EQ(rig.display.Init(1, c.windowed), 0);
        EXPECT_TRUE(rig.display.IsInitialised());
    }
}

// A 24- or 8-bit desktop is refused windowed with 6, after the primary was made and released.
// Forcing that format onto the full-screen primary turns the refusal into a surface failure, 3.
TEST(DisplayInit, DesktopDepthsOtherThan16Or32AreRefused) {
    for (const plat::PixelFormat& f : {plat::kFormat24, plat::kFormat8}) {
        SCOPED_TRACE(f.bpp);
        InterfaceRig rig;
        rig.device.desktop = f;
        EXPECT_EQ(rig.display.Init(1, true), 6);
        EXPECT_EQ(rig.display.Primary(), nullptr);  // the primary released itself
        rig.device.forceDesktopFormat = true;
        EXPECT_EQ(rig.display.Init(1, false), 3);
        EXPECT_FALSE(rig.display.IsInitialised());
    }
}

// Asking for 3D makes Init return 7, a code ResultToString calls RESULT_UNKNOWN. rfind at position
// 0 checks only that the logged text starts with the 3D prefix.
TEST(DisplayInit, ThreeDAskedForGivesSevenWithTheReasonLogged) {
    InterfaceRig rig;
    rig.display.Set3D(true);
    EXPECT_EQ(rig.display.Init(1, true), 7);
    EXPECT_FALSE(rig.display.IsInitialised());
    EXPECT_EQ(rig.display.ErrorText().rfind("3D init error: ", 0), 0u);
    // The application switches 3D off and tries again.
    rig.display.Set3D(false);
    EXPECT_EQ(rig.display.Init(1, true), 0);
}

// Windowed at the desktop's 32 bits, the tables are eight bits wide and there is no back buffer.
// The window handle given to Init reaches the attached clipper.
TEST(DisplayInit, SurfacesFollowTheModeAndReInitRebuilds) {
    InterfaceRig rig;
    ASSERT_EQ(rig.display.Init(5, true), 0);
    EXPECT_EQ(rig.display.bpp, 32);
    EXPECT_EQ(rig.display.RedAddTable().size(), 511u);
    EXPECT_EQ(rig.display.BackBuffer(), nullptr);
    EXPECT_EQ(rig.display.DrawSurface()->Width(), 320);
    EXPECT_EQ(rig.display.OldCursorArea()->Width(), 64);
    EXPECT_EQ(rig.device.attachedClipper->Window(), 5u);

    // Re-Init releases the earlier set once and counts two Inits. Full screen then sets the mode
    // from config.colorDepth, giving 565 with green mask 0x07E0 and a blue table ending at 0x1F.
    ASSERT_EQ(rig.display.Init(5, false), 0);  // full screen at 16 bits
    EXPECT_EQ(rig.device.releases, 1);
    EXPECT_EQ(rig.display.InitCount(), 2u);
    EXPECT_EQ(rig.display.bpp, 16);
    EXPECT_EQ(rig.display.greenMask, 0x07E0u);
    EXPECT_EQ(rig.display.RedAddTable().size(), 63u);
    EXPECT_EQ(rig.display.GreenAddTable().size(), 127u);
    EXPECT_EQ(rig.display.BlueTable()[255], 0x1F);
    ASSERT_NE(rig.display.BackBuffer(), nullptr);
    EXPECT_EQ(rig.display.Primary()->Width(), 320);
    EXPECT_EQ(rig.display.DrawSurface()->Format(), plat::kFormat565);
    EXPECT_EQ(rig.display.NewCursorArea()->Format(), plat::kFormat565);
    EXPECT_EQ(rig.device.modeBpp, 16);

    // Cleanup releases a second time and clears the primary, so a later Init starts from nothing.
    rig.display.Cleanup();
    EXPECT_FALSE(rig.display.IsInitialised());
    EXPECT_EQ(rig.display.Primary(), nullptr);
    EXPECT_EQ(rig.device.releases, 2);
}

TEST(DisplayInit, RefreshRateIsClampedAndFlagged) {
    struct Case {
        int hz;
        bool fail;
        int rate, ms;
        bool fallback;
    };
    // Rates outside 60..100 clamp to the nearer bound and raise the fallback flag. A rate of 0 or
    // a failed query gives 60, flagged. 60 and 100 stay unflagged, so both bounds are inclusive.
    // Milliseconds are 1000/rate truncated: 1000/75 is 13.3, giving 13.
    const Case cases[] = {{0, false, 60, 16, true},   {59, false, 60, 16, true},  {120, false, 100, 10, true},
                          {144, false, 100, 10, true}, {75, false, 75, 13, false}, {60, false, 60, 16, false},
                          {100, false, 100, 10, false}, {85, true, 60, 16, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        InterfaceRig rig;
        rig.device.refreshHz = c.hz;
        if (c.fail) rig.device.FailStep(Step::MonitorFrequency, res::DSERR_GENERIC);
        ASSERT_EQ(rig.display.Init(1, true), 0);
        EXPECT_EQ(rig.display.RefreshRate(), c.rate);
        EXPECT_EQ(rig.display.MillisecondsPerRefresh(), c.ms);
        EXPECT_EQ(rig.display.RefreshFallback(), c.fallback);
    }
}

// 193 names, each with a distinct value that GetDirectXErrorString must map back to the same name.
// The family is the text before the first underscore.
TEST(DisplayNames, EveryNamedResultReadsBack) {
    const auto names = plat::ResultNames();
    EXPECT_EQ(names.size(), 193u);
    std::set<std::uint32_t> values;
    std::map<std::string, int> families;
    for (const auto& e : names) {
        const auto v = static_cast<std::uint32_t>(e.value);
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(values.insert(v).second) << "one name a value";
        EXPECT_EQ(GetDirectXErrorString(v), e.name);
        const std::string name = e.name;
        const std::string family = name.substr(0, name.find('_'));
        // The generic check keeps bit 31 and bits 20 to 27. For 0x8007000E, 0x8007 & 0x8FF0 is
        // 0x8000, so it passes, while any 0x8876 value would give 0x8870.
        ++families[family];
        // Apart from the generic values, each family has its own range.
        if ((v & 0xFFFF0000u) == 0x88760000u) EXPECT_TRUE(family == "DDERR" || family == "D3DERR");
        else if ((v & 0xFFFF0000u) == 0x88780000u) EXPECT_EQ(family, "DSERR");
        else EXPECT_EQ(v >> 16 & 0x8FF0u, 0x8000u) << "generic";
    }
    // The four counts sum to 193, so no name falls outside these families.
    EXPECT_EQ(families["DDERR"], 109);
    EXPECT_EQ(families["D3DERR"], 70);
    EXPECT_EQ(families["DSERR"], 13);
    EXPECT_EQ(families["E"], 1);
}

TEST(DisplayNames, ResultCodesAndErrorNames) {
    const char* const codes[] = {"RESULT_OK", "RESULT_FAIL", "RESULT_DD_CREATE_FAIL", "RESULT_SURFACE_FAIL",
                                 "RESULT_EXCLUSIVE_FAIL", "RESULT_DISPCHANGE_FAIL", "RESULT_INVALID_COLORDEPTH"};
    // Codes 0 to 6 each have a name, and 7 and negatives fall back to RESULT_UNKNOWN.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(DDInterface::ResultToString(i), codes[i]);
    EXPECT_EQ(DDInterface::ResultToString(7), "RESULT_UNKNOWN");
    EXPECT_EQ(DDInterface::ResultToString(-1), "RESULT_UNKNOWN");

    EXPECT_EQ(GetDirectXErrorString(0x88760005u), "DDERR_ALREADYINITIALIZED");
    EXPECT_EQ(GetDirectXErrorString(0x8876005Au), "DDERR_HEIGHTALIGN");
    // DSERR_GENERIC and DDERR_NOTINITIALIZED sit in the generic range, which is why the family
    // check lets them through.
    EXPECT_EQ(GetDirectXErrorString(0x80004005u), "DSERR_GENERIC");
    EXPECT_EQ(GetDirectXErrorString(0x8007000Eu), "E_OUTOFMEMORY");
    EXPECT_EQ(GetDirectXErrorString(0x800401F0u), "DDERR_NOTINITIALIZED");
    // Unnamed values print as lowercase hex with no prefix and no leading zeros, so 1 reads "1"
    // and 0 reads "0".
    EXPECT_EQ(GetDirectXErrorString(1), "1");
    EXPECT_EQ(GetDirectXErrorString(0), "0");
    EXPECT_EQ(GetDirectXErrorString(0xABCDEF12u), "abcdef12");

    // Some codes named in the families' own ranges.
    EXPECT_EQ(GetDirectXErrorString(0x887601C2u), "DDERR_SURFACELOST");
    EXPECT_EQ(GetDirectXErrorString(0x88760800u), "D3DERR_INVALIDVERTEXFORMAT");
    EXPECT_EQ(GetDirectXErrorString(0x88780096u), "DSERR_BUFFERLOST");
    // A value inside the DDERR range that has no name still falls back to hex.
    EXPECT_EQ(GetDirectXErrorString(0x88760001u), "88760001");

    // A backslash is appended when the flag is true and a slash otherwise. A path already ending
    // in either separator is left alone, and an empty string stays empty.
    EXPECT_EQ(AddTrailingSlash("data", true), "data\\");
    EXPECT_EQ(AddTrailingSlash("data", false), "data/");
    EXPECT_EQ(AddTrailingSlash("data/", true), "data/");
    EXPECT_EQ(AddTrailingSlash("data\\", false), "data\\");
    EXPECT_EQ(AddTrailingSlash("", true), "");
}

TEST(DisplayInit, CheckDXErrorKeepsTheLastFailureOnly) {
    InterfaceRig rig;
    DDInterface& d = rig.display;
    // Only failing results return true: DD_OK and the positive value 1 both count as success and
    // leave the error text empty. A failure records "context: name".
    EXPECT_FALSE(d.CheckDXError(res::DD_OK, "Blt"));
    EXPECT_FALSE(d.CheckDXError(1, "Blt"));
    EXPECT_EQ(d.ErrorText(), "");
    EXPECT_TRUE(d.CheckDXError(res::DDERR_SURFACELOST, "Blt"));
    EXPECT_EQ(d.ErrorText(), "Blt: DDERR_SURFACELOST");
}

}  // namespace
