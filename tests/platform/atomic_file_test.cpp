/*
 * Exercises file replacement through a temp file that sits beside the target under the target's
 * full name plus a suffix, `.part` unless the writer is given another. A writer goes through open,
 * then write or write_at, optionally finish, and then commit or release; the tests look at the
 * target and the temp between those calls. Failures are produced through set_atomic_write_fault,
 * whose callback receives a step's name and a path and returns false to make that step fail. The
 * hook is shared state that lasts beyond the call that set it, so tests that use it have to clear
 * it again.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/temp_folder.h"

namespace {

using vosk::platform::AtomicFileWriter;
using vosk::platform::set_atomic_write_fault;
using vosk::platform::write_file_atomic;
using vosk::testing::read_test_file;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

// Clears the hook from a destructor, because a failed ASSERT_ returns from the test at once and
// would skip a plain call at its end, leaving the fault set for later tests.
struct FaultReset {
    ~FaultReset() { set_atomic_write_fault(nullptr); }
};

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemp) {
    TempFolder dir;
    const auto target = dir / "settings.ini";
    write_test_file(target, "old");
    std::string error;
    ASSERT_TRUE(write_file_atomic(target, "new contents", &error)) << error;
    EXPECT_EQ(read_test_file(target), "new contents");
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.ini.part"));
}

// A failure at any step leaves the old file whole and removes the temp.
TEST(AtomicFile, FailedStepKeepsOldFile) {
    for (const char* step : {"open", "write", "sync", "close", "rename"}) {
        SCOPED_TRACE(step);
        // Inside the loop, so one step's fault is gone before the next round begins.
        FaultReset reset;
        TempFolder dir;
        const auto target = dir / "save.bin";
        write_test_file(target, "old");
        // The string_view comparison is by content, so with step "sync" the open and write steps
        // pass and the sync fails.
        set_atomic_write_fault([step](std::string_view s, const std::filesystem::path&) { return s != step; });
        std::string error;
        EXPECT_FALSE(write_file_atomic(target, "new", &error));
        // The temp's path begins with the target's path, so a message that names either of them
        // satisfies this.
        EXPECT_NE(error.find(target.string()), std::string::npos) << error;
        EXPECT_EQ(read_test_file(target), "old");
        EXPECT_FALSE(std::filesystem::exists(dir / "save.bin.part"));
    }
}

// A link planted under the temp name is replaced, never written through.
TEST(AtomicFile, SymlinkedTempDoesNotRedirect) {
    TempFolder dir;
    const auto victim = dir / "victim";
    write_test_file(victim, "keep");
    // The link sits exactly where the writer will put its temp. An open that followed it would
    // truncate the victim and put "data" there.
    std::filesystem::create_symlink(victim, dir / "out.txt.part");
    ASSERT_TRUE(write_file_atomic(dir / "out.txt", "data"));
    EXPECT_EQ(read_test_file(victim), "keep");
    EXPECT_EQ(read_test_file(dir / "out.txt"), "data");
}

// A writer killed midway leaves the target as it was.
TEST(AtomicFile, KilledWriterLeavesOldFile) {
    TempFolder dir;
    const auto target = dir / "big.bin";
    write_test_file(target, "old");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child leaves through _exit, which runs no destructors: the writer gets no chance to
        // clean up, and the child does not go on to run the remaining tests.
        AtomicFileWriter writer(target);
        if (!writer.open()) _exit(2);
        writer.write(std::string(1 << 16, 'x'));
        _exit(0);  // dies before commit, as a crash would
    }
    int status = 0;
    // The target is read after the child has ended, so nothing can still be writing.
    waitpid(child, &status, 0);
    EXPECT_EQ(read_test_file(target), "old");
}

TEST(AtomicFile, StreamedWritesAndCustomSuffix) {
    TempFolder dir;
    const auto target = dir / "pipeline_cache.bin";
    AtomicFileWriter writer(target, ".tmp");
    ASSERT_TRUE(writer.open());
    // The suffix is added to the whole file name and does not take the place of `.bin`.
    EXPECT_EQ(writer.temp_path(), dir / "pipeline_cache.bin.tmp");
    ASSERT_TRUE(writer.write("ab"));
    ASSERT_TRUE(writer.write("cd"));
    ASSERT_TRUE(writer.commit());
    EXPECT_EQ(read_test_file(target), "abcd");
}

// A header rewritten in place once its sizes are known; appends go on after
// the end, and a failed rewrite abandons the temp like any failed write.
TEST(AtomicFile, WriteAtOverwritesWithoutMovingTheEnd) {
    FaultReset reset;
    TempFolder dir;
    const auto target = dir / "mix.wav";
    AtomicFileWriter writer(target);
    ASSERT_TRUE(writer.open());
    ASSERT_TRUE(writer.write("0000body"));
    // Traced through: "0000body" becomes "HEADbody", the append lands at offset 8 and gives
    // "HEADbodytail", and the two bytes at offset 6 then turn "dy" into "DY". Had write_at moved
    // the end, "tail" would have overwritten "body".
    ASSERT_TRUE(writer.write_at(0, "HEAD", 4));
    ASSERT_TRUE(writer.write("tail"));
    ASSERT_TRUE(writer.write_at(6, "DY", 2));
    ASSERT_TRUE(writer.commit());
    EXPECT_EQ(read_test_file(target), "HEADboDYtail");

    AtomicFileWriter failing(dir / "other.wav");
    ASSERT_TRUE(failing.open());
    ASSERT_TRUE(failing.write("abcd"));
    // write_at reports itself to the hook under the same step name as write. The fault is set
    // after the first write so that only the rewrite meets it.
    set_atomic_write_fault([](std::string_view step, const std::filesystem::path&) { return step != "write"; });
    std::string error;
    EXPECT_FALSE(failing.write_at(0, "x", 1, &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
    // The temp goes at the moment of the failure, while the writer still exists. A later commit on
    // that writer fails and creates no target.
    EXPECT_FALSE(std::filesystem::exists(failing.temp_path()));
    EXPECT_FALSE(failing.commit());
    EXPECT_FALSE(std::filesystem::exists(dir / "other.wav"));
}

// A finished temp can be checked in place before it replaces the target;
// a writer dropped after finish() still removes it.
TEST(AtomicFile, FinishedTempWaitsForCommit) {
    TempFolder dir;
    const auto target = dir / "disc.iso";
    write_test_file(target, "old");
    {
        AtomicFileWriter writer(target);
        std::string error;
        // The && chain stops at the first call that fails, so the message printed belongs to that
        // call.
        ASSERT_TRUE(writer.open(&error) && writer.write("new", &error) && writer.finish(&error)) << error;
        EXPECT_EQ(read_test_file(writer.temp_path()), "new");
        EXPECT_EQ(read_test_file(target), "old");
        ASSERT_TRUE(writer.commit(&error)) << error;
        EXPECT_EQ(read_test_file(target), "new");
    }
    {
        AtomicFileWriter writer(target);
        // No commit follows: the end of this block destroys the writer, and that has to take the
        // finished temp with it.
        ASSERT_TRUE(writer.open() && writer.write("dropped") && writer.finish());
    }
    EXPECT_EQ(read_test_file(target), "new");
    EXPECT_FALSE(std::filesystem::exists(dir / "disc.iso.part"));
}

}  // namespace

namespace {

TEST(AtomicFile, AReleasedTempOutlivesItsWriterUntilItIsRenamedIntoPlace) {
    TempFolder dir;
    FaultReset reset;
    const auto target = dir / "a.bin";
    vosk::testing::write_test_file(target, "old");
    std::filesystem::path temp;
    {
        vosk::platform::AtomicFileWriter writer(target, ".tmp");
        ASSERT_TRUE(writer.open() && writer.write(std::string_view("new")) && writer.finish());
        // release() hands the temp's path to the caller and ends the writer's duty to remove it,
        // so the destructor at the end of this block leaves the file alone.
        temp = writer.release();
    }
    EXPECT_EQ(read_test_file(temp), "new");
    // A failed rename leaves both where they are, so it can be tried again.
    set_atomic_write_fault([](std::string_view step, const std::filesystem::path&) { return step != "rename"; });
    std::string error;
    // This differs from a commit whose rename fails, which removes the temp: here the caller owns
    // the temp and keeps it for another attempt.
    EXPECT_FALSE(vosk::platform::rename_into_place(temp, target, &error));
    EXPECT_NE(error.find("cannot rename"), std::string::npos);
    EXPECT_EQ(read_test_file(temp), "new");
    EXPECT_EQ(read_test_file(target), "old");
    set_atomic_write_fault(nullptr);
    EXPECT_TRUE(vosk::platform::rename_into_place(temp, target));
    EXPECT_EQ(read_test_file(target), "new");
    EXPECT_FALSE(std::filesystem::exists(temp));
    // Removing: a missing file is no error, a planted fault is.
    EXPECT_TRUE(vosk::platform::remove_file_synced(dir / "missing"));
    set_atomic_write_fault([](std::string_view step, const std::filesystem::path&) { return step != "remove"; });
    // The target does exist here, so the false result comes from the planted fault.
    EXPECT_FALSE(vosk::platform::remove_file_synced(target));
    set_atomic_write_fault(nullptr);
    EXPECT_TRUE(vosk::platform::remove_file_synced(target));
    EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
