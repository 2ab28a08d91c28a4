/*
 * Counts each committed save, then captures the device save and either launches a job with it or
 * leaves it pending in the shared state.
 */
#include "profiles/zorvik/cloud/save_committed.h"

#include <atomic>
#include <exception>

#include "profiles/zorvik/cloud/sync_job.h"
#include "profiles/zorvik/cloud/sync_job_private.h"

namespace zorvik::cloud {
namespace {

std::atomic<std::uint64_t>& commit_count() {
    static std::atomic<std::uint64_t> count{0};
    return count;
}

}  // namespace

void save_committed() {
    commit_count().fetch_add(1);
    State& s = state();
    if (!configured() || s.paused) return;
    try {
        Snapshot snapshot = capture_device();
        if (!busy()) {
            launch(std::move(snapshot), false, Choice::automatic, std::string());
        } else {
            // A plain assignment: a newer capture replaces one still waiting.
            s.pending = std::move(snapshot);
        }
    } catch (const std::exception& e) {
        // A failed capture or launch becomes status text.
        s.status = e.what();
    }
}

std::uint64_t committed_saves() { return commit_count().load(); }

}  // namespace zorvik::cloud
