/*
 * A drawing target for tests and benchmarks that draws nothing: each primitive override appends
 * one Call record to the public `calls` list, in the order the calls arrive, and `Of` picks out
 * the records of one operation. With `keepOutlines` off, DrawRect hands the rectangle to the base
 * image instead, whose drawing (per the comment on the flag) reaches this image again as FillRect
 * records.
 */
#pragma once
// An image that records the primitive calls it receives: the tests check
// what the drawing context hands down, the frame benchmarks replay a frame
// recorded once.
#include "framework/graphics/image/Image.h"
#include "framework/graphics/image/Transform.h"

#include <string>
#include <vector>

namespace graphicstest {

// One received primitive; each override fills only the fields its operation carries, and the rest
// keep these defaults, so a record can be compared field by field.
struct Call {
    std::string op{};  // "FillRect", "DrawRect", "DrawLine", "Blit", "StretchBlit", ...
    Vant::Rect rect{};  // fill/outline rect, or dest rect of stretches
    Vant::Rect src{};
    Vant::Rect clip{};
    // Blit, BlitF, BlitRotated, BlitMatrix and BlitMirror keep their position in x1/y1, and the
    // textured-triangle call keeps its offset there.
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // line ends, or blit position in x1/y1
    Vant::Color color{};
    int drawMode = 0;
    double angle = 0;
    float centreX = 0, centreY = 0;
    // The `fast` argument for StretchBlit and StretchBlitMirror, the `blend` argument for
    // BlitMatrix and the textured triangles.
    bool flag = false;
    // The pointer exactly as it was passed; the record does not own the source image.
    Vant::Image* source = nullptr;
    Vant::Matrix3 matrix{};
};

class RecordingImage : public Vant::Image {
public:
    RecordingImage() = default;
    // Sets the inherited size fields; the default constructor leaves them as Vant::Image sets
    // them.
    RecordingImage(int w, int h) {
        width = w;
        height = h;
    }

    // Off, an outline goes through the image's own body as the four fills
    // every image without an outline of its own draws.
    bool keepOutlines = true;

    void FillRect(const Vant::Rect& r, const Vant::Color& c, int mode) override {
        calls.push_back({.op = "FillRect", .rect = r, .color = c, .drawMode = mode});
    }
    void DrawRect(const Vant::Rect& r, const Vant::Color& c, int mode) override {
        // Returning the base call here records nothing for the outline itself, only what the base
        // drawing sends back through the overrides.
        if (!keepOutlines) return Vant::Image::DrawRect(r, c, mode);
        calls.push_back({.op = "DrawRect", .rect = r, .color = c, .drawMode = mode});
    }
    void DrawLine(double x1, double y1, double x2, double y2, const Vant::Color& c, int mode) override {
        calls.push_back({.op = "DrawLine", .x1 = x1, .y1 = y1, .x2 = x2, .y2 = y2, .color = c, .drawMode = mode});
    }
    void Blit(Vant::Image* s, int x, int y, const Vant::Rect& src, const Vant::Color& c, int mode) override {
        // The integer position is widened to double so it fits the shared x1/y1 fields.
        calls.push_back(
            {.op = "Blit", .src = src, .x1 = double(x), .y1 = double(y), .color = c, .drawMode = mode, .source = s});
    }
    void BlitF(Vant::Image* s, float x, float y, const Vant::Rect& src, const Vant::Rect& clip, const Vant::Color& c,
               int mode) override {
        calls.push_back(
            {.op = "BlitF", .src = src, .clip = clip, .x1 = x, .y1 = y, .color = c, .drawMode = mode, .source = s});
    }
    void BlitRotated(Vant::Image* s, float x, float y, const Vant::Rect& src, const Vant::Rect& clip,
                     const Vant::Color& c, int mode, double angle, float cx, float cy) override {
        calls.push_back({.op = "BlitRotated", .src = src, .clip = clip, .x1 = x, .y1 = y, .color = c, .drawMode = mode,
                         .angle = angle, .centreX = cx, .centreY = cy, .source = s});
    }
    void StretchBlit(Vant::Image* s, const Vant::Rect& dest, const Vant::Rect& src, const Vant::Rect& clip,
                     const Vant::Color& c, int mode, bool fast) override {
        calls.push_back({.op = "StretchBlit", .rect = dest, .src = src, .clip = clip, .color = c, .drawMode = mode,
                         .flag = fast, .source = s});
    }
    void BlitMatrix(Vant::Image* s, float x, float y, const Vant::Matrix3& m, const Vant::Rect& clip,
                    const Vant::Color& c, int mode, const Vant::Rect& src, bool blend) override {
        calls.push_back({.op = "BlitMatrix", .src = src, .clip = clip, .x1 = x, .y1 = y, .color = c, .drawMode = mode,
                         .flag = blend, .source = s, .matrix = m});
    }
    // The offset in x1/y1; the triangles themselves are not kept.
    void BlitTrianglesTextured(Vant::Image* s, const Vant::TriVertex (*)[3], int, const Vant::Rect& clip,
                               const Vant::Color& c, int mode, float offsetX, float offsetY, bool blend) override {
        calls.push_back({.op = "BlitTrianglesTextured", .clip = clip, .x1 = offsetX, .y1 = offsetY, .color = c,
                         .drawMode = mode, .flag = blend, .source = s});
    }
    void BlitMirror(Vant::Image* s, int x, int y, const Vant::Rect& src, const Vant::Color& c, int mode) override {
        calls.push_back({.op = "BlitMirror", .src = src, .x1 = double(x), .y1 = double(y), .color = c,
                         .drawMode = mode, .source = s});
    }
    void StretchBlitMirror(Vant::Image* s, const Vant::Rect& dest, const Vant::Rect& src, const Vant::Rect& clip,
                           const Vant::Color& c, int mode, bool fast) override {
        calls.push_back({.op = "StretchBlitMirror", .rect = dest, .src = src, .clip = clip, .color = c,
                         .drawMode = mode, .flag = fast, .source = s});
    }

    // Copies the matching records in the order they were received; an unknown or unused name gives
    // an empty vector.
    std::vector<Call> Of(const std::string& op) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.op == op) out.push_back(c);
        return out;
    }

    // Appended to by every override and never cleared by this class, so it holds every call since
    // construction unless the caller empties it.
    std::vector<Call> calls;
};

}  // namespace graphicstest
