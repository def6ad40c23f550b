/*
 * Supplies headless support for logic tests. FakeSkin and FixedSeed install themselves when built
 * and undo that when destroyed. A table keyed by action type checks each action's payload class.
 * The Recorder turns every game callback into an Event and can print all events as one trace line.
 * Builders make way geometries, and byte helpers write values little-endian.
 */
#include "LogicHarness.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <typeinfo>

namespace logictest {

// ---------------------------------------------------------------- skin

FakeSkin::FakeSkin() : previous_(logic::set_skin_lookup(this)) {}

// Putting back the look-up saved at construction lets nested skins unwind in reverse order.
FakeSkin::~FakeSkin() { logic::set_skin_lookup(previous_); }

FakeSkin& FakeSkin::text(const std::string& key, const std::string& value) {
    texts_[key] = value;
    return *this;
}

FakeSkin& FakeSkin::attribute(const std::string& path, const std::string& name,
                              const std::string& value) {
    attributes_[path + "/@" + name] = value;
    return *this;
}

// An unknown key answers with the key itself, so the text reads as its own key.
std::string FakeSkin::get_text(const std::string& key) const {
    const auto it = texts_.find(key);
    return it == texts_.end() ? key : it->second;
}

// Attributes are stored under "path/@name": path "a/b" with name "w" is stored as "a/b/@w". A
// missing one reads as an empty string.
std::string FakeSkin::get_attribute(const std::string& path, const std::string& name) const {
    const auto it = attributes_.find(path + "/@" + name);
    return it == attributes_.end() ? std::string() : it->second;
}

bool FakeSkin::has_attribute(const std::string& path, const std::string& name) const {
    return attributes_.count(path + "/@" + name) != 0;
}

// ---------------------------------------------------------------- seed

FixedSeed::FixedSeed(std::uint32_t seed) : saved_(logic::LegacyRand::instance().state()) {
    logic::seed_random(seed);
}

// Passes the generator state saved at construction back to seed_random.
FixedSeed::~FixedSeed() { logic::seed_random(saved_); }

// ---------------------------------------------------------------- payloads

namespace {

// One row of the table, indexed by action type code: the documented class name and a test for the
// payload.
struct PayloadCheck {
    const char* name;
    bool (*matches)(const logic::GameActionData*);
};

template <class T>
bool is(const logic::GameActionData* d) {
    return dynamic_cast<const T*>(d) != nullptr;
}

// Used for types that document no payload: only a null payload passes.
bool none(const logic::GameActionData* d) { return d == nullptr; }

const PayloadCheck kPayloads[] = {
    {"GameActionPoints", is<logic::GameActionPoints>},
    {"GameActionConsumingBalls", is<logic::GameActionConsumingBalls>},
    {"GameActionCatchBonus", is<logic::GameActionCatchBonus>},
    {"", none},
    {"", none},
    {"GameActionSequenceRollInComplete", is<logic::GameActionSequenceRollInComplete>},
    {"GameActionLightning", is<logic::GameActionLightning>},
    {"GameActionIntensify", is<logic::GameActionIntensify>},
    {"", none},
    {"GameActionExplosion", is<logic::GameActionExplosion>},
    {"", none},
    {"GameActionSequenceRoll", is<logic::GameActionSequenceRoll>},
    {"", none},
    {"", none},
    {"GameActionLetterActivate", is<logic::GameActionLetterActivate>},
    {"GameActionLevelCompleteEffect", is<logic::GameActionLevelCompleteEffect>},
    {"GameActionLevelCompleteEffectStart", is<logic::GameActionLevelCompleteEffectStart>},
    {"GameActionHeadAndTailDestroing", is<logic::GameActionHeadAndTailDestroing>},
    {"GameActionAimingHit", is<logic::GameActionAimingHit>},
    {"GameActionTeleportation", is<logic::GameActionTeleportation>},
    {"GameActionMedal", is<logic::GameActionMedal>},
    {"GameActionMedalsStats", is<logic::GameActionMedalsStats>},
    {"", none},
};
// Keeps the table length equal to the number of action types, so kPayloads[type] is in range
// whenever type is.
static_assert(std::size(kPayloads) == std::size_t(logic::game_action_type_count), "one payload for each action type");

}  // namespace

// Type codes out of range give "", the same as types with no documented payload.
const char* documented_payload(std::int32_t type) {
    if (type < 0 || type >= logic::game_action_type_count) return "";
    return kPayloads[type].name;
}

bool payload_matches(const logic::GameAction& a) {
    if (a.type < 0 || a.type >= logic::game_action_type_count) return false;
    // A null payload passes for every type in range, including types that document a class.
    if (!a.data) return true;
    return kPayloads[a.type].matches(a.data.get());
}

// ---------------------------------------------------------------- recorder

void Recorder::on_added(std::weak_ptr<logic::Obj> o) {
    // If the object has already expired, p is null, and the event is later named "o?".
    const logic::Obj* p = o.lock().get();
    // On a change the game passes only an address. This map lets that address be tied back to the
    // owning pointer. An entry is replaced only when another object is added at the same address.
    live_[p] = o;
    events_.push_back({added, p, {}, std::move(o), true});
}

void Recorder::on_changed(logic::Obj* o) {
    const auto it = live_.find(o);
    // For an address never added, the change is recorded without an owner, and object_name numbers
    // it by address.
    if (it == live_.end()) events_.push_back({changed, o, {}});
    else events_.push_back({changed, o, {}, it->second, true});
}

void Recorder::on_removed(std::weak_ptr<logic::Obj> o) {
    const logic::Obj* p = o.lock().get();
    events_.push_back({removed, p, {}, std::move(o), true});
}

void Recorder::on_action(const logic::GameAction& a) {
    events_.push_back({action, nullptr, a});
    // The action is recorded even when its payload is wrong. The fault line names the payload's
    // dynamic type from typeid, and that name's spelling depends on the compiler.
    if (!payload_matches(a)) {
        const logic::GameActionData* d = a.data.get();
        faults_.push_back("action " + std::to_string(a.type) + " carries " +
                          (d ? typeid(*d).name() : "nothing") + ", documented: " +
                          documented_payload(a.type));
    }
}

// Each callback captures this, so the recorder must outlive any game that uses it.
std::function<void(std::weak_ptr<logic::Obj>)> Recorder::added_callback() {
    return [this](std::weak_ptr<logic::Obj> o) { on_added(std::move(o)); };
}

std::function<void(logic::Obj*)> Recorder::changed_callback() {
    return [this](logic::Obj* o) { on_changed(o); };
}

std::function<void(std::weak_ptr<logic::Obj>)> Recorder::removed_callback() {
    return [this](std::weak_ptr<logic::Obj> o) { on_removed(std::move(o)); };
}

std::function<void(logic::GameAction)> Recorder::action_callback() {
    return [this](logic::GameAction a) { on_action(a); };
}

std::function<std::pair<float, float>()> Recorder::cursor_callback() {
    return [this] { return cursor_position(); };
}

std::vector<std::int32_t> Recorder::action_types() const {
    std::vector<std::int32_t> types;
    for (const auto& e : events_)
        if (e.kind == action) types.push_back(e.act.type);
    return types;
}

int Recorder::count(std::int32_t type) const {
    int n = 0;
    for (const auto& e : events_)
        if (e.kind == action && e.act.type == type) ++n;
    return n;
}

std::string Recorder::object_name(const Event& e) const {
    if (!e.object) return "o?";
    // Both maps share one counter. emplace keeps a number already given, so the first two objects
    // seen become o1 and o2, and a later event on the first one prints o1 again.
    const int next = int(names_.size() + unowned_names_.size()) + 1;
    // Owned objects are keyed by owner identity. A new object at a freed address therefore gets a
    // new number.
    const int name = e.owned ? names_.emplace(e.owner, next).first->second
                             : unowned_names_.emplace(e.object, next).first->second;
    // Appended, not a literal + temporary: g++ 12 takes that for an
    // overlapping copy in the optimised build (-Wrestrict, a false alarm).
    return std::string(1, 'o').append(std::to_string(name));
}

std::string Recorder::trace() const {
    // The maps are cleared on each call, so every trace numbers from o1 again.
    names_.clear();
    unowned_names_.clear();
    std::string out;
    for (const auto& e : events_) {
        if (!out.empty()) out += ' ';
        switch (e.kind) {
            case added: out.append(1, '+').append(object_name(e)); break;
            case changed: out.append(1, '~').append(object_name(e)); break;
            case removed: out.append(1, '-').append(object_name(e)); break;
            case action: out.append(1, 'a').append(std::to_string(e.act.type)); break;
        }
    }
    return out;
}

// This also drops the address map, so changes reported after clearing are named by address until
// the object is added again.
void Recorder::clear() {
    events_.clear();
    faults_.clear();
    live_.clear();
    names_.clear();
    unowned_names_.clear();
}

// ---------------------------------------------------------------- ways

logic::WayGeometry geometry(std::initializer_list<Vector2> points, bool marks) {
    logic::WayGeometry g;
    for (const auto& p : points) g.points.emplace_back(p);
    if (marks && !g.points.empty()) {
        g.marks[logic::WayGeometry::start_mark] = logic::WayPosition(0, g.points.front().pos());
        // The finish mark sits on the last segment, numbered size - 2, at the last point. Without
        // points no marks are set.
        g.marks[logic::WayGeometry::finish_mark] =
            logic::WayPosition(int(g.points.size()) - 2, g.points.back().pos());
    }
    return g;
}

std::shared_ptr<logic::Way> way(const logic::WayGeometry& g, bool unbounded) {
    auto w = std::make_shared<logic::Way>(g);
    w->set_unbounded(unbounded);
    return w;
}

std::shared_ptr<logic::Way> way(std::initializer_list<Vector2> points, bool unbounded) {
    return way(geometry(points), unbounded);
}

std::shared_ptr<logic::Way> straight_way(float x0, float x1, float y, int pieces, bool unbounded) {
    logic::WayGeometry g;
    // There are pieces + 1 evenly spaced points. For 0 to 1000 in 4 pieces they are 0, 250, 500,
    // 750 and 1000, and the finish mark lies on segment 3.
    for (int i = 0; i <= pieces; ++i) g.points.emplace_back(x0 + (x1 - x0) * float(i) / float(pieces), y);
    g.marks[logic::WayGeometry::start_mark] = logic::WayPosition(0, g.points.front().pos());
    g.marks[logic::WayGeometry::finish_mark] = logic::WayPosition(pieces - 1, g.points.back().pos());
    return way(g, unbounded);
}

std::shared_ptr<logic::Way> u_way(bool unbounded) {
    return way({{100, 0}, {100, 400}, {700, 400}, {700, 0}}, unbounded);
}

std::shared_ptr<logic::Way> contour_way(Vector2 centre, float radius, int segments) {
    logic::WayGeometry g;
    for (int i = 0; i <= segments; ++i) {
        // The angle runs from 0 to pi. The first point is (cx - r, cy), the middle one is (cx, cy
        // - r), and the last is (cx + r, cy), giving segments + 1 points in all.
        const double a = 3.14159265358979 * double(i) / double(segments);
        g.points.emplace_back(float(centre.x - radius * std::cos(a)), float(centre.y - radius * std::sin(a)));
    }
    return way(g, false);
}

// ---------------------------------------------------------------- bytes

std::string u8(std::uint8_t v) { return std::string(1, char(v)); }

std::string u32(std::uint32_t v) {
    std::string s(4, '\0');
    // Lowest byte first: 0x01020304 becomes the bytes 04 03 02 01.
    for (int i = 0; i < 4; ++i) s[std::size_t(i)] = char((v >> (8 * i)) & 0xFF);
    return s;
}

std::string f32(float v) {
    std::uint32_t bits;
    // The float's bit pattern is copied as it is: 1.0f has bits 0x3F800000 and is written as 00 00
    // 80 3F.
    std::memcpy(&bits, &v, 4);
    return u32(bits);
}

}  // namespace logictest

#include "orvek/config/ConfigRegistry.h"

namespace logictest {

// Delegates to the configuration registry's ensure_updated.
void ensure_config_defaults() { orvek::ostrel::ConfigRegistry::instance().ensure_updated(); }

}  // namespace logictest
