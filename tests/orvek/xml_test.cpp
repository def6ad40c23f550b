/*
 * Drives XMLParser over files written into a temporary folder and checks each item it yields.
 * trace turns the items from NextElement into one compact string and ends it with the parser's
 * final state, so a whole parse is compared as a single string. Every reader follows the same
 * order: OpenFile, then NextElement until it returns false, then HasFailed and GetErrorText to
 * tell a clean end from an error. The tests cover item syntax, sections, reuse of one XMLElement
 * record, path resolution, runs longer than the read buffer, the nesting limit, read failures, and
 * how an encoding is detected and converted to Windows-1251.
 */
#include "orvek/XMLParser.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/TestSupport.h"

using Vant::XMLElement;
using Vant::XMLParser;

namespace {

// Every item of the file as a short trace: "<a k='v'>", "</a>", "T'text'",
// "?target|rest" (unless skipped), then "EOF" or "ERR:text@line".
std::string trace(const std::string& path, std::string* encoding = nullptr, bool instructions = true) {
    // A fresh parser is used for each trace. A failed open returns "OPEN:" plus the error text, so
    // it can never be mistaken for an empty file, which traces as "EOF".
    XMLParser parser;
    if (!parser.OpenFile(path)) return "OPEN:" + parser.GetErrorText();
    if (encoding) *encoding = parser.GetEncoding();
    XMLElement e;
    std::string out;
    while (parser.NextElement(&e)) {
        // Skipping instructions lets the encoding cases share one expected trace whether or not an
        // XML declaration comes first.
        if (!instructions && e.mType == XMLElement::TYPE_INSTRUCTION) continue;
        switch (e.mType) {
        case XMLElement::TYPE_START:
            out += "<" + e.mValue;
            // mAttributes iterates in key order, not source order: "<a k = \"v\" j=w flag>" traces
            // as flag, j, k. Source order is checked separately through mAttributeNames.
            for (const auto& [k, v] : e.mAttributes) out += " " + k + "='" + v + "'";
            out += ">";
            break;
        case XMLElement::TYPE_END: out += "</" + e.mValue + ">"; break;
        case XMLElement::TYPE_ELEMENT: out += "T'" + e.mValue + "'"; break;
        // mValue holds the target and mInstruction holds the rest, leading space included. For
        // example, "<?xml version=\"1.0\"?>" traces as "?xml| version=\"1.0\"".
        case XMLElement::TYPE_INSTRUCTION: out += "?" + e.mValue + "|" + e.mInstruction; break;
        default: out += "BAD"; break;
        }
    }
    // Reached when NextElement returns false. HasFailed separates an error from a normal end, and
    // the line number shows where the parser stopped.
    if (parser.HasFailed())
        out += "ERR:" + parser.GetErrorText() + "@" + std::to_string(parser.GetCurrentLineNum());
    else
        out += "EOF";
    return out;
}

class XmlReader : public ::testing::Test {
protected:
    // Every call overwrites the same in.xml in the fixture's folder, so the cases run one after
    // another and never side by side.
    std::string run(const std::string& text) {
        std::string path = dir.file("in.xml");
        testsupport::write_file(path, text);
        return trace(path);
    }
    testsupport::TempDir dir;
};

struct Case {
    const char* input;
    const char* expected;
};

// Among the cases: a duplicated attribute keeps its last value; runs of spaces in text collapse to
// one and are trimmed; an unknown entity such as "&foo;" is dropped while a bare '&' stays; a
// value in single quotes keeps the quotes.
TEST_F(XmlReader, ItemSequencesAndErrors) {
    const std::vector<Case> cases = {
        // Self-closing forms.
        {"<a k=\"v\"/>", "<a k='v'></a>EOF"},
        {"<a k=\"v\" />", "<a k='v'></a>EOF"},
        {"<a/>", "<a></a>EOF"},
        {"<a />", "<a></a>EOF"},
        {"<a k=v/>", "<a k='v'></a>EOF"},
        // A quoted trailing slash is part of the value, never a close.
        {"<data path=\"Data/\">x</data>", "<data path='Data/'>T'x'</data>EOF"},
        {"<data path=\"Data/\" />", "<data path='Data/'></data>EOF"},
        {"<data path=\"Data/\"/>", "<data path='Data/'></data>EOF"},
        {"<x a=\"b/\"><y/></x>", "<x a='b/'><y></y></x>EOF"},
        // Attribute syntax.
        {"<a k = \"v\" j=w flag>", "<a flag='' j='w' k='v'>ERR:Unexpected End of File@1"},
        {"<a k='v'/>", "<a k=''v''></a>EOF"},
        {"<a u=\"x?a=b\" e=\"\"/>", "<a e='' u='x?a=b'></a>EOF"},
        {"<a k=\"x  y\"/>", "<a k='x  y'></a>EOF"},
        {"<a k=\"1\" k=\"2\"/>", "<a k='2'></a>EOF"},
        // Text.
        {"<a>  a   b  </a>", "<a>T'a b'</a>EOF"},
        {"<a> \"x  <y>\" z</a>", "<a>T'\"x  <y>\" z'</a>EOF"},
        {"<r>\n <a>1</a>\n <b/>\n</r>\n", "<r><a>T'1'</a><b></b></r>EOF"},
        // Comments and instructions.
        {"<?xml version=\"1.0\"?><a/>", "?xml| version=\"1.0\"<a></a>EOF"},
        {"<!-- c <x> -->\n<a/>", "<a></a>EOF"},
        {"<!--x--><a/>", "<!--x--><a></a>ERR:Unexpected End of File@1"},
        // Entities.
        {"<a>&lt;&amp;&gt;&quot;&apos;&nbsp;&cr;</a>", "<a>T'<&>\"' \n'</a>EOF"},
        {"<a>x&foo;y &amp;lt; z & w</a>", "<a>T'x&y &lt; z & w'</a>EOF"},
        {"<a k=\"&quot;&lt;\"/>", "<a k='\"<'></a>EOF"},
        // Structure errors.
        {"<a></b>", "<a>ERR:End 'b' Doesn't Match Start 'a'@1"},
        {"<r><a>\n</r>", "<r><a>ERR:End 'r' Doesn't Match Start 'a'@2"},
        {"</a>", "ERR:Unexpected End@1"},
        {"<a/b></b>", "<a/b>ERR:End 'b' Doesn't Match Start 'a/b'@1"},
        {"<></>", "<></>EOF"},
        {"<>", "<>ERR:Unexpected End of File@1"},
        {"<a <b>", "ERR:Unexpected '<'@1"},
        {"<a>x > y</a>", "<a>ERR:Unexpected '>'@1"},
        {">", "ERR:Unexpected '>'@1"},
        // Control bytes.
        {"<a>\x01</a>", "<a>ERR:Illegal Character@1"},
        {"<a k=\"\x01\"/>", "<a k='\x01'></a>EOF"},
        // End of file.
        {"<a/>tail", "<a></a>ERR:Unexpected End of File@1"},
        {"<a/>  \n  ", "<a></a>EOF"},
        {"", "EOF"},
        {"<r>\n<a>\n", "<r><a>ERR:Unexpected End of File@3"},
        {"<r><a k=\"v", "<r>ERR:Unexpected End of File@1"},
        {"<!-- open", "ERR:Unexpected End of File@1"},
    };
    // The cases have no names, so the input itself identifies a failing case.
    for (const Case& c : cases) EXPECT_EQ(run(c.input), c.expected) << "input: " << c.input;
}

TEST_F(XmlReader, SectionsAndAttributeOrder) {
    std::string path = dir.file("s.xml");
    // z is given twice to show how the names list and the value map differ.
    testsupport::write_file(path, "<root><debug z=\"1\" b=\"2\" z=\"3\"><x/></debug></root>");
    XMLParser parser;
    ASSERT_TRUE(parser.OpenFile(path));
    EXPECT_EQ(parser.GetCurrentLineNum(), 1);
    XMLElement e;
    std::vector<std::string> sections;
    std::vector<std::string> names;
    while (parser.NextElement(&e)) {
        // mType prints as 1 for a start and 2 for an end. A start's section lists only its parents
        // (the root start has ""), while an end's section includes the element itself
        // ("2:root/debug/x").
        sections.push_back(std::to_string(e.mType) + ":" + e.mSection);
        if (e.mValue == "debug" && e.mType == XMLElement::TYPE_START) {
            names = e.mAttributeNames;
            EXPECT_EQ(e.mAttributes.at("z"), "3");
            // GetSection already includes "debug" during its own start item, whereas e.mSection at
            // that point is still "root".
            EXPECT_EQ(parser.GetSection(), "root/debug");
        }
    }
    EXPECT_FALSE(parser.HasFailed());
    // mAttributeNames keeps source order and duplicates ("z" twice), while mAttributes above holds
    // one entry per name, with the later value "3".
    EXPECT_EQ(names, (std::vector<std::string>{"z", "b", "z"}));
    EXPECT_EQ(sections, (std::vector<std::string>{"1:", "1:root", "1:root/debug", "2:root/debug/x",
                                                  "2:root/debug", "2:root"}));
}

TEST_F(XmlReader, ReusedRecordHoldsOnlyTheCurrentItem) {
    std::string text = "<r>";
    // Each p has two attributes while r and q have none. The checks below fail if one item's
    // attributes build up in the reused record or carry over to the next item.
    for (int i = 0; i < 1000; ++i) text += "<p x=\"" + std::to_string(i) + "\" y=\"1\"/>";
    text += "<q/></r>";
    std::string path = dir.file("many.xml");
    testsupport::write_file(path, text);
    XMLParser parser;
    ASSERT_TRUE(parser.OpenFile(path));
    XMLElement e;
    int starts = 0;
    while (parser.NextElement(&e)) {
        if (e.mType != XMLElement::TYPE_START) continue;
        ++starts;
        if (e.mValue == "p") {
            ASSERT_EQ(e.mAttributeNames, (std::vector<std::string>{"x", "y"}));
            ASSERT_EQ(e.mAttributes.size(), 2u);
        } else {
            EXPECT_TRUE(e.mAttributeNames.empty());
            EXPECT_TRUE(e.mAttributes.empty());
        }
    }
    EXPECT_FALSE(parser.HasFailed());
    // 1000 p starts, plus one start each for r and q.
    EXPECT_EQ(starts, 1002);
    // A copy carries the item itself.
    XMLElement copy = e;
    EXPECT_EQ(copy.mValue, e.mValue);
    EXPECT_EQ(copy.mType, e.mType);
}

TEST_F(XmlReader, OpenFailureAndPathResolution) {
    XMLParser parser;
    EXPECT_FALSE(parser.OpenFile(dir.file("missing.xml")));
    EXPECT_TRUE(parser.HasFailed());
    EXPECT_EQ(parser.GetCurrentLineNum(), 0);
    EXPECT_EQ(parser.GetErrorText(), "Unable to open file " + dir.file("missing.xml"));
    XMLElement e;
    EXPECT_FALSE(parser.NextElement(&e));

    // Data names are written with "\" and in any case.
    std::filesystem::create_directories(dir.path() / "data" / "gui");
    testsupport::write_file(dir.path() / "data" / "gui" / "skin.xml", "<a/>");
    // This path mixes '/' and '\' and differs in case from data/gui/skin.xml on disk, yet it still
    // opens that file.
    EXPECT_TRUE(parser.OpenFile(dir.str() + "/Data\\Gui\\Skin.xml"));
    EXPECT_FALSE(parser.HasFailed());
    EXPECT_TRUE(parser.NextElement(&e));
    EXPECT_EQ(e.mValue, "a");
}

TEST_F(XmlReader, LongRunsCrossTheReadBuffer) {
    // Values and text longer than the reader's internal buffer.
    std::string big(200000, 'x');
    // Putting a newline in the middle of each run also tests line counting and whitespace handling
    // across buffer refills.
    big[100000] = '\n';
    std::string text = "<r k=\"" + big + "\">" + big + "</r>";
    std::string path = dir.file("big.xml");
    testsupport::write_file(path, text);
    XMLParser parser;
    ASSERT_TRUE(parser.OpenFile(path));
    XMLElement e;
    ASSERT_TRUE(parser.NextElement(&e));
    EXPECT_EQ(e.mAttributes.at("k"), big);
    ASSERT_TRUE(parser.NextElement(&e));
    std::string collapsed = big;
    collapsed[100000] = ' ';
    EXPECT_EQ(e.mValue, collapsed);
    ASSERT_TRUE(parser.NextElement(&e));
    EXPECT_EQ(e.mType, XMLElement::TYPE_END);
    EXPECT_FALSE(parser.NextElement(&e));
    EXPECT_FALSE(parser.HasFailed());
    EXPECT_EQ(parser.GetCurrentLineNum(), 3);
}

TEST_F(XmlReader, NestingDeeperThanTheLimitFailsAtItsLine) {
    // A million nested elements, one per line: the reader stops at the first
    // one past the limit instead of walking (and copying) the whole depth.
    std::string deep;
    // A million "<a>\n" lines of 4 bytes each come to 4 MiB.
    deep.reserve(4 << 20);
    for (int i = 0; i < 1000000; ++i) deep += "<a>\n";
    std::string starts;
    for (std::size_t i = 0; i < XMLParser::kMaxDepth; ++i) starts += "<a>";
    EXPECT_EQ(run(deep), starts + "ERR:Elements nested too deeply (more than 4096 levels)@4097");

    // The limit itself is still read.
    std::string ends;
    for (std::size_t i = 0; i < XMLParser::kMaxDepth; ++i) ends += "</a>";
    // Exactly kMaxDepth levels open and close without error.
    EXPECT_EQ(run(starts + ends), starts + ends + "EOF");
}

TEST_F(XmlReader, SectionsHoldForReusedFreshAndReassignedRecords) {
    const std::string text = "<r><a><b k=\"1\"/>t</a><cc><d/></cc><a><b/></a></r>";
    const std::string path = dir.file("sections.xml");
    testsupport::write_file(path, text);

    // A new record for every item gives the reference sections that the reuse modes below must
    // match.
    std::vector<std::string> fresh;
    {
        XMLParser parser;
        ASSERT_TRUE(parser.OpenFile(path));
        for (;;) {
            XMLElement e;
            if (!parser.NextElement(&e)) break;
            fresh.push_back(e.mSection);
        }
    }
    // The text "t" after </b> belongs to section "r/a", and so does the </a> end that follows it.
    EXPECT_EQ(fresh, (std::vector<std::string>{"", "r", "r/a", "r/a/b", "r/a", "r/a", "r", "r/cc", "r/cc/d",
                                               "r/cc", "r", "r/a", "r/a/b", "r/a", "r"}));

    // One record for the whole file; two taking turns; one overwritten
    // between items by a record whose section has the same length.
    XMLElement same_length;
    same_length.mSection = "x/y";
    struct Mode {
        const char* name;
        int records;
        bool overwrite;
    } modes[] = {{"reused", 1, false}, {"alternating", 2, false}, {"reassigned", 1, true}};
    // Every mode must give the same sections as fresh records, so a section can never depend on
    // what the record held before.
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        XMLParser parser;
        ASSERT_TRUE(parser.OpenFile(path));
        XMLElement records[2];
        std::vector<std::string> got;
        for (std::size_t i = 0;; ++i) {
            XMLElement& e = records[i % m.records];
            // A record whose section is "r/a" is overwritten with one holding "x/y", which has the
            // same length. The parser must still produce the right section.
            if (m.overwrite && e.mSection.size() == 3) e = same_length;
            if (!parser.NextElement(&e)) break;
            got.push_back(e.mSection);
        }
        EXPECT_EQ(got, fresh);
    }
}

TEST_F(XmlReader, AReadErrorFailsWithItsReason) {
    // A file that opens but does not read (the process's memory, read at
    // its start) is no empty file.
    XMLParser parser;
    // On Linux, reading the process's own memory at offset 0 fails with EIO, so the open succeeds
    // and the first read fails.
    ASSERT_TRUE(parser.OpenFile("/proc/self/mem"));
    XMLElement e;
    EXPECT_FALSE(parser.NextElement(&e));
    EXPECT_TRUE(parser.HasFailed());
    EXPECT_EQ(parser.GetErrorText(), "Read error: Input/output error");
    // What is no file does not open: a folder, a FIFO (never waited on).
    EXPECT_FALSE(parser.OpenFile(dir.str()));
    // The failed open leaves errno set to the reason: EISDIR for a folder.
    EXPECT_EQ(errno, EISDIR);
    const std::string fifo = dir.file("fifo.xml");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::alarm(60);  // an open that would wait for ever ends the program
    EXPECT_FALSE(parser.OpenFile(fifo));
    ::alarm(0);
    // The FIFO is refused with ENXIO instead of blocking until a writer appears.
    EXPECT_EQ(errno, ENXIO);
}

// The game's text is Windows-1251. A file in it comes out as it is; one an
// editor saved in UTF-8 comes out converted, whether it says so by its
// declaration, by a byte order mark or not at all; one in another encoding,
// or holding what Windows-1251 cannot write, is refused whole.
TEST_F(XmlReader, EncodingsReadConvertedOrRefused) {
    // "Anya" in Cyrillic and a yo, in both encodings.
    const std::string cp = "<m><n>\xC0\xED\xFF</n><a x=\"\xB8\"/></m>\n";
    const std::string utf8 = "<m><n>\xD0\x90\xD0\xBD\xD1\x8F</n><a x=\"\xD1\x91\"/></m>\n";
    // The one expected trace for every accepted case holds the Windows-1251 bytes, so UTF-8 input
    // must come out byte for byte equal to cp.
    const std::string read = "<m><n>T'\xC0\xED\xFF'</n><a x='\xB8'></a></m>EOF";
    const std::string declared_utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        std::string text;
        const char* encoding;
        std::string expected;
    };
    const Case cases[] = {
        {"windows-1251", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n" + cp, "windows-1251", read},
        {"capitals, single quotes", "<?xml version='1.0' encoding = 'Windows-1251'?>" + cp, "windows-1251", read},
        {"cp1251", "<?xml version=\"1.0\" encoding=\"CP1251\"?>\n" + cp, "windows-1251", read},
        {"x-cp1251", "<?xml version=\"1.0\" encoding=\"x-cp1251\"?>\n" + cp, "windows-1251", read},
        {"no encoding named", "<?xml version=\"1.0\"?>\n" + cp, "windows-1251", read},
        {"no declaration", cp, "windows-1251", read},
        {"ASCII alone", "<m a=\"1\"/>", "windows-1251", "<m a='1'></m>EOF"},
        {"UTF-8 declared", declared_utf8 + utf8, "UTF-8", read},
        {"utf8 declared", "<?xml version=\"1.0\" encoding=\"utf8\"?>" + utf8, "UTF-8", read},
        {"byte order mark", bom + utf8, "UTF-8", read},
        {"byte order mark over a stale declaration",
         bom + "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n" + utf8, "UTF-8", read},
        {"UTF-8 undeclared", "\n\n" + utf8, "UTF-8", read},
        {"lines kept through the conversion", declared_utf8 + "<m>\n<n>\xD0\x90</n>\n</x>", "UTF-8",
         "<m><n>T'\xC0'</n>ERR:End 'x' Doesn't Match Start 'm'@4"},
        {"another encoding", "<?xml version=\"1.0\" encoding=\"koi8-r\" standalone=\"yes\"?>\n" + cp, "koi8-r",
         "ERR:its encoding is koi8-r, not windows-1251@0"},
        {"a Chinese character, declared", declared_utf8 + "<m>\n<n>\xD0\x90\xE4\xB8\xAD</n></m>", "UTF-8",
         "ERR:its encoding is UTF-8, and windows-1251 has no place for the character U+4E2D@3"},
        {"an emoji, undeclared", "<m>\n<n>\xD0\x90</n>\n<e>\xF0\x9F\x98\x80</e></m>", "UTF-8",
         "ERR:its encoding is UTF-8, and windows-1251 has no place for the character U+1F600@3"},
        {"windows-1251 bytes declared UTF-8", declared_utf8 + cp, "UTF-8",
         "ERR:its encoding is UTF-8, but it holds bytes that are not UTF-8@2"},
        {"windows-1251 bytes behind a byte order mark", bom + cp, "UTF-8",
         "ERR:its encoding is UTF-8, but it holds bytes that are not UTF-8@1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("in.xml");
        testsupport::write_file(path, c.text);
        std::string encoding;
        // Instructions are skipped so the same expected read fits both declared and undeclared
        // inputs.
        EXPECT_EQ(trace(path, &encoding, false), c.expected);
        EXPECT_EQ(encoding, c.encoding);
    }
}

// An undeclared file longer than the read buffer is judged by all of it:
// letters far behind its start, and a character across the buffer's end.
TEST_F(XmlReader, LongUndeclaredFilesAreJudgedWhole) {
    // 100000 bytes of padding run past the first buffer, so the only evidence of the encoding
    // comes after it.
    const std::string pad(100000, 'x');
    struct Case {
        const char* name;
        std::string text;
        const char* encoding;
        std::string expected;
    };
    // 3 + 65532 = 65535 bytes come before the two-byte character, so its first byte is byte 65535
    // and its second is byte 65536, splitting it across a 65536-byte boundary.
    const std::string cut(65536 - 4, 'x');  // "<t>" and this end one byte into the next buffer
    const Case cases[] = {
        {"UTF-8 far in", "<t>" + pad + "\xD0\x90</t>", "UTF-8", "<t>T'" + pad + "\xC0'</t>EOF"},
        {"windows-1251 far in", "<t>" + pad + "\xC0\xC0</t>", "windows-1251", "<t>T'" + pad + "\xC0\xC0'</t>EOF"},
        {"UTF-8 across the buffer", "<t>" + cut + "\xD0\x90</t>", "UTF-8", "<t>T'" + cut + "\xC0'</t>EOF"},
        {"a Chinese character far in", "<t>\n" + pad + "\xD0\x90\n\xE4\xB8\xAD</t>", "UTF-8",
         "ERR:its encoding is UTF-8, and windows-1251 has no place for the character U+4E2D@3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("long.xml");
        testsupport::write_file(path, c.text);
        std::string encoding;
        EXPECT_EQ(trace(path, &encoding), c.expected);
        EXPECT_EQ(encoding, c.encoding);
    }
}

}  // namespace
