// The application's debug keys, the image dump, the video statistics and
// the frame-rate overlay, on the tools of diagnostics/DebugTools.h.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "framework/app/common/Common.h"
#include "framework/app/diagnostics/DebugTools.h"
#include "framework/app/shell/VantAppBase.h"
#include "framework/graphics/d3d/D3DInterface.h"
#include "framework/graphics/display/DDImage.h"
#include "framework/graphics/display/DDInterface.h"
#include "framework/graphics/context/Graphics.h"
#include "framework/graphics/image/ImageLib.h"
#include "framework/graphics/fonts/SysFont.h"
#include "orvek/File.h"
#include "orvek/Log.h"
#include "platform/Clock.h"

namespace Vant {

namespace {

// Both channels share one name: failures go through debug_log, and the single success line of the
// image dump goes through debug_info.
orvek::LogChannel debug_log("vant.debug", orvek::log_error_flag);
orvek::LogChannel debug_info("vant.debug", orvek::log_info_flag);

// Whole kilobytes, truncated by integer division before CommaSeparate sees them. For example,
// 1,536,000 bytes becomes 1500 and 1023 bytes becomes 0.
std::string Kb(long long bytes) { return CommaSeparate(bytes / 1024); }

}  // namespace

// Modifiers come from the widget manager's key-down table, not from the message. Only the F8, F10
// and F11 branches return true. F2, F3, Alt+R and every unmatched key return false. Shift+F8 is
// tested before plain F8, so F8 with Ctrl or Alt still shows the video statistics.
bool VantAppBase::DebugKeyDown(int key) {
    const auto& down = mWidgetManager->keyDown;
    const bool shift = down[plat::vk::kShift], ctrl = down[plat::vk::kControl], alt = down[plat::vk::kMenu];
    // Moves the time base to now and drops the accumulated fraction, so the next update's elapsed
    // time does not include the time spent in the profiler or its message box.
    auto restartTiming = [this] {
        mLastTimeCheck = Tick();
        mUpdateFTimeAcc = 0.0;
    };
    // F1 gives 1, F2 gives 2, and so on. Keys outside the function range give numbers that match
    // none of the tests below.
    const int f = key - plat::vk::kF1 + 1;  // function key number
    if (f == 2 && !shift && !ctrl && !alt) {
        if (!IsProfiling()) {
            restartTiming();
            StartProfiling();
        } else {
            // Profiling is stopped before the results box opens, and timing restarts only after
            // the box is closed.
            StopProfiling();
            MsgBox(ProfileResults(), "Perf Results", mb::kOk);
            restartTiming();
        }
        return false;
    }
    if (f == 3 && !ctrl && !alt) {
        if (shift) {
            // Shift+F3 alternates the mode between 0 (frame rate) and 1 (mouse position) and
            // always turns the overlay on.
            mShowFPSMode = (mShowFPSMode + 1) % 2;
            mShowFPS = true;
        } else {
            // When plain F3 turns the overlay on, the counters reset so the first reading covers
            // only the time from now.
            mShowFPS = !mShowFPS;
            if (mShowFPS) {
                mFPSStartTick = Tick();
                mFPSCount = 0;
                mFPSFlipCount = 0;
            }
        }
        // A full redraw paints over an overlay that has just been switched off.
        mWidgetManager->MarkAllDirty();
        return false;
    }
    if (f == 8 && shift) {
        // The box reports the mode read back after the switch, not the one asked for.
        Set3DMode(!Is3DAccelerated(), true);
        MsgBox(FormatString("3D-Mode: %s", Is3DAccelerated() ? "ON" : "OFF"), "Mode Switch", mb::kOk);
        return true;
    }
    if (f == 8) {
        ShowVideoStats();
        return true;
    }
    if (f == 10) {
        // Ctrl+F10 toggles between quarter and normal speed; any multiplier other than 0.25 goes
        // to 0.25. Shift+F10 clears step mode and restarts timing, and plain F10 sets step mode 1.
        if (ctrl) mUpdateMultiplier = mUpdateMultiplier == 0.25 ? 1.0 : 0.25;
        else if (shift) {
            mStepMode = 0;
            restartTiming();
        } else {
            mStepMode = 1;
        }
        return true;
    }
    if (f == 11) {
        if (shift) WriteImageDump();
        else TakeScreenshot();
        return true;
    }
    if ((key == 'R' || key == 'r') && alt) {
        // No tunable source values are registered, so a reload finds none.
        MsgBox("WARNING: No file changes detected.  Files parsed: \r\n  none", "MODVAL WARNING!",
               mb::kOk | mb::kIconWarning);
        // The message box takes the key releases, so the key table is cleared to stop Alt and R
        // looking held afterwards.
        ClearKeyStates();
        return false;
    }
    return false;
}

// Measures every image under the lock, builds the HTML page, then writes a PNG and a 64x64 JPEG
// thumbnail per image. The list file is written last; if it fails, the folder is removed when
// empty.
void VantAppBase::WriteImageDump() {
    const std::string folder = "_dump";
    bool made = false;
    std::string why;
    if (!DebugFolder(folder, &made, &why)) {
        debug_log << "no image dump: " << why << std::endl;
        return;
    }
    // The last dump goes; what another user put there stays, unread.
    if (const int left = made ? 0 : ClearOwnEntries(folder))
        debug_log << "'" << folder << "': " << left << " entries that are not the player's own stay" << std::endl;
    DDInterface* dd = GetDDInterface();
    std::vector<ImageMemory> images;
    {
        // The lock is held only while the measurements are gathered; the file writing below runs
        // outside it.
        ScopedLock lock(mCritSect);
        for (MemoryImage* image : mMemoryImageSet) {
            auto* surfaceImage = AsSurfaceImage(image);
            images.push_back(MeasureImage(image, dd ? dd->d3d.GetTextureData(image) : nullptr,
                                          surfaceImage && surfaceImage->surface));
        }
    }
    const std::time_t now = std::time(nullptr);
    char when[64] = {};
    // ctime_r fills at most 26 characters, including the trailing newline, so the 64-byte buffer
    // is enough.
    ctime_r(&now, when);
    std::string page = ImageDumpPage(images, when);
    std::size_t pictured = 0;
    for (std::size_t k = 0; k < images.size(); ++k) {
        MemoryImage* image = images[k].image;
        // Empty images get no pictures but still count in the total of the closing log line.
        if (image->width <= 0 || image->height <= 0) continue;
        ImageLib::Image full(image->width, image->height);
        const std::string png = FormatString("%s/img%04d.png", folder.c_str(), int(k));
        // A surface image is read where its pixels are (the 3D screen's
        // too), leaving its forms as they were.
        DDImage* surfaceImage = AsSurfaceImage(image);
        // A surface image copies its own pixels into full. Any other image's width*height 32-bit
        // pixels are copied from GetBits below.
        const std::uint32_t* bits = surfaceImage ? nullptr : image->GetBits();
        if (surfaceImage ? !surfaceImage->CopyPixels(full.bits.get()) : !bits) {
            debug_log << "'" << png << "' not written: the image's pixels cannot be read" << std::endl;
            continue;
        }
        if (bits) std::copy(bits, bits + static_cast<std::size_t>(image->width) * image->height, full.bits.get());
        bool both = ImageLib::WritePNGImage(png, full, &why);
        if (!both) debug_log << "'" << png << "' not written: " << why << std::endl;
        // Nearest-neighbour scaling: thumbnail pixel (x, y) takes source row y*height/64 and
        // column x*width/64. For a 640x480 image, (10, 10) reads row 75, column 100. Any aspect
        // ratio is stretched to a square.
        ImageLib::Image thumb(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                thumb.bits[static_cast<std::size_t>(y) * 64 + x] =
                    full.bits[static_cast<std::size_t>(y * image->height / 64) * image->width + x * image->width / 64];
        const std::string jpg = FormatString("%s/thumb%04d.jpg", folder.c_str(), int(k));
        if (!ImageLib::WriteJPEGImage(jpg, thumb, &why)) {
            debug_log << "'" << jpg << "' not written: " << why << std::endl;
            both = false;
        }
        // pictured counts only the images for which both the PNG and the thumbnail were written.
        pictured += both;
    }
    const std::string list = folder + "/imagelist.html";
    orvek::OwnRefusal refused;
    const int fd = orvek::open_own_file(list.c_str(), O_WRONLY | O_CREAT | O_TRUNC, &refused);
    // errno is saved straight after open and after write, because later calls may overwrite it.
    const int openError = errno;
    bool written = fd >= 0 && ::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size());
    const int writeError = errno;
    // A failing close also counts as an unwritten list.
    if (fd >= 0 && ::close(fd) != 0) written = false;
    if (!written) {
        // An ownership refusal by open_own_file gives its own text. A failed open otherwise gives
        // strerror of the open error, and a failed or short write gives strerror of the write
        // error.
        const std::string reason = fd < 0 ? (refused.what != orvek::OwnRefusal::none ? orvek::own_refusal_text(refused)
                                                                                    : std::strerror(openError))
                                          : std::strerror(writeError);
        debug_log << "'" << list << "' not written: " << reason << std::endl;
        // A dump that wrote nothing leaves no folder.
        ::rmdir(folder.c_str());
        return;
    }
    debug_info << "image dump written: '" << list << "', " << pictured << " of " << images.size()
               << " images pictured" << std::endl;
}

// Reports the 3D state, recommendation level, free/total video memory when the device answers with
// a non-negative result, and texture memory by format.
void VantAppBase::ShowVideoStats() {
    const char* support = Is3DRecommended() ? "Recommended" : Is3DSupported() ? "Supported" : "Unsupported";
    std::string text = FormatString("3D-Mode is %s (3D is %s on this system)\r\n\r\n",
                                    Is3DAccelerated() ? "On" : "Off", support);
    std::uint32_t total = 0, free = 0;
    if (mDevice3D && mDevice3D->GetAvailableVidMem(&total, &free) >= 0)
        text += "Video Memory: " + Kb(free) + "/" + Kb(total) + " KB\r\n\r\n";
    long long textureBytes = 0;
    const int formats[] = {D3DInterface::FormatA8R8G8B8, D3DInterface::FormatA4R4G4B4, D3DInterface::FormatR5G6B5,
                           D3DInterface::FormatPalette8};
    int count[4] = {};
    long long bytes[4] = {};
    if (DDInterface* dd = GetDDInterface()) {
        ScopedLock lock(mCritSect);
        for (MemoryImage* image : mMemoryImageSet) {
            const TextureData* t = dd->d3d.GetTextureData(image);
            if (!t) continue;
            // Every texture counts toward the total, but only the four listed formats get their
            // own lines, so those lines can add up to less than the total.
            textureBytes += static_cast<long long>(t->memory);
            for (int i = 0; i < 4; ++i) {
                if (t->format != formats[i]) continue;
                ++count[i];
                bytes[i] += static_cast<long long>(t->memory);
            }
        }
    }
    text += "Texture Memory: " + Kb(textureBytes) + " KB\r\n";
    for (int i = 0; i < 4; ++i)
        text += FormatString("%s: %d - %s KB\r\n", TextureFormatName(formats[i]), count[i], Kb(bytes[i]).c_str());
    MsgBox(text, "Video Stats", mb::kOk);
}

namespace {

// White text on black in the system font.
std::unique_ptr<MemoryImage> RenderOverlayText(GraphicsApp* app, const std::string& text) {
    SysFont font(app, "Tahoma", 8);
    auto image = std::make_unique<MemoryImage>(app);
    image->Create(font.StringWidth(text) + 4, font.GetHeight() + 2);
    Graphics g(image.get());
    g.SetColor(Color(0, 0, 0));
    g.FillRect(0, 0, image->width, image->height);
    g.SetFont(&font);
    g.SetColor(Color(255, 255, 255));
    g.DrawString(text, 2, font.GetAscent() + 1);
    return image;
}

}  // namespace

// Draws in the screen image's bottom-right corner. Mode 1 re-renders the mouse position only when
// its text changes. Mode 0 re-renders the frame rate once at least 1000 ticks have passed, or when
// no image exists yet.
void VantAppBase::DrawDebugOverlay() {
    DDInterface* dd = GetDDInterface();
    DDImage* screen = dd ? dd->GetScreenImage() : nullptr;
    if (!mShowFPS || !screen) return;
    const std::uint32_t now = Tick();
    ++mFPSCount;
    if (mShowFPSMode == 1) {
        const std::string text = FormatString("%d,%d", mWidgetManager->mLastMouseX, mWidgetManager->mLastMouseY);
        if (text != mFPSText || !mFPSImage) {
            mFPSText = text;
            mFPSImage = RenderOverlayText(this, text);
        }
    } else if (!mFPSImage || plat::TickDiff(now, mFPSStartTick) >= 1000) {
        // elapsed is at least 1 so the division cannot be by zero. The very first image shows 0.
        // For example, 45 frames over 1500 ticks gives 45*1000/1500 = 30.
        const int elapsed = std::max(plat::TickDiff(now, mFPSStartTick), 1);
        mFPSText = FormatString("FPS: %d", mFPSImage ? mFPSCount * 1000 / elapsed : 0);
        mFPSImage = RenderOverlayText(this, mFPSText);
        mFPSStartTick = now;
        mFPSCount = 0;
    }
    // The remaining demo time is refreshed every 1000/multiplier ticks, so every 500 at double
    // speed. The multiplier is floored at 0.001 so the division stays finite.
    if (mPlayingDemo && (!mDemoTimeImage || plat::TickDiff(now, mDemoTimeTick) >= int(1000 / std::max(mUpdateMultiplier, 0.001)))) {
        // Updates left times the frame time in milliseconds, in seconds. For example, 6000 updates
        // left at 10 ms gives 60 s, shown as "00:01:00". A count already past the demo length
        // shows zero.
        const long long s = static_cast<long long>(std::max(mDemoLength - mUpdateCount, 0)) * mFrameTime / 1000;
        mDemoTimeText = FormatString("%02d:%02d:%02d", int(s / 3600), int(s / 60 % 60), int(s % 60));
        mDemoTimeImage = RenderOverlayText(this, mDemoTimeText);
        mDemoTimeTick = now;
    }
    Graphics g(screen);
    // The frame-rate text sits 10 pixels in from the right and bottom edges. The demo time is
    // stacked above it, offset by the frame-rate image's height plus 15.
    const int fpsX = screen->width - mFPSImage->width - 10, fpsY = screen->height - mFPSImage->height - 10;
    g.DrawImage(mFPSImage.get(), fpsX, fpsY);
    if (mPlayingDemo && mDemoTimeImage)
        g.DrawImage(mDemoTimeImage.get(), screen->width - mDemoTimeImage->width - 10,
                    screen->height - 15 - mFPSImage->height - mDemoTimeImage->height);
}

}  // namespace Vant
