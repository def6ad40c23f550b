/*
 * Routes the host's input to widgets and runs the frames. Mouse events go to the widget under the
 * pointer or to the one holding pressed buttons, keys and the wheel go to the focused widget, and
 * application focus changes release held keys. Update and draw passes start from flags built from
 * app focus and the base modal widget. A stack of modal records saves the base, its below-modal
 * modifier and the focus, so a pop can restore them. Removal from the tree passes through
 * ForgetWidget and DropModalRecords, so the manager keeps no pointer to a removed widget.
 */
#include "framework/app/widgets/WidgetManager.h"

#include <algorithm>

#include "framework/app/widgets/WidgetHost.h"

namespace Vant {

namespace {

// A clicks value of 3 gives the middle bit 4, a negative value gives the right bit 2, and anything
// else, single or double left, gives bit 1.
unsigned ButtonBit(int clicks) { return clicks == 3 ? 4u : clicks < 0 ? 2u : 1u; }

// Leaves the tree without calling anything: widgets that outlive the
// manager must not point at it.
void ForgetManagerQuietly(WidgetContainer* node) {
    for (Widget* w : node->mWidgets) {
        w->mWidgetManager = nullptr;
        ForgetManagerQuietly(w);
    }
}

}  // namespace

WidgetManager::WidgetManager(WidgetHost* app) : mApp(app) {
    // Being its own manager lets AddWidget hand the pointer straight to top-level children.
    mWidgetManager = this;
    mLastWMUpdateCount = 0;
}

WidgetManager::~WidgetManager() {
    ForgetManagerQuietly(this);
    // Children are left parentless and unmanaged, not deleted.
    for (Widget* w : mWidgets) w->mParent = nullptr;
    mWidgets.clear();
    mPreModalInfoList.clear();
    mDeferredOverlayWidgets.clear();
}

int WidgetManager::DefaultFlags() const {
    // Without application focus, the lost-focus modifier applies to every pass and to hit testing.
    return mHasFocus ? mWidgetFlags : mLostFocusFlagsMod.Apply(mWidgetFlags);
}

ModalFlags WidgetManager::InitModalFlags() const {
    ModalFlags f;
    f.mOverFlags = DefaultFlags();
    f.mUnderFlags = mBelowModalFlagsMod.Apply(f.mOverFlags);
    // With no base modal widget, the walk starts already over it, so every widget sees the over
    // flags.
    f.mIsOver = mBaseModalWidget == nullptr;
    return f;
}

bool WidgetManager::Is3D() const { return mApp && mApp->Is3DAccelerated(); }

void WidgetManager::SetSize(int width, int height) {
    mX = mY = 0;
    mWidth = width;
    mHeight = height;
}

void WidgetManager::MarkAllDirty() {
    MarkDirty();
    // Only top-level children need marking, because DrawTree redraws their subtrees whole.
    for (Widget* w : mWidgets) w->mDirty = true;
}

// ---- update ----

void WidgetManager::Update() {}

bool WidgetManager::UpdateFrame() {
    // The manager's own count is the global update counter.
    ++mUpdateCnt;
    ModalFlags flags = InitModalFlags();
    UpdateTree(flags);
    // True when something has marked the root dirty since the last DrawScreen cleared it.
    return mDirty;
}

int WidgetManager::QuietUpdateFrames() const {
    // A pending draw means nothing can be slept through.
    if (mDirty) return 0;
    ModalFlags flags = InitModalFlags();
    return QuietTree(flags);
}

void WidgetManager::UpdateFrameFraction(float fraction) {
    ModalFlags flags = InitModalFlags();
    UpdateTreeFraction(flags, fraction);
}

// ---- mouse ----

Widget* WidgetManager::GetWidgetAt(int x, int y, int* lx, int* ly) {
    int ax = 0, ay = 0;
    Widget* w = FindWidgetAt(x, y, DefaultFlags(), &ax, &ay);
    // A disabled hit counts as no widget, and nothing beneath it is searched. The local
    // coordinates are still returned.
    if (w && w->mDisabled) w = nullptr;
    if (lx) *lx = ax;
    if (ly) *ly = ay;
    return w;
}

void WidgetManager::LeaveOver() {
    Widget* old = mOverWidget;
    if (!old) return;
    // The pointer is cleared before MouseLeave, so a handler that re-enters sees no over widget.
    mOverWidget = nullptr;
    old->mIsOver = false;
    old->MouseLeave();
    if (old->mDoFinger) old->ShowHandCursor(false);
}

void WidgetManager::EnterOver(Widget* widget) {
    mOverWidget = widget;
    widget->mIsOver = true;
    widget->MouseEnter();
    if (widget->mDoFinger) widget->ShowHandCursor(true);
}

void WidgetManager::UpdateMouseOver(int x, int y) {
    const bool moved = x != mLastMouseX || y != mLastMouseY;
    mLastMouseX = x;
    mLastMouseY = y;
    int lx = 0, ly = 0;
    Widget* w = GetWidgetAt(x, y, &lx, &ly);
    // The same widget with an unmoved pointer does nothing. A change of widget always ends in a
    // MouseMove, even without motion.
    if (w == mOverWidget) {
        if (!moved || !w) return;
    } else {
        LeaveOver();
        if (w) EnterOver(w);
    }
    if (mOverWidget) mOverWidget->MouseMove(lx, ly);
}

void WidgetManager::OnMouseMove(int x, int y) {
    mLastInputUpdateCnt = mUpdateCnt;
    // While some widget holds pressed buttons, motion is a drag.
    if (mLastDownWidget && mDownButtons) {
        OnMouseDrag(x, y);
        return;
    }
    mMouseIn = true;
    UpdateMouseOver(x, y);
}

void WidgetManager::OnMouseDrag(int x, int y) {
    mMouseIn = true;
    mLastMouseX = x;
    mLastMouseY = y;
    if (mOverWidget && mOverWidget != mLastDownWidget) LeaveOver();
    Widget* w = mLastDownWidget;
    if (!w) return;
    int sx = 0, sy = 0;
    // MouseDrag gets coordinates local to the holder wherever the pointer is. The holder counts as
    // over only while it is itself under the pointer.
    w->GetScreenPos(&sx, &sy);
    w->MouseDrag(x - sx, y - sy);
    Widget* under = GetWidgetAt(x, y, nullptr, nullptr);
    if (under && under == mLastDownWidget) {
        if (mOverWidget != under) EnterOver(under);
    } else {
        LeaveOver();
    }
}

bool WidgetManager::OnMouseDown(int x, int y, int clicks) {
    mLastInputUpdateCnt = mUpdateCnt;
    const unsigned bit = ButtonBit(clicks);
    // mActualDownButtons follows the physical buttons. mDownButtons follows only those owned by
    // mLastDownWidget.
    mActualDownButtons |= bit;
    UpdateMouseOver(x, y);
    // Pressing outside the popup removes it before the target is looked up, so the press never
    // reaches it.
    if (mPopupCommandWidget && !mPopupCommandWidget->Contains(x, y)) RemovePopupWidget();

    int lx = 0, ly = 0;
    Widget* target = nullptr;
    if (mLastDownWidget && mDownButtons) {
        // A further press belongs to the widget holding the others, in its
        // own coordinates wherever the pointer is.
        target = mLastDownWidget;
        int sx = 0, sy = 0;
        target->GetScreenPos(&sx, &sy);
        lx = x - sx;
        ly = y - sy;
    } else {
        // With no widget under the pointer, target and capture stay null.
        target = GetWidgetAt(x, y, &lx, &ly);
    }
    mDownButtons |= bit;
    // Stores 2 for middle, -1 for right and 1 for left.
    mLastDownButtonId = clicks == 3 ? 2 : clicks < 0 ? -1 : 1;
    mLastDownWidget = target;
    if (target) {
        // Focus moves before MouseDown, so the handler already sees itself focused.
        if (target->WantsFocus()) SetFocus(target);
        target->mIsDown = true;
        target->MouseDown(lx, ly, clicks);
    }
    return true;
}

bool WidgetManager::OnMouseUp(int x, int y, int clicks) {
    mLastInputUpdateCnt = mUpdateCnt;
    const unsigned bit = ButtonBit(clicks);
    mActualDownButtons &= ~bit;
    Widget* w = mLastDownWidget;
    // The holder hears the release only for a button it owns. It keeps the capture until its last
    // button is up, but mIsDown clears on the first release.
    if (w && (mDownButtons & bit)) {
        mDownButtons &= ~bit;
        if (mDownButtons == 0) mLastDownWidget = nullptr;
        w->mIsDown = false;
        int sx = 0, sy = 0;
        w->GetScreenPos(&sx, &sy);
        w->MouseUp(x - sx, y - sy, clicks);
    } else {
        mDownButtons &= ~bit;
    }
    // Over state is recomputed after the release, because the capture no longer hides other
    // widgets.
    UpdateMouseOver(x, y);
    return true;
}

bool WidgetManager::OnMouseWheel(int delta) {
    mLastInputUpdateCnt = mUpdateCnt;
    // The wheel goes to the focused widget, not the one under the pointer.
    if (mFocusWidget) mFocusWidget->MouseWheel(delta);
    return true;
}

bool WidgetManager::OnMouseExit(int, int) {
    mLastInputUpdateCnt = mUpdateCnt;
    mMouseIn = false;
    LeaveOver();
    return true;
}

void WidgetManager::ReleaseAllButtons(Widget* widget, unsigned mask) {
    static const std::pair<unsigned, int> buttons[] = {{1u, 1}, {2u, -1}, {4u, 3}};
    int sx = 0, sy = 0;
    widget->GetScreenPos(&sx, &sy);
    // Each masked button gets a synthetic MouseUp with its clicks code (1, -1, 3) at the last
    // known pointer position, in the widget's coordinates.
    for (const auto& [bit, clicks] : buttons) {
        if (!(mask & bit)) continue;
        widget->mIsDown = false;
        widget->MouseUp(mLastMouseX - sx, mLastMouseY - sy, clicks);
    }
}

void WidgetManager::ReleaseCapture() {
    Widget* w = mLastDownWidget;
    const unsigned mask = mDownButtons;
    // Capture is cleared before the synthetic releases, so the handlers see nothing held.
    mLastDownWidget = nullptr;
    mDownButtons = 0;
    if (w && mask) ReleaseAllButtons(w, mask);
}

void WidgetManager::ReleasePressed() {
    ReleaseCapture();
    // Unlike ReleaseCapture, this also forgets the physical button state.
    mActualDownButtons = 0;
}

void WidgetManager::RecheckMouse() {
    // While buttons are held, the pointer may only leave the holder. Otherwise over state is
    // recomputed if the pointer is inside.
    if (mLastDownWidget) {
        if (mOverWidget && GetWidgetAt(mLastMouseX, mLastMouseY, nullptr, nullptr) != mLastDownWidget) LeaveOver();
    } else if (mMouseIn) {
        UpdateMouseOver(mLastMouseX, mLastMouseY);
    }
}

void WidgetManager::ForgetWidget(Widget* widget) {
    // Each role the widget plays is cleared. Held buttons are released and focus is taken away
    // with the usual handlers.
    if (mOverWidget == widget) LeaveOver();
    if (mLastDownWidget == widget) {
        const unsigned mask = mDownButtons;
        mLastDownWidget = nullptr;
        mDownButtons = 0;
        ReleaseAllButtons(widget, mask);
    }
    if (mFocusWidget == widget) {
        mFocusWidget = nullptr;
        widget->LostFocus();
    }
    if (mBaseModalWidget == widget) mBaseModalWidget = nullptr;
}

// ---- keys ----

bool WidgetManager::OnKeyDown(int key) {
    mLastInputUpdateCnt = mUpdateCnt;
    // Only keys 0 to 254 are tracked in the table. Others still reach the focused widget.
    if (key >= 0 && key < 255) keyDown[static_cast<std::size_t>(key)] = true;
    if (mFocusWidget) mFocusWidget->KeyDown(key);
    return true;
}

bool WidgetManager::OnKeyUp(int key) {
    mLastInputUpdateCnt = mUpdateCnt;
    if (key >= 0 && key < 255) keyDown[static_cast<std::size_t>(key)] = false;
    // The key-up of key 9 while key 17 is down does not reach the focused widget.
    if (key == 9 && IsKeyDown(17)) return true;
    if (mFocusWidget) mFocusWidget->KeyUp(key);
    return true;
}

bool WidgetManager::OnKeyChar(char c) {
    mLastInputUpdateCnt = mUpdateCnt;
    // Char 9 with key 17 down goes to mDefaultTab instead of the focused widget.
    if (c == 9 && IsKeyDown(17)) {
        if (mDefaultTab) mDefaultTab->KeyChar(9);
        return true;
    }
    if (mFocusWidget) mFocusWidget->KeyChar(c);
    return true;
}

// ---- focus ----

void WidgetManager::SetFocus(Widget* widget) {
    // The old widget loses focus first. Only a widget attached to this manager can take focus, so
    // null or a foreign widget just clears it. GotFocus waits for application focus, and
    // AppGotFocus delivers it later.
    if (widget == mFocusWidget) return;
    if (Widget* old = mFocusWidget) {
        mFocusWidget = nullptr;
        old->LostFocus();
    }
    if (widget && widget->mWidgetManager == this) {
        mFocusWidget = widget;
        if (mHasFocus) widget->GotFocus();
    }
}

void WidgetManager::AppGotFocus() {
    if (mHasFocus) return;
    mHasFocus = true;
    if (mFocusWidget) mFocusWidget->GotFocus();
}

void WidgetManager::AppLostFocus() {
    if (!mHasFocus) return;
    // Button capture is kept. Only the physical button state is cleared.
    mActualDownButtons = 0;
    for (int key = 0; key < 255; ++key) {
        if (!keyDown[static_cast<std::size_t>(key)]) continue;
        // Keys are visited in ascending order, so key 17 is still marked down when key 9 is
        // checked.
        const bool ctrlTab = key == 9 && IsKeyDown(17);
        keyDown[static_cast<std::size_t>(key)] = false;
        if (!ctrlTab && mFocusWidget) mFocusWidget->KeyUp(key);
    }
    mHasFocus = false;
    // The focused widget is kept, so AppGotFocus can give focus back to it.
    if (mFocusWidget) mFocusWidget->LostFocus();
}

// ---- modal widgets and popup ----

void WidgetManager::SetBaseModal(Widget* widget, const FlagsMod& belowFlags) {
    mBaseModalWidget = widget;
    mBelowModalFlagsMod = belowFlags;
    if (!widget) return;
    // When the mouse is removed below the modal widget, a widget below it loses over state and
    // capture. The modal widget's own subtree comes after it, so it is never below it.
    if (belowFlags.mRemoveFlags & WIDGETFLAGS_ALLOW_MOUSE) {
        if (mOverWidget && IsBelow(mOverWidget, widget)) LeaveOver();
        if (mLastDownWidget && IsBelow(mLastDownWidget, widget)) ReleaseCapture();
    }
    if ((belowFlags.mRemoveFlags & WIDGETFLAGS_ALLOW_FOCUS) && mFocusWidget && IsBelow(mFocusWidget, widget)) {
        Widget* old = mFocusWidget;
        mFocusWidget = nullptr;
        old->LostFocus();
    }
}

void WidgetManager::PushModal(Widget* widget, const FlagsMod& belowFlags) {
    // Saves what PopModal restores: the previous base, its modifier and the focus.
    PreModalInfo info;
    info.mModalWidget = widget;
    info.mPrevBaseModalWidget = mBaseModalWidget;
    info.mPrevFocusWidget = mFocusWidget;
    info.mPrevBelowModalFlagsMod = mBelowModalFlagsMod;
    mPreModalInfoList.push_back(info);
    SetBaseModal(widget, belowFlags);
}

void WidgetManager::PopModal(Widget* widget) {
    if (mPreModalInfoList.empty()) return;
    if (mPreModalInfoList.back().mModalWidget != widget) {
        // Closed from lower down the stack: the record above takes over
        // what this one had saved, so its own pop gives back the state from
        // before both.
        auto it = std::find_if(std::next(mPreModalInfoList.rbegin()), mPreModalInfoList.rend(),
                               [widget](const PreModalInfo& info) { return info.mModalWidget == widget; });
        if (it == mPreModalInfoList.rend()) return;
        PreModalInfo& above = *std::prev(it);
        above.mPrevBaseModalWidget = it->mPrevBaseModalWidget;
        above.mPrevBelowModalFlagsMod = it->mPrevBelowModalFlagsMod;
        above.mPrevFocusWidget = it->mPrevFocusWidget;
        // std::next(it).base() addresses the element it refers to. With records A, B, C, popping B
        // gives C B's saved state and erases B.
        mPreModalInfoList.erase(std::next(it).base());
        return;
    }
    // A record whose base was removed meanwhile hands over to the record
    // below it, until one with a base is popped.
    for (;;) {
        const PreModalInfo info = mPreModalInfoList.back();
        mPreModalInfoList.pop_back();
        mBaseModalWidget = info.mPrevBaseModalWidget;
        mBelowModalFlagsMod = info.mPrevBelowModalFlagsMod;
        // The saved focus returns only if nothing is focused now. GotFocus is called whether or
        // not the application has focus.
        if (!mFocusWidget && info.mPrevFocusWidget) {
            mFocusWidget = info.mPrevFocusWidget;
            mFocusWidget->GotFocus();
        }
        if (info.mPrevBaseModalWidget || mPreModalInfoList.empty()) break;
    }
}

void WidgetManager::DropModalRecords(Widget* widget) {
    for (;;) {
        // Every record naming the widget is popped. Later records that still point at it are then
        // cleared, so no pop restores a removed widget.
        const bool named = std::any_of(mPreModalInfoList.begin(), mPreModalInfoList.end(),
                                       [widget](const PreModalInfo& info) { return info.mModalWidget == widget; });
        if (!named) break;
        PopModal(widget);
    }
    for (PreModalInfo& info : mPreModalInfoList) {
        if (info.mPrevBaseModalWidget == widget) info.mPrevBaseModalWidget = nullptr;
        if (info.mPrevFocusWidget == widget) info.mPrevFocusWidget = nullptr;
    }
}

void WidgetManager::SetPopupWidget(Widget* widget) {
    // The popup is added last, so it sits above every other top-level widget.
    mPopupCommandWidget = widget;
    AddWidget(widget);
}

void WidgetManager::RemovePopupWidget() {
    Widget* w = mPopupCommandWidget;
    // The pointer is cleared before RemoveWidget, so its handlers already see no popup.
    mPopupCommandWidget = nullptr;
    if (w) RemoveWidget(w);
}

void WidgetManager::DeferOverlay(Widget* widget, int priority) {
    mDeferredOverlayWidgets.emplace_back(widget, priority);
    // Lowering the minimum makes the next higher-priority DrawTree, or the end of DrawScreen, draw
    // this overlay.
    mMinDeferredOverlayPriority = std::min(mMinDeferredOverlayPriority, priority);
}

}  // namespace Vant
