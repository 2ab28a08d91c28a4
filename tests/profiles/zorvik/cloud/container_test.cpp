/*
 * Checks how two encoded snapshots are packed into one checksummed container, how a file transport
 * reads and writes it, how a write is confirmed by reading it back, and how backup folders are
 * numbered and pruned. body_of and sealed build containers byte by byte, so the expected bytes do
 * not come from write_container, and a damaged body can still carry a checksum that matches. The
 * readback tests pass in their own read and pause functions, and one its own clock, so no test has
 * to sleep.
 */
#include "profiles/zorvik/cloud/container.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "profiles/zorvik/cloud/backup_folders.h"
#include "profiles/zorvik/cloud/snapshot.h"
#include "profiles/zorvik/cloud/transport.h"
#include "runtime/sha256.h"
#include "tests/profiles/zorvik/cloud/cloud_test_support.h"
#include "tests/support/temp_folder.h"

namespace zorvik::cloud {
namespace {

namespace fs = std::filesystem;
using test::bytes_of;
using vosk::testing::read_test_file;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

// Turns a failure into its text so a test can compare it. A call that throws nothing gives the
// placeholder, which matches none of the expected messages, so a missing failure shows up as a
// mismatch. Exceptions not derived from std::exception pass through.
std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

// Appends the low byte first: 200 becomes C8 00 00 00.
void le32(Bytes& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(std::uint8_t(v >> shift));
}

// The body with a correct checksum behind it.
Bytes sealed(Bytes body) {
    const std::string sum = kestle::sha256_bytes(body);
    body.insert(body.end(), sum.begin(), sum.end());
    return body;
}

// The extra zero bytes are counted by neither length, which gives a body with something left over
// once both parts have been read.
Bytes body_of(const Bytes& current, const Bytes& previous, std::size_t extra = 0) {
    Bytes out = bytes_of("VOSKCLD1");
    le32(out, std::uint32_t(current.size()));
    out.insert(out.end(), current.begin(), current.end());
    le32(out, std::uint32_t(previous.size()));
    out.insert(out.end(), previous.begin(), previous.end());
    out.insert(out.end(), extra, 0);
    return out;
}

TEST(CloudContainer, HoldsBothEncodingsAsStoredBehindALowerCaseChecksum) {
    const Bytes current = encode(test::save_snapshot("new"));
    const Bytes previous = encode(test::save_snapshot("old"));
    const Bytes file = write_container(current, previous);
    EXPECT_EQ(file, sealed(body_of(current, previous)));
    const Container read = read_container(file);
    EXPECT_EQ(read.current, current);
    EXPECT_EQ(read.previous, previous);
    // An empty previous part is legal although zero bytes are no valid snapshot. The current part
    // has no such exemption, as the case with both parts empty shows below.
    EXPECT_TRUE(read_container(write_container(current, {})).previous.empty());
}

TEST(CloudContainer, RefusesDamagedFilesWithTheirText) {
    const Bytes current = encode(test::save_snapshot("new"));
    const Bytes good = write_container(current, encode(test::save_snapshot("old")));
    // The magic takes bytes 0 to 7 and the length of current 8 to 11, so 8 hits that length and 20
    // lies inside current. The checksum is the last 64 bytes, so size - 70 is still in previous
    // and size - 1 is in the checksum.
    auto flipped = [&](std::size_t at) {
        Bytes b = good;
        b[at] ^= 0x01;
        return b;
    };
    Bytes upper = good;
    // Digits stay as they are and a to f change case, so the checksum has the same value in
    // different bytes. The stored text has to match exactly.
    std::transform(upper.end() - 64, upper.end(), upper.end() - 64, [](std::uint8_t c) { return std::toupper(c); });
    Bytes too_long_current = bytes_of("VOSKCLD1");
    // Claims 200 bytes of current while only the 4 bytes of the next length follow in the body.
    le32(too_long_current, 200);
    le32(too_long_current, 0);
    // The current part is a good encoding here, so the refusal comes from previous: reading
    // decodes both parts even though it hands them back as bytes.
    Bytes bad_previous = body_of(current, bytes_of("not a snapshot"));
    Bytes oversized = bytes_of("VOSKCLD1");
    oversized.resize(std::size_t(kMaxLength) + 1);

    // The flipped cases keep the old checksum and stop there, which is why a changed length byte
    // reports the checksum and not a truncated save. The cases passed through sealed have a
    // matching checksum and so reach the checks on the contents.
    const struct {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        {"79 bytes", Bytes(good.begin(), good.begin() + 79), "Invalid cloud save container size."},
        {"over 24 MiB", oversized, "Invalid cloud save container size."},
        {"magic", sealed([&] { Bytes b = body_of(current, {}); b[7] = '2'; return b; }()),
         "Not a Project Vosk cloud save."},
        {"length byte flipped", flipped(8), "Cloud save checksum failed; local save was not replaced."},
        {"current byte flipped", flipped(20), "Cloud save checksum failed; local save was not replaced."},
        {"previous byte flipped", flipped(good.size() - 70), "Cloud save checksum failed; local save was not replaced."},
        {"checksum byte flipped", flipped(good.size() - 1), "Cloud save checksum failed; local save was not replaced."},
        {"upper-case checksum", upper, "Cloud save checksum failed; local save was not replaced."},
        {"both parts empty", sealed(body_of({}, {})), "Invalid snapshot size."},
        {"current longer than the file", sealed(too_long_current), "Truncated cloud save."},
        {"four bytes before the checksum", sealed(body_of(current, {}, 4)), "Unexpected cloud save contents."},
        {"previous does not decode", sealed(bad_previous), "Invalid save snapshot."},
    };
    for (const auto& c : cases) EXPECT_EQ(message_of([&] { read_container(c.file); }), c.message) << c.what;
    // 8 bytes of magic, two lengths of 4 and a checksum of 64 make 80, so the 79-byte case above
    // is one byte short.
    EXPECT_EQ(sealed(body_of({}, {})).size(), kMinContainerBytes);
}

TEST(CloudFileTransport, ReadsNothingForAMissingFileAndWritesInPlace) {
    TempFolder folder;
    const fs::path file = folder / "Dropbox" / "Vosk" / "save.vosk-cloud";
    const Transport transport = file_transport(file);
    EXPECT_FALSE(transport.read().has_value());
    // Looking for the file must leave no trace. The missing folders are made by the first write.
    EXPECT_FALSE(fs::exists(folder / "Dropbox"));
    EXPECT_FALSE(transport.confirm);

    transport.write(bytes_of("first content"));
    EXPECT_EQ(read_test_file(file), "first content");
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // These 6 bytes replace 13. Since the file is kept, the write also has to cut it, or the old
    // tail would stay and the content would read "secondcontent".
    transport.write(bytes_of("second"));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // The storage client keeps following the same file.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(transport.read(), bytes_of("second"));

    write_test_file(folder / "elsewhere", "keep");
    fs::create_symlink(folder / "elsewhere", folder / "link");
    const Transport linked = file_transport(folder / "link");
    // The link is refused for reading as well as writing, although its target is an ordinary file
    // that could be opened.
    EXPECT_EQ(message_of([&] { linked.write(bytes_of("x")); }), "Refusing a symbolic link in save data.");
    EXPECT_EQ(message_of([&] { linked.read(); }), "Refusing a symbolic link in save data.");
    EXPECT_EQ(read_test_file(folder / "elsewhere"), "keep");
}

TEST(CloudReadback, FollowsItsScheduleUntilTheWriteOrAThirdContentShows) {
    const Bytes mine = bytes_of("mine");
    const Bytes old = bytes_of("old");
    const Bytes other = bytes_of("other");
    // Each step: a content to show, none for "no file", or a failing read.
    struct Step {
        enum { show, none, fail } kind;
        Bytes bytes;
    };
    // One pause comes before each read, 0 ms before the first, and six reads with 9 seconds of
    // pauses are the most. Reading ends early once the content is mine or differs from previous. A
    // missing file counts as content too: it ends the wait if there was a file before, and means
    // "not yet" if there was none.
    const struct {
        const char* what;
        std::optional<Bytes> previous;
        std::vector<Step> reads;
        std::vector<int> pauses;
        std::optional<Bytes> result;
    } cases[] = {
        {"at once", old, {{Step::show, mine}}, {0}, mine},
        {"late", old, {{Step::show, old}, {Step::show, old}, {Step::show, mine}}, {0, 250, 750}, mine},
        {"never", old, std::vector<Step>(6, {Step::show, old}), {0, 250, 750, 1500, 2500, 4000}, old},
        {"a third content", old, {{Step::show, old}, {Step::show, other}}, {0, 250}, other},
        {"no file before, none yet", std::nullopt, {{Step::none, {}}, {Step::show, mine}}, {0, 250}, mine},
        {"file vanished", old, {{Step::none, {}}}, {0}, std::nullopt},
        {"a failing read is an attempt", old, {{Step::fail, {}}, {Step::show, mine}}, {0, 250}, mine},
        {"failing reads keep the last value", old,
         {{Step::show, old}, {Step::fail, {}}, {Step::fail, {}}, {Step::fail, {}}, {Step::fail, {}}, {Step::fail, {}}},
         {0, 250, 750, 1500, 2500, 4000}, old},
    };
    for (const auto& c : cases) {
        std::vector<int> pauses;
        std::size_t next = 0;
        auto read = [&]() -> std::optional<Bytes> {
            // The throw alone would go unnoticed, because confirm_readback takes a failing read as
            // one more attempt. The expectation is what reports a read beyond the script.
            EXPECT_LT(next, c.reads.size()) << c.what;
            if (next >= c.reads.size()) throw std::runtime_error("too many reads");
            const Step& step = c.reads[next++];
            if (step.kind == Step::fail) throw std::runtime_error("storage offline");
            if (step.kind == Step::none) return std::nullopt;
            return step.bytes;
        };
        const auto result = confirm_readback(read, mine, c.previous, [&](int ms) { pauses.push_back(ms); });
        EXPECT_EQ(pauses, c.pauses) << c.what;
        // Together with the check above this pins the exact number of reads: a loop that gives up
        // early leaves steps unused.
        EXPECT_EQ(next, c.reads.size()) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
    }
}

TEST(CloudReadback, StopsTwelveSecondsAfterItStarted) {
    // Slow storage: the fifth read ends just before, or right at, the
    // deadline on a clock the test moves; the sixth happens only before it.
    using Clock = std::chrono::steady_clock;
    const Bytes old = bytes_of("old");
    for (const auto late : {std::chrono::microseconds(-1), std::chrono::microseconds(0)}) {
        const Clock::time_point start{};
        Clock::time_point now = start;
        int reads = 0;
        auto read = [&]() -> std::optional<Bytes> {
            // The pauses before the fifth read add up to 5 seconds, and this read then jumps to 12
            // seconds or one microsecond less. Only the jump decides whether a sixth read follows.
            if (++reads == 5) now = start + std::chrono::seconds(12) + late;
            return old;
        };
        const auto result = confirm_readback(read, bytes_of("mine"), old, [&](int ms) { now += std::chrono::milliseconds(ms); },
                                             [&] { return now; });
        EXPECT_EQ(reads, late.count() < 0 ? 6 : 5) << late.count();
        EXPECT_EQ(result, old);
    }
}

TEST(CloudBackupFolders, TakeTheNextFreeNumberAndKeepTheNewestTen) {
    TempFolder folder;
    const fs::path parent = folder / "cloud-backups";
    fs::create_directories(parent / "before-upload-5-0");
    write_test_file(parent / "before-upload-5-1", "a file takes the name too");
    // 0 is taken by a folder and 1 by a file, so 2 is the first free number.
    EXPECT_EQ(create_unique_directory(parent, "before-upload-5"), parent / "before-upload-5-2");
    EXPECT_TRUE(fs::is_directory(parent / "before-upload-5-2"));

    TempFolder other;
    const fs::path backups = other / "cloud-backups";
    for (int t = 100; t < 112; ++t) fs::create_directories(backups / ("before-" + std::string(t % 2 ? "download-" : "upload-") + std::to_string(t) + "-0"));
    fs::create_directories(backups / "before-upload-105-1");
    fs::create_directories(backups / "mine");
    // Made under a clock that went back: still kept.
    const fs::path newest = backups / "before-upload-50-0";
    fs::create_directories(newest);
    // 14 folders carry a backup name. The one passed as newest is kept whatever its number, and
    // nine places remain for the highest times: 111 down to 106, both of 105, and 104. So 100 to
    // 103 go. The order is by time, not by name, and "mine" is neither counted nor removed.
    prune_cloud_backups(backups, newest);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(backups)) left.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"before-download-105-0", "before-download-107-0",
                                              "before-download-109-0", "before-download-111-0",
                                              "before-upload-104-0", "before-upload-105-1", "before-upload-106-0",
                                              "before-upload-108-0", "before-upload-110-0", "before-upload-50-0",
                                              "mine"}));
}

}  // namespace
}  // namespace zorvik::cloud
