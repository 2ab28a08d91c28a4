/*
 * Checks the snapshot of a save from capture through validation, encoding, decoding and digest,
 * and then the routines that read and write single save files. raw writes encodings by hand, so a
 * count or length can disagree with what follows and decode can be tested apart from encode. Most
 * failures are compared by their exact text, which also shows which of several checks comes first.
 */
#include "profiles/zorvik/cloud/snapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/atomic_file.h"
#include "profiles/zorvik/cloud/save_file_routines.h"
#include "tests/profiles/zorvik/cloud/cloud_test_support.h"
#include "tests/support/temp_folder.h"

namespace zorvik::cloud {
namespace {

namespace fs = std::filesystem;
using test::bytes_of;
using test::put_save;
using test::sfo_text;
using test::snapshot_of;
using vosk::testing::read_test_file;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

// Gives the text of the failure, or a placeholder no case expects, so that a call which wrongly
// succeeds fails the comparison.
std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

// The same byte order as in the encoding: 0x1800001 becomes 01 00 80 01.
void le32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(char(v >> shift));
}

// An encoding written field by field, so a test can break any one of them.
std::string raw(std::uint32_t count, const std::vector<std::pair<std::string, std::string>>& entries) {
    // The count is written as given and not taken from the entries, so raw(19, {}) declares 19
    // files and holds none.
    std::string out = "VOSKSNP1";
    le32(out, count);
    for (const auto& [path, data] : entries) {
        le32(out, std::uint32_t(path.size()));
        out += path;
        le32(out, std::uint32_t(data.size()));
        out += data;
    }
    return out;
}

std::vector<std::string> paths_of(const Snapshot& s) {
    std::vector<std::string> out;
    for (const File& f : s.files) out.push_back(f.path);
    return out;
}

TEST(CloudSnapshot, EmptyStickIsTwelveBytesAndDecodesBack) {
    TempFolder stick;
    const Snapshot empty = capture(stick.path());
    EXPECT_TRUE(empty.files.empty());
    const std::vector<std::uint8_t> encoded = encode(empty);
    // The length has to be given, because a string made from the bare literal would end at the
    // first zero byte and have 8 bytes instead of 12.
    EXPECT_EQ(encoded, bytes_of(std::string("VOSKSNP1\0\0\0\0", 12)));
    EXPECT_TRUE(decode(encoded).files.empty());
}

TEST(CloudSnapshot, CaptureTakesTheSixNamesOfTheThreeFoldersInTableOrder) {
    TempFolder stick;
    // The folders and files are made in another order than the one expected below, so the result
    // cannot simply follow the order of creation.
    put_save(stick.path(), "TQPL27936", "europe", {{"SND0.AT3", "snd"}});
    put_save(stick.path(), "TQRZ04172", "main", {{"PIC1.PNG", "pic"}, {"ICON0.PNG", "icon"}, {"OTHER.BIN", "x"}});
    put_save(stick.path(), "TQXX00000", "another game");
    const Snapshot s = capture(stick.path());
    // OTHER.BIN is left out because its name is not one of the six, and TQXX00000 because it is
    // not one of the three folders.
    EXPECT_EQ(paths_of(s), (std::vector<std::string>{"TQRZ04172/KORVELD.BIN", "TQRZ04172/PARAM.SFO",
                                                     "TQRZ04172/ICON0.PNG", "TQRZ04172/PIC1.PNG",
                                                     "TQPL27936/KORVELD.BIN", "TQPL27936/PARAM.SFO",
                                                     "TQPL27936/SND0.AT3"}));
    EXPECT_EQ(s.files[0].bytes, bytes_of("main"));
    EXPECT_EQ(decode(encode(s)).files.size(), 7u);
}

TEST(CloudSnapshot, ValidationRefusesEachBrokenRuleWithItsText) {
    Snapshot nineteen;
    // Three folders with six names each allow 18 files, so 19 is one too many. These are also
    // duplicates without any data file, so the message shows that the count is checked first.
    for (int i = 0; i < 19; ++i) nineteen.files.push_back(File{"TQRZ04172/ICON0.PNG", {}});
    // The cases for PARAM.SFO part two rules: the first is one byte short of 20, while the second
    // has its 20 bytes and fails on the magic alone. Data and metadata are both required, so a
    // folder with just one of them is refused.
    const struct {
        const char* what;
        Snapshot snapshot;
        const char* message;
    } cases[] = {
        {"19 files", nineteen, "Too many files in cloud save."},
        {"only an icon", snapshot_of({{"TQRZ04172/ICON0.PNG", "i"}}), "Cloud save is missing its data or metadata."},
        {"no metadata", snapshot_of({{"TQVX18264/KORVELD.BIN", "d"}}), "Cloud save is missing its data or metadata."},
        {"19-byte PARAM.SFO", snapshot_of({{"TQRZ04172/KORVELD.BIN", "d"}, {"TQRZ04172/PARAM.SFO", sfo_text().substr(0, 19)}}),
         "Cloud save metadata is not a PSP save."},
        {"PARAM.SFO without the magic",
         snapshot_of({{"TQRZ04172/KORVELD.BIN", "d"}, {"TQRZ04172/PARAM.SFO", "XPSF" + std::string(16, 'a')}}),
         "Cloud save metadata is not a PSP save."},
        {"empty data", snapshot_of({{"TQRZ04172/KORVELD.BIN", ""}, {"TQRZ04172/PARAM.SFO", sfo_text()}}),
         "Cloud save data is empty."},
        {"another file", snapshot_of({{"TQRZ04172/OTHER.BIN", "x"}}), "Invalid or duplicate cloud save path."},
        {"lower case", snapshot_of({{"tqrz04172/param.sfo", sfo_text()}}), "Invalid or duplicate cloud save path."},
        {"twice", snapshot_of({{"TQRZ04172/KORVELD.BIN", "a"}, {"TQRZ04172/KORVELD.BIN", "b"}}),
         "Invalid or duplicate cloud save path."},
        {"outside", snapshot_of({{"../TQRZ04172/KORVELD.BIN", "a"}}), "Invalid or duplicate cloud save path."},
    };
    for (const auto& c : cases) EXPECT_EQ(message_of([&] { validate(c.snapshot); }), c.message) << c.what;
    // encode validates for itself, so an invalid snapshot cannot be written even if the caller
    // skipped the check.
    EXPECT_EQ(message_of([&] { encode(cases[1].snapshot); }), cases[1].message);
}

TEST(CloudSnapshot, TheSizeLimitIsOnTheEncodingSoEveryValidSnapshotDecodes) {
    // 12 for the header, 8 + 21 and 8 + 19 for the two entries, 20 of metadata.
    const std::size_t fits = kMaxSnapshotBytes - 12 - (8 + 21) - (8 + 19) - 20;
    Snapshot s = test::save_snapshot(std::string(fits, 'd'));
    const std::vector<std::uint8_t> encoded = encode(s);
    EXPECT_EQ(encoded.size(), kMaxSnapshotBytes);
    EXPECT_EQ(decode(encoded).files, s.files);
    // The data alone is still 87 bytes below the limit, so a check on file sizes instead of the
    // encoding would let this through.
    s.files[0].bytes.push_back('d');
    EXPECT_EQ(message_of([&] { validate(s); }), "Cloud save exceeds its size limit.");
}

TEST(CloudSnapshot, DecodingRefusesBrokenInputWithItsText) {
    // Offsets for the cuts below: magic at 0, count at 8, path length at 12, the 21 characters of
    // the path at 16, data length at 37, data at 41.
    const std::string good = raw(2, {{"TQRZ04172/KORVELD.BIN", "d"}, {"TQRZ04172/PARAM.SFO", sfo_text()}});
    std::string long_length = "VOSKSNP1";
    le32(long_length, 1);
    // One more than 24 MiB, so it is refused as a length before it is looked at as a path length;
    // 49 passes that first limit and gets the path message.
    le32(long_length, 0x1800001);
    std::string path_49 = "VOSKSNP1";
    le32(path_49, 1);
    le32(path_49, 49);  // nothing follows: the length alone is refused
    // The count goes through the same length limit, hence its message for 0x1800001, while 19
    // passes it and is refused before any entry is read. The three cuts end after 10 of 21 path
    // characters, after 2 of 4 length bytes, and just before the single data byte.
    const struct {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"11 bytes", std::string("VOSKSNP1\0\0\0", 11), "Invalid snapshot size."},
        {"one byte over", "VOSKSNP1" + std::string(kMaxSnapshotBytes - 8 + 1, '\0'), "Invalid snapshot size."},
        {"magic", std::string("VOSKSNP2\0\0\0\0", 12), "Invalid save snapshot."},
        {"19 files", raw(19, {}), "Too many cloud save files."},
        {"count over the length limit", raw(0x1800001, {}), "Invalid cloud save length."},
        {"entry missing", raw(1, {}), "Truncated cloud save."},
        {"path of 49", path_49, "Invalid cloud save path."},
        {"path length over the limit", long_length, "Invalid cloud save length."},
        {"path cut short", good.substr(0, 12 + 4 + 10), "Truncated cloud save."},
        {"data length cut short", good.substr(0, 12 + 4 + 21 + 2), "Truncated cloud save."},
        {"data cut short", raw(1, {{"TQRZ04172/KORVELD.BIN", "d"}}).substr(0, 12 + 4 + 21 + 4), "Truncated cloud save."},
        {"extra byte", good + "x", "Unexpected snapshot contents."},
        {"decoded but invalid", raw(1, {{"TQRZ04172/OTHER.BIN", "x"}}), "Invalid or duplicate cloud save path."},
        {"missing metadata", raw(1, {{"TQRZ04172/KORVELD.BIN", "d"}}), "Cloud save is missing its data or metadata."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(message_of([&] { decode(bytes_of(c.bytes)); }), c.message) << c.what;
    // The uncut input decodes, so the failures above come from the damage and not from the base.
    EXPECT_EQ(decode(bytes_of(good)).files.size(), 2u);
}

TEST(CloudSnapshot, StoredOrderIsKeptButTheDigestIsThatOfTheSortedEncoding) {
    const std::string unsorted = raw(2, {{"TQRZ04172/PARAM.SFO", sfo_text()}, {"TQRZ04172/KORVELD.BIN", "d"}});
    const Snapshot decoded = decode(bytes_of(unsorted));
    EXPECT_EQ(paths_of(decoded), (std::vector<std::string>{"TQRZ04172/PARAM.SFO", "TQRZ04172/KORVELD.BIN"}));
    const std::string sorted = raw(2, {{"TQRZ04172/KORVELD.BIN", "d"}, {"TQRZ04172/PARAM.SFO", sfo_text()}});
    // decode keeps the order it finds and encode sorts, so encoding a decoded snapshot need not
    // give the same bytes back. The digest follows the sorted form, which makes it equal for equal
    // files in any order.
    EXPECT_EQ(encode(decoded), bytes_of(sorted));
    EXPECT_EQ(digest(decoded), digest(decode(bytes_of(sorted))));
    const std::string d = digest(decoded);
    EXPECT_EQ(d.size(), 64u);
    EXPECT_EQ(d.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(d, digest(test::save_snapshot("e")));
}

TEST(CloudSnapshot, SymbolicLinksAreRefused) {
    // arrange builds the real files and puts one link on the stick, each time at a deeper level.
    // Every link has a valid target, so following it would work and only the check can refuse it.
    struct Case {
        const char* what;
        std::function<void(const fs::path& stick, const fs::path& elsewhere)> arrange;
        const char* message;
    };
    const Case cases[] = {
        {"SAVEDATA",
         [](const fs::path& stick, const fs::path& elsewhere) {
             put_save(elsewhere, "TQRZ04172", "d");
             fs::create_directories(stick / "PSP");
             fs::create_directory_symlink(elsewhere / "PSP" / "SAVEDATA", stick / "PSP" / "SAVEDATA");
         },
         "Refusing a symbolic save directory."},
        {"game save folder",
         [](const fs::path& stick, const fs::path& elsewhere) {
             put_save(elsewhere, "TQRZ04172", "d");
             fs::create_directories(stick / "PSP" / "SAVEDATA");
             // The link uses the name of one of the three folders, since capture does not look at
             // others.
             fs::create_directory_symlink(test::save_dir(elsewhere, "TQRZ04172"), test::save_dir(stick, "TQVX18264"));
         },
         "Refusing a symbolic save directory."},
        {"save file",
         [](const fs::path& stick, const fs::path& elsewhere) {
             put_save(stick, "TQRZ04172", "d");
             write_test_file(elsewhere / "secret", "not a save");
             fs::create_symlink(elsewhere / "secret", test::save_dir(stick, "TQRZ04172") / "ICON0.PNG");
         },
         "Refusing a symbolic link in save data."},
    };
    for (const Case& c : cases) {
        TempFolder stick, elsewhere;
        c.arrange(stick.path(), elsewhere.path());
        EXPECT_EQ(message_of([&] { capture(stick.path()); }), c.message) << c.what;
    }
}

TEST(CloudSaveFiles, ReadingStopsAtTwentyFourMebibytes) {
    TempFolder folder;
    const fs::path file = folder / "big";
    write_test_file(file, "");
    // Growing the file this way reaches the limit without building 24 MiB of content in the test.
    // Exactly the limit is still read, and one byte more is not.
    fs::resize_file(file, kMaxLength);
    EXPECT_EQ(read_save_file(file).size(), kMaxLength);
    fs::resize_file(file, kMaxLength + 1);
    EXPECT_EQ(message_of([&] { read_save_file(file); }), "Save file is too large.");
    // Something else in the file's place is refused without waiting on it.
    fs::remove(file);
    // Opening a pipe for reading normally waits for a writer, and there is none here, so a plain
    // open would hang the test.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(message_of([&] { read_save_file(file); }), "Cannot read the complete save file.");
}

TEST(CloudSaveFiles, WritesGoThroughATempAndNeverThroughALink) {
    TempFolder folder;
    // Neither "deep" nor "er" exists, so the write has to make the parent folders.
    const fs::path file = folder / "deep" / "er" / "baseline";
    write_save_file(file, bytes_of("first"));
    EXPECT_EQ(read_test_file(file), "first");

    // Fails only the last step: the new content is written to the temp but never takes the file's
    // name. The hook is global and has to be cleared before the next write.
    vosk::platform::set_atomic_write_fault([](std::string_view step, const fs::path&) { return step != "rename"; });
    EXPECT_EQ(message_of([&] { write_save_file(file, bytes_of("second")); }), "Cannot finish writing the save file.");
    vosk::platform::set_atomic_write_fault(nullptr);
    EXPECT_EQ(read_test_file(file), "first");
    // One entry is the old file itself, so the temp was removed after the failure.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    write_test_file(folder / "target", "untouched");
    fs::create_symlink(folder / "target", folder / "link");
    EXPECT_EQ(message_of([&] { write_save_file(folder / "link", bytes_of("x")); }),
              "Refusing a symbolic link in save data.");
    EXPECT_EQ(read_test_file(folder / "target"), "untouched");
}

}  // namespace
}  // namespace zorvik::cloud
