/*
 * Keeps the widget tree consistent while it changes and is walked. Dirty marks climb from a node
 * to the parentless root. At the root they spread to overlapping siblings, so whatever is drawn
 * over or shows through a redrawn child is redrawn too. Manager pointers are pushed down a subtree
 * on attach and cleared on detach, and the manager forgets a detached widget before its pointer
 * goes. Update passes apply each node's flag modifier on the way down and put the flag words back
 * on the way up. Removing or moving a child first steps every running traversal off its position.
 */
#include "framework/app/widgets/WidgetContainer.h"

#include <algorithm>

#include "framework/app/widgets/Widget.h"
#include "framework/app/widgets/WidgetManager.h"

namespace Vant {

WidgetContainer::WidgetContainer() = default;

WidgetContainer::~WidgetContainer() = default;

// Walks the traversal chain from innermost to outermost. It must run before the erase, because the
// erase invalidates pos. Setting mModified tells ForEachChildSafely that the iterator has already
// advanced, so it does not step again.
void WidgetContainer::StepTraversalsOff(WidgetList::iterator pos) {
    for (Traversal* t = mTraversal; t; t = t->mOuter) {
        if (t->mIterator == pos) {
            ++t->mIterator;
            t->mModified = true;
        }
    }
}

Rect WidgetContainer::GetRect() { return Rect(mX, mY, mWidth, mHeight); }

bool WidgetContainer::Intersects(WidgetContainer* other) {
    const Rect a = GetRect(), b = other->GetRect();
    // Half-open overlap in the parent's coordinates, so it only means something between siblings.
    // Rectangles that merely touch do not overlap: a at x 0 width 10 against b at x 10 gives 10 <
    // 0 + 10 false.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

void WidgetContainer::MarkDirty() {
    // The manager's counter lets UpdateTree tell whether an Update marked anything.
    if (mWidgetManager) ++mWidgetManager->mDirtyMarks;
    if (mParent)
        mParent->MarkChildDirty(this);
    else
        mDirty = true;
}

void WidgetContainer::MarkChildDirty(WidgetContainer* child) {
    // Returning early on an already dirty child keeps repeated marks from climbing again.
    if (child->mDirty) return;
    MarkDirty();
    child->mDirty = true;
    // Below the root, the whole parent is redrawn, and DrawTree draws all of its visible children.
    // So only the root's own children need their overlapping siblings marked.
    if (mParent) return;
    // A translucent child shows what lies beneath it, so it takes the area path, which also
    // redraws siblings below it.
    if (child->mHasAlpha) {
        MarkChildAreaDirty(child);
        return;
    }
    auto it = std::find(mWidgets.begin(), mWidgets.end(), child);
    if (it == mWidgets.end()) return;
    // Later siblings are drawn on top. Each visible one that overlaps the child is marked so that
    // it is painted over the child again.
    for (++it; it != mWidgets.end(); ++it) {
        Widget* w = *it;
        if (w->mVisible && w->Intersects(child)) MarkChildDirty(w);
    }
}

void WidgetContainer::MarkAreaDirty() {
    if (mWidgetManager) ++mWidgetManager->mDirtyMarks;
    if (mParent)
        mParent->MarkChildAreaDirty(this);
    else
        mDirty = true;
}

// Unlike MarkChildDirty, this does not check the child's dirty flag first, so it always climbs.
void WidgetContainer::MarkChildAreaDirty(WidgetContainer* child) {
    MarkAreaDirty();
    child->mDirty = true;
    if (mParent) return;
    auto pos = std::find(mWidgets.begin(), mWidgets.end(), child);
    if (pos == mWidgets.end()) return;

    // What lies under the child shows through it: redraw downwards until an
    // opaque widget covers the child's visible part.
    const Rect r = child->GetRect().Intersection(Rect(0, 0, mWidth, mHeight));
    for (auto it = pos; it != mWidgets.begin();) {
        --it;
        Widget* w = *it;
        if (!w->mVisible) continue;
        // Contains takes parent coordinates, so testing both corners of r checks that the sibling
        // covers the child's on-screen part. For example, r = (10,10,20,20) tests (10,10) and
        // (29,29). Redrawing that opaque sibling is enough, and nothing beneath it needs drawing.
        if (!w->mHasAlpha && !w->mHasTransparencies && w->Contains(r.x, r.y) &&
            w->Contains(r.x + r.width - 1, r.y + r.height - 1)) {
            w->MarkDirty();
            break;
        }
        // A sibling that only partly overlaps is marked, and the walk goes on downward.
        if (w->Intersects(child)) MarkChildDirty(w);
    }
    for (auto it = std::next(pos); it != mWidgets.end(); ++it) {
        Widget* w = *it;
        if (w->mVisible && w->Intersects(child)) MarkChildDirty(w);
    }
}

// Each child gets the pointer before its own recursion, so the whole subtree ends up pointing at
// manager. MarkDirty then counts on the new manager.
void WidgetContainer::AttachManager(WidgetManager* manager) {
    for (Widget* w : mWidgets) {
        w->mWidgetManager = manager;
        w->AttachManager(manager);
    }
    MarkDirty();
}

void WidgetContainer::DetachManager(WidgetManager* manager) {
    // Order per child: the manager drops the child as over, pressed, focus or modal widget, then
    // the child's own subtree is detached, then its pointer is cleared.
    for (Widget* w : mWidgets) {
        manager->ForgetWidget(w);
        manager->DropModalRecords(w);
        w->DetachManager(manager);
        w->mWidgetManager = nullptr;
    }
    if (manager->mPopupCommandWidget == this) manager->mPopupCommandWidget = nullptr;
}

void WidgetContainer::Update() { ++mUpdateCnt; }

// Only the flag words are restored at the end. mIsOver stays set once the base modal widget has
// been passed.
void WidgetContainer::UpdateTree(ModalFlags& flags) {
    const ModalFlags saved = flags;
    flags.Modify(mWidgetFlagsMod);
    const int f = flags.GetFlags();
    if (f & WIDGETFLAGS_MARK_DIRTY) MarkDirty();
    WidgetManager* manager = mWidgetManager;
    if (manager) {
        // The count guard runs Update at most once per manager frame, even if a node is reached
        // twice.
        if ((f & WIDGETFLAGS_UPDATE) && mLastWMUpdateCount != manager->mUpdateCnt) {
            mLastWMUpdateCount = manager->mUpdateCnt;
            // Comparing the counter before and after Update tells QuietTree whether this widget's
            // last update marked anything.
            const std::uint64_t marks = manager->mDirtyMarks;
            Update();
            mUpdateMarked = manager->mDirtyMarks != marks;
        }
        ForEachChildSafely([&](Widget* w) {
            if (w == manager->mBaseModalWidget) flags.mIsOver = true;
            w->UpdateTree(flags);
        });
    }
    flags.mOverFlags = saved.mOverFlags;
    flags.mUnderFlags = saved.mUnderFlags;
}

// Mirrors UpdateTree without calling Update. It returns the minimum over the subtree: a node quiet
// for 5 with a child quiet for 3 gives 3. It stops at 0.
int WidgetContainer::QuietTree(ModalFlags& flags) const {
    const ModalFlags saved = flags;
    flags.Modify(mWidgetFlagsMod);
    const int f = flags.GetFlags();
    int quiet = kQuietForever;
    if (f & WIDGETFLAGS_MARK_DIRTY) quiet = 0;
    // An unattached node and its children count as quiet forever, because UpdateTree would not
    // update them either.
    if (mWidgetManager && quiet > 0) {
        if (f & WIDGETFLAGS_UPDATE) quiet = mUpdateMarked ? 0 : QuietUpdates();
        for (const Widget* w : mWidgets) {
            if (quiet <= 0) break;
            if (w == mWidgetManager->mBaseModalWidget) flags.mIsOver = true;
            quiet = std::min(quiet, w->QuietTree(flags));
        }
    }
    flags.mOverFlags = saved.mOverFlags;
    flags.mUnderFlags = saved.mUnderFlags;
    return quiet;
}

// Has no count guard: every call with WIDGETFLAGS_UPDATE passes the fraction on.
void WidgetContainer::UpdateTreeFraction(ModalFlags& flags, double fraction) {
    const ModalFlags saved = flags;
    flags.Modify(mWidgetFlagsMod);
    const int f = flags.GetFlags();
    WidgetManager* manager = mWidgetManager;
    if (manager) {
        if (f & WIDGETFLAGS_UPDATE) UpdateFraction(fraction);
        ForEachChildSafely([&](Widget* w) {
            if (w == manager->mBaseModalWidget) flags.mIsOver = true;
            w->UpdateTreeFraction(flags, fraction);
        });
    }
    flags.mOverFlags = saved.mOverFlags;
    flags.mUnderFlags = saved.mUnderFlags;
}

void WidgetContainer::AddWidget(Widget* widget) {
    // Adding a child twice does nothing. Parent and manager are set before AttachManager, so the
    // new subtree inherits the manager.
    if (HasWidget(widget)) return;
    mWidgets.push_back(widget);
    widget->mWidgetManager = mWidgetManager;
    widget->mParent = this;
    if (mWidgetManager) {
        widget->AttachManager(mWidgetManager);
        // Marking the area redraws overlapping siblings. RecheckMouse catches a new widget that
        // now lies under the pointer.
        widget->MarkAreaDirty();
        mWidgetManager->RecheckMouse();
    }
    MarkDirty();
}

bool WidgetContainer::HasWidget(Widget* widget) const {
    return std::find(mWidgets.begin(), mWidgets.end(), widget) != mWidgets.end();
}

void WidgetContainer::RemoveWidget(Widget* widget) {
    auto pos = std::find(mWidgets.begin(), mWidgets.end(), widget);
    if (pos == mWidgets.end()) return;
    // Marking the area while the widget is still in the list lets MarkChildAreaDirty find its
    // position among the siblings.
    if (WidgetManager* manager = widget->mWidgetManager) {
        manager->ForgetWidget(widget);
        manager->DropModalRecords(widget);
        widget->DetachManager(manager);
        MarkChildAreaDirty(widget);
    }
    widget->mWidgetManager = nullptr;
    widget->mParent = nullptr;
    // A handler may have removed it from under us meanwhile.
    pos = std::find(mWidgets.begin(), mWidgets.end(), widget);
    if (pos == mWidgets.end()) return;
    // Traversals must step off before the erase invalidates pos.
    StepTraversalsOff(pos);
    mWidgets.erase(pos);
}

void WidgetContainer::RemoveAllWidgets(bool doDelete, bool recurse) {
    // Takes the front each time, because RemoveWidget changes the list. The child is detached from
    // this node before its own children are removed and before it is deleted.
    while (!mWidgets.empty()) {
        Widget* w = mWidgets.front();
        RemoveWidget(w);
        if (recurse) w->RemoveAllWidgets(doDelete, recurse);
        if (doDelete) delete w;
    }
}

void WidgetContainer::PlaceAbove(Widget* widget, Widget* other) {
    // The widget ends up directly after other, that is, drawn above it. If other is not in the
    // list, including when other is the widget itself, the widget goes to the top. Nothing is
    // marked dirty here.
    auto pos = std::find(mWidgets.begin(), mWidgets.end(), widget);
    if (pos == mWidgets.end()) return;
    StepTraversalsOff(pos);
    mWidgets.erase(pos);
    auto at = std::find(mWidgets.begin(), mWidgets.end(), other);
    if (at == mWidgets.end())
        mWidgets.push_back(widget);
    else
        mWidgets.insert(std::next(at), widget);
    widget->OnReordered();
}

void WidgetContainer::GetScreenPos(int* x, int* y) const {
    // Adds the offsets of every ancestor, the root included.
    int sx = mX, sy = mY;
    for (const WidgetContainer* p = mParent; p; p = p->mParent) {
        sx += p->mX;
        sy += p->mY;
    }
    *x = sx;
    *y = sy;
}

// Pre-order: a node is tested before its subtree. If the walk meets b inside a child's subtree and
// a is a later sibling, the result is false with found true. f is reset on each call and shared
// with the recursion so that the first find ends every level.
bool WidgetContainer::IsBelow(WidgetContainer* a, WidgetContainer* b, bool* found) {
    bool dummy = false;
    bool& f = found ? *found : dummy;
    f = false;
    for (Widget* w : mWidgets) {
        if (w == a) {
            f = true;
            return true;
        }
        if (w == b) {
            f = true;
            return false;
        }
        const bool below = w->IsBelow(a, b, &f);
        if (f) return below;
    }
    return false;
}

Widget* WidgetContainer::FindWidgetAt(int x, int y, int flags, int* lx, int* ly) {
    // Children are visited topmost first. Once the base modal widget is passed, the rest lie
    // beneath it and get the below-modal modifier, even when the modal widget itself is skipped.
    flags = mWidgetFlagsMod.Apply(flags);
    WidgetManager* manager = mWidgetManager;
    for (auto it = mWidgets.rbegin(); it != mWidgets.rend(); ++it) {
        Widget* w = *it;
        if (!(flags & WIDGETFLAGS_ALLOW_MOUSE) || !w->mVisible) {
            if (manager && w == manager->mBaseModalWidget) flags = manager->mBelowModalFlagsMod.Apply(flags);
            continue;
        }
        // Descendants are searched first, in the child's coordinates and without checking the
        // child's hit rect. So a nested hit wins over the child itself.
        if (Widget* hit = w->FindWidgetAt(x - w->mX, y - w->mY, flags, lx, ly)) return hit;
        // When mMouseVisible is false, the widget's children can still be hit but the widget
        // itself cannot. The rectangle test is half-open, then AcceptsPoint decides in local
        // coordinates. For a widget at (100,50), the point (110,60) becomes (10,10).
        if (w->mMouseVisible) {
            const Rect r = w->GetHitRect();
            if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height &&
                w->AcceptsPoint(x - w->mX, y - w->mY)) {
                if (lx) *lx = x - w->mX;
                if (ly) *ly = y - w->mY;
                return w;
            }
        }
        if (manager && w == manager->mBaseModalWidget) flags = manager->mBelowModalFlagsMod.Apply(flags);
    }
    return nullptr;
}

}  // namespace Vant
