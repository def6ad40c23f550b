// A small program with the stock widgets for the real-window test: a
// button that opens a modal dialog, an edit field, a list with a scroll
// bar and a slider. Every listener call is written to "events.txt" as it
// happens; once the dialog is closed with OK the probe takes a screenshot
// and says "probe: shot".
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "../support/TestFont.h"
#include "framework/app/shell/PlatformHost.h"
#include "framework/app/shell/VantAppBase.h"
#include "framework/app/widgets/ButtonWidget.h"
#include "framework/app/widgets/Dialog.h"
#include "framework/app/widgets/EditWidget.h"
#include "framework/app/widgets/ListWidget.h"
#include "framework/app/widgets/ScrollbarWidget.h"
#include "framework/graphics/context/Graphics.h"
#include "framework/graphics/image/MemoryImage.h"
#include "platform/Signals.h"
#include "platform/sdl/SdlDisplay.h"
#include "platform/sdl/SdlShell.h"
#include "platform/sdl/SdlWindow.h"
#include "testkit/ProbeMain.h"

namespace {

using namespace Vant;
using apptest::Log;

// The opaque backdrop under everything.
class Backdrop : public Widget {
public:
    // Fills the widget's whole area in one colour; InitHook sizes it to the window and adds it
    // before every other widget.
    void Draw(Graphics* g) override {
        g->SetColor(Color(40, 60, 90));
        g->FillRect(0, 0, mWidth, mHeight);
    }
};

// Keeps printable ASCII (32 to 126) as it is and writes every other byte as \x and two upper-case
// hex digits, so a tab becomes "\x09" and byte 0xC3 becomes "\xC3".
std::string Hex(const std::string& text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Taken as unsigned char so that bytes of 128 and above shift to 8..15 and index the digit
    // table, instead of being negative.
    for (unsigned char c : text) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

class ProbeApp : public apptest::Probe<VantAppBase>, public EditListener, public ListListener, public SliderListener {
public:
    explicit ProbeApp(AppHost* host) : Probe(host, "ZelkorWidgetProbe", "Zelkor Widget Probe", 400, 300) {}
    void InitHook() override {
        // Set before any widget is made.
        Widget::sFontMaker = &apptest::TestFont::Make;
        WidgetManager& wm = *mWidgetManager;
        backdrop_.Resize(0, 0, mWidth, mHeight);
        wm.AddWidget(&backdrop_);

        button_ = std::make_unique<ButtonWidget>(1, this);
        button_->mLabel = "Go";
        button_->Resize(20, 20, 80, 24);
        wm.AddWidget(button_.get());

        edit_ = std::make_unique<EditWidget>(2, this);
        edit_->Resize(120, 20, 200, 24);
        // A caret that never blinks keeps the picture the same at any moment.
        edit_->mBlinkDelay = 1 << 30;
        wm.AddWidget(edit_.get());

        font_ = std::make_unique<apptest::TestFont>();
        list_ = std::make_unique<ListWidget>(3, font_.get(), this);
        // The bar sits just right of the list, which runs from x 20 to 180, and has the same
        // height of 108. At 20 per line that shows five full lines of the ten, so the bar has
        // something to scroll.
        bar_ = std::make_unique<ScrollbarWidget>(4, list_.get());
        bar_->ResizeScrollbar(180, 60, 16, 108);
        list_->mItemHeight = 20;
        list_->SetScrollbar(bar_.get());
        list_->Resize(20, 60, 160, 108);
        for (int i = 0; i < 10; ++i) list_->AddLine("item " + std::to_string(i), false);
        wm.AddWidget(list_.get());
        wm.AddWidget(bar_.get());

        // Each image is filled through a Graphics in its own scope, so that Graphics is gone
        // before the image is handed to the Slider.
        track_ = std::make_unique<MemoryImage>(this);
        track_->Create(30, 6);
        {
            Graphics t(track_.get());
            t.SetColor(Color(200, 200, 200));
            t.FillRect(0, 0, 30, 6);
        }
        thumb_ = std::make_unique<MemoryImage>(this);
        thumb_->Create(10, 16);
        {
            Graphics t(thumb_.get());
            t.SetColor(Color(240, 160, 40));
            t.FillRect(0, 0, 10, 16);
        }
        slider_ = std::make_unique<Slider>(track_.get(), thumb_.get(), 5, this);
        slider_->Resize(220, 80, 160, 20);
        wm.AddWidget(slider_.get());
        apptest::Say("window open");
    }
    // Widgets are taken out of the manager before they are freed, so it keeps no pointers to them.
    // The bar goes before the list it was built on. The backdrop is a member and is not reset.
    void Teardown() {
        mWidgetManager->RemoveAllWidgets(false, false);
        slider_.reset();
        bar_.reset();
        list_.reset();
        edit_.reset();
        button_.reset();
        track_.reset();
        thumb_.reset();
    }

    void ButtonPress(int id) override { Log("press " + std::to_string(id)); }
    void ButtonRelease(int id) override {
        Log("release " + std::to_string(id));
        if (id == 1) {
            // Dialog 6; a release with id 2006 (2000 plus the dialog id) is taken below as its OK.
            Dialog* d = DoDialog(6, true, "Sure?", "Keep the text?", "", 2);
            // The height is the dialog's preferred height at the 200-pixel width it is given.
            d->Resize(100, 100, 200, d->GetPreferredHeight(200));
            Log("dialog at " + std::to_string(d->mYesButton->mX) + "," + std::to_string(d->mYesButton->mY));
        } else if (id == 2000 + 6) {
            KillDialog(6);
            // The shot is not taken here but in DrawDirtyStuff, once drawing has settled.
            shotPending_ = true;
        }
    }
    void EditTextEntered(int id, const std::string& text) override {
        Log("entered " + std::to_string(id) + " " + Hex(text));
    }
    void ListClicked(int id, int line, int clicks) override {
        Log("clicked " + std::to_string(id) + " " + std::to_string(line) + " " + std::to_string(clicks));
    }
    void SliderValue(int id, double value) override {
        char text[64];
        std::snprintf(text, sizeof text, "slider %d %.2f", id, value);
        Log(text);
    }

    bool DrawDirtyStuff() override {
        const bool drew = VantAppBase::DrawDirtyStuff();
        // The picture once the dialog went and nothing changes any more is
        // the one kept.
        if (shotPending_ && drew) ++framesAfter_;
        // For example: drawn, drawn, then nothing to draw makes framesAfter_ 2, and the shot is
        // taken on that third call. A first call that draws nothing does not count, because
        // framesAfter_ is still 0.
        if (shotPending_ && !drew && framesAfter_ > 0) {
            shotPending_ = false;
            TakeScreenshot();
            Log("shot");
            apptest::Say("shot");
        }
        return drew;
    }

private:
    apptest::EventsFile events_;
    Backdrop backdrop_;
    std::unique_ptr<apptest::TestFont> font_;
    std::unique_ptr<ButtonWidget> button_;
    std::unique_ptr<EditWidget> edit_;
    std::unique_ptr<ListWidget> list_;
    std::unique_ptr<ScrollbarWidget> bar_;
    std::unique_ptr<MemoryImage> track_, thumb_;
    std::unique_ptr<Slider> slider_;
    // Set when the dialog is closed with OK; cleared when the shot is taken.
    bool shotPending_ = false;
    // Counts the frames drawn while a shot is pending. It is never reset, so it only gates the
    // first shot.
    int framesAfter_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    apptest::SdlProbeHost probe(argc, argv);
    // Teardown is the cleanup callback handed to RunProbe.
    apptest::RunProbe<ProbeApp>(probe, [](ProbeApp& app) { app.Teardown(); });
    return 0;
}
