/*
 * Writes the tester's frame report. from_environment opens the file named by ZELKOR_FRAME_REPORT
 * through open_tester_file; frame and event then add one flushed line each, and the report closes
 * the file it owns when destroyed.
 */
#include "gui/app/FrameReport.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "platform/Clock.h"

namespace orvek::trelm {

std::FILE* open_tester_file(const char* path) {
    // With O_NONBLOCK, a write-only open of a FIFO that has no reader fails at once instead of
    // blocking, so the caller gets null.
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return nullptr;
    // Its lines wait for a reader that is there, as a plain open's would.
    const int flags = ::fcntl(fd, F_GETFL);
    // If either fcntl call or fdopen fails, no FILE is made; the descriptor is closed below and
    // null returned.
    std::FILE* file = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? ::fdopen(fd, "w") : nullptr;
    if (!file) ::close(fd);
    return file;
}

std::unique_ptr<FrameReport> FrameReport::from_environment() {
    const char* path = std::getenv("ZELKOR_FRAME_REPORT");
    // An unset or empty variable means no report, which is not an error.
    if (!path || !*path) return nullptr;
    std::FILE* file = open_tester_file(path);
    if (!file) {
        std::fprintf(stderr, "frame report '%s' cannot be written\n", path);
        return nullptr;
    }
    return std::make_unique<FrameReport>(file);
}

bool FrameReport::key_on_logo() {
    const char* set = std::getenv("ZELKOR_KEY_ON_LOGO");
    return set && *set;
}

FrameReport::~FrameReport() { std::fclose(file_); }

// Each line goes out at once: the reader watches the file while the game runs.
void FrameReport::frame(int count, const std::string& screen) {
    std::fprintf(file_, "frame %d %llu %llu %s\n", count,
                 static_cast<unsigned long long>(plat::SystemClock().SteadyNs()),
                 static_cast<unsigned long long>(plat::ProcessCpuNs()), screen.c_str());
    std::fflush(file_);
}

void FrameReport::event(const char* what) {
    std::fprintf(file_, "%s %llu\n", what, static_cast<unsigned long long>(plat::SystemClock().SteadyNs()));
    std::fflush(file_);
}

}  // namespace orvek::trelm
