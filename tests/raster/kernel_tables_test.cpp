// The fillers' vector kernels: each level picks its own table, and a vector
// table keeps every kernel of the level below. A level file that compiled to
// nothing, or a table short of an entry, would hand its runs to a lower
// level, which the tests comparing every level's pictures cannot see.
#include "raster/FillerRuns.h"
#include "raster/support/KernelLevels.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Vant::SWRaster::KernelLevel;
namespace runs = Vant::SWRaster::runs;

const runs::Kernels* tableAt(KernelLevel level) {
    switch (level) {
    case KernelLevel::Plain: return &runs::PlainKernels();
    case KernelLevel::Sse2: return runs::Sse2Kernels();
    default: return runs::Avx2Kernels();
    }
}

// Which kernels a table has, entry by entry.
std::vector<bool> entries(const runs::Kernels& k) {
    return {k.copy8888 != nullptr,       k.copy565 != nullptr,        k.copy555 != nullptr,
            k.alpha888 != nullptr,       k.alpha565 != nullptr,       k.alpha555 != nullptr,
            k.add888 != nullptr,         k.filtered888 != nullptr,    k.filtered565 != nullptr,
            k.filtered555 != nullptr,    k.filteredAdd888 != nullptr, k.filteredAdd565 != nullptr,
            k.filteredAdd555 != nullptr, k.filteredSamples != nullptr};
}

TEST(FillerKernelTables, EveryLevelTheMachineRunsPicksItsOwnTable) {
#if defined(__x86_64__)
    EXPECT_NE(runs::Sse2Kernels(), nullptr) << "SSE2 was built without its table";
    EXPECT_NE(runs::Avx2Kernels(), nullptr) << "AVX2 was built without its table";
#endif
    for (const KernelLevel level : rastertest::AllKernelLevels) {
        const rastertest::ForcedKernelLevel forced(level);
        if (!forced.ran) continue;
        if (const runs::Kernels* own = tableAt(level)) {
            EXPECT_EQ(&runs::Current(), own) << rastertest::kernelLevelName(level);
        }
    }
}

TEST(FillerKernelTables, EachVectorLevelKeepsTheKernelsOfTheLevelBelow) {
    for (const bool has : entries(runs::PlainKernels())) EXPECT_FALSE(has) << "the plain level has no vector steps";
    const runs::Kernels* below = &runs::PlainKernels();
    for (const KernelLevel level : {KernelLevel::Sse2, KernelLevel::Avx2}) {
        const runs::Kernels* table = tableAt(level);
        if (!table) continue;
        const std::vector<bool> own = entries(*table), lower = entries(*below);
        for (size_t i = 0; i < own.size(); ++i)
            EXPECT_TRUE(own[i] || !lower[i]) << rastertest::kernelLevelName(level) << " lacks entry " << i;
        EXPECT_NE(own, lower) << rastertest::kernelLevelName(level) << " adds no kernel";
        below = table;
    }
}

// Filtering is most of a 3D frame's cost: every vector level filters with
// kernels of its own, from the samples to each destination's store.
TEST(FillerKernelTables, EveryVectorLevelFiltersWithKernelsOfItsOwn) {
    for (const KernelLevel level : {KernelLevel::Sse2, KernelLevel::Avx2}) {
        const runs::Kernels* table = tableAt(level);
        if (!table) continue;
        const std::vector<bool> own = entries(*table);
        // From filtered888 (entry 7) on.
        for (size_t i = 7; i < own.size(); ++i)
            EXPECT_TRUE(own[i]) << rastertest::kernelLevelName(level) << " filters entry " << i << " pixel by pixel";
    }
}

}  // namespace
