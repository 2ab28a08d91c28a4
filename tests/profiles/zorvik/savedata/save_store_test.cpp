/*
 * Checks writing, loading, measuring and deleting saves by working on real files under a temporary
 * memory stick folder. The fixture holds that folder and the helpers that read, rewrite or damage
 * PARAM.SFO, and the tests go through the store's own calls before looking at the bytes on disk,
 * the returned status and message, and the captured log. Damage is made after a good write, so a
 * refusal can be traced to the one thing changed. Several tests compare a snapshot of the whole
 * tree before and after a refused call, because a refusal must also leave the disk as it was.
 */
#include "profiles/zorvik/savedata/save_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/atomic_file.h"
#include "profiles/zorvik/savedata/save_backups.h"
#include "profiles/zorvik/savedata/param_sfo.h"
#include "profiles/zorvik/savedata/save_protection.h"
#include "profiles/zorvik/savedata/save_files.h"
#include "profiles/zorvik/savedata/save_state.h"
#include "tests/profiles/zorvik/savedata/save_test_support.h"
#include "tests/support/temp_folder.h"

namespace zorvik::savedata {
namespace {

namespace fs = std::filesystem;
using test::hex_block;
using test::pattern_bytes;
using testing::HasSubstr;

const Block kKey = hex_block("00112233445566778899aabbccddeeff");
const Block kOtherKey = hex_block("ffeeddccbbaa99887766554433221100");

// The save part of the name stays empty, so the folder is the game's name alone, as folder()
// expects. Without a key the store writes and reads the data file plain.
SaveFiles request(std::optional<Block> key = std::nullopt, std::string file = "DATA.BIN") {
    return SaveFiles{"TQRZ04172", "", std::move(file), key};
}

// No icon is set, so a default write makes just PARAM.SFO and the data file. The exact sizes
// expected below rely on that.
SaveContents contents(std::size_t size = 100) {
    SaveContents c;
    c.data = pattern_bytes(size);
    c.title = "The Game";
    c.savedata_title = "Hunter";
    c.detail = "Rank 3";
    c.parental_level = 5;
    return c;
}

// The members are public because the damage lambdas in the case table are plain functions that
// reach the fixture through a SaveStore reference. GoogleTest builds a new fixture for each test,
// so tests do not share a stick folder.
class SaveStore : public testing::Test {
public:
    fs::path stick() const { return temp_.path(); }
    fs::path folder() const { return temp_ / "PSP/SAVEDATA/TQRZ04172"; }

    // A failed ASSERT here returns from this helper only. The calling test goes on and meets the
    // missing save in its own checks.
    void write(const SaveFiles& files, const SaveContents& c = contents()) {
        std::string message;
        ASSERT_TRUE(write_save(stick(), files, c, message)) << message;
    }

    // Parses the file again on every call, so a copy taken before a rewrite does not follow it.
    ParamSfo param_sfo() const {
        const auto bytes = test::bytes_of(vosk::testing::read_test_file(folder() / "PARAM.SFO"));
        return ParamSfo::parse(bytes).value();
    }

    // Rewrites PARAM.SFO after a change to its table, signed again in mode.
    void rewrite_param_sfo(const ParamSfo& sfo, std::optional<CryptMode> mode) {
        // Signing comes after serializing because the signature is stored in the serialized bytes
        // themselves. With no mode, whatever SAVEDATA_PARAMS holds is written as it stands, so an
        // old signature stops matching once the table has changed. The offset is looked up only
        // for signing, which lets a table without SAVEDATA_PARAMS be written too.
        auto bytes = sfo.serialize();
        if (mode) sign_param_sfo(bytes, *sfo.data_offset("SAVEDATA_PARAMS"), *mode);
        vosk::testing::write_test_file(folder() / "PARAM.SFO", std::string(bytes.begin(), bytes.end()));
    }

    // Changes the flag byte of SAVEDATA_PARAMS in place, signing nothing.
    void flip_flags(std::uint8_t flags) {
        std::string bytes = vosk::testing::read_test_file(folder() / "PARAM.SFO");
        // 4528 is where SAVEDATA_PARAMS starts in the 4912-byte PARAM.SFO the store writes, and
        // its first byte holds the flags. The signature after it stays as it was, so flags and
        // signature now disagree. at() throws on a shorter file instead of writing past its end.
        bytes.at(4528) = char(flags);
        vosk::testing::write_test_file(folder() / "PARAM.SFO", bytes);
    }

    vosk::testing::TempFolder temp_;
};

// The list is filled with a pattern instead of real records, so a store that parsed and rebuilt it
// would be noticed as well as one that dropped it.
TEST_F(SaveStore, PlainSaveRoundTripsAndCarriesTheOldFileList) {
    // An earlier PARAM.SFO's list survives an unkeyed write unchanged.
    ParamSfo old;
    // 3168 bytes are 99 records of 32 bytes, the full size of the list.
    old.set_binary("SAVEDATA_FILE_LIST", pattern_bytes(3168, 3), 3168);
    rewrite_param_sfo(old, std::nullopt);

    write(request());
    const auto sfo_bytes = vosk::testing::read_test_file(folder() / "PARAM.SFO");
    ASSERT_EQ(sfo_bytes.size(), 4912u);
    // The explicit length keeps the closing NUL in the comparison. Built from the bare literal,
    // the string would end at the NUL and hold two characters against the three read.
    EXPECT_EQ(sfo_bytes.substr(264, 3), std::string("MS\0", 3));
    EXPECT_EQ(sfo_bytes.substr(1296, 10), std::string("TQRZ04172\0", 10));
    // A plain save has flags 0 and no signature, so all 128 bytes of SAVEDATA_PARAMS stay zero.
    EXPECT_EQ(sfo_bytes.substr(4528, 128), std::string(128, '\0'));
    const ParamSfo sfo = param_sfo();
    EXPECT_EQ(*sfo.binary("SAVEDATA_FILE_LIST"), pattern_bytes(3168, 3));
    EXPECT_EQ(sfo.integer("PARENTAL_LEVEL"), 5u);
    EXPECT_EQ(vosk::testing::read_test_file(folder() / "DATA.BIN").size(), 100u);

    const LoadResult loaded = load_save(stick(), request());
    ASSERT_EQ(loaded.status, LoadResult::kLoaded) << loaded.message;
    EXPECT_EQ(loaded.contents.data, pattern_bytes(100));
    EXPECT_EQ(loaded.contents.title, "The Game");
    EXPECT_EQ(loaded.contents.savedata_title, "Hunter");
    EXPECT_EQ(loaded.contents.detail, "Rank 3");
    EXPECT_EQ(loaded.contents.parental_level, 5u);
    EXPECT_TRUE(save_exists(stick(), request()));
    // The size is the sum of the two files, 4912 + 100 = 5012 bytes.
    EXPECT_EQ(save_size(stick(), request()), 4912u + 100u);
}

// Follows a keyed write through its three marks on disk: the enciphered data file, its hash in the
// file list and the signature over PARAM.SFO.
TEST_F(SaveStore, KeyedSaveIsEncipheredListedAndSigned) {
    SaveContents c = contents(1000);
    c.icon0 = test::bytes_of("png");
    write(request(kKey), c);
    // 1000 bytes are padded to the next multiple of 16, which is 1008, and one more 16-byte block
    // is stored with them, giving 1024.
    EXPECT_EQ(fs::file_size(folder() / "DATA.BIN"), 16u + 1008u);
    EXPECT_EQ(vosk::testing::read_test_file(folder() / "ICON0.PNG"), "png");
    EXPECT_FALSE(fs::exists(folder() / "PIC1.PNG"));

    const auto sfo_bytes = test::bytes_of(vosk::testing::read_test_file(folder() / "PARAM.SFO"));
    ASSERT_EQ(sfo_bytes.size(), 4912u);
    // 0x41 is the flag byte of a save written in mode 5. Messages print it in decimal, as 65.
    EXPECT_EQ(sfo_bytes[4528], 0x41);
    EXPECT_TRUE(verify_param_sfo(sfo_bytes, 4528));
    const auto list = *param_sfo().binary("SAVEDATA_FILE_LIST");
    // A record begins with the file name and a NUL. The first record is taken because the list was
    // empty.
    EXPECT_EQ(std::string(list.begin(), list.begin() + 9), std::string("DATA.BIN\0", 9));
    const auto stored = test::bytes_of(vosk::testing::read_test_file(folder() / "DATA.BIN"));
    // The hash covers the file as stored, after enciphering, so it can be checked before anything
    // is deciphered.
    EXPECT_EQ(listed_hash(param_sfo(), "DATA.BIN"), data_file_hash(stored, CryptMode::Mode5, kKey));

    const LoadResult loaded = load_save(stick(), request(kKey));
    ASSERT_EQ(loaded.status, LoadResult::kLoaded) << loaded.message;
    // The true length is not kept, so the padding comes back as data: 1000 bytes written load as
    // 1008, the last eight of them zero.
    auto expected = pattern_bytes(1000);
    expected.resize(1008, 0);
    EXPECT_EQ(loaded.contents.data, expected);
    // 4912 for PARAM.SFO, 1024 for the stored data and 3 for the icon. The request carries no key
    // because measuring deciphers nothing.
    EXPECT_EQ(save_size(stick(), request()), 4912u + 1024u + 3u);
}

// Each row writes a good 40-byte save with one key, damages it or not, then loads it with a key
// that may differ. Some mismatches are mended with a line in the log and still load; the others
// must name what is wrong.
TEST_F(SaveStore, BrokenAndMismatchedSavesGiveTheirLines) {
    // Null means nothing to do for damage and nothing to check for log. The message must match
    // whole, while log is only looked for within what was printed. damage is a plain function
    // pointer, so its lambdas capture nothing and get the fixture as an argument.
    struct Case {
        const char* what;
        std::optional<Block> write_key;
        std::optional<Block> load_key;
        void (*damage)(SaveStore&);
        std::uint32_t status;
        const char* message;
        const char* log;
    };
    // The rows separate three witnesses of how a save was written: the flags, the signature of
    // PARAM.SFO and the hash in the file list. A keyed save whose flags were changed to mode 1
    // loads because its hash still matches as mode 5, but a plain save flagged 1 or 65 has no hash
    // to settle the matter and is refused.
    const Case cases[] = {
        {"no key passed", kKey, std::nullopt, nullptr, LoadResult::kBroken,
         "the save is encrypted with a game key but the game passed none", nullptr},
        {"another game key", kKey, kOtherKey, nullptr, LoadResult::kLoaded, "",
         "[savedata] DATA.BIN was written with another game key; using the key its hash carries\n"},
        {"unknown flags", std::nullopt, std::nullopt,
         [](SaveStore& t) {
             ParamSfo sfo = t.param_sfo();
             auto params = *sfo.binary("SAVEDATA_PARAMS");
             // Only the flags change in the table and nothing is signed, so the refusal comes from
             // the flag value itself.
             params[0] = 0x02;
             sfo.set_binary("SAVEDATA_PARAMS", params, 128);
             t.rewrite_param_sfo(sfo, std::nullopt);
         },
         LoadResult::kBroken, "unknown SAVEDATA_PARAMS flags 2", nullptr},
        {"flagged as mode 3, hashed as mode 5", kKey, kKey,
         [](SaveStore& t) { t.rewrite_param_sfo(t.param_sfo(), CryptMode::Mode3); }, LoadResult::kLoaded, "",
         "[savedata] DATA.BIN matches its hash as mode 5, not mode 3 as flagged\n"},
        {"unreadable PARAM.SFO", std::nullopt, std::nullopt,
         [](SaveStore& t) { vosk::testing::write_test_file(t.folder() / "PARAM.SFO", "junk"); },
         LoadResult::kBroken, "PARAM.SFO is unreadable", nullptr},
        {"mode 1 hash that matches nothing", kKey, kKey,
         [](SaveStore& t) {
             // PARAM.SFO is signed again first, so flags and signature agree and only the data can
             // be at fault. The 48 bytes are three whole blocks, which keeps the length from being
             // the complaint.
             t.rewrite_param_sfo(t.param_sfo(), CryptMode::Mode1);
             vosk::testing::write_test_file(t.folder() / "DATA.BIN", std::string(48, 'x'));
         },
         LoadResult::kBroken, "DATA.BIN does not match its hash in PARAM.SFO", nullptr},
        {"too short to be encrypted", kKey, kKey,
         [](SaveStore& t) {
             // An empty list: nothing to verify, so decryption meets the short file.
             ParamSfo sfo = t.param_sfo();
             // With the old list kept, the hash check would fail first and the row would report a
             // mismatch instead of the short file.
             sfo.set_binary("SAVEDATA_FILE_LIST", std::vector<std::uint8_t>(3168, 0), 3168);
             t.rewrite_param_sfo(sfo, CryptMode::Mode5);
             // 15 bytes is one less than the 16-byte block stored with the enciphered data.
             vosk::testing::write_test_file(t.folder() / "DATA.BIN", std::string(15, 'x'));
         },
         LoadResult::kBroken, "DATA.BIN is too short to be encrypted", nullptr},
        {"data file missing", kKey, kKey, [](SaveStore& t) { fs::remove(t.folder() / "DATA.BIN"); },
         LoadResult::kNoSave, "", nullptr},
        // A data file there but not one to read: never opened in a way that
        // blocks, never read past what a save can hold.
        {"data file a FIFO", kKey, kKey,
         [](SaveStore& t) {
             // mkfifo fails when the path exists, so the real data file has to go first. Opening a
             // FIFO for reading normally waits for a writer, and here none comes, so a load that
             // simply opened it would hang the test.
             fs::remove(t.folder() / "DATA.BIN");
             ASSERT_EQ(::mkfifo((t.folder() / "DATA.BIN").c_str(), 0600), 0);
         },
         LoadResult::kBroken, "DATA.BIN is a FIFO, not a regular file", nullptr},
        {"data file a link to /dev/zero", kKey, kKey,
         [](SaveStore& t) {
             // Reading /dev/zero has no end, so a load that followed the link would not come to
             // the end of the file.
             fs::remove(t.folder() / "DATA.BIN");
             fs::create_symlink("/dev/zero", t.folder() / "DATA.BIN");
         },
         LoadResult::kBroken, "DATA.BIN is a symbolic link, not a regular file", nullptr},

        // One flag byte changed on disk, nothing else.
        {"keyed save flagged plain", kKey, kKey, [](SaveStore& t) { t.flip_flags(0x00); }, LoadResult::kBroken,
         "SAVEDATA_PARAMS flags say the save is plain, but it was written in mode 5", nullptr},
        {"keyed save flagged plain, loaded without a key", kKey, std::nullopt, [](SaveStore& t) { t.flip_flags(0x00); },
         LoadResult::kBroken, "SAVEDATA_PARAMS flags say the save is plain, but it was written in mode 5", nullptr},
        {"plain save flagged mode 1", std::nullopt, std::nullopt, [](SaveStore& t) { t.flip_flags(0x01); },
         LoadResult::kBroken,
         "SAVEDATA_PARAMS flags 1 do not match the signature of PARAM.SFO, and DATA.BIN has no hash to check",
         "does not match its signature"},
        {"plain save flagged mode 5", std::nullopt, kKey, [](SaveStore& t) { t.flip_flags(0x41); },
         LoadResult::kBroken,
         "SAVEDATA_PARAMS flags 65 do not match the signature of PARAM.SFO, and DATA.BIN has no hash to check",
         nullptr},
        {"keyed save flagged mode 1: its hash still tells mode 5", kKey, kKey, [](SaveStore& t) { t.flip_flags(0x01); },
         LoadResult::kLoaded, "", "[savedata] DATA.BIN matches its hash as mode 5, not mode 1 as flagged\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A write carries over the file list of the PARAM.SFO it replaces, so damage from one row
        // could reach the next. Removing the folder makes each row start from nothing.
        std::error_code ignored;
        fs::remove_all(folder(), ignored);
        write(request(c.write_key), contents(40));
        if (c.damage) c.damage(*this);
        // Capturing starts after the write and the damage, so the log holds only what the load
        // printed.
        testing::internal::CaptureStderr();
        const LoadResult loaded = load_save(stick(), request(c.load_key));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded.status, c.status);
        EXPECT_EQ(loaded.message, c.message);
        // Rows without a log text leave the log unchecked, even when the load prints a warning.
        if (c.log) {
            EXPECT_THAT(log, HasSubstr(c.log));
        }
        if (c.status == LoadResult::kLoaded) {
            // A keyed save returns its padding, so 40 bytes are expected as 48. A plain one
            // returns exactly what was written.
            auto expected = pattern_bytes(40);
            if (c.write_key) expected.resize(48, 0);
            EXPECT_EQ(loaded.contents.data, expected);
        } else {
            // A load that fails hands out no data, not even a part of it.
            EXPECT_TRUE(loaded.contents.data.empty());
        }
        // Keys never reach the log.
        EXPECT_THAT(log, testing::Not(HasSubstr("ffeeddccbbaa")));
        // The two patterns are the beginnings of kOtherKey and kKey as lower-case hex, cut short
        // so that a shortened key in the log would be caught too.
        EXPECT_THAT(log, testing::Not(HasSubstr("0011223344")));
    }
}


// The most a data file may hold, on both sides: a plain save of exactly the
// bound loads whole; one byte more is a broken save, and is not read.
TEST_F(SaveStore, ADataFileLoadsUpToTheBoundOfASaveFile) {
    // The two sizes sit on either side of the limit, so a comparison that is off by one fails one
    // of them.
    for (const std::size_t size : {kLargestSaveFile, kLargestSaveFile + 1}) {
        SCOPED_TRACE(size);
        write(request(std::nullopt), contents(40));
        // Growing the file fills the new part with zero bytes and keeps the first 40. The save is
        // plain and has no hash or signature, so the size alone can make the load refuse it.
        fs::resize_file(folder() / "DATA.BIN", size);
        const LoadResult loaded = load_save(stick(), request(std::nullopt));
        if (size == kLargestSaveFile) {
            EXPECT_EQ(loaded.status, LoadResult::kLoaded) << loaded.message;
            // This has to be an ASSERT: the comparison below steps 40 bytes into the data and
            // would run off the end of an empty result.
            ASSERT_EQ(loaded.contents.data.size(), size);
            EXPECT_TRUE(std::equal(loaded.contents.data.begin(), loaded.contents.data.begin() + 40,
                                   pattern_bytes(40).begin()));
        } else {
            EXPECT_EQ(loaded.status, LoadResult::kBroken);
            EXPECT_EQ(loaded.message, "DATA.BIN is larger than a save's file can be");
        }
    }
}
// The case table shows a save of another key loading by the key its hash carries. Here that help
// is withheld, first because the signature no longer vouches for PARAM.SFO, then because the
// game's own key is already known.
TEST_F(SaveStore, AnotherKeyIsRefusedWhenTheSignatureFailsOrTheGameKeyIsKnown) {
    write(request(kKey), contents(40));
    ParamSfo sfo = param_sfo();
    // The title text is a harmless entry to edit: the list and its hash stay as written, so only
    // the signature breaks.
    sfo.set_string("SAVEDATA_DETAIL", "edited by hand", 1024);
    rewrite_param_sfo(sfo, std::nullopt);  // the old signature no longer holds
    testing::internal::CaptureStderr();
    LoadResult loaded = load_save(stick(), request(kOtherKey));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded.status, LoadResult::kBroken);
    EXPECT_EQ(loaded.message, "DATA.BIN does not match its hash in PARAM.SFO");
    EXPECT_THAT(log, HasSubstr("does not match its signature"));

    // The right key still loads a save whose PARAM.SFO was edited, with the warning.
    testing::internal::CaptureStderr();
    // The passed key matches the hash by itself, so the broken signature costs only a warning.
    loaded = load_save(stick(), request(kKey));
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded.status, LoadResult::kLoaded) << loaded.message;
    EXPECT_THAT(log, HasSubstr("does not match its signature"));

    // Signed again, another key is taken only while the game's own key is unknown.
    rewrite_param_sfo(param_sfo(), CryptMode::Mode5);
    // The remembered key is the one the load passes, so the store knows that this game uses
    // kOtherKey and that the file, written with kKey, is not its own. Without this line the same
    // load would succeed, as in the table's row for another game key.
    remember_game_key("TQRZ04172", kOtherKey);
    loaded = load_save(stick(), request(kOtherKey));
    EXPECT_EQ(loaded.status, LoadResult::kBroken);
    EXPECT_EQ(loaded.message, "DATA.BIN was written with another game key");
}

TEST_F(SaveStore, FileListRecordsAreReusedAndTheListCanFill) {
    // A long name is listed under its first 12 bytes and keeps one record.
    const SaveFiles long_name = request(kKey, "LONGFILENAME.BIN");
    write(long_name);
    write(long_name);
    const auto list = *param_sfo().binary("SAVEDATA_FILE_LIST");
    EXPECT_EQ(std::string(list.begin(), list.begin() + 13), std::string("LONGFILENAME\0", 13));
    // Byte 32 is where the second record starts, and a zero there means it is free.
    EXPECT_EQ(list[32], 0) << "a second record was taken";
    EXPECT_EQ(load_save(stick(), long_name).status, LoadResult::kLoaded);

    // 99 other names fill the list: the write fails before any file is written.
    std::vector<std::uint8_t> full(3168, 0);
    // Record i starts at byte 32 * i, so F0 is at 0 and F98 at 3136, which fills all 3168 bytes.
    // The rest of each record stays zero.
    for (int i = 0; i < 99; ++i) {
        const std::string name = "F" + std::to_string(i);
        std::copy(name.begin(), name.end(), full.begin() + 32 * i);
    }
    ParamSfo sfo = param_sfo();
    sfo.set_binary("SAVEDATA_FILE_LIST", full, 3168);
    rewrite_param_sfo(sfo, CryptMode::Mode5);
    // The snapshot is taken after the full list is in place, so any difference later comes from
    // the refused write.
    const auto before = test::tree_snapshot(stick());
    std::string message;
    SaveContents c = contents();
    // The icon makes a late refusal visible: had the store begun writing files before it looked
    // for a free record, ICON0.PNG would be in the tree.
    c.icon0 = test::bytes_of("new icon");
    EXPECT_FALSE(write_save(stick(), request(kKey, "OTHER.BIN"), c, message));
    EXPECT_EQ(message, "SAVEDATA_FILE_LIST is full");
    EXPECT_EQ(test::tree_snapshot(stick()), before);
    // A listed name still finds its record in a full list.
    full.assign(3168, 0);
    // The name sits in the last record, so the search has to go through the whole list before it
    // may call it full.
    for (int i = 0; i < 99; ++i) {
        const std::string name = i == 98 ? "OTHER.BIN" : "F" + std::to_string(i);
        std::copy(name.begin(), name.end(), full.begin() + 32 * i);
    }
    sfo.set_binary("SAVEDATA_FILE_LIST", full, 3168);
    rewrite_param_sfo(sfo, CryptMode::Mode5);
    EXPECT_TRUE(write_save(stick(), request(kKey, "OTHER.BIN"), c, message)) << message;
}

// Existence and size look at the folder and its files without parsing them, while loading also
// needs the data file.
TEST_F(SaveStore, ExistenceSizeAndDeletion) {
    // For a save that is not there the answers are false, 0 and false. None of the three reports
    // an error of another kind.
    EXPECT_FALSE(save_exists(stick(), request()));
    EXPECT_EQ(save_size(stick(), request()), 0u);
    EXPECT_FALSE(delete_save(stick(), request()));

    // The contents are junk but the folder counts as a save. The load then answers kNoSave, not
    // kBroken, because the missing data file decides before PARAM.SFO is judged.
    vosk::testing::write_test_file(folder() / "PARAM.SFO", std::string(4912, 'p'));
    EXPECT_TRUE(save_exists(stick(), request()));
    EXPECT_EQ(load_save(stick(), request()).status, LoadResult::kNoSave);
    vosk::testing::write_test_file(folder() / "DATA.BIN", std::string(1000, 'd'));
    vosk::testing::write_test_file(folder() / "sub/ignored", std::string(50, 's'));
    // Only files directly in the folder are added up: 4912 + 1000 = 5912, without the 50 bytes in
    // sub.
    EXPECT_EQ(save_size(stick(), request()), 5912u);
    // Deleting does take the subfolder along, and stops at the save's own folder: its parent
    // remains for other saves.
    EXPECT_TRUE(delete_save(stick(), request()));
    EXPECT_FALSE(fs::exists(folder()));
    EXPECT_TRUE(fs::exists(stick() / "PSP/SAVEDATA"));
}

TEST_F(SaveStore, FailedWritesSayWhichFileAndMakeNoBackup) {
    // Every call of the clock is a minute later, so only a failure can skip a backup.
    auto now = std::chrono::steady_clock::time_point{};
    auto wall = std::chrono::system_clock::from_time_t(1'800'000'000);
    set_backup_clock({[&] { return now += std::chrono::minutes(1); }, [&] { return wall += std::chrono::minutes(1); }});
    const fs::path backups = stick() / "PSP/SAVEDATA_BACKUP/TQRZ04172";
    // Counts the entries in the game's backup folder. The folder must exist, which holds from the
    // first write on.
    auto backup_count = [&] { return std::distance(fs::directory_iterator(backups), fs::directory_iterator()); };
    write(request(), contents(10));
    ASSERT_EQ(backup_count(), 1);
    struct Case {
        const char* failing;
        const char* message;
    };
    for (const Case c : {Case{"ICON0.PNG", "cannot write ICON0.PNG"}, Case{"DATA.BIN", "cannot write DATA.BIN"},
                         Case{"PARAM.SFO", "cannot write PARAM.SFO"}}) {
        SCOPED_TRACE(c.failing);
        const std::string target = c.failing;
        // The hook answers false to make a step fail. It is asked with the final path even while
        // the temp is being written, so comparing with ICON0.PNG is enough to pick one file.
        vosk::platform::set_atomic_write_fault(
            [&](std::string_view step, const fs::path& path) { return !(step == "write" && path.filename() == target); });
        SaveContents changed = contents(20);
        changed.icon0 = test::bytes_of("icon");
        std::string message;
        EXPECT_FALSE(write_save(stick(), request(), changed, message));
        EXPECT_EQ(message, c.message);
        // The hook must go before the loop turns, because it refers to target, which ends with
        // this pass. It would also fail later writes to that file.
        vosk::platform::set_atomic_write_fault({});
        EXPECT_EQ(param_sfo().string("SAVEDATA_TITLE"), "Hunter");
        // A failed write cleans up its own temp, so nothing half-written is left beside the save.
        EXPECT_FALSE(fs::exists(folder() / (target + ".tmp")));
        EXPECT_EQ(backup_count(), 1);
    }
    // A file blocking the folder's place is reported with the folder.
    fs::remove_all(folder());
    // A plain file now has the name the save folder needs, so the folder cannot be made.
    vosk::testing::write_test_file(folder(), "a file");
    std::string message;
    EXPECT_FALSE(write_save(stick(), request(), contents(), message));
    EXPECT_THAT(message, testing::StartsWith("cannot create " + folder().string() + ": "));
}

// Names come from the game, so they must not lead out of the save's folder or onto files the store
// keeps for itself. Each bad name is put through every call, and the tree must stay the same after
// each.
TEST_F(SaveStore, HostileNamesNameNoSaveAndTouchNothing) {
    // A save of the game's own and a file beside the memory stick's folder.
    write(request(), contents(10));
    // The link made at the end of the test points at PSP, so through it this file looks like a
    // data file named victim.txt.
    vosk::testing::write_test_file(stick() / "PSP/victim.txt", "keep");
    vosk::testing::write_test_file(stick() / "PSP/SAVEDATA/x/DATA.BIN", "other save");
    // The names are std::string because one has a NUL inside: it is built with length 11, nine
    // characters, the NUL and an x. A C string would end at the NUL and become the valid name
    // TQRZ04172.
    struct Case {
        std::string game;
        std::string save;
        std::string file;
    };
    // The first rows have a bad folder name, in the game or the save part, and the later ones a
    // bad file name. Reserved file names are refused in any case, so param.sfo, snd0.at3 and
    // switch.vsk count like their upper-case forms.
    const Case cases[] = {
        {"", "", "DATA.BIN"},
        {"..", "", "DATA.BIN"},
        {".", "", "DATA.BIN"},
        {"TQRZ04172/..", "", "DATA.BIN"},
        {"..\\..", "", "DATA.BIN"},
        {"TQ", "/../../PSP", "DATA.BIN"},
        {"C:", "x", "DATA.BIN"},
        {std::string("TQRZ04172\0x", 11), "", "DATA.BIN"},
        {"TQ\xff", "", "DATA.BIN"},
        {"TQRZ04172", "", "."},
        {"TQRZ04172", "", ".."},
        {"TQRZ04172", "", "../victim.txt"},
        {"TQRZ04172", "", "a\\b"},
        {"TQRZ04172", "", "PARAM.SFO"},
        {"TQRZ04172", "", "param.sfo"},
        {"TQRZ04172", "", "ICON0.PNG"},
        {"TQRZ04172", "", "snd0.at3"},
        // The store's temps and its switch marker: such a file would be
        // overwritten by the store's own writes.
        {"TQRZ04172", "", "PARAM.SFO.tmp"},
        {"TQRZ04172", "", "DATA.BIN.TMP"},
        {"TQRZ04172", "", ".tmp"},
        {"TQRZ04172", "", "switch.vsk"},
    };
    const auto before = test::tree_snapshot(stick());
    for (const Case& c : cases) {
        // PrintToString escapes the NUL and the 0xff byte, which would otherwise garble the trace.
        SCOPED_TRACE(testing::PrintToString(c.game) + " " + testing::PrintToString(c.save) + " " +
                     testing::PrintToString(c.file));
        const SaveFiles files{c.game, c.save, c.file, kKey};
        EXPECT_FALSE(is_valid_request(files));
        // An empty path is how save_folder says that the request names no folder.
        EXPECT_TRUE(save_folder(stick(), files).empty());
        std::string message;
        EXPECT_FALSE(write_save(stick(), files, contents(), message));
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(load_save(stick(), files).status, LoadResult::kNoSave);
        EXPECT_FALSE(save_exists(stick(), files));
        EXPECT_EQ(save_size(stick(), files), 0u);
        EXPECT_FALSE(delete_save(stick(), files));
        // Comparing inside the loop ties a changed tree to the name that changed it.
        EXPECT_EQ(test::tree_snapshot(stick()), before);
    }
    // No file name at all: the folder can be measured and deleted, never read or written.
    const SaveFiles folder_only{"TQRZ04172", "", "", std::nullopt};
    EXPECT_FALSE(is_valid_request(folder_only));
    std::string refused;
    EXPECT_FALSE(write_save(stick(), folder_only, contents(), refused));
    EXPECT_EQ(load_save(stick(), folder_only).status, LoadResult::kNoSave);
    EXPECT_EQ(test::tree_snapshot(stick()), before);
    EXPECT_TRUE(save_exists(stick(), folder_only));
    EXPECT_GT(save_size(stick(), folder_only), 0u);
    EXPECT_TRUE(delete_save(stick(), folder_only));
    EXPECT_FALSE(fs::exists(stick() / "PSP/SAVEDATA/TQRZ04172"));
    // A save folder that is a link leads out of the store: it names no save either.
    fs::create_directory_symlink(stick() / "PSP", stick() / "PSP/SAVEDATA/LINKED");
    const SaveFiles linked{"LINKED", "", "victim.txt", std::nullopt};
    EXPECT_FALSE(delete_save(stick(), linked));
    // victim.txt can be reached through the link, so a missing data file is not what makes this
    // kNoSave.
    EXPECT_EQ(load_save(stick(), linked).status, LoadResult::kNoSave);
    std::string message;
    EXPECT_FALSE(write_save(stick(), linked, contents(), message));
    EXPECT_EQ(vosk::testing::read_test_file(stick() / "PSP/victim.txt"), "keep");
}

}  // namespace
}  // namespace zorvik::savedata
