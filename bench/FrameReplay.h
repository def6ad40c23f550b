#pragma once
// The peer of the frame benchmarks: a frame's draws, recorded once from our
// drawing context by an image that only writes them down, replayed through
// SDL2's software renderer into a surface of the same size and format, at
// its best for each kind of draw (see SdlReplay).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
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

// Our side of the frame benchmarks' checks: every draw passes to the target
// unchanged, as the game makes it. It counts the images it hands on; given
// the surface the target draws into, it notes for each whether it changed a
// pixel of it, which is what the target really drew: a sprite lost anywhere
// in our own drawing shows there.
class Watching : public Vant::Image {
public:
    explicit Watching(Vant::Image* target, const plat::Surface* watched = nullptr)
        : target_(target), watched_(watched) {
        width = target->width;
        height = target->height;
        Resync();
    }
    int imageDraws = 0;
    // Per image draw, in order: whether it changed the watched surface.
    std::vector<bool> changed;
    // The image draw of this index (from 0) is counted as handed on but
    // never reaches the target: a sprite our drawing lost, planted.
    int lose = -1;

    void BlitF(Vant::Image* s, float x, float y, const Vant::Rect& src, const Vant::Rect& clip, const Vant::Color& c,
               int mode) override {
        if (HandOn()) target_->BlitF(s, x, y, src, clip, c, mode);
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
    // Plain blits: the place asked for, which may lie between pixels (dest
    // then starts at the whole pixel below it). Turned blits (rotated, or
    // through a matrix of a turn and a scale): the exact destination, the
    // turn in SDL's degrees (clockwise) and the centre relative to the
    // destination.
    float x = 0, y = 0, w = 0, h = 0;
    double degrees = 0;
    float centreX = 0, centreY = 0;

    bool BetweenPixels() const { return kind == kBlit && (x != std::floor(x) || y != std::floor(y)); }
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
    int BetweenPixels() const {
        int n = 0;
        for (const Op& op : ops) n += op.BetweenPixels();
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
            const float x = float(k.x1), y = float(k.y1);
            Op op{Op::kBlit, k.source, k.src,
                  Vant::Rect(int(std::floor(x)), int(std::floor(y)), k.src.width, k.src.height), clip, k.color,
                  k.drawMode};
            op.x = x;
            op.y = y;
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

// A rect of ARGB texels resampled at a place between pixels, fx and fy its
// fractions (0 <= f < 1): pixel (i, j) of the result shows the rect at
// (i - fx, j - fy), the four texels around that point mixed bilinearly,
// each weighed by its alpha as well, and texels outside the rect clear, as
// our draws between pixels sample. The result is a column wider where fx
// is not 0 and a row taller where fy is not 0, its colour straight.
inline std::vector<std::uint32_t> Resampled(const std::uint32_t* bits, int stride, const Vant::Rect& src, float fx,
                                            float fy, int& w, int& h) {
    w = src.width + (fx > 0);
    h = src.height + (fy > 0);
    std::vector<std::uint32_t> out(std::size_t(w) * std::size_t(h));
    const auto texel = [&](int i, int j) -> std::uint32_t {
        return i < 0 || j < 0 || i >= src.width || j >= src.height
                   ? 0u
                   : bits[std::size_t(src.y + j) * std::size_t(stride) + std::size_t(src.x + i)];
    };
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const double u = i - double(fx), v = j - double(fy);
            const int i0 = int(std::floor(u)), j0 = int(std::floor(v));
            const double a = u - i0, b = v - j0;
            const std::uint32_t t[4] = {texel(i0, j0), texel(i0 + 1, j0), texel(i0, j0 + 1), texel(i0 + 1, j0 + 1)};
            const double weight[4] = {(1 - a) * (1 - b), a * (1 - b), (1 - a) * b, a * b};
            double alpha = 0, c[3] = {0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const double wa = weight[k] * double(t[k] >> 24);
                alpha += wa;
                for (int ch = 0; ch < 3; ++ch) c[ch] += wa * double((t[k] >> (16 - 8 * ch)) & 0xFF);
            }
            std::uint32_t word = std::uint32_t(std::lround(alpha)) << 24;
            if (alpha > 0)
                for (int ch = 0; ch < 3; ++ch)
                    word |= std::uint32_t(std::min(255L, std::lround(c[ch] / alpha))) << (16 - 8 * ch);
            out[std::size_t(j) * std::size_t(w) + std::size_t(i)] = word;
        }
    return out;
}

// The recorded draws through SDL2's software renderer into a surface of the
// target's format, each kind of draw in SDL's fastest form for it:
// - opaque images drawn untinted and 1:1: textures in the target's format,
//   copied without blending;
// - other images drawn untinted and 1:1 with blending: surfaces in SDL's
//   run-length form, blitted straight onto the renderer's surface;
// - turned draws: one texture per cel of a sheet, so SDL need not cut the
//   cel out every time; smoothed, as ours filters them;
// - the rest (tinted, additive, stretched): textures, the opaque ones in the
//   target's format and the others ARGB8888, the draw colour as colour and
//   alpha modulation, blend or add mode.
// SDL's renderer places a copy at whole pixels only, where ours filters a
// draw that falls between pixels; such a draw comes to SDL already
// filtered at its fraction (Resampled, made once before the timing) and is
// copied 1:1 at the whole pixel below its place: the same picture, for less
// work than ours does. It counts the images it drew.
class SdlReplay {
public:
    SdlReplay(const std::vector<Op>& ops, int w, int h, Uint32 format) : ops_(ops), format_(format) {
        target_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, SDL_BITSPERPIXEL(format), format);
        renderer_ = SDL_CreateSoftwareRenderer(target_);
        prepared_.resize(ops_.size());
        for (std::size_t i = 0; i < ops_.size(); ++i) Prepare(ops_[i], prepared_[i]);
        // The run-length forms are made on their first blit: once here, on
        // a target cleared afterwards.
        Frame();
        SDL_FillRect(target_, nullptr, 0);
    }
    ~SdlReplay() {
        for (SDL_Texture* t : textures_) SDL_DestroyTexture(t);
        for (SDL_Surface* s : surfaces_) SDL_FreeSurface(s);
        SDL_DestroyRenderer(renderer_);
        SDL_FreeSurface(target_);
    }
    SdlReplay(const SdlReplay&) = delete;
    SdlReplay& operator=(const SdlReplay&) = delete;

    // Draws whose source image the replay could not take.
    int missing() const {
        int n = 0;
        for (std::size_t i = 0; i < ops_.size(); ++i)
            n += ops_[i].kind != Op::kFill && !prepared_[i].texture && !prepared_[i].surface;
        return n;
    }

    // The image draws of the last frame that SDL took.
    int drawn() const { return drawn_; }
    // Per image draw of the last watched frame: whether it changed the
    // target. One that did not lies off the screen, or shows nothing.
    const std::vector<bool>& changed() const { return changed_; }

    // Textures in the target's format (the opaque images); the rest are
    // ARGB8888.
    int nativeTextures() const { return int(native_.size()); }
    // Draws a frame makes from run-length surfaces, and the cel textures of
    // its turned draws.
    int runLengthDraws() const {
        int n = 0;
        for (const Prepared& p : prepared_) n += p.surface != nullptr;
        return n;
    }
    int celTextures() const { return int(cels_.size()); }

    // Watched, each draw is flushed and the target compared after it (for
    // the checks, not the timing).
    void Frame(bool watch = false) {
        drawn_ = 0;
        changed_.clear();
        Snapshot seen;
        const std::size_t bytes = std::size_t(target_->pitch) * std::size_t(target_->h);
        if (watch) seen.Take(target_->pixels, bytes);
        for (std::size_t i = 0; i < ops_.size(); ++i) {
            const Op& op = ops_[i];
            Draw(op, prepared_[i]);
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
    // What one draw takes: a texture for the renderer, or a surface blitted
    // straight onto the target; the rects within it and on the target.
    struct Prepared {
        SDL_Texture* texture = nullptr;
        SDL_Surface* surface = nullptr;
        bool opaque = false;
        SDL_Rect src{}, dest{};
    };

    static bool Untinted(const Op& op) {
        return op.color.r == 255 && op.color.g == 255 && op.color.b == 255 && op.color.a == 255;
    }

    // ARGB8888 words of w x h pixels as a surface of its own.
    SDL_Surface* OwnSurface(const std::uint32_t* words, int w, int h, int stride) {
        SDL_Surface* view = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(words), w, h, 32,
                                                               stride * 4, SDL_PIXELFORMAT_ARGB8888);
        SDL_Surface* own = SDL_ConvertSurfaceFormat(view, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(view);
        surfaces_.push_back(own);
        return own;
    }
    SDL_Texture* TextureOf(SDL_Surface* s) {
        SDL_Texture* t = SDL_CreateTextureFromSurface(renderer_, s);
        textures_.push_back(t);
        return t;
    }
    SDL_Surface* RunLength(SDL_Surface* s) {
        SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
        SDL_SetSurfaceRLE(s, 1);
        return s;
    }

    // The image's texture: in the target's own format when it is opaque, as
    // its user would keep an opaque picture (SDL then copies its rows as
    // they are instead of converting every pixel of it every frame).
    SDL_Texture* ImageTexture(Vant::MemoryImage* m) {
        if (auto it = images_.find(m); it != images_.end()) return it->second;
        const std::uint32_t* p = m->GetBits();
        bool opaque = true;
        for (int i = 0; opaque && i < m->width * m->height; ++i) opaque = (p[i] >> 24) == 0xFF;
        SDL_Texture* t;
        if (opaque) {
            SDL_Surface* view = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(p), m->width,
                                                                   m->height, 32, m->width * 4,
                                                                   SDL_PIXELFORMAT_ARGB8888);
            SDL_Surface* native = SDL_ConvertSurfaceFormat(view, format_, 0);
            t = SDL_CreateTexture(renderer_, format_, SDL_TEXTUREACCESS_STATIC, native->w, native->h);
            SDL_UpdateTexture(t, nullptr, native->pixels, native->pitch);
            SDL_FreeSurface(native);
            SDL_FreeSurface(view);
            textures_.push_back(t);
            native_.insert(m);
        } else {
            t = TextureOf(OwnSurface(p, m->width, m->height, m->width));
        }
        return images_[m] = t;
    }
    SDL_Surface* ImageRunLength(Vant::MemoryImage* m) {
        if (auto it = runLength_.find(m); it != runLength_.end()) return it->second;
        return runLength_[m] = RunLength(OwnSurface(m->GetBits(), m->width, m->height, m->width));
    }
    SDL_Texture* CelTexture(Vant::MemoryImage* m, const Vant::Rect& cel) {
        const auto key = std::make_tuple(m, cel.x, cel.y, cel.width, cel.height);
        if (auto it = cels_.find(key); it != cels_.end()) return it->second;
        const std::uint32_t* p = m->GetBits() + std::size_t(cel.y) * std::size_t(m->width) + std::size_t(cel.x);
        return cels_[key] = TextureOf(OwnSurface(p, cel.width, cel.height, m->width));
    }

    void Prepare(const Op& op, Prepared& p) {
        if (op.kind == Op::kFill) return;
        auto* m = dynamic_cast<Vant::MemoryImage*>(op.source);
        if (!m || !m->GetBits() || m->width <= 0 || m->height <= 0) return;
        p.src = {op.src.x, op.src.y, op.src.width, op.src.height};
        p.dest = {op.dest.x, op.dest.y, op.dest.width, op.dest.height};
        const bool plain = op.mode == 0 && Untinted(op);
        const Vant::Rect inside = op.src.Intersection(Vant::Rect(0, 0, m->width, m->height));
        if (op.kind == Op::kTurned) {
            if (inside == op.src && inside.width > 0 && inside.height > 0) {
                p.texture = CelTexture(m, inside);
                p.src = {0, 0, inside.width, inside.height};
            } else {
                p.texture = ImageTexture(m);
            }
        } else if (op.kind == Op::kBlit && op.BetweenPixels()) {
            if (inside.width <= 0 || inside.height <= 0) {
                p.texture = ImageTexture(m);
                return;
            }
            // The part of the rect inside the image, at its own place.
            const float x = op.x + float(inside.x - op.src.x), y = op.y + float(inside.y - op.src.y);
            int w = 0, h = 0;
            const std::vector<std::uint32_t> words =
                Resampled(m->GetBits(), m->width, inside, x - std::floor(x), y - std::floor(y), w, h);
            SDL_Surface* s = OwnSurface(words.data(), w, h, w);
            p.src = {0, 0, w, h};
            p.dest = {int(std::floor(x)), int(std::floor(y)), w, h};
            if (plain)
                p.surface = RunLength(s);
            else
                p.texture = TextureOf(s);
        } else if (op.kind == Op::kBlit && plain) {
            SDL_Texture* t = ImageTexture(m);
            if (native_.count(m)) {
                p.texture = t;
                p.opaque = true;
            } else {
                p.surface = ImageRunLength(m);
            }
        } else {
            p.texture = ImageTexture(m);
            p.opaque = plain && native_.count(m);
        }
    }

    void Draw(const Op& op, const Prepared& p) {
        const SDL_BlendMode blend = op.mode == 1 ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND;
        const SDL_Rect clip{op.clip.x, op.clip.y, op.clip.width, op.clip.height};
        if (op.kind == Op::kFill) {
            SDL_RenderSetClipRect(renderer_, &clip);
            SDL_SetRenderDrawBlendMode(renderer_, blend);
            SDL_SetRenderDrawColor(renderer_, Uint8(op.color.r), Uint8(op.color.g), Uint8(op.color.b),
                                   Uint8(op.color.a));
            const SDL_Rect d{op.dest.x, op.dest.y, op.dest.width, op.dest.height};
            SDL_RenderFillRect(renderer_, &d);
            return;
        }
        if (p.surface) {
            // Straight onto the renderer's surface, after what it has queued.
            SDL_RenderFlush(renderer_);
            SDL_SetClipRect(target_, &clip);
            SDL_Rect d = p.dest;
            drawn_ += SDL_BlitSurface(p.surface, &p.src, target_, &d) == 0;
            return;
        }
        SDL_Texture* t = p.texture;
        if (!t) return;
        SDL_RenderSetClipRect(renderer_, &clip);
        SDL_SetTextureBlendMode(t, p.opaque ? SDL_BLENDMODE_NONE : blend);
        SDL_SetTextureColorMod(t, Uint8(op.color.r), Uint8(op.color.g), Uint8(op.color.b));
        SDL_SetTextureAlphaMod(t, Uint8(op.color.a));
        // Our 3D device samples turned draws bilinearly: so does SDL then.
        SDL_SetTextureScaleMode(t, op.kind == Op::kTurned ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        if (op.kind == Op::kTurned) {
            const SDL_FRect fd{op.x, op.y, op.w, op.h};
            const SDL_FPoint centre{op.centreX, op.centreY};
            drawn_ += SDL_RenderCopyExF(renderer_, t, &p.src, &fd, op.degrees, &centre, SDL_FLIP_NONE) == 0;
        } else {
            drawn_ += SDL_RenderCopy(renderer_, t, &p.src, &p.dest) == 0;
        }
    }

    const std::vector<Op>& ops_;
    Uint32 format_;
    SDL_Surface* target_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::vector<Prepared> prepared_;
    std::vector<SDL_Texture*> textures_;
    std::vector<SDL_Surface*> surfaces_;
    std::map<Vant::MemoryImage*, SDL_Texture*> images_;
    std::map<Vant::MemoryImage*, SDL_Surface*> runLength_;
    std::map<std::tuple<Vant::MemoryImage*, int, int, int, int>, SDL_Texture*> cels_;
    std::set<Vant::MemoryImage*> native_;
    int drawn_ = 0;
    std::vector<bool> changed_;
};

}  // namespace benchreplay
