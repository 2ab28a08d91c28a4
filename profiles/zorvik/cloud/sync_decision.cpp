#include "profiles/zorvik/cloud/sync_decision.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "platform/atomic_file.h"
#include "profiles/zorvik/cloud/backup_folders.h"
#include "profiles/zorvik/cloud/container.h"
#include "profiles/zorvik/cloud/device_replace.h"
#include "profiles/zorvik/cloud/save_file_routines.h"

namespace zorvik::cloud {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUpToDate = "Cloud save is up to date.";
constexpr const char* kNothingYet = "No saved character to sync yet.";
constexpr const char* kUploaded = "Cloud save uploaded and verified. Previous progress was backed up.";
constexpr const char* kDownloaded = "Cloud save loaded. The replaced device save was backed up.";
constexpr const char* kBothChanged =
    "Both device and cloud have different progress. Choose which save to use; the replaced save will be backed up.";
constexpr const char* kChangedAgain = "Cloud save changed again. Check both versions before choosing.";
constexpr const char* kRestartToReview = "Cloud progress changed. Restart Vosk to review it before playing further.";
constexpr const char* kCloudGone =
    "Cloud file is unavailable or was removed. Local save is safe; reconnect before syncing.";
constexpr const char* kNoAction = "No cloud sync action was selected.";
constexpr const char* kDamagedReplaced =
    "Cloud file was damaged; uploaded this device's save in its place. The damaged file was backed up.";
constexpr const char* kMissingReplaced = "Cloud file was missing; uploaded this device's save in its place.";
// Holds the digest an upload is about to write, until a baseline replaces
// it: a write that completed but was cut off before its baseline still
// counts as agreed, so the next sync does not take it for a conflict.
constexpr const char* kPendingUpload = "upload-pending";

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

struct Baseline {
    std::string device;
    std::string cloud;
};

std::optional<std::vector<std::uint8_t>> read_state_file(const fs::path& file) {
    std::error_code ec;
    const bool found = fs::exists(file, ec);
    if (ec) throw fs::filesystem_error("exists", file, ec);
    if (!found) return std::nullopt;
    return read_save_file(file);
}

Baseline read_baseline(const fs::path& state_dir) {
    const std::optional<std::vector<std::uint8_t>> bytes = read_state_file(state_dir / "baseline");
    if (!bytes) return {};
    const auto feed = std::find(bytes->begin(), bytes->end(), std::uint8_t('\n'));
    if (feed == bytes->end()) return {};
    return Baseline{std::string(bytes->begin(), feed), std::string(feed + 1, bytes->end())};
}

// The baseline, or the upload of this device that the cloud file shows
// whole although its baseline was never written.
Baseline agreed_state(const fs::path& state_dir, const std::string& cloud_digest) {
    if (const auto pending = read_state_file(state_dir / kPendingUpload)) {
        const std::string uploaded(pending->begin(), pending->end());
        if (uploaded == cloud_digest) return Baseline{uploaded, uploaded};
    }
    return read_baseline(state_dir);
}

struct Sides {
    const fs::path& root;
    const fs::path& state_dir;
    const Snapshot& device;
    const Transport& transport;
    std::optional<Bytes> first;  // the cloud file as first read
    Container container;
    Snapshot cloud;
    std::string device_digest;
    std::string cloud_digest;
    // Why the cloud file, present but torn, could not be read.
    std::optional<std::string> damage;
    bool present() const { return first.has_value(); }
};

bool same_content(const std::optional<Bytes>& a, const std::optional<Bytes>& b) {
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

// A damaged cloud file has no parts: the new file has no previous part and
// the backup keeps the damaged bytes as they were.
Result upload(const Sides& s, const char* message = kUploaded) {
    if (s.device.files.empty()) fail("An empty device save will not replace cloud progress.");
    const Bytes bytes = encode(s.device);
    const Bytes new_file = write_container(bytes, s.present() ? s.container.current : Bytes());

    const fs::path backups = s.state_dir / "cloud-backups";
    const fs::path backup = create_unique_directory(backups, "before-upload-" + timestamp_text());
    prune_cloud_backups(backups, backup);
    write_save_file(backup / "device.vosk-snapshot", bytes);
    if (s.present()) {
        write_save_file(backup / "previous-cloud.vosk-save", *s.first);
        write_snapshot_files(backup / "previous-cloud" / "PSP" / "SAVEDATA", s.cloud);
    }

    // Another device may have written since the first read; never write over
    // what this synchronisation did not decide on.
    if (!same_content(s.transport.read(), s.first)) fail("Cloud save changed during sync; upload cancelled.");
    write_save_file(s.state_dir / kPendingUpload,
                    std::span(reinterpret_cast<const std::uint8_t*>(s.device_digest.data()), s.device_digest.size()));
    s.transport.write(new_file);
    const std::optional<Bytes> readback =
        s.transport.confirm ? s.transport.confirm(new_file, s.first) : s.transport.read();
    if (!readback || *readback != new_file)
        fail("Cloud write could not be verified. Local save and recovery backup are safe.");
    write_baseline(s.state_dir, s.device_digest, s.device_digest);
    return Result{1, message, s.device_digest};
}

Result download(const Sides& s, bool may_replace) {
    if (!may_replace) return Result{4, kRestartToReview, s.cloud_digest};
    if (!s.present() || s.cloud.files.empty()) fail("No usable cloud save to download.");
    if (digest(capture(s.root)) != s.device_digest) fail("Device save changed during sync; nothing was replaced.");
    replace_device_save(s.root, s.state_dir, s.cloud, s.device);
    write_baseline(s.state_dir, s.cloud_digest, s.cloud_digest);
    return Result{2, kDownloaded, s.cloud_digest};
}

Result decide(Sides& s, bool may_replace, Choice choice, const std::string& expected) {
    const bool device_empty = s.device.files.empty();
    const std::string& d = s.device_digest;
    const std::string& c = s.cloud_digest;

    // A torn or missing cloud file holds no progress anyone could read, so a
    // whole device save takes its place whatever the baseline: whoever wrote
    // what was lost still holds it and meets this save as a conflict. The
    // torn bytes stay in the upload's backup.
    if (s.damage) {
        if (choice != Choice::use_cloud && !device_empty) return upload(s, kDamagedReplaced);
        throw std::runtime_error(*s.damage);
    }
    const Baseline base = agreed_state(s.state_dir, c);
    if (choice != Choice::automatic && expected != c) return Result{3, kChangedAgain, c};
    if (s.present() && d == c) {
        write_baseline(s.state_dir, d, c);
        return Result{0, kUpToDate, c};
    }
    if (device_empty && !s.present()) return Result{0, kNothingYet, c};
    if (choice == Choice::use_cloud) return download(s, may_replace);
    if (choice == Choice::keep_device) return upload(s);
    if (choice != Choice::automatic) return Result{5, kNoAction, c};
    if (!s.present()) {
        if (base.cloud.empty() || base.cloud == kMissingDigest) return upload(s);
        // A folder that is gone is storage that is not there (unmounted,
        // signed out): writing would put the save where the client never
        // looks and make the baseline claim an agreement.
        if (s.transport.reachable && !s.transport.reachable()) return Result{5, kCloudGone, c};
        return upload(s, kMissingReplaced);
    }
    if (device_empty) return download(s, may_replace);
    if (!base.device.empty() && d == base.device && c != base.cloud) return download(s, may_replace);
    if (base.cloud.empty() || c != base.cloud || d == base.device) return Result{3, kBothChanged, c};
    return upload(s);
}

}  // namespace

void write_baseline(const fs::path& state_dir, const std::string& device_digest, const std::string& cloud_digest) {
    const std::string text = device_digest + "\n" + cloud_digest;
    write_save_file(state_dir / "baseline",
                    std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // Only after the baseline holds. A record left behind is harmless: it
    // counts only while the cloud file holds exactly what it names.
    vosk::platform::remove_file_synced(state_dir / kPendingUpload);
}

Result synchronize(const fs::path& root, const fs::path& state_dir, const Snapshot& device, const Transport& transport,
                   bool may_replace, Choice choice, const std::string& expected_digest) {
    try {
        validate(device);
        std::error_code ec;
        fs::create_directories(state_dir, ec);
        if (ec) throw fs::filesystem_error("create_directories", state_dir, ec);
        Sides sides{root, state_dir, device, transport, transport.read(), {}, {}, {}, {}, {}};
        if (sides.present()) {
            try {
                sides.container = read_container(*sides.first);
                sides.cloud = decode(sides.container.current);
            } catch (const std::exception& e) {
                if (!torn_container(*sides.first)) throw;
                sides.damage = e.what();
            }
        }
        sides.device_digest = digest(device);
        if (!sides.present()) sides.cloud_digest = std::string(kMissingDigest);
        else if (!sides.damage) sides.cloud_digest = digest(sides.cloud);
        return decide(sides, may_replace, choice, expected_digest);
    } catch (const std::exception& e) {
        return Result{5, e.what(), {}};
    }
}

}  // namespace zorvik::cloud
