/*
 * Builds the options dialog from the skin nodes under "menu/options". Each control edits current_,
 * a Values copy that is compared with opening_ to decide whether OK is enabled. Slider moves pass
 * straight to the OptionsModel so they are heard at once, while the check boxes only change
 * current_. Every control callback sets changed_; update compares the two Values only when
 * changed_ is set, then clears it. OK, Cancel and Credits each pass through decide, so only the
 * first of them acts per showing.
 */
#include "gui/screens/OptionsScreen.h"

#include <string>

#include "gui/screens/OptionsModel.h"
#include "gui/screens/ResultsScreens.h"
#include "gui/session/SaveFailures.h"
#include "gui/session/ScreenSystem.h"
#include "gui/session/SessionController.h"
#include "orvek/io/SafeWrite.h"
#include "ostrel/Display3D.h"
#include "ostrel/Sound.h"
#include "ostrel/gui/Buttons.h"
#include "ostrel/gui/Skin.h"
#include "ostrel/gui/WidgetBridges.h"

namespace orvek::trelm::gui {

namespace {

using orvek::ostrel::ImageCheckButton;
using orvek::ostrel::ImageTextPushButton;
using orvek::ostrel::Slidebar;

const std::string kOptions = "menu/options";

}  // namespace

OptionsScreen::OptionsScreen(ScreenSystem& system)
    : BasicModalScreen(system, kOptions), settings_(OptionsModel::create(this)) {
    // opening_ is taken from the model right after it has read, and repaired, the registry.
    opening_ = {settings_->full_screen(), settings_->acceleration_3d(), settings_->custom_cursors(),
                settings_->sound_volume(), settings_->music_volume()};
    current_ = opening_;

    ok_ = std::make_unique<ImageTextPushButton>(control(), kOptions + "/ok");
    ok_->set_action([this] { on_ok(); });
    cancel_ = std::make_unique<ImageTextPushButton>(control(), kOptions + "/cancel");
    cancel_->set_action([this] { on_cancel(); });
    credits_ = std::make_unique<ImageTextPushButton>(control(), kOptions + "/credits");
    credits_->set_action([this] { on_credits(); });
    // Captions of another language may need wider buttons.
    ButtonRow row;
    for (ImageTextPushButton* b : {ok_.get(), cancel_.get(), credits_.get()}) row.add(*b);
    row.place(size().width, size().width, 0, skin_padding(kOptions));

    music_ = std::make_unique<Slidebar>(control().widget(), kOptions + "/music");
    music_->set_on_change([this](int percent) { on_music(percent); });
    sound_ = std::make_unique<Slidebar>(control().widget(), kOptions + "/sound");
    sound_->set_on_change([this](int percent) { on_sound(percent); });

    full_screen_ = std::make_unique<ImageCheckButton>(control(), kOptions + "/full-screen");
    full_screen_->set_on_change([this](bool on) {
        current_.full_screen = on;
        changed_ = true;
    });
    acceleration_ = std::make_unique<ImageCheckButton>(control(), kOptions + "/acceleration");
    acceleration_->set_on_change([this](bool on) {
        current_.acceleration = on;
        changed_ = true;
    });
    custom_cursors_ = std::make_unique<ImageCheckButton>(control(), kOptions + "/custom-cursors");
    custom_cursors_->set_on_change([this](bool on) {
        current_.custom_cursors = on;
        changed_ = true;
    });

    // OK starts disabled because current_ equals opening_ until a control changes.
    ok_->disable();
    // Taken from the actual window rather than the stored key, so update reacts only to switches
    // made after construction.
    mode_seen_ = orvek::ostrel::is_full_screen();
}

OptionsScreen::~OptionsScreen() {
    // The widgets leave the control's tree before the control goes.
    custom_cursors_.reset();
    acceleration_.reset();
    full_screen_.reset();
    sound_.reset();
    music_.reset();
    credits_.reset();
    cancel_.reset();
    ok_.reset();
}

void OptionsScreen::on_shown() {
    BasicModalScreen::on_shown();
    // Reset on each showing so the first decision of this showing acts again.
    decided_ = false;
}

void OptionsScreen::on_activated() {
    BasicModalScreen::on_activated();
    full_screen_->set_checked(settings_->full_screen());
    if (orvek::ostrel::is_3d_supported()) {
        acceleration_->set_enabled(true);
        acceleration_->set_checked(settings_->acceleration_3d());
    } else {
        acceleration_->set_checked(false);
        acceleration_->disable();
        // The box may have been unchecked already, so its action need not
        // have run: a stored "on" must still count as a change, or OK could
        // never store the only value this machine can use.
        current_.acceleration = false;
        changed_ = true;
    }
    custom_cursors_->set_checked(settings_->custom_cursors());
    music_->set_percent(settings_->music_volume());
    sound_->set_percent(settings_->sound_volume());
}

int OptionsScreen::quiet_steps() const {
    // Zero while update has work to do, either a pending change or a window mode that differs from
    // mode_seen_; otherwise quiet_forever.
    return changed_ || orvek::ostrel::is_full_screen() != mode_seen_ ? 0 : quiet_forever;
}

void OptionsScreen::update() {
    BasicModalScreen::update();
    if (const bool full = orvek::ostrel::is_full_screen(); full != mode_seen_) {
        // Switched and stored already: no change of the dialog's to make,
        // and OK must not switch it back.
        mode_seen_ = full;
        opening_.full_screen = full;
        full_screen_->set_checked(full);
        current_.full_screen = full;
        changed_ = true;
    }
    if (!changed_) return;
    // Moving music from 50 to 60 and back to 50 leaves current_ equal to opening_, so OK is
    // disabled again.
    ok_->set_enabled(!(current_ == opening_));
    // Cleared so the comparison runs once per batch of changes rather than on every step.
    changed_ = false;
}

bool OptionsScreen::decide() {
    if (decided_) return false;
    decided_ = true;
    return true;
}

void OptionsScreen::close(int result) {
    if (close_) {
        // The copy keeps the function alive for the call even if the callback replaces close_.
        const auto callback = close_;
        callback(result);
    }
}

void OptionsScreen::on_ok() {
    if (!decide()) return;
    // The boxes' values reach the model only here; the volumes are already in it from the sliders.
    settings_->set_full_screen(current_.full_screen);
    settings_->set_acceleration_3d(current_.acceleration);
    settings_->set_custom_cursors(current_.custom_cursors);
    orvek::io::SaveError error;
    const bool stored = settings_->apply(&error);
    // Taken before close, because the caller pops the dialog in the close callback; the failure is
    // then reported through this pointer.
    ScreenSystem* ss = screen_system();
    close(ok_result);
    if (!stored)
        report_save_failure(ss, SaveFailure{SavedData::settings, configuration_file(), error.code, error.message,
                                            error.failed_path});
}

void OptionsScreen::on_cancel() {
    if (!decide()) return;
    // What is heard again matches what is stored.
    settings_->restore_volumes();
    close(cancel_result);
}

void OptionsScreen::on_credits() {
    ScreenSystem* ss = screen_system();
    SessionControllerBase* c = controller();
    // Credits uses up the decision, so OK and Cancel do nothing until the next on_shown resets
    // decided_.
    if (!ss || !c || !decide()) return;
    ss->push_modal_screen(c->credits_screen());
}

void OptionsScreen::on_music(int percent) {
    settings_->set_music_volume(percent);
    // current_ holds the model's clamped value, so it compares exactly as the value apply would
    // store.
    current_.music_volume = settings_->music_volume();
    changed_ = true;
}

void OptionsScreen::on_sound(int percent) {
    settings_->set_sound_volume(percent);
    // While the thumb is dragged the sample would stutter on every step;
    // it plays when the slider settles.
    if (!sound_->is_dragging()) {
        if (const orvek::ostrel::Skin* skin = orvek::ostrel::Skin::instance())
            orvek::ostrel::play_sound(skin->get_path(kOptions + "/measuring-sound"));
    }
    // As with music, the clamped model value rather than the raw slider value is compared.
    current_.sound_volume = settings_->sound_volume();
    changed_ = true;
}

OptionsScreen* SessionControllerBase::options_screen() { return make<OptionsScreen>(options_slot); }

}  // namespace orvek::trelm::gui
