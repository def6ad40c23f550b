/*
 * Turns the campaign player's current sub-level into a game setup. setup_scene gives the owner the
 * background, sprites and portals, and sets the callbacks, parameters, colours and way settings.
 * create adds the mission, the platform, the bonus weights, the ways and contour read from data
 * files, and then the starting points, coins and statistics. Before a fresh start, create lets the
 * owner restore an autosave, which rebuilds the scene from the file and undoes the position and
 * the scene if that fails. autosave_restores runs the same restore as a trial into a throwaway
 * owner and game.
 */
#include "gui/play/LevelBuilder.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <limits>
#include <stdexcept>

#include "core/CampaignPlayer.h"
#include "core/LevelDescriptor.h"
#include "core/LevelPosition.h"
#include "core/Levels.h"
#include "core/Session.h"
#include "core/SubLevelDescriptor.h"
#include "framework/graphics/display/DDImage.h"
#include "framework/graphics/image/MemoryImage.h"
#include "gui/play/Autosave.h"
#include "gui/session/DataPath.h"
#include "gui/session/LoggedInPlayer.h"
#include "logic/game/Game.h"
#include "logic/basis/Obj.h"
#include "logic/basis/Way.h"
#include "orvek/Exception.h"
#include "orvek/File.h"
#include "orvek/Log.h"
#include "orvek/io/FileStream.h"
#include "ostrel/gui/Skin.h"

namespace orvek::trelm::gui {

namespace {

constexpr const char* background_folder = "data/Gui/Backgrounds/";
constexpr const char* sprite_folder = "data/Gui/Sprites/";
// The skin's offset under this node moves the static and animated sprites, the portals, the ways
// and the platform line's height together. Frame sprites and the background are placed without it.
constexpr const char* shift_node = "menu/game/background_shift";
// The smallest way geometry record: version, count and three anchors.
constexpr std::uint64_t smallest_record = 1 + 4 + 3 * 12;

using ImagePtr = std::shared_ptr<Vant::Image>;

const LogChannel& autosave_warnings() {
    // Made on first use and kept for the rest of the run.
    static const LogChannel channel("Trelm.Autosave", log_warning_flag);
    return channel;
}

// A still image that keeps its own (unshared) image alive.
class HeldImageRenderer : public ImageRenderer {
public:
    // The reference wraps the raw pointer. held_ keeps the shared image alive for as long as the
    // renderer lives.
    HeldImageRenderer(RendererOwner* owner, const ImagePtr& image, int layer, int x, int y)
        : ImageRenderer(owner, reference(image), layer, x, y), held_(image) {}

private:
    static Vant::SharedImageRef reference(const ImagePtr& image) {
        Vant::SharedImageRef ref;
        ref.AssignUnshared(image.get(), false);
        return ref;
    }
    ImagePtr held_;
};

// A private copy of an image's pixels, of the same kind when it is a
// display image, so a change never reaches the skin's cache or another user.
std::shared_ptr<Vant::MemoryImage> copy_image(Vant::MemoryImage& source) {
    std::shared_ptr<Vant::MemoryImage> copy;
    // A display image is copied into a new display image on the same interface; any other kind
    // goes into a plain memory image. Pixels, size, rows and columns are copied.
    if (auto* dd = dynamic_cast<Vant::DDImage*>(&source)) copy = std::make_shared<Vant::DDImage>(dd->ddInterface);
    else copy = std::make_shared<Vant::MemoryImage>();
    copy->SetBits(source.GetBits(), source.width, source.height);
    copy->numRows = source.numRows;
    copy->numCols = source.numCols;
    return copy;
}

std::uint64_t remaining_bytes(io::IStream& in) {
    // The count of bytes left to read, with the read position left where it was. No buffer gives
    // 0. A stream that cannot seek gives the largest value, so the size check that uses it passes
    // any count.
    std::streambuf* buf = in.rdbuf();
    if (!buf) return 0;
    const auto here = buf->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    const auto end = buf->pubseekoff(0, std::ios_base::end, std::ios_base::in);
    if (here == std::streampos(-1) || end == std::streampos(-1)) return std::numeric_limits<std::uint64_t>::max();
    buf->pubseekpos(here, std::ios_base::in);
    return end > here ? std::uint64_t(end - here) : 0;
}

// The player reads the file and what is wrong with it; the log's exception
// line keeps the function that gave up.
[[noreturn]] void cannot_load(const std::string& message, const char* function, const char* source) {
    // The location holds the source tag and the function's name, and no line.
    report_and_throw(ThrowLocation{source, 0, function}, Exception(TextualErrorInfo(message)));
}

// What went wrong, after the file's name: a stream's or the system's words
// without the file they name again, in the sentence's case.
std::string reason(std::string why, const std::string& path) {
    const std::string named = " ('" + path + "')";
    // Example: "No such file ('data/a.way')" with path "data/a.way" becomes "no such file". A text
    // that lacks the suffix, or is only the suffix, keeps all its words; only ASCII capitals are
    // lowered.
    if (why.size() > named.size() && why.compare(why.size() - named.size(), named.size(), named) == 0)
        why.resize(why.size() - named.size());
    if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = char(why[0] - 'A' + 'a');
    return why;
}


// Collects what a trial restore makes, so nothing reaches the desktop.
class ScratchOwner : public LevelBuilderOwner {
public:
    explicit ScratchOwner(core::Session& s) : session_(s) {}
    // Everything the trial builds lands here. Renderers and background are kept until this owner
    // goes, while portal pairs, objects and actions are dropped.
    float game_time() const override { return 0.0f; }
    RendererList& renderers() override { return list_; }
    core::Session& session() override { return session_; }
    void set_background(std::shared_ptr<Vant::Image> image) override { background_ = std::move(image); }
    Vant::Image* background_image() const override { return background_.get(); }
    void set_portal_pairs(std::vector<std::shared_ptr<PortalRenderManager>>) override {}
    void object_added(std::weak_ptr<logic::Obj>) override {}
    void object_changed(logic::Obj*) override {}
    void game_action(const logic::GameAction&) override {}
    std::pair<float, float> cursor_source() const override { return {0.0f, 0.0f}; }

private:
    core::Session& session_;
    RendererList list_;
    std::shared_ptr<Vant::Image> background_;
};

}  // namespace

// ---------------------------------------------------------------- owner

bool LevelBuilderOwner::restore_autosave(SimpleGameCreator& builder, logic::GameSetup& setup) {
    core::Session& s = session();
    core::CampaignPlayer& player = campaign_player(s);
    const std::string path = s.autosave_path();
    io::remove_leftover(path);
    // The position before the restore, put back on every failure. On success the player stays at
    // the file's position.
    const core::LevelPosition before = player.position();
    bool scene_built = false;
    std::string why;
    std::unique_ptr<AutosaveReader> file;
    try {
        std::string bytes;
        // An unreadable file throws, so the catch below takes why from the exception, with no
        // reader made yet.
        if (!read_autosave(path, bytes, why)) throw io::Failure(why);
        file = std::make_unique<AutosaveReader>(std::move(bytes));
        // When open fails, nothing is built, and the refusal below goes out with why as open left
        // it.
        if (file->open(s.levels(), why, saved_stage(s))) {
            player.position() = file->position();
            scene_built = true;
            // From here the owner holds renderers, a background and portals that a failure must
            // take away again.
            builder.setup_scene(setup);
            if (setup.game->load(file->game())) {
                // The game has taken itself over from the file: it plays on,
                // and the next safe point writes a sound file. The trial
                // before every restore refuses such a file.
                std::string end;
                // Unreadable trailing data only warns here: the game has loaded, so the restore
                // still succeeds.
                if (!file->read_end(end))
                    autosave_warnings() << "Autosave " << path << ": " << end << "; they are not read" << std::endl;
                restore_medals(file->medals() ? &*file->medals() : nullptr);
                restore_stage_start(file->stage_start());
                mend_autosave(path, file->damage(), file->mended());
                return true;
            }
            why = "the game does not load";
        }
    } catch (const std::exception& e) {
        // With a reader, its failure text describes the exception; without one, the exception's
        // own words stand.
        why = file ? file->failure(e) : e.what();
    }
    // Damage found while reading comes first, as "damage, and reason".
    if (scene_built && !file->damage().empty()) why = file->damage() + ", and " + why;
    player.position() = before;
    // Clears what setup_scene gave the owner, so the fresh start that create goes on to build
    // begins from an empty scene.
    if (scene_built) {
        renderers().clear();
        set_background(nullptr);
        set_portal_pairs({});
    }
    refuse_autosave(path, why);
    return false;
}

bool autosave_restores(core::Session& session, const std::string& bytes, std::string& why, std::string* damage,
                       std::string* mended, RestoredStage* restored) {
    core::CampaignPlayer& player = campaign_player(session);
    // The trial moves the player to the file's position; it is put back whatever the outcome.
    const core::LevelPosition before = player.position();
    bool sound = false;
    {
        ScratchOwner scratch(session);
        SimpleGameCreator trial_builder(&scratch);
        struct Trial : logic::GameCreator {
            ScratchOwner& owner;
            SimpleGameCreator& builder;
            const std::string& bytes;
            std::string& why;
            bool ok = false;
            std::string damage, mended;
            core::LevelPosition stage;
            Trial(ScratchOwner& o, SimpleGameCreator& b, const std::string& s, std::string& w)
                : owner(o), builder(b), bytes(s), why(w) {}
            // The creator that game.start below is handed: it builds the saved sub-level into the
            // scratch owner and loads the saved game into the setup.
            void create(logic::GameSetup& setup) override {
                // Never a fresh start: that would play an empty level.
                setup.restored = true;
                AutosaveReader file(bytes);
                if (!file.open(owner.session().levels(), why, saved_stage(owner.session()))) return;
                stage = file.position();
                campaign_player(owner.session()).position() = stage;
                builder.setup_scene(setup);
                // A load that throws gets its why here, with damage first, and the exception is
                // rethrown; the outer catch then keeps that why because it is no longer empty.
                try {
                    ok = setup.game->load(file.game());
                } catch (const std::exception& e) {
                    why = file.failure(e);
                    if (!file.damage().empty()) why = file.damage() + ", and " + why;
                    throw;
                }
                std::string end;
                // Stricter than restore_autosave: a game that loaded but whose end cannot be read
                // fails here, with the end's reason after any damage.
                if (ok && !file.read_end(end)) {
                    ok = false;
                    why = (file.damage().empty() ? "" : file.damage() + ", and ") + end;
                } else if (!ok) {
                    why = (file.damage().empty() ? "" : file.damage() + ", and ") + "the game does not load";
                }
                damage = file.damage();
                mended = file.mended();
            }
        } trial(scratch, trial_builder, bytes, why);
        logic::Game game;
        try {
            game.start(trial);
            sound = trial.ok;
            // The outputs are written only for a sound file; on failure they keep what the caller
            // gave.
            if (sound && damage) *damage = trial.damage;
            if (sound && mended) *mended = trial.mended;
            // The stage comes from the file and the points from the loaded game.
            if (sound && restored) *restored = {trial.stage, std::uint32_t(game.points())};
        } catch (const std::exception& e) {
            // A why that is already set is the more precise reason and stays.
            if (why.empty()) why = e.what();
        }
    }
    player.position() = before;
    return sound;
}

// ---------------------------------------------------------------- reading

std::vector<logic::WayGeometry> read_way_records(io::IStream& in, bool contour, const char* message) {
    std::vector<logic::WayGeometry> ways;
    std::uint8_t version = 0;
    in >> version;
    // A contour file has no count: it holds exactly one record.
    std::uint32_t count = 1;
    if (!contour) in >> count;
    // A stream too short for the header fails here with message.
    if (in.fail()) throw io::Failure(message);
    // Nothing is reserved from the count: each record must still fit in
    // what the stream holds.
    if (std::uint64_t(count) * smallest_record > remaining_bytes(in)) throw Exception(TextualErrorInfo(message));
    for (std::uint32_t i = 0; i < count; ++i) {
        logic::WayGeometry geometry;
        geometry.load(in);
        // Each record is checked before it is kept, so a partly read record is never appended.
        if (in.fail()) throw io::Failure(message);
        ways.push_back(std::move(geometry));
    }
    return ways;
}

void fill_white_from_background(Vant::MemoryImage& sprite, int x, int y, Vant::MemoryImage& background, int bx,
                                int by) {
    std::uint32_t* bits = sprite.GetBits();
    const std::uint32_t* under = background.GetBits();
    // Without pixel data on either side, nothing changes.
    if (!bits || !under) return;
    const long bw = background.width, bh = background.height;
    for (int row = 0; row < sprite.height; ++row)
        for (int col = 0; col < sprite.width; ++col) {
            std::uint32_t& p = bits[std::size_t(row) * std::size_t(sprite.width) + std::size_t(col)];
            // Only pixels with all 32 bits set are replaced. Every other pixel stays as drawn, and
            // so does any pixel outside the background.
            if (p != 0xFFFFFFFFu) continue;
            // The sprite sits at x,y and the background at bx,by. Example: a sprite at 110,40 over
            // a background at 100,0 maps the sprite's pixel 5,3 to the background's 15,43.
            const long ux = long(col) + x - bx, uy = long(row) + y - by;
            if (ux < 0 || uy < 0 || ux >= bw || uy >= bh) continue;
            p = under[uy * bw + ux];
        }
    sprite.BitsChanged();
}

// ---------------------------------------------------------------- builder

struct SimpleGameCreator::Impl_ {
    LevelBuilderOwner* owner;
    // Points at the setup only while a Current is alive; the steps that write to the setup rely on
    // that.
    logic::GameSetup* setup = nullptr;
    core::LevelDescriptor level;
    core::SubLevelDescriptor sub_level;

    // Clears the current setup however a step ends.
    struct Current {
        Impl_& impl;
        Current(Impl_& i, logic::GameSetup& s) : impl(i) { impl.setup = &s; }
        ~Current() { impl.setup = nullptr; }
    };

    explicit Impl_(LevelBuilderOwner* o) : owner(o) {}

    const core::SubLevelSettings& settings() const { return sub_level.settings(); }
    const core::SubLevelGraphics& graphics() const { return sub_level.graphics(); }
    ostrel::Skin* skin() const { return ostrel::Skin::instance(); }

    std::pair<int, int> shift() const {
        ostrel::Skin* s = skin();
        // No skin means no shift.
        return s ? s->get_offset(shift_node) : std::pair<int, int>(0, 0);
    }

    // Copies the descriptors at the player's current position. A restore moves the position first,
    // so this then reads the saved sub-level.
    void take_descriptors() {
        core::Session& session = owner->session();
        const core::LevelPosition position = campaign_player(session).position();
        level = session.levels().get(position.level());
        sub_level = level.get(position.sub_level());
    }

    ImagePtr load_file_image(const std::string& file) {
        ostrel::Skin* s = skin();
        // Null without a skin: set_background passes the null on, and set_sprites skips the
        // sprite.
        return s ? s->load_image(file, true) : nullptr;
    }

    void set_background() { owner->set_background(load_file_image(background_folder + graphics().background_image())); }

    void set_sprites();
    void set_params();
    void set_ball_colors();
    void set_way_settings();
    void set_mission();
    void set_platform_line();
    void set_bonus_probabilities();
    void set_way();
    void set_contour();
    // The file's ways, or the exception that names it (kind: "Way file")
    // and says what is wrong with it.
    std::vector<logic::WayGeometry> read_file(const std::string& name, bool contour, const char* kind,
                                              const char* function, const char* source);
};

void SimpleGameCreator::Impl_::set_sprites() {
    const core::SubLevelGraphics& g = graphics();
    // Each loop counts down from the last index to 0. Frame sprites go where their descriptors
    // say, with no shift.
    for (unsigned i = g.frame_sprites_count(); i-- > 0;) {
        const core::Sprite& sprite = g.frame_sprite(i);
        if (ImagePtr image = load_file_image(sprite_folder + sprite.id()))
            owner->add_renderer(std::make_shared<HeldImageRenderer>(owner, image, sprite.level(), sprite.x(), sprite.y()));
    }
    const auto [dx, dy] = shift();
    for (unsigned i = g.sprites_count(); i-- > 0;) {
        const core::Sprite& sprite = g.sprite(i);
        ImagePtr image = load_file_image(sprite_folder + sprite.id());
        if (!image) continue;
        const int x = sprite.x() + dx, y = sprite.y() + dy;
        auto* memory = dynamic_cast<Vant::MemoryImage*>(image.get());
        // The background must already be set, and setup_scene calls set_background just before.
        // When the image or the background is not a memory image, the sprite is drawn as loaded,
        // without the merge.
        auto* under = dynamic_cast<Vant::MemoryImage*>(owner->background_image());
        if (memory && under) {
            // The image may be the skin's cached copy or shared by another
            // sprite: the merge goes into a copy of its own.
            auto copy = copy_image(*memory);
            fill_white_from_background(*copy, x, y, *under, background_x, background_y);
            image = copy;
        }
        owner->add_renderer(std::make_shared<HeldImageRenderer>(owner, image, sprite.level(), x, y));
    }
    ostrel::Skin* s = skin();
    for (unsigned i = g.animated_sprites_count(); i-- > 0;) {
        const core::AnimatedSprite& a = g.animated_sprite(i);
        // Without a skin an animated sprite still gets a renderer, with an empty image.
        const Vant::SharedImageRef image = s ? s->get_image(a.id) : Vant::SharedImageRef();
        owner->add_renderer(std::make_shared<SpotRenderer>(owner, image, Vector2(a.x + float(dx), a.y + float(dy)),
                                                           a.angle, Vector2(0.0f, 0.0f), Vector2(0.0f, 0.0f), 0.0f,
                                                           a.play_time, true, a.level, true, false));
    }
    // One slot per portal, filled by index; both ends are shifted like the sprites.
    std::vector<std::shared_ptr<PortalRenderManager>> pairs(g.portals_count());
    for (unsigned i = g.portals_count(); i-- > 0;) {
        core::PortalDescriptor d = g.portal_descriptor(i);
        for (core::AnimatedSprite* end : {&d.first, &d.second}) {
            end->x += float(dx);
            end->y += float(dy);
        }
        pairs[i] = make_portal_pair(owner, d.first, d.second);
    }
    owner->set_portal_pairs(std::move(pairs));
}

void SimpleGameCreator::Impl_::set_params() {
    const core::SubLevelSettings& s = settings();
    logic::GameParams p;
    p.storage = s.storage();
    p.bonus_balls_min = s.num_balls_for_bonus().first;
    p.bonus_balls_max = s.num_balls_for_bonus().second;
    p.coin_balls_min = s.num_balls_for_coin().first;
    p.coin_balls_max = s.num_balls_for_coin().second;
    p.coins_for_life = s.num_coins_for_life();
    p.time_block_shoot = s.time_block_shoot();
    p.desktop_width = graphics().desktop_lx();
    p.desktop_height = graphics().desktop_ly();
    setup->set_params(p);
}

void SimpleGameCreator::Impl_::set_ball_colors() {
    const unsigned n = settings().colors_count();
    std::vector<std::uint32_t> codes(n);
    // colors returns how many codes it wrote; the vector is trimmed to that count before the codes
    // become signed.
    codes.resize(settings().colors(codes.data(), n));
    setup->set_ball_colors(std::vector<std::int32_t>(codes.begin(), codes.end()));
}

void SimpleGameCreator::Impl_::set_way_settings() {
    const core::SubLevelSettings& s = settings();
    for (unsigned i = s.ways_count(); i-- > 0;) {
        logic::WaySettings copy = s.way_settings(i);
        // Each way's settings and the contour's speed, maximum and acceleration are scaled by
        // field_scale, as the way geometry is in read_file.
        copy.scale(field_scale);
        setup->set_way_settings(i, copy);
    }
    logic::Float3 speed = s.contour_settings();
    speed.speed *= field_scale;
    speed.max_speed *= field_scale;
    speed.acceleration *= field_scale;
    setup->set_contour_speed(speed);
}

void SimpleGameCreator::Impl_::set_mission() {
    setup->set_mission(std::make_shared<logic::Mission>(settings().num_balls_for_complete_level()));
}

void SimpleGameCreator::Impl_::set_platform_line() {
    const core::SubLevelGraphics& g = graphics();
    // Only the line's height takes the shift; the left and right limits do not.
    setup->set_platform_line(g.platform_position_y() + float(shift().second), g.platform_limit_left(),
                             g.platform_limit_right());
}

void SimpleGameCreator::Impl_::set_bonus_probabilities() {
    const unsigned n = settings().bonus_probabilities_count();
    std::vector<core::SubLevelSettings::BonusProbability> read(n);
    // Trimmed to the count actually read; each kind becomes a plain int for the setup.
    read.resize(settings().bonus_probabilities(read.data(), n));
    std::vector<std::pair<std::int32_t, float>> weights;
    for (const auto& [kind, weight] : read) weights.emplace_back(std::int32_t(kind), weight);
    setup->set_bonus_probabilities(weights);
}

std::vector<logic::WayGeometry> SimpleGameCreator::Impl_::read_file(const std::string& name, bool contour,
                                                                    const char* kind, const char* function,
                                                                    const char* source) {
    const std::string path = data_file(name);
    const std::string file = std::string(kind) + " " + path;
    // The messages read "Way file <path> not found" or "... cannot be read: <reason>"; without an
    // error record the reason is "i/o error".
    io::IFStream in(path, orvek::open_mode::in, 0);
    if (in.fail()) {
        const ErrorInfo* error = in.filebuf().error_info();
        const int code = error ? error->system_code() : 0;
        if (code == ENOENT || code == ENOTDIR) cannot_load(file + " not found", function, source);
        cannot_load(file + " cannot be read: " + reason(error ? error->message() : "i/o error", path), function,
                    source);
    }
    // From here stream errors may throw; the catch below turns any exception into one "is damaged"
    // message.
    in.exceptions(io::Stream::default_exceptions);
    std::vector<logic::WayGeometry> ways;
    try {
        ways = read_way_records(in, contour, "the file ends early");
    } catch (const std::exception& e) {
        // A count the rest of the file cannot hold is a file cut short too.
        cannot_load(file + " is damaged: " + (in.eof() ? std::string("the file ends early") : reason(e.what(), path)),
                    function, source);
    }
    const auto [dx, dy] = shift();
    for (auto& g : ways) {
        // Scaled first, then shifted, so the skin's shift is not scaled.
        g.scale(field_scale, field_scale);
        g.translate(float(dx), float(dy));
    }
    return ways;
}

void SimpleGameCreator::Impl_::set_way() {
    for (const auto& g : read_file(graphics().way_file(), false, "Way file",
                                   "orvek::trelm::gui::SimpleGameCreator::Impl_::set_way",
                                   "gui/SimpleGameCreator_Way"))
        setup->add_way(std::make_shared<logic::Way>(g));
}

void SimpleGameCreator::Impl_::set_contour() {
    const auto ways = read_file(graphics().contour_file(), true, "Way-contour file",
                                "orvek::trelm::gui::SimpleGameCreator::Impl_::set_contour",
                                "gui/SimpleGameCreator_Contour");
    // A contour read yields exactly one record or throws, so front always exists.
    setup->set_contour(std::make_shared<logic::Way>(ways.front()));
}

SimpleGameCreator::SimpleGameCreator(LevelBuilderOwner* owner) : impl_(std::make_unique<Impl_>(owner)) {}

SimpleGameCreator::~SimpleGameCreator() = default;

void SimpleGameCreator::create(logic::GameSetup& setup) {
    core::Session& session = impl_->owner->session();
    core::CampaignPlayer& player = campaign_player(session);
    // The restored flag waits for a game that loaded. The file stays until
    // the next safe point writes over it: a crash before then must still
    // find it.
    if (session.has_autosave() && impl_->owner->restore_autosave(*this, setup)) {
        // A restored game skips everything below, from statistics to starting values.
        setup.restored = true;
        return;
    }
    // Cleared before the build, and again once the starting values are known.
    player.statistics().clear();
    impl_->take_descriptors();
    setup_scene(setup);
    {
        // Current keeps the setup set for exactly these steps and clears it even when a way file
        // throws.
        Impl_::Current current(*impl_, setup);
        impl_->set_mission();
        impl_->set_platform_line();
        impl_->set_bonus_probabilities();
        impl_->set_way();
        impl_->set_contour();
    }
    // Always set: the game keeps what the last one held until told.
    if (player.has_carried_state()) {
        setup.set_stats(player.carried_state());
    } else {
        const StageStart start = impl_->owner->fresh_start();
        setup.set_points_and_coins(int(start.points), int(start.coins));
    }
    core::StatisticsRecord& stats = player.statistics();
    // The statistics start from the setup's values after the branch above, so a carried game
    // starts from its carried points and coins.
    stats.clear();
    stats.set_coins_at_start(std::uint32_t(setup.coins()));
    stats.set_score_at_start(std::uint32_t(setup.points()));
    stats.set_time_mark(setup.time());
}

void SimpleGameCreator::setup_scene(logic::GameSetup& setup) {
    // Reads the descriptors itself, because a restore calls it without create's read, after moving
    // the player.
    impl_->take_descriptors();
    Impl_::Current current(*impl_, setup);
    LevelBuilderOwner* owner = impl_->owner;
    // The callbacks capture the owner pointer, which must outlive the game that calls them.
    // Removals are ignored.
    setup.set_on_object_added([owner](std::weak_ptr<logic::Obj> o) { owner->object_added(std::move(o)); });
    setup.set_on_object_changed([owner](logic::Obj* o) { owner->object_changed(o); });
    setup.set_on_object_removed([](std::weak_ptr<logic::Obj>) {});
    setup.set_on_game_action([owner](logic::GameAction a) { owner->game_action(a); });
    setup.set_cursor_source([owner] { return owner->cursor_source(); });
    // The background comes first, because set_sprites merges white sprite pixels with it.
    impl_->set_background();
    impl_->set_sprites();
    impl_->set_params();
    impl_->set_ball_colors();
    impl_->set_way_settings();
    // Every sub-level has a contour; a restore takes it from the save.
    setup.expect_contour();
}

}  // namespace orvek::trelm::gui
