/*
 * Builds the table in two stages: the lists start as the game's own kind tables, then the text
 * file is read line by line. A "list" line adds a named word list, and any other line names an
 * image, font, text, skin node or sound. Braces in that name expand into every combination of list
 * words, and each resulting Name keeps the number of its source line. optional_image answers by
 * scanning the finished names. full_picture_set only compares the build's art set name with
 * "minimum".
 */
#include "NameTable.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "gui/render/KindLooks.h"
#include "logic/game/Ball.h"
#include "logic/game/BonusFall.h"
#include "logic/basis/Medals.h"
#include "ostrel/gui/ColorNames.h"

namespace datalint {

namespace {

// The lists that are the game's own tables of kinds, so that a kind added
// there is checked against the data without being written here again.
std::map<std::string, std::vector<std::string>> code_lists() {
    namespace gui = orvek::trelm::gui;
    namespace logic = orvek::trelm::logic;
    // Colors run from 1 to one below color_wild, so neither 0 nor color_wild itself enters the
    // list.
    std::map<std::string, std::vector<std::string>> lists;
    for (int c = 1; c < logic::color_wild; ++c) lists["colors"].push_back(orvek::ostrel::color_name(c));
    for (const auto& look : gui::special_ball_looks()) lists["specials"].push_back(look.name);
    // Only bonus looks without a parameter add their image name to the tokens list.
    for (const auto& look : gui::bonus_looks())
        if (look.parameter == gui::BonusParameter::none) lists["tokens"].push_back(look.image);
    // Kinds whose name_key is null are left out of bonus_names.
    for (const auto& kind : logic::bonus_fall_kinds())
        if (kind.name_key) lists["bonus_names"].push_back(kind.name_key);
    for (int m = 0; m < logic::medal_count; ++m) lists["medals"].push_back(logic::medal_name(m));
    return lists;
}

// Splits on any whitespace. A blank line gives an empty vector, which the constructor skips.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

}  // namespace

std::string NameTable::default_file() { return ZELKOR_SOURCE_DIR "/tests/datalint/names.txt"; }

bool full_picture_set() { return std::string(ZELKOR_ART_SET) != "minimum"; }

// lists_ is filled from the game's tables before the file is read, so a file "list" that reuses
// one of those names fails the emplace below.
NameTable::NameTable(const std::string& file) : lists_(code_lists()) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("Cannot open " + file);
    int number = 0;
    // Captures number by reference, so the message names the line being read when the throw
    // happens.
    auto fail = [&](const std::string& why) {
        throw std::runtime_error(file + ":" + std::to_string(number) + ": " + why);
    };
    for (std::string line; std::getline(in, line);) {
        ++number;
        // Everything from the first '#' on is a comment. A line holding only a comment or spaces
        // yields no words and is skipped.
        const std::vector<std::string> w = words(line.substr(0, line.find('#')));
        if (w.empty()) continue;
        if (w[0] == "list") {
            if (w.size() < 3) fail("a list needs a name and words");
            if (!lists_.emplace(w[1], std::vector<std::string>(w.begin() + 2, w.end())).second)
                fail("list " + w[1] + " given twice, or it is one of the game's tables");
            continue;
        }
        // Value-initialised so that fields not set below start at their defaults.
        Name n{};
        n.line = number;
        if (w[0] == "image" || w[0] == "image?") {
            n.kind = Name::image;
            n.optional = w[0] == "image?";
        } else if (w[0] == "font") {
            n.kind = Name::font;
        } else if (w[0] == "text") {
            n.kind = Name::text;
        } else if (w[0] == "skin") {
            n.kind = Name::skin;
        } else if (w[0] == "sound") {
            n.kind = Name::sound;
        } else {
            fail("unknown kind " + w[0]);
        }
        if (w.size() < 2) fail("no name");
        // A skin line needs at least one attribute after its name, and every other kind must have
        // the name alone. For example, "image a b" fails here.
        if ((n.kind == Name::skin) != (w.size() > 2)) fail("only skin nodes take attributes, and they need one");
        n.attributes.assign(w.begin() + 2, w.end());
        // Every combination of the lists named in braces.
        std::vector<std::string> expanded{w[1]};
        // Each pass replaces only the first brace group of every string, and the loop stops after
        // a pass that found none. For example, "x_{colors}_{medals}" with 3 colors and 2 medals
        // gives 3 strings after pass one and 6 after pass two, and pass three ends the loop.
        for (bool more = true; more;) {
            more = false;
            std::vector<std::string> next;
            for (const std::string& s : expanded) {
                const size_t open = s.find('{');
                if (open == std::string::npos) {
                    next.push_back(s);
                    continue;
                }
                const size_t close = s.find('}', open);
                if (close == std::string::npos) fail("unclosed brace in " + s);
                const auto it = lists_.find(s.substr(open + 1, close - open - 1));
                if (it == lists_.end()) fail("no list " + s.substr(open + 1, close - open - 1));
                for (const std::string& word : it->second)
                    next.push_back(s.substr(0, open) + word + s.substr(close + 1));
                more = true;
            }
            expanded.swap(next);
        }
        // Every expansion shares the same kind, attributes, optional flag and line number.
        for (const std::string& s : expanded) {
            n.name = s;
            names_.push_back(n);
        }
    }
}

const std::vector<std::string>& NameTable::list(const std::string& name) const {
    const auto it = lists_.find(name);
    if (it == lists_.end()) throw std::runtime_error("names.txt has no list " + name);
    return it->second;
}

// The first image entry with this id decides. An id not in the table counts as required.
bool NameTable::optional_image(const std::string& id) const {
    for (const Name& n : names_)
        if (n.kind == Name::image && n.name == id) return n.optional;
    return false;
}

}  // namespace datalint
