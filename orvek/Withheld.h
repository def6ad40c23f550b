#pragma once
// Folders of the player's files that this run leaves alone: one another
// user owns or may write, where nothing is read or written, and, where the
// program could not make sure it is the only copy running, every folder of
// the player's files, where nothing is written. The file layer and the safe
// writer ask here before they touch a path: what lies in a folder withheld
// from reading is not there for them, and nothing is made, written, moved
// or removed in one withheld at all.
#include <optional>
#include <string>
#include <vector>

namespace orvek {

struct WithheldFolder {
    std::string folder;  // absolute, as it was named
    std::string why;     // what the player is told, naming the folder
    bool reads = false;  // nothing is read from it either
};

// From now until forget_withheld; naming a folder again with reads widens
// what is withheld, never narrows it.
void withhold_folder(const std::string& folder, const std::string& why, bool reads);
// The folder path lies in (the folder itself counted, through links and
// however its name is written) where that folder is withheld from writing,
// or with reading, from reading.
std::optional<WithheldFolder> withheld(const std::string& path, bool reading);
std::vector<WithheldFolder> withheld_folders();
// For tests, which each set up their own.
void forget_withheld();

}  // namespace orvek
