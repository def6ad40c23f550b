#include "framework/app/shell/VantAppBase.h"

#include "framework/app/diagnostics/CrashReport.h"
#include "framework/app/resources/ResourceManager.h"
#include "framework/app/shell/AppCrash.h"
#include "framework/app/shell/CommandLine.h"
#include "framework/app/sound/BassMusicInterface.h"
#include "framework/app/sound/DSoundManager.h"
#include "framework/app/sound/FmodMusicInterface.h"
#include "framework/graphics/display/DDInterface.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "orvek/DirSearch.h"
#include "orvek/Exception.h"
#include "orvek/File.h"
#include "orvek/Log.h"
#include "orvek/Path.h"
#include "orvek/Withheld.h"
#include "platform/CrashHandler.h"
#include "platform/Signals.h"
#include "platform/SingleInstance.h"

namespace Vant {

namespace {
orvek::LogChannel app_info("vant.app", orvek::log_info_flag);

// Whole words, at most width characters a line (a longer word alone).
std::string WrappedText(const std::string& text, std::size_t width) {
    std::string out, line;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(at, end - at);
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    return out + line;
}

std::function<void(int)>& ExitFunction() {
    static std::function<void(int)> f = [](int code) { std::exit(code); };
    return f;
}

// The process's arguments as one command-line text.
std::string& CommandLineText() {
    static std::string text;
    return text;
}
}  // namespace

VantAppBase* VantAppBase::gApp = nullptr;

void VantAppBase::SetExitFunction(std::function<void(int)> f) {
    ExitFunction() = f ? std::move(f) : [](int code) { std::exit(code); };
}

void VantAppBase::SetCommandLine(int argc, const char* const* argv) {
    CommandLineText() = JoinCommandLine(argc, argv);
}

VantAppBase::VantAppBase(AppHost* host) : mHost(host) {
    gApp = this;
    SetWidgetHost(this);
    SetGraphicsApp(this);
    mProductVersion = GetProductVersion(std::string());
    mTimeLoaded = Tick();
    mLastDrawTick = Tick();
    mNextDrawTick = Tick();
    mLoopBusySince = Tick();
    for (int i = 0; i < 256; ++i) {
        mAdd8BitMaxTable[i] = static_cast<std::uint8_t>(i);
        mOpaqueTable[i] = 0xFF;
    }
    const std::pair<const char*, const char*> strings[] = {
        {"DIALOG_BUTTON_OK", "OK"},
        {"DIALOG_BUTTON_CANCEL", "CANCEL"},
        {"UPDATE_CHECK_TITLE", "Update Check"},
        {"UPDATE_CHECK_BODY", "Checking if there are any updates available for this product ..."},
        {"UP_TO_DATE_TITLE", "Up to Date"},
        {"UP_TO_DATE_BODY", "There are no updates available for this product at this time."},
        {"NEW_VERSION_TITLE", "New Version"},
        {"NEW_VERSION_BODY",
         "There is an update available for this product.  Would you like to visit the web site to download it?"},
    };
    for (const auto& [k, v] : strings) mStringProperties[k] = v;
    mWidgetManager = std::make_unique<WidgetManager>(this);
    mResourceManager = std::make_unique<ResourceManager>(this);
    if (mHost->WantsCrashHooks()) InstallAppCrashHandler(this);
}

VantAppBase::~VantAppBase() {
    Shutdown();
    ConfirmHardwareAcceleration();
    mHost->SettingsFlush();
    if (mErrorSinkInstalled) orvek::set_error_sink(mPreviousErrorSink);
    FreeDialogsAndWidgets();
    mWidgetManager.reset();
    mResourceManager.reset();
    mFPSImage.reset();
    mDemoTimeImage.reset();
    StopCursorThread();
    for (int number = 0; number < 13; ++number) DropDesktopCursor(number);
    FreeDroppedCursors();
    mSharedImageMap.clear();
    mDisplay.reset();
    mMusicInterface.reset();
    mSoundManager.reset();
    if (mReplacedHWnd) mHost->DestroyWindow(mReplacedHWnd);
    if (mHWnd) mHost->DestroyWindow(mHWnd);
    mHWnd = 0;
    if (mLoadingThread.joinable()) mLoadingThread.join();
    if (mRecordingDemo) WriteDemoFile();
    // The run has ended: a crash from here on (a library's teardown at
    // exit) is not this run's and must not rewrite the demo just saved.
    ReleaseAppCrashHandler(this);
    if (gApp == this) gApp = nullptr;
    if (GetWidgetHost() == this) SetWidgetHost(nullptr);
    if (GetGraphicsApp() == this) SetGraphicsApp(nullptr);
    // Memory images that outlive the application (a screen's shade, a
    // tooltip's pieces) forget it, so their destructors do not reach it.
    for (MemoryImage* image : mMemoryImageSet) image->app = nullptr;
}

void VantAppBase::RegisterMemoryImage(MemoryImage* image) {
    ScopedLock lock(mCritSect);
    mMemoryImageSet.insert(image);
}

void VantAppBase::UnregisterMemoryImage(MemoryImage* image) {
    ScopedLock lock(mCritSect);
    mMemoryImageSet.erase(image);
    // The image is going: its pixels need not come back from its textures.
    if (DDInterface* dd = GetDDInterface()) dd->d3d.Remove3DData(image, false);
}

void VantAppBase::SetImageSetDirty() {
    ScopedLock lock(mCritSect);
    mCleanupSharedImages = true;
}

void VantAppBase::ConfirmHardwareAcceleration() {
    if (!mDisplay || mStartAbandoned) return;
    if (mUserChanged3DSetting) {
        std::uint32_t was = 0;
        if (RegistryReadDword("Is3D", &was) || Is3DRecommended()) {
            RegistryWriteDword("Is3D", mDisplay->Is3D() ? 1 : 0);
        } else if (mDisplay->Is3D()) {
            const int answer =
                MsgBox("Hardware Acceleration was switched on during this session.\r\n"
                       "If this resulted in slower performance, it should be switched off.\r\n"
                       "Would you like to keep Hardware Acceleration switched on?",
                       mTitlePrefix + " Hardware Acceleration Confirmation", mb::kYesNo | mb::kIconQuestion);
            mDisplay->Set3D(answer == mb::kIdYes);
            if (answer == mb::kIdYes) RegistryWriteDword("Is3D", 1);
            return;
        }
    }
    if (!mIsScreenSaver && !AskKeep3DAfterProblems()) RegistryWriteDword("Is3D", 0);
}

void VantAppBase::AbandonStart() {
    mStartAbandoned = true;
    mReadFromRegistry = false;
    mHost->SettingsDiscard();
}

void VantAppBase::WithholdPlayerFolder(const std::string& files) {
    // Not the player's alone: nothing is read or written there.
    if (const std::string why = plat::UntrustedFolder(files); !why.empty()) {
        orvek::withhold_folder(files, why, true);
        return;
    }
    // The player's to read, but not to write (root's, after a run as
    // root): told now rather than at each save. Its folders too, where
    // it may be written itself.
    if (orvek::withheld(files, false)) return;
    std::vector<std::string> folders{files};
    if (DIR* d = ::opendir(files.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            struct stat st;
            const std::string path = files + "/" + name;
            if (name != "." && name != ".." && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                folders.push_back(path);
        }
        ::closedir(d);
    }
    for (const std::string& folder : folders)
        if (const std::string why = plat::UnwritableFolder(folder); !why.empty())
            orvek::withhold_folder(folder, why, false);
}

void VantAppBase::TellWithheld() {
    // Each told in sentences: one line each in the log, the box's lines
    // broken where SDL's boxes would cut them off.
    std::vector<std::string> said;
    const std::vector<orvek::WithheldFolder> withheld = orvek::withheld_folders();
    if (!mUnsavedWhy.empty()) {
        said.push_back(mProdName + " cannot save anything this time: " + mUnsavedWhy + ".");
        for (const orvek::WithheldFolder& folder : withheld)
            if (folder.reads && folder.why == mUnsavedWhy) said.back() += " Nothing is read from that folder either.";
    }
    for (const orvek::WithheldFolder& folder : withheld) {
        if (folder.why == mUnsavedWhy) continue;
        if (folder.reads)
            said.push_back("Nothing is read from or written into a folder that is not yours alone: " + folder.why + ".");
        else
            said.push_back("Nothing will be saved there this time: " + folder.why + ".");
    }
    if (said.empty()) return;
    std::string box;
    for (const std::string& text : said) {
        app_info << text << std::endl;
        box += (box.empty() ? "" : "\n\n") + WrappedText(text, 72);
    }
    mHost->MessageBox(box, mTitle, mb::kIconWarning);
}

void VantAppBase::DoExit(int code) {
    mHost->SettingsFlush();
    ExitFunction()(code);
}

void VantAppBase::Init() {
    mPrimaryThreadId = std::this_thread::get_id();
    mPrimaryThreadKnown = true;
    if (mShutdown) return;
    // The start-up's settings are written together when the main loop
    // starts (or by the exit or destructor that comes instead).
    if (!mStartupSettingsHeld) {
        mStartupSettingsHeld = true;
        mHost->SettingsHold();
    }

    // Our layers are linked in; what can be missing is the display itself.
    if (!mHost->StartWindowing()) {
        // Never claimed, the log's file may be a running copy's: what this
        // start held goes to the standard error with its reason.
        if (mOnlyAllowOneCopyToRun) orvek::log_stream()->buffer()->divert_to_stderr();
        mHost->MessageBox("This application requires a graphical display to run.", mTitle, mb::kIconError);
        DoExit(1);
        return;
    }
    // From now on the base library's error reports show as message boxes.
    if (!mErrorSinkInstalled) {
        mPreviousErrorSink = orvek::set_error_sink(
            [this](const std::string& text, const std::string& caption) { MsgBox(text, caption, mb::kIconError); });
        mErrorSinkInstalled = true;
    }

    if (!mCmdLineParsed) ParseCommandLine();
    if (mShutdown) return;

    if (mIsScreenSaver) mOnlyAllowOneCopyToRun = false;

    orvek::PathString exe;
    orvek::get_module_file_name(exe);
    const std::string folder = DirectoryOfPath(exe.str());
    if (!ChangeDirHook(folder) && !folder.empty()) {
        if (::chdir(folder.c_str()) != 0) app_info << "cannot change to '" << folder << "'" << std::endl;
    }

    orvek::LogFileBuf* log = orvek::log_stream()->buffer();
    // The player's files lie under the folder the application works in
    // from now on; the lock lies among them.
    orvek::PathString here;
    const std::string work = orvek::get_current_directory(here) ? here.str() : std::string(".");
    const std::string files = mPlayerFolder.empty() ? work : work + "/" + mPlayerFolder;
    if (const std::string leftAlone = plat::LeftAloneByRoot(work); !leftAlone.empty()) {
        // What root made in another user's game folder (its saves/, its
        // log) would shut him out of his own files: nothing is made there,
        // and no lock is needed to write nothing.
        mUnsavedWhy = leftAlone;
        orvek::withhold_folder(work, leftAlone, false);
        plat::crash::KeepNoFiles(leftAlone);
        if (!mPlayerFolder.empty()) WithholdPlayerFolder(files);
    } else if (mOnlyAllowOneCopyToRun) {
        mNotifyGameMessage = mHost->RegisterMessage("Notify" + mProdName);
        std::string why;
        const InstanceClaim claim = mHost->ClaimSingleInstance(mProdName + "Mutex", files, &why);
        if (claim == InstanceClaim::kRunning) {
            // The log's file is the running copy's (it would be rotated
            // away under it): this start's lines, held until now, go where
            // whoever started it from a shell looks.
            log->divert_to_stderr();
            if (why.empty()) {
                app_info << mProdName << " is already running; bringing its window to the front" << std::endl;
            } else {
                // Nothing comes to the front: the player is told why.
                app_info << mProdName << " " << why << std::endl;
                mHost->MessageBox(WrappedText(mProdName + " " + why + ".", 72), mTitle, mb::kIconWarning);
            }
            DoExit(0);
            return;
        }
        if (claim == InstanceClaim::kUnsaved) {
            // Another copy may be writing them: this one writes none, and
            // reads none from a folder that is not the player's own.
            mUnsavedWhy = why;
            orvek::withhold_folder(files, why, !plat::UntrustedFolder(files).empty());
        }
        if (!mPlayerFolder.empty()) WithholdPlayerFolder(files);
    } else if (!mPlayerFolder.empty()) {
        orvek::make_own_folder(files);
        WithholdPlayerFolder(files);
    }
    // No copy to give way to: the lines go to the log from now on.
    log->release();
    TellWithheld();
    // The session ended while its box showed (or before): the start ends
    // here, before anything of the player's is read or written.
    if (plat::SessionEnding()) {
        if (const int signal = plat::TakeSessionEndRequest()) NoteEndReason(plat::SessionEndName(signal));
        Shutdown();
        return;
    }

    mRandSeed = Tick();
    if (mPlayingDemo) {
        std::string error;
        if (!ReadDemoFile(&error)) {
            mPlayingDemo = false;
            Popup(error);
            DoExit(0);
            return;
        }
    }

    PreReadRegistry();
    std::srand(Tick());
    ReadFromRegistry();

    PreDisplayHook();
    mWidgetManager->SetSize(mWidth, mHeight);

    // The desktop's mode is never changed; a window not smaller than the
    // usable desktop starts full screen.
    if (!mFullScreenWindow && mIsWindowed) {
        const HostRect work = mHost->WorkArea();
        if (!(mWidth < work.width() && mHeight < work.height())) mIsWindowed = false;
    }

    CreateMainWindow();
    if (mShutdown) return;

    if (!mSoundManager) mSoundManager.reset(CreateSoundManager());
    ListenToSoundManager();
    SetSfxVolume(mSfxVolume);
    mMusicInterface.reset(CreateMusicInterface());
    SetMusicVolume(mMusicVolume);

    if (mIsScreenSaver) {
        mCursorNum = 11;
        ApplyCursor();
    }
    InitHook();
    mInitialized = true;
    RefreshAppCrashTexts(this);
}

void VantAppBase::ListenToSoundManager() {
    // The loop may sleep through a song's end: the mixer wakes it for the
    // next. A sound waits for the device to open off the loop, which sleeps
    // meanwhile: the thread that opened it wakes the loop to let it play.
    mSoundManager->SetMusicEndWake([this] { WakeLoop(kWakerMusicEnd); });
    mSoundManager->SetDeviceReadyWake([this] { WakeLoop(kWakerSoundDevice); });
}

void* VantAppBase::SoundWindow(plat::WindowHandle window) {
    return window ? reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)) : nullptr;
}

// Without a window or an audio device the manager is the silent one; the
// no-sound switch gives it no window.
SoundManager* VantAppBase::CreateSoundManager() {
    return new DSoundManager(mNoSoundNeeded ? nullptr : SoundWindow(mHWnd), mWantFMod);
}

// The music library plays on the sound manager's device, so this comes
// after the sound manager (which starts the second library for it); without
// the library the music is silent.
MusicInterface* VantAppBase::CreateMusicInterface() {
    if (mNoSoundNeeded) return new MusicInterface();
    if (mWantFMod) {
        auto music = std::make_unique<FModMusicInterface>();
        if (!music->HasLibrary()) return new MusicInterface();
        return music.release();
    }
    auto music = std::make_unique<BassMusicInterface>(SoundWindow(mHWnd));
    if (!music->HasLibrary()) return new MusicInterface();
    return music.release();
}

void VantAppBase::Start() {
    if (mShutdown) return;
    if (mWantsLoadingThread && !mLoadingThreadStarted && !mLoadingThread.joinable()) {
        mLoadingThrottle = true;
        mLoadingThreadStarted = true;
        mLoadingThread = std::thread([this] {
            // The application's clock belongs to the primary thread.
            const auto began = std::chrono::steady_clock::now();
            LoadingThreadProc();
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - began);
            app_info << "Resource Loading Time: " << static_cast<int>(ms.count()) << std::endl;
            mLoadingThreadCompleted = true;
        });
    }
    if (mHWnd) mHost->ShowWindow(mHWnd, true);

    // One write for all the start-up changed; the loop's changes wait for
    // the game's flushes (a screen ending) and for the end.
    ReleaseStartupSettings();
    mHost->SettingsHold();
    const std::uint32_t start = Tick();
    mRunning = true;
    mLastTime = start;
    mLastUserInputTick = start;
    mLastTimerTime = start;
    StartCursorThread();
    try {
        MainLoop();
        ProcessSafeDeleteQueue();
    } catch (...) {
        // The threads read the application: they end before its derived
        // parts do, which go before this base's destructor runs.
        StopCursorThread();
        if (mLoadingThread.joinable()) mLoadingThread.join();
        throw;
    }
    mRunning = false;
    StopCursorThread();
    if (mLoadingThread.joinable()) mLoadingThread.join();

    mStatistics.clear();
    const std::uint32_t ms = Tick() - start;
    mStatistics += FormatString("Seconds       = %g\n", static_cast<double>(static_cast<unsigned>(ms * 0.001)));
    mStatistics += FormatString("Sleep Count   = %d\n", mSleepCount);
    mStatistics += FormatString("Update Count  = %d\n", mUpdateCount.load());
    mStatistics += FormatString("Draw Count    = %d\n", mDrawCount);
    mStatistics += FormatString("Draw Time     = %d\n", static_cast<int>(mDrawTime));
    mStatistics += FormatString("Screen Blt    = %d\n", mScreenBltTime);
    if (mDrawTime + mScreenBltTime > 0)
        mStatistics += FormatString("Avg FPS       = %d\n",
                                    static_cast<int>(mDrawCount * 1000 / (mDrawTime + mScreenBltTime)));
    mStatistics += mLoopWakes.Summary();
    app_info << mStatistics << std::flush;

    PreTerminate();
    WriteToRegistry();
    mHost->SettingsRelease();
}

void VantAppBase::ReleaseStartupSettings() {
    if (!mStartupSettingsHeld) return;
    mStartupSettingsHeld = false;
    mHost->SettingsRelease();
}

void VantAppBase::Shutdown() {
    if (mPrimaryThreadKnown && std::this_thread::get_id() != mPrimaryThreadId) {
        // Only the primary thread tears down; the next timed update does it.
        mShutdownRequestedAsync = true;
        return;
    }
    if (mShutdown) return;
    mExitToTop = true;
    mShutdown = true;
    PreShutdown();
    if (mPlayingDemo) {
        SetMusicVolume(mDemoMusicVolume);
        SetSfxVolume(mDemoSfxVolume);
    }
    if (mMusicInterface) mMusicInterface->StopAllMusic();
    if (mHWnd) mHost->ShowWindow(mHWnd, false);
    if (mReadFromRegistry) WriteToRegistry();
    mHost->SettingsFlush();
}

void VantAppBase::ParseCommandLine() {
    const std::string& text = CommandLineText();
    std::size_t pos = 0;
    if (!text.empty() && text[0] == '"') {
        const std::size_t close = text.find('"', 1);
        if (close == std::string::npos) {
            mCmdLineParsed = true;
            return;
        }
        pos = close + 1;
    }
    const std::size_t space = text.find(' ', pos);
    if (space != std::string::npos) SplitCommandLine(text.substr(space + 1));
    mCmdLineParsed = true;
}

void VantAppBase::SplitCommandLine(const std::string& text) {
    SplitCommandLineText(text, [this](const std::string& name, const std::string& value) {
        HandleCmdLineParam(name, value);
        return !mShutdown;
    });
}

void VantAppBase::HandleCmdLineParam(const std::string& name, const std::string& value) {
    // An empty parameter (a doubled or trailing space, or the end after a
    // closing quote) is no parameter.
    if (name.empty() && value.empty()) return;
    if (name == "-play") {
        mPlayingDemo = true;
        mRecordingDemo = false;
    } else if (name == "-record") {
        mRecordingDemo = true;
        mPlayingDemo = false;
    } else if (name == "-recnum") {
        int n = std::atoi(value.c_str());
        if (n < 1) n = 5;
        const int highest = FindNumberedDemos(n, true);
        mDemoFileName = mDemoPrefix + FormatString("%d.dmo", highest + 1);
        mRecordingDemo = true;
        mPlayingDemo = false;
    } else if (name == "-playnum") {
        int k = std::atoi(value.c_str()) - 1;
        if (k < 0) k = 0;
        const int highest = FindNumberedDemos(0, false);
        mDemoFileName = mDemoPrefix + FormatString("%d.dmo", highest - k);
        mPlayingDemo = true;
        mRecordingDemo = false;
    } else if (name == "-demofile") {
        mDemoFileName = value;
    } else if (name == "-crash") {
        plat::crash::CrashNow();
    } else if (name == "-screensaver") {
        mIsScreenSaver = true;
    } else {
        Popup("Invalid Command Line Param: " + name);
        DoExit(1);
    }
}

int VantAppBase::FindNumberedDemos(int keep, bool deleteOld) {
    std::vector<std::pair<int, std::string>> found;
    orvek::DirSearch search(mDemoPrefix + "*.dmo", orvek::DirSearch::accept_files);
    for (const orvek::DirEntry& e : search) {
        const std::string& n = e.name;
        if (n.size() <= mDemoPrefix.size() + 4) continue;
        const std::string middle = n.substr(mDemoPrefix.size(), n.size() - mDemoPrefix.size() - 4);
        if (ToLowerCopy(n.substr(n.size() - 4)) != ".dmo") continue;
        int number = 0;
        bool digits = !middle.empty();
        for (char c : middle) digits = digits && std::isdigit(static_cast<unsigned char>(c));
        if (!digits || middle.size() > 9 || !ParseInt(middle, &number)) continue;
        found.emplace_back(number, e.full_path());
    }
    if (found.empty()) return 0;
    auto [lowest, highest] = std::minmax_element(found.begin(), found.end());
    const int high = highest->first;
    if (deleteOld && static_cast<int>(found.size()) >= keep) orvek::delete_file(lowest->second);
    return high;
}

void VantAppBase::DialogPress(int dialogId, int buttonId) {
    if (buttonId == 1000) ButtonPress(dialogId + 2000);
    else if (buttonId == 1001) ButtonPress(dialogId + 3000);
}

void VantAppBase::DialogRelease(int dialogId, int buttonId) {
    if (buttonId == 1000) ButtonRelease(dialogId + 2000);
    else if (buttonId == 1001) ButtonRelease(dialogId + 3000);
}

std::string VantAppBase::GetString(const std::string& id, const std::string& fallback) const {
    auto it = mStringProperties.find(id);
    return it == mStringProperties.end() ? fallback : it->second;
}

}  // namespace Vant
