#pragma once

// Patch files: blocks of bytes addressed by a file offset or by a guest RAM
// address. Some entries are overlay images that load to a fixed guest
// address behind a 64-byte "MWo3" header; RAM-addressed blocks land in such
// an image where they fall inside it, and become memory writes otherwise.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zorvik::mods {

struct MemoryWrite {
    std::uint32_t address = 0;  // guest RAM, masked
    std::vector<std::uint8_t> bytes;
};

struct PatchOutcome {
    std::uint64_t applied = 0;  // blocks written into the file
    std::vector<MemoryWrite> writes;
    std::vector<std::string> problems;
};

}  // namespace zorvik::mods

namespace zorvik::mods::vrel {

struct OverlayImage {
    std::uint32_t load = 0;      // guest address of the file's first byte
    std::uint32_t code_end = 0;  // load + 64 + code length
    std::uint32_t size = 0;      // the file's size
};

std::optional<OverlayImage> overlay_image(const std::vector<std::uint8_t>& file);

// Changes `file` in place, never its length. A refused block is one problem
// and the rest still applies; a block running past the patch's end ends it.
PatchOutcome apply_patch(std::vector<std::uint8_t>& file, const std::filesystem::path& patch);
// The same over patch bytes already read.
PatchOutcome apply_patch_bytes(std::vector<std::uint8_t>& file, std::span<const std::uint8_t> patch);

}  // namespace zorvik::mods::vrel
