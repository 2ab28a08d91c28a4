// The save-data dialog end to end: guest blocks in, store folders and result
// words out, with the lines the game's support reads in the log.

#include "profiles/zorvik/hle/utility/savedata_dialog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "profiles/zorvik/cloud/save_committed.h"
#include "profiles/zorvik/savedata/save_state.h"
#include "tests/profiles/zorvik/hle/utility/utility_fixture.h"
#include "tests/support/temp_folder.h"

namespace zorvik::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The block takes 0x600 bytes and the records lie below 0x4000, so the data buffer at 0x10000 can
// grow to the 40000 bytes used below without touching them.
constexpr u32 block = scratch;
constexpr u32 buffer = scratch + 0x10000;
constexpr u32 list = scratch + 0x2000;
constexpr u32 free_record = scratch + 0x3000;
constexpr u32 used_record = scratch + 0x3100;
constexpr u32 needed_record = scratch + 0x3200;

// The store names a save's folder by joining the game name and the save name, for example
// TQRZ04172DATA00.
constexpr const char* game = "TQRZ04172";
constexpr const char* file = "KORVELD.BIN";

class SavedataDialogTest : public UtilityTest {
protected:
    // A block of the newest layout (with the key) unless size says otherwise.
    void request(u32 mode, std::string_view game_name, std::string_view save, std::string_view file_name,
                 u32 size = 1536) {
        // All 1536 bytes are cleared even when a smaller size is declared, so no field survives
        // from an earlier request. For the same reason data(), key() and names() have to come
        // after this call.
        fill(block, 1536, 0);
        set_word(block + 0, size);
        set_word(block + 48, mode);
        put_string(block + 60, game_name);
        put_string(block + 76, save);
        put_string(block + 100, file_name);
    }
    // Sets the buffer address, its capacity and the data size. A save reads the size word, while a
    // load writes the number of bytes it copied back into it.
    void data(u32 address, u32 capacity, u32 size) {
        set_word(block + 116, address);
        set_word(block + 120, capacity);
        set_word(block + 124, size);
    }
    // Fills the 16 key bytes at 1500 to 1515 with consecutive values: a first byte of 0x40 gives
    // 0x40 up to 0x4F.
    void key(std::uint8_t first) {
        for (u32 i = 0; i < 16; ++i) runtime.memory().store8(block + 1500 + i, static_cast<std::uint8_t>(first + i));
    }
    // Entries are 20 bytes apart, so a name has to stay shorter than that. A zero byte where the
    // next entry would begin ends the list.
    void names(std::initializer_list<std::string_view> saves) {
        u32 at = list;
        for (std::string_view save : saves) {
            put_string(at, save);
            at += 20;
        }
        runtime.memory().store8(at, 0);
        set_word(block + 96, list);
    }
    // InitStart; the result word.
    u32 start() {
        // The system call itself returns 0 even for a request that fails. The outcome is in the
        // word at 28, so tests compare that.
        EXPECT_EQ(call("SavedataInitStart", block), 0u);
        return word(block + 28);
    }
    // Stores one save with fixed texts and returns its result word. It rewrites the block and the
    // data buffer, so a test must set up its own request afterwards.
    u32 save(std::string_view save_name, const std::vector<std::uint8_t>& bytes, bool keyed = false) {
        request(3, game, save_name, file);
        if (keyed) key(0x40);
        put_bytes(buffer, bytes);
        data(buffer, static_cast<u32>(bytes.size()), static_cast<u32>(bytes.size()));
        put_string(block + 128, "Title");
        put_string(block + 256, "Save title");
        put_string(block + 384, "Detail text");
        return start();
    }
    std::filesystem::path folder(std::string_view save_name) const {
        return stick() / "PSP" / "SAVEDATA" / (std::string(game) + std::string(save_name));
    }
};

// Runs the same save and load for the full game name and for one a character short. Both are
// stored and encrypted alike, but just the full one raises the count of committed saves.
TEST_F(SavedataDialogTest, AKeyedSaveRunsItsStatusSequenceAndTellsCloudSyncOnlyForTheGamesOwnSave) {
    struct Case {
        const char* game_name;
        std::uint64_t notices;
    };
    for (const Case c : {Case{"TQRZ04172", 1}, Case{"TQRZ0417", 0}}) {
        SCOPED_TRACE(c.game_name);
        // The counter is shared state that other tests may have raised, so the difference is
        // compared rather than the value.
        const std::uint64_t before = cloud::committed_saves();
        const std::vector<std::uint8_t> saved = pattern(5000);
        request(3, c.game_name, "DATA00", file);
        key(0x40);
        put_bytes(buffer, saved);
        data(buffer, 5000, 5000);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(start(), 0u);
        std::vector<u32> statuses;
        // Four polls give 1, 2, 3 and 3 again: the status waits at 3 until the shutdown, after
        // which it reads 4 once and then 0.
        for (int i = 0; i < 4; ++i) statuses.push_back(call("SavedataGetStatus"));
        EXPECT_EQ(call("SavedataShutdownStart"), 0u);
        statuses.push_back(call("SavedataGetStatus"));
        statuses.push_back(call("SavedataGetStatus"));
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(statuses, (std::vector<u32>{1, 2, 3, 3, 4, 0}));
        EXPECT_THAT(log, HasSubstr("[savedata] SAVE (3) game=\"" + std::string(c.game_name) +
                                   "\" save=\"DATA00\" file=\"KORVELD.BIN\"\n"));
        EXPECT_THAT(log, HasSubstr("[savedata] saved 5000 bytes to "));
        EXPECT_THAT(log, HasSubstr("DATA00 (encrypted)\n"));
        EXPECT_THAT(log, HasSubstr("[savedata-perf] run_request="));
        EXPECT_THAT(log, HasSubstr(" ms, outcome=0x00000000\n"));
        EXPECT_THAT(log, Not(HasSubstr("before the dialog finished")));
        EXPECT_EQ(cloud::committed_saves() - before, c.notices);

        // The save reads back with the same key; the stored file is not the plain data.
        std::ifstream stored(stick() / "PSP" / "SAVEDATA" / (std::string(c.game_name) + "DATA00") / file,
                             std::ios::binary);
        const std::vector<std::uint8_t> on_disk{std::istreambuf_iterator<char>(stored), {}};
        EXPECT_NE(on_disk, saved);
        request(2, c.game_name, "DATA00", file);
        key(0x40);
        // Zeroing the buffer makes sure that the matching bytes come from the load and not from
        // the save before it.
        fill(buffer, 5000, 0);
        data(buffer, 5000, 0);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(start(), 0u);
        EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("DATA00 (decrypted)\n"));
        EXPECT_EQ(bytes(buffer, 5000), saved);
        EXPECT_EQ(call("SavedataGetStatus"), 1u);  // a new request restarts the sequence
        // The remaining calls bring the dialog back to 0: polls at 2 and 3, the shutdown, then the
        // poll that reads 4. The next round then starts from an idle dialog.
        call("SavedataGetStatus");
        call("SavedataGetStatus");
        call("SavedataShutdownStart");
        call("SavedataGetStatus");
    }
    // A keyed request also leaves a game key behind in the save state, which outlives the dialog.
    EXPECT_TRUE(savedata::game_key().has_value());
}

// A short buffer is not an error: the result is 0, and the shortened size word and the log tell of
// the cut.
TEST_F(SavedataDialogTest, ALoadIntoTooSmallABufferCopiesWhatFitsAndSaysSo) {
    const std::vector<std::uint8_t> saved = pattern(5000);
    ASSERT_EQ(save("DATA01", saved), 0u);
    request(2, game, "DATA01", file);
    // Four bytes beyond the declared capacity are filled too, so a copy that runs past 4096 would
    // show in them.
    fill(buffer, 4100, 0xEE);
    data(buffer, 4096, 0);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(start(), 0u);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(word(block + 124), 4096u);
    EXPECT_EQ(bytes(buffer, 4096), std::vector<std::uint8_t>(saved.begin(), saved.begin() + 4096));
    EXPECT_EQ(bytes(buffer + 4096, 4), std::vector<std::uint8_t>(4, 0xEE));
    EXPECT_THAT(log, HasSubstr("[savedata] loaded 4096 bytes from "));
    EXPECT_THAT(log, HasSubstr("[savedata] KORVELD.BIN holds 5000 bytes; the buffer takes 4096\n"));
    // request() has zeroed the block, so these texts can come only from the stored save.
    EXPECT_EQ(text(block + 128), "Title");
    EXPECT_EQ(text(block + 256), "Save title");
    EXPECT_EQ(text(block + 384), "Detail text");
}

// Stores four sound saves, damages two of them, then runs one table of failing requests. Each case
// checks both the result word and the log line, because several causes share a code.
TEST_F(SavedataDialogTest, FailuresReachTheGameAsResultCodes) {
    ASSERT_EQ(save("GOOD", pattern(64)), 0u);
    ASSERT_EQ(save("BROKEN", pattern(64)), 0u);
    ASSERT_EQ(save("KEYED", pattern(64), true), 0u);
    ASSERT_EQ(save("FLIPPED", pattern(64), true), 0u);
    std::ofstream(folder("BROKEN") / "PARAM.SFO", std::ios::binary | std::ios::trunc) << "junk";
    {
        // The keyed save's flag byte turned to plain.
        std::fstream sfo(folder("FLIPPED") / "PARAM.SFO", std::ios::binary | std::ios::in | std::ios::out);
        // The file is opened for reading and writing because opening for output alone would
        // truncate it. One byte changes and the rest of PARAM.SFO stays valid.
        sfo.seekp(4528);
        sfo.put('\0');
    }
    struct Case {
        const char* name;
        u32 mode;
        const char* save;
        u32 buffer_address;
        u32 size;
        u32 result;
        const char* line;
    };
    // The two ranges outside memory begin at high guest addresses and leave through the end:
    // 0x09FF0000 plus 0x20000 is 0x0A010000, and 0x09FFFFF0 plus 64 is 0x0A000030. Checking the
    // start address alone would let them through. A load and a save without a buffer also answer
    // with different codes.
    const Case cases[] = {
        {"missing save", 2, "NONE", buffer, 64, 0x80110307, "[savedata] no save data in "},
        {"broken save", 0, "BROKEN", buffer, 64, 0x80110306, "BROKEN: PARAM.SFO is unreadable\n"},
        {"keyed save loaded without the key", 2, "KEYED", buffer, 64, 0x80110306,
         "KEYED: the save is encrypted with a game key but the game passed none\n"},
        {"keyed save whose flags say plain", 2, "FLIPPED", buffer, 64, 0x80110306,
         "FLIPPED: SAVEDATA_PARAMS flags say the save is plain, but it was written in mode 5\n"},
        {"load without buffer", 2, "GOOD", 0, 64, 0x80110308, "[savedata] result 0x80110308\n"},
        {"save without buffer", 3, "ZERO", 0, 64, 0x80110388, "[savedata] result 0x80110388\n"},
        {"save from outside guest memory", 3, "OUTSIDE", 0x09FF0000, 0x20000, 0x80110388,
         "lies outside guest memory\n"},
        {"load past the end of guest memory", 2, "GOOD", 0x09FFFFF0, 64, 0x80110308, "lies outside guest memory\n"},
        {"delete of a missing save", 7, "NONE", 0, 0, 0x80110347, "[savedata] result 0x80110347\n"},
        {"mode 13", 13, "GOOD", buffer, 64, 0x80110308, "[savedata] mode 13 (MAKEDATASECURE) is not implemented\n"},
        {"mode 40", 40, "GOOD", buffer, 64, 0x80110308, "[savedata] mode 40 (UNKNOWN) is not implemented\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        request(c.mode, game, c.save, file);
        data(c.buffer_address, c.size, c.size);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(start(), c.result);
        EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr(c.line));
    }
    // A save refused for its buffer leaves no folder behind, so the game cannot later find an
    // empty save.
    EXPECT_FALSE(std::filesystem::exists(folder("ZERO")));
    EXPECT_FALSE(std::filesystem::exists(folder("OUTSIDE")));
    // The block carries no key either, yet the encrypted save goes, since removing a folder does
    // not need its data to be read.
    request(7, game, "KEYED", "");  // a delete needs no file name
    EXPECT_EQ(start(), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder("KEYED")));
    EXPECT_FALSE(std::filesystem::exists(folder("OUTSIDE")));
    EXPECT_TRUE(std::filesystem::exists(folder("GOOD")));
}

// A save folder whose data file is a FIFO (an open would wait for a writer
// for good), a link to an endless device, or far larger than a save: the
// load answers at once, as a broken save.
TEST_F(SavedataDialogTest, ADataFileThatIsNoPlainFileIsABrokenSaveAtOnce) {
    // Each save is first written properly, so its PARAM.SFO is sound and the load gets as far as
    // the replaced data file.
    for (const char* save_name : {"FIFO", "ZERO", "HUGE"}) ASSERT_EQ(save(save_name, pattern(64)), 0u);
    std::filesystem::remove(folder("FIFO") / file);
    ASSERT_EQ(::mkfifo((folder("FIFO") / file).c_str(), 0600), 0);
    std::filesystem::remove(folder("ZERO") / file);
    std::filesystem::create_symlink("/dev/zero", folder("ZERO") / file);
    // A sparse file reports a size of 1 GiB without taking that much disk space.
    vosk::testing::make_sparse_file(folder("HUGE") / file, std::uintmax_t(1) << 30);
    const struct {
        const char* save;
        const char* line;
    } cases[] = {
        {"FIFO", "FIFO: KORVELD.BIN is a FIFO, not a regular file\n"},
        {"ZERO", "ZERO: KORVELD.BIN is a symbolic link, not a regular file\n"},
        {"HUGE", "HUGE: KORVELD.BIN is larger than a save's file can be\n"},
    };
    ::alarm(60);  // a blocking open fails the test instead of holding the run
    for (const auto& c : cases) {
        SCOPED_TRACE(c.save);
        request(2, game, c.save, file);
        data(buffer, 64, 64);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(start(), 0x80110306u);
        EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr(c.line));
    }
    ::alarm(0);
}

// Mode 8 reports sizes through three records that the block points to. The missing save still gets
// all of them filled, and the result code alone says that there was nothing to measure.
TEST_F(SavedataDialogTest, SizesOfAMissingSaveFillEveryRecordAndAnswerEmpty) {
    request(8, game, "", "");
    set_word(block + 124, 0);
    set_word(block + 1488, free_record);
    set_word(block + 1492, used_record);
    set_word(block + 1496, needed_record);
    // The 0x77 filling tells a zero that was written from a word that was left alone.
    fill(used_record, 64, 0x77);
    put_string(used_record, game);
    put_string(used_record + 16, "NONE");
    fill(needed_record, 28, 0x77);
    EXPECT_EQ(start(), 0x801103C7u);
    EXPECT_EQ(word(free_record + 0), 32768u);
    EXPECT_EQ(word(free_record + 4), 32768u);
    // 32768 clusters of 32768 bytes are 1048576 KiB, which the text beside it gives as "1 GB".
    EXPECT_EQ(word(free_record + 8), 1048576u);
    EXPECT_EQ(text(free_record + 12, 8), "1 GB");
    EXPECT_EQ(word(used_record + 36), 0u);
    EXPECT_EQ(word(used_record + 40), 0u);
    EXPECT_EQ(word(used_record + 52), 0u);
    EXPECT_EQ(text(used_record + 44, 8), "0 KB");
    EXPECT_EQ(text(used_record + 56, 8), "0 KB");
    // Even a data size of 0 needs one whole cluster, hence 32 KiB.
    EXPECT_EQ(word(needed_record + 0), 1u);
    EXPECT_EQ(word(needed_record + 4), 32u);
    EXPECT_EQ(word(needed_record + 16), 32u);
    EXPECT_EQ(text(needed_record + 8, 8), "32 KB");
    EXPECT_EQ(text(needed_record + 20, 8), "32 KB");

    // A save that exists: its size in clusters and KiB, and success.
    ASSERT_EQ(save("DATA02", pattern(40000)), 0u);
    request(8, game, "", "");
    // The other two record addresses stay zero after request(), so a request may ask for one
    // record only.
    set_word(block + 1492, used_record);
    put_string(used_record, game);
    put_string(used_record + 16, "DATA02");
    EXPECT_EQ(start(), 0u);
    // This is a lower bound because the stored folder may take more than the 40000 data bytes,
    // which alone make 39 whole KiB.
    EXPECT_GE(word(used_record + 40), 40000u / 1024);
    // Clusters are rounded up: 40 KiB would be 40960 bytes, and (40960 + 32767) / 32768 gives 2.
    EXPECT_EQ(word(used_record + 36), (word(used_record + 40) * 1024 + 32767) / 32768);
}

// The unit changes at exactly 1024 of the smaller one and the division drops the remainder:
// 1048575 KiB is 1023 MB, not 1024. The last case exceeds 32 bits, so the count has to be 64 bits
// wide.
TEST_F(SavedataDialogTest, SizeTextsStepThroughKilobytesMegabytesAndGigabytes) {
    const struct {
        std::uint64_t kib;
        const char* text;
    } cases[] = {{0, "0 KB"}, {1023, "1023 KB"}, {1024, "1 MB"}, {1048575, "1023 MB"}, {1048576, "1 GB"},
                 {5000000000, "4768 GB"}};
    for (const auto& c : cases) {
        // The longest texts, such as "4768 GB", fill the 8-byte field exactly with their
        // terminator. The filling would expose a missing one.
        fill(free_record, 8, 0x77);
        write_size_text(runtime.memory(), free_record, c.kib);
        EXPECT_EQ(text(free_record, 8), c.text) << c.kib;
    }
}

// Modes 4, 5 and 6 load, save and delete by a list of names. The picked name is written back at
// 76, which is how the game learns which save was used.
TEST_F(SavedataDialogTest, ListModesPickByTheListAndWriteThePickedName) {
    ASSERT_EQ(save("THIRD", pattern(32)), 0u);
    request(4, game, "", file);
    names({"FIRST", "SECOND", "THIRD"});
    data(buffer, 64, 0);
    EXPECT_EQ(start(), 0u);
    // FIRST and SECOND do not exist, so the load passes over them to the first name that has a
    // save.
    EXPECT_EQ(text(block + 76, 20), "THIRD");
    EXPECT_EQ(word(block + 124), 32u);

    request(5, game, "ALONE", file);  // no list: the name at 76
    put_bytes(buffer, pattern(8));
    data(buffer, 8, 8);
    EXPECT_EQ(start(), 0u);
    EXPECT_TRUE(std::filesystem::exists(folder("ALONE")));
    request(5, game, "ALONE", file);
    names({"NEWONE", "THIRD"});
    data(buffer, 8, 8);
    EXPECT_EQ(start(), 0u);
    // The list takes precedence over the ALONE given at 76, and a save may pick a name that has no
    // folder yet.
    EXPECT_EQ(text(block + 76, 20), "NEWONE");
    EXPECT_TRUE(std::filesystem::exists(folder("NEWONE")));

    request(6, game, "", file);
    names({"NOPE", "NADA"});
    // With none of the listed saves present, the delete fails with the same code as a plain delete
    // of a missing save.
    EXPECT_EQ(start(), 0x80110347u);
    request(6, game, "", file);
    names({"NOPE", "THIRD"});
    EXPECT_EQ(start(), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder("THIRD")));
}

// Whether the block has a key goes by its declared size. The bytes are in guest memory and would
// even end exactly at 1516, but a block of that size counts as one without the field.
TEST_F(SavedataDialogTest, ASmallBlockNeverSuppliesAKey) {
    request(3, game, "OLD", file, 1516);
    key(0x40);
    put_bytes(buffer, pattern(16));
    data(buffer, 16, 16);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(start(), 0u);
    const std::string log = ::testing::internal::GetCapturedStderr();
    // The line ends right after the folder name, with no note of encryption behind it.
    EXPECT_THAT(log, HasSubstr("OLD\n"));
    EXPECT_THAT(log, Not(HasSubstr("(encrypted)")));
    EXPECT_FALSE(savedata::game_key().has_value());
}

// A shutdown while idle is an error that changes nothing, whereas one during the sequence succeeds
// and logs a line.
TEST_F(SavedataDialogTest, ShutdownOutsideTheSequence) {
    EXPECT_EQ(call("SavedataGetStatus"), 0u);
    EXPECT_EQ(call("SavedataShutdownStart"), 0x80110001u);
    EXPECT_EQ(call("SavedataGetStatus"), 0u);
    request(7, game, "NONE", file);
    // The delete fails, but the dialog starts all the same, so its result is left unchecked here.
    start();
    // This poll returns 1 and moves the status on to 2, one step short of finished.
    call("SavedataGetStatus");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call("SavedataShutdownStart"), 0u);  // at status 2
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                HasSubstr("[savedata] ShutdownStart before the dialog finished\n"));
    EXPECT_EQ(call("SavedataGetStatus"), 4u);
    EXPECT_EQ(call("SavedataGetStatus"), 0u);
    // An update on an idle dialog succeeds and does not start the sequence again.
    EXPECT_EQ(call("SavedataUpdate"), 0u);
    EXPECT_EQ(call("SavedataGetStatus"), 0u);
}

TEST_F(SavedataDialogTest, TracingIsOnForAnyValueAndWidensTheRequestLine) {
    // Being set is what counts, so even "0" turns the tracing on.
    setenv("ZORVIK_TRACE_SAVEDATA", "0", 1);
    request(5, game, "", file);
    key(0x40);
    names({"ONE", "TWO"});
    put_bytes(buffer, pattern(8));
    data(buffer, 8, 8);
    set_word(block + 1516, 7);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(start(), 0u);
    EXPECT_EQ(call("SavedataGetStatus"), 1u);
    const std::string log = ::testing::internal::GetCapturedStderr();
    // The line shows the request as the game made it: save is still empty although the list is
    // about to supply a name. The key is replaced by a fixed word, and 0x00000600 is the block
    // size of 1536.
    EXPECT_THAT(log, HasSubstr("[savedata] LISTSAVE (5) game=\"TQRZ04172\" save=\"\" file=\"KORVELD.BIN\" size=0x00000600 "
                               "buf=0x08B10000 bufSize=0x00000008 dataSize=0x00000008 overwrite=0 focus=0 icon0=0 "
                               "icon1=0 pic1=0 snd0=0 key=hidden secureVersion=7 "
                               "list=[\"ONE\",\"TWO\"]\n"));
    EXPECT_THAT(log, HasSubstr("[savedata] result 0x00000000\n"));
    EXPECT_THAT(log, HasSubstr("[savedata] status 1\n"));
    // The key's bytes appear nowhere, in any case of hex.
    EXPECT_THAT(log, testing::Not(HasSubstr("40414243")));
    // The string above has digits only and so matches a dump in either case. This one covers the
    // later bytes in capitals, in case just part of the key were printed.
    EXPECT_THAT(log, testing::Not(HasSubstr("4A4B4C4D")));
}

}  // namespace
}  // namespace zorvik::testing
