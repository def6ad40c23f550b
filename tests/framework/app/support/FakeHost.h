#pragma once
// A host for the application without a window system: a manual clock whose
// sleeps move time on, a scripted message pump, settings in memory, and a
// record of what the application asked of the system.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "RecordingWidgetManager.h"
#include "framework/app/shell/VantAppBase.h"
#include "framework/app/sound/DSoundManager.h"
#include "platform/headless/HeadlessDisplay.h"

namespace apptest {

class ManualClock : public plat::Clock {
public:
    std::uint32_t TickMs() override { return now; }
    std::uint64_t SteadyNs() override { return std::uint64_t(now) * 1000000u; }
    void SleepMs(std::uint32_t ms) override {
        sleeps.push_back(ms);
        now += ms;
    }
    void Advance(std::uint32_t ms) { now += ms; }

    std::atomic<std::uint32_t> now{1000};  // the cursor thread reads it too
    std::vector<std::uint32_t> sleeps;
};

class FakeHost : public Vant::AppHost {
public:
    plat::Clock& Clock() override { return clock; }
    bool StartWindowing() override { return hasDisplay; }
    plat::WindowHandle CreateWindow(const std::string&, int x, int y, int w, int h, bool fullscreen) override {
        created.push_back({x, y, w, h, fullscreen});
        windowLog.push_back("create " + std::to_string(++lastWindow));
        return lastWindow;
    }
    void DestroyWindow(plat::WindowHandle w) override { windowLog.push_back("destroy " + std::to_string(w)); }
    void ShowWindow(plat::WindowHandle w, bool show) override {
        shown = show;
        windowLog.push_back((show ? "show " : "hide ") + std::to_string(w));
    }
    void RaiseWindow(plat::WindowHandle) override { ++raised; }
    void RestoreWindow(plat::WindowHandle) override { ++restored; }
    void MoveWindow(plat::WindowHandle, int, int) override {}
    bool WindowPosition(plat::WindowHandle, int* x, int* y) override {
        *x = windowX;
        *y = windowY;
        return true;
    }
    Vant::HostRect WorkArea() override { return work; }
    void BorderSizes(int* l, int* t, int* r, int* b) override {
        *l = border[0];
        *t = border[1];
        *r = border[2];
        *b = border[3];
    }
    void ClearWindow(plat::WindowHandle) override { ++clears; }
    void SetTimer(plat::WindowHandle, std::uintptr_t, int period) override { timerPeriod = period; }
    void PumpMessages(Vant::VantAppBase* app) override {
        ++pumps;
        while (!pending.empty() && !app->mShutdown) {
            const plat::MsgRecord m = pending.front();
            pending.pop_front();
            app->CallWindowProc(m);
        }
    }
    // Input waiting ends the wait at once.
    bool WaitForInput(std::uint32_t ms) override {
        ++waits;
        if (!pending.empty()) return true;
        clock.SleepMs(ms);
        return false;
    }
    std::uint32_t RegisterMessage(const std::string& name) override {
        registered = name;
        return 0xC000;
    }
    void SetCapture(plat::WindowHandle) override { captured = true; }
    void ReleaseCapture() override { captured = false; }
    bool PointerInClient(plat::WindowHandle, int* x, int* y) override {
        *x = pointerX;
        *y = pointerY;
        return pointerInside;
    }
    void ShowCursorNumber(int n) override {
        cursor = n;
        colorCursor = 0;
    }
    // Colour cursors as a desktop makes them, or refuses every one.
    struct ColorCursor {
        plat::CursorId id;
        int w, h, hotX, hotY;
        std::vector<std::uint32_t> argb;
    };
    plat::CursorId MakeColorCursor(const std::uint32_t* argb, int w, int h, int hotX, int hotY) override {
        if (refuseColorCursors) return 0;
        made.push_back({++lastCursor, w, h, hotX, hotY, std::vector<std::uint32_t>(argb, argb + w * h)});
        return lastCursor;
    }
    // As the desktop does: the cursor shown freed, its own shows in its
    // place (counted); one freed or never made, when shown, hides the pointer.
    void FreeCursor(plat::CursorId id) override {
        freed.push_back(id);
        if (id != colorCursor || id == 0) return;
        colorCursor = 0;
        cursor = -1;
        ++desktopsOwnShown;
    }
    void ShowCursor(plat::CursorId id) override {
        const bool alive = id > 0 && id <= lastCursor && std::find(freed.begin(), freed.end(), id) == freed.end();
        colorCursor = alive ? id : 0;
        cursor = alive ? -1 : 11;
    }
    // The picture it shows; none for a numbered cursor.
    const ColorCursor* Shown() const {
        for (const ColorCursor& c : made)
            if (c.id == colorCursor && colorCursor != 0) return &c;
        return nullptr;
    }
    bool ClientSize(plat::WindowHandle, int* w, int* h) override {
        *w = clientWidth;
        *h = clientHeight;
        return clientWidth > 0;
    }
    int MessageBox(const std::string& text, const std::string& caption, unsigned) override {
        boxes.push_back(caption + ": " + text);
        return boxAnswer;
    }
    bool OpenURL(const std::string& url) override {
        opened.push_back(url);
        return urlOk;
    }
    void SetClipboardText(const std::string& t) override { clipboard = t; }
    std::string ClipboardText() override { return clipboard; }
    Vant::InstanceClaim ClaimSingleInstance(const std::string& name, const std::string& folder,
                                            std::string* why) override {
        claimed = name + " in " + folder;
        *why = claimWhy;
        return claim;
    }

    bool SettingsWrite(const std::string& key, const std::string& name, std::uint32_t type, const void* data,
                       std::uint32_t size) override {
        if (!storeWritable) return false;
        auto& v = store[key + "|" + name];
        v.first = type;
        v.second.assign(static_cast<const char*>(data), size);
        return true;
    }
    bool SettingsRead(const std::string& key, const std::string& name, std::uint32_t* type, void* data,
                      std::uint32_t* size) override {
        auto it = store.find(key + "|" + name);
        if (it == store.end() || it->second.second.size() > *size) return false;
        *type = it->second.first;
        *size = static_cast<std::uint32_t>(it->second.second.size());
        std::memcpy(data, it->second.second.data(), *size);
        return true;
    }
    bool SettingsErase(const std::string& key, const std::string& name) override {
        return store.erase(key + "|" + name) > 0;
    }
    std::uint32_t Dword(const std::string& name) {
        const auto& v = store.at("SOFTWARE\\Test|" + name).second;
        std::uint32_t d = 0;
        std::memcpy(&d, v.data(), 4);
        return d;
    }

    void Post(std::uint32_t msg, std::uintptr_t w = 0, std::intptr_t l = 0) { pending.push_back({1, msg, w, l}); }

    struct Created {
        int x, y, w, h;
        bool fullscreen;
    };
    ManualClock clock;
    bool hasDisplay = true, urlOk = true, storeWritable = true, shown = false;
    bool captured = false, pointerInside = true;
    int pointerX = 0, pointerY = 0, windowX = 0, windowY = 0;
    int raised = 0, restored = 0, clears = 0, pumps = 0, waits = 0, timerPeriod = 0, cursor = -1, boxAnswer = 1;
    bool refuseColorCursors = false;
    plat::CursorId lastCursor = 0, colorCursor = 0;
    std::vector<ColorCursor> made;
    std::vector<plat::CursorId> freed;
    int desktopsOwnShown = 0;
    // The client area, when the test gives one (the picture shows scaled into it).
    int clientWidth = 0, clientHeight = 0;
    int border[4] = {0, 0, 0, 0};
    Vant::HostRect work{0, 0, 1920, 1080};
    plat::WindowHandle lastWindow = 0;
    std::vector<Created> created;
    // The windows made, shown, hidden and destroyed, in order.
    std::vector<std::string> windowLog;
    std::vector<std::string> boxes, opened;
    std::string clipboard, registered;
    Vant::InstanceClaim claim = Vant::InstanceClaim::kOnly;
    // What the claim found in the way, and the lock's name and folder it was asked for.
    std::string claimWhy, claimed;
    std::deque<plat::MsgRecord> pending;
    std::map<std::string, std::pair<std::uint32_t, std::string>> store;
};

// Thrown instead of ending the test process.
// A host whose window gets a 64 x 48 headless display.
struct DisplayHost : FakeHost {
    plat::headless::HeadlessDisplay device;
    plat::DisplayDevice* DisplayDevice() override { return &device; }
    DisplayHost() {
        device.clientWidth = 64;
        device.clientHeight = 48;
    }
};

struct ExitCalled {
    int code;
};

// An application on the fake host that never changes the current folder.
class TestApp : public Vant::VantAppBase {
public:
    explicit TestApp(FakeHost* host) : Vant::VantAppBase(host) {
        mRegKey = "Test";
        Vant::VantAppBase::SetExitFunction([](int code) { throw ExitCalled{code}; });
        mWidgetManager = std::make_unique<RecordingWidgetManager>(this);
    }
    ~TestApp() override { Vant::VantAppBase::SetExitFunction(nullptr); }
    bool ChangeDirHook(const std::string&) override { return true; }
    // Tests never open the machine's audio device.
    Vant::SoundManager* CreateSoundManager() override {
        return new Vant::DSoundManager(static_cast<plat::AudioDevice*>(nullptr), false);
    }
    RecordingWidgetManager& wm() { return static_cast<RecordingWidgetManager&>(*mWidgetManager); }
};

}  // namespace apptest
