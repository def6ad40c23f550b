/*
 * Lays out, draws and runs a message dialog that is also the ButtonListener of its own buttons.
 * The constructor creates the buttons by mode, but they reach the screen only when AttachManager
 * adds them to the manager next to the dialog, and OnReordered keeps them stacked just above it.
 * GetPreferredHeight and Draw walk the same sequence (header, lines, footer, button row), adding a
 * gap only between sections that are present, so the measured height matches what is drawn.
 * Releasing a button stores mResult, which WaitForResult polls while it pumps the host's updates.
 */
#include "framework/app/widgets/Dialog.h"

#include <algorithm>

#include "framework/app/widgets/WidgetHost.h"
#include "framework/app/widgets/WidgetManager.h"
#include "framework/graphics/context/Font.h"
#include "framework/graphics/context/Graphics.h"
#include "framework/graphics/image/Image.h"

namespace Vant {

// The button row is as tall as the button image, or 24 pixels when there is no image.
Dialog::Dialog(Image* componentImage, Image* buttonComponentImage, int id, bool modal, const std::string& header,
               const std::string& lines, const std::string& footer, int buttonMode)
    : mDialogListener(GetWidgetHost()),
      mComponentImage(componentImage),
      mDialogHeader(header),
      mDialogFooter(footer),
      mDialogLines(lines),
      mButtonMode(buttonMode),
      mButtonHeight(buttonComponentImage ? buttonComponentImage->height : 24),
      mId(id),
      mIsModal(modal) {
    mHasAlpha = true;
    mHasTransparencies = true;
    mPriority = 1;
    // Seven entries fill colour indices 0 to 6. Draw reads 0, 1 and 2 for the header, lines and
    // footer text, and 5 and 6 for the body and frame drawn when there is no component image.
    const int colors[][3] = {{255, 255, 255}, {255, 255, 0}, {255, 255, 255}, {255, 255, 255},
                             {255, 255, 255}, {80, 80, 80},  {255, 255, 255}};
    SetColorTableRGB(colors, 7);
    mHeaderFont = MakeDefaultFont("SansSerif", 14, false);
    mLinesFont = MakeDefaultFont("SansSerif", 12, false);

    WidgetHost* app = GetWidgetHost();
    // Fetches a string from the host by key, and uses the literal fallback when no host exists.
    auto text = [app](const char* key, const char* fallback) {
        return app ? app->GetString(key, fallback) : std::string(fallback);
    };
    // Modes 1 to 3 get a Yes button. Mode 3 labels it with the footer, which is then neither
    // measured nor drawn as text.
    if (buttonMode == 1 || buttonMode == 2 || buttonMode == 3) {
        mYesButton = new DialogButton(buttonComponentImage, kYesButton, this);
        mYesButton->mLabel = buttonMode == 1 ? "YES" : buttonMode == 2 ? text("DIALOG_BUTTON_OK", "OK") : footer;
    }
    // Only modes 1 and 2 add a second button.
    if (buttonMode == 1 || buttonMode == 2) {
        mNoButton = new DialogButton(buttonComponentImage, kNoButton, this);
        mNoButton->mLabel = buttonMode == 1 ? "NO" : text("DIALOG_BUTTON_CANCEL", "CANCEL");
    }
}

// Each button is first taken off whatever parent holds it, so that parent does not keep a pointer
// to a deleted widget.
Dialog::~Dialog() {
    for (DialogButton* b : {mYesButton, mNoButton}) {
        if (b && b->mParent) b->mParent->RemoveWidget(b);
        delete b;
    }
    delete mHeaderFont;
    delete mLinesFont;
}

void Dialog::SetButtonFont(Font* font) {
    if (mYesButton) mYesButton->SetFont(font);
    if (mNoButton) mNoButton->SetFont(font);
}

// The font is duplicated, so the caller keeps its argument. Null leaves no header font, which
// drops both the header and the footer from layout and drawing.
void Dialog::SetHeaderFont(Font* font) {
    delete mHeaderFont;
    mHeaderFont = font ? font->Duplicate() : nullptr;
}

void Dialog::SetLinesFont(Font* font) {
    delete mLinesFont;
    mLinesFont = font ? font->Duplicate() : nullptr;
}

// Starts from both insets on both sides, then adds each present section plus a gap when something
// precedes it. For example, a header alone with zero background insets gives 48 + header height -
// ascent padding.
int Dialog::GetPreferredHeight(int width) {
    const Insets& b = mBackgroundInsets;
    const Insets& c = mContentInsets;
    int height = b.mTop + b.mBottom + c.mTop + c.mBottom;
    bool above = false;
    if (!mDialogHeader.empty() && mHeaderFont) {
        height += mHeaderFont->GetHeight() - mHeaderFont->GetAscentPadding();
        above = true;
    }
    if (!mDialogLines.empty() && mLinesFont) {
        if (above) height += mSpaceAfterHeader;
        Graphics g;
        g.SetFont(mLinesFont);
        // The wrap width is 4 narrower than the inner width, matching the rectangle that Draw
        // passes to WriteWordWrapped.
        height += g.GetWordWrappedHeight(width - c.mLeft - c.mRight - b.mLeft - b.mRight - 4, mDialogLines,
                                         mLinesFont->GetLineSpacing() + mLineSpacingOffset);
        above = true;
    }
    // The footer is measured with the header font's line spacing and is skipped in mode 3, as in
    // Draw.
    if (!mDialogFooter.empty() && mButtonMode != 3 && mHeaderFont) {
        if (above) height += 8;
        height += mHeaderFont->GetLineSpacing();
        above = true;
    }
    // mYesButton exists whenever any button does, so it alone decides the 8-pixel margin and the
    // row height.
    if (mYesButton) {
        if (above) height += 8;
        height += 8 + mButtonHeight;
    }
    return height;
}

// The buttons become siblings of the dialog in the manager, not its children.
void Dialog::AttachManager(WidgetManager* manager) {
    Widget::AttachManager(manager);
    if (mYesButton) manager->AddWidget(mYesButton);
    if (mNoButton) manager->AddWidget(mNoButton);
}

void Dialog::DetachManager(WidgetManager* manager) {
    Widget::DetachManager(manager);
    if (mYesButton) manager->RemoveWidget(mYesButton);
    if (mNoButton) manager->RemoveWidget(mNoButton);
}

// Yes goes directly above the dialog and No above Yes, or above the dialog if there is no Yes, so
// both stay on top of it.
void Dialog::OnReordered() {
    if (!mParent) return;
    if (mYesButton) mParent->PlaceAbove(mYesButton, this);
    if (mNoButton) mParent->PlaceAbove(mNoButton, mYesButton ? static_cast<Widget*>(mYesButton) : this);
}

// Colours 3 and 4 are passed on as each button's colours 0 and 1.
void Dialog::SetColor(int index, const Color& color) {
    Widget::SetColor(index, color);
    for (DialogButton* b : {mYesButton, mNoButton}) {
        if (!b) continue;
        if (index == 3) b->SetColor(0, color);
        if (index == 4) b->SetColor(1, color);
    }
}

// Buttons sit on the bottom row inside both insets. For example, with width 300, zero background
// insets, content insets of 24, spacing 8 and no side padding, w = (300-48-8)/2 = 122. Yes starts
// at x+24 and No at x+154, so No ends at x+276.
void Dialog::Resize(int x, int y, int width, int height) {
    Widget::Resize(x, y, width, height);
    const Insets& b = mBackgroundInsets;
    const Insets& c = mContentInsets;
    const int buttonY = y + height - c.mBottom - b.mBottom - mButtonHeight;
    if (mYesButton && mNoButton) {
        const int w = (width - c.mRight - b.mRight - b.mLeft - c.mLeft - mButtonHorzSpacing - 2 * mButtonSidePadding) / 2;
        const int yesX = x + b.mLeft + c.mLeft + mButtonSidePadding;
        mYesButton->Resize(yesX, buttonY, w, mButtonHeight);
        mNoButton->Resize(yesX + w + mButtonHorzSpacing, buttonY, w, mButtonHeight);
    } else if (mYesButton) {
        const int left = x + b.mLeft + c.mLeft;
        // A single button spans the full inner width.
        mYesButton->Resize(left, buttonY, x + width - c.mRight - b.mRight - left, mButtonHeight);
    }
}

void Dialog::Draw(Graphics* g) {
    const Insets& b = mBackgroundInsets;
    const Insets& c = mContentInsets;
    // Without an image, draws a frame 12 pixels in from the edges, fills inside it, and adds two
    // half-transparent black strips along the right and bottom edges, offset by 12.
    if (!mComponentImage) {
        g->SetColor(GetColor(6));
        g->DrawRect(12, 12, mWidth - 25, mHeight - 25);
        g->SetColor(GetColor(5));
        g->FillRect(13, 13, mWidth - 26, mHeight - 26);
        g->SetColor(Color(0, 0, 0, 128));
        g->FillRect(mWidth - 12, 24, 12, mHeight - 36);
        g->FillRect(24, mHeight - 12, mWidth - 24, 12);
    } else {
        g->DrawImageBox(Rect(b.mLeft, b.mTop, mWidth - b.mLeft - b.mRight, mHeight - b.mTop - b.mBottom),
                        mComponentImage);
    }
    int y = c.mTop + b.mTop;
    bool above = false;
    if (!mDialogHeader.empty() && mHeaderFont) {
        g->SetFont(mHeaderFont);
        g->SetColor(GetColor(0));
        // y advances by the same header height that GetPreferredHeight adds.
        WriteCenteredText(g, y + mHeaderFont->GetAscent() - mHeaderFont->GetAscentPadding(), mDialogHeader);
        y += mHeaderFont->GetHeight() - mHeaderFont->GetAscentPadding();
        above = true;
    }
    if (!mDialogLines.empty() && mLinesFont) {
        if (above) y += mSpaceAfterHeader;
        g->SetFont(mLinesFont);
        g->SetColor(GetColor(1));
        // WriteWordWrapped returns the height it used, and that height moves y past the lines.
        y += WriteWordWrapped(g, Rect(b.mLeft + c.mLeft + 2, y, mWidth - c.mLeft - c.mRight - b.mLeft - b.mRight - 4, mHeight),
                              mDialogLines, mLinesFont->GetLineSpacing() + mLineSpacingOffset, mTextAlign);
        above = true;
    }
    if (!mDialogFooter.empty() && mButtonMode != 3 && mHeaderFont) {
        g->SetFont(mHeaderFont);
        g->SetColor(GetColor(2));
        // The 8-pixel gap matches the one in GetPreferredHeight.
        WriteCenteredText(g, y + (above ? 8 : 0) + mHeaderFont->GetAscent(), mDialogFooter);
    }
}

// Only the dialog's own button ids reach the listener, with the dialog's id passed first.
void Dialog::ButtonPress(int id) {
    if (id != kYesButton && id != kNoButton) return;
    if (mDialogListener) mDialogListener->DialogPress(mId, id);
}

void Dialog::ButtonRelease(int id) {
    if (id != kYesButton && id != kNoButton) return;
    // The result is stored before the listener runs, so a WaitForResult loop stops after the
    // current update.
    mResult = id;
    if (mDialogListener) mDialogListener->DialogRelease(mId, id);
}

// Only a single click starts a drag.
void Dialog::MouseDown(int x, int y, int clicks) {
    Widget::MouseDown(x, y, clicks);
    if (clicks != 1) return;
    mDragging = true;
    mDragMouseX = x;
    mDragMouseY = y;
    SetAppCursor(2);
}

void Dialog::MouseDrag(int x, int y) {
    if (!mDragging || !mWidgetManager) return;
    // Kept within 8 pixels beyond each edge of the screen.
    const int screenW = mWidgetManager->mWidth, screenH = mWidgetManager->mHeight;
    // Clamps the new position to the screen plus 8 pixels on each side. std::max keeps the upper
    // bound at least -8, because std::clamp needs low ≤ high when the dialog is wider than the
    // screen. For example, with a screen 800 wide and a dialog 300 wide, x stays in [-8, 508].
    const int nx = std::clamp(mX + x - mDragMouseX, -8, std::max(-8, screenW - mWidth + 8));
    const int ny = std::clamp(mY + y - mDragMouseY, -8, std::max(-8, screenH - mHeight + 8));
    // Keeps the grab point at least 8 pixels inside the dialog, with the same guard for very small
    // dialogs.
    mDragMouseX = std::clamp(mDragMouseX, 8, std::max(8, mWidth - 9));
    mDragMouseY = std::clamp(mDragMouseY, 8, std::max(8, mHeight - 9));
    Move(nx, ny);
}

void Dialog::MouseUpAt(int, int) {
    mDragging = false;
    SetAppCursor(0);
}

int Dialog::WaitForResult(bool autoClose) {
    // Uses the manager's host when attached, otherwise the global one. With no host, nothing can
    // be pumped.
    WidgetHost* app = mWidgetManager ? mWidgetManager->mApp : GetWidgetHost();
    if (!app) return mResult;
    // Killed from a deeper pump meanwhile, the dialog stays alive until this
    // wait has let go of it (the host's deferred delete sees mWaiters).
    ++mWaiters;
    // The loop ends when the dialog is detached (mWidgetManager cleared), a result arrives, or
    // UpdateApp returns false.
    while (mWidgetManager && mResult == kNoResult && app->UpdateApp()) {
    }
    --mWaiters;
    const int result = mResult;
    // Once killed, its id may already name another dialog.
    if (autoClose && !mKilled) app->KillDialog(mId);
    return result;
}

}  // namespace Vant
