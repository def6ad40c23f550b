#pragma once
// The statistics file: in one object stream, a version byte 1, the
// session's statistics block and the checksum (CRC-32, u32) of every byte
// before it; a file of version 0 ends with the statistics. The statistics
// are taken whole or not at all. One flipped bit anywhere in the file is
// found by the checksum and put back; a damaged header or version byte
// costs nothing either, the statistics being read past them. It is written
// through a temporary file, so a kill at any moment leaves the old file or
// the new one, and only when its bytes change.
#include <string>

namespace orvek::io {
struct SaveError;
}
namespace orvek::trelm::core {
class Session;
}

namespace orvek::trelm {

enum class StatisticsLoad {
    none,     // no file, or an empty one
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
