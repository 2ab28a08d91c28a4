/*
 * Checks which disc images the installer accepts and the exact words with which it refuses the
 * others. Most tests build an image in a TempFolder of their own, may cut it or overwrite single
 * fields of its ISO 9660 structures, and hand it to check_failure, which turns the outcome into a
 * text to compare. Positions and sizes are taken from the image while it is still whole, before
 * anything is cut. Because full messages are compared, a change of wording in the installer has to
 * be repeated here. The ParamSfo tests at the end call parse_param_sfo directly on bytes in
 * memory, without an image.
 */
#include "profiles/zorvik/install/disc_image_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "profiles/zorvik/install/install_error.h"
#include "profiles/zorvik/install/installation.h"
#include "runtime/sha256.h"
#include "tests/profiles/zorvik/install/disc_builder.h"
#include "tests/support/temp_folder.h"

namespace zorvik::install {
namespace {

using testing::build_disc;
using testing::DiscLayout;
using testing::game_sfo_entries;
using testing::param_sfo;
using vosk::testing::read_test_file;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

// Only InstallError becomes text; another kind of exception leaves this function and fails the
// running test. The marker for success equals none of the expected messages, so an image that
// passes unexpectedly shows up as a mismatch.
std::string failure_of(const std::function<void()>& check) {
    try {
        check();
    } catch (const InstallError& error) {
        return error.what();
    }
    return "<passed>";
}

std::string check_failure(const std::filesystem::path& image, std::string_view digest = "") {
    return failure_of([&] { inspect_image(image, digest); });
}

// Starts with a space because the tests put the quoted file name in front of it. The id is shown
// with a hyphen here although PARAM.SFO holds TQRZ04172; ids of other discs are quoted as they are
// stored.
const std::string encrypted =
    " is Zorvik Saga (TQRZ-04172), but its executable PSP_GAME/SYSDIR/EBOOT.BIN is encrypted, and Project Vosk "
    "cannot run an encrypted executable. Make the image again so that its PSP_GAME/SYSDIR/EBOOT.BIN is the "
    "decrypted executable.";

// Starts with the full stop that ends the sentence naming the refused disc, as in " is disc
// ULJM05800" followed by this text.
const std::string supported_only =
    ". Project Vosk supports only Zorvik Saga, the Japanese release with disc id TQRZ-04172. Other releases and "
    "regions are not supported.";

// Brings text into the type of CheckedImage::executable. The conversion works modulo 256, so a
// char of -1 becomes the byte 255 where char is signed.
std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(DiscImageCheck, ValidImagePassesWithItsSizeAndExecutable) {
    const TempFolder work;
    const std::filesystem::path image = build_disc(work.path(), "good");
    const CheckedImage checked = inspect_image(image);
    EXPECT_EQ(checked.info.size_bytes, std::filesystem::file_size(image));
    EXPECT_EQ(checked.executable, bytes_of(testing::game_executable()));
    EXPECT_EQ(check_image(image).size_bytes, std::filesystem::file_size(image));
}

TEST(DiscImageCheck, FilesThatAreNoDiscImageGetTheirOwnMessage) {
    const TempFolder work;
    const std::filesystem::path folder = work.path() / "folder.iso";
    std::filesystem::create_directory(folder);
    write_test_file(work.path() / "empty.iso", "");
    write_test_file(work.path() / "short.iso", "abc");
    // 40000 bytes reach past sector 16, which ends at 17 * 2048 = 34816 and is where an ISO 9660
    // volume descriptor belongs. These files are therefore refused for what they hold, not for
    // being too short.
    write_test_file(work.path() / "ciso.iso", "CISO" + std::string(40000, '\0'));
    write_test_file(work.path() / "ziso.iso", "ZISO" + std::string(40000, '\0'));
    write_test_file(work.path() / "noise.iso", std::string(40000, 'x'));

    // Problems with the path itself quote the whole path, while problems with the contents quote
    // only the file name. The three bytes of short.iso get the same message as an empty file.
    struct Case {
        std::filesystem::path image;
        std::string message;
    };
    const Case cases[] = {
        // Which of the ways a path is no file: missing, a folder, anything else.
        {folder, "\"" + folder.string() + "\" is a folder. Choose the .iso file of the disc image itself."},
        {work.path() / "missing.iso", "\"" + (work.path() / "missing.iso").string() + "\" does not exist."},
        {"/dev/null", "\"/dev/null\" is not a file Project Vosk can open."},
        // A name is quoted with its control characters shown, not sent.
        {work.path() / "a\x1b[2J.iso", "\"" + work.path().string() + "/a\\x1B[2J.iso\" does not exist."},
        {work.path() / "empty.iso", "\"empty.iso\" is empty or cannot be read."},
        {work.path() / "short.iso", "\"short.iso\" is empty or cannot be read."},
        {work.path() / "ciso.iso",
         "\"ciso.iso\" is a compressed image. Project Vosk needs an uncompressed .iso image of the disc; decompress it "
         "first."},
        {work.path() / "ziso.iso",
         "\"ziso.iso\" is a compressed image. Project Vosk needs an uncompressed .iso image of the disc; decompress it "
         "first."},
        {work.path() / "noise.iso",
         "\"noise.iso\" is not a disc image Project Vosk can read. Choose an uncompressed .iso image of the game's PSP "
         "disc."},
        {FIXTURE_DATA_ISO, "\"install_disc_data.iso\" is not a PSP game disc image: it has no PSP_GAME/PARAM.SFO."},
        {FIXTURE_PS3_ISO,
         "\"install_disc_ps3.iso\" is a PlayStation 3 disc image. Project Vosk needs the PSP disc image of Zorvik "
         "Saga: an .iso whose top level holds a PSP_GAME folder."},
    };
    for (const Case& c : cases) EXPECT_EQ(check_failure(c.image), c.message) << c.image;
}

TEST(DiscImageCheck, ParamSfoAndExecutableDecideTheRelease) {
    const TempFolder work;
    // Each case changes one thing in a default layout. A disc id counts only as a text entry and
    // is compared with its case, and an empty title is treated like none. In the last case the
    // literal is split after \x7F because the E of ELF would otherwise be read as a further hex
    // digit; those four bytes alone do not pass as an ELF file.
    struct Case {
        const char* name;
        std::function<void(DiscLayout&)> change;
        std::string message;  // after the quoted file name
    };
    // Shared by three cases: a PARAM.SFO with a wrong first byte, one without DISC_ID, and one
    // whose DISC_ID is a number all end up without a usable id.
    const std::string no_id = " has no disc id in PSP_GAME/PARAM.SFO, so it is not an image Project Vosk supports.";
    const std::string no_eboot =
        " has the right disc id but no PSP_GAME/SYSDIR/EBOOT.BIN. The image is incomplete or modified; make it again "
        "from your disc.";
    const Case cases[] = {
        {"no_sfo", [](DiscLayout& d) { d.param_sfo.reset(); },
         " is not a PSP game disc image: it has no PSP_GAME/PARAM.SFO."},
        {"sfo_folder",
         [](DiscLayout& d) {
             // The file has to go before the folder of the same name can exist: build_disc creates
             // INNER.BIN's parent folders, which would fail on a regular file called PARAM.SFO.
             // The eboot_folder case below resets eboot for the same reason.
             d.param_sfo.reset();
             d.more_files["PSP_GAME/PARAM.SFO/INNER.BIN"] = "x";
         },
         " is not a PSP game disc image: it has no PSP_GAME/PARAM.SFO."},
        {"bad_magic",
         [](DiscLayout& d) { d.param_sfo = "\x01" + d.param_sfo->substr(1); },
         no_id},
        {"no_disc_id", [](DiscLayout& d) { d.param_sfo = param_sfo({{"TITLE", "Zorvik Saga"}}); }, no_id},
        {"numeric_disc_id", [](DiscLayout& d) { d.param_sfo = param_sfo({{"DISC_ID", "7", true}}); }, no_id},
        {"other_with_title",
         [](DiscLayout& d) { d.param_sfo = param_sfo(game_sfo_entries("ULJM05800", "Another Saga")); },
         " is Another Saga (ULJM05800)" + supported_only},
        // The image's own texts are quoted with their control characters shown.
        {"title_with_controls",
         [](DiscLayout& d) { d.param_sfo = param_sfo(game_sfo_entries("ULJM\x1b[2J", "Bad\nSaga")); },
         " is Bad\\x0ASaga (ULJM\\x1B[2J)" + supported_only},
        {"other_without_title",
         [](DiscLayout& d) { d.param_sfo = param_sfo(game_sfo_entries("ULJM05800", std::nullopt)); },
         " is disc ULJM05800" + supported_only},
        {"other_empty_title", [](DiscLayout& d) { d.param_sfo = param_sfo(game_sfo_entries("ULJM05800", "")); },
         " is disc ULJM05800" + supported_only},
        {"lower_case_id",
         [](DiscLayout& d) { d.param_sfo = param_sfo(game_sfo_entries("tqrz04172", "Zorvik Saga")); },
         " is Zorvik Saga (tqrz04172)" + supported_only},
        {"no_eboot", [](DiscLayout& d) { d.eboot.reset(); }, no_eboot},
        {"eboot_folder",
         [](DiscLayout& d) {
             d.eboot.reset();
             d.more_files["PSP_GAME/SYSDIR/EBOOT.BIN/PART.BIN"] = "x";
         },
         no_eboot},
        {"encrypted_eboot", [](DiscLayout& d) { d.eboot = "~PSP" + std::string(3000, 'e'); }, encrypted},
        {"plain_eboot_unknown", [](DiscLayout& d) { d.eboot = "\0PBP" + std::string(3000, 'e'); },
         " is Zorvik Saga (TQRZ-04172), but its executable is not the version Project Vosk supports. The image may be "
         "patched, modified or damaged; make it again from an unmodified disc."},
        {"short_elf_magic", [](DiscLayout& d) { d.eboot = "\x7F""ELF"; },
         " is Zorvik Saga (TQRZ-04172), but its executable is not the version Project Vosk supports. The image may be "
         "patched, modified or damaged; make it again from an unmodified disc."},
    };
    for (const Case& c : cases) {
        DiscLayout layout;
        c.change(layout);
        // All cases share one work folder, so their names must differ; otherwise the files of one
        // case would turn up in the image of another.
        const std::filesystem::path image = build_disc(work.path(), c.name, layout);
        EXPECT_EQ(check_failure(image), "\"" + std::string(c.name) + ".iso\"" + c.message) << c.name;
    }
}

// An encrypted executable cannot run whatever its digest: even the expected
// digest does not let it pass.
TEST(DiscImageCheck, EncryptedExecutableIsRefusedWhateverItsDigest) {
    const TempFolder work;
    DiscLayout layout;
    layout.eboot = "~PSP" + std::string(3000, 'e');
    const std::filesystem::path image = build_disc(work.path(), "encrypted", layout);
    const std::string digest = kestle::sha256_bytes(bytes_of(*layout.eboot));
    EXPECT_EQ(check_failure(image, digest), "\"encrypted.iso\"" + encrypted);
}

// Covers both sides of the digest comparison with one image: the digest of its own executable lets
// it pass, and a digest differing in a single character does not.
TEST(DiscImageCheck, ExecutableWithoutElfMagicMustHaveTheExpectedDigest) {
    const TempFolder work;
    DiscLayout layout;
    layout.eboot = "\0PBP" + std::string(3000, 'e');
    const std::filesystem::path image = build_disc(work.path(), "plain", layout);
    const std::string digest = kestle::sha256_bytes(bytes_of(*layout.eboot));

    const CheckedImage checked = inspect_image(image, digest);
    EXPECT_EQ(checked.executable, bytes_of(*layout.eboot));
    std::string other = digest;
    // Always changes the first character and keeps it a digit: a digest starting with 3 then
    // starts with 0, and one starting with 0 then starts with 1.
    other[0] = other[0] == '0' ? '1' : '0';
    EXPECT_NE(check_failure(image, other), "<passed>");
    // The built-in digest is not known yet, so nothing but an ELF file passes.
    EXPECT_NE(failure_of([&] { check_image(image); }), "<passed>");
}

// Gives the offset just past the file's last byte: 5000 bytes starting at sector 30 end at 30 *
// 2048 + 5000 = 66440. The cast comes before the multiplication so that the product is computed in
// 64 bits. The image must still be whole enough for IsoImage to find the file.
std::uint64_t end_of(const std::filesystem::path& image, const char* file) {
    zorvik::IsoImage iso(image);
    const std::optional<zorvik::IsoImage::Entry> entry = iso.find(file);
    if (!entry) throw std::runtime_error(std::string("no ") + file);
    return static_cast<std::uint64_t>(entry->sector) * 2048 + entry->size;
}

// Declared early because the next test needs it; the definition follows psp_game_record.
void put_both_u32(std::string& image, std::size_t at, std::uint32_t value);

// An image shorter than its volume is truncated, whatever it lost; one whose
// volume size was cut with it still reads as incomplete at the file it lost.
TEST(DiscImageCheck, TruncatedImageIsRefused) {
    const TempFolder work;
    const std::string incomplete =
        "The disc image is incomplete: it ends before the files it lists. The file may be truncated or damaged; make "
        "the image again.";
    std::uint64_t size_of_volume = 0;
    // Captures size_of_volume by reference because each case assigns it anew before asking for the
    // message. Captured by value it would stay 0.
    const auto truncated = [&size_of_volume](const std::string& name, std::uint64_t size) {
        return "\"" + name + ".iso\" is a truncated disc image: its disc holds " + format_megabytes(size_of_volume) +
               " but the file only " + format_megabytes(size) + " (" + std::to_string(size) +
               " bytes). Make the image again from your disc.";
    };
    struct Case {
        const char* name;
        const char* cut_file;  // null: only the last byte of the image goes
        bool volume_cut_too;
    };
    for (const Case& c : {Case{"cut_sfo", "PSP_GAME/PARAM.SFO", false}, Case{"cut_eboot", "PSP_GAME/SYSDIR/EBOOT.BIN", false},
                          Case{"last_byte", nullptr, false}, Case{"volume_cut", "PSP_GAME/SYSDIR/EBOOT.BIN", true}}) {
        DiscLayout layout;
        layout.more_files.clear();
        const std::filesystem::path image = build_disc(work.path(), c.name, layout);
        // Read before the cut. The test relies on xorriso making the file exactly as long as the
        // volume it records, so this is also the size the message must name.
        size_of_volume = std::filesystem::file_size(image);
        // One byte short of the end of the file; for the executable, the
        // PARAM.SFO must stay whole so the executable's read is what fails.
        const std::uint64_t cut = c.cut_file ? end_of(image, c.cut_file) - 1 : size_of_volume - 1;
        if (c.cut_file && std::string(c.cut_file) != "PSP_GAME/PARAM.SFO") {
            ASSERT_LE(end_of(image, "PSP_GAME/PARAM.SFO"), cut);
        }
        std::filesystem::resize_file(image, cut);
        if (c.volume_cut_too) {
            std::string bytes = read_test_file(image);
            // The volume size is a count of sectors at offset 80 of the descriptor in sector 16.
            // The division rounds down, so the recorded volume never exceeds the cut file: a cut
            // at 100000 gives 48 sectors, or 98304 bytes. The comparison of volume and file then
            // finds nothing, and the refusal has to come from reading the executable.
            put_both_u32(bytes, 16 * 2048 + 80, static_cast<std::uint32_t>(cut / 2048));
            write_test_file(image, bytes);
        }
        EXPECT_EQ(check_failure(image), c.volume_cut_too ? incomplete : truncated(c.name, cut)) << c.name;
    }

    // A volume size no file can reach.
    const std::filesystem::path image = build_disc(work.path(), "huge_volume");
    std::string bytes = read_test_file(image);
    put_both_u32(bytes, 16 * 2048 + 80, 0xFFFFFFFFu);
    write_test_file(image, bytes);
    // The suffix makes this a 64-bit product, 8796093020160 bytes. In 32 bits it would wrap to
    // 4294965248, and the expected message would name the wrong size.
    size_of_volume = 0xFFFFFFFFull * 2048;
    EXPECT_EQ(check_failure(image), truncated("huge_volume", bytes.size()));
}

// The PSP_GAME record of the root folder, found by its name.
std::size_t psp_game_record(const std::string& image) {
    // The step through unsigned char matters where char is signed: a byte 0x80 would otherwise
    // widen to 0xFFFFFF80 and set the upper bits of the result.
    const auto u32_at = [&image](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(image[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(image[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(image[at + 2])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(image[at + 3])) << 24;
    };
    const std::size_t root = 16 * 2048 + 156;
    const std::size_t start = static_cast<std::size_t>(u32_at(root + 2)) * 2048;
    const std::size_t end = start + u32_at(root + 10);
    // The first byte of a record is its length and leads to the next one. A zero marks the unused
    // rest of a sector; without that test the step would be 0 and the loop would not end. The
    // search therefore covers the first sector of the root folder, which is enough for the few
    // names on these discs.
    for (std::size_t at = start; at < end && image[at] != 0; at += static_cast<unsigned char>(image[at])) {
        const std::size_t name_length = static_cast<unsigned char>(image[at + 32]);
        if (image.compare(at + 33, name_length, "PSP_GAME") == 0) return at;
    }
    throw std::runtime_error("no PSP_GAME record");
}

// ISO 9660 stores such numbers twice, low byte first and then high byte first, in eight bytes.
// 0x12345678 becomes 78 56 34 12 12 34 56 78. Both halves are written so that they agree whichever
// one a reader uses.
void put_both_u32(std::string& image, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        image[at + i] = static_cast<char>(value >> (8 * i));
        image[at + 7 - i] = static_cast<char>(value >> (8 * i));
    }
}

// A PSP_GAME folder whose record cannot fit the file is a damaged image, not
// a disc without the folder; one whose extent fits but is empty stays "not a
// PSP game disc".
TEST(DiscImageCheck, DamagedPspGameFolderIsADamagedImage) {
    const TempFolder work;
    const std::string damaged =
        "\"damaged.iso\" is a damaged disc image: its PSP_GAME folder lies beyond the end of the file. The file may "
        "be truncated or damaged; make the image again.";
    // The first case keeps the start and claims 2147481600 bytes, far more than the image has; the
    // second keeps a plausible size but starts at sector 16777215, about 32 GiB in. The volume
    // size stays as built, so the refusal comes from the folder's record and not from the
    // comparison of volume and file.
    struct Case {
        const char* name;
        std::uint32_t sector;  // 0: keep
        std::uint32_t size;
        std::string message;
    };
    const Case cases[] = {
        {"damaged", 0, 0x7FFFF800u, damaged},
        {"damaged", 0x00FFFFFFu, 2048, damaged},
        {"emptied", 0, 0, " is not a PSP game disc image: it has no PSP_GAME/PARAM.SFO."},
    };
    for (const Case& c : cases) {
        const std::filesystem::path image = build_disc(work.path(), c.name);
        std::string bytes = read_test_file(image);
        const std::size_t record = psp_game_record(bytes);
        if (c.sector != 0) put_both_u32(bytes, record + 2, c.sector);
        put_both_u32(bytes, record + 10, c.size);
        write_test_file(image, bytes);
        // A message that starts with a quote is already complete; the others still need the file
        // name in front.
        const std::string expected = c.message.front() == '"' ? c.message : "\"" + std::string(c.name) + ".iso\"" + c.message;
        EXPECT_EQ(check_failure(image), expected) << c.name << " " << c.size;
    }
}

// The counterpart of the last_byte case above: one byte less than the volume is refused, while the
// exact size and two extra sectors pass. The check must ask for a file that is too short, not for
// one of a different size.
TEST(DiscImageCheck, AnImageOfExactlyItsVolumeSizePasses) {
    const TempFolder work;
    const std::filesystem::path image = build_disc(work.path(), "exact");
    EXPECT_EQ(check_failure(image), "<passed>");
    // Padding after the volume is no harm.
    std::filesystem::resize_file(image, std::filesystem::file_size(image) + 4096);
    EXPECT_EQ(check_failure(image), "<passed>");
}

TEST(DiscImageCheck, ImageIsNeverWritten) {
    const TempFolder work;
    DiscLayout layout;
    layout.param_sfo = param_sfo(game_sfo_entries("ULJM05800"));
    const std::filesystem::path image = build_disc(work.path(), "other", layout);
    const std::string before = read_test_file(image);
    // The time is compared as well because writing the same bytes back would leave the contents
    // equal. Both values are taken before the check runs, on an image it refuses for its disc id.
    const auto modified = std::filesystem::last_write_time(image);
    EXPECT_NE(check_failure(image), "<passed>");
    EXPECT_EQ(read_test_file(image), before);
    EXPECT_EQ(std::filesystem::last_write_time(image), modified);
}

std::vector<std::uint8_t> sfo_bytes(const std::vector<testing::SfoEntry>& entries) {
    return bytes_of(param_sfo(entries));
}

// Overwrites four existing bytes, low byte first, without a bounds check, so at + 4 must not
// exceed the size.
void set_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST(ParamSfo, ReadsStringEntriesOnly) {
    const auto entries = parse_param_sfo(sfo_bytes({{"DISC_ID", "TQRZ04172"}, {"LEVEL", "5", true}, {"TITLE", "A"}}));
    const std::map<std::string, std::string> expected = {{"DISC_ID", "TQRZ04172"}, {"TITLE", "A"}};
    EXPECT_EQ(entries, expected);

    // A later entry of the same key wins; a value stops at its first zero.
    const auto repeated = parse_param_sfo(sfo_bytes({{"TITLE", "first"}, {"TITLE", std::string("sec\0ond", 7)}}));
    EXPECT_EQ(repeated.at("TITLE"), "sec");
}

TEST(ParamSfo, DamagedTablesGiveNoEntriesAndNoCrash) {
    // This file has 56 bytes: the header up to 20, one record up to 36, the key "DISC_ID" with its
    // zero up to 44, and the value padded to 12 bytes. The cuts at 19 and 35 below thus each miss
    // the end of a part by one byte.
    const std::vector<std::uint8_t> good = sfo_bytes({{"DISC_ID", "TQRZ04172"}});
    EXPECT_TRUE(parse_param_sfo({}).empty());
    EXPECT_TRUE(parse_param_sfo(std::vector<std::uint8_t>(good.begin(), good.begin() + 19)).empty());
    // The entry record itself does not fit.
    EXPECT_TRUE(parse_param_sfo(std::vector<std::uint8_t>(good.begin(), good.begin() + 35)).empty());

    // In 32-bit arithmetic some of these sums would land inside the file again: the data table at
    // 44 plus an entry offset of 0xFFFFFFF8 gives 36, and a table at 0xFFFFFFFF plus the 10 used
    // bytes gives 9. A range check on such a wrapped sum would let the entry through.
    struct Case {
        std::size_t field;  // offset of a u32 in the file
        std::uint32_t value;
    };
    // Table offsets and entry offsets that add up past 2^32, and a count far
    // beyond the records the file holds.
    const Case cases[] = {
        {8, 0xFFFFFFF0u},  {12, 0xFFFFFFF0u}, {12, 0xFFFFFFFFu}, {20 + 4, 0xFFFFFFFFu},
        {20 + 12, 0xFFFFFFF8u}, {16, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = good;
        set_u32(bytes, c.field, c.value);
        const auto entries = parse_param_sfo(bytes);
        // A wrong count leaves the real record intact, so its entry must survive. A second record
        // would start at 36 inside the key table, where the bytes in the place of the format are
        // "SC" and not 0x0204.
        if (c.field == 16) {
            EXPECT_EQ(entries.size(), 1u);
        } else {
            EXPECT_TRUE(entries.empty()) << c.field;
        }
    }

    // A key that runs to the end of the file without its zero.
    std::vector<std::uint8_t> open_key = good;
    // Moves the key table to offset 54, the last two bytes of the file. They are padding behind
    // the value, which ends with its zero at 53, so writing the key there leaves the value whole.
    // The parser has to end the key at the end of the file.
    set_u32(open_key, 8, static_cast<std::uint32_t>(open_key.size() - 2));
    open_key[open_key.size() - 2] = 'K';
    open_key[open_key.size() - 1] = 'Y';
    EXPECT_EQ(parse_param_sfo(open_key).count("KY"), 1u);
}

}  // namespace
}  // namespace zorvik::install
