// Edit fields, lists and dialogs, and the application's dialog services.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/app/support/FakeHost.h"
#include "framework/app/support/TestFont.h"
#include "framework/app/widgets/Dialog.h"
#include "framework/app/widgets/EditWidget.h"
#include "framework/app/widgets/ListWidget.h"
#include "framework/app/widgets/ScrollbarWidget.h"
#include "framework/app/widgets/WidgetManager.h"

namespace {

using apptest::FakeHost;
using apptest::TestApp;
using apptest::TestFont;

// The stock widgets' default fonts are test fonts while a test runs.
struct WithTestFonts : ::testing::Test {
    // Swaps in TestFont::Make as the maker the stock widgets call for their default fonts, so
    // every widget built during the test measures text at 6 pixels a character.
    WithTestFonts() { Vant::Widget::sFontMaker = &TestFont::Make; }
    ~WithTestFonts() override { Vant::Widget::sFontMaker = saved; }
    // Member initializers run before the constructor body, so this holds the maker in place before
    // the swap, and the destructor puts it back for later tests.
    Vant::Widget::FontMaker saved = Vant::Widget::sFontMaker;
};

// An application whose widget manager is the real one.
struct App : WithTestFonts {
    // Replaces the RecordingWidgetManager that TestApp installs with the real manager, sized to
    // the whole window, so dialogs are centred and clamped against app.mWidth and app.mHeight.
    App() {
        app.mWidgetManager = std::make_unique<Vant::WidgetManager>(&app);
        app.mWidgetManager->SetSize(app.mWidth, app.mHeight);
    }
    // Declared before app because members are built in order and app takes its address; app is
    // also destroyed first.
    FakeHost host;
    TestApp app{&host};
    Vant::WidgetManager& wm() { return *app.mWidgetManager; }
};

struct Rules : Vant::EditListener {
    // With no reject function every text passes; otherwise the edit may not take any text for
    // which reject returns true.
    bool AllowText(int, const std::string& text) override { return !reject || !reject(text); }
    std::function<bool(const std::string&)> reject;
};

using EditFields = App;

// Each row sets up a fresh edit field on the same manager, feeds it keys, then checks text, cursor
// and selection anchor, where an anchor of -1 means no selection.
TEST_F(EditFields, ProcessKeyTable) {
    constexpr int kShift = 16, kCtrl = 17, kLeft = 37, kRight = 39, kBack = 8;
    struct Key {
        int code;  // 0: a typed character; negative: that key released
        char c;
    };
    struct Case {
        const char* name;
        std::string text;
        int cursor, anchor;
        int maxPixels;
        std::string clipboard;
        std::function<bool(const std::string&)> reject;
        std::vector<Key> keys;
        std::string wantText;
        int wantCursor, wantAnchor;
    };
    // Rejects any candidate text containing 'x', so typing 'x' fails, and so does the backspace in
    // "xhello", which would leave "xhell".
    auto noX = [](const std::string& t) { return t.find('x') != std::string::npos; };
    // Worked rows: the paste drops '#' and \x01, which TestFont cannot draw, and stops at \r, so
    // "abc" goes in at 1 of "[]" and the cursor ends at 4; two Ctrl+Left from 15 land on 4, so
    // "bar_baz" counts as one word.
    const Case cases[] = {
        {"a rejected text leaves text, cursor and selection", "hello", 3, 1, -1, "", noX,
         {{0, 'x'}}, "hello", 3, 1},
        {"a rejected backspace too", "xhello", 6, -1, -1, "", noX, {{kBack, 0}}, "xhello", 6, -1},
        {"undo twice returns to the original", "abc", 3, -1, -1, "", nullptr,
         {{0, 'd'}, {0, 'e'}, {0, 26}, {0, 26}}, "abcde", 5, -1},
        {"one undo takes back the whole run of typing", "abc", 3, -1, -1, "", nullptr,
         {{0, 'd'}, {0, 'e'}, {0, 26}}, "abc", 3, -1},
        {"paste stops at the line break and drops what the font cannot draw", "[]", 1, -1, -1,
         "ab#\x01" "c\r\nzz", nullptr, {{0, 22}}, "[abc]", 4, -1},
        {"paste replaces the selection", "hello", 4, 1, -1, "EY", nullptr, {{0, 22}}, "hEYo", 3, -1},
        {"the maximum width cuts from the end", "", 0, -1, 30, "", nullptr,
         {{0, 'a'}, {0, 'b'}, {0, 'c'}, {0, 'd'}, {0, 'e'}, {0, 'f'}, {0, 'g'}}, "abcde", 5, -1},
        {"Ctrl+Left by word", "foo bar_baz qux", 15, -1, -1, "", nullptr,
         {{kCtrl, 0}, {kLeft, 0}, {kLeft, 0}}, "foo bar_baz qux", 4, -1},
        {"Ctrl+Right by word", "foo bar_baz qux", 4, -1, -1, "", nullptr,
         {{kCtrl, 0}, {kRight, 0}}, "foo bar_baz qux", 12, -1},
        {"Shift+Left selects", "abcd", 4, -1, -1, "", nullptr,
         {{kShift, 0}, {kLeft, 0}, {kLeft, 0}}, "abcd", 2, 4},
        {"a capital typed with Shift held is not selected", "", 0, -1, -1, "", nullptr,
         {{kShift, 0}, {0, 'H'}, {-kShift, 0}, {0, 'i'}}, "Hi", 2, -1},
        {"cut takes the selection to the clipboard", "abcd", 3, 1, -1, "", nullptr, {{0, 24}}, "ad", 1, -1},
        {"Russian letters with yo and the number sign are typed; control and other high bytes are not", "",
         0, -1, -1, "", nullptr,
         {{0, '\xCF'}, {0, '\xB8'}, {0, '\xF2'}, {0, '\xF0'}, {0, '\xA8'}, {0, '\xB9'}, {0, '\x01'},
          {0, '\x1F'}, {0, '\x7F'}, {0, '\x98'}, {0, '\xA9'}, {0, '\xB7'}, {0, '\xBF'}, {0, '\xFF'}},
         "\xCF\xB8\xF2\xF0\xA8\xB9\xFF", 7, -1},
    };
    // The manager lives across rows, so every row removes its widget and releases the modifiers
    // before the next one starts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rules rules;
        rules.reject = c.reject;
        Vant::EditWidget edit(1, &rules);
        edit.Resize(10, 10, 200, 20);
        wm().AddWidget(&edit);
        wm().SetFocus(&edit);
        // TestFont's 6-pixel characters make the width limit exact: 30 pixels hold 5 characters,
        // so of "abcdefg" only "abcde" stays.
        TestFont font;
        edit.SetFont(&font);
        edit.mString = c.text;
        edit.mCursorPos = c.cursor;
        edit.mHilitePos = c.anchor;
        edit.mMaxPixels = c.maxPixels;
        // The host clipboard is what the paste rows read and what the cut row writes.
        host.clipboard = c.clipboard;
        for (const Key& k : c.keys) {
            // A negative code releases that key, a positive one presses it, and zero types the
            // character in c.
            if (k.code < 0)
                wm().OnKeyUp(-k.code);
            else if (k.code)
                wm().OnKeyDown(k.code);
            else
                wm().OnKeyChar(k.c);
        }
        // Releases Shift and Ctrl whatever the row did, so a modifier held in one row cannot
        // change how the next row's keys act.
        wm().OnKeyUp(kShift);
        wm().OnKeyUp(kCtrl);
        EXPECT_EQ(edit.mString, c.wantText);
        EXPECT_EQ(edit.mCursorPos, c.wantCursor);
        EXPECT_EQ(edit.mHilitePos, c.wantAnchor);
        // Only the row whose name starts with "cut" checks the clipboard; with anchor 1 and cursor
        // 3 in "abcd" the cut text is "bc".
        if (std::string(c.name).rfind("cut", 0) == 0) {
            EXPECT_EQ(host.clipboard, "bc");
        }
        // Removed while the widget is still alive, since it goes out of scope at the end of this
        // iteration.
        wm().RemoveWidget(&edit);
    }
}

TEST_F(EditFields, EnterReportsTheTextAndTabMovesOn) {
    struct Entered : Vant::EditListener {
        void EditTextEntered(int id, const std::string& text) override { got = std::to_string(id) + ":" + text; }
        std::string got;
    } listener;
    Vant::EditWidget a(4, &listener), b(5, &listener);
    a.Resize(0, 0, 100, 20);
    b.Resize(0, 30, 100, 20);
    a.mTabNext = &b;
    wm().AddWidget(&a);
    wm().AddWidget(&b);
    wm().OnMouseMove(10, 10);
    // (10,10) lies inside a, at 0,0 with size 100 x 20, so the click gives it focus.
    wm().OnMouseDown(10, 10, 1);
    wm().OnMouseUp(10, 10, 1);
    EXPECT_EQ(wm().mFocusWidget, &a);
    for (char c : std::string("hi")) wm().OnKeyChar(c);
    // Key 13 makes the focused edit report its id and text as "4:hi".
    wm().OnKeyDown(13);
    EXPECT_EQ(listener.got, "4:hi");
    // Key 9 moves focus along a's mTabNext to b.
    wm().OnKeyDown(9);
    EXPECT_EQ(wm().mFocusWidget, &b);
    wm().RemoveWidget(&a);
    wm().RemoveWidget(&b);
}

using Lists = WithTestFonts;

TEST_F(Lists, AFixedLineHeightOf20In108PixelsPagesBy5AndTheScrollBarFollows) {
    TestFont font;
    Vant::ListWidget list(1, &font, nullptr);
    Vant::ScrollbarWidget bar(2, nullptr);
    bar.ResizeScrollbar(0, 0, 16, 108);
    list.mItemHeight = 20;
    list.SetScrollbar(&bar);
    list.Resize(0, 0, 200, 108);
    // 108 / 20 rounds down to 5 whole lines, and the list hands that page size to its scroll bar.
    EXPECT_EQ(list.mPageSize, 5.0);
    EXPECT_EQ(bar.mPageSize, 5.0);
    for (int i = 0; i < 12; ++i) list.AddLine("line " + std::to_string(i), false);
    // The bar's range follows the line count, 12 after twelve adds.
    EXPECT_EQ(bar.mMaxValue, 12.0);
    bar.SetValue(4);
    EXPECT_EQ(list.mPosition, 4.0);
    // The line under the pointer counts from the scrolled position.
    list.MouseMove(10, 4 + 20 * 2 + 3);
    EXPECT_EQ(list.mHiliteIdx, 6);
    // One positive wheel step moves toward the top, here from position 4 all the way to 0.
    list.MouseWheel(1);
    EXPECT_EQ(list.mPosition, 0.0);
}

TEST_F(Lists, ASortedAddIntoTheFirstColumnPutsADashIntoTheSecond) {
    TestFont font;
    Vant::ListWidget names(1, &font, nullptr), scores(2, &font, nullptr);
    // Linking the lists as columns makes inserts and sorts in names move the matching rows of
    // scores.
    names.mNext = &scores;
    scores.mPrev = &names;
    names.AddLine("alpha", true);
    scores.SetLine(0, "10");
    names.AddLine("delta", true);
    scores.SetLine(1, "40");
    // "Charlie" lands between "alpha" and "delta", so the compare ignores case; by byte value 'C'
    // would come before 'a'.
    EXPECT_EQ(names.AddLine("Charlie", true), 1);
    EXPECT_EQ(names.mLines, (std::vector<std::string>{"alpha", "Charlie", "delta"}));
    // The row inserted into the linked column is filled with "-".
    EXPECT_EQ(scores.mLines, (std::vector<std::string>{"10", "-", "40"}));
    // Sorted by the second column first, numbers padded to three places.
    scores.mMaxNumericPlaces = 3;
    scores.SetLine(1, "9");
    names.mSortFromChild = true;
    names.Sort(true);
    EXPECT_EQ(scores.mLines, (std::vector<std::string>{"9", "10", "40"}));
    EXPECT_EQ(names.mLines, (std::vector<std::string>{"Charlie", "alpha", "delta"}));
}

using Dialogs = App;

TEST_F(Dialogs, PreferredHeightOnAKnownFont) {
    Vant::Dialog d(nullptr, nullptr, 1, true, "Title", "one two", "", 2);
    // Insets 24 + 24; header 13 - 1; space 10; one wrapped line: ascent 10
    // - padding 1 + descent 3; buttons 8 + 8 + 24.
    EXPECT_EQ(d.GetPreferredHeight(300), 48 + 12 + 10 + 12 + 40);
    // Each further line adds the line spacing (15): 300 - 48 - 4 = 248
    // pixels hold 41 characters.
    Vant::Dialog two(nullptr, nullptr, 1, true, "", std::string(50, 'w'), "", 0);
    EXPECT_EQ(two.GetPreferredHeight(300), 48 + 12 + 15);
}

TEST_F(Dialogs, DraggedAgainstTheEdgeStops8PixelsBeyondIt) {
    // An open dialog sits on the real manager, so the drag below goes through the manager's mouse
    // input.
    Vant::Dialog* d = app.DoDialog(9, false, "Drag me", "", "", 0);
    d->Resize(300, 200, 200, 100);
    wm().OnMouseMove(350, 250);
    wm().OnMouseDown(350, 250, 1);
    // However far left the pointer goes, the dialog's left edge stops at -8.
    wm().OnMouseMove(-400, 250);
    EXPECT_EQ(d->mX, -8);
    wm().OnMouseMove(2000, 2000);
    // On the right and bottom the far edge stops 8 pixels past the window: x = width - 200 + 8.
    EXPECT_EQ(d->mX, app.mWidth - 200 + 8);
    EXPECT_EQ(d->mY, app.mHeight - 100 + 8);
    wm().OnMouseUp(2000, 2000, 1);
    EXPECT_FALSE(d->mDragging);
}

TEST_F(Dialogs, AddedWithoutAWidthItTakesHalfTheWindowAFifthDown) {
    Vant::Dialog* d = app.DoDialog(3, true, "Header", "Some lines", "", 1);
    // For a window 800 wide this is 400 wide at x (800 - 400) / 2 = 200; y is a fifth of the
    // height.
    EXPECT_EQ(d->mWidth, app.mWidth / 2);
    EXPECT_EQ(d->mX, (app.mWidth - app.mWidth / 2) / 2);
    EXPECT_EQ(d->mY, app.mHeight / 5);
    EXPECT_EQ(d->mHeight, d->GetPreferredHeight(app.mWidth / 2));
    // The dialog was opened as modal, so it becomes the manager's base modal widget.
    EXPECT_EQ(wm().mBaseModalWidget, d);
    EXPECT_EQ(app.GetDialogCount(), 1);
    EXPECT_EQ(app.GetDialog(3), d);
    // Both buttons sit on the manager above the dialog, along its bottom.
    ASSERT_NE(d->mNoButton, nullptr);
    EXPECT_EQ(wm().mWidgets.back(), d->mNoButton);
    EXPECT_EQ(d->mYesButton->mY + d->mYesButton->mHeight, d->mY + d->mHeight - 24);
    EXPECT_TRUE(app.KillDialog(3));
    // A second kill of the same id finds nothing and returns false.
    EXPECT_FALSE(app.KillDialog(3));
    EXPECT_EQ(wm().mBaseModalWidget, nullptr);
    // Killing removes the dialog and both of its buttons from the manager.
    EXPECT_TRUE(wm().mWidgets.empty());
    EXPECT_EQ(app.GetDialogCount(), 0);
}

// A dialog that says when it is deleted.
struct Watched : Vant::Dialog {
    Watched(int id, bool* deleted) : Vant::Dialog(nullptr, nullptr, id, true, "Sure?", "", "", 2), deleted(deleted) {}
    // Sets the flag only when the object is really deleted, so a test can tell a killed dialog
    // from a freed one.
    ~Watched() override { *deleted = true; }
    bool* deleted;
};

struct KillingApp : TestApp {
    using TestApp::TestApp;
    Vant::Dialog* NewDialog(int id, bool, const std::string&, const std::string&, const std::string&,
                            int) override {
        // Every dialog this app opens reports its deletion into the one flag.
        return new Watched(id, &deleted);
    }
    // Killed from inside its own button's press, before any result.
    void ButtonPress(int id) override {
        if (id != 2000 + 6) return;
        // The pointer is taken before the kill, and the fields below read the dialog after it; the
        // test expects the dialog not yet deleted at that point.
        Vant::Dialog* d = GetDialog(6);
        KillDialog(6);
        resultAtKill = d->mResult;
        deletedAtKill = deleted;
    }
    // deletedAtKill and resultAtKill start at values the handler must overwrite, so the checks
    // fail if the press never reached it.
    bool deleted = false, deletedAtKill = true;
    int resultAtKill = -5;
};

// A running application of type A with a real widget manager, its pump
// stepped by the test.
template <class A>
struct Pumping : WithTestFonts {
    // Installs a real manager and a blank display and marks the app as running and fully loaded,
    // with window handle 1, so the test can step it through UpdateAppStep.
    Pumping() {
        app.mWidgetManager = std::make_unique<Vant::WidgetManager>(&app);
        app.mWidgetManager->SetSize(app.mWidth, app.mHeight);
        app.mDisplay.reset(new Vant::BlankDisplay(&app));
        app.mHWnd = 1;
        app.mRunning = true;
        app.mInitialized = true;
        app.mLoadingThreadCompleted = true;
    }
    FakeHost host;
    A app{&host};
};

using DialogKill = Pumping<KillingApp>;

TEST_F(DialogKill, FromItsOwnButtonHandlerTheDeleteWaitsForThePumpStep) {
    Vant::Dialog* d = app.DoDialog(6, true, "Sure?", "", "", 2);
    const int x = d->mYesButton->mX + 5, y = d->mYesButton->mY + 5;
    // The message packs y in the high 16 bits and x in the low ones: x 15, y 25 gives (25 << 16) |
    // 15 = 1638415.
    const std::intptr_t at = static_cast<std::intptr_t>((y << 16) | x);
    using namespace plat::msg;
    // Sent straight to WindowProc rather than queued on the host; the button press itself is
    // handled during the steps below.
    app.WindowProc({1, kMouseMove, 0, at});
    app.WindowProc({1, kLButtonDown, kMkLButton, at});
    app.WindowProc({1, kLButtonUp, 0, at});
    bool updated = false;
    // Steps at most 5 times, stopping once the handler has run.
    for (int i = 0; i < 5 && app.resultAtKill == -5; ++i) app.UpdateAppStep(&updated);  // input steps
    EXPECT_FALSE(app.deletedAtKill);
    EXPECT_EQ(app.resultAtKill, 0);
    EXPECT_EQ(app.GetDialogCount(), 0);
    // Each step moves the clock 20 ms on, and the deletion is expected on a later step within 20
    // of them.
    for (int i = 0; i < 20 && !app.deleted; ++i) {
        host.clock.now += 20;
        app.UpdateAppStep(&updated);
    }
    EXPECT_TRUE(app.deleted);
}

// Dialogs whose deletion is seen, and a widget that runs a script in its
// updates, so that a dialog can be opened and waited on inside the wait
// for another one.
struct NestingApp : TestApp {
    using TestApp::TestApp;
    Vant::Dialog* NewDialog(int id, bool, const std::string&, const std::string&, const std::string&,
                            int) override {
        return new Watched(id, &deleted[id]);
    }
    // Indexed by dialog id, so only ids 0 to 2 fit.
    bool deleted[3] = {false, false, false};
};

struct Scripted : Vant::Widget {
    // The base update runs first, then the test's hook.
    void Update() override {
        Vant::Widget::Update();
        if (onUpdate) onUpdate();
    }
    std::function<void()> onUpdate;
};

using NestedDialogKill = Pumping<NestingApp>;

TEST_F(NestedDialogKill, AWaitedDialogKilledInADeeperPumpLivesUntilItsWaitReturns) {
    Scripted script;
    app.mWidgetManager->AddWidget(&script);
    // The outer wait's pump opens the inner dialog and waits on it; the
    // inner wait's pump closes both, the outer one first.
    int updates = 0, innerResult = -5;
    script.onUpdate = [&] {
        ++updates;
        if (updates == 1) {
            // WaitForResult runs the pump inside this update, so update 2 happens inside this
            // call.
            innerResult = app.DoDialog(2, true, "Really?", "", "", 2)->WaitForResult();
        } else if (updates == 2) {
            app.KillDialog(1);
            app.KillDialog(2);
        }
    };
    Vant::Dialog* outer = app.DoDialog(1, true, "Sure?", "", "", 2);
    const int outerResult = outer->WaitForResult();
    EXPECT_EQ(innerResult, 0);
    EXPECT_EQ(outerResult, 0);
    // The outer dialog is killed but still alive while its own wait returns; its deletion follows
    // in the steps below.
    EXPECT_FALSE(app.deleted[1]);
    EXPECT_EQ(app.GetDialogCount(), 0);
    // Once both waits return, no saved modal state remains and no base modal widget is set.
    EXPECT_TRUE(app.mWidgetManager->mPreModalInfoList.empty());
    EXPECT_EQ(app.mWidgetManager->mBaseModalWidget, nullptr);
    bool updated = false;
    for (int i = 0; i < 20 && !(app.deleted[1] && app.deleted[2]); ++i) {
        host.clock.now += 20;
        app.UpdateAppStep(&updated);
    }
    EXPECT_TRUE(app.deleted[1]);
    EXPECT_TRUE(app.deleted[2]);
    // Removed before the local widget is destroyed at the end of the test.
    app.mWidgetManager->RemoveWidget(&script);
}

}  // namespace
