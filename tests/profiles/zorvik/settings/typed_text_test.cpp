// Texts typed on the on-screen keyboard go into settings.ini as they stand:
// names holding "#" or "=", a server address, any printable character.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "profiles/zorvik/settings/store.h"
#include "tests/profiles/zorvik/settings/life_cycle_fixture.h"

namespace zorvik::settings {
namespace {

namespace fs = std::filesystem;

class TypedText : public ::testing::Test {
protected:
    void load_from(Store& s) {
        const fs::path where = folder.path();
        load(s, [where] { return where; });
    }

    testing::Environment environment;
    testing::TempFolder folder;
};

TEST_F(TypedText, SurvivesTheWriterAndTheReader) {
    struct Case {
        std::string name, server, nickname;
    };
    // Every printable character the on-screen keyboard can type.
    std::string printable;
    for (char c = 0x21; c <= 0x7E; ++c) printable.push_back(c);
    const Case cases[] = {
        {"A#b=c", "relay.example:27400", "=#"},
        {"#first", "10.0.0.2", "a = b # c"},
        {"=", "host#1=2", "trailing="},
        {printable, "[::1]:27400", "in ner  spaces"},
    };
    for (const Case& c : cases) {
        Store s;
        load_from(s);
        s.settings.name = c.name;
        s.settings.server = c.server;
        s.settings.nickname = c.nickname;
        save(s);

        Store next;
        load_from(next);
        EXPECT_EQ(next.settings.name, c.name);
        EXPECT_EQ(next.settings.server, c.server);
        EXPECT_EQ(next.settings.nickname, c.nickname);
    }
}

}  // namespace
}  // namespace zorvik::settings
