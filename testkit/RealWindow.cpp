/*
 * Runs window tests as shell scripts under a private X server and checks the pictures they
 * capture. Run writes run.sh as the shared start followed by the test's body, runs it with a time
 * limit, then kills and names whatever the script left running. RunGame puts the capture and game
 * helpers before the body. ReadDump decodes a window dump into a Capture, which KeepCapture keeps
 * as a PNG and ComparePicture checks against an expected PNG.
 */
#include "testkit/RealWindow.h"

#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "framework/graphics/image/ImageLib.h"
#include "testkit/Leftovers.h"

namespace apptest {

// True when the C.UTF-8 locale exists, which the script's xdotool wrapper needs to type non-ASCII
// text; the locale is opened only for this test and freed at once.
bool TypesUtf8() {
    const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    if (utf8 == locale_t(0)) return false;
    ::freelocale(utf8);
    return true;
}

// Answers the first program that the shell's command -v does not find, checked in order, or an
// empty string when all of them are found.
std::string MissingTool(std::initializer_list<const char*> programs) {
    for (const char* p : programs)
        if (std::system(("command -v " + std::string(p) + " >/dev/null 2>&1").c_str()) != 0) return p;
    return "";
}

// The script gets the run folder as $1 and the program as $2. When an await fails, fail prints its
// reason, kills the started program and exits with 3. settled holds once the loop has gone round
// 20 times since the pause, or once it has gone round at all and two calls in a row see it asleep
// at the same pass count.
const char* const kScriptStart = ". '" ZELKOR_AWAIT_SH "'" R"SH(
set -u
cd "$1"
# The desktop libraries SDL loads keep blocks to the end of the process.
export ASAN_OPTIONS=detect_leaks=0
# Runs side by side never share a runtime folder (single-instance socket).
export XDG_RUNTIME_DIR="$1"
P=""
# xdotool reads the text it types in the locale's encoding: in the POSIX
# locale a login without one has (cron, su -, a container), it types no
# Cyrillic at all. The scripts are UTF-8.
xdotool() { LC_ALL=C.UTF-8 command xdotool "$@"; }
fail() { echo "$1"; [ -n "$P" ] && kill $P 2>/dev/null; exit 3; }
has_lines() { n=$(grep -c "$2" "$1" 2>/dev/null); [ "${n:-0}" -ge "${3:-1}" ]; }
wait_line() { AWAIT_EVERY=0.25 await "waiting for '$2' in $1" has_lines "$@" || fail "$AWAIT_WHY"; }
visible() { WID=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1); [ -n "$WID" ]; }
find_window() { AWAIT_EVERY=0.25 await "waiting for the window '$1'" visible "$1" || fail "$AWAIT_WHY"; }
says() { wait_line probe.out "probe: $1"; }
# The window is searched once the probe says it is open: a window found
# earlier may be one SDL replaces.
open_window() {
  title=$1; text=$2; shift 2
  "$PROGRAM" "$@" > probe.out 2>&1 &
  P=$!
  AWAIT_FILES="probe.out events.txt"
  says "$text"
  find_window "$title"
}
ended() { ! kill -0 $P 2>/dev/null; }
wait_end() { await "waiting for the program to end" ended || fail "$AWAIT_WHY"; wait $P; echo "${1:-exit} $?"; }
close_probe() { xdotool key alt+F4; wait_end; }
end_probe() { kill -TERM $P; wait_end; }
# A pause alone may end before a loaded machine's program drew what it
# owes the screen; 20 passes of its main loop after the pause surely have.
# A loop with nothing due sleeps long rather than go round: once it went
# round since the pause and is seen asleep twice in the same sleep, it owes
# nothing either. Its state says so, not a quiet spell of the wall clock: a
# busy machine holds a working loop off its processor for any time, and
# such a loop is runnable, not asleep.
asleep() {
  local stat
  read -r stat 2>/dev/null < "/proc/$P/task/$P/stat" || return 1
  stat=${stat##*) }
  [ "${stat%% *}" = S ]
}
settle() {
  passes; settle_from=$PASSES; slept_at=""
  sleep "${1:-0.3}"
  [ -n "$P" ] || return 0
  await "waiting for the program's loop to go round" settled || fail "$AWAIT_WHY"
}
settled() {
  passes; [ "$PASSES" -ge $((settle_from + 20)) ] && return 0
  local was=$slept_at
  slept_at=""
  [ "$PASSES" -gt "$settle_from" ] && asleep || return 1
  slept_at=$PASSES
  [ "$was" = "$PASSES" ]
}
PROGRAM=$2
)SH";

// pix reads the header words that ReadDump also reads and prints three bytes of the pixel at x, y,
// given for an 800-wide window and scaled to the dump's width. In a 1600-wide dump, the default
// 400, 300 reads column 800 of row 600. near lets each byte pair differ by 8 unless told
// otherwise.
const char* const kCaptureTools = R"SH(
pix() {
  h=$(od -An -tu4 --endian=big -N4 "$1" | tr -d ' ')
  w=$(od -An -tu4 --endian=big -j16 -N4 "$1" | tr -d ' ')
  bpl=$(od -An -tu4 --endian=big -j48 -N4 "$1" | tr -d ' ')
  nc=$(od -An -tu4 --endian=big -j76 -N4 "$1" | tr -d ' ')
  od -An -tx1 -j$((h + nc * 12 + ${3:-300} * w / 800 * bpl + ${2:-400} * w / 800 * 4)) -N3 "$1" | tr -d ' \n'
}
near() {
  for k in 0 2 4; do
    d=$(( 16#${1:$k:2} - 16#${2:$k:2} ))
    [ ${d#-} -le ${3:-8} ] || return 1
  done
}
shows() { xwd -silent -id "$WID" -out w.xwd 2>/dev/null && near "$(pix w.xwd $2 $3)" "$1"; }
wait_pix() { await "waiting for $4" shows "$@" || fail "$AWAIT_WHY"; }
)SH";

// The program is linked as ./zelkor in the run folder, or copied when a link fails. click scales
// 800-wide coordinates by the window's width, so 400, 300 in a 1200-wide window clicks 600, 450.
// asked holds once the sampled pixel no longer matches the given colour.
const char* const kGameTools = R"SH(
ln "$2" ./zelkor 2>/dev/null || cp "$2" ./zelkor
export SDL_AUDIODRIVER=dummy
start_game() {
  ./zelkor > "$1" 2>&1 &
  P=$!
  AWAIT_FILES="$1 ${ZELKOR_FRAME_REPORT-}"
  find_window "$2"
}
click() {
  ww=$(xdotool getwindowgeometry "$WID" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
  xdotool mousemove --window "$WID" $(( $1 * ${ww:-800} / 800 )) $(( $2 * ${ww:-800} / 800 )) click 1
}
# Return answers the close question only once it is shown: a loaded
# machine may take longer than any fixed pause to draw it.
asked() { xwd -silent -id "$WID" -out q.xwd 2>/dev/null && ! near "$(pix q.xwd ${2:-400} ${3:-300})" "$1"; }
close_game() {
  xdotool windowfocus --sync "$WID"
  xdotool key alt+F4
  await "waiting for the close question" asked "$@" || fail "$AWAIT_WHY"
  xdotool key Return
}
)SH";

// Header words are big-endian 32-bit values, read by index. Only format 2 with 24 or 32 bits per
// pixel and masks FF0000, FF00 and FF is accepted; on a failure, why names the reason.
bool ReadDump(const std::string& path, Capture* out, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto field = [&](std::size_t i) -> std::uint32_t {
        const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + i * 4;
        return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
    };
    // 100 bytes cover every header word read, the last being word 19 at bytes 76 to 79.
    if (data.size() < 100) return *why = path + ": too short", false;
    const std::uint32_t headerSize = field(0), format = field(2), width = field(4), height = field(5);
    const std::uint32_t byteOrder = field(7), bpp = field(11), bytesPerLine = field(12);
    const std::uint32_t red = field(14), green = field(15), blue = field(16), colours = field(19);
    if (format != 2 || (bpp != 32 && bpp != 24) || red != 0xFF0000 || green != 0xFF00 || blue != 0xFF)
        return *why = path + ": not a true-colour dump", false;
    // Pixels follow the header and 12 bytes per colour entry, so a 100-byte header with 256
    // colours puts them at byte 3172.
    const std::size_t start = headerSize + std::size_t(colours) * 12;
    if (width > 10000 || height > 10000 || data.size() < start + std::size_t(bytesPerLine) * height)
        return *why = path + ": truncated", false;
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    out->pixels.assign(std::size_t(width) * height, 0);
    const unsigned step = bpp / 8;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto* p = reinterpret_cast<const unsigned char*>(data.data()) + start + y * bytesPerLine + x * step;
            std::uint32_t v = 0;
            for (unsigned b = 0; b < step; ++b)
                v |= std::uint32_t(p[b]) << (byteOrder == 0 ? 8 * b : 8 * (step - 1 - b));
            out->pixels[std::size_t(y) * width + x] = v;
        }
    return true;
}

void WriteCapturePNG(const Capture& c, const std::string& path) {
    ImageLib::Image png(c.width, c.height);
    // Only the low 24 bits are kept and the top byte is set, so the PNG is fully opaque.
    for (std::size_t i = 0; i < c.pixels.size(); ++i) png.bits[i] = 0xFF000000u | (c.pixels[i] & 0xFFFFFF);
    ImageLib::WritePNGImage(path, png);
}

// Answers an empty string when every pixel's low 24 bits match; otherwise a message naming the
// missing file, the size mismatch, or the count of differing pixels with the first in row order.
std::string ComparePicture(const Capture& got, const std::string& expectedPng) {
    ImageLib::ImagePtr expected = ImageLib::GetPNGImage(expectedPng);
    if (!expected) return "no " + expectedPng;
    if (got.width != expected->width || got.height != expected->height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", not " +
               std::to_string(expected->width) + "x" + std::to_string(expected->height);
    int wrong = 0, fx = -1, fy = -1;
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x)
            if (got.At(x, y) != (expected->bits[std::size_t(y) * expected->width + x] & 0xFFFFFF))
                if (wrong++ == 0) fx = x, fy = y;
    if (wrong == 0) return "";
    return std::to_string(wrong) + " pixels differ, first at " + std::to_string(fx) + "," + std::to_string(fy);
}

// Prints the low byte first, so 0x112233 becomes "332211", the order in which the low three bytes
// sit in a dump with byte order 0.
std::string CaptureBytes(std::uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
    return text;
}

// Undoes CaptureBytes: "332211" gives back 0x112233.
std::uint32_t CapturedColour(const std::string& bytes) {
    const std::uint32_t v = std::stoul(bytes, nullptr, 16);
    return (v & 0xFF) << 16 | (v & 0xFF00) | (v >> 16 & 0xFF);
}

// Answers the centre or top-left pixel of the PNG in CaptureBytes form, or "missing" when the PNG
// does not load.
std::string CaptureColour(const std::string& png, bool centre) {
    ImageLib::ImagePtr p = ImageLib::GetPNGImage(png);
    if (!p) return "missing";
    // A round sprite is clear at its corners.
    return CaptureBytes(centre ? p->bits[std::size_t(p->height / 2) * p->width + p->width / 2] : p->bits[0]);
}

// The tolerance bounds each channel on its own, not the sum of the channels.
bool NearColour(std::uint32_t a, std::uint32_t b, int tolerance) {
    return ChannelDiff(a, b) <= tolerance;
}

// Answers the largest difference among the three low bytes: 0x102030 against 0x0F2A30 gives 10,
// from the middle byte.
int ChannelDiff(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift : {0, 8, 16}) {
        const int d = std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
        if (d > worst) worst = d;
    }
    return worst;
}

// Answers the X core font folder followed by the server's built-in fonts as one comma-separated
// path when the folder has a fonts.dir; otherwise an empty string.
std::string CoreFontPath() {
    const char* const folder = "/usr/share/fonts/X11/misc";
    std::error_code ec;
    if (!std::filesystem::exists(std::string(folder) + "/fonts.dir", ec)) return "";
    return std::string(folder) + ",built-ins";
}

// Splits on newlines: a final newline adds no empty line, while empty lines inside the text are
// kept.
std::vector<std::string> Lines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

WindowRun::WindowRun(std::string artefactDir, std::string prefix)
    : artefactDir_(std::move(artefactDir)), prefix_(std::move(prefix)) {
    std::error_code ec;
    std::filesystem::create_directories(artefactDir_, ec);
}

// Links data as "data" inside the run folder; answers false when the link cannot be made, which
// includes the case where that name already exists.
bool WindowRun::LinkData(const std::filesystem::path& data) const {
    std::error_code ec;
    std::filesystem::create_directory_symlink(data, path() / "data", ec);
    return !ec;
}

int WindowRun::Run(const std::string& screen, const std::string& body, const std::string& program,
                   const std::string& args) const {
    testsupport::write_file(file("run.sh"), std::string(kScriptStart) + body);
    // The script's waits give up at the ceiling; the overall limit only
    // ends one stuck outside them, and still leaves time to report.
    const std::string fonts = fonts_.empty() ? "" : "ZELKOR_XSERVER_FONTS='" + fonts_ + "' ";
    // The X server script gets the screen, then bash on run.sh with the run folder as $1, the
    // program as $2 and any further arguments, all output going to run.out.
    const std::string cmd = fonts + "ZELKOR_WAIT_UNTIL=" + std::to_string(CeilingEpochSeconds()) + " timeout " +
                            std::to_string(SecondsLeft() + 20) + " bash " ZELKOR_PRIVATE_XSERVER " " + screen +
                            " bash " + file("run.sh") + " " + dir_.str() + " " + program +
                            (args.empty() ? "" : " " + args) + " > " + file("run.out") + " 2>&1";
    // Whatever the script left (a program its end did not stop, and what
    // that started) ends with the run; its output names it.
    AdoptOrphans();
    const int status = std::system(cmd.c_str());
    std::string left;
    for (const std::string& process : EndLeftovers())
        left += "left running after the script, killed: " + process + "\n";
    // The kill notes are appended after the script's output, so Log shows them.
    if (!left.empty()) testsupport::write_file(file("run.out"), read("run.out") + left);
    return status;
}

int WindowRun::RunGame(const std::string& screen, const std::string& body, const std::string& program,
                       const std::string& args) const {
    // The capture tools come first because close_game's asked uses pix and near.
    return Run(screen, std::string(kCaptureTools) + kGameTools + body, program, args);
}

std::string WindowRun::Log(std::initializer_list<const char*> files) const {
    std::string text = read("run.out");
    for (const char* f : files) text += read(f);
    return text;
}

void WindowRun::Keep(std::initializer_list<const char*> files) const {
    // Pictures join the artefacts, for people to look at; the run's other
    // files go to the test's own work folder when ctest gave it one (a run
    // by hand shows them when it fails), never into the build tree around.
    const char* work = std::getenv("ZELKOR_TEST_WORK");
    std::error_code ec;
    for (const char* f : files) {
        // Slashes become underscores so each file gets one flat name: shots/a.png is kept as
        // shots_a.png. Non-picture files are skipped when ZELKOR_TEST_WORK is unset or empty, and
        // copy errors are ignored.
        std::string name = f;
        for (char& c : name)
            if (c == '/') c = '_';
        const std::string extension = std::filesystem::path(name).extension().string();
        const bool picture = extension == ".xwd" || extension == ".png";
        if (!picture && !(work && *work)) continue;
        const std::string to = picture ? Artefact(name) : std::string(work) + "/" + prefix_ + name;
        std::filesystem::copy_file(file(f), to, std::filesystem::copy_options::overwrite_existing, ec);
    }
}

// Reads name.xwd from the run folder into out and writes it as name.png among the artefacts; if
// ReadDump refuses the dump, why says why and no PNG is written.
bool WindowRun::KeepCapture(const std::string& name, Capture* out, std::string* why) const {
    if (!ReadDump(file(name + ".xwd"), out, why)) return false;
    WriteCapturePNG(*out, Artefact(name + ".png"));
    return true;
}

}  // namespace apptest
