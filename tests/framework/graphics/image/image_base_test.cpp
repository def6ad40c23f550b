// Rectangles, cel geometry, the base bodies of the outline and span
// primitives, and shared image handles.
#include "framework/graphics/image/Image.h"
#include "framework/graphics/image/MemoryImage.h"
#include "framework/graphics/Rect.h"
#include "framework/graphics/support/FakeGraphicsApp.h"
#include "testkit/RecordingImage.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Vant::Color;
using Vant::Rect;
using graphicstest::RecordingImage;

// Each row gives a, b and the expected intersection. Touching edges keep b's position with a zero
// width, while a gap or a negative size gives the all-zero rect. In the last row, a's right edge
// is 2147483000 + 2000, which is past the int maximum. The expected width 647 is 2147483647 -
// 2147483000, so the result depends on right edges being found without int overflow.
TEST(Rect, IntersectionTable) {
    struct Case {
        Rect a, b, want;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {10, 0, 0, 5}},  // touching: zero width keeps position
        {{0, 0, 10, 10}, {11, 0, 5, 5}, {0, 0, 0, 0}},   // one pixel apart
        {{0, 0, 10, 10}, {3, 4, 2, 2}, {3, 4, 2, 2}},
        {{0, 0, 10, 10}, {2, 2, -3, 4}, {0, 0, 0, 0}},   // negative size
        {{5, 5, 0, 0}, {0, 0, 10, 10}, {5, 5, 0, 0}},
        {{2147483000, 0, 2000, 5}, {0, 0, 2147483647, 10}, {2147483000, 0, 647, 5}},  // no overflow
    };
    // Streaming b's x and width names the failing row.
    for (const auto& c : cases) EXPECT_EQ(c.a.Intersection(c.b), c.want) << c.b.x << "," << c.b.width;
    // Float rects follow the same rule: the overlap runs from x 1.5 to 2 and y 1 to 2, giving
    // width 0.5 and height 1; disjoint rects give a default FRect.
    EXPECT_EQ(Vant::FRect(0, 0, 2, 2).Intersection(Vant::FRect(1.5, 1, 4, 4)), Vant::FRect(1.5, 1, 0.5, 1));
    EXPECT_EQ(Vant::FRect(0, 0, 2, 2).Intersection(Vant::FRect(3, 0, 1, 1)), Vant::FRect());
}

TEST(Color, OpaqueCopy) { EXPECT_EQ(Color::Opaque(Color(1, 2, 3, 4)), Color(1, 2, 3, 255)); }

// Cel size is the image size divided by the grid with integer division: 100 / 3 = 33 and 50 / 2 =
// 25. Cel 4 of a 3-column grid is column 4 % 3 = 1 and row 4 / 3 = 1, so it starts at (33, 25).
TEST(Image, CelGeometry) {
    RecordingImage img;
    img.width = 100;
    img.height = 50;
    img.numCols = 3;
    img.numRows = 2;
    EXPECT_EQ(img.GetCelWidth(), 33);
    EXPECT_EQ(img.GetCelHeight(), 25);
    EXPECT_EQ(img.GetCelRect(4), Rect(33, 25, 33, 25));
    // A grid of no columns or rows must not divide by zero: one cel.
    img.numCols = 0;
    img.numRows = 0;
    EXPECT_EQ(img.GetCelWidth(), 100);
    EXPECT_EQ(img.GetCelHeight(), 50);
    EXPECT_EQ(img.GetCelRect(0), Rect(0, 0, 100, 50));
}

// Copying an Image gives the copy its own ImageAnimation, a different object holding an equal
// frameMap.
TEST(Image, CopyDeepCopiesTheAnimation) {
    RecordingImage img;
    img.animation = std::make_unique<Vant::ImageAnimation>();
    img.animation->frameMap = {0, 1, 0};
    const Vant::Image copy(img);
    ASSERT_TRUE(copy.animation);
    EXPECT_NE(copy.animation.get(), img.animation.get());
    EXPECT_EQ(copy.animation->frameMap, img.animation->frameMap);
}

TEST(Image, OutlineAndSpansThroughFillRect) {
    RecordingImage img;
    img.keepOutlines = false;
    const auto fills = [&img] {
        std::vector<Rect> out;
        for (const auto& c : img.Of("FillRect")) out.push_back(c.rect);
        return out;
    };
    // The outline of Rect(1, 2, 3, 4) covers width + 1 by height + 1 pixels in four FillRect
    // calls. They are the top row (1, 2, 4, 1), the bottom row at y = 2 + 4 = 6, then the left and
    // right columns at x = 1 and x = 1 + 3 = 4, each spanning only the three rows between.
    img.DrawRect(Rect(1, 2, 3, 4), Color::White, 0);
    EXPECT_EQ(fills(), (std::vector<Rect>{{1, 2, 4, 1}, {1, 6, 4, 1}, {1, 3, 1, 3}, {4, 3, 1, 3}}));
    img.calls.clear();
    // Each span is three ints, y then x then width: {7, 1, 5} becomes Rect(1, 7, 5, 1). A zero
    // width is still passed on as a zero-width rect, and a span count of 0 makes no call at all.
    const int spans[] = {7, 1, 5, 8, 2, 0};
    img.FillScanLines(spans, 2, Color::White, 0);
    EXPECT_EQ(fills(), (std::vector<Rect>{{1, 7, 5, 1}, {2, 8, 0, 1}}));
    img.calls.clear();
    img.FillScanLines(spans, 0, Color::White, 0);
    EXPECT_TRUE(img.calls.empty());
}

TEST(MemoryImage, OutlineOfSizeZeroIsOnePixel) {
    Vant::MemoryImage img;
    img.Create(10, 10);
    img.GetBits();
    // A 0 by 0 outline still sets one pixel, (5, 5), which is word 5 * 10 + 5 = 55. Color(10, 20,
    // 30) is opaque, so it packs to alpha 0xFF followed by 0x0A, 0x14 and 0x1E.
    img.DrawRect(Rect(5, 5, 0, 0), Color(10, 20, 30), 0);
    const uint32_t* p = img.GetBits();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(p[i], i == 55 ? 0xFF0A141Eu : 0u) << i;
}

// The count rises with each ref and falls with each release; self-assignment, and reassigning a
// record the ref already holds, leave it unchanged. Only the drop to zero at the end of the block
// raises the application's dirty flag, and that drop does not free the image.
TEST(SharedImageRef, CountsAndRaisesTheFlagOnlyAtZero) {
    graphicstest::FakeGraphicsApp app;
    Vant::SharedImage record;
    record.image = std::make_unique<RecordingImage>();
    {
        Vant::SharedImageRef a(&record);
        EXPECT_EQ(record.refCount, 1);
        Vant::SharedImageRef b(a);
        EXPECT_EQ(record.refCount, 2);
        Vant::SharedImageRef c;
        c = b;
        Vant::SharedImageRef& same = c;
        c = same;  // assigned to itself
        EXPECT_EQ(record.refCount, 3);
        EXPECT_EQ(c.GetImage(), record.image.get());
        b.Release();
        EXPECT_EQ(b.GetImage(), nullptr);
        EXPECT_EQ(record.refCount, 2);
        c = &record;  // reassigning the same record keeps it alive
        EXPECT_EQ(record.refCount, 2);
        EXPECT_EQ(app.dirtyRaised, 0);
    }
    EXPECT_EQ(record.refCount, 0);
    EXPECT_EQ(app.dirtyRaised, 1);
    EXPECT_TRUE(record.image) << "the last release leaves the image to the application";
}

// Counts its own destruction.
class CountedImage : public Vant::Image {
public:
    // Holds a reference to the caller's counter, so the counter must outlive the image.
    explicit CountedImage(int& deaths) : deaths_(deaths) {}
    ~CountedImage() override { ++deaths_; }

private:
    // A reference rather than a copy, so the destructor's increment stays visible after the image
    // is gone.
    int& deaths_;
};

TEST(SharedImageRef, UnsharedImagesNeverDangleAndSurviveAssignment) {
    int deaths = 0;
    {
        Vant::SharedImageRef owner;
        // Passing true makes the refs own the image: copies and assignments share it, and it is
        // deleted once, when the last holder lets go.
        owner.AssignUnshared(new CountedImage(deaths), true);
        Vant::SharedImageRef copy(owner);
        Vant::SharedImageRef assigned;
        assigned = owner;
        EXPECT_EQ(assigned.GetImage(), owner.GetImage()) << "assignment carries the unshared image";
        owner.Release();
        EXPECT_EQ(deaths, 0) << "copies still hold it";
        EXPECT_NE(copy.GetImage(), nullptr);
        copy.Release();
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1) << "deleted once, by the last holder";

    CountedImage stack(deaths);
    {
        Vant::SharedImageRef notOwned;
        // Without the owning flag the image is only borrowed, which is what lets a stack object be
        // held here. It is counted once more when it leaves scope, after the last check.
        notOwned.AssignUnshared(&stack);
        Vant::SharedImageRef copy = notOwned;
        EXPECT_EQ(copy.GetImage(), &stack);
    }
    EXPECT_EQ(deaths, 1) << "an image not owned is never deleted";
}

// Each MemoryImage, a copy included, is in the application's image set while it lives and leaves
// it when destroyed.
TEST(MemoryImage, RegistersWithTheApplicationForItsLifetime) {
    graphicstest::FakeGraphicsApp app;
    {
        Vant::MemoryImage a;
        // The temporary vector is gone after this statement, so the later reads rely on SetBits
        // having copied its two words; the guard word follows them at index 2.
        a.SetBits(std::vector<uint32_t>{1, 2}.data(), 2, 1);
        Vant::MemoryImage b(a);
        EXPECT_EQ(app.images, (std::set<Vant::MemoryImage*>{&a, &b}));
        EXPECT_EQ(b.GetBits()[1], 2u);
        EXPECT_EQ(b.GetBits()[2], Vant::MemoryImage::GuardWord);
    }
    EXPECT_TRUE(app.images.empty());
}

}  // namespace
