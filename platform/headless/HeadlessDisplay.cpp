/*
 * Stands in for a display device in tests. Each call first asks Fault whether the test injected a
 * result for its step; otherwise the device keeps its state in public fields that tests read back.
 * Create must succeed before the calls that make surfaces or set modes. SetCooperativeLevel and
 * SetDisplayMode decide the format and size that CurrentFormat and CreatePrimary use, and Present
 * and Flip record what would reach the screen. Every surface made is remembered weakly in made_,
 * so LoseSurfaces can mark the ones still alive as lost.
 */
#include "platform/headless/HeadlessDisplay.h"

namespace plat::headless {

// One entry per step: a new call replaces any pending fault for that step, and its skip count
// starts afresh.
void HeadlessDisplay::FailStep(Step step, HResult result, int callsToSkip, int times) {
    faults_[step] = {callsToSkip, result, times};
}

// Skip counts down first; after that the result is returned, and with a positive times the entry
// is erased when times reaches zero. Example: FailStep(Present, e, 2, 1) lets the next two calls
// through, fails the third, and is gone for the fourth. With times 0 the decrement never runs, so
// every later call fails.
HResult HeadlessDisplay::Fault(Step step) {
    auto it = faults_.find(step);
    if (it == faults_.end()) return res::DD_OK;
    if (it->second.skip > 0) {
        --it->second.skip;
        return res::DD_OK;
    }
    const HResult r = it->second.result;
    if (it->second.times > 0 && --it->second.times == 0) faults_.erase(it);
    return r;
}

// made_ holds weak pointers, so surfaces already freed elsewhere are skipped and the display keeps
// none alive; Release does not clear the list.
void HeadlessDisplay::LoseSurfaces() {
    for (auto& w : made_)
        if (auto s = w.lock()) s->MarkLost();
}

PixelFormat HeadlessDisplay::CurrentFormat() const {
    // The mode's depth counts only in exclusive mode with a mode set and the desktop not forced.
    // SetDisplayMode stores only 16 or 32, so 16 gives 565 and 32 gives 888.
    if (!exclusive || forceDesktopFormat || modeBpp == 0) return desktop;
    return modeBpp == 16 ? kFormat565 : kFormat888;
}

HResult HeadlessDisplay::Create() {
    if (HResult r = Fault(Step::Create); Failed(r)) return r;
    created_ = true;
    return res::DD_OK;
}

HResult HeadlessDisplay::QueryLegacyInterface() {
    if (!created_) return res::DDERR_NOTINITIALIZED;
    return Fault(Step::QueryLegacy);
}

HResult HeadlessDisplay::SetCooperativeLevel(WindowHandle w, bool excl) {
    if (!created_) return res::DDERR_NOTINITIALIZED;
    if (HResult r = Fault(Step::CooperativeLevel); Failed(r)) return r;
    window = w;
    exclusive = excl;
    // Leaving exclusive mode forgets the mode, so CurrentFormat falls back to the desktop format
    // and CreatePrimary to the client size.
    if (!excl) modeWidth = modeHeight = modeBpp = 0;
    return res::DD_OK;
}

HResult HeadlessDisplay::SetDisplayMode(int width, int height, int bpp) {
    if (!created_) return res::DDERR_NOTINITIALIZED;
    if (!exclusive) return res::DDERR_NOEXCLUSIVEMODE;
    // The injected fault is checked before the arguments, so it wins even for a mode that would be
    // refused.
    if (HResult r = Fault(Step::DisplayMode); Failed(r)) return r;
    if (width <= 0 || height <= 0 || (bpp != 16 && bpp != 32)) return res::DDERR_UNSUPPORTEDMODE;
    modeWidth = width;
    modeHeight = height;
    modeBpp = bpp;
    return res::DD_OK;
}

HResult HeadlessDisplay::CreatePrimary(bool withBackBuffer, std::shared_ptr<Surface>* out) {
    if (!out) return res::DDERR_INVALIDPARAMS;
    if (!created_) return res::DDERR_NOTINITIALIZED;
    if (HResult r = Fault(Step::Primary); Failed(r)) return r;
    // In exclusive mode with forceDesktopFormat or no mode yet, this is the desktop format, so a
    // desktop of any depth but 16 or 32 is refused just below.
    const PixelFormat f = CurrentFormat();
    // A flipping chain exists only in the depths the display can show.
    if (exclusive && f.bpp != 16 && f.bpp != 32) return res::DDERR_INVALIDPIXELFORMAT;
    // Full-screen size needs both exclusive mode and a mode set; exclusive mode without a mode
    // uses the client size, 640x480 by default.
    const bool full = exclusive && modeBpp != 0;
    const int w = full ? modeWidth : clientWidth, h = full ? modeHeight : clientHeight;
    // Records vsync as it stands now; later SetVSync calls change only vsync.
    vsyncAtPrimary = vsync;
    primary = std::make_shared<Surface>(w, h, f, MemoryKind::Video);
    primary->SetRole(true, false);
    // A previous back buffer is dropped even when none is asked for, so GetBackBuffer then reports
    // DDERR_NOTFOUND.
    backBuffer.reset();
    if (withBackBuffer) {
        backBuffer = std::make_shared<Surface>(w, h, f, MemoryKind::Video);
        backBuffer->SetRole(false, true);
        made_.push_back(backBuffer);
    }
    made_.push_back(primary);
    // Counts once per call, so a primary with a back buffer adds one, not two.
    ++surfacesCreated;
    *out = primary;
    return res::DD_OK;
}

HResult HeadlessDisplay::GetBackBuffer(std::shared_ptr<Surface>* out) {
    if (!out) return res::DDERR_INVALIDPARAMS;
    if (HResult r = Fault(Step::BackBuffer); Failed(r)) return r;
    if (!backBuffer) return res::DDERR_NOTFOUND;
    *out = backBuffer;
    return res::DD_OK;
}

HResult HeadlessDisplay::CreateSurface(int width, int height, MemoryKind kind, std::shared_ptr<Surface>* out) {
    if (!out) return res::DDERR_INVALIDPARAMS;
    if (!created_) return res::DDERR_NOTINITIALIZED;
    if (HResult r = Fault(Step::Surface); Failed(r)) return r;
    if (width <= 0 || height <= 0) return res::DDERR_INVALIDPARAMS;
    auto s = std::make_shared<Surface>(width, height, CurrentFormat(), kind);
    made_.push_back(s);
    ++surfacesCreated;
    *out = std::move(s);
    return res::DD_OK;
}

HResult HeadlessDisplay::CreateClipper(std::shared_ptr<Clipper>* out) {
    if (!out) return res::DDERR_INVALIDPARAMS;
    if (HResult r = Fault(Step::Clipper); Failed(r)) return r;
    *out = std::make_shared<Clipper>();
    return res::DD_OK;
}

HResult HeadlessDisplay::SetClipper(const std::shared_ptr<Clipper>& clipper) {
    if (HResult r = Fault(Step::SetClipper); Failed(r)) return r;
    if (!primary) return res::DDERR_INVALIDOBJECT;
    attachedClipper = clipper;
    return res::DD_OK;
}

HResult HeadlessDisplay::GetMonitorFrequency(int* hz) {
    if (!hz) return res::DDERR_INVALIDPARAMS;
    if (HResult r = Fault(Step::MonitorFrequency); Failed(r)) return r;
    *hz = refreshHz;
    return res::DD_OK;
}

HResult HeadlessDisplay::GetScanLine(int*) { return res::DDERR_UNSUPPORTED; }

HResult HeadlessDisplay::Present(const Rect* rect) {
    if (HResult r = Fault(Step::Present); Failed(r)) return r;
    if (!primary) return res::DDERR_NOTINITIALIZED;
    if (HResult r = primary->IsLost(); Failed(r)) return r;
    // Takes the primary's changed area and discards it, so the log holds only the rectangle asked
    // for.
    primary->TakeChanged(nullptr);
    presents.push_back(rect ? *rect : Rect{0, 0, primary->Width(), primary->Height()});
    return res::DD_OK;
}

HResult HeadlessDisplay::Flip() {
    if (HResult r = Fault(Step::Flip); Failed(r)) return r;
    if (!primary || !backBuffer) return res::DDERR_NOFLIPHW;
    if (HResult r = primary->IsLost(); Failed(r)) return r;
    // What was drawn into the back buffer becomes the picture.
    if (HResult r = primary->Blt(nullptr, *backBuffer, nullptr, 0); Failed(r)) return r;
    // A flip is counted here and is not added to presents.
    ++flips;
    return res::DD_OK;
}

void HeadlessDisplay::Release() {
    // The counters, presents and made_ keep their contents. created_ is cleared, so Create must
    // run again before surfaces or modes can be made.
    ++releases;
    primary.reset();
    backBuffer.reset();
    attachedClipper.reset();
    created_ = false;
    exclusive = false;
    modeWidth = modeHeight = modeBpp = 0;
}

}  // namespace plat::headless
