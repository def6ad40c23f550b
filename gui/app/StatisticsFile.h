#pragma once
// The statistics file: in one object stream, a version byte 0 and the
// session's statistics block, which ends the file; the game writes nothing
// else into it. A file of version 1, which builds wrote for a while, holds
// the same statistics followed by the checksum (CRC-32, u32) of every byte
// before it: it is read (one flipped bit found by the checksum and put
// back) and written as version 0 at its next save. A damaged header or
// version byte costs nothing, the statistics being read past them; a
// flipped value in a file of version 0 has nothing to check it against and
// is read as it is. Other damage costs no more than the records it hits:
// every record that reads as written is taken, a cut keeps the records
// before it, a stage's key with a flipped bit is read as the stage's, and
// what was lost is named in the log (Session::load_statistics_past_damage).
// It is written through a temporary file, so a kill at any moment leaves
// the old file or the new one, and only when its bytes change: an empty
// file is none of the game's, and is damage as any other. So is a file
// larger than the game writes (largest_statistics_file): it is read as if
// cut there, and moved aside, never read whole.
#include <cstddef>
#include <string>

namespace orvek::io {
struct SaveError;
}
namespace orvek::trelm::core {
class Session;
}

namespace orvek::trelm {

// The most of a statistics file that is read. The game writes a record for
// each of its 9 stages and the best one, 3.3 KiB each at most (every holder
// 255 bytes long, the longest read past damage), under 33 KiB in all: this
// leaves room for 70 such stages, or 500 of the records players make
// (holders of 12 characters at most), and reading it past damage costs
// little against a start.
inline constexpr std::size_t largest_statistics_file = 256 << 10;

enum class StatisticsLoad {
    none,     // no file
    loaded,   // read to its end; the session holds its statistics
    damaged,  // the file was kept aside; the session holds the statistics read past the damage, or is
              // unchanged when none could be read
    stuck,    // damaged, and it could not be kept aside: write nothing over it
};

// A damaged file is kept aside ("<name>.prev<ext>") and logged with what
// was found wrong.
StatisticsLoad load_statistics_file(core::Session& session, const std::string& path);
// False, logged, when it could not be written; the old file then stays,
// and error (when given) holds the failure. Never throws.
bool save_statistics_file(const core::Session& session, const std::string& path,
                          orvek::io::SaveError* error = nullptr) noexcept;

}  // namespace orvek::trelm
