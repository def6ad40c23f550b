/*
 * Tests Way, a polyline of WayPoints, and WayGeometry, its points plus three marks. Building a Way
 * derives cumulative path lengths, piece numbers, start and finish lengths and an entry place. It
 * merges equal neighbouring points and rejects empty, non-finite or implausibly large geometry
 * with std::invalid_argument. A position is a segment index plus a point, where -1 and one past
 * the last segment name the extensions beyond the two ends. advance moves by path length and
 * advance_by_chord by straight-line distance, and both report any jump they cross. The stream
 * tests fix the byte layout, show that derived data is recomputed on load, and show that damaged
 * input fails the stream.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "logic/basis/GameRecords.h"
#include "logic/basis/Way.h"
#include "logic/save/Factories.h"
#include "orvek/Exception.h"
#include "orvek/io/SharedRefs.h"
#include "logic/support/LogicHarness.h"

namespace logic = orvek::trelm::logic;
using logic::Way;
using logic::WayGeometry;
using logic::WayPoint;
using logic::WayPosition;
using logictest::u32;
using logictest::u8;
using logictest::f32;
using orvek::trelm::Vector2;

namespace {

// Start and finish lengths and distances read as infinite when there is no mark or no end.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Compares the index exactly and the coordinates within 1e-4, and names the case in any failure
// message.
void expect_pos(const WayPosition& p, int index, float x, float y, const char* what) {
    EXPECT_EQ(p.index, index) << what;
    EXPECT_NEAR(p.point.x, x, 1e-4f) << what;
    EXPECT_NEAR(p.point.y, y, 1e-4f) << what;
}

// (0,0) -> (10,0) jump 7 -> (50,0) -> (60,0)
WayGeometry jump_geometry() {
    // Point 1 carries link 7, so the segment from (10,0) to (50,0) is a jump that adds no path
    // length.
    WayGeometry g = logictest::geometry({{0, 0}, {10, 0}, {50, 0}, {60, 0}});
    g.points[1].link = 7;
    return g;
}

}  // namespace

TEST(WayDerivation, LinkedPointAddsNoLength) {
    // Passing false leaves the start and finish marks unset, which is why the start and finish
    // lengths read as minus and plus infinity.
    WayGeometry g = logictest::geometry({{0, 0}, {10, 0}, {20, 0}}, false);
    g.points[0].link = 3;
    const Way w(g);
    // The segment starting at point 0 carries the link and adds 0, so only the 10 from (10,0) to
    // (20,0) counts.
    EXPECT_EQ(w.lengths(), (std::vector<float>{0, 0, 10}));
    // Every point from the one carrying the link onward belongs to piece 1, and here that point is
    // point 0.
    EXPECT_EQ(w.pieces(), (std::vector<std::uint32_t>{1, 1, 1}));
    EXPECT_EQ(w.start_length(), -kInf);
    EXPECT_EQ(w.finish_length(), kInf);
    // With no open point the entry is index -1 at the first point.
    EXPECT_EQ(w.entry(), WayPosition(-1, {0, 0}));
}

TEST(WayDerivation, MarksEntryAndPieces) {
    WayGeometry g = logictest::geometry({{0, 0}, {30, 0}, {30, 40}, {60, 40}}, false);
    g.points[1].open = 1;
    g.points[2].link = 0;
    g.marks[WayGeometry::start_mark] = WayPosition(0, {10, 0});
    g.marks[WayGeometry::finish_mark] = WayPosition(1, {30, 25});
    g.marks[WayGeometry::explosion_mark] = WayPosition(4, {0, 0});  // not below the count: absent
    const Way w(g);
    // 30 along x, then 40 up, then the linked segment from point 2 adds nothing: 0, 30, 70, 70.
    EXPECT_EQ(w.lengths(), (std::vector<float>{0, 30, 70, 70}));
    // Setting open on point 1 leaves the pieces unchanged; only the link on point 2 starts piece
    // 1.
    EXPECT_EQ(w.pieces(), (std::vector<std::uint32_t>{0, 0, 1, 1}));
    // The start mark at (10,0) on segment 0 gives 10; the finish mark at (30,25) on segment 1
    // gives 30 + 25 = 55.
    EXPECT_FLOAT_EQ(w.start_length(), 10);
    EXPECT_FLOAT_EQ(w.finish_length(), 55);
    // The entry is the start of the open segment, at point 1.
    EXPECT_EQ(w.entry(), WayPosition(1, {30, 0}));
    EXPECT_FALSE(w.geometry().has_mark(WayGeometry::explosion_mark));
}

TEST(WayDerivation, EqualConsecutivePointsAreMerged) {
    WayGeometry g = logictest::geometry({{0, 0}, {0, 0}, {10, 0}, {10, 0}, {20, 0}}, false);
    // Orders 100 to 104 label the points, so the test can see which point of each equal pair
    // survives.
    for (int i = 0; i < 5; ++i) g.points[std::size_t(i)].order = 100 + i;
    g.marks[WayGeometry::start_mark] = WayPosition(0, {0, 0});
    g.marks[WayGeometry::finish_mark] = WayPosition(3, {10, 0});
    g.marks[WayGeometry::explosion_mark] = WayPosition(4, {20, 0});
    const Way w(g);
    // Of five points, (0,0) and (10,0) each appear twice, which leaves three.
    ASSERT_EQ(w.point_count(), 3);
    // The later point of each pair stays, with the segment it starts.
    EXPECT_EQ(w.points()[0].order, 101);
    EXPECT_EQ(w.points()[1].order, 103);
    EXPECT_EQ(w.points()[2].order, 104);
    // The marks are re-indexed along with the surviving points: finish goes from 3 to 1 and
    // explosion from 4 to 2.
    EXPECT_EQ(w.geometry().marks[WayGeometry::start_mark].index, 0);
    EXPECT_EQ(w.geometry().marks[WayGeometry::finish_mark].index, 1);
    EXPECT_EQ(w.geometry().marks[WayGeometry::explosion_mark].index, 2);
    EXPECT_FLOAT_EQ(w.finish_length(), 10);
    // No NaN direction anywhere.
    for (int i = -1; i < w.point_count(); ++i) EXPECT_FALSE(std::isnan(w.direction(i))) << i;
}

TEST(WayDerivation, RejectsDegenerateWays) {
    // One point, three equal points and no points at all all throw.
    EXPECT_THROW(Way(logictest::geometry({{5, 5}})), std::invalid_argument);
    EXPECT_THROW(Way(logictest::geometry({{5, 5}, {5, 5}, {5, 5}})), std::invalid_argument);
    EXPECT_THROW(Way{WayGeometry{}}, std::invalid_argument);
    // NaN and infinite coordinates are rejected.
    EXPECT_THROW(Way(logictest::geometry({{0, 0}, {std::nanf(""), 1}})), std::invalid_argument);
    EXPECT_THROW(Way(logictest::geometry({{0, 0}, {kInf, 1}})), std::invalid_argument);
    // Far out a chain's balls round onto one place and lose their order.
    EXPECT_NO_THROW(Way(logictest::geometry({{0, 0}, {logic::largest_plausible, 1}})));
    // 1e10 on x, and -2e7 on y in the next case, lie beyond the plausible range.
    EXPECT_THROW(Way(logictest::geometry({{0, 0}, {1e10f, 140}})), std::invalid_argument);
    EXPECT_THROW(Way(logictest::geometry({{0, -2e7f}, {0, 0}})), std::invalid_argument);
    // Every coordinate stays within 9e6, but three segments of about 1.8e7 each make the whole
    // path too long.
    EXPECT_THROW(Way(logictest::geometry({{-9e6f, 0}, {9e6f, 1}, {-9e6f, 2}, {9e6f, 3}})),
                 std::invalid_argument);  // too long a path
    WayGeometry bad_mark = logictest::geometry({{0, 0}, {10, 0}});
    bad_mark.marks[WayGeometry::finish_mark].point.x = std::nanf("");
    // A present mark's place must be finite and plausible, like the points.
    EXPECT_THROW(Way{bad_mark}, std::invalid_argument);
    bad_mark.marks[WayGeometry::finish_mark].point.x = 3e9f;
    EXPECT_THROW(Way{bad_mark}, std::invalid_argument);
    // An absent mark's place is never read.
    bad_mark.marks[WayGeometry::finish_mark].index = -1;
    // Once the mark is absent its bad place no longer matters, and finish_length reads as
    // infinity.
    EXPECT_EQ(Way(bad_mark).finish_length(), kInf);
}

TEST(WayGeometry, ScaleAndTranslateMoveMarksToo) {
    WayGeometry g = logictest::geometry({{10, 20}, {30, 40}});
    g.marks[WayGeometry::explosion_mark] = WayPosition(0, {20, 30});
    // Each axis is scaled by its own factor and then shifted: (10,20) becomes (5,40) and then
    // (6,39). The marks move the same way and keep their indices.
    g.scale(0.5f, 2.0f);
    g.translate(1.0f, -1.0f);
    EXPECT_EQ(g.points[0].pos(), Vector2(6, 39));
    EXPECT_EQ(g.points[1].pos(), Vector2(16, 79));
    // Marks 0 and 1 are the default start and finish marks at the two end points, moved along with
    // them.
    EXPECT_EQ(g.marks[0].point, Vector2(6, 39));
    EXPECT_EQ(g.marks[1].point, Vector2(16, 79));
    EXPECT_EQ(g.marks[2].point, Vector2(11, 59));
    EXPECT_EQ(g.marks[2].index, 0);
}

TEST(WayQueries, SegmentsTangentsAndDirections) {
    WayGeometry g = logictest::geometry({{0, 0}, {0, 10}, {10, 10}});
    g.points[0].order = 5;
    g.points[0].open = 1;
    g.points[2].order = 9;  // the last point starts no segment
    g.points[2].open = 1;
    const Way w(g);
    EXPECT_TRUE(w.segment_open(0));
    // Indices -1 and 2 name no segment of this three-point way, so they read as closed and have
    // order -1.
    EXPECT_FALSE(w.segment_open(-1));
    EXPECT_FALSE(w.segment_open(2));
    EXPECT_EQ(w.segment_order(0), 5);
    EXPECT_EQ(w.segment_order(-1), -1);
    EXPECT_EQ(w.segment_order(2), -1);
    // The extension before the start takes segment 0's tangent, and index 2 takes the last
    // segment's tangent.
    EXPECT_EQ(w.tangent(-1), Vector2(0, 1));
    EXPECT_EQ(w.tangent(1), Vector2(1, 0));
    EXPECT_EQ(w.tangent(2), Vector2(1, 0));
    // The heading is measured from +y: tangent (0,1) gives 0 and tangent (1,0) gives atan2(1,0).
    EXPECT_FLOAT_EQ(w.direction(0), 0.0f);
    EXPECT_FLOAT_EQ(w.direction(1), float(std::atan2(1.0, 0.0)));
    EXPECT_EQ(w.first_position(), WayPosition(0, {0, 0}));
    // The last position is the end point, reported on the last segment, index 1.
    EXPECT_EQ(w.last_position(), WayPosition(1, {10, 10}));
}

TEST(WayQueries, PathLengthsAndDistances) {
    auto w = logictest::straight_way(0, 30, 0, 3);
    // Path length is the length up to the segment's start plus the distance from that start, so
    // (14,0) on segment 1 gives 10 + 4.
    EXPECT_FLOAT_EQ(w->path_length({1, {14, 0}}), 14);
    EXPECT_FLOAT_EQ(w->path_length({-1, {-6, 0}}), -6);   // before the start: negative
    // Past the end, on the last segment's index, the length keeps growing and reaches 35.
    EXPECT_FLOAT_EQ(w->path_length({2, {35, 0}}), 35);
    EXPECT_FLOAT_EQ(w->path_length({1, {14, 3}}), 15);    // distance to the segment start, not a projection
    // The distance is the difference of the two path lengths, 25 - 2.
    EXPECT_FLOAT_EQ(w->distance({0, {2, 0}}, {2, {25, 0}}), 23);
    EXPECT_FLOAT_EQ(w->distance_to_end({1, {14, 0}}), 16);
    EXPECT_FLOAT_EQ(w->distance_from_start({1, {14, 0}}), 14);
    // The default marks sit at the two ends, so the mark distances equal the end distances.
    EXPECT_FLOAT_EQ(w->distance_from_start_mark({1, {14, 0}}), 14);
    EXPECT_FLOAT_EQ(w->distance_to_finish_mark({1, {14, 0}}), 16);

    w->set_unbounded(true);
    // An unbounded way has no ends, so the distances to its ends are infinite.
    EXPECT_EQ(w->distance_to_end({1, {14, 0}}), kInf);
    EXPECT_EQ(w->distance_from_start({1, {14, 0}}), kInf);

    const Way no_marks(logictest::geometry({{0, 0}, {10, 0}}, false));
    // Without marks, the mark distances are infinite.
    EXPECT_EQ(no_marks.distance_from_start_mark({0, {5, 0}}), kInf);
    EXPECT_EQ(no_marks.distance_to_finish_mark({0, {5, 0}}), kInf);
}

TEST(WayQueries, IsAhead) {
    auto w = logictest::straight_way(0, 30, 0, 3);
    // Places are compared by their projection along the way, even across segment boundaries.
    EXPECT_TRUE(w->is_ahead({1, {11, 0}}, {0, {9, 0}}));
    EXPECT_FALSE(w->is_ahead({0, {9, 0}}, {1, {11, 0}}));
    EXPECT_TRUE(w->is_ahead({1, {15, 0}}, {1, {12, 0}}));
    EXPECT_FALSE(w->is_ahead({1, {12, 0}}, {1, {15, 0}}));
    // Same projection: neither is ahead.
    EXPECT_FALSE(w->is_ahead({1, {15, 3}}, {1, {15, -3}}));
    EXPECT_FALSE(w->is_ahead({1, {15, -3}}, {1, {15, 3}}));
    // Before the start, segment 0 decides.
    EXPECT_TRUE(w->is_ahead({-1, {-2, 0}}, {-1, {-5, 0}}));
}

TEST(WayQueries, HoldsOnlyPlacesOnTheSegmentTheirIndexNames) {
    auto w = logictest::straight_way(0, 30, 0, 3);  // points at 0, 10, 20, 30
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A place is held when it lies on its named segment within a small sideways tolerance. Index
    // -1 holds only places before the first point and index 3 only places past the last; index 4
    // and index -2 hold nothing.
    const struct {
        WayPosition at;
        bool held;
    } cases[] = {
        {{1, {15, 0}}, true},      {{1, {10, 0}}, true},    {{1, {20, 0}}, true},
        {{1, {15, 0.1f}}, true},   // rounding
        {{1, {15, 1}}, false},     {{0, {15, 0}}, false},   {{2, {15, 0}}, false},
        {{-1, {-50, 0}}, true},    {{-1, {5, 0}}, false},   {{-2, {-5, 0}}, false},
        {{3, {80, 0}}, true},      {{3, {25, 0}}, false},   {{4, {35, 0}}, false},
        {{-1, {-1000, 0.5f}}, true},  // the drift of a long run beyond an end
        {{-1, {-10, 3}}, false},   {{1, {nan, 0}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(w->holds(c.at), c.held) << c.at.index << " " << c.at.point.x << "," << c.at.point.y;
}

TEST(WayQueries, IndicesOutOfRangeReadAsTheExtensionAtThatEnd) {
    // A damaged save may hold any segment index; no query may read past the points.
    auto w = logictest::straight_way(0, 30, 0, 3);
    // An index past the end reads as the back extension, and one below -1 as the front extension.
    EXPECT_FLOAT_EQ(w->path_length({1000, {35, 0}}), 35);
    EXPECT_FLOAT_EQ(w->path_length({-7, {-5, 0}}), -5);
    EXPECT_EQ(w->direction(1000), w->direction(2));
    EXPECT_EQ(w->direction(-7), w->direction(0));
    EXPECT_FALSE(w->segment_open(1000));
    EXPECT_EQ(w->segment_order(-7), -1);
    EXPECT_TRUE(w->is_ahead({1000, {35, 0}}, {2, {25, 0}}));

    WayPosition p(1000, {35, 0});
    // Moving back 10 from x 35 brings the place onto segment 2 at 25, with a valid index again.
    EXPECT_TRUE(w->advance(p, -10));
    expect_pos(p, 2, 25, 0, "back from a huge index");
    p = WayPosition(-7, {-5, 0});
    // From -5, the circle of radius 25 meets the way at x 20, which is reported on segment 1, the
    // segment that ends there.
    EXPECT_TRUE(w->advance_by_chord({-5, 0}, 25, p));
    expect_pos(p, 1, 20, 0, "a chord from a negative index");
}

namespace {

// One advance case: the places before and after, the distance d, the expected return value and the
// signed path length actually moved.
struct AdvanceCase {
    const char* what;
    bool unbounded;
    WayPosition from;
    float d;
    bool result;
    WayPosition to;
    float moved;
};

}  // namespace

// Bounded moves stop at the end point and return false, along with the part actually moved; on an
// unbounded way they run on along an extension. A move that starts on an extension reports only
// the part covered on the way itself, so -8 to -3 moves 0 and -8 by 13 moves 5. A move that starts
// on the way reports the whole distance, even when it ends out on an extension.
TEST(WayAdvance, Table) {
    // Points at x = 0, 10, 20, 30 on y = 0.
    const AdvanceCase cases[] = {
        {"within a segment", false, {0, {2, 0}}, 5, true, {0, {7, 0}}, 5},
        {"across several points", false, {0, {2, 0}}, 15, true, {1, {17, 0}}, 15},
        {"exactly onto a point", false, {0, {2, 0}}, 8, true, {1, {10, 0}}, 8},
        {"backwards", false, {2, {25, 0}}, -12, true, {1, {13, 0}}, -12},
        {"past the end", false, {0, {5, 0}}, 100, false, {2, {30, 0}}, 25},
        {"past the end, unbounded", true, {0, {5, 0}}, 100, true, {3, {105, 0}}, 100},
        {"back past point 0", false, {1, {12, 0}}, -20, false, {0, {0, 0}}, -12},
        {"back past point 0, unbounded", true, {1, {12, 0}}, -20, true, {-1, {-8, 0}}, -20},
        {"on the front extension, fits", true, {-1, {-8, 0}}, 5, true, {-1, {-3, 0}}, 0},
        {"away on the front extension", true, {-1, {-8, 0}}, -5, true, {-1, {-13, 0}}, 0},
        {"from the front extension onto the way", true, {-1, {-8, 0}}, 13, true, {0, {5, 0}}, 5},
        {"out on the back extension", true, {3, {35, 0}}, 10, true, {3, {45, 0}}, 0},
        {"from the back extension onto the way", true, {3, {35, 0}}, -10, true, {2, {25, 0}}, -5},
        {"zero distance", false, {1, {14, 0}}, 0, true, {1, {14, 0}}, 0},
    };
    for (const auto& c : cases) {
        auto w = logictest::straight_way(0, 30, 0, 3, c.unbounded);
        WayPosition p = c.from;
        // Both outputs start at values advance must overwrite, and link has to come back as -1
        // because no case here crosses a jump.
        float moved = -99.0f;
        std::int32_t link = 99;
        EXPECT_EQ(w->advance(p, c.d, moved, link), c.result) << c.what;
        expect_pos(p, c.to.index, c.to.point.x, c.to.point.y, c.what);
        EXPECT_NEAR(moved, c.moved, 1e-4f) << c.what;
        EXPECT_EQ(link, -1) << c.what;
    }
}

TEST(WayAdvance, BackwardsPastStartHasNegativePathLength) {
    auto w = logictest::straight_way(0, 30, 0, 3, true);
    WayPosition p(1, {12, 0});
    EXPECT_TRUE(w->advance(p, -20));
    // 12 - 20 puts the place 8 before point 0, so its path length is -8.
    EXPECT_FLOAT_EQ(w->path_length(p), -8);
}

TEST(WayAdvance, CrossingAJumpReportsItsLink) {
    const Way w(jump_geometry());
    // The jump segment from point 1 to point 2 adds no length.
    EXPECT_EQ(w.lengths(), (std::vector<float>{0, 10, 10, 20}));

    WayPosition p(0, {5, 0});
    float moved = 0;
    std::int32_t link = -1;
    EXPECT_TRUE(w.advance(p, 10, moved, link));
    // It takes 5 to reach point 1, the jump costs nothing, and 5 more lead past (50,0), so moved
    // is 10 and the path length is 10 + 5.
    expect_pos(p, 2, 55, 0, "forwards over the jump");
    EXPECT_EQ(link, 7);
    EXPECT_FLOAT_EQ(moved, 10);
    EXPECT_FLOAT_EQ(w.path_length(p), 15);

    EXPECT_TRUE(w.advance(p, -10, moved, link));
    // Going back over the jump returns the place to where the move began and reports the same
    // link.
    expect_pos(p, 0, 5, 0, "backwards over the jump");
    EXPECT_EQ(link, 7);
    EXPECT_FLOAT_EQ(moved, -10);

    // A move that stays short of the jump reports none.
    p = WayPosition(0, {1, 0});
    EXPECT_TRUE(w.advance(p, 2, moved, link));
    // A move that crosses no jump resets link to -1.
    EXPECT_EQ(link, -1);
}

TEST(WayAdvance, NanDistanceMovesNothing) {
    auto w = logictest::straight_way(0, 30, 0, 3, true);
    WayPosition p(1, {12, 0});
    // A NaN distance returns false and leaves the place untouched.
    EXPECT_FALSE(w->advance(p, std::nanf("")));
    EXPECT_EQ(p, WayPosition(1, {12, 0}));
}

TEST(WayChord, EvenSpacingRoundABend) {
    // The way bends at a right angle at (100,0) and again at (100,100).
    auto w = logictest::way({{0, 0}, {100, 0}, {100, 100}, {40, 160}});
    WayPosition p(0, {0, 0});
    float moved = 0;
    std::int32_t link = -1;

    WayPosition first = p;
    ASSERT_TRUE(w->advance_by_chord(p.point, 25, first, moved, link));
    expect_pos(first, 0, 25, 0, "first chord");
    EXPECT_FLOAT_EQ(moved, 25);

    WayPosition at80(0, {80, 0});
    ASSERT_TRUE(w->advance_by_chord(at80.point, 25, at80, moved, link));
    // From (80,0) the circle of radius 25 meets x = 100 at y = 15 (20² + 15² = 25²), so the place
    // moves onto segment 1, and the path moved is 20 + 15 = 35.
    expect_pos(at80, 1, 100, 15, "chord over the bend");
    EXPECT_FLOAT_EQ(moved, 35);

    // Successive chords keep exactly one chord between neighbours.
    WayPosition cur(0, {0, 0});
    // Each chord is a straight-line distance of 25 from the previous place, even where the path
    // between them turns a corner.
    for (int i = 0; i < 9; ++i) {
        WayPosition next = cur;
        ASSERT_TRUE(w->advance_by_chord(cur.point, 25, next)) << i;
        EXPECT_NEAR((next.point - cur.point).length(), 25.0f, 1e-3f) << i;
        EXPECT_TRUE(w->is_ahead(next, cur)) << i;
        cur = next;
    }
    // And backwards again.
    WayPosition back = cur;
    ASSERT_TRUE(w->advance_by_chord(cur.point, -25, back));
    EXPECT_NEAR((back.point - cur.point).length(), 25.0f, 1e-3f);
    EXPECT_TRUE(w->is_ahead(cur, back));
}

TEST(WayChord, JumpSnapsToItsFarPoint) {
    const Way w(jump_geometry());
    WayPosition p(0, {5, 0});
    float moved = 0;
    std::int32_t link = -1;
    // From (5,0), point 1 lies 5 away, and beyond it the jump leads to (50,0). The place snaps to
    // that far point on segment 2 rather than to a place 10 from the centre, and moved counts only
    // the 5 up to point 1.
    EXPECT_TRUE(w.advance_by_chord(p.point, 10, p, moved, link));
    expect_pos(p, 2, 50, 0, "snap");
    EXPECT_EQ(link, 7);
    EXPECT_FLOAT_EQ(moved, 5);
    // The snapped place has the jump's path length, not the jump's width added.
    EXPECT_FLOAT_EQ(w.path_length(p), 10);

    WayPosition q(2, {55, 0});
    EXPECT_TRUE(w.advance_by_chord(q.point, -10, q, moved, link));
    // Going backwards from (55,0), the far side of the jump is (10,0), reported on segment 1.
    expect_pos(q, 1, 10, 0, "snap backwards");
    EXPECT_EQ(link, 7);
    EXPECT_FLOAT_EQ(w.path_length(q), 10);
}

namespace {

// One chord case: the starting place, which is also the circle's centre, the signed radius, the
// expected return value, and the place and length moved afterwards.
struct ChordCase {
    const char* what;
    bool unbounded;
    WayPosition from;
    float radius;
    bool result;
    WayPosition to;
    float moved;
};

}  // namespace

// The sign of the radius picks the direction of travel. A bounded chord stops at the end and
// returns false with the 5 moved. Unlike advance, moved here is the unsigned length covered,
// including any part on an extension. A radius of 0 leaves the place where it is.
TEST(WayChord, EndsAndExtensions) {
    // Points at x = 0, 10, 20, 30 on y = 0; the centre is the starting place.
    const ChordCase cases[] = {
        {"off the end, bounded", false, {2, {25, 0}}, 10, false, {2, {30, 0}}, 5},
        {"off the end onto the extension", true, {2, {25, 0}}, 10, true, {3, {35, 0}}, 10},
        {"off the start onto the extension", true, {0, {5, 0}}, -10, true, {-1, {-5, 0}}, 10},
        {"off the start, bounded", false, {0, {5, 0}}, -10, false, {0, {0, 0}}, 5},
        {"out along the front extension", true, {-1, {-5, 0}}, -10, true, {-1, {-15, 0}}, 10},
        {"from the front extension onto the way", true, {-1, {-5, 0}}, 10, true, {0, {5, 0}}, 10},
        {"from the back extension onto the way", true, {3, {35, 0}}, -10, true, {2, {25, 0}}, 10},
        {"out along the back extension", true, {3, {35, 0}}, 10, true, {3, {45, 0}}, 10},
        {"radius 0 on an extension", true, {3, {35, 0}}, 0, true, {3, {35, 0}}, 0},
        {"radius 0 on the way", false, {1, {14, 0}}, 0, true, {1, {14, 0}}, 0},
    };
    for (const auto& c : cases) {
        auto w = logictest::straight_way(0, 30, 0, 3, c.unbounded);
        WayPosition p = c.from;
        float moved = -99;
        std::int32_t link = 99;
        EXPECT_EQ(w->advance_by_chord(c.from.point, c.radius, p, moved, link), c.result) << c.what;
        expect_pos(p, c.to.index, c.to.point.x, c.to.point.y, c.what);
        EXPECT_NEAR(moved, c.moved, 1e-4f) << c.what;
        EXPECT_EQ(link, -1) << c.what;
        // No case may produce a NaN coordinate.
        EXPECT_FALSE(std::isnan(p.point.x) || std::isnan(p.point.y)) << c.what;
    }
}

TEST(WayChord, RadiusZeroOffTheLineStaysFinite) {
    // A centre beside the way and radius 0: the nearest place, never NaN.
    auto w = logictest::straight_way(0, 30, 0, 3);
    WayPosition p(1, {14, 0});
    // The centre (16,3) lies off the way, so no place on the way is at distance 0 from it; the
    // result must still be finite.
    EXPECT_TRUE(w->advance_by_chord({16, 3}, 0, p));
    EXPECT_FALSE(std::isnan(p.point.x) || std::isnan(p.point.y));
}

TEST(WayRay, Table) {
    auto u = logictest::u_way();  // (100,0) (100,400) (700,400) (700,0)
    auto line = logictest::straight_way(0, 20, 0, 2);
    WayPosition out;

    // The ray crosses segments 0 and 2, at x 100 and x 700, and the nearer crossing wins.
    ASSERT_TRUE(u->intersect_ray({0, 200}, {1, 0}, out));
    expect_pos(out, 0, 100, 200, "nearest of two crossings");

    ASSERT_TRUE(u->intersect_ray({400, 0}, {0, 1}, out));
    expect_pos(out, 1, 400, 400, "straight down onto the bottom");

    // Only crossings ahead of the origin count, so the one at x 700, behind it, is ignored.
    ASSERT_TRUE(u->intersect_ray({400, 200}, {-1, 0}, out));
    expect_pos(out, 0, 100, 200, "only ahead of the origin");

    EXPECT_FALSE(u->intersect_ray({400, 200}, {0, -1}, out));  // out through the open top

    ASSERT_TRUE(line->intersect_ray({5, 10}, {0, -1}, out));
    expect_pos(out, 0, 5, 0, "onto a segment");

    ASSERT_TRUE(line->intersect_ray({5, 0}, {1, 0}, out));
    expect_pos(out, 0, 5, 0, "collinear, origin inside: parameter 0");

    ASSERT_TRUE(line->intersect_ray({-5, 0}, {1, 0}, out));
    expect_pos(out, 0, 0, 0, "collinear, origin before the way: the nearest end");

    // A collinear ray pointing away and a ray pointing away from the line both miss.
    EXPECT_FALSE(line->intersect_ray({-5, 0}, {-1, 0}, out));  // collinear, pointing away
    EXPECT_FALSE(line->intersect_ray({5, 10}, {0, 1}, out));
}

// ---------------------------------------------------------------- streams

TEST(WayStream, RoundTripKeepsEverything) {
    WayGeometry g = logictest::geometry({{0, 0}, {10, 0}, {50, 0}, {60, 5}});
    g.points[1].link = 7;
    g.points[2].open = 1;
    g.points[2].order = -3;
    g.marks[WayGeometry::explosion_mark] = WayPosition(2, {55, 2});
    auto w = logictest::way(g, true);

    const std::string bytes = logictest::save_plain(*w);
    ASSERT_EQ(bytes.substr(0, 2), u8(2) + u8(0));  // way version 2, geometry version 0
    // The point count follows as a u32.
    EXPECT_EQ(bytes.substr(2, 4), u32(4));
    // Each point takes 18 bytes: a zero byte, x and y, order as u32, the open byte, and link as
    // u32, with an unlinked point's link written as 0xFFFFFFFF.
    EXPECT_EQ(bytes.substr(6, 18), u8(0) + f32(0) + f32(0) + u32(0) + u8(0) + u32(0xFFFFFFFFu));

    Way back;
    logictest::load_plain(bytes, back);
    EXPECT_EQ(back.geometry(), w->geometry());
    EXPECT_EQ(back.lengths(), w->lengths());
    EXPECT_EQ(back.pieces(), w->pieces());
    EXPECT_EQ(back.start_length(), w->start_length());
    EXPECT_EQ(back.finish_length(), w->finish_length());
    EXPECT_EQ(back.entry(), w->entry());
    EXPECT_TRUE(back.unbounded());
    // Saving the loaded way again gives identical bytes.
    EXPECT_EQ(logictest::save_plain(back), bytes);
}

TEST(WayStream, LoadingOverAWayFollowsTheNewPoints) {
    // Headings are kept per segment: a way loaded over another must not keep
    // the old ones.
    auto fresh = logictest::way(logictest::geometry({{0, 0}, {10, 0}, {10, 30}}), true);
    // reused starts with four points and different headings, among them a first segment that
    // points down -y.
    Way reused(logictest::geometry({{0, 0}, {0, -5}, {-8, -5}, {-8, 20}}));
    logictest::load_plain(logictest::save_plain(*fresh), reused);
    // Index 3 is past the last segment of the loaded way, so the check also covers the back
    // extension.
    for (int i = -1; i <= 3; ++i) {
        EXPECT_EQ(reused.tangent(i), fresh->tangent(i)) << i;
        EXPECT_EQ(reused.direction(i), fresh->direction(i)) << i;
    }
    // The front extension leads out backwards along the new first segment.
    WayPosition p(0, {5, 0});
    EXPECT_TRUE(reused.advance_by_chord(p.point, -10, p));
    // The chord backwards from (5,0) runs out along the new first segment's line to (-5,0).
    expect_pos(p, -1, -5, 0, "out of the start");
}

namespace {

// A two-point way body in the given version, with a lengths vector of n values.
std::string old_way(std::uint8_t version, std::uint32_t lengths_count = 2) {
    // Builds a version byte, geometry version 0 and the two points (0,0) and (0,20), then three
    // absent marks, a stored lengths vector, the start and finish lengths and the entry. Version 0
    // ends there, and version 1 expects one more byte, which the caller appends.
    std::string s = u8(version) + u8(0) + u32(2);
    s += u8(0) + f32(0) + f32(0) + u32(0) + u8(0) + u32(0xFFFFFFFFu);
    s += u8(0) + f32(0) + f32(20) + u32(0) + u8(0) + u32(0xFFFFFFFFu);
    for (int m = 0; m < 3; ++m) s += u32(0xFFFFFFFFu) + f32(0) + f32(0);
    s += u32(lengths_count);
    for (std::uint32_t i = 0; i < lengths_count; ++i) s += f32(123.0f);
    s += f32(-std::numeric_limits<float>::infinity()) + f32(std::numeric_limits<float>::infinity());
    s += u32(0xFFFFFFFFu) + f32(0) + f32(0);
    return s;
}

}  // namespace

TEST(WayStream, OlderVersionsLoadWithoutUnboundedAndPieces) {
    Way v0;
    logictest::load_plain(old_way(0), v0);
    EXPECT_FALSE(v0.unbounded());
    // When the stream holds no pieces they are derived from the points.
    EXPECT_EQ(v0.pieces(), (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(v0.point_count(), 2);

    Way v1;
    // The appended byte is version 1's unbounded flag.
    logictest::load_plain(old_way(1) + u8(1), v1);
    EXPECT_TRUE(v1.unbounded());
    EXPECT_EQ(v1.pieces(), (std::vector<std::uint32_t>{0, 0}));
}

TEST(WayStream, LengthsAreDerivedFromThePoints) {
    // The stored lengths (123, and a wrong count) do not match the points.
    Way w;
    logictest::load_plain(old_way(0, 5), w);
    // The five stored values of 123 are discarded and the lengths are recomputed from the points
    // as 0 and 20.
    EXPECT_EQ(w.lengths(), (std::vector<float>{0, 20}));
    WayPosition p(0, {0, 5});
    EXPECT_TRUE(w.advance(p, 10));
    // advance works on the recomputed lengths, moving from y 5 to y 15.
    EXPECT_EQ(p, WayPosition(0, {0, 15}));
}

TEST(WayStream, CountEscapeReadsTheRealCount) {
    // Geometry version 0, the escape count, the real count 1, then one point (1,2) with order 3,
    // open set and no link, then three marks at index 0.
    std::string s = u8(0) + u32(0xFFFFFFFEu) + u32(1) + u8(0) + f32(1) + f32(2) + u32(3) + u8(1) +
                    u32(0xFFFFFFFFu);
    for (int m = 0; m < 3; ++m) s += u32(0) + f32(1) + f32(2);
    WayGeometry g;
    // A WayGeometry loaded alone accepts a single point; the two-point rule belongs to Way's
    // derivation.
    logictest::load_plain(s, g);
    ASSERT_EQ(g.points.size(), 1u);
    EXPECT_EQ(g.points[0], WayPoint(1, 2, 3, true));
    EXPECT_EQ(g.marks[2], WayPosition(0, {1, 2}));
}

TEST(WayStream, DamagedWaysFailTheStream) {
    // A huge point count in a short stream.
    std::string huge = u8(2) + u8(0) + u32(0x7FFFFFFFu) + u8(0);
    Way a;
    // The count promises far more points than the stream holds, and the load must fail with
    // Failure.
    EXPECT_THROW(logictest::load_plain(huge, a), orvek::io::Failure);

    // One point only.
    std::string one = u8(2) + u8(0) + u32(1) + u8(0) + f32(0) + f32(0) + u32(0) + u8(0) + u32(0);
    for (int m = 0; m < 3; ++m) one += u32(0xFFFFFFFFu) + f32(0) + f32(0);
    one += u32(0) + f32(0) + f32(0) + u32(0xFFFFFFFFu) + f32(0) + f32(0) + u8(0) + u32(0);
    Way b;
    // Way's rejection of a one-point geometry shows up as an io Failure, not as invalid_argument.
    EXPECT_THROW(logictest::load_plain(one, b), orvek::io::Failure);

    // Two equal points.
    std::string same = old_way(0);
    // Offset 25 is 2 header bytes, 4 count bytes, 18 bytes for point 0 and point 1's leading byte,
    // so point 1's x and y become (0,0), equal to point 0.
    same.replace(2 + 4 + 1 + 8 + 4 + 1 + 4 + 1, 8, f32(0) + f32(0));
    Way c;
    EXPECT_THROW(logictest::load_plain(same, c), orvek::io::Failure);

    // A stream that ends early.
    const std::string cut = old_way(0).substr(0, 30);
    Way d;
    EXPECT_THROW(logictest::load_plain(cut, d), orvek::io::Failure);
}

TEST(WayStream, MakeSegmentIsABoundedTwoPointWay) {
    // A 3-4-5 triangle, so the single segment is 5 long.
    auto s = Way::make_segment({1, 2}, {4, 6});
    ASSERT_EQ(s->point_count(), 2);
    EXPECT_EQ(s->points()[0], WayPoint(1, 2));
    EXPECT_EQ(s->points()[1], WayPoint(4, 6));
    EXPECT_FALSE(s->unbounded());
    EXPECT_FLOAT_EQ(s->lengths()[1], 5);
    // A segment has no marks and no open point, so its start length is minus infinity and its
    // entry index is -1.
    EXPECT_EQ(s->start_length(), -kInf);
    EXPECT_EQ(s->entry().index, -1);
}

TEST(WayStream, SharedWaysAreWrittenOnceAndLoadShared) {
    // Factories must be registered so that load_shared can create a Way from its class name.
    ASSERT_FALSE(logic::logic_factory_names().empty());
    auto w = logictest::u_way(true);
    std::stringbuf buf;
    {
        orvek::io::OStream out(&buf);
        out.write_header();
        orvek::io::save_shared(out, w);
        orvek::io::save_shared(out, w);
        ASSERT_TRUE(out.good());
    }
    const std::string bytes = buf.str();
    // The class name is written into the stream.
    EXPECT_NE(bytes.find("class orvek::trelm::logic::Way"), std::string::npos);

    std::stringbuf in_buf(bytes);
    std::shared_ptr<Way> a, b;
    {
        orvek::io::IStream in(&in_buf);
        in.read_header();
        orvek::io::load_shared(in, a);
        orvek::io::load_shared(in, b);
        ASSERT_TRUE(in.good());
    }
    ASSERT_NE(a, nullptr);
    // Both loads give the same object, so the second save of the same pointer refers back to the
    // first.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->geometry(), w->geometry());
    EXPECT_EQ(a->lengths(), w->lengths());
    EXPECT_TRUE(a->unbounded());
}

TEST(WayStream, AnEmptyWayAnswersSafely) {
    // The factory's form, and what a failed load may leave behind.
    const Way w;
    WayPosition p(0, {1, 1});
    // With no points, both kinds of move fail and leave the place unchanged.
    EXPECT_FALSE(w.advance(p, 5));
    EXPECT_FALSE(w.advance_by_chord({0, 0}, 5, p));
    EXPECT_EQ(p, WayPosition(0, {1, 1}));
    EXPECT_EQ(w.path_length(p), 0.0f);
    EXPECT_EQ(w.tangent(0), Vector2());
    EXPECT_EQ(w.first_position().index, -1);
    EXPECT_FALSE(w.is_ahead(p, p));
    WayPosition out;
    EXPECT_FALSE(w.intersect_ray({0, 0}, {1, 0}, out));
    EXPECT_EQ(w.start_length(), -kInf);
    EXPECT_EQ(w.finish_length(), kInf);
}

TEST(WayDerivation, RejectsSegmentsTooLongToMeasure) {
    // From -3e38 to 3e38 the segment is about 6e38 long, which is beyond the range of float.
    EXPECT_THROW(Way(logictest::geometry({{0, -3e38f}, {0, 3e38f}})), std::invalid_argument);
    // Even when a jump makes the path length 0.
    WayGeometry g = logictest::geometry({{0, 0}, {0, 8e37f}, {0, -2.6e38f}, {1, 1}});
    // With a link on every point the path length is 0, yet the construction still has to throw.
    for (auto& p : g.points) p.link = 0;
    EXPECT_THROW(Way{g}, std::invalid_argument);
}
