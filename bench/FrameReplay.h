#pragma once
// The peer of the frame benchmarks: a frame's draws, recorded once from our
// drawing context by an image that only writes them down, replayed through
// SDL2's software renderer into a surface of the same size and format.
// The game frame benchmarks draw both sides through WholePixels, so both do
// the same work.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "framework/graphics/image/Image.h"
#include "framework/graphics/image/MemoryImage.h"
#include "framework/graphics/image/Transform.h"
#include "platform/Surface.h"
#include "testkit/RecordingImage.h"

namespace benchreplay {

// A copy of a picture's bytes, to tell whether a draw changed it.
class Snapshot {
public:
    void Take(const void* bytes, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(bytes);
        copy_.assign(b, b + n);
    }
    // Whether the picture differs from the copy, which then takes it.
    bool Changed(const void* bytes) {
        if (std::memcmp(copy_.data(), bytes, copy_.size()) == 0) return false;
        std::memcpy(copy_.data(), bytes, copy_.size());
        return true;
    }

private:
    std::vector<std::uint8_t> copy_;
};

// The game frame as both sides can draw it. SDL's software renderer places every
// copy at whole pixels (it truncates a float destination), where ours
// filters a draw that falls between pixels; so such a draw is moved to the
// nearest whole pixel and copied 1:1 before it reaches our screen image and
// the recording alike. Every other draw passes unchanged. It counts the
// images it hands on; given the surface the target draws into, it notes for
// each whether it changed a pixel of it, which is what the target really
// drew: a sprite lost anywhere in our own drawing shows there.
class WholePixels : public Vant::Image {
public:
    explicit WholePixels(Vant::Image* target, const plat::Surface* watched = nullptr)
        : target_(target), watched_(watched) {
        width = target->width;
        height = target->height;
        Resync();
    }
    int imageDraws = 0;
    // Per image draw, in order: whether it changed the watched surface.
    std::vector<bool> changed;
    // Draws that fell between pixels and were moved.
    int moved = 0;
    // The image draw of this index (from 0) is counted as handed on but
    // never reaches the target: a sprite our drawing lost, planted.
    int lose = -1;

    void BlitF(Vant::Image* s, float x, float y, const Vant::Rect& src, const Vant::Rect& clip, const Vant::Color& c,
               int mode) override {
        // Clipped as the drawing context clips a draw at whole pixels.
        const int ix = int(std::floor(x + 0.5f)), iy = int(std::floor(y + 0.5f));
        moved += float(ix) != x || float(iy) != y;
        const Vant::Rect dest = Vant::Rect(ix, iy, src.width, src.height).Intersection(clip);
        if (dest.width < 1 || dest.height < 1) return;
        if (HandOn())
            target_->Blit(s, dest.x, dest.y,
                          Vant::Rect(src.x + dest.x - ix, src.y + dest.y - iy, dest.width, dest.height), c, mode);
        Drew();
    }

    // The draws other than images change the surface too: not the next
    // image's doing.
    bool FillPolygon3D(const int* points, int n, const Vant::Rect* clip, const Vant::Color& c, int mode, int ox,
                       int oy, bool flag) override {
        const bool r = target_->FillPolygon3D(points, n, clip, c, mode, ox, oy, flag);
        Resync();
        return r;
    }
    void FillRect(const Vant::Rect& r, const Vant::Color& c, int mode) override {
        target_->FillRect(r, c, mode);
        Resync();
    }
    void DrawRect(const Vant::Rect& r, const Vant::Color& c, int mode) override {
        target_->DrawRect(r, c, mode);
        Resync();
    }
    void ClearRect(const Vant::Rect& r) override {
        target_->ClearRect(r);
        Resync();
    }
    void DrawLine(double x1, double y1, double x2, double y2, const Vant::Color& c, int mode) override {
        target_->DrawLine(x1, y1, x2, y2, c, mode);
        Resync();
    }
    void FillScanLines(const int* spans, int n, const Vant::Color& c, int mode) override {
        target_->FillScanLines(spans, n, c, mode);
        Resync();
    }
    void Blit(Vant::Image* s, int x, int y, const Vant::Rect& src, const Vant::Color& c, int mode) override {
        if (HandOn()) target_->Blit(s, x, y, src, c, mode);
        Drew();
    }
    void BlitRotated(Vant::Image* s, float x, float y, const Vant::Rect& src, const Vant::Rect& clip,
                     const Vant::Color& c, int mode, double angle, float cx, float cy) override {
        if (HandOn()) target_->BlitRotated(s, x, y, src, clip, c, mode, angle, cx, cy);
        Drew();
    }
    void StretchBlit(Vant::Image* s, const Vant::Rect& dest, const Vant::Rect& src, const Vant::Rect& clip,
                     const Vant::Color& c, int mode, bool fast) override {
        if (HandOn()) target_->StretchBlit(s, dest, src, clip, c, mode, fast);
        Drew();
    }
    void BlitMatrix(Vant::Image* s, float x, float y, const Vant::Matrix3& m, const Vant::Rect& clip,
                    const Vant::Color& c, int mode, const Vant::Rect& src, bool blend) override {
        if (HandOn()) target_->BlitMatrix(s, x, y, m, clip, c, mode, src, blend);
        Drew();
    }
    void BlitTrianglesTextured(Vant::Image* s, const Vant::TriVertex (*t)[3], int n, const Vant::Rect& clip,
                               const Vant::Color& c, int mode, float ox, float oy, bool blend) override {
        if (HandOn()) target_->BlitTrianglesTextured(s, t, n, clip, c, mode, ox, oy, blend);
        Drew();
    }
    void BlitMirror(Vant::Image* s, int x, int y, const Vant::Rect& src, const Vant::Color& c, int mode) override {
        if (HandOn()) target_->BlitMirror(s, x, y, src, c, mode);
        Drew();
    }
    void StretchBlitMirror(Vant::Image* s, const Vant::Rect& dest, const Vant::Rect& src, const Vant::Rect& clip,
                           const Vant::Color& c, int mode, bool fast) override {
        if (HandOn()) target_->StretchBlitMirror(s, dest, src, clip, c, mode, fast);
        Drew();
    }
    bool DrawsThrough3D() const override { return target_->DrawsThrough3D(); }

private:
    // Counts an image draw; false for the one planted as lost.
    bool HandOn() { return imageDraws++ != lose; }
    // After an image draw: whether the watched surface changed.
    void Drew() {
        if (watched_) changed.push_back(seen_.Changed(watched_->Data()));
    }
    void Resync() {
        if (watched_) seen_.Take(watched_->Data(), std::size_t(watched_->Pitch()) * std::size_t(watched_->Height()));
    }

    Vant::Image* target_;
    const plat::Surface* watched_;
    Snapshot seen_;
};

// What the frame asked the screen image to do.
struct Op {
    enum Kind { kFill, kBlit, kStretch, kTurned } kind;
    Vant::Image* source;
    Vant::Rect src, dest, clip;
    Vant::Color color;
    int mode;
    // Turned blits (rotated, or through a matrix of a turn and a scale):
    // the exact destination, the turn in SDL's degrees (clockwise) and the
    // centre relative to the destination.
    float x = 0, y = 0, w = 0, h = 0;
    double degrees = 0;
    float centreX = 0, centreY = 0;
};

// A frame's draws as the replay makes them.
struct Draws {
    std::vector<Op> ops;
    // Draws the replay has no counterpart for.
    int unsupported = 0;
    int ImageDraws() const {
        int n = 0;
        for (const Op& op : ops) n += op.kind != Op::kFill;
        return n;
    }
};

// The recorded calls as draws; the screen image's size clips the plain blits.
inline Draws Replayable(const graphicstest::RecordingImage& screen) {
    constexpr double kDegrees = 57.29577951308232;
    // Turned blits keep their exact destination beside the rounded one.
    const auto turned = [](const graphicstest::Call& k, float x, float y, float w, float h, double degrees, float cx,
                           float cy) {
        return Op{.kind = Op::kTurned, .source = k.source, .src = k.src,
                  .dest = Vant::Rect(int(x), int(y), int(w), int(h)), .clip = k.clip, .color = k.color,
                  .mode = k.drawMode, .x = x, .y = y, .w = w, .h = h, .degrees = degrees, .centreX = cx,
                  .centreY = cy};
    };
    Draws out;
    for (const graphicstest::Call& k : screen.calls) {
        if (k.op == "FillRect") {
            out.ops.push_back({Op::kFill, nullptr, {}, k.rect, k.rect, k.color, k.drawMode});
        } else if (k.op == "Blit" || k.op == "BlitF") {
            const Vant::Rect clip = k.op == "Blit" ? Vant::Rect(0, 0, screen.width, screen.height) : k.clip;
            Op op{Op::kBlit, k.source, k.src, Vant::Rect(int(k.x1), int(k.y1), k.src.width, k.src.height), clip,
                  k.color, k.drawMode};
            // A draw between pixels goes to SDL at its float place (where
            // its software renderer truncates it to whole pixels, copied
            // nearest, not filtered as ours does).
            op.x = float(k.x1);
            op.y = float(k.y1);
            op.w = float(k.src.width);
            op.h = float(k.src.height);
            out.ops.push_back(op);
        } else if (k.op == "StretchBlit") {
            out.ops.push_back({Op::kStretch, k.source, k.src, k.rect, k.clip, k.color, k.drawMode});
        } else if (k.op == "BlitRotated") {
            // Our angles turn counter-clockwise, in radians.
            out.ops.push_back(turned(k, float(k.x1), float(k.y1), float(k.src.width), float(k.src.height),
                                     -k.angle * kDegrees, k.centreX, k.centreY));
        } else if (k.op == "BlitMatrix") {
            // The matrix maps the source rect, centred on its middle, to the
            // destination; a turn and a scale are what the game's spots give.
            const Vant::Matrix3& m = k.matrix;
            const float a = m.m[0][0], b = m.m[0][1], cc = m.m[1][0], d = m.m[1][1];
            const float w = float(k.src.width) * std::sqrt(a * a + cc * cc);
            const float h = float(k.src.height) * std::sqrt(b * b + d * d);
            const float mx = m.m[0][2] + float(k.x1) - 0.5f, my = m.m[1][2] + float(k.y1) - 0.5f;
            out.ops.push_back(turned(k, mx - w / 2, my - h / 2, w, h, std::atan2(double(cc), double(a)) * kDegrees,
                                     w / 2, h / 2));
        } else {
            ++out.unsupported;
        }
    }
    return out;
}

// What `draw` hands a w x h screen image, recorded once. Outlines arrive as
// the four fills of an image with no outline of its own, as SDL has none of
// our shape.
template <class Draw>
Draws Record(int w, int h, Draw&& draw) {
    graphicstest::RecordingImage screen(w, h);
    screen.keepOutlines = false;
    draw(static_cast<Vant::Image*>(&screen));
    return Replayable(screen);
}

// The recorded draws through SDL2's software renderer: opaque images as
// textures in the target's format, the rest ARGB8888; additive draws
// (mode 1) with SDL's add mode, opaque images drawn untinted without
// blending (SDL's fastest copy), the rest with blending, the draw colour as
// colour and alpha modulation, turned draws smoothed, the rest copied 1:1
// (at whole pixels: SDL truncates a float place). It counts the images it
// drew.
class SdlReplay {
public:
    SdlReplay(const std::vector<Op>& ops, int w, int h, Uint32 format) : ops_(ops) {
        target_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, SDL_BITSPERPIXEL(format), format);
        renderer_ = SDL_CreateSoftwareRenderer(target_);
        for (const Op& op : ops_) {
            if (!op.source || textures_.count(op.source)) continue;
            auto* m = dynamic_cast<Vant::MemoryImage*>(op.source);
            if (!m) continue;
            const uint32_t* p = m->GetBits();
            bool opaque = p != nullptr;
            for (int i = 0; opaque && i < m->width * m->height; ++i) opaque = (p[i] >> 24) == 0xFF;
            SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(m->GetBits(), m->width, m->height, 32, m->width * 4,
                                                                SDL_PIXELFORMAT_ARGB8888);
            if (opaque) {
                // In the target's own format, as its user would keep an opaque
                // picture: SDL then copies its rows as they are instead of
                // converting every pixel of it every frame.
                opaque_.insert(op.source);
                SDL_Surface* native = SDL_ConvertSurfaceFormat(s, format, 0);
                SDL_Texture* t =
                    SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STATIC, native->w, native->h);
                SDL_UpdateTexture(t, nullptr, native->pixels, native->pitch);
                SDL_FreeSurface(native);
                textures_[op.source] = t;
                ++native_;
            } else {
                textures_[op.source] = SDL_CreateTextureFromSurface(renderer_, s);
            }
            SDL_FreeSurface(s);
        }
    }
    ~SdlReplay() {
        for (auto& [image, t] : textures_) SDL_DestroyTexture(t);
        SDL_DestroyRenderer(renderer_);
        SDL_FreeSurface(target_);
    }
    SdlReplay(const SdlReplay&) = delete;
    SdlReplay& operator=(const SdlReplay&) = delete;

    // Draws whose source image the replay could not make a texture of.
    int missing() const {
        int n = 0;
        for (const Op& op : ops_) n += op.kind != Op::kFill && !textures_.count(op.source);
        return n;
    }

    // The image draws of the last frame that SDL took.
    int drawn() const { return drawn_; }
    // Per image draw of the last watched frame: whether it changed the
    // target. One that did not lies off the screen, or shows nothing.
    const std::vector<bool>& changed() const { return changed_; }

    // Textures in the target's format (the opaque images); the rest are
    // ARGB8888.
    int nativeTextures() const { return native_; }

    // Watched, each draw is flushed and the target compared after it (for
    // the checks, not the timing).
    void Frame(bool watch = false) {
        drawn_ = 0;
        changed_.clear();
        Snapshot seen;
        const std::size_t bytes = std::size_t(target_->pitch) * std::size_t(target_->h);
        if (watch) seen.Take(target_->pixels, bytes);
        for (const Op& op : ops_) {
            Draw(op);
            if (!watch) continue;
            SDL_RenderFlush(renderer_);
            if (op.kind == Op::kFill)
                seen.Take(target_->pixels, bytes);
            else
                changed_.push_back(seen.Changed(target_->pixels));
        }
        SDL_RenderPresent(renderer_);
        benchmark::DoNotOptimize(target_->pixels);
    }

    const SDL_Surface& Target() const { return *target_; }

private:
    void Draw(const Op& op) {
        const SDL_BlendMode blend = op.mode == 1 ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND;
        const SDL_Rect clip{op.clip.x, op.clip.y, op.clip.width, op.clip.height};
        SDL_RenderSetClipRect(renderer_, &clip);
        const SDL_Rect d{op.dest.x, op.dest.y, op.dest.width, op.dest.height};
        if (op.kind == Op::kFill) {
            SDL_SetRenderDrawBlendMode(renderer_, blend);
            SDL_SetRenderDrawColor(renderer_, Uint8(op.color.r), Uint8(op.color.g), Uint8(op.color.b),
                                   Uint8(op.color.a));
            SDL_RenderFillRect(renderer_, &d);
            return;
        }
        auto it = textures_.find(op.source);
        if (it == textures_.end()) return;
        SDL_Texture* t = it->second;
        const bool untinted = op.color.r == 255 && op.color.g == 255 && op.color.b == 255 && op.color.a == 255;
        SDL_SetTextureBlendMode(t, op.mode == 0 && untinted && opaque_.count(op.source) ? SDL_BLENDMODE_NONE : blend);
        SDL_SetTextureColorMod(t, Uint8(op.color.r), Uint8(op.color.g), Uint8(op.color.b));
        SDL_SetTextureAlphaMod(t, Uint8(op.color.a));
        // Our 3D device samples turned draws bilinearly: so does SDL then.
        SDL_SetTextureScaleMode(t, op.kind == Op::kTurned ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        const SDL_Rect s{op.src.x, op.src.y, op.src.width, op.src.height};
        if (op.kind == Op::kTurned) {
            const SDL_FRect fd{op.x, op.y, op.w, op.h};
            const SDL_FPoint centre{op.centreX, op.centreY};
            drawn_ += SDL_RenderCopyExF(renderer_, t, &s, &fd, op.degrees, &centre, SDL_FLIP_NONE) == 0;
        } else if (op.kind == Op::kBlit && (op.x != float(op.dest.x) || op.y != float(op.dest.y))) {
            const SDL_FRect fd{op.x, op.y, op.w, op.h};
            drawn_ += SDL_RenderCopyF(renderer_, t, &s, &fd) == 0;
        } else {
            drawn_ += SDL_RenderCopy(renderer_, t, &s, &d) == 0;
        }
    }

    const std::vector<Op>& ops_;
    SDL_Surface* target_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::map<Vant::Image*, SDL_Texture*> textures_;
    std::set<Vant::Image*> opaque_;
    int drawn_ = 0;
    int native_ = 0;
    std::vector<bool> changed_;
};

}  // namespace benchreplay
