#pragma once

// The notice the save-data dialog gives after each successful write of the
// game's own save file. Sync itself is not built yet: the notice is only
// counted, so that callers can be checked.

#include <cstdint>

namespace zorvik::cloud {

void save_committed();

// Notices given in this process.
std::uint64_t committed_saves();

}  // namespace zorvik::cloud
