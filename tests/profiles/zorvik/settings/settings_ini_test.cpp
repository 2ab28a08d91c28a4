// The key table and settings.ini together: what one writes, the other reads
// back unchanged, and the file keeps what the table does not know.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "profiles/zorvik/install/settings_file.h"
#include "profiles/zorvik/settings/fields.h"
#include "tests/support/temp_folder.h"

namespace zorvik::settings {
namespace {

using Entries = std::map<std::string, std::string>;

using vosk::testing::TempFolder;

// Walks the table, not the entries, so a key that no field has is passed over in silence. A text
// that its field refuses fails the test but does not stop the rest from being applied.
void apply(Settings& s, const Entries& entries) {
    for (const Field& f : all_fields()) {
        const auto found = entries.find(f.key);
        if (found != entries.end()) {
            EXPECT_TRUE(f.parse(s, found->second)) << f.key << "=" << found->second;
        }
    }
}

Entries texts(const Settings& s) {
    Entries out;
    for (const Field& f : all_fields()) out[f.key] = f.format(s);
    return out;
}

TEST(SettingsIni, EveryKeySurvivesTheFile) {
    Settings s = defaults();
    // The values carry characters that the file syntax also uses: "/packs/a=b #c" holds an equals
    // sign, a space and a hash, and input.pad.l is empty.
    apply(s, {
                 {"video.internal_scale", "auto"}, {"video.aspect", "fill"}, {"video.frame_rate", "120"},
                 {"video.performance", "overlay+log"}, {"video.texture_pack_folder", "/packs/a=b #c"},
                 {"input.dead_zone", "0.33"}, {"input.preset", "user:My keys"}, {"input.move_stick", "right"},
                 {"network.recent", "a.example,b.example:27400"}, {"look.layered_legs", "321"},
                 {"input.bind.cross", "Space + Left Shift / Mouse Right"}, {"input.pad.l", ""},
                 {"input.touch_action.swipe", "centre 0.1 0.2 0.2 0x1200 0"}, {"input.name", "Ann"},
             });
    TempFolder folder;
    Entries entries = texts(s);
    entries["disc_image"] = "images/game.iso";
    entries["some.future_key"] = "kept";
    install::write_settings_file(folder.path(), entries);

    const Entries read = install::read_settings_file(folder.path());
    // Compares whole maps, so the empty input.pad.l has to come back as a key with empty text, not
    // go missing.
    EXPECT_EQ(read, entries);
    Settings back = defaults();
    apply(back, read);
    // The record read back began as defaults, so a changed value that got lost on the way would
    // show here as its default text.
    EXPECT_EQ(texts(back), texts(s));
}

TEST(SettingsIni, HandEditedFileKeepsWhatTheTableDoesNotKnow) {
    TempFolder folder;
    {
        // Binary mode keeps the "\r\n" endings exactly as written on every platform.
        std::ofstream out(folder.path() / "settings.ini", std::ios::binary);
        out << "\xEF\xBB\xBFvideo.frame_rate=60\r\n"   // the mark hides this key
            << "# video.frame_rate=90\r\n"
            << "audio.volume = 40\r\n"
            << "audio.volume=70\r\n"                    // the later line wins
            << "input.dead_zone=0.5\r\n"
            << "unknown.key=value with = sign\r\n"
            << "disc_image=/games/game.iso\r\n";
    }
    const Entries read = install::read_settings_file(folder.path());
    Settings s = defaults();
    for (const Field& f : all_fields()) {
        const auto found = read.find(f.key);
        if (found != read.end()) f.parse(s, found->second);
    }
    // Still the default: the 60 sits under a key that begins with the mark, and the 90 is in a
    // comment line.
    EXPECT_EQ(s.frame_rate, FrameRate::rate_30);
    EXPECT_EQ(s.volume, 70u);
    EXPECT_EQ(s.dead_zone, 0.5f);

    // A save starts from the file, so what the table does not know stays.
    Entries saved = read;
    // Replaces or adds each key of the table and touches no other. The plain video.frame_rate,
    // absent from the file, is added as 30 beside the marked key, which keeps its 60.
    for (const auto& [key, text] : texts(s)) saved[key] = text;
    install::write_settings_file(folder.path(), saved);
    const Entries again = install::read_settings_file(folder.path());
    EXPECT_EQ(again.at("unknown.key"), "value with = sign");
    EXPECT_EQ(again.at("disc_image"), "/games/game.iso");
    EXPECT_EQ(again.at("\xEF\xBB\xBFvideo.frame_rate"), "60");
    EXPECT_EQ(again.at("audio.volume"), "70");
    EXPECT_EQ(again.at("video.frame_rate"), "30");
}

}  // namespace
}  // namespace zorvik::settings
