/*
 * Brings up the display's surfaces and keeps a software cursor drawn over them. Init opens the
 * device and makes the primary, a full-screen back buffer, a draw surface of its own and two
 * cursor-sized areas. It then derives shifts, bit counts and lookup tables from the primary's
 * masks. SetVideoMemoryDraw and AimDrawSurface choose the surface frames are drawn on and rebuild
 * the screen image around it. Redraw copies or flips each frame to the screen with the cursor in
 * it, while SetCursorPos, from the cursor thread, moves the cursor on the primary between frames
 * by saving and putting back cell-sized backgrounds.
 */
#include "framework/graphics/display/DDInterface.h"

#include <algorithm>
#include <bit>

#include "framework/graphics/display/DDImage.h"
#include "framework/graphics/d3d/DirectXErrors.h"
#include "framework/graphics/context/Graphics.h"
#include "orvek/Log.h"

namespace Vant {

namespace {

orvek::LogChannel display_error("graphics.display", 1);

// Shift is the count of trailing zeros; bits spans from the lowest to the highest set bit. For
// 0xF800: countr_zero 11, countl_zero 16, bits 32-16-11 = 5. A zero mask returns early because
// countr_zero(0) is 32 and the sum would come out negative.
void MaskShape(std::uint32_t mask, int* shift, int* bits) {
    if (mask == 0) {
        *shift = *bits = 0;
        return;
    }
    *shift = std::countr_zero(mask);
    *bits = 32 - std::countl_zero(mask) - *shift;
}

}  // namespace

void DerivePixelFormat(NativeDisplay& d, std::uint32_t redMask, std::uint32_t greenMask, std::uint32_t blueMask) {
    d.redMask = redMask;
    d.greenMask = greenMask;
    d.blueMask = blueMask;
    MaskShape(redMask, &d.redShift, &d.redBits);
    MaskShape(greenMask, &d.greenShift, &d.greenBits);
    MaskShape(blueMask, &d.blueShift, &d.blueBits);
}

// Integer halves, truncated toward zero. With a 64-wide cell and a 32-wide image: cellX = -32,
// imageX = -32 + 16 = -16. An image wider than the cell gives a negative centring term, so the
// image starts left of the cell.
CursorPlace PlaceCursor(int cellWidth, int cellHeight, int imageWidth, int imageHeight) {
    CursorPlace place;
    place.cellX = -(cellWidth / 2);
    place.cellY = -(cellHeight / 2);
    place.imageX = place.cellX + (cellWidth - imageWidth) / 2;
    place.imageY = place.cellY + (cellHeight - imageHeight) / 2;
    return place;
}

// The index is the sum of two channel values, each at most max, so it never exceeds 2*max. For
// bits 5, max is 31, there are 63 entries and t[40] = 31. LockedSurfaceTarget accepts such a table
// only for 1..8 bits and exactly this size.
std::vector<int> BuildAdditiveTable(int bits) {
    const int max = (1 << bits) - 1;
    std::vector<int> t(2 * max + 1);
    for (int i = 0; i <= 2 * max; ++i) t[i] = std::min(i, max);
    return t;
}

// Scales an 8-bit value into the mask's field; the final & drops bits that fall below the field.
// For mask 0xF800 and a = 128: 0xF800*128/255 = 0x7C7C, which masks to 0x7800; a = 255 gives the
// mask itself.
std::vector<int> BuildChannelTable(std::uint32_t mask) {
    std::vector<int> t(256);
    for (std::uint32_t a = 0; a < 256; ++a) t[a] = static_cast<int>((mask * a / 255) & mask);
    return t;
}

DDInterface::DDInterface(plat::DisplayDevice& device, GraphicsApp* app)
    : device_(device), app_(app ? app : GetGraphicsApp()) {}

// Images() hands back a copy of the set taken under the lock, so each image can drop its surface
// and its pointer back to this display without touching the live set.
DDInterface::~DDInterface() {
    Cleanup();
    // Images that outlive the display keep their pixels in memory.
    for (DDImage* image : Images()) {
        image->DeleteDDSurface();
        image->ddInterface = nullptr;
    }
}

// initialised_ is cleared first so Redraw refuses from here on. The device's cooperative level is
// dropped and the device released only when Init had opened it, so a second call only repeats the
// resets.
void DDInterface::Cleanup() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    initialised_ = false;
    frameShown_ = false;
    d3d.Cleanup();
    cursorAreaSaved_ = false;
    oldCursorImage_.reset();
    newCursorImage_.reset();
    screenImage_.reset();
    oldCursorArea_.reset();
    newCursorArea_.reset();
    drawSurface_.reset();
    ownDrawSurface_.reset();
    backBuffer_.reset();
    primary_.reset();
    if (deviceOpen_) {
        device_.SetCooperativeLevel(window_, false);
        device_.Release();
        deviceOpen_ = false;
    }
}

std::string DDInterface::ResultToString(int code) {
    static const char* const kNames[] = {
        "RESULT_OK", "RESULT_FAIL", "RESULT_DD_CREATE_FAIL", "RESULT_SURFACE_FAIL",
        "RESULT_EXCLUSIVE_FAIL", "RESULT_DISPCHANGE_FAIL", "RESULT_INVALID_COLORDEPTH",
    };
    if (code < 0 || code >= static_cast<int>(std::size(kNames))) return "RESULT_UNKNOWN";
    return kNames[code];
}

// A success leaves the last error text in place.
bool DDInterface::CheckDXError(plat::HResult result, const std::string& operation) {
    if (!plat::Failed(result)) return false;
    errorText_ = operation + ": " + GetDirectXErrorString(static_cast<std::uint32_t>(result));
    return true;
}

// out is reset first so every failure leaves the caller null. The depth check runs after the
// device made the surface, so a refused surface is dropped with s. Before a primary exists no
// depth is checked.
plat::HResult DDInterface::CreateSurface(int width, int height, plat::MemoryKind kind,
                                         std::shared_ptr<plat::Surface>* out) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    out->reset();
    std::shared_ptr<plat::Surface> s;
    if (plat::HResult r = device_.CreateSurface(width, height, kind, &s); plat::Failed(r)) return r;
    if (primary_ && primary_->Format().bpp != 16 && primary_->Format().bpp != 32)
        return plat::res::DDERR_INVALIDPIXELFORMAT;
    *out = std::move(s);
    return plat::res::DD_OK;
}

// Every failure returns its Result code with the error text set and initialised_ still false.
// Surfaces made before the failure stay until the next Cleanup or Init.
int DDInterface::Init(plat::WindowHandle window, bool windowed) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Cleanup();

    if (CheckDXError(device_.Create(), "DirectDrawCreateEx")) return RESULT_DD_CREATE_FAIL;
    deviceOpen_ = true;
    // Spelt as the texts compared elsewhere expect.
    if (CheckDXError(device_.QueryLegacyInterface(), "QueryrInterface IID_IDirectDraw")) return RESULT_DD_CREATE_FAIL;
    // The callback runs only when a test actually ran and its verdict is new.
    if (RunD3DTestIfWanted(window) && tester->resultIsNew && test3D.onNewResult) test3D.onNewResult();

    // Size and depth are read from config only here; later changes take effect at the next Init.
    width_ = config.width;
    height_ = config.height;
    fullScreenBpp_ = config.colorDepth;
    window_ = window;
    windowed_ = windowed;

    // Known before the primary is made: the device picks how it presents
    // by it.
    const bool vsync = config.waitForVSync && !config.noVSyncWait;
    device_.SetVSync(vsync);
    vsyncSet_ = vsync;

    std::shared_ptr<plat::Clipper> clipper;
    if (!windowed) {
        if (CheckDXError(device_.SetCooperativeLevel(window, true), "SetCooperativeLevel FullScreen"))
            return RESULT_EXCLUSIVE_FAIL;
        if (CheckDXError(device_.SetDisplayMode(width_, height_, fullScreenBpp_), "SetDisplayMode FullScreen"))
            return RESULT_DISPCHANGE_FAIL;
        plat::HResult r = device_.CreatePrimary(true, &primary_);
        // The new primary checks its own depth; full screen reports the refusal as a surface failure.
        if (!plat::Failed(r) && primary_->Format().bpp != 16 && primary_->Format().bpp != 32) {
            primary_.reset();
            r = plat::res::DDERR_INVALIDPIXELFORMAT;
        }
        if (CheckDXError(r, "CreateSurface FullScreen Primary")) return RESULT_SURFACE_FAIL;
        // Only full screen takes the attached back buffer here; windowed it stays null until
        // SetVideoMemoryDraw(true) creates one.
        if (CheckDXError(device_.GetBackBuffer(&backBuffer_), "GetAttachedSurface")) return RESULT_SURFACE_FAIL;
        if (CheckDXError(CreateSurface(width_, height_, plat::MemoryKind::System, &ownDrawSurface_),
                         "CreateSurface FullScreen DrawSurface"))
            return RESULT_SURFACE_FAIL;
        if (CheckDXError(device_.CreateClipper(&clipper), "CreateClipper FullScreen")) return RESULT_FAIL;
    } else {
        device_.SetCooperativeLevel(window, false);  // cannot matter windowed
        plat::HResult r = device_.CreatePrimary(false, &primary_);
        if (!plat::Failed(r) && primary_->Format().bpp != 16 && primary_->Format().bpp != 32) {
            primary_.reset();
            r = plat::res::DDERR_INVALIDPIXELFORMAT;
        }
        // Windowed, a wrong depth is reported apart from other surface failures, so the caller can
        // tell them from each other.
        if (r == plat::res::DDERR_INVALIDPIXELFORMAT) {
            CheckDXError(r, "CreateSurface Windowed Primary");
            return RESULT_INVALID_COLORDEPTH;
        }
        if (CheckDXError(r, "CreateSurface Windowed Primary")) return RESULT_SURFACE_FAIL;
        if (CheckDXError(CreateSurface(width_, height_, plat::MemoryKind::System, &ownDrawSurface_),
                         "CreateSurface Windowed DrawSurface"))
            return RESULT_SURFACE_FAIL;
        if (CheckDXError(device_.CreateClipper(&clipper), "CreateClipper Windowed")) return RESULT_FAIL;
    }

    // Both branches returned on a failed CreateClipper, so clipper is set here. A clipper that
    // refuses the window is simply not attached, and Init goes on.
    if (!plat::Failed(clipper->SetWindow(window))) device_.SetClipper(clipper);

    int hz = 0;
    const plat::HResult fr = device_.GetMonitorFrequency(&hz);
    refreshFallback_ = false;
    // Unknown or out-of-range rates are clamped and flagged. 75 Hz gives 13 ms per refresh, 50
    // becomes 60 (16 ms) and 144 becomes 100 (10 ms). hz is never zero at the division.
    if (plat::Failed(fr) || hz < 60) {
        refreshFallback_ = true;
        hz = 60;
    } else if (hz > 100) {
        refreshFallback_ = true;
        hz = 100;
    }
    refreshRate_ = hz;
    msPerRefresh_ = 1000 / hz;

    if (CheckDXError(CreateSurface(cursorWidth, cursorHeight, plat::MemoryKind::System, &oldCursorArea_),
                     "CreateSurface OldCursorArea"))
        return RESULT_SURFACE_FAIL;
    if (CheckDXError(CreateSurface(cursorWidth, cursorHeight, plat::MemoryKind::System, &newCursorArea_),
                     "CreateSurface NewCursorArea"))
        return RESULT_SURFACE_FAIL;

    cursorAreaSaved_ = false;
    // Each cursor area gets its own DDImage so PaintCursor can draw the cursor into it through
    // Graphics.
    for (auto [area, image] : {std::pair{&oldCursorArea_, &oldCursorImage_}, std::pair{&newCursorArea_, &newCursorImage_}}) {
        *image = std::make_unique<DDImage>(this);
        (*image)->SetSurface(*area);
        (*image)->SetImageMode(false, false);
    }

    // The masks, shifts, bits and tables come from the primary, so every blitter converts to the
    // format actually shown.
    const plat::PixelFormat& f = primary_->Format();
    bpp = f.bpp;
    DerivePixelFormat(*this, f.rMask, f.gMask, f.bMask);
    redAdd_ = BuildAdditiveTable(redBits);
    greenAdd_ = BuildAdditiveTable(greenBits);
    blueAdd_ = BuildAdditiveTable(blueBits);
    redTable_ = BuildChannelTable(redMask);
    greenTable_ = BuildChannelTable(greenMask);
    blueTable_ = BuildChannelTable(blueMask);
    // Starts from the own draw surface. SetVideoMemoryDraw then builds the screen image, and
    // AimDrawSurface may switch to the primary. The video-memory choice made before this Init is
    // kept.
    drawSurface_ = ownDrawSurface_;
    SetVideoMemoryDraw(videoMemoryDraw_);

    // 3D is asked for through Set3D before Init; on failure initialised_ stays false.
    if (is3D_ && !Start3D()) {
        display_error.stream() << errorText_ << " (" << static_cast<int>(RESULT_3D_FAIL) << ")" << std::endl;
        return RESULT_3D_FAIL;
    }

    ++initCount_;
    initialised_ = true;
    return RESULT_OK;
}

}  // namespace Vant

namespace Vant {

void DDInterface::AddDDImage(DDImage* image) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    images_.insert(image);
}

void DDInterface::RemoveDDImage(DDImage* image) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    images_.erase(image);
}

// A copy, so callers can walk it without holding the lock.
std::set<DDImage*> DDInterface::Images() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return images_;
}

NativeFormat DDInterface::Format() const {
    return NativeFormat{redMask, greenMask, blueMask, redBits, greenBits, blueBits, redShift, greenShift, blueShift};
}

// When the video-memory back buffer cannot be made, drawing stays in system memory.
void DDInterface::SetVideoMemoryDraw(bool on) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    videoMemoryDraw_ = on;
    // Windowed, the back buffer is made only once drawing goes there.
    if (on && !backBuffer_ && plat::Failed(CreateSurface(width_, height_, plat::MemoryKind::Video, &backBuffer_)))
        videoMemoryDraw_ = false;
    // The old screen image goes first so its lock count cannot stop AimDrawSurface from
    // retargeting.
    screenImage_.reset();
    AimDrawSurface();
    screenImage_ = std::make_unique<DDImage>(this);
    screenImage_->SetSurface(videoMemoryDraw_ ? backBuffer_ : drawSurface_);
    screenImage_->surfaceInVideoMemory = videoMemoryDraw_;
    screenImage_->wantVideoMemory = videoMemoryDraw_;
    screenImage_->SetImageMode(false, false);
}

bool DDInterface::DrawsIntoPrimary() const {
    // The software cursor's moves between frames are drawn onto the
    // primary, by another thread: they must not meet the frame being drawn.
    return windowed_ && !videoMemoryDraw_ && !cursorImage_ && primary_ && ownDrawSurface_ &&
           primary_->Format() == ownDrawSurface_->Format() && primary_->Width() == ownDrawSurface_->Width() &&
           primary_->Height() == ownDrawSurface_->Height();
}

// This does nothing before Init or while a draw holds the screen image locked. Redraw and
// SetCursorImage call it again, so a skipped switch happens later.
void DDInterface::AimDrawSurface() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!ownDrawSurface_ || (screenImage_ && screenImage_->lockCount > 0)) return;
    const std::shared_ptr<plat::Surface>& wanted = DrawsIntoPrimary() ? primary_ : ownDrawSurface_;
    if (wanted == drawSurface_) return;
    // Dirty parts of a frame are drawn over the last one: it comes along.
    if (drawSurface_) wanted->Blt(nullptr, *drawSurface_, nullptr, 0);
    drawSurface_ = wanted;
    d3d.Retarget(drawSurface_);
    // The same screen image, which a draw under way may hold between its
    // steps, goes on drawing where the frame now is.
    if (screenImage_ && !videoMemoryDraw_) {
        screenImage_->SetSurface(drawSurface_);
        screenImage_->DropMemoryForms();
    }
}

bool DDInterface::Redraw(const Rect* rect) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!initialised_) return false;
    if (!Finish3DFrame()) return false;
    // A software cursor shown or gone since: the next frame is drawn where
    // it now belongs.
    AimDrawSurface();
    // While set, SetCursorPos only records the pointer, so the cursor thread does not draw on the
    // primary mid-present.
    inRedraw_ = true;
    const plat::Rect src = rect ? plat::Rect{rect->x, rect->y, rect->width, rect->height}
                                : plat::Rect{0, 0, width_, height_};
    // The primary is the client area itself: no screen offset.
    const plat::Rect dst = src;
    // Recomputed every frame so config changes apply; the device is told only when the value
    // differs from the last one set.
    const bool vsync = config.waitForVSync && !config.noVSyncWait;
    if (vsyncSet_ != static_cast<int>(vsync)) {
        device_.SetVSync(vsync);
        vsyncSet_ = vsync;
    }
    bool failed = false;
    if (!windowed_) {
        // The frame is copied to the back buffer unless it was drawn there. The cursor is drawn at
        // the latest pointer position, then the buffers flip.
        if (!config.showingDesktopSurface && config.pageFlip) {
            if (!videoMemoryDraw_) backBuffer_->Blt(&dst, *drawSurface_, &src, 0);
            cursorX_ = mouseX_.load();
            cursorY_ = mouseY_.load();
            DrawCursor(backBuffer_.get(), true);
            failed = CheckDXError(device_.Flip(), "Redraw FullScreen Flip");
        } else {
            plat::HResult r = primary_->Blt(&dst, *drawSurface_, &src, 0);
            if (!plat::Failed(r)) r = device_.Present(&dst);
            failed = CheckDXError(r, "Redraw FullScreen Blt");
        }
    } else if (!videoMemoryDraw_) {
        // The cursor is drawn into the frame itself, its background saved in oldCursorArea_,
        // before the frame is copied to the primary.
        cursorX_ = mouseX_.load();
        cursorY_ = mouseY_.load();
        DrawCursor(drawSurface_.get(), false);
        // Stops probing after three failures.
        if (vsync && vsyncFailures_ < 3) {
            // The beam position is never known here, so the split present
            // is never taken; each try counts as a failure.
            int line = 0;
            if (plat::Failed(device_.GetScanLine(&line))) ++vsyncFailures_;
        }
        // When frames are drawn into the primary there is nothing to copy. In that case no cursor
        // image is set, so DrawCursor above returned without drawing.
        plat::HResult r = drawSurface_ == primary_ ? plat::res::DD_OK : primary_->Blt(&dst, *drawSurface_, &src, 0);
        if (!plat::Failed(r)) r = device_.Present(&dst);
        if (cursorAreaSaved_) {
            // The draw surface gets its background back; the primary shows
            // the cursor over the same saved background.
            RestoreCursorArea(drawSurface_.get(), false);
            // Kept set so the cursor thread's next MoveCursor restores the primary's cell from
            // oldCursorArea_.
            cursorAreaSaved_ = true;
        }
        failed = CheckDXError(r, "Redraw Windowed");
    } else {
        // Video-memory drawing: the cursor goes into the back buffer, which is then copied to the
        // primary.
        cursorX_ = mouseX_.load();
        cursorY_ = mouseY_.load();
        DrawCursor(backBuffer_.get(), true);
        plat::HResult r = primary_->Blt(&dst, *backBuffer_, &src, 0);
        if (!plat::Failed(r)) r = device_.Present(&dst);
        failed = CheckDXError(r, "Redraw Windowed");
    }
    inRedraw_ = false;
    // The first shown frame lets SetCursorPos start drawing on the primary.
    if (!failed) frameShown_ = true;
    return !failed;
}

// Showing or hiding a cursor can move drawing off or onto the primary.
bool DDInterface::SetCursorImage(Image* image) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (image == cursorImage_) return false;
    cursorImage_ = image;
    AimDrawSurface();
    return true;
}

// Pointer (10,10) with a 64x64 cell gives (-22,-22,64,64), clipped to (0,0,42,42).
Rect DDInterface::CursorCell(int x, int y) const {
    const CursorPlace place = PlaceCursor(cursorWidth, cursorHeight);
    return Rect(x + place.cellX, y + place.cellY, cursorWidth, cursorHeight).Intersection(Rect(0, 0, width_, height_));
}

bool DDInterface::SaveCell(plat::Surface* surface, plat::Surface* area, int x, int y) {
    const Rect c = CursorCell(x, y);
    if (c.width <= 0 || c.height <= 0) return false;
    const CursorPlace place = PlaceCursor(cursorWidth, cursorHeight);
    // The unclipped cell corner, so positions inside the area stay fixed however much is clipped.
    // In the example above, from (0,0,42,42) becomes to (22,22,42,42).
    const int ox = x + place.cellX, oy = y + place.cellY;
    plat::Rect from{c.x, c.y, c.width, c.height};
    plat::Rect to{c.x - ox, c.y - oy, c.width, c.height};
    if (!plat::Failed(area->Blt(&to, *surface, &from, 0))) return true;
    // The surface may be smaller than the picture: once more within its own size.
    plat::SurfaceDesc desc;
    surface->GetDesc(&desc);
    const Rect own = c.Intersection(Rect(0, 0, desc.width, desc.height));
    if (own.width <= 0 || own.height <= 0) return false;
    from = {own.x, own.y, own.width, own.height};
    to = {own.x - ox, own.y - oy, own.width, own.height};
    return !plat::Failed(area->Blt(&to, *surface, &from, 0));
}

// The reverse of SaveCell. Only changes put on the primary for the screen are marked changed.
void DDInterface::PutCell(plat::Surface* area, plat::Surface* surface, int x, int y, bool toScreen) {
    const Rect c = CursorCell(x, y);
    if (c.width <= 0 || c.height <= 0) return;
    const CursorPlace place = PlaceCursor(cursorWidth, cursorHeight);
    const int ox = x + place.cellX, oy = y + place.cellY;
    const plat::Rect from{c.x - ox, c.y - oy, c.width, c.height};
    const plat::Rect to{c.x, c.y, c.width, c.height};
    surface->Blt(&to, *area, &from, 0);
    if (toScreen && surface == primary_.get()) surface->MarkChanged(to);
}

// The background under the cell is saved first. It is what RestoreCursorArea and MoveCursor put
// back.
void DDInterface::DrawCursor(plat::Surface* surface, bool toScreen) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const Image* cursor = cursorImage_;
    if (!cursor || !primary_ || !surface || !oldCursorArea_) {
        cursorAreaSaved_ = false;
        return;
    }
    cursorAreaSaved_ = SaveCell(surface, oldCursorArea_.get(), cursorX_, cursorY_);
    if (!cursorAreaSaved_) return;
    const CursorPlace place = PlaceCursor(cursorWidth, cursorHeight, cursor->width, cursor->height);
    // Drawing into the frame's own surface goes straight through the screen image. Any other
    // surface gets the cursor composed in newCursorArea_ over a copy of the background, then put
    // as one cell.
    if (surface == drawSurface_.get() && !is3D_ && screenImage_ && !videoMemoryDraw_) {
        PaintCursor(screenImage_.get(), cursorX_ + place.imageX, cursorY_ + place.imageY);
        return;
    }
    // Image corner within the cell: for a 64 cell and a 32 image, -16 - (-32) = 16.
    const int ix = place.imageX - place.cellX, iy = place.imageY - place.cellY;
    newCursorArea_->Blt(nullptr, *oldCursorArea_, nullptr, 0);
    PaintCursor(newCursorImage_.get(), ix, iy);
    PutCell(newCursorArea_.get(), surface, cursorX_, cursorY_, toScreen);
}

void DDInterface::MoveCursor(plat::Surface* surface, bool toScreen, int x, int y) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const Image* cursor = cursorImage_;
    if (!cursor || !primary_ || !surface || !oldCursorArea_) {
        cursorAreaSaved_ = false;
        return;
    }
    const CursorPlace place = PlaceCursor(cursorWidth, cursorHeight, cursor->width, cursor->height);
    const int ix = place.imageX - place.cellX, iy = place.imageY - place.cellY;
    // 1. What lies under the new cell.
    const bool newSaved = SaveCell(surface, newCursorArea_.get(), x, y);
    // 2. Where the cells overlap, the old area holds the true background
    //    and the new area caught the old cursor: swap that in, and put the
    //    cursor into the old area so restoring it keeps the cursor shown.
    const int dx = x - cursorX_, dy = y - cursorY_;
    // In new-cell coordinates. For dx = 10, dy = 0, the overlap is (0,0,54,64) and its source in
    // the old cell starts at x = 10.
    const Rect overlap = Rect(-dx, -dy, cursorWidth, cursorHeight).Intersection(Rect(0, 0, cursorWidth, cursorHeight));
    if (overlap.width > 0 && overlap.height > 0 && cursorAreaSaved_ && newSaved) {
        const plat::Rect to{overlap.x, overlap.y, overlap.width, overlap.height};
        const plat::Rect from{overlap.x + dx, overlap.y + dy, overlap.width, overlap.height};
        newCursorArea_->Blt(&to, *oldCursorArea_, &from, 0);
        PaintCursor(oldCursorImage_.get(), dx + ix, dy + iy);
    }
    // 3. The old cell gets its background back (with the cursor where the
    //    cells overlap).
    if (cursorAreaSaved_) PutCell(oldCursorArea_.get(), surface, cursorX_, cursorY_, toScreen);
    // 4. The new background becomes the saved one.
    oldCursorArea_->Blt(nullptr, *newCursorArea_, nullptr, 0);
    // 5. The cursor over it, onto the new cell.
    if (newSaved) {
        PaintCursor(newCursorImage_.get(), ix, iy);
        PutCell(newCursorArea_.get(), surface, x, y, toScreen);
    }
    // Only after both cells are written, so the cursor thread's readers never see a position ahead
    // of the drawing.
    cursorX_ = x;
    cursorY_ = y;
    cursorAreaSaved_ = newSaved;
}

// Clears the flag so the next DrawCursor or SetCursorPos saves a fresh background instead of
// moving over a stale one.
void DDInterface::RestoreCursorArea(plat::Surface* surface, bool toScreen) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!cursorAreaSaved_ || !primary_ || !surface) return;
    PutCell(oldCursorArea_.get(), surface, cursorX_, cursorY_, toScreen);
    cursorAreaSaved_ = false;
}

void DDInterface::SetCursorPos(int x, int y) {
    // Stored before any early return, so the next Redraw draws the cursor where the pointer now
    // is.
    mouseX_ = x;
    mouseY_ = y;
    if (inRedraw_) return;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // While frames are still drawn into the primary (a cursor shown during
    // a draw), the next present brings the cursor; so does the first frame
    // of a display started anew, whose primary is blank until then: a cell
    // of it shown would stand black round the cursor over the last picture.
    if (!initialised_ || !frameShown_ || inRedraw_ || drawSurface_ == primary_) return;
    // With no background saved (first show, or after a restore), the cursor is drawn afresh;
    // otherwise the old cell is repaired as the cursor moves.
    if (!cursorAreaSaved_) {
        cursorX_ = x;
        cursorY_ = y;
        DrawCursor(primary_.get(), true);
    } else {
        MoveCursor(primary_.get(), true, x, y);
    }
}

void DDInterface::PaintCursor(DDImage* image, int x, int y) {
    // Read once from the atomic, so the image cannot change between the check and the draw.
    Image* cursor = cursorImage_;
    if (!image || !cursor) return;
    Graphics g(image);
    g.DrawImage(cursor, x, y);
}

}  // namespace Vant
