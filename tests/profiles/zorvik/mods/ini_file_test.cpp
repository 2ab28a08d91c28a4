/*
 * Pins down how ini text is read: which lines, quotes, comments and headers are accepted, how
 * sections of the same name are joined, and what a lookup of an absent key gives. The tests parse
 * text held in memory and question the result by section and key; one goes through real files to
 * separate a file that cannot be opened from an empty one. The helpers that trim, fold case and
 * split lists are checked at the end.
 */
#include "profiles/zorvik/mods/ini_file.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

using zorvik::mods::IniFile;

namespace {

struct Lookup {
    const char* section;
    const char* key;
    const char* expected;  // null: absent
};

TEST(IniFile, ReadsTheForgivingDialect) {
    // In the quoted cases a closing quote ends the value and keeps the spaces inside. A quote that
    // is not closed is dropped and the rest trimmed, so w reads "open only". A line that starts
    // with an equals sign has the empty key.
    const struct {
        const char* what;
        std::string text;
        std::vector<Lookup> lookups;
    } cases[] = {
        {"CR LF and LF alike, last line without a line feed",
         "[A]\r\nx = 1\r\ny=2\n[B]\nz=3",
         {{"A", "x", "1"}, {"a", "Y", "2"}, {"B", "z", "3"}}},
        {"byte-order mark dropped", "\xEF\xBB\xBF[A]\nx=1\n", {{"A", "x", "1"}}},
        {"quoted value keeps inner spaces and drops the rest",
         "[A]\nv =  \"  two words \" trailing\nw=\"open only   \nq=\"\nr=\"\"\n",
         {{"A", "v", "  two words "}, {"A", "w", "open only"}, {"A", "q", ""}, {"A", "r", ""}}},
        {"semicolon after a value is text", "[A]\nv=on ; a comment\n", {{"A", "v", "on ; a comment"}}},
        {"whole-line comments", "[A]\n; v=1\n  # w=2\nx=3\n", {{"A", "v", nullptr}, {"A", "w", nullptr}, {"A", "x", "3"}}},
        {"the last duplicate wins", "[A]\nType=File\nTYPE=Patch\n", {{"A", "type", "Patch"}}},
        {"empty value is not the fallback", "[A]\nk=\n", {{"A", "k", ""}, {"A", "missing", nullptr}}},
        {"line starting with an equals sign", "[A]\n=v\nplain text\n", {{"A", "", "v"}, {"A", "plain text", nullptr}}},
        {"header without closing bracket", "[Open name\nk=1\n", {{"Open name", "k", "1"}}},
        {"text after the closing bracket ignored", "[A] x=9\nk=1\n", {{"A", "k", "1"}, {"A", "x", nullptr}}},
        {"only ASCII folds", "[\xC3\x89T\xC3\x89]\nk=1\n", {{"\xC3\x89t\xC3\x89", "k", "1"}, {"\xC3\xA9t\xC3\xA9", "k", nullptr}}},
        {"vertical tab is not whitespace", "[A]\nk=\v1\v\n", {{"A", "k", "\v1\v"}}},
    };
    for (const auto& c : cases) {
        const IniFile ini = IniFile::parse(c.text);
        for (const Lookup& l : c.lookups) {
            // find tells an absent key from an empty value, and get uses its fallback just for the
            // absent one: "k=" gives an empty string through both.
            const std::string* found = ini.find(l.section, l.key);
            if (!l.expected) {
                EXPECT_EQ(found, nullptr) << c.what << ": " << l.key;
                EXPECT_EQ(ini.get(l.section, l.key, "fallback"), "fallback") << c.what;
            } else {
                // Stops the test here, since found is dereferenced next.
                ASSERT_NE(found, nullptr) << c.what << ": " << l.key;
                EXPECT_EQ(*found, l.expected) << c.what << ": " << l.key;
                EXPECT_EQ(ini.get(l.section, l.key, "fallback"), l.expected) << c.what;
            }
        }
    }
}

TEST(IniFile, SectionsMergeByNameAndKeepFileOrder) {
    const IniFile ini = IniFile::parse("a=0\n[MOD INFO]\nName=x\n[other]\nk=v\n[mod info]\nType=File\nType=Patch\n[]\nb=1\n");
    // Section names are compared without regard to case and keep the spelling seen first. Lines
    // before any header belong to the section with the empty name, which [] opens again, so b
    // joins a.
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"", "MOD INFO", "other"}));
    const std::vector<std::pair<std::string, std::string>> info{{"Name", "x"}, {"Type", "File"}, {"Type", "Patch"}};
    // Both Type lines are listed in file order, although a lookup by key answers with the last
    // one.
    EXPECT_EQ(ini.entries("Mod Info"), info);
    EXPECT_EQ(ini.entries(""), (std::vector<std::pair<std::string, std::string>>{{"a", "0"}, {"b", "1"}}));
    EXPECT_TRUE(ini.entries("missing").empty());
    EXPECT_TRUE(ini.has_section("OTHER"));
    EXPECT_FALSE(ini.has_section("othe"));
}

TEST(IniFile, EmptyInputHasNoSections) {
    // Blank lines, comments and a byte-order mark do not open the unnamed section; it takes a key
    // to do so.
    for (const char* text : {"", "\xEF\xBB\xBF", "\n\n  \r\n", "; only comments\n"}) {
        EXPECT_TRUE(IniFile::parse(text).sections().empty()) << text;
    }
}

TEST(IniFile, LoadIsAbsentOnlyForAFileThatCannotBeOpened) {
    vosk::testing::TempFolder folder;
    EXPECT_FALSE(IniFile::load(folder / "missing.ini"));
    vosk::testing::write_test_file(folder / "empty.ini", "");
    ASSERT_TRUE(IniFile::load(folder / "empty.ini"));
    // The length is passed because the text contains a zero byte, at which a plain literal would
    // end.
    vosk::testing::write_test_file(folder / "x.ini", std::string("[A]\nk=a\0b\n", 11));
    const auto ini = IniFile::load(folder / "x.ini");
    ASSERT_TRUE(ini);
    EXPECT_EQ(ini->get("A", "k", ""), std::string("a\0b", 3));  // raw bytes, not C strings
}

TEST(TextHelpers, TrimLowerCompareAndSplit) {
    using namespace zorvik::mods;
    EXPECT_EQ(trim(" \t\r\nx y\n "), "x y");
    EXPECT_EQ(trim(" \t "), "");
    EXPECT_EQ(trim("\fx\f"), "\fx\f");
    EXPECT_EQ(lower("AbC\xC3\x89"), "abc\xC3\x89");
    EXPECT_TRUE(iequals("Mod Info", "MOD INFO"));
    // These are the UTF-8 bytes of a capital and a small accented letter; folding leaves them
    // alone, so they differ.
    EXPECT_FALSE(iequals("\xC3\x89", "\xC3\xA9"));
    EXPECT_FALSE(iequals("ab", "abc"));
    // Parts are trimmed and empty ones dropped, so a list of nothing but separators gives no
    // parts.
    EXPECT_EQ(split_list(" a ; ;; b c ;\t;d", ';'), (std::vector<std::string>{"a", "b c", "d"}));
    EXPECT_EQ(split_list("dir/ sub /file", '/'), (std::vector<std::string>{"dir", "sub", "file"}));
    EXPECT_TRUE(split_list(" ; ", ';').empty());
}

}  // namespace
