/*
 * Runs the mods layer on small generated disc images and checks the bytes, sizes and notes the
 * game would get. Each test writes mods and settings first and then calls attach, which hands the
 * disc to the layer; reads afterwards go through read_data_bin. The layer, its session, the
 * environment and the settings are shared by the whole process, so the fixture resets them around
 * every test. Later tests cover marked quest lists, files that vanish after attaching, and patch
 * writes that wait for code to be loaded.
 */
#include "profiles/zorvik/mods/mods_layer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "profiles/zorvik/mods/entry_cipher.h"
#include "profiles/zorvik/mods/key_quest_marking.h"
#include "profiles/zorvik/settings/life_cycle.h"
#include "runtime/runtime.h"
#include "tests/profiles/zorvik/mods/archive_writer.h"
#include "tests/profiles/zorvik/mods/disc_fixture.h"

namespace fs = std::filesystem;
namespace mods = zorvik::mods;
namespace vrel = zorvik::mods::vrel;
using vosk::testing::ArchiveEntry;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

namespace {

// These notes repeat the layer's texts word for word, so a change of wording there has to be made
// here too.
constexpr const char* kApplied =
    "Applied: each file changes the next time the game loads it, usually at the next area or menu. Files it "
    "loads only once at start need a restart.";
constexpr const char* kWaits = "Applies once the game finishes loading the file it is reading.";
constexpr const char* kRestart =
    "Restart Project Vosk to apply: a file changes size in a way the running game cannot take.";

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

class Serving : public ::testing::Test {
protected:
    // Puts back everything an earlier test may have left in the process: the saved choices, both
    // variables, the cipher parameters, the star setting and the marker. The mods folder is
    // redirected into the temporary one before any disc is attached.
    void SetUp() override {
        data = vosk::testing::process_data_folder();
        fs::remove(data / "mods.ini");
        setenv("ZORVIK_MODS_DIR", (root / "mods").c_str(), 1);
        unsetenv("ZORVIK_NO_MODS");
        vrel::set_cipher_parameters(std::nullopt);
        vrel::set_plain_archive(true);
        zorvik::settings::current().key_quest_stars = false;
        zorvik::game::set_key_quest_marker({});
    }
    // The layer is given a raw pointer to the disc that this fixture owns, so it is detached here,
    // before the members are destroyed.
    void TearDown() override {
        mods::layer::attach_disc(nullptr);
        zorvik::game::set_key_quest_marker({});
    }

    // Entries: 0 one sector, 1 two sectors (full), 2 a 100-byte tail.
    void attach(const std::vector<ArchiveEntry>& entries, std::uint32_t directory_sectors = 1) {
        // Set again on each attach because a disc whose directory cannot be read leaves this flag
        // false.
        vrel::set_plain_archive(true);
        archive = vosk::testing::write_archive(entries, directory_sectors);
        disc = vosk::testing::make_disc(root, archive.bytes);
        mods::layer::attach_disc(disc.get());
    }
    std::vector<ArchiveEntry> small() {
        return {{vosk::testing::pattern_bytes(2048, 1)}, {vosk::testing::pattern_bytes(4096, 2)},
                {vosk::testing::pattern_bytes(100, 3), true}};
    }
    // Has to run before attach when a test expects the mod to be served from the start. It writes
    // a whole choices file holding this one mod.
    void enable_in_ini(const std::string& id) { write_test_file(data / "mods.ini", "[mod " + id + "]\nenabled=1\nrank=1\n"); }
    // Start sectors become byte offsets, so sector 3 gives 6144. These are the disc's positions:
    // once an entry grows, the entries behind it are served at other offsets.
    std::uint64_t at(std::uint32_t entry) const { return std::uint64_t{archive.starts[entry]} * 2048; }
    std::vector<std::uint8_t> read(std::uint64_t offset, std::size_t count) {
        std::vector<std::uint8_t> out(count);
        // The buffer is cut to the number of bytes the layer reports, so a short read shows up as
        // a shorter vector and a read past the end as an empty one.
        out.resize(static_cast<std::size_t>(mods::layer::read_data_bin(offset, out)));
        return out;
    }

    TempFolder root;
    fs::path data;
    vosk::testing::Archive archive;
    std::unique_ptr<zorvik::IsoImage> disc;
};

TEST_F(Serving, WithoutModsTheDiscIsReadAsItIs) {
    attach(small());
    ASSERT_TRUE(mods::layer::data_bin_on_disc());
    EXPECT_EQ(mods::layer::data_bin_on_disc()->size, archive.bytes.size());
    EXPECT_EQ(mods::layer::data_bin_on_disc()->offset % 2048, 0u);
    EXPECT_TRUE(vrel::plain_archive());
    EXPECT_FALSE(mods::layer::active());
    EXPECT_FALSE(mods::layer::serving());
    EXPECT_EQ(mods::layer::data_bin_size(), archive.bytes.size());
    ASSERT_NE(mods::session(), nullptr);
    EXPECT_EQ(mods::pending_note(), "");
    EXPECT_EQ(read(2048, 4096), std::vector<std::uint8_t>(archive.bytes.begin() + 2048, archive.bytes.begin() + 6144));
    // Past the archive's end nothing is read, even though the image goes on.
    EXPECT_TRUE(read(archive.bytes.size(), 16).empty());
}

TEST_F(Serving, AGrownReplacementMovesTheLaterEntries) {
    // The replacement has 10240 bytes, five sectors where the disc's entry has two, so the archive
    // must grow by three sectors or 6144 bytes.
    const std::vector<std::uint8_t> big = vosk::testing::pattern_bytes(4096 + 3 * 2048, 9);
    write_test_file(root / "mods" / "big" / "0001", text_of(big));
    enable_in_ini("big");
    ::testing::internal::CaptureStdout();
    attach(small());
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::uint64_t disc_bytes = archive.bytes.size();
    EXPECT_NE(out.find("[mods] 1 file(s) replaced, 0 patched; DATA.BIN grows from " + std::to_string(disc_bytes) +
                       " to " + std::to_string(disc_bytes + 3 * 2048) + " bytes\n"),
              std::string::npos)
        << out;
    EXPECT_TRUE(mods::layer::active());
    EXPECT_TRUE(mods::layer::serving());
    EXPECT_EQ(mods::layer::data_bin_size(), disc_bytes + 3 * 2048);
    EXPECT_EQ(read(at(1), big.size()), big);
    // Entry 2 is served three sectors later, unchanged.
    const std::vector<std::uint8_t> tail = read(at(1) + big.size(), 100);
    // The tail is looked for right behind the 10240 replaced bytes, not at at(2), which is still
    // the position on the disc.
    EXPECT_EQ(tail, vosk::testing::pattern_bytes(100, 3));
    EXPECT_EQ(mods::pending_note(), "");
}

TEST_F(Serving, NotesFollowLiveWaitingAndRestartChanges) {
    write_test_file(root / "mods" / "same" / "0001", text_of(vosk::testing::pattern_bytes(4096, 7)));
    // 5000 bytes need three sectors, while entry 2 has a single one on the disc, so this mod
    // cannot fit in place. The other mod fills its two sectors exactly.
    write_test_file(root / "mods" / "grows" / "0002", text_of(vosk::testing::pattern_bytes(5000, 8)));
    attach(small());
    mods::ModSession* s = mods::session();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(mods::pending_note(), "");

    // Same size as the disc's entry: taken at once.
    s->library.set_enabled("same", true);
    s->commit();
    EXPECT_FALSE(s->restart_pending());
    // The note is empty until the first change and then says what became of the latest one.
    EXPECT_EQ(mods::pending_note(), kApplied);
    EXPECT_EQ(read(at(1), 4096), vosk::testing::pattern_bytes(4096, 7));

    // The game is half-way through entry 1 when the mod is switched off.
    EXPECT_EQ(read(at(1), 1000).size(), 1000u);
    s->library.set_enabled("same", false);
    s->commit();
    EXPECT_EQ(mods::pending_note(), kWaits);
    // Its next read still gets the served file; the one after that the disc's.
    const std::vector<std::uint8_t> served = vosk::testing::pattern_bytes(4096, 7);
    // 1000 + 3096 = 4096, so this read finishes the entry. Mixing in the disc's bytes here would
    // hand the game a file made of two halves that do not belong together.
    EXPECT_EQ(read(at(1) + 1000, 3096), std::vector<std::uint8_t>(served.begin() + 1000, served.end()));
    EXPECT_EQ(read(at(1), 4096), vosk::testing::pattern_bytes(4096, 2));
    // Reaching the end of the file released the waiting change without another commit.
    EXPECT_EQ(mods::pending_note(), kApplied);

    // A replacement needing more blocks than entry 2 has waits for a restart.
    s->library.set_enabled("grows", true);
    s->commit();
    EXPECT_TRUE(s->restart_pending());
    EXPECT_EQ(mods::pending_note(), kRestart);
    // A change that waits for a restart must not show in the size the running game sees.
    EXPECT_EQ(mods::layer::data_bin_size(), archive.bytes.size());
    s->library.set_enabled("grows", false);
    s->commit();
    EXPECT_FALSE(s->restart_pending());
    // Taking back the refused choice returns to the note of the change that was applied, not to an
    // empty one.
    EXPECT_EQ(mods::pending_note(), kApplied);
}

TEST_F(Serving, NoModsVariable) {
    struct Case {
        const char* value;
        bool off;
    };
    // An empty value and "0" leave mods on; the other two values switch them off.
    for (const Case c : {Case{"0", false}, Case{"", false}, Case{"1", true}, Case{"yes", true}}) {
        SCOPED_TRACE(c.value);
        write_test_file(root / "mods" / "same" / "0001", text_of(vosk::testing::pattern_bytes(4096, 7)));
        // The commit at the end of the previous round saved this mod as disabled, so it has to be
        // enabled again before the next attach.
        enable_in_ini("same");
        // Set before attach, where the session is made and the message is printed.
        setenv("ZORVIK_NO_MODS", c.value, 1);
        ::testing::internal::CaptureStdout();
        attach(small());
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("[mods] off for this run: ZORVIK_NO_MODS is set\n") != std::string::npos, c.off) << out;
        EXPECT_EQ(mods::layer::active(), !c.off);
        ASSERT_NE(mods::session(), nullptr);
        // The session exists in both states; only disabled_by tells them apart.
        EXPECT_EQ(mods::session()->paths.disabled_by.has_value(), c.off);
        // Choices still change and are saved while mods are off.
        mods::session()->library.set_enabled("same", false);
        mods::session()->commit();
        EXPECT_EQ(mods::session()->error, "");
        EXPECT_TRUE(fs::exists(data / "mods.ini"));
    }
}

TEST_F(Serving, AnUnreadableDirectoryTurnsModsOff) {
    std::vector<std::uint8_t> junk(4 * 2048, 0);
    junk[0] = 0xFF;  // the directory would be larger than 511 sectors
    junk[1] = 0x7F;
    disc = vosk::testing::make_disc(root, junk);
    ::testing::internal::CaptureStderr();
    mods::layer::attach_disc(disc.get());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[mods] DATA.BIN's directory could not be read; mods are off\n"), std::string::npos);
    EXPECT_FALSE(vrel::plain_archive());
    // With no readable directory there is no session at all, so callers have to be ready for a
    // null pointer here.
    EXPECT_EQ(mods::session(), nullptr);
    // Stars alone can make the layer serve, as the quest list test shows. Turning them on proves
    // that an unreadable directory rules that out too.
    zorvik::settings::current().key_quest_stars = true;
    EXPECT_FALSE(mods::layer::serving());
    // The size is still the disc's own, so the game can go on reading the file unmodified.
    EXPECT_EQ(mods::layer::data_bin_size(), junk.size());
}

TEST_F(Serving, KeyQuestListsAreServedMarked) {
    // The game's archive: 6602 entries, the quest list 5315 among them.
    std::vector<ArchiveEntry> entries(6602);
    const std::string list = "Key quest list bytes: the labels of the quests, one after another.";
    entries[5315] = ArchiveEntry{std::vector<std::uint8_t>(list.begin(), list.end()), true};
    // The last index of 6602 entries is 6601; the entries not set here keep their default
    // contents.
    entries[6601] = ArchiveEntry{vosk::testing::pattern_bytes(2048, 5)};
    zorvik::game::set_key_quest_marker([](std::span<std::uint8_t> bytes) -> std::uint64_t {
        std::memmove(bytes.data() + 1, bytes.data(), bytes.size() - 1);
        bytes[0] = '*';
        return 1;
    });
    zorvik::settings::current().key_quest_stars = true;
    ::testing::internal::CaptureStdout();
    // The directory gets 13 sectors instead of one, to make room for 6602 entries.
    attach(entries, 13);
    EXPECT_TRUE(mods::layer::serving());
    // Active speaks of mods only, while serving also covers the marked lists. Here there are no
    // mods, yet the bytes still differ from the disc.
    EXPECT_FALSE(mods::layer::active());
    const std::uint64_t list_at = at(5315);
    // The last character is lost to the shift, so the marked text is as long as the list.
    const std::string marked = "*" + list.substr(0, list.size() - 1);
    EXPECT_EQ(text_of(read(list_at, list.size())), marked);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[qol] key quest stars: list 5315, 1 labels\n"), std::string::npos) << out;
    // Half of it, from the middle: the matching half of the marked copy.
    EXPECT_EQ(text_of(read(list_at + 20, 20)), marked.substr(20, 20));
    // The bytes around the list stay as the disc has them.
    EXPECT_EQ(read(list_at + list.size(), 8), std::vector<std::uint8_t>(8, 0));

    // With the setting off the disc's bytes are served.
    zorvik::settings::current().key_quest_stars = false;
    EXPECT_EQ(text_of(read(list_at, list.size())), list);
}

TEST_F(Serving, ProblemsOfATouchedEntryAreReportedOnce) {
    write_test_file(root / "mods" / "gone" / "0001", text_of(vosk::testing::pattern_bytes(4096, 7)));
    enable_in_ini("gone");
    attach(small());
    ASSERT_TRUE(mods::layer::active());
    // The file disappears after the mod was resolved, so the failure can only come to light when
    // the entry is read.
    fs::remove(root / "mods" / "gone" / "0001");
    ::testing::internal::CaptureStdout();
    read(at(1), 4096);
    read(at(1), 4096);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(mods::problems().size(), 1u) << out;
    EXPECT_EQ(mods::problems()[0].rfind("0001: ", 0), 0u);
    // The first and the last match lie at the same place, so the second read did not print the
    // message again.
    EXPECT_EQ(out.find("[mods] 0001: "), out.rfind("[mods] 0001: "));
}

// Writes the lowest byte first: 0x08A00000 becomes 00 00 A0 08.
void put32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

TEST_F(Serving, PatchMemoryWritesWaitForTheImageInMemory) {
    // Entry 1 is an overlay image loading at 0x08900000.
    std::vector<std::uint8_t> image = vosk::testing::pattern_bytes(4096, 2);
    // The header carries the magic at 0, the load address at 8 and the code length at 12, the
    // numbers lowest byte first.
    std::memcpy(image.data(), "MWo3", 4);
    for (int i = 0; i < 4; ++i) image[8 + i] = static_cast<std::uint8_t>(0x08900000u >> (8 * i));
    for (int i = 0; i < 4; ++i) image[12 + i] = static_cast<std::uint8_t>(16u >> (8 * i));
    std::vector<ArchiveEntry> entries = small();
    entries[1].plain = image;
    // Two writes behind the image: one in RAM, one running off its end.
    std::string patch;
    // The image covers 0x08900000 up to 0x08901000, so this address lies behind it and the block
    // becomes a memory write instead of a change to the file.
    put32(patch, 0x08A00000);
    put32(patch, 4);
    patch += "ABCD";
    // Four bytes from here would end at 0x0A000002, two bytes beyond the end of the 32 MiB of
    // memory made below.
    put32(patch, 0x09FFFFFE);
    put32(patch, 4);
    patch += "WXYZ";
    // This address word marks the end of the patch.
    put32(patch, 0xFFFFFFFF);
    write_test_file(root / "mods" / "code" / "0001p", patch);
    enable_in_ini("code");
    attach(entries);
    ASSERT_TRUE(mods::layer::active());

    kestle::Runtime runtime(32u * 1024 * 1024);
    auto& memory = runtime.memory();
    auto word_at = [&](std::uint32_t address) {
        std::string text;
        for (std::uint32_t i = 0; i < 4; ++i) text.push_back(static_cast<char>(memory.load8(address + i)));
        return text;
    };

    // Read whole, but the game has not put the image at its address: nothing
    // is written, and the writes are no longer due.
    EXPECT_EQ(read(at(1), 4096), image);
    // The layer looks for the image in memory at this call. It does not find it and drops the
    // writes rather than keeping them for later.
    mods::layer::code_loaded(runtime);
    EXPECT_EQ(word_at(0x08A00000), std::string(4, '\0'));
    // The image arrives too late: the call above used up the due writes, and only another complete
    // read of the entry makes them due again.
    memory.copy_in(0x08900000, image);
    mods::layer::code_loaded(runtime);
    EXPECT_EQ(word_at(0x08A00000), std::string(4, '\0'));

    // Read only in part: not due either.
    read(at(1), 100);
    mods::layer::code_loaded(runtime);
    EXPECT_EQ(word_at(0x08A00000), std::string(4, '\0'));

    // Read to its end with the image in place: the write in RAM is made, the
    // other is logged and skipped.
    read(at(1) + 100, 4096 - 100);
    ::testing::internal::CaptureStderr();
    // The 100 bytes read before and the 3996 read now add up to the whole entry, so a file read in
    // several pieces counts as loaded.
    mods::layer::code_loaded(runtime);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(word_at(0x08A00000), "ABCD");
    EXPECT_NE(err.find("[mods] after loading 0001: cannot write 4 bytes at 0x09FFFFFE, outside guest memory\n"),
              std::string::npos)
        << err;
    // The refused write is skipped as a whole: even the two bytes that would still have fitted
    // stay zero.
    EXPECT_EQ(memory.load8(0x09FFFFFE), 0u);
}

}  // namespace
