// Each kernel level picks its own table of the drawing kernels. A level file
// that compiled to nothing would hand its level to the one below, which the
// tests comparing every level's pictures with the plain ones cannot see.
#include "framework/graphics/draw/BlendRows.h"
#include "framework/graphics/draw/SurfaceRows.h"
#include "raster/support/KernelLevels.h"

#include <gtest/gtest.h>

namespace {

using Vant::SWRaster::KernelLevel;

// One family's tables by level and its choice at the level in force.
struct Family {
    const char* name;
    const void* atLevel[3];
    const void* (*current)();
};

const Family kFamilies[] = {
    {"blend rows",
     {&Vant::blendrows::PlainKernels(), Vant::blendrows::Sse2Kernels(), Vant::blendrows::Avx2Kernels()},
     [] { return static_cast<const void*>(&Vant::blendrows::Current()); }},
    {"surface rows",
     {&Vant::surfacerows::PlainKernels(), Vant::surfacerows::Sse2Kernels(), Vant::surfacerows::Avx2Kernels()},
     [] { return static_cast<const void*>(&Vant::surfacerows::Current()); }},
};

TEST(KernelTables, EveryLevelTheMachineRunsPicksItsOwnTable) {
#if defined(__x86_64__)
    for (const Family& f : kFamilies)
        for (const void* table : f.atLevel) EXPECT_NE(table, nullptr) << f.name << ": a level was built without its table";
#endif
    for (const KernelLevel level : rastertest::AllKernelLevels) {
        const rastertest::ForcedKernelLevel forced(level);
        if (!forced.ran) continue;
        for (const Family& f : kFamilies) {
            const void* own = f.atLevel[static_cast<int>(level)];
            if (own) {
                EXPECT_EQ(f.current(), own) << f.name << " at " << rastertest::kernelLevelName(level);
            }
        }
    }
}

// The vector steps the images' loops take where the level has them.
TEST(KernelTables, OnlyTheVectorLevelsHaveVectorSteps) {
    const auto& plainBlend = Vant::blendrows::PlainKernels();
    EXPECT_EQ(plainBlend.additive, nullptr);
    EXPECT_EQ(plainBlend.turned, nullptr);
    EXPECT_EQ(plainBlend.normalRect, nullptr);
    const auto& plainSurface = Vant::surfacerows::PlainKernels();
    EXPECT_EQ(plainSurface.alpha16, nullptr);
    EXPECT_EQ(plainSurface.add888, nullptr);
    EXPECT_NE(plainSurface.copy32, nullptr);  // a whole-row kernel at every level
    if (const auto* sse2 = Vant::blendrows::Sse2Kernels()) {
        EXPECT_NE(sse2->additive, nullptr);
        EXPECT_EQ(sse2->turned, nullptr);  // the turned row has no SSE2 form
        EXPECT_EQ(sse2->normalRect, nullptr);
    }
    if (const auto* avx2 = Vant::blendrows::Avx2Kernels()) {
        EXPECT_NE(avx2->turned, nullptr);
        EXPECT_NE(avx2->normalRect, nullptr);
    }
    EXPECT_EQ(plainSurface.turned32, nullptr);
    for (const auto* rows : {Vant::surfacerows::Sse2Kernels(), Vant::surfacerows::Avx2Kernels()}) {
        if (!rows) continue;
        EXPECT_NE(rows->alpha16, nullptr);
        EXPECT_NE(rows->alpha888, nullptr);
        EXPECT_NE(rows->add16, nullptr);
        EXPECT_NE(rows->add888, nullptr);
        EXPECT_NE(rows->copy32, plainSurface.copy32);
        // The turned draws, the costliest with 3D off, at every vector level.
        EXPECT_NE(rows->turned16, nullptr);
        EXPECT_NE(rows->turned32, nullptr);
    }
}

}  // namespace
