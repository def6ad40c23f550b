/*
 * Draws shapes, images and text into a destination image, holding its drawing state in the
 * GraphicsState base, which PushState and PopState save and restore on a stack. Integer positions
 * pass through TransX and TransY, the results are intersected with clipRect here, and the
 * destination image's primitives do the pixel work. Nine-slice boxes tile their middles through
 * narrowed copies of the Graphics, so the caller's clip is left as it was. Text goes through the
 * font: WriteString handles justification and caret colour codes, and WriteWordWrapped breaks text
 * into lines that it writes with WriteString, restoring the colour afterwards.
 */
#include "framework/graphics/context/Graphics.h"

#include "framework/graphics/context/Font.h"
#include "framework/graphics/image/Transform.h"
#include "orvek/Ascii.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Vant {

namespace {

// The destination of a Graphics made without one: nothing to draw into.
Image& EmptyImage() {
    // One shared default-constructed image, created on first use, so a Graphics made without a
    // destination still has an image to point at.
    static Image empty;
    return empty;
}

// C truncation toward zero, saturated so huge or non-finite positions stay
// defined (they lie far outside any clip either way).
int TruncToInt(double v) {
    // The test is negated so that NaN fails it and maps to INT_MIN; for example -3.7 gives -3 and
    // 1e20 saturates to INT_MAX.
    if (!(v > static_cast<double>(INT_MIN))) return INT_MIN;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(v);
}

// Saturates a 64-bit sum into int range; for example INT_MAX + 1 becomes INT_MAX.
int ClampToInt(long long v) { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

// A colour code's digit; any other character counts as 0.
int HexDigit(char c) { return std::max(0, orvek::hex_digit(c)); }

}  // namespace

Graphics::Graphics(Image* destination) {
    destImage = destination ? destination : &EmptyImage();
    // The initial clip covers the whole destination image.
    clipRect = Rect(0, 0, destImage->width, destImage->height);
}

// Only the GraphicsState part is copied; any other Graphics members start from their defaults.
Graphics::Graphics(const Graphics& other) : GraphicsState(other) {}

Graphics& Graphics::operator=(const Graphics& other) {
    GraphicsState::operator=(other);
    return *this;
}

Graphics::~Graphics() = default;

// Returns a heap copy, which the caller must delete.
Graphics* Graphics::Create() const { return new Graphics(*this); }

void Graphics::PushState() { stateStack.push_back(static_cast<const GraphicsState&>(*this)); }

void Graphics::PopState() {
    // A pop with no matching push is ignored.
    if (stateStack.empty()) return;
    GraphicsState::operator=(stateStack.back());
    stateStack.pop_back();
}

// The translation is a float and the sum truncates toward zero: x 3 with transX 2.5 gives 5.5 and
// then 5, while x -3 gives -0.5 and then 0.
int Graphics::TransX(int x) const { return TruncToInt(static_cast<float>(x) + transX); }
int Graphics::TransY(int y) const { return TruncToInt(static_cast<float>(y) + transY); }

void Graphics::Translate(int dx, int dy) {
    transX += static_cast<float>(dx);
    transY += static_cast<float>(dy);
}

// The clip only shrinks: the translated rectangle is intersected with the current clip, so
// restoring a wider clip takes PopState or a copy made earlier.
void Graphics::ClipRect(int x, int y, int w, int h) { clipRect = clipRect.Intersection(Rect(TransX(x), TransY(y), w, h)); }

// ---------------------------------------------------------------------------
// Shapes

void Graphics::FillRect(int x, int y, int w, int h) {
    if (color.a == 0) return;
    // The rectangle is translated and then clipped, so the image's fill sees only pixels inside
    // the clip.
    const Rect r = Rect(TransX(x), TransY(y), w, h).Intersection(clipRect);
    destImage->FillRect(r, color, drawMode);
}

void Graphics::DrawRect(int x, int y, int w, int h) {
    if (color.a == 0) return;
    // A negative size has an empty outline that passes the inside test while
    // the primitive draws it beside the corner: only the clipped fills may.
    if (w >= 0 && h >= 0 && w < INT_MAX && h < INT_MAX) {
        // The outline covers w+1 by h+1 pixels; for example, w 10 spans columns x to x+10. When
        // all of it lies inside the clip, the image's own rectangle primitive draws it.
        const Rect outline(TransX(x), TransY(y), w + 1, h + 1);
        if (outline.Intersection(clipRect) == outline) {
            destImage->DrawRect(Rect(outline.x, outline.y, w, h), color, drawMode);
            return;
        }
    }
    // Otherwise the four edges are drawn as clipped one-pixel fills: top and bottom are w+1 wide,
    // and the sides are h-1 tall between them. The sums saturate, so huge sizes cannot wrap.
    const auto sum = [](int a, int b) { return ClampToInt(static_cast<long long>(a) + b); };
    FillRect(x, y, sum(w, 1), 1);
    FillRect(x, sum(y, h), sum(w, 1), 1);
    FillRect(x, sum(y, 1), 1, sum(h, -1));
    FillRect(sum(x, w), sum(y, 1), 1, sum(h, -1));
}

void Graphics::DrawLine(int x1, int y1, int x2, int y2) {
    // An empty clip draws nothing; this return also keeps the clamps below from receiving a lower
    // bound above the upper one.
    if (clipRect.width <= 0 || clipRect.height <= 0) return;
    double ax = x1 + static_cast<double>(transX), ay = y1 + static_cast<double>(transY);
    double bx = x2 + static_cast<double>(transX), by = y2 + static_cast<double>(transY);
    // l and t are the clip's first column and row; r and b lie one past its last column and row.
    const double l = clipRect.x, t = clipRect.y;
    const double r = static_cast<double>(clipRect.x) + clipRect.width;
    const double b = static_cast<double>(clipRect.y) + clipRect.height;

    // The tests are against the right and bottom edges, the cuts one pixel
    // inside them.
    if (ax > bx) std::swap(ax, bx), std::swap(ay, by);
    // With the ends ordered left to right, the line is cut at the left edge by interpolation: from
    // (-10,0) to (10,20) with l 0, the start becomes (0,10).
    if (ax < l) {
        if (bx < l) return;
        ay += (by - ay) / (bx - ax) * (l - ax);
        ax = l;
    }
    // A right end at r or beyond is cut back to the last column r-1, and a line lying wholly right
    // of the clip is dropped.
    if (bx >= r) {
        if (ax >= r) return;
        by += (by - ay) / (bx - ax) * ((r - 1) - bx);
        bx = r - 1;
    }
    // The ends are reordered top to bottom, and the same two cuts run against the top edge and the
    // last row b-1.
    if (ay > by) std::swap(ax, bx), std::swap(ay, by);
    if (ay < t) {
        if (by < t) return;
        ax += (bx - ax) / (by - ay) * (t - ay);
        ay = t;
    }
    if (by >= b) {
        if (ay >= b) return;
        bx += (bx - ax) / (by - ay) * ((b - 1) - by);
        by = b - 1;
    }
    // A cut at B - 1 when the other end already lies past B - 1 (inside the
    // last row) reaches beyond that end, out of the clip; likewise at R - 1.
    // The ends are held inside the clip.
    ax = std::clamp(ax, l, r - 1), bx = std::clamp(bx, l, r - 1);
    ay = std::clamp(ay, t, b - 1), by = std::clamp(by, t, b - 1);
    destImage->DrawLine(ax, ay, bx, by, color, drawMode);
}

// ---------------------------------------------------------------------------
// Images

void Graphics::DrawImage(Image* image, int x, int y) {
    if (!image) return;
    const int tx = TransX(x), ty = TransY(y);
    // The source is shifted by as much as clipping moved the destination corner; for example, an
    // image at tx -5 clipped to x 0 is read from source x 5.
    const Rect dest = Rect(tx, ty, image->width, image->height).Intersection(clipRect);
    if (dest.width < 1 || dest.height < 1) return;
    destImage->Blit(image, dest.x, dest.y, Rect(dest.x - tx, dest.y - ty, dest.width, dest.height), ImageColor(),
                    drawMode);
}

void Graphics::DrawImage(Image* image, int x, int y, const Rect& src) {
    if (!image) return;
    // Both edges: a negative origin would read before the image.
    if (src.x < 0 || src.y < 0) return;
    // The source must lie inside the image, and the sums are taken in 64 bits so a huge width
    // cannot wrap past the test; a source out of range draws nothing rather than being trimmed.
    if (static_cast<long long>(src.x) + src.width > image->width) return;
    if (static_cast<long long>(src.y) + src.height > image->height) return;
    const int tx = TransX(x), ty = TransY(y);
    // Clipping then trims the source by the same offset as the destination, as in the overload
    // above.
    const Rect dest = Rect(tx, ty, src.width, src.height).Intersection(clipRect);
    if (dest.width < 1 || dest.height < 1) return;
    destImage->Blit(image, dest.x, dest.y,
                    Rect(src.x + (dest.x - tx), src.y + (dest.y - ty), dest.width, dest.height), ImageColor(),
                    drawMode);
}

void Graphics::DrawImage(Image* image, int x, int y, int w, int h) {
    if (!image) return;
    // Stretched draws pass the clip and fastStretch to the image, which does the clipping; here
    // the whole image is the source.
    destImage->StretchBlit(image, Rect(TransX(x), TransY(y), w, h), Rect(0, 0, image->width, image->height),
                           clipRect, ImageColor(), drawMode, fastStretch);
}

void Graphics::DrawImage(Image* image, const Rect& destRect, const Rect& srcRect) {
    if (!image) return;
    destImage->StretchBlit(image, Rect(TransX(destRect.x), TransY(destRect.y), destRect.width, destRect.height),
                           srcRect, clipRect, ImageColor(), drawMode, fastStretch);
}

void Graphics::DrawImageF(Image* image, float x, float y) {
    if (!image) return;
    DrawImageF(image, x, y, Rect(0, 0, image->width, image->height));
}

void Graphics::DrawImageF(Image* image, float x, float y, const Rect& srcRect) {
    if (!image) return;
    // Float positions are translated but not rounded; the image receives the clip and places the
    // source at the fractional position.
    destImage->BlitF(image, x + transX, y + transY, srcRect, clipRect, ImageColor(), drawMode);
}

void Graphics::DrawImageRotatedF(Image* image, float x, float y, double angle, float centreX, float centreY,
                                 const Rect* srcRect) {
    if (!image) return;
    const Rect src = srcRect ? *srcRect : Rect(0, 0, image->width, image->height);
    destImage->BlitRotated(image, x + transX, y + transY, src, clipRect, ImageColor(), drawMode, angle, centreX,
                           centreY);
}

void Graphics::DrawImageRotated(Image* image, float x, float y, double angle, const Rect* srcRect) {
    if (!image) return;
    // The default centre is the middle of the source, halved with integer division, so a width of
    // 7 gives 3.
    const int w = srcRect ? srcRect->width : image->width;
    const int h = srcRect ? srcRect->height : image->height;
    DrawImageRotatedF(image, x, y, angle, static_cast<float>(w / 2), static_cast<float>(h / 2), srcRect);
}

void Graphics::DrawImageRotated(Image* image, int x, int y, double angle, const Rect* srcRect) {
    DrawImageRotated(image, static_cast<float>(x), static_cast<float>(y), angle, srcRect);
}

void Graphics::DrawImageRotated(Image* image, int x, int y, double angle, int centreX, int centreY,
                                const Rect* srcRect) {
    DrawImageRotatedF(image, static_cast<float>(x), static_cast<float>(y), angle, static_cast<float>(centreX),
                      static_cast<float>(centreY), srcRect);
}

void Graphics::DrawImageMatrix(Image* image, const Matrix3& matrix, const Rect& srcRect, float x, float y) {
    if (!image) return;
    // The matrix, source rectangle and linearBlend setting go to the image together with the
    // translated position.
    destImage->BlitMatrix(image, x + transX, y + transY, matrix, clipRect, ImageColor(), drawMode, srcRect,
                          linearBlend);
}

void Graphics::DrawImageTransformF(Image* image, Transform& t, const Rect& src, float x, float y, bool subPixel) {
    if (!image) return;
    // Matrix mode, or a sub-pixel draw on a destination that draws through 3D, goes straight to a
    // matrix draw; every other case becomes a rotation, a scale or a plain offset.
    if (t.matrixMode || (subPixel && DestDrawsThrough3D())) {
        DrawImageMatrix(image, t.GetMatrix(), src, x, y);
        return;
    }
    // The added 0.5 makes the truncations below round to the nearest pixel
    // (for positive coordinates).
    if (t.hasRotation) {
        // hx,hy is the rotation centre within the source: its middle, moved by the
        // pre-translation. The corner is placed so that this point lands at x,y plus the
        // post-translation; for example, a 20x10 source with no translations at x 100 gives hx 10
        // and px 90.5, which truncates to 90.
        const float hx = src.width * 0.5f - t.preTransX, hy = src.height * 0.5f - t.preTransY;
        const float px = x + t.postTransX - hx + 0.5f, py = y + t.postTransY - hy + 0.5f;
        if (subPixel)
            DrawImageRotatedF(image, px, py, t.rotation, hx, hy, &src);
        else
            DrawImageRotated(image, TruncToInt(px), TruncToInt(py), t.rotation, TruncToInt(hx), TruncToInt(hy),
                             &src);
    } else if (t.hasScale) {
        // sw and sh are half the scaled size, so the destination rectangle is centred on x,y plus
        // the post-translation; for example, width 20 at scale 2 gives a 40-wide rectangle
        // starting at x-20.
        const float sw = src.width * 0.5f * t.scaleX, sh = src.height * 0.5f * t.scaleY;
        DrawImage(image,
                  Rect(TruncToInt(x + t.postTransX - sw), TruncToInt(y + t.postTransY - sh), TruncToInt(2 * sw),
                       TruncToInt(2 * sh)),
                  src);
    } else {
        // With no rotation or scale, the source is centred on x,y moved by both translations.
        const float px = t.postTransX + t.preTransX + x - src.width * 0.5f + 0.5f;
        const float py = t.postTransY + t.preTransY + y - src.height * 0.5f + 0.5f;
        if (subPixel)
            DrawImageF(image, px, py, src);
        else
            DrawImage(image, TruncToInt(px), TruncToInt(py), src);
    }
}

bool Graphics::DestDrawsThrough3D() const { return destImage && destImage->DrawsThrough3D(); }

void Graphics::DrawImageTransform(Image* image, Transform& t, const Rect& src, float x, float y) {
    DrawImageTransformF(image, t, src, x, y, false);
}

void Graphics::DrawImageBox(const Rect& destRect, Image* image) {
    if (!image) return;
    // With no source rectangle given, the whole image serves as the nine-slice source.
    DrawImageBox(Rect(0, 0, image->width, image->height), destRect, image);
}

void Graphics::DrawImageBox(const Rect& src, const Rect& dest, Image* image) {
    if (!image) return;
    // Worked in 64 bits: the sums of huge rects must not wrap.
    using ll = long long;
    // Each source side is split into thirds, with the middle taking the remainder; for example,
    // width 10 gives corners of 3 and a middle of 4.
    const ll cw = src.width / 3, ch = src.height / 3;
    const ll mw = src.width - 2 * cw, mh = src.height - 2 * ch;
    const ll dx = dest.x, dy = dest.y, dw = dest.width, dh = dest.height;
    const auto I = ClampToInt;
    const auto draw = [&](Graphics& g, ll x, ll y, ll sx, ll sy, ll w, ll h) {
        g.DrawImage(image, I(x), I(y), Rect(I(sx), I(sy), I(w), I(h)));
    };

    // The four corners are drawn unscaled, at the destination's corners.
    draw(*this, dx, dy, src.x, src.y, cw, ch);
    draw(*this, dx + dw - cw, dy, src.x + cw + mw, src.y, cw, ch);
    draw(*this, dx, dy + dh - ch, src.x, src.y + ch + mh, cw, ch);
    draw(*this, dx + dw - cw, dy + dh - ch, src.x + cw + mw, src.y + ch + mh, cw, ch);

    // A source without a middle column or row has nothing to tile there.
    const ll n = mw > 0 ? (dw - 2 * cw + mw - 1) / mw : 0;
    const ll m = mh > 0 ? (dh - 2 * ch + mh - 1) / mh : 0;

    // Tiles wholly outside the narrowed clip draw nothing: only the range
    // that can meet it is walked.
    const auto visible = [](ll first, ll step, ll count, ll clipStart, ll clipLength, ll& lo, ll& hi) {
        // Yields the tile indices [lo,hi) that can meet the clip span, widened by one tile at the
        // low end; for example, first 0, step 4 and a clip starting at 10 with length 5 give lo 1
        // and hi 4.
        lo = 0;
        hi = count;
        if (count <= 0 || step <= 0) {
            hi = 0;
            return;
        }
        if (clipStart > first) lo = std::max<ll>(0, (clipStart - first) / step - 1);
        hi = std::min<ll>(count, (clipStart + clipLength - first) / step + 1);
        if (hi < lo) hi = lo;
    };

    if (n > 0) {
        Graphics g(*this);
        // A copy clipped to the middle columns tiles the top and bottom edges; because the copy
        // holds the narrowed clip, this object's clip is unchanged.
        g.ClipRect(I(dx + cw), I(dy), I(dw - 2 * cw), I(dh));
        ll lo, hi;
        // first is translated, so it is measured in the same coordinates as the clip it is
        // compared with.
        visible(g.TransX(I(dx + cw)), mw, n, g.clipRect.x, g.clipRect.width, lo, hi);
        for (ll i = lo; i < hi; ++i) {
            draw(g, dx + cw + i * mw, dy, src.x + cw, src.y, mw, ch);
            draw(g, dx + cw + i * mw, dy + dh - ch, src.x + cw, src.y + ch + mh, mw, ch);
        }
    }
    if (m > 0) {
        Graphics g(*this);
        // A second copy, clipped to the middle rows, tiles the left and right edges.
        g.ClipRect(I(dx), I(dy + ch), I(dw), I(dh - 2 * ch));
        ll lo, hi;
        visible(g.TransY(I(dy + ch)), mh, m, g.clipRect.y, g.clipRect.height, lo, hi);
        for (ll j = lo; j < hi; ++j) {
            draw(g, dx, dy + ch + j * mh, src.x, src.y + ch, cw, mh);
            draw(g, dx + dw - cw, dy + ch + j * mh, src.x + cw + mw, src.y + ch, cw, mh);
        }
    }
    if (n > 0 && m > 0) {
        Graphics g(*this);
        // A third copy, clipped to the centre, fills the grid of middle tiles.
        g.ClipRect(I(dx + cw), I(dy + ch), I(dw - 2 * cw), I(dh - 2 * ch));
        ll ilo, ihi, jlo, jhi;
        visible(g.TransX(I(dx + cw)), mw, n, g.clipRect.x, g.clipRect.width, ilo, ihi);
        visible(g.TransY(I(dy + ch)), mh, m, g.clipRect.y, g.clipRect.height, jlo, jhi);
        for (ll i = ilo; i < ihi; ++i)
            for (ll j = jlo; j < jhi; ++j)
                draw(g, dx + cw + i * mw, dy + ch + j * mh, src.x + cw, src.y + ch, mw, mh);
    }
}

// ---------------------------------------------------------------------------
// Text

void Graphics::DrawString(const std::string& text, int x, int y) {
    // Draws in a single colour; unlike WriteString, it passes carets to the font as plain text.
    if (font) font->DrawString(this, x, y, text, color, clipRect);
}

int Graphics::WriteString(const std::string& text, int x, int y, int width, int justification, bool draw,
                          int offset, int length) {
    if (!font) return 0;
    // Centred or right-justified text is first measured by a pass that does not draw, then shifted
    // by half or all of the spare width; for example, width 100 with 40 measured and centred gives
    // x+30.
    if (draw && (justification == JustifyCentre || justification == JustifyRight)) {
        const long long measured = WriteString(text, x, y, width, justification, false, offset, length);
        const long long room = static_cast<long long>(width) - measured;
        x = ClampToInt(x + (justification == JustifyCentre ? room / 2 : room));
    }
    const long long size = static_cast<long long>(text.size());
    // The range runs from offset to offset+length, held to the text; a negative length means up to
    // the end.
    const long long first = std::clamp<long long>(offset, 0, size);
    const long long end =
        (length < 0 || static_cast<long long>(offset) + length > size) ? size : static_cast<long long>(offset) + length;

    std::string piece;
    long long running = 0;
    for (long long i = first; i < end; ++i) {
        const char c = text[static_cast<size_t>(i)];
        // When writeColoredString is off, a caret is ordinary text.
        if (c != '^' || !writeColoredString) {
            piece += c;
            continue;
        }
        // A doubled caret is one caret, also near the end of the range.
        if (i + 1 < end && text[static_cast<size_t>(i + 1)] == '^') {
            piece += '^';
            ++i;
            continue;
        }
        // A code cut short by the end: neither it nor what follows is written.
        if (i > end - 8) break;
        // A code is a caret followed by six hex digits, read as red, green and blue pairs: ^FF8000
        // gives 255,128,0, and alpha stays unchanged.
        int rgb[3];
        for (int k = 0; k < 3; ++k)
            rgb[k] = HexDigit(text[static_cast<size_t>(i + 1 + 2 * k)]) * 16 +
                     HexDigit(text[static_cast<size_t>(i + 2 + 2 * k)]);
        // The text before the code is drawn in the old colour, and its width advances the pen; the
        // new colour then stays set on this Graphics after the call.
        if (draw) font->DrawString(this, ClampToInt(x + running), y, piece, color, clipRect);
        color = Color(rgb[0], rgb[1], rgb[2], color.a);
        running += font->StringWidth(piece);
        piece.clear();
        // Together with the loop's increment, this consumes eight characters: the caret, the six
        // digits and one more that is not read.
        i += 7;
    }
    if (draw) font->DrawString(this, ClampToInt(x + running), y, piece, color, clipRect);
    // The width covers every piece written, with codes taking no room.
    return ClampToInt(running + font->StringWidth(piece));
}

int Graphics::WriteWordWrapped(const Rect& rect, const std::string& text, int lineSpacing, int justification,
                               int* maxWidth) {
    if (!font) {
        if (maxWidth) *maxWidth = 0;
        return 0;
    }
    const Color saved = color;
    // yOffset starts at the first line's baseline, which is the ascent minus its padding below
    // rect.y.
    long long yOffset = font->GetAscent() - font->GetAscentPadding();
    // -1 asks for the font's own line spacing.
    if (lineSpacing == -1) lineSpacing = font->GetLineSpacing();
    const long long n = static_cast<long long>(text.size());
    const auto at = [&](long long i) { return text[static_cast<size_t>(i)]; };
    int widest = 0;
    const auto writeLine = [&](long long from, long long count) {
        const int w = WriteString(text, rect.x, ClampToInt(rect.y + yOffset), rect.width, justification, true,
                                  ClampToInt(from), ClampToInt(count));
        widest = std::max(widest, w);
        yOffset += lineSpacing;
    };

    // s is the start of the current line, p the scan position, b the last space or newline, w the
    // width so far and q the previous character, used for kerning.
    long long s = 0, p = 0, b = -1, w = 0;
    char q = 0;
    while (p < n) {
        const char c = at(p);
        // Colour codes are skipped as eight characters, matching WriteString; for a doubled caret,
        // the first caret is passed over and the second is measured.
        if (c == '^' && writeColoredString && p + 1 < n) {
            // A colour code takes no room; a doubled caret is one caret.
            if (at(p + 1) != '^') {
                p += 8;
                continue;
            }
            ++p;
        }
        if (c == ' ') {
            b = p;
        } else if (c == '\n') {
            // A newline forces a break at itself: w is pushed past the width so that the test
            // below fires and the line ends before the newline.
            w = static_cast<long long>(rect.width) + 1;
            b = p;
            ++p;
        }
        w += font->CharWidthKern(c, q);
        q = c;
        if (w > rect.width) {
            if (b != -1) {
                // The text before the break is written, and the scan resumes after it; after a
                // space, further spaces are skipped so the next line does not start with them.
                writeLine(s, b - s);
                p = b + 1;
                if (c != '\n')
                    while (p < n && at(p) == ' ') ++p;
            } else {
                // Every line keeps at least one character.
                if (p < s + 1) ++p;
                // With no break candidate, the line is cut before the character that overflowed,
                // so a long word wraps mid-word.
                writeLine(s, p - s);
            }
            // The next line starts with no width, no break candidate and no previous character.
            b = -1;
            w = 0;
            q = 0;
            s = p;
        } else {
            ++p;
        }
    }
    // Any remaining text is written as the last line.
    if (s < n) writeLine(s, n - s);

    color = saved;
    if (maxWidth) *maxWidth = widest;
    // The height is the last baseline plus the descent, since yOffset has run one spacing past it;
    // for example, ascent 10, spacing 14, descent 4 and two lines give 10+28-14+4 = 28, and empty
    // text gives 0.
    return ClampToInt(yOffset - lineSpacing + font->GetDescent());
}

int Graphics::GetWordWrappedHeight(int width, const std::string& text, int lineSpacing, int* maxWidth) {
    // Default state apart from the font, so colour codes always count as codes.
    Graphics g;
    // The measuring draws land in g's own destination and clip, so this Graphics is left
    // untouched.
    g.SetFont(font);
    return g.WriteWordWrapped(Rect(0, 0, width, 0), text, lineSpacing, JustifyLeft, maxWidth);
}

}  // namespace Vant
