/*
 * Turns a failed save into what the log and the player are told. save_failure builds a SaveFailure
 * from whatever the save threw, save_failure_text words it through the skin's "menu/save-failed"
 * texts (with English fallbacks when there is no skin), and report_save_failure logs it before
 * handing the words to the screen system. tell_failed_saves empties the io layer's log of failed
 * saves into the same screen-system path. save_configuration writes the options file and reports
 * either its success or its failure the same way.
 */
#include "gui/session/SaveFailures.h"

#include <cerrno>
#include <cstring>

#include "gui/session/ScreenSystem.h"
#include "orvek/Ascii.h"
#include "orvek/Exception.h"
#include "orvek/Log.h"
#include "orvek/Names.h"
#include "orvek/Withheld.h"
#include "orvek/config/ConfigRegistry.h"
#include "orvek/io/SafeWrite.h"
#include "ostrel/App.h"
#include "ostrel/gui/Skin.h"

namespace orvek::trelm::gui {

namespace {

// One error-level channel, made on first use and shared by every line about a failed save.
const LogChannel& save_errors() {
    static const LogChannel channel("Trelm.Saving", log_error_flag);
    return channel;
}

// The key under "menu/save-failed" for each kind of data, also shown bare when there is no skin; a
// value outside the enum falls back to "players".
const char* data_name(SavedData what) {
    switch (what) {
    case SavedData::players: return "players";
    case SavedData::settings: return "settings";
    case SavedData::game: return "game";
    case SavedData::statistics: return "statistics";
    case SavedData::results: return "results";
    }
    return "players";
}

// As the log names it, in English whatever the language file.
const char* logged_name(SavedData what) {
    switch (what) {
    case SavedData::players: return "the players";
    case SavedData::settings: return "the settings";
    case SavedData::game: return "the saved game";
    case SavedData::statistics: return "the statistics";
    case SavedData::results: return "the best results";
    }
    return "the players";
}

}  // namespace

// Only an io::Failure carries a system code and a path in the way; any other exception gives code
// 0 and an empty path, so the text falls back to e.what().
SaveFailure save_failure(SavedData what, const std::string& file, const std::exception& e) {
    const auto* failure = dynamic_cast<const orvek::io::Failure*>(&e);
    return SaveFailure{what, file, failure ? failure->code() : 0, e.what(), failure ? failure->failed_path() : ""};
}

std::string shown_path(std::string file) {
    // Only a leading "./" is dropped: "./saves/a.dat" becomes "saves/a.dat".
    if (file.rfind("./", 0) == 0) file.erase(0, 2);
    // A file beside the program is named from its folder, as the saves are:
    // the whole path of an installed game can be wider than the dialog.
    if (auto* app = dynamic_cast<orvek::ostrel::App*>(Vant::VantAppBase::gApp)) {
        const std::string folder = app->program_folder();
        // The file must start with the folder and be longer than it, so a path equal to the folder
        // is kept whole; with folder "/opt/g/", "/opt/g/saves/a.dat" becomes "saves/a.dat".
        if (!folder.empty() && file.size() > folder.size() && file.rfind(folder, 0) == 0) file.erase(0, folder.size());
    }
    return file;
}

std::string save_failure_text(const SaveFailure& failure) {
    std::string why = failure.message;
    // A system code wins over the message: its strerror text, first letter lowered to read
    // mid-sentence ("No space left on device" becomes "no space left on device").
    if (failure.code != 0) {
        why = std::strerror(failure.code);
        if (!why.empty()) why[0] = orvek::ascii_lower(why[0]);
    }
    // Refused by the game, not the system: the folder's reason is said.
    if (failure.code == EACCES)
        if (const auto folder = orvek::withheld(failure.failed_path.empty() ? failure.file : failure.failed_path, false))
            why = folder->why;
    // The path in the way is named when there is one; otherwise the file itself is named.
    std::string file = shown_path(failure.failed_path.empty() ? failure.file : failure.failed_path);
    const std::string key = "menu/save-failed";
    const orvek::ostrel::Skin* skin = orvek::ostrel::Skin::instance();
    // The player's link stays named: it is what leads to nothing.
    if (!failure.failed_path.empty() && orvek::io::link_to_nothing(failure.file) == failure.failed_path) {
        // The link is named as the file, and its target goes into the reason through %target%.
        file = shown_path(failure.file);
        const std::string target = shown_path(failure.failed_path);
        TextParams link;
        link.set("%target%", target.c_str());
        why = skin ? skin->get_formatted_text(key + "/link-to-nothing", link)
                   : "it is a link to " + target + ", where nothing is";
    }
    // The data's name from the language file, or the bare key name without a skin.
    const std::string what = skin ? skin->get_text(key + "/" + data_name(failure.what)) : data_name(failure.what);
    TextParams params;
    params.set("%what%", what.c_str()).set("%file%", file.c_str()).set("%why%", why.c_str());
    // The skin's template takes %what%, %file% and %why%; without one the English line below is
    // filled the same way.
    if (skin) return skin->get_formatted_text(key + "/@text", params);
    std::string text = "Could not save %what% (%file%): %why%";
    params.apply(text);
    return text;
}

void log_save_failure(const SaveFailure& failure) {
    // The log keeps the raw message and English names, not the player's words.
    save_errors().stream() << "Cannot save " << logged_name(failure.what) << " (" << failure.file
                           << "): " << failure.message << std::endl;
}

void report_save_failure(ScreenSystem* system, const SaveFailure& failure) {
    log_save_failure(failure);
    // The failure is logged even when there is no system to tell.
    if (system) system->tell_save_failure(failure.file, save_failure_text(failure));
}

void tell_failed_saves(ScreenSystem& system) {
    orvek::io::SaveFailureLog* log = orvek::io::SaveFailureLog::current();
    ScreenSystemHost* host = system.host();
    // Nothing happens without a log, a host, or any entry in the log.
    if (!log || !host || log->empty()) return;
    for (const orvek::io::FailedSave& failed : log->take()) {
        // what and file start as placeholders that saved_data_of fills; an entry for a file the
        // host does not know is dropped here, logged only where it failed.
        SaveFailure failure{SavedData::players, {}, failed.error.code, failed.error.message, failed.error.failed_path};
        if (host->saved_data_of(failed.file, failure.what, failure.file))
            system.tell_save_failure(failure.file, save_failure_text(failure));
    }
}

void saved(ScreenSystem* system, const std::string& file) {
    if (system) system->save_succeeded(file);
}

std::string configuration_file() {
    auto* app = dynamic_cast<orvek::ostrel::App*>(Vant::VantAppBase::gApp);
    // Empty when the running application is not an ostrel App.
    return app ? app->config_path() : std::string();
}

bool save_configuration(ScreenSystem* system) {
    const std::string file = configuration_file();
    // No file means nothing to write, which counts as saved.
    if (file.empty()) return true;
    orvek::io::SaveError error;
    if (orvek::ostrel::ConfigRegistry::instance().save(file.c_str(), &error)) {
        // A success clears the file's told failure, so a later failure of it is told again.
        saved(system, file);
        return true;
    }
    report_save_failure(system, SaveFailure{SavedData::settings, file, error.code, error.message, error.failed_path});
    return false;
}

}  // namespace orvek::trelm::gui
