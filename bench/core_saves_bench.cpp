// Reading a crafted damaged results file of 1, 2 and 4 MiB, as the game
// reads it at its start. Past its damage the file is searched for entries
// and tables at every byte, so each try must read a bounded stretch, or the
// start takes time in the square of the file's size. The file: a sound
// header and a first table, then words that announce a name of a
// sixteenth of the file at every other byte. Prints the seconds per MiB of
// each size: about the same for all three while reading grows in step with
// the file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "BenchMain.h"
#include "core/ResultsManager.h"
#include "core/Session.h"
#include "orvek/io/Stream.h"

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

std::string file_of(std::size_t mib) { return (g_dir / ("results" + std::to_string(mib) + ".bin")).string(); }

void damaged_results(benchmark::State& state, std::size_t mib) {
    const std::string bytes = crafted(mib << 20);
    const std::string path = file_of(mib);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(fs::path(path).parent_path() / ("results" + std::to_string(mib) + ".prev.bin"));
        std::ofstream(path, std::ios::binary) << bytes;
        state.ResumeTiming();
        orvek::trelm::core::ResultsManager results(path, 10, {orvek::trelm::core::best_results_key});
        benchmark::DoNotOptimize(results.tables().size());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
std::string name_of(int mib) { return "BM_DamagedResults_" + std::to_string(mib) + "MiB"; }

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    g_dir = fs::path(tmp && *tmp ? tmp : "/tmp") / ("core_saves_bench." + std::to_string(::getpid()));
    fs::create_directories(g_dir);
    for (int mib : {1, 2, 4})
        benchmark::RegisterBenchmark(name_of(mib).c_str(), damaged_results, std::size_t(mib))
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    const int status = benchmain::Main(argc, argv, {}, [](const benchmain::Collector& c) {
        for (int mib : {1, 2, 4}) {
            const double s = c.Wall(name_of(mib));
            std::printf("%d MiB: %.3f s, %.3f s per MiB\n", mib, s, s / mib);
        }
        return 0;
    });
    fs::remove_all(g_dir);
    return status;
}
