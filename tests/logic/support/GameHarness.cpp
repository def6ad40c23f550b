/*
 * Builds test games on top of the Recorder and the way builders. TestCreator hands its plain data
 * to a GameSetup, and GameBench seeds the generator right before it starts a game from that
 * creator. The quiet starts then clear out the opening chain and the recorder, so a test begins
 * with no chains and no events. The chain helpers add sequences to the game by hand, and the
 * queries read back the sequences that are not dropped.
 */
#include "GameHarness.h"
#include "testkit/WaySettings.h"

#include <algorithm>

namespace logictest {

namespace lg = orvek::trelm::logic;

// Forwards to the testkit's way_settings().
lg::WaySettings quiet_settings() { return way_settings(); }

// The cursor source and the three object callbacks are always set. Only the action callback
// depends on actions.
void install(Recorder& recorder, lg::GameSetup& setup, bool actions) {
    setup.set_on_object_added(recorder.added_callback());
    setup.set_on_object_changed(recorder.changed_callback());
    setup.set_on_object_removed(recorder.removed_callback());
    if (actions) setup.set_on_game_action(recorder.action_callback());
    setup.set_cursor_source(recorder.cursor_callback());
}

// Callbacks go in before any way is added. The i-th settings entry goes to the i-th way added. The
// contour and the mission are set only when present, and extra runs after all of this, so it can
// overwrite any of it.
void TestCreator::create(lg::GameSetup& setup) {
    install(recorder_, setup, install_action_callback);
    setup.set_ball_colors(colors);
    setup.set_params(params);
    for (const auto& w : ways) setup.add_way(w);
    for (std::size_t i = 0; i < settings.size(); ++i) setup.set_way_settings(i, settings[i]);
    if (contour) setup.set_contour(contour);
    if (mission_balls > 0) setup.set_mission(std::make_shared<lg::Mission>(mission_balls));
    if (extra) extra(setup);
    setup.restored = restored;
}

GameBench::GameBench() { ensure_config_defaults(); }

// Seeding right before start makes the game's first draws follow seed.
void GameBench::start(std::uint32_t seed) {
    lg::seed_random(seed);
    game.start(creator);
}

// Four pieces: for length 1000 the points lie at x = 0, 250, 500, 750 and 1000.
lg::Way* GameBench::start_quiet(float length, std::uint32_t seed) {
    creator.ways = {straight_way(0.0f, length, 100.0f, 4)};
    creator.settings = {quiet_settings()};
    start(seed);
    discard_chains();
    return game.ways().front().get();
}

lg::Way* GameBench::start_quiet(const lg::WayGeometry& shape, std::uint32_t seed) {
    creator.ways = {way(shape)};
    creator.settings = {quiet_settings()};
    start(seed);
    discard_chains();
    return game.ways().front().get();
}

// Clearing the recorder here also forgets the events the drop and flush just produced.
void GameBench::discard_chains() {
    for (const auto& s : game.sequences()) game.drop_sequence(s.get());
    game.flush_removed();
    rec.clear();
}

void GameBench::run(int n, float dt) {
    for (int i = 0; i < n; ++i) game.update(dt);
}

lg::Sequence* GameBench::chain(lg::Way* way, const std::vector<std::int32_t>& colors, float front,
                               const lg::Float3& motion) {
    auto s = std::make_shared<lg::Sequence>(&game, way, motion);
    std::size_t next = colors.size();
    // The generator takes colours from the back, so {1, 2, 3} is handed out as 3, 2, 1.
    s->fill(int(colors.size()), 1, at_length(*way, front), -1, [&] { return colors[--next]; }, false);
    // The raw pointer is taken before the move, because s is empty once the game has it.
    lg::Sequence* raw = s.get();
    game.insert_sequence(std::move(s));
    return raw;
}

lg::Sequence* GameBench::creature(lg::Way* way, const std::vector<std::int32_t>& colors, float front, bool head,
                                  bool tail, const lg::Float3& motion) {
    lg::Sequence* s = chain(way, colors, front, motion);
    s->create_regions();
    if (!head) game.remove_object(s->take_head());
    if (!tail) game.remove_object(s->take_tail());
    return s;
}

std::vector<std::int32_t> GameBench::colors_of(const lg::Sequence& s) const {
    std::vector<std::int32_t> out;
    for (const auto& b : s.balls()) out.push_back(b->color());
    return out;
}

int GameBench::live_sequences() const { return int(live_chains().size()); }

std::vector<lg::Sequence*> GameBench::live_chains() const {
    std::vector<lg::Sequence*> out;
    // Dropped sequences stay in the list until flushed, so they are skipped here.
    for (const auto& s : game.sequences())
        if (!game.is_sequence_dropped(s.get())) out.push_back(s.get());
    return out;
}

lg::WayPosition at_length(const lg::Way& way, float d) {
    lg::WayPosition p = way.first_position();
    way.advance(p, d);
    return p;
}

float path_of(const lg::Ball& b) { return b.way()->path_length(b.way_position()); }

}  // namespace logictest
