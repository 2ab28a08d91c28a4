/*
 * Runs one synchronisation at a time on a background thread and keeps its progress in the one
 * State. begin captures the device save on the calling thread and launch hands it to the job; poll
 * later collects the result and may start another job from the pending snapshot. The future
 * doubles as the busy flag: it stays valid from launch until poll takes the result, so a finished
 * job still counts as busy.
 */
#include "profiles/zorvik/cloud/sync_job.h"

#include <chrono>
#include <exception>
#include <mutex>
#include <span>
#include <stdexcept>
#include <utility>

#include "platform/text_helpers.h"
#include "profiles/zorvik/cloud/device_replace.h"
#include "profiles/zorvik/cloud/sync_job_private.h"
#include "profiles/zorvik/savedata/save_state.h"
#include "runtime/sha256.h"

namespace zorvik::cloud {

namespace fs = std::filesystem;

namespace {

struct FactorySeam {
    std::mutex mutex;
    TransportFactory factory;
};

FactorySeam& factory_seam() {
    static FactorySeam instance;
    return instance;
}

// Runs on the job's thread while another may be setting the factory, hence the lock. The factory
// is copied out and called unlocked, so a slow one does not hold up set_transport_factory.
Transport make_transport(const fs::path& cloud_file) {
    TransportFactory factory;
    {
        std::lock_guard lock(factory_seam().mutex);
        factory = factory_seam().factory;
    }
    return factory ? factory(cloud_file) : file_transport(cloud_file);
}

// A zero wait asks without blocking. It can report ready because launch uses std::launch::async; a
// deferred job would never get there.
bool job_finished(const std::future<Result>& job) {
    return job.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

State& state() {
    static State instance;
    return instance;
}

void set_transport_factory(TransportFactory factory) {
    std::lock_guard lock(factory_seam().mutex);
    factory_seam().factory = std::move(factory);
}

Snapshot capture_device() {
    fs::path root = state().memory_stick;
    if (root.empty()) root = savedata::memory_stick();
    if (root.empty()) throw std::runtime_error("Cloud sync has no memory stick to read.");
    return capture(root);
}

void launch(Snapshot device, bool may_replace, Choice choice, std::string expected_digest) {
    State& s = state();
    fs::path root = s.memory_stick.empty() ? savedata::memory_stick() : s.memory_stick;
    fs::path state_dir = s.state_dir;
    std::string cloud_file = s.cloud_file;
    s.status = "Checking cloud save...";
    // The old future must have been consumed by now: assigning over a running std::async job would
    // block until it ended and drop its result.
    s.job = std::async(std::launch::async, [root = std::move(root), state_dir = std::move(state_dir),
                                            cloud_file = std::move(cloud_file), device = std::move(device),
                                            may_replace, choice, expected = std::move(expected_digest)] {
        // An exception from making the transport is outside synchronize's own handling; the future
        // carries it to poll, which turns it into status 5.
        const Transport transport = make_transport(path_from_utf8(cloud_file));
        return synchronize(root, state_dir, device, transport, may_replace, choice, expected);
    });
}

void configure(const fs::path& memory_stick, const fs::path& data_folder, const std::string& cloud_file) {
    // Comes first because a job still running, or a pending one it leads to, belongs to the old
    // paths and would overwrite the status set below.
    finish();
    State& s = state();
    s.memory_stick = memory_stick;
    // The state folder is named by the first 16 characters of the hash of the cloud file text, so
    // another cloud file gets its own baseline and backups.
    const std::string name = kestle::sha256_bytes(
        std::span(reinterpret_cast<const std::uint8_t*>(cloud_file.data()), cloud_file.size()));
    s.state_dir = data_folder / "cloud-sync" / name.substr(0, 16);
    s.cloud_file = cloud_file;
    s.paused = false;
    s.pending.reset();
    s.status = cloud_file.empty() ? "Cloud save is not connected."
                                  : "Connected. Cloud progress is checked before the game starts.";
    // Before the game lists its saves: a stage an interrupted download left
    // in the save area is undone or moved out, whether sync is on or not.
    if (!memory_stick.empty()) recover_interrupted_swaps(memory_stick, data_folder / "cloud-sync" / "recovered");
}

bool configured() { return !state().cloud_file.empty(); }

// Does nothing when unconfigured or busy. If the capture fails no job exists, so poll returns none
// and only the status text tells of it.
void begin(bool may_replace, Choice choice, const std::string& expected_digest) {
    if (!configured() || busy()) return;
    try {
        launch(capture_device(), may_replace, choice, expected_digest);
    } catch (const std::exception& e) {
        state().status = e.what();
    }
}

bool busy() { return state().job.valid(); }

std::optional<Result> poll() {
    State& s = state();
    if (!s.job.valid() || !job_finished(s.job)) return std::nullopt;
    Result result;
    try {
        // get() leaves the future invalid even when it throws, which frees the slot for the launch
        // below.
        result = s.job.get();
    } catch (const std::exception& e) {
        result = Result{5, e.what(), {}};
    } catch (...) {
        result = Result{5, "Cloud sync stopped unexpectedly.", {}};
    }
    s.status = result.message;
    if (s.pending && !s.paused) {
        Snapshot next = std::move(*s.pending);
        // Moving the snapshot out leaves the optional engaged, so without the reset an emptied
        // snapshot would be launched next time.
        s.pending.reset();
        try {
            // Replacing is not allowed here, so a due download comes back as status 4. The launch
            // also overwrites the status text; the finished job's message remains in the returned
            // result.
            launch(std::move(next), false, Choice::automatic, std::string());
        } catch (const std::exception& e) {
            s.status = e.what();
        }
    }
    return result;
}

void pause_session() {
    State& s = state();
    s.paused = true;
    s.pending.reset();
}

void finish() {
    State& s = state();
    // One wait is not enough, since poll may launch the pending snapshot as a new job. The results
    // are dropped here.
    while (busy()) {
        s.job.wait();
        poll();
    }
}

std::string status() { return state().status; }

fs::path backups() { return state().state_dir / "cloud-backups"; }

}  // namespace zorvik::cloud
