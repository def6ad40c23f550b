#pragma once
// The peer of the frame benchmarks: a frame's draws, recorded once from our
// drawing context by an image that only writes them down, replayed through
// SDL2's software renderer into a surface of the same size and format.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "framework/graphics/image/Image.h"
#include "framework/graphics/image/MemoryImage.h"
#include "framework/graphics/image/Transform.h"
#include "testkit/RecordingImage.h"

namespace benchreplay {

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
            // A draw between pixels keeps its exact place.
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

// The recorded draws through SDL2's software renderer: additive draws
// (mode 1) with SDL's add mode, opaque images drawn untinted without
// blending (SDL's fastest copy), the rest with blending, the draw colour as
// colour and alpha modulation, turned draws smoothed, draws between pixels
// at their exact place.
class SdlReplay {
public:
    SdlReplay(const std::vector<Op>& ops, int w, int h, Uint32 format) : ops_(ops) {
        target_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, SDL_BITSPERPIXEL(format), format);
        renderer_ = SDL_CreateSoftwareRenderer(target_);
        for (const Op& op : ops_) {
            if (!op.source || textures_.count(op.source)) continue;
            auto* m = dynamic_cast<Vant::MemoryImage*>(op.source);
            if (!m) continue;
            SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(m->GetBits(), m->width, m->height, 32, m->width * 4,
                                                                SDL_PIXELFORMAT_ARGB8888);
            textures_[op.source] = SDL_CreateTextureFromSurface(renderer_, s);
            SDL_FreeSurface(s);
            const uint32_t* p = m->GetBits();
            bool opaque = p != nullptr;
            for (int i = 0; opaque && i < m->width * m->height; ++i) opaque = (p[i] >> 24) == 0xFF;
            if (opaque) opaque_.insert(op.source);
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

    void Frame() {
        for (const Op& op : ops_) {
            const SDL_BlendMode blend = op.mode == 1 ? SDL_BLENDMODE_ADD : SDL_BLENDMODE_BLEND;
            const SDL_Rect clip{op.clip.x, op.clip.y, op.clip.width, op.clip.height};
            SDL_RenderSetClipRect(renderer_, &clip);
            const SDL_Rect d{op.dest.x, op.dest.y, op.dest.width, op.dest.height};
            if (op.kind == Op::kFill) {
                SDL_SetRenderDrawBlendMode(renderer_, blend);
                SDL_SetRenderDrawColor(renderer_, Uint8(op.color.r), Uint8(op.color.g), Uint8(op.color.b),
                                       Uint8(op.color.a));
                SDL_RenderFillRect(renderer_, &d);
                continue;
            }
            auto it = textures_.find(op.source);
            if (it == textures_.end()) continue;
            SDL_Texture* t = it->second;
            const bool untinted = op.color.r == 255 && op.color.g == 255 && op.color.b == 255 && op.color.a == 255;
            SDL_SetTextureBlendMode(t, op.mode == 0 && untinted && opaque_.count(op.source) ? SDL_BLENDMODE_NONE
                                                                                             : blend);
            SDL_SetTextureColorMod(t, Uint8(op.color.r), Uint8(op.color.g), Uint8(op.color.b));
            SDL_SetTextureAlphaMod(t, Uint8(op.color.a));
            // Our 3D device samples turned draws bilinearly: so does SDL then.
            SDL_SetTextureScaleMode(t, op.kind == Op::kTurned ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
            const SDL_Rect s{op.src.x, op.src.y, op.src.width, op.src.height};
            if (op.kind == Op::kTurned) {
                const SDL_FRect fd{op.x, op.y, op.w, op.h};
                const SDL_FPoint centre{op.centreX, op.centreY};
                SDL_RenderCopyExF(renderer_, t, &s, &fd, op.degrees, &centre, SDL_FLIP_NONE);
            } else if (op.kind == Op::kBlit && (op.x != float(op.dest.x) || op.y != float(op.dest.y))) {
                const SDL_FRect fd{op.x, op.y, op.w, op.h};
                SDL_RenderCopyF(renderer_, t, &s, &fd);
            } else {
                SDL_RenderCopy(renderer_, t, &s, &d);
            }
        }
        SDL_RenderPresent(renderer_);
        benchmark::DoNotOptimize(target_->pixels);
    }

    const SDL_Surface& Target() const { return *target_; }

private:
    const std::vector<Op>& ops_;
    SDL_Surface* target_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::map<Vant::Image*, SDL_Texture*> textures_;
    std::set<Vant::Image*> opaque_;
};

}  // namespace benchreplay
