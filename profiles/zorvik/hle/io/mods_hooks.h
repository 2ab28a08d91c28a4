#pragma once

// Where file IO meets the mods service: the game's data archive on the disc,
// the size the game is to see, and the reads that mods answer instead of the
// disc. The mods service builds on this library, so it installs its answers
// here at start-up. Until it does, every call is the quiet one: no archive
// known, nothing served, and the game reads the disc as it is. Emulation
// thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace kestle {
class Runtime;
}

namespace zorvik {
class IsoImage;
}

namespace zorvik::mods {

struct DiscRange {
    std::uint64_t offset = 0;  // byte offset of the archive in the disc image
    std::uint64_t size = 0;    // its size on the disc
};

// The mods service's side of the calls below; an empty member keeps the
// quiet answer for that call.
struct DiscArchiveService {
    std::function<void(IsoImage* disc)> attach_disc;
    std::function<std::optional<DiscRange>()> data_bin_on_disc;
    std::function<std::uint64_t()> data_bin_size;
    std::function<bool()> serving;
    std::function<std::uint64_t(std::uint64_t offset, std::span<std::uint8_t> out)> read_data_bin;
    std::function<void(kestle::Runtime& runtime)> code_loaded;
};

// Replaces the installed service as a whole.
void install_disc_archive_service(DiscArchiveService service);

// Called once by file IO after the disc image was opened, or with null when
// the run has none. File IO owns the image for the whole run.
void attach_disc(IsoImage* disc);
// The archive's range in the image, when the disc holds it.
std::optional<DiscRange> data_bin_on_disc();
// The archive's size as the game is to see it; 0 when no archive is known.
std::uint64_t data_bin_size();
// Reads inside the archive are answered by read_data_bin, not the disc.
bool serving();
// Fills out with the archive's bytes at offset as the game is to see them;
// the count written. The caller clips out to the file's size.
std::uint64_t read_data_bin(std::uint64_t offset, std::span<std::uint8_t> out);
// Called by file IO each time a read of the archive has placed bytes in
// guest memory: a patched overlay image read to its end may now be at its
// load address, and its memory writes are due.
void code_loaded(kestle::Runtime& runtime);

}  // namespace zorvik::mods
