/*
 * Checks the disc image reader by opening images and comparing what find, list and read return
 * with bytes known beforehand. Those bytes come either from a real fixture disc, sometimes copied
 * and damaged at chosen offsets, or from small images that Builder lays out by hand. Changed and
 * hand-laid images are first written into the test's temporary folder, because IsoImage opens a
 * path and not a buffer. Damage to the descriptor must make opening fail with an exact message,
 * while damage to folders and records must leave an image that opens with the unaffected part
 * still indexed.
 */
#include "platform/iso_image.h"

#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

#include "iso_test_image.h"
#include "platform/text_helpers.h"
#include "runtime/error.h"
#include "tests/support/temp_folder.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using namespace iso_test;

// Googletest builds a new fixture object for each test, so images written by one test are never
// seen by another, and tests may reuse file names.
class IsoImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = temp.path();
    }
    // Runs after the test body, when its local IsoImage objects are already closed, and before the
    // members temp and folder are destroyed.
    void TearDown() override { fs::remove_all(folder); }

    // Replaces any file of the same name, which lets the loops below write one name over and over:
    // each round's IsoImage goes out of scope before the next write. The path is returned so that
    // the call can stand directly in an IsoImage constructor.
    fs::path write(const std::string& name, const Bytes& bytes) {
        const fs::path path = folder / name;
        write_file(path, bytes);
        return path;
    }

    vosk::testing::TempFolder temp;
    fs::path folder;
};

// The whole message is compared, path included, so a change to its wording or to how the path is
// converted to UTF-8 shows up in the refusal tests.
std::string not_iso(const fs::path& path) { return "Not an ISO9660 image: " + path_to_utf8(path); }

// The message of the kestle::Error that opening the path throws, or "" when
// it opens.
std::string open_error(const fs::path& path) {
    // Other exception types pass through and fail the calling test. That is why the case of
    // opening a folder, which expects a filesystem_error, does not go through this helper.
    try {
        IsoImage image(path);
        return "";
    } catch (const kestle::Error& e) {
        return e.what();
    }
}

// Reads the entry's full recorded size, so it suits entries whose extent lies inside the image; a
// short read is reported here and leaves the tail of the buffer zero. The sector is widened before
// multiplying because sector 0x200000 times 2048 is already 2^32, too large for 32 bits.
Bytes read_entry(IsoImage& image, const IsoImage::Entry& entry) {
    Bytes bytes(entry.size);
    EXPECT_EQ(image.read(std::uint64_t{entry.sector} * kSector, bytes), entry.size);
    return bytes;
}

TEST_F(IsoImageTest, EveryFileOfTheDiscIsIndexedWithItsContents) {
    IsoImage image(FIXTURE_DISC_GAME);
    EXPECT_EQ(image.size_bytes(), fs::file_size(FIXTURE_DISC_GAME));

    // The committed names are in mixed case; the disc holds them upper-cased
    // with version suffixes, and lookups meet them in any case.
    int files = 0;
    // Walks the source folder and looks each path up in the image, so a file missing from the
    // image fails, while an extra one on the disc would go unnoticed here.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(FIXTURE_DISC_GAME_DIR)) {
        const std::string relative = fs::relative(e.path(), FIXTURE_DISC_GAME_DIR).generic_string();
        const std::optional<IsoImage::Entry> entry = image.find(relative);
        ASSERT_TRUE(entry) << relative;
        EXPECT_EQ(entry->directory, e.is_directory()) << relative;
        if (e.is_directory()) continue;
        ++files;
        EXPECT_EQ(read_entry(image, *entry), read_file(e.path())) << relative;
    }
    // Guards the loop above: a fixture folder that was empty or partly filled would otherwise pass
    // with few or no comparisons.
    EXPECT_EQ(files, 8);

    const IsoImage::Entry archive = *image.find("PSP_GAME/USRDIR/DATA.BIN");
    EXPECT_GT(archive.size, 4 * kSector) << "the archive must span several sectors";
    // A read that straddles a sector boundary inside the archive.
    const Bytes whole = read_file(fs::path(FIXTURE_DISC_GAME_DIR) / "PSP_GAME/USRDIR/DATA.BIN");
    Bytes middle(40);
    // The read starts at byte 6124 of the archive and ends at 6164, taking 20 bytes from each side
    // of the sector boundary at 6144. The size check above makes sure the archive reaches that
    // far.
    EXPECT_EQ(image.read(std::uint64_t{archive.sector} * kSector + 3 * kSector - 20, middle), 40u);
    EXPECT_EQ(middle, Bytes(whole.begin() + 3 * kSector - 20, whole.begin() + 3 * kSector + 20));
}

TEST_F(IsoImageTest, FindAcceptsEveryPathSpelling) {
    IsoImage image(FIXTURE_DISC_GAME);
    const Bytes bytes = read_file(FIXTURE_DISC_GAME);
    const IsoImage::Entry eboot = *image.find("PSP_GAME/SYSDIR/EBOOT.BIN");
    EXPECT_FALSE(eboot.directory);

    // Between them these cover lower and mixed case, leading, trailing and doubled separators, and
    // both slash kinds within one path. Each must reach the same extent as the plain spelling.
    for (const char* spelling : {"psp_game/sysdir/eboot.bin", "/PSP_GAME/SYSDIR/EBOOT.BIN",
                                 "\\PSP_GAME\\SYSDIR\\EBOOT.BIN", "Psp_Game\\SysDir/Eboot.Bin",
                                 "//psp_game//sysdir\\\\eboot.bin//"}) {
        const std::optional<IsoImage::Entry> entry = image.find(spelling);
        ASSERT_TRUE(entry) << spelling;
        EXPECT_EQ(entry->sector, eboot.sector) << spelling;
        EXPECT_EQ(entry->size, eboot.size) << spelling;
    }
    // A path made of nothing but separators means the root, whose entry must carry the extent and
    // size stored in the volume descriptor's root record.
    for (const char* root : {"", "/", "\\", "//"}) {
        const std::optional<IsoImage::Entry> entry = image.find(root);
        ASSERT_TRUE(entry) << root;
        EXPECT_TRUE(entry->directory);
        EXPECT_EQ(entry->sector, get_u32(bytes, kRootExtent));
        EXPECT_EQ(entry->size, get_u32(bytes, kRootSize));
    }
    EXPECT_TRUE(image.find("psp_game/usrdir/sound/bgm")->directory);
    // Dot components are the callers' to resolve.
    for (const char* missing : {"PSP_GAME/SYSDIR/EBOOT", "SYSDIR/EBOOT.BIN", "PSP_GAME/SYSDIR/EBOOT.BIN/X",
                                "PSP_GAME/./SYSDIR/EBOOT.BIN", "PSP_GAME/USRDIR/../SYSDIR"}) {
        // The first three fail because an extension may not be dropped, a path must start at the
        // root, and a file has no children.
        EXPECT_FALSE(image.find(missing)) << missing;
    }
}

TEST_F(IsoImageTest, ListGivesTheDirectChildrenInByteOrder) {
    IsoImage image(FIXTURE_DISC_GAME);
    // A file, a missing folder and the bare prefix PSP_GA all give an empty list and not an error,
    // so callers need find to tell them from an empty folder. PSP_GA would catch a lookup that
    // matched the start of PSP_GAME's paths without asking for a separator.
    const struct {
        const char* folder;
        std::vector<std::string> names;
    } cases[] = {
        {"", {"PSP_GAME", "UMD_DATA.BIN"}},
        {"psp_game", {"PARAM.SFO", "SYSDIR", "USRDIR"}},
        {"/PSP_GAME/USRDIR/", {"DATA.BIN", "MOVIES", "SOUND"}},
        {"PSP_GAME\\USRDIR\\Sound", {"BANK_LIST.TXT", "BGM"}},
        {"PSP_GAME/SYSDIR/EBOOT.BIN", {}},
        {"PSP_GA", {}},
        {"MISSING", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(image.list(c.folder), c.names) << c.folder;
}

TEST_F(IsoImageTest, ReadsAreClippedToTheImage) {
    IsoImage image(FIXTURE_DISC_GAME);
    const Bytes bytes = read_file(FIXTURE_DISC_GAME);
    const std::uint64_t size = image.size_bytes();

    Bytes span(100, 0xEE);
    EXPECT_EQ(image.read(size - 10, span), 10u);
    EXPECT_EQ(Bytes(span.begin(), span.begin() + 10), Bytes(bytes.end() - 10, bytes.end()));
    EXPECT_EQ(span[10], 0xEE) << "nothing is written past the count read";
    // The large offsets catch a bounds check that adds before comparing: 2^64 - 1 plus the span's
    // 100 bytes wraps to 99, which looks like a valid end. 2^63 is also the first value that a
    // signed 64-bit stream position cannot hold.
    for (const std::uint64_t offset : {size, size + 1, std::uint64_t{1} << 63, ~std::uint64_t{0}}) {
        EXPECT_EQ(image.read(offset, span), 0u) << offset;
    }
    EXPECT_EQ(image.read(0, std::span<std::uint8_t>()), 0u);
    // The stream's position after a clipped read does not leak into the next.
    EXPECT_EQ(image.read(kDescriptor, span), 100u);
    EXPECT_EQ(span, Bytes(bytes.begin() + kDescriptor, bytes.begin() + kDescriptor + 100));
}

TEST_F(IsoImageTest, OpeningRefusesWhatIsNotADiscImage) {
    Builder minimal(17);  // the descriptor sector and nothing after it
    minimal.root(0, 0);

    Bytes short_descriptor = minimal.bytes;
    // Leaves 34815 bytes, one fewer than the 34816 needed for sixteen leading sectors and a whole
    // descriptor.
    short_descriptor.resize(kDescriptor + kSector - 1);
    Bytes no_identifier = minimal.bytes;
    // The identifier CD001 starts at byte 1 of the descriptor, so this changes its first zero.
    no_identifier[kDescriptor + 3] = 'X';
    const struct {
        const char* name;
        Bytes bytes;
    } refused[] = {
        {"empty", {}},
        {"descriptor_offset_only", Bytes(kDescriptor, 0)},
        {"short_descriptor", short_descriptor},
        {"no_identifier", no_identifier},
    };
    for (const auto& c : refused) {
        const fs::path path = write(c.name, c.bytes);
        EXPECT_EQ(open_error(path), not_iso(path)) << c.name;
    }

    const fs::path missing = folder / "missing.iso";
    EXPECT_EQ(open_error(missing), "Cannot open disc image: " + path_to_utf8(missing));
    // The exception comes from asking a directory for its size and is not turned into a
    // kestle::Error.
    EXPECT_THROW(IsoImage{folder}, std::filesystem::filesystem_error) << "a folder has no file size";

    // One whole descriptor is enough, and its type byte is never examined.
    for (const std::uint8_t type : {1, 0, 0x42}) {
        Bytes bytes = minimal.bytes;
        bytes[kDescriptor] = type;
        IsoImage image(write("minimal", bytes));
        EXPECT_TRUE(image.find("")->directory);
        EXPECT_TRUE(image.list("").empty());
    }
}

TEST_F(IsoImageTest, HandLaidFoldersWithPaddingAndVersions) {
    Builder b(40);
    // The file extents in this image hold no data. Each record has its own sector and size, so the
    // checks below can tell which record an entry came from.
    const std::uint32_t sub = b.folder(25, {{std::string(1, '\0'), 25, 2048, true},
                                            {std::string(1, '\1'), 20, 0, true},
                                            {"Inner.Dat", 31, 3, false}});
    std::vector<Record> root = {
        {std::string(1, '\0'), 20, 0, true},
        {std::string(1, '\1'), 20, 0, true},
        {"README", 30, 5, false},  // no version suffix
        {"NOTES.TXT;1", 32, 7, false},
        {"NOTES.TXT;2", 33, 9, false},  // the later record of a name wins
        {"SUB", 25, sub, true},
    };
    // Past a zero length byte the records go on at the next sector.
    root.push_back({"LATE.BIN;1", 34, 11, false, true});
    const std::uint32_t root_size = b.folder(20, root);
    ASSERT_EQ(root_size, 2 * kSector);
    // The first sector's records take 34 + 34 + 40 + 44 + 44 + 36 = 232 bytes, so the zero length
    // byte at 232 must send the reader straight to byte 2048. A reader that searched the padding
    // for the next nonzero byte would stop at this 7.
    b.bytes[20 * kSector + 2000] = 7;  // junk in the padding is never read as a record
    b.root(20, root_size);

    IsoImage image(write("padding.iso", b.bytes));
    // The self and parent records are left out, the two NOTES.TXT versions share one name, and
    // LATE.BIN sorts first although it was recorded last.
    EXPECT_EQ(image.list(""), (std::vector<std::string>{"LATE.BIN", "NOTES.TXT", "README", "SUB"}));
    EXPECT_EQ(image.find("readme")->size, 5u);
    EXPECT_EQ(image.find("NOTES.TXT")->sector, 33u);
    EXPECT_EQ(image.find("late.bin")->sector, 34u);
    ASSERT_TRUE(image.find("sub/inner.dat"));
    EXPECT_EQ(image.find("sub/inner.dat")->sector, 31u);
    // Version suffixes are dropped when names are indexed but not when a path is looked up.
    EXPECT_FALSE(image.find("NOTES.TXT;2"));
}

TEST_F(IsoImageTest, AOneSectorFolderFullToItsLastByteKeepsItsLastFile) {
    Builder b(40);
    // 34 + 34 bytes of self and parent, 46 records of 42 bytes and one of
    // 48: exactly 2048 bytes, the last record ending on the sector's end.
    std::vector<Record> root = {{std::string(1, '\0'), 20, kSector, true}, {std::string(1, '\1'), 20, kSector, true}};
    for (int i = 0; i < 46; ++i) {
        // Starting at 1000 keeps each number at four digits, so the 46 records stay equally long.
        const std::string digits = std::to_string(1000 + i);
        root.push_back({"FILE" + digits, 30, 1, false});
    }
    root.push_back({"LAST_ONE.BIN;1", 31, 9, false});
    std::size_t used = 0;
    // Repeats the length formula of encode_record, to prove that the sector is exactly full. No
    // zero length byte then follows the last record, and the folder's size alone has to end the
    // scan; a bounds check off by one would lose LAST_ONE.BIN.
    for (const Record& r : root) used += (33 + r.name.size() + 1) & ~std::size_t{1};
    ASSERT_EQ(used, kSector);
    ASSERT_EQ(b.folder(20, root), kSector);
    b.root(20, kSector);

    IsoImage image(write("full.iso", b.bytes));
    ASSERT_TRUE(image.find("LAST_ONE.BIN"));
    EXPECT_EQ(image.find("last_one.bin")->sector, 31u);
    EXPECT_EQ(image.find("LAST_ONE.BIN")->size, 9u);
    EXPECT_EQ(image.list("").size(), 47u);
}

TEST_F(IsoImageTest, FoldersBelowSixteenLevelsAreIndexedButNotEntered) {
    Builder b(64);
    std::string path;
    std::string level16;
    // Folder L1 sits at sector 20 and each deeper one a sector later, holding its own file and a
    // record for the next level. L16 at sector 35 thus names L17 at sector 36, the first folder
    // that must be listed but not entered.
    for (int level = 1; level <= 18; ++level) {
        const std::string name = "L" + std::to_string(level);
        std::vector<Record> records = {{"F" + std::to_string(level) + ";1", 60, 1, false}};
        if (level < 18) records.push_back({"L" + std::to_string(level + 1), std::uint32_t(20 + level), 2048, true});
        b.folder(std::uint32_t(19 + level), records);
        path += (path.empty() ? "" : "/") + name;
        if (level == 16) level16 = path;
    }
    b.folder(19, {{"L1", 20, 2048, true}});
    b.root(19, 2048);

    IsoImage image(write("deep.iso", b.bytes));
    EXPECT_TRUE(image.find(level16 + "/F16"));
    ASSERT_TRUE(image.find(level16 + "/L17"));
    EXPECT_TRUE(image.find(level16 + "/L17")->directory);
    EXPECT_TRUE(image.list(level16 + "/L17").empty());
    EXPECT_FALSE(image.find(level16 + "/L17/F17"));
}

TEST_F(IsoImageTest, MalformedRecordsEndTheirFolder) {
    // Records A, B and C in the root; each case damages B.
    auto lay = [](Builder& b) {
        b.folder(20, {{std::string(1, '\0'), 20, 2048, true},
                      {std::string(1, '\1'), 20, 2048, true},
                      {"A;1", 30, 1, false},
                      {"B;1", 31, 1, false},
                      {"C;1", 32, 1, false}});
        b.root(20, 2048);
        return *find_record(b.bytes, 20, 2048, "B");
    };
    // The first three cases make B's length or bounds unusable, so C is lost as well: the next
    // record can only be reached through a length that holds. In the third the root shrinks to 124
    // bytes while B spans bytes 104 to 140. The last two leave B's length of 36 intact, so B alone
    // is skipped and C is still found.
    const struct {
        const char* name;
        std::function<void(Bytes&, std::size_t)> damage;
        std::vector<std::string> listed;
    } cases[] = {
        {"length below a record", [](Bytes& d, std::size_t b) { d[b] = 33; }, {"A"}},
        {"name past its record", [](Bytes& d, std::size_t b) { d[b + 32] = 200; }, {"A"}},
        {"record past its folder",
         [](Bytes& d, std::size_t b) { put_both32(d, kRootSize, std::uint32_t(b - 20 * kSector + 20)); },
         {"A"}},
        // A record without a name would take the key of its own folder.
        {"empty name", [](Bytes& d, std::size_t b) { d[b + 32] = 0; }, {"A", "C"}},
        {"version only", [](Bytes& d, std::size_t b) { d[b + 33] = ';'; }, {"A", "C"}},
    };
    for (const auto& c : cases) {
        Builder b(40);
        const std::size_t record = lay(b);
        c.damage(b.bytes, record);
        IsoImage image(write("records.iso", b.bytes));
        EXPECT_EQ(image.list(""), c.listed) << c.name;
        EXPECT_TRUE(image.find("")->directory) << c.name;
        // B's record gives sector 31, so a nameless B stored under the root's empty key would show
        // here.
        EXPECT_EQ(image.find("")->sector, 20u) << c.name;
    }
}

// Where the records that the damage cases change sit in the real image.
struct Layout {
    IsoImage::Entry root, psp_game, sysdir, usrdir;
    std::size_t sysdir_record, eboot_record, boot_record, data_record;
};

// The entries come from the fixture file and the record offsets from the given bytes, so those
// bytes must be an undamaged copy of it. The folder entries are filled first because the record
// searches need their extents.
Layout layout_of(const Bytes& bytes) {
    const IsoImage image(FIXTURE_DISC_GAME);
    Layout l{*image.find(""), *image.find("PSP_GAME"), *image.find("PSP_GAME/SYSDIR"), *image.find("PSP_GAME/USRDIR"),
             0, 0, 0, 0};
    l.sysdir_record = *find_record(bytes, l.psp_game.sector, l.psp_game.size, "SYSDIR");
    l.eboot_record = *find_record(bytes, l.sysdir.sector, l.sysdir.size, "EBOOT.BIN");
    l.boot_record = *find_record(bytes, l.sysdir.sector, l.sysdir.size, "BOOT.BIN");
    l.data_record = *find_record(bytes, l.usrdir.sector, l.usrdir.size, "DATA.BIN");
    return l;
}

// Turns an existing record into a folder record for the target's extent. Its name and length stay
// as they were, so the old path still finds it, now as a directory; the flag is OR-ed in to keep
// the other flag bits.
void make_folder(Bytes& bytes, std::size_t record, const IsoImage::Entry& target) {
    put_both32(bytes, record + 2, target.sector);
    put_both32(bytes, record + 10, target.size);
    bytes[record + 25] |= 2;
}

TEST_F(IsoImageTest, DamagedDiscsOpenWithoutTheirDamagedParts) {
    const Bytes pristine = read_file(FIXTURE_DISC_GAME);
    const Layout l = layout_of(pristine);
    const std::uint32_t sectors = std::uint32_t(pristine.size() / kSector);

    using Check = std::function<void(IsoImage&)>;
    // A folder whose extent does not fit in the image keeps its own entry but gets no children,
    // and its sibling USRDIR must be unaffected.
    const Check sysdir_not_entered = [](IsoImage& image) {
        ASSERT_TRUE(image.find("PSP_GAME/SYSDIR"));
        EXPECT_TRUE(image.find("PSP_GAME/SYSDIR")->directory);
        EXPECT_TRUE(image.list("PSP_GAME/SYSDIR").empty());
        EXPECT_TRUE(image.find("PSP_GAME/USRDIR/DATA.BIN")) << "the rest of the disc stays";
    };
    // Each damage function edits a copy of the disc at offsets taken from l. In the wrapping case,
    // 0x00200000 sectors of 2048 bytes are exactly 2^32, so a 32-bit product would drop them and
    // SYSDIR would list USRDIR's files.
    const struct {
        const char* name;
        std::function<void(Bytes&)> damage;
        Check check;
    } cases[] = {
        {"folder extent past the end", [&](Bytes& d) { put_both32(d, l.sysdir_record + 2, sectors + 1); },
         sysdir_not_entered},
        // In 32-bit arithmetic this extent would land on the folder USRDIR.
        {"folder extent that wraps",
         [&](Bytes& d) { put_both32(d, l.sysdir_record + 2, 0x00200000 + l.usrdir.sector); }, sysdir_not_entered},
        {"folder size absurd", [&](Bytes& d) { put_both32(d, l.sysdir_record + 10, 0xFFFFFFFF); },
         sysdir_not_entered},
        {"folder size one past the end",
         [&](Bytes& d) { put_both32(d, l.sysdir_record + 10, std::uint32_t(d.size() - l.sysdir.sector * kSector + 1)); },
         sysdir_not_entered},
        {"root size absurd", [&](Bytes& d) { put_both32(d, kRootSize, 0xFFFFFFFF); },
         [](IsoImage& image) {
             EXPECT_TRUE(image.find("")->directory);
             EXPECT_TRUE(image.list("").empty());
         }},
        {"folder that names itself", [&](Bytes& d) { make_folder(d, l.eboot_record, l.sysdir); },
         [](IsoImage& image) {
             EXPECT_TRUE(image.find("PSP_GAME/SYSDIR/EBOOT.BIN")->directory);
             // The record now points at SYSDIR's own extent, which has already been read; entering
             // it again would list SYSDIR's names here.
             EXPECT_TRUE(image.list("PSP_GAME/SYSDIR/EBOOT.BIN").empty());
             EXPECT_TRUE(image.find("PSP_GAME/SYSDIR/BOOT.BIN"));
         }},
        {"folders that name their ancestors",
         [&](Bytes& d) {
             make_folder(d, l.boot_record, l.psp_game);
             make_folder(d, l.eboot_record, l.root);
         },
         [](IsoImage& image) {
             EXPECT_TRUE(image.list("PSP_GAME/SYSDIR/BOOT.BIN").empty());
             EXPECT_TRUE(image.list("PSP_GAME/SYSDIR/EBOOT.BIN").empty());
             EXPECT_TRUE(image.find("PSP_GAME/USRDIR/DATA.BIN"));
         }},
        {"file extent past the end", [&](Bytes& d) { put_both32(d, l.data_record + 2, 0xFFFFFFFF); },
         [](IsoImage& image) {
             // Indexed as recorded, so that a reader learns the disc is incomplete.
             const IsoImage::Entry entry = *image.find("PSP_GAME/USRDIR/DATA.BIN");
             EXPECT_EQ(entry.sector, 0xFFFFFFFFu);
             Bytes span(64);
             // The offset is close to 2^43, far beyond the image, so the read returns nothing and
             // does not throw.
             EXPECT_EQ(image.read(std::uint64_t{entry.sector} * kSector, span), 0u);
         }},
        {"cut inside a folder", [&](Bytes& d) { d.resize(l.usrdir.sector * kSector + 100); },
         [](IsoImage& image) {
             EXPECT_TRUE(image.find("PSP_GAME/USRDIR")->directory);
             // The first 100 bytes of the folder are still in the image, but an extent that is
             // only partly there is not read at all.
             EXPECT_TRUE(image.list("PSP_GAME/USRDIR").empty());
         }},
    };
    for (const auto& c : cases) {
        // The checks run inside shared lambdas that do not know their case, so the trace adds its
        // name to failures.
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps damage from adding up and keeps the offsets in l valid.
        Bytes bytes = pristine;
        c.damage(bytes);
        IsoImage image(write("damaged.iso", bytes));
        c.check(image);
    }

    Bytes cut = pristine;
    // The identifier survives this cut, but the descriptor's sector is no longer whole.
    cut.resize(kDescriptor + 100);
    const fs::path cut_path = write("cut.iso", cut);
    EXPECT_EQ(open_error(cut_path), not_iso(cut_path));
    Bytes wiped = pristine;
    wiped[kDescriptor + 1] = 0;
    const fs::path wiped_path = write("wiped.iso", wiped);
    EXPECT_EQ(open_error(wiped_path), not_iso(wiped_path));
}

TEST_F(IsoImageTest, AFolderFullOfLoopsOpensQuickly) {
    // Forty records that each name the folder itself: entered again and
    // again, they would multiply down to the depth limit.
    Builder b(40);
    std::vector<Record> records;
    // Without a check for folders already entered, forty choices at each of sixteen levels would
    // mean about 40^16 visits. No time is measured: a regression would show as a test that does
    // not finish.
    for (int i = 0; i < 40; ++i) records.push_back({"LOOP" + std::to_string(i), 20, 2048, true});
    ASSERT_EQ(b.folder(20, records), 2048u);
    b.root(20, 2048);
    IsoImage image(write("loops.iso", b.bytes));
    EXPECT_EQ(image.list("").size(), 40u);
    // The root's own extent counts as entered from the start, so not even the first loop is
    // followed.
    EXPECT_TRUE(image.list("LOOP0").empty());
}

}  // namespace
}  // namespace zorvik
