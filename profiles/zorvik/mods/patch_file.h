#pragma once

// Patch files: blocks of bytes addressed by a file offset or by a guest RAM
// address. Some entries are overlay images that load to a fixed guest
// address behind a 64-byte "MWo3" header; RAM-addressed blocks land in such
// an image where they fall inside it, and become memory writes otherwise.

#include <cstdint>
#include <filesystem>
#include <functional>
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

// What a patch changes: a file held whole, or one served from disk whose
// patched bytes are kept apart. `head` holds the file's first bytes (up to
// 64) as patched so far, which tell an overlay image; the patch keeps it
// up to date and hands every write to `write`.
struct PatchTarget {
    std::uint64_t size = 0;
    std::vector<std::uint8_t> head;
    std::function<void(std::uint64_t offset, std::span<const std::uint8_t> data)> write;
};

// Over a file held whole, which the writes change.
PatchTarget whole_file_target(std::vector<std::uint8_t>& file);

// A patch file is read one block at a time; a larger one is refused whole.
inline constexpr std::uint64_t kMaxPatchFileBytes = 16u << 20;

// Changes `file` in place, never its length. A refused block is one problem
// and the rest still applies; a block running past the patch's end ends it.
PatchOutcome apply_patch(std::vector<std::uint8_t>& file, const std::filesystem::path& patch);
PatchOutcome apply_patch(PatchTarget& target, const std::filesystem::path& patch);
// The same over patch bytes already read.
PatchOutcome apply_patch_bytes(std::vector<std::uint8_t>& file, std::span<const std::uint8_t> patch);

}  // namespace zorvik::mods::vrel
