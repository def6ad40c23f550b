/*
 * Lists chained through mPrev/mNext keep their lines index-aligned, because every change that
 * adds, removes, reorders, colours, hovers or selects a line walks the chain from First() and
 * applies it to each column. Each column keeps mLines and mLineColors the same length, and Draw
 * relies on that. A scroll bar drives mPosition through ScrollPosition, which passes the value
 * down the chain. UpdateScrollMax then gives each column's own bar a maximum equal to that
 * column's line count. Hover comes from MouseMove through SetHilite, and a click reports the
 * hovered row to the listener.
 */
#include "framework/app/widgets/ListWidget.h"

#include <algorithm>

#include "framework/app/widgets/ScrollbarWidget.h"
#include "framework/app/widgets/WidgetManager.h"
#include "framework/graphics/context/Font.h"
#include "framework/graphics/context/Graphics.h"
#include "orvek/Ascii.h"

namespace Vant {

namespace {

// Compares byte by byte after ascii_lower, as unsigned values. When one string is a prefix of the
// other, the shorter sorts first: "abc" against "ABD" gives 'c' minus 'd', which is -1, and "ab"
// against "abc" gives -1.
int CompareNoCase(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = static_cast<unsigned char>(orvek::ascii_lower(a[i]));
        const int cb = static_cast<unsigned char>(orvek::ascii_lower(b[i]));
        if (ca != cb) return ca - cb;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

// Colour slots as Draw and AddLine read them: 0 background, 1 outline, 2 default line colour, 3
// hovered text, 4 selection bar, 5 selected text.
ListWidget::ListWidget(int id, Font* font, ListListener* listener) : mId(id), mFont(font), mListListener(listener) {
    SetColor(0, Color(255, 255, 255));
    SetColor(1, Color(255, 255, 255));
    SetColor(2, Color(0, 0, 0));
    SetColor(3, Color(0, 192, 0));
    SetColor(4, Color(0, 0, 128));
    SetColor(5, Color(255, 255, 255));
}

ListWidget::~ListWidget() = default;

// With no font and no mItemHeight this is 0, which Resize, MouseMove and Draw treat as nothing to
// lay out.
int ListWidget::LineHeight() const {
    if (mItemHeight != -1) return mItemHeight;
    return mFont ? mFont->GetHeight() : 0;
}

// Chain-wide operations start here, so they reach every column whichever column they are called
// on.
ListWidget* ListWidget::First() {
    ListWidget* l = this;
    while (l->mPrev) l = l->mPrev;
    return l;
}

void ListWidget::SetScrollbar(ScrollbarWidget* scrollbar) {
    mScrollbar = scrollbar;
    if (!scrollbar) return;
    // Bar movements now arrive in ScrollPosition, and the bar's range is counted in lines.
    scrollbar->mScrollListener = this;
    scrollbar->SetPageSize(mPageSize);
    scrollbar->SetMaxValue(static_cast<double>(mLines.size()));
}

void ListWidget::UpdateScrollMax() {
    for (ListWidget* l = First(); l; l = l->mNext)
        if (l->mScrollbar) l->mScrollbar->SetMaxValue(static_cast<double>(l->mLines.size()));
}

// Padding with '0' up to mMaxNumericPlaces makes numbers compare by value in a plain string
// compare: with 3 places, "7" becomes "007" and sorts before "012". Every later column must hold
// at least line+1 lines, because mNext is indexed unchecked.
std::string ListWidget::GetSortKey(int line) {
    std::string key = mLines[static_cast<std::size_t>(line)];
    if (static_cast<int>(key.size()) < mMaxNumericPlaces)
        key.insert(0, static_cast<std::size_t>(mMaxNumericPlaces) - key.size(), '0');
    if (mNext) {
        const std::string next = mNext->GetSortKey(line);
        // mSortFromChild puts the later columns' key in front of this column's key.
        key = mSortFromChild ? next + key : key + next;
    }
    return key;
}

void ListWidget::Sort(bool ascending) {
    const int count = static_cast<int>(mLines.size());
    std::vector<int> order(static_cast<std::size_t>(count));
    std::vector<std::string> keys(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        order[static_cast<std::size_t>(i)] = i;
        keys[static_cast<std::size_t>(i)] = GetSortKey(i);
    }
    // Bubble sort that swaps only pairs strictly out of order, so equal keys keep their order. It
    // compares case-sensitively, unlike the case-insensitive CompareNoCase that AddLine uses.
    for (int i = 0; i < count - 1; ++i)
        for (int j = 0; j < count - 1 - i; ++j) {
            const int c = keys[static_cast<std::size_t>(j)].compare(keys[static_cast<std::size_t>(j + 1)]);
            if (ascending ? c > 0 : c < 0) {
                std::swap(keys[static_cast<std::size_t>(j)], keys[static_cast<std::size_t>(j + 1)]);
                std::swap(order[static_cast<std::size_t>(j)], order[static_cast<std::size_t>(j + 1)]);
            }
        }
    for (ListWidget* l = First(); l; l = l->mNext) {
        if (static_cast<int>(l->mLines.size()) != count) continue;
        std::vector<std::string> lines;
        std::vector<Color> colors;
        for (int i : order) {
            lines.push_back(l->mLines[static_cast<std::size_t>(i)]);
            colors.push_back(l->mLineColors[static_cast<std::size_t>(i)]);
        }
        l->mLines = std::move(lines);
        l->mLineColors = std::move(colors);
        l->MarkDirty();
    }
}

std::string ListWidget::GetLine(int line) {
    // An out-of-range index gives an empty string rather than failing.
    if (line < 0 || line >= static_cast<int>(mLines.size())) return std::string();
    return mLines[static_cast<std::size_t>(line)];
}

int ListWidget::AddLine(const std::string& text, bool sorted) {
    int at = static_cast<int>(mLines.size());
    // The new line goes before the first line that compares greater, so it follows any equal
    // lines. Adding "banana" to "apple","Cherry" gives at = 1.
    if (sorted) {
        for (int i = 0; i < static_cast<int>(mLines.size()); ++i)
            if (CompareNoCase(mLines[static_cast<std::size_t>(i)], text) > 0) {
                at = i;
                break;
            }
    }
    for (ListWidget* l = First(); l; l = l->mNext) {
        // The position is clamped to each column's own length. Other columns get a "-" placeholder
        // in their own slot-2 colour, so the rows stay aligned.
        const int pos = std::min(at, static_cast<int>(l->mLines.size()));
        l->mLines.insert(l->mLines.begin() + pos, l == this ? text : std::string("-"));
        l->mLineColors.insert(l->mLineColors.begin() + pos, l->GetColor(2));
        l->MarkDirty();
    }
    UpdateScrollMax();
    return at;
}

void ListWidget::SetLine(int line, const std::string& text) {
    // Changes only this column. An out-of-range index is ignored.
    if (line < 0 || line >= static_cast<int>(mLines.size())) return;
    mLines[static_cast<std::size_t>(line)] = text;
    MarkDirty();
}

int ListWidget::GetLineCount() { return static_cast<int>(mLines.size()); }

int ListWidget::GetLineIndex(const std::string& text) {
    // Returns the first exact, case-sensitive match, or -1.
    for (int i = 0; i < static_cast<int>(mLines.size()); ++i)
        if (mLines[static_cast<std::size_t>(i)] == text) return i;
    return -1;
}

void ListWidget::SetLineColor(int line, const Color& color) {
    for (ListWidget* l = First(); l; l = l->mNext) {
        if (line < 0 || line >= static_cast<int>(l->mLineColors.size())) continue;
        l->mLineColors[static_cast<std::size_t>(line)] = color;
        l->MarkDirty();
    }
}

void ListWidget::RemoveLine(int line) {
    for (ListWidget* l = First(); l; l = l->mNext) {
        if (line < 0 || line >= static_cast<int>(l->mLines.size())) continue;
        l->mLines.erase(l->mLines.begin() + line);
        l->mLineColors.erase(l->mLineColors.begin() + line);
        l->MarkDirty();
    }
    // Scroll bars are shrunk after removal, and clamping may move the view.
    UpdateScrollMax();
}

void ListWidget::RemoveAll() {
    for (ListWidget* l = First(); l; l = l->mNext) {
        l->mLines.clear();
        l->mLineColors.clear();
        // Hover and selection are cleared too, since no rows remain.
        l->mHiliteIdx = -1;
        l->mSelectIdx = -1;
        l->MarkDirty();
    }
    UpdateScrollMax();
}

int ListWidget::GetOptimalWidth() {
    int widest = 0;
    if (mFont)
        for (const std::string& line : mLines) widest = std::max(widest, mFont->StringWidth(line));
    // The widest line plus 16 pixels. Without a font the result is 16.
    return widest + 16;
}

// Adds the 4-pixel inset that Draw leaves above and below: 10 lines of 14 pixels give 148.
int ListWidget::GetOptimalHeight() { return static_cast<int>(mLines.size()) * LineHeight() + 8; }

void ListWidget::SetSelect(int line) {
    // No range check, so -1 clears the selection. The listener is not told.
    for (ListWidget* l = First(); l; l = l->mNext) {
        l->mSelectIdx = line;
        l->MarkDirty();
    }
}

void ListWidget::DetachManager(WidgetManager* manager) {
    Widget::DetachManager(manager);
    // Reports with this column's own id after the base detach.
    if (mListListener) mListListener->ListClosed(mId);
}

void ListWidget::OnReordered() {
    if (!mParent) return;
    // Stacks the next column above this one, then the scroll bar above the last of the pair, so
    // neither ends up beneath this list.
    if (mNext) mParent->PlaceAbove(mNext, this);
    if (mScrollbar) mParent->PlaceAbove(mScrollbar, mNext ? mNext : this);
}

void ListWidget::Resize(int x, int y, int width, int height) {
    Widget::Resize(x, y, width, height);
    const int lh = LineHeight();
    // Counts the rows that fit inside the 8 pixels of inset, fractions included: a height of 108
    // with 20-pixel rows gives 5.0. Small heights, or no line height, fall back to 1.0.
    mPageSize = lh > 0 && height > lh + 8 ? static_cast<double>(height - 8) / lh : 1.0;
    if (mScrollbar) mScrollbar->SetPageSize(mPageSize);
}

void ListWidget::SetHilite(int line) {
    for (ListWidget* l = First(); l; l = l->mNext) {
        const int old = l->mHiliteIdx;
        l->mHiliteIdx = line;
        // Each column notifies its own listener, and only when its own index changed.
        if (old != line && l->mListListener) l->mListListener->ListHiliteChanged(l->mId, old, line);
        l->MarkDirty();
    }
}

void ListWidget::MouseMove(int, int y) {
    const int lh = LineHeight();
    // The row is (y-4)/lh + mPosition, truncated toward zero: y=50, lh=20 and mPosition=3.0 give
    // 5.3, so row 5.
    int line = lh > 0 ? static_cast<int>(static_cast<double>(y - 4) / lh + mPosition) : -1;
    if (line < 0 || line >= static_cast<int>(mLines.size())) line = -1;
    // Stops repeated callbacks and cursor changes while the pointer stays on one row.
    if (line == mHiliteIdx) return;
    SetHilite(line);
    // Cursor 1 is the same number ShowHandCursor uses for "on".
    SetAppCursor(line != -1 && mDoFingerWhenHilited ? 1 : 0);
}

void ListWidget::MouseLeave() {
    SetHilite(-1);
    SetAppCursor(0);
}

void ListWidget::MouseDown(int x, int y, int clicks) {
    Widget::MouseDown(x, y, clicks);
    // Reports the row set by the last MouseMove, not one computed from y.
    if (mHiliteIdx != -1 && mListListener) mListListener->ListClicked(mId, mHiliteIdx, clicks);
}

void ListWidget::MouseWheel(int delta) {
    if (!mScrollbar || delta == 0) return;
    // Goes through the scroll bar, so the value is clamped and comes back through ScrollPosition.
    // Positive deltas move up by 5 lines. Without a bar the wheel does nothing.
    mScrollbar->SetValue(mScrollbar->mValue + (delta > 0 ? -5.0 : 5.0));
}

void ListWidget::ScrollPosition(int id, double value) {
    // Passing the value down first keeps every later column scrolled with this one. id is not
    // used.
    if (mNext) mNext->ScrollPosition(id, value);
    mPosition = value;
    MarkDirty();
}

void ListWidget::Draw(Graphics* g) {
    g->SetColor(GetColor(0));
    g->FillRect(0, 0, mWidth, mHeight);
    const int lh = LineHeight();
    const int count = static_cast<int>(mLines.size());
    if (mFont && lh > 0 && count > 0) {
        // Text is clipped 4 pixels in on every side. Selection bars span the full width but share
        // the top and bottom inset.
        Graphics text(*g);
        text.ClipRect(4, 4, mWidth - 8, mHeight - 8);
        text.SetFont(mFont);
        Graphics bars(*g);
        bars.ClipRect(0, 4, mWidth, mHeight - 8);
        const int first = std::max(0, static_cast<int>(mPosition));
        // One row past the page is drawn to cover a partly visible last row. With mPosition 2.5,
        // page 5.0 and 20 rows, rows 2 to 8 are drawn, and row 2 starts at y = -6 and is clipped.
        const int last = std::min(first + static_cast<int>(mPageSize) + 1, count - 1);
        for (int i = first; i <= last; ++i) {
            const int y = static_cast<int>((i - mPosition) * lh) + 4;
            if (i == mSelectIdx || (i == mHiliteIdx && mDrawSelectWhenHilited)) {
                bars.SetColor(GetColor(4));
                bars.FillRect(0, y, mWidth, lh);
            }
            Color color = mLineColors[static_cast<std::size_t>(i)];
            // Hover colour takes priority over the selected colour, which in turn replaces the
            // line's own colour. Slot 5 applies only while the colour table reaches it.
            if (i == mHiliteIdx)
                color = GetColor(3);
            else if (i == mSelectIdx && mColors.size() > 5)
                color = GetColor(5);
            const std::string& line = mLines[static_cast<std::size_t>(i)];
            const int w = mFont->StringWidth(line);
            const int x = mJustify == 0 ? 4 : mJustify == 1 ? (mWidth - w) / 2 : mWidth - w - 4;
            // With a fixed mItemHeight, the font is centred vertically in the row. The string is
            // then drawn at the baseline, one ascent below the top.
            const int top = mItemHeight != -1 ? y + (lh - mFont->GetHeight()) / 2 : y;
            text.SetColor(color);
            text.DrawString(line, x, top + mFont->GetAscent());
        }
    }
    if (mDrawOutline) {
        g->SetColor(GetColor(1));
        g->DrawRect(0, 0, mWidth - 1, mHeight - 1);
    }
}

}  // namespace Vant
