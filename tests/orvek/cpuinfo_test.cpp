/*
 * Tests CpuInfo in three ways: its decoding of a cpuid record (vendor table, leaf-1 feature bits,
 * and one rule that clears the fast system call bit by signature), its fallback when no time-stamp
 * counter is known, and its detection on the real processor. make_record builds a two-leaf record
 * by hand, so the decoding tests run whatever the host processor is. The Linux tests ask CpuInfo
 * to pin itself to a processor and check that the thread's affinity mask afterwards equals the one
 * it had before.
 */
#include "orvek/CpuInfo.h"
#include "orvek/Profiler.h"
#include "orvek/Timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace {

using orvek::CpuIdEntry;
using orvek::CpuIdRecord;
using orvek::CpuInfo;

// Leaf 0 carries the highest basic leaf (1, matching max_basic) and the vendor's 12 characters
// split over ebx, edx and ecx in that order, which is the layout cpuid uses. Leaf 1 carries the
// signature and the feature bits.
CpuIdRecord make_record(const char (&vendor)[13], std::uint32_t eax1, std::uint32_t edx1) {
    CpuIdRecord rec;
    rec.max_basic = 1;
    CpuIdEntry leaf0;
    leaf0.eax = 1;
    std::memcpy(&leaf0.ebx, vendor, 4);
    std::memcpy(&leaf0.edx, vendor + 4, 4);
    std::memcpy(&leaf0.ecx, vendor + 8, 4);
    CpuIdEntry leaf1;
    leaf1.eax = eax1;
    leaf1.edx = edx1;
    rec.basic = {leaf0, leaf1};
    return rec;
}

// Packs family, model and stepping as cpuid leaf 1 eax does in its low bits; for example,
// signature(6, 1, 2) is 0x600 | 0x10 | 2 = 0x612.
std::uint32_t signature(unsigned family, unsigned model, unsigned stepping) {
    return family << 8 | model << 4 | stepping;
}

TEST(CpuInfo, VendorTable) {
    const std::pair<const char*, int> cases[] = {
        {"GenuineIntel", 0}, {"AuthenticAMD", 1}, {"AMD ISBETTER", 1}, {"CyrixInstead", 2},
        {"CentaurHauls", 3}, {"UMC UMC UMC ", 4}, {"NexGenDriven", 5}, {"RiseRiseRise", 6},
        {"GenuineTMx86", 7}, {"genuineintel", -1}, {"UMC UMC UMC", -1}, {"HygonGenuine", -1},
        {"", -1},
    };
    // Matching is exact over all 12 characters: different case, the 11-character "UMC UMC UMC", a
    // vendor outside the table, and empty text all give -1.
    for (const auto& [text, index] : cases) EXPECT_EQ(CpuInfo::vendor_index(text), index) << text;
}

TEST(CpuInfo, RecordKeepsVendorTextInRegisterOrder) {
    CpuIdRecord rec = make_record("AuthenticAMD", 0, 0);
    EXPECT_EQ(rec.vendor_text(), "AuthenticAMD");
    // A leaf past max_basic, or in the extended range that this record never filled, gives nullptr
    // instead of an entry.
    EXPECT_EQ(rec.leaf(2), nullptr);
    EXPECT_EQ(rec.leaf(0x80000000u), nullptr);
    EXPECT_EQ(CpuIdRecord{}.vendor_text(), "");
}

TEST(CpuInfo, FeatureBitsFromLeafOne) {
    // Bit positions of these features in leaf 1 edx.
    const std::uint32_t fpu = 1u << 0, tsc = 1u << 4, sep = 1u << 11, fxsr = 1u << 24, sse = 1u << 25;
    struct Case {
        const char* what;
        const char (&vendor)[13];
        std::uint32_t eax, edx;
        std::uint8_t expected;
    };
    // The fast-call cases bracket the clearing rule. The Intel signature 0x612 clears it, but
    // raising the model or stepping to 3, using family 15, or using another vendor keeps it. The
    // fxsr bit is reported only when sse is also set.
    const Case cases[] = {
        {"nothing", "GenuineIntel", signature(6, 8, 0), 0, 0},
        {"fpu and tsc", "GenuineIntel", signature(6, 8, 0), fpu | tsc, CpuInfo::fpu | CpuInfo::tsc},
        {"erratum clears fast call", "GenuineIntel", signature(6, 1, 2), sep, 0},
        {"model 3 keeps it", "GenuineIntel", signature(6, 3, 2), sep, CpuInfo::fast_syscall},
        {"stepping 3 keeps it", "GenuineIntel", signature(6, 1, 3), sep, CpuInfo::fast_syscall},
        {"family 15 keeps it", "GenuineIntel", signature(15, 1, 2), sep, CpuInfo::fast_syscall},
        {"other vendor keeps it", "AuthenticAMD", signature(6, 1, 2), sep, CpuInfo::fast_syscall},
        {"fxsr needs sse", "GenuineIntel", signature(6, 8, 0), fxsr, 0},
        {"fxsr with sse", "GenuineIntel", signature(6, 8, 0), fxsr | sse, CpuInfo::fxsr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CpuInfo::record_features(make_record(c.vendor, c.eax, c.edx)), c.expected) << c.what;
    // An empty record has no leaf 1, so no feature bits come out.
    EXPECT_EQ(CpuInfo::record_features(CpuIdRecord{}), 0);
}

TEST(CpuInfo, NoTimeStampCounterGivesHundredMegahertzAndProfilerFallsBack) {
    // Without the tsc flag there is no counter to time, so the clock is the fixed value 100000000.
    EXPECT_EQ(CpuInfo::measure_tsc_clock(CpuInfo::fpu | CpuInfo::sse), 100000000u);

    // Processor -1 with no flags reads no record and measures nothing. The profiler clock built
    // from such a CpuInfo falls back to the Timer's frequency.
    CpuInfo plain(-1, 0);  // no record, so no time-stamp counter is known
    EXPECT_FALSE(plain.has_record());
    EXPECT_FALSE(plain.has_sse());
    EXPECT_EQ(plain.features() & CpuInfo::tsc, 0);
    EXPECT_EQ(plain.clock(), 0u);
    EXPECT_EQ(plain.vendor(), -1);
    orvek::ProfileClock clock = orvek::ProfileClock::for_cpu(plain);
    EXPECT_EQ(clock.frequency, orvek::Timer::frequency());
}

TEST(CpuInfo, DetectsThisProcessor) {
    // Only read_record is asked for. On x86-64 this gives class 4 and one basic entry for each
    // leaf from 0 to max_basic; elsewhere it gives class 3 and no record.
    CpuInfo cpu(-1, CpuInfo::read_record);
#if defined(__x86_64__)
    EXPECT_EQ(cpu.cpu_class(), 4);
    ASSERT_TRUE(cpu.has_record());
    EXPECT_EQ(cpu.record()->basic.size(), cpu.record()->max_basic + 1);
    EXPECT_EQ(cpu.vendor(), CpuInfo::vendor_index(cpu.record()->vendor_text()));
    EXPECT_TRUE(cpu.features() & CpuInfo::fpu);
    EXPECT_TRUE(cpu.has_sse());  // every 64-bit x86 processor has it
    EXPECT_TRUE(cpu.features() & CpuInfo::sse);
#else
    EXPECT_EQ(cpu.cpu_class(), 3);
    EXPECT_FALSE(cpu.has_record());
#endif
    EXPECT_EQ(cpu.clock(), 0u);  // not asked to measure
}

TEST(CpuInfo, PinnedDetectionRestoresTheCallersAffinity) {
#if defined(__linux__)
    cpu_set_t before;
    // The mask is read before and after asking for processor 0, and the two must be equal whether
    // or not processor 0 was allowed.
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    CpuInfo cpu(0, CpuInfo::read_record | CpuInfo::measure_clock);
    cpu_set_t after;
    ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
    EXPECT_TRUE(CPU_EQUAL(&before, &after));
    // Results are checked only where processor 0 was in the thread's set.
    if (CPU_ISSET(0, &before)) {
        EXPECT_NE(cpu.cpu_class(), -1);
        EXPECT_GT(cpu.clock(), 0u);
        if (!(cpu.features() & CpuInfo::tsc)) {
            EXPECT_EQ(cpu.clock(), 100000000u);
        }
    }
#else
    GTEST_SKIP() << "affinity is Linux-only";
#endif
}

#if defined(__linux__)
// Lists the processor numbers in the set in ascending order.
std::vector<int> cpus_of(const cpu_set_t& set) {
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}
#endif

// Started under taskset or in a container, the measurement must stay on the
// processors the thread was given and leave their set exactly as it was.
TEST(CpuInfo, PinnedDetectionStaysInsideTheThreadsAffinity) {
#if defined(__linux__)
    cpu_set_t original;
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    const std::vector<int> allowed = cpus_of(original);
    if (allowed.size() < 2) GTEST_SKIP() << "needs two processors";
    // Its destructor puts the original mask back even when an ASSERT leaves the loop early.
    struct RestoreAffinity {
        cpu_set_t set;
        ~RestoreAffinity() { sched_setaffinity(0, sizeof set, &set); }
    } restore{original};
    // allowed is ascending and holds at least two distinct numbers, so its last entry is above its
    // first and cannot be 0.
    const int low = allowed.front(), high = allowed.back();  // high is never 0
    struct Case {
        const char* what;
        std::vector<int> mask;
        int requested;
        std::vector<int> may_run_on;
    };
    // Processor 0 outside a one-processor mask must run on that processor. An allowed request runs
    // where it asked. A request outside the mask (high + 1) may run on any processor in the mask.
    const Case cases[] = {
        {"only one processor, not 0", {high}, 0, {high}},
        {"the asked-for one is allowed", {low, high}, high, {high}},
        {"the asked-for one is not allowed", {low, high}, high + 1, {low, high}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cpu_set_t mask;
        CPU_ZERO(&mask);
        for (int cpu : c.mask) CPU_SET(cpu, &mask);
        ASSERT_EQ(sched_setaffinity(0, sizeof mask, &mask), 0);
        CpuInfo cpu(c.requested, CpuInfo::read_record | CpuInfo::measure_clock);
        cpu_set_t after;
        ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
        // The mask set for the case must come back unchanged, not widened to the processor that
        // was asked for.
        EXPECT_EQ(cpus_of(after), c.mask);
        EXPECT_TRUE(std::count(c.may_run_on.begin(), c.may_run_on.end(), cpu.processor()))
            << "measured on " << cpu.processor();
        EXPECT_GT(cpu.clock(), 0u);  // measured, not given up
    }
#else
    GTEST_SKIP() << "affinity is Linux-only";
#endif
}

}  // namespace
