// The framework widget bridges on the look fixture, driven through the
// widget manager: edit boxes and their ids, a subclass's hooks, colours
// from the skin, the list's scroll bar coming and going (also while it is
// held or inside its own callback), the arrows and thumb looks, and the
// slidebar's percent.
#include <gtest/gtest.h>

#include "framework/app/widgets/WidgetManager.h"
#include "ostrel/gui/WidgetBridges.h"
#include "ostrel/support/WidgetFixture.h"

namespace {

using namespace orvek::ostrel;

struct Bridges : adaptertest::WidgetFixture {
    void SetUp() override {
        WidgetFixture::SetUp();
        wm().SetSize(800, 600);
    }
    Vant::WidgetManager& wm() { return *app->mWidgetManager; }
    Vant::WidgetContainer* root() { return app->mWidgetManager.get(); }
    // The pointer is moved before the press, as a real pointer would be, so the manager knows
    // which widget lies under it.
    void click(int x, int y, int clicks = 1) {
        wm().OnMouseMove(x, y);
        wm().OnMouseDown(x, y, clicks);
        wm().OnMouseUp(x, y, clicks);
    }
};

// edit2 gives the second box a place of 20, 100 and a size of 200 x 24, but no background. Ids
// differ and are positive, and the live count rises by one per box.
TEST_F(Bridges, EditBoxesTakeTextAndEnterReachesTheirOwn) {
    const std::size_t before = impl::edit_box_count();
    auto first = std::make_unique<EditBox>(root(), "menu/widgets/edit");
    EditBox second(root(), "menu/widgets/edit2");
    EXPECT_EQ(impl::edit_box_count(), before + 2);
    EXPECT_NE(first->mId, second.mId);
    EXPECT_GT(first->mId, 0);
    EXPECT_EQ(second.mX, 20);
    EXPECT_EQ(second.mY, 100);
    EXPECT_EQ(second.mWidth, 200);
    EXPECT_EQ(second.mHeight, 24);
    EXPECT_NE(first->background(), nullptr);
    EXPECT_EQ(second.background(), nullptr);

    std::vector<std::string> entered;
    int chars = 0;
    first->on_text = [&](const std::string& t) { entered.push_back("first " + t); };
    second.on_text = [&](const std::string& t) { entered.push_back("second " + t); };
    // The hook fires once per accepted character: two bytes, a space, o and k make 5.
    second.set_on_char([&] { ++chars; });
    second.set_focus();
    // Windows-1251 bytes: "Da" in Cyrillic letters, then Latin.
    for (char c : std::string("\xc4\xe0 ok")) wm().OnKeyChar(c);
    // Key 13 ends the entry. Only the focused box's on_text runs, so first's is never heard.
    wm().OnKeyDown(13);
    EXPECT_EQ(second.text(), "\xc4\xe0 ok");
    EXPECT_EQ(chars, 5);
    EXPECT_EQ(entered, (std::vector<std::string>{"second \xc4\xe0 ok"}));

    // A notification for a destroyed id is ignored.
    const int gone = first->mId;
    // The listener is taken from the second box but is handed the first box's id, so it has to
    // pick its target by id.
    Vant::EditListener* listener = second.mEditListener;
    first->set_focus();
    first.reset();
    listener->EditTextEntered(gone, "late");
    EXPECT_TRUE(listener->AllowChar(gone, 'x'));
    EXPECT_EQ(entered.size(), 1u);
    // The destroyed box had the focus: typing now reaches nothing freed.
    wm().OnKeyChar('z');
    wm().OnKeyDown(13);
    // Destroying the focused box took it out of the count, and the later keys changed nothing in
    // the live box.
    EXPECT_EQ(impl::edit_box_count(), before + 1);
    EXPECT_EQ(second.text(), "\xc4\xe0 ok");
}

// A box that takes no digits, no Delete key and no text past 4 characters:
// the framework's questions reach the subclass's hooks.
struct PickyBox : EditBox {
    using EditBox::EditBox;
    // Every key is recorded, the refused one included, so the test can see which keys were asked
    // about.
    bool allow_key(int key) override {
        keys.push_back(key);
        return key != 46;
    }
    bool allow_char(char c) override {
        chars += c;
        return c < '0' || c > '9';
    }
    bool allow_text(const std::string& text) override { return text.size() <= 4; }
    std::vector<int> keys;
    std::string chars;
};

// All eight characters reach allow_char. The digits are refused, a to d are taken, and e would
// make five characters, which allow_text refuses.
TEST_F(Bridges, ASubclassDecidesKeysCharactersAndTextThroughItsHooks) {
    PickyBox box(root(), "menu/widgets/edit");
    box.set_focus();
    for (char c : std::string("a1b2c3de")) wm().OnKeyChar(c);
    EXPECT_EQ(box.chars, "a1b2c3de");
    EXPECT_EQ(box.text(), "abcd") << "digits refused by allow_char, the fifth letter by allow_text";
    wm().OnKeyDown(36);  // Home
    wm().OnKeyDown(46);  // Delete, refused
    EXPECT_EQ(box.text(), "abcd");
    wm().OnKeyDown(35);  // End
    wm().OnKeyDown(8);   // Backspace
    EXPECT_EQ(box.text(), "abc");
    EXPECT_EQ(box.keys, (std::vector<int>{36, 46, 35, 8}));
    // Each pressed key is released so that none is left down in the manager.
    for (int key : {36, 46, 35, 8}) wm().OnKeyUp(key);
}

// Each kind's listener ignores an id no longer registered, or never given:
// the notification reaches neither the freed bridge nor a live one, and a
// question is answered yes, as with no hook.
TEST_F(Bridges, NotificationsForIdsNoLongerRegisteredAreIgnored) {
    // The live widgets share the listeners below with the doomed ones, so a misrouted id would
    // show up in their logs.
    PickyBox live_box(root(), "menu/widgets/edit");
    ListBox live_list(root(), "menu/widgets/list");
    Slidebar live_slider(root(), "menu/widgets/slider");
    for (int i = 0; i < 4; ++i) live_list.add_line("line " + std::to_string(i));
    std::vector<std::string> heard;
    live_box.on_text = [&](const std::string& t) { heard.push_back("text " + t); };
    live_list.set_on_double_click([&](int line) { heard.push_back("double click " + std::to_string(line)); });
    live_slider.set_on_change([&](int p) { heard.push_back("change " + std::to_string(p)); });

    auto box = std::make_unique<PickyBox>(root(), "menu/widgets/edit");
    auto list = std::make_unique<ListBox>(root(), "menu/widgets/list");
    auto slider = std::make_unique<Slidebar>(root(), "menu/widgets/slider");
    box->on_text = [&](const std::string& t) { heard.push_back("gone text " + t); };
    list->set_on_double_click([&](int) { heard.push_back("gone double click"); });
    slider->set_on_change([&](int) { heard.push_back("gone change"); });
    // The listeners are kept past the widgets' destruction and then fed the freed ids, plus 0 and
    // -1, which were never given out.
    Vant::EditListener* edits = box->mEditListener;
    Vant::ListListener* lists = list->mListListener;
    Vant::SliderListener* sliders = slider->mListener;
    const int gone[3] = {box->mId, list->mId, slider->mId};
    box.reset();
    list.reset();
    slider.reset();

    for (const int id : {gone[0], gone[1], gone[2], 0, -1}) {
        SCOPED_TRACE(id);
        edits->EditTextEntered(id, "late");
        // The answer is yes even for 46, '7' and the long text, all of which the live PickyBox
        // would refuse.
        EXPECT_TRUE(edits->AllowKey(id, 46));
        EXPECT_TRUE(edits->AllowChar(id, '7'));
        EXPECT_TRUE(edits->AllowText(id, "longer than four"));
        lists->ListClicked(id, 2, 1);
        lists->ListClicked(id, 2, 2);
        sliders->SliderValue(id, 0.5);
    }
    EXPECT_EQ(heard, std::vector<std::string>{});
    EXPECT_TRUE(live_box.keys.empty());
    EXPECT_TRUE(live_box.chars.empty());
    EXPECT_EQ(live_list.mSelectIdx, -1);
    // The live ones still hear their own.
    lists->ListClicked(live_list.mId, 2, 2);
    sliders->SliderValue(live_slider.mId, 0.5);
    EXPECT_EQ(heard, (std::vector<std::string>{"double click 2", "change 50"}));
}

TEST_F(Bridges, ColoursFromTheSkin) {
    const Vant::Color clear(0, 0, 0, 0);
    Vant::EditWidget plain(0, nullptr);
    EditBox dressed(root(), "menu/widgets/edit"), bare(root(), "menu/widgets/edit2");
    // The skin sets all five edit colours. edit2 leaves 0 and 1 clear, and 2 to 4 keep the
    // framework's own, taken here from a plain EditWidget.
    const Vant::Color edit_expected[5] = {clear, {255, 255, 255}, {255, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(dressed.GetColor(i), edit_expected[i]) << i;
    EXPECT_EQ(bare.GetColor(0), clear);
    EXPECT_EQ(bare.GetColor(1), clear);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(bare.GetColor(i), plain.GetColor(i)) << i;

    ListBox list(root(), "menu/widgets/list");
    const Vant::Color list_expected[6] = {clear, clear, {255, 255, 255}, {255, 255, 0}, {0, 0, 160}, {0, 255, 255}};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(list.GetColor(i), list_expected[i]) << i;

    // A skin node that does not exist makes the constructor throw.
    EXPECT_THROW(EditBox(root(), "menu/widgets/nothing"), Vant::ResourceManagerException);
    EXPECT_THROW(ListBox(root(), "menu/widgets/nothing"), Vant::ResourceManagerException);
}

// Five lines fit in 5.2 a page, so the bar appears only with the sixth. The seventh line reuses
// the same bar.
TEST_F(Bridges, ListGrowsOneScrollBarAndLosesIt) {
    ListBox list(root(), "menu/widgets/list");  // 160 x 60 at (20, 140): 5.2 lines a page
    for (int i = 0; i < 5; ++i) list.add_line("line " + std::to_string(i));
    EXPECT_EQ(list.scroll_bar(), nullptr);
    list.add_line("line 5");
    ScrollBar* bar = list.scroll_bar();
    ASSERT_NE(bar, nullptr);
    list.add_line("line 6");
    EXPECT_EQ(list.scroll_bar(), bar);
    int bars = 0;
    for (Vant::Widget* w : list.mWidgets) bars += dynamic_cast<ScrollBar*>(w) != nullptr;
    EXPECT_EQ(bars, 1);
    EXPECT_EQ(bar->mParent, &list);
    // The bar is a child of the list, 16 wide along its right side, at 160-16 = 144, over the full
    // 60 height.
    EXPECT_EQ(bar->mX, 144);
    EXPECT_EQ(bar->mY, 0);
    EXPECT_EQ(bar->mWidth, 16);
    EXPECT_EQ(bar->mHeight, 60);
    EXPECT_DOUBLE_EQ(bar->mMaxValue, 7.0);
    EXPECT_DOUBLE_EQ(bar->mPageSize, list.mPageSize);
    EXPECT_NEAR(list.mPageSize, 5.2, 1e-9);
    EXPECT_FALSE(bar->mDisabled);

    // Clearing drops the bar, the list's children and the framework's own pointer to it.
    list.clear();
    EXPECT_EQ(list.scroll_bar(), nullptr);
    EXPECT_TRUE(list.mWidgets.empty());
    EXPECT_EQ(list.mScrollbar, nullptr);
}

TEST_F(Bridges, DoubleClickReportsItsLine) {
    ListBox list(root(), "menu/widgets/list");
    for (int i = 0; i < 4; ++i) list.add_line("line " + std::to_string(i));
    std::vector<int> opened;
    list.set_on_double_click([&](int line) { opened.push_back(line); });
    click(40, 169);  // line 2
    EXPECT_EQ(list.mSelectIdx, 2);
    click(40, 169, 2);
    EXPECT_EQ(opened, (std::vector<int>{2}));
}

TEST_F(Bridges, ClearingWhileTheThumbIsDraggedTouchesNothingFreed) {
    ListBox list(root(), "menu/widgets/list");
    for (int i = 0; i < 10; ++i) list.add_line("line " + std::to_string(i));
    ScrollBar* bar = list.scroll_bar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->ThumbLength(), 12);
    // The thumb starts below the 16-pixel up arrow, at screen y 156.
    wm().OnMouseMove(170, 160);
    // Hovering and holding the thumb give different looks.
    EXPECT_EQ(bar->thumb_look(), 2);
    wm().OnMouseDown(170, 160, 1);
    wm().OnMouseMove(170, 168);
    bar->Update();
    EXPECT_EQ(bar->thumb_look(), 3);
    // Ten lines with 5.2 a page leave 4.8 to scroll. The track is 60-2*16 = 28, minus the 12-pixel
    // thumb, giving 16 pixels of travel. An 8-pixel drag therefore moves 4.8*8/16 = 2.4.
    EXPECT_NEAR(bar->mValue, 4.8 * 8 / 16, 1e-9);
    EXPECT_NEAR(list.mPosition, bar->mValue, 1e-9);

    list.clear();
    EXPECT_EQ(list.scroll_bar(), nullptr);
    app->FreeDialogsAndWidgets();  // the deferred delete happens now
    // The drag continues after its bar was freed, and the list stays at 0.
    wm().OnMouseMove(170, 175);
    wm().OnMouseUp(170, 175, 1);
    wm().UpdateFrame();
    EXPECT_DOUBLE_EQ(list.mPosition, 0.0);
}

// A list that clears itself when it is scrolled: the bar is let go inside
// its own callback.
struct SelfClearingList : ListBox {
    using ListBox::ListBox;
    // The base is called first so the position is applied. The list then clears only for a
    // positive value, letting the bar go from inside its own callback.
    void ScrollPosition(int id, double value) override {
        ListBox::ScrollPosition(id, value);
        if (value > 0) clear();
    }
};

TEST_F(Bridges, ArrowsStepOnlyWhileTheBarIsEnabled) {
    ListBox list(root(), "menu/widgets/list");
    for (int i = 0; i < 10; ++i) list.add_line("line " + std::to_string(i));
    ScrollBar* bar = list.scroll_bar();
    ASSERT_NE(bar, nullptr);
    auto* down = dynamic_cast<ScrollBarButton*>(bar->mDownButton);
    auto* up = dynamic_cast<ScrollBarButton*>(bar->mUpButton);
    ASSERT_NE(down, nullptr);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(down->mId, 2);
    EXPECT_EQ(up->mId, 1);
    EXPECT_EQ(down->current_image(), image("menu/widgets/list/scrollbar/buttons/down/normal"));
    // The list ends at y 200, so y 190 is on the 16-pixel down arrow. One press steps one line,
    // and the arrow shows its active image while the pointer stays over it.
    click(170, 190);  // the down arrow
    EXPECT_DOUBLE_EQ(bar->mValue, 1.0);
    EXPECT_EQ(down->current_image(), image("menu/widgets/list/scrollbar/buttons/down/active"));
    down->mButtonListener->ButtonPress(2);
    down->mButtonListener->ButtonPress(4);
    up->mButtonListener->ButtonPress(1);
    up->mButtonListener->ButtonPress(7);
    EXPECT_DOUBLE_EQ(bar->mValue, 2.0);
    bar->SetDisabled(true);
    // Once the bar is disabled, a press no longer changes the value.
    down->mButtonListener->ButtonPress(2);
    EXPECT_DOUBLE_EQ(bar->mValue, 2.0);
    wm().OnMouseMove(400, 400);
    EXPECT_EQ(down->current_image(), image("menu/widgets/list/scrollbar/buttons/down/normal"));

    SelfClearingList self(root(), "menu/widgets/list");
    for (int i = 0; i < 10; ++i) self.add_line("line " + std::to_string(i));
    ASSERT_NE(self.scroll_bar(), nullptr);
    // The self-clearing list sits where the first one did. Hiding the first lets the click reach
    // the second one's down arrow, which scrolls it and clears it.
    list.SetVisible(false);
    click(170, 190);
    EXPECT_EQ(self.scroll_bar(), nullptr);
}

TEST_F(Bridges, AFixedThumbThatFillsItsTrackKeepsTheValue) {
    ListBox list(root(), "menu/widgets/list-full");  // a 40-pixel thumb on a 28-pixel track
    for (int i = 0; i < 10; ++i) list.add_line("line " + std::to_string(i));
    ScrollBar* bar = list.scroll_bar();
    ASSERT_NE(bar, nullptr);
    bar->SetValue(1.0);
    // With a thumb longer than its track there is no travel to map a position onto, so the value
    // stays at 1.0.
    bar->SetThumbPosition(30);
    EXPECT_DOUBLE_EQ(bar->mValue, 1.0);
    // Drawn with the framework's look: the fixture gives it no images.
    Vant::MemoryImage out;
    out.Create(16, 60);
    Vant::Graphics g(&out);
    bar->Draw(&g);
}

TEST_F(Bridges, SlidebarPercent) {
    Slidebar slider(root(), "menu/widgets/slider");
    EXPECT_EQ(slider.mX, 20);
    EXPECT_EQ(slider.mWidth, 200);
    EXPECT_NE(slider.mTrackImage, nullptr);
    std::vector<int> changes;
    slider.set_on_change([&](int p) { changes.push_back(p); });
    // 0.999 gives 99, so the percent is cut down, not rounded. Yet 0.29 still gives 29, not 28.
    slider.mListener->SliderValue(slider.mId, 0.999);
    slider.mListener->SliderValue(slider.mId, 0.29);  // a hair below 0.29 in binary
    slider.mListener->SliderValue(slider.mId, 1.0);
    EXPECT_EQ(changes, (std::vector<int>{99, 29, 100}));
    slider.set_percent(50);
    EXPECT_DOUBLE_EQ(slider.mVal, 0.5);
    // Percents past 100 are held to a value of 1.0.
    slider.set_percent(250);
    EXPECT_DOUBLE_EQ(slider.mVal, 1.0);

    // A drag of the thumb (10 wide; the track 190 long) reports its percent.
    slider.set_percent(0);
    changes.clear();
    click(25, 230);
    wm().OnMouseMove(25, 230);
    // At percent 0 the thumb covers x 20 to 29, so x 25 grabs it. Moving 95 pixels over 190 of
    // travel gives 0.5, or 50.
    wm().OnMouseDown(25, 230, 1);
    wm().OnMouseMove(120, 230);
    wm().OnMouseUp(120, 230, 1);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), 50);

    Slidebar bare(root(), "menu/widgets/slider-bare");
    EXPECT_EQ(bare.mTrackImage, nullptr);
    // A node laid out for a list cannot build a slidebar, and construction throws.
    EXPECT_THROW(Slidebar(root(), "menu/widgets/list"), Vant::ResourceManagerException);
}

}  // namespace
