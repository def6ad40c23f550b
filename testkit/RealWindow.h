#pragma once
// The real-window tests' common ground: a run of a program in a window of a
// private X server (Xvfb), driven by a shell script with xdotool, in a
// work folder of its own that is also the program's lock folder, its
// pictures kept in the build tree as artefacts; and reading the dump format of the
// X tools (xwd), true colour with 24 or 32 bits a pixel, into 0xRRGGBB words.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "testkit/Await.h"
#include "tests/support/TestSupport.h"

namespace apptest {

// The first of the programs that is not installed, or "".
std::string MissingTool(std::initializer_list<const char*> programs);

// Whether the scripts' xdotool can type text beyond ASCII: it is given the
// C.UTF-8 locale, which the C library may lack.
bool TypesUtf8();

// Every script starts with these (WindowRun::Run puts them first). $1 is
// the work folder, $2 the program, P the program started (once started).
// xdotool runs in the C.UTF-8 locale (see TypesUtf8).
// Every wait goes through `await` (testkit/await.sh): on while P lives and
// works, up to the test's ceiling. `fail` ends the run (and the program,
// once P holds it; what the run leaves is killed after it); `wait_line
// FILE TEXT [N]` waits until FILE holds N lines with TEXT; `find_window
// TITLE` sets WID to that visible window, polled because a window SDL
// replaces makes --sync give up; `settle [SECONDS]` pauses SECONDS (0.3)
// and on until P's main loop has gone round 20 times since the call, or
// went round and sleeps, so that what it owes the screen is drawn. For a
// probe program: `open_window TITLE TEXT [ARG...]` starts it with its output
// in probe.out and waits until it says "probe: TEXT" and shows its window;
// `says TEXT` waits for "probe: TEXT"; `close_probe` sends Alt+F4 and
// `end_probe` a TERM, both then `wait_end` for its status ("exit N", or
// "WORD N" with `wait_end WORD`).
extern const char* const kScriptStart;

// Shell tools for reading captures of the game's 800 x 600: `pix FILE [X Y]` prints the pixel at (X, Y) of an xwd
// capture (the middle by default; a full-screen window shows the game
// scaled to its width) as blue, green, red hex bytes; `near A B [T]` says
// whether two such colours differ by at most T (8) in each byte (the
// display may keep fewer bits a channel); `wait_pix COLOUR X Y WHAT`
// polls captures of $WID into w.xwd until that pixel is near COLOUR
// (`shows COLOUR X Y` is one such look).
extern const char* const kCaptureTools;

// The game run from a copy in the work folder, without sound (RunGame puts
// these and kCaptureTools before the body): `start_game OUT TITLE` starts it with its output in OUT
// and finds its window; `click X Y` clicks a point of the game, scaled as
// the window is now; `close_game COLOUR [X Y]` sends Alt+F4 and answers
// the close question with Return once it covers the screen of COLOUR.
extern const char* const kGameTools;

struct Capture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF; }
};

bool ReadDump(const std::string& path, Capture* out, std::string* why);

// Keeps a capture as a PNG picture, for people to look at.
void WriteCapturePNG(const Capture& c, const std::string& path);

// "" when the capture equals the PNG picture; else what differs: its size,
// or how many pixels and the first of them.
std::string ComparePicture(const Capture& got, const std::string& expectedPng);

// A 0xRRGGBB colour as `pix` prints it: blue, green, red hex bytes; and back.
std::string CaptureBytes(std::uint32_t rgb);
std::uint32_t CapturedColour(const std::string& bytes);

// The colour of a flat picture as `pix` prints it from a capture: its first
// pixel (or its centre); "missing" when it cannot be read.
std::string CaptureColour(const std::string& png, bool centre = false);

// Whether two 0xRRGGBB colours differ by at most `tolerance` in each channel.
bool NearColour(std::uint32_t a, std::uint32_t b, int tolerance = 8);

// The largest difference of two 0xRRGGBB colours in one channel.
int ChannelDiff(std::uint32_t a, std::uint32_t b);

// A font path with X core fonts SDL can draw its message boxes with
// (xfonts-base's), or "" when they are not installed.
std::string CoreFontPath();

// The lines of a text, without their ends.
std::vector<std::string> Lines(const std::string& text);

// One run under Xvfb: its work folder (removed at the end) and its
// artefacts, kept as `artefactDir`/`prefix` + name.
class WindowRun {
public:
    WindowRun(std::string artefactDir, std::string prefix);

    const std::filesystem::path& path() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }
    std::string read(const std::string& name) const { return testsupport::read_file(dir_.file(name)); }

    // Links a data folder into the work folder as data/.
    bool LinkData(const std::filesystem::path& data) const;

    // Runs kScriptStart and the body under a private X server with one
    // screen of `screen` ("WxHxD"), its output in run.out; the program and
    // the arguments follow the work folder as $2 and on. Its waits give up
    // at the test's ceiling (testkit/Await.h). Returns the status
    // std::system gives.
    int Run(const std::string& screen, const std::string& body, const std::string& program,
            const std::string& args = "") const;

    // The X server's font path for the runs that follow (a folder list as
    // Xvfb's -fp takes it); unset, ZELKOR_XSERVER_FONTS, else the fonts built
    // into the server alone.
    void SetServerFonts(std::string fontPath) { fonts_ = std::move(fontPath); }

    // Run with kCaptureTools and kGameTools before the body, for the game.
    int RunGame(const std::string& screen, const std::string& body, const std::string& program,
                const std::string& args = "") const;

    // run.out, then the named files of the work folder, to show after a
    // failed run.
    std::string Log(std::initializer_list<const char*> files = {}) const;

    // Copies files of the work folder ("/" in a name becomes "_"): pictures
    // (.xwd, .png) into the artefacts, the others into the test's own work
    // folder (ZELKOR_TEST_WORK; none without it); missing ones are skipped.
    void Keep(std::initializer_list<const char*> files) const;

    // The artefact's path for a name.
    std::string Artefact(const std::string& name) const { return artefactDir_ + "/" + prefix_ + name; }

    // Reads the capture `name`.xwd of the work folder and keeps it as the
    // picture `name`.png among the artefacts.
    bool KeepCapture(const std::string& name, Capture* out, std::string* why) const;

private:
    testsupport::TempDir dir_;
    std::string artefactDir_, prefix_, fonts_;
};

}  // namespace apptest
