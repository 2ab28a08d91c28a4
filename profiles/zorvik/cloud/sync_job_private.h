#pragma once

// Shared between the job's own files only.

#include <string>

#include "profiles/zorvik/cloud/snapshot.h"
#include "profiles/zorvik/cloud/sync_decision.h"

namespace zorvik::cloud {

// Starts the job for a snapshot already captured; the caller checked busy().
void launch(Snapshot device, bool may_replace, Choice choice, std::string expected_digest);
// The configured memory stick, or the one the save-data store uses when the
// start-up passed none.
Snapshot capture_device();

}  // namespace zorvik::cloud
