// The application's services to the rest of the program: the main window
// and screen modes, cursors, message boxes, volumes and muting, opening a
// web page, version and crash texts, loading progress, the clipboard and
// deferred deletion.
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "framework/app/shell/VantAppBase.h"
#include "framework/graphics/display/DDInterface.h"
#include "orvek/File.h"
#include "orvek/Path.h"

namespace Vant {

// With preferredX at -1 both preferred values are ignored: the window is centred across and placed
// 0.382 of the free height down. For example, a work area from top 0 and 1000 high with an outer
// height of 600 leaves 400 free; 400 * -0.382 = -152.8 truncates to -152, so y = 0 + 152.
// Otherwise the position is kept at least 4 pixels inside each edge.
void VantAppBase::PlaceWindow(const HostRect& work, int outerWidth, int outerHeight, int preferredX,
                              int preferredY, int* x, int* y) {
    if (preferredX == -1) {
        *x = work.left + (work.width() - outerWidth) / 2;
        *y = work.top - static_cast<int>((work.height() - outerHeight) * -0.382);
        return;
    }
    *x = std::max(preferredX, work.left + 4);
    *y = std::max(preferredY, work.top + 4);
    // The right and bottom rules run last and win. For example, right 1920, outer width 800 and
    // preferred x 1200 reach 2000 >= 1916, so x becomes 1116.
    if (*x + outerWidth >= work.right - 4) *x = work.right - 4 - outerWidth;
    if (*y + outerHeight >= work.bottom - 4) *y = work.bottom - 4 - outerHeight;
}

void VantAppBase::CreateMainWindow() {
    if (mHWnd) {
        // What the display made for the window goes first. The window goes
        // once the new one shows: gone now, the desktop would show its own
        // cursor where the game's was while the new display starts. One
        // never shown goes at once.
        if (mDisplay) mDisplay->Cleanup();
        if (mReplacedHWnd) mHost->DestroyWindow(mHWnd);
        else mReplacedHWnd = mHWnd;
        mHWnd = 0;
    }
    // A demo being played always gets a bordered window. Otherwise full screen is chosen when
    // windowed mode is off or a full-screen window is asked for.
    const bool fullscreen = !mPlayingDemo && (!mIsWindowed || mFullScreenWindow);
    if (fullscreen) {
        mHWnd = mHost->CreateWindow(mTitle, 0, 0, mWidth, mHeight, true);
        mIsPhysWindowed = false;
    } else {
        // The borders turn the client size into the outer size that is placed. For example, an
        // 800-wide client with 3-pixel side borders is placed as 806 wide, while CreateWindow
        // still takes the client size.
        int left = 0, top = 0, right = 0, bottom = 0;
        mHost->BorderSizes(&left, &top, &right, &bottom);
        int x = 0, y = 0;
        PlaceWindow(mHost->WorkArea(), mWidth + left + right, mHeight + top + bottom, mPreferredX, mPreferredY, &x,
                    &y);
        mHWnd = mHost->CreateWindow(mTitle, x, y, mWidth, mHeight, false);
        mIsPhysWindowed = true;
    }
    if (!mHWnd) {
        // DoExit calls an exit function that can be replaced, and a replacement may return, so
        // each fatal path returns at once.
        Popup("Failed to create the main window.");
        DoExit(1);
        return;
    }
    // The display is made once and kept across window re-creations, so the saved 3D choice is
    // applied only here.
    if (!mDisplay) {
        mDisplay = MakeDisplay();
        std::uint32_t is3D = 0;
        if (RegistryReadDword("Is3D", &is3D)) mDisplay->Set3D(is3D != 0);
    }
    PreDisplayInit();
    ReleaseImages();
    const int result = mDisplay->Init(mHWnd, mIsPhysWindowed);
    // The screen mode is recorded after every Init, whether it succeeded or failed.
    RecordScreenMode();
    switch (result) {
    case DisplayInterface::kOk:
        break;
    // When a full-screen mode cannot be had, the window is made again in windowed mode;
    // SwitchScreenMode calls back into this method. The mForceWindowed flag set here lets a later
    // bad-depth result in the window end the run instead of going back to full screen.
    case DisplayInterface::kModeUnavailable:
    case DisplayInterface::kModeUnavailable2:
        if (!mIsPhysWindowed) {
            mForceWindowed = true;
            SwitchScreenMode(true);
            return;
        }
        [[fallthrough]];
    case DisplayInterface::kBadDesktopDepth:
        // A bad desktop depth in a window tries full screen once. mForceFullscreen then makes
        // SwitchScreenMode refuse windowed requests.
        if (result == DisplayInterface::kBadDesktopDepth && mIsPhysWindowed) {
            if (mForceWindowed) {
                Popup("Please set your desktop color depth to 16 bit.");
                DoExit(1);
                return;
            }
            mForceFullscreen = true;
            SwitchScreenMode(false);
            return;
        }
        [[fallthrough]];
    default:
        // Every other failure, and the cases that fall through, first retry in 2D with
        // reinitialization; a failure in 2D without kNo3D is fatal.
        if (result == DisplayInterface::kNo3D || mDisplay->Is3D()) {
            Set3DMode(false, true);
        } else {
            Popup("Failed to initialize DirectDraw: " + DDInterface::ResultToString(result) + " " +
                  mDisplay->ErrorText());
            DoExit(1);
            return;
        }
    }
    // A window made while minimized counts as regained focus: the mute taken when focus was lost
    // is undone.
    if (mMinimized) {
        mMinimized = false;
        if (mMuteOnLostFocus) Unmute(true);
        RehupFocus();
    }
    RestoreImages();
    mWidgetManager->MarkAllDirty();
    // Each new window needs its own timer, set with the frame time as its period.
    mHost->SetTimer(mHWnd, plat::msg::kAppTimerId, mFrameTime);
    UpdateScreenSaverInhibit();
    // The new window may show the picture at another scale, which the
    // desktop's cursor follows.
    ApplyCursor();
}

void VantAppBase::UpdateScreenSaverInhibit() {
    // The desktop's saver stays away while the game would refuse the
    // system's screen-save and monitor-power requests.
    mHost->InhibitScreenSaver(!(MayRest() && mIsPhysWindowed));
}

void VantAppBase::SwitchScreenMode(bool wantWindowed, bool is3D, bool force) {
    if (mForceFullscreen) wantWindowed = false;
    // An unchanged mode, unless forced, only switches 3D in place with reinitialization. Otherwise
    // 3D is set without reinitializing, because the Init inside CreateMainWindow applies it.
    if (wantWindowed == mIsWindowed && !force) {
        Set3DMode(is3D, true);
        return;
    }
    Set3DMode(is3D, false);
    mIsWindowed = wantWindowed;
    CreateMainWindow();
    if (!mIsOpeningURL && mHWnd) {
        mHost->ShowWindow(mHWnd, true);
        mHost->RaiseWindow(mHWnd);
    }
    // The window that CreateMainWindow kept aside goes only now, after the new one is shown.
    if (mReplacedHWnd) mHost->DestroyWindow(mReplacedHWnd);
    mReplacedHWnd = 0;
    if (mSoundManager) mSoundManager->SetCooperativeWindow(SoundWindow(mHWnd), mIsWindowed);
    mLastTime = Tick();
}

void VantAppBase::SwitchScreenMode(bool wantWindowed) {
    SwitchScreenMode(wantWindowed, mDisplay ? mDisplay->Is3D() : false, false);
}

// The same windowed mode and 3D state, forced, so the window and display are always made again.
void VantAppBase::ReapplyScreenMode() { SwitchScreenMode(mIsWindowed, mDisplay ? mDisplay->Is3D() : false, true); }

void VantAppBase::Set3DMode(bool on, bool reinit) {
    // Setting the value it already has does nothing. Any real change is marked as made by the
    // user, and ConfirmHardwareAcceleration acts on that mark at exit.
    if (!mDisplay || mDisplay->Is3D() == on) return;
    mUserChanged3DSetting = true;
    mDisplay->Set3D(on);
    if (!reinit) return;
    PreDisplayInit();
    PurgeImages();
    const int result = mDisplay->Init(mHWnd, mIsPhysWindowed);
    RecordScreenMode();
    if (result != DisplayInterface::kOk) {
        // Failing to turn 3D off is fatal. Failing to turn it on retries with 3D off, so the
        // recursion is at most one call deep.
        if (!on) {
            Popup("Failed to initialize DirectDraw: " + mDisplay->ErrorText());
            DoExit(1);
            return;
        }
        Set3DMode(false, true);
        return;
    }
    RestoreImages();
    mWidgetManager->MarkAllDirty();
}

void VantAppBase::SetVideoOnlyDraw(bool flag) {
    if (flag == mVideoOnlyDraw) return;
    mVideoOnlyDraw = flag;
    if (mDisplay) mDisplay->SetVideoOnlyDraw(flag);
    mWidgetManager->MarkAllDirty();
}

void VantAppBase::ApplyCursor() {
    if (!mDisplay) return;
    ShowAskedCursor();
    // What a cursor's picture replaced goes now that another shows.
    FreeDroppedCursors();
}

void VantAppBase::ShowAskedCursor() {
    if (mIsWindowHidden || !mMouseIn) {
        mHost->ShowCursorNumber(0);
        // The pointer is not over the picture: no software cursor lingers
        // at its last place there.
        if (DDInterface* dd = GetDDInterface(); dd && dd->SetCursorImage(nullptr)) mForceDraw = true;
        FollowCursor(false);
        return;
    }
    // Only cursor numbers 0 to 12 are known; any other number shows system cursor 0 and no image.
    const bool known = mCursorNum >= 0 && mCursorNum <= 12;
    Image* image = known ? mCursorImages[mCursorNum] : nullptr;
    DDInterface* dd = GetDDInterface();
    // The cursor's image is used only during demo playback, with custom cursors enabled, or for
    // cursor 12.
    if (image && dd && (mPlayingDemo || mCustomCursorsEnabled || mCursorNum == 12)) {
        // The desktop draws the picture and moves it with the pointer,
        // however long the loop is busy; a demo's pointer is the recorded
        // one, which only the display can follow.
        if (const plat::CursorId own = mPlayingDemo ? 0 : DesktopCursor(mCursorNum)) {
            mHost->ShowCursor(own);
            if (dd->SetCursorImage(nullptr)) mForceDraw = true;
            mSoftwareCursorInUse = false;
            FollowCursor(false);
            return;
        }
        // The display draws this one; the system's pointer stays hidden
        // over the picture.
        if (dd->SetCursorImage(image)) {
            mForceDraw = true;
            NoteCursor();
        }
        mHost->ShowCursorNumber(11);
        mSoftwareCursorInUse = true;
        FollowCursor(true);
        return;
    }
    mHost->ShowCursorNumber(known ? mCursorNum : 0);
    if (dd && dd->SetCursorImage(nullptr)) mForceDraw = true;
    mSoftwareCursorInUse = false;
    FollowCursor(false);
}

void VantAppBase::SetCursor(int number) {
    mCursorNum = number;
    ApplyCursor();
}

void VantAppBase::SetCustomCursorsFlag(bool flag) {
    mCustomCursorsEnabled = flag;
    ApplyCursor();
}

void VantAppBase::BeginPopup() {
    if (!mIsPhysWindowed) mNoDefer = true;
}

// The time spent in the box is dropped from the update accumulator, so updates do not try to catch
// it up. Keys and pressed buttons are released, because their releases may have gone to the box.
void VantAppBase::EndPopup() {
    if (!mIsPhysWindowed) mNoDefer = false;
    mUpdateFTimeAcc = 0.0;
    mLastTimeCheck = Tick();
    ClearKeyStates();
    if (mWidgetManager->HasPressedButtons()) {
        mWidgetManager->ReleasePressed();
        mHost->ReleaseCapture();
    }
}

int VantAppBase::MsgBox(const std::string& text, const std::string& caption, unsigned flags) {
    // A screen saver shows no boxes: the text is logged and the answer is always OK.
    if (mIsScreenSaver) {
        LogScreenSaverError(text);
        return mb::kIdOk;
    }
    BeginPopup();
    const int answer = mHost->MessageBox(text, caption, flags);
    EndPopup();
    return answer;
}

void VantAppBase::Popup(const std::string& text) {
    if (mIsScreenSaver) {
        LogScreenSaverError(text);
        return;
    }
    BeginPopup();
    // After shutdown the box is skipped, but the End/BeginPopup bracketing still runs.
    if (!mShutdown) mHost->MessageBox(text, "FATAL ERROR", mb::kIconError);
    EndPopup();
}

void VantAppBase::LogScreenSaverError(const std::string& text) {
    // A fixed name in the game's folder: only the player's own file is written.
    const int fd = orvek::open_own_file("ScrError.txt", O_WRONLY | O_CREAT | (mLogScreenSaverOpened ? O_APPEND : O_TRUNC));
    mLogScreenSaverOpened = true;
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
    if (!f) {
        // When fdopen fails, the descriptor is closed here because no stream owns it.
        if (fd >= 0) ::close(fd);
        return;
    }
    const unsigned tick = Tick();
    std::fprintf(f, "%s %u %u\n", text.c_str(), tick, tick);
    std::fclose(f);
}

void VantAppBase::HideAndSilence() {
    // The zero is stored as the music volume itself, so later Mute and Unmute calls keep the music
    // silent.
    SetMusicVolume(0.0);
    if (mHWnd) mHost->ShowWindow(mHWnd, false);
    mIsWindowHidden = true;
    ApplyCursor();
}

// A new instance played once and released by the manager when done.
bool VantAppBase::PlaySample(int id, int pan) {
    // A negative id is rejected before the cast to unsigned would turn it into a huge one.
    if (!mSoundManager || id < 0) return false;
    SoundInstance* instance = mSoundManager->GetSoundInstance(static_cast<unsigned>(id));
    if (!instance) return false;
    instance->SetPan(pan);
    return instance->Play(false, true);
}

bool VantAppBase::PlaySample(int id) {
    if (!mSoundManager || id < 0) return false;
    SoundInstance* instance = mSoundManager->GetSoundInstance(static_cast<unsigned>(id));
    return instance && instance->Play(false, true);
}

// Without a sound manager the volume is reported as full.
double VantAppBase::GetMasterVolume() { return mSoundManager ? mSoundManager->GetMasterVolume() : 1.0; }

void VantAppBase::SetMasterVolume(double v) {
    mSfxVolume = v;
    if (mSoundManager) mSoundManager->SetMasterVolume(v);
}

void VantAppBase::SetMusicVolume(double v) {
    mMusicVolume = v;
    if (mMusicInterface) mMusicInterface->SetVolume(mMuteCount > 0 ? 0.0 : v);
}

void VantAppBase::SetSfxVolume(double v) {
    mSfxVolume = v;
    if (mSoundManager) mSoundManager->SetVolume(mMuteCount > 0 ? 0.0 : v);
}

void VantAppBase::Mute(bool autoMute) {
    // Mutes are counted. For example, two Mute calls and one Unmute still leave the count at 1, so
    // zero volume is applied.
    ++mMuteCount;
    if (autoMute) ++mAutoMuteCount;
    SetMusicVolume(mMusicVolume);
    SetSfxVolume(mSfxVolume);
}

void VantAppBase::Unmute(bool autoMute) {
    // An Unmute at count 0 changes nothing, but it still reapplies both volumes.
    if (mMuteCount > 0) {
        --mMuteCount;
        if (autoMute) --mAutoMuteCount;
    }
    SetMusicVolume(mMusicVolume);
    SetSfxVolume(mSfxVolume);
}

bool VantAppBase::OpenURL(const std::string& url, bool shutdownAfter) {
    // Asking again for the URL already being opened succeeds without opening it twice.
    if (mIsOpeningURL && url == mOpeningURL) return true;
    mShutdownOnURLOpen = shutdownAfter;
    mIsOpeningURL = true;
    mOpeningURL = url;
    mOpeningURLTime = Tick();
    if (mHost->OpenURL(url)) return true;
    URLOpenFailed(url);
    return false;
}

void VantAppBase::URLOpenFailed(const std::string&) { mIsOpeningURL = false; }

// A shutdown asked for with the URL happens only after the open succeeds.
void VantAppBase::URLOpenSucceeded(const std::string&) {
    mIsOpeningURL = false;
    if (mShutdownOnURLOpen) Shutdown();
}

std::string VantAppBase::GetProductVersion(const std::string& path) {
    // Only the program's own file carries a version: the build's.
    orvek::PathString exe;
    orvek::get_module_file_name(exe);
    if (path.empty() || path == exe.str()) return kBuildVersion;
    return std::string();
}

std::string VantAppBase::GetCrashInfo() {
    const unsigned seconds = (Tick() - mTimeLoaded) / 1000;
    std::string info = "Product: " + mProdName + "\r\n";
    info += "Version: " + mProductVersion + "\r\n";
    // Elapsed seconds as h:m:s. For example, 3725 seconds gives 01:02:05.
    info += FormatString("Time Loaded: %02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    // Reports the mode that was asked for, not whether the window is physically full screen.
    info += std::string("\r\nFullscreen: ") + (mIsWindowed ? "No" : "Yes");
    info += FormatString("\r\nPrimary ThreadId: %X\r\n",
                         static_cast<unsigned>(std::hash<std::thread::id>()(mPrimaryThreadId)));
    return info;
}

double VantAppBase::GetLoadingThreadProgress() {
    // The completion flag wins over the counts. Otherwise progress is the completed share, capped
    // at 1; for example, 3 of 4 tasks gives 0.75.
    if (mLoadingThreadCompletedSeen) return 1.0;
    if (!mLoadingThreadStarted) return 0.0;
    const int total = mNumLoadingThreadTasks;
    if (total <= 0) return 0.0;
    return std::min(static_cast<double>(mCompletedLoadingThreadTasks) / total, 1.0);
}

void VantAppBase::CopyToClipboard(const std::string& text) {
    // During demo playback the system clipboard is neither written nor read. An empty text goes
    // through the demo sync instead.
    if (!mPlayingDemo) mHost->SetClipboardText(text);
}

std::string VantAppBase::GetClipboard() {
    return SyncStringThroughDemo(mPlayingDemo ? std::string() : mHost->ClipboardText());
}

void VantAppBase::SafeDeleteWidget(Widget* widget, std::function<void()> deleter) {
    // The update depth at queue time is stored with the widget and its deleter.
    mSafeDeleteList.push_back({mUpdateAppDepth, widget, std::move(deleter), {}});
}

}  // namespace Vant
