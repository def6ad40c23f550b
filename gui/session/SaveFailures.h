#pragma once
// The saves a player's action makes, and what the player is told when one
// fails: the game goes on with what it has in memory, the old file stays as
// it was (the safe writer sees to that), and the game's message dialog
// names what could not be saved, the file and why.
#include <exception>
#include <string>
#include <utility>

namespace orvek::trelm::gui {

class ScreenSystem;

// What a file keeps, as the message names it ("menu/save-failed/<name>").
enum class SavedData { players, settings, game, statistics, results };

struct SaveFailure {
    SaveFailure() = default;
    SaveFailure(SavedData what, std::string file, int code, std::string message, std::string failed_path = {})
        : what(what), file(std::move(file)), code(code), message(std::move(message)),
          failed_path(std::move(failed_path)) {}
    SavedData what = SavedData::players;
    // As the game names it ("./saves/profiles.dat").
    std::string file;
    // The system's error code; 0 when the failure has none.
    int code = 0;
    // The whole failure, for the log, and for the player when there is no code.
    std::string message;
    // What stood in the file's way (its temporary's place taken, a folder
    // on its path missing or no folder), named to the player in its place;
    // empty when nothing did.
    std::string failed_path;
};

// The failure a save threw; an io::Failure brings its system error code
// and what stood in the file's way.
SaveFailure save_failure(SavedData what, const std::string& file, const std::exception& e);

// A path as the player is shown it: from the program's folder, without "./".
std::string shown_path(std::string file);

// "Could not save the players (saves/profiles.dat): no space left on device",
// from the language file's "menu/save-failed"; the path named is the one
// that failed (a directory in the file's way), and where the player's link
// leads to nothing, both its ends.
std::string save_failure_text(const SaveFailure& failure);

// One line in the log: what was not saved, its file and the whole failure.
void log_save_failure(const SaveFailure& failure);

// Logs the failure and has the screen system tell the player; without a
// system it is only logged.
void report_save_failure(ScreenSystem* system, const SaveFailure& failure);

// Tells the player of the saves of the player's files that failed since
// the last call (orvek::io::SaveFailureLog), whoever made them: those the
// game tells at once and those it only logged (a rewrite at the start, the
// best results). Each was logged where it failed.
void tell_failed_saves(ScreenSystem& system);

// Marks the file written, so that a later failure of it is told again.
void saved(ScreenSystem* system, const std::string& file);

// Runs save, which throws on failure. True when it saved; otherwise the
// failure is reported and nothing is thrown.
template <class Save>
bool save_or_report(ScreenSystem* system, SavedData what, const std::string& file, Save&& save) noexcept {
    try {
        save();
    } catch (const std::exception& e) {
        report_save_failure(system, save_failure(what, file, e));
        return false;
    } catch (...) {
        report_save_failure(system, SaveFailure{what, file, 0, "unknown failure"});
        return false;
    }
    saved(system, file);
    return true;
}

// The application's configuration file; empty without an application.
std::string configuration_file();

// Saves the configuration file (the options, the last player) at once;
// false, reported, when it could not be written.
bool save_configuration(ScreenSystem* system);

}  // namespace orvek::trelm::gui
