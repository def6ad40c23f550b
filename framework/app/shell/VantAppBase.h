#pragma once
// The framework's application object: owns the main window, the display,
// the sound manager, the music interface, the widget manager and the
// resource manager, runs the main loop with its update timing and frame
// pacing, turns window messages into widget input, and keeps its settings.
// The adapter and the game derive from it and override its virtual hooks.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/app/common/Common.h"
#include "framework/app/diagnostics/DemoStream.h"
#include "framework/app/resources/ResourceHost.h"
#include "framework/app/shell/AppHost.h"
#include "framework/app/shell/AppInterfaces.h"
#include "framework/app/shell/LoopWait.h"
#include "framework/app/shell/LoopWakes.h"
#include "framework/app/widgets/Listeners.h"
#include "framework/app/widgets/WidgetHost.h"
#include "framework/app/widgets/WidgetManager.h"
#include "framework/graphics/display/DDImage.h"
#include "framework/graphics/image/GraphicsApp.h"
#include "platform/Device3D.h"
#include "platform/Messages.h"

namespace Vant {

class DDInterface;
class Dialog;
class Image;
struct Rect;
class ResourceManager;

// Registry value types.
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;

// The version text of this build.
inline constexpr const char* kBuildVersion = "1.0.0";

class VantAppBase : public GraphicsApp, public ButtonListener, public WidgetHost, public ResourceHost {
public:
    // The host is not owned; it outlives the application.
    explicit VantAppBase(AppHost* host);
    virtual ~VantAppBase();
    VantAppBase(const VantAppBase&) = delete;
    VantAppBase& operator=(const VantAppBase&) = delete;

    // Buttons and dialogs.
    // Buttons report through ButtonListener; dialog buttons 1000 and 1001
    // of dialog d come back as buttons d + 2000 and d + 3000.
    void DialogPress(int dialogId, int buttonId) override;
    void DialogRelease(int dialogId, int buttonId) override;

    // Main loop and timing.
    virtual bool ProcessTimedUpdate(bool allowSleep);
    virtual void UpdateFrames();
    virtual bool DoUpdateFrames();
    virtual void UpdateFramesFractional(float fraction);

    virtual void CreateMainWindow();
    virtual void ApplyCursor();
    virtual void RestoreImages();
    virtual void ReleaseImages();
    virtual void PurgeImages();
    virtual void LoadingThreadCompleted() {}
    // Whether the windowed game may rest while the desktop's saver would
    // run, and lets the desktop's saver and power saving come: once its
    // loading is done. An application whose first screens must run their
    // course adds them here and calls UpdateScreenSaverInhibit when its
    // answer changes.
    virtual bool MayRest() const { return mLoadingThreadCompletedSeen; }
    virtual SoundManager* CreateSoundManager();
    // The sound services know the window only as an opaque non-null handle.
    static void* SoundWindow(plat::WindowHandle window);
    virtual MusicInterface* CreateMusicInterface();
    virtual void InitHook() {}
    virtual void PreShutdown() {}
    virtual void PreTerminate() {}
    virtual void LoadingThreadProc() {}
    virtual void WriteToRegistry();
    virtual void ReadFromRegistry();

    virtual void BeginPopup();
    virtual void EndPopup();
    virtual int MsgBox(const std::string& text, const std::string& caption, unsigned flags);
    void Popup(const std::string& text) override;
    virtual void LogScreenSaverError(const std::string& text);
    virtual void SafeDeleteWidget(Widget* widget, std::function<void()> deleter);

    // ---- dialogs and deferred widget deletion (AppDialogs.cpp) ----
    virtual Dialog* NewDialog(int id, bool modal, const std::string& title, const std::string& header,
                              const std::string& footer, int buttonMode);
    // Runs once in Init after the settings are read and before the window
    // and the display are made: the last moment to change their size.
    virtual void PreDisplayHook() {}
    virtual Dialog* DoDialog(int id, bool modal, const std::string& title, const std::string& header,
                             const std::string& footer, int buttonMode);
    virtual Dialog* GetDialog(int id);
    virtual void AddDialog(int id, Dialog* dialog);
    virtual void AddDialog(Dialog* dialog);
    bool KillDialog(int id) override;
    virtual bool KillDialog(Dialog* dialog);
    virtual int GetDialogCount();
    // Deleted once the pump has unwound to the depth of this call.
    void SafeDeleteWidget(Widget* widget);
    // At destruction: every dialog leaves the manager and is deleted, and
    // the widgets still waiting for deletion go.
    void FreeDialogsAndWidgets();
    std::map<int, Dialog*> mDialogMap;
    std::list<Dialog*> mDialogList;
    virtual void URLOpenFailed(const std::string& url);
    virtual void URLOpenSucceeded(const std::string& url);
    virtual bool OpenURL(const std::string& url, bool shutdownAfter = false);
    virtual std::string GetProductVersion(const std::string& path);
    virtual void HideAndSilence();
    virtual std::string GetCrashInfo();

    virtual void Shutdown();
    // Why the run ends, for its log's last line; the first reason given
    // stands.
    void NoteEndReason(const std::string& why) {
        if (mEndReason.empty()) mEndReason = why;
    }
    const std::string& EndReason() const { return mEndReason; }
    virtual void ParseCommandLine();
    virtual void SplitCommandLine(const std::string& text);
    virtual void HandleCmdLineParam(const std::string& name, const std::string& value);
    virtual void Start();
    virtual void Init();
    virtual void PreDisplayInit() {}
    virtual bool ChangeDirHook(const std::string&) { return false; }

    virtual bool PlaySample(int id, int pan);
    virtual bool PlaySample(int id);
    virtual double GetMasterVolume();
    virtual double GetMusicVolume() { return mMusicVolume; }
    virtual double GetSfxVolume() { return mSfxVolume; }
    virtual bool IsMuted() { return mMuteCount > 0; }
    virtual void SetMasterVolume(double v);
    virtual void SetMusicVolume(double v);
    virtual void SetSfxVolume(double v);
    virtual void Mute(bool autoMute = false);
    virtual void Unmute(bool autoMute = false);

    virtual double GetLoadingThreadProgress();

    virtual void SwitchScreenMode(bool wantWindowed, bool is3D, bool force = false);
    virtual void SwitchScreenMode(bool wantWindowed);
    virtual void ReapplyScreenMode();
    virtual void Set3DMode(bool on, bool reinit);
    virtual void SetVideoOnlyDraw(bool flag);

    virtual void ModalOpen() {}
    virtual void ModalClose() {}
    virtual void GotFocus() {}
    virtual void LostFocus() {}
    virtual bool HandleSysChar(char c) { return c == 'r' || c == 'R'; }
    virtual bool DebugKeyDown(int key);  // DebugTools.cpp
    virtual bool DebugKeyDownAsync(int, bool, bool) { return false; }
    virtual void CloseRequestAsync() {}
    virtual std::string GetExtraText() { return std::string(); }

    virtual bool DrawDirtyStuff();
    virtual void Redraw();
    virtual void PreReadRegistry() {}

    virtual bool MainLoop();
    virtual bool UpdateAppStep(bool* updated);
    bool UpdateApp() override;

    // What the loop's wait depends on, now (LoopWait.h): the framework's
    // own state, the widgets and the music, and AppMsUntilDue. When the
    // updates to come change nothing seen or heard, the loop sleeps until
    // the first that may (or input, a hover report, the once-a-second look)
    // and on waking first runs the updates it slept through, one after the
    // other, so everything stands where a loop that never slept would have
    // it before any input is handed out.
    LoopState LoopStateNow(double frameMs, bool vsynced);
    // What a derived application runs with the updates: milliseconds until
    // the first of them that may change something, 0 when the next may,
    // kNeverDue when none will until input.
    virtual int AppMsUntilDue() { return kNeverDue; }
    // Right after an update the loop ran for a sleep it woke from: how far
    // that update's time lies behind the clock, for a clock of a derived
    // application that must keep in step with the updates; 0 otherwise.
    int CatchUpLagMs() const {
        return mCatchingUp ? std::max(static_cast<int>(mUpdateFTimeAcc) - mFrameTime, 0) : 0;
    }

    // The framework's window procedure.
    std::intptr_t WindowProc(const plat::MsgRecord& m);
    // Alt+Enter while the screen mode may change: the window procedure
    // switches the mode and the key goes no further (no widget, no demo).
    bool SwitchesScreenMode(const plat::MsgRecord& m) const {
        return m.msg == plat::msg::kSysKeyDown && m.wParam == static_cast<std::uintptr_t>(plat::vk::kReturn) &&
               !mForceFullscreen && !mForceWindowed;
    }
    // The window-procedure slot: the host hands every message of the window
    // to CallWindowProc. Empty, the slot holds the framework's procedure; a
    // layer above may take it and call WindowProc from its own procedure.
    std::function<std::intptr_t(const plat::MsgRecord&)> windowProcSlot;
    std::intptr_t CallWindowProc(const plat::MsgRecord& m) { return windowProcSlot ? windowProcSlot(m) : WindowProc(m); }
    bool ProcessDeferredMessages(bool single);
    void RehupFocus();
    void ClearKeyStates();

    // Settings.
    bool RegistryWrite(const std::string& name, std::uint32_t type, const void* data, std::uint32_t size);
    bool RegistryRead(const std::string& name, std::uint32_t* type, void* data, std::uint32_t* size);
    bool RegistryEraseValue(const std::string& name);
    bool WriteRegistryString(const std::string& name, const std::string& text);
    bool RegistryReadDword(const std::string& name, std::uint32_t* value);
    bool RegistryWriteDword(const std::string& name, std::uint32_t value);

    // Numbered demo files prefix + "N.dmo" in the current folder.
    int FindNumberedDemos(int keep, bool deleteOld);

    void SetCursor(int number) override;
    int GetCursor() const override { return mCursorNum; }
    void SetCustomCursorsFlag(bool flag);
    void CopyToClipboard(const std::string& text) override;
    std::string GetClipboard() override;
    std::string GetString(const std::string& id, const std::string& fallback) const override;

    // Ends the process; exits after errors use code 1.
    void DoExit(int code);
    // A start that failed ends the run without touching the player's
    // settings: what the start-up changed is dropped, and the end writes
    // none (not even the mark of a session in progress).
    virtual void AbandonStart();
    bool StartAbandoned() const { return mStartAbandoned; }
    // Why this run may write none of the player's files (the lock on them
    // could not be had); empty when it may.
    const std::string& PlayerFilesUnsaved() const { return mUnsavedWhy; }
    // Tests end a run without ending the process.
    static void SetExitFunction(std::function<void(int)> f);
    // The process arguments, joined for ParseCommandLine.
    static void SetCommandLine(int argc, const char* const* argv);

    // The windowed position of an outer size in a work area: centred with
    // 38.2 % of the free height above, or the preferred position kept 4
    // pixels inside.
    static void PlaceWindow(const HostRect& work, int outerWidth, int outerHeight, int preferredX, int preferredY,
                            int* x, int* y);

    // The global application.
    static VantAppBase* gApp;

    // ---- fields ----
    AppHost* mHost;
    unsigned mRandSeed = 0;
    std::string mTitlePrefix;
    std::string mProdName = "Product";
    std::string mTitle = "VantApp";
    std::string mRegKey;
    int mPreferredX = -1, mPreferredY = -1;
    int mWidth = 640, mHeight = 480;
    int mColorDepth = 16;
    int mNoCatchupTime = 0;
    double mMusicVolume = 0.85, mSfxVolume = 0.85;
    double mDemoMusicVolume = 0.0, mDemoSfxVolume = 0.0;
    bool mNoSoundNeeded = false;
    bool mWantFMod = false;
    bool mCmdLineParsed = false;
    bool mOnlyAllowOneCopyToRun = true;
    // The folder of the player's files, under the work folder (the work
    // folder itself when empty): locked while this copy runs, and neither
    // read nor written where another user owns it or may write it.
    std::string mPlayerFolder;
    std::uint32_t mNotifyGameMessage = 0;
    CriticalSection mCritSect;
    // Every live memory image, and whether unreferenced shared images wait
    // to be freed; both under mCritSect (the display lock).
    std::set<MemoryImage*> mMemoryImageSet;
    bool mCleanupSharedImages = false;
    void RegisterMemoryImage(MemoryImage* image) override;
    void UnregisterMemoryImage(MemoryImage* image) override;
    void SetImageSetDirty() override;
    std::uint8_t mAdd8BitMaxTable[256];
    std::uint8_t mOpaqueTable[256];
    std::unique_ptr<WidgetManager> mWidgetManager;
    std::thread::id mPrimaryThreadId{};
    bool mPrimaryThreadKnown = false;
    bool mIsWindowHidden = false;
    std::atomic<bool> mShutdown{false};
    std::string mEndReason;
    bool mExitToTop = false;
    bool mIsWindowed = true;
    bool mIsPhysWindowed = true;
    bool mFullScreenWindow = false;
    bool mForceFullscreen = false;  // colour-depth failure seen
    bool mForceWindowed = false;    // full-screen failure seen
    bool mInitialized = false;
    std::uint32_t mTimeLoaded = 0;
    plat::WindowHandle mHWnd = 0;
    // The window a screen-mode switch replaces: it stays on the screen,
    // the game's cursor over it, until the new one shows.
    plat::WindowHandle mReplacedHWnd = 0;
    bool mIsScreenSaver = false;
    bool mNoDefer = false;  // popup mode: input is not queued
    std::deque<plat::MsgRecord> mDeferredMessages;
    std::unique_ptr<DisplayInterface> mDisplay;
    bool mVideoOnlyDraw = false;
    std::unique_ptr<MusicInterface> mMusicInterface;
    bool mReadFromRegistry = false;
    std::string mProductVersion;
    bool mMouseIn = false;
    bool mIsOpeningURL = false, mShutdownOnURLOpen = false;
    std::string mOpeningURL;
    std::uint32_t mOpeningURLTime = 0;
    std::uint32_t mLastTimerTime = 0, mLastBigDelayTime = 0;
    int mMuteCount = 0, mAutoMuteCount = 0;
    bool mMuteOnLostFocus = true;

    // Timing.
    int mUpdateAppDepth = 0;  // pump nesting depth
    int mFrameTime = 10;
    bool mIsDrawing = false;
    bool mLastDrawWasEmpty = false;
    bool mHasPendingDraw = true;
    double mPendingUpdatesAcc = 0.0;
    double mUpdateFTimeAcc = 0.0;  // elapsed milliseconds since the last update
    std::uint32_t mLastTimeCheck = 0;
    std::uint32_t mLastTime = 0;  // last-interruption tick
    std::uint32_t mLastUserInputTick = 0;
    int mSleepCount = 0, mDrawCount = 0;
    std::atomic<int> mUpdateCount{0};
    int mUpdateAppState = 0;  // pump phase 0..3
    int mUpdateStepCount = 0;  // due checks this step
    double mUpdateMultiplier = 1.0;
    bool mPaused = false;
    int mFastForwardToUpdateNum = 0;
    bool mFastForwardToMarker = false;
    bool mFastForwardStep = false;
    bool mFastForwardMuted = false;
    std::atomic<std::uint32_t> mLastDrawTick{0};  // last blit
    std::uint32_t mNextDrawTick = 0;
    int mStepMode = 0;
    std::uint32_t mDrawTime = 0, mFPSDrawTime = 0;
    int mScreenBltTime = 0;
    int mRedrawCount = 0;
    int mUpdatesWithChanges = 0;
    bool mRunning = false;  // main loop running
    // A present failed and the display is not back: draws only retry it.
    bool mDisplayLost = false;
    std::uint32_t mLastRedrawRetryTick = 0;
    // Windowed, the game rests when the desktop's screen saver would start:
    // while the emulation is on nothing updates or draws until input comes.
    bool mScreenSaverEmulation = false;
    bool mScreenSaverEnabled = false;       // the desktop's saver is switched on
    std::uint32_t mScreenSaverTimeout = 0;  // milliseconds without input that start it
    bool mScreenSaverSettingsRead = false;
    std::uint32_t mScreenSaverReadTick = 0, mScreenSaverCheckTick = 0;
    // Input woke the resting loop: the next draw looks at the desktop then.
    bool mScreenSaverLookDue = false;
    // The loop pumps once a wake (after a wait), or once a frame time when
    // it does not wait.
    bool mPumpDue = true;
    std::uint32_t mLastPumpTick = 0;
    // After a sleep through updates that change nothing: they are run
    // before the next pump, and the elapsed time may exceed its usual cap
    // by as much as was slept.
    bool mCatchingUp = false;
    int mQuietAllowanceMs = 0;

    std::unique_ptr<SoundManager> mSoundManager;
    // Lets the sound manager wake the loop: for the next song, and for a
    // sound that waited for the device to open.
    void ListenToSoundManager();
    int mCursorNum = 0;
    struct DeferredDelete {
        int depth;
        Widget* widget;
        std::function<void()> deleter;
        std::function<bool()> held;  // true while it must wait whatever the depth
    };
    std::vector<DeferredDelete> mSafeDeleteList;
    bool mActive = true, mMinimized = false, mHasFocus = true;

    std::atomic<bool> mLoadingThreadStarted{false};
    std::atomic<bool> mLoadingThreadCompleted{false};
    // Loading done on the primary thread (no loading thread wanted) has
    // ended: set as the thread sets its completion, once; the next update
    // sees it.
    void LoadingCompletedOnPrimaryThread();
    // A loading thread started and not completed yet.
    bool LoadingThreadRunning() const { return mLoadingThreadStarted && !mLoadingThreadCompleted; }
    bool mLoadingThreadCompletedSeen = false;  // primary thread only
    bool mWantsLoadingThread = true;
    bool mStartupSettingsHeld = false;  // Init's hold on the settings, until Start
    bool mStartAbandoned = false;
    std::string mUnsavedWhy;
    // Tells the player, in a box and the log, of every folder of the
    // player's files this run leaves alone, and why.
    // Withholds the folder of the player's files, or its folders, where
    // they are not his to read or write.
    void WithholdPlayerFolder(const std::string& files);
    void TellWithheld();
    std::atomic<bool> mLoadingThrottle{false};
    std::atomic<bool> mCursorThreadRunning{false};
    std::atomic<bool> mShutdownRequestedAsync{false};
    bool mCustomCursorsEnabled = false;
    bool mForceDraw = false;
    std::atomic<int> mNumLoadingThreadTasks{0};
    std::atomic<int> mCompletedLoadingThreadTasks{0};

    bool mRecordingDemo = false, mDemoPastEnd = false;
    // The cursor thread reads these two as well.
    std::atomic<bool> mPlayingDemo{false};
    std::string mDemoPrefix = "vantapp";
    std::string mDemoFileName = "vantapp.dmo";
    std::atomic<int> mLastDemoMouseX{0}, mLastDemoMouseY{0};
    bool mDemoLoadingComplete = false;
    bool mDebugKeysEnabled = false;
    bool mCtrlDown = false, mAltDown = false;

    int mSyncRefreshRate = 100;
    bool mVSyncUpdates = false;   // vsync-locked mode
    bool mVSyncBroken = false;
    int mVSyncBrokenCount = 0;
    std::uint32_t mVSyncBrokenTestStartTick = 0;
    int mVSyncBrokenTestUpdates = 0;
    bool mWaitForVSync = false;
    bool mSoftVSyncWait = true;
    bool mUserChanged3DSetting = false;
    std::map<std::string, std::string> mStringProperties;

    std::unique_ptr<ResourceManager> mResourceManager;

    // ---- shared images and image files (resource manager, image fonts) ----
    SharedImageRef OpenSharedImage(const std::string& file, const std::string& variant, bool* isNew) override {
        return OpenSharedImage(file, variant, isNew, false);
    }
    SharedImageRef OpenSharedImage(const std::string& file, const std::string& variant, bool* isNew,
                                   bool palette) override;
    // Frees the shared images no reference holds any more.
    void CleanSharedImages();
    // Keyed by upper-cased file and variant; under mCritSect.
    std::map<std::pair<std::string, std::string>, SharedImage> mSharedImageMap;

    // Set when the previous run ended without writing its settings.
    bool mLastShutdownWasGraceful = true;
    bool mIs3D = false;
    // Statistics written when the loop ends; kept for tests.
    std::string mStatistics;

    // ---- 3D: the software device, the capability test, image data (App3D.cpp) ----
    bool mTest3D = false;        // run the capability test at the display's first start
    bool mAutoEnable3D = false;  // and switch 3D on when it passes without a warning
    std::uint32_t mMinVidMemory3D = 0, mRecVidMemory3D = 0;  // megabytes
    // The device the display draws 3D with; made at the first display start
    // unless a test put one here.
    std::unique_ptr<plat::Device3D> mDevice3D;
    // The display's settings for 3D, given before each of its starts.
    void Configure3D(DDInterface& display);
    // The capability test ran and found no reason against 3D.
    bool Is3DSupported() const;
    // ... and no warning either.
    bool Is3DRecommended() const;
    void Remove3DData(MemoryImage* image) override;
    bool ReadBack3DData(MemoryImage* image) override;
    bool GetDisplayFormat(NativeFormat* format) const override;
    void DropPixelsToTextures(MemoryImage* image) override;
    // The question asked when 3D may have misbehaved; true to keep 3D.
    bool AskKeep3DAfterProblems();

    // ---- display services (AppDisplay.cpp) ----
    // The surfaces' display, once the window has one.
    DDInterface* GetDDInterface() const override;
    bool Is3DAccelerated() const override { return mDisplay && mDisplay->Is3D(); }
    SoundManager* GetSoundManager() override { return mSoundManager.get(); }
    GraphicsApp* AsGraphicsApp() override { return this; }
    // A new surface image of the file's pixels; none when it cannot be read.
    DDImage* GetImage(const std::string& file, bool commitBits = true, bool palette = false) override;
    // New surface images the caller owns.
    DDImage* CopyImageRect(Image* source, const Rect& rect);
    DDImage* DuplicateImage(Image* image) override;
    // "_screenshots/imageN.png", N one above the highest there.
    void TakeScreenshot();
    // The cursor's picture for a cursor number 0..12 (not owned).
    void SetCursorImage(int number, Image* image);
    Image* mCursorImages[13] = {};
    bool mSoftwareCursorInUse = false;
    // The desktop's own cursor made from a number's picture, which it
    // moves with the pointer whatever the loop is doing: made when first
    // asked for, and again for another picture or another scale of the
    // shown picture; 0 when the desktop refused it (the software cursor
    // stands in).
    plat::CursorId DesktopCursor(int number);
    // The cursor made for a number is forgotten, and freed once another
    // shows in its place (FreeDroppedCursors): freed while it shows, the
    // desktop would show its own cursor over the window meanwhile.
    void DropDesktopCursor(int number);
    void FreeDroppedCursors();
    // ApplyCursor's choice: the desktop's cursor, the software cursor or a
    // numbered one.
    void ShowAskedCursor();
    struct DesktopCursorMade {
        Image* image = nullptr;
        double scale = 0.0;
        plat::CursorId id = 0;
        bool tried = false;
    };
    DesktopCursorMade mDesktopCursors[13];
    std::vector<plat::CursorId> mDroppedCursors;
    // How many desktop pixels a pixel of the picture takes (full screen
    // scales it).
    double PictureScale();
    // The display a window gets the first time.
    virtual std::unique_ptr<DisplayInterface> MakeDisplay();
    void StartCursorThread();
    void StopCursorThread();
    // Whether the cursor thread has a software cursor to follow; it sleeps
    // until it has one.
    void FollowCursor(bool on);
    // Wakes the cursor thread to look: the pointer moved, or the cursor
    // changed. It sleeps otherwise while the loop waits, and looks every
    // kCursorLookMs once the loop has been busy, or in its wait past the
    // end it planned, for longer than a frame's settling. Without a
    // software cursor it sleeps through it all.
    void NoteCursor();
    // The loop goes into its wait of ms, or comes out of it.
    void NoteLoopWaits(int ms);
    void NoteLoopAwake();
    static constexpr int kCursorLookMs = 10;
    std::thread mCursorThread;
    // Every time the thread's sleep ended but for its stop, for whatever
    // reason.
    std::atomic<std::uint64_t> mCursorWakes{0};
    std::mutex mCursorWakeMutex;
    std::condition_variable mCursorWake;
    bool mCursorFollowed = false;    // under mCursorWakeMutex
    std::uint64_t mCursorNotes = 0;  // under mCursorWakeMutex
    // Under mCursorWakeMutex: whether the loop waits, until when, and since
    // when it has been out of its last wait.
    bool mLoopWaiting = false;
    std::uint32_t mLoopWaitEnd = 0, mLoopBusySince = 0;
    // Ends the loop's wait from any thread, saying who asked (the count of
    // the loop's wakes names them).
    enum Waker : unsigned { kWakerCursor = 1, kWakerMusicEnd = 2, kWakerSoundDevice = 4 };
    void WakeLoop(Waker who);
    std::atomic<unsigned> mWokenBy{0};
    // The loop's wakes by what ended each wait, in the run's summary.
    LoopWakes mLoopWakes;

    // ---- debug tools and the overlay (DebugTools.cpp) ----
    bool mShowFPS = false;
    int mShowFPSMode = 0;  // 0 frame rate, 1 pointer position
    std::uint32_t mFPSStartTick = 0, mDemoTimeTick = 0;
    int mFPSCount = 0, mFPSFlipCount = 0;
    std::string mFPSText, mDemoTimeText;
    std::unique_ptr<MemoryImage> mFPSImage, mDemoTimeImage;
    // "_dump/imagelist.html" with every live image and its memory.
    void WriteImageDump();
    void ShowVideoStats();
    // After a frame is drawn: the frame-rate text 10 pixels in from the
    // right and bottom, and while a demo plays its remaining time above.
    void DrawDebugOverlay();

    // ---- crash reports (CrashReport.cpp) ----
    // Extra fields of a crash report's upload, and a demo to send with it.
    virtual void FillCrashFields(std::map<std::string, std::string>&) {}
    virtual std::string GetCrashDemoName() { return std::string(); }

    // ---- demo recording and playback (AppDemo.cpp) ----
    Buffer mDemoBuffer;
    DemoWriter mDemoWriter{&mDemoBuffer};
    DemoReader mDemoReader{&mDemoBuffer};
    DemoChannel mDemoChannel;
    int mDemoLength = 0;  // updates in the played file
    std::vector<DemoMarker> mDemoMarkers;
    int mDeliveredMouseX = 0, mDeliveredMouseY = 0;  // the last position the widgets got
    double mDemoSavedMusicVolume = 0.0, mDemoSavedSfxVolume = 0.0;  // the "S" key's
    // The exchanges' view of the demo, brought up to date.
    DemoChannel* DemoState();
    bool ReadDemoFile(std::string* error);
    void WriteDemoFile();
    // Applies the records due at the current update (playing only).
    void ProcessDemo();
    // Writes the record of a message taken from the queue (recording only).
    void RecordDemoMessage(const plat::MsgRecord& m);
    // The input a demo carries, as messages: while recording, the form in
    // which each input record is written; while playing, each record as it
    // is applied. Both runs hand the same messages at the same update, so a
    // layer that takes its input from here during a demo replays what it
    // recorded. Mouse moves, buttons, keys, characters, the wheel and the
    // pointer leaving the window (msg::kMouseLeave); never called outside
    // demos.
    virtual void DemoInput(const plat::MsgRecord&) {}
    void RecordMouseInWindow(bool inside);
    void RecordScreenMode();
    bool ReadBufferFromFile(const std::string& name, Buffer* buffer, bool bypass = false);
    void SyncDataBuffer(Buffer* buffer);
    // An outside event taken up at a point of the program's own, through
    // the demo (DemoRecordEvent, DemoTakeEvent).
    void RecordDemoEvent(const std::string& tag);
    bool TakeDemoEvent(const std::string& tag);
    bool SyncBoolThroughDemo(bool value);
    std::string SyncStringThroughDemo(const std::string& value);
    // Playback's run to the target update at full speed, sound muted;
    // handled is false once the target is reached.
    bool DemoFastForward(double updatesPerFrame, bool* handled);
    std::uint32_t mLastFastForwardRepaint = 0;
    // The playback keys of a character typed while a demo plays.
    void DemoPlaybackChar(char c);
    // The target update of a jump-to-time text ("1:30" and the like).
    int DemoJumpTarget(const std::string& text) const;
    void ShowDemoJumpDialog();
    void ShowDemoMarkerList();
    // Settings access that a demo neither records nor answers: the 3D
    // test's own key and the playback dialog's "DemoJumpTime".
    bool RegistryReadLive(const std::string& name, std::uint32_t* type, void* data, std::uint32_t* size);
    bool RegistryWriteLive(const std::string& name, std::uint32_t type, const void* data, std::uint32_t size);

protected:
    void SampleElapsed();
    // The loop's sleep: at most ms, ended early by input (true then); the
    // next pump step pumps. A wait that runs its time is counted as ended
    // for what chose it: kind ("timed, next update", ...) and what.
    bool WaitForInput(int ms, const char* kind, const char* what);
    void ProcessSafeDeleteQueue();
    std::uint32_t Tick() { return mHost->Clock().TickMs(); }
    void SleepMs(int ms) {
        if (ms > 0) mHost->Clock().SleepMs(static_cast<std::uint32_t>(ms));
    }
    void NoteLoadingCompletion();
    // Writes what the start-up changed in the settings (held since Init).
    void ReleaseStartupSettings();
    void WriteStatistics();
    void DeliverMessage(const plat::MsgRecord& m);
    void CheckMouseInWindow();
    void UpdateScreenSaverInhibit();
    // The emulation's check, once a second from DrawDirtyStuff.
    void CheckScreenSaver(std::uint32_t now);
    // Milliseconds until that check is due.
    int MsUntilLook();
    // Into or out of the rest: the sound's output is held meanwhile, and
    // everything is drawn anew on waking.
    void SetResting(bool resting);
    // Screen-saver mode: true when the message was taken.
    bool ScreenSaverHandled(const plat::MsgRecord& m, std::intptr_t* result);
    void ConfirmHardwareAcceleration();

    std::thread mLoadingThread;
    std::function<void(const std::string&, const std::string&)> mPreviousErrorSink;
    bool mErrorSinkInstalled = false;
    bool mLogScreenSaverOpened = false;
    bool mScreenSaverClosing = false;
    int mScreenSaverMoves = 0;
    bool mScreenSaverHavePos = false;
    int mScreenSaverX = 0, mScreenSaverY = 0;
    std::uint32_t mLastMonitorPowerTick = 0;
};

}  // namespace Vant
