#pragma once
// A private scratch folder for one fuzz run, and writing an input into it.
// The folder is in memory where the system has one, before TMPDIR: the
// readers under test save through the safe writer, whose flushes to a disk
// would make every input wait on it (on tmpfs they cost microseconds).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fuzzsupport {

class ScratchDir {
public:
    explicit ScratchDir(const std::string& tag) {
        std::error_code ec;
        std::filesystem::path base;
        if (::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
        else if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) base = tmp;
        else base = std::filesystem::temp_directory_path(ec);
        // The process id at a fixed width: paths of one length in every
        // run, so that no input's path depends on which process ran it.
        char pid[16];
        std::snprintf(pid, sizeof pid, "%07ld", static_cast<long>(::getpid()));
        dir_ = base / ("zelkor_" + tag + "_" + pid);
        std::filesystem::create_directories(dir_, ec);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

inline bool write_input(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    if (size) std::fwrite(data, 1, size, f);
    return std::fclose(f) == 0;
}

}  // namespace fuzzsupport
