#pragma once
// The autosave of a running sub-level: "<saves/@autosave>/<save id>",
// holding a version byte, where the game stands, the game itself and the
// medal grid of the game screen.
//   version 0: the sub-level's id as a string, then the game;
//   version 1: a LevelPosition record, then the game;
//   version 2: a LevelPosition record, the game, the medal grid's record;
//     since the stage's start was kept, a StageStart object record stands
//     between the game and the grid (a reader that knows nothing of it
//     reads the game and passes over it).
// A version above 2 is a later writer's and is read as version 2; one that
// does not read so is taken for a damaged byte (AutosaveReader) and read as
// version 1, and the file is refused when neither reads.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "core/LevelPosition.h"
#include "gui/play/MedalFlyIn.h"
#include "gui/play/StageStart.h"
#include "gui/session/SaveFailures.h"

namespace orvek::io {
class IStream;
}
namespace orvek::trelm::logic {
class Game;
}
namespace orvek::trelm::core {
class Levels;
class Session;
}  // namespace orvek::trelm::core

namespace orvek::trelm::gui {

constexpr std::uint8_t autosave_version = 2;

// The most of a saved game that is read: 16 times the largest the game
// writes (about 32 KB, the last stage left alone until its chains reach
// the pit). A larger file is damage, never read past this bound and set
// aside whole.
inline constexpr std::size_t largest_autosave = 512 << 10;

// The saved game at path as its readers take it: no further than
// largest_autosave. False, with the reason, when it cannot be read, is no
// file (a folder, a FIFO: never waited on) or is larger than the bound.
bool read_autosave(const std::string& path, std::string& bytes, std::string& why);


// Writes the autosave of the logged-in player through the safe writer,
// records the game's points and position as the saved game's resume values
// and saves the profile store, so that the continue dialog matches the
// file; without players_too the caller saves the store next. Throws
// io::Failure; the old file is then as it was.
void write_autosave(core::Session& session, const logic::Game& game, const MedalGridRecord& medals,
                    const StageStart& start, bool players_too = true);

// What a failed write_autosave could not save: the profile store or the
// autosave itself, as the failure names its file.
SaveFailure autosave_failure(core::Session& session, const std::exception& e);

// Reads the version and the position of an autosave and checks the
// position against the levels. False, with the reason, when refused.
bool read_autosave_position(io::IStream& in, core::Levels& levels, core::LevelPosition& position, std::string& why,
                            std::uint8_t* version = nullptr);

// The stage the player's profile keeps with the saved game (zero-based):
// the one the game offers to continue. None when it keeps none.
std::optional<core::LevelPosition> saved_stage(core::Session& session);

// An autosave's parts read from its bytes. The medal grid's record is
// checked before the game is read: a game takes itself over from the
// stream once it has read it whole, so a refusal after that would leave a
// half-restored sub-level.
//
// A damaged front costs no saved game: a header that is not the writer's
// (one flipped bit of the magic makes any file look older than the
// header), a version byte that does not read, a stage outside the levels:
// each is read as the writer lays it out, the stage taken from the
// player's profile. A stage inside the levels is the file's own, even where
// the profile keeps another: the profile is saved after the file, so a
// save killed between the two leaves the file the newer.
class AutosaveReader {
public:
    explicit AutosaveReader(std::string bytes);
    ~AutosaveReader();
    AutosaveReader(const AutosaveReader&) = delete;
    AutosaveReader& operator=(const AutosaveReader&) = delete;

    // Header, version, position (checked against the levels) and, for
    // version 2, the grid's record at the end of the file; `saved` is the
    // player's saved stage (saved_stage). False, with the reason, when
    // refused.
    bool open(core::Levels& levels, std::string& why, const std::optional<core::LevelPosition>& saved = {});
    // What open found damaged and read past, in words; empty for a sound file.
    const std::string& damage() const { return damage_; }
    // The file's bytes with that damage put right, as its writer wrote them.
    const std::string& mended() const { return mended_; }
    std::uint8_t version() const { return version_; }
    const core::LevelPosition& position() const { return position_; }
    // At the game, after open; it ends where the grid's record begins.
    io::IStream& game() { return *game_; }
    // The grid of a version-2 file; none for the older ones.
    const std::optional<MedalGridRecord>& medals() const { return medals_; }
    // After the game was read from game(): reads the stage's start that
    // follows it, and answers whether the file ends there, as its writer
    // ends it (before the grid of version 2). Bytes after the last record
    // are damage: a file of zeros, or a game padded, is no saved game as
    // written. False, with the reason, then.
    bool read_end(std::string& why);
    // The stage's start read_end read; none in a file written before it was
    // kept, or when it is damaged.
    const std::optional<StageStart>& stage_start() const { return stage_start_; }
    // Why reading the game failed with e, in words for the log.
    std::string failure(const std::exception& e) const;

private:
    // The front of `bytes` (version, position, and the grid of version 2)
    // as its header says; false, with the reason, when it does not read.
    bool read_front(const std::string& bytes, core::Levels& levels, std::string& why);

    std::string bytes_;
    std::string mended_;
    std::string damage_;
    std::stringbuf buf_;
    std::unique_ptr<io::IStream> game_;
    std::uint8_t version_ = 0;
    core::LevelPosition position_;
    std::optional<MedalGridRecord> medals_;
    std::optional<StageStart> stage_start_;
};

// Keeps a refused autosave aside as "<file>.prev" (moved there whole when it
// is larger than largest_autosave, or no file), removes it and logs why.
void refuse_autosave(const std::string& path, const std::string& why);

// After an autosave was read past damage (AutosaveReader::damage): keeps
// the damaged file aside, so the player is told, and writes the mended
// bytes over it, so the next reading finds a sound file. A file that could
// not be kept stays as it is.
void mend_autosave(const std::string& path, const std::string& damage, const std::string& mended);

}  // namespace orvek::trelm::gui
