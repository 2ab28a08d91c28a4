/*
 * Tests the guest's file calls against a disc image and compares the results with the staged
 * folder holding the same files. The path parsers are checked on their own first; the other tests
 * go through the imports, where a path becomes a descriptor with its own record of kind, start,
 * size and position. Reads, seeks and directory listings then work on that record and report
 * failures as guest error codes in the result. The later tests cover device commands, the disc
 * drive, the trace log and start-up with an unreadable image.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/iso_image.h"
#include "runtime/error.h"
#include "tests/profiles/zorvik/hle/io/file_io_fixture.h"
#include "tests/profiles/zorvik/hle/io/iso_test_image.h"

namespace zorvik::testing {
namespace {

const fs::path staged = FIXTURE_DISC_GAME_DIR;

// Cuts a range out of the raw image, to compare with what the guest reads by sector. The range
// must lie inside the file, since nothing checks it here.
std::string image_bytes(std::uint64_t offset, std::size_t count) {
    const iso_test::Bytes image = iso_test::read_file(FIXTURE_DISC_GAME);
    return std::string(image.begin() + static_cast<std::ptrdiff_t>(offset),
                       image.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

TEST(PspPathTest, DeviceAndPathBelowIt) {
    struct Case {
        const char* text;
        int device;
        const char* path;
    };
    // Device names match in any case and end at the first colon, and a path without one belongs to
    // the disc. Backslashes become slashes, empty and "." parts vanish, and ".." removes the part
    // before it but stops at the root: "fatms0:/../../x/.." ends up empty. The path keeps its own
    // case.
    const Case cases[] = {
        {"disc0:/PSP_GAME/SYSDIR/EBOOT.BIN", psp_device::disc, "PSP_GAME/SYSDIR/EBOOT.BIN"},
        {"UMD0:psp_game\\sysdir\\eboot.bin", psp_device::disc, "psp_game/sysdir/eboot.bin"},
        {"umd1:/a", psp_device::disc, "a"},
        {"isofs0:/a", psp_device::disc, "a"},
        {"/PSP_GAME//USRDIR/./DATA.BIN", psp_device::disc, "PSP_GAME/USRDIR/DATA.BIN"},
        {"disc0:", psp_device::disc, ""},
        {"ms0:/PSP/SAVEDATA/../SAVEDATA/x", psp_device::memory_stick, "PSP/SAVEDATA/x"},
        {"fatms0:/../../x/..", psp_device::memory_stick, ""},
        {"MS0:/../../PSP", psp_device::memory_stick, "PSP"},
        {"ms0:a:b/c", psp_device::memory_stick, "a:b/c"},
        {"host0:/x", psp_device::other, "x"},
        {"disc1:/x", psp_device::other, "x"},
        {"", psp_device::disc, ""},
    };
    for (const Case& c : cases) {
        const PspPath p = parse_psp_path(c.text);
        EXPECT_EQ(p.device, c.device) << c.text;
        EXPECT_EQ(p.path, c.path) << c.text;
    }
}

TEST(PspPathTest, RawSectorNamesParseOnlyWhole) {
    using Range = std::optional<std::pair<u64, u64>>;
    struct Case {
        const char* text;
        Range expected;
    };
    // Both numbers may be decimal or hexadecimal and must fill the name completely. 2^64 is
    // refused because it does not fit 64 bits, and the optional keeps a refused name apart from
    // the valid range of sector 0 and size 0.
    const Case cases[] = {
        {"sce_lbn0x5e0_size0x1000", Range{{0x5E0, 0x1000}}},
        {"SCE_LBN16_SIZE2048", Range{{16, 2048}}},
        {"sce_lbn0x10_size0xFFFFFFFFFFFFFFFF", Range{{16, 0xFFFFFFFFFFFFFFFFull}}},
        {"sce_lbn0_size0", Range{{0, 0}}},
        {"sce_lbn0x10_size", std::nullopt},
        {"sce_lbn_size16", std::nullopt},
        {"sce_lbn0x_size16", std::nullopt},
        {"sce_lbn0x10_size0x1g", std::nullopt},
        {"sce_lbn12a_size16", std::nullopt},
        {"sce_lbn0x10_size18446744073709551616", std::nullopt},  // 2^64
        {"sce_lbn0x10000000000000000_size1", std::nullopt},
        {"lbn0x10_size0x800", std::nullopt},
        {"sce_lbn0x10", std::nullopt},
        {"sce_lbn-1_size1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_raw_sector_path(c.text), c.expected) << c.text;
    }
}

TEST_F(FileIoTest, EveryDeviceSpellingOpensTheSameDiscFile) {
    const std::string eboot = file_text(staged / "PSP_GAME/SYSDIR/EBOOT.BIN");
    const char* spellings[] = {
        "disc0:/PSP_GAME/SYSDIR/EBOOT.BIN", "umd0:/psp_game/sysdir/eboot.bin",
        "UMD1:\\PSP_GAME\\SYSDIR\\EBOOT.BIN", "isofs0:/PSP_GAME/SYSDIR/EBOOT.BIN",
        "PSP_GAME\\SYSDIR\\EBOOT.BIN",        "/PSP_GAME/SYSDIR/EBOOT.BIN",
        "disc0:/PSP_GAME/./USRDIR/../SYSDIR//EBOOT.BIN",
    };
    // Nothing is closed in the loop, so each open has to return the next number.
    u32 expected_fd = 3;
    for (const char* path : spellings) {
        const u32 fd = open(path);
        ASSERT_EQ(fd, expected_fd++) << path;
        EXPECT_EQ(record(fd).kind, OpenFileKind::disc_file);
        EXPECT_EQ(record(fd).path, path);
        // Descriptor 3 is the first spelling's file; the same start means the same place on the
        // disc.
        EXPECT_EQ(record(fd).start, record(3).start);
        EXPECT_EQ(record(fd).size, eboot.size());
        // Reading in steps of 7 bytes also shows that the position carries over from one call to
        // the next.
        EXPECT_EQ(read_rest(fd, 7), eboot) << path;
    }
}

TEST_F(FileIoTest, OpenFailuresGiveTheirCodesAndALogLine) {
    struct Case {
        const char* path;
        u32 flags;
        u32 expected;
    };
    // The low bits are the usual errno values: 0x13 is no such device, 0x1E a read-only file
    // system and 0x02 no such file. A malformed raw sector name is looked up like any other name
    // and not found.
    const Case cases[] = {
        {"host0:/x", 0x1, 0x80010013},
        {"disc0:/PSP_GAME/SYSDIR/EBOOT.BIN", 0x2, 0x8001001E},
        {"disc0:/NO_SUCH_FILE", 0x602, 0x8001001E},  // write access is refused before the lookup
        {"disc0:/NO_SUCH_FILE", 0x1, 0x80010002},
        {"disc0:/sce_lbn0x10_size", 0x1, 0x80010002},
        {"ms0:/missing.bin", 0x1, 0x80010002},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(open(c.path, c.flags), c.expected) << c.path;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), std::string("[io] open ") + c.path +
                                                               " flags=" + kestle::hex32(c.flags) + " -> " +
                                                               kestle::hex32(c.expected) + "\n");
    }
    EXPECT_EQ(open("disc0:/UMD_DATA.BIN"), 3u) << "failures take no descriptor";
}

TEST_F(FileIoTest, DescriptorsStartAtThreeAndAreNeverReused) {
    EXPECT_EQ(open("disc0:/UMD_DATA.BIN"), 3u);
    EXPECT_EQ(io("sceIoClose", {3}), 0u);
    // The first close removed the record, so the number is now a bad descriptor.
    EXPECT_EQ(io("sceIoClose", {3}), 0x80010009u);
    EXPECT_EQ(open("disc0:/UMD_DATA.BIN"), 4u);
    // Folders take their numbers from the same sequence as files.
    EXPECT_EQ(io("sceIoDopen", {put_string(path_address, "disc0:/PSP_GAME")}), 5u);
    EXPECT_EQ(io("sceIoDclose", {4}), 0u) << "one handler closes files and folders";
    EXPECT_EQ(io("sceIoClose", {5}), 0u);
    // The three standard streams cannot be closed by the guest, and 99 was never opened.
    for (const u32 fd : {0u, 1u, 2u, 99u}) {
        EXPECT_EQ(io("sceIoClose", {fd}), 0x80010009u) << fd;
    }
    EXPECT_EQ(open("disc0:/UMD_DATA.BIN"), 6u);
    EXPECT_TRUE(io_state().files.count(6));
    // Closing drops the record even though its number is never given out again, so only descriptor
    // 6 is left.
    EXPECT_EQ(io_state().files.size(), 1u);
}

TEST_F(FileIoTest, ReadsCrossSectorsAndStopAtTheEnd) {
    const std::string archive = file_text(staged / "PSP_GAME/USRDIR/DATA.BIN");
    // Guards the test itself: a shorter file would not make the reads cross several sectors.
    ASSERT_GT(archive.size(), 4 * iso_test::kSector);
    const u32 fd = open("disc0:/PSP_GAME/USRDIR/DATA.BIN");
    EXPECT_EQ(read_rest(fd, 1000), archive);
    EXPECT_EQ(read(fd, 100), 0u) << "at the end";
    EXPECT_EQ(record(fd).position, archive.size());

    // read_open_file reads anywhere and leaves the position alone.
    std::vector<std::uint8_t> host(3000);
    // Bytes 2000 to 4999 cover the sector boundaries at 2048 and 4096 in one call.
    EXPECT_EQ(read_open_file(fd, 2000, host.data(), host.size()), 3000u);
    EXPECT_EQ(std::string(host.begin(), host.end()), archive.substr(2000, 3000));
    EXPECT_EQ(read_open_file(fd, archive.size() - 5, host.data(), host.size()), 5u);
    EXPECT_EQ(read_open_file(fd, archive.size(), host.data(), host.size()), 0u);
    // This host-side read answers 0 for an unknown descriptor, where the guest's read gives an
    // error code.
    EXPECT_EQ(read_open_file(99, 0, host.data(), host.size()), 0u);
    EXPECT_EQ(record(fd).position, archive.size());
}

TEST_F(FileIoTest, SeeksFromEachBaseAndRefuseNegativeResults) {
    const std::string text = file_text(staged / "PSP_GAME/USRDIR/DATA.BIN");
    const u64 size = text.size();
    const u32 fd = open("disc0:/PSP_GAME/USRDIR/DATA.BIN");
    EXPECT_EQ(lseek(fd, 2040, 0), 2040u);
    EXPECT_EQ(read(fd, 16), 16u);
    EXPECT_EQ(guest_bytes(buffer_address, 16), text.substr(2040, 16)) << "across a sector boundary";
    // The read moved the position from 2040 to 2056, and 6 back from there is 2050.
    EXPECT_EQ(lseek(fd, -6, 1), 2050u);
    EXPECT_EQ(lseek(fd, -1, 2), size - 1);
    EXPECT_EQ(read(fd, 10), 1u);

    const u64 before = record(fd).position;
    // One byte before the start of the file. The refusal is a 64-bit result, so the error code is
    // sign-extended and v1 holds all ones.
    EXPECT_EQ(lseek(fd, -static_cast<std::int64_t>(size) - 1, 2), 0xFFFFFFFF80010016ull);
    EXPECT_EQ(runtime.cpu().gpr[v0], 0x80010016u);
    EXPECT_EQ(runtime.cpu().gpr[v1], 0xFFFFFFFFu);
    EXPECT_EQ(record(fd).position, before);
    EXPECT_EQ(lseek(fd, 0, 3), 0xFFFFFFFF80010016ull);
    // Adding the file size to the largest offset would overflow and could come out as a valid
    // position, so it has to be refused.
    EXPECT_EQ(lseek(fd, INT64_MAX, 2), 0xFFFFFFFF80010016ull) << "no wrap-around";
    EXPECT_EQ(lseek(99, 0, 0), 0xFFFFFFFF80010009ull);

    // Past the end is a valid position that reads nothing; a large one uses v1.
    EXPECT_EQ(lseek(fd, 0x100000010ll, 0), 0x100000010ull);
    // The result 0x100000010 is split over two registers: 0x10 in v0 and the upper half, 1, in v1.
    EXPECT_EQ(runtime.cpu().gpr[v1], 1u);
    EXPECT_EQ(read(fd, 10), 0u);
}

TEST_F(FileIoTest, Lseek32SeeksWithA32BitOffsetAndResult) {
    const std::string text = file_text(staged / "PSP_GAME/USRDIR/DATA.BIN");
    const u32 size = static_cast<u32>(text.size());
    const u32 fd = open("disc0:/PSP_GAME/USRDIR/DATA.BIN");
    // The offset travels as a plain 32-bit register value, so a negative one arrives as its two's
    // complement.
    const auto lseek32 = [&](u32 descriptor, std::int32_t offset, u32 whence) {
        return io("sceIoLseek32", {descriptor, static_cast<u32>(offset), whence});
    };
    EXPECT_EQ(lseek32(fd, 2040, 0), 2040u);
    EXPECT_EQ(lseek32(fd, -6, 1), 2034u) << "the offset is signed";
    EXPECT_EQ(read(fd, 16), 16u);
    EXPECT_EQ(guest_bytes(buffer_address, 16), text.substr(2034, 16));
    EXPECT_EQ(lseek32(fd, -1, 2), size - 1);
    // One byte before the start again, but here the error code fits the single result register.
    EXPECT_EQ(lseek32(fd, -static_cast<std::int32_t>(size) - 1, 2), 0x80010016u);
    EXPECT_EQ(record(fd).position, size - 1) << "a refused seek keeps the position";
    EXPECT_EQ(lseek32(fd, 0, 3), 0x80010016u);
    EXPECT_EQ(lseek32(99, 0, 0), 0x80010009u);

    // Nothing runs asynchronously, but the descriptor is still checked.
    EXPECT_EQ(io("sceIoChangeAsyncPriority", {fd, 0x20}), 0u);
    EXPECT_EQ(io("sceIoChangeAsyncPriority", {0xFFFFFFFF, 0x20}), 0u) << "-1: every new descriptor";
    EXPECT_EQ(io("sceIoChangeAsyncPriority", {99, 0x20}), 0x80010009u);
}

// The guest's directory entry: the stat record, the name, and a pointer the
// game owns.
constexpr u32 dirent_address = scratch + 0x2000;

// An entry begins with the 88-byte stat, has its name at 88 and a pointer at 344. The call returns
// 1 for each entry it writes and 0 at the end of the folder.
TEST_F(FileIoTest, DreadListsADiscFolderWithEachEntrysStat) {
    const u32 fd = io("sceIoDopen", {put_string(path_address, "disc0:/PSP_GAME/USRDIR")});
    ASSERT_LT(fd, 0x80000000u);
    // A marker in the pointer field, which the listing must not overwrite.
    runtime.memory().store32(dirent_address + 344, 0xCAFEBABE);
    struct Seen {
        std::string name;
        u32 mode;
        u64 size;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    // Limited to ten rounds, so that a listing which never ends fails the comparison below and
    // does not hang the test.
    for (int i = 0; i < 10; ++i) {
        const u32 result = io("sceIoDread", {fd, dirent_address});
        if (result == 0) break;
        ASSERT_EQ(result, 1u);
        const u32 mode = runtime.memory().load32(dirent_address);
        // The size is stored as two words, the low one first.
        const u64 size = u64{runtime.memory().load32(dirent_address + 8)} |
                         (u64{runtime.memory().load32(dirent_address + 12)} << 32);
        // A folder's size is recorded as 0 whatever the entry says, so the comparison covers the
        // sizes of files only.
        seen.push_back({runtime.memory().read_c_string(dirent_address + 88, 256), mode, mode == 0x11FF ? 0 : size});
    }
    const u64 archive = fs::file_size(staged / "PSP_GAME/USRDIR/DATA.BIN");
    EXPECT_EQ(seen, (std::vector<Seen>{{".", 0x11FF, 0}, {"..", 0x11FF, 0}, {"DATA.BIN", 0x21FF, archive},
                                       {"MOVIES", 0x11FF, 0}, {"SOUND", 0x11FF, 0}}));
    EXPECT_EQ(runtime.memory().load32(dirent_address + 344), 0xCAFEBABEu) << "the game's pointer is left alone";
    EXPECT_EQ(io("sceIoDread", {fd, dirent_address}), 0u) << "the end stays the end";

    // A file's entry carries its first sector, as its stat does.
    const u32 root = io("sceIoDopen", {put_string(path_address, "disc0:")});
    for (int i = 0; i < 4; ++i) io("sceIoDread", {root, dirent_address});  // ., .., PSP_GAME, UMD_DATA.BIN
    EXPECT_EQ(runtime.memory().read_c_string(dirent_address + 88, 256), "UMD_DATA.BIN");
    // Word 64 of the entry has to equal the word at the same offset in the file's own stat, read
    // next.
    const u32 sector = runtime.memory().load32(dirent_address + 64);
    ASSERT_EQ(getstat("disc0:/UMD_DATA.BIN"), 0u);
    EXPECT_EQ(sector, stat_word(64));

    const u32 file = open("disc0:/UMD_DATA.BIN");
    EXPECT_EQ(io("sceIoDread", {file, dirent_address}), 0x80010009u) << "not a folder";
    EXPECT_EQ(io("sceIoDread", {99, dirent_address}), 0x80010009u);
    EXPECT_EQ(io("sceIoDread", {root, 0}), 0x800200D3u);
    // Only 256 bytes lie between this address and 0x0A000000, fewer than the 344 in front of the
    // entry's pointer.
    EXPECT_EQ(io("sceIoDread", {root, 0x09FFFF00}), 0x800200D3u) << "the entry does not fit";
    EXPECT_EQ(io("sceIoDclose", {root}), 0u);
}

TEST_F(FileIoTest, RawSectorPathsAndTheBareDeviceReadTheImage) {
    // Sector 16, at 16 * 2048 = 0x8000, holds the first volume descriptor of an ISO 9660 image,
    // with the text CD001 from its second byte on.
    const std::string descriptor = image_bytes(0x8000, 0x800);
    // The same range once in hexadecimal and once in decimal, in different case and with and
    // without the slash.
    for (const char* path : {"disc0:/sce_lbn0x10_size0x800", "umd0:SCE_LBN16_SIZE2048"}) {
        const u32 fd = open(path);
        ASSERT_LT(fd, 0x80000000u) << path;
        EXPECT_EQ(record(fd).start, 0x8000u);
        EXPECT_EQ(record(fd).size, 0x800u);
        EXPECT_EQ(read_rest(fd, 0x300), descriptor) << path;
    }
    EXPECT_EQ(descriptor.substr(1, 5), "CD001");

    const u64 image_size = fs::file_size(FIXTURE_DISC_GAME);
    // The bare device name opens the whole image as one file, so its offsets are image offsets.
    const u32 whole = open("disc0:");
    EXPECT_EQ(record(whole).size, image_size);
    EXPECT_EQ(lseek(whole, 0x8001, 0), 0x8001u);
    EXPECT_EQ(read(whole, 5), 5u);
    EXPECT_EQ(guest_bytes(buffer_address, 5), "CD001");

    // A range that runs past the image reads what the image holds.
    const u32 tail = open("disc0:/sce_lbn" + std::to_string(image_size / 2048 - 1) + "_size0x10000");
    // The range starts at the last sector, so only 2048 of the 65536 bytes asked for exist.
    EXPECT_EQ(read(tail, 0x10000), 2048u);
    EXPECT_EQ(read(tail, 0x10000), 0u);
    // This sector number times 2048 does not fit 64 bits. The open still succeeds, and the read
    // must find nothing instead of wrapping round to a real place in the image.
    const u32 beyond = open("disc0:/sce_lbn0xFFFFFFFFFFFFFFFF_size0x800");
    ASSERT_LT(beyond, 0x80000000u);
    EXPECT_EQ(read(beyond, 0x800), 0u);
}

TEST_F(FileIoTest, ReadChecksTheGuestRangeOfWhatItWillWrite) {
    const u32 fd = open("disc0:/UMD_DATA.BIN");
    const u64 size = record(fd).size;
    // Only the bytes that exist are written, so the length may run past RAM.
    const u32 near_end = 0x08000000 + ram_size - static_cast<u32>(size);
    // The file ends exactly at the end of RAM, so the read fits although the length asked for
    // reaches far beyond it.
    EXPECT_EQ(read(fd, 0x7FFFFFFF, near_end), size);
    EXPECT_EQ(lseek(fd, 0, 0), 0u);
    // A bad buffer is the game's data: answered with the bad-address code.
    EXPECT_EQ(read(fd, 0x7FFFFFFF, near_end + 1), 0x800200D3u);
    EXPECT_EQ(record(fd).position, 0u) << "nothing was read";
    EXPECT_EQ(read(fd, 16, 0x00001000), 0x800200D3u);
    EXPECT_EQ(read(fd, 1, 0), 0x800200D3u);
    EXPECT_EQ(record(fd).position, 0u);
    EXPECT_FALSE(runtime.stopped());

    const u32 folder = io("sceIoDopen", {put_string(path_address, "disc0:/PSP_GAME")});
    // A folder has a descriptor but no contents, and reading it gives the same code as an unknown
    // descriptor.
    EXPECT_EQ(read(folder, 16), 0x80010009u);
    EXPECT_EQ(read(99, 16), 0x80010009u);
    std::uint8_t byte = 0;
    EXPECT_EQ(read_open_file(folder, 0, &byte, 1), 0u);
}

// Nothing to copy needs no buffer: 0 bytes, or a read at the end of the
// file, into a null or unmapped buffer answers 0, on the disc and the stick.
TEST_F(FileIoTest, AReadOfNothingNeedsNoBuffer) {
    // A small file on the memory stick, so that both devices go through the same checks.
    write_text(stick / "five.bin", "12345");
    for (const char* path : {"disc0:/UMD_DATA.BIN", "ms0:/five.bin"}) {
        SCOPED_TRACE(path);
        const u32 fd = open(path);
        ASSERT_LT(fd, 0x80000000u);
        for (const u32 buffer : {0u, 0x00001000u, 0x0A000000u}) {
            EXPECT_EQ(read(fd, 0, buffer), 0u) << kestle::hex32(buffer);
        }
        EXPECT_EQ(record(fd).position, 0u);
        const u64 size = record(fd).size;
        // Moves to the end, where a read has nothing left to copy and so the null buffer below is
        // accepted.
        EXPECT_EQ(lseek(fd, 0, 2), size);
        for (const u32 buffer : {0u, 0x00001000u}) {
            EXPECT_EQ(read(fd, 16, buffer), 0u) << kestle::hex32(buffer);
        }
        // Seeking by 0 from the current position only reports it, which shows that the empty reads
        // did not move it.
        EXPECT_EQ(lseek(fd, 0, 1), size);
        EXPECT_EQ(lseek(fd, 0, 0), 0u);
        EXPECT_EQ(read(fd, 16, 0), 0x800200D3u) << "there was something to read";
    }
    EXPECT_FALSE(runtime.stopped());
}

TEST_F(FileIoTest, StatOfDiscEntriesCarriesTheSectorAndTheTimeOfAsking) {
    // Opened separately from the guest calls, so the expected size and sector come from the image
    // directly.
    IsoImage image(FIXTURE_DISC_GAME);
    const auto eboot = image.find("PSP_GAME/SYSDIR/EBOOT.BIN");
    ASSERT_TRUE(eboot);

    // Fills the 88 bytes of the record beforehand, so that the zero words checked further down
    // must have been written by the call.
    for (u32 i = 0; i < 88; ++i) {
        runtime.memory().store8(stat_address + i, 0xEE);
    }
    // Disc entries report the current time, so the clock is read before and after the call and the
    // dates must lie between the two readings.
    const GuestDateTime before = local_date_time(std::chrono::system_clock::now());
    EXPECT_EQ(getstat("disc0:/psp_game/sysdir/eboot.bin"), 0u);
    const GuestDateTime after = local_date_time(std::chrono::system_clock::now());
    EXPECT_EQ(stat_word(0), 0x21FFu);
    EXPECT_EQ(stat_word(4), 0x27u);
    EXPECT_EQ(stat_size(), eboot->size);
    // Three dates of 16 bytes each, at 16, 32 and 48.
    for (u32 at = 16; at < 64; at += 16) {
        const GuestDateTime t = read_guest_date_time(runtime.memory(), stat_address + at);
        EXPECT_LE(date_key(before), date_key(t)) << at;
        EXPECT_LE(date_key(t), date_key(after)) << at;
        EXPECT_EQ(t.microseconds, 0u);
        EXPECT_GE(t.month, 1);
        EXPECT_LE(t.month, 12);
    }
    EXPECT_EQ(stat_word(64), eboot->sector);
    // The five words after the sector, at 68 to 84, carry nothing.
    for (u32 at = 68; at < 88; at += 4) {
        EXPECT_EQ(stat_word(at), 0u) << at;
    }

    for (const char* folder : {"disc0:", "disc0:/", "umd0:/PSP_GAME/USRDIR"}) {
        EXPECT_EQ(getstat(folder), 0u) << folder;
        EXPECT_EQ(stat_word(0), 0x11FFu) << folder;
        EXPECT_EQ(stat_word(4), 0x17u) << folder;
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(getstat("disc0:/PSP_GAME/NOPE"), 0x80010002u);
    // The stat call answers not found for an unknown device, where opening a file on it gives
    // 0x80010013.
    EXPECT_EQ(getstat("host0:/x"), 0x80010002u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[io] getstat disc0:/PSP_GAME/NOPE -> 0x80010002\n[io] getstat host0:/x -> 0x80010002\n");
}

TEST_F(FileIoTest, DopenAcceptsDiscFoldersOnly) {
    // The device name alone means the root folder.
    EXPECT_EQ(io("sceIoDopen", {put_string(path_address, "disc0:")}), 3u);
    // Lower case and a trailing slash are both accepted.
    EXPECT_EQ(io("sceIoDopen", {put_string(path_address, "disc0:/psp_game/sysdir/")}), 4u);
    EXPECT_EQ(record(4).kind, OpenFileKind::folder);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(io("sceIoDopen", {put_string(path_address, "disc0:/PSP_GAME/SYSDIR/EBOOT.BIN")}), 0x80010002u);
    EXPECT_EQ(io("sceIoDopen", {put_string(path_address, "host0:/")}), 0x80010002u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[io] dopen disc0:/PSP_GAME/SYSDIR/EBOOT.BIN -> not found\n[io] dopen host0:/ -> not found\n");
    // Opening a folder with sceIoOpen gives a handle that reads nothing.
    const u32 fd = open("disc0:/PSP_GAME");
    EXPECT_EQ(record(fd).kind, OpenFileKind::folder);
    EXPECT_EQ(read(fd, 4), 0x80010009u);
}

TEST_F(FileIoTest, GuestOutputGoesToTheLogAndTheDiscStaysReadOnly) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(write(1, "hello "), 6u);
    EXPECT_EQ(write(2, "world\n"), 6u);
    // Each write gets its own prefix, even when the one before did not end its line.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[guest] hello [guest] world\n");

    const u32 fd = open("disc0:/UMD_DATA.BIN");
    EXPECT_EQ(write(fd, "x"), 0x80010009u);
    EXPECT_EQ(write(99, "x"), 0x80010009u);
    // Descriptor 0 is the input stream, so it cannot be written to.
    EXPECT_EQ(write(0, "x"), 0x80010009u);
    EXPECT_EQ(io("sceIoWrite", {1, 0x00001000, 4}), 0x800200D3u) << "outside guest memory";
    EXPECT_EQ(io("sceIoWrite", {1, 0, 0}), 0u) << "nothing to write needs no buffer";
}

TEST_F(FileIoTest, DevctlAnswersTheStickQueriesAndLogsOthersOnce) {
    constexpr u32 in = scratch + 0x400;
    constexpr u32 out = scratch + 0x500;
    constexpr u32 info = scratch + 0x600;
    const std::string device = "fatms0:";
    const u32 dev = put_string(path_address, device);
    const auto devctl = [&](u32 command, u32 input, u32 output, u32 output_length) {
        return io("sceIoDevctl", {dev, command, input, 4, output, output_length});
    };
    struct Case {
        u32 command;
        u32 expected_word;
    };
    // Each of these commands answers one word. With room for only 3 bytes it still returns 0 but
    // writes nothing.
    for (const Case c : {Case{0x02025801, 4}, Case{0x02025806, 1}, Case{0x02425823, 1}}) {
        runtime.memory().store32(out, 0xAAAAAAAA);
        EXPECT_EQ(devctl(c.command, 0, out, 3), 0u);
        EXPECT_EQ(runtime.memory().load32(out), 0xAAAAAAAAu) << "too short for a word";
        EXPECT_EQ(devctl(c.command, 0, out, 4), 0u);
        EXPECT_EQ(runtime.memory().load32(out), c.expected_word) << kestle::hex32(c.command);
    }

    // The input holds a pointer, not data: the five words go to the address stored there.
    runtime.memory().store32(in, info);
    EXPECT_EQ(devctl(0x02425818, in, 0, 0), 0u);
    const u32 free_space[] = {0x20000, 0x10000, 0x10000, 512, 32};
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(runtime.memory().load32(info + 4 * i), free_space[i]) << i;
    }

    // The callback is entered straight into the kernel's table and owned by the current thread, so
    // no guest call is needed to create it.
    const u32 cb = static_cast<u32>(k.allocate_uid());
    k.callbacks[static_cast<int>(cb)].handler = 0x08900500;
    k.callbacks[static_cast<int>(cb)].thread = k.current_uid();
    runtime.memory().store32(in, cb);
    // Each of the two commands notifies the callback at once, so the count reaches 2 with the
    // argument 1.
    for (const u32 command : {0x02015804u, 0x02415821u}) {
        EXPECT_EQ(devctl(command, in, 0, 0), 0u);
    }
    EXPECT_TRUE(k.callbacks.at(static_cast<int>(cb)).notified);
    EXPECT_EQ(k.callbacks.at(static_cast<int>(cb)).notify_count, 2u);
    EXPECT_EQ(k.callbacks.at(static_cast<int>(cb)).notify_argument, 1u);
    EXPECT_EQ(devctl(0x02015805, in, 0, 0), 0u);
    EXPECT_EQ(devctl(0x02415822, 0, 0, 0), 0u);

    ::testing::internal::CaptureStderr();
    // Three unknown commands give two log lines: the repeated one on fatms0: stays silent despite
    // its different arguments, while the same command on ms0: is logged separately.
    EXPECT_EQ(devctl(0x01234567, 0, 0, 0), 0u);
    EXPECT_EQ(devctl(0x01234567, in, out, 4), 0u);
    io("sceIoDevctl", {put_string(path_address, "ms0:"), 0x01234567, 0, 0, 0, 0});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[io] devctl fatms0: cmd=0x01234567 (unhandled, returning 0)\n"
              "[io] devctl ms0: cmd=0x01234567 (unhandled, returning 0)\n");
}

TEST_F(FileIoTest, UmdReportsTheDiscAndARunWithoutOneHasNoDiscDevice) {
    const auto umd = [&](const std::string& name, std::initializer_list<u32> args = {}) {
        return invoke("sceUmdUser", name, args);
    };
    // 0x32 combines the bits 0x02, 0x10 and 0x20 waited for below: present, initialised and ready.
    EXPECT_EQ(umd("sceUmdGetDriveStat"), 0x32u);
    EXPECT_EQ(umd("sceUmdActivate"), 0u);
    EXPECT_EQ(umd("sceUmdGetErrorStat"), 0u);
    EXPECT_EQ(umd("sceUmdCheckMedium"), 1u);
    // Present, initialised or ready: the wait ends at once, on the loader;
    // any one of the wanted bits is enough.
    const int loader = k.current_uid();
    // 0x03 and 0x21 also include the bit 0x01, which is not set, and the wait still ends because
    // another wanted bit is.
    for (const u32 wanted : {0x02u, 0x10u, 0x20u, 0x30u, 0x03u, 0x21u}) {
        EXPECT_EQ(umd("sceUmdWaitDriveStat", {wanted}), 0u) << wanted;
        // The current thread is unchanged, so the wait did not switch to another one.
        EXPECT_EQ(k.current_uid(), loader) << wanted;
    }
    const int callback = k.allocate_uid();
    k.callbacks[callback].name = "umd";
    EXPECT_EQ(umd("sceUmdRegisterUMDCallBack", {static_cast<u32>(callback)}), 0u);
    EXPECT_EQ(io_state().umd_callback, callback);
    EXPECT_FALSE(k.callbacks.at(callback).notified) << "the disc never changes";
    // Registering an unknown callback and unregistering one that is not registered give different
    // codes.
    EXPECT_EQ(umd("sceUmdRegisterUMDCallBack", {999}), 0x800201A1u);
    EXPECT_EQ(umd("sceUmdUnRegisterUMDCallBack", {999}), 0x80010016u);
    EXPECT_EQ(umd("sceUmdUnRegisterUMDCallBack", {static_cast<u32>(callback)}), 0u);
    EXPECT_EQ(umd("sceUmdUnRegisterUMDCallBack", {static_cast<u32>(callback)}), 0x80010016u) << "already gone";

    bind("");
    // With no disc the status changes from 0x32 to 1. Opening a disc file then reports a missing
    // device, while stat and opening a folder report not found.
    EXPECT_EQ(umd("sceUmdGetDriveStat"), 1u);
    EXPECT_EQ(umd("sceUmdCheckMedium"), 0u);
    EXPECT_EQ(open("disc0:/UMD_DATA.BIN"), 0x80010013u);
    EXPECT_EQ(getstat("disc0:/"), 0x80010002u);
    EXPECT_EQ(io("sceIoDopen", {put_string(path_address, "disc0:")}), 0x80010002u);
    // Still the first descriptor, because the refused opens took no number.
    EXPECT_EQ(open("ms0:/x.bin", 0x602), 3u) << "the memory stick works without a disc";
}

// ZORVIK_TRACE_IO is read once per process; every test runs in its own.
TEST_F(FileIoTest, TheIoTraceNamesEveryOpenReadSeekStatAndMkdir) {
    // Even an empty value turns the trace on.
    setenv("ZORVIK_TRACE_IO", "", 1);
    ::testing::internal::CaptureStderr();
    const u32 fd = open("disc0:/UMD_DATA.BIN");
    read(fd, 4);
    // Moves 1 on from position 4, so the next read starts at offset 5.
    lseek(fd, 1, 1);
    // Asks for more than is left; the trace shows the size - 5 bytes actually read.
    read(fd, 0x1000);
    getstat("disc0:/UMD_DATA.BIN");
    io("sceIoMkdir", {put_string(path_address, "ms0:/d"), 0});
    const std::string log = ::testing::internal::GetCapturedStderr();
    const u64 size = fs::file_size(staged / "UMD_DATA.BIN");
    EXPECT_EQ(log, "[io] open disc0:/UMD_DATA.BIN flags=0x00000001 -> 0x00000003\n"
                   "[io] read fd=3 disc0:/UMD_DATA.BIN offset=0 size=4 -> " + kestle::hex32(buffer_address) + "\n"
                   "[io] lseek fd=3 disc0:/UMD_DATA.BIN -> 5\n"
                   "[io] read fd=3 disc0:/UMD_DATA.BIN offset=5 size=" + std::to_string(size - 5) + " -> " +
                   kestle::hex32(buffer_address) + "\n"
                   "[io] getstat disc0:/UMD_DATA.BIN -> 0x00000000\n"
                   "[io] mkdir ms0:/d -> 0x00000000\n");
}

TEST_F(FileIoTest, ABrokenDiscImageStopsTheStartUp) {
    // The file ends at 0x8000, exactly where sector 16 with the volume descriptor would begin.
    write_text(folder / "broken.iso", std::string(0x8000, '\0'));
    HleRegistrar registrar(runtime);
    try {
        register_io(registrar, folder / "broken.iso", stick);
        // FAIL returns from the test and throws nothing here, so the handler below sees only the
        // error from register_io.
        FAIL() << "no error";
    } catch (const kestle::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Not an ISO9660 image: " + (folder / "broken.iso").string());
    }
}

}  // namespace
}  // namespace zorvik::testing
