#include "gui/play/Autosave.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "core/CampaignPlayer.h"
#include "core/LevelPosition.h"
#include "core/Levels.h"
#include "core/Profiles.h"
#include "core/SaveFiles.h"
#include "core/Session.h"
#include "gui/session/LoggedInPlayer.h"
#include "logic/game/Game.h"
#include "orvek/AbstractFactory.h"
#include "orvek/Exception.h"
#include "orvek/File.h"
#include "orvek/Log.h"
#include "orvek/io/FileStream.h"
#include "orvek/io/SafeWrite.h"
#include "orvek/io/Stream.h"

namespace orvek::trelm::gui {

namespace {

const LogChannel& autosave_log() {
    static const LogChannel channel("Trelm.Autosave", log_error_flag);
    return channel;
}

orvek::Factory<StageStart> stage_start_factory(StageStart::type_key);

}  // namespace

void StageStart::save(io::OStream& out) const { out << std::uint8_t{0} << points << coins; }

void StageStart::load(io::IStream& in) {
    std::uint8_t version = 0;
    in >> version >> points >> coins;
}

void write_autosave(core::Session& session, const logic::Game& game, const MedalGridRecord& medals,
                    const StageStart& start, bool players_too) {
    core::CampaignPlayer& player = campaign_player(session);
    const std::string path = session.autosave_path();
    const core::LevelPosition position = player.position();
    {
        io::SafeOFStream out(path);
        out << autosave_version;
        position.save(out);
        game.save(out);
        out.write_object(&start, StageStart::type_key);
        medals.save(out);
        out.commit();
    }
    player.resume_score() = std::uint32_t(game.points());
    player.resume_position() = core::LevelPosition(position.level() + 1, position.sub_level() + 1);
    if (!players_too) return;
    if (core::Profiles* profiles = session.profiles()) profiles->save();
}

SaveFailure autosave_failure(core::Session& session, const std::exception& e) {
    const auto* failure = dynamic_cast<const io::Failure*>(&e);
    const core::Profiles* profiles = session.profiles();
    if (failure && profiles && orvek::resolve_path(failure->file()) == orvek::resolve_path(profiles->path()))
        return save_failure(SavedData::players, profiles->path(), e);
    return save_failure(SavedData::game, session.autosave_path(), e);
}

bool read_autosave_position(io::IStream& in, core::Levels& levels, core::LevelPosition& position, std::string& why,
                            std::uint8_t* version_read) {
    std::uint8_t version = 0;
    in >> version;
    if (version_read) *version_read = version;
    if (version == 0) {
        std::string id;
        in.read_string(id);
        for (unsigned l = 0; l < levels.size(); ++l) {
            const core::LevelDescriptor& level = levels.get(l);
            for (unsigned s = 0; s < level.size(); ++s)
                if (level.get(s).id() == id) {
                    position.set(l, s);
                    return true;
                }
        }
        why = "no sub-level has the id '" + id + "'";
        return false;
    }
    // Version 1 and every later one: the stage's record.
    core::LevelPosition read;
    read.load(in);
    if (read.level() >= levels.size() || read.sub_level() >= levels.get(read.level()).size()) {
        why = "the position " + read.to_string() + " lies outside the levels";
        return false;
    }
    position = read;
    return true;
}

std::optional<core::LevelPosition> saved_stage(core::Session& session) {
    if (!session.has_profile()) return std::nullopt;
    const core::LevelPosition& kept = campaign_player(session).resume_position();
    if (kept.level() < 1 || kept.sub_level() < 1) return std::nullopt;
    return core::LevelPosition(kept.level() - 1, kept.sub_level() - 1);
}

namespace {

// Where the writer puts the version byte and the stage after the header.
constexpr std::size_t version_at = io::Stream::header_bytes;
constexpr std::size_t stage_at = version_at + 1;

void put_u32(std::string& bytes, std::size_t at, std::uint32_t v) {
    io::OStream::put_u32(reinterpret_cast<unsigned char*>(&bytes[at]), v);
}

bool inside(core::Levels& levels, const core::LevelPosition& p) {
    return p.level() < levels.size() && p.sub_level() < levels.get(p.level()).size();
}

// Word n of the stage's record (its version, level and sub-level) in a file
// of version 1 or 2, as the writer lays it out.
std::uint32_t stage_of(const std::string& bytes, int n) {
    return io::IStream::get_u32(reinterpret_cast<const unsigned char*>(bytes.data() + stage_at + 4 * n));
}

}  // namespace

AutosaveReader::AutosaveReader(std::string bytes) : bytes_(std::move(bytes)) {}

AutosaveReader::~AutosaveReader() = default;

bool AutosaveReader::read_front(const std::string& bytes, core::Levels& levels, std::string& why) {
    std::stringbuf front(bytes);
    io::IStream in(&front);
    in.exceptions(0);
    in.read_header();
    medals_.reset();
    if (!read_autosave_position(in, levels, position_, why, &version_)) return false;
    const auto game_at = front.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    if (!in.good() || game_at < 0) {
        why = "it ends before the game";
        return false;
    }
    if (version_ >= 2) {
        if (bytes.size() < std::size_t(game_at) + MedalGridRecord::bytes) {
            why = "it has no room for its medal grid";
            return false;
        }
        std::stringbuf tail(bytes.substr(bytes.size() - MedalGridRecord::bytes));
        io::IStream grid(&tail);
        grid.exceptions(0);
        MedalGridRecord record;
        record.load(grid);
        if (!grid.good()) {
            why = "its medal grid does not load";
            return false;
        }
        medals_ = record;
    }
    return true;
}

bool AutosaveReader::open(core::Levels& levels, std::string& why, const std::optional<core::LevelPosition>& saved) {
    mended_ = bytes_;
    damage_.clear();
    std::vector<std::string> damage;
    const bool magic = bytes_.compare(0, io::Stream::magic_size, io::Stream::magic) == 0;
    // A file from before the header reads as one; one too short for a
    // header has nothing to read past it.
    const bool legacy = !magic && read_front(bytes_, levels, why);
    if (!legacy && bytes_.size() <= version_at) return magic && read_front(bytes_, levels, why);
    if (!legacy) {
        // Whatever the header says, the writer wrote the magic and the
        // length flag, and the version byte, the stage and the game after it.
        std::string header(io::Stream::magic, io::Stream::magic_size);
        header.resize(version_at);
        const auto* flags = reinterpret_cast<const unsigned char*>(bytes_.data() + io::Stream::magic_size);
        put_u32(header, io::Stream::magic_size,
                (magic ? io::IStream::get_u32(flags) : 0) | io::Stream::length_prefixed);
        const bool header_damaged = header != bytes_.substr(0, version_at);
        if (header_damaged) damage.push_back("the file's header is damaged");
        mended_.replace(0, version_at, header);
        // A version above the writer's is a later writer's, laid out as
        // version 2 as far as this one reads; where it does not read so, or
        // where version 0 has an empty id (one flipped bit makes a 2 either:
        // the stage's record opens with a zero word), it is tried as the
        // versions the writer wrote with a stage. A stage outside the levels
        // is read as the player's profile keeps it.
        const std::uint8_t found_version = std::uint8_t(mended_[version_at]);
        std::vector<std::uint8_t> versions = {found_version};
        const bool empty_id = mended_.size() >= stage_at + 4 && stage_of(mended_, 0) == 0;
        if (found_version > autosave_version) versions.push_back(1);
        if (found_version == 0 && empty_id) versions.insert(versions.end(), {autosave_version, std::uint8_t(1)});
        const std::string unpatched = mended_;
        bool sound = false;
        for (std::uint8_t v : versions) {
            mended_ = unpatched;
            mended_[version_at] = char(v);
            std::string failed;
            sound = read_front(mended_, levels, failed);
            if (v == found_version) why = failed;
            if (!sound && v >= 1 && saved && inside(levels, *saved) &&
                mended_.size() >= stage_at + 12 &&
                !inside(levels, core::LevelPosition(stage_of(mended_, 1), stage_of(mended_, 2)))) {
                put_u32(mended_, stage_at + 4, saved->level());
                put_u32(mended_, stage_at + 8, saved->sub_level());
                if ((sound = read_front(mended_, levels, failed))) damage.push_back("its stage is damaged");
            }
            if (!sound) continue;
            if (v != found_version) damage.push_back("its version byte is damaged");
            break;
        }
        if (!sound) {
            mended_ = bytes_;
            if (header_damaged) why = "the file's header is damaged (read past it, " + why + ")";
            return false;
        }
    }
    for (const std::string& line : damage) damage_ += (damage_.empty() ? "" : "; ") + line;
    if (damage_.empty()) mended_ = bytes_;
    // The game's stream reads the header and the front again, so that its
    // objects are read as the writer's stream wrote them; it ends where the
    // grid begins.
    const std::size_t game_end = version_ >= 2 ? mended_.size() - MedalGridRecord::bytes : mended_.size();
    buf_.str(mended_.substr(0, game_end));
    game_ = std::make_unique<io::IStream>(&buf_);
    game_->read_header();
    core::LevelPosition again;
    std::string ignored;
    read_autosave_position(*game_, levels, again, ignored);
    return true;
}

namespace {

// The bytes of a stage's start as the writer writes it after the game.
std::size_t stage_start_bytes() {
    static const std::size_t bytes = [] {
        std::stringbuf buf;
        io::OStream out(&buf);
        out.write_header();
        const StageStart start;
        out.write_object(&start, StageStart::type_key);
        return buf.str().size() - io::Stream::header_bytes;
    }();
    return bytes;
}

}  // namespace

bool AutosaveReader::read_end(std::string& why) {
    stage_start_.reset();
    const std::streamsize rest = game_ ? buf_.in_avail() : 0;
    if (rest <= 0) return true;
    const std::uint32_t mask = game_->exceptions();
    game_->exceptions(0);
    const auto* start = dynamic_cast<const StageStart*>(game_->read_object_or_skip(nullptr));
    const bool sound = start && game_->good() && buf_.in_avail() == 0;
    // The record is the last thing read: a damaged one is simply not there,
    // and its failure must not rise through the mask once the game loaded.
    if (sound) {
        game_->exceptions(mask);
        stage_start_ = *start;
        return true;
    }
    if (std::size_t(rest) <= stage_start_bytes()) return true;
    why = std::to_string(rest) + " bytes follow its game, more than its last record";
    return false;
}

std::string AutosaveReader::failure(const std::exception& e) const {
    // The stream's own text for bytes that ran out is a bare "i/o error".
    if (game_ && game_->eof()) return std::string("its game breaks off early (") + e.what() + ")";
    return e.what();
}

bool read_autosave(const std::string& path, std::string& bytes, std::string& why) {
    core::SaveBytes file;
    if (!core::read_save_file(path, largest_autosave, file)) {
        why = file.why.empty() ? "it cannot be read" : file.why;
        return false;
    }
    if (file.too_large()) {
        why = "it is " + std::to_string(file.size) + " bytes, more than the game writes (at most " +
              std::to_string(largest_autosave) + ")";
        return false;
    }
    bytes = std::move(file.bytes);
    return true;
}

void refuse_autosave(const std::string& path, const std::string& why) {
    core::keep_aside(path, autosave_log(), largest_autosave);
    if (orvek::io::KeptCopyLog* log = orvek::io::KeptCopyLog::current()) log->set_aside(path);
    orvek::delete_file(path);
    autosave_log() << "Autosave " << path << " refused: " << why << std::endl;
}

void mend_autosave(const std::string& path, const std::string& damage, const std::string& mended) {
    if (damage.empty()) return;
    autosave_log() << "Autosave " << path << " is damaged (" << damage << "); it is read past the damage" << std::endl;
    if (!core::keep_aside(path, autosave_log(), largest_autosave)) return;
    std::string error;
    if (!io::write_file_safely(path, mended, &error))
        autosave_log() << "Cannot write the mended autosave " << path << ": " << error << std::endl;
}

}  // namespace orvek::trelm::gui
