// The look part of the data lint, on the generated tree with the game's own
// readers (skin, language file, image fonts, the text spot's wrapping):
// - every text fits the box it is drawn in, with the longest values its
//   placeholders take (a name of the edit field's 12 widest letters, a
//   7-digit score), inside the padding its box keeps; the lengthened
//   stand-in for a translation (tools/longtext) too, but for the dialogs
//   and the buttons' captions, which the game lays out for their texts
//   (dialog_layout_test holds them as laid out, in both languages);
// - every dialog is as high as its text and buttons need, with no more
//   than a line's room and a gap left empty;
// - the trophy room's medals stand in the middle of the screen;
// - every character of those texts, and every character the name field
//   admits in a font that draws a name, has a glyph;
// - every spot of the skin lies on the 800x600 screen, dialog content
//   inside its dialog, and every cell of the medal fly-in's grid on the
//   play field, clear of the heads-up display;
// - no two spots of one screen overlap, unless the short allow-list says
//   one is drawn over the other.
// Each rule is shown to fail on a planted bad value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "framework/app/resources/ResourceManager.h"
#include "framework/app/support/FakeHost.h"
#include "framework/graphics/fonts/FontData.h"
#include "framework/graphics/fonts/ImageFont.h"
#include "ostrel/gui/Skin.h"
#include "ostrel/gui/Spots.h"
#include "support/DataTree.h"

using datalint::Config;
using datalint::DataTree;
using Map = orvek::ostrel::Skin::Map;

namespace {

constexpr int kScreenW = 800, kScreenH = 600;
// The play field inside the stage frame, below the heads-up display.
constexpr int kFieldLeft = 14, kFieldTop = 52, kFieldRight = 786, kFieldBottom = 590;
// The longest name the name field admits, and the longest score shown.
constexpr int kNameChars = 12;
const std::string kScore = "8888888";
// The medal fly-in's cells that must fit: three full rows of four.
constexpr int kFlyInCells = 12;
// Room kept between a text and the edge of its box, where the skin gives
// the box no padding.
constexpr int kMargin = 12;
// The most a dialog keeps empty under its text, and under its buttons:
// room for one more line of its body and the gap above its buttons.
constexpr int kDialogRoom = 48;

struct LintBox {
    int x = 0, y = 0, w = 0, h = 0;
    bool inside(const LintBox& o) const { return x >= o.x && y >= o.y && x + w <= o.x + o.w && y + h <= o.y + o.h; }
    bool overlaps(const LintBox& o) const { return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h; }
};

std::ostream& operator<<(std::ostream& os, const LintBox& b) {
    return os << "(" << b.x << ", " << b.y << ", " << b.w << "x" << b.h << ")";
}

bool Pair(const std::string& v, int& a, int& b) {
    char comma = 0;
    std::istringstream s(v);
    return static_cast<bool>(s >> a >> comma >> b) && comma == ',';
}

std::string Replace(std::string s, const std::string& what, const std::string& with) {
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
    return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// What the rules read: the skin, the language file and the fonts by id.
class Look {
public:
    Look(const Map& skin, const Map& texts, Vant::ResourceManager& rm) : skin_(skin), texts_(texts), rm_(rm) {}

    std::string attr(const std::string& node, const char* a) const {
        auto it = skin_.find(node + "/@" + a);
        return it == skin_.end() ? "" : it->second;
    }
    bool has(const std::string& node, const char* a) const { return skin_.count(node + "/@" + a) != 0; }
    std::string text(const std::string& key) const {
        auto it = texts_.find(key);
        return it == texts_.end() ? "" : it->second;
    }
    bool pair(const std::string& node, const char* a, int& x, int& y) const { return Pair(attr(node, a), x, y); }
    // The font the node's own font child names; null when it names none.
    // A name without a "/" is a manifest font id itself.
    Vant::Font* font_of(const std::string& node) const {
        const std::string id = node.find('/') == std::string::npos ? node : attr(node + "/font", "id");
        if (id.empty() || !rm_.Fonts().count(id)) return nullptr;
        return rm_.RequireFont(id);
    }
    // The cel size of the picture the node names, when the manifest has one.
    bool picture(const std::string& id, int& w, int& h) const {
        if (!rm_.Images().count(id)) return false;
        Vant::Image* img = rm_.GetImage(id).GetImage();
        if (!img || img->numCols < 1 || img->numRows < 1) return false;
        w = img->width / img->numCols;
        h = img->height / img->numRows;
        return true;
    }
    const Map& skin() const { return skin_; }
    const Map& texts() const { return texts_; }

private:
    const Map& skin_;
    const Map& texts_;
    Vant::ResourceManager& rm_;
};

bool HasGlyph(Vant::Font* font, unsigned char c) {
    auto* image = dynamic_cast<Vant::ImageFont*>(font);
    if (!image || !image->mFontData || image->mFontData->mFontLayerList.empty()) return false;
    const Vant::FontData& data = *image->mFontData;
    const Vant::CharData& cd = data.mFontLayerList.front().mCharData[data.mCharMap[c]];
    return c == ' ' ? cd.mWidth > 0 : cd.mImageRect.width > 0 && cd.mWidth > 0;
}

// Every byte the name field admits: printable ASCII and the Cyrillic of
// Windows-1251 with Yo, yo and the numero sign.
std::vector<unsigned char> NameBytes() {
    std::vector<unsigned char> out;
    for (int c = 0x20; c <= 0x7E; ++c) out.push_back(static_cast<unsigned char>(c));
    for (int c : {0xA8, 0xB8, 0xB9}) out.push_back(static_cast<unsigned char>(c));
    for (int c = 0xC0; c <= 0xFF; ++c) out.push_back(static_cast<unsigned char>(c));
    return out;
}

// The widest name the field admits, in this font.
std::string LongestName(Vant::Font* font) {
    unsigned char widest = 'W';
    for (unsigned char c : NameBytes())
        if (HasGlyph(font, c) && font->CharWidth(static_cast<char>(c)) > font->CharWidth(static_cast<char>(widest)))
            widest = c;
    return std::string(kNameChars, static_cast<char>(widest));
}

// A text drawn in a font within a width: a single line (one box), or
// wrapped lines (a tooltip) whose words each fit and whose height fits.
struct Drawn {
    std::string where;  // the text's key, named in every problem
    std::string text;
    Vant::Font* font = nullptr;
    std::string font_node;
    int width = 0;
    int height = 0;  // 0: any number of lines
    bool wraps = false;
    bool name = false;  // the font also draws names the field admits
    // A dialog's text or a caption: held as the game lays it out, in every
    // language, by dialog_layout_test.
    bool laid_out = false;
};

// The width inside a box `width` wide that the node's padding leaves
// (`room` in all without one).
int Inner(const Look& look, const std::string& node, int width, int room = 2 * kMargin) {
    if (!look.has(node + "/padding", "left") && !look.has(node + "/padding", "right")) return width - room;
    return width - std::atoi(look.attr(node + "/padding", "left").c_str()) -
           std::atoi(look.attr(node + "/padding", "right").c_str());
}

// The dialogs: sections of the skin with a dialog type (and a size).
std::vector<std::string> Dialogs(const Look& look) {
    std::vector<std::string> out;
    for (const auto& [key, value] : look.skin()) {
        if (!EndsWith(key, "/@type") || key.rfind("menu/", 0) != 0 || key.find("/buttons/") != std::string::npos)
            continue;
        const std::string dialog = key.substr(0, key.size() - 6);
        if (look.has(dialog, "dimensions") && !value.empty()) out.push_back(dialog);
    }
    return out;
}

// A dialog's body once with each value its "%what%" takes (the texts under
// the dialog's own key, named beside the body), and with the longest file
// and reason its other placeholders take.
std::vector<std::pair<std::string, std::string>> Bodies(const Look& look, const std::string& dialog) {
    std::vector<std::string> whats;
    if (look.text(dialog + "/@text").find("%what%") != std::string::npos)
        for (const auto& [k, v] : look.texts())
            if (k.rfind(dialog + "/", 0) == 0 && k.find('@') == std::string::npos) whats.push_back(k);
    if (whats.empty()) whats.push_back("");
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& what : whats) {
        std::string body = look.text(dialog + "/@text");
        body = Replace(body, "%what%", look.text(what));
        body = Replace(body, "%file%", "saves\\statistics.dat");
        body = Replace(body, "%why%", "no space left on the disk");
        out.emplace_back(what, body);
    }
    return out;
}

// The texts of the screens and where they are drawn.
std::vector<Drawn> DrawnTexts(const Look& look) {
    std::vector<Drawn> out;
    auto add = [&](const std::string& key, const std::string& text, const std::string& font_node, int width,
                   int height = 0, bool wraps = false, bool name = false) {
        out.push_back({key, text, look.font_of(font_node), font_node, width, height, wraps, name});
    };
    auto name_in = [&](const std::string& font_node) {
        Vant::Font* f = look.font_of(font_node);
        return f ? LongestName(f) : std::string(kNameChars, 'W');
    };
    // Main menu greeting, the whole screen wide.
    add("menu/main/welcome",
        Replace(look.text("menu/main/welcome"), "%name%", name_in("menu/main/welcome")), "menu/main/welcome",
        kScreenW - 2 * kMargin, 0, false, true);
    // The players' panels' titles and lines, one line each inside the
    // panel's padding.
    for (const std::string panel : {"menu/new-player", "menu/select-player"}) {
        int w = 0, h = 0;
        if (!look.pair(panel, "dimensions", w, h)) continue;
        for (const std::string part : {"title", "text"})
            add(panel + "/@" + part, look.text(panel + "/@" + part), panel + "/" + part, Inner(look, panel, w));
    }
    // Dialog titles and bodies: the body wraps inside the dialog's padding
    // and must end the type's text gap above the dialog's buttons.
    const size_t dialogs_from = out.size();
    for (const std::string& dialog : Dialogs(look)) {
        const std::string type = "menu/dialogs/" + look.attr(dialog, "type");
        int w = 0, h = 0, bx = 0, by = 0;
        if (!look.pair(type, "dimensions", w, h)) continue;
        const int inner = Inner(look, type, w);
        add(dialog + "/@title", look.text(dialog + "/@title"), type + "/title", inner);
        if (!look.pair(dialog + "/text", "position", bx, by)) continue;
        const int gap = std::atoi(look.attr(type + "/text", "gap").c_str());
        int top = h;
        for (const auto& [k, v] : look.skin()) {
            int x = 0, y = 0;
            if (k.rfind(dialog + "/", 0) == 0 && EndsWith(k, "/@text_path") &&
                look.pair(k.substr(0, k.size() - 11), "position", x, y))
                top = std::min(top, y);
        }
        const int room = std::max(top - gap - by, 1);
        for (const auto& [what, body] : Bodies(look, dialog)) {
            add(dialog + "/@text", body, type + "/text", inner - bx, room, true);
            if (!what.empty()) add(what, body, type + "/text", inner - bx, room, true);
        }
        // The close question's body when the last save failed.
        if (look.texts().count(dialog + "/unsaved"))
            add(dialog + "/unsaved", look.text(dialog + "/unsaved"), type + "/text", inner - bx, room, true);
        // The saved files' notice's title when none was damaged.
        if (look.texts().count(dialog + "/unread/@title"))
            add(dialog + "/unread/@title", look.text(dialog + "/unread/@title"), type + "/title", inner);
        // The continue question's title and body when no game is saved.
        if (look.texts().count(dialog + "/nothing-saved/@title")) {
            add(dialog + "/nothing-saved/@title", look.text(dialog + "/nothing-saved/@title"), type + "/title", inner);
            add(dialog + "/nothing-saved/@text", look.text(dialog + "/nothing-saved/@text"), type + "/text",
                inner - bx, room, true);
        }
    }
    // The kept-copy lines of the damaged-files dialog, one per file, and
    // the saved game's.
    const std::string game = look.text("menu/damaged-files/game");
    // What is no file is named by the longest of its words, each of which
    // is measured in its line.
    const std::string notice = "menu/dialogs/" + look.attr("menu/damaged-files", "type");
    int w = 0, h = 0;
    look.pair(notice, "dimensions", w, h);
    std::string what;
    for (const char* kind : {"folder", "fifo", "socket", "device", "link"}) {
        const std::string key = std::string("menu/damaged-files/") + kind;
        if (look.text(key).size() > what.size()) what = look.text(key);
        std::string line = Replace(look.text("menu/damaged-files/not-a-file"), "%what%", look.text(key));
        line = Replace(Replace(line, "%file%", "saves\\statistics.dat"), "%copy%", "saves\\statistics.dat.bad");
        add(key, line, notice + "/text", Inner(look, notice, w), 0, true);
    }
    for (const char* k : {"menu/damaged-files/kept", "menu/damaged-files/unkept", "menu/damaged-files/game-kept",
                          "menu/damaged-files/set-aside-kept", "menu/damaged-files/set-aside-unkept",
                          "menu/damaged-files/not-a-file", "menu/damaged-files/not-a-file-stays",
                          "menu/damaged-files/no-permission", "menu/damaged-files/no-permission-stays",
                          "menu/damaged-files/link-to-nothing", "menu/damaged-files/link-replaced"})
        for (const std::string& file : {std::string("saves\\statistics.dat"), game}) {
            std::string line = Replace(Replace(look.text(k), "%what%", what), "%file%", file);
            line = Replace(line, "%target%", "/media/player/Backup disk/Zelkor/saves/statistics.dat");
            line = Replace(Replace(line, "%copy%", "saves\\statistics.dat.bad"), "%why%", "no space left on the disk");
            line = Replace(line, "%folder%", "saves\\autosave");
            add(file == game ? "menu/damaged-files/game" : k, line, notice + "/text", Inner(look, notice, w), 0, true);
        }
    // What a damaged players' file lost, around the widest names.
    const std::string player = name_in(notice + "/text");
    for (const char* lost : {"none", "before", "between", "after", "some"}) {
        const std::string key = std::string("menu/damaged-files/players/") + lost;
        add(key, Replace(Replace(look.text(key), "%last%", player), "%next%", player), notice + "/text",
            Inner(look, notice, w), 0, true, true);
    }
    for (size_t i = dialogs_from; i < out.size(); ++i) out[i].laid_out = true;
    // Button captions within their button type, inside its padding (half
    // the margin a side without one); a row of buttons widens for theirs.
    for (const auto& [key, value] : look.skin()) {
        if (!EndsWith(key, "/@text_path")) continue;
        const std::string node = key.substr(0, key.size() - 11);
        const std::string type = "menu/buttons/" + look.attr(node, "type");
        int w = 0, h = 0;
        if (!look.pair(type, "dimensions", w, h)) continue;
        add("menu/buttons/" + value + " (" + node + ")", look.text("menu/buttons/" + value), type,
            Inner(look, type, w, kMargin));
        out.back().laid_out = true;
    }
    // Tooltips wrap at a quarter of the screen.
    const int tip = kScreenW / 4;
    for (const auto& [key, value] : look.texts()) {
        if (key.rfind("menu/trophy-room/medals/", 0) != 0) continue;
        std::string t = Replace(value, "%count%", kScore);
        t = Replace(Replace(t, "%time%", "99999"), "%curtime%", "99999");
        t = Replace(t, "%name%", name_in("menu/trophy-room/tooltip"));
        add(key, t, "menu/trophy-room/tooltip", tip, 8 * 20, true, true);
    }
    add("menu/campaign/your",
        look.text("menu/campaign/your") + " " + kScore + "\\n" + look.text("menu/campaign/best") + " " + kScore +
            " (" + name_in("menu/campaign/sublevel-button/tooltip") + ")",
        "menu/campaign/sublevel-button/tooltip", tip, 4 * 20, true, true);
    // The tooltips' own texts, shown until a control sets its words.
    for (const char* node : {"menu/trophy-room/tooltip", "menu/campaign/sublevel-button/tooltip",
                             "menu/mission-complete/table/tooltip"})
        add(std::string(node) + "/text", look.text(std::string(node) + "/text"), node, tip, 4 * 20, true);
    // The heads-up display's stage, centred on its x, between the bar's
    // left edge and the display's word (the game draws a longer one
    // narrower).
    int sx = 0, sy = 0, wx = 0, wy = 0;
    look.pair("menu/game/interface/stage", "position", sx, sy);
    look.pair("menu/game/interface/word", "position", wx, wy);
    add("menu/game/interface/stage", Replace(look.text("menu/game/interface/stage"), "%stage%", "3-3"),
        "menu/game/interface/stage", 2 * (std::min(sx, wx > sx ? wx - sx : sx) - kMargin));
    // Stage-complete header and the statistics table's rows.
    int mw = 0, mh = 0, tx = 0, ty = 0;
    look.pair("menu/mission-complete", "dimensions", mw, mh);
    look.pair("menu/mission-complete/table", "position", tx, ty);
    for (const char* k : {"menu/mission-complete/game-stage-complete", "menu/mission-complete/game-stage"})
        add(k, Replace(look.text(k), "%stage%", "3-3"), "menu/mission-complete/game-stage", mw - 2 * kMargin);
    const int column1 = std::atoi(look.attr("menu/mission-complete/table", "column1").c_str());
    for (const auto& [key, value] : look.texts())
        if (key.rfind("menu/stats-screen/", 0) == 0)
            add(key, value, "menu/mission-complete/table", column1 - tx - kMargin);
    // Best results: a text spot draws 10 pixels inside its box, and a score's
    // box ends at its x. The names run up to where the longest score's
    // digits start, and those digits from there to the screen's edge.
    int nx = 0, ny = 0, cx = 0, cy = 0;
    look.pair("menu/best-results/name", "position", nx, ny);
    look.pair("menu/best-results/score", "position", cx, cy);
    Vant::Font* score_font = look.font_of("menu/best-results/score");
    const int digits = cx - 10 - (score_font ? score_font->StringWidth(kScore) : 0);
    add("menu/best-results/name", name_in("menu/best-results/name"), "menu/best-results/name",
        digits - (nx + 10) - kMargin, 0, false, true);
    for (const auto& [key, value] : look.texts())
        if (key.rfind("menu/best-results/default/", 0) == 0)
            add(key, value, "menu/best-results/name", digits - (nx + 10) - kMargin);
    add("menu/best-results/score", kScore, "menu/best-results/score", kScreenW - kMargin - digits);
    // The name in the remove-player dialog; the saved game's score line.
    int dw = 0, dh = 0;
    look.pair("menu/confirm-remove-player", "dimensions", dw, dh);
    add("menu/confirm-remove-player/name", name_in("menu/confirm-remove-player/name"),
        "menu/confirm-remove-player/name", dw - 2 * kMargin, 0, false, true);
    int lw = 0, lh = 0, px = 0, py = 0;
    look.pair("menu/continue-saved-game", "dimensions", lw, lh);
    look.pair("menu/continue-saved-game/score", "position", px, py);
    add("menu/continue-saved-game/score", look.text("menu/continue-saved-game/score") + kScore,
        "menu/continue-saved-game/score", lw - px - kMargin);
    look.pair("menu/continue-saved-game/game-stage", "position", px, py);
    add("menu/continue-saved-game/stage", look.text("menu/continue-saved-game/stage") + "3-3",
        "menu/continue-saved-game/game-stage", lw - px - kMargin);
    // The fields that show a typed name.
    for (const char* node : {"menu/new-player/edit", "menu/select-player/list-box"}) {
        int w = 0, h = 0;
        look.pair(node, "dimensions", w, h);
        add(node, name_in(node), node, w - 8, 0, false, true);
    }
    // Words that float over the play field.
    for (const auto& [key, value] : look.texts()) {
        if (key.rfind("menu/bonuses/", 0) == 0) add(key, value, "BonusName", kScreenW / 3);
        if (key.rfind("menu/points/", 0) == 0) add(key, value, "Points", kScreenW / 3);
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::string all = Replace(text, "\\n", "\n");
    std::istringstream s(all);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

// Rule: every text fits its box; with `laid_out` false, but for those the
// game lays out on the screen (held as laid out by dialog_layout_test).
std::vector<std::string> TextsFitIn(const Look& look, bool laid_out) {
    std::vector<std::string> problems;
    for (const Drawn& d : DrawnTexts(look)) {
        if (d.laid_out && !laid_out) continue;
        if (!d.font) {
            problems.push_back(d.where + ": no font at " + d.font_node);
            continue;
        }
        if (d.wraps) {
            // Laid out by the game's own text spot; no word may be broken.
            orvek::ostrel::TextSpot spot;
            spot.set_font(d.font);
            spot.set_size(d.width, 0);
            spot.set_text(d.text);
            int words = 0;
            for (const std::string& line : Lines(d.text)) {
                std::istringstream s(line);
                for (std::string word; s >> word; ++words)
                    if (d.font->StringWidth(word) > d.width)
                        problems.push_back(d.where + ": the word \"" + word + "\" is wider than " +
                                           std::to_string(d.width));
            }
            const int height = int(spot.lines().size()) * d.font->GetHeight();
            if (d.height > 0 && height > d.height)
                problems.push_back(d.where + ": " + std::to_string(spot.lines().size()) + " lines, " +
                                   std::to_string(height) + " px, higher than " + std::to_string(d.height));
            continue;
        }
        for (const std::string& line : Lines(d.text))
            if (d.font->StringWidth(line) > d.width)
                problems.push_back(d.where + ": \"" + line + "\" is " + std::to_string(d.font->StringWidth(line)) +
                                   " px wide, the box " + std::to_string(d.width));
    }
    return problems;
}

std::vector<std::string> TextsFit(const Look& look) { return TextsFitIn(look, true); }

// Rule: every character drawn has a glyph, and fonts that draw names have
// one for everything the name field admits.
std::vector<std::string> GlyphsExist(const Look& look) {
    std::vector<std::string> problems;
    std::set<std::string> named;
    for (const Drawn& d : DrawnTexts(look)) {
        if (!d.font) continue;
        for (unsigned char c : Replace(d.text, "\\n", ""))
            if (!HasGlyph(d.font, c))
                problems.push_back(d.where + ": byte " + std::to_string(c) + " has no glyph in " + d.font_node);
        if (d.name && named.insert(d.font_node).second)
            for (unsigned char c : NameBytes())
                if (!HasGlyph(d.font, c))
                    problems.push_back(d.font_node + ": byte " + std::to_string(c) + " of a name has no glyph");
    }
    return problems;
}

// A spot's rectangle: its position and the first size the skin gives it
// (its dimensions, its button type's, or its picture's cel).
bool SpotBox(const Look& look, const std::string& node, LintBox& b) {
    if (!look.pair(node, "position", b.x, b.y)) return false;
    if (look.pair(node, "dimensions", b.w, b.h)) return true;
    if (look.has(node, "type") && look.pair("menu/buttons/" + look.attr(node, "type"), "dimensions", b.w, b.h))
        return true;
    return look.picture(node, b.w, b.h);
}

// The screens and dialogs: top-level sections with a place and a size.
std::vector<std::string> Sections(const Look& look) {
    std::vector<std::string> out;
    for (const auto& [key, value] : look.skin()) {
        if (!EndsWith(key, "/@dimensions") || std::count(key.begin(), key.end(), '/') != 2) continue;
        const std::string node = key.substr(0, key.size() - 12);
        if (look.has(node, "position") && node != "menu/dialogs") out.push_back(node);
    }
    return out;
}

// Nodes under a section with a place, in key order, without repeats.
std::vector<std::string> Placed(const Look& look, const std::string& section) {
    std::vector<std::string> out;
    for (const auto& [key, value] : look.skin())
        if (key.rfind(section + "/", 0) == 0 && EndsWith(key, "/@position") && key != section + "/@position")
            out.push_back(key.substr(0, key.size() - 10));
    return out;
}

// Rule: every spot lies on the screen, inside its dialog, and the medal
// fly-in's cells on the play field.
std::vector<std::string> SpotsOnScreen(const Look& look) {
    std::vector<std::string> problems;
    const LintBox screen{0, 0, kScreenW, kScreenH};
    for (const std::string& section : Sections(look)) {
        LintBox s;
        SpotBox(look, section, s);
        if (!s.inside(screen)) {
            std::ostringstream m;
            m << section << ": " << s << " is not on the screen";
            problems.push_back(m.str());
        }
        const LintBox own{0, 0, s.w, s.h};
        for (const std::string& node : Placed(look, section)) {
            LintBox b;
            if (!SpotBox(look, node, b)) continue;
            if (node.find("/medals/appearance_in_game") != std::string::npos) continue;  // a point
            if (node == "menu/game/medals/game-screen") continue;                      // a grid, below
            // Movable effects spawn within the dispersion around their place.
            const int d = std::atoi(look.attr(node, "random_dispersion").c_str());
            b = {b.x - d, b.y - d, b.w + 2 * d, b.h + 2 * d};
            if (!b.inside(own)) {
                std::ostringstream m;
                m << node << ": " << b << " is outside " << section << " " << own;
                problems.push_back(m.str());
            }
        }
    }
    // The fly-in grid: cell k rests centred on (x0 + (k mod n) w, y0 + (k div n) h).
    const std::string grid = "menu/game/medals/game-screen";
    int x0 = 0, y0 = 0, w = 0, h = 0, mw = 40, mh = 40;
    const int n = std::atoi(look.attr(grid, "num_at_row").c_str());
    look.picture("menu/game/medals/chain0", mw, mh);
    if (!look.pair(grid, "position", x0, y0) || !look.pair(grid, "dimensions", w, h) || n <= 0) {
        problems.push_back(grid + ": no grid");
        return problems;
    }
    const LintBox field{kFieldLeft, kFieldTop, kFieldRight - kFieldLeft, kFieldBottom - kFieldTop};
    for (int k = 0; k < kFlyInCells; ++k) {
        const LintBox cell{x0 + (k % n) * w - mw / 2, y0 + (k / n) * h - mh / 2, mw, mh};
        if (!cell.inside(field)) {
            std::ostringstream m;
            m << grid << ": cell " << k << " " << cell << " is off the play field";
            problems.push_back(m.str());
        }
    }
    return problems;
}

// Rule: the trophy room's medals stand in the middle of the screen, as
// far from its left edge as from its right.
std::vector<std::string> MedalsCentred(const Look& look) {
    int left = kScreenW, right = 0;
    for (const std::string& node : Placed(look, "menu/trophy-room/medals")) {
        if (node.find("/level") == std::string::npos) continue;
        LintBox b;
        if (!SpotBox(look, node, b)) continue;
        left = std::min(left, b.x);
        right = std::max(right, b.x + b.w);
    }
    if (std::abs(left - (kScreenW - right)) <= 1) return {};
    return {"menu/trophy-room/medals: " + std::to_string(left) + " px from the left, " +
            std::to_string(kScreenW - right) + " px from the right"};
}

// Rule: a dialog is as high as what it shows. Under its lowest text (the
// body laid out as the game lays it, with its longest placeholders, and
// the dialog's own text spots) it keeps no more than kDialogRoom before its
// buttons, and no more than that under them; one without buttons no more
// than that under its text. Its own size is its type's, which the game
// draws.
std::vector<std::string> DialogsFitTheirText(const Look& look) {
    std::vector<std::string> problems;
    for (const std::string& dialog : Dialogs(look)) {
        const std::string type = "menu/dialogs/" + look.attr(dialog, "type");
        int w = 0, h = 0, ow = 0, oh = 0, bx = 0, by = 0;
        Vant::Font* font = look.font_of(type + "/text");
        if (!look.pair(type, "dimensions", w, h) || !look.pair(dialog + "/text", "position", bx, by) || !font) {
            problems.push_back(dialog + ": no size, body position or body font");
            continue;
        }
        if (!look.pair(dialog, "dimensions", ow, oh) || ow != w || oh != h)
            problems.push_back(dialog + ": its dimensions are not those of its type " + type);
        int text_bottom = by;
        for (const auto& [what, body] : Bodies(look, dialog)) {
            orvek::ostrel::TextSpot spot;
            spot.set_font(font);
            spot.set_size(Inner(look, type, w) - bx, 0);
            spot.set_text(body);
            text_bottom = std::max(text_bottom, by + int(spot.lines().size()) * font->GetHeight());
        }
        int buttons_top = h, buttons_bottom = 0;
        for (const std::string& node : Placed(look, dialog)) {
            LintBox b;
            if (look.has(node, "text_path") && SpotBox(look, node, b)) {
                buttons_top = std::min(buttons_top, b.y);
                buttons_bottom = std::max(buttons_bottom, b.y + b.h);
            } else if (Vant::Font* own = look.font_of(node); own && look.pair(node, "position", b.x, b.y)) {
                text_bottom = std::max(text_bottom, b.y + own->GetHeight());
            }
        }
        const int above = buttons_top - text_bottom;
        const int below = buttons_bottom > 0 ? h - buttons_bottom : 0;
        if (above > kDialogRoom)
            problems.push_back(dialog + ": " + std::to_string(above) + " px empty under its text, at most " +
                               std::to_string(kDialogRoom));
        if (below > kDialogRoom)
            problems.push_back(dialog + ": " + std::to_string(below) + " px empty under its buttons, at most " +
                               std::to_string(kDialogRoom));
    }
    return problems;
}

// Spots that the skin draws one over the other on purpose.
const std::set<std::pair<std::string, std::string>>& AllowedOverlaps() {
    static const std::set<std::pair<std::string, std::string>> allowed = {
        // The loading bar is drawn on its own frame.
        {"menu/loading/progress", "menu/loading/progress-background"},
    };
    return allowed;
}

// Rule: no two spots of a screen overlap. A node's own looks (its image,
// its animation) sit under it and are its part, not a neighbour.
std::vector<std::string> NoOverlaps(const Look& look) {
    std::vector<std::string> problems;
    for (const std::string& section : Sections(look)) {
        std::vector<std::pair<std::string, LintBox>> spots;
        for (const std::string& node : Placed(look, section)) {
            LintBox b;
            if (!SpotBox(look, node, b) || (b.w == 0 && b.h == 0)) continue;
            if (node.find("/medals/appearance_in_game") != std::string::npos) continue;
            if (node.find("/movable_effect") != std::string::npos) continue;  // drifts; checked on screen
            if (node == "menu/game/medals/game-screen") continue;              // a grid's cell, not a box
            bool part = false;
            for (const auto& [other, box] : spots) part = part || node.rfind(other + "/", 0) == 0;
            if (!part) spots.push_back({node, b});
        }
        for (size_t i = 0; i < spots.size(); ++i)
            for (size_t j = i + 1; j < spots.size(); ++j) {
                const auto& [a, ab] = spots[i];
                const auto& [b, bb] = spots[j];
                if (!ab.overlaps(bb) || AllowedOverlaps().count({a, b}) || AllowedOverlaps().count({b, a})) continue;
                std::ostringstream m;
                m << a << " " << ab << " overlaps " << b << " " << bb;
                problems.push_back(m.str());
            }
    }
    return problems;
}

std::string LintJoined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += "\n  " + s;
    return out;
}

class LayoutLint : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tree = new DataTree(Config::shipped);
        app = new apptest::TestApp(&host);
        orvek::ostrel::Skin::ReadStatus status;
        ok = orvek::ostrel::Skin::read_keys("data/Skin.xml", skin, &status) &&
             orvek::ostrel::Skin::read_keys(tree->data_path() + "en.xml", texts, &status) &&
             orvek::ostrel::Skin::read_keys(ZELKOR_BUILD_DIR "/data-work/lengthened/xx.xml", long_texts, &status) &&
             app->mResourceManager->LoadManifest("data/resources.xml") &&
             app->mResourceManager->LoadGroup("Common");
        error = status.error + app->mResourceManager->ErrorText();
    }
    static void TearDownTestSuite() {
        delete app;
        delete tree;
        skin.clear();
        texts.clear();
    }
    static Vant::ResourceManager& rm() { return *app->mResourceManager; }
    static inline apptest::FakeHost host;
    static inline DataTree* tree = nullptr;
    static inline apptest::TestApp* app = nullptr;
    static inline bool ok = false;
    static inline std::string error;
    static inline Map skin, texts, long_texts;
};

// Texts of the language file that no rule above draws, each with why.
const std::set<std::string>& NotMeasured() {
    static const std::set<std::string> keys = {
        "menu/window_name",  // the window's title, drawn by the system
        "menu/bonus_word",   // drawn letter by letter as pictures
    };
    return keys;
}

TEST_F(LayoutLint, TheShippedDataKeepsEveryRule) {
    ASSERT_TRUE(ok) << error;
    const Look look(skin, texts, rm());
    // Every text of the language file is measured somewhere.
    std::set<std::string> measured = {"menu/campaign/best"};
    for (const Drawn& d : DrawnTexts(look)) measured.insert(d.where.substr(0, d.where.find(' ')));
    for (const auto& [key, value] : texts)
        EXPECT_TRUE(measured.count(key) || NotMeasured().count(key)) << key << " is drawn in no measured box";
    EXPECT_GT(DrawnTexts(look).size(), 150u);
    EXPECT_GT(Sections(look).size(), 15u);
    EXPECT_EQ(LintJoined(TextsFit(look)), "");
    EXPECT_EQ(LintJoined(DialogsFitTheirText(look)), "");
    EXPECT_EQ(LintJoined(GlyphsExist(look)), "");
    EXPECT_EQ(LintJoined(SpotsOnScreen(look)), "");
    EXPECT_EQ(LintJoined(NoOverlaps(look)), "");
    EXPECT_EQ(LintJoined(MedalsCentred(look)), "");
}

// The lengthened texts, on the same skin: every text the game does not lay
// out for itself still fits its box, and every character has its glyph.
TEST_F(LayoutLint, TheLengthenedTextsFitOutsideTheDialogs) {
    ASSERT_TRUE(ok) << error;
    const Look look(skin, long_texts, rm());
    ASSERT_EQ(long_texts.size(), texts.size());
    EXPECT_EQ(LintJoined(TextsFitIn(look, false)), "");
    EXPECT_EQ(LintJoined(GlyphsExist(look)), "");
}

// One bad value planted in a copy of the shipped skin or language file, and
// the rule that must name it.
struct Planted {
    const char* name;
    bool in_texts;
    const char* key;
    const char* value;
    std::vector<std::string> (*rule)(const Look&);
    const char* named;  // a part of the problem's text
};

class PlantedValue : public LayoutLint, public ::testing::WithParamInterface<Planted> {};

TEST_P(PlantedValue, TheRuleNamesIt) {
    ASSERT_TRUE(ok) << error;
    const Planted& p = GetParam();
    Map s = skin, t = texts;
    Map& into = p.in_texts ? t : s;
    ASSERT_TRUE(into.count(p.key)) << p.key;
    into[p.key] = p.value;
    const Look look(s, t, rm());
    const std::string problems = LintJoined(p.rule(look));
    EXPECT_NE(problems.find(p.named), std::string::npos) << "expected a problem naming " << p.named << ":" << problems;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PlantedValue,
    ::testing::Values(
        Planted{"GreetingTooLong", true, "menu/main/welcome",
                "Welcome back to the long and winding game of balls, %name%!", TextsFit, "menu/main/welcome"},
        Planted{"BodyOverButtons", false, "menu/lose-life/text/@position", "0, 110", TextsFit,
                "menu/lose-life/@text"},
        Planted{"MedalWordWiderThanTooltip", true, "menu/trophy-room/medals/chain0/@exist",
                "Bronze: chainchainchainchainchainchainchain %count%.", TextsFit,
                "menu/trophy-room/medals/chain0/@exist"},
        Planted{"CaptionWiderThanButton", true, "menu/buttons/ok", "Okay, let us go on then", TextsFit,
                "menu/buttons/ok"},
        Planted{"ScoresEndPastTheScreen", false, "menu/best-results/score/@position", "800, 150", TextsFit,
                "menu/best-results/score"},
        Planted{"NamesRunIntoTheScores", false, "menu/best-results/score/@position", "420, 150", TextsFit,
                "menu/best-results/name"},
        Planted{"NameFontWithoutCyrillic", false, "menu/main/welcome/font/@id", "DebugFont", GlyphsExist,
                "menu/main/welcome: byte 192"},
        Planted{"TextByteWithoutGlyph", true, "menu/buttons/cancel", "Cancel \x01", GlyphsExist,
                "menu/buttons/cancel"},
        Planted{"DialogTallerThanItsText", false, "menu/dialogs/note/@dimensions", "360, 180", DialogsFitTheirText,
                "menu/game-pause: 99 px empty under its text"},
        Planted{"ButtonsHighInTheirDialog", false, "menu/dialogs/wide/@dimensions", "480, 320", DialogsFitTheirText,
                "menu/game-break: 160 px empty under its buttons"},
        Planted{"DialogNotTheSizeOfItsType", false, "menu/save-failed/@dimensions", "480, 320", DialogsFitTheirText,
                "menu/save-failed: its dimensions are not those of its type"},
        Planted{"FlyInCellsOffScreen", false, "menu/game/medals/game-screen/@dimensions", "180, 200", SpotsOnScreen,
                "menu/game/medals/game-screen: cell 1"},
        Planted{"ButtonOutsideItsDialog", false, "menu/lose-life/continue/@position", "300, 124", SpotsOnScreen,
                "menu/lose-life/continue"},
        Planted{"DialogOffTheScreen", false, "menu/game-pause/@position", "500, 210", SpotsOnScreen,
                "menu/game-pause:"},
        Planted{"HelpEffectOverTheBox", false, "menu/help/static_effect2/@position", "30, 430", NoOverlaps,
                "menu/help/static_effect2"},
        Planted{"MainButtonsOverlap", false, "menu/main/options/@position", "290, 200", NoOverlaps,
                "menu/main/options"},
        Planted{"BodyInTheDialogsPadding", false, "menu/dialogs/note/padding/@left", "260", TextsFit,
                "menu/game-pause/@text: 3 lines"},
        Planted{"MedalsOffCentre", false, "menu/trophy-room/medals/chain/level2/@position", "740, 110",
                MedalsCentred, "menu/trophy-room/medals: 56 px from the left, 20 px from the right"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
