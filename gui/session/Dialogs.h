#pragma once
// The game's modal dialogs. Each asks one question and reports the answer
// through one callback; it acts on its first decision and ignores input
// after it until it is shown again, so two presses in one step never
// answer twice.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/session/BasicScreen.h"
#include "ostrel/Control.h"
#include "ostrel/gui/Spots.h"

namespace orvek::ostrel {
class BasicButton;
}
namespace orvek::trelm::core {
class LevelPosition;
}

namespace orvek::trelm::gui {

// An invisible control that fires on a click of any button or any key
// pressed. Every key press is taken, so nothing below acts on it; a
// modifier alone (Shift, Ctrl, Alt, a lock key), a held key's repeats and a
// key pressed with Alt held (the window's own: Alt+Enter, Alt+Tab, Alt+F4)
// do not fire.
class DummyAnyKeyScreenControl : public orvek::ostrel::Control {
public:
    explicit DummyAnyKeyScreenControl(orvek::ostrel::Control& parent);
    void set_action(std::function<void()> action) { action_ = std::move(action); }

    orvek::ostrel::EventResult accepts(const orvek::ostrel::events::Event& event) override;
    orvek::ostrel::EventResult handle(const orvek::ostrel::events::Event& event) override;
    void draw(Vant::Graphics*) override {}

private:
    std::function<void()> action_;
};

// What the game's dialogs share: buttons made from the section, the
// once-per-showing decision, and a layout that fits the texts of whatever
// language the game speaks. The skin's size and places are the least a
// dialog takes: it widens for a title or a row of buttons that needs more
// (buttons as wide as their captions), and when its body, wrapped inside
// the padding, comes nearer than the type's text gap to what lies under it
// (its buttons and its spots, or its bottom edge), that all moves down and
// the dialog grows by as much, within the screen.
class GameDialog : public ModalScreenWithText {
public:
    GameDialog(ScreenSystem& system, const std::string& section);
    ~GameDialog() override;

    // Fits the dialog to its texts before it is centred.
    void on_shown() override;
    // The button of a suffix ("/ok"); null when the dialog has none.
    orvek::ostrel::BasicButton* button(const std::string& suffix) const;
    // Every button, by its suffix.
    const std::vector<std::pair<std::string, std::unique_ptr<orvek::ostrel::BasicButton>>>& buttons() const {
        return buttons_;
    }
    bool decided() const { return decided_; }
    // Lays the dialog out for its texts as they are now.
    void fit_to_text();

protected:
    void add_button(const std::string& suffix, std::function<void()> action);
    // The button of a suffix takes the caption "menu/buttons/<caption_key>"
    // in place of the skin's.
    void set_caption(const std::string& suffix, const std::string& caption_key);
    // A line of the dialog centred across it at the y of its skin node,
    // moved with the buttons when it lies under the body.
    void place_spot(orvek::ostrel::StringSpot& spot, const std::string& position_node);
    // True for the first decision since the dialog was shown.
    bool decide();
    // Queues the pop of the top screen (this dialog).
    void pop_self();

private:
    struct Spot {
        orvek::ostrel::StringSpot* spot;
        int skin_y;
    };
    std::vector<std::pair<std::string, std::unique_ptr<orvek::ostrel::BasicButton>>> buttons_;
    ButtonRow row_;
    std::vector<Spot> spots_;
    orvek::ostrel::Size skin_size_;
    bool decided_ = false;
};

// Yes or no: OK and Enter pop the dialog, then call the callback; Cancel
// and Escape only pop it.
class ConfirmDialog : public GameDialog {
public:
    ConfirmDialog(ScreenSystem& system, const std::string& section);
    void set_callback(std::function<void()> callback) { callback_ = std::move(callback); }
    void on_accept() override;
    void on_cancel() override;

private:
    std::function<void()> callback_;
};

// Quit? When the last save of a file failed, it says so in its own words,
// so that OK is a choice made knowing what may be lost: the screen system
// hears of it (ScreenSystem::note_quit_anyway). What lies under it is
// shaded as under a dialog alone, a dialog it comes over too.
class ConfirmCloseGameScreen : public ConfirmDialog {
public:
    explicit ConfirmCloseGameScreen(ScreenSystem& system);
    // Picks its words for what is saved now, each time it shows.
    void on_shown() override;
    void on_accept() override;

private:
    bool warned_ = false;
};

class ConfirmRemovePlayerScreen : public ConfirmDialog {
public:
    ConfirmRemovePlayerScreen(ScreenSystem& system, const std::string& name);
    void draw(Vant::Graphics* g) override;
    const orvek::ostrel::StringSpot& name_spot() const { return name_; }
    const std::string& name() const { return name_text_; }

private:
    orvek::ostrel::StringSpot name_;
    std::string name_text_;
};

class ConfirmRemoveResultsScreen : public ConfirmDialog {
public:
    explicit ConfirmRemoveResultsScreen(ScreenSystem& system);
};

// Tells of saved files found damaged, one line each under the section's
// text; OK, Enter and Escape pop it, once it has been up a while
// (DamagedFilesScreen).
// Shows the damaged files the program's kept-copy log met since it last
// told (each file and where its copy is, or why none could be made; the
// saved game by that name and its copy by its folder, a file set aside
// whole in words of its own, and what was no file or one the game may not
// read as such, never as damage), once, on top of the stack; nothing when
// there is none or no log.
void tell_damaged_files(ScreenSystem& system);

// A dialog whose answer is a number; it does not pop itself.
class ResultDialog : public GameDialog {
public:
    using GameDialog::GameDialog;
    void set_callback(std::function<void(int)> callback) { callback_ = std::move(callback); }

protected:
    void answer(int result);

private:
    std::function<void(int)> callback_;
};

// 1 load the saved game, 2 start a new one, 0 cancel (also Escape).
class ContinueSavedGameScreen : public ResultDialog {
public:
    explicit ContinueSavedGameScreen(ScreenSystem& system);
    void set_score(int score);
    void set_stage(const orvek::trelm::core::LevelPosition& stage);
    // No game is saved, only the stage reached: the title, the text and
    // the first button say so (1 then goes on from that stage).
    void set_nothing_saved();
    void on_cancel() override { answer(0); }
    void draw(Vant::Graphics* g) override;
    const orvek::ostrel::StringSpot& score_spot() const { return score_; }
    const orvek::ostrel::StringSpot& stage_spot() const { return stage_; }
    const std::string& score_text() const { return score_text_; }
    const std::string& stage_text() const { return stage_text_; }

private:
    orvek::ostrel::StringSpot score_;
    orvek::ostrel::StringSpot stage_;
    std::string score_text_, stage_text_;
};

// 1 continue (also Escape), 2 options, 0 leave the game.
class GameBreakScreen : public ResultDialog {
public:
    explicit GameBreakScreen(ScreenSystem& system);
    void on_cancel() override { answer(1); }
};

// 0 restart, 1 quit; the keys do nothing.
class MissionFailedScreen : public ResultDialog {
public:
    explicit MissionFailedScreen(ScreenSystem& system);
};

// Resumes on a click or a key while it is on top: pops itself in its
// update, then calls the callback.
class GamePauseScreen : public GameDialog {
public:
    explicit GamePauseScreen(ScreenSystem& system);
    ~GamePauseScreen() override;
    void set_callback(std::function<void()> callback) { callback_ = std::move(callback); }
    void update() override;
    // Still until a key or click asks it to go.
    int quiet_steps() const override { return resume_ ? 0 : quiet_forever; }
    bool resume_requested() const { return resume_; }

private:
    std::function<void()> callback_;
    std::unique_ptr<DummyAnyKeyScreenControl> any_key_;
    bool resume_ = false;
};

// A message with one OK button; OK, Enter and Escape pop it. Its text is
// given by the caller, line by line, in place of the language file's; the
// dialog grows with it as every game dialog does, also while it is shown
// (and stays in the middle of the screen).
class MessageDialog : public GameDialog {
public:
    MessageDialog(ScreenSystem& system, const std::string& section);
    void add_line(const std::string& line);
    const std::string& text() const { return text_; }
    void on_accept() override { close(); }
    void on_cancel() override { close(); }

protected:
    // The OK button's click.
    virtual void on_ok() { close(); }
    void close();

private:
    std::string text_;
};

// A save that failed: what, the file and why, one line each.
class SaveFailedScreen : public MessageDialog {
public:
    explicit SaveFailedScreen(ScreenSystem& system);
};

// The damaged files found at start: the skin's introduction (unless only a
// saved game was set aside, which its own line tells), then one line for
// each file and where its copy was kept. Where none was damaged (what stood
// at a file's name was no file, or one the game may not read, each told as
// such) its title is the skin's "unread" one, not the damaged files'. It is
// the one word of lost data, so it is not answered by a key or click meant
// for what came before it:
// one whose press came before it showed (a key held since, a button
// pressed then) or in the first settle_ms of its being on the screen does
// not close it; a later one does. Its time starts with the first frame
// that showed it, not when it was put up, which a busy machine draws late;
// it is counted in fixed steps, and a demo's replay gives the frame and
// each press the steps they had.
class DamagedFilesScreen : public MessageDialog {
public:
    DamagedFilesScreen(ScreenSystem& system, const std::string& lines, bool introduced = true, bool damaged = true);
    static constexpr std::uint64_t settle_ms = 500;

    void on_shown() override;
    void on_hidden() override;
    std::optional<std::uint64_t> awaits_frame() const override;
    void on_frame_shown(std::uint64_t step) override;
    void on_accept() override;
    void on_cancel() override;

protected:
    void on_ok() override;

private:
    // The press being handled may answer: one of a step after the first
    // settle_ms on the screen.
    bool answers(std::uint64_t press_step) const;
    void key_answer();

    // The step that showed it, while it waits for its first frame.
    std::optional<std::uint64_t> shown_at_;
    // The first step whose presses answer; none until a frame showed it.
    std::optional<std::uint64_t> answers_from_;
};

// Continue, Escape and Enter all call the callback; it does not pop itself.
class LoseLifeScreen : public GameDialog {
public:
    explicit LoseLifeScreen(ScreenSystem& system);
    void set_callback(std::function<void()> callback) { callback_ = std::move(callback); }
    void on_accept() override { go_on(); }
    void on_cancel() override { go_on(); }

private:
    void go_on();
    std::function<void()> callback_;
};

}  // namespace orvek::trelm::gui
