#pragma once
// The frame of every real-window probe program: its application's names
// and size, the lines on stdout the window test waits for, the events file
// it reads, and the run from set-up until the window is closed.
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "testkit/SdlProbeHost.h"

namespace apptest {

inline void Say(const std::string& line) {
    std::printf("probe: %s\n", line.c_str());
    std::fflush(stdout);
}

// "events.txt" in the probe's folder, flushed line by line, so what was
// written is there however the probe ends; Log writes to the open one.
class EventsFile {
public:
    EventsFile() : out_("events.txt") { sOpen = this; }
    ~EventsFile() { sOpen = nullptr; }
    EventsFile(const EventsFile&) = delete;
    EventsFile& operator=(const EventsFile&) = delete;

    static void Log(const std::string& line) {
        sOpen->out_ << line << "\n";
        sOpen->out_.flush();
    }

private:
    std::ofstream out_;
    static inline EventsFile* sOpen = nullptr;
};

inline void Log(const std::string& line) { EventsFile::Log(line); }

// Its own names, settings key and size, no loading thread, and it stays in
// the test's folder.
template <class Base>
class Probe : public Base {
public:
    Probe(Vant::AppHost* host, const char* prodName, const char* title, int width, int height) : Base(host) {
        this->mProdName = prodName;
        this->mTitle = title;
        this->mRegKey = prodName;
        this->mWantsLoadingThread = false;
        this->mWidth = width;
        this->mHeight = height;
    }
    bool ChangeDirHook(const std::string&) override { return true; }

protected:
    // The third frame drawn is surely the whole picture: the one compared.
    void ShootThirdFrame(bool drew) {
        if (drew && ++framesDrawn_ == 3) {
            this->TakeScreenshot();
            Say("frame");
        }
    }

private:
    int framesDrawn_ = 0;
};

// Says an announced line once the picture after the change is surely on
// the window: a frame or two drawn in full after it.
template <class Base>
class AnnouncingProbe : public Probe<Base> {
public:
    using Probe<Base>::Probe;
    bool DrawDirtyStuff() override {
        if (!pending_.empty()) this->mWidgetManager->MarkAllDirty();
        const bool drew = Base::DrawDirtyStuff();
        if (drew && !pending_.empty() && ++frames_ >= 2) {
            Say(pending_);
            pending_.clear();
            frames_ = 0;
        }
        return drew;
    }
    // The frames that bring an announcement are due at once.
    int AppMsUntilDue() override { return pending_.empty() ? Base::AppMsUntilDue() : 0; }

protected:
    void Announce(std::string line) { pending_ = std::move(line); }

private:
    std::string pending_;
    int frames_ = 0;
};

// The application runs on the host until its window closes; `after` sees it
// once the main loop is over, before it goes.
template <class App>
void RunProbe(SdlProbeHost& sdl, const std::function<void(App&)>& after = nullptr) {
    App app(&sdl.host);
    app.Init();
    app.Start();
    if (after) after(app);
}

}  // namespace apptest
