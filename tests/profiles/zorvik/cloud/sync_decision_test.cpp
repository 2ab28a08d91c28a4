/*
 * Runs synchronize() on a temporary device folder, a state folder and a cloud, then checks its
 * result together with the files, baseline and backups it leaves behind. Sync bundles these parts:
 * a test arranges device, cloud and baseline, then calls run(), which captures the device and
 * hands that snapshot over. Tests that need another transport or an outdated capture call
 * synchronize() themselves. The baseline holds the two digests from the last agreement, and
 * comparing it with what device and cloud hold now tells which side moved. Most cases sit in
 * tables, and each case gets a new Sync so that no state carries over.
 */
#include "profiles/zorvik/cloud/sync_decision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "profiles/zorvik/cloud/container.h"
#include "profiles/zorvik/cloud/save_file_routines.h"
#include "runtime/sha256.h"
#include "tests/profiles/zorvik/cloud/cloud_test_support.h"
#include "tests/support/temp_folder.h"

namespace zorvik::cloud {
namespace {

namespace fs = std::filesystem;
using test::bytes_of;
using test::FakeCloud;
using test::save_snapshot;
using vosk::testing::read_test_file;
using vosk::testing::TempFolder;
using vosk::testing::write_test_file;

constexpr const char* kUpToDate = "Cloud save is up to date.";
constexpr const char* kNothingYet = "No saved character to sync yet.";
constexpr const char* kUploaded = "Cloud save uploaded and verified. Previous progress was backed up.";
constexpr const char* kDownloaded = "Cloud save loaded. The replaced device save was backed up.";
constexpr const char* kBothChanged =
    "Both device and cloud have different progress. Choose which save to use; the replaced save will be backed up.";
constexpr const char* kChangedAgain = "Cloud save changed again. Check both versions before choosing.";
constexpr const char* kRestart = "Cloud progress changed. Restart Vosk to review it before playing further.";
constexpr const char* kCloudGone =
    "Cloud file is unavailable or was removed. Local save is safe; reconnect before syncing.";
constexpr const char* kNoAction = "No cloud sync action was selected.";
constexpr const char* kDamagedReplaced =
    "Cloud file was damaged; uploaded this device's save in its place. The damaged file was backed up.";
constexpr const char* kMissingReplaced = "Cloud file was missing; uploaded this device's save in its place.";
constexpr const char* kNotVerified = "Cloud write could not be verified. Local save and recovery backup are safe.";

// Saves named by one letter; "" is the empty save.
Snapshot named(const std::string& name) { return name.empty() ? Snapshot{} : save_snapshot("progress " + name); }
// The word "missing" stands for an absent cloud file, while "" is a save that exists and has
// nothing in it. Tables can therefore name either one in the same column as the lettered saves.
std::string digest_of(const std::string& name) {
    return name == "missing" ? std::string(kMissingDigest) : digest(named(name));
}

// One device with its sync state and its cloud. The state lies in a folder of its own, apart from
// the stick, so baselines and backups do not show up when a test lists the stick's files.
struct Sync {
    TempFolder stick;
    TempFolder data;
    FakeCloud cloud;
    fs::path state() const { return data / "state"; }

    // Clears the whole PSP tree first, so a second call replaces the earlier save. Without that,
    // device("") after device("b") would leave b on the stick and the empty-device cases would
    // test nothing.
    void device(const std::string& name) {
        fs::remove_all(stick / "PSP");
        write_snapshot_files(stick / "PSP" / "SAVEDATA", named(name));
    }
    // Sets the content directly, so it is not counted in cloud.writes() and tests can expect zero
    // writes after it. An empty string means different things here: as current it is an encoded
    // empty save, as previous it is no history at all.
    void cloud_holds(const std::string& current, const std::string& previous = "") {
        cloud.content = write_container(encode(named(current)), previous.empty() ? Bytes() : encode(named(previous)));
    }
    // The device digest comes first and the cloud digest second. They differ in just one table
    // row, where device a and cloud b both match the baseline and yet not each other.
    void baseline(const std::string& device_name, const std::string& cloud_name) {
        write_baseline(state(), digest_of(device_name), digest_of(cloud_name));
    }
    // The file is two digests joined by one line feed, with none at the end, and the tests compare
    // that text exactly. "(none)" lets a test show that a sync created no baseline where there was
    // none before.
    std::string baseline_text() const {
        return fs::exists(state() / "baseline") ? read_test_file(state() / "baseline") : "(none)";
    }
    // The letter of the save now on the stick.
    std::string device_now() const {
        const Snapshot now = capture(stick.path());
        for (const char* name : {"", "a", "b", "c"})
            if (digest(now) == digest(named(name))) return name;
        // Neither the empty save nor a, b or c. A half-replaced save ends here, so it fails the
        // comparison instead of passing for one of the known saves.
        return "?";
    }
    // Captures right before syncing, so the snapshot matches the stick. The defaults are an
    // automatic sync that may replace device files; an explicit choice needs the cloud digest it
    // was made against, or rule 1 turns it down.
    Result run(bool may_replace = true, Choice choice = Choice::automatic, const std::string& expected = "") {
        return synchronize(stick.path(), state(), capture(stick.path()), cloud.transport(), may_replace, choice,
                           expected);
    }
};

// The number that opens a row's name is its rule, and lower numbers win: in "2 equal beats a
// choice" use_cloud is ignored because both sides already hold a. As an example, "10 only the
// cloud changed" has baseline a/a, device a and cloud b. The device still matches its baseline
// digest and the cloud does not, so b is downloaded, both sides end as b, and the baseline becomes
// b twice.
TEST(CloudDecision, TheTwelveRules) {
    // Baseline "-" is none; letters name saves ("" the empty one); expected
    // "=" stands for the cloud digest actually seen.
    const struct {
        const char* what;
        std::string base_device, base_cloud;
        std::string device, cloud;  // cloud "-": no cloud file
        Choice choice;
        std::string expected;
        // Governs only the replacing of device files. With false, the downloads of rules 4 and 10
        // end in status 4, while the uploads of rules 7 and 12 still go ahead.
        bool may_replace;
        // 0 is nothing to do, 1 uploaded, 2 downloaded, 3 the player has to choose, 4 a download
        // is due but not allowed now, 5 failed or refused.
        int status;
        const char* message;
        std::string digest;  // letter, "missing" or "" (none)
        std::string device_after, cloud_after;
    } cases[] = {
        {"1 expected digest is stale", "-", "-", "a", "b", Choice::keep_device, "stale", true, 3, kChangedAgain, "b", "a", "b"},
        {"1 the cloud went away", "-", "-", "a", "-", Choice::use_cloud, "=x", true, 3, kChangedAgain, "missing", "a", "-"},
        {"2 equal", "-", "-", "a", "a", Choice::automatic, "", true, 0, kUpToDate, "a", "a", "a"},
        {"2 equal beats a choice", "b", "b", "a", "a", Choice::use_cloud, "=", false, 0, kUpToDate, "a", "a", "a"},
        {"3 nothing anywhere", "-", "-", "", "-", Choice::automatic, "", true, 0, kNothingYet, "missing", "", "-"},
        {"4 use the cloud", "-", "-", "a", "b", Choice::use_cloud, "=", true, 2, kDownloaded, "b", "b", "b"},
        {"4 use the cloud, not now", "-", "-", "a", "b", Choice::use_cloud, "=", false, 4, kRestart, "b", "a", "b"},
        {"5 keep the device where automatic would download", "a", "a", "a", "b", Choice::keep_device, "=", true, 1,
         kUploaded, "a", "a", "a"},
        {"6 no such choice", "-", "-", "a", "b", Choice(7), "=", true, 5, kNoAction, "b", "a", "b"},
        {"7 first upload", "-", "-", "a", "-", Choice::automatic, "", false, 1, kUploaded, "a", "a", "a"},
        {"7 baseline says missing", "missing", "missing", "a", "-", Choice::automatic, "", false, 1, kUploaded, "a", "a", "a"},
        {"8 cloud file removed", "a", "a", "b", "-", Choice::automatic, "", true, 1, kMissingReplaced, "b", "b", "b"},
        {"9 empty device, any baseline", "b", "b", "", "a", Choice::automatic, "", true, 2, kDownloaded, "a", "a", "a"},
        {"10 only the cloud changed", "a", "a", "a", "b", Choice::automatic, "", true, 2, kDownloaded, "b", "b", "b"},
        {"10 only the cloud changed, not now", "a", "a", "a", "b", Choice::automatic, "", false, 4, kRestart, "b", "a", "b"},
        {"11 no baseline", "-", "-", "a", "b", Choice::automatic, "", true, 3, kBothChanged, "b", "a", "b"},
        {"11 both changed", "a", "a", "b", "c", Choice::automatic, "", true, 3, kBothChanged, "c", "b", "c"},
        {"11 neither changed yet they differ", "a", "b", "a", "b", Choice::automatic, "", true, 3, kBothChanged, "b",
         "a", "b"},
        {"12 only the device changed", "a", "a", "b", "a", Choice::automatic, "", false, 1, kUploaded, "b", "b", "b"},
    };
    for (const auto& c : cases) {
        Sync s;
        s.device(c.device);
        if (c.cloud != "-") s.cloud_holds(c.cloud);
        if (c.base_device != "-") s.baseline(c.base_device, c.base_cloud);
        const std::string baseline_before = s.baseline_text();
        const std::string seen = c.cloud == "-" ? std::string(kMissingDigest) : digest_of(c.cloud);
        // Only the exact text "=" is swapped for the digest. "stale" and "=x" go through as
        // written and match no digest, which is what the two rows of rule 1 need.
        const std::string expected = c.expected == "=" ? seen : c.expected;

        const Result r = s.run(c.may_replace, c.choice, expected);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        EXPECT_EQ(r.cloud_digest, c.digest.empty() ? "" : digest_of(c.digest)) << c.what;
        EXPECT_EQ(s.device_now(), c.device_after) << c.what;
        if (c.cloud_after == "-") {
            EXPECT_FALSE(s.cloud.content.has_value()) << c.what;
        } else {
            // Must be an ASSERT, since the next line dereferences the content.
            ASSERT_TRUE(s.cloud.content.has_value()) << c.what;
            // Compares the decoded current part and not the file's bytes, because an upload over
            // an existing save also fills the previous part.
            EXPECT_EQ(digest(decode(read_container(*s.cloud.content).current)), digest_of(c.cloud_after)) << c.what;
        }
        // The baseline moves only when both sides are known to hold the same save. Status 0 alone
        // does not show that: "nothing to sync yet" also returns 0 and has to leave the baseline
        // as it was. In "2 equal beats a choice" the outdated b/b is corrected to a/a.
        const bool agreed = c.status == 1 || c.status == 2 || (c.status == 0 && c.message == std::string(kUpToDate));
        const std::string d = digest_of(c.device_after);
        EXPECT_EQ(s.baseline_text(), agreed ? d + "\n" + d : baseline_before) << c.what;
    }
}

// Were the joined digests accepted as a/a, device a would count as unchanged and cloud b as
// changed, and rule 10 would download b. The question of rule 11 shows that the baseline was
// ignored.
TEST(CloudDecision, ABaselineWithoutALineFeedCountsAsNone) {
    Sync s;
    s.device("a");
    s.cloud_holds("b");
    write_test_file(s.state() / "baseline", digest_of("a") + digest_of("a"));
    EXPECT_EQ(s.run().message, kBothChanged);
}

// The cloud starts with a as current and c as previous. After b is uploaded the container holds b
// and a, so c drops out of it, but the backup keeps the old container byte for byte and c with it.
TEST(CloudUpload, KeepsOneLevelOfHistoryAndBacksUpWhatItReplaces) {
    Sync s;
    s.cloud_holds("a", "c");
    s.baseline("a", "a");
    s.device("b");
    const Bytes before = *s.cloud.content;
    ASSERT_EQ(s.run().status, 1);
    const Container now = read_container(*s.cloud.content);
    EXPECT_EQ(now.current, encode(named("b")));
    EXPECT_EQ(now.previous, encode(named("a")));

    const fs::path backups = s.state() / "cloud-backups";
    std::vector<fs::path> made(fs::directory_iterator(backups), fs::directory_iterator{});
    ASSERT_EQ(made.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
    // folder's name is left open.
    EXPECT_EQ(made[0].filename().string().rfind("before-upload-", 0), 0u);
    EXPECT_EQ(read_save_file(made[0] / "device.vosk-snapshot"), encode(named("b")));
    EXPECT_EQ(read_save_file(made[0] / "previous-cloud.vosk-save"), before);
    // The replaced cloud save is also unpacked into ordinary save files, which can be put back
    // without decoding a container.
    EXPECT_EQ(read_test_file(made[0] / "previous-cloud" / "PSP" / "SAVEDATA" / "TQRZ04172" / "KORVELD.BIN"),
              "progress a");
}

// Each case starts as rule 12, with baseline a/a, cloud a and device b, which would upload. The
// arrange step then spoils one thing. Zero expected writes means the sync stopped before touching
// the cloud; one means it wrote, could not confirm the write, and did not try again.
TEST(CloudUpload, BadCloudWritesAndChangesEndWithTheirStatusAndTheDeviceUntouched) {
    const struct {
        const char* what;
        std::function<void(Sync&)> arrange;
        const char* message;
        std::size_t writes;
    } cases[] = {
        {"another device writes between the reads",
         [](Sync& s) {
             // Fires after the read on which the decision was based. The upload reads the cloud
             // once more before writing, and finding c where it had seen a, it cancels instead of
             // overwriting the other device's progress.
             s.cloud.before_read = [](int n, std::optional<Bytes>& content) {
                 if (n == 2) content = write_container(encode(named("c")), {});
             };
         },
         "Cloud save changed during sync; upload cancelled.", 0},
        {"the cloud file is deleted between the reads",
         [](Sync& s) {
             // A file that vanishes between the reads cancels the upload. One already gone at the
             // first read would be replaced under rule 8.
             s.cloud.before_read = [](int n, std::optional<Bytes>& content) {
                 if (n == 2) content.reset();
             };
         },
         "Cloud save changed during sync; upload cancelled.", 0},
        {"a torn write", [](Sync& s) { s.cloud.torn_at = 50; }, kNotVerified, 1},
        {"a read-back that still shows the old file", [](Sync& s) { s.cloud.stale_reads_after_write = 1; },
         kNotVerified, 1},
        {"an empty device kept over cloud progress",
         [](Sync& s) { s.device(""); }, "An empty device save will not replace cloud progress.", 0},
    };
    for (const auto& c : cases) {
        Sync s;
        s.cloud_holds("a");
        s.baseline("a", "a");
        s.device("b");
        c.arrange(s);
        const std::string device_before = s.device_now();
        // With an automatic choice an empty device would fall under rule 9 and download a. Keeping
        // the device, with the matching digest of a to get past rule 1, leads to the refusal under
        // test.
        const Choice choice = device_before.empty() ? Choice::keep_device : Choice::automatic;
        const Result r = s.run(true, choice, choice == Choice::automatic ? "" : digest_of("a"));
        EXPECT_EQ(r.status, 5) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        // A failure reports no digest at all, not even the one that was read, so nothing is left
        // to base a later choice on.
        EXPECT_EQ(r.cloud_digest, "") << c.what;
        EXPECT_EQ(s.cloud.writes().size(), c.writes) << c.what;
        EXPECT_EQ(s.device_now(), device_before) << c.what;
        EXPECT_EQ(s.baseline_text(), digest_of("a") + "\n" + digest_of("a")) << c.what;
    }
}

TEST(CloudUpload, AReadBackScheduleWaitsOutStorageThatShowsWritesLate) {
    Sync s;
    s.device("a");
    s.cloud.stale_reads_after_write = 2;
    std::vector<int> pauses;
    Transport transport = s.cloud.transport();
    // Two stale reads follow the write, so the reads after the pauses of 0 and 250 ms still show
    // the old state and the one after 750 ms shows the new file. The pauses are recorded instead
    // of slept. The lambda refers to the local transport, which therefore has to outlive the call.
    transport.confirm = [&](const Bytes& expected, const std::optional<Bytes>& previous) {
        return confirm_readback(transport.read, expected, previous, [&](int ms) { pauses.push_back(ms); });
    };
    const Result r = synchronize(s.stick.path(), s.state(), capture(s.stick.path()), transport, false,
                                 Choice::automatic, "");
    EXPECT_EQ(r.status, 1) << r.message;
    EXPECT_EQ(pauses, (std::vector<int>{0, 250, 750}));
}

TEST(CloudSync, AWholeCloudFileThatDoesNotReadStopsBeforeAnyDecision) {
    // Its checksum holds, so no write of ours was cut short: another version
    // or another program made it, and nothing may replace it unasked.
    const auto whole = [](const Bytes& current, const Bytes& extra) {
        // Builds a container whose checksum is right although its contents are not. The old
        // checksum, 64 hex characters at the end, is cut off, the extra bytes are added, and the
        // new body is hashed again.
        Bytes body = write_container(current, {});
        body.resize(body.size() - 64);
        body.insert(body.end(), extra.begin(), extra.end());
        const std::string checksum = kestle::sha256_bytes(body);
        body.insert(body.end(), checksum.begin(), checksum.end());
        return body;
    };
    const struct {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        {"a current part that is no snapshot", whole(bytes_of("junk"), {}), "Invalid snapshot size."},
        {"four bytes after the parts", whole(encode(named("b")), bytes_of("tail")),
         "Unexpected cloud save contents."},
    };
    for (const auto& c : cases) {
        Sync s;
        s.device("c");  // changed since both sides agreed on a
        s.baseline("a", "a");
        s.cloud.content = c.file;
        // "whatever" matches no cloud digest, so with a readable file rule 1 would answer with
        // status 3. Status 5 shows that the file is checked before any rule runs, and that even
        // keeping the device does not override it.
        const Result r = s.run(true, Choice::keep_device, "whatever");
        EXPECT_EQ(r.status, 5) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        EXPECT_EQ(s.device_now(), "c") << c.what;
        EXPECT_EQ(*s.cloud.content, c.file) << c.what;
        EXPECT_FALSE(fs::exists(s.state() / "cloud-backups")) << c.what;
    }
}

// Every file below the stick, with its bytes: the device save and anything
// a sync might leave beside it.
std::map<std::string, std::string> stick_files(const Sync& s) {
    std::map<std::string, std::string> out;
    // Relative paths as keys make two listings comparable, and the map puts them in a fixed order.
    // Only regular files count, so an empty folder left behind would go unnoticed.
    for (const auto& entry : fs::recursive_directory_iterator(s.stick.path()))
        if (entry.is_regular_file()) out[fs::relative(entry.path(), s.stick.path()).string()] = read_test_file(entry.path());
    return out;
}

// Seven damages times four situations, less the one pair skipped below, gives 27 runs. All of them
// upload the device save, whether or not it matches the baseline.
TEST(CloudSync, ATornOrMissingCloudFileIsReplacedByAWholeDeviceSaveWhateverTheBaseline) {
    const struct {
        const char* what;
        std::function<void(std::optional<Bytes>&)> damage;
        const char* message;
    } damages[] = {
        {"cut after 50 bytes", [](std::optional<Bytes>& b) { b->resize(50); }, kDamagedReplaced},
        {"truncated and never written", [](std::optional<Bytes>& b) { b->clear(); }, kDamagedReplaced},
        {"cut inside the magic", [](std::optional<Bytes>& b) { b->resize(3); }, kDamagedReplaced},
        {"cut before the checksum's end", [](std::optional<Bytes>& b) { b->resize(b->size() - 10); }, kDamagedReplaced},
        {"a byte torn in the middle", [](std::optional<Bytes>& b) { (*b)[40] ^= 0xFF; }, kDamagedReplaced},
        {"a checksum in upper case",
         [](std::optional<Bytes>& b) {
             // The checksum is compared as text, so the same hash in capitals counts as damage.
             std::transform(b->end() - 64, b->end(), b->end() - 64, [](std::uint8_t c) { return std::toupper(c); });
         },
         kDamagedReplaced},
        {"removed by the player", [](std::optional<Bytes>& b) { b.reset(); }, kMissingReplaced},
    };
    // What this device holds against the baseline ("-": none).
    const struct {
        const char* what;
        std::string base;
        std::string device;
        Choice choice;
        // False in two of the rows, because replacing a damaged cloud file changes nothing on the
        // device and needs no such permission.
        bool may_replace;
    } situations[] = {
        {"as both sides last agreed", "a", "a", Choice::automatic, false},
        {"changed since the last sync", "a", "b", Choice::automatic, true},
        {"no baseline", "-", "b", Choice::automatic, false},
        {"the player kept this device", "a", "b", Choice::keep_device, true},
    };
    for (const auto& damage : damages) {
        for (const auto& situation : situations) {
            const std::string what = std::string(damage.what) + ", " + situation.what;
            // Compares pointers, not text. It works because the table uses the kMissingReplaced
            // constant itself; a row that spelled the message out might not compare equal.
            const bool missing = damage.message == kMissingReplaced;
            // A choice made against a cloud file that is gone is asked again.
            if (missing && situation.choice != Choice::automatic) continue;
            Sync s;
            s.device(situation.device);
            // The previous save c is there to show that no history is taken from a damaged file:
            // the new container's previous part has to be empty, holding neither a nor c.
            s.cloud_holds("a", "c");
            if (situation.base != "-") s.baseline(situation.base, situation.base);
            damage.damage(s.cloud.content);
            const std::optional<Bytes> damaged = s.cloud.content;
            const auto device_before = stick_files(s);

            const Result r = s.run(situation.may_replace, situation.choice, "whatever");
            EXPECT_EQ(r.status, 1) << what;
            // Without a baseline a missing file is simply the first upload.
            EXPECT_EQ(r.message, missing && situation.base == "-" ? kUploaded : damage.message) << what;
            EXPECT_EQ(r.cloud_digest, digest_of(situation.device)) << what;
            ASSERT_EQ(s.cloud.writes().size(), 1u) << what;
            const Container now = read_container(*s.cloud.content);
            EXPECT_EQ(now.current, encode(named(situation.device))) << what;
            EXPECT_TRUE(now.previous.empty()) << what;
            EXPECT_EQ(stick_files(s), device_before) << what;
            const std::string d = digest_of(situation.device);
            EXPECT_EQ(s.baseline_text(), d + "\n" + d) << what;

            const fs::path backups = s.state() / "cloud-backups";
            std::vector<fs::path> made(fs::directory_iterator(backups), fs::directory_iterator{});
            ASSERT_EQ(made.size(), 1u) << what;
            EXPECT_EQ(read_save_file(made[0] / "device.vosk-snapshot"), encode(named(situation.device))) << what;
            // A file cut to zero bytes still has a value and is backed up as an empty file. Only
            // the removed one has nothing to keep.
            EXPECT_EQ(fs::exists(made[0] / "previous-cloud.vosk-save"), damaged.has_value()) << what;
            if (damaged) {
                EXPECT_EQ(read_save_file(made[0] / "previous-cloud.vosk-save"), *damaged) << what;
            }

            // The next sync finds both sides agreeing again.
            EXPECT_EQ(s.run(false, Choice::automatic, "").message, kUpToDate) << what;
        }
    }
}

// A torn file is replaced only if the device has a save, the player did not pick the cloud, and
// the file does not look foreign. Otherwise the container's own error comes through: 50 bytes are
// too few for a container, 100 pass the size check and fail the checksum. Overwriting the first
// eight bytes spoils the checksum as well, yet the message is about the kind of file, so that is
// checked first.
TEST(CloudSync, ATornCloudFileIsNotReplacedWhenTheDeviceCannotStandForIt) {
    const char* const kChecksum = "Cloud save checksum failed; local save was not replaced.";
    const struct {
        const char* what;
        std::string base;  // "-": no baseline
        std::string device;
        std::function<void(std::optional<Bytes>&)> damage;
        Choice choice;
        int status;
        std::string message;
    } cases[] = {
        {"the device is empty", "a", "", [](std::optional<Bytes>& b) { b->resize(50); }, Choice::automatic, 5,
         "Invalid cloud save container size."},
        {"the device is empty, no baseline", "-", "", [](std::optional<Bytes>& b) { b->resize(100); },
         Choice::keep_device, 5, kChecksum},
        {"the player chose the cloud", "a", "a", [](std::optional<Bytes>& b) { b->resize(100); }, Choice::use_cloud,
         5, kChecksum},
        {"a file of another program", "a", "a",
         [](std::optional<Bytes>& b) { std::fill(b->begin(), b->begin() + 8, std::uint8_t('x')); }, Choice::automatic,
         5, "Not a Project Vosk cloud save."},
        {"removed, and the device is empty", "a", "", [](std::optional<Bytes>& b) { b.reset(); }, Choice::automatic,
         0, kNothingYet},
    };
    for (const auto& c : cases) {
        Sync s;
        s.device(c.device);
        s.cloud_holds("a");
        if (c.base != "-") s.baseline(c.base, c.base);
        c.damage(s.cloud.content);
        const std::optional<Bytes> damaged = s.cloud.content;
        const auto device_before = stick_files(s);
        const std::string baseline_before = s.baseline_text();
        const Result r = s.run(true, c.choice, c.choice == Choice::automatic ? "" : "whatever");
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.message, c.message) << c.what;
        EXPECT_TRUE(s.cloud.writes().empty()) << c.what;
        EXPECT_EQ(s.cloud.content, damaged) << c.what;
        EXPECT_EQ(stick_files(s), device_before) << c.what;
        EXPECT_EQ(s.baseline_text(), baseline_before) << c.what;
        // Nothing was replaced, so not even the backup folder may appear.
        EXPECT_FALSE(fs::exists(s.state() / "cloud-backups")) << c.what;
    }
}

// With a baseline present, a missing folder is taken as storage that is not connected, and a
// missing file in an existing folder as a removal. Creating the folder in the first case would
// make the next sync see the second and upload.
TEST(CloudSync, ACloudFileWhoseFolderIsGoneIsUnavailableAndOneRemovedFromItsFolderIsReplaced) {
    for (const bool folder_there : {false, true}) {
        Sync s;
        s.device("b");
        s.baseline("a", "a");
        const fs::path folder = s.data / "storage";
        if (folder_there) fs::create_directories(folder);
        const fs::path file = folder / "zorvik.vosk-cloud";
        const Result r =
            synchronize(s.stick.path(), s.state(), capture(s.stick.path()), file_transport(file), true,
                        Choice::automatic, "");
        if (!folder_there) {
            EXPECT_EQ(r.status, 5);
            EXPECT_EQ(r.message, kCloudGone);
            EXPECT_FALSE(fs::exists(folder));
            EXPECT_EQ(s.baseline_text(), digest_of("a") + "\n" + digest_of("a"));
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.message, kMissingReplaced);
            EXPECT_EQ(read_container(read_save_file(file)).current, encode(named("b")));
        }
    }
}

TEST(CloudDownload, RefusesWhenTheDeviceChangedOrTheCloudHoldsNoSave) {
    {
        Sync s;
        s.device("a");
        s.baseline("a", "a");
        s.cloud_holds("b");
        // Captured here and not through run(), which would capture c and miss the change. Baseline
        // a and cloud b call for a download, and the sync has to notice that the stick no longer
        // matches this snapshot before it replaces anything.
        const Snapshot captured = capture(s.stick.path());
        s.device("c");  // the game saved after the capture
        const Result r = synchronize(s.stick.path(), s.state(), captured, s.cloud.transport(), true,
                                     Choice::automatic, "");
        EXPECT_EQ(r.message, "Device save changed during sync; nothing was replaced.");
        EXPECT_EQ(s.device_now(), "c");
    }
    {
        Sync s;
        s.device("a");
        // A whole, readable file that holds the empty save. The digest matches, so the choice gets
        // past rule 1, but a download would wipe out a and is refused.
        s.cloud_holds("");
        const Result r = s.run(true, Choice::use_cloud, digest_of(""));
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(r.message, "No usable cloud save to download.");
        EXPECT_EQ(s.device_now(), "a");
    }
}

}  // namespace
}  // namespace zorvik::cloud
