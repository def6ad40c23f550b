/*
 * Builds a way from a polyline of points, derives path lengths, segment tangents and directions,
 * and moves positions along it by a distance or by a circle around a centre. A position names a
 * segment index and a point; index -1 and point_count()-1 name the straight extensions beyond the
 * first and last points, and the walks move onto them from the polyline only when the way is
 * unbounded. A segment whose lower point has a link is a jump of zero length, so path lengths do
 * not grow across it and movement crosses it at no cost. Building from geometry and loading both
 * check the points and then call derive(), on which every query relies through usable().
 */
#include "logic/basis/Way.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "logic/basis/GameRecords.h"
#include "orvek/io/Stream.h"

namespace orvek::trelm::logic {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

float dist(const Vector2& a, const Vector2& b) { return (a - b).length(); }

void scale_pos(WayPosition& p, float sx, float sy) {
    p.point.x *= sx;
    p.point.y *= sy;
}

// Merges every run of equal consecutive points into its last point, so that
// no segment has zero length, and renumbers the marks to match.
void merge_equal_points(WayGeometry& g) {
    const int n = int(g.points.size());
    std::vector<int> new_index(std::size_t(n), 0);
    std::vector<WayPoint> kept;
    kept.reserve(g.points.size());
    for (int i = 0; i < n; ++i) {
        // A mark on a dropped point lies on the point that replaces it.
        new_index[std::size_t(i)] = int(kept.size());
        // Points A, A, B keep the second A and then B; marks on index 0 or 1 move to 0, and a mark
        // on 2 moves to 1. A run's survivor is its last point, so that point's order, open and
        // link win.
        const bool dup = i + 1 < n && g.points[std::size_t(i)].pos() == g.points[std::size_t(i) + 1].pos();
        if (!dup) kept.push_back(g.points[std::size_t(i)]);
    }
    if (int(kept.size()) == n) return;
    // Marks outside the old points keep their index and stay absent.
    for (auto& m : g.marks)
        if (m.index >= 0 && m.index < n) m.index = new_index[std::size_t(m.index)];
    g.points = std::move(kept);
}

// NaN fails this test too, since every comparison with NaN is false.
bool in_range(float v) { return std::fabs(v) <= largest_plausible; }

// Why points cannot make a way, or null when they can: every segment needs a
// direction and a finite length. Far out (from about 1e10) a chain's balls
// round onto one place and lose their order, so a way stays inside the range
// a save may hold.
const char* check_points(const std::vector<WayPoint>& pts) {
    // Coming from the constructor, a way of only equal points has been merged down to one point
    // and fails here.
    if (pts.size() < 2) return "A way needs at least two distinct points";
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (!std::isfinite(pts[i].x) || !std::isfinite(pts[i].y)) return "A way point has no finite position";
        if (!in_range(pts[i].x) || !in_range(pts[i].y)) return "A way point lies out of range";
        if (i == 0) continue;
        const float len = dist(pts[i].pos(), pts[i - 1].pos());
        // Distinct points can still measure zero when the squares of tiny differences underflow,
        // and infinite when large differences overflow.
        if (len == 0.0f) return "A way has a segment of zero length";
        if (!std::isfinite(len)) return "A way has a segment too long to measure";
    }
    return nullptr;
}

const char* check_marks(const WayGeometry& g) {
    for (int m = 0; m < 3; ++m) {
        // Absent marks, whose index lies outside the points, are not checked, whatever their point
        // holds.
        if (!g.has_mark(m)) continue;
        const Vector2 p = g.marks[m].point;
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return "A way mark has no finite position";
        if (!in_range(p.x) || !in_range(p.y)) return "A way mark lies out of range";
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- geometry

void WayGeometry::scale(float sx, float sy) {
    for (auto& p : points) {
        p.x *= sx;
        p.y *= sy;
    }
    // Only this geometry changes; a Way already built from it holds its own copy.
    for (auto& m : marks) scale_pos(m, sx, sy);
}

void WayGeometry::translate(float dx, float dy) {
    for (auto& p : points) {
        p.x += dx;
        p.y += dy;
    }
    for (auto& m : marks) {
        m.point.x += dx;
        m.point.y += dy;
    }
}

// The unsigned cast turns a negative index such as -1 into a huge one, so one comparison rejects
// both ends.
bool WayGeometry::has_mark(int m) const {
    return m >= 0 && m < 3 && std::uint32_t(marks[m].index) < points.size();
}

bool WayGeometry::operator==(const WayGeometry& o) const {
    return points == o.points && marks[0] == o.marks[0] && marks[1] == o.marks[1] &&
           marks[2] == o.marks[2];
}

// ---------------------------------------------------------------- way

Way::Way() : start_length_(-kInf), finish_length_(kInf) {}

// Merging comes before the checks, so repeated points are not reported as zero-length segments.
// The total length can be checked only after derive() has summed it. Every failure throws
// std::invalid_argument.
Way::Way(const WayGeometry& geometry) : geometry_(geometry), start_length_(-kInf), finish_length_(kInf) {
    merge_equal_points(geometry_);
    if (const char* fault = check_points(geometry_.points)) throw std::invalid_argument(fault);
    if (const char* fault = check_marks(geometry_)) throw std::invalid_argument(fault);
    derive();
    if (!in_range(lengths_.back())) throw std::invalid_argument("A way is too long");
}

Way::~Way() = default;

// Equal p0 and p1 merge into one point and make the constructor throw.
std::shared_ptr<Way> Way::make_segment(const Vector2& p0, const Vector2& p1) {
    WayGeometry g;
    g.points.emplace_back(p0);
    g.points.emplace_back(p1);
    return std::make_shared<Way>(g);
}

void Way::derive() {
    const int n = point_count();
    lengths_.assign(std::size_t(n), 0.0f);
    pieces_.assign(std::size_t(n), 0u);
    std::uint32_t pieces = 0;
    tangents_.resize(std::size_t(n - 1));
    directions_.resize(std::size_t(n - 1));
    // Points outward from the front, the reverse of the first tangent; extension_chord uses it at
    // the front end.
    front_outward_ = (point(0) - point(1)).normalized();
    for (int i = 0; i + 1 < n; ++i) {
        const Vector2 t = (point(i + 1) - point(i)).normalized();
        tangents_[std::size_t(i)] = t;
        // Points (0,0), (3,0), (3,4) give tangents (1,0) and (0,1) and directions pi/2 and 0,
        // because atan2 takes x before y and so measures from the +y axis towards +x.
        directions_[std::size_t(i)] = float(std::atan2(double(t.x), double(t.y)));
    }
    for (int i = 0; i < n; ++i) {
        // With the same points, lengths_ becomes 0, 3, 7; lengths_[0] always stays 0.
        if (i > 0) lengths_[std::size_t(i)] = lengths_[std::size_t(i) - 1] + segment_length(i - 1, i);
        // pieces_[i] counts the linked points from 0 through i.
        if (pt(i).link >= 0) ++pieces;
        pieces_[std::size_t(i)] = pieces;
    }
    entry_ = WayPosition();
    // entry_ is the first open point, or a default position when no point is open.
    for (int i = 0; i < n; ++i)
        if (pt(i).open) {
            entry_ = WayPosition(i, pt(i).pos());
            break;
        }
    // Absent marks leave the start at -inf and the finish at +inf, so distances from and to them
    // are infinite.
    start_length_ = geometry_.has_mark(WayGeometry::start_mark)
                        ? path_length(geometry_.marks[WayGeometry::start_mark]) : -kInf;
    finish_length_ = geometry_.has_mark(WayGeometry::finish_mark)
                         ? path_length(geometry_.marks[WayGeometry::finish_mark]) : kInf;
}

// Clamps to -1..n-1, where -1 is the front extension and n-1 the back one.
int Way::clamp_index(int index) const {
    if (index < -1) return -1;
    const int last = point_count() - 1;
    return index > last ? last : index;
}

// A default-built way or a failed load leaves lengths_ empty, so every query answers as for an
// empty way until derive() has run.
bool Way::usable() const {
    return geometry_.points.size() >= 2 && lengths_.size() == geometry_.points.size();
}

WayPosition Way::first_position() const {
    if (!usable()) return WayPosition();
    return WayPosition(0, point(0));
}

// The last point is named on the last segment, n-2, not on the back extension.
WayPosition Way::last_position() const {
    if (!usable()) return WayPosition();
    const int n = point_count();
    return WayPosition(n - 2, point(n - 1));
}

bool Way::segment_open(int index) const {
    // Only real segments 0..n-2 carry flags; extensions give false here and -1 for the order.
    if (index < 0 || index >= point_count() - 1) return false;
    return pt(index).open != 0;
}

std::int32_t Way::segment_order(int index) const {
    if (index < 0 || index >= point_count() - 1) return -1;
    return pt(index).order;
}

int Way::segment_of(int index) const {
    // Extensions borrow the nearest segment: -1 maps to 0 and n-1 to n-2.
    return std::clamp(clamp_index(index), 0, point_count() - 2);
}

Vector2 Way::tangent(int index) const {
    if (!usable()) return {};
    return tangents_[std::size_t(segment_of(index))];
}

float Way::direction(int index) const {
    if (!usable()) return 0.0f;
    return directions_[std::size_t(segment_of(index))];
}

float Way::segment_length(int i, int j) const {
    const int lo = std::min(i, j);
    // The link is looked up on the lower index, so the segment between i and j measures 0
    // whichever order they come in.
    if (pt(lo).link >= 0) return 0.0f;
    return dist(point(i), point(j));
}

float Way::distance_to_point(const Vector2& p, int i) const { return dist(p, point(i)); }

float Way::path_length(const WayPosition& pos) const {
    if (!usable()) return 0.0f;
    const int i = clamp_index(pos.index);
    // On the front extension the signed projection onto the first tangent gives a negative length:
    // one unit behind point 0 is -1.
    if (i < 0) return (pos.point - point(0)).dot(tangent(0)) + lengths_[0];
    // Interior and back-extension positions alike add the straight distance from the named point;
    // with the example points, index 1 at (3,2) gives 3 + 2 = 5.
    return lengths_[std::size_t(i)] + dist(pos.point, point(i));
}

float Way::distance(const WayPosition& a, const WayPosition& b) const {
    // Signed: positive when b lies farther along the way than a.
    return path_length(b) - path_length(a);
}

float Way::distance_to_end(const WayPosition& pos) const {
    // An unbounded way has no end, so this distance is infinite.
    if (unbounded_) return kInf;
    return path_length(last_position()) - path_length(pos);
}

float Way::distance_from_start(const WayPosition& pos) const {
    if (unbounded_) return kInf;
    return path_length(pos) - path_length(first_position());
}

float Way::distance_from_start_mark(const WayPosition& pos) const {
    // Without a start mark, start_length_ is -inf and this gives +inf.
    return path_length(pos) - start_length_;
}

float Way::distance_to_finish_mark(const WayPosition& pos) const {
    return finish_length_ - path_length(pos);
}

bool Way::is_ahead(const WayPosition& a, const WayPosition& b) const {
    if (!usable()) return false;
    const int ia = clamp_index(a.index), ib = clamp_index(b.index);
    // Different clamped indices decide alone, so at a joint the position named on the later
    // segment is ahead even though both share the point.
    if (ia != ib) return ia > ib;
    const int base = ia < 0 ? 0 : ia;
    const Vector2 t = tangent(ia);
    return (a.point - point(base)).dot(t) > (b.point - point(base)).dot(t);
}

bool Way::holds(const WayPosition& pos) const {
    if (!usable()) return false;
    const int n = point_count();
    // An index outside -1..n-1 is never held.
    if (pos.index < -1 || pos.index > n - 1) return false;
    const int seg = std::clamp(pos.index, 0, n - 2);
    const Vector2 a = point(seg), b = point(seg + 1);
    const Vector2 u = tangent(seg);
    const Vector2 d = pos.point - a;
    const float along = d.dot(u);
    const float length = dist(a, b);
    const float size = std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y),
                                 std::fabs(pos.point.x), std::fabs(pos.point.y)});
    // The slack widens with the largest coordinate involved: coordinates up to 1000 give 0.125 +
    // 0.004 = 0.129.
    const float slack = 0.125f + 4e-6f * size;
    float beyond = 0.0f;
    // On the front extension the point must lie at or behind point 0; on the back one it must lie
    // at or beyond the last point, measured along from point n-2.
    if (pos.index == -1) {
        if (along > slack) return false;
        beyond = -along;
    } else if (pos.index == n - 1) {
        if (along < length - slack) return false;
        beyond = along - length;
    } else if (along < -slack || along > length + slack) {
        return false;
    }
    // A run beyond an end adds up one rounded step after another.
    return std::fabs(d.cross(u)) <= slack + 1e-3f * std::max(beyond, 0.0f);
}

// ---------------------------------------------------------------- advance

bool Way::advance(WayPosition& pos, float d) const {
    float moved = 0.0f;
    std::int32_t link = -1;
    return advance(pos, d, moved, link);
}

bool Way::advance(WayPosition& pos, float d, float& moved, std::int32_t& link) const {
    moved = 0.0f;
    link = -1;
    const int n = point_count();
    // A NaN distance fails without moving; a zero distance succeeds without moving.
    if (!usable() || std::isnan(d)) return false;
    if (d == 0.0f) return true;
    int index = clamp_index(pos.index);
    Vector2 place = pos.point;

    // Starting on an extension: move along it as far as it goes.
    if (index == -1 || index == n - 1) {
        const bool front = index == -1;
        const Vector2 u = tangent(front ? 0 : n - 2);
        const Vector2 end = front ? point(0) : point(n - 1);
        const bool away = front ? d < 0.0f : d > 0.0f;
        const float room = dist(place, end);
        // Moving away from the polyline, or towards it without reaching its end point, stays on
        // the extension; place + u * d moves backwards for a negative d.
        if (away || std::fabs(d) <= room) {
            pos = WayPosition(index, place + u * d);
            return true;
        }
        // Otherwise the distance to the end point is used up, and the walk goes on from that point
        // on the first or last segment.
        d += front ? -room : room;
        place = end;
        index = front ? 0 : n - 2;
    }

    const int s = d > 0.0f ? 1 : -1;
    // cur and next bracket the leg being walked: forward from segment i it is i to i+1, backward
    // it is i+1 to i.
    int cur = s > 0 ? index : index + 1;
    int next = s > 0 ? index + 1 : index;
    float r = std::fabs(d);
    bool first = true;
    while (next >= 0 && next < n) {
        // The first leg runs from the current place and later legs are whole segments. A jump
        // measures 0, so r < leg never holds on it and the walk always passes over it, recording
        // its link.
        const float leg = first ? dist(place, point(next)) : segment_length(cur, next);
        // With the example points, from index 0 at (0,0), d = 5 passes the leg of 3 and stops 2
        // into the next leg, at (3,2) with index 1.
        if (r < leg) {
            place = place + (point(next) - place) * (r / leg);
            moved = d;
            int idx = std::max(std::min(cur, next), 0);
            if (idx == n - 1) idx = n - 2;
            pos = WayPosition(idx, place);
            return true;
        }
        // A distance equal to the leg also passes the point, so ending exactly on the last point
        // of a bounded way reports the end as reached.
        r -= leg;
        place = point(next);
        moved += s > 0 ? leg : -leg;
        const int lo = std::min(cur, next);
        if (pt(lo).link >= 0) link = pt(lo).link;
        cur = next;
        next += s;
        first = false;
    }

    // An end was reached before the distance was used up.
    if (unbounded_) {
        // An unbounded way spends the rest of the distance on the extension beyond the end it
        // reached.
        moved = d;
        if (s > 0)
            pos = WayPosition(n - 1, point(n - 1) + tangent(n - 2) * r);
        else
            pos = WayPosition(-1, point(0) - tangent(0) * r);
        return true;
    }
    // A bounded way stops on its end point and returns false; moved holds the length walked over
    // the polyline.
    pos = WayPosition(s > 0 ? n - 2 : 0, place);
    return false;
}

// ---------------------------------------------------------------- chords

bool Way::extension_chord(const Vector2& c, float radius, bool front, WayPosition& pos,
                          float& moved) const {
    const int n = point_count();
    const Vector2 e = front ? point(0) : point(n - 1);
    const Vector2 u = front ? front_outward_ : tangent(n - 2);
    // foot is c projected onto the extension line and h its distance from that line; a circle of
    // radius |radius| meets the line only when h <= r.
    const Vector2 foot = e + u * (c - e).dot(u);
    const float h = dist(c, foot);
    const float r = std::fabs(radius);
    if (h <= r) {
        float k = std::sqrt(std::max(radius * radius - h * h, 0.0f));
        // k picks one of the two meeting points: the sign of radius gives the direction of travel,
        // and at the front, where u points outward, the sign flips again.
        if (radius < 0.0f) k = -k;
        if (front) k = -k;
        const Vector2 q = foot + u * k;
        // The meeting point must lie on the extension itself, at or beyond the end point along u.
        if ((q - e).dot(u) >= 0.0f) {
            // moved is the straight distance from where pos was, not a path length.
            moved = dist(q, pos.point);
            pos = WayPosition(front ? -1 : n - 1, q);
            return true;
        }
    }
    // When the circle does not meet the extension, pos snaps to the end point on the adjacent real
    // segment.
    moved = dist(e, pos.point);
    pos = WayPosition(front ? 0 : n - 2, e);
    return false;
}

bool Way::advance_by_chord(const Vector2& centre, float radius, WayPosition& pos) const {
    float moved = 0.0f;
    std::int32_t link = -1;
    return advance_by_chord(centre, radius, pos, moved, link);
}

bool Way::advance_by_chord(const Vector2& c, float radius, WayPosition& pos, float& moved,
                           std::int32_t& link) const {
    moved = 0.0f;
    link = -1;
    const int n = point_count();
    // Searches forward for a positive radius and backward for a negative one, for the first place
    // along the way at distance |radius| from c; a NaN radius fails without moving.
    if (!usable() || std::isnan(radius)) return false;
    int index = clamp_index(pos.index);
    const float r = std::fabs(radius);

    if (index == -1 || index == n - 1) {
        // A zero radius on an extension leaves pos where it is.
        if (radius == 0.0f) return true;
        WayPosition p(index, pos.point);
        float ext = 0.0f;
        if (extension_chord(c, radius, index == -1, p, ext)) {
            pos = p;
            moved = ext;
            return true;
        }
        // The wanted place lies on the polyline: search on from the end point.
        moved = ext;
        index = p.index;
        pos = p;
    }

    const int s = radius >= 0.0f ? 1 : -1;
    int cur = s > 0 ? index : index + 1;
    int next = s > 0 ? index + 1 : index;
    Vector2 place = pos.point;
    bool first = true;
    while (next >= 0 && next < n) {
        // The first point at or outside the circle ends the search, because the circle's edge is
        // crossed on the leg leading to it.
        if (dist(point(next), c) >= r) {
            const int lo = std::min(cur, next);
            Vector2 found;
            if (pt(lo).link >= 0) {
                // A jump has no leg to intersect, so the place snaps to its far point and moved
                // gains nothing.
                found = point(next);
                link = pt(lo).link;
            } else {
                // The far intersection of the circle with the leg A->B, in
                // double precision; rounding must not turn a touching
                // circle into a NaN.
                const Vector2 a = point(cur), b = point(next);
                const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
                const double fx = double(a.x) - c.x, fy = double(a.y) - c.y;
                const double qa = ex * ex + ey * ey;
                const double qb = 2.0 * (fx * ex + fy * ey);
                // t solves |a + t*e - c|^2 = radius^2; the larger root is the crossing in the
                // direction of travel, since a is the leg's start in that direction.
                const double qc = fx * fx + fy * fy - double(radius) * radius;
                const double disc = std::max(qb * qb - 4.0 * qa * qc, 0.0);
                const double t = (-qb + std::sqrt(disc)) / (2.0 * qa);
                found = Vector2(float(a.x + ex * t), float(a.y + ey * t));
                moved += dist(found, place);
            }
            // A forward snap lands on the start of the segment behind the
            // jump; naming the jump's segment would add the jump's straight
            // distance to the place's path length.
            int idx = std::max(pt(lo).link >= 0 && s > 0 ? next : lo, 0);
            if (idx == n - 1) idx = n - 2;
            pos = WayPosition(idx, found);
            return true;
        }
        // Points still inside the circle are passed; their legs add to moved and any link crossed
        // is recorded.
        moved += first ? dist(place, point(next)) : segment_length(cur, next);
        const int lo = std::min(cur, next);
        if (pt(lo).link >= 0) link = pt(lo).link;
        place = point(next);
        cur = next;
        next += s;
        first = false;
    }

    // Ran off an end.
    const bool front = s < 0;
    // The walk ended on the last point it reached, named on the first or last segment.
    WayPosition end(front ? 0 : n - 2, place);
    if (unbounded_) {
        float ext = 0.0f;
        // An unbounded way goes on onto the extension; if the circle does not meet it, pos stays
        // on the end point but the call still succeeds.
        if (radius != 0.0f) extension_chord(c, radius, front, end, ext);
        pos = end;
        moved += ext;
        return true;
    }
    // A bounded way returns false with pos on its end.
    pos = end;
    return false;
}

// ---------------------------------------------------------------- rays

bool Way::intersect_ray(const Vector2& o, const Vector2& dir, WayPosition& out) const {
    // Finds the nearest place where the ray from o along dir meets a segment; out is set only on
    // success, and a way with fewer than two points finds nothing.
    const int n = point_count();
    float best = kInf;
    WayPosition result(-1, Vector2());
    for (int i = 0; i + 1 < n; ++i) {
        const Vector2 a = point(i), b = point(i + 1);
        const Vector2 e = b - a;
        const float denom = dir.cross(e);
        // Not parallel: t solves o + t*dir = a + s*e, and the two dot tests keep the crossing
        // between a and b, both included.
        if (std::fabs(denom) >= 1e-5f) {
            const float t = (o - a).cross(e) / e.cross(dir);
            const Vector2 p = o + dir * t;
            if (t >= 0.0f && t < best && (p - a).dot(e) >= 0.0f && (p - b).dot(a - b) >= 0.0f) {
                best = t;
                result = WayPosition(i, p);
            }
        } else if (std::fabs((o - a).cross(e)) < 1e-5f) {
            if ((o - a).dot(e) >= 0.0f && (o - b).dot(a - b) >= 0.0f) {
                out = WayPosition(i, o);
                return true;
            }
            for (const Vector2& end : {a, b}) {
                const float t = (end - o).dot(dir);
                if (t >= 0.0f && t < best) {
                    best = t;
                    result = WayPosition(i, end);
                }
            }
        }
    }
    // best still infinite means no segment was met.
    if (!std::isfinite(best)) return false;
    out = result;
    return true;
}

}  // namespace orvek::trelm::logic

// ---------------------------------------------------------------- streams

namespace orvek::trelm::logic {

namespace {

// More points than any drawn way has; a larger count is a damaged save.
constexpr std::uint32_t kMaxPoints = 1u << 20;

void save_position(io::OStream& out, const WayPosition& p) {
    // The index is written as uint32, so -1 goes out as 0xFFFFFFFF and load_position turns it back
    // into -1.
    out << std::uint32_t(p.index);
    out.write_point(p.point);
}

void load_position(io::IStream& in, WayPosition& p) {
    std::uint32_t index = 0xFFFFFFFFu;
    in >> index;
    p.index = std::int32_t(index);
    in.read_point(p.point);
}

void fail(io::IStream& in, const char* text) {
    // Sets failbit with the reason attached to the stream.
    orvek::TextualErrorInfo info(text);
    in.setstate(io::Stream::failbit, &info);
}

}  // namespace

void WayGeometry::save(io::OStream& out) const {
    out << std::uint8_t(0);
    io::write_count(out, points.size());
    for (const auto& p : points) {
        // Once the stream fails, no more points are written; the marks are still written.
        if (!out.good()) break;
        // Each point carries its own version byte, which load reads and does not check.
        out << std::uint8_t(0) << p.x << p.y << p.order << p.open << p.link;
    }
    for (const auto& m : marks) save_position(out, m);
}

void WayGeometry::load(io::IStream& in) {
    std::uint8_t version = 0;
    in >> version;
    points.clear();
    const std::uint32_t count = io::read_count(in);
    // A failed count leaves the points empty and the marks as they were.
    if (!in.good()) return;
    if (count > kMaxPoints) {
        fail(in, "Way has too many points");
        return;
    }
    // The reservation is capped so that a damaged count allocates nothing large up front; the
    // vector grows as points arrive.
    points.reserve(std::min<std::uint32_t>(count, 1024));
    for (std::uint32_t i = 0; i < count && in.good(); ++i) {
        WayPoint p;
        std::uint8_t point_version = 0;
        in >> point_version >> p.x >> p.y >> p.order >> p.open >> p.link;
        // Only fully read points are kept, so a stream that fails midway leaves the points read so
        // far.
        if (in.good()) points.push_back(p);
    }
    for (auto& m : marks) load_position(in, m);
}

void Way::save(io::OStream& out) const {
    // Version 2 added the piece counts and version 1 the unbounded flag.
    out << std::uint8_t(2);
    geometry_.save(out);
    io::write_counted(out, lengths_.begin(), lengths_.end(), std::uint32_t(lengths_.size()));
    out << start_length_ << finish_length_;
    save_position(out, entry_);
    out << unbounded_;
    io::write_counted(out, pieces_.begin(), pieces_.end(), std::uint32_t(pieces_.size()));
}

void Way::load(io::IStream& in) {
    // Until the points are read and checked the way answers as empty.
    lengths_.clear();
    pieces_.clear();
    std::uint8_t version = 0;
    in >> version;
    geometry_.load(in);
    std::vector<float> stored_lengths;
    // The stored vectors are read so that the fields after them line up; derive() below replaces
    // them.
    io::read_vector(in, stored_lengths);
    in >> start_length_ >> finish_length_;
    load_position(in, entry_);
    unbounded_ = 0;
    // Saves before version 1 have no unbounded flag and load as bounded.
    if (version >= 1) in >> unbounded_;
    std::vector<std::uint32_t> stored_pieces;
    if (version >= 2) io::read_vector(in, stored_pieces);
    // A stream that failed anywhere above leaves lengths_ empty and the way unusable.
    if (!in.good()) return;

    // Everything derived is derived again from the points: a save whose
    // vectors do not match its points must not send indices out of range.
    const char* fault = check_points(geometry_.points);
    // Load does not merge points, so a save with two equal consecutive points fails with the
    // zero-length fault.
    if (!fault) fault = check_marks(geometry_);
    if (fault) {
        lengths_.clear();
        return fail(in, fault);
    }
    // derive() also replaces the loaded start and finish lengths and the entry position.
    derive();
    // check_points guarantees at least two points, so back() exists.
    if (!in_range(lengths_.back())) {
        lengths_.clear();
        return fail(in, "A way is too long");
    }
    // Saves before version 2 get a zero piece count on every point, in place of the counts
    // derive() computed.
    if (version < 2) pieces_.assign(geometry_.points.size(), 0u);
}

}  // namespace orvek::trelm::logic
