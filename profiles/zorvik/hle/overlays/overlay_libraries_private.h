#pragma once

// Internals of the overlay support shared with the patched lobby hook and
// the tests: the slot table, the accepted libraries and the per-slot state.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/cpu_context.h"
#include "generated/overlay_library.h"

namespace kestle {
class GuestMemory;
class Runtime;
}  // namespace kestle

namespace zorvik {

// Every overlay image starts with a 64-byte header; translated code follows it.
inline constexpr std::uint32_t overlay_header_size = 0x40;

// The four slots of guest RAM that the game loads overlay modules into; slot
// i is [overlay_slot_bounds[i], overlay_slot_bounds[i + 1]).
inline constexpr std::array<std::uint32_t, 5> overlay_slot_bounds = {0x09A5A580, 0x09C14280, 0x09D15100,
                                                                    0x09D5DF80, 0x09D5FF00};

struct OverlaySlot {
    std::uint32_t base = 0;
    std::uint32_t end = 0;
};

// The slot holding pc.
std::optional<OverlaySlot> overlay_slot_of(std::uint32_t pc);

// One accepted library, kept in load order for the rest of the process.
struct OverlayCorpus {
    std::string module_name;
    std::uint32_t guest_base = 0;
    std::uint32_t image_size = 0;
    std::uint32_t code_size = 0;
    std::uint64_t code_hash = 0;
    RegisterOverlayExport register_overlay = nullptr;
};

const std::vector<OverlayCorpus>& overlay_corpora();

// A library the program accepts: found in the overlay folder as its name
// plus a library extension, and holding exactly this module.
struct OverlayLibraryRow {
    std::string library;
    std::string module_name;
    std::uint32_t guest_base = 0;
    std::uint32_t image_size = 0;
    std::uint32_t code_size = 0;
};

// The game's overlay libraries; tests add rows for their fixture libraries.
std::vector<OverlayLibraryRow>& overlay_library_table();

// Slot base -> code hash of the library installed there.
std::map<std::uint32_t, std::uint64_t>& installed_overlays();
// Slot base -> header hash when the installation was made or last confirmed.
std::map<std::uint32_t, std::uint64_t>& installed_headers();
// Slot base -> header hash of the image that matching last found no library for.
std::map<std::uint32_t, std::uint64_t>& unmatched_overlays();

// What an image's header says of it, when the header is valid.
struct OverlayImageInfo {
    std::uint32_t total_size = 0;
    std::string module_name;
};

void scan_overlay_directory();
void load_overlay_library(const std::filesystem::path& path);
bool is_overlay_library_file(const std::filesystem::path& path);

// FNV-1a of the 64 header bytes at the slot base.
std::uint64_t overlay_header_hash(const kestle::Runtime& runtime, std::uint32_t slot_base);
// FNV-1a of the record's span [guest_base, guest_base + 64 + code_size).
std::uint64_t overlay_code_hash(const kestle::GuestMemory& memory, const OverlayCorpus& record);
std::optional<OverlayImageInfo> describe_overlay_image(const kestle::GuestMemory& memory, std::uint32_t slot_base);
void dump_overlay_image(const kestle::GuestMemory& memory, std::uint32_t begin, std::uint32_t end);

// Matches and installs a library for the slot holding pc; true when one was
// installed (the dispatcher then looks pc up again).
bool install_overlay_matching(kestle::Runtime& runtime, std::uint32_t pc);
bool overlay_missing_function_hook(kestle::Runtime& runtime, kestle::AllegrexContext& ctx, std::uint32_t pc);
bool overlay_unsupported_hook(kestle::Runtime& runtime, kestle::AllegrexContext& ctx, std::uint32_t pc,
                              std::uint32_t word);

}  // namespace zorvik
