/*
 * Tests the configuration layer. ConfigAttribute converts stored text to and from bool, int,
 * unsigned and float. ConfigRegistry keeps attribute lists per element path, loads and saves them
 * as a windows-1251 XML file, and holds registered typed values (ConfigValue,
 * ConfigValueReadOnly), which take their settings from it at update_values or ensure_updated. The
 * ConfigFile fixture sets aside whatever the shared registry held, so each test sees only its own
 * values and keys, and gives a fresh temporary directory. Tests that hook the safe-write steps
 * through set_safe_write_fault restore the previous hook before they end. Damaged, foreign or
 * unreadable files are shown to be logged and kept aside before anything is written over them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "orvek/config/ConfigAttribute.h"
#include "orvek/config/ConfigRegistry.h"
#include "orvek/io/SafeWrite.h"
#include "orvek/config/ConfigValue.h"
#include "orvek/support/FullDisk.h"
#include "orvek/support/LogCapture.h"
#include "support/TestSupport.h"

using orvek::ostrel::ConfigAttribute;
using orvek::ostrel::ConfigRegistry;
using orvek::ostrel::ConfigValue;
using orvek::ostrel::ConfigValueReadOnly;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// Runs once while the program's statics are initialized, so it happens before any test body.
const bool in_private_dir = logcapture::enter_private_dir();

// ---- Conversions of the stored text ----

template <class T>
std::string convert(const std::string& text) {
    // Goes through ConfigAttribute's conversion to T. A refused text throws std::domain_error,
    // which becomes "!" plus its message, so one table cell can hold either outcome as a single
    // string.
    try {
        T v = ConfigAttribute(text);
        // A bool is spelled out as a word, because std::to_string would print it as a number and
        // could not be told apart from an int result.
        if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
        else return std::to_string(v);
    } catch (const std::domain_error& e) {
        return std::string("!") + e.what();
    }
}

// Each text is tried as bool, int and unsigned, and only an exact, whole text converts: no blanks,
// no trailing letters, no hex prefix, no case folding.
TEST(ConfigAttributeText, ConversionsAcceptOnlyTheWholeText) {
    struct Row {
        // The text, then the expected result for each of the three target types.
        std::string text, as_bool, as_int, as_uint;
    };
    const std::string nb = "!Cannot convert value to bool";
    const std::string ni = "!Cannot convert value to Int";
    const std::string nu = "!Cannot convert value to UInt";
    // Worked limits: "2147483648" is one past the int maximum, so int refuses it while unsigned
    // takes it. "4294967296" is 2^32, so unsigned refuses it too. "-5" as unsigned wraps to 2^32 -
    // 5 = 4294967291.
    const std::vector<Row> rows = {
        {"true", "true", ni, nu},
        {"1", "true", "1", "1"},
        {"0", "false", "0", "0"},
        {"false", "false", ni, nu},
        {"TRUE", nb, ni, nu},
        {" true", nb, ni, nu},
        {"", nb, ni, nu},
        {" 5", nb, ni, nu},
        {"5 ", nb, ni, nu},
        {"5a", nb, ni, nu},
        {"-5", nb, "-5", "4294967291"},
        // The stream parse takes a negative unsigned with wrap-around.
        {"-1", nb, "-1", "4294967295"},
        {"+7", nb, "7", "7"},
        {"2147483648", nb, ni, "2147483648"},
        {"4294967296", nb, ni, nu},
        {"0x10", nb, ni, nu},
    };
    // Each text is printed in quotes on failure, so leading and trailing blanks stay visible.
    for (const Row& r : rows) {
        EXPECT_EQ(convert<bool>(r.text), r.as_bool) << "'" << r.text << "'";
        EXPECT_EQ(convert<int>(r.text), r.as_int) << "'" << r.text << "'";
        EXPECT_EQ(convert<unsigned int>(r.text), r.as_uint) << "'" << r.text << "'";
    }
}

// Exponent, leading-dot and signed forms are accepted. NaN, infinity, empty or padded text, a
// suffix, a comma decimal and 1e99 (beyond the float range) are all refused with the same message.
TEST(ConfigAttributeText, FloatConversion) {
    EXPECT_FLOAT_EQ(static_cast<float>(ConfigAttribute("1e3")), 1000.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(ConfigAttribute("0.032")), 0.032f);
    EXPECT_FLOAT_EQ(static_cast<float>(ConfigAttribute("-.5")), -0.5f);
    for (const char* bad : {"nan", "inf", "", " 1", "1 ", "1.5f", "1,5", "1e99"}) {
        try {
            (void)static_cast<float>(ConfigAttribute(bad));
            // Reached only when the cast did not throw.
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const std::domain_error& e) {
            EXPECT_STREQ(e.what(), "Cannot convert value to float") << bad;
        }
    }
}

// The expected texts show seven significant digits with trailing zeros dropped, and exponent form
// for large or small magnitudes. For example, 6.2831855 becomes "6.283185" and 123456789 becomes
// "1.234568e+08".
TEST(ConfigAttributeText, OutputForms) {
    struct Row {
        float value;
        const char* text;
    };
    for (const Row& r : {Row{600.0f, "600"}, Row{0.032f, "0.032"}, Row{6.2831855f, "6.283185"},
                         Row{-0.5f, "-0.5"}, Row{1e10f, "1e+10"}, Row{1.5e-5f, "1.5e-05"},
                         Row{123456789.0f, "1.234568e+08"}, Row{0.0f, "0"}}) {
        // A fresh attribute for each row, so no earlier text can leak into the result.
        ConfigAttribute a;
        a = r.value;
        EXPECT_EQ(a, r.text);
    }
    ConfigAttribute a;
    a = true;
    EXPECT_EQ(a, "true");
    a = false;
    EXPECT_EQ(a, "false");
    a = -42;
    EXPECT_EQ(a, "-42");
    // 4000000000 is above the int maximum, and the text still keeps it whole as unsigned.
    a = 4000000000u;
    EXPECT_EQ(a, "4000000000");
    a = "text";
    EXPECT_EQ(a, "text");
}

// ---- The registry and its file ----

// Registered before main, as the values of the layers whose objects the
// linker happens to bring into a test program are.
ConfigValueReadOnly<int> other_layers_value("other/@layer", 5);

// Each test starts from a registry of its own values and keys alone.
class ConfigFile : public ::testing::Test {
protected:
    // Members are built in declaration order, so the set-aside is in place before the test
    // registers anything. Its destruction brings the earlier values and keys back.
    ConfigRegistry::SetAside aside;
    ConfigRegistry& reg = ConfigRegistry::instance();
    // The directory is created fresh, but the config file inside it is not, so a first load finds
    // nothing.
    testsupport::TempDir dir;
    std::string file = dir.file("Trelm.cfg.xml");
};

// The exact text of a first save: a windows-1251 declaration, each element on its own line,
// attributes one per line below it, in registration order.
const char* const kFirstStart =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
    "<root>\n"
    "  <debug\n"
    "    draw_stats=\"true\"\n"
    "    draw_ways=\"true\"/>\n"
    "  <game\n"
    "    num_lifes=\"3\"/>\n"
    "</root>\n";

TEST_F(ConfigFile, FirstStartWritesEveryDefault) {
    ConfigValueReadOnly<bool> stats("debug/@draw_stats", true);
    ConfigValueReadOnly<bool> ways("debug/@draw_ways", true);
    ConfigValueReadOnly<int> lifes("game/@num_lifes", 3);
    // No file yet: load reports false, and update_values then writes each value's default into the
    // registry for save to write out.
    EXPECT_FALSE(reg.load(file.c_str()));
    reg.update_values();
    ASSERT_TRUE(reg.save(file.c_str()));
    EXPECT_EQ(read_file(file), kFirstStart);
    EXPECT_TRUE(stats.get());
    EXPECT_EQ(lifes.get(), 3);
    // The safe write leaves no temporary file beside its target.
    EXPECT_EQ(testsupport::temps_beside(file), "");

    // Loading that file and saving again changes nothing.
    ASSERT_TRUE(reg.load(file.c_str()));
    // A second round over the same file reproduces it byte for byte.
    reg.update_values();
    ASSERT_TRUE(reg.save(file.c_str()));
    EXPECT_EQ(read_file(file), kFirstStart);
}

// Every start saves at once: settings the file already holds, whatever
// their order, are not written again; a change is, and so is a file that
// another writer changed meanwhile.
TEST_F(ConfigFile, UnchangedSettingsAreNotWrittenAgain) {
    // Counts only rename steps, that is, files actually replaced. The hook returns 0, so every
    // step goes ahead.
    int writes = 0;
    const orvek::io::SafeWriteFault old =
        orvek::io::set_safe_write_fault([&](const std::string&, orvek::io::SafeWriteStep step) {
            // The comparison adds 1 or 0.
            writes += step == orvek::io::SafeWriteStep::rename;
            return 0;
        });
    // ways is registered before stats, so the first file lists draw_ways first.
    ConfigValueReadOnly<bool> ways("debug/@draw_ways", true);
    ConfigValueReadOnly<bool> stats("debug/@draw_stats", true);
    EXPECT_FALSE(reg.load(file.c_str()));
    reg.update_values();
    ASSERT_TRUE(reg.save(file.c_str()));
    const std::string first = read_file(file);
    EXPECT_LT(first.find("draw_ways"), first.find("draw_stats")) << "in the order they came";
    // Read back the entries are in name order; the settings are the same.
    ASSERT_TRUE(reg.load(file.c_str()));
    reg.update_values();
    ASSERT_TRUE(reg.save(file.c_str()));
    ASSERT_TRUE(reg.save(file.c_str()));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(read_file(file), first);

    // A real change is written; set_bool false on an existing key stores "0".
    reg.set_bool("debug/@draw_ways", false);
    ASSERT_TRUE(reg.save(file.c_str()));
    EXPECT_EQ(writes, 2);
    EXPECT_NE(read_file(file).find("draw_ways=\"0\""), std::string::npos);
    const std::string second = read_file(file);
    // Another writer replaced the file. The registry is unchanged, yet the save writes again and
    // restores the earlier text.
    write_file(file, "<root/>");
    ASSERT_TRUE(reg.save(file.c_str()));
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(read_file(file), second);
    // The hook is process-wide, so the old one must be put back.
    orvek::io::set_safe_write_fault(old);
}

// Uses the shared registry directly: a kept key and a heap value exist before the set-aside, to
// check that both come back and stay out of the file.
TEST(ConfigSetAside, OtherValuesNeitherReachTheFileNorGetLost) {
    ConfigRegistry& reg = ConfigRegistry::instance();
    reg.set_int("kept/@n", 1);
    // Heap-allocated so it can be destroyed while it is set aside.
    auto* doomed = new ConfigValueReadOnly<int>("doomed/@n", 2);
    const void* const doomed_address = doomed;
    testsupport::TempDir dir;
    const std::string file = dir.file("Trelm.cfg.xml");
    {
        ConfigRegistry::SetAside aside;
        // The set-aside hides values and elements alike, including other_layers_value, which was
        // registered before main.
        EXPECT_TRUE(reg.values().empty());
        EXPECT_TRUE(reg.elements().empty());
        // The only visible value, so the save writes this key alone.
        ConfigValueReadOnly<int> own("own/@n", 3);
        delete doomed;  // gone while set aside: it must not come back
        reg.update_values();
        ASSERT_TRUE(reg.save(file.c_str()));
        {
            // A nested set-aside hides own as well; on leaving it, own is the single value again.
            ConfigRegistry::SetAside inner;
            EXPECT_TRUE(reg.values().empty());
        }
        EXPECT_EQ(reg.values().size(), 1u);
    }
    EXPECT_EQ(read_file(file),
              "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<root>\n  <own\n    n=\"3\"/>\n</root>\n");
    const auto& values = reg.values();
    // After restore: the static value appears once, the destroyed one not at all, the old key is
    // back, and own's key stayed inside the set-aside.
    EXPECT_EQ(std::count(values.begin(), values.end(), &other_layers_value), 1);
    EXPECT_EQ(std::count(values.begin(), values.end(), doomed_address), 0);
    EXPECT_EQ(reg.get_int("kept/@n", 0), 1);
    EXPECT_FALSE(reg.has("own/@n"));
    reg.update_values();
    // No "other" key exists, so the update gives it its default.
    EXPECT_EQ(other_layers_value.get(), 5);
    // Empties the shared registry's elements so this test's keys reach no later test.
    reg.elements().clear();
}

// Shows the ordering rules: elements keep file order, with new ones appended; read-back attributes
// come out in name order (extra's b, a become a, b); registered keys the file lacks follow them.
TEST_F(ConfigFile, ExistingFileKeepsItsOrderAndGainsMissingKeys) {
    write_file(file, "<root><debug draw_ways=\"0\" /><extra b=\"2\" a=\"1\"/></root>");
    ConfigValueReadOnly<bool> stats("debug/@draw_stats", true);
    ConfigValueReadOnly<bool> ways("debug/@draw_ways", true);
    ConfigValueReadOnly<int> lifes("game/@num_lifes", 3);
    ASSERT_TRUE(reg.load(file.c_str()));
    reg.update_values();
    // The file's "0" overrides the default true, and the missing draw_stats takes its default.
    EXPECT_FALSE(ways.get());
    EXPECT_TRUE(stats.get());
    ASSERT_TRUE(reg.save(file.c_str()));
    EXPECT_EQ(read_file(file),
              "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
              "<root>\n"
              "  <debug\n"
              "    draw_ways=\"0\"\n"
              "    draw_stats=\"true\"/>\n"
              "  <extra\n"
              "    a=\"1\"\n"
              "    b=\"2\"/>\n"
              "  <game\n"
              "    num_lifes=\"3\"/>\n"
              "</root>\n");
}

TEST_F(ConfigFile, LoadRules) {
    write_file(file,
               "<?xml version=\"1.0\"?>\n<root ver=\"2\">\n"
               "<!-- note -->\n"
               "<app dt=\"0.02\" lang=\"ru\">text</app>\n"
               "<empty/>\n"
               "<app dt=\"0.05\" zz=\"1\"/>\n"
               "</root>\n");
    ASSERT_TRUE(reg.load(file.c_str()));
    // Only root and app are elements with attributes. The comment, the text content and the
    // attribute-less empty element add nothing; root's ver is kept under "root".
    ASSERT_EQ(reg.elements().size(), 2u);
    EXPECT_EQ(reg.get_string("root/@ver"), "2");
    const auto& app = reg.elements().at("app");
    // Both app elements share one list of four entries, in file order: dt, lang, dt, zz.
    ASSERT_EQ(app.size(), 4u);
    EXPECT_EQ(app[0].first, "dt");
    EXPECT_EQ(app[1].first, "lang");
    EXPECT_EQ(app[2].first, "dt");
    // The first entry of a name wins on lookup.
    EXPECT_FLOAT_EQ(reg.get_float("app/@dt", 1.0f), 0.02f);
    EXPECT_EQ(reg.get_int("app/@missing", 7), 7);
    EXPECT_EQ(reg.get_string("app/@missing"), "");
    EXPECT_EQ(reg.get_string("app/@missing", "x"), "x");
    // A present key whose text does not convert throws, unlike a missing key, which returns the
    // default.
    EXPECT_THROW(reg.get_int("app/@lang", 0), std::domain_error);

    // A repeated name is saved once, with the text that was read.
    ASSERT_TRUE(reg.save(file.c_str()));
    ASSERT_TRUE(reg.load(file.c_str()));
    ASSERT_EQ(reg.elements().at("app").size(), 3u);
    EXPECT_EQ(reg.get_string("app/@dt"), "0.02");

    // A second load starts afresh; a missing file leaves nothing.
    EXPECT_FALSE(reg.load(dir.file("none.xml").c_str()));
    EXPECT_TRUE(reg.elements().empty());
}

// Everything before "/@" is the element path and the rest is the attribute name. A key without "@"
// yields itself for both halves.
TEST_F(ConfigFile, KeysAndTypedSetters) {
    EXPECT_EQ(ConfigRegistry::split_key("render/@platform_ball0_x"),
              (std::pair<std::string, std::string>{"render", "platform_ball0_x"}));
    EXPECT_EQ(ConfigRegistry::split_key("a/b/@c"), (std::pair<std::string, std::string>{"a/b", "c"}));
    EXPECT_EQ(ConfigRegistry::split_key("plain"), (std::pair<std::string, std::string>{"plain", "plain"}));

    // The stored text depends on history: the first set writes "true", and later sets write "0"
    // and "1"; get_bool reads all of these forms.
    reg.set_bool("debug/@flag", true);
    EXPECT_EQ(reg.get_string("debug/@flag"), "true");
    reg.set_bool("debug/@flag", false);
    EXPECT_EQ(reg.get_string("debug/@flag"), "0");
    EXPECT_FALSE(reg.get_bool("debug/@flag", true));
    reg.set_bool("debug/@flag", true);
    EXPECT_EQ(reg.get_string("debug/@flag"), "1");
    EXPECT_TRUE(reg.get_bool("debug/@flag", false));

    // A float is stored in the same seven-digit form ConfigAttribute produces.
    reg.set_float("platform/@speed", 6.2831855f);
    EXPECT_EQ(reg.get_string("platform/@speed"), "6.283185");
    // Setting the same key with another type replaces the entry instead of adding one, so platform
    // ends with speed and n: two entries.
    reg.set_uint("platform/@n", 5u);
    reg.set_int("platform/@n", -1);
    EXPECT_EQ(reg.get_int("platform/@n", 0), -1);
    EXPECT_EQ(reg.elements().at("platform").size(), 2u);
    EXPECT_TRUE(reg.has("platform/@n"));
    EXPECT_FALSE(reg.has("platform/@m"));
    EXPECT_FALSE(reg.has("nowhere/@n"));
}

// Quotes, ampersands, angle brackets, entity-like text, a newline, an empty string, control and
// high bytes and a leading blank must all survive escaping. The later key checks that nothing
// after them is lost.
TEST_F(ConfigFile, AnyValueSurvivesSaveAndLoad) {
    const std::vector<std::string> texts = {
        "say \"hi\"", "a & b", "<tag>", "&amp;", "&cr;", "Data/", "x?a=b", "two  blanks",
        "line\nbreak", "", "\x01\x7f\xff", " lead", "&quot"};
    for (std::size_t i = 0; i < texts.size(); ++i)
        reg.set_string(("values/@v" + std::to_string(i)).c_str(), texts[i]);
    reg.set_int("later/@n", 9);
    ASSERT_TRUE(reg.save(file.c_str()));
    // On failure, the file's text is printed to show what was written.
    ASSERT_TRUE(reg.load(file.c_str())) << read_file(file);
    for (std::size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(reg.get_string(("values/@v" + std::to_string(i)).c_str()), texts[i]);
    EXPECT_EQ(reg.get_int("later/@n", 0), 9);
}

// Nested paths, an element whose name only starts like "a", and a deep path must come back as five
// separate element paths.
TEST_F(ConfigFile, NestedElementPathsReadBack) {
    reg.set_int("a/b/@c", 1);
    reg.set_int("a/@d", 2);
    reg.set_int("a-x/@e", 3);
    reg.set_int("z/y/x/@f", 4);
    reg.set_int("after/@g", 5);
    ASSERT_TRUE(reg.save(file.c_str()));
    ASSERT_TRUE(reg.load(file.c_str())) << read_file(file);
    EXPECT_EQ(reg.get_int("a/b/@c", 0), 1);
    EXPECT_EQ(reg.get_int("a/@d", 0), 2);
    EXPECT_EQ(reg.get_int("a-x/@e", 0), 3);
    EXPECT_EQ(reg.get_int("z/y/x/@f", 0), 4);
    EXPECT_EQ(reg.get_int("after/@g", 0), 5);
    EXPECT_EQ(reg.elements().size(), 5u);
}

// The file is cut inside an attribute value. The load fails but keeps the settings read before the
// cut.
TEST_F(ConfigFile, DamagedFileKeepsTheUsersSettings) {
    const std::string damaged =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<root>\n"
        "  <debug\n    draw_ways=\"0\"/>\n"
        "  <game\n    num_lifes=\"5\"\n    speed=\"2";
    write_file(file, damaged);
    ConfigValueReadOnly<bool> ways("debug/@draw_ways", true);
    ConfigValueReadOnly<int> lifes("game/@num_lifes", 3);
    EXPECT_FALSE(reg.load(file.c_str()));
    // The damaged file is kept before anything is written over it.
    const std::string backup = dir.file("Trelm.cfg.prev.xml");
    EXPECT_EQ(read_file(backup), damaged);
    reg.update_values();
    EXPECT_FALSE(ways.get());  // read before the damage
    ASSERT_TRUE(reg.save(file.c_str()));
    // After a save and a good reload, the first kept copy stays as it was.
    ASSERT_TRUE(reg.load(file.c_str()));
    EXPECT_EQ(reg.get_string("debug/@draw_ways"), "0");
    EXPECT_EQ(read_file(backup), damaged);

    // Garbage that is no XML at all is kept too, beside the first copy.
    write_file(file, "\x01\x02garbage");
    EXPECT_FALSE(reg.load(file.c_str()));
    EXPECT_EQ(read_file(backup), damaged);
    EXPECT_EQ(read_file(dir.file("Trelm.cfg.prev2.xml")), "\x01\x02garbage");
}

// A file that cannot be saved is logged once, not at each attempt, until
// a save of it succeeds.
TEST_F(ConfigFile, SaveReportsFailure) {
    reg.set_int("a/@b", 1);
    // A regular file named blocker makes any path through it impossible to create.
    write_file(dir.file("blocker"), "x");
    // Captures everything logged from here on.
    const logcapture::LogMark mark;
    EXPECT_FALSE(reg.save(dir.file("blocker/dir/x.cfg.xml").c_str()));
    // A directory in the file's place cannot be replaced; nothing is left behind.
    const std::string taken = dir.file("taken.xml");
    std::filesystem::create_directory(taken);
    // Worked count: these three failures log one line. The success below resets that, and the two
    // failures after it log one more, which is the 2 expected for taken.
    for (int attempt = 0; attempt < 3; ++attempt) EXPECT_FALSE(reg.save(taken.c_str()));
    EXPECT_EQ(testsupport::temps_beside(taken), "");
    // The failed saves leave the directory in place and create no temporaries beside it.
    EXPECT_TRUE(std::filesystem::is_directory(taken));
    std::filesystem::remove(taken);
    EXPECT_TRUE(reg.save(taken.c_str()));
    std::filesystem::remove(taken);
    std::filesystem::create_directory(taken);
    reg.set_int("a/@b", 2);
    EXPECT_FALSE(reg.save(taken.c_str()));
    EXPECT_FALSE(reg.save(taken.c_str()));
    const std::string log = mark.text();
    // Counts how often the message for one path appears, searching again from one past each hit.
    const auto lines = [&log](const std::string& file) {
        std::size_t n = 0;
        for (std::size_t at = log.find("cannot write '" + file + "'"); at != std::string::npos;
             at = log.find("cannot write '" + file + "'", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(lines(dir.file("blocker/dir/x.cfg.xml")), 1u) << log;
    EXPECT_EQ(lines(taken), 2u) << log;
}

// Duplicate elements collapse on save to the first one's value, and a further load and save keeps
// it.
TEST_F(ConfigFile, SaveThenLoadNeverChangesAValue) {
    struct Case {
        const char* name;
        const char* text;
        const char* key;
        const char* value;
    } cases[] = {
        {"two elements of one name",
         "<root><game num_lifes=\"4\"/><game num_lifes=\"9\"/></root>", "game/@num_lifes", "4"},
        {"two nested paths of one name",
         "<root><a><b x=\"1\" y=\"2\"/></a><a><b x=\"3\"/></a></root>", "a/b/@x", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(file, c.text);
        ASSERT_TRUE(reg.load(file.c_str()));
        EXPECT_EQ(reg.get_string(c.key), c.value);
        ASSERT_TRUE(reg.save(file.c_str()));
        const std::string saved = read_file(file);
        // For "game/@num_lifes" this gives "num_lifes="; find equal to rfind means the name
        // appears at most once in the saved file.
        const std::string name = std::string(c.key).substr(std::string(c.key).rfind('@') + 1) + "=";
        EXPECT_EQ(saved.find(name), saved.rfind(name)) << saved;
        ASSERT_TRUE(reg.load(file.c_str()));
        EXPECT_EQ(reg.get_string(c.key), c.value);
    }
}

TEST_F(ConfigFile, AFileWithoutSettingsIsDamagedNotEmpty) {
    // Each is logged and kept aside, and the defaults are used; what is no
    // file (a folder with the player's own files, a FIFO, never waited on)
    // or far larger than the game writes is moved aside whole, unread.
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n";
    // A plain file with the case's text; a non-empty folder; a FIFO; a file padded past
    // largest_file; and a folder with every kept-copy slot blocked.
    enum Kind { file, folder, fifo, huge, stuck };
    struct Case {
        const char* name;
        Kind kind;
        std::string text;
        const char* logged;
    } cases[] = {
        {"empty file", file, "", "has no root element; the default settings are used"},
        {"cut after its declaration", file, declaration, "has no root element"},
        {"comment only", file, declaration + "<!-- x -->\n", "has no root element"},
        {"a folder", folder, "", "cannot be opened: it is a folder, not a file; the default settings are used"},
        {"a FIFO", fifo, "", "cannot be opened: it is a FIFO, not a file; the default settings are used"},
        // Every kept copy's name a folder with something in it: it cannot
        // be moved, and nothing is saved over it.
        {"a folder that cannot be moved", stuck, "", "cannot set aside '"},
        {"far larger than the game writes", huge, declaration + "<root><game num_lifes=\"5\"/></root>\n",
         " bytes, more than the game writes (at most 1048576); the default settings are used"},
        {"another encoding", file,
         "<?xml version=\"1.0\" encoding=\"koi8-r\"?>\n<root><game num_lifes=\"5\"/></root>\n",
         "cannot be read: its encoding is koi8-r, not windows-1251; the default settings are used"},
        {"a character windows-1251 has none for", file,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n<game num_lifes=\"5\" x=\"\xE4\xB8\xAD\"/></root>\n",
         "cannot be read: its encoding is UTF-8, and windows-1251 has no place for the character U+4E2D on line 3; "
         "the default settings are used"},
    };
    ConfigValueReadOnly<int> lifes("game/@num_lifes", 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir here;
        const std::string path = here.file("Trelm.cfg.xml");
        const std::string kept = here.file("Trelm.cfg.prev.xml");
        if (c.kind == folder || c.kind == stuck) {
            std::filesystem::create_directories(path + "/inside");
            // Fills every slot from 1 to kept_copy_slots with a non-empty folder, so no kept-copy
            // name is free.
            for (int slot = 1; c.kind == stuck && slot <= orvek::io::kept_copy_slots; ++slot)
                std::filesystem::create_directories(orvek::io::kept_copy_path(path, slot) + "/x");
        } else if (c.kind == fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        } else {
            write_file(path, c.text);
            // Pads the file with zero bytes to one past largest_file, so the size check applies
            // before any parse.
            if (c.kind == huge) std::filesystem::resize_file(path, ConfigRegistry::largest_file + 1);
        }
        // Records the inode first, so the kept copy can be shown to be the same object moved, not
        // a copy.
        struct stat before {};
        ::lstat(path.c_str(), &before);
        logcapture::LogMark mark;
        ::alarm(60);  // a load that would wait for ever ends the program
        EXPECT_FALSE(reg.load(path.c_str()));
        ::alarm(0);
        EXPECT_NE(mark.text().find(c.logged), std::string::npos) << mark.text();
        reg.update_values();
        EXPECT_EQ(lifes.get(), 3);
        // With no slot free, the save is refused and the folder stays where it was.
        if (c.kind == stuck) {
            EXPECT_FALSE(reg.save(path.c_str()));
            EXPECT_TRUE(std::filesystem::is_directory(path + "/inside"));
            EXPECT_NE(mark.text().find("not saved: '" + path + "' could not be set aside as '"), std::string::npos)
                << mark.text();
            continue;
        }
        EXPECT_TRUE(reg.save(path.c_str()));
        EXPECT_NE(read_file(path).find("num_lifes=\"3\""), std::string::npos);
        // Regular files compare by text; folders and FIFOs compare by inode, because they are
        // moved whole.
        if (c.kind == file) {
            EXPECT_EQ(read_file(kept), c.text);
        } else {
            struct stat moved {};
            ASSERT_EQ(::lstat(kept.c_str(), &moved), 0);
            EXPECT_EQ(moved.st_ino, before.st_ino) << "not moved whole";
        }
        if (c.kind == folder) {
            EXPECT_TRUE(std::filesystem::is_directory(kept + "/inside"));
        }
    }
}

// A player who edits the file in an editor that saves UTF-8 keeps the
// settings; the next save writes them in windows-1251 again.
TEST_F(ConfigFile, AFileAnEditorSavedInUtf8IsReadConverted) {
    const std::string path = dir.file("Trelm.cfg.xml");
    // A byte-order mark plus UTF-8 bytes, while the declaration claims windows-1251; the load
    // still reads the value, converted to single-byte text.
    write_file(path, "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                     "<root><profiles last_logged=\"\xD0\x90\xD0\xBD\xD1\x8F\"/></root>\n");
    ASSERT_TRUE(reg.load(path.c_str()));
    EXPECT_EQ(reg.get_string("profiles/@last_logged"), "\xC0\xED\xFF");
    reg.set_string("profiles/@last_logged", "\xC1\xEE\xF0\xFF");
    EXPECT_TRUE(reg.save(path.c_str()));
    // rfind at position 0 checks that the saved file starts with the declaration, with no
    // byte-order mark.
    EXPECT_EQ(read_file(path).rfind("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n", 0), 0u);
    EXPECT_NE(read_file(path).find("last_logged=\"\xC1\xEE\xF0\xFF\""), std::string::npos);
}

TEST_F(ConfigFile, ADamagedFileThatCouldNotBeKeptIsNeverSavedOver) {
    // An unterminated tag padded by 6000 blanks, so the kept copy is larger than the 1024 given to
    // fulldisk::run.
    const std::string damaged = "<root><game num_lifes=\"7\"" + std::string(6000, ' ');
    write_file(file, damaged);
    const std::string kept = dir.file("Trelm.cfg.prev.xml");
    reg.set_int("game/@num_lifes", 1);

    // A full disk: the copy cannot be written whole, so the save is refused.
    const std::string got = fulldisk::run(1024, [&] {
        // A registry of its own inside the block, so the shared registry's state does not take
        // part.
        ConfigRegistry child;
        const bool loaded = child.load(file.c_str());
        child.set_int("game/@num_lifes", 2);
        const bool saved = child.save(file.c_str());
        return std::string(loaded ? "loaded" : "damaged") + (saved ? ", saved" : ", refused");
    });
    EXPECT_EQ(got, "damaged, refused");
    // The original file is untouched, with no kept copy and no temporaries.
    EXPECT_EQ(read_file(file), damaged);
    EXPECT_FALSE(std::filesystem::exists(kept));
    EXPECT_EQ(testsupport::temps_beside(kept), "");

    // The copy cannot be made: refused until it can.
    const orvek::io::SafeWriteFault old = orvek::io::set_safe_write_fault(
        [&](const std::string& target, orvek::io::SafeWriteStep at) {
            // Fails only the creation of the kept copy, with EACCES; every other step proceeds.
            return target == kept && at == orvek::io::SafeWriteStep::create ? EACCES : 0;
        });
    EXPECT_FALSE(reg.load(file.c_str()));
    EXPECT_FALSE(reg.save(file.c_str()));
    orvek::io::set_safe_write_fault(old);
    EXPECT_EQ(read_file(file), damaged);
    // With the hook removed, the save first keeps the damaged file, then writes.
    EXPECT_TRUE(reg.save(file.c_str()));
    EXPECT_EQ(read_file(kept), damaged);
}

// ---- Typed values ----

TEST_F(ConfigFile, ValueWithUnreadableTextFallsBackToItsDefault) {
    // The file is loaded before the values are registered; update_values then reads them.
    write_file(file, "<root><game num_lifes=\"three\" speed=\"fast\" on=\"yes\" name=\"x\"/></root>");
    ASSERT_TRUE(reg.load(file.c_str()));
    ConfigValueReadOnly<int> lifes("game/@num_lifes", 3);
    ConfigValueReadOnly<float> speed("game/@speed", 1.5f);
    ConfigValue<bool> on("game/@on", true);
    ConfigValueReadOnly<std::string> name("game/@name", "y");
    reg.update_values();
    // Texts that do not convert give defaults, while a string value takes any text.
    EXPECT_EQ(lifes.get(), 3);
    EXPECT_FLOAT_EQ(speed.get(), 1.5f);
    EXPECT_EQ(name.get(), "x");
    // The read-only value leaves the user's text for the user to mend ...
    EXPECT_EQ(reg.get_string("game/@num_lifes"), "three");
    // ... the uncached one replaces it, so later reads of the key succeed.
    EXPECT_TRUE(reg.get_bool("game/@on", false));
}

TEST_F(ConfigFile, ValuesCacheOnUpdate) {
    write_file(file, "<root><p flag=\"0\" keep=\"1\"/></root>");
    ASSERT_TRUE(reg.load(file.c_str()));
    ConfigValueReadOnly<float> speed("platform/@ball_speed", 600.0f);
    ConfigValueReadOnly<unsigned int> count("platform/@count", 4u);
    ConfigValue<bool> keep("p/@keep", false);
    ConfigValue<float> f("p/@f", 0.25f);
    // Before the first update, get returns 0 rather than the default.
    EXPECT_EQ(speed.get(), 0.0f);  // nothing read before the first update
    reg.update_values();
    EXPECT_EQ(speed.get(), 600.0f);
    // A missing key receives the default, written in output form.
    EXPECT_EQ(reg.get_string("platform/@ball_speed"), "600");
    EXPECT_EQ(count.get(), 4u);
    // An existing text is kept as "1" and not rewritten as "true".
    EXPECT_EQ(reg.get_string("p/@keep"), "1");
    EXPECT_EQ(reg.get_string("p/@f"), "0.25");

    // A setter reaches the cached value at the next update only.
    reg.set_float("platform/@ball_speed", 300.0f);
    EXPECT_EQ(speed.get(), 600.0f);
    reg.update_values();
    EXPECT_EQ(speed.get(), 300.0f);
}

TEST_F(ConfigFile, EnsureUpdatedGivesEveryValueItsSetting) {
    ConfigValueReadOnly<int> a("t/@a", 11);
    reg.ensure_updated();
    EXPECT_TRUE(reg.updated());
    EXPECT_EQ(a.get(), 11);
    reg.set_int("t/@a", 12);
    // Only the address is kept, to check that the destroyed value left the registry.
    const void* gone = nullptr;
    {
        ConfigValueReadOnly<int> b("t/@b", 21);
        gone = &b;
        // Registering a new value clears the updated flag.
        EXPECT_FALSE(reg.updated());
        reg.ensure_updated();  // only the value that was never updated
        EXPECT_EQ(b.get(), 21);
        // a keeps 11 although the registry now holds 12, because ensure_updated did not touch it.
        EXPECT_EQ(a.get(), 11);
        EXPECT_TRUE(reg.updated());
    }
    // A value that is gone leaves the registry with it.
    const auto& values = reg.values();
    EXPECT_EQ(std::count(values.begin(), values.end(), &a), 1);
    EXPECT_EQ(std::count(values.begin(), values.end(), gone), 0);
    // A full update finally brings a to 12.
    reg.update_values();
    EXPECT_EQ(a.get(), 12);
}

}  // namespace
