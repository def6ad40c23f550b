#pragma once
// The results file that the damage tests and the saves benchmark read, and
// a large damaged file made of it. Header only: its users link the game
// data's library, the test kit does not.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ResultsManager.h"
#include "core/Session.h"

namespace savestest {

// The best results as the game ships them with a player's record among
// them (Alice), and a second table ("zeta"), written by the results
// manager at path; answers the file's bytes.
inline std::string results_fixture(const std::string& path) {
    using namespace orvek::trelm::core;
    const auto entry = [](const std::string& name, int score) {
        return ResultEntry(name, std::make_shared<ScoreLevelResult>(score, LevelPosition(1, 0)));
    };
    {
        ResultsManager r(path, 10);
        const std::vector<std::pair<std::string, int>> shipped = {
            {"Ayla", 20000}, {"Borin", 15000}, {"Cassi", 10000}, {"Dorran", 6000}, {"Elwen", 3000}};
        for (const auto& [name, score] : shipped) r.add(best_results_key, entry(name, score));
        r.add(best_results_key, entry("Alice", 4100));
        r.add("zeta", entry("Zed", 70));
        r.add("zeta", entry("Zoe", 60));
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file's tables (its bytes from `tables_at` on) repeated after its
// header until the file is `size` bytes long, and then one byte in 97, on
// average, replaced by a random one (a fixed seed).
inline std::string repeated_with_damage(const std::string& sound, std::size_t tables_at, std::size_t size,
                                        std::uint32_t seed) {
    std::string bytes = sound.substr(0, tables_at);
    const std::string tables = sound.substr(tables_at);
    while (bytes.size() < size) bytes += tables.substr(0, size - bytes.size());
    std::uint32_t x = seed;
    const auto next = [&x] { return x = x * 1103515245u + 12345u, x >> 8; };
    for (std::size_t at = tables_at; at < bytes.size(); ++at)
        if (next() % 97 == 0) bytes[at] = char(next() & 0xFF);
    return bytes;
}

}  // namespace savestest
