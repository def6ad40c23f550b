/*
 * Base widget that holds geometry, a colour table, and visible, disabled and focus state. It tells
 * its WidgetManager when changes can move what is under the pointer. Mouse presses carry a signed
 * click count that is split into a button number and a count. Fonts come from the replaceable
 * sFontMaker.
 */
#include "framework/app/widgets/Widget.h"

#include "framework/app/widgets/WidgetHost.h"
#include "framework/app/widgets/WidgetManager.h"
#include "framework/graphics/image/GraphicsApp.h"
#include "framework/graphics/fonts/SysFont.h"

namespace Vant {

bool Widget::mWriteColoredString = true;
namespace {

Font* MakeSystemFont(const std::string& face, int pointSize, bool bold) {
    return new SysFont(GetGraphicsApp(), face, pointSize, 0, bold);
}

}  // namespace

// Replaceable font factory. When it is cleared, MakeDefaultFont returns null.
Widget::FontMaker Widget::sFontMaker = &MakeSystemFont;

Widget::Widget() = default;

Widget::~Widget() = default;

void Widget::SetVisible(bool visible) {
    if (mVisible == visible) return;
    mVisible = visible;
    // Showing redraws the widget. Hiding redraws its area, so whatever was beneath it gets
    // repainted.
    if (visible)
        MarkDirty();
    else
        MarkAreaDirty();
    // The hit area changed, so mouse-over is checked again.
    if (mWidgetManager) mWidgetManager->RecheckMouse();
}

void Widget::SetColorTableRGBA(const int (*table)[4], int count) {
    // Clearing first makes the table replace the old one: a count of 3 leaves only slots 0 to 2.
    mColors.clear();
    for (int i = 0; i < count; ++i) SetColor(i, Color(table[i][0], table[i][1], table[i][2], table[i][3]));
    MarkDirty();
}

void Widget::SetColorTableRGB(const int (*table)[3], int count) {
    mColors.clear();
    for (int i = 0; i < count; ++i) SetColor(i, Color(table[i][0], table[i][1], table[i][2], 255));
    MarkDirty();
}

void Widget::SetColor(int index, const Color& color) {
    if (index < 0) return;
    const auto i = static_cast<std::size_t>(index);
    // Grows the table with opaque black. SetColor(5, c) on an empty table makes slots 0 to 4
    // black. Negative indexes are ignored.
    if (mColors.size() <= i) mColors.resize(i + 1, Color(0, 0, 0, 255));
    mColors[i] = color;
    MarkDirty();
}

// Returns a reference to fallback when out of range, so the caller's fallback must outlive its
// use.
const Color& Widget::GetColorOrDefault(int index, const Color& fallback) const {
    if (index < 0 || static_cast<std::size_t>(index) >= mColors.size()) return fallback;
    return mColors[static_cast<std::size_t>(index)];
}

Color Widget::GetColor(int index) const {
    // Out of range yields opaque black.
    if (index < 0 || static_cast<std::size_t>(index) >= mColors.size()) return Color(0, 0, 0, 255);
    return mColors[static_cast<std::size_t>(index)];
}

void Widget::SetDisabled(bool disabled) {
    if (mDisabled == disabled) return;
    mDisabled = disabled;
    if (disabled && mWidgetManager) mWidgetManager->ForgetWidget(this);
    MarkDirty();
    // Re-enabling a widget under the pointer updates mouse-over at the last known pointer
    // position.
    if (!disabled && mWidgetManager && Contains(mWidgetManager->mLastMouseX, mWidgetManager->mLastMouseY))
        mWidgetManager->UpdateMouseOver(mWidgetManager->mLastMouseX, mWidgetManager->mLastMouseY);
}

void Widget::ShowHandCursor(bool on) { SetAppCursor(on ? 1 : 0); }

void Widget::SetAppCursor(int number) {
    if (mWidgetManager && mWidgetManager->mApp) mWidgetManager->mApp->SetCursor(number);
}

bool Widget::AppHasFocus() const { return mWidgetManager && mWidgetManager->mHasFocus; }

Font* Widget::MakeDefaultFont(const std::string& face, int pointSize, bool bold) {
    return sFontMaker ? sFontMaker(face, pointSize, bold) : nullptr;
}

void Widget::ResizeRect(const Rect& r) { Resize(r.x, r.y, r.width, r.height); }

void Widget::Resize(int x, int y, int width, int height) {
    if (mX == x && mY == y && mWidth == width && mHeight == height) return;
    MarkAreaDirty();
    mX = x;
    mY = y;
    mWidth = width;
    mHeight = height;
    MarkDirty();
    if (mWidgetManager) mWidgetManager->RecheckMouse();
}

void Widget::Move(int x, int y) { Resize(x, y, mWidth, mHeight); }

void Widget::GotFocus() { mHasFocus = true; }

void Widget::LostFocus() { mHasFocus = false; }

void Widget::KeyDown(int key) {
    if (key != 9 || !mWidgetManager) return;
    // Key 9 moves focus to mTabNext, or to mTabPrev while key 16 is held.
    Widget* next = mWidgetManager->IsKeyDown(16) ? mTabPrev : mTabNext;
    if (next) mWidgetManager->SetFocus(next);
}

void Widget::MouseDown(int x, int y, int clicks) {
    // clicks 3 maps to button 2 with one click. Negative counts map to button 1, so -2 becomes
    // MouseDownButton(x, y, 1, 2). Anything else maps to button 0.
    if (clicks == 3)
        MouseDownButton(x, y, 2, 1);
    else if (clicks < 0)
        MouseDownButton(x, y, 1, -clicks);
    else
        MouseDownButton(x, y, 0, clicks);
}

void Widget::MouseUp(int x, int y, int clicks) {
    // MouseUpAt runs before the per-button callback.
    MouseUpAt(x, y);
    if (clicks == 3)
        MouseUpButton(x, y, 2, 1);
    else if (clicks < 0)
        MouseUpButton(x, y, 1, -clicks);
    else
        MouseUpButton(x, y, 0, clicks);
}

// Zero and negative numbers count as 1 digit. 1234 gives 4.
int Widget::CountDigits(int number) {
    int digits = 1;
    while (number >= 10) {
        number /= 10;
        ++digits;
    }
    return digits;
}

// Half-open rectangle in the same coordinates as mX and mY.
bool Widget::Contains(int x, int y) { return x >= mX && x < mX + mWidth && y >= mY && y < mY + mHeight; }

Rect Widget::GetHitRect() {
    // The widget's rectangle shrunk by mMouseInsets on each side.
    return Rect(mX + mMouseInsets.mLeft, mY + mMouseInsets.mTop, mWidth - mMouseInsets.mLeft - mMouseInsets.mRight,
                mHeight - mMouseInsets.mTop - mMouseInsets.mBottom);
}

}  // namespace Vant
