#pragma once

#include <cstdint>

namespace zorvik::cloud {

// Called by the save-data dialog on the emulation thread after it wrote one
// of the game's own saves (a game save folder with the data file
// KORVELD.BIN): starts an automatic upload check, or queues the capture while
// a job runs. Does nothing more when cloud sync is off or paused; never throws.
void save_committed();

// The notices given in this process, sync on or off (the dialogs' tests
// check who gives them).
std::uint64_t committed_saves();

}  // namespace zorvik::cloud
