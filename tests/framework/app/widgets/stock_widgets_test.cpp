// Buttons, scroll bars and sliders driven through the widget manager.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/app/widgets/ButtonWidget.h"
#include "framework/app/widgets/ScrollbarWidget.h"
#include "framework/app/widgets/WidgetManager.h"
#include "framework/graphics/image/MemoryImage.h"

namespace {

using Log = std::vector<std::string>;

struct Buttons : Vant::ButtonListener {
    void ButtonPress(int id) override { log.push_back("press " + std::to_string(id)); }
    void ButtonRelease(int id) override { log.push_back("release " + std::to_string(id)); }
    Log log;
};

struct Scrolls : Vant::ScrollListener {
    void ScrollPosition(int, double value) override { values.push_back(value); }
    std::vector<double> values;
};

struct Sliders : Vant::SliderListener {
    void SliderValue(int, double value) override { values.push_back(value); }
    std::vector<double> values;
};

struct Screen {
    Screen() : manager(nullptr) { manager.SetSize(800, 600); }
    Vant::WidgetManager manager;
};

TEST(ScrollbarWidget, WithoutRoomToScrollItHasNoThumbIsDisabledAndHoldsZero) {
    Scrolls listener;
    Vant::ScrollbarWidget bar(7, &listener);
    bar.ResizeScrollbar(0, 0, 16, 216);
    bar.SetMaxValue(100);
    bar.SetPageSize(10);
    bar.SetValue(40);
    EXPECT_FALSE(bar.mDisabled);
    EXPECT_FALSE(bar.mUpButton->mDisabled);

    for (double page : {100.0, 250.0}) {
        bar.SetPageSize(page);
        EXPECT_EQ(bar.ThumbLength(), 0);
        EXPECT_EQ(bar.mValue, 0.0);
        EXPECT_TRUE(bar.mDisabled);
        EXPECT_TRUE(bar.mUpButton->mDisabled);
        EXPECT_TRUE(bar.mDownButton->mDisabled);
    }
    // Hidden as well when asked to.
    bar.SetHideWhenNotNeeded(true);
    bar.SetPageSize(50);
    EXPECT_TRUE(bar.mVisible);
    bar.SetPageSize(100);
    EXPECT_FALSE(bar.mVisible);
    EXPECT_FALSE(bar.mDownButton->mVisible);
}

TEST(ScrollbarWidget, ThumbLengthAndPosition) {
    struct Case {
        int height;
        double max, page, value;
        int length, position;
    };
    // Buttons 16 high: the track is height - 32.
    const Case cases[] = {
        {216, 100, 10, 0, 18, 16},    // 184 * 0.1 + 0.5 -> 18
        {216, 100, 10, 45, 18, 99},   // 16 + trunc(166 * 45 / 90 + 0.5)
        {216, 100, 10, 90, 18, 182},  // at the end
        {216, 100, 10, 500, 18, 182}, // clamped to max - page
        {216, 1000, 1, 0, 8, 16},     // never shorter than 8
        {40, 100, 10, 30, 8, 16},     // a short track: the thumb fills it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height * 1000 + c.value);
        Vant::ScrollbarWidget bar(0, nullptr);
        bar.ResizeScrollbar(0, 0, 16, c.height);
        bar.SetMaxValue(c.max);
        bar.SetPageSize(c.page);
        bar.SetValue(c.value);
        EXPECT_EQ(bar.ThumbLength(), c.length);
        EXPECT_EQ(bar.ThumbPosition(), c.position);
    }
}

TEST(ScrollbarWidget, DraggingAThumbThatFillsTheTrackKeepsTheValue) {
    Vant::ScrollbarWidget bar(0, nullptr);
    bar.ResizeScrollbar(0, 0, 16, 40);
    bar.SetMaxValue(100);
    bar.SetPageSize(10);
    bar.SetValue(30);
    bar.SetThumbPosition(20);
    EXPECT_EQ(bar.mValue, 30.0);
}

TEST(ScrollbarWidget, HoldingAnArrowRepeatsEveryUpdateFromThe25thAndTheTrackEvery5) {
    struct Case {
        const char* name;
        int pressY;  // on the screen; the bar is at (0, 0, 16, 216)
        double step;
        std::vector<int> movesAt;  // updates after the press that move
    };
    const Case cases[] = {
        {"arrow", 208, 1.0, {25, 26, 27, 28, 29, 30}},
        {"track", 190, 10.0, {25, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen s;
        Scrolls listener;
        Vant::ScrollbarWidget bar(1, &listener);
        bar.ResizeScrollbar(0, 0, 16, 216);
        bar.SetMaxValue(100);
        bar.SetPageSize(10);
        s.manager.AddWidget(&bar);
        s.manager.OnMouseMove(8, c.pressY);
        s.manager.OnMouseDown(8, c.pressY, 1);
        EXPECT_EQ(bar.mValue, c.step);  // at once on the press
        std::vector<int> moves;
        double last = bar.mValue;
        for (int update = 1; update <= 30; ++update) {
            s.manager.UpdateFrame();
            if (bar.mValue != last) moves.push_back(update);
            last = bar.mValue;
        }
        EXPECT_EQ(moves, c.movesAt);
        s.manager.OnMouseUp(8, c.pressY, 1);
        s.manager.UpdateFrame();
        EXPECT_EQ(bar.mValue, last);
        s.manager.RemoveWidget(&bar);
    }
}

TEST(ButtonWidget, AReleaseOutsideTheButtonReportsNothing) {
    Screen s;
    Buttons listener;
    Vant::ButtonWidget button(5, &listener);
    button.Resize(10, 10, 50, 20);
    s.manager.AddWidget(&button);
    s.manager.OnMouseMove(20, 20);
    s.manager.OnMouseDown(20, 20, 1);
    s.manager.OnMouseMove(200, 200);
    s.manager.OnMouseUp(200, 200, 1);
    s.manager.OnMouseMove(30, 15);
    s.manager.OnMouseDown(30, 15, 1);
    s.manager.OnMouseUp(30, 15, 1);
    EXPECT_EQ(listener.log, (Log{"press 5", "press 5", "release 5"}));
    s.manager.RemoveWidget(&button);
}

// What the widgets say of the coming updates holds: while a highlight
// fades or a button is held down each update counts (and the one after the
// last change), and once they say none does, updates change nothing until
// input comes.
TEST(QuietUpdates, WhatTheWidgetsSayOfTheComingUpdatesHolds) {
    constexpr int kForever = Vant::WidgetContainer::kQuietForever;
    Screen s;
    Buttons listener;
    Vant::ButtonWidget button(5, &listener);
    button.Resize(10, 10, 50, 20);
    button.mOverAlphaSpeed = 0.25;
    button.mOverAlphaFadeInSpeed = 0.25;
    s.manager.AddWidget(&button);
    const auto quiet = [&] {
        s.manager.DrawScreen();
        return s.manager.QuietUpdateFrames();
    };
    // Updates until the widgets say none changes anything, then that none
    // does for a while.
    const auto busy_then_still = [&] {
        int busy = 0;
        while (quiet() == 0 && busy < 100) {
            s.manager.UpdateFrame();
            ++busy;
        }
        EXPECT_EQ(quiet(), kForever);
        for (int i = 0; i < 50; ++i) EXPECT_FALSE(s.manager.UpdateFrame()) << i;
        return busy;
    };
    EXPECT_EQ(quiet(), kForever);
    s.manager.OnMouseMove(20, 20);
    EXPECT_EQ(busy_then_still(), 4 + 1) << "the highlight fades in";
    s.manager.OnMouseMove(200, 200);
    EXPECT_EQ(busy_then_still(), 4 + 1) << "and out";
    s.manager.OnMouseMove(20, 20);
    busy_then_still();
    s.manager.OnMouseDown(20, 20, 1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(quiet(), 0) << "held down, it is told every update";
        s.manager.UpdateFrame();
    }
    s.manager.OnMouseUp(20, 20, 1);
    busy_then_still();
    s.manager.RemoveWidget(&button);

    Scrolls scrolls;
    Vant::ScrollbarWidget bar(1, &scrolls);
    bar.ResizeScrollbar(0, 0, 16, 216);
    bar.SetMaxValue(100);
    bar.SetPageSize(10);
    s.manager.AddWidget(&bar);
    s.manager.OnMouseMove(8, 190);
    s.manager.OnMouseDown(8, 190, 1);
    EXPECT_EQ(quiet(), 0) << "a press on the track pages on";
    s.manager.OnMouseUp(8, 190, 1);
    busy_then_still();
    s.manager.RemoveWidget(&bar);
}

// A widget that animates in its update and forgets to say so: after an
// update that marked it dirty it is not quiet, whatever it says, and once
// an update leaves it alone it is quiet again.
TEST(QuietUpdates, AWidgetWhoseUpdateChangedThePictureIsNotQuietAtItsNext) {
    struct Spinner : Vant::Widget {
        void Update() override {
            Vant::Widget::Update();
            if (spinning) MarkDirty();
        }
        bool spinning = true;
    };
    Screen s;
    Spinner spinner;
    spinner.Resize(10, 10, 20, 20);
    s.manager.AddWidget(&spinner);
    for (int i = 0; i < 3; ++i) {
        s.manager.UpdateFrame();
        ASSERT_TRUE(s.manager.DrawScreen());
        EXPECT_EQ(s.manager.QuietUpdateFrames(), 0) << i;
    }
    spinner.spinning = false;
    s.manager.UpdateFrame();
    s.manager.DrawScreen();
    EXPECT_EQ(s.manager.QuietUpdateFrames(), Vant::WidgetContainer::kQuietForever);
    s.manager.RemoveWidget(&spinner);
}

TEST(Slider, DraggedPastTheEndsStaysInRangeAndReportsChangesThenTheFinalValue) {
    Screen s;
    Sliders listener;
    Vant::MemoryImage thumb;
    thumb.Create(10, 10);
    Vant::Slider slider(nullptr, &thumb, 3, &listener);
    slider.Resize(100, 100, 110, 20);  // 100 pixels of travel
    s.manager.AddWidget(&slider);
    s.manager.OnMouseMove(105, 110);
    s.manager.OnMouseDown(105, 110, 1);  // on the thumb, 5 pixels into it
    for (int x : {50, 0, 155, 400, 500, 155}) s.manager.OnMouseMove(x, 110);
    s.manager.OnMouseUp(155, 110, 1);
    EXPECT_EQ(listener.values, (std::vector<double>{0.5, 1.0, 0.5, 0.5}));
    EXPECT_FALSE(slider.mDragging);
    s.manager.RemoveWidget(&slider);
}

TEST(Slider, APressOnTheTrackCentresTheThumbThereAndHoldingOnDragsIt) {
    struct Case {
        double start;
        int pressX;  // into the slider; the thumb is 10 wide with 100 pixels of travel
        double afterPress;
    };
    const std::vector<Case> cases{
        {0.0, 60, 0.55},  // right of the thumb
        {0.8, 25, 0.2},   // left of it
        {0.5, 2, 0.0},    // at an end the thumb stops at the end
        {0.5, 108, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pressX);
        Screen s;
        Sliders listener;
        Vant::MemoryImage thumb;
        thumb.Create(10, 10);
        Vant::Slider slider(nullptr, &thumb, 3, &listener);
        slider.Resize(100, 100, 110, 20);
        slider.SetValue(c.start);
        s.manager.AddWidget(&slider);
        s.manager.OnMouseMove(100 + c.pressX, 110);
        s.manager.OnMouseDown(100 + c.pressX, 110, 1);
        EXPECT_DOUBLE_EQ(slider.mVal, c.afterPress);
        ASSERT_EQ(listener.values.size(), 1u);
        EXPECT_TRUE(slider.mDragging);
        // The thumb keeps its place under the pointer while dragged on.
        const int grab = c.pressX - slider.ThumbX();
        s.manager.OnMouseMove(100 + 35 + grab, 110);
        s.manager.OnMouseUp(100 + 35 + grab, 110, 1);
        EXPECT_DOUBLE_EQ(slider.mVal, 0.35);
        EXPECT_FALSE(slider.mDragging);
        s.manager.RemoveWidget(&slider);
    }
}

}  // namespace
