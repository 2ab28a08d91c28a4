#pragma once

namespace zorvik::cloud {

// Called by the save-data dialog on the emulation thread after it wrote one
// of the game's own saves (a game save folder with the data file
// KORVELD.BIN): starts an automatic upload check, or queues the capture while
// a job runs. Does nothing when cloud sync is off or paused; never throws.
void save_committed();

}  // namespace zorvik::cloud
