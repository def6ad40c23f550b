// Reading damaged results files as the game reads them at its start. Past
// its damage a file is searched for entries and tables at every byte, so
// each try must read a bounded stretch, or the start takes time in the
// square of the file's size. Two files: a crafted one of 1, 2 and 4 MiB, a
// sound header and a first table, then words that announce a name of a
// sixteenth of the file at every other byte; and the test fixture's tables
// repeated to 1, 4 and 8 MiB with one byte in 97 replaced at random, where
// most entries are damaged or lie between damaged ones. Prints the seconds
// per MiB of each size: about the same for all sizes of a file while
// reading grows in step with it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "BenchMain.h"
#include "core/ResultsManager.h"
#include "core/Session.h"
#include "orvek/io/Stream.h"
#include "testkit/DamagedSaves.h"

namespace {

namespace fs = std::filesystem;

fs::path g_dir;

std::string crafted(std::size_t size) {
    std::stringbuf buffer;
    {
        orvek::io::OStream out(&buffer);
        out.write_header();
        out << std::uint32_t{0} << std::uint32_t{1};
        out.write_sized_block(orvek::trelm::core::best_results_key);
        out << std::uint32_t{1};
    }
    std::string bytes = buffer.str();
    // The word at every even byte is n * 65537: a name of n * 65537 bytes.
    const char n = char(std::max<std::size_t>(1, size / 16 / 65537));
    while (bytes.size() < size) bytes += (bytes.size() % 2 ? '\0' : n);
    return bytes;
}

// The fixture's tables repeated to size, damaged.
std::string repeated(std::size_t size) {
    const std::string sound = savestest::results_fixture((g_dir / "fixture.bin").string());
    return savestest::repeated_with_damage(sound, orvek::io::Stream::header_bytes + 8, size, 97);
}

void damaged_results(benchmark::State& state, const std::string& stem, const std::string& bytes) {
    const std::string path = (g_dir / (stem + ".bin")).string();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(g_dir / (stem + ".prev.bin"));
        std::ofstream(path, std::ios::binary) << bytes;
        state.ResumeTiming();
        orvek::trelm::core::ResultsManager results(path, 10, {orvek::trelm::core::best_results_key, "zeta"});
        benchmark::DoNotOptimize(results.tables().size());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

struct File {
    const char* kind;
    std::string (*make)(std::size_t);
    std::vector<int> sizes;
};
const File files[] = {{"Crafted", crafted, {1, 2, 4}}, {"Repeated", repeated, {1, 4, 8}}};

std::string name_of(const File& f, int mib) { return "BM_DamagedResults" + std::string(f.kind) + "_" + std::to_string(mib) + "MiB"; }

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    g_dir = fs::path(tmp && *tmp ? tmp : "/tmp") / ("core_saves_bench." + std::to_string(::getpid()));
    fs::create_directories(g_dir);
    for (const File& f : files)
        for (int mib : f.sizes) {
            const std::string stem = std::string(f.kind) + std::to_string(mib);
            benchmark::RegisterBenchmark(name_of(f, mib).c_str(), damaged_results, stem, f.make(std::size_t(mib) << 20))
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1);
        }
    const int status = benchmain::Main(argc, argv, {}, [](const benchmain::Collector& c) {
        for (const File& f : files)
            for (int mib : f.sizes) {
                const double s = c.Wall(name_of(f, mib));
                std::printf("%s, %d MiB: %.3f s, %.3f s per MiB\n", f.kind, mib, s, s / mib);
            }
        return 0;
    });
    fs::remove_all(g_dir);
    return status;
}
