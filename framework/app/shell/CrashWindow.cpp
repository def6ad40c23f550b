// The crash window of the restarted process, built from the framework's own
// widgets: the report with "Send Report" (only with a host) and "Close Now";
// then the details page with the comment, "Continue" and "Abort"; then the
// progress page while the upload runs.
#include <cstdio>
#include <memory>

#include "framework/app/diagnostics/CrashReport.h"
#include "framework/app/diagnostics/HTTPTransfer.h"
#include "framework/app/shell/AppCrash.h"
#include "framework/app/shell/PlatformHost.h"
#include "framework/app/shell/VantAppBase.h"
#include "framework/app/widgets/ButtonWidget.h"
#include "framework/app/widgets/EditWidget.h"
#include "framework/app/widgets/ListWidget.h"
#include "framework/app/widgets/ScrollbarWidget.h"
#include "framework/graphics/context/Graphics.h"
#include "framework/graphics/fonts/SysFont.h"
#include "platform/sdl/SdlDisplay.h"
#include "platform/sdl/SdlShell.h"
#include "platform/sdl/SdlWindow.h"

namespace Vant {

namespace {

// Ids start at 1 so that a 0 in mAction means no press is waiting.
enum ButtonId { kSend = 1, kClose, kContinue, kAbort };

// Page 0 is the report, 1 the details, and any other page the progress header; PollUpload later
// rewrites that header with dots.
std::string Header(int page) {
    switch (page) {
    case 0: return "An unexpected error has occured!";
    case 1: return "Please help out by providing as much information as you can about this crash.";
    default: return "Please Wait";
    }
}

// The window's ground in the button-face grey, with the page's header.
class Ground : public Widget {
public:
    // Builds the font again on every draw. The header's baseline sits 8 pixels down plus the
    // font's ascent, 8 pixels from the left edge.
    void Draw(Graphics* g) override {
        g->SetColor(Color(212, 208, 200));
        g->FillRect(0, 0, mWidth, mHeight);
        SysFont font(app, "Arial", 9, 0, true);
        g->SetFont(&font);
        g->SetColor(Color(0, 0, 0));
        g->DrawString(text, 8, 8 + font.GetAscent());
    }
    std::string text;
    // ShowPage sets this before the ground is first added, and Draw needs it to make the font.
    GraphicsApp* app = nullptr;
};

class CrashWindowApp : public VantAppBase, public EditListener {
public:
    // Fixed at 400 by 300. More than one copy may run, there is no loading thread, and the command
    // line counts as already parsed.
    CrashWindowApp(AppHost* host, const CrashHandoff& handoff, const std::string& title, const std::string& report)
        : VantAppBase(host), mHandoff(handoff), mErrorTitle(title), mReport(report) {
        mTitle = "Fatal Error!";
        mProdName = "ZelkorCrashReport";
        // The window makes no sound: the device is the next start's.
        mNoSoundNeeded = true;
        mOnlyAllowOneCopyToRun = false;
        mWantsLoadingThread = false;
        mCmdLineParsed = true;
        mWidth = 400;
        mHeight = 300;
    }
    // Reports success for every directory without acting on it.
    bool ChangeDirHook(const std::string&) override { return true; }
    // The report reaches the clipboard before any page shows, so it is there even if the user only
    // closes.
    void InitHook() override {
        CopyToClipboard(mReport);
        mListFont = std::make_unique<SysFont>(this, "Courier New", 8);
        ShowPage(0);
    }
    using VantAppBase::ButtonPress;
    // A press is only recorded here and acted on in the next UpdateFrames. This way ShowPage never
    // removes buttons while a button's press is still being handled.
    void ButtonPress(int id) override { mAction = id; }
    void UpdateFrames() override {
        VantAppBase::UpdateFrames();
        // The action is cleared before it is handled, so each press acts once.
        const int action = mAction;
        mAction = 0;
        if (action == kClose) Finish("closed");
        if (action == kSend) ShowPage(1);
        if (action == kContinue) {
            // Cut to 8192 characters, the same as the edit widget's mMaxChars.
            mUserText = mEdit->mString.substr(0, 8192);
            ShowPage(2);
            StartUpload();
        }
        if (action == kAbort) {
            // Only page 2 has a transfer running, so only there is it reset before shutdown.
            if (mPage == 2) mTransfer.Reset();
            Finish("aborted");
        }
        // Polled on every update until PollUpload clears mUploading.
        if (mPage == 2 && mUploading) PollUpload();
    }
    // Called after Start returns. It takes every widget out of the manager before the owning
    // pointers release them.
    void Teardown() {
        mWidgetManager->RemoveAllWidgets(false, false);
        mButtons.clear();
        mEdit.reset();
        mBar.reset();
        mList.reset();
        mListFont.reset();
    }

private:
    // Writes the outcome ("closed", "aborted", "sent", "not sent") to stdout and flushes it, so a
    // process reading the output sees it at once.
    void Finish(const char* how) {
        std::printf("crash window: %s\n", how);
        std::fflush(stdout);
        Shutdown();
    }
    void AddButton(int id, const char* label, int x, int y, int w, int h) {
        auto b = std::make_unique<ButtonWidget>(id, this);
        b->mLabel = label;
        b->Resize(x, y, w, h);
        mWidgetManager->AddWidget(b.get());
        mButtons.push_back(std::move(b));
    }
    // Buttons go through SafeDeleteWidget. The list, scrollbar and edit are only detached: they
    // stay owned here until a later page replaces them or Teardown releases them.
    void ShowPage(int page) {
        // Widgets of the page before are deleted only after this update.
        for (auto& b : mButtons) {
            mWidgetManager->RemoveWidget(b.get());
            SafeDeleteWidget(b.release());
        }
        mButtons.clear();
        if (mList) mWidgetManager->RemoveWidget(mList.get());
        if (mBar) mWidgetManager->RemoveWidget(mBar.get());
        if (mEdit) mWidgetManager->RemoveWidget(mEdit.get());
        mPage = page;
        mGround.text = Header(page);
        // The ground has no widget manager until it is first added, so it is sized and added only
        // once.
        if (!mGround.mWidgetManager) {
            mGround.app = this;
            mGround.Resize(0, 0, mWidth, mHeight);
            mWidgetManager->AddWidget(&mGround);
        }
        std::string labels;
        if (page == 0) {
            mList = std::make_unique<ListWidget>(10, mListFont.get(), nullptr);
            mBar = std::make_unique<ScrollbarWidget>(11, mList.get());
            mList->Resize(8, 92, 368, 168);
            mBar->ResizeScrollbar(376, 92, 16, 168);
            mList->SetScrollbar(mBar.get());
            std::size_t at = 0;
            // Splits the report at '\n' and drops a trailing '\r', so "a\r\nb" gives the lines "a"
            // and "b". A final newline adds no empty line, because the loop stops once at reaches
            // the size.
            while (at < mReport.size()) {
                std::size_t end = mReport.find('\n', at);
                if (end == std::string::npos) end = mReport.size();
                std::string line = mReport.substr(at, end - at);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                mList->AddLine(line, false);
                at = end + 1;
            }
            mWidgetManager->AddWidget(mList.get());
            mWidgetManager->AddWidget(mBar.get());
            // Send is offered only when the handoff names an upload host; otherwise a single
            // full-width Close button fills the row.
            if (!mHandoff.host.empty()) {
                AddButton(kSend, "Send Report", 8, 268, 188, 24);
                AddButton(kClose, "Close Now", 204, 268, 188, 24);
                labels = "Send Report,Close Now";
            } else {
                AddButton(kClose, "Close Now", 8, 268, 384, 24);
                labels = "Close Now";
            }
        } else if (page == 1) {
            mEdit = std::make_unique<EditWidget>(12, this);
            mEdit->mMaxChars = 8192;
            mEdit->Resize(8, 92, 384, 24);
            mWidgetManager->AddWidget(mEdit.get());
            mWidgetManager->SetFocus(mEdit.get());
            AddButton(kContinue, "Continue", 8, 268, 188, 24);
            AddButton(kAbort, "Abort", 204, 268, 188, 24);
            labels = "Continue,Abort";
        } else {
            AddButton(kAbort, "Abort", 152, 268, 96, 22);
            labels = "Abort";
        }
        mWidgetManager->MarkAllDirty();
        // Prints the page number and its button labels to stdout, flushed the same way as in
        // Finish.
        std::printf("crash window: page %d: %s\n", page, labels.c_str());
        std::fflush(stdout);
    }
    void StartUpload() {
        std::vector<unsigned char> demo;
        Buffer file;
        // The demo is attached only when the handoff asks for it and the file reads. If the read
        // fails, the report is sent without it.
        const bool withDemo = mHandoff.attachDemo && ReadBufferFromFile(mHandoff.demoFile, &file, true);
        // Copies only the buffer's data length, not its whole storage.
        if (withDemo) demo.assign(file.mData.begin(), file.mData.begin() + file.GetDataLen());
        mTransfer.StartTransfer(mHandoff.host,
                                BuildCrashRequest(mHandoff, mUserText, mErrorTitle, mReport, withDemo ? &demo : nullptr));
        mUploading = true;
        // The tick count restarts for each attempt, so the dots begin again after a retry.
        mTicks = 0;
    }
    void PollUpload() {
        mTransfer.UpdateStatus();
        // Every 100 polls the header gets one more " .", up to nine, and then none again: tick 100
        // shows one dot, tick 900 nine, tick 1000 none.
        if (++mTicks % 100 == 0) {
            mGround.text = "Please Wait";
            for (int i = 0; i < mTicks / 100 % 10; ++i) mGround.text += " .";
            mWidgetManager->MarkAllDirty();
        }
        const int result = mTransfer.GetResult();
        // Still running or not yet started: poll again on the next update.
        if (result == HTTPTransfer::RESULT_NOT_STARTED || result == HTTPTransfer::RESULT_NOT_COMPLETED) return;
        mUploading = false;
        // A finished transfer and an aborted one both end the window as "sent".
        if (result == HTTPTransfer::RESULT_DONE || result == HTTPTransfer::RESULT_ABORTED) {
            Finish("sent");
            return;
        }
        // Any other result resets the transfer and asks the user. Retry stays on page 2 and starts
        // a new upload, which sets mUploading again.
        mTransfer.Reset();
        if (MsgBox("Failed to connect to server.", "Connection Failed", mb::kRetryCancel) == mb::kIdRetry)
            StartUpload();
        else
            Finish("not sent");
    }

    CrashHandoff mHandoff;
    std::string mErrorTitle, mReport, mUserText;
    Ground mGround;
    std::unique_ptr<SysFont> mListFont;
    std::unique_ptr<ListWidget> mList;
    std::unique_ptr<ScrollbarWidget> mBar;
    std::unique_ptr<EditWidget> mEdit;
    std::vector<std::unique_ptr<ButtonWidget>> mButtons;
    HTTPTransfer mTransfer;
    int mPage = 0, mAction = 0, mTicks = 0;
    bool mUploading = false;
};

}  // namespace

// The callback builds an SDL window, shell and display behind a PlatformHost. release is called
// only once windowing starts and the window is on screen; on the stderr path it is never called.
// The app then runs Init and Start, and Teardown detaches its widgets.
int RunCrashReportWithWindow() {
    return RunCrashReport([](const CrashHandoff& handoff, const std::string& title, const std::string& report,
                             const std::function<void()>& release) {
        plat::sdl::SdlWindowService window;
        plat::sdl::SdlShell shell;
        plat::sdl::SdlDisplay display{window};
        PlatformHost host{window, shell, plat::SystemClock()};
        host.SetDisplayDevice(&display);
        // No display, or one nobody sees (SDL's dummy driver), where a
        // window would wait for ever: the report goes where someone may
        // read it, and the process ends.
        if (!host.StartWindowing() || !window.OnScreen()) {
            std::fwrite(report.data(), 1, report.size(), stderr);
            std::fflush(stderr);
            return;
        }
        release();
        CrashWindowApp app(&host, handoff, title, report);
        app.Init();
        app.Start();
        app.Teardown();
    });
}

}  // namespace Vant
