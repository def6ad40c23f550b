/*
 * Runs a single-line text field. Every key and character goes through ProcessKey, which snapshots
 * the text, cursor and anchor, then applies one edit or move and trims the result to the character
 * and pixel limits. After that the listener may veto, which restores the snapshot; otherwise the
 * snapshot becomes the single undo step. The selection is the range between mCursorPos and the
 * anchor mHilitePos, where -1 means no selection. FocusCursor scrolls mLeftPos, the first visible
 * character, so the caret stays in view. All widths are measured on DisplayText, so a password
 * field is measured by its mask characters.
 */
#include "framework/app/widgets/EditWidget.h"

#include <algorithm>

#include "framework/app/widgets/WidgetHost.h"
#include "framework/app/widgets/WidgetManager.h"
#include "framework/graphics/context/Font.h"
#include "framework/graphics/context/Graphics.h"

namespace Vant {

namespace {

// Key codes asked of the widget manager for modifier state. ProcessKey ignores these keys
// themselves.
constexpr int kShift = 16, kCtrl = 17;

}  // namespace

EditWidget::EditWidget(int id, EditListener* listener) : mId(id), mEditListener(listener) {
    mWantsFocus = true;
    // Draw uses these roles: 0 background, 1 border, 2 text, 3 selection or caret fill, 4 text
    // drawn over that fill.
    SetColor(0, Color(255, 255, 255));
    SetColor(1, Color(0, 0, 0));
    SetColor(2, Color(0, 0, 0));
    SetColor(3, Color(0, 0, 0));
    SetColor(4, Color(255, 255, 255));
}

EditWidget::~EditWidget() {
    delete mFont;
    for (auto& [font, width] : mWidthCheckList) delete font;
}

Font* EditWidget::EnsureFont() {
    if (!mFont) mFont = MakeDefaultFont("SansSerif", 10, false);
    return mFont;
}

// Both fonts are duplicated. The width-check font is entered with -1, so mMaxPixels limits it too.
void EditWidget::SetFont(Font* font, Font* widthCheckFont) {
    delete mFont;
    mFont = font ? font->Duplicate() : nullptr;
    for (auto& [f, width] : mWidthCheckList) delete f;
    mWidthCheckList.clear();
    if (widthCheckFont) mWidthCheckList.emplace_back(widthCheckFont->Duplicate(), -1);
}

const std::string& EditWidget::DisplayText() {
    if (mPasswordChar == 0) return mString;
    // The mask is rebuilt on every call with one mask character per character of text. The
    // returned reference stays valid only until the next call.
    mPasswordDisplayString.assign(mString.size(), mPasswordChar);
    return mPasswordDisplayString;
}

int EditWidget::TextWidth(int from, int to) {
    const std::string& text = DisplayText();
    // Both ends are clamped to the text. A reversed or empty range, or a missing font, gives 0.
    from = std::clamp(from, 0, static_cast<int>(text.size()));
    to = std::clamp(to, 0, static_cast<int>(text.size()));
    if (!mFont || to <= from) return 0;
    return mFont->StringWidth(text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
}

bool EditWidget::Shift() const { return mWidgetManager && mWidgetManager->IsKeyDown(kShift); }

bool EditWidget::Ctrl() const { return mWidgetManager && mWidgetManager->IsKeyDown(kCtrl); }

// Only ASCII letters, digits and the underscore count, so any byte above 127 ends a word.
bool EditWidget::IsPartOfWord(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
}

void EditWidget::DeleteSelection() {
    // Callers first check HasSelection, so both ends are valid indices.
    const int a = std::min(mCursorPos, mHilitePos), b = std::max(mCursorPos, mHilitePos);
    mString.erase(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a));
    mCursorPos = a;
    mHilitePos = -1;
}

void EditWidget::InsertText(int at, const std::string& text) {
    // Built by appends: g++ 12 takes an insert here for an overlapping copy
    // (-Wrestrict, a known false alarm).
    std::string s;
    s.reserve(mString.size() + text.size());
    s.append(mString, 0, static_cast<std::size_t>(at)).append(text).append(mString, static_cast<std::size_t>(at));
    mString.swap(s);
    // at must lie within mString. The cursor lands just after the inserted text.
    mCursorPos = at + static_cast<int>(text.size());
}

void EditWidget::ProcessKey(int keyCode, char c) {
    if (keyCode == kShift || keyCode == kCtrl) return;
    const bool shift = Shift(), ctrl = Ctrl();
    // With Shift held and no selection, the current cursor becomes the anchor before the move.
    if (shift && (mHilitePos == -1 || mHilitePos == mCursorPos)) mHilitePos = mCursorPos;
    const std::string oldString = mString;
    const int oldCursor = mCursorPos, oldHilite = mHilitePos;
    const int len = static_cast<int>(mString.size());
    const unsigned char uc = static_cast<unsigned char>(c);
    WidgetHost* app = mWidgetManager ? mWidgetManager->mApp : nullptr;
    bool newUndoStep = false;
    bool keepSelection = false;

    auto word = [&](int i) { return IsPartOfWord(mString[static_cast<std::size_t>(i)]); };
    // Character 3 copies the selection and 24 cuts it. The copy comes from DisplayText, so a
    // password field copies its mask. keepSelection stops the clearing near the end, so a copy
    // leaves the selection shown.
    if (c == 3 || c == 24) {
        if (HasSelection()) {
            const int a = std::min(mCursorPos, mHilitePos), b = std::max(mCursorPos, mHilitePos);
            if (app) app->CopyToClipboard(DisplayText().substr(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a)));
            if (c == 24) {
                DeleteSelection();
                newUndoStep = true;
            } else {
                keepSelection = true;
            }
        }
    } else if (c == 22) {
        // Pastes only up to the first line break and drops characters the font has no width for or
        // the listener rejects. The paste replaces any selection.
        std::string clip = app ? app->GetClipboard() : std::string();
        clip = clip.substr(0, clip.find_first_of("\r\n"));
        std::string kept;
        for (char ch : clip)
            if (EnsureFont() && mFont->CharWidth(ch) > 0 && (!mEditListener || mEditListener->AllowChar(mId, ch)))
                kept += ch;
        if (HasSelection()) DeleteSelection();
        InsertText(mCursorPos, kept);
        mHilitePos = -1;
        newUndoStep = true;
    } else if (c == 26) {
        // Swapping with the undo copy means pressing it again redoes. Clearing mLastModifyIdx
        // makes the next typing start a new undo step.
        std::swap(mString, mUndoString);
        std::swap(mCursorPos, mUndoCursor);
        std::swap(mHilitePos, mUndoHilitePos);
        mLastModifyIdx = -1;
    } else if (keyCode == 37) {
        // Ctrl jumps back over non-word characters, then over the word, to its start. Without
        // Shift, a selection collapses to its left end. A plain step may go to -1; that is clamped
        // below.
        if (ctrl) {
            while (mCursorPos > 0 && !word(mCursorPos - 1)) --mCursorPos;
            while (mCursorPos > 0 && word(mCursorPos - 1)) --mCursorPos;
        } else if (!shift && HasSelection()) {
            mCursorPos = std::min(mCursorPos, mHilitePos);
        } else {
            --mCursorPos;
        }
    } else if (keyCode == 39) {
        // Mirrors the left move: Ctrl passes the rest of the word and then the gap after it; a
        // selection collapses to its right end.
        if (ctrl) {
            while (mCursorPos < len && word(mCursorPos)) ++mCursorPos;
            while (mCursorPos < len && !word(mCursorPos)) ++mCursorPos;
        } else if (!shift && HasSelection()) {
            mCursorPos = std::max(mCursorPos, mHilitePos);
        } else {
            ++mCursorPos;
        }
    } else if ((keyCode == 8 || keyCode == 46) && !mString.empty()) {
        if (HasSelection()) {
            DeleteSelection();
            newUndoStep = true;
            mLastModifyIdx = -1;
        } else if (keyCode == 8 && mCursorPos > 0) {
            newUndoStep = mCursorPos != mLastModifyIdx;
            mString.erase(static_cast<std::size_t>(mCursorPos - 1), 1);
            mLastModifyIdx = --mCursorPos;
        } else if (keyCode == 46 && mCursorPos < len) {
            newUndoStep = mCursorPos != mLastModifyIdx;
            mString.erase(static_cast<std::size_t>(mCursorPos), 1);
            mLastModifyIdx = mCursorPos;
        }
    } else if (keyCode == 36) {
        mCursorPos = 0;
    } else if (keyCode == 35) {
        mCursorPos = len;
    } else if (keyCode == 13) {
        if (mEditListener) mEditListener->EditTextEntered(mId, mString);
    } else {
        // Above ASCII only the Russian letters are typed (192..255, and
        // 0xA8, 0xB8 for the two letters yo), with the number sign 0xB9,
        // and only what the font draws.
        const bool letter = uc >= 192 || uc == 0xA8 || uc == 0xB8 || uc == 0xB9;
        const bool printable = (uc >= 32 && uc <= 126) || (letter && EnsureFont() && mFont->CharWidth(c) > 0);
        if (printable && (!mEditListener || mEditListener->AllowChar(mId, c))) {
            if (HasSelection()) {
                DeleteSelection();
                mLastModifyIdx = -1;
            }
            // Typing where the last edit ended extends the current undo step. For example, typing
            // "ab" into an empty field saves "" once, at "a", so undo clears both characters.
            newUndoStep = mCursorPos != mLastModifyIdx;
            InsertText(mCursorPos, std::string(1, c));
            mLastModifyIdx = mCursorPos;
            // What was typed is not selected, even with Shift held for a
            // capital letter.
            mHilitePos = -1;
            FocusCursor(false);
        }
    }

    // Limits: characters, then pixel widths.
    if (mMaxChars >= 0 && static_cast<int>(mString.size()) > mMaxChars) mString.resize(static_cast<std::size_t>(mMaxChars));
    // Works on a copy. With no width-check fonts, the field's own font and mMaxPixels apply. An
    // entry of -1 takes mMaxPixels, a negative limit is skipped, and trailing characters are
    // dropped until the display text fits each limit.
    std::vector<std::pair<Font*, int>> checks = mWidthCheckList;
    if (checks.empty()) checks.emplace_back(mFont, mMaxPixels);
    for (const auto& [font, width] : checks) {
        const int limit = width == -1 ? mMaxPixels : width;
        if (!font || limit < 0) continue;
        while (!mString.empty() && font->StringWidth(DisplayText()) > limit) mString.pop_back();
    }
    // Catches moves past either end and cursors left beyond trimmed text.
    mCursorPos = std::clamp(mCursorPos, 0, static_cast<int>(mString.size()));
    // A moved caret restarts its blink in the shown phase.
    if (mCursorPos != oldCursor) {
        mBlinkAcc = 0;
        mShowingCursor = true;
    }
    FocusCursor(true);
    // A selection survives only with Shift held and a non-empty range, or after a copy.
    if (!keepSelection && (!shift || mHilitePos == mCursorPos)) mHilitePos = -1;
    // The anchor may point past text removed by the trims, so it is clamped.
    if (mHilitePos > static_cast<int>(mString.size())) mHilitePos = static_cast<int>(mString.size());

    // A veto restores the whole snapshot and saves no undo. Otherwise undo is saved only for a new
    // step that really changed the text.
    if (mEditListener && !mEditListener->AllowText(mId, mString)) {
        mString = oldString;
        mCursorPos = oldCursor;
        mHilitePos = oldHilite;
    } else if (newUndoStep && mString != oldString) {
        mUndoString = oldString;
        mUndoCursor = oldCursor;
        mUndoHilitePos = oldHilite;
    }
    MarkDirty();
}

// Scrolls left by 10 or 1 characters until the cursor is visible. Then it scrolls right until the
// text from mLeftPos to the cursor is narrower than the width minus the 4-pixel margins on each
// side. mLeftPos never passes len-1.
void EditWidget::FocusCursor(bool bigJump) {
    const int step = bigJump ? 10 : 1;
    while (mCursorPos < mLeftPos) mLeftPos = std::max(0, mLeftPos - step);
    const int len = static_cast<int>(mString.size());
    if (!mFont || mWidth <= 8) return;
    while (mLeftPos < len - 1 && TextWidth(mLeftPos, mCursorPos) >= mWidth - 8)
        mLeftPos = std::min(mLeftPos + step, len - 1);
}

// Returns the first visible character whose midpoint plus 5 lies right of x. For example, with
// 10-pixel characters from mLeftPos 0, x=9 gives 0 and x=12 gives 1. Past the last character it
// returns len.
int EditWidget::GetCharAt(int x, int) {
    const int len = static_cast<int>(DisplayText().size());
    for (int i = mLeftPos; i < len; ++i) {
        const int before = TextWidth(mLeftPos, i), after = TextWidth(mLeftPos, i + 1);
        if (x < (before + after) / 2 + 5) return i;
    }
    return len;
}

void EditWidget::SetText(const std::string& text, bool leftPosToZero) {
    mString = text;
    mCursorPos = static_cast<int>(mString.size());
    // The whole text ends up selected: the anchor at 0 and the cursor at the end.
    mHilitePos = 0;
    if (leftPosToZero)
        mLeftPos = 0;
    else
        FocusCursor(true);
    MarkDirty();
}

void EditWidget::MarkDirty() {
    // A see-through background shows what lies under the field.
    if (GetColor(0).a == 255)
        Widget::MarkDirty();
    else
        Widget::MarkAreaDirty();
}

void EditWidget::Update() {
    Widget::Update();
    if (!mHasFocus) return;
    // The count must exceed mBlinkDelay, so each blink phase lasts mBlinkDelay+1 updates.
    if (++mBlinkAcc > mBlinkDelay) {
        mBlinkAcc = 0;
        mShowingCursor = !mShowingCursor;
        MarkDirty();
    }
}

int EditWidget::QuietUpdates() const {
    if (!mHasFocus) return kQuietForever;
    // The update that takes the count past the delay blinks.
    return std::max(mBlinkDelay - mBlinkAcc, 0);
}

void EditWidget::Resize(int x, int y, int width, int height) {
    Widget::Resize(x, y, width, height);
    FocusCursor(false);
}

void EditWidget::GotFocus() {
    Widget::GotFocus();
    mShowingCursor = true;
    mBlinkAcc = 0;
    MarkDirty();
}

void EditWidget::LostFocus() {
    Widget::LostFocus();
    mShowingCursor = false;
    MarkDirty();
}

void EditWidget::KeyChar(char c) { ProcessKey(0, c); }

void EditWidget::KeyDown(int key) {
    // Letters come as characters; 'Z' is not among them.
    if (key < 65 || key > 89) {
        if (!mEditListener || mEditListener->AllowKey(mId, key)) ProcessKey(key, 0);
    }
    Widget::KeyDown(key);
}

void EditWidget::MouseEnter() { SetAppCursor(3); }

void EditWidget::MouseLeave() { SetAppCursor(0); }

void EditWidget::MouseDown(int x, int y, int clicks) {
    Widget::MouseDown(x, y, clicks);
    mHilitePos = -1;
    EnsureFont();
    mCursorPos = GetCharAt(x, y);
    const int len = static_cast<int>(mString.size());
    // A double click selects the word around the click plus one following character, when there is
    // one.
    if (clicks >= 2 && mCursorPos < len) {
        mHilitePos = mCursorPos;
        while (mHilitePos > 0 && IsPartOfWord(mString[static_cast<std::size_t>(mHilitePos - 1)])) --mHilitePos;
        while (mCursorPos < len && IsPartOfWord(mString[static_cast<std::size_t>(mCursorPos)])) ++mCursorPos;
        if (mCursorPos < len) ++mCursorPos;
    }
    MarkDirty();
    FocusCursor(false);
}

void EditWidget::MouseDrag(int x, int y) {
    // Starts a drag selection anchored at the cursor unless one already exists.
    if (mHilitePos == -1) mHilitePos = mCursorPos;
    mCursorPos = GetCharAt(x, y);
    MarkDirty();
    FocusCursor(false);
}

void EditWidget::MouseUp(int x, int y, int clicks) {
    Widget::MouseUp(x, y, clicks);
    // Drops a selection that ended up empty.
    if (mHilitePos == mCursorPos) mHilitePos = -1;
}

void EditWidget::Draw(Graphics* g) {
    Font* font = EnsureFont();
    g->SetColor(GetColor(0));
    g->FillRect(0, 0, mWidth, mHeight);
    if (font) {
        const std::string text = DisplayText().substr(static_cast<std::size_t>(std::min<int>(mLeftPos, static_cast<int>(DisplayText().size()))));
        const int top = (mHeight - font->GetHeight()) / 2;
        const int baseline = top + font->GetAscent();
        g->SetFont(font);
        // Draws the whole visible text in colour 2, clipped to the 4-pixel margins. The marked
        // span (the selection, or a 2-pixel caret) is then refilled with colour 3 and the text
        // redrawn in colour 4 inside that clip.
        Graphics plain(*g);
        plain.ClipRect(4, 0, mWidth - 8, mHeight);
        plain.SetColor(GetColor(2));
        plain.DrawString(text, 4, baseline);

        int from = 0, to = 0;
        bool mark = false;
        if (HasSelection() && (mHasFocus || mDrawSelOverride)) {
            from = TextWidth(mLeftPos, std::min(mCursorPos, mHilitePos));
            to = TextWidth(mLeftPos, std::max(mCursorPos, mHilitePos));
            mark = true;
        } else if (mHasFocus && mShowingCursor) {
            from = TextWidth(mLeftPos, mCursorPos);
            to = from + 2;
            mark = true;
        }
        if (mark) {
            // Clamping keeps the marked span inside the visible text area.
            from = std::clamp(from, 0, mWidth - 8);
            to = std::clamp(to, 0, mWidth - 8);
            Graphics marked(*g);
            marked.ClipRect(4 + from, top, to - from, font->GetHeight());
            marked.SetColor(GetColor(3));
            marked.FillRect(0, 0, mWidth, mHeight);
            marked.SetColor(GetColor(4));
            marked.DrawString(text, 4, baseline);
        }
    }
    g->SetColor(GetColor(1));
    g->DrawRect(0, 0, mWidth - 1, mHeight - 1);
}

}  // namespace Vant
