// Feeds every file of the given folders to the fuzz entry once, so the kept
// corpus runs as an ordinary test under the sanitizers of the build.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/support/CrashHandlerCheck.h"
#include "tests/support/TestSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
    // What the readers write by relative name (the log) stays in a folder
    // of the replay's own.
    testsupport::work_in_own_folder();
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    fuzzsupport::require_no_crash_handler("at the start");
    size_t count = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path dir(argv[i]);
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
            if (!e.is_regular_file()) continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            fuzzsupport::require_no_crash_handler(("by " + e.path().string()).c_str());
            ++count;
        }
    }
    // Also the empty input, which every reader must survive.
    LLVMFuzzerTestOneInput(nullptr, 0);
    fuzzsupport::require_no_crash_handler("by the empty input");
    std::printf("replayed %zu inputs\n", count);
    return 0;
}
