/*
 * Carries the app's host requests over to a window service, a shell and a clock: windows, cursors,
 * waiting for input, message boxes, the clipboard, the single-instance claim and settings storage.
 * The main loop pumps through PumpMessages, which hands each message to the app, and waits through
 * WaitForInput, which records what ended the wait for the app to read back. Cursors are made on
 * first use and destroyed with the host. The settings store is opened on first access and flushed
 * in the destructor. ClaimSingleInstance and RegisterMessage must run before CreateWindow for the
 * window to get a notify source.
 */
#include "framework/app/shell/PlatformHost.h"

#include <algorithm>
#include <iostream>

#include "framework/app/shell/VantAppBase.h"
#include "orvek/Log.h"
#include "orvek/Withheld.h"

namespace Vant {

namespace {
orvek::LogChannel host_info("vant.app", orvek::log_info_flag);

// 32x32 masks, '#' black, '.' white, ' ' transparent; the rows are drawn
// for this game.
plat::MaskCursor FromArt(const char* const rows[32], int hotX, int hotY) {
    // Each row starts with every AND bit set and no XOR bit set, which is a fully transparent row.
    // A row shorter than 32 characters stops at its terminator and stays transparent from there
    // on.
    plat::MaskCursor c;
    for (int y = 0; y < 32; ++y) {
        std::uint32_t andRow = 0xFFFFFFFFu, xorRow = 0;
        for (int x = 0; x < 32 && rows[y][x]; ++x) {
            // Column 0 is the most significant bit, so x = 3 gives 0x10000000.
            const std::uint32_t bit = 0x80000000u >> x;
            if (rows[y][x] == '#') andRow &= ~bit;
            // A '.' clears the AND bit and sets the XOR bit. A '#' only clears the AND bit, and a
            // space leaves both bits alone.
            if (rows[y][x] == '.') {
                andRow &= ~bit;
                xorRow |= bit;
            }
        }
        c.andPlane[y] = andRow;
        c.xorPlane[y] = xorRow;
    }
    c.hotX = hotX;
    c.hotY = hotY;
    return c;
}

const char* const kHand[32] = {
    "          ##",       "         #..#",      "         #..#",      "         #..#",
    "         #..#",      "         #..###",    "         #..#..###", "         #..#..#..##",
    "      ## #..#..#..#.#", "     #..##.......#..#", "     #...#..........#", "      #.............#",
    "      #.............#", "       #............#", "       #...........#", "        #..........#",
    "        #.........#", "         #........#", "         #........#", "         ##########",
    "", "", "", "", "", "", "", "", "", "", "", ""};

const char* const kDragging[32] = {
    "", "", "", "", "", "",
    "            ## ## ##",    "           #..#..#..##",  "           #..#..#..#.#", "          ##.........#.#",
    "         #..............#", "         #..............#", "          #.............#", "          #............#",
    "           #...........#", "           #...........#", "            #.........#", "            #.........#",
    "            ###########", "", "", "", "", "", "", "", "", "", "", "", "", ""};
}  // namespace

PlatformHost::PlatformHost(plat::WindowService& window, plat::Shell& shell, plat::Clock& clock,
                           std::string settingsPath)
    : window_(window), shell_(shell), clock_(clock), settingsPath_(std::move(settingsPath)) {}

PlatformHost::~PlatformHost() {
    // Whatever still waits is not lost with the host.
    if (store_) store_->Flush();
    // Only cursors that were made are destroyed; a zero handle from a failed creation is skipped.
    if (cursorsMade_)
        for (plat::CursorId c : cursors_)
            if (c) window_.DestroyCursor(c);
}

// The hot spots count columns and rows of the art, from its top left.
plat::MaskCursor PlatformHost::HandCursor() { return FromArt(kHand, 11, 4); }
plat::MaskCursor PlatformHost::DraggingCursor() { return FromArt(kDragging, 15, 10); }

bool PlatformHost::StartWindowing() {
    std::string error;
    if (window_.Start(&error)) return true;
    host_info << "no window: " << error << std::endl;
    // Said where whoever started the program looks, whatever box follows.
    std::cerr << "No window can be opened: " << error << std::endl;
    return false;
}

plat::WindowHandle PlatformHost::CreateWindow(const std::string& title, int x, int y, int width, int height,
                                              bool fullscreen) {
    const plat::WindowHandle w = window_.CreateMainWindow(title, x, y, width, height, fullscreen);
    // The notify source is attached only when an instance was claimed and a message registered
    // beforehand. A window created earlier never gets one.
    if (w && instance_ && notifyMessage_)
        window_.SetNotifySource([this] { return instance_->PollNotify(); }, w, notifyMessage_, instance_->fd());
    return w;
}

void PlatformHost::DestroyWindow(plat::WindowHandle w) { window_.DestroyWindow(w); }

void PlatformHost::ShowWindow(plat::WindowHandle w, bool show) {
    if (show) window_.Show(w);
    else window_.Hide(w);
}

void PlatformHost::RaiseWindow(plat::WindowHandle w) { window_.Raise(w); }
void PlatformHost::RestoreWindow(plat::WindowHandle w) { window_.Raise(w); }
void PlatformHost::MoveWindow(plat::WindowHandle w, int x, int y) { window_.SetWindowPos(w, x, y); }

// Returns false while the window is minimised and leaves x and y untouched. Otherwise it gives the
// outer corner: a client origin of (108, 130) with borders of 8 and 30 gives (100, 100).
bool PlatformHost::WindowPosition(plat::WindowHandle w, int* x, int* y) {
    if (window_.IsMinimised(w)) return false;
    const plat::Rect client = window_.ClientRect(w);
    const plat::BorderSizes b = window_.WindowBorders(w);
    *x = client.x - b.left;
    *y = client.y - b.top;
    return true;
}

HostRect PlatformHost::WorkArea() {
    const plat::Rect r = window_.UsableDesktopBounds();
    // Turns x, y, width and height into edges: {10, 20, 800, 600} becomes {10, 20, 810, 620}.
    return {r.x, r.y, r.x + r.w, r.y + r.h};
}

void PlatformHost::BorderSizes(int* left, int* top, int* right, int* bottom) {
    const plat::BorderSizes b = window_.WindowBorders(0);
    *left = b.left;
    *top = b.top;
    *right = b.right;
    *bottom = b.bottom;
}

void PlatformHost::ClearWindow(plat::WindowHandle w) { window_.ClearWindow(w, 0x000000); }

void PlatformHost::SetTimer(plat::WindowHandle w, std::uintptr_t id, int periodMs) {
    // A period of zero or less becomes 1 ms, so the unsigned cast never sees a negative value.
    window_.SetTimer(w, id, static_cast<std::uint32_t>(periodMs > 0 ? periodMs : 1));
}

void PlatformHost::PumpMessages(VantAppBase* app) {
    window_.PumpEvents([&](const plat::MsgRecord& m) {
        app->CallWindowProc(m);
        // Stops the pump once the app has shut down, so no later message reaches it.
        if (app->mShutdown) window_.StopPump();
    });
}

bool PlatformHost::WaitForInput(std::uint32_t ms) {
    // A hover report is made up by the pump: the wait ends when it is due.
    const std::uint32_t madeUp = window_.MadeUpDueMs();
    // When the made-up hover report is due first, the wait is cut to that time and kMadeUp is set
    // ahead of time. Real input overwrites it. Asking for 50 ms with the report due in 20 waits 20
    // ms and records kMadeUp.
    waitEndedBy_ = madeUp < ms ? plat::waitend::kMadeUp : 0;
    ms = std::min(ms, madeUp);
    const bool realTime = &clock_ == &plat::SystemClock();
    // Only the system clock waits on the window system for real. Any other clock gets a
    // zero-length poll and then sleeps by its own SleepMs.
    const int waited = window_.WaitEvents(realTime ? ms : 0);
    if (waited > 0) {
        waitEndedBy_ = window_.WaitEndedBy();
        return true;
    }
    // A negative result, meaning the wait failed, falls back to sleeping the whole time. A result
    // of zero on the system clock means that time was already spent waiting.
    if (waited < 0 || !realTime) clock_.SleepMs(ms);
    return false;
}

std::uint32_t PlatformHost::RegisterMessage(const std::string& name) {
    // Kept so that CreateWindow can connect the notify source.
    notifyMessage_ = window_.RegisterMessage(name);
    return notifyMessage_;
}

void PlatformHost::SetCapture(plat::WindowHandle w) { window_.SetCapture(w); }
void PlatformHost::ReleaseCapture() { window_.ReleaseCapture(); }

bool PlatformHost::PointerInClient(plat::WindowHandle w, int* x, int* y) {
    // From what the pump saw: asking the desktop where the pointer is costs
    // a round trip on every timer message.
    window_.LastClientCursorPos(x, y);
    // x and y are written even when the answer is false. The bounds are half-open, so x equal to
    // the width is outside.
    if (window_.WindowUnderCursor() != w) return false;
    const plat::Rect client = window_.ClientRect(w);
    return *x >= 0 && *y >= 0 && *x < client.w && *y < client.h;
}

bool PlatformHost::ClientSize(plat::WindowHandle w, int* width, int* height) {
    const plat::Rect client = window_.ClientRect(w);
    *width = client.w;
    *height = client.h;
    // The sizes are written even when a zero width or height makes the result false.
    return client.w > 0 && client.h > 0;
}

void PlatformHost::ShowCursorNumber(int number) {
    // All eleven cursors are made together on the first call. The flag is set even if some
    // creations returned zero.
    if (!cursorsMade_) {
        using SC = plat::SystemCursor;
        cursors_[0] = window_.CreateSystemCursor(SC::Arrow);
        cursors_[1] = window_.CreateMaskCursor(HandCursor());
        cursors_[2] = window_.CreateMaskCursor(DraggingCursor());
        cursors_[3] = window_.CreateSystemCursor(SC::IBeam);
        cursors_[4] = window_.CreateSystemCursor(SC::No);
        cursors_[5] = window_.CreateSystemCursor(SC::SizeAll);
        cursors_[6] = window_.CreateSystemCursor(SC::SizeNESW);
        cursors_[7] = window_.CreateSystemCursor(SC::SizeNS);
        cursors_[8] = window_.CreateSystemCursor(SC::SizeNWSE);
        cursors_[9] = window_.CreateSystemCursor(SC::SizeWE);
        cursors_[10] = window_.CreateSystemCursor(SC::Wait);
        cursorsMade_ = true;
    }
    // 11 and 12 hide the pointer.
    window_.SetCursor(number >= 0 && number <= 10 ? cursors_[number] : 0);
}

int PlatformHost::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
    return shell_.MessageBox(text, caption, flags);
}

bool PlatformHost::OpenURL(const std::string& url) { return shell_.OpenURL(url); }
void PlatformHost::SetClipboardText(const std::string& text) { shell_.SetClipboardText(text); }
std::string PlatformHost::ClipboardText() { return shell_.GetClipboardText(); }

InstanceClaim PlatformHost::ClaimSingleInstance(const std::string& name, const std::string& folder,
                                               std::string* why) {
    // On success the instance is kept, since it later feeds the window's notify source. In every
    // other case it is dropped before returning.
    instance_ = std::make_unique<plat::SingleInstance>(name, folder);
    if (instance_->Acquire()) return InstanceClaim::kOnly;
    if (instance_->state() == plat::SingleInstance::State::kRunning) {
        // The copy that holds a lock beside where the player's link leads
        // may be another game folder's, with a socket of its own.
        if (!instance_->NotifyFirst()) {
            host_info << "the running copy cannot be asked to come to the front: no socket at '"
                      << instance_->socketPath() << "'" << std::endl;
            const std::string lock = instance_->heldLock(), holder = instance_->Holder();
            *why = "is already running for the saves in '" + lock.substr(0, lock.rfind('/')) +
                   "', and its window could not be reached" + (holder.empty() ? "" : ": " + holder + " holds them");
        }
        instance_.reset();
        return InstanceClaim::kRunning;
    }
    *why = instance_->problem();
    instance_.reset();
    // Without the lock the settings are another copy's to write.
    orvek::withhold_folder(SettingsFolder(), *why, false);
    return InstanceClaim::kUnsaved;
}

std::string PlatformHost::SettingsFolder() const {
    const std::size_t slash = settingsPath_.rfind('/');
    // "cfg/vant.ini" gives "cfg" and "vant.ini" gives ".". "/vant.ini" gives an empty string,
    // because the slash is at position 0.
    return slash == std::string::npos ? std::string(".") : settingsPath_.substr(0, slash);
}

plat::SettingsStore& PlatformHost::Store() {
    if (!store_) {
        // Settings another user could have put there, or could read the
        // player's from, are neither read nor written; where the player may
        // not write them (root's, after a run as root), they are read.
        if (const std::string why = plat::UntrustedFolder(SettingsFolder()); !why.empty())
            orvek::withhold_folder(SettingsFolder(), why, true);
        else if (const std::string unwritable = plat::UnwritableFolder(SettingsFolder()); !unwritable.empty())
            orvek::withhold_folder(SettingsFolder(), unwritable, false);
        // The folder checks and Load run once, on the first call; every later call returns this
        // same store.
        store_ = std::make_unique<plat::SettingsStore>(settingsPath_);
        store_->Load();
    }
    return *store_;
}

bool PlatformHost::SettingsWrite(const std::string& key, const std::string& name, std::uint32_t type,
                                 const void* data, std::uint32_t size) {
    // Reading, writing and erasing all go through Store(), so whichever comes first opens and
    // loads the settings.
    return Store().Write(key, name, type, data, size);
}

bool PlatformHost::SettingsRead(const std::string& key, const std::string& name, std::uint32_t* type, void* data,
                                std::uint32_t* size) {
    return Store().Read(key, name, type, data, size);
}

bool PlatformHost::SettingsErase(const std::string& key, const std::string& name) {
    return Store().Erase(key, name);
}

}  // namespace Vant
