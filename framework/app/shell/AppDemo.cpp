// The application's side of demos: reading the file at start-up and writing
// it at the end, recording what the input queue delivers, injecting the
// records while playing, the synchronous exchanges, the playback keys and
// the two playback dialogs.
#include <cstdlib>
#include <cstring>

#include "framework/app/diagnostics/DemoExchanges.h"
#include "framework/app/shell/VantAppBase.h"
#include "framework/app/sound/SoundManager.h"
#include "framework/app/widgets/Dialog.h"
#include "framework/app/widgets/EditWidget.h"
#include "framework/app/widgets/ListWidget.h"
#include "framework/graphics/fonts/SysFont.h"
#include "orvek/Log.h"

namespace Vant {

namespace {
orvek::LogChannel demo_log("vant.demo", orvek::log_error_flag);
using namespace plat::msg;

// Ids handed to AddDialog for the two playback dialogs. kDialogItemId is the id of each dialog's
// single widget.
constexpr int kJumpDialogId = 0x7D00;
constexpr int kMarkerDialogId = 0x7D01;
constexpr int kDialogItemId = 100;

// Wheel messages are handled separately in RecordDemoMessage, before this check.
bool IsMouseMessage(std::uint32_t m) {
    switch (m) {
    case kMouseMove: case kLButtonDown: case kLButtonUp: case kLButtonDblClk: case kRButtonDown:
    case kRButtonUp: case kRButtonDblClk: case kMButtonDown: case kMButtonUp:
        return true;
    default:
        return false;
    }
}

// Button codes: left 1, left double click 2, right -1, right double click -2, middle 3. *down is
// true for presses and double clicks and false for releases. Any other message gives 0 with *down
// false.
int DemoButton(std::uint32_t m, bool* down) {
    *down = true;
    switch (m) {
    case kLButtonDown: return 1;
    case kLButtonDblClk: return 2;
    case kRButtonDown: return -1;
    case kRButtonDblClk: return -2;
    case kMButtonDown: return 3;
    default: break;
    }
    *down = false;
    switch (m) {
    case kLButtonUp: return 1;
    case kRButtonUp: return -1;
    case kMButtonUp: return 3;
    default: return 0;
    }
}

// The button message of a demo's button code.
std::uint32_t ButtonMessage(bool down, int button) {
    // The reverse of DemoButton. A double-click code gives the double-click message whatever the
    // value of down, and an unknown code gives 0.
    switch (button) {
    case 1: return down ? kLButtonDown : kLButtonUp;
    case 2: return kLButtonDblClk;
    case 3: return down ? kMButtonDown : kMButtonUp;
    case -1: return down ? kRButtonDown : kRButtonUp;
    case -2: return kRButtonDblClk;
    default: return 0;
    }
}

// A wheel message of so many steps, as the 8-bit record holds them.
std::uintptr_t WheelParam(int steps) {
    // Only the low 8 bits count, read as signed steps, times 120, placed in the high 16 bits. For
    // example, steps 0xFF is -1, giving -120, which is 0xFF88 in the high word.
    const int delta = static_cast<std::int8_t>(steps & 0xFF) * 120;
    return static_cast<std::uintptr_t>(static_cast<std::uint16_t>(delta)) << 16;
}

}  // namespace

// Recopies the flags and update count into the channel on every call, so each Demo* helper sees
// the current state. The pointers refer to this object's own buffer, writer and reader.
DemoChannel* VantAppBase::DemoState() {
    mDemoChannel.recording = mRecordingDemo;
    mDemoChannel.playing = mPlayingDemo;
    mDemoChannel.pastEnd = mDemoPastEnd;
    mDemoChannel.buffer = &mDemoBuffer;
    mDemoChannel.writer = &mDemoWriter;
    mDemoChannel.reader = &mDemoReader;
    mDemoChannel.updateNum = mUpdateCount;
    return &mDemoChannel;
}

// If loading fails, it returns before any member is touched, so the previous seed, markers and
// stream stay.
bool VantAppBase::ReadDemoFile(std::string* error) {
    DemoFile demo;
    if (!LoadDemoFile(mDemoFileName, mProductVersion, &demo, error)) return false;
    mRandSeed = demo.seed;
    mDemoMarkers = std::move(demo.markers);
    mDemoLength = demo.totalUpdates;
    mDemoBuffer = std::move(demo.stream);
    mDemoBuffer.SeekFront();
    // The reader is built after the stream has been moved into mDemoBuffer, so it points at the
    // member rather than the moved-from local.
    mDemoReader = DemoReader(&mDemoBuffer);
    return true;
}

// The total is the update count at the moment of writing. A failed save is only logged.
void VantAppBase::WriteDemoFile() {
    DemoFile demo;
    demo.seed = mRandSeed;
    demo.versionText = mProductVersion;
    demo.markers = mDemoMarkers;
    demo.totalUpdates = mUpdateCount;
    demo.stream = mDemoBuffer;
    std::string error;
    if (!SaveDemoFile(mDemoFileName, demo, &error)) demo_log << error << std::endl;
}

// Each message becomes a record stamped with the current update count. Keys, characters, the wheel
// and mouse messages are also passed to DemoInput as if sent to the main window. Size and
// activation records come only from the main window.
void VantAppBase::RecordDemoMessage(const plat::MsgRecord& m) {
    if (!mRecordingDemo || mShutdown) return;
    const int u = mUpdateCount;
    const bool main = m.window == mHWnd;
    auto input = [&](std::uint32_t msg, std::uintptr_t wParam, int x = 0, int y = 0) {
        DemoInput({mHWnd, msg, wParam, plat::MakePointParam(x, y)});
    };
    switch (m.msg) {
    case kChar:
        mDemoWriter.BeginRecord(u, DEMO_KEY_CHAR);
        // Only the low 8 bits of a key or character are recorded, and DemoInput gets the same
        // masked value that playback will deliver.
        mDemoBuffer.WriteBits(static_cast<int>(m.wParam & 0xFF), 8);
        input(kChar, m.wParam & 0xFF);
        return;
    case kSize:
        if (!main) return;
        mDemoWriter.BeginRecord(u, DEMO_SIZE);
        // The size record keeps just one bit: whether the window was minimised.
        mDemoBuffer.WriteBits(m.wParam == kSizeMinimized ? 1 : 0, 1);
        return;
    case kClose:
        mDemoWriter.BeginRecord(u, DEMO_CLOSE);
        return;
    case kActivateApp:
        if (!main) return;
        mDemoWriter.BeginRecord(u, DEMO_ACTIVATE);
        mDemoBuffer.WriteBits(m.wParam != 0 ? 1 : 0, 1);
        return;
    case kKeyDown: case kSysKeyDown: case kKeyUp: case kSysKeyUp: {
        const bool down = m.msg == kKeyDown || m.msg == kSysKeyDown;
        mDemoWriter.BeginRecord(u, down ? DEMO_KEY_DOWN : DEMO_KEY_UP);
        mDemoBuffer.WriteBits(static_cast<int>(m.wParam & 0xFF), 8);
        input(down ? kKeyDown : kKeyUp, m.wParam & 0xFF);
        return;
    }
    case kMouseWheel:
        mDemoWriter.BeginRecord(u, DEMO_MOUSE_WHEEL);
        // The delta is stored in whole notches of 120, truncated, and written as 8 bits.
        mDemoBuffer.WriteBits(plat::WheelDelta(m.wParam) / 120, 8);
        input(kMouseWheel, WheelParam(plat::WheelDelta(m.wParam) / 120));
        return;
    default:
        break;
    }
    if (!IsMouseMessage(m.msg)) return;
    // Positions are clamped the same way playback clamps its relative moves. The moved test
    // compares against the writer's last position before WriteMousePosition is called.
    const int x = ClampDemoMouse(plat::PointParamX(m.lParam)), y = ClampDemoMouse(plat::PointParamY(m.lParam));
    const bool moved = x != mDemoWriter.mLastX || y != mDemoWriter.mLastY;
    mDemoWriter.WriteMousePosition(u, x, y);
    if (moved) input(kMouseMove, 0, x, y);
    bool down = false;
    const int button = DemoButton(m.msg, &down);
    // A move message gives button 0, so it writes only the position.
    if (button != 0) {
        mDemoWriter.WriteMouseButton(u, down, button);
        input(ButtonMessage(down, button), 0, x, y);
    }
}

// Enter and exit are both recorded, but only an exit is passed on as input, as a mouse-leave
// message.
void VantAppBase::RecordMouseInWindow(bool inside) {
    if (!mRecordingDemo || mShutdown) return;
    mDemoWriter.BeginRecord(mUpdateCount, inside ? DEMO_MOUSE_ENTER : DEMO_MOUSE_EXIT);
    if (!inside) DemoInput({mHWnd, kMouseLeave, 0, 0});
}

// Applies every record stamped for the current update. It stops when ReadRecordHeader refuses the
// next one, when the reader runs out, or when shutdown begins. Each record drives the widget
// manager and is echoed to DemoInput, mirroring what recording delivered.
void VantAppBase::ProcessDemo() {
    if (!mPlayingDemo) return;
    WidgetManager& wm = *mWidgetManager;
    auto input = [&](std::uint32_t msg, std::uintptr_t wParam, int x = 0, int y = 0) {
        DemoInput({mHWnd, msg, wParam, plat::MakePointParam(x, y)});
    };
    while (!mShutdown && !mDemoReader.Exhausted()) {
        if (!mDemoReader.ReadRecordHeader(mUpdateCount)) return;
        const int code = mDemoReader.TakeRecord();
        switch (code) {
        case kDemoCompactMove: {
            int dx = 0, dy = 0;
            mDemoReader.ReadCompactMove(&dx, &dy);
            // A compact move is relative to the last playback position and is clamped. An absolute
            // position record replaces that base.
            mLastDemoMouseX = ClampDemoMouse(mLastDemoMouseX + dx);
            mLastDemoMouseY = ClampDemoMouse(mLastDemoMouseY + dy);
            NoteCursor();
            wm.OnMouseMove(mLastDemoMouseX, mLastDemoMouseY);
            input(kMouseMove, 0, mLastDemoMouseX, mLastDemoMouseY);
            break;
        }
        case kDemoCompactButton: {
            bool down = false;
            int button = 0;
            mDemoReader.ReadCompactButton(&down, &button);
            if (down) wm.OnMouseDown(mLastDemoMouseX, mLastDemoMouseY, button);
            else wm.OnMouseUp(mLastDemoMouseX, mLastDemoMouseY, button);
            input(ButtonMessage(down, button), 0, mLastDemoMouseX, mLastDemoMouseY);
            break;
        }
        case DEMO_MOUSE_POSITION: {
            int x = 0, y = 0;
            mDemoReader.ReadMousePosition(&x, &y);
            mLastDemoMouseX = x;
            mLastDemoMouseY = y;
            NoteCursor();
            wm.OnMouseMove(x, y);
            input(kMouseMove, 0, x, y);
            break;
        }
        // The activation flag recomputes focus. Full screen redraws on activation, and losing
        // activation while a URL is being opened counts the open as succeeded.
        case DEMO_ACTIVATE:
            mActive = mDemoReader.ReadFlag();
            RehupFocus();
            if (mActive && !mIsWindowed) wm.MarkAllDirty();
            if (mIsOpeningURL && !mActive) URLOpenSucceeded(mOpeningURL);
            break;
        case DEMO_SIZE: {
            const bool minimized = mDemoReader.ReadFlag();
            // Acts only when the flag changes: minimising mutes, and restoring unmutes and redraws
            // everything.
            if (!mShutdown && minimized != mMinimized) {
                mMinimized = minimized;
                if (minimized) {
                    Mute(true);
                } else {
                    Unmute(true);
                    wm.MarkAllDirty();
                }
            }
            RehupFocus();
            break;
        }
        case DEMO_KEY_DOWN: case DEMO_KEY_UP: {
            const int key = mDemoReader.ReadBits(8, false);
            if (code == DEMO_KEY_DOWN) wm.OnKeyDown(key);
            else wm.OnKeyUp(key);
            input(code == DEMO_KEY_DOWN ? kKeyDown : kKeyUp, static_cast<std::uintptr_t>(key));
            break;
        }
        case DEMO_KEY_CHAR: {
            const int c = mDemoReader.ReadBits(8, false);
            wm.OnKeyChar(static_cast<char>(c));
            input(kChar, static_cast<std::uintptr_t>(c));
            break;
        }
        // Shutdown sets the flag checked by the loop condition, so no further record is read.
        case DEMO_CLOSE:
            mDemoPastEnd = true;
            NoteEndReason("the demo ended");
            Shutdown();
            break;
        case DEMO_MOUSE_ENTER:
            mMouseIn = true;
            ApplyCursor();
            break;
        case DEMO_MOUSE_EXIT:
            wm.OnMouseExit(mLastDemoMouseX, mLastDemoMouseY);
            mMouseIn = false;
            ApplyCursor();
            input(kMouseLeave, 0);
            break;
        case DEMO_LOADING_COMPLETE: mDemoLoadingComplete = true; break;
        case DEMO_MOUSE_WHEEL: {
            // Wheel steps are read signed, unlike the key and character bytes.
            const int steps = mDemoReader.ReadBits(8, true);
            wm.OnMouseWheel(steps);
            input(kMouseWheel, WheelParam(steps));
            break;
        }
        case DEMO_VIDEO_DATA:
            mIsWindowed = mDemoReader.ReadFlag();
            mSyncRefreshRate = mDemoReader.ReadBits(8, false);
            break;
        case DEMO_IDLE: break;
        default:
            // A synchronous record nothing asked for is passed over; a code
            // that cannot be read ends playback quietly.
            if (!mDemoReader.SkipPayload(code)) mDemoBuffer.mReadBitPos = mDemoBuffer.mDataBitSize;
            break;
        }
    }
}

// Recording writes the windowed flag and refresh rate, taken from the display or else the last
// synced rate. Playback consumes a video record only when one is stamped for this update and is
// the next record.
void VantAppBase::RecordScreenMode() {
    if (mRecordingDemo) {
        const int rate = mDisplay ? mDisplay->RefreshRate() : mSyncRefreshRate;
        mDemoWriter.WriteScreenMode(mUpdateCount, mIsPhysWindowed, rate);
        mSyncRefreshRate = rate;
    } else if (mPlayingDemo && !mDemoPastEnd && mDemoReader.ReadRecordHeader(mUpdateCount) &&
               mDemoReader.PendingCode() == DEMO_VIDEO_DATA) {
        mDemoReader.TakeRecord();
        mIsWindowed = mDemoReader.ReadFlag();
        mSyncRefreshRate = mDemoReader.ReadBits(8, false);
    }
}

bool VantAppBase::ReadBufferFromFile(const std::string& name, Buffer* buffer, bool bypass) {
    return DemoReadBufferFromFile(DemoState(), name, buffer, bypass);
}

void VantAppBase::SyncDataBuffer(Buffer* buffer) { DemoSyncDataBuffer(DemoState(), buffer); }

void VantAppBase::RecordDemoEvent(const std::string& tag) { DemoRecordEvent(DemoState(), tag); }

bool VantAppBase::TakeDemoEvent(const std::string& tag) { return DemoTakeEvent(DemoState(), tag); }

// The value goes through DemoSyncBool by copy, and whatever that call leaves in it is returned.
bool VantAppBase::SyncBoolThroughDemo(bool value) {
    DemoSyncBool(DemoState(), &value);
    return value;
}

std::string VantAppBase::SyncStringThroughDemo(const std::string& value) {
    std::string v = value;
    DemoSyncString(DemoState(), &v);
    return v;
}

// Returns false when no key is set. A name is split at its last backslash: "Test3D\\Failure" reads
// value "Failure" under SOFTWARE\<mRegKey>\Test3D. A name without one reads directly under
// SOFTWARE\<mRegKey>.
bool VantAppBase::RegistryReadLive(const std::string& name, std::uint32_t* type, void* data, std::uint32_t* size) {
    if (mRegKey.empty()) return false;
    std::string key = "SOFTWARE\\" + mRegKey, value = name;
    if (const std::size_t sep = name.rfind('\\'); sep != std::string::npos) {
        // Appended: g++ 12 takes "\\" + text for an overlapping copy
        // (-Wrestrict, a known false alarm).
        key.append(1, '\\').append(name, 0, sep);
        value = name.substr(sep + 1);
    }
    return mHost->SettingsRead(key, value, type, data, size);
}

bool VantAppBase::RegistryWriteLive(const std::string& name, std::uint32_t type, const void* data,
                                    std::uint32_t size) {
    if (mRegKey.empty()) return false;
    std::string key = "SOFTWARE\\" + mRegKey, value = name;
    if (const std::size_t sep = name.rfind('\\'); sep != std::string::npos) {
        key.append(1, '\\').append(name, 0, sep);
        value = name.substr(sep + 1);
    }
    return mHost->SettingsWrite(key, value, type, data, size);
}

// Each colon-separated field goes through atoi and t = t*60 + field, capped at 1e9 after every
// step. For example, "1:02:03" gives 3723 s. With 10 ms frames, back = 3724*1000/10 = 372400, and
// the target is that many updates before the demo's end, floored at 0. Non-numeric fields count as
// 0.
int VantAppBase::DemoJumpTarget(const std::string& text) const {
    long long t = 0;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t colon = text.find(':', pos);
        t = t * 60 + std::atoi(text.substr(pos, colon == std::string::npos ? std::string::npos : colon - pos).c_str());
        if (t > 1000000000LL) t = 1000000000LL;
        if (colon == std::string::npos) break;
        pos = colon + 1;
    }
    const long long back = (t + 1) * 1000 / std::max(mFrameTime, 1);
    return static_cast<int>(std::max<long long>(mDemoLength - back, 0));
}

// The digit keys set a target that many milliseconds before the demo's end. For example, '7' with
// 20 ms frames aims 30000/20 = 1500 updates before the last one.
void VantAppBase::DemoPlaybackChar(char c) {
    const int frame = std::max(mFrameTime, 1);
    auto back = [&](int ms) { mFastForwardToUpdateNum = mDemoLength - ms / frame; };
    switch (c) {
    case '+': mUpdateMultiplier *= 1.5; break;
    case '-': mUpdateMultiplier *= 2.0 / 3.0; break;
    case '=': mUpdateMultiplier = 1.0; break;
    case '0': mFastForwardToUpdateNum = mDemoLength; break;
    case '4': back(120000); break;
    case '5': back(90000); break;
    case '6': back(60000); break;
    case '7': back(30000); break;
    case '8': back(10000); break;
    case '9': back(5000); break;
    case 'J': case 'j': ShowDemoJumpDialog(); break;
    case 'L': case 'l': ShowDemoMarkerList(); break;
    case 'M': case 'm': mFastForwardToMarker = true; break;
    case 'N': case 'n':
        // 'N' fast-forwards exactly one update, with the step flag set.
        mFastForwardToUpdateNum = mUpdateCount + 1;
        mFastForwardStep = true;
        break;
    case 'P': case 'p':
        // Pausing and resuming both restart timing, so the paused time is not caught up
        // afterwards.
        mPaused = !mPaused;
        mUpdateFTimeAcc = 0.0;
        mLastTimeCheck = Tick();
        break;
    case 'S': case 's':
        // Music and effects toggle independently. A volume already at 0 is restored to the saved
        // value, and any other is saved and then zeroed.
        if (mMusicVolume == 0.0) {
            SetMusicVolume(mDemoSavedMusicVolume);
        } else {
            mDemoSavedMusicVolume = mMusicVolume;
            SetMusicVolume(0.0);
        }
        if (mSfxVolume == 0.0) {
            SetSfxVolume(mDemoSavedSfxVolume);
        } else {
            mDemoSavedSfxVolume = mSfxVolume;
            SetSfxVolume(0.0);
        }
        break;
    default: break;
    }
}

namespace {

// "Jump To Time": an edit field that starts with the last time asked for.
class JumpDialog : public Dialog {
public:
    JumpDialog(VantAppBase* app, const std::string& text)
        : Dialog(nullptr, nullptr, kJumpDialogId, true, "Jump To Time", "", "", 2), mApp(app) {
        mEdit = new EditWidget(kDialogItemId, nullptr);
        SysFont font(app, "Tahoma", 8);
        mEdit->SetFont(&font);  // the field keeps a copy
        mEdit->SetText(text);
        // The highlight anchor is at 0 and the cursor at the end of the previous text.
        mEdit->mHilitePos = 0;
        mEdit->mCursorPos = static_cast<int>(text.size());
        AddWidget(mEdit);
    }
    ~JumpDialog() override {
        RemoveWidget(mEdit);
        delete mEdit;
    }
    void Resize(int x, int y, int width, int height) override {
        Dialog::Resize(x, y, width, height);
        mEdit->Resize(24, 48, std::max(width - 48, 10), 20);
    }
    void ButtonRelease(int id) override {
        if (id == kYesButton) {
            // At most 500 characters are saved and reused; ShowDemoJumpDialog reads back up to
            // 1000 bytes.
            const std::string text = mEdit->mString.substr(0, 500);
            mApp->RegistryWriteLive("DemoJumpTime", kRegSz, text.data(), static_cast<std::uint32_t>(text.size()));
            mApp->mFastForwardToUpdateNum = mApp->DemoJumpTarget(text);
        }
        // Both buttons close the dialog, and mResult keeps the id of the one pressed. The app's
        // mLastTime is reset to now.
        mResult = id;
        mApp->mLastTime = mApp->mHost->Clock().TickMs();
        mApp->KillDialog(this);
    }
    EditWidget* mEdit;

private:
    VantAppBase* mApp;
};

// "Marker List": the markers still ahead; a double click jumps to one.
class MarkerDialog : public Dialog, public ListListener {
public:
    // Lists only the markers after the current update, with their time from the demo's start
    // (update*frame/1000 s). mUpdates runs parallel to the lines.
    MarkerDialog(VantAppBase* app) : Dialog(nullptr, nullptr, kMarkerDialogId, true, "Marker List", "", "", 0), mApp(app) {
        mFont = new SysFont(app, "Tahoma", 8);
        mList = new ListWidget(kDialogItemId, mFont, this);
        const int frame = std::max(app->mFrameTime, 1);
        for (const DemoMarker& m : app->mDemoMarkers) {
            if (m.updateNum <= app->mUpdateCount) continue;
            const long long s = static_cast<long long>(m.updateNum) * frame / 1000;
            mList->AddLine(FormatString("%s (%02d:%02d:%02d)", m.name.c_str(), int(s / 3600), int(s / 60 % 60),
                                        int(s % 60)),
                           false);
            mUpdates.push_back(m.updateNum);
        }
        AddWidget(mList);
    }
    ~MarkerDialog() override {
        RemoveWidget(mList);
        delete mList;
        delete mFont;
    }
    void Resize(int x, int y, int width, int height) override {
        Dialog::Resize(x, y, width, height);
        mList->Resize(10, 10, std::max(width - 20, 10), std::max(height - 20, 10));
    }
    int GetPreferredHeight(int) override { return 200; }
    void ListClicked(int, int line, int clicks) override {
        if (clicks != 2 || line < 0 || line >= static_cast<int>(mUpdates.size())) return;
        // Checked again because playback may have passed the marker while the list was open.
        if (mUpdates[static_cast<std::size_t>(line)] <= mApp->mUpdateCount) return;
        mApp->mFastForwardToUpdateNum = mUpdates[static_cast<std::size_t>(line)];
        mResult = 1;
        mApp->mLastTime = mApp->mHost->Clock().TickMs();
        mApp->KillDialog(this);
    }
    ListWidget* mList;
    Font* mFont;
    std::vector<int> mUpdates;

private:
    VantAppBase* mApp;
};

}  // namespace

void VantAppBase::ShowDemoJumpDialog() {
    // The buffer is zero-filled and one byte larger than the size passed, and the string is built
    // from the returned size, so no terminator is needed.
    char text[1001] = {};
    std::uint32_t type = 0, size = 1000;
    std::string start;
    if (RegistryReadLive("DemoJumpTime", &type, text, &size) && type == kRegSz) start.assign(text, size);
    auto* d = new JumpDialog(this, start);
    d->mDialogListener = this;
    AddDialog(kJumpDialogId, d);
    mWidgetManager->SetFocus(d->mEdit);
}

void VantAppBase::ShowDemoMarkerList() {
    auto* d = new MarkerDialog(this);
    d->mDialogListener = this;
    // Sized to half the window before AddDialog.
    d->Resize(0, 0, mWidth / 2, mHeight / 2);
    AddDialog(kMarkerDialogId, d);
}

}  // namespace Vant
