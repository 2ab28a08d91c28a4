/*
 * Checks the copying of a regular file piece by piece, with its holes, write time, progress
 * reports and cancellation, and the measuring of space before a copy. Failed and cancelled copies
 * must leave neither a target nor a `.part` file, and the caller learns the reason from the error
 * string.
 */
#include "platform/file_copy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <limits>

#include "tests/support/temp_folder.h"

namespace vosk::platform {
namespace {

namespace fs = std::filesystem;
using vosk::testing::read_test_file;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

TEST(FileCopy, CopiesInPiecesKeepingHolesAndTheWriteTime) {
    TempFolder temp;
    // Data, then a hole of three pieces, then data again, ending in a hole.
    const std::uintmax_t size = 5 * kCopyPiece + 17;
    // The 17 extra bytes make the last piece a short one. The whole file starts as a hole, and the
    // two writes below then put data into pieces 0 and 4.
    vosk::testing::make_sparse_file(temp / "source", size);
    {
        // Opening for both input and output keeps the file's length; output alone would truncate
        // it and lose the hole at the end.
        std::fstream out(temp / "source", std::ios::in | std::ios::out | std::ios::binary);
        out << "head";
        out.seekp(4 * kCopyPiece);
        out << "tail";
    }
    const auto written = fs::last_write_time(temp / "source") - std::chrono::hours(5);
    // Set after the stream has closed, since its writes would change the time again. Five hours
    // back, it cannot be mistaken for the time of the copy itself.
    fs::last_write_time(temp / "source", written);
    std::uint64_t reported = 0;
    CopyControl control;
    control.progress = [&](std::uint64_t bytes) { reported += bytes; };
    std::string error;
    ASSERT_TRUE(copy_file_in_pieces(temp / "source", temp / "target", error, &control)) << error;
    EXPECT_EQ(read_test_file(temp / "target"), read_test_file(temp / "source"));
    EXPECT_EQ(fs::file_size(temp / "target"), size);
    // Progress counts the holes as well, so the reports add up to the file's full length and not
    // to the bytes that were really written.
    EXPECT_EQ(reported, size);
    EXPECT_EQ(fs::last_write_time(temp / "target"), written);
    struct stat info {};
    ASSERT_EQ(::stat((temp / "target").c_str(), &info), 0);
    // st_blocks counts units of 512 bytes. Two pieces hold data, so a sparse copy stays under
    // three, while a full one would take more than five.
    EXPECT_LT(std::uint64_t(info.st_blocks) * 512, 3 * kCopyPiece) << "the holes were written out";
    EXPECT_FALSE(fs::exists(temp / "target.part"));
}

TEST(FileCopy, RefusesWhatIsNoRegularFileAndStopsWhenCancelled) {
    TempFolder temp;
    write_test_file(temp / "file", std::string(3 * kCopyPiece, 'x'));
    fs::create_symlink(temp / "file", temp / "link");
    ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);  // an open that blocked would hang here
    fs::create_directory(temp / "folder");
    const struct {
        const char* name;
        std::string error;
    } cases[] = {
        {"link", "it is a symbolic link"},
        {"fifo", "it is not a regular file"},
        {"folder", "it is not a regular file"},
        {"missing", std::strerror(ENOENT)},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(copy_file_in_pieces(temp / c.name, temp / "out", error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_FALSE(fs::exists(temp / "out")) << c.name;
    }
    std::atomic<bool> cancel{false};
    CopyControl control;
    control.cancel = &cancel;
    // The file is three pieces long, so two are still to come when the flag is set and the copy
    // has a point at which to notice it.
    control.progress = [&](std::uint64_t) { cancel.store(true); };  // after the first piece
    std::string error;
    EXPECT_FALSE(copy_file_in_pieces(temp / "file", temp / "out", error, &control));
    EXPECT_EQ(error, "cancelled");
    EXPECT_FALSE(fs::exists(temp / "out"));
    EXPECT_FALSE(fs::exists(temp / "out.part"));
}

TEST(FileCopy, SpaceIsMeasuredAtTheNearestFolderThatExists) {
    TempFolder temp;
    // Neither `not` nor `not/yet` exists, so the lookup has to climb two levels to reach the
    // temporary folder.
    const auto free = free_space(temp / "not" / "yet");
    ASSERT_TRUE(free);
    EXPECT_GT(*free, 0u);
    EXPECT_EQ(space_problem(temp / "not" / "yet", 0), "");
    // No disk has 2^64 - 1 bytes free, so the refusal is certain. rfind with position 0 tests for
    // a prefix, which leaves the figures that follow unchecked.
    const std::string refused = space_problem(temp.path(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(refused.rfind("Not enough free space: the copy needs ", 0), 0u) << refused;
    vosk::testing::make_sparse_file(temp / "sparse", std::uintmax_t(1) << 30);
    // The file claims 1 GiB but holds no data; the limit of 1 MiB leaves some room for what the
    // file system may allocate anyway.
    EXPECT_LT(bytes_to_copy(temp / "sparse"), std::uint64_t(1) << 20) << "a hole takes no room";
    write_test_file(temp / "small", "12345");
    // A small file counts by its length, 5 bytes, and not by the disk block it occupies.
    EXPECT_EQ(bytes_to_copy(temp / "small"), 5u);
    EXPECT_EQ(bytes_to_copy(temp / "missing"), 0u);
}

}  // namespace
}  // namespace vosk::platform
