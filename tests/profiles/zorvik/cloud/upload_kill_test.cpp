// An upload of this device's newer save killed at every point of its
// writing, in a child process over the real cloud file: the next sync must
// end with the device save in the cloud file, also when the game saved again
// in between.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "profiles/zorvik/cloud/container.h"
#include "profiles/zorvik/cloud/save_file_routines.h"
#include "profiles/zorvik/cloud/sync_decision.h"
#include "tests/profiles/zorvik/cloud/cloud_test_support.h"
#include "tests/support/temp_folder.h"

namespace zorvik::cloud {
namespace {

namespace fs = std::filesystem;
using test::save_snapshot;
using vosk::testing::TempFolder;

// Where the child dies: at a read (by its number) or inside the write,
// after this many bytes of the new file reached the cloud file.
struct KillAt {
    const char* what;
    int read = 0;
    std::function<std::size_t(std::size_t size)> written;  // of the new file's size
};

// Runs one automatic sync in a child that kills itself at the point.
void sync_killed(const fs::path& stick, const fs::path& state, const fs::path& cloud_file, const KillAt& at) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const Transport real = file_transport(cloud_file);
        Transport t = real;
        int reads = 0;
        t.read = [&] {
            if (++reads == at.read) ::raise(SIGKILL);
            return real.read();
        };
        t.write = [&](const Bytes& bytes) {
            if (!at.written) return real.write(bytes);
            real.write(Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(at.written(bytes.size()))));
            ::raise(SIGKILL);
        };
        synchronize(stick, state, capture(stick), t, true, Choice::automatic, "");
        ::_exit(0);  // a kill point never reached
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << at.what << " was not reached";
}

TEST(CloudUploadKilled, TheNextSyncPutsTheDeviceSaveInTheCloudFile) {
    const KillAt points[] = {
        {"at the first read", 1, {}},
        {"at the read before the write (after the backup)", 2, {}},
        {"before the first byte", 0, [](std::size_t) { return std::size_t(0); }},
        {"after one byte", 0, [](std::size_t) { return std::size_t(1); }},
        {"inside the magic", 0, [](std::size_t) { return std::size_t(5); }},
        {"halfway", 0, [](std::size_t size) { return size / 2; }},
        {"in the checksum", 0, [](std::size_t size) { return size - 10; }},
        {"after the last byte", 0, [](std::size_t size) { return size; }},
        {"at the read-back", 3, {}},
    };
    for (const KillAt& at : points) {
        for (const bool saved_again : {false, true}) {
            const std::string what = std::string(at.what) + (saved_again ? ", saved again" : "");
            TempFolder stick;
            TempFolder data;
            const fs::path state = data / "state";
            const fs::path cloud_file = data / "storage" / "zorvik.vosk-cloud";
            // Both sides agreed on "a"; the game then saved "b" here.
            const Snapshot a = save_snapshot("progress a");
            write_save_file(cloud_file, write_container(encode(a), {}));
            write_baseline(state, digest(a), digest(a));
            write_snapshot_files(stick / "PSP" / "SAVEDATA", save_snapshot("progress b"));

            sync_killed(stick.path(), state, cloud_file, at);
            if (HasFatalFailure()) return;
            if (saved_again) {
                fs::remove_all(stick / "PSP");
                write_snapshot_files(stick / "PSP" / "SAVEDATA", save_snapshot("progress c"));
            }

            const Snapshot device = capture(stick.path());
            const Result r =
                synchronize(stick.path(), state, device, file_transport(cloud_file), true, Choice::automatic, "");
            EXPECT_TRUE(r.status == 0 || r.status == 1) << what << ": " << r.status << " " << r.message;
            EXPECT_EQ(read_container(read_save_file(cloud_file)).current, encode(device)) << what;
            EXPECT_EQ(digest(capture(stick.path())), digest(device)) << what;
            const Result again =
                synchronize(stick.path(), state, device, file_transport(cloud_file), false, Choice::automatic, "");
            EXPECT_EQ(again.message, "Cloud save is up to date.") << what;
        }
    }
}

}  // namespace
}  // namespace zorvik::cloud
