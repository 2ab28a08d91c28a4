#pragma once

// The program's side of the overlay libraries: the translated code of the
// game's overlay modules, built as separate shared libraries. They are loaded
// once at start-up; a library is installed when guest code inside its slot
// is first reached and the guest bytes there are the ones it was made from,
// and dropped again when those bytes change. Emulation thread only.

#include <cstdint>
#include <vector>

namespace kestle {
class GuestMemory;
class Runtime;
}  // namespace kestle

namespace zorvik {

// Loads the libraries from ZORVIK_OVERLAY_DIR, or else from the overlays
// folder beside the executable, and installs the runtime's missing-function
// and unsupported hooks (also when no library was accepted). Once, before
// the system-software modules bind their handlers. Throws only the standard
// file-system errors of the folder walk.
void install_overlay_support(kestle::Runtime& runtime);

// Drops every installation whose guest bytes changed. Cheap while nothing
// changed: one 64-byte hash per installed slot. Never installs, and logs only
// when it drops an installation.
void revalidate_overlays(kestle::Runtime& runtime);

// Lets every image that had no library be matched again at its next miss.
void forget_unmatched_overlays();

// The guest bytes [address, address + size), read byte by byte; a byte
// outside guest memory throws kestle::Error and nothing is returned.
std::vector<std::uint8_t> copy_guest_bytes(const kestle::GuestMemory& memory, std::uint32_t address,
                                           std::uint32_t size);

}  // namespace zorvik
