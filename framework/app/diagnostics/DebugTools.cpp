// The debug tools: the stopwatch and profiler, the accounting behind the
// image dump, and the folders their pictures go to.
#include "framework/app/diagnostics/DebugTools.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "framework/app/common/Common.h"
#include "framework/graphics/d3d/D3DInterface.h"
#include "framework/graphics/display/DDInterface.h"
#include "framework/graphics/context/Graphics.h"
#include "framework/graphics/image/ImageLib.h"
#include "framework/graphics/fonts/SysFont.h"
#include "orvek/File.h"
#include "orvek/Log.h"
#include "platform/Clock.h"
#include "platform/SingleInstance.h"

namespace Vant {

namespace {

// When SetDebugClock has set it, the stopwatch and the profiler read this clock; null falls back
// to the platform's system clock.
plat::Clock* gDebugClock = nullptr;
plat::Clock& DebugClock() { return gDebugClock ? *gDebugClock : plat::SystemClock(); }

// The profiler: ticks of a 1 GHz processor, that is nanoseconds.
constexpr std::int64_t kTicksPerSecond = 1000000000;
bool gProfiling = false;
std::int64_t gProfileStart = 0;
double gProfileTotalMs = 0.0;

// Readings are signed, so an elapsed time is a plain difference of two of them.
std::int64_t Now() { return static_cast<std::int64_t>(DebugClock().SteadyNs()); }

}  // namespace

// Starting a running timer again only moves its start; the stored duration stays until Stop or
// GetDuration overwrites it.
void PerfTimer::Start() {
    mRunning = true;
    mStart = Now();
}

void PerfTimer::Stop() {
    if (!mRunning) return;
    // Elapsed ticks times 1000, divided by ticks per second, gives milliseconds: 2,500,000 ns
    // becomes 2,500,000,000 / 1,000,000,000 = 2.5 ms. Because of the guard above, a second Stop
    // keeps the first result.
    mDuration = static_cast<double>((Now() - mStart) * 1000) / kTicksPerSecond;
    mRunning = false;
}

double PerfTimer::GetDuration() {
    // While running it returns the time so far and stores it; once stopped it returns the value
    // that Stop fixed.
    if (mRunning) mDuration = static_cast<double>((Now() - mStart) * 1000) / kTicksPerSecond;
    return mDuration;
}

void SetDebugClock(plat::Clock* clock) { gDebugClock = clock; }

void StartProfiling() {
    gProfiling = true;
    gProfileStart = Now();
}

// Stopping without any start measures from tick zero.
void StopProfiling() {
    gProfiling = false;
    gProfileTotalMs = static_cast<double>(Now() - gProfileStart) * 1000.0 / kTicksPerSecond;
}

// Only the total of the last completed Start/Stop pair is reported; while profiling runs, it still
// shows the previous one.
std::string ProfileResults() { return FormatString("Total Time: %.2f\n", gProfileTotalMs); }

bool IsProfiling() { return gProfiling; }

// Any other format gets an empty name, which the dump page prints as nothing.
const char* TextureFormatName(int format) {
    switch (format) {
    case D3DInterface::FormatA8R8G8B8: return "A8R8G8B8";
    case D3DInterface::FormatA4R4G4B4: return "A4R4G4B4";
    case D3DInterface::FormatR5G6B5: return "R5G6B5";
    case D3DInterface::FormatPalette8: return "Palette8";
    default: return "";
    }
}

ImageMemory MeasureImage(MemoryImage* image, const TextureData* texture, bool hasSurface) {
    ImageMemory m;
    m.image = image;
    m.width = image->width;
    m.height = image->height;
    // Negative sizes count as zero, and the product is taken in long long. Bits, surface and
    // native data count four bytes a pixel; palette indices and run-length data count one. A 100 x
    // 50 image with bits and a palette counts 20,000 + 6,024, that is n plus a fixed 1024.
    const long long n = static_cast<long long>(std::max(image->width, 0)) * std::max(image->height, 0);
    if (image->bits) m.bits = 4 * n;
    if (hasSurface) m.surface = 4 * n;
    if (image->palette) m.palette = n + 1024;
    // With a palette, native alpha counts a fixed 1024 instead of four bytes a pixel; native words
    // add four bytes a pixel on top of either.
    if (image->nativeAlphaData) m.nativeAlpha = image->palette ? 1024 : 4 * n;
    if (image->nativeWords) m.nativeAlpha += 4 * n;
    if (image->rlAlphaData) m.rlAlpha = n;
    if (image->rlAdditiveData) m.rlAdditive = n;
    if (texture) {
        m.texture = static_cast<long long>(texture->memory);
        m.textureFormat = TextureFormatName(texture->format);
    }
    m.total = m.bits + m.surface + m.palette + m.nativeAlpha + m.rlAlpha + m.rlAdditive + m.texture;
    m.isVolatile = image->isVolatile;
    m.forced = image->forcedMode;
    m.hasAlpha = image->hasAlpha;
    m.hasTrans = image->hasTrans;
    return m;
}

std::string ImageDumpPage(std::vector<ImageMemory>& images, const std::string& when) {
    // Sorts the caller's vector in place, largest total first. The sort is stable, so equal totals
    // keep their measured order, and position k then names the image's img%04d.png and
    // thumb%04d.jpg.
    std::stable_sort(images.begin(), images.end(),
                     [](const ImageMemory& a, const ImageMemory& b) { return a.total > b.total; });
    ImageMemory sum;
    for (const ImageMemory& m : images) {
        sum.total += m.total;
        sum.bits += m.bits;
        sum.palette += m.palette;
        sum.surface += m.surface;
        sum.texture += m.texture;
        sum.nativeAlpha += m.nativeAlpha;
        sum.rlAlpha += m.rlAlpha;
        sum.rlAdditive += m.rlAdditive;
    }
    // A zero amount prints as an empty cell, so only the kinds an image holds show.
    auto cell = [](const char* name, long long bytes) {
        return bytes ? std::string("<TD>") + name + "<BR>" + CommaSeparate(bytes) + "</TD>" : std::string("<TD>&nbsp;</TD>");
    };
    auto flag = [](const char* name, bool on) { return std::string("<TD>") + (on ? name : "&nbsp;") + "</TD>"; };
    std::string page = "<HTML><BODY BGCOLOR=EEEEFF><CENTER><FONT SIZE=+2><B>" + when + "</B></FONT><BR>";
    page += "Total Image Allocation: " + CommaSeparate(sum.total) + " bytes<BR>";
    page += "<TABLE BORDER=1 CELLSPACING=0 CELLPADDING=4>";
    for (std::size_t k = 0; k < images.size(); ++k) {
        const ImageMemory& m = images[k];
        const std::string file = FormatString("img%04d.png", int(k)), thumb = FormatString("thumb%04d.jpg", int(k));
        page += "<TR><TD><A HREF=" + file + "><IMG SRC=" + thumb + " WIDTH=64 HEIGHT=64></A></TD>";
        page += FormatString("<TD ALIGN=RIGHT>%d x %d<BR>%s bytes</TD>", m.width, m.height, CommaSeparate(m.total).c_str());
        page += cell("mBits", m.bits) + cell("Palletized", m.palette) + cell("DDSurface", m.surface);
        page += m.texture ? "<TD>Texture<BR>" + m.textureFormat + "<BR>" + CommaSeparate(m.texture) + "</TD>"
                          : std::string("<TD>&nbsp;</TD>");
        page += flag("Volatile", m.isVolatile) + flag("Forced", m.forced) + flag("HasAlpha", m.hasAlpha) +
                flag("HasTrans", m.hasTrans);
        page += cell("NativeAlpha", m.nativeAlpha) + cell("RLAlpha", m.rlAlpha) + cell("RLAdditive", m.rlAdditive);
        page += "</TR>\n";
    }
    // The totals row lines up with the columns above: the label under the thumbnail, the overall
    // total under the size column, then bits, palette, surface and texture, four blanks under the
    // flags, then the three alpha kinds.
    page += "<TR><TD>Totals</TD>\n";
    for (long long v : {sum.total, sum.bits, sum.palette, sum.surface, sum.texture})
        page += "<TD>" + CommaSeparate(v) + "</TD>\n";
    for (int i = 0; i < 4; ++i) page += "<TD>&nbsp;</TD>\n";
    for (long long v : {sum.nativeAlpha, sum.rlAlpha, sum.rlAdditive}) page += "<TD>" + CommaSeparate(v) + "</TD>\n";
    page += "</TR></TABLE></CENTER></BODY></HTML>";
    return page;
}

bool DebugFolder(const std::string& name, bool* made, std::string* why) {
    *made = false;
    const std::string quoted = "'" + name + "'";
    struct stat st;
    // lstat sees a link as the entry itself. Only a missing name (ENOENT) is made; any other
    // failure is reported with its errno text.
    if (::lstat(name.c_str(), &st) != 0) {
        // The comma expression stores the reason and returns false in one statement; the later
        // checks use the same form.
        if (errno != ENOENT) return *why = quoted + " cannot be looked at: " + std::strerror(errno), false;
        if (!orvek::create_directories(name + "/_"))
            return *why = quoted + " cannot be made: " + std::strerror(errno), false;
        *made = true;
    }
    if (std::string distrust = plat::UntrustedFolder(name); !distrust.empty()) return *why = std::move(distrust), false;
    // lstat succeeded above, so a stat failure here means a link whose target is gone.
    if (::stat(name.c_str(), &st) != 0) return *why = quoted + " is a link that leads nowhere", false;
    if (!S_ISDIR(st.st_mode))
        return *why = quoted + " is " + orvek::file_kind_text(orvek::file_kind(name)) + ", not a folder", false;
    return true;
}

namespace {

// The entries of a folder opened as dirFd (taken), emptied of the player's.
int ClearOwnIn(int dirFd, uid_t me) {
    // On success the DIR owns dirFd and closedir at the end closes it; on failure the descriptor
    // is closed here, and 1 reports the folder as not emptied.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 1;
    }
    // All names are listed before anything is removed, so removals do not disturb the directory
    // walk.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    const int fd = ::dirfd(dir);
    int left = 0;
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished since the listing counts as gone; any other stat failure
            // counts it as left.
            left += errno != ENOENT;
            continue;
        }
        // Another user's entries are never touched; each counts as one left.
        if (st.st_uid != me) {
            ++left;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // Opened as what was looked at: a folder, not a link put in its place.
            const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat opened;
            // The opened folder must still be the player's, or it is closed and counted as left.
            // When it is, the recursive call takes the descriptor, and the folder is removed only
            // when it came out empty.
            const bool same = sub >= 0 && ::fstat(sub, &opened) == 0 && opened.st_uid == me;
            const int inner = same ? ClearOwnIn(sub, me) : 1;
            if (!same && sub >= 0) ::close(sub);
            if (inner == 0 && ::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0) continue;
            ++left;
            continue;
        }
        // Files and links are unlinked by name, so a link goes without its target being followed.
        if (::unlinkat(fd, name.c_str(), 0) != 0) ++left;
    }
    ::closedir(dir);
    return left;
}

}  // namespace

// The effective user decides what is the player's; a folder that cannot be opened counts as one
// entry left.
int ClearOwnEntries(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? 1 : ClearOwnIn(fd, ::geteuid());
}

}  // namespace Vant
