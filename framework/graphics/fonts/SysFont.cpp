/*
 * A desktop font opened from the platform for a face, pixel size and style, drawn by handing a
 * 32-bit pixel buffer to the platform rasteriser. The constructor turns points into pixels and
 * Open sets ascent and height from the opened font. Copies reopen the same face instead of sharing
 * the platform font. Drawing writes straight into a display image's locked 32-bit surface when it
 * has one in that format, else into the memory image's bits.
 */
#include "framework/graphics/fonts/SysFont.h"

#include <cmath>

#include "framework/graphics/display/DDImage.h"
#include "framework/graphics/context/Graphics.h"
#include "framework/graphics/image/GraphicsApp.h"
#include "framework/graphics/image/MemoryImage.h"
#include "platform/SurfaceResults.h"
#include "platform/SystemFont.h"

namespace Vant {

SysFont::SysFont(GraphicsApp* app, const std::string& faceName, int pointSize, int, bool bold, bool italic,
                 bool underline)
    : mApp(app), face_(faceName), bold_(bold), italic_(italic), underline_(underline) {
    // Points at 96 dots per inch, rounded to the nearest pixel.
    pixelSize_ = static_cast<int>(std::lround(pointSize * 96.0 / 72.0));
    // E.g. 12 points become 16 pixels and 10 become 13 before the face is opened.
    Open();
}

SysFont::SysFont(const SysFont& other)
    : Font(other),
      mApp(other.mApp),
      face_(other.face_),
      pixelSize_(other.pixelSize_),
      bold_(other.bold_),
      italic_(other.italic_),
      underline_(other.underline_) {
    // Padding and line spacing offset are reset to 0; ascent and height are set anew when the
    // reopen succeeds.
    ascentPadding = 0;
    lineSpacingOffset = 0;
    Open();
}

SysFont::~SysFont() = default;

void SysFont::Open() {
    std::string error;
    font_ = plat::SystemFont::Open(face_, pixelSize_, bold_, italic_, underline_, &error);
    if (!font_) {
        // The pop-up shows the platform's error text; without an application the failure is silent
        // and ascent and height are not set.
        if (mApp) mApp->Popup(error);
        return;
    }
    ascent = font_->Ascent();
    height = font_->Height();
}

Font* SysFont::Duplicate() { return new SysFont(*this); }

int SysFont::StringWidth(const std::string& text) { return font_ ? font_->MeasureText(text) : 0; }

void SysFont::DrawString(Graphics* g, int x, int y, const std::string& text, const Color& color,
                         const Rect& clipRect) {
    // Only memory-image destinations are drawn on; e.g. y 50 with ascent 12 puts the cell top at
    // 39 before translation.
    auto* dest = dynamic_cast<MemoryImage*>(g->destImage);
    if (!font_ || !dest || text.empty()) return;
    const int left = static_cast<int>(x + g->transX);
    const int top = static_cast<int>(y - ascent + 1 + g->transY);
    const plat::Rect clip{clipRect.x, clipRect.y, clipRect.width, clipRect.height};
    // Packed as 0xRRGGBB; alpha is not passed on.
    const uint32_t rgb = (static_cast<uint32_t>(color.r & 0xFF) << 16) | (static_cast<uint32_t>(color.g & 0xFF) << 8) |
                         static_cast<uint32_t>(color.b & 0xFF);

    // A 32-bit surface takes the text straight into its memory; on the 3D
    // screen the software device draws into that memory too, so the text
    // keeps its place in the drawing order.
    if (auto* dd = dynamic_cast<DDImage*>(dest); dd && dd->HasSurface()) {
        plat::LockInfo info;
        // A surface already locked elsewhere is used through its stored description, without
        // relocking or unlocking here.
        const bool ownLock = dd->lockCount == 0;
        if (ownLock ? !plat::Failed(dd->surface->Lock(&info)) : true) {
            if (!ownLock) info = dd->surfaceDesc;
            // The direct path needs 32-bit pixels with red, green and blue from high to low byte;
            // pitch is in bytes, so dividing by 4 gives pixels per row.
            if (info.bits && info.bpp == 32 && info.rMask == 0xFF0000 && info.gMask == 0xFF00 && info.bMask == 0xFF) {
                font_->DrawText(static_cast<uint32_t*>(info.bits), info.pitch / 4, dd->width, dd->height, clip, left,
                                top, text, rgb);
                if (ownLock) dd->surface->Unlock();
                // The surface now differs from the image's memory forms, so they are dropped.
                dd->DropMemoryForms();
                return;
            }
            // Any other format is unlocked and falls through to the memory path.
            if (ownLock) dd->surface->Unlock();
        }
    }
    uint32_t* bits = dest->GetBits();
    if (!bits) return;
    // Memory bits are packed rows, so the row stride equals the width.
    font_->DrawText(bits, dest->width, dest->width, dest->height, clip, left, top, text, rgb);
    dest->BitsChanged();
}

}  // namespace Vant
