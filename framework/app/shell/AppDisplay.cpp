// The application's display services: the display itself, image passes
// around a display change, loading and copying surface images, the
// screenshot, the desktop's cursors made from the cursor pictures, and the
// software cursor with its thread where the desktop cannot draw them.
#include "framework/app/shell/AppDisplay.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

#include "framework/app/diagnostics/DebugTools.h"
#include "framework/app/shell/VantAppBase.h"
#include "framework/graphics/display/DDImage.h"
#include "framework/graphics/context/Graphics.h"
#include "framework/graphics/image/ImageLib.h"
#include "orvek/Log.h"

namespace Vant {

namespace {

orvek::LogChannel display_info("app.display", 4);
orvek::LogChannel display_error("app.display", orvek::log_error_flag);

}  // namespace

SurfaceDisplay::SurfaceDisplay(VantAppBase* app, plat::DisplayDevice& device) : app_(app), dd_(device, app) {}

SurfaceDisplay::~SurfaceDisplay() = default;

int SurfaceDisplay::Init(plat::WindowHandle window, bool windowed) {
    dd_.config.width = app_->mWidth;
    dd_.config.height = app_->mHeight;
    dd_.config.colorDepth = app_->mColorDepth;
    dd_.config.waitForVSync = app_->mWaitForVSync;
    app_->Configure3D(dd_);
    const int result = dd_.Init(window, windowed);
    if (dd_.RefreshFallback()) app_->mVSyncBroken = true;
    if (result == DDInterface::RESULT_OK) dd_.SetVideoMemoryDraw(app_->mVideoOnlyDraw);
    return result;
}

bool SurfaceDisplay::Redraw() {
    dd_.config.waitForVSync = app_->mWaitForVSync;
    return dd_.Redraw();
}

std::unique_ptr<DisplayInterface> VantAppBase::MakeDisplay() {
    if (plat::DisplayDevice* device = mHost->DisplayDevice()) return std::make_unique<SurfaceDisplay>(this, *device);
    return std::make_unique<BlankDisplay>(this);
}

DDInterface* VantAppBase::GetDDInterface() const { return mDisplay ? mDisplay->GetDDInterface() : nullptr; }

namespace {

// The live images, taken under the display lock and used after it.
std::vector<MemoryImage*> LiveImages(VantAppBase& app) {
    ScopedLock lock(app.mCritSect);
    return std::vector<MemoryImage*>(app.mMemoryImageSet.begin(), app.mMemoryImageSet.end());
}

// The cursor thread paints the cursor's picture under the drawing
// interface's own lock, from buffers the passes over the live images drop
// and remake: they hold that lock too, taken before mCritSect as the
// display's start takes them.
std::unique_lock<std::recursive_mutex> HoldDisplay(VantAppBase& app) {
    DDInterface* dd = app.GetDDInterface();
    return dd ? std::unique_lock<std::recursive_mutex>(dd->Lock()) : std::unique_lock<std::recursive_mutex>();
}

}  // namespace

void VantAppBase::RestoreImages() {
    // Pictures that want a surface get it back on the new display.
    const auto display = HoldDisplay(*this);
    for (MemoryImage* image : LiveImages(*this)) image->ApplyMemoryFlags();
}

void VantAppBase::ReleaseImages() {
    // Surfaces and native data belong to the display about to go.
    const auto display = HoldDisplay(*this);
    for (MemoryImage* image : LiveImages(*this)) image->DeleteNativeData();
}

void VantAppBase::PurgeImages() {
    const auto display = HoldDisplay(*this);
    ScopedLock lock(mCritSect);
    for (MemoryImage* image : mMemoryImageSet) image->DeleteExtraBuffers();
}

DDImage* VantAppBase::GetImage(const std::string& file, bool commitBits, bool palette) {
    ImageLib::ImagePtr loaded = ImageLib::GetImage(file, true, palette);
    if (!loaded) return nullptr;
    auto* image = new DDImage(GetDDInterface());
    // What the reader wrote becomes the image's own: no second array, no copy.
    image->TakeDecoded(*loaded, commitBits);
    return image;
}

DDImage* VantAppBase::CopyImageRect(Image* source, const Rect& rect) {
    auto* image = new DDImage(GetDDInterface());
    image->Create(rect.width, rect.height);
    if (source) {
        auto* memory = AsMemoryImage(source);
        const uint32_t* from = memory ? memory->GetBits() : nullptr;
        if (from && rect.width > 0 && rect.height > 0) {
            // A copy is the same words: a blend onto the empty image would
            // lose a level of every channel.
            std::vector<uint32_t> words(static_cast<size_t>(rect.width) * rect.height, 0);
            const Rect part = rect.Intersection(Rect(0, 0, source->width, source->height));
            for (int y = part.y; y < part.y + part.height; ++y)
                std::copy(from + static_cast<size_t>(y) * source->width + part.x,
                          from + static_cast<size_t>(y) * source->width + part.x + part.width,
                          words.begin() + static_cast<std::ptrdiff_t>(y - rect.y) * rect.width + (part.x - rect.x));
            image->SetBits(words.data(), rect.width, rect.height);
        } else {
            Graphics g(image);
            g.DrawImage(source, -rect.x, -rect.y);
        }
        image->numRows = source->numRows;
        image->numCols = source->numCols;
        image->animation = source->animation ? std::make_unique<ImageAnimation>(*source->animation) : nullptr;
    }
    return image;
}

DDImage* VantAppBase::DuplicateImage(Image* image) {
    return CopyImageRect(image, Rect(0, 0, image ? image->width : 0, image ? image->height : 0));
}

void VantAppBase::TakeScreenshot() {
    DDInterface* dd = GetDDInterface();
    DDImage* screen = dd ? dd->GetScreenImage() : nullptr;
    if (!screen) return;
    // Read first: a screen that cannot be read leaves no folder behind.
    ImageLib::Image shot(screen->width, screen->height);
    if (!screen->CopyPixels(shot.bits.get())) {
        display_error.stream() << "screenshot not taken: the screen cannot be read" << std::endl;
        return;
    }
    const std::string folder = "_screenshots";
    bool made = false;
    std::string why;
    if (!DebugFolder(folder, &made, &why)) {
        display_error.stream() << "screenshot not taken: " << why << std::endl;
        return;
    }
    int highest = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        int n = 0;
        char tail = 0;
        if (std::sscanf(name.c_str(), "image%d.pn%c", &n, &tail) == 2 && tail == 'g' &&
            name == "image" + std::to_string(n) + ".png")
            highest = std::max(highest, n);
    }
    const std::string path = folder + "/image" + std::to_string(highest + 1) + ".png";
    if (ImageLib::WritePNGImage(path, shot, &why)) {
        display_info.stream() << "screenshot written: " << path << std::endl;
    } else {
        display_error.stream() << "screenshot not written: '" << path << "': " << why << std::endl;
        // The name was free: what stands there now is this try's.
        if (struct stat st; ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(path.c_str());
        if (made) ::rmdir(folder.c_str());
    }
    mUpdateFTimeAcc = 0.0;
    mLastTimeCheck = Tick();
}

bool MakeCursorPicture(Image* image, int cellWidth, int cellHeight, double scale, CursorPicture* out) {
    if (!image || image->width <= 0 || image->height <= 0 || !(scale > 0.0)) return false;
    // Where the software cursor puts the image: the picture spans the image
    // and the pointer's pixel.
    const CursorPlace place = PlaceCursor(cellWidth, cellHeight, image->width, image->height);
    const int ox = place.imageX, oy = place.imageY;
    const int left = std::min(ox, 0), top = std::min(oy, 0);
    const int w = std::max(ox + image->width, 1) - left, h = std::max(oy + image->height, 1) - top;
    // Drawn as the software cursor draws it, onto nothing: the pixels of
    // any form of the image (palette, display data, textures), exactly.
    MemoryImage canvas;
    canvas.Create(w, h);
    Graphics(&canvas).DrawImage(image, ox - left, oy - top);
    const std::uint32_t* bits = canvas.GetBits();
    // The shown picture's pixels are scaled by the nearest one: so is the
    // cursor.
    out->width = std::max(1, static_cast<int>(std::lround(w * scale)));
    out->height = std::max(1, static_cast<int>(std::lround(h * scale)));
    out->argb.resize(static_cast<std::size_t>(out->width) * out->height);
    for (int y = 0; y < out->height; ++y) {
        const int sy = std::min(h - 1, static_cast<int>(y / scale));
        for (int x = 0; x < out->width; ++x) {
            const int sx = std::min(w - 1, static_cast<int>(x / scale));
            out->argb[static_cast<std::size_t>(y) * out->width + x] = bits[static_cast<std::size_t>(sy) * w + sx];
        }
    }
    out->hotX = std::min(out->width - 1, static_cast<int>(std::lround(-left * scale)));
    out->hotY = std::min(out->height - 1, static_cast<int>(std::lround(-top * scale)));
    return true;
}

void VantAppBase::SetCursorImage(int number, Image* image) {
    if (number < 0 || number > 12) return;
    mCursorImages[number] = image;
    // Even the same picture may have changed: the desktop's copy goes.
    DropDesktopCursor(number);
    ApplyCursor();
}

double VantAppBase::PictureScale() {
    int w = 0, h = 0;
    if (!mHWnd || mWidth <= 0 || mHeight <= 0 || !mHost->ClientSize(mHWnd, &w, &h) || w <= 0 || h <= 0) return 1.0;
    // Letterboxed: the picture keeps its aspect.
    return std::min(static_cast<double>(w) / mWidth, static_cast<double>(h) / mHeight);
}

plat::CursorId VantAppBase::DesktopCursor(int number) {
    Image* image = mCursorImages[number];
    const double scale = PictureScale();
    DesktopCursorMade& made = mDesktopCursors[number];
    if (made.tried && made.image == image && made.scale == scale) return made.id;
    DropDesktopCursor(number);
    made.image = image;
    made.scale = scale;
    made.tried = true;
    const DDInterface* dd = GetDDInterface();
    CursorPicture picture;
    if (dd && MakeCursorPicture(image, dd->cursorWidth, dd->cursorHeight, scale, &picture))
        made.id = mHost->MakeColorCursor(picture.argb.data(), picture.width, picture.height, picture.hotX,
                                         picture.hotY);
    if (!made.id)
        display_info.stream() << "cursor " << number << " drawn by the game: the desktop has no colour cursor for it"
                              << std::endl;
    return made.id;
}

void VantAppBase::DropDesktopCursor(int number) {
    DesktopCursorMade& made = mDesktopCursors[number];
    if (made.id) mDroppedCursors.push_back(made.id);
    made = {};
}

void VantAppBase::FreeDroppedCursors() {
    for (const plat::CursorId id : mDroppedCursors) mHost->FreeCursor(id);
    mDroppedCursors.clear();
}

void VantAppBase::StartCursorThread() {
    if (mCursorThread.joinable()) return;
    mCursorThreadRunning = true;
    mCursorThread = std::thread([this] {
        using Steady = std::chrono::steady_clock;
        std::uint64_t seen = 0;
        // A move left to the next frame gets a look of its own in case none
        // comes; so does a loop busy past a frame's settling, every
        // kCursorLookMs, whose pump (and its note of a move) may be long in
        // coming.
        bool lookAgain = false;
        Steady::time_point lookAgainAt{}, nextBusyLook{};
        for (;;) {
            int settle = 5;
            if (const DDInterface* dd = GetDDInterface()) settle += dd->MillisecondsPerRefresh();
            {
                // Asleep while there is no software cursor to follow, and
                // while the loop waits: it wakes for the pointer's moves and
                // notes them. Out of a wait that ran its time it says
                // nothing: the thread looks in a frame's settling after the
                // wait's end.
                std::unique_lock<std::mutex> lock(mCursorWakeMutex);
                for (bool woke = false;; woke = true) {
                    if (!mCursorThreadRunning) break;
                    if (woke) ++mCursorWakes;
                    if (!mCursorFollowed) {
                        mCursorWake.wait(lock);
                        continue;
                    }
                    if (mCursorNotes != seen) break;
                    const Steady::time_point now = Steady::now();
                    if (lookAgain && now >= lookAgainAt) break;
                    // How long the loop has been beyond noting moves: busy
                    // since it left its wait, or still in the wait past the
                    // end it planned, as late to pump as a busy one.
                    const int away = mLoopWaiting ? plat::TickDiff(Tick(), mLoopWaitEnd)
                                                  : plat::TickDiff(Tick(), mLoopBusySince);
                    if (away > settle && now >= nextBusyLook) break;
                    const Steady::time_point at =
                        away > settle ? nextBusyLook : now + std::chrono::milliseconds(settle + 1 - away);
                    mCursorWake.wait_until(lock, lookAgain && lookAgainAt < at ? lookAgainAt : at);
                }
                if (!mCursorThreadRunning) break;
                seen = mCursorNotes;
            }
            lookAgain = false;
            nextBusyLook = Steady::now() + std::chrono::milliseconds(kCursorLookMs);
            if (mShutdown) break;
            DDInterface* dd = GetDDInterface();
            if (!dd || !dd->CursorImage()) continue;
            settle = dd->MillisecondsPerRefresh() + 5;
            int x = 0, y = 0;
            if (mPlayingDemo) {
                x = mLastDemoMouseX;
                y = mLastDemoMouseY;
            } else if (!mHost->LastPointer(&x, &y)) {
                continue;
            }
            if (x == dd->CursorX() && y == dd->CursorY()) continue;
            // Right after a frame the next one draws the cursor anyway.
            const int sinceDraw = plat::TickDiff(Tick(), mLastDrawTick);
            if (sinceDraw > settle) {
                dd->SetCursorPos(x, y);
                // Painted on the shown picture, which the loop's next pump
                // presents: a loop asleep wakes for it.
                WakeLoop(kWakerCursor);
            } else {
                dd->SetMousePos(x, y);
                lookAgain = true;
                lookAgainAt = Steady::now() + std::chrono::milliseconds(settle + 1 - sinceDraw);
            }
        }
        mCursorThreadRunning = false;
    });
}

void VantAppBase::StopCursorThread() {
    {
        std::lock_guard<std::mutex> lock(mCursorWakeMutex);
        mCursorThreadRunning = false;
    }
    mCursorWake.notify_all();
    if (mCursorThread.joinable()) mCursorThread.join();
}

void VantAppBase::NoteCursor() {
    {
        std::lock_guard<std::mutex> lock(mCursorWakeMutex);
        // No software cursor: the thread sleeps through the moves.
        if (!mCursorFollowed) return;
        ++mCursorNotes;
    }
    mCursorWake.notify_all();
}

void VantAppBase::NoteLoopWaits(int ms) {
    std::lock_guard<std::mutex> lock(mCursorWakeMutex);
    mLoopWaiting = true;
    mLoopWaitEnd = Tick() + static_cast<std::uint32_t>(ms);
}

void VantAppBase::NoteLoopAwake() {
    {
        std::lock_guard<std::mutex> lock(mCursorWakeMutex);
        mLoopWaiting = false;
        mLoopBusySince = Tick();
        // A wait that ran its time is when the cursor thread looks in anyway;
        // one cut short is told, so the loop's work is timed from now.
        if (!mCursorFollowed || plat::TickDiff(mLoopBusySince, mLoopWaitEnd) >= 0) return;
    }
    mCursorWake.notify_all();
}

void VantAppBase::FollowCursor(bool on) {
    {
        std::lock_guard<std::mutex> lock(mCursorWakeMutex);
        if (mCursorFollowed == on) return;
        mCursorFollowed = on;
        // Where the pointer went meanwhile is looked at once.
        if (on) ++mCursorNotes;
    }
    mCursorWake.notify_all();
}

}  // namespace Vant
