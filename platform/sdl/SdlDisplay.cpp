#include "platform/sdl/SdlDisplay.h"

#include <SDL.h>

#include "orvek/Log.h"

namespace plat::sdl {

namespace {

orvek::LogChannel display_warning("platform.display", 2);

Uint32 TextureFormat(const PixelFormat& f) {
    if (f == kFormat565) return SDL_PIXELFORMAT_RGB565;
    if (f == kFormat555) return SDL_PIXELFORMAT_RGB555;
    return SDL_PIXELFORMAT_ARGB8888;
}

// As a window's surface would describe the format: the top byte of an
// x8-8-8 pixel is no alpha.
Uint32 WindowFormat(const PixelFormat& f) {
    return f == kFormat888 ? Uint32{SDL_PIXELFORMAT_RGB888} : TextureFormat(f);
}

}  // namespace

SdlDisplay::SdlDisplay(SdlWindowService& windows) : windows_(windows) {
    windows_.SetPumpHook([this] { PresentChanged(); });
}

SdlDisplay::~SdlDisplay() {
    windows_.SetPumpHook(nullptr);
    Release();
}

HResult SdlDisplay::Create() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return res::DDERR_NODIRECTDRAWHW;
    created_ = true;
    return res::DD_OK;
}

HResult SdlDisplay::SetCooperativeLevel(WindowHandle window, bool exclusive) {
    if (!created_) return res::DDERR_NOTINITIALIZED;
    SDL_Window* w = SDL_GetWindowFromID(static_cast<Uint32>(window));
    if (!w) return res::DDERR_NOHWND;
    window_ = window;
    exclusive_ = exclusive;
    if (!exclusive) modeWidth_ = modeHeight_ = modeBpp_ = 0;
    // The desktop's full screen: entering it never changes the desktop mode.
    if (exclusive && !(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) &&
        SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        return res::DSERR_GENERIC;
    return res::DD_OK;
}

HResult SdlDisplay::SetDisplayMode(int width, int height, int bpp) {
    if (!created_) return res::DDERR_NOTINITIALIZED;
    if (!exclusive_) return res::DDERR_NOEXCLUSIVEMODE;
    if (width <= 0 || height <= 0 || (bpp != 16 && bpp != 32)) return res::DDERR_UNSUPPORTEDMODE;
    modeWidth_ = width;
    modeHeight_ = height;
    modeBpp_ = bpp;
    return res::DD_OK;
}

PixelFormat SdlDisplay::Format() const {
    if (exclusive_ && modeBpp_ == 16) return kFormat565;
    return kFormat888;
}

HResult SdlDisplay::CreatePrimary(bool withBackBuffer, std::shared_ptr<Surface>* out) {
    if (!out) return res::DDERR_INVALIDPARAMS;
    if (!created_) return res::DDERR_NOTINITIALIZED;
    SDL_Window* w = SDL_GetWindowFromID(static_cast<Uint32>(window_));
    if (!w) return res::DDERR_NOHWND;
    int width = modeWidth_, height = modeHeight_;
    if (!exclusive_ || modeBpp_ == 0) SDL_GetWindowSize(w, &width, &height);
    if (width <= 0 || height <= 0) return res::DDERR_INVALIDPARAMS;

    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    const PixelFormat f = Format();
    primary_ = std::make_shared<Surface>(width, height, f, MemoryKind::Video);
    // Loading a GL driver takes longer than everything else before the
    // first frame, and SDL can give a window GL only by making it anew: the
    // choice is made here, while the window is still hidden. A renderer is
    // made where it is needed (the picture scaled, vsync), or where the
    // window has GL already.
    int windowWidth = 0, windowHeight = 0;
    SDL_GetWindowSize(w, &windowWidth, &windowHeight);
    SDL_Surface* surface = nullptr;
    if (!vsync_ && windowWidth == width && windowHeight == height && !(SDL_GetWindowFlags(w) & SDL_WINDOW_OPENGL))
        surface = SDL_GetWindowSurface(w);
    if (!surface || surface->w != width || surface->h != height) {
        if (HResult r = MakeRenderer(w); Failed(r)) {
            primary_.reset();
            return r;
        }
    } else {
        LendWindowSurface(surface);
    }
    primary_->SetRole(true, false);
    backBuffer_.reset();
    if (withBackBuffer) {
        backBuffer_ = std::make_shared<Surface>(width, height, f, MemoryKind::Video);
        backBuffer_->SetRole(false, true);
    }
    *out = primary_;
    return res::DD_OK;
}

HResult SdlDisplay::GetBackBuffer(std::shared_ptr<Surface>* out) {
    if (!out) return res::DDERR_INVALIDPARAMS;
    if (!backBuffer_) return res::DDERR_NOTFOUND;
    *out = backBuffer_;
    return res::DD_OK;
}

HResult SdlDisplay::CreateSurface(int width, int height, MemoryKind kind, std::shared_ptr<Surface>* out) {
    if (!out) return res::DDERR_INVALIDPARAMS;
    if (!created_) return res::DDERR_NOTINITIALIZED;
    if (width <= 0 || height <= 0) return res::DDERR_INVALIDPARAMS;
    *out = std::make_shared<Surface>(width, height, Format(), kind);
    return res::DD_OK;
}

HResult SdlDisplay::CreateClipper(std::shared_ptr<Clipper>* out) {
    if (!out) return res::DDERR_INVALIDPARAMS;
    *out = std::make_shared<Clipper>();
    return res::DD_OK;
}

HResult SdlDisplay::SetClipper(const std::shared_ptr<Clipper>&) {
    return primary_ ? res::DD_OK : res::DDERR_INVALIDOBJECT;
}

HResult SdlDisplay::GetMonitorFrequency(int* hz) {
    if (!hz) return res::DDERR_INVALIDPARAMS;
    SDL_Window* w = SDL_GetWindowFromID(static_cast<Uint32>(window_));
    const int index = w ? SDL_GetWindowDisplayIndex(w) : 0;
    SDL_DisplayMode mode{};
    *hz = SDL_GetCurrentDisplayMode(index < 0 ? 0 : index, &mode) == 0 ? mode.refresh_rate : 0;
    return res::DD_OK;
}

void SdlDisplay::LendWindowSurface(SDL_Surface* s) {
    // The picture is drawn and shown in the window's own memory where it
    // has the primary's layout, rather than copied there at every present.
    if (s && s->w == primary_->Width() && s->h == primary_->Height() && !SDL_MUSTLOCK(s) &&
        s->format->format == WindowFormat(primary_->Format()))
        primary_->Borrow(static_cast<std::uint8_t*>(s->pixels), s->pitch);
}

HResult SdlDisplay::MakeRenderer(SDL_Window* w) {
    // A renderer may take the window's surface away: the primary's pixels
    // become its own first.
    if (primary_) primary_->Own();
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = SDL_CreateRenderer(w, -1, vsync_ ? SDL_RENDERER_PRESENTVSYNC : 0);
    windows_.WindowRemade(window_);
    if (!renderer_) {
        display_warning.stream() << "no renderer: " << SDL_GetError() << std::endl;
        return res::DDERR_NODIRECTDRAWHW;
    }
    // Letterboxed at any window size; pointer events come back in picture
    // coordinates.
    SDL_RenderSetLogicalSize(renderer_, primary_->Width(), primary_->Height());
    texture_ = SDL_CreateTexture(renderer_, TextureFormat(primary_->Format()), SDL_TEXTUREACCESS_STREAMING,
                                 primary_->Width(), primary_->Height());
    if (!texture_) {
        display_warning.stream() << "no texture: " << SDL_GetError() << std::endl;
        return res::DDERR_OUTOFVIDEOMEMORY;
    }
    return res::DD_OK;
}

HResult SdlDisplay::Put(const Rect& r, bool fromPump) {
    const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
    const int x1 = std::min(r.x + r.w, primary_->Width()), y1 = std::min(r.y + r.h, primary_->Height());
    const SDL_Rect area{x0, y0, x1 - x0, y1 - y0};
    SDL_Window* w = SDL_GetWindowFromID(static_cast<Uint32>(window_));
    if (!w) return res::DDERR_NOHWND;
    if (!renderer_) {
        if (primary_->Borrowed()) {
            if (area.w <= 0 || area.h <= 0 || SDL_UpdateWindowSurfaceRects(w, &area, 1) == 0) return res::DD_OK;
            // The window's surface went with a change of the window's size,
            // its memory still there: the primary takes its pixels back,
            // but only where no other thread may be drawing the cursor into
            // them (presents come under the display's lock, the pump's
            // without it: the next present sees to it).
            if (fromPump) return res::DSERR_GENERIC;
            primary_->Own();
        }
        SDL_Surface* s = SDL_GetWindowSurface(w);
        if (s && s->w == primary_->Width() && s->h == primary_->Height()) {
            if (area.w <= 0 || area.h <= 0) return res::DD_OK;
            if (!fromPump) {
                LendWindowSurface(s);
                // The window's picture came anew: all of it goes up.
                if (primary_->Borrowed())
                    return SDL_UpdateWindowSurface(w) == 0 ? res::DD_OK : res::DSERR_GENERIC;
            }
            const int bytes = primary_->Format().bpp / 8;
            const std::uint8_t* first =
                primary_->Data() + static_cast<std::size_t>(y0) * primary_->Pitch() + x0 * bytes;
            auto* to = static_cast<std::uint8_t*>(s->pixels) + static_cast<std::size_t>(y0) * s->pitch +
                       x0 * s->format->BytesPerPixel;
            if (SDL_ConvertPixels(area.w, area.h, WindowFormat(primary_->Format()), first, primary_->Pitch(),
                                  s->format->format, to, s->pitch) != 0 ||
                SDL_UpdateWindowSurfaceRects(w, &area, 1) != 0)
                return res::DSERR_GENERIC;
            return res::DD_OK;
        }
        if (fromPump) return res::DSERR_GENERIC;
        // The window no longer matches the picture (a desktop that sized
        // it): from now on the renderer scales it.
        if (HResult made = MakeRenderer(w); Failed(made)) return made;
        return Put({0, 0, primary_->Width(), primary_->Height()}, fromPump);
    }
    const int bytes = primary_->Format().bpp / 8;
    const std::uint8_t* first = primary_->Data() + static_cast<std::size_t>(y0) * primary_->Pitch() + x0 * bytes;
    if (area.w > 0 && area.h > 0 && SDL_UpdateTexture(texture_, &area, first, primary_->Pitch()) != 0)
        return res::DSERR_GENERIC;
    return Show();
}

HResult SdlDisplay::Show() {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (SDL_RenderCopy(renderer_, texture_, nullptr, nullptr) != 0) return res::DSERR_GENERIC;
    SDL_RenderPresent(renderer_);
    return res::DD_OK;
}

HResult SdlDisplay::Present(const Rect* rect) {
    if (!primary_) return res::DDERR_NOTINITIALIZED;
    if (HResult r = primary_->IsLost(); Failed(r)) return r;
    Rect all{0, 0, primary_->Width(), primary_->Height()};
    Rect area = rect ? *rect : all;
    Rect changed;
    if (primary_->TakeChanged(&changed)) {
        // Whatever the cursor changed meanwhile goes up too.
        const int x0 = std::min(area.x, changed.x), y0 = std::min(area.y, changed.y);
        const int x1 = std::max(area.x + area.w, changed.x + changed.w);
        const int y1 = std::max(area.y + area.h, changed.y + changed.h);
        area = {x0, y0, x1 - x0, y1 - y0};
    }
    return Put(area, false);
}

HResult SdlDisplay::Flip() {
    if (!primary_ || !backBuffer_) return res::DDERR_NOFLIPHW;
    if (HResult r = primary_->Blt(nullptr, *backBuffer_, nullptr, 0); Failed(r)) return r;
    return Present(nullptr);
}

void SdlDisplay::PresentChanged() {
    if (!primary_) return;
    Rect changed;
    if (!primary_->TakeChanged(&changed)) return;
    Put(changed, true);
}

void SdlDisplay::SetVSync(bool on) {
    vsync_ = on;
    if (renderer_) {
        SDL_RenderSetVSync(renderer_, on ? 1 : 0);
    } else if (on && primary_) {
        // Only a renderer waits for the vertical blank.
        if (SDL_Window* w = SDL_GetWindowFromID(static_cast<Uint32>(window_)); w && !Failed(MakeRenderer(w)))
            Put({0, 0, primary_->Width(), primary_->Height()}, false);
    }
}

void SdlDisplay::Release() {
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    // The renderer, and the memory the primary may use, belong to a window
    // that may be gone already.
    const bool windowThere = SDL_GetWindowFromID(static_cast<Uint32>(window_)) != nullptr;
    if (primary_) primary_->Own(windowThere);
    if (renderer_ && windowThere) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    primary_.reset();
    backBuffer_.reset();
    created_ = false;
    exclusive_ = false;
    modeWidth_ = modeHeight_ = modeBpp_ = 0;
}

}  // namespace plat::sdl
