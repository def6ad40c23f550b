#pragma once
// Lists of names and counted words as the game data's log messages give
// them.
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace orvek::trelm::core {

// The texts quoted and listed: 'a', 'b' and 'c'. Past the first `most`,
// the rest are counted: 'a', 'b' and 3 more.
std::string quoted(const std::vector<std::string>& texts,
                   std::size_t most = std::numeric_limits<std::size_t>::max());

// A number and the words it takes: "1 result", "2 results".
std::string counted(std::size_t n, const std::string& one, const std::string& many);

}  // namespace orvek::trelm::core
