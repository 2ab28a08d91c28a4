/*
 * Drives the guest's memory stick calls against a real host folder and checks outcomes from both
 * sides: the code or data the guest gets, and what then stands on disk. The tests go from plain
 * reads and writes through open flags, folders, renames and listings to paths and links that try
 * to leave the stick, and end with writes the host refuses. Handles count up from 3 in a fresh
 * fixture, so some checks name the number itself. The last two tests alter limits or mounts of the
 * whole process and undo them before they finish.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#include <set>
#include <string>
#include <vector>

#include "tests/profiles/zorvik/hle/io/file_io_fixture.h"

namespace zorvik::testing {
namespace {

// Flags are bits that add up: 0x2 writes, 0x100 appends, 0x200 creates and 0x400 truncates, so
// 0x602 is 0x2 + 0x200 + 0x400.
constexpr u32 read_only = 0x1;
constexpr u32 write_create = 0x602;  // read-write, create, truncate
constexpr u32 write_only_existing = 0x2;

using MemoryStickTest = FileIoTest;

// Every entry below folder, links not followed, relative to folder.
std::set<std::string> walk(const fs::path& folder) {
    std::set<std::string> entries;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // The relative path is worked out from the text alone, so a link is listed under its own
        // name and not under its target's.
        entries.insert(it->path().lexically_relative(folder).generic_string());
    }
    return entries;
}

TEST_F(MemoryStickTest, SaveFilesAreWrittenReadAndStatted) {
    const std::string path = "ms0:/PSP/SAVEDATA/GAME00/DATA.BIN";
    const u32 fd = open(path, write_create);
    ASSERT_EQ(fd, 3u) << "the folders above the file are made";
    EXPECT_EQ(record(fd).kind, OpenFileKind::memory_stick_file);
    EXPECT_EQ(write(fd, "hello world"), 11u);
    EXPECT_EQ(record(fd).size, 11u);
    // Seeking to 6 of 11 bytes leaves 5, so a request for 100 comes back short, and the read after
    // that gives 0 for end of file, not an error.
    EXPECT_EQ(lseek(fd, 6, 0), 6u);
    EXPECT_EQ(read(fd, 100), 5u);
    EXPECT_EQ(guest_bytes(buffer_address, 5), "world");
    EXPECT_EQ(read(fd, 100), 0u);
    EXPECT_EQ(io("sceIoClose", {fd}), 0u);
    EXPECT_EQ(file_text(stick / "PSP/SAVEDATA/GAME00/DATA.BIN"), "hello world");

    EXPECT_EQ(getstat(path), 0u);
    // The mode's low nine bits, 0x1FF, are the permissions 0777; 0x2000 above them marks a file
    // and 0x1000 a folder, as the next stat shows.
    EXPECT_EQ(stat_word(0), 0x21FFu);
    EXPECT_EQ(stat_word(4), 0x27u);
    EXPECT_EQ(stat_size(), 11u);
    EXPECT_EQ(stat_word(64), 0u);
    // The fatms0 device name leads to the same stick as ms0, and a folder reports size 0.
    EXPECT_EQ(getstat("fatms0:/PSP/SAVEDATA"), 0u);
    EXPECT_EQ(stat_word(0), 0x11FFu);
    EXPECT_EQ(stat_size(), 0u);
    EXPECT_EQ(getstat("ms0:/PSP/SAVEDATA/NOPE"), 0x80010002u);

    // Reading an existing file; read_open_file leaves the position alone.
    const u32 again = open(path, read_only);
    std::uint8_t host[5] = {};
    EXPECT_EQ(read_open_file(again, 0, host, 5), 5u);
    EXPECT_EQ(std::string(host, host + 5), "hello");
    EXPECT_EQ(record(again).position, 0u);
    EXPECT_EQ(write(again, "x"), 0x80010009u) << "opened for reading only";
    // The error code alone would not prove that the refused write left the host file untouched.
    EXPECT_EQ(file_text(stick / "PSP/SAVEDATA/GAME00/DATA.BIN"), "hello world");
}

TEST_F(MemoryStickTest, OpenFlagsTruncateAppendAndCreate) {
    write_text(stick / "a.txt", "0123456789");
    // Without truncation the file is overwritten in place.
    u32 fd = open("ms0:/a.txt", write_only_existing);
    EXPECT_EQ(record(fd).size, 10u);
    // Writing starts at position 0, so "ab" replaces "01" and the other eight bytes stay.
    EXPECT_EQ(write(fd, "ab"), 2u);
    io("sceIoClose", {fd});
    EXPECT_EQ(file_text(stick / "a.txt"), "ab23456789");

    fd = open("ms0:/a.txt", 0x102);  // append
    EXPECT_EQ(write(fd, "XY"), 2u);
    io("sceIoClose", {fd});
    EXPECT_EQ(file_text(stick / "a.txt"), "ab23456789XY");

    fd = open("ms0:/a.txt", 0x402);  // truncate
    // Truncation happens in the open itself: the size is 0 before anything is written.
    EXPECT_EQ(record(fd).size, 0u);
    io("sceIoClose", {fd});
    EXPECT_EQ(file_text(stick / "a.txt"), "");

    EXPECT_EQ(open("ms0:/new.txt", write_only_existing), 0x80010002u) << "no create flag";
    EXPECT_EQ(open("ms0:/new.txt", 0x201), 0x80010002u) << "create without write access opens nothing";
    EXPECT_FALSE(fs::exists(stick / "new.txt"));
    fs::create_directories(stick / "folder");
    // A folder is refused as a file in both modes, and the create and truncate flags must not
    // replace it.
    EXPECT_EQ(open("ms0:/folder", read_only), 0x80010002u);
    EXPECT_EQ(open("ms0:/folder", write_create), 0x80010002u);
    EXPECT_TRUE(fs::is_directory(stick / "folder"));
}

TEST_F(MemoryStickTest, MkdirRenameAndDopenStayOnTheStick) {
    // PSP and SAVEDATA do not exist yet, so this also checks that missing parents are made.
    EXPECT_EQ(io("sceIoMkdir", {put_string(path_address, "ms0:/PSP/SAVEDATA/GAME01"), 0777}), 0u);
    EXPECT_TRUE(fs::is_directory(stick / "PSP/SAVEDATA/GAME01"));
    EXPECT_EQ(io("sceIoMkdir", {put_string(path_address, "ms0:/PSP/SAVEDATA/GAME01"), 0777}), 0x80010011u);
    write_text(stick / "file", "f");
    // A file of that name gives the same code as a folder that already exists.
    EXPECT_EQ(io("sceIoMkdir", {put_string(path_address, "ms0:/file"), 0777}), 0x80010011u);
    EXPECT_EQ(io("sceIoMkdir", {put_string(path_address, "disc0:/X"), 0777}), 0x8001001Eu);
    ::testing::internal::CaptureStderr();
    // The parent is a file here, so no folder can be made below it. The capture starts just before
    // this call to keep log lines of earlier failures out of the exact comparison.
    EXPECT_EQ(io("sceIoMkdir", {put_string(path_address, "ms0:/file/sub"), 0777}), 0x80010002u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[io] mkdir ms0:/file/sub -> 0x80010002\n");

    const auto rename = [&](const std::string& from, const std::string& to) {
        // Both names must be in guest memory at once, so the second lies 0x200 bytes on and the
        // first has to be shorter than that, its ending zero included.
        return io("sceIoRename", {put_string(path_address, from), put_string(path_address + 0x200, to)});
    };
    write_text(stick / "old.bin", "old");
    write_text(stick / "target.bin", "replaced");
    EXPECT_EQ(rename("ms0:/old.bin", "ms0:/target.bin"), 0u);
    EXPECT_EQ(file_text(stick / "target.bin"), "old");
    EXPECT_FALSE(fs::exists(stick / "old.bin"));
    EXPECT_EQ(rename("ms0:/old.bin", "ms0:/x.bin"), 0x80010002u);
    EXPECT_EQ(rename("ms0:/target.bin", "disc0:/x.bin"), 0x8001001Eu);
    EXPECT_EQ(rename("disc0:/UMD_DATA.BIN", "ms0:/x.bin"), 0x8001001Eu);
    EXPECT_EQ(rename("ms0:/PSP/SAVEDATA/GAME01", "ms0:/"), 0x80010002u) << "the device root is not replaced";
    EXPECT_TRUE(fs::is_directory(stick / "PSP/SAVEDATA/GAME01"));

    // The earlier folder and rename calls used up no handle numbers, so the first folder gets 3;
    // it stays open, so the next gets 4.
    EXPECT_EQ(io("sceIoDopen", {put_string(path_address, "ms0:/PSP/SAVEDATA")}), 3u);
    EXPECT_EQ(io("sceIoDopen", {put_string(path_address, "ms0:/")}), 4u);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(io("sceIoDopen", {put_string(path_address, "ms0:/target.bin")}), 0x80010002u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[io] dopen ms0:/target.bin -> not found\n");
}

TEST_F(MemoryStickTest, NoGuestPathReachesOutsideTheStick) {
    // Links the user might have left in the folder: out, out by a relative
    // path, out to a file that does not exist yet, in a loop, and one that
    // stays inside.
    fs::create_directory_symlink(outside, stick / "escape");
    // A relative target counts from the folder that holds the link: one step up from ms0 here, but
    // three from PSP/deep for the link called back.
    fs::create_directory_symlink("../outside", stick / "up");
    // Opening this link with the create flag would make ghost.txt outside if the host simply
    // followed it.
    fs::create_symlink(outside / "ghost.txt", stick / "dangling");
    fs::create_symlink("loop_b", stick / "loop_a");
    fs::create_symlink("loop_a", stick / "loop_b");
    fs::create_directories(stick / "PSP");
    fs::create_directory_symlink("PSP", stick / "inner");
    fs::create_directories(stick / "PSP/deep");
    fs::create_directory_symlink("../../../outside", stick / "PSP/deep/back");
    write_text(stick / "victim.txt", "victim");
    const std::set<std::string> outside_before = walk(outside);

    // The last entry is an absolute host path. Joining an absolute path to the stick with
    // std::filesystem would drop the stick, so it must be taken as relative to the device root.
    const std::string hostile[] = {
        "ms0:/../outside/planted.txt",
        "ms0:/../../../../../../tmp/planted.txt",
        "ms0:../outside/planted.txt",
        "ms0:\\..\\..\\outside\\planted.txt",
        "ms0:/PSP/../../outside/planted.txt",
        "fatms0://..//..//outside//planted.txt",
        "ms0:/escape/planted.txt",
        "ms0:/up/planted.txt",
        "ms0:/dangling",
        "ms0:/inner/deep/back/planted.txt",
        "ms0:/loop_a/planted.txt",
        "ms0:" + std::string("/") + (folder / "outside" / "planted.txt").string(),
    };
    // Success and failure are both acceptable here, because a clamped path may open; what counts
    // is where the bytes land. "/../outside/planted.txt" loses its ".." at the root and ends up in
    // the stick's own outside folder.
    for (const std::string& path : hostile) {
        const u32 fd = open(path, write_create);
        if (fd < 0x80000000u) {
            EXPECT_EQ(write(fd, "planted"), 7u) << path;
            io("sceIoClose", {fd});
        }
        io("sceIoMkdir", {put_string(path_address, path + "_dir"), 0777});
        io("sceIoRename", {put_string(path_address, "ms0:/victim.txt"), put_string(path_address + 0x200, path + "_moved")});
    }
    EXPECT_EQ(walk(outside), outside_before);
    EXPECT_EQ(file_text(outside / "secret.txt"), "outside");
    EXPECT_FALSE(fs::exists(outside / "ghost.txt"));
    // The walk one level higher catches entries planted beside the two folders, which the
    // comparison of outside alone would miss.
    for (const std::string& entry : walk(folder)) {
        EXPECT_TRUE(entry.starts_with("ms0") || entry.starts_with("outside")) << entry;
    }

    // Paths that climbed were clamped at the device root and landed inside.
    EXPECT_EQ(file_text(stick / "outside/planted.txt"), "planted");

    // Reads, stats and folder opens through the links that lead out fail.
    for (const char* path : {"ms0:/escape/secret.txt", "ms0:/up/secret.txt", "ms0:/inner/deep/back/secret.txt"}) {
        EXPECT_EQ(open(path, read_only), 0x80010002u) << path;
        EXPECT_EQ(getstat(path), 0x80010002u) << path;
    }
    // The looping link must end in the ordinary not-found code as well, not in an exception or an
    // endless search.
    for (const char* path : {"ms0:/escape", "ms0:/up", "ms0:/loop_a"}) {
        EXPECT_EQ(io("sceIoDopen", {put_string(path_address, path)}), 0x80010002u) << path;
    }

    // A link that stays inside is followed.
    write_text(stick / "PSP/inside.txt", "in");
    const u32 fd = open("ms0:/inner/inside.txt", read_only);
    ASSERT_LT(fd, 0x80000000u);
    EXPECT_EQ(read(fd, 10), 2u);
    EXPECT_EQ(guest_bytes(buffer_address, 2), "in");
    // The result has its links resolved, so the expected path is made canonical too; the temporary
    // folder may itself lie behind a link.
    EXPECT_EQ(memory_stick_path("inner/inside.txt"), fs::weakly_canonical(stick / "PSP/inside.txt"));
    EXPECT_EQ(memory_stick_path("escape"), std::nullopt);
    // A zero byte inside a component would cut it short in the system call:
    // "..\0x" must not become "..".
    EXPECT_EQ(memory_stick_path(std::string_view("PSP/..\0x/..\0y/planted.txt", 25)), std::nullopt);
    EXPECT_EQ(memory_stick_path(std::string_view("PSP\0", 4)), std::nullopt);
}

TEST_F(MemoryStickTest, DreadListsTheStickInByteOrderAndHidesLinksThatLeadOut) {
    fs::create_directories(stick / "PSP/SAVEDATA/GAME01");
    // GAME00 is made after GAME01, so the listing cannot pass by following the order of creation.
    fs::create_directories(stick / "PSP/SAVEDATA/GAME00");
    write_text(stick / "PSP/SAVEDATA/data.bin", "12345");
    fs::create_directory_symlink(outside, stick / "PSP/SAVEDATA/escape");
    fs::create_directory_symlink("GAME00", stick / "PSP/SAVEDATA/alias");
    const u32 fd = io("sceIoDopen", {put_string(path_address, "ms0:/PSP/SAVEDATA")});
    ASSERT_LT(fd, 0x80000000u);
    constexpr u32 dirent = scratch + 0x2000;
    std::vector<std::string> seen;
    // The call returns 1 for each entry and 0 at the end; the cap of 10 stops the test from
    // hanging if the end is not reported.
    for (int i = 0; i < 10 && io("sceIoDread", {fd, dirent}) == 1; ++i) {
        const u32 mode = runtime.memory().load32(dirent);
        // An entry begins with its stat data, mode at 0 and low size word at 8, and the name
        // follows at 88.
        seen.push_back(runtime.memory().read_c_string(dirent + 88, 256) + (mode == 0x11FF ? "/" : "") + ":" +
                       std::to_string(runtime.memory().load32(dirent + 8)));
    }
    // Capitals sort before small letters in byte order, so GAME01 precedes alias. The alias link
    // stays inside and shows as a folder, while escape is absent.
    EXPECT_EQ(seen, (std::vector<std::string>{"./:0", "../:0", "GAME00/:0", "GAME01/:0", "alias/:0", "data.bin:5"}));
    EXPECT_EQ(io("sceIoDread", {fd, dirent}), 0u);
    EXPECT_EQ(io("sceIoDclose", {fd}), 0u);
    EXPECT_EQ(io("sceIoDread", {fd, dirent}), 0x80010009u) << "closed";
}

TEST_F(MemoryStickTest, WithoutAFolderNothingOpens) {
    HleRegistrar registrar(runtime);
    register_io(registrar, FIXTURE_DISC_GAME, "");
    EXPECT_EQ(open("ms0:/x.bin", write_create), 0x80010002u);
    EXPECT_EQ(io("sceIoMkdir", {put_string(path_address, "ms0:/d"), 0}), 0x80010002u);
    EXPECT_EQ(getstat("ms0:/"), 0x80010002u);
    // The folder made by SetUp is still on disk, so finding it empty shows that the failed calls
    // left nothing there.
    EXPECT_TRUE(walk(stick).empty());
}

// A write the host cannot take must not look done to the game: here the
// process's file-size limit stops the file from growing.
TEST_F(MemoryStickTest, AWriteThatDoesNotFitReportsAnErrorCode) {
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process; once ignored, the oversized write fails with an
    // error the code can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered, since an unprivileged process could not raise the hard one
    // again.
    const rlimit small{4096, old.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    const u32 fd = open("ms0:/SAVE.BIN", write_create);
    const std::string block(3000, 's');
    const u32 first = write(fd, block);
    ::testing::internal::CaptureStderr();
    // The file would need 6000 bytes with a limit of 4096, so only 1096 of this block fit. Results
    // are kept in variables and checked once the old limit is back.
    const u32 second = write(fd, block);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ::setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_EQ(first, 3000u);
    EXPECT_EQ(second, 0x8001001Cu);
    EXPECT_NE(log.find("[io] write fd=3 ms0:/SAVE.BIN failed"), std::string::npos) << log;
    EXPECT_EQ(record(fd).position, 4096u) << "what did reach the file";
    EXPECT_EQ(fs::file_size(stick / "SAVE.BIN"), 4096u);
}

// The same with a real full file system: a small tmpfs mounted over the
// stick in a mount namespace of this test's own.
TEST_F(MemoryStickTest, AWriteToAFullStickReportsNoSpace) {
    // The order matters: the private mount table comes first, then the root is made private
    // throughout so that the new mount does not spread to the host, and only then is the stick
    // covered.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", stick.c_str(), "tmpfs", 0, "size=16k") != 0) {
        GTEST_SKIP() << "this process may not mount a small file system";
    }
    const u32 fd = open("ms0:/SAVE.BIN", write_create);
    ASSERT_EQ(fd, 3u);
    u32 result = 0;
    // Sixteen blocks of 4096 bytes make 64 KiB against a 16 KiB file system, so an error must come
    // before the loop runs out.
    for (int i = 0; i < 16 && result < 0x80000000u; ++i) {
        result = write(fd, std::string(4096, 'f'));
    }
    EXPECT_EQ(result, 0x8001001Cu);
    // The unmount that follows uncovers the plain folder again, so TearDown can delete it.
    io("sceIoClose", {fd});
    ::umount2(stick.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace zorvik::testing
