#include "profiles/zorvik/cloud/save_committed.h"

#include <exception>

#include "profiles/zorvik/cloud/sync_job.h"
#include "profiles/zorvik/cloud/sync_job_private.h"

namespace zorvik::cloud {

void save_committed() {
    State& s = state();
    if (!configured() || s.paused) return;
    try {
        Snapshot snapshot = capture_device();
        if (!busy()) {
            launch(std::move(snapshot), false, Choice::automatic, std::string());
        } else {
            s.pending = std::move(snapshot);
        }
    } catch (const std::exception& e) {
        s.status = e.what();
    }
}

}  // namespace zorvik::cloud
