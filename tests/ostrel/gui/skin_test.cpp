/*
 * These tests check how Skin reads a skin file and a language file into flat key maps, and its
 * typed accessors: attributes, numbers, pairs, colours, paths and formatted texts. They also cover
 * the shared number-list parser, missing and half-broken files, and files refused for their
 * encoding. Every Skin here gets a null resource manager, so only keys read from the files are
 * tested. The last tests use the static settings and the global instance that the logic's lookup
 * functions read.
 */
#include <gtest/gtest.h>

#include "logic/basis/Medals.h"
#include "logic/basis/SkinLookup.h"
#include "orvek/Names.h"
#include "ostrel/gui/Skin.h"
#include "orvek/support/LogCapture.h"
#include "support/TestSupport.h"

using orvek::ostrel::Skin;

namespace {

namespace skin_test { const bool log_opened = logcapture::open_log_in_private_dir(); }

// The buttons element appears twice, so the later ok position wins. The values are chosen as edge
// cases: "640 480" uses a blank, "255,0" is a short colour, "42abc" has trailing junk, and "10" is
// a lone number.
const char* kSkinXml =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
    "<menu version=\"2\">\n"
    "  <window_title>ignored in the skin</window_title>\n"
    "  <buttons>\n"
    "    <ok position=\"10,20\" dimensions=\"640 480\" offset=\"10\" color=\"255,0,0,128\" path=\"img/ok.png\"/>\n"
    "    <cancel position=\"1, 2\" color=\"255,0\" speed=\"2.5\" count=\"42abc\"/>\n"
    "  </buttons>\n"
    "  <trophy-room><medals><chain><norm value=\"10;20;30\" time=\"60;120;300\"/></chain></medals></trophy-room>\n"
    "  <buttons><ok position=\"30,40\"/></buttons>\n"
    "</menu>\n"
    "<game><hud x=\"5\"/></game>\n";

const char* kLanguageXml =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
    "<menu>\n"
    "  <window_name>Zelkor</window_name>\n"
    "  <greeting>Hello,   %name%!  You have %count% balls.</greeting>\n"
    "  <bonuses_slow>Slowing</bonuses_slow>\n"
    "</menu>\n";

// Writes the two texts into a fresh temporary directory; the default arguments let a test pass
// deliberately broken texts instead.
struct SkinFiles {
    testsupport::TempDir dir;
    std::string skin = dir.file("Skin.xml");
    std::string lang = dir.file("en.xml");
    SkinFiles(const char* skin_xml = kSkinXml, const char* lang_xml = kLanguageXml) {
        testsupport::write_file(skin, skin_xml);
        testsupport::write_file(lang, lang_xml);
    }
};

}  // namespace

TEST(Skin, KeysOfTheSkinFile) {
    SkinFiles f;
    const Skin s(nullptr, f.skin, "en", f.lang);
    // A top-level element's attributes begin with "/".
    EXPECT_EQ(s.get_attribute("/menu", "version"), "2");
    EXPECT_TRUE(s.has_attribute("/menu", "version"));
    EXPECT_FALSE(s.has_attribute("menu", "version"));
    EXPECT_EQ(s.get_attribute("menu/buttons/cancel", "speed"), "2.5");
    EXPECT_EQ(s.get_attribute("menu/trophy-room/medals/chain/norm", "time"), "60;120;300");
    EXPECT_EQ(s.get_attribute("game/hud", "x"), "5");
    // The later element of the same path wins.
    EXPECT_EQ(s.get_attribute("menu/buttons/ok", "position"), "30,40");
    // Text content is keyed by its enclosing path.
    EXPECT_EQ(s.attributes().at("menu/window_title"), "ignored in the skin");
    // A missing attribute reads as an empty string; has_attribute is what tells it apart.
    EXPECT_EQ(s.get_attribute("menu/buttons/none", "x"), "");
    EXPECT_FALSE(s.has_attribute("menu/buttons/none", "x"));
    EXPECT_EQ(s.language(), "en");
}

TEST(Skin, NumbersAndNumberLists) {
    SkinFiles f;
    const Skin s(nullptr, f.skin, "en", f.lang);
    EXPECT_FLOAT_EQ(s.get_float("menu/buttons/cancel", "speed"), 2.5f);
    // get_int takes the leading number: "42abc" gives 42, "2.5" gives 2, and a missing key gives
    // 0.
    EXPECT_EQ(s.get_int("menu/buttons/cancel", "count"), 42);
    EXPECT_EQ(s.get_int("menu/buttons/cancel", "speed"), 2);
    EXPECT_EQ(s.get_int("menu/buttons/none", "x"), 0);
    EXPECT_EQ(s.get_dimensions("menu/buttons/ok"), std::make_pair(640, 80));  // a blank is never a separator
    EXPECT_EQ(s.get_position("menu/buttons/ok"), std::make_pair(30, 40));
    EXPECT_EQ(s.get_position("menu/buttons/cancel"), std::make_pair(1, 2));
    // A pair accessor needs two numbers, so the single "10" gives (0, 0).
    EXPECT_EQ(s.get_offset("menu/buttons/ok"), std::make_pair(0, 0));  // one number only
    EXPECT_EQ(s.get_dimensions("menu/buttons/none"), std::make_pair(0, 0));
    EXPECT_EQ(s.get_color("menu/buttons/ok"), Vant::Color(255, 0, 0, 128));
    // "255,0" has too few parts, so the colour falls back to opaque black, the same as a missing
    // colour.
    EXPECT_EQ(s.get_color("menu/buttons/cancel"), Vant::Color(0, 0, 0, 255));
    EXPECT_EQ(s.get_color("menu/buttons/none"), Vant::Color(0, 0, 0, 255));
    // The path attribute is returned prefixed with data_path().
    EXPECT_EQ(s.get_path("menu/buttons/ok"), Skin::data_path() + "img/ok.png");
}

TEST(Skin, NumberListReader) {
    struct Case {
        const char* text;
        int max;
        int count;
        int first, second;
    } cases[] = {
        {"640, 480", 3, 2, 640, 480},
        {"640 480", 3, 2, 640, 80},
        {"10,20,30", 3, 3, 10, 20},
        {"10", 3, 1, 10, 0},
        {" -5 ;+7", 3, 2, -5, 7},
        {"1,,2", 3, 1, 1, 0},
        {"1,x", 3, 1, 1, 0},
        {"1,", 3, 1, 1, 0},
        {"99999999999,1", 3, 0, 0, 0},
        {"", 3, 0, 0, 0},
    };
    for (const auto& c : cases) {
        int v[5] = {0, 0, 0, 0, 0};
        EXPECT_EQ(orvek::ostrel::read_number_list(c.text, v, c.max), c.count) << c.text;
        EXPECT_EQ(v[0], c.first) << c.text;
        EXPECT_EQ(v[1], c.second) << c.text;
    }
    int v[5] = {0, 0, 0, 0, 0};
    // The max caps the count: six items with max 5 read five, and the last stored is 5.
    EXPECT_EQ(orvek::ostrel::read_number_list("1,2,3,4,5,6", v, 5), 5);
    EXPECT_EQ(v[4], 5);
}

TEST(Skin, TextsFromTheLanguageFile) {
    SkinFiles f;
    const Skin s(nullptr, f.skin, "en", f.lang);
    EXPECT_EQ(s.get_text("menu/window_name"), "Zelkor");
    // A text that is missing comes back as its own key.
    EXPECT_EQ(s.get_text("menu/bonuses_fast"), "menu/bonuses_fast");
    orvek::TextParams params;
    params.set("%name%", "Ann").set_int("%count%", 12);
    // Placeholders are replaced and runs of blanks collapse to one: "Hello,   %name%!  You"
    // becomes "Hello, Ann! You".
    EXPECT_EQ(s.get_formatted_text("menu/greeting", params), "Hello, Ann! You have 12 balls.");
    EXPECT_EQ(s.get_formatted_text("menu/%name%", params), "menu/%name%");  // missing: unfilled
}

TEST(Skin, MissingFilesAndSyntaxErrors) {
    testsupport::TempDir dir;
    const Skin none(nullptr, dir.file("nothing.xml"), "en", dir.file("nothing-too.xml"));
    EXPECT_TRUE(none.attributes().empty());
    EXPECT_TRUE(none.texts().empty());
    EXPECT_EQ(none.get_text("menu/window_name"), "menu/window_name");

    // What stands before a syntax error stays.
    SkinFiles f("<menu><a x=\"1\"/></b><c y=\"2\"/></menu>", "<menu><t>one</t>");
    const Skin broken(nullptr, f.skin, "en", f.lang);
    EXPECT_EQ(broken.get_attribute("menu/a", "x"), "1");
    EXPECT_FALSE(broken.has_attribute("menu/c", "y"));
    EXPECT_EQ(broken.get_text("menu/t"), "one");
}

// The texts are windows-1251 bytes: a file an editor saved in UTF-8 is read
// converted; one in another encoding, or with a character windows-1251
// cannot write, is refused unread, never shown garbled or with holes, and
// the log says so on a line of its own.
TEST(Skin, FilesInUtf8AreConvertedOthersRefusedUnread) {
    struct Case {
        const char* name;
        std::string text;
        // The cases with an encoding here are expected to be refused; those with null must be
        // read.
        const char* refused;  // the encoding named in the status; null: read
        const char* error;
        int line;
    };
    // "Anya" in Cyrillic.
    const std::string cp = "<menu><name>\xC0\xED\xFF</name><a x=\"1\"/></menu>\n";
    const std::string utf8 = "<menu><name>\xD0\x90\xD0\xBD\xD1\x8F</name><a x=\"1\"/></menu>\n";
    const Case cases[] = {
        {"windows-1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n" + cp, nullptr, "", 0},
        {"cp1251", "<?xml version=\"1.0\" encoding=\"cp1251\"?>\n" + cp, nullptr, "", 0},
        {"no declaration", cp, nullptr, "", 0},
        {"UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + utf8, nullptr, "", 0},
        {"a UTF-8 byte order mark", "\xEF\xBB\xBF" + utf8, nullptr, "", 0},
        {"UTF-8 undeclared", utf8, nullptr, "", 0},
        {"KOI8-R", "<?xml version=\"1.0\" encoding=\"koi8-r\" standalone=\"yes\"?>\n" + cp, "koi8-r",
         "its encoding is koi8-r, not windows-1251", 0},
        {"a Chinese character", "\xEF\xBB\xBF\n" + utf8 + "<menu><t>\xE4\xB8\xAD</t></menu>", "UTF-8",
         "its encoding is UTF-8, and windows-1251 has no place for the character U+4E2D", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string file = dir.file("de.xml");
        testsupport::write_file(file, c.text);
        Skin::Map map;
        Skin::ReadStatus status;
        const logcapture::LogMark mark;
        // read_keys returns true only when the file was read; a refused file leaves the map empty.
        EXPECT_EQ(Skin::read_keys(file, map, &status), c.refused == nullptr);
        if (c.refused) {
            EXPECT_TRUE(map.empty());
            EXPECT_EQ(status.encoding, c.refused);
            EXPECT_EQ(status.error, c.error);
            EXPECT_EQ(status.line, c.line);
            // The expected warning has the file name, the error, " on line N" only when a line is
            // known, then "; refused" and a closing newline.
            const std::string said = "[ostrel.Skin] warning: " + file + ": " + c.error +
                                     (c.line ? " on line " + std::to_string(c.line) : std::string()) +
                                     "; refused\n";
            EXPECT_EQ(mark.text(), said);
        } else {
            // Windows-1251 input and converted UTF-8 input must end up as the same bytes.
            EXPECT_EQ(map["menu/name"], "\xC0\xED\xFF");
            EXPECT_EQ(map["menu/a/@x"], "1");
            EXPECT_TRUE(status.ok);
            EXPECT_EQ(status.encoding, "");
            EXPECT_EQ(mark.text(), "");
        }
    }
}

TEST(Skin, CreateInstallsTheGlobalSkinForTheLogic) {
    SkinFiles f;
    Skin::set_skin_file(f.skin.c_str());
    Skin::set_language("en");
    Skin::set_language_file(f.lang.c_str());
    // Still the default here because SkinResources' TearDown restores it after each of its tests.
    EXPECT_EQ(Skin::resources_file(), "properties/resources.xml");
    // create() reads the static file and language settings, then installs the instance where the
    // logic's lookups find it.
    Skin::create();
    ASSERT_NE(Skin::instance(), nullptr);
    EXPECT_EQ(orvek::trelm::logic::skin_lookup(), Skin::instance());
    EXPECT_EQ(orvek::trelm::logic::skin_text("menu/bonuses_slow"), "Slowing");
    // The medal lookups read the chain's norm element from this skin: 25 lies between 20 and 30,
    // and 90 seconds lies between 60 and 120, and both give grade 1.
    EXPECT_EQ(orvek::trelm::logic::medal_grade_for_value(orvek::trelm::logic::medal_chain, 25, 1), 1);
    EXPECT_EQ(orvek::trelm::logic::medal_grade_for_time(orvek::trelm::logic::medal_chain, 90.0f), 1);

    // A second create replaces the first.
    Skin::set_language_file("");
    Skin::create();
    EXPECT_EQ(orvek::trelm::logic::skin_lookup(), Skin::instance());
    EXPECT_EQ(orvek::trelm::logic::skin_text("menu/bonuses_slow"), "menu/bonuses_slow");
    // destroy() clears both the instance and the logic's lookup.
    Skin::destroy();
    EXPECT_EQ(Skin::instance(), nullptr);
    EXPECT_EQ(orvek::trelm::logic::skin_lookup(), nullptr);
}

TEST(Skin, ScreenSize) {
    // The screen size is global state; this only checks that it reads back what was set.
    orvek::ostrel::set_screen_size(800, 600);
    EXPECT_EQ(orvek::ostrel::screen_size(), std::make_pair(800, 600));
}
