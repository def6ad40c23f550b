/*
 * Draws push buttons and forwards their mouse events to a ButtonListener by the button's id. A
 * plain ButtonWidget draws either a grey bevel with its label, or one of its images chosen by its
 * pressed, disabled and hover state. The hover image can fade in and out by mOverAlpha, which
 * Update steps and QuietUpdates predicts. DialogButton draws a stretched cel of one component
 * image; ScrollbuttonWidget draws a bevel with a small arrow. LabelFont creates a default font
 * lazily, and the widget owns and deletes that font.
 */
#include "framework/app/widgets/ButtonWidget.h"

#include "framework/app/widgets/WidgetManager.h"
#include "framework/graphics/context/Font.h"
#include "framework/graphics/context/Graphics.h"

namespace Vant {

namespace {

const Color kFace(212, 212, 212);
const Color kShade(132, 132, 132);

}  // namespace

// Both label colours start black: colour 0 is the normal label and colour 1 the label while
// hovered.
ButtonWidget::ButtonWidget(int id, ButtonListener* listener) : mId(id), mButtonListener(listener) {
    mHasAlpha = true;
    SetColor(0, Color(0, 0, 0));
    SetColor(1, Color(0, 0, 0));
}

ButtonWidget::~ButtonWidget() { delete mFont; }

// Stores a duplicate, so the widget owns its font apart from the caller's; the previous font is
// deleted first.
void ButtonWidget::SetFont(Font* font) {
    delete mFont;
    mFont = font ? font->Duplicate() : nullptr;
}

Font* ButtonWidget::LabelFont(int pointSize, bool bold) {
    // The font is created only when there is a label, and it is then cached, so the size and
    // weight of the first call made stay for later calls.
    if (!mFont && !mLabel.empty()) mFont = MakeDefaultFont("SansSerif", pointSize, bold);
    return mFont;
}

void ButtonWidget::DrawButtonImage(Graphics* g, Image* image, const Rect& rect, int x, int y) {
    // A zero-width rect draws the given image whole at x, y. Otherwise the rect is a cel cut from
    // mButtonImage.
    if (rect.width == 0) {
        if (image) g->DrawImage(image, x, y);
    } else if (mButtonImage) {
        g->DrawImage(mButtonImage, x, y, rect);
    }
}

int ButtonWidget::LabelX(Font* font) const {
    const int w = font->StringWidth(mLabel);
    // mLabelJustify 0 centres, 1 right-aligns and any other value left-aligns. A width of 100 with
    // a 40-pixel label gives 30 when centred and 60 when right-aligned.
    if (mLabelJustify == 0) return (mWidth - w) / 2;
    if (mLabelJustify == 1) return mWidth - w;
    return 0;
}

void ButtonWidget::DrawBevel(Graphics* g, bool pressed) {
    const int w = mWidth, h = mHeight;
    g->SetColor(kFace);
    g->FillRect(0, 0, w, h);
    // Pressed, the black and white edges swap and the grey inner line moves to the top and left,
    // so the face looks sunken.
    if (pressed) {
        g->SetColor(Color(0, 0, 0));
        g->FillRect(0, 0, w - 1, 1);
        g->FillRect(0, 0, 1, h - 1);
        g->SetColor(Color(255, 255, 255));
        g->FillRect(0, h - 1, w, 1);
        g->FillRect(w - 1, 0, 1, h);
        g->SetColor(kShade);
        g->FillRect(1, 1, w - 3, 1);
        g->FillRect(1, 1, 1, h - 3);
    } else {
        g->SetColor(Color(255, 255, 255));
        g->FillRect(0, 0, w - 1, 1);
        g->FillRect(0, 0, 1, h - 1);
        g->SetColor(Color(0, 0, 0));
        g->FillRect(0, h - 1, w, 1);
        g->FillRect(w - 1, 0, 1, h);
        g->SetColor(kShade);
        g->FillRect(1, h - 2, w - 2, 1);
        g->FillRect(w - 2, 1, 1, h - 2);
    }
}

void ButtonWidget::Draw(Graphics* g) {
    if (mBtnNoDraw) return;
    Font* font = LabelFont(10, false);
    const bool pressed = ShowsPressed();
    int labelX = 0, labelY = 0;
    if (font) {
        const int ascent = font->GetAscent();
        labelX = LabelX(font);
        // For a height of 20 and an ascent of 12: (20 − 2 + 12 − 1) / 2 = 14.
        labelY = (mHeight - ascent / 6 + ascent - 1) / 2;
    }
    g->SetFont(font);
    Color labelColor = mIsOver ? GetColor(1) : GetColor(0);
    int shift = 0;

    // With no images the bevel is drawn, unless mFrameNoDraw is set. When pressed, the label turns
    // black and moves one pixel down and right.
    if (!mButtonImage && !mDownImage) {
        if (!mFrameNoDraw) DrawBevel(g, pressed);
        if (pressed) {
            labelColor = Color(0, 0, 0);
            shift = 1;
        }
    } else if (pressed) {
        // Without a down image, the hover image, or else the normal one, is drawn one pixel down
        // and right to suggest a press.
        if (HaveButtonImage(mDownImage, mDownRect))
            DrawButtonImage(g, mDownImage, mDownRect, 0, 0);
        else if (HaveButtonImage(mOverImage, mOverRect))
            DrawButtonImage(g, mOverImage, mOverRect, 1, 1);
        else
            DrawButtonImage(g, mButtonImage, mNormalRect, 1, 1);
        labelColor = GetColor(1);
        shift = 1;
    } else if (mDisabled && HaveButtonImage(mDisabledImage, mDisabledRect)) {
        DrawButtonImage(g, mDisabledImage, mDisabledRect, 0, 0);
    } else if (mOverAlpha > 0.0 && HaveButtonImage(mOverImage, mOverRect)) {
        DrawButtonImage(g, mButtonImage, mNormalRect, 0, 0);
        g->SetColorizeImages(true);
        g->SetColor(Color(255, 255, 255, static_cast<int>(mOverAlpha * 255)));
        DrawButtonImage(g, mOverImage, mOverRect, 0, 0);
        g->SetColorizeImages(false);
    } else if ((mIsOver || mIsDown) && HaveButtonImage(mOverImage, mOverRect)) {
        DrawButtonImage(g, mOverImage, mOverRect, 0, 0);
    } else {
        DrawButtonImage(g, mButtonImage, mNormalRect, 0, 0);
    }
    if (font && !mLabel.empty()) {
        g->SetColor(labelColor);
        g->DrawString(mLabel, labelX + shift, labelY + shift);
    }
}

void ButtonWidget::SetDisabled(bool disabled) {
    Widget::SetDisabled(disabled);
    // Only a disabled image makes the look change here, so only then is a redraw marked.
    if (HaveButtonImage(mDisabledImage, mDisabledRect)) MarkDirty();
}

void ButtonWidget::Update() {
    Widget::Update();
    // ButtonHeld is reported at every update for as long as the button is held with the pointer
    // over it.
    if (mIsDown && mIsOver && mButtonListener) mButtonListener->ButtonHeld(mId);
    const double was = mOverAlpha;
    if (!mIsOver && mOverAlpha > 0.0) {
        // With no fade-out speed the alpha drops to 0 at once. At a speed of 0.3 from 1.0 it goes
        // to 0.7, 0.4, about 0.1 and then 0.
        mOverAlpha = mOverAlphaSpeed > 0.0 ? std::max(0.0, mOverAlpha - mOverAlphaSpeed) : 0.0;
    } else if (mIsOver && mOverAlphaFadeInSpeed > 0.0 && mOverAlpha < 1.0) {
        mOverAlpha = std::min(1.0, mOverAlpha + mOverAlphaFadeInSpeed);
    }
    if (mOverAlpha != was) MarkDirty();
}

int ButtonWidget::QuietUpdates() const {
    // Mirrors the conditions Update acts on, returning 0 when the next Update would report a hold
    // or change the alpha; the two must be changed together.
    if (mIsDown && mIsOver && mButtonListener) return 0;
    if (!mIsOver && mOverAlpha > 0.0) return 0;
    if (mIsOver && mOverAlphaFadeInSpeed > 0.0 && mOverAlpha < 1.0) return 0;
    return kQuietForever;
}

void ButtonWidget::MouseEnter() {
    // Without a fade-in speed, leftover fade alpha is cleared, so the plain hover branch draws the
    // hover image at full strength.
    if (mOverAlphaFadeInSpeed == 0.0 && mOverAlpha > 0.0) mOverAlpha = 0.0;
    const bool unchanged =
        !mIsDown && !HaveButtonImage(mOverImage, mOverRect) && GetColor(1) == GetColor(0);
    if (!unchanged) MarkDirty();
    if (mButtonListener) mButtonListener->ButtonEnter(mId);
}

void ButtonWidget::MouseLeave() {
    // With a fade-out speed, leaving from alpha 0 starts the fade at 1, so the hover image fades
    // out from full strength.
    if (mOverAlphaSpeed == 0.0 && mOverAlpha > 0.0)
        mOverAlpha = 0.0;
    else if (mOverAlphaSpeed > 0.0 && mOverAlpha == 0.0)
        mOverAlpha = 1.0;
    const bool unchanged =
        !mIsDown && !HaveButtonImage(mOverImage, mOverRect) && GetColor(1) == GetColor(0);
    if (!unchanged) MarkDirty();
    if (mButtonListener) mButtonListener->ButtonLeave(mId);
}

void ButtonWidget::MouseMove(int x, int y) {
    if (mButtonListener) mButtonListener->ButtonMove(mId, x, y);
}

void ButtonWidget::MouseDown(int x, int y, int clicks) {
    Widget::MouseDown(x, y, clicks);
    if (mButtonListener) mButtonListener->ButtonPress(mId, clicks);
    MarkDirty();
}

void ButtonWidget::MouseUpAt(int, int) {
    // A release counts only when the pointer is still over the button and the application has
    // focus; the coordinates are ignored.
    if (mIsOver && AppHasFocus() && mButtonListener) mButtonListener->ButtonRelease(mId);
    MarkDirty();
}

// ---- dialog button ----

DialogButton::DialogButton(Image* componentImage, int id, ButtonListener* listener)
    : ButtonWidget(id, listener), mComponentImage(componentImage) {
    mDoFinger = true;
    SetColor(0, Color(255, 255, 255));
    SetColor(1, Color(255, 255, 255));
}

void DialogButton::Draw(Graphics* g) {
    if (!mComponentImage) {
        ButtonWidget::Draw(g);
        return;
    }
    if (mBtnNoDraw) return;
    Font* font = LabelFont(12, true);
    const bool pressed = ShowsPressed();
    // The press offset applies only while the button shows pressed.
    const int tx = pressed ? mTranslateX : 0, ty = pressed ? mTranslateY : 0;
    if (mNormalRect.width != 0) {
        Rect cel = mNormalRect;
        // The cel is chosen in this order: disabled (it needs a positive width and height), then
        // down while pressed, then hover, and otherwise normal. The chosen cel is stretched over
        // the whole widget.
        if (mDisabled && mDisabledRect.width >= 1 && mDisabledRect.height >= 1)
            cel = mDisabledRect;
        else if (pressed && mDownRect.width != 0)
            cel = mDownRect;
        else if (mIsOver && mOverRect.width != 0)
            cel = mOverRect;
        g->DrawImageBox(cel, Rect(0, 0, mWidth, mHeight), mComponentImage);
    } else {
        g->DrawImageBox(Rect(tx, ty, mWidth, mHeight), mComponentImage);
    }
    if (font && !mLabel.empty()) {
        const int ascent = font->GetAscent();
        const int x = (mWidth - font->StringWidth(mLabel)) / 2 + mTextOffsetX;
        // The same vertical centring as ButtonWidget::Draw, also less the font's ascent padding,
        // plus the text offsets.
        const int y = (mHeight - ascent / 6 - font->GetAscentPadding() + ascent - 1) / 2 + mTextOffsetY;
        g->SetFont(font);
        g->SetColor(mIsOver ? GetColor(1) : GetColor(0));
        g->DrawString(mLabel, x + tx, y + ty);
    }
}

// ---- scroll bar arrows ----

ScrollbuttonWidget::ScrollbuttonWidget(int id, ButtonListener* listener, int type)
    : ButtonWidget(id, listener), mType(type) {}

void ScrollbuttonWidget::Draw(Graphics* g) {
    const bool pressed = ShowsPressed();
    if (pressed) {
        g->SetColor(kFace);
        g->FillRect(0, 0, mWidth, mHeight);
        g->SetColor(kShade);
        g->DrawRect(0, 0, mWidth - 1, mHeight - 1);
    } else {
        DrawBevel(g, false);
    }
    const int shift = pressed ? 1 : 0;
    g->SetColor(mDisabled ? kShade : Color(0, 0, 0));
    const int cx = mWidth / 2 + shift, cy = mHeight / 2 + shift;
    // The arrow is vertical unless mHorizontal is set or the type is 3 or 4. With type 0, the
    // direction is taken from the id: an id of 0 means up or left.
    const bool sideways = mHorizontal || mType == 3 || mType == 4;
    // Four strokes of 1, 3, 5 and 7 pixels from the apex outwards.
    for (int i = 0; i < 4; ++i) {
        if (!sideways) {
            const bool up = mType != 0 ? mType == 1 : mId == 0;
            // An up arrow at centre (8, 8) has its apex on row 6 and its 7-pixel base on row 9,
            // spanning x 5 to 11. A down arrow is mirrored from row 9 to row 6.
            const int row = up ? cy - 2 + i : cy + 1 - i;
            g->FillRect(cx - i, row, 2 * i + 1, 1);
        } else {
            const bool left = mType != 0 ? mType == 3 : mId == 0;
            const int col = left ? cx - 2 + i : cx + 1 - i;
            g->FillRect(col, cy - i, 1, 2 * i + 1);
        }
    }
}

}  // namespace Vant
