#pragma once
// Over the adapter's ostrel/gui/BasicScreen.h this adds the reach to the
// game's screen system and controller, and the modal dialog bases.
// The bases of the game's screens: access to the game screen system and its
// session controller, the base of the screens pushed as modal, and the
// modal dialog with a title and a body whose look is shared by every
// dialog of one type ("menu/dialogs/<type>" in the skin).
#include <string>
#include <vector>

#include "ostrel/gui/BasicScreen.h"
#include "ostrel/gui/Spots.h"

namespace orvek::ostrel {
class ImageTextPushButton;
class Skin;
}

namespace orvek::trelm::gui {

class ScreenSystem;
class SessionControllerBase;

// A text's look from the skin: the font of node + "/font" and the colour of
// node.
void set_text_look(orvek::ostrel::StringSpot& spot, const orvek::ostrel::Skin& skin, const std::string& node);
// Sets the text and sizes the spot to it.
void set_sized_text(orvek::ostrel::StringSpot& spot, const std::string& text);

// The room kept inside a box: the "padding" child of a node, each side 0
// when not given.
struct Padding {
    int left = 0, top = 0, right = 0, bottom = 0;
};
Padding skin_padding(const orvek::ostrel::Skin& skin, const std::string& node);
// The same from the skin in use; none without one.
Padding skin_padding(const std::string& node);

// The width a text button needs for its caption: the caption and the room
// its button type keeps either side of it ("menu/buttons/<type>/padding"),
// never narrower than the skin made it.
int caption_width(const orvek::ostrel::ImageTextPushButton& button);

// A row of text buttons made from the skin, laid out for their captions:
// each as wide as its caption and the room its button type keeps beside it
// ("menu/buttons/<type>/padding"), never narrower than the skin made it.
// While every caption fits, the buttons keep the skin's places; once one
// widens, the row is spaced again with the skin's gaps, centred inside the
// panel's padding, and the gaps narrow (to least_gap) where it would reach
// the panel's frame.
class ButtonRow {
public:
    // Remembers the button's place and width as the skin gave them.
    void add(orvek::ostrel::ImageTextPushButton& button);
    // A button of the row has a new caption: its width is measured again
    // from the skin's, for the next place.
    void caption_changed(orvek::ostrel::ImageTextPushButton& button);
    bool empty() const { return buttons_.empty(); }
    // The width the row takes: its buttons and the skin's gaps between them.
    int width() const;
    // True when a caption needs more than the skin's width.
    bool widened() const;
    // The skin's y of the highest button (valid when not empty).
    int skin_top() const;
    // Lays the row out in a panel `panel` wide that the skin made `skin_panel`
    // wide, `lower` pixels below the skin's places, inside the panel's `room`.
    void place(int panel, int skin_panel, int lower, const Padding& room = {});
    static constexpr int least_gap = 10;

private:
    struct Entry {
        orvek::ostrel::ImageTextPushButton* button;
        orvek::ostrel::Point skin;
        int skin_width;
        int width;
    };
    std::vector<Entry> buttons_;
};

class BasicScreen : public orvek::ostrel::BasicScreen {
public:
    BasicScreen(ScreenSystem& system, const std::string& skin_path);
    // The game screen system; null once that is gone.
    ScreenSystem* screen_system() const;
    // Its current session controller; null while there is none.
    SessionControllerBase* controller() const;
};

class BasicModalScreen : public BasicScreen {
public:
    BasicModalScreen(ScreenSystem& system, const std::string& skin_path);
};

// The screen path holds the dialog's "type", the keys of its texts ("title"
// and "text" of the element in the language file) and the body's position;
// the look path holds the control's geometry and background, the fonts and
// the colours, the title's y, the room kept inside the panel ("padding":
// the body wraps inside it) and the least room under the body ("text" gap).
class ModalScreenWithText : public BasicModalScreen {
public:
    ModalScreenWithText(ScreenSystem& system, const std::string& skin_path);

    // "menu/dialogs/" + the "type" of the screen path ("" when absent).
    static std::string look_path(const std::string& skin_path);

    const std::string& screen_path() const { return screen_path_; }
    const orvek::ostrel::StringSpot& title() const { return title_; }
    orvek::ostrel::TextSpot& body() { return body_; }
    const orvek::ostrel::TextSpot& body() const { return body_; }
    const Padding& padding() const { return padding_; }
    int text_gap() const { return text_gap_; }
    // Where the body's last line ends, in the dialog.
    int body_bottom();

    void draw(Vant::Graphics* g) override;

protected:
    // The panel's width: the title centred on it, the body wrapping inside
    // its padding.
    void set_panel_width(int width);
    // Another title in place of the skin's.
    void set_title(const std::string& text);

private:
    std::string screen_path_;
    orvek::ostrel::StringSpot title_;
    orvek::ostrel::TextSpot body_;
    Padding padding_;
    int text_gap_ = 0;
};

}  // namespace orvek::trelm::gui
