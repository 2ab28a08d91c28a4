/*
 * Checks how the folder of a texture pack is chosen, how the pack's root is found inside it, and
 * how the pack is judged, counted and listed. The table-driven tests build small packs under a
 * temporary folder, run one function on them and compare its whole result, messages included. A
 * location gives a folder, the root search looks in it for textures.ini or textures.zip, and the
 * check adds a message and, for a usable pack, the counts. One test changes a process-wide
 * environment variable and unsets it when done.
 */
#include "profiles/zorvik/gpu/texture_packs/texture_pack_location.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace zorvik::gpu {
namespace {

namespace fs = std::filesystem;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

// Four letters and five digits, the form looks_like_disc_id accepts. The tables below spell this
// id out in paths and messages, so a change here has to be made there too.
const std::string game = "TQRZ04172";
const std::string ellipsis = "\xE2\x80\xA6";

// Builds a textures.ini that parses, with one key naming a.png. Extra hash lines go straight after
// that key, while [hashes] is still the open section, and [games] comes last. With an empty games
// argument the header is left out too, so the pack lists no games at all. Both arguments must be
// whole lines ending in a newline.
std::string pack_ini(const std::string& games = "", const std::string& hashes = "") {
    return "[options]\nhash = quick\nignoreAddress = true\n[hashes]\n"
           "0000000000000101000000a1 = a.png\n" +
           hashes + (games.empty() ? "" : "[games]\n" + games);
}

TEST(TexturePackLocation, EnvironmentThenSettingThenDefault) {
    using Source = TexturePackLocation::Source;
    // The rows show that a few words in the variable are not paths: TRUE, off, No, 1 and the empty
    // string fall through to the setting, and with an empty setting to the default. The whole word
    // has to match, so "trueish" is taken as a folder.
    struct Case {
        const char* environment;  // null: unset
        const char* setting;
        const char* folder;  // null: the default folder
        Source source;
    } cases[] = {
        {nullptr, "", nullptr, Source::default_folder},
        {nullptr, "/packs/mine", "/packs/mine", Source::setting},
        {"/env/pack", "/packs/mine", "/env/pack", Source::environment},
        {"TRUE", "", nullptr, Source::default_folder},
        {"TRUE", "/packs/mine", "/packs/mine", Source::setting},
        {"off", "", nullptr, Source::default_folder},
        {"", "/packs/mine", "/packs/mine", Source::setting},
        {"No", "", nullptr, Source::default_folder},
        {"1", "", nullptr, Source::default_folder},
        {"trueish", "", "trueish", Source::environment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.environment == nullptr ? "(unset)" : c.environment);
        // Null stands for an unset variable, which is a different case from the row with an empty
        // value, and setenv cannot be given a null value.
        if (c.environment == nullptr) {
            unsetenv("ZORVIK_TEXTURE_PACK");
        } else {
            // The last argument asks for overwriting; with 0 the value left by an earlier row
            // would stay.
            setenv("ZORVIK_TEXTURE_PACK", c.environment, 1);
        }
        const TexturePackLocation location = texture_pack_location("/data/textures", game, c.setting);
        EXPECT_EQ(location.source, c.source);
        // The default is the first argument joined with the game id, so /data/textures and
        // TQRZ04172 give /data/textures/TQRZ04172. A folder from the variable or the setting is
        // used as it is, without the id.
        EXPECT_EQ(location.folder, c.folder == nullptr ? fs::path("/data/textures/TQRZ04172") : fs::path(c.folder));
    }
    // The environment outlives the test, so a value left here would reach later tests in the same
    // process.
    unsetenv("ZORVIK_TEXTURE_PACK");
}

struct RootCase {
    const char* name;
    // Fills the chosen folder, which the loop has already created empty.
    std::function<void(const fs::path&)> make;
    const char* root;  // relative to the chosen folder; null: not found
    // The full sentence expected in the first output string; empty when no root is found.
    std::string found_how;
    // Set only where the pack's folder is named for another release and its textures.ini lists
    // this game. A folder such as Retex, whose name is no disc id, leaves it empty.
    std::string pack_id;
};

TEST(TexturePackLocation, RootIsFoundWhereUsersPutPacks) {
    // The rows run from a pack in the folder itself, through subfolders named for the game, to
    // subfolders that merely list it. Fixed names match in any case, and the returned path keeps
    // the spelling found on disk, as in psp/textures.
    const std::vector<RootCase> cases = {
        {"the folder itself", [](const fs::path& f) { write_test_file(f / "textures.ini", pack_ini()); }, ".",
         "The folder holds textures.ini.", ""},
        {"only a zip", [](const fs::path& f) { write_test_file(f / "textures.zip", "PK"); }, ".",
         "The folder holds textures.zip.", ""},
        {"textures/<id>",
         [](const fs::path& f) { write_test_file(f / "Textures" / game / "textures.ini", pack_ini()); },
         "Textures/TQRZ04172", "Found in its textures folder.", ""},
        {"<id> in lower case", [](const fs::path& f) { write_test_file(f / "tqrz04172" / "textures.ini", pack_ini()); },
         "tqrz04172", "Found in the folder.", ""},
        {"PSP/TEXTURES/<id>",
         [](const fs::path& f) { write_test_file(f / "psp" / "textures" / game / "textures.ini", pack_ini()); },
         "psp/textures/TQRZ04172", "Found in PPSSPP's PSP/TEXTURES folder.", ""},
        {"the exact name wins over another case",
         [](const fs::path& f) {
             // This row needs a case-sensitive file system: elsewhere both writes would land in
             // the same folder.
             write_test_file(f / "tqrz04172" / "textures.ini", pack_ini());
             write_test_file(f / game / "textures.ini", pack_ini());
         },
         "TQRZ04172", "Found in the folder.", ""},
        {"subfolders listing the game, first by name",
         [](const fs::path& f) {
             // Written in the order B, A, 0 so that creation order cannot give the right answer.
             // By name, 0 comes first but lists another game; A comes next and matches although it
             // spells the id in lower case; B would match too but is later.
             write_test_file(f / "B" / "textures.ini", pack_ini("TQRZ04172 = true\n"));
             write_test_file(f / "A" / "textures.ini", pack_ini("tqrz04172 = true\n"));
             write_test_file(f / "0" / "textures.ini", pack_ini("TQVX18264 = true\n"));
         },
         "A", "Found as A, whose textures.ini lists TQRZ04172.", ""},
        {"a subfolder named for another release",
         [](const fs::path& f) { write_test_file(f / "TQVX18264" / "textures.ini", pack_ini("TQRZ04172 = true\n")); },
         "TQVX18264", "Found as TQVX18264, whose textures.ini lists TQRZ04172.", "TQVX18264"},
        {"a listing pack inside textures/",
         [](const fs::path& f) {
             // An entry with an empty value still lists the game: the key counts, not what follows
             // the equals sign.
             write_test_file(f / "textures" / "Retex" / "textures.ini", pack_ini("TQRZ04172 =\n"));
         },
         "textures/Retex", "Found as Retex, whose textures.ini lists TQRZ04172.", ""},
        {"nothing", [](const fs::path& f) { write_test_file(f / "other" / "textures.ini", pack_ini()); }, nullptr, "",
         ""},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const fs::path chosen = temp / "chosen";
        fs::create_directory(chosen);
        c.make(chosen);
        std::string found_how;
        std::string pack_id;
        const fs::path root = find_texture_pack_root(chosen, game, found_how, pack_id);
        // Paths compare element by element without touching the disk, so chosen / "." would not
        // equal chosen. The "." rows therefore compare with chosen itself, and a null root with
        // the empty path.
        EXPECT_EQ(root, c.root == nullptr ? fs::path() : (std::string(c.root) == "." ? chosen : chosen / c.root));
        EXPECT_EQ(found_how, c.found_how);
        EXPECT_EQ(pack_id, c.pack_id);
    }
}

struct CheckCase {
    const char* name;
    const char* pack_name;  // the folder the pack lies in
    std::string ini;        // empty: no textures.ini
    // Empty for a usable pack, which is also what ok() reports.
    std::string message;
    std::string pack_id;
    // True when the counts are expected to be filled. In this table that is so exactly where the
    // message is empty.
    bool inspected;
};

TEST(TexturePackLocation, CheckMessages) {
    const std::string not_found =
        "No texture pack for TQRZ04172 was found here. Choose the folder that holds textures.ini, or one that holds it "
        "in textures/TQRZ04172, TQRZ04172 or PSP/TEXTURES/TQRZ04172.";
    // The folder name decides how strict the check is. A name equal to the game id, in any case,
    // needs no [games] section. A name that is another disc id needs this game listed. Any other
    // name passes without [games], but is refused when the section lists only other games. With
    // two of those the message names the first and puts an ellipsis for the rest.
    const std::vector<CheckCase> cases = {
        {"named for the game, no [games]", "tqrz04172", pack_ini(), "", "", true},
        {"another release, not listing the game", "TQVX18264", pack_ini("TQVX18264 = true\n"),
         "This pack is for TQVX18264, and its textures.ini does not list TQRZ04172 under [games], so its textures "
         "would not match this release.",
         "", false},
        {"another release with empty [games]", "TQVX18264", pack_ini(),
         "This pack is for TQVX18264, and its textures.ini does not list TQRZ04172 under [games], so its textures "
         "would not match this release.",
         "", false},
        {"another release that lists the game", "TQVX18264", pack_ini("TQRZ04172 = true\n"), "", "TQVX18264", true},
        {"other games listed", "Retex", pack_ini("TQVX18264 = true\nTQWY00001 = true\n"),
         "This pack's textures.ini lists other games under [games] (TQVX18264, " + ellipsis +
             ") but not TQRZ04172.",
         "", false},
        {"one other game listed", "Retex", pack_ini("TQVX18264 = true\n"),
         "This pack's textures.ini lists other games under [games] (TQVX18264) but not TQRZ04172.", "", false},
        {"no [games] and any name", "Retex", pack_ini(), "", "", true},
        {"a broken textures.ini", "Retex", "[options]\n", "textures.ini cannot be used: textures.ini: [options] "
                                                         "does not say which hash the pack uses",
         "", false},
        {"only textures.zip", "Retex", "", "The pack is zipped (textures.zip). Unpack it first, then choose the "
                                           "unpacked folder.",
         "", false},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const fs::path pack = temp / c.pack_name;
        if (c.ini.empty()) {
            // The zip's content does not matter here; its name alone leads to the advice to unpack
            // it.
            write_test_file(pack / "textures.zip", "PK");
        } else {
            write_test_file(pack / "textures.ini", c.ini);
            // The image that pack_ini's only key names, five bytes long. It makes the count of
            // missing images 0 and the byte total 5 plus the size of textures.ini.
            write_test_file(pack / "a.png", "12345");
        }
        const TexturePackCheck check = check_texture_pack(pack, game);
        EXPECT_EQ(check.folder, pack);
        EXPECT_EQ(check.root, pack);
        // A refused pack still counts as found: found() tells whether a root was located, ok()
        // whether the pack can be used.
        EXPECT_TRUE(check.found());
        EXPECT_EQ(check.message, c.message);
        EXPECT_EQ(check.ok(), c.message.empty());
        EXPECT_EQ(check.pack_id, c.pack_id);
        if (c.inspected) {
            EXPECT_EQ(check.hash, TexturePackHash::quick);
            EXPECT_TRUE(check.ignore_address);
            EXPECT_EQ(check.textures, 1u);
            EXPECT_EQ(check.files, 2u);
            EXPECT_EQ(check.images, 1u);
            EXPECT_EQ(check.bytes, 5u + c.ini.size());
            EXPECT_EQ(check.missing, 0u);
        } else {
            // The hash stays at its default for refused packs, even in rows whose textures.ini
            // says quick, so a caller must not read these fields unless the check is ok.
            EXPECT_EQ(check.hash, TexturePackHash::xxh64);
            EXPECT_EQ(check.textures, 0u);
            EXPECT_EQ(check.files, 0u);
        }
    }

    TempFolder temp;
    TexturePackCheck check = check_texture_pack(temp.path(), game);
    EXPECT_FALSE(check.found());
    EXPECT_EQ(check.message, not_found);
    // A zip under another name is no pack, unlike textures.zip in the table above. It only adds a
    // hint to the not-found message, and its extension is matched in any case.
    write_test_file(temp / "pack.ZIP", "PK");
    check = check_texture_pack(temp.path(), game);
    EXPECT_EQ(check.message, not_found + " A .zip file is not read: unpack it first.");
}

TEST(TexturePackLocation, MissingImagesAndWhatCounts) {
    TempFolder temp;
    const fs::path pack = temp / game;
    std::string hashes;
    for (int i = 0; i < 10; ++i) {
        // The 23 digits and the loop's single digit make a 24-digit key, so the loop cannot go
        // past 9 without changing the prefix.
        hashes += "00000000000002020000000" + std::to_string(i) + " = missing/m" + std::to_string(i) + ".png\n";
    }
    // Two keys name one file in two spellings, and neither is the spelling on disk. Both count as
    // textures, neither as missing, and the image is counted once.
    hashes += "0000000000000303000000aa = Sub/Present.PNG\n0000000000000303000000bb = sub/present.png\n";
    write_test_file(pack / "textures.ini", pack_ini("", hashes));
    write_test_file(pack / "A.png", "1");
    write_test_file(pack / "sub" / "PRESENT.png", "22");
    write_test_file(pack / "notes.txt", "333");
    // From here on the files must not count: system files, names starting with a dot, everything
    // below such folders, and links. Those inside the pack or reached by a link hold four bytes,
    // so one that slipped in would upset the byte total as well as the file count.
    write_test_file(pack / "Thumbs.DB", "4444");
    write_test_file(pack / "sub" / "desktop.ini", "4444");
    write_test_file(pack / ".backup" / "old" / "x.png", "4444");
    write_test_file(pack / ".incomplete-2026" / "y.png", "4444");
    write_test_file(pack / ".hidden.png", "4444");
    write_test_file(temp / "outside" / "z.png", "4444");
    fs::create_symlink(temp / "outside" / "z.png", pack / "link.png");
    fs::create_directory_symlink(temp / "outside", pack / "linked");

    const TexturePackCheck check = check_texture_pack(pack, game);
    // Missing images do not make a pack unusable; they are only reported.
    ASSERT_TRUE(check.ok()) << check.message;
    // One key from pack_ini, ten from the loop and two for the same present image make 13.
    EXPECT_EQ(check.textures, 13u);
    EXPECT_EQ(check.missing, 10u);
    // All ten are counted, but only the first three are kept as examples.
    EXPECT_EQ(check.missing_examples, (std::vector<std::string>{"missing/m0.png", "missing/m1.png", "missing/m2.png"}));
    EXPECT_EQ(check.files, 4u);
    EXPECT_EQ(check.images, 2u);
    const u64 ini_size = fs::file_size(pack / "textures.ini");
    EXPECT_EQ(check.bytes, 1u + 2u + 3u + ini_size);

    std::string error;
    const std::vector<TexturePackFile> files = list_texture_pack_files(pack, error);
    EXPECT_EQ(error, "");
    std::vector<std::string> names;
    for (const TexturePackFile& f : files) names.push_back(f.relative);
    // Byte order puts capitals before small letters, so A.png comes first. Relative names use
    // forward slashes and keep the case found on disk.
    EXPECT_EQ(names, (std::vector<std::string>{"A.png", "notes.txt", "sub/PRESENT.png", "textures.ini"}));
    EXPECT_EQ(files[2].source, pack / "sub" / "PRESENT.png");
    EXPECT_EQ(files[2].size, 2u);
}

TEST(TexturePackLocation, SmallPredicates) {
    for (const char* id : {"TQRZ04172", "abcd12345", "ZZZZ00000"}) EXPECT_TRUE(looks_like_disc_id(id)) << id;
    // One character short, one too many, a digit among the letters, a letter among the digits, a
    // hyphen, and nothing at all.
    for (const char* id : {"TQRZ0417", "TQRZ041722", "TQR104172", "TQRZ0417X", "TQRZ-4172", ""}) {
        EXPECT_FALSE(looks_like_disc_id(id)) << id;
    }
    EXPECT_TRUE(games_include({"x", "tqrz04172"}, game));
    // Case is ignored but blanks are not trimmed, so ids have to be trimmed before they get here.
    EXPECT_FALSE(games_include({"TQRZ04172 "}, game));
    EXPECT_FALSE(games_include({}, game));
    for (const char* name : {"", ".backup", ".incomplete-1", "THUMBS.db", "Desktop.INI"}) {
        EXPECT_TRUE(is_skipped_pack_entry(name)) << name;
    }
    // The system names must match as a whole, and a name without a leading dot is otherwise kept.
    for (const char* name : {"thumbs.db.png", "a.png", "desktop"}) EXPECT_FALSE(is_skipped_pack_entry(name)) << name;
    for (const char* name : {"a.PNG", "b.dds", "c.Ktx2", "d.zim", "e.jpg", "f.JPEG"}) {
        EXPECT_TRUE(is_texture_image(name)) << name;
    }
    // Only the extension after the last dot counts, and a bare "png" has none.
    for (const char* name : {"a.gif", "png", "a.png.txt"}) EXPECT_FALSE(is_texture_image(name)) << name;
    EXPECT_EQ(describe_texture_pack_error("it is zipped"),
              "The pack is zipped (textures.zip). Unpack it first, then choose the unpacked folder.");
    // The match on the word is case-sensitive: the capitalised text gets the general wording with
    // the error kept unchanged at its end.
    EXPECT_EQ(describe_texture_pack_error("Zipped"), "textures.ini cannot be used: Zipped");
}

TEST(TexturePackLocation, SummaryOfTheInstalledPack) {
    TempFolder temp;
    const InstalledTexturePack none = summarize_texture_pack(temp / "absent", game);
    EXPECT_FALSE(none.exists);
    // An empty path means no pack, not the current folder.
    EXPECT_FALSE(summarize_texture_pack(fs::path(), game).exists);

    write_test_file(temp / "pack" / "textures.ini", pack_ini());
    write_test_file(temp / "pack" / "a.png", "12345");
    const InstalledTexturePack good = summarize_texture_pack(temp / "pack", game);
    EXPECT_TRUE(good.exists);
    EXPECT_EQ(good.textures, 1u);
    EXPECT_EQ(good.files, 2u);
    EXPECT_EQ(good.bytes, 5u + pack_ini().size());
    EXPECT_EQ(good.error, "");

    write_test_file(temp / "broken" / "textures.ini", "[options]\nhash = sha1\n");
    const InstalledTexturePack broken = summarize_texture_pack(temp / "broken", game);
    // A pack that cannot be parsed still exists and has its files counted, while textures stays 0.
    // The error is the parser's own text, without the wording that describe_texture_pack_error
    // adds.
    EXPECT_TRUE(broken.exists);
    EXPECT_EQ(broken.files, 1u);
    EXPECT_EQ(broken.textures, 0u);
    EXPECT_EQ(broken.error, "textures.ini: hash = sha1 is not supported (quick, xxh64 and xxh32 are)");
}

TEST(TexturePackLocation, ListingOfAMissingFolderSaysSo) {
    TempFolder temp;
    std::string error;
    EXPECT_TRUE(list_texture_pack_files(temp / "absent", error).empty());
    // rfind with position 0 tests for a prefix. The text after the colon is left open, and is
    // printed when the test fails.
    EXPECT_EQ(error.rfind("cannot read " + (temp / "absent").string() + ": ", 0), 0u) << error;
}

// Free space of a folder not made yet is that of its nearest existing parent.
TEST(TexturePackLocation, FreeSpaceOfAMissingFolder) {
    TempFolder temp;
    // Three levels are missing, so looking at the direct parent alone would not be enough.
    const std::optional<u64> missing = texture_pack_free_space(temp / "not" / "made" / "yet");
    const std::optional<u64> existing = texture_pack_free_space(temp.path());
    ASSERT_TRUE(missing.has_value());
    ASSERT_TRUE(existing.has_value());
    // Other processes write to the same volume meanwhile: allow some drift.
    const u64 drift = *missing > *existing ? *missing - *existing : *existing - *missing;
    // The limit is 1 GiB. The drift is taken as the larger value minus the smaller because the
    // unsigned difference would otherwise wrap to a huge number.
    EXPECT_LT(drift, u64{1} << 30);
    EXPECT_GT(*missing, 0u);
}

}  // namespace
}  // namespace zorvik::gpu
