// Drawing of the widget tree: the draw pass of the manager, each node's
// walk over its children, deferred overlays and the text helpers.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "framework/app/widgets/Widget.h"
#include "framework/app/widgets/WidgetHost.h"
#include "framework/app/widgets/WidgetManager.h"
#include "framework/graphics/display/DDImage.h"
#include "framework/graphics/display/DDInterface.h"
#include "framework/graphics/display/DDInterface.h"
#include "framework/graphics/context/Font.h"
#include "framework/graphics/context/Graphics.h"

namespace Vant {

namespace {

// Puts the flag words back however the walk ends.
struct FlagsRestorer {
    ModalFlags& flags;
    int over, under;
    // Saves only the two flag words. mIsOver is left as the walk set it, and the destructor also
    // covers the early return for childless nodes.
    explicit FlagsRestorer(ModalFlags& f) : flags(f), over(f.mOverFlags), under(f.mUnderFlags) {}
    ~FlagsRestorer() {
        flags.mOverFlags = over;
        flags.mUnderFlags = under;
    }
};

}  // namespace

void WidgetContainer::DrawTree(ModalFlags& flags, Graphics* g) {
    WidgetManager* manager = mWidgetManager;
    // Overlays deferred at lower priorities are drawn before this node, so the node covers them.
    // With overlays pending at 1 and a node of priority 2, the flush draws the priority-1 ones.
    if (manager && mPriority > manager->mMinDeferredOverlayPriority) manager->FlushDeferredOverlayWidgets(mPriority);
    FlagsRestorer restore(flags);
    flags.Modify(mWidgetFlagsMod);
    const int f = flags.GetFlags();
    // g is already translated to this node, so the clip is its own rectangle. Child graphics copy
    // it, so children are clipped to it too.
    if ((f & WIDGETFLAGS_CLIP) && mClip) g->ClipRect(0, 0, mWidth, mHeight);
    if (mWidgets.empty()) {
        if (f & WIDGETFLAGS_DRAW) Draw(g);
        return;
    }
    // PushState and PopState keep colour or other state changes made by Draw out of the graphics
    // the children copy.
    if (f & WIDGETFLAGS_DRAW) {
        g->PushState();
        Draw(g);
        g->PopState();
    }
    ForEachChildSafely([&](Widget* w) {
        if (manager && w == manager->mBaseModalWidget) flags.mIsOver = true;
        if (!w->mVisible) return;
        // Each child draws through its own copy translated by its offset, so its coordinates are
        // local.
        Graphics child(*g);
        child.Translate(w->mX, w->mY);
        w->DrawTree(flags, &child);
        // Every visible child drawn here becomes clean, whether or not it was marked.
        w->mDirty = false;
    });
}

Image* WidgetManager::ScreenImage() const {
    // The manager's own image wins. Otherwise the host's screen image is used, and null when there
    // is neither.
    if (mImage) return mImage;
    if (!mApp) return nullptr;
    DDInterface* dd = mApp->GetDDInterface();
    return dd ? dd->GetScreenImage() : nullptr;
}

bool WidgetManager::DrawScreen() {
    ModalFlags flags = InitModalFlags();
    int dirtyCount = 0;
    for (Widget* w : mWidgets)
        if (w->mDirty) ++dirtyCount;
    // Overlays deferred outside a draw pass are dropped here undrawn.
    mDeferredOverlayWidgets.clear();
    mMinDeferredOverlayPriority = INT_MAX;

    // Without a screen image everything is clipped away, but the pass
    // still settles who is dirty.
    Graphics g(ScreenImage());
    mCurG = &g;
    bool drew = false;
    // With no dirty top-level child, nothing is walked and the function returns false.
    if (dirtyCount > 0) {
        const bool is3D = Is3D();
        ForEachChildSafely([&](Widget* w) {
            if (w == mBaseModalWidget) flags.mIsOver = true;
            // Only dirty, visible top-level children are drawn. Their subtrees are drawn whole by
            // DrawTree.
            if (!w->mDirty || !w->mVisible) return;
            Graphics child(g);
            // With 3D acceleration, linear blending is used. Without it, fast stretching is used.
            child.SetFastStretch(!is3D);
            child.SetLinearBlend(is3D);
            child.Translate(w->mX, w->mY);
            w->DrawTree(flags, &child);
            w->mDirty = false;
            drew = true;
        });
    }
    // Whatever is still deferred is drawn last, above every widget.
    FlushDeferredOverlayWidgets(INT_MAX);
    // With mCurG null, a later flush outside a pass removes entries without drawing them.
    mCurG = nullptr;
    mDirty = false;
    return drew;
}

void WidgetManager::FlushDeferredOverlayWidgets(int maxPriority) {
    // Each round draws every entry at the lowest pending priority and computes the next lowest.
    // Entries at maxPriority or above stay pending. For example, with A:3, B:1, C:3 and INT_MAX,
    // the first round draws B, the second draws A and C, and then the list is cleared. Size is
    // re-read on every step, so an overlay deferred during a round is still scanned.
    while (mMinDeferredOverlayPriority < maxPriority) {
        const int current = mMinDeferredOverlayPriority;
        int next = INT_MAX;
        // An overlay may defer further ones: index, do not iterate.
        for (std::size_t i = 0; i < mDeferredOverlayWidgets.size(); ++i) {
            Widget* w = mDeferredOverlayWidgets[i].first;
            const int priority = mDeferredOverlayWidgets[i].second;
            if (!w) continue;
            if (priority == current) {
                mDeferredOverlayWidgets[i].first = nullptr;
                if (mCurG) {
                    Graphics g(*mCurG);
                    // Only the widget's own offset is applied, not its parents', measured from the
                    // pass's screen graphics.
                    g.Translate(w->mX, w->mY);
                    w->DrawOverlay(&g);
                }
            } else if (priority < next) {
                next = priority;
            }
        }
        mMinDeferredOverlayPriority = next;
        if (next == INT_MAX) mDeferredOverlayWidgets.clear();
    }
}

Rect Widget::WriteCenteredText(Graphics* g, int y, const std::string& text) {
    Font* font = g->GetFont();
    const int w = font->StringWidth(text);
    // y is the baseline. With mWidth 200 and text width 80, x is 60. Text wider than the widget
    // gives a negative x.
    const int x = (mWidth - w) / 2;
    g->DrawString(text, x, y);
    return Rect(x, y - font->GetAscent(), w, font->GetHeight());
}

Rect Widget::WriteCenteredTextShadowed(Graphics* g, int y, const std::string& text, const Color& color,
                                       const Color& shadow, int offsetX, int offsetY) {
    Font* font = g->GetFont();
    const int w = font->StringWidth(text);
    const int x = (mWidth - w) / 2;
    // The first colour is drawn at the offset, and the second is drawn at the position itself,
    // over it.
    g->SetColor(color);
    g->DrawString(text, x + offsetX, y + offsetY);
    g->SetColor(shadow);
    g->DrawString(text, x, y);
    const int top = y - font->GetAscent();
    // The returned rectangle is the union of both draws. Offsets 1 and 2 add 1 to the width and 2
    // to the height. Negative offsets extend it left or up.
    const int left = std::min(x, x + offsetX), right = std::max(x, x + offsetX) + w;
    const int upper = std::min(top, top + offsetY), lower = std::max(top, top + offsetY) + font->GetHeight();
    return Rect(left, upper, right - left, lower - upper);
}

int Widget::WriteString(Graphics* g, const std::string& text, int x, int y, int width, int justification, bool draw,
                        int offset, int length) {
    // The static switch applies only for this call. The graphics' own setting is put back
    // afterwards.
    const bool was = g->GetWriteColoredString();
    g->SetWriteColoredString(mWriteColoredString);
    const int written = g->WriteString(text, x, y, width, justification, draw, offset, length);
    g->SetWriteColoredString(was);
    return written;
}

int Widget::WriteWordWrapped(Graphics* g, const Rect& rect, const std::string& text, int lineSpacing,
                             int justification) {
    const bool was = g->GetWriteColoredString();
    g->SetWriteColoredString(mWriteColoredString);
    const int height = g->WriteWordWrapped(rect, text, lineSpacing, justification);
    g->SetWriteColoredString(was);
    return height;
}

int Widget::GetWordWrappedHeight(Graphics* g, int width, const std::string& text, int lineSpacing) {
    // Passes straight through. The colour-code switch is not applied.
    return g->GetWordWrappedHeight(width, text, lineSpacing);
}

void Widget::WriteDigitsFromStrip(Graphics* g, int number, int x, int y, Image* strip, int spacing) {
    if (!strip) return;
    // The strip holds ten cells of equal width, digit d at d times cell. With width 100, digit 7
    // is drawn 70 to the left and clipped to one 10-wide cell. The cast to long long lets the sign
    // be dropped even for the lowest int.
    const int cell = strip->width / 10;
    const std::string digits = std::to_string(std::abs(static_cast<long long>(number)));
    for (char c : digits) {
        const int d = c - '0';
        Graphics cellG(*g);
        cellG.ClipRect(x, y, cell, strip->height);
        cellG.DrawImage(strip, x - d * cell, y);
        // Each digit advances one cell plus spacing.
        x += cell + spacing;
    }
}

}  // namespace Vant
