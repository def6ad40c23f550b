// The main loop: pump steps that drain input, run fixed-length updates owed
// by the clock, and draw when something changed.
#include <algorithm>
#include <cmath>

#include "framework/app/diagnostics/CrashReport.h"
#include "framework/app/shell/AppCrash.h"
#include "framework/app/shell/VantAppBase.h"
#include "framework/app/sound/SoundManager.h"

namespace Vant {

namespace {
// The vsync-locked step takes this much more off the elapsed time per frame
// (a single-precision 0.2, as the pacing always used).
constexpr double kVSyncSlack = 0.20000000298023224;
// Owed updates below one by less than this count as one whole update, so a
// sum of increments such as 6 x 5/6 is not lost to rounding.
constexpr double kOwedEpsilon = 1e-9;
}  // namespace

bool VantAppBase::MainLoop() {
    while (!mShutdown) {
        if (mExitToTop) mExitToTop = false;
        UpdateApp();
    }
    return mShutdown;
}

bool VantAppBase::UpdateApp() {
    for (;;) {
        bool updated = false;
        if (!UpdateAppStep(&updated)) return false;
        if (updated) return true;
    }
}

bool VantAppBase::UpdateAppStep(bool* updated) {
    *updated = false;
    if (mExitToTop) return false;
    if (mUpdateAppState == 3) mUpdateAppState = 0;
    ++mUpdateAppDepth;
    if (mUpdateAppState == 0 && mCatchingUp) {
        // Woken from a sleep through updates that change nothing: they run
        // first, as they would have, and only then is input pumped. Resting
        // or paused, none runs.
        SampleElapsed();
        if (!mScreenSaverEmulation && !mPaused && mUpdateFTimeAcc >= mFrameTime / mUpdateMultiplier) {
            mUpdateAppState = 1;
        } else {
            mCatchingUp = false;
            mQuietAllowanceMs = 0;
        }
    }
    if (mUpdateAppState == 0) {
        // Once a wake: the loop's wait ends when input comes, and a loop
        // that never waits (vsync, catch-up) still looks every frame time.
        const std::uint32_t now = Tick();
        if (mPumpDue || plat::TickDiff(now, mLastPumpTick) >= mFrameTime) {
            mPumpDue = false;
            mLastPumpTick = now;
            mHost->PumpMessages(this);
        }
        ProcessDemo();
        ProcessDeferredMessages(true);
        if (mDeferredMessages.empty()) mUpdateAppState = 1;
    } else if (mStepMode == 0) {
        const int before = mUpdateCount;
        ProcessTimedUpdate(true);
        *updated = mUpdateCount != before;
    } else if (mStepMode == 1) {
        mStepMode = 2;
        DoUpdateFrames();
        UpdateFramesFractional(1.0f);
        DrawDirtyStuff();
    } else {
        WaitForInput(mFrameTime, "timed", "single steps");
        mUpdateAppState = 3;
    }
    --mUpdateAppDepth;
    return true;
}

bool VantAppBase::WaitForInput(int ms, const char* kind, const char* what) {
    if (ms <= 0) return false;
    NoteLoopWaits(ms);
    const bool early = mHost->WaitForInput(static_cast<std::uint32_t>(ms));
    NoteLoopAwake();
    mPumpDue = true;
    // Whoever woke the loop asked before the wake-up it was given.
    using namespace plat::waitend;
    const unsigned by = mHost->WaitEndedBy();
    const unsigned woken = by & kWoken ? mWokenBy.exchange(0) : 0;
    if (by & kDesktop) mLoopWakes.Count("input", "the desktop");
    else if (by & kQueued) mLoopWakes.Count("input", "queued before the wait");
    else if (by & kPosted) mLoopWakes.Count("input", "posted");
    else if (by & kNotify) mLoopWakes.Count("input", "the single-instance socket");
    else if (woken & kWakerCursor) mLoopWakes.Count("woken", "the cursor");
    else if (woken & kWakerMusicEnd) mLoopWakes.Count("woken", "the music's end");
    else if (woken & kWakerSoundDevice) mLoopWakes.Count("woken", "the sound device");
    else if (by & kWoken) mLoopWakes.Count("woken", "another thread");
    else if (by & kSignal) mLoopWakes.Count("input", "a signal");
    else if (early) mLoopWakes.Count("input", "unknown");
    else if (by & kMadeUp) mLoopWakes.Count("timed", "a hover or leave report");
    else mLoopWakes.Count(kind, what);
    return early;
}

void VantAppBase::WakeLoop(Waker who) {
    mWokenBy.fetch_or(who);
    mHost->WakeLoop();
}

void VantAppBase::SampleElapsed() {
    const std::uint32_t now = Tick();
    if (mLastTimeCheck != 0) {
        const int diff = plat::TickDiff(now, mLastTimeCheck);
        mUpdateFTimeAcc = std::min(mUpdateFTimeAcc + diff, 200.0 + mQuietAllowanceMs);
        if (mNoCatchupTime > 0) mNoCatchupTime = std::max(mNoCatchupTime - diff, 0);
    }
    mLastTimeCheck = now;
}

bool VantAppBase::ProcessTimedUpdate(bool allowSleep) {
    if (mShutdownRequestedAsync.exchange(false)) Shutdown();

    const bool vsynced = !mPlayingDemo && mVSyncUpdates && !mLastDrawWasEmpty && !mVSyncBroken &&
                         (!mIsPhysWindowed || (mWaitForVSync && !mSoftVSyncWait));
    double frameTime, updatesPerFrame;
    if (vsynced) {
        frameTime = 1000.0 / mSyncRefreshRate / mUpdateMultiplier;
        updatesPerFrame = 1000.0 / (static_cast<double>(mFrameTime) * mSyncRefreshRate);
    } else {
        frameTime = mFrameTime / mUpdateMultiplier;
        updatesPerFrame = 1.0;
    }

    if (mPlayingDemo && (mUpdateCount < mFastForwardToUpdateNum || mFastForwardToMarker)) {
        bool handled = false;
        const bool result = DemoFastForward(updatesPerFrame, &handled);
        if (handled) return result;
    }

    if (mPaused || mUpdateMultiplier <= 0.0) {
        // Nothing updates: the loop waits for input a frame at a time rather
        // than spin. The sample is kept current so leaving the pause does
        // not catch up, and the step ends so the next one pumps input.
        mUpdateAppState = 3;
        ProcessSafeDeleteQueue();
        if (allowSleep) {
            ++mSleepCount;
            WaitForInput(mFrameTime, "timed", "paused");
        }
        mLastTimeCheck = Tick();
        mUpdateFTimeAcc = 0.0;
        return true;
    }

    const std::uint32_t stepStart = Tick();
    int slept = 0;
    if (!vsynced) SampleElapsed();

    auto throttleAndFinish = [&]() -> bool {
        if (mLoadingThrottle && LoadingThreadRunning()) {
            int t = 2 * (plat::TickDiff(Tick(), stepStart) - slept) - slept;
            if (t > 250) t = 250;
            if (t >= 0) {
                if (!allowSleep) return false;
                SleepMs(t);
            }
        }
        ProcessSafeDeleteQueue();
        return true;
    };
    auto endOfStep = [&]() -> bool {
        mUpdateAppState = 3;
        mUpdateStepCount = 0;
        if (mScreenSaverEmulation) {
            // Resting: nothing updates or draws. The loop sleeps until the
            // draw's once-a-second look at the desktop is due, or until input
            // comes, which has the look taken at once. The time away is not
            // caught up afterwards.
            DrawDirtyStuff();
            mUpdateFTimeAcc = 0.0;
            if (mScreenSaverEmulation) {
                if (!allowSleep) return false;
                const int wait = std::clamp(1001 - plat::TickDiff(Tick(), mScreenSaverCheckTick), 1, 1001);
                ++mSleepCount;
                const std::uint32_t before = Tick();
                if (WaitForInput(wait, "timed", "resting")) mScreenSaverLookDue = true;
                slept = plat::TickDiff(Tick(), before);
            }
        } else if (mHasPendingDraw) {
            DrawDirtyStuff();
        } else {
            // Input ends the wait sooner; updates slept through run on waking.
            const LoopWait wait = PlanWait(LoopStateNow(frameTime, vsynced));
            if (wait.ms > 0) {
                if (!allowSleep) return false;
                ++mSleepCount;
                const std::uint32_t before = Tick();
                if (wait.quiet) mQuietAllowanceMs = wait.ms;
                WaitForInput(wait.ms, wait.quiet ? "timed, quiet until" : "timed, next update for", wait.until);
                mCatchingUp = wait.quiet;
                slept = plat::TickDiff(Tick(), before);
            }
        }
        return throttleAndFinish();
    };

    if (mUpdateAppState == 1) {
        ++mUpdateStepCount;
        if (mScreenSaverEmulation) return endOfStep();
        // Catch-up updates are interleaved with draws, except while a
        // loading thread takes its share of the processor; loading on this
        // thread (in slices between updates) draws between them as well,
        // so the screens shown meanwhile keep their pace.
        if (mUpdateStepCount >= static_cast<int>(std::ceil(mUpdateMultiplier * 10.0)) &&
            (mLoadingThreadCompletedSeen || !LoadingThreadRunning()))
            return endOfStep();
        bool due;
        if (vsynced) due = !mHasPendingDraw || std::trunc(frameTime * 0.75) <= mUpdateFTimeAcc;
        else due = mUpdateFTimeAcc >= frameTime;
        if (!due) return endOfStep();

        if (vsynced && mPendingUpdatesAcc + updatesPerFrame < 1.0 - kOwedEpsilon) {
            // A displayed frame that owes less than one whole update (refresh
            // faster than the update rate) carries the fraction and only draws;
            // running an update anyway would speed the game up.
            mPendingUpdatesAcc += updatesPerFrame;
            UpdateFramesFractional(static_cast<float>(updatesPerFrame));
            mUpdateFTimeAcc = std::max(mUpdateFTimeAcc - frameTime - kVSyncSlack, 0.0);
            mHasPendingDraw = true;
            mUpdateAppState = 3;
            return throttleAndFinish();
        }

        if (!mPlayingDemo && mUpdateMultiplier == 1.0) {
            // More updates per second than the clock owes: the display does
            // not really wait for vsync.
            if (++mVSyncBrokenTestUpdates >= (mFrameTime + 999) / mFrameTime) {
                const std::uint32_t now = Tick();
                if (plat::TickDiff(now, mVSyncBrokenTestStartTick) <= 800) {
                    if (++mVSyncBrokenCount >= 3) mVSyncBroken = true;
                } else {
                    mVSyncBrokenCount = 0;
                }
                mVSyncBrokenTestStartTick = now;
                mVSyncBrokenTestUpdates = 0;
            }
        }
        if (DoUpdateFrames()) mUpdateAppState = 2;
        mHasPendingDraw = true;
        return throttleAndFinish();
    }

    if (mUpdateAppState == 2) {
        mPendingUpdatesAcc += updatesPerFrame - 1.0;
        mUpdateAppState = 3;
        ProcessSafeDeleteQueue();
        while (mPendingUpdatesAcc >= 1.0 - kOwedEpsilon) {
            ProcessDemo();
            ++mUpdateStepCount;
            if (!DoUpdateFrames()) break;
            ProcessSafeDeleteQueue();
            mPendingUpdatesAcc -= 1.0;
        }
        UpdateFramesFractional(static_cast<float>(updatesPerFrame));
        ProcessSafeDeleteQueue();
        mUpdateFTimeAcc -= frameTime;
        if (vsynced) {
            mUpdateFTimeAcc -= kVSyncSlack;
            if (mUpdateFTimeAcc <= 0.0) mUpdateFTimeAcc = 0.0;
        }
        if (mNoCatchupTime > 0) mUpdateFTimeAcc = 0.0;
        return throttleAndFinish();
    }

    return endOfStep();
}

bool VantAppBase::DemoFastForward(double updatesPerFrame, bool* handled) {
    *handled = true;
    while (mUpdateCount < mFastForwardToUpdateNum || mFastForwardToMarker) {
        if (mDemoReader.Exhausted() && mUpdateCount >= mDemoLength) {
            // Past the end of the demo there is nothing left to hurry to.
            mFastForwardToMarker = false;
            mFastForwardToUpdateNum = 0;
            break;
        }
        if (!mFastForwardMuted && !mFastForwardStep) {
            mFastForwardMuted = true;
            Mute(true);
        }
        mLastTimeCheck = Tick();
        mUpdateFTimeAcc = 0.0;
        const int before = mUpdateCount;
        ProcessDemo();
        if (DoUpdateFrames()) {
            mPendingUpdatesAcc += updatesPerFrame - 1.0;
            ProcessSafeDeleteQueue();
            while (mPendingUpdatesAcc >= 1.0) {
                ProcessDemo();
                if (!DoUpdateFrames()) break;
                ProcessSafeDeleteQueue();
                mPendingUpdatesAcc -= 1.0;
            }
            UpdateFramesFractional(static_cast<float>(updatesPerFrame));
            ProcessSafeDeleteQueue();
        }
        if (mUpdateCount == before) return true;
        const std::uint32_t now = mHost->Clock().TickMs();
        if (plat::TickDiff(now, mLastFastForwardRepaint) >= 1000 || mFastForwardStep) {
            mFastForwardStep = false;
            mLastFastForwardRepaint = now;
            DrawDirtyStuff();
            return true;
        }
    }
    if (mFastForwardMuted) {
        mFastForwardMuted = false;
        if (mSoundManager) mSoundManager->StopAllSounds();
        Unmute(true);
    }
    *handled = false;
    return true;
}

void VantAppBase::LoadingCompletedOnPrimaryThread() {
    if (mWantsLoadingThread || mLoadingThreadCompleted) return;
    mLoadingThreadCompleted = true;
}

void VantAppBase::NoteLoadingCompletion() {
    if (mLoadingThreadCompleted && !mLoadingThreadCompletedSeen) {
        mLoadingThreadCompletedSeen = true;
        mLoadingThrottle = false;
        UpdateScreenSaverInhibit();
        LoadingThreadCompleted();
    }
}

bool VantAppBase::DoUpdateFrames() {
    if (mScreenSaverEmulation) return false;
    if (mPlayingDemo) {
        // Updates wait for the demo: every record of this update number is
        // applied first, and the loading completion comes when it came.
        if (mDemoLoadingComplete) NoteLoadingCompletion();
        if (mLoadingThreadCompletedSeen != mDemoLoadingComplete) return false;
        if (!mDemoReader.Exhausted() && mDemoReader.ReadRecordHeader(mUpdateCount)) return false;
    } else {
        const bool seen = mLoadingThreadCompletedSeen;
        NoteLoadingCompletion();
        if (!seen && mLoadingThreadCompletedSeen && mRecordingDemo)
            mDemoWriter.BeginRecord(mUpdateCount, DEMO_LOADING_COMPLETE);
    }
    UpdateFrames();
    return true;
}

void VantAppBase::UpdateFrames() {
    ++mUpdateCount;
    DemoState();
    // What a crash report says of the run stays close to the present.
    if (mUpdateCount % 500 == 0) RefreshAppCrashTexts(this);
    if (!mMinimized && mWidgetManager->UpdateFrame()) ++mUpdatesWithChanges;
    if (mMusicInterface) mMusicInterface->Update();
    if (mSoundManager) mSoundManager->Update();
    CleanSharedImages();
}

void VantAppBase::UpdateFramesFractional(float fraction) {
    const bool vsynced = mVSyncUpdates && !mVSyncBroken;
    if (vsynced && !mMinimized) mWidgetManager->UpdateFrameFraction(fraction);
}

bool VantAppBase::DrawDirtyStuff() {
    auto nothing = [&] {
        mLastDrawWasEmpty = true;
        mHasPendingDraw = false;
        return false;
    };
    // A lost display is only asked to come back; nothing is drawn for it.
    if (mDisplayLost) {
        Redraw();
        return nothing();
    }
    const std::uint32_t now = Tick();
    if (plat::TickDiff(now, mScreenSaverCheckTick) > 1000 || mScreenSaverLookDue) CheckScreenSaver(now);
    if (mScreenSaverEmulation) return nothing();

    mIsDrawing = true;
    const bool drew = mWidgetManager->DrawScreen();
    mIsDrawing = false;
    // Only a frame that changed is shown: the window's exposures ask for
    // the last one again (Redraw).
    if (!drew && !mForceDraw) return nothing();
    if (plat::TickDiff(now, mNextDrawTick) < 0) return nothing();

    ++mDrawCount;
    mLastDrawWasEmpty = false;
    const std::uint32_t drawTime = Tick() - now;
    mDrawTime += drawTime;
    mFPSDrawTime += drawTime;
    if (mShowFPS) DrawDebugOverlay();
    if (mWaitForVSync && mIsPhysWindowed && mSoftVSyncWait && mDisplay) {
        const int period = 1000 / std::max(mDisplay->RefreshRate(), 1);
        const int wait = period - plat::TickDiff(Tick(), mLastDrawTick);
        if (wait > 0) SleepMs(wait);
    }
    const std::uint32_t blit = Tick();
    mLastDrawTick = blit;
    Redraw();
    SampleElapsed();
    mScreenBltTime = static_cast<int>(Tick() - blit);

    if (LoadingThreadRunning()) {
        int d = plat::TickDiff(Tick(), now);
        if (d < 16) d = 15;
        mNextDrawTick += static_cast<std::uint32_t>(d + 35);
        // A schedule that fell behind starts again from this draw, so the
        // next one still waits its 50 ms and more.
        if (plat::TickDiff(mNextDrawTick, Tick()) <= 0) mNextDrawTick = now + static_cast<std::uint32_t>(d + 35);
    } else {
        mNextDrawTick = now;
    }
    mHasPendingDraw = false;
    mForceDraw = false;
    return true;
}

void VantAppBase::Redraw() {
    ++mRedrawCount;
    if (mIsDrawing || mShutdown || mScreenSaverEmulation || !mDisplay) return;
    if (mDisplay->Redraw()) {
        if (mDisplayLost) {
            // Back by another way (a screen-mode switch): all of it is drawn anew.
            mDisplayLost = false;
            mLastRedrawRetryTick = 0;
            mWidgetManager->MarkAllDirty();
        }
        return;
    }
    // The display was lost: try to bring it back, at most once a second
    // while inactive.
    mDisplayLost = true;
    const std::uint32_t now = Tick();
    if (mMinimized || !(mActive || (plat::TickDiff(now, mLastRedrawRetryTick) > 1000 && mIsPhysWindowed))) return;
    mLastRedrawRetryTick = now;
    PreDisplayInit();
    ReleaseImages();
    const int result = mDisplay->Init(mHWnd, mIsPhysWindowed);
    RecordScreenMode();
    if (result == DisplayInterface::kOk) {
        RestoreImages();
        mWidgetManager->MarkAllDirty();
        mLastTime = now;
        mDisplayLost = false;
        mLastRedrawRetryTick = 0;
    } else if (mIsPhysWindowed && result == DisplayInterface::kBadDesktopDepth) {
        if (mActive) {
            SwitchScreenMode(false);
            mForceFullscreen = true;
        }
    } else if (result == DisplayInterface::kNo3D) {
        Set3DMode(false, true);
    }
}

LoopState VantAppBase::LoopStateNow(double frameMs, bool vsynced) {
    LoopState s;
    s.frameMs = frameMs;
    s.elapsedMs = mUpdateFTimeAcc;
    s.vsynced = vsynced;
    s.catchingUp = mCatchingUp;
    s.lookMs = MsUntilLook();
    s.playingDemo = mPlayingDemo;
    s.recordingDemo = mRecordingDemo;
    s.loadingUnseen = !mLoadingThreadCompletedSeen;
    s.loadingThread = LoadingThreadRunning();
    s.loadingThrottle = mLoadingThrottle;
    s.offPace = mUpdateMultiplier != 1.0;
    s.vsyncUpdates = mVSyncUpdates;
    s.catchUpSuppressed = mNoCatchupTime > 0;
    s.singleStep = mStepMode != 0;
    s.overlay = mShowFPS;
    s.openingURL = mIsOpeningURL;
    s.displayLost = mDisplayLost;
    s.forceDraw = mForceDraw;
    s.pendingDraw = mHasPendingDraw;
    s.resting = mScreenSaverEmulation;
    s.messagesQueued = !mDeferredMessages.empty();
    s.deletesQueued = !mSafeDeleteList.empty();
    s.musicFading = mMusicInterface && mMusicInterface->Fading();
    s.minimized = mMinimized;
    s.appDueMs = AppMsUntilDue();
    // The sound output closes its quiet device at an update: one is due
    // then. A device that opens for a sound wakes the loop itself.
    const int close = mSoundManager ? mSoundManager->MsUntilClose() : -1;
    s.soundCloseMs = close >= 0 ? close : kNeverDue;
    // The widgets' walk only where its answer can matter.
    s.quietUpdates = WidgetContainer::kQuietForever;
    if (!mMinimized && MsUntilDue(s) > 0) s.quietUpdates = mWidgetManager->QuietUpdateFrames();
    return s;
}

int VantAppBase::MsUntilLook() {
    // The look at the desktop's saver runs with a draw once a second, in
    // a window only.
    if (mIsScreenSaver || !mIsPhysWindowed) return kNeverDue;
    return std::max(1001 - plat::TickDiff(Tick(), mScreenSaverCheckTick), 1);
}

void VantAppBase::SetResting(bool resting) {
    if (mScreenSaverEmulation == resting) return;
    mScreenSaverEmulation = resting;
    // Nothing is heard while the game rests; the output stops.
    if (mSoundManager) mSoundManager->HoldOutput(resting);
    if (!resting) mWidgetManager->MarkAllDirty();
}

void VantAppBase::CheckScreenSaver(std::uint32_t now) {
    mScreenSaverCheckTick = now;
    mScreenSaverLookDue = false;
    auto wake = [&] { SetResting(false); };
    // Gone full screen while resting (Alt+Enter still works): awake again.
    if (mIsScreenSaver || !mIsPhysWindowed) return wake();
    if (!mScreenSaverSettingsRead || plat::TickDiff(now, mScreenSaverReadTick) >= 10000) {
        mScreenSaverSettingsRead = true;
        mScreenSaverReadTick = now;
        const plat::ScreenSaverSettings settings = mHost->ScreenSaver();
        mScreenSaverEnabled = settings.enabled;
        // A little before the desktop's own saver, so the game is resting
        // when it comes.
        mScreenSaverTimeout = static_cast<std::uint32_t>(std::max(settings.timeoutSeconds - 2, 1)) * 1000u;
    }
    if (!mScreenSaverEnabled) return wake();
    // The desktop's idle time counts input to any program; without it only
    // our own input does.
    std::uint32_t lastInput = mLastUserInputTick;
    std::uint32_t idle = 0;
    if (mHost->IdleMs(&idle)) lastInput = now - idle;
    const std::int64_t quiet = plat::TickDiff(now, lastInput);
    if (mScreenSaverEmulation) {
        if (!mHost->ScreenSaverRunning() && quiet < static_cast<std::int64_t>(mScreenSaverTimeout)) wake();
    } else if (quiet > static_cast<std::int64_t>(mScreenSaverTimeout) && MayRest()) {
        SetResting(true);
    }
}

void VantAppBase::ProcessSafeDeleteQueue() {
    // A widget queued at a deeper pump level than the current one may still
    // be in use there; it waits until that level has unwound.
    for (std::size_t i = 0; i < mSafeDeleteList.size();) {
        const DeferredDelete& entry = mSafeDeleteList[i];
        if (entry.depth >= mUpdateAppDepth && !(entry.held && entry.held())) {
            DeferredDelete d = std::move(mSafeDeleteList[i]);
            mSafeDeleteList.erase(mSafeDeleteList.begin() + static_cast<std::ptrdiff_t>(i));
            if (d.deleter) d.deleter();
        } else {
            ++i;
        }
    }
}

}  // namespace Vant
