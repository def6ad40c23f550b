// Reading damaged save files as the game reads them at its start: the best
// results, the statistics and the players. Past its damage a file is
// searched for items at every byte, so each try must read a bounded
// stretch, or the start takes time in the square of the file's size; and a
// file larger than the game writes is read no further than that bound, and
// moved aside rather than copied. Each file damaged three ways, at a
// quarter of its bound, at its bound, and at 64 MiB (which begins with the
// bytes of the one at the bound): the test fixture's results tables, a
// player's statistics and the players, each repeated with one byte in 97
// replaced at random, where most items are damaged or lie between damaged
// ones; random bytes; and a crafted results file, a sound header and a
// first table, then words that announce a name of 65537 bytes at every
// other byte; and crafted players, a record repeated whose every copy is
// tried and read on past its damage. Prints each one's CPU seconds, and the
// 64 MiB file's against the one at the bound: about 1 or less, whatever the
// file's size (a file at its bound is copied aside, a larger one moved).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "BenchMain.h"
#include "core/CampaignPlayer.h"
#include "core/Profiles.h"
#include "core/ResultsManager.h"
#include "core/Session.h"
#include "gui/app/StatisticsFile.h"
#include "orvek/io/Stream.h"
#include "testkit/DamagedSaves.h"

namespace {

namespace fs = std::filesystem;
namespace core = orvek::trelm::core;

fs::path g_dir;

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Written and on the disk, as a player's file is when the game starts.
void put(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += std::size_t(n);
    }
    ::fsync(fd);
    ::close(fd);
}

// Bytes of no file's format (a fixed seed).
std::string random_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t x = 0x9E3779B9u;
    for (char& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = char(x >> 24);
    }
    return bytes;
}

std::string crafted_results(std::size_t size) {
    std::stringbuf buffer;
    {
        orvek::io::OStream out(&buffer);
        out.write_header();
        out << std::uint32_t{0} << std::uint32_t{1};
        out.write_sized_block(core::best_results_key);
        out << std::uint32_t{1};
    }
    std::string bytes = buffer.str();
    // The word at every even byte is 65537: a name of 65537 bytes.
    while (bytes.size() < size) bytes += (bytes.size() % 2 ? '\0' : '\1');
    return bytes;
}

std::string repeated_results(std::size_t size) {
    const std::string sound = savestest::results_fixture((g_dir / "fixture.bin").string());
    return savestest::repeated_with_damage(sound, orvek::io::Stream::header_bytes + 8, size, 97);
}

// A player's statistics over nine stages: the records after the best one
// and the count are repeated.
std::string repeated_statistics(std::size_t size) {
    core::Profiles none((g_dir / "none.dat").string());
    core::SingleSession session(&none);
    for (unsigned s = 0; s < 9; ++s) {
        core::StatisticsRecord run;
        run.set_holder("Ann");
        run.set_position(core::LevelPosition(s / 3, s % 3));
        run.add_chain();
        run.update_combo_max(4 + s);
        run.set_score(1000 * (s + 1));
        run.update_time(30.5f + float(s));
        session.best_statistics().merge_best(run);
        session.sub_level_statistics("stage-" + std::to_string(s)).merge_best(run);
    }
    const fs::path path = g_dir / "fixture.dat";
    orvek::trelm::save_statistics_file(session, path.string());
    const std::string sound = read_bytes(path);
    const std::size_t records_at = sound.find("stage-0") - 4;
    return savestest::repeated_with_damage(sound, records_at, size, 97);
}

// Four players, each with progress on nine stages.
std::string repeated_profiles(std::size_t size) {
    const fs::path path = g_dir / "players.dat";
    {
        core::Profiles players(path.string());
        for (const char* name : {"Ann", "Bob", "Cid", "Dee"}) {
            auto player = std::make_shared<core::CampaignPlayer>();
            for (unsigned s = 0; s < 9; ++s) {
                const std::string stage = "stage-" + std::to_string(s);
                player->store_result(stage, std::make_shared<core::ScoreLevelResult>(100 * int(s), core::LevelPosition(0, s)));
                player->sub_level_statistics(stage).set_holder(name);
            }
            auto profile = std::make_shared<core::Profile>(name);
            profile->set_property(player);
            players.add(profile);
        }
        players.save();
    }
    const std::string sound = read_bytes(path);
    return savestest::repeated_with_damage(sound, orvek::io::Stream::header_bytes + 8, size, 97);
}

// The first player's record repeated, each copy damaged alike: the length
// of a holder's name in its statistics reads 16 MiB, so every copy is tried
// and read on as far as the reader lets it, and the next is found by its
// type's name.
std::string crafted_profiles(std::size_t size) {
    repeated_profiles(1);
    const std::string sound = read_bytes(g_dir / "players.dat");
    const std::size_t first = orvek::io::Stream::header_bytes + 8;
    const std::string profile = "class orvek::trelm::core::Profile";
    // The second record begins with its key, a zero word and the type
    // name's length before the name.
    std::string record = sound.substr(first, sound.find(profile, first + 12 + profile.size()) - 12 - first);
    const std::string holder("\3\0\0\0Ann", 7);
    const std::size_t at = record.find(holder, record.find(holder) + 1);
    record.replace(at, 4, std::string("\xFF\xFF\xFF\0", 4));
    std::string bytes = sound.substr(0, first);
    while (bytes.size() < size) bytes += record.substr(0, size - bytes.size());
    return bytes;
}

void load_results(const std::string& path) {
    core::ResultsManager results(path, 10, {core::best_results_key, "zeta"});
    benchmark::DoNotOptimize(results.tables().size());
}

void load_statistics(const std::string& path) {
    core::Profiles none((g_dir / "none.dat").string());
    core::SingleSession session(&none);
    // As the start does: a damaged file is written again at once.
    if (orvek::trelm::load_statistics_file(session, path) == orvek::trelm::StatisticsLoad::damaged)
        orvek::trelm::save_statistics_file(session, path);
}

void load_profiles(const std::string& path) {
    core::Profiles players(path);
    benchmark::DoNotOptimize(players.size());
}

struct File {
    const char* kind;
    const char* name;  // as the game names it
    std::size_t largest;
    std::string (*make)(std::size_t);
    void (*load)(const std::string&);
};
const File files[] = {
    {"ResultsCrafted", "results.bin", core::ResultsManager::largest_file, crafted_results, load_results},
    {"ResultsRepeated", "results.bin", core::ResultsManager::largest_file, repeated_results, load_results},
    {"ResultsRandom", "results.bin", core::ResultsManager::largest_file, random_bytes, load_results},
    {"StatisticsRepeated", "stats.dat", orvek::trelm::largest_statistics_file, repeated_statistics, load_statistics},
    {"StatisticsRandom", "stats.dat", orvek::trelm::largest_statistics_file, random_bytes, load_statistics},
    {"ProfilesRepeated", "profiles.dat", core::Profiles::largest_file, repeated_profiles, load_profiles},
    {"ProfilesRandom", "profiles.dat", core::Profiles::largest_file, random_bytes, load_profiles},
    {"ProfilesCrafted", "profiles.dat", core::Profiles::largest_file, crafted_profiles, load_profiles},
};

constexpr std::size_t far_larger = std::size_t(64) << 20;

std::vector<std::size_t> sizes_of(const File& f) { return {f.largest / 4, f.largest, far_larger}; }

std::string size_text(std::size_t size) {
    return size % (1 << 20) == 0 ? std::to_string(size >> 20) + "MiB" : std::to_string(size >> 10) + "KiB";
}

std::string name_of(const File& f, std::size_t size) { return "BM_Damaged" + std::string(f.kind) + "_" + size_text(size); }

void damaged(benchmark::State& state, const File* f, std::size_t size) {
    const std::string bytes = f->make(size);
    const fs::path folder = g_dir / "saves";
    const std::string path = (folder / f->name).string();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(folder);
        fs::create_directories(folder);
        put(path, bytes);
        state.ResumeTiming();
        f->load(path);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    g_dir = fs::path(tmp && *tmp ? tmp : "/tmp") / ("core_saves_bench." + std::to_string(::getpid()));
    fs::create_directories(g_dir);
    // The session reads its levels and keeps its results where the game
    // would, here.
    fs::current_path(g_dir);
    for (const File& f : files)
        for (std::size_t size : sizes_of(f))
            benchmark::RegisterBenchmark(name_of(f, size).c_str(), damaged, &f, size)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
    const int status = benchmain::Main(argc, argv, {}, [](const benchmain::Collector& c) {
        for (const File& f : files) {
            for (std::size_t size : sizes_of(f))
                std::printf("%s (%s), %s: %.4f s\n", f.kind, f.name, size_text(size).c_str(), c.Cpu(name_of(f, size)));
            const double bound = c.Cpu(name_of(f, f.largest));
            if (bound > 0)
                std::printf("%s: 64 MiB against the bound (%s): %.2f\n", f.kind, size_text(f.largest).c_str(),
                            c.Cpu(name_of(f, far_larger)) / bound);
        }
        return 0;
    });
    fs::current_path("/");
    fs::remove_all(g_dir);
    return status;
}
