/*
 * Checks the reading of textures.ini and the opening of a pack folder. The first tests feed text
 * to load_ini through a stream and compare the tables, the error and the warnings printed to
 * stderr. The folder tests build packs on disk and go through parse, which adds the file named
 * under [games] and images named by their hash, then resolve names to files that must lie inside
 * the pack. The last test goes through open with FIFOs and a textures.ini at its size limit.
 */
#include "profiles/zorvik/gpu/texture_packs/texture_pack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "profiles/zorvik/gpu/texture_packs/texture_pack_ini.h"
#include "tests/support/temp_folder.h"

namespace zorvik::gpu {
namespace {

namespace fs = std::filesystem;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

constexpr const char* game = "TQRZ04172";
// Keys are written as 24 hex digits. These are plain char pointers, so a text built from them must
// start with a std::string; two pointers cannot be joined with +.
constexpr const char* key_a = "0881234000000909cafef00d";
constexpr const char* key_b = "0000000000000506deadbeef";

// Turns key text into the form the tables are indexed by. The level suffix is read and dropped.
// Text that is no key fails the test with that text shown, but the test goes on.
TexturePackKey parsed(const char* text) {
    TexturePackKey key;
    int level = 0;
    EXPECT_TRUE(parse_texture_pack_key(text, key, level)) << text;
    return key;
}

struct IniRun {
    bool ok = false;
    std::string error;
    std::string warnings;
};

// Runs load_ini on text alone, with no file behind it, and collects what it prints. GoogleTest
// allows one stderr capture at a time, so nothing between its start and its end may return early.
// The name passed in is only what errors and warnings start with.
IniRun load(TexturePack& pack, const std::string& text, bool lenient = false) {
    std::istringstream in(text);
    IniRun run;
    ::testing::internal::CaptureStderr();
    run.ok = pack.load_ini(in, "textures.ini", lenient, run.error);
    run.warnings = ::testing::internal::GetCapturedStderr();
    return run;
}

TEST(TexturePackIni, SmallReaders) {
    EXPECT_EQ(trim_ini_text("\xEF\xBB\xBF  hash = quick \r"), "hash = quick");
    // The mark counts only as the first bytes of the text; behind blanks it is ordinary content
    // and stays.
    EXPECT_EQ(trim_ini_text(" \t\xEF\xBB\xBFx"), "\xEF\xBB\xBFx") << "only a leading mark is dropped";
    EXPECT_EQ(trim_ini_text(" \r\n\t"), "");
    // Bytes outside ASCII pass through unchanged, so a capital letter encoded as UTF-8 is not
    // lowered.
    EXPECT_EQ(ascii_lower("XxH64 \xC3\x84"), "xxh64 \xC3\x84");

    for (const char* yes : {"true", "TRUE", "1", "yes", "On"}) EXPECT_TRUE(parse_ini_bool(yes)) << yes;
    // Whatever is not one of the accepted words is false, including 2 and the abbreviation y;
    // there is no error for it.
    for (const char* no : {"false", "0", "", "2", "y", "enabled"}) EXPECT_FALSE(parse_ini_bool(no)) << no;

    // An empty result means the text was refused. The whole text must be a number that fits 32
    // bits: ffffffff is the largest and 100000000 is one too many. A minus sign or a trailing
    // letter is refused, while a leading blank and, in base 16, a 0x prefix are accepted.
    struct Number {
        const char* text;
        int base;
        std::optional<u32> value;
    } numbers[] = {
        {"42", 10, 42},           {"", 10, std::nullopt},         {"4x", 10, std::nullopt},
        {"08800000", 16, 0x08800000}, {"ffffffff", 16, 0xFFFFFFFFu}, {"100000000", 16, std::nullopt},
        {"-1", 10, std::nullopt}, {" 7", 10, 7},                  {"0x10", 16, 0x10},
    };
    for (const Number& n : numbers) EXPECT_EQ(parse_ini_u32(n.text, n.base), n.value) << n.text;

    using List = std::vector<std::string>;
    EXPECT_EQ(split_ini_list("a, b ,c"), (List{"a", "b", "c"}));
    EXPECT_EQ(split_ini_list("a,b,"), (List{"a", "b"})) << "no empty last piece";
    EXPECT_EQ(split_ini_list("a,,b"), (List{"a", "", "b"}));
    EXPECT_EQ(split_ini_list(""), List{});
    // The piece before the comma is kept although it is empty; only the empty piece after the last
    // comma is dropped.
    EXPECT_EQ(split_ini_list(","), (List{""}));
}

TEST(TexturePackIni, FileLevelMessages) {
    struct Case {
        const char* name;
        std::string text;
        // Lenient reading forgives a missing or empty hash and keeps the default. A hash that is
        // named but unknown is refused in both modes.
        bool lenient;
        bool ok;
        std::string error;
        // Also checked after a failure: a refused value leaves the default xxh64 in place.
        TexturePackHash hash;
    } cases[] = {
        {"no hash key", "[options]\nignoreAddress = true\n", false, false,
         "textures.ini: [options] does not say which hash the pack uses", TexturePackHash::xxh64},
        {"empty file", "", false, false, "textures.ini: [options] does not say which hash the pack uses",
         TexturePackHash::xxh64},
        {"empty file, lenient", "", true, true, "", TexturePackHash::xxh64},
        {"XXH64 in capitals", "[options]\nhash = XXH64\n", false, true, "", TexturePackHash::xxh64},
        {"quick", "[Options]\nHash=Quick\n", false, true, "", TexturePackHash::quick},
        {"xxh32 under a header with a comment", "[OPTIONS] ; hashing\nhash = xxh32\n", false, true, "",
         TexturePackHash::xxh32},
        {"md5 refused", "[options]\nhash = md5\n", false, false,
         "textures.ini: hash = md5 is not supported (quick, xxh64 and xxh32 are)", TexturePackHash::xxh64},
        {"md5 refused even when lenient", "[options]\nhash = MD5\n", true, false,
         "textures.ini: hash = MD5 is not supported (quick, xxh64 and xxh32 are)", TexturePackHash::xxh64},
        {"empty hash refused", "[options]\nhash =\n", false, false,
         "textures.ini: hash =  is not supported (quick, xxh64 and xxh32 are)", TexturePackHash::xxh64},
        {"empty hash ignored when lenient", "[options]\nhash =\n", true, true, "", TexturePackHash::xxh64},
        {"hash outside [options] does not count", "hash = quick\n[hashes]\nhash = quick\n", false, false,
         "textures.ini: [options] does not say which hash the pack uses", TexturePackHash::xxh64},
        {"byte-order mark and CR line ends", "\xEF\xBB\xBF[options]\r\n\xEF\xBB\xBFhash = quick\r\n", false, true,
         "", TexturePackHash::quick},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new pack for each row, since load_ini writes into the pack it is given and a hash from
        // an earlier row would otherwise remain.
        TexturePack pack;
        const IniRun run = load(pack, c.text, c.lenient);
        EXPECT_EQ(run.ok, c.ok);
        EXPECT_EQ(run.error, c.error);
        EXPECT_EQ(pack.options.hash, c.hash);
    }
}

TEST(TexturePackIni, EntriesFillTheTables) {
    TexturePack pack;
    // One file with good and bad entries in each section. The expected warnings quote positions:
    // the entry nothex is the 15th line and the one with control characters the 16th, so a line
    // added above them shifts both numbers.
    const IniRun run = load(pack, std::string("# comment\n"
                                              "version = 2\n"
                                              "[options]\n"
                                              "hash = quick\n"
                                              "ignoreAddress = yes\n"
                                              "reduceHash = on\n"
                                              "skipLastDXT1Blocks128x64 = 3\n"
                                              "skipLastDXT1Blocks128x128 = 4x\n"
                                              "version = 7\n"
                                              "[hashes]\n") +
                                      key_a + " = Sub\\Dir\\a.png\n" + key_b + "_0 = b.png\n" + key_b +
                                      "_1 = level1.png\n" + "0000000000000707000000aa =\n" +
                                      "nothex = x.png\n" + "not\x1b[2J\a = x.png\n" + "0000000000000808000000bb = ../up.png\n" +
                                      "0000000000000808000000cc = a..b.png\n" +
                                      "0000000000000808000000dd = /etc/passwd\n" +
                                      "0000000000000808000000ee = \\\\server\\share.png\n" +
                                      "no equals sign\n"
                                      "[hashranges]\n"
                                      "0x08800000,256,256 = 240,136\n"
                                      "08900000,64,64 = 32,16\n"
                                      "0x08a00000,256,256 = 300,136\n"
                                      "0x08b00000,256 = 240,136\n"
                                      "0x08c00000,256,256 = 0,136\n"
                                      "[filtering]\n" +
                                      key_a + " = Nearest\n" + key_b + "_2 = linear\n" +
                                      "000000000000000000000000 = auto\n" + "0000000000000707000000aa = blurry\n" +
                                      "[reducehashranges]\n"
                                      "256,256 = 0.25x\n"
                                      "128,128 = 0\n"
                                      "64 = 0.5\n"
                                      "[unknown]\n" +
                                      key_a + " = elsewhere.png\n");
    // Bad entries are skipped one by one, most with a warning; none of them makes the load fail.
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(pack.options.hash, TexturePackHash::quick);
    EXPECT_TRUE(pack.options.ignore_address);
    EXPECT_TRUE(pack.options.reduce_hash);
    EXPECT_EQ(pack.options.skip_last_dxt1_blocks_128x64, 3u);
    EXPECT_EQ(pack.options.skip_last_dxt1_blocks_128x128, 0u) << "a malformed number leaves the value";
    EXPECT_FLOAT_EQ(pack.options.reduce_hash_value, 0.5f);

    // What remains is key_a, key_b through its _0 line, and the key with an empty name. The _1
    // line, the two malformed keys, the line without an equals sign and the four paths leading
    // outside are dropped.
    ASSERT_EQ(pack.hashes.size(), 3u);
    // Backslashes in names become forward slashes.
    EXPECT_EQ(pack.hashes.at(parsed(key_a)), "Sub/Dir/a.png");
    EXPECT_EQ(pack.hashes.at(parsed(key_b)), "b.png") << "_0 is used, _1 is not";
    EXPECT_EQ(pack.hashes.at(parsed("0000000000000707000000aa")), "") << "an empty name keeps the game's texture";

    // The text is compared as a whole, so it also shows what is skipped silently: the _1 level,
    // the line without an equals sign, the unknown filter, the bad reduce ranges and the unknown
    // section. Control characters are printed as \x1B and \x07, which keeps a terminal from acting
    // on them. Two dots anywhere in a name, as in a..b.png, are enough to refuse it.
    const std::string expected_warnings = std::string("[texpack] textures.ini:15: not a texture key: nothex\n") +
                                          "[texpack] textures.ini:16: not a texture key: not\\x1B[2J\\x07\n"
                                          "[texpack] ignoring a path outside the pack: ../up.png\n"
                                          "[texpack] ignoring a path outside the pack: a..b.png\n"
                                          "[texpack] ignoring a path outside the pack: /etc/passwd\n"
                                          "[texpack] ignoring a path outside the pack: \\\\server\\share.png\n"
                                          "[texpack] ignoring hash range 0x08a00000,256,256 = 300,136\n"
                                          "[texpack] ignoring hash range 0x08b00000,256 = 240,136\n"
                                          "[texpack] ignoring hash range 0x08c00000,256,256 = 0,136\n";
    EXPECT_EQ(run.warnings, expected_warnings);

    using Range = std::pair<u32, u32>;
    // Three ranges are refused: 300 is larger than the 256 it belongs to, one key lacks its third
    // number, and one value holds a zero.
    ASSERT_EQ(pack.options.hash_ranges.size(), 2u);
    // The address sits in the upper 32 bits, the first size in bits 16 to 31 and the second below.
    // The ull suffix matters, for shifting a 32-bit value by 32 is undefined. The 0x before the
    // address is optional, as the next range shows.
    EXPECT_EQ(pack.options.hash_ranges.at((0x08800000ull << 32) | (256u << 16) | 256u), (Range{240, 136}));
    EXPECT_EQ(pack.options.hash_ranges.at((0x08900000ull << 32) | (64u << 16) | 64u), (Range{32, 16}));

    ASSERT_EQ(pack.filters.size(), 3u);
    EXPECT_EQ(pack.filters.at(parsed(key_a)), ReplacementFilter::nearest);
    EXPECT_EQ(pack.filters.at(parsed(key_b)), ReplacementFilter::linear) << "filters accept any level";
    EXPECT_EQ(pack.filters.at(TexturePackKey{}), ReplacementFilter::automatic);

    ASSERT_EQ(pack.options.reduce_hash_ranges.size(), 1u);
    // The fraction is read up to the first character that does not belong to it, so 0.25x gives
    // 0.25, unlike the whole numbers above, where 4x is refused. A value of 0 and a key with a
    // single size are dropped.
    EXPECT_FLOAT_EQ(pack.options.reduce_hash_ranges.at((256u << 16) | 256u), 0.25f);
}

TEST(TexturePackIni, GamesListNeedsTheExactHeader) {
    // This reader accepts [games] in any case, but a comment after the header hides the section,
    // whereas load_ini takes [OPTIONS] with one. Repeated sections are joined in file order. A
    // line needs an equals sign to count, so C is left out while D with an empty value is kept.
    struct Case {
        const char* text;
        std::vector<std::string> games;
    } cases[] = {
        {"[games]\nTQRZ04172 = true\nTQVX18264 = other.ini\n", {"TQRZ04172", "TQVX18264"}},
        {"[GAMES]\r\n TQRZ04172 = textures.ini \r\n", {"TQRZ04172"}},
        {"[games] ; ids\nTQRZ04172 = true\n", {}},
        {"[games]\nA = 1\n[options]\nB = 2\n[games]\n# c\nC\nD =\n", {"A", "D"}},
        {"TQRZ04172 = true\n", {}},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.text);
        EXPECT_EQ(read_texture_pack_games(in), c.games) << c.text;
    }
    TempFolder temp;
    // A file that cannot be read gives an empty list and no error, so a caller cannot tell it from
    // a file without games.
    EXPECT_TRUE(texture_pack_games(temp / "absent.ini").empty());
    write_test_file(temp / "textures.ini", cases[0].text);
    EXPECT_EQ(texture_pack_games(temp / "textures.ini"), cases[0].games);
}

// The extra text follows the hash line directly, so it must open its own section or its lines
// belong to [options].
std::string ini_with(const std::string& extra) { return "[options]\nhash = xxh64\n" + extra; }

struct FolderCase {
    const char* name;
    // Receives an existing empty folder and may remove it, as the first two rows do.
    std::function<void(const fs::path&)> make;
    std::string error;  // empty: the pack opens
};

TEST(TexturePackFolder, ParseRefusesUnusableFolders) {
    // A pack needs at least one entry, either from textures.ini or from an image named by its
    // hash; a textures.ini that parses but lists nothing is refused with the same message as an
    // empty folder. A zip matters only when there is no textures.ini.
    const std::vector<FolderCase> cases = {
        {"no folder", [](const fs::path& f) { fs::remove(f); }, "no texture pack folder at "},
        {"a file, not a folder", [](const fs::path& f) { fs::remove(f); write_test_file(f, "x"); },
         "no texture pack folder at "},
        {"only textures.zip", [](const fs::path& f) { write_test_file(f / "textures.zip", "PK"); },
         "zipped packs (textures.zip) are not supported; unpack it into "},
        {"zip beside textures.ini is ignored",
         [](const fs::path& f) {
             write_test_file(f / "textures.zip", "PK");
             write_test_file(f / "textures.ini", ini_with(std::string("[hashes]\n") + key_a + " = a.png\n"));
         },
         ""},
        {"empty folder", [](const fs::path&) {}, "no textures.ini and no hash-named images in "},
        {"textures.ini without entries",
         [](const fs::path& f) { write_test_file(f / "textures.ini", ini_with("[hashes]\n")); },
         "no textures.ini and no hash-named images in "},
        {"textures.ini error passes through",
         [](const fs::path& f) { write_test_file(f / "textures.ini", "[options]\nhash = crc\n"); },
         "textures.ini: hash = crc is not supported (quick, xxh64 and xxh32 are)"},
        {"hash-named images alone",
         [](const fs::path& f) { write_test_file(f / (std::string(key_a) + ".png"), "png"); }, ""},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const fs::path folder = temp / "pack";
        fs::create_directory(folder);
        c.make(folder);
        std::string error;
        const auto pack = TexturePack::parse(folder, game, error);
        if (c.error.empty()) {
            ASSERT_NE(pack, nullptr) << error;
            EXPECT_EQ(pack->folder, folder);
            continue;
        }
        EXPECT_EQ(pack, nullptr);
        // An expected error that ends in a blank is completed with the folder's path, which
        // differs from run to run. back() needs a non-empty string, which the branch above has
        // made sure of.
        const bool ends_with_folder = c.error.back() == ' ';
        EXPECT_EQ(error, ends_with_folder ? c.error + folder.string() : c.error);
    }
}

TEST(TexturePackFolder, GamesEntryOfThisGameLoadsItsFile) {
    // Only this game's own entry can load a second file, and its id has to match in case here,
    // although games_include ignores case. The values true and textures.ini and an empty value
    // load nothing. A file inside the pack adds its entries to those of textures.ini.
    struct Case {
        const char* name;
        std::string games;
        std::string error;  // empty: parses
        const char* extra_name;  // what key_b names afterwards, null when absent
    } cases[] = {
        {"true loads nothing more", "TQRZ04172 = true\n", "", nullptr},
        {"textures.ini loads nothing more", "TQRZ04172 = textures.ini\n", "", nullptr},
        {"empty value", "TQRZ04172 =\n", "", nullptr},
        {"another file, leniently", "TQRZ04172 = extra/more.ini\n", "", "from-extra.png"},
        {"backslashes as separators", "TQRZ04172 = extra\\more.ini\n", "", "from-extra.png"},
        {"another game's entry only lists it", "TQVX18264 = extra/more.ini\n", "", nullptr},
        {"the id is compared exactly", "tqrz04172 = extra/more.ini\n", "", nullptr},
        {"a missing file fails", "TQRZ04172 = none.ini\n", "cannot read ", nullptr},
        {"parent folder", "TQRZ04172 = ../outside.ini\n",
         "textures.ini: [games] names a file outside the pack: ../outside.ini", nullptr},
        {"two dots anywhere", "TQRZ04172 = more..ini\n",
         "textures.ini: [games] names a file outside the pack: more..ini", nullptr},
        {"absolute path", "TQRZ04172 = /tmp/outside.ini\n",
         "textures.ini: [games] names a file outside the pack: /tmp/outside.ini", nullptr},
        {"through a link out of the pack", "TQRZ04172 = out/more.ini\n",
         "textures.ini: [games] names a file outside the pack: out/more.ini", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const fs::path folder = temp / "pack";
        // The entry for key_a gives every row a usable pack, so a failure comes from the [games]
        // line and not from an empty table.
        write_test_file(folder / "textures.ini",
                        ini_with(std::string("[hashes]\n") + key_a + " = a.png\n[games]\n" + c.games));
        // No hash key: only a lenient read accepts it.
        write_test_file(folder / "extra" / "more.ini", std::string("[hashes]\n") + key_b + " = from-extra.png\n");
        // A complete file outside the pack: if the link were followed, the entry would load and
        // the row that expects an error would fail.
        write_test_file(temp / "outside" / "more.ini", std::string("[hashes]\n") + key_b + " = stolen.png\n");
        // The path out/more.ini is relative and has no two dots, so its text looks harmless. Only
        // following the link shows that it leaves the pack.
        fs::create_directory_symlink(temp / "outside", folder / "out");
        std::string error;
        ::testing::internal::CaptureStderr();
        const auto pack = TexturePack::parse(folder, game, error);
        ::testing::internal::GetCapturedStderr();
        if (!c.error.empty()) {
            EXPECT_EQ(pack, nullptr);
            // Compared as a prefix, because "cannot read " goes on with more text.
            EXPECT_EQ(error.substr(0, c.error.size()), c.error);
            continue;
        }
        ASSERT_NE(pack, nullptr) << error;
        // The list is filled in each row that opens, also when the only id belongs to another game
        // or differs in case.
        ASSERT_FALSE(pack->games.empty());
        const auto found = pack->hashes.find(parsed(key_b));
        if (c.extra_name == nullptr) {
            EXPECT_EQ(found, pack->hashes.end());
        } else {
            ASSERT_NE(found, pack->hashes.end());
            EXPECT_EQ(found->second, c.extra_name);
        }
    }
}

TEST(TexturePackFolder, HashNamedImagesInTheFolderItself) {
    TempFolder temp;
    const fs::path folder = temp / "pack";
    const std::string k1 = "0000000000000101000000a1";
    const std::string k2 = "0000000000000101000000a2";
    const std::string k3 = "0000000000000101000000a3";
    const std::string k4 = "0000000000000101000000a4";
    const std::string k5 = "0000000000000101000000a5";
    // k4 and k5 are listed here and also exist below as hash-named images, which shows which
    // source wins. k4's empty name counts as an entry too, so its image must not fill the gap.
    write_test_file(folder / "textures.ini", ini_with("[hashes]\n" + k4 + " =\n" + k5 + " = named.png\n"));
    // The level suffix _0 and an extension in capitals are both accepted.
    write_test_file(folder / (k1 + "_0.PNG"), "png");
    write_test_file(folder / (k2 + ".ktx2"), "ktx");
    write_test_file(folder / (k3 + "_1.png"), "png");                       // a level above 0
    write_test_file(folder / (k3.substr(0, 23) + ".png"), "png");           // 23 digits
    write_test_file(folder / (k3 + ".jpg"), "jpg");                         // not PNG or KTX2
    write_test_file(folder / (k3 + "_abc.png"), "png");                     // too long after '_'
    write_test_file(folder / "sub" / (k3 + ".png"), "png");                 // subfolders are not scanned
    write_test_file(folder / (k4 + ".png"), "png");                         // textures.ini's empty entry wins
    write_test_file(folder / (k5 + ".png"), "png");                         // and so does a named one
    fs::create_directory(folder / (k3 + "x.png"));                          // not a regular file
    std::string error;
    const auto pack = TexturePack::parse(folder, game, error);
    ASSERT_NE(pack, nullptr) << error;
    // k1, k2, k4 and k5. The refused files use k3 or a shortened form of it, so one wrongly taken
    // in would raise this count.
    ASSERT_EQ(pack->hashes.size(), 4u);
    // The table keeps the file name as it is on disk, with suffix and capitals.
    EXPECT_EQ(pack->hashes.at(parsed(k1.c_str())), k1 + "_0.PNG");
    EXPECT_EQ(pack->hashes.at(parsed(k2.c_str())), k2 + ".ktx2");
    EXPECT_EQ(pack->hashes.at(parsed(k4.c_str())), "");
    EXPECT_EQ(pack->hashes.at(parsed(k5.c_str())), "named.png");
}

TEST(TexturePackFolder, ResolveIgnoresCaseAndStaysInThePack) {
    TempFolder temp;
    const fs::path folder = temp / "pack";
    write_test_file(folder / "textures.ini", ini_with(std::string("[hashes]\n") + key_a + " = a.png\n"));
    write_test_file(folder / "Textures" / "A.PNG", "png");
    write_test_file(folder / "Textures" / "Deep" / "b.Png", "png");
    write_test_file(temp / "outside" / "secret.png", "secret");
    fs::create_symlink(temp / "outside" / "secret.png", folder / "leak.png");
    // Two links lead outside, one to a file and one to a folder, so both the last part of a path
    // and a part in the middle are covered.
    fs::create_directory_symlink(temp / "outside", folder / "linked");
    std::string error;
    auto pack = TexturePack::parse(folder, game, error);
    ASSERT_NE(pack, nullptr) << error;
    // The lock is held while resolve works and while file_index_built is read. It is declared
    // after pack, so it is released before pack destroys the mutex.
    std::lock_guard lock(pack->file_index_mutex);
    // Each part of the path is matched in any case, and the result carries the spelling on disk.
    EXPECT_EQ(pack->resolve("textures/a.png"), folder / "Textures" / "A.PNG");
    EXPECT_EQ(pack->resolve("TEXTURES/DEEP/B.PNG"), folder / "Textures" / "Deep" / "b.Png");
    // An empty path is the answer for a name with no file as well as for one that leaves the pack.
    EXPECT_EQ(pack->resolve("textures/c.png"), fs::path());
    EXPECT_EQ(pack->resolve("leak.png"), fs::path()) << "a link out of the pack is not part of it";
    EXPECT_EQ(pack->resolve("linked/secret.png"), fs::path());
    // By now the calls to resolve have built the index that later lookups use.
    EXPECT_TRUE(pack->file_index_built);

    EXPECT_EQ(pack->image_path("Textures/A.PNG"), folder / "Textures" / "A.PNG");
    // Unlike resolve, image_path does not need the file to exist and simply joins the name to the
    // folder. Names that pass through a link out of the pack still give an empty path.
    EXPECT_EQ(pack->image_path("not/yet/there.png"), folder / "not/yet/there.png");
    EXPECT_EQ(pack->image_path("linked/secret.png"), fs::path());
    EXPECT_EQ(pack->image_path("leak.png"), fs::path());
}

TEST(TexturePackFolder, InspectSummarises) {
    TempFolder temp;
    const fs::path folder = temp / "pack";
    write_test_file(folder / "textures.ini",
                    std::string("[options]\nhash = xxh32\nignoreAddress = true\n[hashes]\n") + key_a +
                        " = b.png\n" + key_b + " = a.png\n0000000000000303000000cc = b.png\n"
                        "0000000000000303000000dd =\n[games]\nTQRZ04172 = true\nTQVX18264 = true\n");
    write_test_file(folder / "0000000000000404000000ee.png", "png");
    TexturePackInfo info;
    // A value left from earlier use, to show that inspect replaces the summary and does not add to
    // it.
    info.entries = 77;
    std::string error;
    ASSERT_TRUE(TexturePack::inspect(folder, game, info, error)) << error;
    EXPECT_EQ(info.options.hash, TexturePackHash::xxh32);
    EXPECT_TRUE(info.options.ignore_address);
    // Four keys in textures.ini, the one with an empty name included, and one hash-named image.
    EXPECT_EQ(info.entries, 5u);
    // Sorted and without repeats: b.png is named by two keys but appears once, and the empty name
    // is left out. Neither a.png nor b.png exists here, so this lists names, not files found.
    EXPECT_EQ(info.images, (std::vector<std::string>{"0000000000000404000000ee.png", "a.png", "b.png"}));
    EXPECT_EQ(info.games, (std::vector<std::string>{"TQRZ04172", "TQVX18264"}));

    TexturePackInfo failed;
    failed.entries = 3;
    // A failed call resets the summary as well, so the 3 set above does not survive.
    EXPECT_FALSE(TexturePack::inspect(temp / "absent", game, failed, error));
    EXPECT_EQ(error, "no texture pack folder at " + (temp / "absent").string());
    EXPECT_EQ(failed.entries, 0u) << "the summary starts from its default";
}

}  // namespace
}  // namespace zorvik::gpu

#include <sys/stat.h>

#include <chrono>

namespace zorvik::gpu {
namespace {

TEST(TexturePackFiles, OnlyARegularIniWithinItsLimitIsRead) {
    TempFolder folder;
    // With no textures.ini this image alone would make a usable pack. The refusals below therefore
    // show that an unreadable textures.ini is an error and is not treated as absent.
    write_test_file(folder / (std::string(key_a) + ".png"), "png");
    // A FIFO would block the open until a writer came: refused at once.
    ASSERT_EQ(mkfifo((folder / "textures.ini").c_str(), 0600), 0);
    // The steady clock is not moved by changes to the system time.
    const auto started = std::chrono::steady_clock::now();
    std::string error;
    EXPECT_EQ(TexturePack::open(folder.path(), game, error, 1), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(error, texture_pack_path_text(folder / "textures.ini") + " is not a regular file; the pack is not loaded");
    // The games reader refuses the FIFO too, but reports it only as an empty list.
    EXPECT_TRUE(texture_pack_games(folder / "textures.ini").empty());
    // The FIFO has to go before a plain file takes its name, because opening a FIFO for writing
    // waits for a reader.
    fs::remove(folder / "textures.ini");

    // A [games] entry naming a FIFO is refused the same way.
    write_test_file(folder / "textures.ini", std::string("[options]\nhash = quick\n[games]\n") + game + " = other.ini\n");
    ASSERT_EQ(mkfifo((folder / "other.ini").c_str(), 0600), 0);
    error.clear();
    EXPECT_EQ(TexturePack::open(folder.path(), game, error, 1), nullptr);
    // Searched for inside the message, so the path in front of the name is not compared.
    EXPECT_NE(error.find("other.ini is not a regular file"), std::string::npos) << "[" << error << "]";
    fs::remove(folder / "other.ini");

    // The limit, on both sides of it.
    const std::string comment_line = "# " + std::string(1000, 'x') + "\n";
    // Starts at 23 bytes and grows by comment lines of 1003 bytes each, which add size but no
    // entries.
    std::string at_limit = "[options]\nhash = quick\n";
    while (at_limit.size() + comment_line.size() <= texture_pack_ini_limit) at_limit += comment_line;
    // Fills the rest exactly, keeping one byte for the newline. With a limit of 16 MiB, 16727
    // comment lines leave 12 bytes, so 11 # signs and the newline follow. The rest must be at
    // least 1, or the unsigned count would wrap.
    at_limit += std::string(texture_pack_ini_limit - at_limit.size() - 1, '#') + "\n";
    ASSERT_EQ(at_limit.size(), texture_pack_ini_limit);
    write_test_file(folder / "textures.ini", at_limit);
    error.clear();
    // A file of exactly the limit is still read. It has no entries, so the pack opens thanks to
    // the hash-named image written at the start.
    EXPECT_NE(TexturePack::open(folder.path(), game, error, 1), nullptr) << "[" << error << "]";
    // One byte more is enough for a refusal, even though that byte only begins another comment.
    write_test_file(folder / "textures.ini", at_limit + "#");
    EXPECT_EQ(TexturePack::open(folder.path(), game, error, 1), nullptr);
    EXPECT_EQ(error, texture_pack_path_text(folder / "textures.ini") + " holds more than 16 MiB; the pack is not loaded");
}

}  // namespace
}  // namespace zorvik::gpu
