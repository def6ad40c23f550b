#pragma once
// A developer's record of what the game shows, so that a start can be
// timed from outside the process: with the environment variable
// ZELKOR_FRAME_REPORT naming a file, every frame put on the screen adds a
// line "frame <count> <steady ns> <process CPU ns> <screen>", where screen
// is "logo <index> <opacity>" (opacity 0-255, -1 for none), "loading",
// "menu" (the main menu, with any dialog over it), "none" or "other"; the windowed game's rest while the desktop's
// saver would run adds "rest <steady ns>", and its waking "wake <steady ns>".
// The steady clock is the system's monotonic one. With ZELKOR_KEY_ON_LOGO
// set as well, the first frame that shows a logo is answered with a key, as
// a player who skips the logos, so a start reaches the main menu at once
// where no one can press one (SDL's dummy video driver).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace orvek::trelm {

// A file a tester names (the frame report, ZELKOR_STATE_LOG), opened as
// fopen's "w" would, but without waiting on a FIFO that nothing reads: null
// then, as when it cannot be opened.
std::FILE* open_tester_file(const char* path);

class FrameReport {
public:
    // From the environment; null when it names no file or the file cannot
    // be opened (said on standard error).
    static std::unique_ptr<FrameReport> from_environment();
    // ZELKOR_KEY_ON_LOGO is set.
    static bool key_on_logo();
    explicit FrameReport(std::FILE* file) : file_(file) {}
    ~FrameReport();
    FrameReport(const FrameReport&) = delete;
    FrameReport& operator=(const FrameReport&) = delete;

    void frame(int count, const std::string& screen);
    void event(const char* what);

private:
    std::FILE* file_;
};

}  // namespace orvek::trelm
